/*
 * Keeps the old state of a shape's parts and writes it back when an edit fails part-way. Recording
 * passes through first(), so a part recorded twice keeps its oldest value. undo() then walks the
 * entries backwards, and restore() picks the write by part.
 */
#include "links/journal.h"

#include "host/shape.h"
#include "links/records.h"

namespace tendrel {

void journal::tag(shape& s, uint32_t tag_id, int32_t old, bool existed) {
    if (first(s, tag_id)) entries_.push_back(entry{&s, tag_id, existed, {old}, {}, {}});
}

void journal::list(shape& s, const std::vector<int32_t>& old, bool existed) {
    if (first(s, child_list_id)) entries_.push_back(entry{&s, child_list_id, existed, old, {}, {}});
}

void journal::record(shape& s, const child_record& old) {
    if (first(s, child_record_id)) entries_.push_back(entry{&s, child_record_id, true, {}, old, {}});
}

std::string journal::name(shape& s) {
    const char* given = s.given_name();
    if (!given) return {};
    std::string out(given);
    // A later call still returns the current name, but the first one stays recorded.
    if (first(s, 0)) entries_.push_back(entry{&s, 0, true, {}, {}, out});
    return out;
}

void journal::undo() noexcept {
    for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            // An exception leaving this noexcept function would end the program; caught here,
            // older entries still get their turn.
            try {
                restore(*e);
                break;
            } catch (...) {
            }
        }
    }
}

void journal::restore(const entry& e) {
    if (e.part == 0) {
        e.s->set_name(e.name.c_str());
    } else if (!e.existed) {
        // Tested before the ids are used: for an absent part they are mere fillers, such as the 0
        // note_parent() passes.
        e.s->delete_stream(e.part);
    } else if (e.part == child_list_id) {
        write_child_list(*e.s, e.ids);
    } else if (e.part == child_record_id) {
        write_child_record_as_read(*e.s, e.record);
    } else {
        // Only tag() entries get here, and they hold exactly one id.
        write_link_id(*e.s, e.part, e.ids[0]);
    }
}

} // namespace tendrel

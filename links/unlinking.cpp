#include "links/unlinking.h"

#include <string>
#include <vector>

#include "host/host.h"
#include "host/shape.h"
#include "host/stream.h"
#include "links/journal.h"
#include "links/linking.h"
#include "links/marks.h"
#include "links/records.h"
#include "links/slots.h"
#include "common/report.h"
#include "common/texts.h"

namespace tendrel {

namespace {

std::string name_of(shape& s) {
    const char* n = s.name();
    return n ? std::string(n) : std::string();
}

// Told before the role ends, so the name still shows "[parent]".
void tell_lost_every_child(messenger& m, const std::string& parent_name) {
    const std::string text = format_text(in_language(m, texts::lost_every_child), parent_name.c_str());
    m.message_box(text.c_str(), false);
}

// delete_each_parent without its handler: a failure goes to the caller,
// which must then stop before the child's side changes.
bool remove_child(shape& parent, int32_t child_id) {
    std::vector<int32_t> ids;
    {
        ref<stream> list = open_link_stream(parent, child_list_id);
        if (!list) return true;
        ids = read_child_list(*list);
    }
    std::vector<int32_t> kept;
    kept.reserve(ids.size());
    for (int32_t id : ids)
        if (id != child_id) kept.push_back(id);
    // The last child leaving: the caller ends the role, which removes the
    // list; an empty list written first would outlive a failure.
    if (kept.empty()) return false;
    write_child_list(parent, kept);
    remove_from_parent_mark(parent, child_id);
    return true;
}

// The list, the tag and the mark go one call after another; should one
// fail, what went before is put back where the host answers, so that the
// parent keeps its role whole (its children still name it).
void end_parent_role(shape& parent) {
    std::vector<int32_t> ids;
    bool listed = false;
    {
        ref<stream> list = open_link_stream(parent, child_list_id);
        if (list) ids = read_child_list(*list);
        listed = static_cast<bool>(list);
    }
    int32_t tag_id = 0;
    bool tagged = false;
    {
        ref<stream> tag = open_link_stream(parent, parent_tag_id);
        if (tag) tag_id = read_link_id(*tag);
        tagged = static_cast<bool>(tag);
    }
    journal j;
    try {
        // parent_state stays: a parent made again keeps its drag option.
        if (listed) j.list(parent, ids, true);
        parent.delete_stream(child_list_id);
        if (tagged) j.tag(parent, parent_tag_id, tag_id, true);
        parent.delete_stream(parent_tag_id);
        strip_parent_mark(parent);
    } catch (...) {
        j.undo();
        throw;
    }
}

} // namespace

bool delete_parents(host& h, shape& child, int slot, parent_slots& slots) {
    try {
        ref<stream> record = open_link_stream(child, child_record_id);
        if (!record) return true;

        shape* parent = find_parent(h, slots[slot].id);
        // An untagged child is known by its number, as when it was linked.
        const int32_t child_id = child_link_id(child, 0);
        if (parent && child_id != 0) {
            // False: the list held this child alone and was left as it was.
            const bool others = remove_child(*parent, child_id);
            const stream_order_id unlinked = slots[slot].id;
            slots[slot].id = stream_order_id{};
            if (slots.holds(unlinked)) {
                // Still used in another slot: the child goes back in.
                if (others) set_each_parent(*parent, child_id);
                return true;
            }
            bool last = !others;
            if (!last) {
                // A parent tag without a list (a damaged scene) is a parent
                // with no child left as well.
                ref<stream> list = open_link_stream(*parent, child_list_id);
                last = !list || list->size() == 0;
            }
            if (last) {
                // The box names the parent as it shows without this child.
                const std::string name = name_of(*parent);
                tell_lost_every_child(h, others ? name : name_without_child(name, child_id, nullptr));
                end_parent_role(*parent);
            }
        }
        return true;
    } catch (...) {
        report_failure(h, "Error occurred in delete_parents() of Tendrel.");
        return false;
    }
}

bool delete_each_parent(shape& parent, int32_t child_id) {
    try {
        return remove_child(parent, child_id);
    } catch (...) {
        report_failure(parent, "Error occurred in delete_each_parent() of Tendrel.");
        // Callers must not end the role of a parent whose list is unknown.
        return true;
    }
}

void delete_each_parent(shape& parent) {
    try {
        end_parent_role(parent);
    } catch (...) {
        report_failure(parent, "Error occurred in delete_each_parent() of Tendrel.");
    }
}

void free_child(shape& child, const parent_slots& slots) {
    try {
        // An untagged child is known by its number, as when it was linked.
        const int32_t child_id = child_link_id(child, 0);
        for (const parent_slot& slot : slots.slot) {
            shape* parent = slot.parent;
            if (!parent) continue;
            // A parent in two slots comes here twice; the second call finds the
            // id gone (or no list) and answers true, so the box shows once.
            bool others = true;
            try {
                others = remove_child(*parent, child_id);
            } catch (...) {
                // The child keeps its role while a parent still lists it.
                report_failure(*parent, "Error occurred in delete_each_parent() of Tendrel.");
                return;
            }
            if (!others) {
                const std::string name = name_without_child(name_of(*parent), child_id, nullptr);
                {
                    ref<host> h(child.host());
                    if (h) tell_lost_every_child(*h, name);
                }
                // A parent whose role could not end keeps the child, whole.
                try {
                    end_parent_role(*parent);
                } catch (...) {
                    report_failure(*parent, "Error occurred in delete_each_parent() of Tendrel.");
                    return;
                }
            }
        }
        child.delete_stream(child_record_id);
        child.delete_stream(child_tag_id);
        strip_child_mark(child);
    } catch (...) {
        report_failure(child, "Error occurred in free_child() of Tendrel.");
    }
}

} // namespace tendrel

#include "links/records.h"

#include <algorithm>
#include <cstring>

#include "host/host.h"
#include "host/shape.h"
#include "host/error.h"

namespace tendrel {

namespace {

// Fills a stream just created. A write that fails part-way would leave a
// torn stream behind that every later read trips over and that no dialog
// can repair, so the stream is created and written again: whole, or, if
// the host fails twice more, removed (a missing stream reads as no role or
// as the defaults). The failure then goes on to the operation's handler, which
// reports it; the stream holds what was being written.
template <class Fill>
void fill_whole(shape& s, uint32_t id, stream& created, Fill fill) {
    try {
        fill(created);
    } catch (...) {
        // Removing the stream costs the user the role or the drag option:
        // a host that fails for a moment gets two more tries first.
        constexpr int tries = 2;
        for (int i = 0;; ++i) {
            try {
                ref<stream> again = create_link_stream(s, id);
                fill(*again);
                break;
            } catch (...) {
                if (i + 1 < tries) continue;
                try {
                    s.delete_stream(id);
                } catch (...) {
                }
                break;
            }
        }
        throw;
    }
}

// The same for a stream created here; a failing create leaves the old
// stream as it was.
template <class Fill>
void write_whole(shape& s, uint32_t id, Fill fill) {
    ref<stream> created = create_link_stream(s, id);
    fill_whole(s, id, *created, fill);
}

int32_t read_next_id(stream& record) { return record.read_int32(); }

std::string read_record_formula(stream& record) {
    const int32_t length = record.read_int32();
    if (length < 0) throw error();
    // The length field is not trusted for the allocation: the text grows with
    // what the stream really holds, and a short stream throws in read_char.
    std::string formula;
    formula.reserve(static_cast<size_t>(std::min<int32_t>(length, 256)));
    for (int32_t i = 0; i < length; ++i) formula.push_back(record.read_char());
    return formula;
}

} // namespace

ref<stream> open_link_stream(shape& s, uint32_t id) { return ref<stream>(s.open_stream(id)); }

ref<stream> create_link_stream(shape& s, uint32_t id) {
    ref<stream> out(s.create_stream(id, owner_of(id)));
    if (!out) throw error();
    return out;
}

namespace {

bool has_link_stream(shape& s, uint32_t id) { return static_cast<bool>(open_link_stream(s, id)); }

} // namespace

bool is_parent(shape& s) { return has_link_stream(s, parent_tag_id) && has_link_stream(s, child_list_id); }

bool is_child(shape& s) { return has_link_stream(s, child_tag_id) && has_link_stream(s, child_record_id); }

int32_t read_link_id(stream& tag) {
    tag.seek(0);
    return tag.read_int32();
}

void write_link_id(stream& created_tag, int32_t id) { created_tag.write_int32(id); }

void write_link_id(shape& s, uint32_t tag_id, int32_t id) {
    write_whole(s, tag_id, [id](stream& tag) { tag.write_int32(id); });
}

void write_link_id(shape& s, stream& created_tag, uint32_t tag_id, int32_t id) {
    fill_whole(s, tag_id, created_tag, [id](stream& tag) { tag.write_int32(id); });
}

int32_t child_link_id(shape& child, int32_t otherwise) {
    ref<stream> tag = open_link_stream(child, child_tag_id);
    return tag ? read_link_id(*tag) : otherwise;
}

child_record read_child_record(stream& record) {
    child_record r;
    r.flags = read_record_flags(record);
    for (int i = 0; i < slot_count; ++i) r.parents[i] = read_next_id(record);
    r.formula = read_record_formula(record);
    return r;
}

record_extent read_child_record_prefix(stream& record, child_record& out) {
    constexpr int32_t fixed = 4 * (slot_count + 2);
    const int32_t size = record.size();
    record_extent e;
    if (size < 4) return e;
    out.flags = read_record_flags(record);
    e.slots = static_cast<int>(std::min<int32_t>(slot_count, (size - 4) / 4));
    for (int i = 0; i < e.slots; ++i) out.parents[i] = read_next_id(record);
    if (size < fixed) return e;
    const int32_t length = record.read_int32();
    if (length < 0 || length > size - fixed) return e;
    out.formula.clear();
    out.formula.reserve(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) out.formula.push_back(record.read_char());
    e.whole = true;
    return e;
}

void read_record_parents(stream& record, int32_t out[slot_count]) {
    record.seek(4);
    for (int i = 0; i < slot_count; ++i) out[i] = read_next_id(record);
}

void read_record_parents_skipping_flags(stream& record, int32_t out[slot_count]) {
    record.seek(0);
    record.skip(4);
    for (int i = 0; i < slot_count; ++i) out[i] = read_next_id(record);
}

int32_t read_record_flags(stream& record) {
    record.seek(0);
    return record.read_int32();
}

void write_child_record(shape& child, const child_record& r) {
    write_whole(child, child_record_id, [&r](stream& s) {
        s.write_int32(r.flags);
        for (int i = 0; i < slot_count; ++i) s.write_int32(r.parents[i]);
        // A zero byte ends the formula here, and the length follows it.
        const char* text = r.formula.c_str();
        s.write_int32(static_cast<int32_t>(std::strlen(text)));
        s.write_string(text);
    });
}

void write_child_record_as_read(shape& child, const child_record& r) {
    write_whole(child, child_record_id, [&r](stream& s) {
        s.write_int32(r.flags);
        for (int i = 0; i < slot_count; ++i) s.write_int32(r.parents[i]);
        s.write_int32(static_cast<int32_t>(r.formula.size()));
        for (char c : r.formula) s.write_char(c);
    });
}

std::vector<int32_t> read_child_list(stream& list) {
    std::vector<int32_t> ids;
    append_child_list(list, child_list_count(list), ids);
    return ids;
}

void append_child_list(stream& list, int32_t count, std::vector<int32_t>& ids) {
    // Room for the ids at once, growing geometrically: a walk appends to
    // the same buffer at every level.
    const size_t needed = ids.size() + static_cast<size_t>(std::clamp<int32_t>(count, 0, 1024));
    if (needed > ids.capacity()) ids.reserve(std::max(needed, 2 * ids.capacity()));
    list.seek(0);
    for (int32_t i = 0; i < count; ++i) ids.push_back(list.read_int32());
}

int32_t child_list_count(stream& list) { return list.size() / 4; }

void write_child_list(shape& parent, const std::vector<int32_t>& ids) {
    write_whole(parent, child_list_id, [&ids](stream& s) {
        for (int32_t id : ids) s.write_int32(id);
    });
}

parent_state read_parent_state(stream* state, float missing_last) {
    if (!state) return parent_state{missing_last, calc_while_dragging};
    parent_state st;
    state->seek(0);
    st.last = state->read_float();
    // Old scenes hold only the float; the option word then reads as set.
    // A read that fails where the stream holds the word is the host
    // failing, not an old scene: that goes to the operation's handler.
    try {
        st.option = state->read_int32();
    } catch (...) {
        if (state->size() >= 8) throw;
        st.option = calc_while_dragging;
    }
    return st;
}

void write_parent_state(shape& parent, parent_state st) {
    write_whole(parent, parent_state_id, [st](stream& s) {
        s.write_float(st.last);
        s.write_int32(st.option);
    });
}

} // namespace tendrel

#pragma once
// The plug-in's readers and writers of the link streams, through the host's
// stream calls; the fields and their order are those of links/codec.h.
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/ref.h"
#include "host/stream.h"
#include "links/codec.h"

namespace tendrel {

class shape;

// Counted stream of s, or empty.
ref<stream> open_link_stream(shape& s, uint32_t id);
// Creates (empties) stream id of s with the owner its kind of stream takes.
ref<stream> create_link_stream(shape& s, uint32_t id);
// The writers below never leave a stream torn: when a write fails part-way
// they write the stream once more whole (or, should the host fail again,
// delete it) and then pass the failure on.

// Roles: both streams of the pair.
bool is_parent(shape& s);
bool is_child(shape& s);

// Seeks to 0 and reads the link id of a tag stream.
int32_t read_link_id(stream& tag);
// Creates tag stream tag_id (owner tag_owner) holding id.
void write_link_id(shape& s, uint32_t tag_id, int32_t id);
// Writes id into a tag stream just created with create_link_stream.
void write_link_id(stream& created_tag, int32_t id);
// The same, made whole again through s should the write fail (see below).
void write_link_id(shape& s, stream& created_tag, uint32_t tag_id, int32_t id);
// The child's link id from its child_tag, or `otherwise` without one.
int32_t child_link_id(shape& child, int32_t otherwise);

// Whole record: seek 0, flags, five ids, length, length chars by read_char.
// A length that is negative or exceeds the stream throws like a short read.
child_record read_child_record(stream& record);
// As much of the record as the stream holds, never reading past its end:
// how many parent ids it holds (-1: not even the flags) and whether the
// length and the formula follow whole. Ids it does not hold stay as in out.
struct record_extent {
    int slots = -1;
    bool whole = false;
};
record_extent read_child_record_prefix(stream& record, child_record& out);
// Seek 4 and read the five parent ids.
void read_record_parents(stream& record, int32_t out[slot_count]);
// The same reached by seek 0 and skip 4. Twins, not one reader: the host
// sees which calls reach the ids, and the copy handling has always skipped.
void read_record_parents_skipping_flags(stream& record, int32_t out[slot_count]);
// Seek 0 and read the flags.
int32_t read_record_flags(stream& record);
// Creates the child_record anew and writes it; the length is measured up to
// the formula's first zero byte and the text written with write_string.
void write_child_record(shape& child, const child_record& r);
// The same with the length as read (formula.size(), zero bytes included)
// and the characters written one by one with write_char.
void write_child_record_as_read(shape& child, const child_record& r);

// count = size / 4 ids from the start.
std::vector<int32_t> read_child_list(stream& list);
// Seeks to 0 and appends the first count ids of the list to ids (count as
// child_list_count gave it), so that a walk can keep every level's ids in
// one buffer.
void append_child_list(stream& list, int32_t count, std::vector<int32_t>& ids);
int32_t child_list_count(stream& list);
// Creates the child_list anew holding ids (possibly none).
void write_child_list(shape& parent, const std::vector<int32_t>& ids);

// null stream: {missing_last, calc_while_dragging}. A stream ending after
// the float (shorter than 8 bytes) gives option calc_while_dragging; a read
// of the option word that fails although the stream holds it throws.
parent_state read_parent_state(stream* state, float missing_last);
void write_parent_state(shape& parent, parent_state st);

// A link id in the byte order of a stream's content, the order the tag
// search takes its key in. host::to_stream_order gives it (the host keeps
// that conversion the identity, yet an id read from a record or a list
// passes through it once before a lookup). 0 is an empty slot in either
// order.
struct stream_order_id {
    int32_t value = 0;

    bool empty() const { return value == 0; }
    friend bool operator==(stream_order_id a, stream_order_id b) { return a.value == b.value; }
    friend bool operator!=(stream_order_id a, stream_order_id b) { return a.value != b.value; }
    // An id taken as it is held, without the conversion: for the lookups
    // that have always skipped it (the loop check of a pick, Bake's chain
    // walk), which find the same joint only because the host keeps the
    // conversion the identity.
    static stream_order_id as_held(int32_t id) { return stream_order_id{id}; }
};

// One host::to_stream_order call each, also for an empty slot.
inline stream_order_id to_stream_order(host& h, int32_t record_id) {
    h.to_stream_order(4, &record_id);
    return stream_order_id{record_id};
}
inline int32_t to_record_order(host& h, stream_order_id id) {
    // The conversion is its own inverse.
    h.to_stream_order(4, &id.value);
    return id.value;
}
// The key for looking up an id read from a record or a list: converted, but
// 0, an empty slot in either order, asks the host nothing.
inline stream_order_id lookup_key(host& h, int32_t record_id) {
    if (record_id == 0) return stream_order_id{};
    return to_stream_order(h, record_id);
}

// Borrowed shape whose tag stream tag_id begins with the id's bytes. An
// empty id finds nothing without asking the host, even where a damaged scene
// holds a tag of 0.
inline shape* find_by_tag(host& h, uint32_t tag_id, stream_order_id id) {
    if (id.empty()) return nullptr;
    return h.find_shape_by_stream(tag_id, 4, &id.value);
}

} // namespace tendrel

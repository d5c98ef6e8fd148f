#pragma once
// The one module that reads and writes link streams. No other file
// assembles stream contents by hand.
#include <cstdint>
#include <string>
#include <vector>

#include "host/ref.h"
#include "host/stream.h"

namespace tendrel {

class host;
class shape;

// Stream ids.
constexpr uint32_t child_list_id = 0x40000010;
constexpr uint32_t parent_tag_id = 0x40000011;
constexpr uint32_t child_tag_id = 0x40000012;
constexpr uint32_t child_record_id = 0x40000013;
constexpr uint32_t parent_state_id = 0x40000014;
// Owner argument of the two tag streams (the attribute component's id).
constexpr int32_t tag_owner = 0x40000010;

// Child flags.
constexpr int32_t flag_active = 0x01;
constexpr int32_t flag_max_limited = 0x02;
constexpr int32_t flag_min_limited = 0x04;
constexpr int32_t flag_delete_keys = 0x08;
constexpr int32_t flag_initial_extra = 0x10;  // written by the initial record only
constexpr int32_t flag_quiet = 0x20;
constexpr int32_t flag_show_result = 0x40;
constexpr int32_t flag_deleting = 0x80;
constexpr int32_t initial_child_flags = 0x17;
// Parent option word.
constexpr int32_t calc_while_dragging = 0x10;

constexpr int slot_count = 5;

struct child_record {
    int32_t flags = initial_child_flags;
    int32_t parents[slot_count] = {0, 0, 0, 0, 0};
    std::string formula = "A";
};

struct parent_state {
    float last;
    int32_t option;
};
// Last value a missing parent_state reads as, in the propagation decision.
constexpr float missing_last_value = -1000000.0f;

// A whole link stream is one its writer could have left and the plug-in
// reads without tripping: a child list of whole ids (none is a list too), a
// tag of one id, a record whose length field counts exactly the bytes after
// it, a parent state of value and options or, as older scenes keep it, of
// the value alone. What the size of `bytes` (int32 fields in the host's
// order) leaves torn, in words, or "" when the stream is whole or id names
// no link stream. Tools and tests that read scenes directly judge streams
// by this alone.
std::string torn_link_stream(uint32_t id, const std::vector<uint8_t>& bytes);
inline bool is_link_stream(uint32_t id) { return id >= child_list_id && id <= parent_state_id; }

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
// The same reached by seek 0 and skip 4.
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

// Borrowed shape whose tag stream begins with the 4 bytes of id as held.
// Id 0 (an empty slot) finds nothing without asking the host.
shape* find_by_tag(host& h, uint32_t tag_id, int32_t id);
// The same after passing id through host::to_stream_order.
shape* find_by_tag_converted(host& h, uint32_t tag_id, int32_t id);

} // namespace tendrel

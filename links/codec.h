#pragma once
// The byte layout of the five link streams: one writer and one reader of
// each, for whatever holds a stream's bytes (scene files, the simulated
// host's store, tests, benches, fuzzers). The plug-in itself never sees
// bytes: records.h reads and writes the same fields through the host's
// stream calls. Integers and floats are 4 bytes, little-endian, as scene
// files and the simulated host keep them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tendrel {

// Stream ids.
constexpr uint32_t child_list_id = 0x40000010;
constexpr uint32_t parent_tag_id = 0x40000011;
constexpr uint32_t child_tag_id = 0x40000012;
constexpr uint32_t child_record_id = 0x40000013;
constexpr uint32_t parent_state_id = 0x40000014;
constexpr int link_stream_count = 5;
inline bool is_link_stream(uint32_t id) { return id >= child_list_id && id <= parent_state_id; }

// Owner argument of the two tag streams (the attribute component's id).
constexpr int32_t tag_owner = 0x40000010;
// The two tag streams are searched by content, so they carry the attribute
// component's id as owner; everything else is owned by nobody.
constexpr int32_t owner_of(uint32_t id) { return id == parent_tag_id || id == child_tag_id ? tag_owner : 0; }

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

// The flags' names in scene files, in bit order; the bits above have none.
struct child_flag {
    const char* name;
    int32_t mask;
};
constexpr std::array<child_flag, 8> child_flags{{
    {"active", flag_active},
    {"max_limited", flag_max_limited},
    {"min_limited", flag_min_limited},
    {"delete_keys", flag_delete_keys},
    {"initial", flag_initial_extra},
    {"quiet", flag_quiet},
    {"show_result", flag_show_result},
    {"deleting", flag_deleting},
}};
constexpr int32_t named_child_flags = 0xFF;

constexpr int slot_count = 5;

struct child_record {
    int32_t flags = initial_child_flags;
    int32_t parents[slot_count] = {0, 0, 0, 0, 0};
    std::string formula = "A";
    bool operator==(const child_record&) const = default;
};

struct parent_state {
    float last;
    int32_t option;
};
// Last value a missing parent_state reads as, in the propagation decision.
constexpr float missing_last_value = -1000000.0f;

using link_bytes = std::vector<uint8_t>;

// A tag: the link id alone. Decoding gives nothing unless the tag is whole.
link_bytes encode_link_id(int32_t id);
std::optional<int32_t> decode_link_id(const link_bytes& tag);

// A child list: size / 4 ids; remainder bytes are ignored, as the plug-in
// ignores them.
link_bytes encode_child_list(const std::vector<int32_t>& ids);
std::vector<int32_t> decode_child_list(const link_bytes& list);

// A record: flags, the five ids, the length, the formula's bytes, length as
// formula.size() (zero bytes included). Decoding gives nothing when torn.
link_bytes encode_child_record(const child_record& r);
std::optional<child_record> decode_child_record(const link_bytes& record);

// A parent state: value, option word. The value alone (older scenes) decodes
// with option calc_while_dragging; any other size gives nothing.
link_bytes encode_parent_state(parent_state st);
std::optional<parent_state> decode_parent_state(const link_bytes& state);

// A whole link stream is one its writer could have left and the plug-in
// reads without tripping: a child list of whole ids (none is a list too), a
// tag of one id, a record whose length field counts exactly the bytes after
// it, a parent state of value and options or, as older scenes keep it, of
// the value alone. What the size of `bytes` leaves torn, in words, or ""
// when the stream is whole or id names no link stream. Tools and tests that
// read scenes directly judge streams by this alone.
std::string torn_link_stream(uint32_t id, const link_bytes& bytes);
// Whole, and as the plug-in's writers leave it: they always write a parent
// state's option word.
bool as_written(uint32_t id, const link_bytes& bytes);

// "child list", "parent tag", ...: how texts for the user name a stream.
const char* link_stream_name(uint32_t id);

} // namespace tendrel

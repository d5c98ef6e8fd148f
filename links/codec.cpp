/*
 * Converts the fields of the link streams to little-endian bytes and back, and says in words why a
 * stream's size does not fit. Encoding goes through put_int and decoding through int_at, so those
 * two alone fix the byte order. int_at does not check bounds; each decoder settles the size first.
 * The size rule for a child record sits in torn_record, which both decode_child_record and
 * torn_link_stream use, so the two cannot disagree.
 */
#include "links/codec.h"

#include <cstring>

namespace tendrel {

namespace {

// Flags, the five ids, the length.
constexpr size_t record_fixed = 4 * (slot_count + 2);
// Flags at 0, parents at 4 to 23, length at 24, formula from 28: 4 * (5 + 2) is 28, less 4 is 24.
constexpr size_t record_length_at = record_fixed - 4;

void put_int(link_bytes& b, int32_t v) {
    // Shifting the unsigned form keeps negative values well defined: -2 is written FE FF FF FF,
    // lowest byte first whatever the machine's own order.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

int32_t int_at(const link_bytes& b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

void put_float(link_bytes& b, float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    put_int(b, bits);
}

float float_at(const link_bytes& b, size_t at) {
    const int32_t bits = int_at(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::string bytes_text(size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string torn_record(const link_bytes& bytes) {
    const size_t n = bytes.size();
    if (n < record_fixed)
        return "child record of " + bytes_text(n) + ", expected at least 28 (flags, parents A to E, formula length)";
    // The size test has to come first because the length lies in bytes 24 to 27, and the sign test
    // before the cast, which would turn -1 into a huge size. With 30 bytes a length of 2 is whole
    // and 3 is torn.
    const int32_t length = int_at(bytes, record_length_at);
    if (length < 0) return "child record gives its formula a length of " + std::to_string(length);
    if (static_cast<size_t>(length) != n - record_fixed)
        return "child record says its formula has " + bytes_text(static_cast<size_t>(length)) + ", and " +
               bytes_text(n - record_fixed) + (n - record_fixed == 1 ? " follows" : " follow");
    return "";
}

} // namespace

link_bytes encode_link_id(int32_t id) {
    link_bytes b;
    put_int(b, id);
    return b;
}

std::optional<int32_t> decode_link_id(const link_bytes& tag) {
    if (tag.size() != 4) return std::nullopt;
    return int_at(tag, 0);
}

link_bytes encode_child_list(const std::vector<int32_t>& ids) {
    link_bytes b;
    b.reserve(4 * ids.size());
    for (int32_t id : ids) put_int(b, id);
    return b;
}

std::vector<int32_t> decode_child_list(const link_bytes& list) {
    std::vector<int32_t> ids;
    ids.reserve(list.size() / 4);
    // Testing at + 4 keeps the read inside the list: 10 bytes give the ids at 0 and 4 and leave
    // the last two.
    for (size_t at = 0; at + 4 <= list.size(); at += 4) ids.push_back(int_at(list, at));
    return ids;
}

link_bytes encode_child_record(const child_record& r) {
    link_bytes b;
    b.reserve(record_fixed + r.formula.size());
    put_int(b, r.flags);
    for (int32_t p : r.parents) put_int(b, p);
    put_int(b, static_cast<int32_t>(r.formula.size()));
    b.insert(b.end(), r.formula.begin(), r.formula.end());
    return b;
}

std::optional<child_record> decode_child_record(const link_bytes& record) {
    if (!torn_record(record).empty()) return std::nullopt;
    child_record r;
    r.flags = int_at(record, 0);
    for (size_t i = 0; i < slot_count; ++i) r.parents[i] = int_at(record, 4 + 4 * i);
    // Replaces the default formula even with length 0, so a record of exactly 28 bytes decodes to
    // an empty formula, not to A.
    r.formula.assign(record.begin() + record_fixed, record.end());
    return r;
}

link_bytes encode_parent_state(parent_state st) {
    link_bytes b;
    put_float(b, st.last);
    put_int(b, st.option);
    return b;
}

std::optional<parent_state> decode_parent_state(const link_bytes& state) {
    if (state.size() != 4 && state.size() != 8) return std::nullopt;
    return parent_state{float_at(state, 0), state.size() == 8 ? int_at(state, 4) : calc_while_dragging};
}

std::string torn_link_stream(uint32_t id, const link_bytes& bytes) {
    const size_t n = bytes.size();
    switch (id) {
    case child_list_id:
        if (n % 4 != 0) return "child list of " + bytes_text(n) + ", expected link ids of 4 bytes each";
        return "";
    case parent_tag_id:
    case child_tag_id:
        if (n != 4) return std::string(link_stream_name(id)) + " of " + bytes_text(n) + ", expected 4 (the link id)";
        return "";
    case child_record_id:
        return torn_record(bytes);
    case parent_state_id:
        if (n != 8 && n != 4)
            return "parent state of " + bytes_text(n) + ", expected 8 (last value, options) or 4 (last value)";
        return "";
    default:
        return "";
    }
}

bool as_written(uint32_t id, const link_bytes& bytes) {
    // Also guards the dereference below: a parent state that is not torn has 4 or 8 bytes, and
    // those decode. Encoding writes 8, so a state of 4 bytes compares unequal and gives false.
    if (!torn_link_stream(id, bytes).empty()) return false;
    return id != parent_state_id || encode_parent_state(*decode_parent_state(bytes)) == bytes;
}

const char* link_stream_name(uint32_t id) {
    switch (id) {
    case child_list_id: return "child list";
    case parent_tag_id: return "parent tag";
    case child_tag_id: return "child tag";
    case child_record_id: return "child record";
    case parent_state_id: return "parent state";
    default: return "stream";
    }
}

} // namespace tendrel

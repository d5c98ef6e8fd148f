#pragma once
// What the scene reader and writer share: the JSON type, the float reader
// (the writer reads back what it shows) and the link streams' bytes of the
// readable "link" form.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "links/records.h"

namespace tendrel::run::scene_format {

using json = nlohmann::ordered_json;

// Numbers, or "inf", "-inf", "nan"; throws scene_error naming `place`.
float get_float(const json& j, const std::string& place);

struct flag_name {
    const char* name;
    int32_t mask;
};
inline constexpr flag_name flag_names[] = {
    {"active", flag_active},   {"max_limited", flag_max_limited}, {"min_limited", flag_min_limited},
    {"delete_keys", flag_delete_keys}, {"initial", flag_initial_extra}, {"quiet", flag_quiet},
    {"show_result", flag_show_result}, {"deleting", flag_deleting},
};
inline constexpr int32_t named_flags = 0xFF;

inline void put_int(std::vector<uint8_t>& b, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

inline int32_t int_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

inline std::vector<uint8_t> id_bytes(int32_t id) {
    std::vector<uint8_t> b;
    put_int(b, id);
    return b;
}

inline std::vector<uint8_t> record_bytes(int32_t flags, const std::array<int32_t, slot_count>& parents, const std::string& formula) {
    std::vector<uint8_t> b;
    put_int(b, flags);
    for (int32_t p : parents) put_int(b, p);
    put_int(b, static_cast<int32_t>(formula.size()));
    b.insert(b.end(), formula.begin(), formula.end());
    return b;
}

inline std::vector<uint8_t> state_bytes(float value, bool drag) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &value, 4);
    put_int(b, drag ? calc_while_dragging : 0);
    return b;
}

// A formula is kept as typed, one byte per character; the readable form
// holds what a JSON text shows plainly.
inline bool plain_formula(const std::string& f) {
    return std::all_of(f.begin(), f.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

} // namespace tendrel::run::scene_format

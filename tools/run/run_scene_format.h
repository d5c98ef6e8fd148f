#pragma once
// What the scene reader and writer share: the JSON type, the float reader
// (the writer reads back what it shows) and what the readable "link" form
// holds. The link streams' bytes are links/codec.h's.
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "links/codec.h"

namespace tendrel::run::scene_format {

using json = nlohmann::ordered_json;

// Numbers, or "inf", "-inf", "nan"; throws scene_error naming `place`.
float get_float(const json& j, const std::string& place);

// A formula is kept as typed, one byte per character; the readable form
// holds what a JSON text shows plainly.
inline bool plain_formula(const std::string& f) {
    return std::all_of(f.begin(), f.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

} // namespace tendrel::run::scene_format

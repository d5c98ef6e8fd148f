// Reading hex bytes with the fault kept for the caller's own message
// (parse_hex throws its own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tendrel::sim {

// Blanks are skipped; `bad_digit` is the first character that is no hex
// digit, `odd` a last digit without its pair.
struct hex_reading {
    std::vector<uint8_t> bytes;
    std::optional<char> bad_digit;
    bool odd = false;
};
hex_reading read_hex(const std::string& text);

} // namespace tendrel::sim

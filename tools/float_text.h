#pragma once
// Numbers as `tendrel` prints them for reading back: whole numbers below
// 2^24 written out (100000), otherwise the shortest text that reads back as
// the same float, in plain notation where that is not longer (0.1, but 1e-07
// and 3e+10).
#include <string>

namespace tendrel {

std::string float_text(float value);

} // namespace tendrel

#pragma once

namespace tendrel {

// Whether the formula reads the time and no parent: a child that follows the
// time by itself. Decided from the text as the evaluator reads it, not by
// its letters: the "E" of "1E1*T" is part of a number, and nothing after a
// ")" that closes no "(" is read.
bool reads_time_alone(const char* text);

} // namespace tendrel

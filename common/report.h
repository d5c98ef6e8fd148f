#pragma once
#include <string>
#include "host/messenger.h"

namespace tendrel {

class shape;

// printf-style formatting into a string sized from what goes into it.
// fmt is always one of the plug-in's own constant texts, never a name.
std::string format_text(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Prints one failure line. Used inside catch-all handlers, so nothing a
// failing host throws here may escape.
void report_failure(messenger& m, const char* line) noexcept;
// The same through the host of s, taken and released here.
void report_failure(shape& s, const char* line) noexcept;
// A failure shown as an OK-only box (shapes_copied).
void report_failure_box(messenger& m, const char* line) noexcept;

} // namespace tendrel

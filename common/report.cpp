/*
 * Formats messages and passes them to the host while swallowing its exceptions, so a report that
 * fails is simply lost.
 */
#include "common/report.h"

#include <cstdarg>
#include <cstdio>

#include "host/host.h"
#include "host/ref.h"
#include "host/shape.h"

namespace tendrel {

std::string format_text(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    // n is 0 for empty text and negative on failure; both return an empty string.
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

void report_failure(messenger& m, const char* line) noexcept {
    try {
        m.print_message(line);
    } catch (...) {
    }
}

void report_failure(shape& s, const char* line) noexcept {
    try {
        ref<host> h(s.host());
        if (h) h->print_message(line);
    } catch (...) {
    }
}

void report_failure_box(messenger& m, const char* line) noexcept {
    try {
        m.message_box(line, false);
    } catch (...) {
    }
}

} // namespace tendrel

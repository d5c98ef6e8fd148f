#pragma once
#include "host/boundary.h"

namespace tendrel {

// The user-facing services that the host and every stream answer.
// All texts are zero-terminated bytes in code page 932; the host copies them.
class messenger {
public:
    // True when the Japanese form of a text is to be shown. Ask anew per text.
    bool is_japanese() { return call_host([&] { return do_is_japanese(); }); }
    // Appends one line to the message window; "" gives an empty line.
    void print_message(const char* text) { call_host([&] { do_print_message(text); }); }
    // Modal box. ask false: OK only, result meaningless. ask true: OK/Cancel,
    // true when the user chose OK.
    bool message_box(const char* text, bool ask) { return call_host([&] { return do_message_box(text, ask); }); }

protected:
    virtual bool do_is_japanese() = 0;
    virtual void do_print_message(const char* text) = 0;
    virtual bool do_message_box(const char* text, bool ask) = 0;
    ~messenger() = default;
};

} // namespace tendrel

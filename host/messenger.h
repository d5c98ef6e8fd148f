#pragma once

namespace tendrel {

// The user-facing services that the host and every stream answer.
// All texts are zero-terminated bytes in code page 932; the host copies them.
class messenger {
public:
    // True when the Japanese form of a text is to be shown. Ask anew per text.
    virtual bool is_japanese() = 0;
    // Appends one line to the message window; "" gives an empty line.
    virtual void print_message(const char* text) = 0;
    // Modal box. ask false: OK only, result meaningless. ask true: OK/Cancel,
    // true when the user chose OK.
    virtual bool message_box(const char* text, bool ask) = 0;

protected:
    virtual ~messenger() = default;
};

} // namespace tendrel

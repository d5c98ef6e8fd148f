#pragma once
#include <cstdint>
#include "host/counted.h"
#include "host/messenger.h"

namespace tendrel {

// One attribute stream of a shape: bytes with a read position.
// Reads past the end throw (the exception type is the host's).
// Counted: obtained from shape::open_stream / shape::create_stream.
class stream : public counted, public messenger {
public:
    virtual int32_t read_int32() = 0;
    virtual float read_float() = 0;
    virtual char read_char() = 0;
    // Appends at the end.
    virtual void write_int32(int32_t value) = 0;
    virtual void write_float(float value) = 0;
    virtual void write_char(char value) = 0;
    // Appends the characters of text, without its terminator.
    virtual void write_string(const char* text) = 0;
    virtual void seek(int32_t position) = 0;
    virtual void skip(int32_t count) = 0;
    virtual int32_t size() = 0;
};

} // namespace tendrel

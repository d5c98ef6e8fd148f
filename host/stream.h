#pragma once
#include <stdint.h>
#include "host/counted.h"
#include "host/messenger.h"

namespace tendrel {

// One attribute stream of a shape: bytes with a read position.
// Reads past the end throw (the exception type is the host's).
// Counted: obtained from shape::open_stream / shape::create_stream.
class stream : public counted, public messenger {
public:
    int32_t read_int32() { return call_host([&] { return do_read_int32(); }); }
    float read_float() { return call_host([&] { return do_read_float(); }); }
    char read_char() { return call_host([&] { return do_read_char(); }); }
    // Appends at the end.
    void write_int32(int32_t value) { call_host([&] { do_write_int32(value); }); }
    void write_float(float value) { call_host([&] { do_write_float(value); }); }
    void write_char(char value) { call_host([&] { do_write_char(value); }); }
    // Appends the characters of text, without its terminator.
    void write_string(const char* text) { call_host([&] { do_write_string(text); }); }
    void seek(int32_t position) { call_host([&] { do_seek(position); }); }
    void skip(int32_t count) { call_host([&] { do_skip(count); }); }
    int32_t size() { return call_host([&] { return do_size(); }); }

protected:
    virtual int32_t do_read_int32() = 0;
    virtual float do_read_float() = 0;
    virtual char do_read_char() = 0;
    virtual void do_write_int32(int32_t value) = 0;
    virtual void do_write_float(float value) = 0;
    virtual void do_write_char(char value) = 0;
    virtual void do_write_string(const char* text) = 0;
    virtual void do_seek(int32_t position) = 0;
    virtual void do_skip(int32_t count) = 0;
    virtual int32_t do_size() = 0;
    ~stream() = default;
};

} // namespace tendrel

/*
 * Implements the host interfaces with constants and embedded members. A part owns its motion and
 * the host owns its time settings. Both hand out plain addresses of those members, so a caller
 * must be done with them before the owner goes away. Reference counts are a constant 1 and destroy
 * nothing. The value given to a part's constructor is the one input, and the setters throw, so
 * repeated evaluations read the same numbers.
 */
#pragma once
// A host that answers only what the formula terms ask (joint values,
// points, matrices, time, rate) and does nearly nothing for it: no call
// counting, no handles, no heap. For measuring the evaluator's own cost
// and its allocations; every other operation throws.
#include <cstdint>
#include <stdexcept>

#include "host/host.h"
#include "host/motion.h"
#include "host/shape.h"
#include "host/time_settings.h"

namespace tendrel::test {

// Being [[noreturn]], it can be the whole body of an override that returns an int or a pointer,
// with no dummy return value.
[[noreturn]] inline void not_for_formulas() { throw std::logic_error("not used by formulas"); }

class minimal_motion final : public motion {
public:
    explicit minimal_motion(float v) : value_(v) {}
    // No count is kept: add_ref and release may come in any number or order, and the enclosing
    // object alone decides the lifetime.
    int32_t add_ref() override { return 1; }
    int32_t release() override { return 1; }
    float value() override { return value_; }
    void set_value(float) override { not_for_formulas(); }
    float min() override { not_for_formulas(); }
    float max() override { not_for_formulas(); }
    void set_min(float) override { not_for_formulas(); }
    void set_max(float) override { not_for_formulas(); }
    int key_point_count() override { not_for_formulas(); }
    float key_point_value(int) override { not_for_formulas(); }
    void set_key_point_value(int, float) override { not_for_formulas(); }
    float key_point_time(int) override { not_for_formulas(); }
    void delete_key_point(int) override { not_for_formulas(); }
    void create_key_point(float) override { not_for_formulas(); }
    // The same 12 that minimal_host::current_time answers, so a term reads one time whichever
    // object it asks.
    float current_time() override { return 12; }
    // The two points differ by 2 on each axis, (1, 2, 3) against (3, 4, 5), so their distance is
    // the square root of 12, not zero.
    void first_point(float out[3]) override { out[0] = 1, out[1] = 2, out[2] = 3; }
    void second_point(float out[3]) override { out[0] = 3, out[1] = 4, out[2] = 5; }
    void begin_edit() override { not_for_formulas(); }
    void end_edit() override { not_for_formulas(); }
    void prepare_a() override { not_for_formulas(); }
    void prepare_b() override { not_for_formulas(); }

private:
    float value_;
};

// A joint (part kind 2) whose matrices are all the identity.
class minimal_part final : public part {
public:
    explicit minimal_part(float value) : motion_(value) {}
    tendrel::host* host() override { not_for_formulas(); }
    int type() override { return 2; }
    // The return type is qualified because inside the class the plain name part means this
    // function. The same holds for host and motion.
    tendrel::part* part() override { return this; }
    int32_t number() override { return 1; }
    const char* name() override { return "child"; }
    void set_name(const char*) override { not_for_formulas(); }
    shape* first_child() override { not_for_formulas(); }
    shape* children_end() override { not_for_formulas(); }
    shape* next_sibling() override { not_for_formulas(); }
    stream* open_stream(uint32_t) override { not_for_formulas(); }
    stream* create_stream(uint32_t, int32_t) override { not_for_formulas(); }
    void delete_stream(uint32_t) override { not_for_formulas(); }
    tendrel::motion* motion() override { return &motion_; }
    void global_matrix(float out[16]) override { identity(out); }
    void local_matrix(float out[16]) override { identity(out); }
    int kind() override { return 2; }
    void transformation(float out[16]) override { identity(out); }

    // motion() returns this member's address, so fetching it allocates nothing.
    minimal_motion motion_;

private:
    static void identity(float out[16]) {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so the result is the same
        // read by rows or by columns.
        for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
};

class minimal_time_settings final : public time_settings {
public:
    int32_t add_ref() override { return 1; }
    int32_t release() override { return 1; }
    float scale() override { return 1; }
};

class minimal_host final : public host {
public:
    int32_t add_ref() override { return 1; }
    int32_t release() override { return 1; }
    bool is_japanese() override { return false; }
    // Drops the text instead of throwing, so an evaluation that prints a message can go on.
    void print_message(const char*) override {}
    bool message_box(const char*, bool) override { not_for_formulas(); }
    shape* find_shape_by_stream(uint32_t, int, const void*) override { not_for_formulas(); }
    void to_stream_order(int, void*) override { not_for_formulas(); }
    shape* root_shape() override { not_for_formulas(); }
    float current_time() override { return 12; }
    void set_current_time(float) override { not_for_formulas(); }
    int frame_count() override { return 30; }
    int rate() override { return 30; }
    tendrel::time_settings* time_settings() override { return &settings_; }
    void begin_update() override { not_for_formulas(); }
    void end_update() override { not_for_formulas(); }
    void redraw() override { not_for_formulas(); }
    bool get_bake_switch() override { not_for_formulas(); }
    void set_bake_switch(bool) override { not_for_formulas(); }
    tendrel::updater* updater() override { not_for_formulas(); }
    int version() override { return 40000; }
    void activate_shape(int32_t) override { not_for_formulas(); }
    dialog* create_dialog(int32_t) override { not_for_formulas(); }

private:
    minimal_time_settings settings_;
};

} // namespace tendrel::test

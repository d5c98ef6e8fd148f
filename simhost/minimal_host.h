/*
 * Answers host queries with constants, plus one joint value given to the part's constructor. The
 * host owns its time settings and the part owns its motion, both as plain members, so the pointers
 * they return last as long as their owner and reference counting has nothing to do. Host and part
 * don't know each other: the part's do_host throws, so the caller must supply both. Operations
 * outside the supported set end in not_for_formulas, which makes an unexpected call show up at
 * once.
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

// Being noreturn, it can be the whole body of an override that returns a value. A formula term
// that starts to need another operation gets this exception until that operation is given an
// answer here.
[[noreturn]] inline void not_for_formulas() { throw std::logic_error("not used by formulas"); }

// The value is fixed at construction, and setting it throws, so repeated evaluations read the same
// input.
class minimal_motion final : public motion {
public:
    explicit minimal_motion(float v) : value_(v) {}
    // The count is a constant 1 and release frees nothing, because the object is a member of its
    // part. A caller may add and release references in any number without changing its lifetime.
    int32_t do_add_ref() override { return 1; }
    int32_t do_release() override { return 1; }
    // Nothing is destroyed here, as the owner's own destructor ends the object.
    void* do_destroy(unsigned) override { return this; }
    float do_value() override { return value_; }
    void do_set_value(float) override { not_for_formulas(); }
    float do_min() override { not_for_formulas(); }
    float do_max() override { not_for_formulas(); }
    void do_set_min(float) override { not_for_formulas(); }
    void do_set_max(float) override { not_for_formulas(); }
    int do_key_point_count() override { not_for_formulas(); }
    float do_key_point_value(int) override { not_for_formulas(); }
    void do_set_key_point_value(int, float) override { not_for_formulas(); }
    float do_key_point_time(int) override { not_for_formulas(); }
    void do_delete_key_point(int) override { not_for_formulas(); }
    void do_create_key_point(float) override { not_for_formulas(); }
    // The same 12 as minimal_host::do_current_time, so a formula gets one time whichever object it
    // asks.
    float do_current_time() override { return 12; }
    // The two points differ by 2 on each axis, which gives a direction of (2, 2, 2) with a length
    // of about 3.46, so normalizing it doesn't divide by zero.
    void do_first_point(float out[3]) override { out[0] = 1, out[1] = 2, out[2] = 3; }
    void do_second_point(float out[3]) override { out[0] = 3, out[1] = 4, out[2] = 5; }
    void do_begin_edit() override { not_for_formulas(); }
    void do_end_edit() override { not_for_formulas(); }
    void do_prepare_a() override { not_for_formulas(); }
    void do_prepare_b() override { not_for_formulas(); }

private:
    float value_;
};

// A joint (part kind 2) whose matrices are all the identity.
class minimal_part final : public part {
public:
    explicit minimal_part(float value) : motion_(value) {}
    tendrel::host* do_host() override { not_for_formulas(); }
    void* do_destroy(unsigned) override { return this; }
    int do_type() override { return 2; }
    // The part answers as its own part, so a caller that holds it as a shape gets back the same
    // object.
    tendrel::part* do_part() override { return this; }
    int32_t do_number() override { return 1; }
    const char* do_name() override { return "child"; }
    void do_set_name(const char*) override { not_for_formulas(); }
    shape* do_first_child() override { not_for_formulas(); }
    shape* do_children_end() override { not_for_formulas(); }
    shape* do_next_sibling() override { not_for_formulas(); }
    stream* do_open_stream(uint32_t) override { not_for_formulas(); }
    stream* do_create_stream(uint32_t, int32_t) override { not_for_formulas(); }
    void do_delete_stream(uint32_t) override { not_for_formulas(); }
    // Points into this object, so the motion must not be used after the part is gone.
    tendrel::motion* do_motion() override { return &motion_; }
    // Global, local and plain transformation are all the identity, so a point passed through them
    // keeps its coordinates.
    void do_global_matrix(float out[16]) override { identity(out); }
    void do_local_matrix(float out[16]) override { identity(out); }
    int do_kind() override { return 2; }
    void do_transformation(float out[16]) override { identity(out); }

    minimal_motion motion_;

private:
    static void identity(float out[16]) {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so the result is the same
        // whether it is read by rows or by columns.
        for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
};

// Lives inside minimal_host and follows the same fixed counting as the motion.
class minimal_time_settings final : public time_settings {
public:
    int32_t do_add_ref() override { return 1; }
    int32_t do_release() override { return 1; }
    void* do_destroy(unsigned) override { return this; }
    // A scale of 1 leaves any time multiplied or divided by it unchanged.
    float do_scale() override { return 1; }
};

class minimal_host final : public host {
public:
    int32_t do_add_ref() override { return 1; }
    int32_t do_release() override { return 1; }
    void* do_destroy(unsigned) override { return this; }
    bool do_is_japanese() override { return false; }
    // Messages are dropped without an exception, so a formula that prints one still runs to its
    // end.
    void do_print_message(const char*) override {}
    bool do_message_box(const char*, bool) override { not_for_formulas(); }
    shape* do_find_shape_by_stream(uint32_t, int, const void*) override { not_for_formulas(); }
    void do_to_stream_order(int, void*) override { not_for_formulas(); }
    shape* do_root_shape() override { not_for_formulas(); }
    float do_current_time() override { return 12; }
    void do_set_current_time(float) override { not_for_formulas(); }
    // Frame count and rate are both 30, so the scene lasts one second if the rate is taken as
    // frames per second.
    int do_frame_count() override { return 30; }
    int do_rate() override { return 30; }
    // Returns the member itself, so asking for the settings repeatedly allocates nothing.
    tendrel::time_settings* do_time_settings() override { return &settings_; }
    void do_begin_update() override { not_for_formulas(); }
    void do_end_update() override { not_for_formulas(); }
    void do_redraw() override { not_for_formulas(); }
    bool do_get_bake_switch() override { not_for_formulas(); }
    void do_set_bake_switch(bool) override { not_for_formulas(); }
    tendrel::updater* do_updater() override { not_for_formulas(); }
    int do_version() override { return 40000; }
    void do_activate_shape(int32_t) override { not_for_formulas(); }
    dialog* do_create_dialog(int32_t) override { not_for_formulas(); }

private:
    minimal_time_settings settings_;
};

} // namespace tendrel::test

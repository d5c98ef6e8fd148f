/*
 * Lets the plug-in read and change a joint's motion through an object that the host implements.
 * Each public method is a thin wrapper that runs its protected do_ counterpart inside call_host,
 * so virtual calls reach the host by that one route. Nothing is cached here: every read asks the
 * host again. The caller owns one reference and must release it once, for which ref suits.
 */
#pragma once
#include "host/counted.h"

namespace tendrel {

// The motion of a joint: value, limits, key points, the two joint points.
// Counted: obtained from shape::motion.
class motion : public counted {
public:
    float value() { return call_host([&] { return do_value(); }); }
    // create_key_point takes no value of its own, so a key point with a chosen value needs this
    // call first.
    void set_value(float value) { call_host([&] { do_set_value(value); }); }
    float min() { return call_host([&] { return do_min(); }); }
    float max() { return call_host([&] { return do_max(); }); }
    void set_min(float value) { call_host([&] { do_set_min(value); }); }
    void set_max(float value) { call_host([&] { do_set_max(value); }); }

    int key_point_count() { return call_host([&] { return do_key_point_count(); }); }
    float key_point_value(int index) { return call_host([&] { return do_key_point_value(index); }); }
    void set_key_point_value(int index, float value) { call_host([&] { do_set_key_point_value(index, value); }); }
    float key_point_time(int index) { return call_host([&] { return do_key_point_time(index); }); }
    void delete_key_point(int index) { call_host([&] { do_delete_key_point(index); }); }
    // Creates a key point at frame holding the current value.
    void create_key_point(float frame) { call_host([&] { do_create_key_point(frame); }); }

    float current_time() { return call_host([&] { return do_current_time(); }); }
    // Fill out[0..2]; coordinates of the joint's own shape.
    void first_point(float out[3]) { call_host([&] { do_first_point(out); }); }
    // The array parameter is really a pointer, so the compiler does not check that the caller
    // provides three floats.
    void second_point(float out[3]) { call_host([&] { do_second_point(out); }); }

    // Bracket and preparation around Bake's key point creation.
    void begin_edit() { call_host([&] { do_begin_edit(); }); }
    // Nothing calls this automatically when an exception leaves the bracket early.
    void end_edit() { call_host([&] { do_end_edit(); }); }
    void prepare_a() { call_host([&] { do_prepare_a(); }); }
    void prepare_b() { call_host([&] { do_prepare_b(); }); }

protected:
    // Declaration order fixes the table slots: counted takes 0 to 2, this is 3 and do_prepare_b is
    // 21. Inserting or reordering an entry would make later calls reach the wrong host function.
    virtual float do_value() = 0;
    virtual void do_set_value(float value) = 0;
    virtual float do_min() = 0;
    virtual float do_max() = 0;
    virtual void do_set_min(float value) = 0;
    virtual void do_set_max(float value) = 0;
    virtual int do_key_point_count() = 0;
    virtual float do_key_point_value(int index) = 0;
    virtual void do_set_key_point_value(int index, float value) = 0;
    virtual float do_key_point_time(int index) = 0;
    virtual void do_delete_key_point(int index) = 0;
    virtual void do_create_key_point(float frame) = 0;
    virtual float do_current_time() = 0;
    virtual void do_first_point(float out[3]) = 0;
    virtual void do_second_point(float out[3]) = 0;
    virtual void do_begin_edit() = 0;
    virtual void do_end_edit() = 0;
    virtual void do_prepare_a() = 0;
    virtual void do_prepare_b() = 0;
    // Protected and non-virtual: it takes no slot, and deleting through a motion pointer does not
    // compile outside the class hierarchy.
    ~motion() = default;
};

} // namespace tendrel

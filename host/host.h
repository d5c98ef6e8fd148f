#pragma once
#include <stdint.h>
#include "host/counted.h"
#include "host/messenger.h"

namespace tendrel {

class shape;
class dialog;
class updater;
class time_settings;

// The host application as the plug-in sees it. The host object handed to a
// callback is borrowed; one obtained from shape::host is counted.
class host : public counted, public messenger {
public:
    // Borrowed or null: the shape whose stream `id` begins with the `length`
    // bytes at `key`.
    shape* find_shape_by_stream(uint32_t id, int length, const void* key) { return call_host([&] { return do_find_shape_by_stream(id, length, key); }); }
    // Converts `length` bytes at value in place to stream order; twice restores.
    void to_stream_order(int length, void* value) { call_host([&] { do_to_stream_order(length, value); }); }
    // Borrowed.
    shape* root_shape() { return call_host([&] { return do_root_shape(); }); }

    float current_time() { return call_host([&] { return do_current_time(); }); }
    void set_current_time(float frame) { call_host([&] { do_set_current_time(frame); }); }
    int frame_count() { return call_host([&] { return do_frame_count(); }); }
    int rate() { return call_host([&] { return do_rate(); }); }
    // Counted, never null.
    tendrel::time_settings* time_settings() { return call_host([&] { return do_time_settings(); }); }

    // Bracket a batch of changes; redraw refreshes the views once.
    void begin_update() { call_host([&] { do_begin_update(); }); }
    void end_update() { call_host([&] { do_end_update(); }); }
    void redraw() { call_host([&] { do_redraw(); }); }

    bool get_bake_switch() { return call_host([&] { return do_get_bake_switch(); }); }
    void set_bake_switch(bool on) { call_host([&] { do_set_bake_switch(on); }); }
    // Counted or null.
    tendrel::updater* updater() { return call_host([&] { return do_updater(); }); }

    int version() { return call_host([&] { return do_version(); }); }
    // Makes the shape with that number the browser's active shape.
    void activate_shape(int32_t number) { call_host([&] { do_activate_shape(number); }); }
    // Counted. id 0: a new empty dialog; other ids: the dialog the host keeps
    // for that id, with its item values.
    dialog* create_dialog(int32_t id) { return call_host([&] { return do_create_dialog(id); }); }

protected:
    virtual shape* do_find_shape_by_stream(uint32_t id, int length, const void* key) = 0;
    virtual void do_to_stream_order(int length, void* value) = 0;
    virtual shape* do_root_shape() = 0;
    virtual float do_current_time() = 0;
    virtual void do_set_current_time(float frame) = 0;
    virtual int do_frame_count() = 0;
    virtual int do_rate() = 0;
    virtual tendrel::time_settings* do_time_settings() = 0;
    virtual void do_begin_update() = 0;
    virtual void do_end_update() = 0;
    virtual void do_redraw() = 0;
    virtual bool do_get_bake_switch() = 0;
    virtual void do_set_bake_switch(bool on) = 0;
    virtual tendrel::updater* do_updater() = 0;
    virtual int do_version() = 0;
    virtual void do_activate_shape(int32_t number) = 0;
    virtual dialog* do_create_dialog(int32_t id) = 0;
    ~host() = default;
};

} // namespace tendrel

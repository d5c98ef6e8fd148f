#pragma once
#include <cstdint>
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
    virtual shape* find_shape_by_stream(uint32_t id, int length, const void* key) = 0;
    // Converts `length` bytes at value in place to stream order; twice restores.
    virtual void to_stream_order(int length, void* value) = 0;
    // Borrowed.
    virtual shape* root_shape() = 0;

    virtual float current_time() = 0;
    virtual void set_current_time(float frame) = 0;
    virtual int frame_count() = 0;
    virtual int rate() = 0;
    // Counted, never null.
    virtual tendrel::time_settings* time_settings() = 0;

    // Bracket a batch of changes; redraw refreshes the views once.
    virtual void begin_update() = 0;
    virtual void end_update() = 0;
    virtual void redraw() = 0;

    virtual bool get_bake_switch() = 0;
    virtual void set_bake_switch(bool on) = 0;
    // Counted or null.
    virtual tendrel::updater* updater() = 0;

    virtual int version() = 0;
    // Makes the shape with that number the browser's active shape.
    virtual void activate_shape(int32_t number) = 0;
    // Counted. id 0: a new empty dialog; other ids: the dialog the host keeps
    // for that id, with its item values.
    virtual dialog* create_dialog(int32_t id) = 0;
};

} // namespace tendrel

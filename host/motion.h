#pragma once
#include "host/counted.h"

namespace tendrel {

// The motion of a joint: value, limits, key points, the two joint points.
// Counted: obtained from shape::motion.
class motion : public counted {
public:
    virtual float value() = 0;
    virtual void set_value(float value) = 0;
    virtual float min() = 0;
    virtual float max() = 0;
    virtual void set_min(float value) = 0;
    virtual void set_max(float value) = 0;

    virtual int key_point_count() = 0;
    virtual float key_point_value(int index) = 0;
    virtual void set_key_point_value(int index, float value) = 0;
    virtual float key_point_time(int index) = 0;
    virtual void delete_key_point(int index) = 0;
    // Creates a key point at frame holding the current value.
    virtual void create_key_point(float frame) = 0;

    virtual float current_time() = 0;
    // Fill out[0..2]; coordinates of the joint's own shape.
    virtual void first_point(float out[3]) = 0;
    virtual void second_point(float out[3]) = 0;

    // Bracket and preparation around Bake's key point creation.
    virtual void begin_edit() = 0;
    virtual void end_edit() = 0;
    virtual void prepare_a() = 0;
    virtual void prepare_b() = 0;
};

} // namespace tendrel

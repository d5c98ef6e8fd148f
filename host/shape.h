#pragma once
#include <cstdint>

namespace tendrel {

class host;
class part;
class stream;
class motion;

constexpr int shape_type_part = 2;

// A node of the scene's shape tree. Shapes are borrowed: never released.
class shape {
public:
    // Counted: the host of this shape's scene; caller must release.
    virtual tendrel::host* host() = 0;
    virtual int type() = 0;
    // This shape seen as a part (borrowed, never null). Only meaningful when
    // type() == shape_type_part; other shapes answer kind 0.
    virtual tendrel::part* part() = 0;

    // Unique nonzero number within the scene.
    virtual int32_t number() = 0;
    // Code page 932 bytes, owned by the shape; valid until the next
    // set_name on it or until the scene ends.
    virtual const char* name() = 0;
    // The host copies text.
    virtual void set_name(const char* text) = 0;

    // Child iteration: first_child() up to children_end(), by next_sibling().
    virtual shape* first_child() = 0;
    virtual shape* children_end() = 0;
    virtual shape* next_sibling() = 0;

    // Counted or null: the stream with that id.
    virtual stream* open_stream(uint32_t id) = 0;
    // Counted: the stream with that id, emptied (created if missing).
    virtual stream* create_stream(uint32_t id, int32_t owner) = 0;
    virtual void delete_stream(uint32_t id) = 0;

    // Counted or null: the motion of a joint.
    virtual tendrel::motion* motion() = 0;

    // Row-major 4x4, row vectors: shape coordinates to global ones.
    virtual void global_matrix(float out[16]) = 0;
    // Global coordinates to this shape's coordinates.
    virtual void local_matrix(float out[16]) = 0;

protected:
    virtual ~shape() = default;
};

// A shape of type 2.
class part : public shape {
public:
    // 0, 1, 100: no joint; 2: joint with two points; others: other joints.
    virtual int kind() = 0;
    // The part's own transformation, row-major 4x4.
    virtual void transformation(float out[16]) = 0;
};

} // namespace tendrel

#pragma once
#include <stdint.h>
#include "host/boundary.h"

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
    tendrel::host* host() { return call_host([&] { return do_host(); }); }
    int type() { return call_host([&] { return do_type(); }); }
    // This shape seen as a part (borrowed, never null). Only meaningful when
    // type() == shape_type_part; other shapes answer kind 0.
    tendrel::part* part() { return call_host([&] { return do_part(); }); }

    // Unique nonzero number within the scene.
    int32_t number() { return call_host([&] { return do_number(); }); }
    // Code page 932 bytes, owned by the shape; valid until the next
    // set_name on it or until the scene ends. A host may answer null for a
    // shape without a name: that reads as "", never as null.
    const char* name() {
        const char* n = call_host([&] { return do_name(); });
        return n ? n : "";
    }
    // The name as the host gives it: null when it gives none (name() reads
    // that as ""). What edits a name must not take "" for it.
    const char* given_name() { return call_host([&] { return do_name(); }); }
    // The host copies text.
    void set_name(const char* text) { call_host([&] { do_set_name(text); }); }

    // Child iteration: first_child() up to children_end(), by next_sibling().
    shape* first_child() { return call_host([&] { return do_first_child(); }); }
    shape* children_end() { return call_host([&] { return do_children_end(); }); }
    shape* next_sibling() { return call_host([&] { return do_next_sibling(); }); }

    // Counted or null: the stream with that id.
    stream* open_stream(uint32_t id) { return call_host([&] { return do_open_stream(id); }); }
    // Counted: the stream with that id, emptied (created if missing).
    stream* create_stream(uint32_t id, int32_t owner) { return call_host([&] { return do_create_stream(id, owner); }); }
    void delete_stream(uint32_t id) { call_host([&] { do_delete_stream(id); }); }

    // Counted or null: the motion of a joint.
    tendrel::motion* motion() { return call_host([&] { return do_motion(); }); }

    // Row-major 4x4, row vectors: shape coordinates to global ones.
    void global_matrix(float out[16]) { call_host([&] { do_global_matrix(out); }); }
    // Global coordinates to this shape's coordinates.
    void local_matrix(float out[16]) { call_host([&] { do_local_matrix(out); }); }

protected:
    virtual tendrel::host* do_host() = 0;
    virtual int do_type() = 0;
    virtual tendrel::part* do_part() = 0;
    virtual int32_t do_number() = 0;
    virtual const char* do_name() = 0;
    virtual void do_set_name(const char* text) = 0;
    virtual shape* do_first_child() = 0;
    virtual shape* do_children_end() = 0;
    virtual shape* do_next_sibling() = 0;
    virtual stream* do_open_stream(uint32_t id) = 0;
    virtual stream* do_create_stream(uint32_t id, int32_t owner) = 0;
    virtual void do_delete_stream(uint32_t id) = 0;
    virtual tendrel::motion* do_motion() = 0;
    virtual void do_global_matrix(float out[16]) = 0;
    virtual void do_local_matrix(float out[16]) = 0;
    // The destructor's slot; shapes are the host's, never destroyed here.
    virtual void* do_destroy(unsigned flags) = 0;
    ~shape() = default;
};

// A shape of type 2.
class part : public shape {
public:
    // 0, 1, 100: no joint; 2: joint with two points; others: other joints.
    int kind() { return call_host([&] { return do_kind(); }); }
    // The part's own transformation, row-major 4x4.
    void transformation(float out[16]) { call_host([&] { do_transformation(out); }); }

protected:
    virtual int do_kind() = 0;
    virtual void do_transformation(float out[16]) = 0;
    ~part() = default;
};

} // namespace tendrel

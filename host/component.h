#pragma once
#include <cstdint>

// The interfaces through which the host drives a component. The component
// implements them; the host calls them. Operations a component does not
// answer keep the defaults here: notifications do nothing, some queries
// answer a constant, the rest throw the integer 0.

namespace tendrel {

class host;
class shape;
class part;

constexpr int32_t no_such_interface = static_cast<int32_t>(0x80004002u);

class unknown_interface {
public:
    // Answers no_such_interface for every identifier; stores nothing.
    virtual int32_t query_interface(const uint8_t* /*iid*/, void** /*out*/) { return no_such_interface; }
    virtual int32_t add_ref() { return ++count_; }
    // At 0 the object destroys itself and 0 is returned.
    virtual int32_t release() {
        int32_t n = --count_;
        if (n == 0) delete this;
        return n;
    }
    virtual ~unknown_interface() = default;
    virtual bool is_valid() { return true; }

    int32_t count() const { return count_; }

private:
    int32_t count_ = 0;
};

class plugin_interface : public unknown_interface {
public:
    virtual int32_t component_id(int /*reserved*/) { throw 0; }
    // Scene notifications. `active` lists `count` shapes.
    virtual void active_shapes_changed(int, host&, int /*count*/, int, int, shape* const* /*active*/, int) {}
    virtual void current_joint_value_changed(int, host&, int /*count*/, part* const* /*parts*/, int) {}
    virtual void start_up(int, host&, int) {}
    virtual void show_preferences(host&, host* /*unused*/, int) {}
    virtual void sequence_changed(int, float /*position*/, host&, int /*count*/, part* const* /*parts*/, int) {}
    virtual void shapes_copied(int, host&, int /*count*/, shape* const* /*shapes*/, int, int) {}
    virtual void scene_closed(int) {}
    virtual int32_t minimum_host_version(int) { throw 32537; }
    virtual int32_t flags_query(int) { return 0; }
    virtual int32_t unanswered_query(int) { throw 0; }
};

// Answered by attribute components only.
struct info_record {
    int32_t words[6];
    bool enabled;
};

class attribute_interface : public plugin_interface {
public:
    // True when the dialog entry ran.
    virtual bool ask_shape(shape& /*target*/, int) { throw 0; }
    virtual bool accepts_query_1(int) { return false; }
    virtual bool accepts_query_2(int) { return false; }
    virtual bool accepts_query_3(int) { return false; }
    virtual bool accepts_query_4(int) { return false; }
    virtual bool accepts_query_5(int) { return false; }
    virtual bool accepts_shape_type(int /*type*/) { return false; }
    virtual void make_wireframe(shape& /*dragged*/, int) {}
    virtual int32_t value_query_8(int) { return 0; }
    virtual int32_t value_query_9(int) { return 0; }
    virtual info_record record_query_10(int) { throw 0; }
    virtual int32_t value_query_11(int) { return 0; }
    virtual int32_t value_query_12(int) { return 0; }
    virtual int32_t value_query_13(int) { return 0; }
    virtual int32_t value_query_14(int) { return 0; }
};

} // namespace tendrel

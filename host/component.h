#pragma once
#include <stdint.h>
#include "host/boundary.h"

// The interfaces through which the host drives a component, in the host's
// table order. The component implements them; the host calls them.
// Operations a component does not answer keep the defaults here:
// notifications do nothing, some queries answer a constant, the rest throw
// the integer 0 to the host.

namespace tendrel {

class host;
class shape;
class part;

constexpr int32_t no_such_interface = static_cast<int32_t>(0x80004002u);

// The oldest host version the plug-in works with: ask_shape refuses older
// hosts, and the interface's operation of that name answers it by throwing
// it.
constexpr int32_t minimum_host_version = 32537;

class unknown_interface {
public:
    // Answers no_such_interface for every identifier; stores nothing.
    virtual int32_t query_interface(const uint8_t* /*iid*/, void** /*out*/) { return no_such_interface; }
    virtual int32_t add_ref() { return ++count_; }
    // At 0 the object destroys itself through destroy(1) and 0 is returned.
    virtual int32_t release() {
        int32_t n = --count_;
        if (n == 0) destroy(1);
        return n;
    }
    // The destructor's slot: destroys the object, frees it when flags & 1.
    // Implemented for each component class by component_of.
    virtual void* destroy(unsigned flags) = 0;
    virtual bool is_valid() { return true; }

    int32_t count() const { return count_; }

private:
    int32_t count_ = 0;
};

class plugin_interface : public unknown_interface {
public:
    virtual int32_t component_id(int /*reserved*/) { throw_to_host(0); }
    // Scene notifications. `active` lists `count` shapes.
    virtual void active_shapes_changed(int, host&, int /*count*/, int, int, shape* const* /*active*/, int) {}
    virtual void current_joint_value_changed(int, host&, int /*count*/, part* const* /*parts*/, int) {}
    virtual void start_up(int, host&, int) {}
    virtual void show_preferences(host&, host* /*unused*/, int) {}
    virtual void sequence_changed(int, float /*position*/, host&, int /*count*/, part* const* /*parts*/, int) {}
    virtual void shapes_copied(int, host&, int /*count*/, shape* const* /*shapes*/, int, int) {}
    virtual void scene_closed(int) {}
    virtual int32_t minimum_host_version(int) { throw_to_host(tendrel::minimum_host_version); }
    virtual int32_t flags_query(int) { return 0; }
    virtual int32_t unanswered_query(int) { throw_to_host(0); }
};

// Answered by attribute components only: the record of the tenth query
// after ask_shape, which the host receives by value (six words and a flag).
struct info_record {
    int32_t words[6];
    bool enabled;
};

class attribute_interface : public plugin_interface {
public:
    // True when the dialog entry ran.
    virtual bool ask_shape(shape& /*target*/, int) { throw_to_host(0); }
    virtual bool accepts_query_1(int) { return false; }
    virtual bool accepts_query_2(int) { return false; }
    virtual bool accepts_query_3(int) { return false; }
    virtual bool accepts_query_4(int) { return false; }
    virtual bool accepts_query_5(int) { return false; }
    virtual bool accepts_shape_type(int /*type*/) { return false; }
    virtual void make_wireframe(shape& /*dragged*/, int) {}
    virtual int32_t value_query_8(int) { return 0; }
    virtual int32_t value_query_9(int) { return 0; }
#if defined(_MSC_VER)
    // The host's view: the record returned by value, which its compiler
    // passes through a hidden pointer after `this`...
    virtual info_record record_query_10(int) { throw_to_host(0); }
#else
    // ...which is this out-pointer form, the result being out.
    virtual info_record* record_query_10(info_record* out, int) { (void)out; throw_to_host(0); }
#endif
    virtual int32_t value_query_11(int) { return 0; }
    virtual int32_t value_query_12(int) { return 0; }
    virtual int32_t value_query_13(int) { return 0; }
    virtual int32_t value_query_14(int) { return 0; }
};

// The base of a component class: Interface with the destroy operation of
// Derived, so that no component can leave its own destructor out.
template <class Derived, class Interface>
class component_of : public Interface {
public:
    void* destroy(unsigned flags) final {
        // A class derived from Derived would lose its own destructor here.
        static_assert(__is_final(Derived), "a component class is final");
        Derived* self = static_cast<Derived*>(this);
        self->~Derived();
        if (flags & 1) ::operator delete(static_cast<void*>(self));
        return self;
    }
};

} // namespace tendrel

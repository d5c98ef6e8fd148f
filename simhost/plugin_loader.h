#pragma once
// Loads the plug-in library through its six exports, as a host does, and
// drives its two components.
#include <stdexcept>
#include <string>
#include <vector>

#include "host/component.h"
#include "host/exports.h"
#include "simhost/sim.h"

namespace tendrel::sim {

// A standard exception the plug-in threw to the host in the Microsoft form,
// caught as that form and thrown again here: its text.
struct plugin_exception : std::runtime_error {
    using std::runtime_error::runtime_error;
};

#if TENDREL_MS_BOUNDARY
// Throws the g++ form of the exception a guard last ended: an int as that
// int, a standard exception as plugin_exception with its text, anything
// else as plugin_exception naming it.
[[noreturn]] void rethrow_foreign_exception();
#endif

// Calls into the plug-in as a Microsoft host would catch what it throws:
// on Windows through the guard, the plug-in's throws to the host (in the
// Microsoft form) come out as their g++ equivalent; g++'s own exceptions
// pass as they are. f must hold nothing with a destructor.
template <class F>
auto call_plugin(F f) -> decltype(f()) {
#if TENDREL_MS_BOUNDARY
    return call_guarded(f, rethrow_foreign_exception);
#else
    static_assert(nothing_to_destroy<F>, "the guard's callable holds something with a destructor");
    return f();
#endif
}

// The plug-in library file next to the running program, or TENDREL_PLUGIN.
std::string default_plugin_path();

class plugin_library {
public:
    // Throws std::runtime_error with a clear message when loading fails.
    explicit plugin_library(const std::string& path = default_plugin_path());
    ~plugin_library();
    plugin_library(const plugin_library&) = delete;
    plugin_library& operator=(const plugin_library&) = delete;

    get_interface_version_fn get_interface_version = nullptr;
    is_resident_fn is_resident = nullptr;
    has_interface_fn has_interface = nullptr;
    get_id_fn get_id = nullptr;
    get_name_fn get_name = nullptr;
    create_interface_fn create_interface = nullptr;

private:
    void* handle_ = nullptr;
};

// The two components of a loaded plug-in, created through create_interface
// and released when this object ends; every callback goes through them.
class session {
public:
    // create: the library's create_interface (or the one linked in directly).
    session(create_interface_fn create, scene& sc);
    ~session();

    attribute_interface& attribute() { return *attribute_; }
    plugin_interface& preferences() { return *preferences_; }
    scene& host_scene() { return scene_; }

    // Callbacks as the host sends them. Each records a problem on the scene
    // when an exception escapes the plug-in.
    void start_up();
    void show_preferences();
    bool ask_shape(sim_shape& s);
    void select(const std::vector<sim_shape*>& active);       // active_shapes_changed
    void value_changed(const std::vector<sim_shape*>& parts); // current_joint_value_changed
    void sequence_changed(float position, const std::vector<sim_shape*>& parts);
    void drag(sim_shape& s);                                  // make_wireframe
    void copied(const std::vector<sim_shape*>& copies);       // shapes_copied

private:
    scene& scene_;
    attribute_interface* attribute_ = nullptr;
    plugin_interface* preferences_ = nullptr;
};

} // namespace tendrel::sim

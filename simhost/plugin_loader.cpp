// Loads the plug-in library as a host does and drives its two components.
#include "simhost/plugin_loader.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace tendrel::sim {

namespace {

// Cuts the program's own path at its last separator, so the result carries no trailing slash. A
// path without a separator, which includes the empty one left when readlink fails, gives ".".
std::string program_directory() {
#if defined(_WIN32)
    char buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    std::string path(buf, n);
    auto cut = path.find_last_of("\\/");
#else
    char buf[4096];
    // readlink returns the byte count and writes no terminating null, so the string has to be
    // built from n.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    std::string path = n > 0 ? std::string(buf, size_t(n)) : std::string();
    auto cut = path.find_last_of('/');
#endif
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

// Never returns null: a failed load throws with the system's reason. RTLD_NOW resolves the
// plug-in's functions here, so a missing one fails the load and not a later callback; RTLD_LOCAL
// keeps its symbols from resolving those of libraries loaded afterwards.
void* open_library(const std::string& path) {
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) throw std::runtime_error("cannot load plug-in " + path + " (error " + std::to_string(GetLastError()) + ")");
    return reinterpret_cast<void*>(h);
#else
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror clears its message when read, so it is called once and the result kept; the path
        // stands in when there is none.
        const char* why = dlerror();
        throw std::runtime_error("cannot load plug-in " + (why ? std::string(why) : path));
    }
    return h;
#endif
}

void close_library(void* h) {
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(h));
#else
    dlclose(h);
#endif
}

// Nothing checks that F is the export's real type, so the caller must name the matching function
// pointer type. A missing export throws, so a returned pointer is never null.
template <class F>
F find_export(void* h, const std::string& path, const char* name) {
#if defined(_WIN32)
    // Through void* so that the cast says what it is: a symbol of a known type.
    void* p = reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(h), name));
#else
    void* p = dlsym(h, name);
#endif
    if (!p) throw std::runtime_error("plug-in " + path + " does not export " + name);
    return reinterpret_cast<F>(p);
}

} // namespace

std::string default_plugin_path() {
    // A variable set to nothing counts as unset. A value is used just as given, not joined to the
    // program's directory.
    if (const char* env = std::getenv("TENDREL_PLUGIN"); env && *env) return env;
#if defined(_WIN32)
    return program_directory() + "\\" + TENDREL_PLUGIN_FILE;
#else
    return program_directory() + "/" + TENDREL_PLUGIN_FILE;
#endif
}

plugin_library::plugin_library(const std::string& path) : handle_(open_library(path)) {
    // The destructor does not run for an object whose constructor throws, so the library is closed
    // here when an export is missing.
    try {
        get_interface_version = find_export<get_interface_version_fn>(handle_, path, "get_interface_version");
        is_resident = find_export<is_resident_fn>(handle_, path, "is_resident");
        has_interface = find_export<has_interface_fn>(handle_, path, "has_interface");
        get_id = find_export<get_id_fn>(handle_, path, "get_id");
        get_name = find_export<get_name_fn>(handle_, path, "get_name");
        create_interface = find_export<create_interface_fn>(handle_, path, "create_interface");
    } catch (...) {
        close_library(handle_);
        throw;
    }
}

// The six pointers, and the code of components made through them, lie in the library, so a session
// must end before this object does.
plugin_library::~plugin_library() { close_library(handle_); }

#if TENDREL_MS_BOUNDARY
// call_plugin hands this to call_guarded; it turns the record of the last foreign exception into a
// throw that the callers' ordinary catch clauses understand.
void rethrow_foreign_exception() {
    const foreign_exception& e = last_foreign_exception();
    switch (e.kind) {
    case foreign_exception::integer:
        throw int(e.value);
    case foreign_exception::standard:
        throw plugin_exception(e.text);
    case foreign_exception::system: {
        char text[40];
        // The code is printed as eight hex digits, as in "system exception 0xC0000005": 27
        // characters and the null, which fit the 40 bytes.
        std::snprintf(text, sizeof text, "system exception 0x%08X", unsigned(e.code));
        throw plugin_exception(text);
    }
    default:
        throw plugin_exception(std::string("exception of type ") + e.type);
    }
}
#endif

namespace {

// T has to be the interface that iid names, since the final cast is unchecked. A refusal or an
// empty result throws, while a wrong reference count is only recorded on the scene and the
// component is still used.
template <class T>
T* create_component(create_interface_fn create, const interface_id& iid, const char* what, scene& sc) {
    // Starts as null so that a factory that returns without storing anything is noticed below.
    unknown_interface* made = nullptr;
    try {
        call_plugin([&] { create(&iid, nullptr, &made, nullptr, nullptr); });
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("create_interface refused the ") + what + ": " + e.what());
    } catch (...) {
        // A thrown int ends up here, as it carries no text to add.
        throw std::runtime_error(std::string("create_interface refused the ") + what);
    }
    if (!made) throw std::runtime_error(std::string("create_interface stored no ") + what);
    if (made->count() != 1)
        sc.problem(std::string("new ") + what + " has reference count " + std::to_string(made->count()));
    // The factory hands out the component interface for its identifier.
    return static_cast<T*>(made);
}

// Runs in the session's destructor and in its constructor's catch block, where a second exception
// would do harm, so a throwing release becomes a problem on the scene. Null is skipped, and
// references left over are recorded too.
void end_component(unknown_interface* c, const char* what, scene& sc) {
    if (!c) return;
    try {
        int32_t left = call_plugin([&] { return c->release(); });
        if (left != 0) sc.problem(std::string(what) + " still has " + std::to_string(left) + " references after release");
    } catch (...) {
        sc.problem(std::string("release of the ") + what + " threw");
    }
}

// Runs one callback; whatever escapes the plug-in is a broken contract.
template <class F>
auto run_callback(scene& sc, const char* name, F&& f) -> decltype(f()) {
    try {
        return call_plugin(f);
    } catch (const std::exception& e) {
        sc.problem(std::string("exception escaped ") + name + ": " + e.what());
    } catch (...) {
        sc.problem(std::string("exception escaped ") + name);
    }
    // Reached only after an exception: gives the zero value of the callback's result, so false for
    // a bool and nothing for void.
    return decltype(f())();
}

// Builds a new array because one of sim_shape pointers cannot be read as one of base pointers;
// each element is converted on its own.
template <class T>
std::vector<T*> as(const std::vector<sim_shape*>& shapes) {
    return std::vector<T*>(shapes.begin(), shapes.end());
}

} // namespace

// Keeps a reference to the scene and still writes problems to it in the destructor, so the scene
// must outlive the session.
session::session(create_interface_fn create, scene& sc) : scene_(sc) {
    attribute_ = create_component<attribute_interface>(create, attribute_iid, "attribute component", sc);
    try {
        preferences_ = create_component<plugin_interface>(create, plugin_iid, "preferences component", sc);
    } catch (...) {
        // With the constructor failing, the destructor will not run, so the first component is
        // released here.
        end_component(attribute_, "attribute component", sc);
        throw;
    }
}

session::~session() {
    end_component(attribute_, "attribute component", scene_);
    end_component(preferences_, "preferences component", scene_);
}

void session::start_up() {
    run_callback(scene_, "start_up", [&] { preferences_->start_up(0, scene_, 0); });
}

void session::show_preferences() {
    run_callback(scene_, "show_preferences", [&] { preferences_->show_preferences(scene_, &scene_, 0); });
}

// An escaped exception also gives false, the same as a plain false from the plug-in; only the
// scene's problems tell the two apart.
bool session::ask_shape(sim_shape& s) {
    return run_callback(scene_, "ask_shape", [&] { return attribute_->ask_shape(s, 0); });
}

void session::select(const std::vector<sim_shape*>& active) {
    // The list is held outside the lambda, which captures it by reference, because call_plugin
    // accepts no callable with something to destroy. An empty selection sends count 0, and its
    // data pointer may be null.
    auto list = as<shape>(active);
    run_callback(scene_, "active_shapes_changed", [&] {
        attribute_->active_shapes_changed(0, scene_, int(list.size()), 0, 0, list.data(), 0);
    });
}

void session::value_changed(const std::vector<sim_shape*>& parts) {
    auto list = as<part>(parts);
    run_callback(scene_, "current_joint_value_changed",
            [&] { attribute_->current_joint_value_changed(0, scene_, int(list.size()), list.data(), 0); });
}

// The position only goes along as an argument. The scene's own time is not moved, so a caller who
// wants current_time to agree must set it first.
void session::sequence_changed(float position, const std::vector<sim_shape*>& parts) {
    auto list = as<part>(parts);
    run_callback(scene_, "sequence_changed",
            [&] { attribute_->sequence_changed(0, position, scene_, int(list.size()), list.data(), 0); });
}

void session::drag(sim_shape& s) {
    run_callback(scene_, "make_wireframe", [&] { attribute_->make_wireframe(s, 0); });
}

// Sends just the shapes given. scene::copy returns only the top copies, so a caller who wants
// their children in the list has to add them, for example with in_tree_order.
void session::copied(const std::vector<sim_shape*>& copies) {
    auto list = as<shape>(copies);
    run_callback(scene_, "shapes_copied",
            [&] { attribute_->shapes_copied(0, scene_, int(list.size()), list.data(), 0, 0); });
}

} // namespace tendrel::sim

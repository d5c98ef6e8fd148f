#pragma once
// The binary boundary between the plug-in and the host.
//
// Every interface in host/ is compiled by two compilers: g++ (the plug-in,
// Itanium C++ ABI, also under MinGW) and the host's Microsoft compiler. Both
// give the same tables only under these rules, which every declaration in
// host/ keeps (simhost/msabi/vtable_check.sh compares the tables of both
// ABIs; simhost/msabi/run.sh runs a host built for the Microsoft ABI
// against the DLL):
//   - no virtual destructor: where the host has one, a plain operation
//     (destroy) stands in its one slot; it destroys, and frees when bit 0 of
//     its flags is set;
//   - no overloaded virtual operation, and no two with the same name in one
//     table;
//   - no aggregate returned by value: the out-pointer form T* op(T* out, ...);
//   - no exception crosses in g++'s form (see throw_to_host and call_host).
//
// Host objects are called through non-virtual operations with the plain
// names (shape::type()), each of which calls the table's do_ operation
// through call_host. Hosts implement the do_ operations.
//
// Table order. Components: the order the host gives for unknown_interface,
// plugin_interface and attribute_interface (host/component.h). Host objects:
// the host's order is not known here; assumed: for counted objects add_ref,
// release, destroy, then the interface's operations in their order in its
// header; host and stream carry messenger as a second base (its own table,
// second pointer). A shape is not counted: its operations in header order
// with destroy last (slot 15), then a part's two (16 kind, 17
// transformation). Fitting the host's real tables is a change of the
// headers in host/ alone.
//
// Only the C headers a freestanding compiler has: a Microsoft-ABI host
// builds these headers without any standard library.
#include <stdint.h>

#if defined(_WIN32) && !defined(_MSC_VER)
// The plug-in's Windows build: g++ frames cannot see a Microsoft C++
// exception, so host calls are guarded and throws to the host are raised
// in the Microsoft form.
#define TENDREL_MS_BOUNDARY 1
#else
#define TENDREL_MS_BOUNDARY 0
#endif

namespace tendrel {

namespace boundary_detail {
template <class T> struct is_void { static constexpr bool value = false; };
template <> struct is_void<void> { static constexpr bool value = true; };
} // namespace boundary_detail

#if TENDREL_MS_BOUNDARY
// Calls fn(context) in a frame with its own exception handler: 0 when fn
// returned, -1 when a Microsoft C++ exception left it (the exception is
// ended and its frames unwound). g++'s own exceptions pass through.
extern "C" int tendrel_guarded_call(void (*fn)(void*), void* context);
// Throws host_call_failure (host/error.h) in place of a host's foreign
// exception.
[[noreturn]] void host_call_failed();

// Told of each Microsoft C++ exception a guard ends, before it is destroyed
// (its EXCEPTION_RECORD), for a host of MinGW build that wants to know what
// the plug-in threw. None unless set.
using foreign_exception_observer = void (*)(const void* exception_record);
void observe_foreign_exceptions(foreign_exception_observer observer);

// f must hold nothing with a destructor: no g++ clean-up runs between the
// guard and the host for a foreign exception.
template <class F>
inline void guarded(F& f) {
    if (tendrel_guarded_call([](void* p) { (*static_cast<F*>(p))(); }, &f) != 0) host_call_failed();
}

template <class F>
inline auto call_host(F f) -> decltype(f()) {
    using result = decltype(f());
    if constexpr (boundary_detail::is_void<result>::value) {
        guarded(f);
    } else {
        result r{};
        auto store = [&] { r = f(); };
        guarded(store);
        return r;
    }
}
#else
template <class F>
inline auto call_host(F f) -> decltype(f()) {
    return f();
}
#endif

// Throws to the host: where the host expects an exception from the plug-in
// (a refusing factory, the defaults of the component tables). Under the
// Microsoft boundary the exception is raised in the Microsoft form, which a
// Microsoft host's catch sees; call it from a frame with nothing left to
// destroy, since g++ frames are not unwound by it.
[[noreturn]] void throw_to_host(int value);
// The plug-in's `error` (text "error"), as an exception derived from the
// standard exception.
[[noreturn]] void throw_error_to_host();
// Inside the plug-in: a host answered null where the operation needs an
// answer (host/error.h's `error`, which the operation's handler reports).
[[noreturn]] void answer_missing();

} // namespace tendrel

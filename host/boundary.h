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
//   - no exception crosses in g++'s form (see throw_to_host), and none
//     crosses from the host into g++ frames (see call_host).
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

// The guard's one rule, checked for every callable handed to it on every
// platform (it matters on Windows): nothing with a destructor below the
// guard, for no g++ clean-up runs there when an exception is not g++'s.
// Locals inside the callable's body are the caller's to keep clear of it.
template <class F>
constexpr bool nothing_to_destroy =
#if defined(__clang__)
    __is_trivially_destructible(F);
#else
    __has_trivial_destructor(F);
#endif

#if TENDREL_MS_BOUNDARY
// Calls fn(context) in a frame with its own exception handler: 0 when fn
// returned, -1 when an exception that is not g++'s left it (it is ended and
// its frames unwound). g++'s own exceptions pass through.
extern "C" int tendrel_guarded_call(void (*fn)(void*), void* context);
// After the guard ended an exception, with its frames gone: puts back the
// stack's guard page if the exception was a stack overflow.
void guard_ended();
// Throws host_call_failure (host/error.h) in place of an exception the
// guard ended below a host call.
[[noreturn]] void host_call_failed();

// Told of each exception a guard ends, before it is destroyed (its
// EXCEPTION_RECORD), for a host of MinGW build that wants to know what the
// plug-in threw. None unless set.
using foreign_exception_observer = void (*)(const void* exception_record);
void observe_foreign_exceptions(foreign_exception_observer observer);

// f() under the guard; when the guard ended an exception, failed() throws
// in its place. The one dispatch of host calls (call_host) and of a
// MinGW-built host's calls into the plug-in (simhost's call_plugin).
template <class F>
inline auto call_guarded(F f, void (*failed)()) -> decltype(f()) {
    static_assert(nothing_to_destroy<F>, "the guard's callable holds something with a destructor");
    using result = decltype(f());
    if constexpr (boundary_detail::is_void<result>::value) {
        if (tendrel_guarded_call([](void* p) { (*static_cast<F*>(p))(); }, &f) != 0) {
            guard_ended();
            failed();
        }
    } else {
        result r{};
        auto store = [&] { r = f(); };
        using S = decltype(store);
        if (tendrel_guarded_call([](void* p) { (*static_cast<S*>(p))(); }, &store) != 0) {
            guard_ended();
            failed();
        }
        return r;
    }
}

template <class F>
inline auto call_host(F f) -> decltype(f()) {
    return call_guarded(f, host_call_failed);
}
#else
template <class F>
inline auto call_host(F f) -> decltype(f()) {
    static_assert(nothing_to_destroy<F>, "the guard's callable holds something with a destructor");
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

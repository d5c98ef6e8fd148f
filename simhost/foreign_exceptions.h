#pragma once
// The simulated host's side of Microsoft C++ exceptions in the Windows
// build: it raises its failures in that form, as a host built by
// Microsoft's compiler does (or, when a test asks, as a system exception),
// and reads what the plug-in threw to it.
#include <stdint.h>

#include "host/boundary.h"

namespace tendrel::sim {

// A failing host operation: natively sim::host_failure; in the Windows
// build a Microsoft C++ exception of the host's own type, with a
// destructor, which only the boundary's guard can end, or the system
// exception the tests chose (failure_form).
[[noreturn]] void fail(const char* text);

#if TENDREL_MS_BOUNDARY
// How fail() fails from now on: the host's C++ exception (the default);
// RaiseException with `code`; or a real access violation (a write through
// a null pointer, code 0xC0000005) inside the host call; or a real stack
// overflow (code 0xC00000FD) there.
enum class failure_form { cpp_exception, system_exception, access_violation, stack_overflow };
void fail_as(failure_form form, uint32_t code = 0);

// fail_as for one scope, then back to the host's C++ exception.
struct failing_as {
    explicit failing_as(failure_form form, uint32_t code = 0) { fail_as(form, code); }
    ~failing_as() { fail_as(failure_form::cpp_exception); }
    failing_as(const failing_as&) = delete;
    failing_as& operator=(const failing_as&) = delete;
};

// Failures raised whose object no catch has destroyed yet.
long failures_alive();

// The last exception a guard ended.
struct foreign_exception {
    enum kind_t { other, integer, standard, rethrown, system } kind = other;
    int value = 0;          // integer: the thrown int
    uint32_t code = 0;      // system: the exception code
    char type[48] = {};     // decorated name of the thrown type
    char text[128] = {};    // standard: what() of the standard exception
};
const foreign_exception& last_foreign_exception();
#endif

} // namespace tendrel::sim

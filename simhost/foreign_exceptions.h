#pragma once
// The simulated host's side of Microsoft C++ exceptions in the Windows
// build: it raises its failures in that form, as a host built by
// Microsoft's compiler does, and reads what the plug-in threw to it.
#include "host/boundary.h"

namespace tendrel::sim {

// A failing host operation: natively sim::host_failure; in the Windows
// build a Microsoft C++ exception of the host's own type, with a
// destructor, which only the boundary's guard can end.
[[noreturn]] void fail(const char* text);

#if TENDREL_MS_BOUNDARY
// Failures raised whose object no catch has destroyed yet.
long failures_alive();

// The last Microsoft C++ exception a guard ended.
struct foreign_exception {
    enum kind_t { other, integer, standard, rethrown } kind = other;
    int value = 0;          // integer: the thrown int
    char type[48] = {};     // decorated name of the thrown type
    char text[128] = {};    // standard: what() of the standard exception
};
const foreign_exception& last_foreign_exception();
#endif

} // namespace tendrel::sim

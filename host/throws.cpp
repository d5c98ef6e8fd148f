// The throws of the boundary: to the host in the form its compiler catches,
// and the plug-in's own where a host's answer cannot be used.
#include "host/boundary.h"
#include "host/error.h"

namespace tendrel {

#if !TENDREL_MS_BOUNDARY
// The Windows build raises them in the Microsoft form (boundary_windows.cpp).
void throw_to_host(int value) { throw value; }
void throw_error_to_host() { throw error(); }
#endif

void answer_missing() { throw error(); }

} // namespace tendrel

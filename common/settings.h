#pragma once
#include <cstdint>

// What the whole library shares: the two preference flags, which the
// preferences component writes and the event handlers read, and who the
// plug-in says it is.
namespace tendrel {

// Global to the library; false when it is loaded.
extern bool use_beta_functions;
extern bool optimize_calculation;

// "Tendrel ver.2.1.1", built from the project's version.
extern const char* const plugin_title;

} // namespace tendrel

/*
 * Holds the shared flags and a title joined from adjacent literals, so TENDREL_VERSION must be
 * one.
 */
#include "common/settings.h"

#include "tendrel_version.h"

namespace tendrel {

bool use_beta_functions = false;
bool optimize_calculation = false;

const char* const plugin_title = "Tendrel ver." TENDREL_VERSION;

} // namespace tendrel

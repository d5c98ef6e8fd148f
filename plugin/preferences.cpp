#include "plugin/preferences.h"

// Implemented with the preferences component work.
namespace tendrel {

bool use_beta_functions = false;
bool optimize_calculation = false;

void start_up(host&, ref<dialog>&) {}
void show_preferences(host&, ref<dialog>&) {}

} // namespace tendrel

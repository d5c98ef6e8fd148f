#include "dialogs/entry.h"
// Placeholder until the dialog entry lands.
namespace tendrel {
const char* const plugin_title = "Tendrel ver.2.1.1";
bool ask_shape(shape&, pick_state&) { return true; }
} // namespace tendrel

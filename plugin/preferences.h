#pragma once
#include "host/dialog.h"
#include "host/ref.h"

namespace tendrel {

class host;
class dialog;

// The preferences dialog's items, numbered as the host counts them.
namespace preferences_item {
enum : int { use_beta_functions = 0, optimize_calculation = 1 };
} // namespace preferences_item

// Re-tags the scene's parent tags and restores both flags from the values
// the host keeps. held: the component's preferences dialog, replaced here.
void start_up(host& h, ref<dialog>& held);
void show_preferences(host& h, ref<dialog>& held);

} // namespace tendrel

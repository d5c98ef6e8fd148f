#pragma once
#include "host/dialog.h"
#include "host/ref.h"

namespace tendrel {

class host;
class dialog;

// Re-tags the scene's parent tags and restores both flags from the values
// the host keeps. held: the component's preferences dialog, replaced here.
void start_up(host& h, ref<dialog>& held);
void show_preferences(host& h, ref<dialog>& held);

} // namespace tendrel

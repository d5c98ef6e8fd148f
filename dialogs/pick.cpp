#include "dialogs/pick.h"
// Placeholder until parent picking lands.
namespace tendrel {
void active_shapes_changed(host&, int, shape* const*, pick_state&) {}
} // namespace tendrel

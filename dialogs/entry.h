#pragma once
#include <cstdint>

namespace tendrel {

class host;
class shape;
struct pick_state;

// The ask_shape callback.
bool ask_shape(shape& target, pick_state& state);
bool call_dialog(shape& target, host& h, pick_state& state);
bool link_as_child(host& h, shape& target);
// Eligible for a dialog: a part of none of the kinds 0, 1, 10, 11, 100.
bool is_eligible_joint(shape& s);

} // namespace tendrel

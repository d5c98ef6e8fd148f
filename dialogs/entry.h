/*
 * Declares three entry points that take a shape, two of them with pick state.
 */
#pragma once
#include <cstdint>

namespace tendrel {

class host;
class shape;
class pick_state;

// The ask_shape callback.
bool ask_shape(shape& target, pick_state& state);
bool call_dialog(shape& target, host& h, pick_state& state);
bool link_as_child(host& h, shape& target);

} // namespace tendrel

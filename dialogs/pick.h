#pragma once
#include <cstdint>

namespace tendrel {

class host;
class shape;

// The attribute component's waiting slots: pending[i] nonzero while slot i
// waits for a parent from the browser; asked is the child (borrowed).
struct pick_state {
    uint8_t pending[5] = {0, 0, 0, 0, 0};
    shape* asked = nullptr;
};

char slot_letter(int slot);

// The callback: active lists count shapes, the first is the pick.
void active_shapes_changed(host& h, int count, shape* const* active, pick_state& state);
// true: slot does not wait, go on; false: the user agreed to pick it now.
bool prompt_parent_pick(host& h, uint8_t& flag, char letter);
bool check_parent_pick(int slot, pick_state& state, host& h, shape& picked, shape& child);
bool makes_endless_loop(host& h, shape& candidate, shape& child);
void retry_parent_pick(int slot, pick_state& state, host& h, const char* message);
void report_parent_pick(shape& picked, host& h, int slot);

} // namespace tendrel

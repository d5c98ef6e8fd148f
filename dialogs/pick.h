#pragma once
#include <cstdint>

#include "links/records.h"  // slot_count

namespace tendrel {

class host;
class shape;

// The attribute component's waiting picks: which slots of the asked child
// wait for a parent from the browser. A flag changes only through the
// operations below: the child dialog makes slots wait (and ends them all
// when the child gives up its role); the browser exchange in pick.cpp
// announces, takes and drops them. Only the lowest waiting slot reacts to
// the browser, and slots are announced in slot order, one at a time.
class pick_state {
    uint8_t pending_[slot_count] = {0, 0, 0, 0, 0};  // nonzero: slot A..E waits

public:
    // The child dialog chose "new" or "change" for slot.
    void wait(int slot) { pending_[slot] = 1; }
    bool waiting(int slot) const { return pending_[slot] != 0; }
    bool any_waiting() const { return next_waiting(0) != slot_count; }
    // The lowest waiting slot from `from` on, or slot_count.
    int next_waiting(int from) const;
    void clear(int slot) { pending_[slot] = 0; }
    void clear_all();
    // Announces the waiting slots from `from` on in slot order, stopping at
    // the one the user agrees to pick now; Cancel drops a slot.
    void prompt(host& h, int from);

    // The shape last passed to ask_shape: the child whose slots wait.
    // Borrowed; the host may delete it while a slot waits.
    shape* asked = nullptr;
};

char slot_letter(int slot);

// The callback: active lists count shapes, the first is the pick.
void active_shapes_changed(host& h, int count, shape* const* active, pick_state& state);

} // namespace tendrel

#pragma once
#include <cstdint>

namespace tendrel {

class host;
class shape;
struct parent_slots;

// Clears slot of child and unlinks its parent; slots are the caller's, their
// ids in stream order; the slot's id becomes 0 when unlinked (the record is
// the caller's to write).
bool delete_parents(host& h, shape& child, int slot, parent_slots& slots);
// Removes child_id from parent's list and mark; false when no child would
// be left (the list is then left as it was, for the caller to end the role).
bool delete_each_parent(shape& parent, int32_t child_id);
// Ends parent's [parent] role.
void delete_each_parent(shape& parent);
// Ends child's [child] role and leaves each slot's parent (null: none).
void free_child(shape& child, const parent_slots& slots);

} // namespace tendrel

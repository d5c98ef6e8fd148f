#pragma once
#include <cstdint>

namespace tendrel {

class host;
class shape;

// Clears slot of child and unlinks its parent; ids are the caller's five ids
// in stream order, ids[slot] becomes 0 when unlinked.
bool delete_parents(host& h, shape& child, int slot, int32_t ids[5]);
// Removes child_id from parent's list and mark; false when the list is
// empty afterwards.
bool delete_each_parent(shape& parent, int32_t child_id);
// Ends parent's [parent] role.
void delete_each_parent(shape& parent);
// Ends child's [child] role; parents: the five slot shapes, null when empty.
void free_child(shape& child, shape* const parents[5]);

} // namespace tendrel

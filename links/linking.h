#pragma once
#include <cstdint>

namespace tendrel {

class shape;

// Puts parent into slot (0..4) of child's record, making it a parent of child.
bool regist_parents(shape& child, int slot, shape& parent);
// Adds child_id to parent's child list and mark; false when already there.
bool set_each_parent(shape& parent, int32_t child_id);

} // namespace tendrel

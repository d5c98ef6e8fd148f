#pragma once

namespace tendrel {

class host;
class shape;
class stream;
class dialog;
class pick_state;

// The child info dialog's items, numbered as the host counts them (from 0,
// in the order they are appended), and what its selectors answer.
namespace child_item {
enum : int {
    active = 0,
    max_limited = 13,
    min_limited = 14,
    formula = 15,
    show_result = 16,
    print_errors = 17,  // shown inverted: unchecked is quiet
    delete_keys = 18,
    activate = 20,      // 1 to 5: make the parent in slot A to E the active shape
    abandon = 21,       // an abandon_choice
};
// Slot 0 to 4 (A to E): the parent's name, then its selector (a slot_choice).
constexpr int name(int slot) { return 2 + 2 * slot; }
constexpr int slot(int slot) { return 3 + 2 * slot; }
} // namespace child_item
// " / /new" on an empty slot, " / /change/delete" on a linked one.
namespace slot_choice {
enum : int { keep = 0, pick = 1, remove = 2 };
}
namespace abandon_choice {
enum : int { keep = 0, remove = 1, bake_all_frames = 2, bake_parent_keys = 3 };
}

// record may be null (a fresh initial record is written then).
bool show_child_dialog(host& h, shape& child, pick_state& state, stream* record);

} // namespace tendrel

#pragma once
// The kinds of part the host reports, and what each allows here.

namespace tendrel {

namespace part_kind {
constexpr int plain = 0;
constexpr int hidden = 1;  // hides everything below it from the walks
constexpr int two_point_joint = 2;
// The two joint kinds that may be parents, never children.
constexpr int parent_only_joint_10 = 10;
constexpr int parent_only_joint_11 = 11;
constexpr int group = 100;
} // namespace part_kind

// Not a joint at all: no dialog, never a parent.
constexpr bool is_non_joint(int kind) {
    return kind == part_kind::plain || kind == part_kind::hidden || kind == part_kind::group;
}
constexpr bool may_be_parent(int kind) { return !is_non_joint(kind); }
// A joint that gets a dialog and may become a child.
constexpr bool may_be_child(int kind) {
    return may_be_parent(kind) && kind != part_kind::parent_only_joint_10 && kind != part_kind::parent_only_joint_11;
}
constexpr bool may_be_invoked(int kind) { return may_be_child(kind); }
// Copies look below every part except a hidden one.
constexpr bool walked_by_copies(int kind) { return kind != part_kind::hidden; }
// The start-up walk stops at hidden parts and groups.
constexpr bool ends_startup_walk(int kind) { return kind == part_kind::hidden || kind == part_kind::group; }

} // namespace tendrel

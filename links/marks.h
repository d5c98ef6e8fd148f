#pragma once
#include <cstdint>
#include <string>

namespace tendrel {

class shape;
class messenger;

// The marks as a reader of names finds them: only the first "[parent]" and
// the first "[child]" count; the parent mark's list runs from its "[parent]"
// to a "[child]" that follows it.
bool has_parent_mark(const std::string& name);
bool has_child_mark(const std::string& name);
// The first "[child]" is followed by " id", a whole number.
bool shows_child_mark(const std::string& name, int32_t id);
// " child_id" stands as a whole number in the parent mark's list.
bool parent_mark_shows(const std::string& name, int32_t child_id);

// Name-mark edits on plain text (names are never format strings).
std::string name_with_added_child(const std::string& name, int32_t child_id);
// Unchanged (and *changed false) when no whole-number " id" stands in the
// parent mark's list (behind "[parent]", before a "[child]" that follows).
std::string name_without_child(const std::string& name, int32_t child_id, bool* changed);
std::string name_without_parent_mark(const std::string& name, bool* changed);
std::string name_without_child_mark(const std::string& name, bool* changed);
std::string name_with_renewed_child_mark(const std::string& name, int32_t new_id, bool* changed);
// Adds "[child] id" to a name without a child mark; a first child mark that
// shows another id is renewed, one that shows id is left.
std::string name_with_child_mark(const std::string& name, int32_t id, bool* changed = nullptr);

// The same applied to a shape: read the name, set it where the edit says.
void add_to_parent_mark(shape& joint, int32_t child_id);
void remove_from_parent_mark(shape& joint, int32_t child_id);
void strip_parent_mark(shape& joint);
void strip_child_mark(shape& joint);
void renew_child_mark(shape& joint, int32_t new_id);
void add_child_mark(shape& joint, int32_t id);

// Cuts a lost child's id from parent's parent mark, asking first when ask.
// m answers the message services (the host, or an open stream).
void remove_lost_child_id(messenger& m, shape& parent, int32_t id, bool ask);
// The same starting from the parent's name as the caller read it.
void remove_lost_child_id(messenger& m, shape& parent, const std::string& name, int32_t id, bool ask);

} // namespace tendrel

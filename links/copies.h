#pragma once
#include <cstdint>

namespace tendrel {

class host;
class shape;
class stream;

// The shapes_copied callback: two passes, parents first.
void shapes_copied(host& h, int count, shape* const* copies);
bool check_copied_shape(shape& s, int pass, int count, shape* const* copies);
void regist_copied_parent(shape& parent, int count, shape* const* copies, stream& parent_tag);
void relink_copied_children(shape& s, shape& parent, int32_t old_id, int32_t new_id, bool& found);
void relink_child_record(shape& child, shape& parent, int32_t old_id, int32_t new_id, bool& found);
void regist_copied_child(shape& child);

} // namespace tendrel

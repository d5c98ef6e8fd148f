#pragma once
#include <cstdint>
#include <string>

#include "links/marks.h"  // remove_lost_child_id

namespace tendrel {

class host;
class shape;
class stream;
class messenger;

// The parent info dialog's items, numbered as the host counts them.
namespace parent_item {
enum : int {
    calc_while_dragging = 0,
    on_close = 2,  // 1, 2, ...: make that child (in the selector's order) the active shape
};
} // namespace parent_item

bool show_parent_dialog(host& h, shape& parent, stream& child_list);
bool parent_info_dialog(host& h, shape& parent, const std::string& selector, shape* const* children,
                        const int* choices, int count);

} // namespace tendrel

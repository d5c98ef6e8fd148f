#pragma once
#include <cstdint>
#include <string>

#include "links/marks.h"  // remove_lost_child_id

namespace tendrel {

class host;
class shape;
class stream;
class messenger;

bool show_parent_dialog(host& h, shape& parent, stream& child_list);
bool parent_info_dialog(host& h, shape& parent, const std::string& selector, shape* const* children,
                        const int* choices, int count);

} // namespace tendrel

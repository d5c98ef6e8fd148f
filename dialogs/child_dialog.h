#pragma once
#include <cstdint>
#include <string>

namespace tendrel {

class host;
class shape;
class stream;
class dialog;
struct pick_state;

struct child_dialog_result {
    bool active = false;
    std::string parent_names[5];
    int slot_actions[5] = {0, 0, 0, 0, 0};
    bool max_limited = false;
    bool min_limited = false;
    std::string formula;
    bool quiet = false;
    int activate_choice = 0;
    bool abandon = false;
    bool delete_keys = false;
    bool show_result = false;
    bool bake = false;
    bool bake_on_parent_keys = false;
};

// record may be null (a fresh initial record is written then).
bool show_child_dialog(host& h, shape& child, pick_state& state, stream* record);
void check_lost_parents(host& h, int32_t ids[5], shape* parents[5]);
void build_child_dialog(host& h, dialog& d, const int32_t ids[5]);
void load_child_dialog(host& h, dialog& d, int32_t flags, const int32_t ids[5], shape* const parents[5],
                       const char* formula);
child_dialog_result read_child_dialog(dialog& d);
bool apply_child_dialog(const child_dialog_result& r, host& h, shape& child, shape* const parents[5],
                        int32_t ids[5], int32_t old_flags, pick_state& state);

} // namespace tendrel

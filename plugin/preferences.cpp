#include "plugin/preferences.h"

#include <vector>

#include "common/settings.h"
#include "host/dialog.h"
#include "host/host.h"
#include "host/shape.h"
#include "host/stream.h"
#include "links/records.h"
#include "common/error.h"
#include "common/texts.h"

namespace tendrel {

namespace {

constexpr int32_t preferences_dialog_id = 0x40000011;
constexpr int item_use_beta_functions = 0;
constexpr int item_optimize_calculation = 1;

// Rewrites the parent tag in place so that its owner is the attribute
// component; the id stays as it was. The old tag is open until the new one
// has been created. The tag is never deleted: should writing fail, the id
// read goes back into a tag created once more (a few tries); if none
// succeeds, the tag stays as the host has it.
void retag(part& p) {
    const int type = p.type();
    if (type == 0 || type == 1) return;
    ref<stream> tag = open_link_stream(p, parent_tag_id);
    if (!tag) return;
    int32_t id;
    try {
        id = read_link_id(*tag);
    } catch (...) {
        return;  // a tag cut short: leave it as it is
    }
    constexpr int tries = 3;
    for (int i = 0; i < tries; ++i) {
        try {
            ref<stream> created = create_link_stream(p, parent_tag_id);
            write_link_id(*created, id);
            return;
        } catch (...) {
        }
    }
}

// A part of kind 1 or 100 is no joint and closes its subtree to the walk.
part* walkable(shape& s) {
    if (s.type() != shape_type_part) return nullptr;
    part* p = s.part();
    const int kind = p->kind();
    return (kind == 1 || kind == 100) ? nullptr : p;
}

// Children before their part, each list in order, the next sibling asked
// for once a shape has been visited; iterative, since joints nest as deep as
// the chains they form.
void retag_scene(host& h) {
    struct level {
        part* owner;      // re-tagged once its children are done; null for the root
        shape* current;   // the child being visited
        shape* end;
    };
    shape* root = h.root_shape();
    if (!root) return;
    std::vector<level> stack;
    shape* first = root->first_child();
    stack.push_back(level{nullptr, first, root->children_end()});
    while (!stack.empty()) {
        level& top = stack.back();
        if (!top.current || top.current == top.end) {
            part* done = top.owner;
            stack.pop_back();
            if (!done) continue;
            retag(*done);
            level& below = stack.back();  // the level whose current child is done
            below.current = below.current->next_sibling();
            continue;
        }
        shape* s = top.current;
        if (part* p = walkable(*s)) {
            shape* child = p->first_child();
            stack.push_back(level{p, child, p->children_end()});  // `top` is not used after this
        } else {
            top.current = s->next_sibling();
        }
    }
}

dialog& take_preferences_dialog(host& h, ref<dialog>& held) {
    held = ref<dialog>(h.create_dialog(preferences_dialog_id));
    if (!held) throw error();
    return *held;
}

void read_flags(dialog& d) {
    use_beta_functions = d.get_bool(item_use_beta_functions);
    optimize_calculation = d.get_bool(item_optimize_calculation);
}

} // namespace

void start_up(host& h, ref<dialog>& held) {
    // A damaged scene must not cost the user the preferences.
    try {
        retag_scene(h);
    } catch (...) {
    }

    dialog& d = take_preferences_dialog(h, held);
    d.append_item(item_check_box, "", -1);
    d.append_item(item_check_box, "", -1);
    if (d.has_values()) read_flags(d);
}

void show_preferences(host& h, ref<dialog>& held) {
    dialog& d = take_preferences_dialog(h, held);
    d.set_title(plugin_title);
    d.append_item(item_check_box, in_language(h, texts::use_beta_functions), -1);
    d.append_item(item_check_box, in_language(h, texts::optimize_calculation), -1);
    if (!d.run()) return;
    read_flags(d);
}

} // namespace tendrel

#include "plugin/preferences.h"

#include <vector>

#include "common/kinds.h"
#include "common/settings.h"
#include "common/tree_walk.h"
#include "host/dialog.h"
#include "host/host.h"
#include "host/shape.h"
#include "host/stream.h"
#include "links/records.h"
#include "host/error.h"
#include "common/texts.h"

namespace tendrel {

namespace {

constexpr int32_t preferences_dialog_id = 0x40000011;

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
    return ends_startup_walk(p->kind()) ? nullptr : p;
}

// Children before their part, each list in order, the next sibling asked
// for once a shape has been visited.
void retag_scene(host& h) {
    shape* root = h.root_shape();
    if (!root) return;
    std::vector<walk_level<part*>> stack;  // each level's part; null for the root
    shape* current = nullptr;
    push_level<part*>(stack, *root, nullptr);
    walk_levels(
        stack, current,
        [&](shape& s) {
            part* p = walkable(s);
            if (p) push_level(stack, *p, p);
            return p != nullptr;
        },
        [](walk_level<part*>& l) {
            if (l.payload) retag(*l.payload);
        });
}

dialog& take_preferences_dialog(host& h, ref<dialog>& held) {
    held = ref<dialog>(h.create_dialog(preferences_dialog_id));
    if (!held) throw error();
    return *held;
}

void read_flags(dialog& d) {
    use_beta_functions = d.get_bool(preferences_item::use_beta_functions);
    optimize_calculation = d.get_bool(preferences_item::optimize_calculation);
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

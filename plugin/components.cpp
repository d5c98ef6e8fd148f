#include "plugin/components.h"

#include "dialogs/entry.h"
#include "evaluation/handlers.h"
#include "host/dialog.h"
#include "host/exports.h"
#include "links/copies.h"
#include "plugin/preferences.h"
#include "plugin/report.h"

namespace tendrel {

int32_t attribute_component::component_id(int) { return attribute_component_id; }

void attribute_component::active_shapes_changed(int, host& h, int count, int, int, shape* const* active, int) {
    tendrel::active_shapes_changed(h, count, active, picks);
}

void attribute_component::current_joint_value_changed(int, host& h, int count, part* const* parts, int) {
    tendrel::current_joint_value_changed(h, count, parts);
}

void attribute_component::sequence_changed(int, float position, host& h, int count, part* const* parts, int) {
    tendrel::sequence_changed(position, h, count, parts);
}

void attribute_component::shapes_copied(int, host& h, int count, shape* const* shapes, int, int) {
    tendrel::shapes_copied(h, count, shapes);
}

bool attribute_component::ask_shape(shape& target, int) { return tendrel::ask_shape(target, picks); }

void attribute_component::make_wireframe(shape& dragged, int) { tendrel::make_wireframe(dragged); }

info_record attribute_component::record_query_10(int) {
    info_record r;  // the six words are left as they are, as the host expects
    r.enabled = true;
    return r;
}

int32_t plugin_component::component_id(int) { return plugin_component_id; }

void plugin_component::start_up(int, host& h, int) {
    try {
        tendrel::start_up(h, preferences);
    } catch (...) {
        // start_up has no line of its own; a broken tag must not reach the host.
    }
}

void plugin_component::show_preferences(host& h, host*, int) {
    try {
        tendrel::show_preferences(h, preferences);
    } catch (...) {
    }
}

} // namespace tendrel

#include "plugin/components.h"

#include "dialogs/entry.h"
#include "evaluation/handlers.h"
#include "host/dialog.h"
#include "host/exports.h"
#include "links/copies.h"
#include "plugin/preferences.h"
#include "common/report.h"

namespace tendrel {

namespace {

// Nothing leaves a component operation: the callbacks below catch and
// report their own failures; this is the last line, which only keeps a
// g++ exception from reaching a host that cannot catch it.
template <class F>
void contained(F f) noexcept {
    try {
        f();
    } catch (...) {
    }
}

} // namespace

int32_t attribute_component::component_id(int) { return attribute_component_id; }

void attribute_component::active_shapes_changed(int, host& h, int count, int, int, shape* const* active, int) {
    contained([&] { tendrel::active_shapes_changed(h, count, active, picks); });
}

void attribute_component::current_joint_value_changed(int, host& h, int count, part* const* parts, int) {
    contained([&] { tendrel::current_joint_value_changed(h, count, parts); });
}

void attribute_component::sequence_changed(int, float position, host& h, int count, part* const* parts, int) {
    contained([&] { tendrel::sequence_changed(position, h, count, parts); });
}

void attribute_component::shapes_copied(int, host& h, int count, shape* const* shapes, int, int) {
    contained([&] { tendrel::shapes_copied(h, count, shapes); });
}

bool attribute_component::ask_shape(shape& target, int) {
    bool ran = false;
    contained([&] { ran = tendrel::ask_shape(target, picks); });
    return ran;
}

void attribute_component::make_wireframe(shape& dragged, int) {
    contained([&] { tendrel::make_wireframe(dragged); });
}

info_record* attribute_component::record_query_10(info_record* out, int) {
    // The six words mean nothing to the component; zeroed, so that no stack
    // bytes of the plug-in reach the host.
    *out = info_record{};
    out->enabled = true;
    return out;
}

int32_t plugin_component::component_id(int) { return plugin_component_id; }

void plugin_component::start_up(int, host& h, int) {
    // start_up has no line of its own; a broken tag must not reach the host.
    contained([&] { tendrel::start_up(h, preferences); });
}

void plugin_component::show_preferences(host& h, host*, int) {
    contained([&] { tendrel::show_preferences(h, preferences); });
}

} // namespace tendrel

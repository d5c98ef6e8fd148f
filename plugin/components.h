/*
 * Declares the two objects through which the host drives the plug-in: one passes scene events on
 * to free functions, the other handles start-up and the preferences dialog. create_interface makes
 * a new object per request and adds a reference before handing it over. What must last between
 * calls lives in the objects: active_shapes_changed and ask_shape share picks, start_up and
 * show_preferences share preferences.
 */
#pragma once
#include "dialogs/pick.h"
#include "host/component.h"
#include "host/dialog.h"
#include "host/ref.h"
#include "host/shape.h"

namespace tendrel {

class dialog;

// The working component ("Tendrel..."): receives every scene event.
class attribute_component final : public component_of<attribute_component, attribute_interface> {
public:
    int32_t component_id(int) override;
    void active_shapes_changed(int, host& h, int count, int, int, shape* const* active, int) override;
    void current_joint_value_changed(int, host& h, int count, part* const* parts, int) override;
    void sequence_changed(int, float position, host& h, int count, part* const* parts, int) override;
    void shapes_copied(int, host& h, int count, shape* const* shapes, int, int) override;
    // False also when the forwarded call throws, since the result starts as false and the
    // exception is swallowed.
    bool ask_shape(shape& target, int) override;
    bool accepts_query_1(int) override { return false; }
    bool accepts_query_2(int) override { return false; }
    bool accepts_query_3(int) override { return true; }
    bool accepts_query_4(int) override { return false; }
    bool accepts_query_5(int) override { return false; }
    bool accepts_shape_type(int type) override { return type == shape_type_part; }
    void make_wireframe(shape& dragged, int) override;
    int32_t value_query_8(int) override { return 1; }
    int32_t value_query_9(int) override { return 0; }
    info_record* record_query_10(info_record* out, int) override;
    int32_t value_query_11(int) override { return 1; }
    int32_t value_query_12(int) override { return 0; }
    int32_t value_query_13(int) override { return 0; }
    int32_t value_query_14(int) override { return 0; }

    // Pending-pick flags and the asked shape (borrowed).
    pick_state picks;
};

// The preferences component ("about Tendrel...").
class plugin_component final : public component_of<plugin_component, plugin_interface> {
public:
    int32_t component_id(int) override;
    // Retags the scene's parent tags before the dialog is made; a failure there is dropped, so the
    // stored flags are still read.
    void start_up(int, host& h, int) override;
    // Puts a newly created dialog in preferences; the two flags change only when its run returns
    // true.
    void show_preferences(host& h, host*, int) override;

    // The dialog the host keeps for this component; released on destruction.
    ref<dialog> preferences;
};

} // namespace tendrel

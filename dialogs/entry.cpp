#include "dialogs/entry.h"

#include "dialogs/child_dialog.h"
#include "dialogs/parent_dialog.h"
#include "dialogs/pick.h"
#include "host/component.h"
#include "host/host.h"
#include "host/motion.h"
#include "host/ref.h"
#include "host/shape.h"
#include "host/stream.h"
#include "links/marks.h"
#include "links/records.h"
#include "host/error.h"
#include "common/kinds.h"
#include "common/report.h"
#include "common/texts.h"
#include "common/settings.h"
#include "common/version.h"

namespace tendrel {

namespace {

// Eligible for a dialog: a part whose kind may be invoked.
bool is_eligible_joint(shape& s) {
    if (s.type() != shape_type_part) return false;
    return may_be_invoked(s.part()->kind());
}

} // namespace

bool ask_shape(shape& target, pick_state& state) {
    try {
        ref<host> h(target.host());
        // Remembered even when the version check fails.
        state.asked = &target;
        if (!h) throw error();
        if (!check_host_version(*h, minimum_host_version, plugin_title)) throw error();
        call_dialog(target, *h, state);
        return true;
    } catch (...) {
        report_failure(target, "Error occurred in ask_shape() of Tendrel !");
        return false;
    }
}

bool call_dialog(shape& target, host& h, pick_state& state) {
    try {
        if (!is_eligible_joint(target)) return false;
        ref<stream> list = open_link_stream(target, child_list_id);
        ref<stream> parent_tag = open_link_stream(target, parent_tag_id);
        ref<stream> record = open_link_stream(target, child_record_id);
        ref<stream> child_tag = open_link_stream(target, child_tag_id);

        // OK in the parent dialog ends the command; anything else goes on to
        // the child part of the joint.
        if (list && parent_tag && show_parent_dialog(h, target, *list)) return true;

        if (record && child_tag) {
            show_child_dialog(h, target, state, record.get());
        } else if (link_as_child(h, target)) {
            ref<stream> fresh = open_link_stream(target, child_record_id);
            show_child_dialog(h, target, state, fresh.get());
        }
        return true;
    } catch (...) {
        report_failure(h, "Error occurred in call_dialog() of Tendrel.");
        return false;
    }
}

bool link_as_child(host& h, shape& target) {
    if (!h.message_box(in_language(h, texts::regist_as_child), true)) return false;
    const int32_t id = target.number();
    {
        // The evaluation writes each computed value into the first key point.
        ref<motion> m(target.motion());
        if (m && m->key_point_count() == 0) m->create_key_point(0);
    }
    try {
        write_link_id(target, child_tag_id, id);
        write_child_record(target, child_record{});
    } catch (...) {
        // A tag without its record holds no role: taken back where the host
        // answers, unless the writer wrote the record whole all the same.
        try {
            if (!open_link_stream(target, child_record_id)) target.delete_stream(child_tag_id);
        } catch (...) {
        }
        throw;
    }
    // The mark comes last, so that a failure never leaves a name showing a
    // role the streams do not hold; a mark left by an earlier try (or by a
    // record without its tag) is not added again.
    add_child_mark(target, id);
    return true;
}

} // namespace tendrel

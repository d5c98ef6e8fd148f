#include "dialogs/child_dialog.h"

#include <string>

#include "dialogs/pick.h"
#include "evaluation/bake.h"
#include "host/dialog.h"
#include "host/host.h"
#include "host/ref.h"
#include "host/shape.h"
#include "host/stream.h"
#include "links/records.h"
#include "links/unlinking.h"
#include "host/error.h"
#include "common/report.h"
#include "common/texts.h"

namespace tendrel {

namespace {

// Item indexes of the child dialog.
constexpr int item_active = 0;
constexpr int item_first_name = 2;      // 2, 4, 6, 8, 10: parent names
constexpr int item_first_action = 3;    // 3, 5, 7, 9, 11: slot selectors
constexpr int item_max = 13;
constexpr int item_min = 14;
constexpr int item_formula = 15;
constexpr int item_show_result = 16;
constexpr int item_print_errors = 17;   // shown inverted: quiet
constexpr int item_delete_keys = 18;
constexpr int item_activate = 20;
constexpr int item_abandon = 21;

const char* const slot_labels[slot_count] = {"A: ", "B: ", "C: ", "D: ", "E: "};

const char* text_or_empty(const char* t) { return t ? t : ""; }

} // namespace

bool show_child_dialog(host& h, shape& child, pick_state& state, stream* record) {
    try {
        ref<stream> made;
        if (!record) {
            write_child_record(child, child_record{});
            made = open_link_stream(child, child_record_id);
            if (!made) throw error();
            record = made.get();
        }
        const child_record r = read_child_record(*record);
        int32_t ids[slot_count];
        for (int i = 0; i < slot_count; ++i) ids[i] = r.parents[i];
        shape* parents[slot_count];
        check_lost_parents(h, ids, parents);

        ref<dialog> d(h.create_dialog(0));
        if (!d) throw error();
        build_child_dialog(h, *d, ids);
        load_child_dialog(h, *d, r.flags, ids, parents, r.formula.c_str());
        // Cancel writes nothing, not even the slots of lost parents.
        if (!d->run()) return true;

        const child_dialog_result result = read_child_dialog(*d);
        if (!apply_child_dialog(result, h, child, parents, ids, r.flags, state)) return false;

        const int c = result.activate_choice;
        bool waiting = false;
        for (auto flag : state.pending) waiting = waiting || flag;
        if (c >= 1 && c <= slot_count && parents[c - 1] && !waiting) h.activate_shape(parents[c - 1]->number());

        for (int i = 0; i < slot_count; ++i)
            if (!prompt_parent_pick(h, state.pending[i], slot_letter(i))) break;
        return true;
    } catch (...) {
        report_failure(h, "Error occurred in show_child_dialog() of Tendrel.");
        return false;
    }
}

// The ids are left in stream order (the host's to_stream_order), the form
// delete_parents takes; slots whose parent is gone are cleared.
void check_lost_parents(host& h, int32_t ids[5], shape* parents[5]) {
    for (int i = 0; i < slot_count; ++i) {
        h.to_stream_order(4, &ids[i]);
        parents[i] = find_by_tag(h, parent_tag_id, ids[i]);
        if (parents[i]) continue;
        if (ids[i] != 0) {
            std::string text = format_text(in_language(h, texts::parent_lost), slot_letter(i));
            h.message_box(text.c_str(), false);
        }
        ids[i] = 0;
    }
}

void build_child_dialog(host& h, dialog& d, const int32_t ids[5]) {
    d.set_title(in_language(h, texts::child_dialog_title));
    d.append_item(item_check_box, in_language(h, texts::active), -1);
    d.append_item(item_static_text, in_language(h, texts::parents), -1);
    for (int i = 0; i < slot_count; ++i) {
        d.append_item(item_text_field, slot_labels[i], -1);
        d.append_item(item_selector, ids[i] != 0 ? " / /change/delete" : " / /new", -1);
    }
    d.append_item(item_divider, nullptr, -1);
    d.append_item(item_check_box, in_language(h, texts::max_limited), -1);
    d.append_item(item_check_box, in_language(h, texts::min_limited), -1);
    d.append_item(item_text_field, "f = ", -1);
    d.append_item(item_check_box, in_language(h, texts::show_result), -1);
    d.append_item(item_check_box, in_language(h, texts::print_error_message), -1);
    d.append_item(item_check_box, in_language(h, texts::delete_key_points), -1);
    d.append_item(item_static_text, in_language(h, texts::when_you_close), -1);
    d.append_item(item_selector, in_language(h, texts::select_parent_choices), -1);
    d.append_item(item_selector, in_language(h, texts::abandon_choices), -1);
}

// Selectors get no value: left alone they read as choice 0, which does nothing.
void load_child_dialog(host& h, dialog& d, int32_t flags, const int32_t ids[5], shape* const parents[5],
                       const char* formula) {
    d.set_bool(item_active, (flags & flag_active) != 0);
    for (int i = 0; i < slot_count; ++i) {
        const char* shown = ids[i] != 0 && parents[i] ? parents[i]->name() : in_language(h, texts::no_parent_linked);
        d.set_text(item_first_name + 2 * i, shown);
    }
    d.set_bool(item_max, (flags & flag_max_limited) != 0);
    d.set_bool(item_min, (flags & flag_min_limited) != 0);
    d.set_text(item_formula, text_or_empty(formula));
    d.set_bool(item_show_result, (flags & flag_show_result) != 0);
    d.set_bool(item_print_errors, (flags & flag_quiet) == 0);
    d.set_bool(item_delete_keys, (flags & flag_delete_keys) != 0);
}

child_dialog_result read_child_dialog(dialog& d) {
    child_dialog_result r;
    r.active = d.get_bool(item_active);
    for (int i = 0; i < slot_count; ++i) {
        r.parent_names[i] = text_or_empty(d.get_text(item_first_name + 2 * i));
        r.slot_actions[i] = d.get_int(item_first_action + 2 * i);
    }
    r.max_limited = d.get_bool(item_max);
    r.min_limited = d.get_bool(item_min);
    r.formula = text_or_empty(d.get_text(item_formula));
    r.quiet = !d.get_bool(item_print_errors);
    r.activate_choice = d.get_int(item_activate);
    switch (d.get_int(item_abandon)) {
    case 1: r.abandon = true; break;
    case 2: r.abandon = r.bake = true; break;
    case 3: r.abandon = r.bake = r.bake_on_parent_keys = true; break;
    default: break;
    }
    r.delete_keys = d.get_bool(item_delete_keys);
    r.show_result = d.get_bool(item_show_result);
    return r;
}

bool apply_child_dialog(const child_dialog_result& r, host& h, shape& child, shape* const parents[5],
                        int32_t ids[5], int32_t old_flags, pick_state& state) {
    // Rebuilt from the items alone: bit 4 and the high bits drop out.
    int32_t flags = 0;
    if (r.active) flags |= flag_active;
    if (r.max_limited) flags |= flag_max_limited;
    if (r.min_limited) flags |= flag_min_limited;
    if (r.show_result) flags |= flag_show_result;
    if (r.quiet) flags |= flag_quiet;
    if (r.abandon) {
        flags |= flag_deleting;
    } else if (r.delete_keys) {
        if ((old_flags & flag_delete_keys) || h.message_box(in_language(h, texts::delete_keys_caution), true))
            flags |= flag_delete_keys;
    }

    for (int i = 0; i < slot_count; ++i) {
        if (ids[i] != 0 && parents[i]) parents[i]->set_name(r.parent_names[i].c_str());
        if (r.slot_actions[i] == 1) {
            delete_parents(h, child, i, ids);
            state.pending[i] = 1;
        } else if (r.slot_actions[i] == 2) {
            delete_parents(h, child, i, ids);
        }
    }

    // Stored before the abandon question: Bake evaluates from this record,
    // and with `deleting` set the evaluation leaves the key points alone.
    child_record record;
    record.flags = flags;
    for (int i = 0; i < slot_count; ++i) {
        int32_t id = ids[i];
        h.to_stream_order(4, &id);
        record.parents[i] = id;
    }
    record.formula = r.formula;
    write_child_record(child, record);

    // Rewritten so that the tag carries the component's owner.
    {
        ref<stream> tag = open_link_stream(child, child_tag_id);
        if (tag) {
            const int32_t id = read_link_id(*tag);
            tag.reset();
            write_link_id(child, child_tag_id, id);
        }
    }

    if (r.abandon && h.message_box(in_language(h, texts::abandon_question), true)) {
        // Unbaked, the child keeps its formula and links: Bake has reported
        // why, and the user can try again.
        if (r.bake && !Bake(h, child, r.bake_on_parent_keys)) return false;
        free_child(child, parents);
        // Every waiting slot was for this joint, which takes no parent now.
        for (auto& flag : state.pending) flag = 0;
        return false;
    }
    return true;
}

} // namespace tendrel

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
#include "links/slots.h"
#include "links/unlinking.h"
#include "host/error.h"
#include "common/report.h"
#include "common/texts.h"

namespace tendrel {

namespace {

const char* const slot_labels[slot_count] = {"A: ", "B: ", "C: ", "D: ", "E: "};

const char* text_or_empty(const char* t) { return t ? t : ""; }

// The values read back when the dialog is closed with OK.
struct child_dialog_result {
    bool active = false;
    std::string parent_names[slot_count];
    int slot_actions[slot_count] = {0, 0, 0, 0, 0};  // 0 leave, 1 new or change, 2 delete
    bool max_limited = false;
    bool min_limited = false;
    std::string formula;
    bool quiet = false;
    int activate_choice = 0;  // 0 none, 1 to 5: slots A to E
    bool abandon = false;
    bool delete_keys = false;
    bool show_result = false;
    bool bake = false;
    bool bake_on_parent_keys = false;
};

// Each slot's id in stream order and the parent it finds, slot by slot; a
// lost parent is told and its slot cleared (in memory: Cancel writes
// nothing).
parent_slots check_lost_parents(host& h, const int32_t (&ids)[slot_count]) {
    parent_slots slots;
    for (int i = 0; i < slot_count; ++i) {
        parent_slot& slot = slots[i];
        slot.id = to_stream_order(h, ids[i]);
        slot.parent = find_parent(h, slot.id);
        if (slot.parent) continue;
        if (!slot.id.empty()) {
            std::string text = format_text(in_language(h, texts::parent_lost), slot_letter(i));
            h.message_box(text.c_str(), false);
        }
        slot.id = stream_order_id{};
    }
    return slots;
}

void build_child_dialog(host& h, dialog& d, const parent_slots& slots) {
    d.set_title(in_language(h, texts::child_dialog_title));
    d.append_item(item_check_box, in_language(h, texts::active), -1);
    d.append_item(item_static_text, in_language(h, texts::parents), -1);
    for (int i = 0; i < slot_count; ++i) {
        d.append_item(item_text_field, slot_labels[i], -1);
        d.append_item(item_selector, !slots[i].id.empty() ? " / /change/delete" : " / /new", -1);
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
void load_child_dialog(host& h, dialog& d, int32_t flags, const parent_slots& slots, const char* formula,
                       std::string (&names)[slot_count]) {
    d.set_bool(child_item::active, (flags & flag_active) != 0);
    for (int i = 0; i < slot_count; ++i) {
        const parent_slot& slot = slots[i];
        const char* shown =
            !slot.id.empty() && slot.parent ? slot.parent->name() : in_language(h, texts::no_parent_linked);
        names[i] = text_or_empty(shown);
        d.set_text(child_item::name(i), shown);
    }
    d.set_bool(child_item::max_limited, (flags & flag_max_limited) != 0);
    d.set_bool(child_item::min_limited, (flags & flag_min_limited) != 0);
    d.set_text(child_item::formula, text_or_empty(formula));
    d.set_bool(child_item::show_result, (flags & flag_show_result) != 0);
    d.set_bool(child_item::print_errors, (flags & flag_quiet) == 0);
    d.set_bool(child_item::delete_keys, (flags & flag_delete_keys) != 0);
}

child_dialog_result read_child_dialog(dialog& d) {
    child_dialog_result r;
    r.active = d.get_bool(child_item::active);
    for (int i = 0; i < slot_count; ++i) {
        r.parent_names[i] = text_or_empty(d.get_text(child_item::name(i)));
        r.slot_actions[i] = d.get_int(child_item::slot(i));
    }
    r.max_limited = d.get_bool(child_item::max_limited);
    r.min_limited = d.get_bool(child_item::min_limited);
    r.formula = text_or_empty(d.get_text(child_item::formula));
    r.quiet = !d.get_bool(child_item::print_errors);
    r.activate_choice = d.get_int(child_item::activate);
    switch (d.get_int(child_item::abandon)) {
    case abandon_choice::remove: r.abandon = true; break;
    case abandon_choice::bake_all_frames: r.abandon = r.bake = true; break;
    case abandon_choice::bake_parent_keys: r.abandon = r.bake = r.bake_on_parent_keys = true; break;
    default: break;
    }
    r.delete_keys = d.get_bool(child_item::delete_keys);
    r.show_result = d.get_bool(child_item::show_result);
    return r;
}

// False when the child info was abandoned.
bool apply_child_dialog(const child_dialog_result& r, host& h, shape& child, parent_slots& slots,
                        const std::string (&shown)[slot_count], int32_t old_flags, pick_state& state) {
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

    // The record's ids are converted before anything is written: a
    // failure there leaves the parents linked as the record has them.
    child_record record;
    record.flags = flags;
    {
        parent_slots after = slots;
        for (int i = 0; i < slot_count; ++i)
            if (r.slot_actions[i] == slot_choice::pick || r.slot_actions[i] == slot_choice::remove)
                after[i].id = stream_order_id{};
        after.to_record(h, record.parents);
    }
    record.formula = r.formula;

    for (int i = 0; i < slot_count; ++i) {
        // A name the user left as shown is not written back (a name the
        // host did not give shows empty).
        if (!slots[i].id.empty() && slots[i].parent && r.parent_names[i] != shown[i])
            slots[i].parent->set_name(r.parent_names[i].c_str());
        if (r.slot_actions[i] == slot_choice::pick || r.slot_actions[i] == slot_choice::remove) {
            // A parent that could not be unlinked still lists the child:
            // the record keeps naming it, and nothing more is written.
            if (!delete_parents(h, child, i, slots)) return true;
            if (r.slot_actions[i] == slot_choice::pick) state.wait(i);
        }
    }

    // Stored before the abandon question: Bake evaluates from this record,
    // and with `deleting` set the evaluation leaves the key points alone.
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
        free_child(child, slots);
        // Every waiting slot was for this joint, which takes no parent now.
        state.clear_all();
        return false;
    }
    return true;
}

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
        parent_slots slots = check_lost_parents(h, r.parents);

        ref<dialog> d(h.create_dialog(0));
        if (!d) throw error();
        build_child_dialog(h, *d, slots);
        std::string shown[slot_count];
        load_child_dialog(h, *d, r.flags, slots, r.formula.c_str(), shown);
        // Cancel writes nothing, not even the slots of lost parents.
        if (!d->run()) return true;

        // OK stores the formula as typed and does not evaluate the child: it
        // follows its parents from their next change, as every child does.
        const child_dialog_result result = read_child_dialog(*d);
        if (!apply_child_dialog(result, h, child, slots, shown, r.flags, state)) return false;

        const int c = result.activate_choice;
        if (c >= 1 && c <= slot_count && slots[c - 1].parent && !state.any_waiting())
            h.activate_shape(slots[c - 1].parent->number());

        state.prompt(h, 0);
        return true;
    } catch (...) {
        report_failure(h, "Error occurred in show_child_dialog() of Tendrel.");
        return false;
    }
}

} // namespace tendrel

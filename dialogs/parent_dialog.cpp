/*
 * Resolves a parent's stored child ids to shapes, drops the ids that lead nowhere, then lets the
 * user edit one option and choose a child to activate. The list is repaired before the dialog
 * opens, so cancelling does not bring lost ids back. Shapes and choice numbers travel in parallel
 * arrays, which is how the selector's answer finds its shape again.
 */
#include "dialogs/parent_dialog.h"

#include <string>
#include <vector>

#include "host/dialog.h"
#include "host/host.h"
#include "host/ref.h"
#include "host/shape.h"
#include "host/stream.h"
#include "links/marks.h"
#include "links/records.h"
#include "links/unlinking.h"
#include "host/error.h"
#include "common/report.h"
#include "common/texts.h"

namespace tendrel {

bool show_parent_dialog(host& h, shape& parent, stream& child_list) {
    try {
        std::vector<int32_t> ids = read_child_list(child_list);
        const int n = static_cast<int>(ids.size());
        if (n == 0) return false;

        // Choice numbers 1, 2, ... for the children found, -1 for lost ones.
        std::vector<shape*> children(n, nullptr);
        std::vector<int> choices(n, -1);
        int found = 0;
        for (int i = 0; i < n; ++i) {
            children[i] = find_by_tag(h, child_tag_id, lookup_key(h, ids[i]));
            // With three ids and the second lost, choices becomes {1, -1, 2}.
            if (children[i]) choices[i] = ++found;
        }

        if (found < n) {
            if (found == 0) {
                h.message_box(in_language(h, texts::every_child_lost), false);
                delete_each_parent(parent);
                return false;
            }
            // The lost ids leave the list whatever the user says about the name.
            std::vector<int32_t> kept;
            // Only the stored list shrinks; ids, children and choices keep their length, so their
            // indexes stay aligned.
            for (int i = 0; i < n; ++i)
                if (children[i]) kept.push_back(ids[i]);
            write_child_list(parent, kept);
            // The questions go through the rewritten list, which answers the
            // message services like the host.
            ref<stream> fresh = open_link_stream(parent, child_list_id);
            // asker merely refers to the stream, so fresh has to outlive the loop below.
            messenger& asker = fresh ? static_cast<messenger&>(*fresh) : static_cast<messenger&>(h);
            for (int i = 0; i < n; ++i)
                if (!children[i]) remove_lost_child_id(asker, parent, ids[i], true);
        }

        std::string selector = in_language(h, texts::select_child_caption);
        // Same order as the numbering above, or a choice would activate the wrong child.
        for (int i = 0; i < n; ++i) {
            if (!children[i]) continue;
            selector += '/';
            selector += children[i]->name();
        }
        return parent_info_dialog(h, parent, selector, children.data(), choices.data(), n);
    } catch (...) {
        report_failure(h, "Error occurred in show_parent_dialog() of Tendrel.");
        // A failure returns true, like a confirmed dialog.
        return true;
    }
}

bool parent_info_dialog(host& h, shape& parent, const std::string& selector, shape* const* children,
                        const int* choices, int count) {
    ref<dialog> d(h.create_dialog(0));
    if (!d) throw error();
    d->set_title(in_language(h, texts::parent_dialog_title));
    // Append order fixes the item numbers: check box 0, text 1, selector 2, as parent_item
    // expects.
    d->append_item(item_check_box, in_language(h, texts::calc_while_dragging), -1);
    d->append_item(item_static_text, in_language(h, texts::when_you_close), -1);
    d->append_item(item_selector, selector.c_str(), -1);
    d->append_item(item_divider, nullptr, -1);

    // This dialog takes a missing last value as 0, unlike the propagation.
    parent_state state;
    {
        ref<stream> s = open_link_stream(parent, parent_state_id);
        state = read_parent_state(s.get(), 0.0f);
    }
    d->set_bool(parent_item::calc_while_dragging, (state.option & calc_while_dragging) != 0);
    // Leaving here writes nothing, so the stored state stays untouched.
    if (!d->run()) return false;

    if (d->get_bool(parent_item::calc_while_dragging))
        state.option |= calc_while_dragging;
    else
        state.option &= ~calc_while_dragging;
    const int choice = d->get_int(parent_item::on_close);
    // Choice 0 is the selector's caption and activates nothing; with {1, -1, 2}, choice 2
    // activates children[2].
    if (choice != 0) {
        for (int i = 0; i < count; ++i) {
            if (choices[i] == choice && children[i]) {
                h.activate_shape(children[i]->number());
                break;
            }
        }
    }
    // The last value goes back as read, so a missing one is stored as 0.
    write_parent_state(parent, state);
    return true;
}

} // namespace tendrel

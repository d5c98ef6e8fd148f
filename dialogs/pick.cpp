#include "dialogs/pick.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "host/host.h"
#include "host/ref.h"
#include "host/shape.h"
#include "host/stream.h"
#include "links/linking.h"
#include "links/records.h"
#include "links/slots.h"
#include "links/unlinking.h"
#include "common/kinds.h"
#include "common/report.h"
#include "common/texts.h"

namespace tendrel {

namespace {

// True: the slot does not wait, go on; false: the user agreed to pick its
// parent now. Cancel drops the slot.
bool prompt_parent_pick(host& h, pick_state& state, int slot) {
    if (!state.waiting(slot)) return true;
    std::string text = format_text(in_language(h, texts::select_joint_prompt), slot_letter(slot));
    if (h.message_box(text.c_str(), true)) return false;
    state.clear(slot);
    return true;
}

// The asked shape is borrowed; the host may have deleted it since. A deleted
// shape has left the scene's tree, so look for it there before linking.
bool still_in_scene(host& h, shape& s) {
    shape* root = h.root_shape();
    if (!root) return false;
    std::vector<shape*> todo{root};
    while (!todo.empty()) {
        shape* at = todo.back();
        todo.pop_back();
        if (at == &s) return true;
        shape* end = at->children_end();
        for (shape* c = at->first_child(); c && c != end; c = c->next_sibling()) todo.push_back(c);
    }
    return false;
}

// The pick replaces the parent the slot holds (a slot of another child's
// dialog that waits still, or a slot filled since): that parent is unlinked
// first, as "change" does, so that it no longer lists the child. A parent
// picked again stays as it is.
void unlink_replaced_parent(host& h, shape& child, int slot, shape& picked) {
    int32_t ids[slot_count];
    {
        ref<stream> record = open_link_stream(child, child_record_id);
        if (!record) return;
        read_record_parents(*record, ids);
    }
    if (ids[slot] == 0) return;  // an empty slot, as "new" leaves it
    parent_slots slots = parent_slots::from_record(h, ids);
    shape* replaced = find_parent(h, slots[slot].id);
    if (!replaced || replaced->number() == picked.number()) return;
    delete_parents(h, child, slot, slots);
}

// Linking the candidate as a parent of the child closes a loop exactly when
// the child is among the candidate's ancestors. Depth first through them,
// slots A to E in order, with the ids as the records hold them. The walk
// keeps its own stack and visits each ancestor once, so deep chains and
// loops among the existing links (which need not pass through the child)
// both end.
bool makes_endless_loop(host& h, shape& candidate, shape& child) {
    struct ancestor {
        int32_t ids[slot_count];
        int next = 0;
    };
    std::vector<ancestor> stack;
    std::unordered_set<shape*> visited{&candidate};
    auto enter = [&](shape& s) {
        ref<stream> record = open_link_stream(s, child_record_id);
        if (!record) return;  // no parents
        ancestor a;
        read_record_parents(*record, a.ids);
        stack.push_back(a);
    };

    const int32_t child_number = child.number();
    enter(candidate);
    while (!stack.empty()) {
        ancestor& top = stack.back();
        if (top.next == slot_count) {
            stack.pop_back();
            continue;
        }
        // Unconverted, as the loop check has always looked parents up.
        const stream_order_id id = stream_order_id::as_held(top.ids[top.next++]);
        shape* parent = find_by_tag(h, parent_tag_id, id);
        if (!parent) continue;
        if (parent->number() == child_number) return true;
        if (visited.insert(parent).second) enter(*parent);
    }
    return false;
}

// OK keeps the slot announced: the next selection is tested for it. Cancel
// drops it and announces the next waiting slot.
void retry_parent_pick(int slot, pick_state& state, host& h, const char* message) {
    if (h.message_box(message, true)) return;
    state.clear(slot);
    state.prompt(h, slot + 1);
}

// Checks in this order: the child itself, not a joint, a loop. On a refusal
// the user has been told why and has answered.
bool check_parent_pick(int slot, pick_state& state, host& h, shape& picked, shape& child) {
    const text* message = nullptr;
    if (picked.number() == child.number()) {
        message = &texts::cannot_parent_self;
    } else if (picked.type() != shape_type_part) {
        message = &texts::not_a_joint;
    } else {
        if (!may_be_parent(picked.part()->kind()))
            message = &texts::not_a_joint;
        else if (makes_endless_loop(h, picked, child))
            message = &texts::endless_loop;
    }
    if (!message) return true;
    retry_parent_pick(slot, state, h, in_language(h, *message));
    return false;
}

// Shown after linking, so the name carries the child's id in its mark.
void report_parent_pick(shape& picked, host& h, int slot) {
    std::string text = format_text(" [parent] %c = \"%s\"", slot_letter(slot), picked.name());
    h.print_message("");
    h.print_message(text.c_str());
    h.message_box(text.c_str(), false);
}

} // namespace

int pick_state::next_waiting(int from) const {
    int slot = from < 0 ? 0 : from;
    while (slot < slot_count && !pending_[slot]) ++slot;
    return slot;
}

void pick_state::clear_all() {
    for (auto& flag : pending_) flag = 0;
}

void pick_state::prompt(host& h, int from) {
    for (int slot = next_waiting(from); slot < slot_count; slot = next_waiting(slot + 1))
        if (!prompt_parent_pick(h, *this, slot)) return;
}

char slot_letter(int slot) {
    static const char letters[] = "ABCDE";
    return slot >= 0 && slot < slot_count ? letters[slot] : '?';
}

void active_shapes_changed(host& h, int count, shape* const* active, pick_state& state) {
    try {
        const int slot = state.next_waiting(0);
        if (slot == slot_count) return;
        // Nothing selected: no pick yet, the slot keeps waiting.
        if (count <= 0 || !active || !active[0]) return;
        shape& picked = *active[0];

        // The child the slots wait for is gone, or the shape asked last holds
        // no child role (it got no child dialog, or gave the role up): every
        // waiting slot was for a child that takes no parent now.
        if (!state.asked || !still_in_scene(h, *state.asked) || !is_child(*state.asked)) {
            state.clear_all();
            return;
        }
        shape& child = *state.asked;

        if (!check_parent_pick(slot, state, h, picked, child)) return;
        unlink_replaced_parent(h, child, slot, picked);
        if (regist_parents(child, slot, picked)) report_parent_pick(picked, h, slot);
        state.clear(slot);
        state.prompt(h, slot + 1);
    } catch (...) {
        report_failure(h, "Error occurred in active_shapes_changed() of Tendrel !");
        state.clear_all();
    }
}

} // namespace tendrel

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
#include "links/unlinking.h"
#include "common/kinds.h"
#include "common/report.h"
#include "common/texts.h"

namespace tendrel {

namespace {

void clear_all(pick_state& state) {
    for (auto& flag : state.pending) flag = 0;
}

// Announces the waiting slots after `slot`, stopping at the one the user
// agrees to pick now.
void prompt_after(host& h, pick_state& state, int slot) {
    for (int j = slot + 1; j < slot_count; ++j)
        if (!prompt_parent_pick(h, state.pending[j], slot_letter(j))) break;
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
    // delete_parents takes the ids as the child dialog holds them.
    for (int32_t& id : ids) h.to_stream_order(4, &id);
    shape* replaced = find_by_tag(h, parent_tag_id, ids[slot]);
    if (!replaced || replaced->number() == picked.number()) return;
    delete_parents(h, child, slot, ids);
}

} // namespace

char slot_letter(int slot) {
    static const char letters[] = "ABCDE";
    return slot >= 0 && slot < slot_count ? letters[slot] : '?';
}

bool prompt_parent_pick(host& h, uint8_t& flag, char letter) {
    if (!flag) return true;
    std::string text = format_text(in_language(h, texts::select_joint_prompt), letter);
    if (h.message_box(text.c_str(), true)) return false;
    flag = 0;
    return true;
}

void active_shapes_changed(host& h, int count, shape* const* active, pick_state& state) {
    try {
        int slot = 0;
        while (slot < slot_count && !state.pending[slot]) ++slot;
        if (slot == slot_count) return;
        // Nothing selected: no pick yet, the slot keeps waiting.
        if (count <= 0 || !active || !active[0]) return;
        shape& picked = *active[0];

        // The child the slots wait for is gone, or the shape asked last holds
        // no child role (it got no child dialog, or gave the role up): every
        // waiting slot was for a child that takes no parent now.
        if (!state.asked || !still_in_scene(h, *state.asked) || !is_child(*state.asked)) {
            clear_all(state);
            return;
        }
        shape& child = *state.asked;

        if (!check_parent_pick(slot, state, h, picked, child)) return;
        unlink_replaced_parent(h, child, slot, picked);
        if (regist_parents(child, slot, picked)) report_parent_pick(picked, h, slot);
        state.pending[slot] = 0;
        prompt_after(h, state, slot);
    } catch (...) {
        report_failure(h, "Error occurred in active_shapes_changed() of Tendrel !");
        clear_all(state);
    }
}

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

// Depth first through the candidate's ancestors, slots A to E in order. The
// walk keeps its own stack and visits each ancestor once, so deep chains and
// loops among the existing links (which need not pass through the child)
// both end.
bool makes_endless_loop(host& h, shape& candidate, shape& child) {
    struct frame {
        int32_t ids[slot_count];
        int next = 0;
    };
    std::vector<frame> stack;
    std::unordered_set<shape*> visited{&candidate};
    auto enter = [&](shape& s) {
        ref<stream> record = open_link_stream(s, child_record_id);
        if (!record) return;  // no parents
        frame f;
        read_record_parents(*record, f.ids);
        stack.push_back(f);
    };

    const int32_t child_number = child.number();
    enter(candidate);
    while (!stack.empty()) {
        frame& top = stack.back();
        if (top.next == slot_count) {
            stack.pop_back();
            continue;
        }
        int32_t id = top.ids[top.next++];
        shape* parent = find_by_tag(h, parent_tag_id, id);
        if (!parent) continue;
        if (parent->number() == child_number) return true;
        if (visited.insert(parent).second) enter(*parent);
    }
    return false;
}

void retry_parent_pick(int slot, pick_state& state, host& h, const char* message) {
    if (h.message_box(message, true)) return;  // the slot stays announced
    state.pending[slot] = 0;
    prompt_after(h, state, slot);
}

void report_parent_pick(shape& picked, host& h, int slot) {
    std::string text = format_text(" [parent] %c = \"%s\"", slot_letter(slot), picked.name());
    h.print_message("");
    h.print_message(text.c_str());
    h.message_box(text.c_str(), false);
}

} // namespace tendrel

#include "evaluation/propagation.h"

#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "evaluation/walk.h"
#include "formula/evaluate.h"
#include "formula/reads.h"
#include "host/host.h"
#include "host/motion.h"
#include "host/ref.h"
#include "host/shape.h"
#include "host/stream.h"
#include "host/updater.h"
#include "links/records.h"
#include "common/report.h"

namespace tendrel {

// A part without a motion has nothing to apply a result to: it is skipped.
std::optional<float> evaluate_and_apply(host& h, part& child, shape* const parents[5], const char* formula,
                                        int32_t flags) {
    ref<motion> m(child.motion());
    if (!m) return std::nullopt;

    int consumed = 0;
    uint8_t ok = 1;
    const uint8_t quiet = (flags & flag_quiet) ? 1 : 0;
    const float raw = evaluate_formula(formula, h, consumed, parents, child, *m, ok, quiet);
    float r = raw;

    const float high = m->max();
    if (r > high) {
        if (flags & flag_max_limited)
            r = high;
        else
            m->set_max(r);
    }
    // A result that is not a number falls below every minimum. Clamped, it
    // becomes the minimum; otherwise it must never reach a limit or the joint.
    // A minimum that is not a number (a damaged scene) is no limit at all.
    const float low = m->min();
    if (low == low && !(r >= low)) {
        if (flags & flag_min_limited)
            r = low;
        else if (r == r)
            m->set_min(r);
    }

    const float current = m->value();
    if (!(r < current || r > current)) return raw;

    m->set_value(r);
    if (!(flags & flag_deleting)) {
        const int n = m->key_point_count();
        if (n > 0) {
            const float first = m->key_point_value(0);
            if (first != r) m->set_key_point_value(0, r);
            if ((flags & flag_delete_keys) && n > 1) {
                for (int i = 1; i < n; ++i) m->delete_key_point(1);
            }
        }
    }

    ref<updater> u(h.updater());
    if (u) u->update();
    return raw;
}

namespace {

// Opens parent's child list and, when its change is to be passed on,
// appends its ids to ids. False when there is nothing to walk.
bool children_to_walk(part& parent, host& h, bool dragging, std::vector<int32_t>& ids) {
    ref<stream> list = open_link_stream(parent, child_list_id);
    if (!list) return false;
    const int32_t count = child_list_count(*list);
    if (count <= 0) return false;
    if (!should_propagate(parent, h, dragging)) return false;
    append_child_list(*list, count, ids);
    return true;
}

} // namespace

void propagate_to_children(part& parent, host& h, bool dragging) {
    space_lease lease;
    auto& [ids, stack, path, busy] = *lease;
    if (!children_to_walk(parent, h, dragging, ids)) return;

    // Depth first with an explicit stack: chains of any length fit.
    stack.push_back(parent_level{0, 0, ids.size()});
    path.push(&parent);

    while (!stack.empty()) {
        parent_level& top = stack.back();
        if (top.next == top.end) {
            ids.resize(top.begin);
            stack.pop_back();
            path.pop();
            continue;
        }
        const int32_t id = ids[top.next++];
        shape* child = find_by_tag(h, child_tag_id, lookup_key(h, id));
        if (!child) continue;
        // A parent met again below itself closes a loop of links.
        if (path.contains(child)) continue;

        calc_joint_value(*child, h, dragging);
        if (child->type() != shape_type_part) continue;
        const size_t begin = ids.size();
        if (!children_to_walk(*child->part(), h, dragging, ids)) continue;
        stack.push_back(parent_level{begin, begin, ids.size()});  // `top` is not used after this
        path.push(child);
    }
}

bool should_propagate(part& parent, host&, bool dragging) {
    ref<stream> state = open_link_stream(parent, parent_state_id);
    ref<motion> m(parent.motion());
    if (!m) return false;

    const float current = m->value();
    const parent_state st = read_parent_state(state.get(), missing_last_value);
    const bool drag_option = (st.option & calc_while_dragging) != 0;

    // Ordered comparison: a NaN on either side counts as unchanged.
    if (st.last < current || st.last > current) {
        state.reset();
        write_parent_state(parent, parent_state{current, st.option});
        return !dragging || drag_option;
    }
    return !dragging && !drag_option;
}

void calc_joint_value(shape& child, host& h, bool dragging) {
    try {
        if (child.type() != shape_type_part) return;
        ref<stream> record = open_link_stream(child, child_record_id);
        if (!record) return;
        const child_record r = read_child_record(*record);
        if (!(r.flags & flag_active)) return;

        shape* parents[slot_count];
        for (int i = 0; i < slot_count; ++i) parents[i] = find_by_tag(h, parent_tag_id, lookup_key(h, r.parents[i]));

        const std::optional<float> result = evaluate_and_apply(h, *child.part(), parents, r.formula.c_str(), r.flags);
        if (result && !dragging && (r.flags & flag_show_result)) print_result(h, child.name(), *result);
    } catch (...) {
        report_failure(h, "Error occurred in calc_joint_value() of Tendrel.");
    }
}

void print_result(host& h, const char* name, float value) {
    const std::string line = format_text("%s : f= %f", name ? name : "", static_cast<double>(value));
    h.print_message(line.c_str());
}

void reevaluate_time_driven(part& p, host& h, bool) {
    ref<stream> record = open_link_stream(p, child_record_id);
    if (!record) return;
    const child_record r = read_child_record(*record);
    const std::string& text = r.formula;
    // The stored text ends at its first zero byte, as the evaluator reads it.
    const char* s = text.c_str();
    if (!reads_time_alone(s)) return;
    shape* const none[slot_count] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    evaluate_and_apply(h, p, none, s, r.flags);
}

} // namespace tendrel

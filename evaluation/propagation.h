#pragma once
#include <cstdint>
#include <optional>

namespace tendrel {

class host;
class shape;
class part;

// Recomputes parent's children and theirs, depth first.
void propagate_to_children(part& parent, host& h, bool dragging);
// Whether parent's change is passed on; keeps its parent_state.
bool should_propagate(part& parent, host& h, bool dragging);
// Evaluates one child from its record and applies the result.
void calc_joint_value(shape& child, host& h, bool dragging);
// Evaluates formula for child and applies limits, value and key points;
// returns the result before limits, or nothing for a child without a motion
// (skipped). parents: five slot shapes or null.
std::optional<float> evaluate_and_apply(host& h, part& child, shape* const parents[5], const char* formula,
                                        int32_t flags);
// Re-evaluates a child whose formula depends on time alone.
void reevaluate_time_driven(part& p, host& h, bool dragging);
// "%s : f= %f"
void print_result(host& h, const char* name, float value);

} // namespace tendrel

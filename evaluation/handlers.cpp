#include "evaluation/handlers.h"
// Placeholder until the event handlers land.
namespace tendrel {
void current_joint_value_changed(host&, int, part* const*) {}
void sequence_changed(float, host&, int, part* const*) {}
void make_wireframe(shape&) {}
} // namespace tendrel

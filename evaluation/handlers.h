#pragma once

namespace tendrel {

class host;
class shape;
class part;

// The attribute component's scene-event callbacks; none lets a failure out.
void current_joint_value_changed(host& h, int count, part* const* parts);
void sequence_changed(float position, host& h, int count, part* const* parts);
void make_wireframe(shape& dragged);

} // namespace tendrel

#pragma once

namespace tendrel {

class host;
class shape;

// Writes child's computed values into key points on every frame, or only on
// the frames where a joint of its chain has a key point. False when it did
// not finish; the failure has been reported.
bool Bake(host& h, shape& child, bool on_parent_key_frames);

} // namespace tendrel

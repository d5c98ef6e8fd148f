#pragma once

namespace tendrel {

class host;
class shape;
class stream;
class pick_state;

// record may be null (a fresh initial record is written then).
bool show_child_dialog(host& h, shape& child, pick_state& state, stream* record);

} // namespace tendrel

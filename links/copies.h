#pragma once

namespace tendrel {

class host;
class shape;

// The shapes_copied callback: two passes, parents first.
void shapes_copied(host& h, int count, shape* const* copies);

} // namespace tendrel

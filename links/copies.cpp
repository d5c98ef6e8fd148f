#include "links/copies.h"
// Placeholder until copy handling lands.
namespace tendrel {
void shapes_copied(host&, int, shape* const*) {}
} // namespace tendrel

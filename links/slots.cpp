/*
 * Converts a child's parent ids between record and stream order, slot by slot, and looks ids up in
 * converted form.
 */
#include "links/slots.h"

#include "host/host.h"

namespace tendrel {

shape* find_parent(host& h, stream_order_id id) { return find_by_tag(h, parent_tag_id, id); }

parent_slots parent_slots::from_record(host& h, const int32_t (&ids)[slot_count]) {
    parent_slots out;
    for (int i = 0; i < slot_count; ++i) out[i].id = to_stream_order(h, ids[i]);
    return out;
}

void parent_slots::to_record(host& h, int32_t (&ids)[slot_count]) const {
    for (int i = 0; i < slot_count; ++i) ids[i] = to_record_order(h, slot[i].id);
}

// Compares ids, not parent pointers, so a cleared slot no longer counts: with one id in slots 0
// and 1, clearing slot 0 still gives true.
bool parent_slots::holds(stream_order_id id) const {
    for (const parent_slot& s : slot)
        if (s.id == id) return true;
    return false;
}

} // namespace tendrel

#include "links/slots.h"

#include "host/host.h"

namespace tendrel {

stream_order_id to_stream_order(host& h, int32_t record_id) {
    h.to_stream_order(4, &record_id);
    return stream_order_id{record_id};
}

int32_t to_record_order(host& h, stream_order_id id) {
    // The conversion is its own inverse.
    h.to_stream_order(4, &id.value);
    return id.value;
}

shape* find_parent(host& h, stream_order_id id) { return find_by_tag(h, parent_tag_id, id.value); }

parent_slots parent_slots::from_record(host& h, const int32_t (&ids)[slot_count]) {
    parent_slots out;
    for (int i = 0; i < slot_count; ++i) out[i].id = to_stream_order(h, ids[i]);
    return out;
}

void parent_slots::to_record(host& h, int32_t (&ids)[slot_count]) const {
    for (int i = 0; i < slot_count; ++i) ids[i] = to_record_order(h, slot[i].id);
}

bool parent_slots::holds(stream_order_id id) const {
    for (const parent_slot& s : slot)
        if (s.id == id) return true;
    return false;
}

} // namespace tendrel

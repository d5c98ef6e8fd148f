#pragma once
// A child's five parent slots as the dialogs hold them while they work on
// it: per slot the parent's link id and the parent shape that id finds.
//
// An id comes in two byte orders. The child record stores it in record
// order; the tag search takes its four key bytes in stream order, which
// host::to_stream_order gives (the host keeps that conversion the identity,
// yet every id that travels between the two passes through it once each
// way). The order is part of the type: a record's ids are int32_t, a slot's
// are stream_order_id (links/records.h, with the only ways across:
// to_stream_order, to_record_order and lookup_key).
#include <cstdint>

#include "links/records.h"

namespace tendrel {

class host;
class shape;

// Borrowed parent whose parent_tag begins with the id's bytes; an empty slot
// finds nothing without asking the host.
shape* find_parent(host& h, stream_order_id id);

struct parent_slot {
    stream_order_id id;
    // The parent the id found when the slots were read (borrowed; null when
    // empty or lost). It stays when the slot is cleared, so that giving up
    // the child role still reaches every parent the dialog showed.
    shape* parent = nullptr;
};

struct parent_slots {
    parent_slot slot[slot_count];

    parent_slot& operator[](int i) { return slot[i]; }
    const parent_slot& operator[](int i) const { return slot[i]; }

    // The record's ids converted in slot order; no parent looked up.
    static parent_slots from_record(host& h, const int32_t (&ids)[slot_count]);
    // The ids converted back in slot order, as the record stores them.
    void to_record(host& h, int32_t (&ids)[slot_count]) const;
    // Whether a slot holds id.
    bool holds(stream_order_id id) const;
};

} // namespace tendrel

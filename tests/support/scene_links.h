#pragma once
// Link streams written straight into a simulated scene in the plug-in's own
// form (links/codec.h), for the tests, the benches and the fuzzers. Names
// are left to the caller.
#include <cstdint>
#include <vector>

#include "links/codec.h"
#include "simhost/sim.h"

namespace tendrel::scene_links {

// With the owner the plug-in creates that stream with.
inline void put(sim::sim_shape& s, uint32_t id, link_bytes bytes) { s.put_stream(id, std::move(bytes), owner_of(id)); }

// j becomes a [child] (link id = its number) with this record.
inline void make_child(sim::sim_shape& j, const child_record& r) {
    put(j, child_tag_id, encode_link_id(j.num));
    put(j, child_record_id, encode_child_record(r));
}
// The same with parent_id in slot A.
inline void make_child(sim::sim_shape& j, int32_t parent_id, const char* formula, int32_t flags = initial_child_flags) {
    child_record r;
    r.flags = flags;
    r.parents[0] = parent_id;
    r.formula = formula;
    make_child(j, r);
}
// j becomes a [parent] (link id = its number) listing these children.
inline void make_parent(sim::sim_shape& j, const std::vector<int32_t>& children) {
    put(j, parent_tag_id, encode_link_id(j.num));
    put(j, child_list_id, encode_child_list(children));
}

} // namespace tendrel::scene_links

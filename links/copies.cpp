#include "links/copies.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/shape.h"
#include "host/stream.h"
#include "links/linking.h"
#include "links/marks.h"
#include "links/records.h"
#include "links/unlinking.h"
#include "common/kinds.h"
#include "common/report.h"
#include "common/tree_walk.h"

namespace tendrel {

namespace {

// The copy callback has a net of its own (its box), so a failure while
// reporting a failure is passed up to the next catch-all instead of being
// lost; at the top it ends the callback.
void report_up(shape& s, const char* line) {
    ref<host> h(s.host());
    if (h) h->print_message(line);
}

constexpr const char* check_line = "Error occurred in check_copied_shape() of Tendrel";
constexpr const char* parent_line = "Error occurred in regist_copied_parent() of Tendrel.";
constexpr const char* child_line = "Error occurred in regist_copied_child() of Tendrel.";

// Parts other than hidden ones are entered; a hidden part hides everything
// below it.
bool copy_walk_enters(shape& s, int& kind) {
    if (s.type() != shape_type_part) return false;
    kind = s.part()->kind();
    return walked_by_copies(kind);
}

// One shape of a copied tree whose children are being walked, with its kind.
using level = walk_level<int>;

// Pushes s when the walk enters it.
bool enter(std::vector<level>& stack, shape& s) {
    int kind = 0;
    if (!copy_walk_enters(s, kind)) return false;
    push_level(stack, s, kind);
    return true;
}

// Children before their shape, in the host's order, calling done(shape,
// kind) for each shape entered. `current` names the shape whose visit is
// running, for the caller's report.
template <class Done>
void walk_copied_tree(shape& top, shape*& current, std::vector<level>& stack, Done done) {
    current = &top;
    if (!enter(stack, top)) return;
    walk_levels(stack, current, [&](shape& c) { return enter(stack, c); },
                [&](level& l) { done(*l.node, l.payload); });
}

// Reported once, by the visit that failed; should its report fail too, by
// the visit that holds it, up to the top of the tree and then to the
// callback's box. Called inside a handler.
void report_failed_visit(shape* current, const std::vector<level>& stack) {
    std::vector<shape*> reporters{current};
    for (auto l = stack.rbegin(); l != stack.rend(); ++l)
        if (l->node != current) reporters.push_back(l->node);
    for (shape* r : reporters) {
        try {
            report_up(*r, check_line);
            return;
        } catch (...) {
        }
    }
    throw;
}

// Pass 0. Each copied parent takes over the copied children that point to
// the joint it was copied from: in the order of a walk over every copied
// tree (the whole array, so the first copy of a parent reached takes them
// all), each slot holding the old id gets the new one and the child's id is
// cut from the parent's name. Rather than walking every copied tree for
// every copied parent, one walk indexes the copied children (their records
// as read, their tags) and, for each parent id, the slots that hold it in
// that order; each record is written back once at the end. Work stays
// linear in the shapes copied.
//
// A damaged child stands where the walk meets it: a record cut short (or
// whose length does not fit) stops the take-over of every parent whose walk
// reaches it, after the slots it still holds; a tag cut short stops the
// take-over of the parents its slots name. Such a parent reports its failure
// and keeps its old id and list; the record is never rewritten.
//
// A host failure that hides part of the copies from the index stops every
// take-over before it begins, since what it hid may point to any copied
// parent: the copied parents keep what the host copied, and the copied
// children that still point to their old ids do not register in pass 1,
// where they would join the source parent (the copy carries that id as the
// source does).

// One copied joint with a child role, as the walk first met it.
struct copied_child {
    shape* node;
    child_record record;  // as read, then as re-pointed
    int32_t id;           // its child tag: the source child's until pass 1
    uint32_t first_visit;
    record_extent extent;
    bool tag_whole;
};

// A parent slot of a copied child.
struct slot_ref {
    uint32_t child;  // into copy_index::children, which is in first-visit order
    uint32_t slot;
    bool operator<(const slot_ref& o) const { return child != o.child ? child < o.child : slot < o.slot; }
};

struct copy_index {
    // Joints the pass handles as parents, in the order the walks reach
    // them, with the entry whose tree holds them.
    std::vector<std::pair<shape*, int>> parents;
    std::vector<copied_child> children;
    // Visits of a child after its first (an entry that lies below another
    // entry): (child, visit).
    std::vector<std::pair<uint32_t, uint32_t>> repeats;
    // Parent id to the slots holding it, in the order the walk reads them;
    // sound children only.
    std::unordered_map<int32_t, std::vector<slot_ref>> holding;
    // Damaged children, in first-visit order.
    std::vector<uint32_t> damaged;
    // A host failure kept part of the copies out of the index.
    bool incomplete = false;
};

// Which copied children register in pass 1.
struct registration {
    // Old ids of copied parents a host failure kept from their take-over.
    std::unordered_set<int32_t> kept;
    // Copied children whose re-pointed record could not be written back.
    std::unordered_set<const shape*> unwritten;
    // A copied parent whose old id is unknown, or copies the index does not
    // hold: only the children read whole and not held may register.
    bool strict = false;
    std::unordered_set<const shape*> held, indexed;
    bool allows(const shape& s) const { return indexed.count(&s) ? !held.count(&s) : !strict; }
};

bool sound(const copied_child& c) { return c.extent.whole && c.tag_whole; }

// Indexes s when it holds a child role. A host failure while reading the
// child is reported with the pass's line, and the child then stays out of
// the pass, as though it had no child role; should that report fail, the
// tree's visit reports.
void index_child(shape& s, uint32_t visit, copy_index& ix, std::unordered_map<const shape*, uint32_t>& seen) {
    constexpr uint32_t left_out = UINT32_MAX;
    try {
        ref<stream> record = open_link_stream(s, child_record_id);
        ref<stream> tag = record ? open_link_stream(s, child_tag_id) : ref<stream>();
        if (!record || !tag) return;
        const auto [at, fresh] = seen.try_emplace(&s, left_out);
        if (!fresh) {
            if (at->second != left_out) ix.repeats.emplace_back(at->second, visit);
            return;
        }
        copied_child c{&s, child_record{}, 0, visit, record_extent{}, false};
        c.extent = read_child_record_prefix(*record, c.record);
        c.tag_whole = tag->size() >= 4;
        if (c.tag_whole) c.id = read_link_id(*tag);
        at->second = static_cast<uint32_t>(ix.children.size());
        if (!sound(c)) ix.damaged.push_back(at->second);
        ix.children.push_back(std::move(c));
    } catch (...) {
        ix.incomplete = true;
        report_up(s, parent_line);
    }
}

// One walk over every copied tree. A walk that fails is reported as a
// failed visit of that tree, which ends there; the other entries are
// walked.
void index_copies(int count, shape* const* copies, copy_index& ix) {
    std::unordered_map<const shape*, uint32_t> seen;
    std::vector<level> stack;
    shape* current = nullptr;
    uint32_t visit = 0;
    for (int i = 0; i < count; ++i) {
        if (!copies[i]) continue;
        try {
            walk_copied_tree(*copies[i], current, stack, [&](shape& s, int kind) {
                const uint32_t v = visit++;
                if (may_be_parent(kind)) ix.parents.emplace_back(&s, i);
                index_child(s, v, ix, seen);
            });
        } catch (...) {
            ix.incomplete = true;
            report_failed_visit(current, stack);
        }
        stack.clear();
    }
    for (uint32_t c = 0; c < ix.children.size(); ++c) {
        if (!sound(ix.children[c])) continue;
        for (uint32_t slot = 0; slot < slot_count; ++slot)
            if (const int32_t id = ix.children[c].record.parents[slot]) ix.holding[id].push_back(slot_ref{c, slot});
    }
}

constexpr uint32_t no_stop = UINT32_MAX;

// The damaged child where the walk for old_id stops, or no_stop. A record
// cut short stops every walk; a tag cut short only the walks for an id its
// slots hold, since its id is read only for a slot that matches.
uint32_t stopping_child(const copy_index& ix, int32_t old_id) {
    for (uint32_t d : ix.damaged) {
        const copied_child& c = ix.children[d];
        if (!c.extent.whole) return d;
        for (int32_t id : c.record.parents)
            if (id == old_id) return d;
    }
    return no_stop;
}

// The slots holding old_id that the walk reaches before visit `limit` now
// hold new_id; the copied parent's name loses each of their children's ids,
// in the order the walk reads the slots. True when a slot held old_id.
bool take_over_children(host& h, shape& parent, int32_t old_id, int32_t new_id, copy_index& ix, uint32_t limit) {
    const auto held = ix.holding.find(old_id);
    if (held == ix.holding.end() || held->second.empty()) return false;
    std::vector<slot_ref>& refs = held->second;
    if (old_id != new_id) {
        // Re-pointed at the child's first visit; later visits find new_id.
        const auto reached = std::partition_point(
            refs.begin(), refs.end(), [&](const slot_ref& r) { return ix.children[r.child].first_visit < limit; });
        if (reached == refs.begin()) return false;
        for (auto r = refs.begin(); r != reached; ++r) {
            copied_child& c = ix.children[r->child];
            c.record.parents[r->slot] = new_id;
            remove_lost_child_id(h, parent, c.id, false);
        }
        std::vector<slot_ref> moved(refs.begin(), reached);
        refs.erase(refs.begin(), reached);
        if (refs.empty()) ix.holding.erase(held);
        std::vector<slot_ref>& to = ix.holding[new_id];
        if (to.empty()) {
            to = std::move(moved);
        } else {
            std::vector<slot_ref> merged(to.size() + moved.size());
            std::merge(to.begin(), to.end(), moved.begin(), moved.end(), merged.begin());
            to = std::move(merged);
        }
        return true;
    }
    // The slot keeps its id, so every visit of the child matches it again.
    struct match {
        uint32_t visit, slot, child;
        bool operator<(const match& o) const { return visit != o.visit ? visit < o.visit : slot < o.slot; }
    };
    std::vector<match> matches;
    std::unordered_map<uint32_t, std::vector<uint32_t>> slots_of;
    for (const slot_ref& r : refs) {
        const uint32_t first = ix.children[r.child].first_visit;
        if (first < limit) matches.push_back(match{first, r.slot, r.child});
        slots_of[r.child].push_back(r.slot);
    }
    for (const auto& [child, visit] : ix.repeats) {
        if (visit >= limit) continue;
        const auto s = slots_of.find(child);
        if (s == slots_of.end()) continue;
        for (uint32_t slot : s->second) matches.push_back(match{visit, slot, child});
    }
    if (matches.empty()) return false;
    std::sort(matches.begin(), matches.end());
    for (const match& m : matches) remove_lost_child_id(h, parent, ix.children[m.child].id, false);
    return true;
}

// regist_copied_parent over the index; `reached` grows to the end of the
// stretch of the walk this parent's take-over covered.
void regist_copied_parent(host& h, shape& parent, stream& parent_tag, copy_index& ix, uint32_t& reached,
                          registration& reg) {
    int32_t old_id = 0;
    try {
        old_id = read_link_id(parent_tag);
        if (old_id == 0) return;
        if (ix.incomplete) {
            // Reported by the read that failed.
            reg.kept.insert(old_id);
            return;
        }
        const int32_t new_id = parent.number();
        const uint32_t stop = stopping_child(ix, old_id);
        const uint32_t limit = stop == no_stop ? no_stop : ix.children[stop].first_visit;
        reached = std::max(reached, limit);
        const bool found = take_over_children(h, parent, old_id, new_id, ix, limit);
        if (stop != no_stop) {
            // The slots the damaged record still holds before its end.
            const copied_child& c = ix.children[stop];
            for (int i = 0; i < c.extent.slots; ++i) {
                if (c.record.parents[i] != old_id) continue;
                if (!c.tag_whole) break;
                remove_lost_child_id(h, parent, c.id, false);
            }
            // Stopped there: the parent keeps its old id and list.
            report_up(parent, parent_line);
            return;
        }
        if (found) {
            write_link_id(parent, parent_tag_id, new_id);
            // Empty until the copied children register themselves in pass 1.
            write_child_list(parent, {});
        } else {
            // No copied child came along: the copy's list names the source's
            // children only, which stay with the source.
            delete_each_parent(parent);
        }
    } catch (...) {
        // The children still pointing to the old id stay out of pass 1.
        if (old_id != 0) reg.kept.insert(old_id);
        report_up(parent, parent_line);
    }
}

// A record as the take-over left it, written back; tried twice, since a
// record left as copied would lead its child to the source parent. A child
// whose record could not be written does not register.
void write_back(const copied_child& c, registration& reg) {
    try {
        write_child_record_as_read(*c.node, c.record);
    } catch (...) {
        try {
            write_child_record_as_read(*c.node, c.record);
        } catch (...) {
            reg.unwritten.insert(c.node);
        }
        report_up(*c.node, parent_line);
    }
}

// The copied children held back from pass 1 (see registration).
void hold_back(const copy_index& ix, registration& reg) {
    reg.strict = reg.strict || ix.incomplete;
    for (const copied_child& c : ix.children) {
        reg.indexed.insert(c.node);
        bool hold = reg.unwritten.count(c.node) != 0;
        for (int32_t id : c.record.parents) hold = hold || (id != 0 && reg.kept.count(id));
        if (hold) reg.held.insert(c.node);
    }
}

// Pass 0 over every entry; says which copied children register in pass 1.
void renew_copied_parents(host& h, int count, shape* const* copies, registration& reg) {
    copy_index ix;
    index_copies(count, copies, ix);
    // How far the walks of the parents reached: the records they read are
    // written back, whether or not a slot changed.
    uint32_t reached = 0;
    int failed = -1;  // an entry whose visit failed: the rest of its tree is skipped
    for (const auto& [p, entry] : ix.parents) {
        if (entry == failed) continue;
        try {
            ref<stream> tag = open_link_stream(*p, parent_tag_id);
            ref<stream> list = tag ? open_link_stream(*p, child_list_id) : ref<stream>();
            if (tag && list) regist_copied_parent(h, *p, *tag, ix, reached, reg);
        } catch (...) {
            failed = entry;
            reg.strict = true;  // its old id is unknown
            report_up(*p, check_line);
        }
    }
    for (const copied_child& c : ix.children)
        if (c.first_visit < reached && c.extent.whole) write_back(c, reg);
    hold_back(ix, reg);
}

// Pass 1 for one copied child: a link id of its own, entered into the lists
// of the parents its slots name.
void regist_copied_child(shape& child) {
    try {
        // The number before the tag is emptied, so that a failing call
        // cannot leave the tag without an id.
        const int32_t new_id = child.number();
        ref<stream> tag = create_link_stream(child, child_tag_id);
        write_link_id(child, *tag, child_tag_id, new_id);

        renew_child_mark(child, new_id);

        int32_t ids[slot_count] = {0, 0, 0, 0, 0};
        {
            ref<stream> record = open_link_stream(child, child_record_id);
            if (record) read_record_parents_skipping_flags(*record, ids);
        }
        for (int i = 0; i < slot_count; ++i) {
            ref<host> h(child.host());
            if (!h) continue;
            shape* parent = find_by_tag(*h, parent_tag_id, lookup_key(*h, ids[i]));
            if (parent) set_each_parent(*parent, new_id);
        }
    } catch (...) {
        report_up(child, child_line);
    }
}

// Pass 1 over one entry: the copied children of the tree register
// themselves, but those pass 0 held back.
bool check_copied_shape(shape& s, const registration& reg) {
    std::vector<level> stack;
    shape* current = &s;
    try {
        walk_copied_tree(s, current, stack, [&](shape& joint, int kind) {
            if (!may_be_child(kind)) return;
            ref<stream> record = open_link_stream(joint, child_record_id);
            ref<stream> tag = record ? open_link_stream(joint, child_tag_id) : ref<stream>();
            if (record && tag && reg.allows(joint)) regist_copied_child(joint);
        });
        return true;
    } catch (...) {
        report_failed_visit(current, stack);
        return false;
    }
}

} // namespace

void shapes_copied(host& h, int count, shape* const* copies) {
    try {
        // Every copied parent is renewed before any copied child registers,
        // so the children's records already point to the new parent ids.
        registration reg;
        renew_copied_parents(h, count, copies, reg);
        for (int i = 0; i < count; ++i)
            if (copies[i]) check_copied_shape(*copies[i], reg);
    } catch (...) {
        report_failure_box(h, "Error occured in shapes_copied() of Tendrel");
    }
}

} // namespace tendrel

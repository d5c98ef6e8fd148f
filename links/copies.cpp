#include "links/copies.h"

#include <algorithm>
#include <unordered_map>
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

// Parts other than hidden ones are walked; a hidden part hides everything
// below it.
bool walked(shape& s, int& kind) {
    if (s.type() != shape_type_part) return false;
    kind = s.part()->kind();
    return walked_by_copies(kind);
}

} // namespace

namespace {

// One shape of a copied tree whose children are being walked, with its kind.
using level = walk_level<int>;

// Pushes s when the walk enters it.
bool enter(std::vector<level>& stack, shape& s) {
    int kind = 0;
    if (!walked(s, kind)) return false;
    push_level(stack, s, kind);
    return true;
}

// Children before their shape, in the host's order, calling done(shape,
// kind) for each walked shape. `current` names the shape whose visit is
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
            report_up(*r, "Error occurred in check_copied_shape() of Tendrel");
            return;
        } catch (...) {
        }
    }
    throw;
}

// Pass 0 over an index of the copied shapes, built in one walk, instead of
// a walk over every copied tree for every copied parent: the same streams,
// names and lines, in the same order, for work linear in the shapes copied.

// One copied joint with a child role, as the walk first met it.
struct copied_child {
    shape* node;
    child_record record;  // as read, then as re-pointed
    int32_t id;           // its child tag: the source child's until pass 1
    uint32_t first_visit;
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
    // Parent id to the slots holding it, in the order the walk reads them.
    std::unordered_map<int32_t, std::vector<slot_ref>> holding;
};

// False when a record or tag is cut short: the pass then runs shape by
// shape, as it always did, so that the damage is met and reported where it
// always was. A failing host is reported as a failed visit of the copied
// tree whose entry is given_up, and the pass then runs shape by shape over
// the other entries.
bool index_copies(int count, shape* const* copies, copy_index& ix, int& given_up) {
    std::unordered_map<const shape*, uint32_t> seen;
    std::vector<level> stack;
    shape* current = nullptr;
    uint32_t visit = 0;
    bool whole = true;
    shape* reading = nullptr;  // the copied child whose record is being read
    for (int i = 0; i < count && whole; ++i) {
        if (!copies[i]) continue;
        try {
            walk_copied_tree(*copies[i], current, stack, [&](shape& s, int kind) {
                const uint32_t v = visit++;
                if (!whole) return;
                if (may_be_parent(kind)) ix.parents.emplace_back(&s, i);
                reading = &s;
                [&] {
                    ref<stream> record = open_link_stream(s, child_record_id);
                    ref<stream> tag = record ? open_link_stream(s, child_tag_id) : ref<stream>();
                    if (!record || !tag) return;
                    const auto [at, fresh] = seen.try_emplace(&s, static_cast<uint32_t>(ix.children.size()));
                    if (!fresh) {
                        ix.repeats.emplace_back(at->second, v);
                        return;
                    }
                    copied_child c{&s, child_record{}, 0, v};
                    if (!read_child_record_if_whole(*record, c.record) || tag->size() < 4) {
                        whole = false;
                        return;
                    }
                    c.id = read_link_id(*tag);
                    ix.children.push_back(std::move(c));
                }();
                reading = nullptr;
            });
        } catch (...) {
            // Copied children's records are read for the copied parents,
            // whose handling reports what fails there.
            if (reading) {
                try {
                    report_up(*reading, "Error occurred in regist_copied_parent() of Tendrel.");
                } catch (...) {
                    report_failed_visit(current, stack);
                }
            } else {
                report_failed_visit(current, stack);
            }
            given_up = i;
            return false;
        }
        stack.clear();
    }
    if (!whole) return false;
    for (uint32_t c = 0; c < ix.children.size(); ++c)
        for (uint32_t slot = 0; slot < slot_count; ++slot)
            if (const int32_t id = ix.children[c].record.parents[slot]) ix.holding[id].push_back(slot_ref{c, slot});
    return true;
}

// The slots holding old_id now hold new_id; the copied parent's name loses
// each of their children's ids, in the order the walk of the copied trees
// reads the slots. True when a slot held old_id.
bool take_over_children(host& h, shape& parent, int32_t old_id, int32_t new_id, copy_index& ix) {
    const auto held = ix.holding.find(old_id);
    if (held == ix.holding.end() || held->second.empty()) return false;
    if (old_id != new_id) {
        // Re-pointed at the child's first visit; later visits find new_id.
        for (const slot_ref& r : held->second) {
            copied_child& c = ix.children[r.child];
            c.record.parents[r.slot] = new_id;
            remove_lost_child_id(h, parent, c.id, false);
        }
        std::vector<slot_ref> moved = std::move(held->second);
        ix.holding.erase(held);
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
    for (const slot_ref& r : held->second) {
        matches.push_back(match{ix.children[r.child].first_visit, r.slot, r.child});
        slots_of[r.child].push_back(r.slot);
    }
    for (const auto& [child, visit] : ix.repeats) {
        const auto s = slots_of.find(child);
        if (s == slots_of.end()) continue;
        for (uint32_t slot : s->second) matches.push_back(match{visit, slot, child});
    }
    std::sort(matches.begin(), matches.end());
    for (const match& m : matches) remove_lost_child_id(h, parent, ix.children[m.child].id, false);
    return true;
}

// regist_copied_parent over the index.
void renew_copied_parent(host& h, shape& parent, stream& parent_tag, copy_index& ix, bool& walked) {
    try {
        const int32_t old_id = read_link_id(parent_tag);
        if (old_id == 0) return;
        const int32_t new_id = parent.number();
        walked = true;
        if (take_over_children(h, parent, old_id, new_id, ix)) {
            write_link_id(parent, parent_tag_id, new_id);
            write_child_list(parent, {});
        } else {
            delete_each_parent(parent);
        }
    } catch (...) {
        report_up(parent, "Error occurred in regist_copied_parent() of Tendrel.");
    }
}

// Pass 0 over the index; false when the index could not be built, and
// nothing was written.
bool renew_copied_parents(host& h, int count, shape* const* copies, int& given_up) {
    copy_index ix;
    if (!index_copies(count, copies, ix, given_up)) return false;
    bool walked = false;
    int failed = -1;  // an entry whose visit failed: the rest of its tree is skipped
    for (const auto& [p, entry] : ix.parents) {
        if (entry == failed) continue;
        try {
            ref<stream> tag = open_link_stream(*p, parent_tag_id);
            ref<stream> list = tag ? open_link_stream(*p, child_list_id) : ref<stream>();
            if (tag && list) renew_copied_parent(h, *p, *tag, ix, walked);
        } catch (...) {
            failed = entry;
            report_up(*p, "Error occurred in check_copied_shape() of Tendrel");
        }
    }
    // Every record the walks read is written back once, as read or
    // re-pointed, whether or not a slot changed.
    if (walked) {
        for (const copied_child& c : ix.children) {
            try {
                write_child_record_as_read(*c.node, c.record);
            } catch (...) {
                report_up(*c.node, "Error occurred in regist_copied_parent() of Tendrel.");
            }
        }
    }
    return true;
}

} // namespace

void shapes_copied(host& h, int count, shape* const* copies) {
    try {
        // Every copied parent is renewed before any copied child registers,
        // so the children's records already point to the new parent ids.
        int given_up = -1;
        if (!renew_copied_parents(h, count, copies, given_up))
            for (int i = 0; i < count; ++i)
                if (copies[i] && i != given_up) check_copied_shape(*copies[i], 0, count, copies);
        for (int i = 0; i < count; ++i)
            if (copies[i]) check_copied_shape(*copies[i], 1, count, copies);
    } catch (...) {
        report_failure_box(h, "Error occured in shapes_copied() of Tendrel");
    }
}

bool check_copied_shape(shape& s, int pass, int count, shape* const* copies) {
    std::vector<level> stack;
    shape* current = &s;
    try {
        walk_copied_tree(s, current, stack, [&](shape& joint, int kind) {
            if (pass == 1) {
                if (!may_be_child(kind)) return;
                ref<stream> record = open_link_stream(joint, child_record_id);
                ref<stream> tag = record ? open_link_stream(joint, child_tag_id) : ref<stream>();
                if (record && tag) regist_copied_child(joint);
            } else if (pass == 0) {
                if (!may_be_parent(kind)) return;
                ref<stream> tag = open_link_stream(joint, parent_tag_id);
                ref<stream> list = tag ? open_link_stream(joint, child_list_id) : ref<stream>();
                if (tag && list) regist_copied_parent(joint, count, copies, *tag);
            }
        });
        return true;
    } catch (...) {
        report_failed_visit(current, stack);
        return false;
    }
}

void regist_copied_parent(shape& parent, int count, shape* const* copies, stream& parent_tag) {
    try {
        const int32_t old_id = read_link_id(parent_tag);
        if (old_id == 0) return;
        const int32_t new_id = parent.number();

        // The walk covers the whole array, so the first copy of a parent that
        // is reached takes over every copied child of the source.
        bool found = false;
        for (int i = 0; i < count; ++i)
            if (copies[i]) relink_copied_children(*copies[i], parent, old_id, new_id, found);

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
        report_up(parent, "Error occurred in regist_copied_parent() of Tendrel.");
    }
}

void relink_copied_children(shape& s, shape& parent, int32_t old_id, int32_t new_id, bool& found) {
    std::vector<level> stack;
    shape* current = &s;
    walk_copied_tree(s, current, stack, [&](shape& child, int) {
        ref<stream> record = open_link_stream(child, child_record_id);
        ref<stream> tag = record ? open_link_stream(child, child_tag_id) : ref<stream>();
        if (record && tag) relink_child_record(child, parent, old_id, new_id, found);
    });
}

void relink_child_record(shape& child, shape& parent, int32_t old_id, int32_t new_id, bool& found) {
    child_record r;
    {
        ref<stream> record = open_link_stream(child, child_record_id);
        if (!record) return;
        r.flags = read_record_flags(*record);
        for (int i = 0; i < slot_count; ++i) {
            r.parents[i] = read_next_id(*record);
            if (r.parents[i] != old_id) continue;
            r.parents[i] = new_id;
            // Still the id the child was copied with: the source child's,
            // which the copied parent's name must no longer show.
            const int32_t child_id = child_link_id(child, 0);
            remove_lost_child_id(*record, parent, child_id, false);
            found = true;
        }
        r.formula = read_record_formula(*record);
    }
    // Written back as read, even when no slot changed.
    write_child_record_as_read(child, r);
}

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
            shape* parent = find_by_tag_converted(*h, parent_tag_id, ids[i]);
            if (parent) set_each_parent(*parent, new_id);
        }
    } catch (...) {
        report_up(child, "Error occurred in regist_copied_child() of Tendrel.");
    }
}

} // namespace tendrel

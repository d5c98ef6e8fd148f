#include "links/copies.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/shape.h"
#include "host/stream.h"
#include "links/journal.h"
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

// A copy re-links its shapes in three steps. Indexing reads every copied
// tree once: the copied joints that may hold a parent role, and the copied
// children (their records as read, their tags) with, for each parent id,
// the slots that hold it in the order of a walk over the whole array. The
// plan decides in memory what each copied parent does: take over the copied
// children that point to the joint it was copied from (the first copy of a
// parent reached takes them all: their slots get its new id, their ids
// leave its name), let its role go (no copied child came along), or, where a
// damaged child record or tag stands in its way, keep what it had. Writing
// follows the plan, parents first; then each copied child takes a link id
// of its own and enters its parents' lists. Work stays linear in the shapes
// copied.
//
// A copied child never joins the joint its parent was copied from in place
// of that copy: the children that point to a copied parent which keeps what
// it had stay as the host copied them. The host offers no transaction and
// every stream and name is a call of its own, so a host failure while
// writing takes back what the copy wrote, as far as the host still answers,
// and leaves the shapes as the host copied them; one while reading writes
// nothing.

// One copied joint with a child role, as the walk first met it.
struct copied_child {
    shape* node;
    child_record as_read;
    child_record record;  // as the plan re-points it
    int32_t id;           // its child tag: the source child's until it registers
    uint32_t first_visit;
    record_extent extent;
    bool tag_whole;
    int kind;
    // One stream of the pair without the other.
    bool half = false;
};

// A parent slot of a copied child.
struct slot_ref {
    uint32_t child;  // into copy_index::children, which is in first-visit order
    uint32_t slot;
    bool operator<(const slot_ref& o) const { return child != o.child ? child < o.child : slot < o.slot; }
};

struct copy_index {
    // Joints that may hold a parent role, once per visit, in walk order.
    std::vector<shape*> parents;
    std::vector<copied_child> children;
    // Visits of a child after its first (an entry that lies below another
    // entry): (child, visit).
    std::vector<std::pair<uint32_t, uint32_t>> repeats;
    // Parent id to the slots holding it, in the order the walk reads them;
    // sound children only.
    std::unordered_map<int32_t, std::vector<slot_ref>> holding;
    // Damaged children, in first-visit order.
    std::vector<uint32_t> damaged;
};

bool sound(const copied_child& c) { return c.extent.whole && c.tag_whole && !c.half; }

// The index's read failed and was reported.
struct read_failed {};

// Indexes s when it holds a child role. A host failure while reading the
// child is reported with the copied parents' line; should that report fail,
// the tree's visit reports.
void index_child(shape& s, uint32_t visit, int kind, copy_index& ix,
                 std::unordered_map<const shape*, uint32_t>& seen) {
    try {
        ref<stream> record = open_link_stream(s, child_record_id);
        ref<stream> tag = open_link_stream(s, child_tag_id);
        if (!record && !tag) return;
        const auto [at, fresh] = seen.try_emplace(&s, 0);
        if (!fresh) {
            ix.repeats.emplace_back(at->second, visit);
            return;
        }
        copied_child c{&s, child_record{}, child_record{}, 0, visit, record_extent{}, false, kind};
        c.half = !record || !tag;
        if (record) c.extent = read_child_record_prefix(*record, c.as_read);
        c.record = c.as_read;
        c.tag_whole = tag && tag->size() >= 4;
        if (c.tag_whole) c.id = read_link_id(*tag);
        at->second = static_cast<uint32_t>(ix.children.size());
        if (!sound(c) && !c.half) ix.damaged.push_back(at->second);
        ix.children.push_back(std::move(c));
    } catch (...) {
        report_up(s, parent_line);
        throw read_failed{};
    }
}

// One walk over every copied tree; false when the host failed (reported).
bool index_copies(int count, shape* const* copies, copy_index& ix) {
    std::unordered_map<const shape*, uint32_t> seen;
    std::vector<level> stack;
    shape* current = nullptr;
    uint32_t visit = 0;
    for (int i = 0; i < count; ++i) {
        if (!copies[i]) continue;
        try {
            walk_copied_tree(*copies[i], current, stack, [&](shape& s, int kind) {
                const uint32_t v = visit++;
                if (may_be_parent(kind)) ix.parents.push_back(&s);
                index_child(s, v, kind, ix, seen);
            });
        } catch (const read_failed&) {
            return false;
        } catch (...) {
            report_failed_visit(current, stack);
            return false;
        }
        stack.clear();
    }
    for (uint32_t c = 0; c < ix.children.size(); ++c) {
        if (!sound(ix.children[c])) continue;
        for (uint32_t slot = 0; slot < slot_count; ++slot)
            if (const int32_t id = ix.children[c].record.parents[slot]) ix.holding[id].push_back(slot_ref{c, slot});
    }
    return true;
}

// A damaged child that stands in the walk for old_id: a record cut short
// (or whose length does not fit) stands in every walk; a tag cut short in
// the walks for an id its slots hold, since its id is read for a slot that
// matches.
bool walk_meets_damage(const copy_index& ix, int32_t old_id) {
    for (uint32_t d : ix.damaged) {
        const copied_child& c = ix.children[d];
        if (!c.extent.whole) return true;
        for (int32_t id : c.record.parents)
            if (id == old_id) return true;
    }
    return false;
}

enum class parent_step { skip, take_over, let_go, keep };

// What one visit of a copied parent does.
struct parent_plan {
    shape* node = nullptr;
    parent_step step = parent_step::skip;
    int32_t old_id = 0, new_id = 0;
    int32_t copied_id = 0;        // the id the host copied its tag with
    bool tag_whole = true;
    bool half = false;            // one stream of the pair: no parent
    bool repeat = false;          // a later visit of a parent already planned
    std::vector<int32_t> list;    // as read
    std::vector<int32_t> cuts;    // copied children's ids cut from its name, in order
};

// The slots holding old_id now hold new_id; the copied parent's name loses
// their children's ids in the order the walk reads the slots. True when a
// slot held old_id.
bool take_over_children(parent_plan& p, copy_index& ix) {
    const auto held = ix.holding.find(p.old_id);
    if (held == ix.holding.end() || held->second.empty()) return false;
    std::vector<slot_ref>& refs = held->second;
    if (p.old_id != p.new_id) {
        for (const slot_ref& r : refs) {
            copied_child& c = ix.children[r.child];
            c.record.parents[r.slot] = p.new_id;
            p.cuts.push_back(c.id);
        }
        std::vector<slot_ref> moved = std::move(refs);
        ix.holding.erase(held);
        std::vector<slot_ref>& to = ix.holding[p.new_id];
        if (to.empty()) {
            to = std::move(moved);
        } else {
            std::vector<slot_ref> merged(to.size() + moved.size());
            std::merge(to.begin(), to.end(), moved.begin(), moved.end(), merged.begin());
            to = std::move(merged);
        }
        return true;
    }
    // A later visit of the same copied parent: the slots keep its id, so
    // every visit of the child matches them again.
    struct match {
        uint32_t visit, slot, child;
        bool operator<(const match& o) const { return visit != o.visit ? visit < o.visit : slot < o.slot; }
    };
    std::vector<match> matches;
    std::unordered_map<uint32_t, std::vector<uint32_t>> slots_of;
    for (const slot_ref& r : refs) {
        matches.push_back(match{ix.children[r.child].first_visit, r.slot, r.child});
        slots_of[r.child].push_back(r.slot);
    }
    for (const auto& [child, visit] : ix.repeats) {
        const auto s = slots_of.find(child);
        if (s == slots_of.end()) continue;
        for (uint32_t slot : s->second) matches.push_back(match{visit, slot, child});
    }
    std::sort(matches.begin(), matches.end());
    for (const match& m : matches) p.cuts.push_back(ix.children[m.child].id);
    return true;
}

// Reads what each visit of a copied parent finds: its tag and list, or what
// an earlier visit planned for it. False when the host failed (reported).
bool read_parents(copy_index& ix, std::vector<parent_plan>& plans) {
    std::unordered_map<const shape*, size_t> first;
    for (shape* node : ix.parents) {
        parent_plan p;
        p.node = node;
        if (const auto earlier = first.find(node); earlier != first.end()) {
            const parent_plan& e = plans[earlier->second];
            p.repeat = true;
            if (e.step == parent_step::keep) p.step = parent_step::keep;
            if (e.step == parent_step::take_over) {
                // Its tag holds the new id by then.
                p.old_id = p.new_id = e.new_id;
                p.copied_id = e.old_id;
                p.step = parent_step::take_over;
            }
            plans.push_back(std::move(p));
            continue;
        }
        const char* line = check_line;
        try {
            ref<stream> tag = open_link_stream(*node, parent_tag_id);
            ref<stream> list = open_link_stream(*node, child_list_id);
            if (tag || list) {
                line = parent_line;
                p.tag_whole = tag && tag->size() >= 4;
                if (p.tag_whole) p.old_id = read_link_id(*tag);
                if (p.old_id != 0 || !p.tag_whole) {
                    if (list) p.list = read_child_list(*list);
                    p.new_id = p.tag_whole ? node->number() : 0;
                    p.step = p.tag_whole ? parent_step::take_over : parent_step::keep;
                    p.half = !tag || !list;
                    if (p.half) p.step = parent_step::skip;
                }
            }
        } catch (...) {
            report_up(*node, line);
            return false;
        }
        if (p.step != parent_step::skip) first.emplace(node, plans.size());
        plans.push_back(std::move(p));
    }
    return true;
}

// A copied joint holding one stream of a pair without the other holds no
// role; but where the other stream would tie it to a copied family (its
// tag listed by a copied parent, its slots naming one, or the reverse), the
// stream is missing from a damaged copy or the host answered null for it,
// and which family it belongs to is unknown: the copy is left as copied.
bool half_pair_tied(const copy_index& ix, const std::vector<parent_plan>& plans) {
    std::unordered_set<int32_t> parent_ids, listed, slot_ids, child_ids;
    for (const parent_plan& p : plans) {
        if (p.tag_whole && p.old_id != 0) parent_ids.insert(p.old_id);
        listed.insert(p.list.begin(), p.list.end());
    }
    for (const copied_child& c : ix.children) {
        for (int32_t id : c.as_read.parents)
            if (id != 0) slot_ids.insert(id);
        if (c.tag_whole) child_ids.insert(c.id);
    }
    for (const copied_child& c : ix.children) {
        if (!c.half) continue;
        if (c.tag_whole && listed.count(c.id)) return true;
        for (int32_t id : c.as_read.parents)
            if (id != 0 && parent_ids.count(id)) return true;
    }
    for (const parent_plan& p : plans) {
        if (!p.half) continue;
        if (p.tag_whole && slot_ids.count(p.old_id)) return true;
        for (int32_t id : p.list)
            if (child_ids.count(id)) return true;
    }
    return false;
}

// Decides every copied parent's step and the copied children held back:
// those pointing to a copied parent that keeps what it had (or listed by
// one whose id is unknown) stay as copied.
void plan_copy(copy_index& ix, std::vector<parent_plan>& plans, std::unordered_set<const shape*>& held) {
    std::unordered_set<int32_t> kept_ids, kept_children;
    for (parent_plan& p : plans) {
        if (p.repeat || p.step != parent_step::take_over) {
            if (p.step == parent_step::keep && !p.repeat) {
                if (p.tag_whole) kept_ids.insert(p.old_id);
                kept_children.insert(p.list.begin(), p.list.end());
            }
            continue;
        }
        if (walk_meets_damage(ix, p.old_id)) {
            p.step = parent_step::keep;
            kept_ids.insert(p.old_id);
        }
    }
    for (parent_plan& p : plans)
        if (p.repeat && p.step == parent_step::take_over && kept_ids.count(p.copied_id)) {
            // The first visit kept the tag as copied: this one reads it too.
            p.old_id = p.copied_id;
            p.step = parent_step::keep;
        }
    for (const copied_child& c : ix.children) {
        // A record that does not hold all five slots cannot be followed.
        bool hold = c.half || c.extent.slots < slot_count || (c.tag_whole && kept_children.count(c.id));
        for (int32_t id : c.as_read.parents) hold = hold || (id != 0 && kept_ids.count(id));
        if (hold) held.insert(c.node);
    }
    if (!held.empty()) {
        for (auto& [id, refs] : ix.holding)
            refs.erase(std::remove_if(refs.begin(), refs.end(),
                                      [&](const slot_ref& r) { return held.count(ix.children[r.child].node) != 0; }),
                       refs.end());
    }
    for (parent_plan& p : plans) {
        if (p.step != parent_step::take_over) continue;
        if (!take_over_children(p, ix)) p.step = p.repeat ? parent_step::skip : parent_step::let_go;
    }
}

// An answer of the host that cannot be right where the index found the
// stream (or the shape) a moment before: a failure like any other.
struct host_answered_null {};

// Pass 0 for one visit of a copied parent. The list goes before the tag,
// so that the parent never lists the source's children under its new id,
// and the name last.
void write_parent(host& h, const parent_plan& p, journal& j) {
    shape& s = *p.node;
    switch (p.step) {
    case parent_step::skip: return;
    case parent_step::keep:
        report_failure(s, parent_line);
        return;
    case parent_step::take_over:
        if (!p.repeat) {
            j.list(s, p.list, true);
            write_child_list(s, {});
            j.tag(s, parent_tag_id, p.old_id, p.tag_whole);
            write_link_id(s, parent_tag_id, p.new_id);
        }
        for (int32_t id : p.cuts) {
            remove_lost_child_id(h, s, j.name(s), id, false);
        }
        return;
    case parent_step::let_go:
        j.list(s, p.list, true);
        s.delete_stream(child_list_id);
        j.tag(s, parent_tag_id, p.old_id, p.tag_whole);
        s.delete_stream(parent_tag_id);
        bool changed = false;
        const std::string renamed = name_without_parent_mark(j.name(s), &changed);
        if (changed) s.set_name(renamed.c_str());
        return;
    }
}

// Adds child_id to the list and the mark of a parent found by its tag.
void enter_child(shape& parent, int32_t child_id, journal& j) {
    std::vector<int32_t> ids;
    bool appended = false;
    {
        // A parent found by its tag holds its list as well; a host that
        // says otherwise would have the copy write over the list.
        ref<stream> list = open_link_stream(parent, child_list_id);
        if (!list) throw host_answered_null{};
        ids = read_child_list(*list);
        if (std::find(ids.begin(), ids.end(), child_id) != ids.end()) return;
        j.list(parent, ids, true);
        // Writes go to the end: appended by one call, a failure leaves the
        // list as it was, where writing it anew could leave it cut short.
        // Bytes after the last whole id would tear it, so such a list is
        // written anew.
        if (list->size() == static_cast<int32_t>(4 * ids.size())) {
            list->write_int32(child_id);
            appended = true;
        }
    }
    if (!appended) {
        ids.push_back(child_id);
        write_child_list(parent, ids);
    }
    // A parent carries its mark in its name: one that reads empty is taken
    // for a null answer of the host, not written over.
    const std::string name = j.name(parent);
    if (name.empty()) throw host_answered_null{};
    parent.set_name(name_with_added_child(name, child_id).c_str());
}

// Pass 1 for one copied child: a link id of its own, entered into the lists
// of the parents its slots name, its mark last, so that no name shows an id
// its parents do not list.
void register_child(const copied_child& c, const std::unordered_set<int32_t>& renewed, journal& j) {
    shape& s = *c.node;
    // The number before the tag is emptied, so that a failing call cannot
    // leave the tag without an id.
    const int32_t new_id = s.number();
    j.tag(s, child_tag_id, c.id, c.tag_whole);
    {
        ref<stream> tag = create_link_stream(s, child_tag_id);
        write_link_id(s, *tag, child_tag_id, new_id);
    }
    int32_t ids[slot_count] = {0, 0, 0, 0, 0};
    {
        ref<stream> record = open_link_stream(s, child_record_id);
        if (!record) throw host_answered_null{};
        read_record_parents_skipping_flags(*record, ids);
    }
    for (int32_t id : ids) {
        ref<host> h(s.host());
        if (!h) throw host_answered_null{};
        shape* parent = find_by_tag(*h, parent_tag_id, lookup_key(*h, id));
        // A copied parent renewed a moment ago is there.
        if (!parent && renewed.count(id)) throw host_answered_null{};
        if (parent) enter_child(*parent, new_id, j);
    }
    bool changed = false;
    const std::string renamed = name_with_renewed_child_mark(j.name(s), new_id, &changed);
    if (changed) s.set_name(renamed.c_str());
}

// Writes the plan. A host failure takes back what was written and is
// reported once, with the line of the pass it struck.
void write_copy(host& h, copy_index& ix, const std::vector<parent_plan>& plans,
                const std::unordered_set<const shape*>& held) {
    journal j;
    const char* line = parent_line;
    shape* at = nullptr;
    try {
        bool walked = false;
        std::unordered_set<int32_t> renewed;
        for (const parent_plan& p : plans) {
            at = p.node;
            write_parent(h, p, j);
            walked = walked || p.step == parent_step::take_over || p.step == parent_step::let_go;
            if (p.step == parent_step::take_over) renewed.insert(p.new_id);
        }
        // Every record a parent's walk read is written back, changed or not.
        if (walked)
            for (const copied_child& c : ix.children) {
                if (!c.extent.whole || held.count(c.node)) continue;
                at = c.node;
                j.record(*c.node, c.as_read);
                write_child_record_as_read(*c.node, c.record);
            }
        line = child_line;
        // In walk order; a later visit of a child would change nothing.
        for (const copied_child& c : ix.children) {
            if (!may_be_child(c.kind) || held.count(c.node)) continue;
            at = c.node;
            register_child(c, renewed, j);
        }
    } catch (...) {
        j.undo();
        if (at) report_up(*at, line);
    }
}

} // namespace

void shapes_copied(host& h, int count, shape* const* copies) {
    try {
        copy_index ix;
        if (!index_copies(count, copies, ix)) return;
        std::vector<parent_plan> plans;
        if (!read_parents(ix, plans) || half_pair_tied(ix, plans)) return;
        std::unordered_set<const shape*> held;
        plan_copy(ix, plans, held);
        write_copy(h, ix, plans, held);
    } catch (...) {
        report_failure_box(h, "Error occured in shapes_copied() of Tendrel");
    }
}

} // namespace tendrel

/*
 * Decodes each joint of a scene view once, maps parent tags and child tags to the joints that
 * carry them, then takes the joints in order through a fixed series of checks that append to one
 * list of problems. Most checks read only the joint's own decoded form; those of links and of
 * unique tags go through the maps to other joints. The maps must therefore be complete before the
 * first check, since a link may lead to a joint later in the view. A checker serves one run: run()
 * gives its list away.
 */
#include "links/check.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "links/marks.h"

namespace tendrel {

// Not an inverse of field_of_stream: parents, formula and flags all lie in the child record, so
// going through the stream id and back turns parents into child_record.
uint32_t stream_of(link_field f) {
    switch (f) {
    case link_field::child_tag: return child_tag_id;
    case link_field::child_record:
    case link_field::parents:
    case link_field::formula:
    case link_field::flags: return child_record_id;
    case link_field::parent_tag: return parent_tag_id;
    case link_field::child_list: return child_list_id;
    case link_field::parent_state: return parent_state_id;
    default: return 0;
    }
}

link_field field_of_stream(uint32_t id) {
    switch (id) {
    case child_list_id: return link_field::child_list;
    case parent_tag_id: return link_field::parent_tag;
    case child_tag_id: return link_field::child_tag;
    case child_record_id: return link_field::child_record;
    case parent_state_id: return link_field::parent_state;
    default: return link_field::joint;
    }
}

namespace {

std::string hex(int32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(v));
    return text;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A joint's links decoded. A role holds when both streams of its pair are
// there; its id and content are known only where those streams are whole.
struct decoded {
    // Holds pointers to the view's bytes, not copies. check_streams reads them again during run(),
    // so the view must keep them valid after joint() has returned.
    joint_links l;
    bool parent_role = false, child_role = false;
    std::optional<int32_t> parent_id, child_id;
    std::vector<int32_t> list;
    std::optional<child_record> record;
};

decoded decode(joint_links l) {
    decoded d;
    d.l = std::move(l);
    d.parent_role = d.l.stream(parent_tag_id) && d.l.stream(child_list_id);
    d.child_role = d.l.stream(child_tag_id) && d.l.stream(child_record_id);
    // Each stream is decoded on its own, whether or not its partner is there, so a lone tag still
    // enters the maps and counts when tags are compared.
    if (const link_bytes* b = d.l.stream(parent_tag_id)) d.parent_id = decode_link_id(*b);
    if (const link_bytes* b = d.l.stream(child_tag_id)) d.child_id = decode_link_id(*b);
    if (const link_bytes* b = d.l.stream(child_list_id)) d.list = decode_child_list(*b);
    if (const link_bytes* b = d.l.stream(child_record_id)) d.record = decode_child_record(*b);
    return d;
}

bool holds(const std::vector<int32_t>& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

bool names(const child_record& r, int32_t parent_id) {
    return std::find(std::begin(r.parents), std::end(r.parents), parent_id) != std::end(r.parents);
}

class checker {
public:
    checker(const scene_view& view, strictness level, lost_ends allowed)
        : view_(view), level_(level), allowed_(allowed) {
        // All joints are decoded before the maps are filled. Positions go in ascending, so the
        // front of each carrier list is the first joint in the view with that tag, which
        // check_unique relies on.
        for (size_t i = 0; i < view.joint_count(); ++i) joints_.push_back(decode(view.joint(i)));
        for (size_t i = 0; i < joints_.size(); ++i) {
            if (joints_[i].parent_id) parents_by_id_[*joints_[i].parent_id].push_back(i);
            if (joints_[i].child_id) children_by_id_[*joints_[i].child_id].push_back(i);
        }
    }

    std::vector<link_problem> run() {
        for (size_t i = 0; i < joints_.size(); ++i) {
            check_streams(i);
            check_pairs(i);
            check_tags(i);
            check_list(i);
            check_slots(i);
            check_list_entries(i);
            check_child_mark(i);
            check_parent_mark(i);
        }
        return std::move(out_);
    }

private:
    void add(size_t i, link_field f, std::string text) { out_.push_back({i, f, std::move(text)}); }
    std::string at(size_t i) const { return view_.place(i, link_field::joint); }

    void check_streams(size_t i) {
        const joint_links& l = joints_[i].l;
        for (uint32_t id = child_list_id; id <= parent_state_id; ++id) {
            const link_bytes* b = l.stream(id);
            if (!b) continue;
            if (const std::string torn = torn_link_stream(id, *b); !torn.empty()) add(i, field_of_stream(id), torn);
            // A source that keeps no owners leaves this empty and the comparison is skipped. A
            // child tag created with owner 0 reads: created with owner 0x00000000, expected
            // 0x40000010.
            const std::optional<int32_t> owner = l.owners[id - child_list_id];
            if (owner && *owner != owner_of(id))
                add(i, field_of_stream(id), std::string(link_stream_name(id)) + " created with owner " + hex(*owner) +
                                                ", expected " + hex(owner_of(id)));
        }
    }

    // A lone stream of a pair gives no role: whatever it says is ignored.
    void check_pairs(size_t i) {
        const joint_links& l = joints_[i].l;
        // k and 1 - k try each pair both ways round, so the problem lands on the stream that is
        // there and names the one that is absent. Both there or both absent reports nothing.
        const uint32_t pairs[][2] = {{child_tag_id, child_record_id}, {parent_tag_id, child_list_id}};
        for (const auto& pair : pairs)
            for (int k = 0; k < 2; ++k)
                if (l.stream(pair[k]) && !l.stream(pair[1 - k]))
                    add(i, field_of_stream(pair[k]), std::string("a ") + link_stream_name(pair[k]) + " without a " +
                                                         link_stream_name(pair[1 - k]) + " holds no role");
    }

    // Lookups by tag find one joint; with two carrying a tag, which one is
    // the host's choice. A child's tag is the number the shape had when the
    // role was given, and a copy is told apart by its new number.
    void check_tags(size_t i) {
        const decoded& d = joints_[i];
        if (d.parent_id) check_unique(i, link_field::parent_tag, "parent", parents_by_id_.at(*d.parent_id));
        if (d.child_id) check_unique(i, link_field::child_tag, "child", children_by_id_.at(*d.child_id));
        if (d.child_id && *d.child_id != d.l.number)
            add(i, link_field::child_tag, "child tag " + std::to_string(*d.child_id) + " is not the shape's number " +
                                              std::to_string(d.l.number));
    }

    void check_unique(size_t i, link_field f, const char* role, const std::vector<size_t>& carriers) {
        // The first carrier stays silent and the later ones each name it: carriers 2, 5 and 7 give
        // two problems, at 5 and 7, both pointing to 2.
        if (carriers.front() == i) return;
        add(i, f, std::string(role) + " tag " + std::to_string(*(f == link_field::parent_tag ? joints_[i].parent_id
                                                                                            : joints_[i].child_id)) +
                      " is carried by " + at(carriers.front()) + " too, and a lookup finds either");
    }

    void check_list(size_t i) {
        const decoded& d = joints_[i];
        if (!d.l.stream(child_list_id)) return;
        if (d.parent_role && d.list.empty() && level_ == strictness::as_left)
            add(i, link_field::child_list, "empty child list: the [parent] role outlived its last child");
        // Counts first, then reports at the first occurrence and sets the count to 0 so the rest
        // pass in silence: 7, 9, 7, 7 gives one problem, child 7 listed 3 times.
        std::map<int32_t, int> seen;
        for (int32_t c : d.list) ++seen[c];
        for (int32_t c : d.list) {
            const int times = seen[c];
            if (times < 2) continue;
            add(i, link_field::child_list, "child " + std::to_string(c) + " listed " + std::to_string(times) + " times");
            seen[c] = 0;
        }
    }

    void check_slots(size_t i) {
        const decoded& d = joints_[i];
        // A joint with neither child stream passes quietly; a torn or lone one has been reported
        // by check_streams or check_pairs already.
        if (!d.child_role || !d.child_id || !d.record) return;
        for (int slot = 0; slot < slot_count; ++slot) {
            const int32_t p = d.record->parents[slot];
            if (p == 0) continue;
            const std::string where =
                std::string("slot ") + static_cast<char>('A' + slot) + " names parent " + std::to_string(p);
            const auto found = parents_by_id_.find(p);
            if (found == parents_by_id_.end()) {
                // The allowance covers only an id with no carrier. A parent that is found must
                // list the child whatever allowed_ says.
                if (!allowed_.parents) add(i, link_field::parents, where + ", which no shape carries as its parent tag");
                continue;
            }
            // With a tag carried twice, each carrier has to list this child, as a lookup may reach
            // either. A carrier without a list stream has an empty list and is reported here too.
            for (size_t parent : found->second)
                if (!holds(joints_[parent].list, *d.child_id))
                    add(i, link_field::parents, where + " (" + at(parent) + "), whose child list lacks this child (" +
                                                    std::to_string(*d.child_id) + ")");
        }
    }

    // The way back from check_slots: from a parent's list to the children's slots. A link broken
    // on one side is seen only from the side that still names the other.
    void check_list_entries(size_t i) {
        const decoded& d = joints_[i];
        if (!d.parent_role || !d.parent_id) return;
        std::vector<int32_t> done;
        for (int32_t c : d.list) {
            if (holds(done, c)) continue;
            done.push_back(c);
            const auto found = children_by_id_.find(c);
            if (found == children_by_id_.end()) {
                if (!allowed_.children)
                    add(i, link_field::child_list, "child " + std::to_string(c) + ", which no shape carries as its child tag");
                continue;
            }
            for (size_t child : found->second) {
                const decoded& k = joints_[child];
                // A child whose record is torn or absent is passed over: its slots are unknown,
                // and check_streams or check_pairs reports it at that joint.
                if (k.record && !names(*k.record, *d.parent_id))
                    add(i, link_field::child_list, "child " + std::to_string(c) + " (" + at(child) +
                                                       ") names this parent (" + std::to_string(*d.parent_id) +
                                                       ") in no slot");
            }
        }
    }

    // Without the role there is nothing more to check than a mark that
    // claims it; true then.
    bool without_role(size_t i, bool holds_role, bool marked, const std::string& role) {
        if (holds_role) return false;
        if (marked)
            add(i, link_field::name,
                quoted(joints_[i].l.name) + " carries the mark \"[" + role + "]\" of a " + role +
                    " role it does not hold");
        return true;
    }

    void check_child_mark(size_t i) {
        const decoded& d = joints_[i];
        const std::string& name = d.l.name;
        if (without_role(i, d.child_role, has_child_mark(name), "child")) return;
        if (d.child_id && !shows_child_mark(name, *d.child_id)) {
            const std::string mark = "[child] " + std::to_string(*d.child_id);
            add(i, link_field::name, quoted(name) + " lacks the mark " + quoted(mark) + " of its child role");
        }
    }

    void check_parent_mark(size_t i) {
        const decoded& d = joints_[i];
        const std::string& name = d.l.name;
        if (without_role(i, d.parent_role, has_parent_mark(name), "parent")) return;
        // A parent without children, where that is the scene's own business,
        // may show the mark or not.
        if (d.list.empty() && level_ == strictness::readable) return;
        // Returns after this one problem; otherwise a name without the mark could be reported a
        // second time for the children it does not show.
        if (!has_parent_mark(name)) {
            add(i, link_field::name, quoted(name) + " lacks the mark \"[parent]\" of its parent role");
            return;
        }
        std::string missing;
        size_t count = 0;
        std::vector<int32_t> done;
        for (int32_t c : d.list) {
            // done keeps only ids found missing, so each is named once. A list of 4, 9, 4, 6 under
            // a mark that shows 9 gives: lacks the children 4, 6.
            if (holds(done, c) || parent_mark_shows(name, c)) continue;
            done.push_back(c);
            missing += (missing.empty() ? "" : ", ") + std::to_string(c);
            ++count;
        }
        if (count)
            add(i, link_field::name, "the mark \"[parent]\" of " + quoted(name) + " lacks the child" +
                                         (count == 1 ? " " : "ren ") + missing);
    }

    // A reference, so the view must outlive the checker; link_problems keeps the checker only for
    // one expression.
    const scene_view& view_;
    strictness level_;
    lost_ends allowed_;
    std::vector<decoded> joints_;
    // Tag id to positions in joints_, ascending. More than one position under an id means the tag
    // is carried more than once.
    std::map<int32_t, std::vector<size_t>> parents_by_id_, children_by_id_;
    std::vector<link_problem> out_;
};

} // namespace

std::vector<link_problem> link_problems(const scene_view& view, strictness level, lost_ends allowed) {
    return checker(view, level, allowed).run();
}

std::vector<std::string> link_problem_lines(const scene_view& view, strictness level, lost_ends allowed) {
    std::vector<std::string> out;
    for (const link_problem& p : link_problems(view, level, allowed))
        out.push_back(view.place(p.joint, p.field) + ": " + p.text);
    return out;
}

} // namespace tendrel

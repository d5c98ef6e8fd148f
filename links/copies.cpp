#include "links/copies.h"

#include <vector>

#include "host/host.h"
#include "host/shape.h"
#include "host/stream.h"
#include "links/linking.h"
#include "links/marks.h"
#include "links/records.h"
#include "links/unlinking.h"
#include "plugin/report.h"

namespace tendrel {

namespace {

constexpr int part_kind_not_visited = 1;

// The copy callback has a net of its own (its box), so a failure while
// reporting a failure is passed up to the next catch-all instead of being
// lost; at the top it ends the callback.
void report_up(shape& s, const char* line) {
    ref<host> h(s.host());
    if (h) h->print_message(line);
}

bool is_joint_kind(int kind) { return kind >= 2 && kind <= 9; }

// Parts other than kind 1 are walked; kind 1 hides everything below it.
bool walked(shape& s, int& kind) {
    if (s.type() != shape_type_part) return false;
    kind = s.part()->kind();
    return kind != part_kind_not_visited;
}

} // namespace

void shapes_copied(host& h, int count, shape* const* copies) {
    try {
        // Every copied parent is renewed before any copied child registers,
        // so the children's records already point to the new parent ids.
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < count; ++i)
                if (copies[i]) check_copied_shape(*copies[i], pass, count, copies);
    } catch (...) {
        report_failure_box(h, "Error occured in shapes_copied() of Tendrel");
    }
}

namespace {

// One shape of a copied tree whose children are being walked.
struct level {
    shape* node;
    int kind;
    shape* next;  // the next child to visit
    shape* end;
};

// Pushes s when the walk enters it: a part of a kind other than 1. Its
// children come from the host at once, as the visit of s begins with them.
bool enter(std::vector<level>& stack, shape& s) {
    int kind = 0;
    if (!walked(s, kind)) return false;
    stack.push_back(level{&s, kind, nullptr, nullptr});
    level& l = stack.back();
    l.next = s.first_child();
    l.end = s.children_end();
    return true;
}

// Children before their shape, in the host's order, calling done(shape,
// kind) for each walked shape. Iterative: shape trees nest as deep as the
// user makes them, far deeper than a stack of calls could follow. `current`
// names the shape whose visit is running, for the caller's report.
template <class Done>
void walk_copied_tree(shape& top, shape*& current, std::vector<level>& stack, Done done) {
    current = &top;
    if (!enter(stack, top)) return;
    while (!stack.empty()) {
        level& l = stack.back();
        current = l.node;
        if (l.next && l.next != l.end) {
            shape* c = l.next;
            current = c;
            if (enter(stack, *c)) continue;  // `l` is not used after this
            current = l.node;
            l.next = c->next_sibling();
            continue;
        }
        shape& s = *l.node;
        const int kind = l.kind;
        done(s, kind);
        stack.pop_back();
        if (!stack.empty()) {
            level& up = stack.back();
            current = up.node;
            up.next = s.next_sibling();
        }
    }
}

} // namespace

bool check_copied_shape(shape& s, int pass, int count, shape* const* copies) {
    std::vector<level> stack;
    shape* current = &s;
    try {
        walk_copied_tree(s, current, stack, [&](shape& joint, int kind) {
            if (!is_joint_kind(kind)) return;
            if (pass == 1) {
                ref<stream> record = open_link_stream(joint, child_record_id);
                ref<stream> tag = record ? open_link_stream(joint, child_tag_id) : ref<stream>();
                if (record && tag) regist_copied_child(joint);
            } else if (pass == 0) {
                ref<stream> tag = open_link_stream(joint, parent_tag_id);
                ref<stream> list = tag ? open_link_stream(joint, child_list_id) : ref<stream>();
                if (tag && list) regist_copied_parent(joint, count, copies, *tag);
            }
        });
        return true;
    } catch (...) {
        // Reported once, by the visit that failed; should its report fail
        // too, by the visit that holds it, up to the top of the tree and
        // then to the callback's box.
        std::vector<shape*> reporters{current};
        for (auto l = stack.rbegin(); l != stack.rend(); ++l)
            if (l->node != current) reporters.push_back(l->node);
        for (shape* r : reporters) {
            try {
                report_up(*r, "Error occurred in check_copied_shape() of Tendrel");
                return false;
            } catch (...) {
            }
        }
        throw;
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

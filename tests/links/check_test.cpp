// The link check of a whole scene: the cases where a scene a user wrote and
// a scene the plug-in left are judged alike, the few where they differ, and
// the places the problems are shown at.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "links/check.h"

namespace tendrel {
namespace {

// One joint as plain data. The streams hold raw bytes, so a case can give torn, missing or
// contradictory ones that the encoders would not produce together.
struct test_joint {
    std::string name;
    int32_t number;
    std::map<uint32_t, link_bytes> streams;
    std::map<uint32_t, int32_t> owners;  // where given; owner_of otherwise
};

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a field is added.
const char* field_name(link_field f) {
    switch (f) {
    case link_field::joint: return "joint";
    case link_field::name: return "name";
    case link_field::child_tag: return "child_tag";
    case link_field::child_record: return "child_record";
    case link_field::parents: return "parents";
    case link_field::formula: return "formula";
    case link_field::flags: return "flags";
    case link_field::parent_tag: return "parent_tag";
    case link_field::child_list: return "child_list";
    case link_field::parent_state: return "parent_state";
    }
    return "?";
}

// Presents a list of test joints as a scene. The list does not change after construction, which
// keeps the pointers given out by joint() valid as long as the view lives.
class test_view final : public scene_view {
public:
    explicit test_view(std::vector<test_joint> joints) : joints_(std::move(joints)) {}
    size_t joint_count() const override { return joints_.size(); }
    joint_links joint(size_t i) const override {
        joint_links l;
        l.name = joints_[i].name;
        l.number = joints_[i].number;
        for (const auto& [id, bytes] : joints_[i].streams) {
            // The stream ids are consecutive and start at child_list_id, so the difference is the
            // array index. An id below it would wrap around to a huge index. The pointer refers to
            // bytes stored in this view, not to a copy.
            l.streams[id - child_list_id] = &bytes;
            const auto owner = joints_[i].owners.find(id);
            // Without an entry in owners the stream gets the owner expected for its id, so only
            // cases that set one can report a wrong owner.
            l.owners[id - child_list_id] = owner == joints_[i].owners.end() ? owner_of(id) : owner->second;
        }
        return l;
    }
    std::string place(size_t i, link_field f) const override {
        // The first letter of the name stands for the joint, which gives places such as
        // P.child_list, or just P for the joint itself. Joints of one scene therefore need
        // different first letters for the expected lines to be unambiguous.
        return joints_[i].name.substr(0, 1) + (f == link_field::joint ? "" : std::string(".") + field_name(f));
    }

private:
    std::vector<test_joint> joints_;
};

// Puts the ids into the slots from A on and leaves the others as child_record makes them. A 0
// stands for an empty slot: {0, 1} leaves A empty and names parent 1 in B. The list must not be
// longer than the record's slots, as nothing checks the index.
child_record record_of(std::vector<int32_t> parents) {
    child_record r;
    for (size_t i = 0; i < parents.size(); ++i) r.parents[i] = parents[i];
    return r;
}

// Joint `name` (number = link id) as a [parent] of `children`.
test_joint parent(const std::string& name, int32_t number, std::vector<int32_t> children) {
    // The tag and the list agree with the number, and the empty last member leaves the owners at
    // their defaults. The name is taken as given, so the caller writes the mark to match, or not
    // to.
    return {name, number, {{parent_tag_id, encode_link_id(number)}, {child_list_id, encode_child_list(children)}}, {}};
}
// Joint `name` (number = link id) as a [child] of `parents` (slots A...).
test_joint child(const std::string& name, int32_t number, std::vector<int32_t> parents) {
    return {name, number, {{child_tag_id, encode_link_id(number)}, {child_record_id, encode_child_record(record_of(parents))}}, {}};
}
// Replaces the stream if the joint has one under this id and adds it otherwise. The joint is
// passed by value, so the change is made to the copy that is returned.
test_joint with(test_joint j, uint32_t id, link_bytes b) {
    j.streams[id] = std::move(b);
    return j;
}
test_joint without(test_joint j, uint32_t id) {
    // Erasing an id the joint does not have changes nothing.
    j.streams.erase(id);
    return j;
}
test_joint both(const std::string& name, int32_t number, std::vector<int32_t> children, std::vector<int32_t> parents) {
    test_joint j = child(name, number, parents);
    // The loop may run over a member of the temporary joint, because binding the range to a member
    // keeps the whole temporary alive until the loop ends. Parent and child streams have different
    // ids, so the merge overwrites nothing.
    for (auto& [id, b] : parent(name, number, children).streams) j.streams[id] = b;
    return j;
}

using lines = std::vector<std::string>;

// Each decided case, judged both ways. A difference between the two is a
// state the plug-in reads as meant but never leaves itself.
TEST(LinkCheck, DecidedCases) {
    // Only the empty child list differs between the two judgements: readable accepts it, as_left
    // reports both the list and the missing mark. A child may name the same parent in two slots
    // without a complaint, while a list that repeats a child gets one. The child tag is compared
    // with the shape's number; a parent tag that differs from it, as on Q, is reported only for
    // being carried twice.
    const struct {
        const char* what;
        std::vector<test_joint> joints;
        lines readable, as_left;
    } cases[] = {
        {"a linked pair", {parent("P[parent] 2", 1, {2}), child("C[child] 2", 2, {1})}, {}, {}},
        {"joints with both roles, marks in either order",
         {parent("P[parent] 2 4", 1, {2, 4}), both("C[parent] 3[child] 2", 2, {3}, {1}), child("G[child] 3", 3, {2}),
          both("D[child] 4[parent] 5", 4, {5}, {1}), child("E[child] 5", 5, {4})},
         {},
         {}},
        {"an empty child list, without a mark",
         {parent("P", 1, {})},
         {},
         {"P.child_list: empty child list: the [parent] role outlived its last child",
          "P.name: \"P\" lacks the mark \"[parent]\" of its parent role"}},
        {"a child listed twice",
         {parent("P[parent] 2 2", 1, {2, 2}), child("C[child] 2", 2, {1, 1})},
         {"P.child_list: child 2 listed 2 times"},
         {"P.child_list: child 2 listed 2 times"}},
        {"a child mark without the role, a parent mark without the role",
         {{"X[child] 5", 5, {}, {}}, {"Y[parent] 6", 6, {}, {}}},
         {"X.name: \"X[child] 5\" carries the mark \"[child]\" of a child role it does not hold",
          "Y.name: \"Y[parent] 6\" carries the mark \"[parent]\" of a parent role it does not hold"},
         {"X.name: \"X[child] 5\" carries the mark \"[child]\" of a child role it does not hold",
          "Y.name: \"Y[parent] 6\" carries the mark \"[parent]\" of a parent role it does not hold"}},
        {"two joints with one parent tag",
         {parent("P[parent] 3", 1, {3}), with(parent("Q[parent] 3", 2, {3}), parent_tag_id, encode_link_id(1)),
          child("C[child] 3", 3, {1})},
         {"Q.parent_tag: parent tag 1 is carried by P too, and a lookup finds either"},
         {"Q.parent_tag: parent tag 1 is carried by P too, and a lookup finds either"}},
        {"a child tag that is not the shape's number",
         {parent("P[parent] 2", 1, {2}), with(child("C[child] 2", 3, {1}), child_tag_id, encode_link_id(2))},
         {"C.child_tag: child tag 2 is not the shape's number 3"},
         {"C.child_tag: child tag 2 is not the shape's number 3"}},
        {"a list naming a child that does not name the parent",
         {parent("P[parent] 2", 1, {2}), child("C[child] 2", 2, {})},
         {"P.child_list: child 2 (C) names this parent (1) in no slot"},
         {"P.child_list: child 2 (C) names this parent (1) in no slot"}},
        {"a slot naming a parent whose list lacks the child",
         {parent("P[parent] 3", 1, {3}), child("C[child] 2", 2, {0, 1}), child("D[child] 3", 3, {1})},
         {"C.parents: slot B names parent 1 (P), whose child list lacks this child (2)"},
         {"C.parents: slot B names parent 1 (P), whose child list lacks this child (2)"}},
        {"half roles",
         {without(child("C", 2, {}), child_record_id), without(parent("P", 1, {}), parent_tag_id)},
         {"C.child_tag: a child tag without a child record holds no role",
          "P.child_list: a child list without a parent tag holds no role"},
         {"C.child_tag: a child tag without a child record holds no role",
          "P.child_list: a child list without a parent tag holds no role"}},
        {"tags made with the wrong owner",
         {{"P[parent] 2", 1, parent("P", 1, {2}).streams, {{parent_tag_id, 0}, {child_list_id, 0x40000010}}},
          child("C[child] 2", 2, {1})},
         {"P.child_list: child list created with owner 0x40000010, expected 0x00000000",
          "P.parent_tag: parent tag created with owner 0x00000000, expected 0x40000010"},
         {"P.child_list: child list created with owner 0x40000010, expected 0x00000000",
          "P.parent_tag: parent tag created with owner 0x00000000, expected 0x40000010"}},
        {"a torn record: no slot is judged",
         {with(child("C[child] 2", 2, {7}), child_record_id, link_bytes(30, 0))},
         {"C.child_record: child record says its formula has 0 bytes, and 2 bytes follow"},
         {"C.child_record: child record says its formula has 0 bytes, and 2 bytes follow"}},
        {"names that lack ids",
         {parent("P[parent] 2", 1, {2, 3, 4}), child("C", 2, {1}), child("D[child] 33", 3, {1}),
          child("E[child] 4[parent] 3", 4, {1})},
         {"P.name: the mark \"[parent]\" of \"P[parent] 2\" lacks the children 3, 4",
          "C.name: \"C\" lacks the mark \"[child] 2\" of its child role",
          "D.name: \"D[child] 33\" lacks the mark \"[child] 3\" of its child role",
          "E.name: \"E[child] 4[parent] 3\" carries the mark \"[parent]\" of a parent role it does not hold"},
         {"P.name: the mark \"[parent]\" of \"P[parent] 2\" lacks the children 3, 4",
          "C.name: \"C\" lacks the mark \"[child] 2\" of its child role",
          "D.name: \"D[child] 33\" lacks the mark \"[child] 3\" of its child role",
          "E.name: \"E[child] 4[parent] 3\" carries the mark \"[parent]\" of a parent role it does not hold"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two rows depend on exact numbers. The torn record has 30 bytes: flags, five parent ids
        // and the formula length take 28, so a length of 0 leaves 2 over. In the row of names, ids
        // are compared as whole numbers, so the 33 in D's name does not count as 3.
        const test_view view(c.joints);
        // The whole list is compared, so an extra line, a missing one or another order fails as
        // well as a wrong text.
        EXPECT_EQ(link_problem_lines(view, strictness::readable), c.readable);
        EXPECT_EQ(link_problem_lines(view, strictness::as_left), c.as_left);
    }
}

// Ends whose joint is gone are problems unless allowed, each on its own;
// problems come joint by joint.
TEST(LinkCheck, LostEnds) {
    // Child 9 and parent 8 exist nowhere, while 1 and 2 name each other properly. P's mark lists
    // the 9 too, so its name gives no further line.
    const test_view view({parent("P[parent] 2 9", 1, {2, 9}), child("C[child] 2", 2, {1, 8})});
    const std::string lost_parent = "C.parents: slot B names parent 8, which no shape carries as its parent tag";
    const std::string lost_child = "P.child_list: child 9, which no shape carries as its child tag";
    EXPECT_EQ(link_problem_lines(view, strictness::as_left), (lines{lost_child, lost_parent}));
    // The last argument says which lost ends are accepted; left out, as above, it accepts neither.
    // Accepting lost parents drops only C's line, and the next check drops only P's.
    EXPECT_EQ(link_problem_lines(view, strictness::as_left, {.parents = true}), lines{lost_child});
    EXPECT_EQ(link_problem_lines(view, strictness::as_left, {.children = true}), lines{lost_parent});
    EXPECT_EQ(link_problem_lines(view, strictness::readable, {.parents = true, .children = true}), lines{});
}

// Problems keep their joint and field, for a reader that shows them its own way.
TEST(LinkCheck, ProblemsNameTheirField) {
    // Slot B's parent 7 is the one fault in this scene, so exactly one problem is expected.
    const test_view view({parent("P[parent] 2", 1, {2}), child("C[child] 2", 2, {1, 7})});
    const std::vector<link_problem> p = link_problems(view, strictness::readable);
    // An assertion rather than an expectation, as the checks below read p[0] and must not run on
    // an empty list.
    ASSERT_EQ(p.size(), 1u);
    // The joint is given by its index in the view, where C is second, not by its link number 2.
    EXPECT_EQ(p[0].joint, 1u);
    EXPECT_EQ(p[0].field, link_field::parents);
    // The parent slots are stored inside the child record, so a problem with a slot leads to that
    // stream.
    EXPECT_EQ(stream_of(p[0].field), child_record_id);
    EXPECT_EQ(field_of_stream(child_list_id), link_field::child_list);
    // The name is not kept in a link stream, and 0 says so; a reader has to handle it before using
    // the result as a stream id.
    EXPECT_EQ(stream_of(link_field::name), 0u);
}

} // namespace
} // namespace tendrel

// Copied shapes: the copies get link ids of their own and are re-linked,
// parents first. Every scenario checks the streams and names of copies and
// sources, the link invariants of the whole scene, and that moving each
// parent moves exactly the children its list names.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "evaluation/propagation.h"
#include "links/copies.h"
#include "tests/support/fixture.h"
#include "tests/support/invariants.h"

namespace tendrel::test {
namespace {

constexpr const char* check_line = "Error occurred in check_copied_shape() of Tendrel";
constexpr const char* parent_line = "Error occurred in regist_copied_parent() of Tendrel.";
constexpr const char* child_line = "Error occurred in regist_copied_child() of Tendrel.";
constexpr const char* copied_box = "Error occured in shapes_copied() of Tendrel";

// Names, stream bytes and owners of every shape, by number.
using shape_state = std::tuple<std::string, std::map<uint32_t, std::vector<uint8_t>>, std::map<uint32_t, int32_t>>;
using scene_state = std::map<int32_t, shape_state>;

shape_state state_of(const sim_shape& s) {
    std::map<uint32_t, int32_t> owners;
    for (const auto& [id, bytes] : s.streams()) owners[id] = s.stream_owner(id);
    return {s.name_utf8(), s.streams(), owners};
}

scene_state states(const std::vector<sim_shape*>& shapes) {
    scene_state out;
    for (sim_shape* s : shapes) out[s->num] = state_of(*s);
    return out;
}

scene_state state_of(scene& sc) { return states(sc.all_shapes()); }

bool is_parent_joint(const sim_shape& s) { return s.has_stream(parent_tag_id) && s.has_stream(child_list_id); }

// The joints a parent's list reaches, through chains of children.
std::set<const sim_shape*> reached(scene& sc, const sim_shape& parent) {
    std::set<const sim_shape*> out;
    std::vector<const sim_shape*> todo{&parent};
    while (!todo.empty()) {
        const sim_shape* p = todo.back();
        todo.pop_back();
        for (int32_t id : child_list_of(*p))
            for (sim_shape* c : sc.all_shapes())
                if (c->has_stream(child_record_id) && tag_of(*c, child_tag_id) == id && c != &parent && out.insert(c).second)
                    if (is_parent_joint(*c)) todo.push_back(c);
    }
    return out;
}

std::string names(const std::set<const sim_shape*>& shapes) {
    std::string out;
    for (const sim_shape* s : shapes) out += "\"" + s->name_utf8() + "\" #" + std::to_string(s->num) + " ";
    return out;
}

// Moves each parent alone (every child here computes "A" from its one
// parent) and compares the joints that follow with the ones its list names.
void expect_each_parent_moves_its_children(scene& sc) {
    for (sim_shape* p : sc.all_joints()) {
        if (!is_parent_joint(*p)) continue;
        SCOPED_TRACE("moving " + p->name_utf8() + " #" + std::to_string(p->num));
        for (sim_shape* j : sc.all_joints()) {
            j->joint->value = 0;
            j->remove_stream(parent_state_id);
        }
        p->joint->value = 42;
        propagate_to_children(*p, sc, false);
        std::set<const sim_shape*> moved;
        for (sim_shape* j : sc.all_joints())
            if (j != p && j->joint->value != 0) moved.insert(j);
        EXPECT_EQ(names(moved), names(reached(sc, *p)));
    }
    EXPECT_TRUE(sc.messages().empty()) << ::testing::PrintToString(sc.messages());
}

// The boxes shown, in order.
std::vector<std::string> boxes(const scene& sc) {
    std::vector<std::string> out;
    for (const sim::event& e : sc.events)
        if (e.kind == sim::event::notice || e.kind == sim::event::question) out.push_back(e.text);
    return out;
}

void copied(scene& sc, const std::vector<sim_shape*>& entries) {
    std::vector<shape*> list(entries.begin(), entries.end());
    shapes_copied(sc, static_cast<int>(list.size()), list.data());
}

record slot_a(int32_t parent, std::string formula = "A") { return record{initial_child_flags, {parent, 0, 0, 0, 0}, formula}; }

class Copies : public scene_test {
protected:
    // Arm (3) holds Hand (5) and Foot (6) below it and is their parent.
    void arm_family() {
        arm = &sc.add_joint("Arm", 3);
        hand = &sc.add_joint("Hand", 5, 2, arm);
        foot = &sc.add_joint("Foot", 6, 2, arm);
        link(*arm, *hand, 0);
        link(*arm, *foot, 0);
    }
    sim_shape* arm = nullptr;
    sim_shape* hand = nullptr;
    sim_shape* foot = nullptr;
};

// A parent with all its children: a second family that moves on its own.
// The formula is copied as stored, zero byte and length included.
TEST_F(Copies, ParentWithAllChildren) {
    arm_family();
    set_formula(*foot, std::string("A\0B", 3));
    const scene_state sources = state_of(sc);
    const auto tops = sc.copy({arm});
    ASSERT_EQ(tops.size(), 1u);
    sim_shape& arm2 = *tops[0];
    sim_shape& hand2 = *arm2.children[0];
    sim_shape& foot2 = *arm2.children[1];
    ASSERT_EQ(std::vector<int32_t>({arm2.num, hand2.num, foot2.num}), (std::vector<int32_t>{7, 8, 9}));

    copied(sc, tops);
    EXPECT_EQ(states({arm, hand, foot}), sources);
    EXPECT_EQ(arm2.name_utf8(), "Arm[parent] 8 9");
    EXPECT_EQ(tag_of(arm2, parent_tag_id), 7);
    EXPECT_EQ(child_list_of(arm2), (std::vector<int32_t>{8, 9}));
    EXPECT_EQ(hand2.name_utf8(), "Hand[child] 8");
    EXPECT_EQ(tag_of(hand2, child_tag_id), 8);
    EXPECT_EQ(record_of(hand2), slot_a(7));
    EXPECT_EQ(foot2.name_utf8(), "Foot[child] 9");
    EXPECT_EQ(record_of(foot2), slot_a(7, std::string("A\0B", 3)));
    EXPECT_TRUE(boxes(sc).empty());
    sc.events.clear();
    EXPECT_LINKS_CONSISTENT(sc);
    expect_each_parent_moves_its_children(sc);
}

// Only a child: the copy joins the source parent, which drives both.
TEST_F(Copies, OnlyChild) {
    arm_family();
    const scene_state before = state_of(sc);
    const auto tops = sc.copy({hand});
    sim_shape& hand2 = *tops[0];
    copied(sc, tops);

    EXPECT_EQ(hand2.name_utf8(), "Hand[child] 7");
    EXPECT_EQ(tag_of(hand2, child_tag_id), 7);
    EXPECT_EQ(record_of(hand2), slot_a(3));
    EXPECT_EQ(child_list_of(*arm), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(arm->name_utf8(), "Arm[parent] 5 6 7");
    scene_state children_before = before;
    children_before.erase(3);
    EXPECT_EQ(states({hand, foot}), children_before);
    EXPECT_LINKS_CONSISTENT(sc);
    expect_each_parent_moves_its_children(sc);
}

// A parent list with bytes after its last whole id (the plug-in reads past
// them): the copied child enters a whole list, not one the bytes tear.
TEST_F(Copies, OnlyChildOfAListWithTrailingBytes) {
    arm_family();
    std::vector<uint8_t> list = arm->streams().at(child_list_id);
    list.insert(list.end(), {0x58, 0x00, 0x40});
    arm->put_stream(child_list_id, list, arm->stream_owner(child_list_id));
    const auto tops = sc.copy({hand});
    copied(sc, tops);

    EXPECT_EQ(arm->streams().at(child_list_id), encode_child_list({5, 6, 7}));
    EXPECT_EQ(arm->name_utf8(), "Arm[parent] 5 6 7");
    EXPECT_LINKS_CONSISTENT(sc);
}

// Only a parent: the copy took over no child and becomes a normal joint,
// without a box; its parent_state_id stays as copied.
TEST_F(Copies, OnlyParent) {
    arm = &sc.add_joint("Arm", 3);
    hand = &sc.add_joint("Hand", 5);
    foot = &sc.add_joint("Foot", 6);
    link(*arm, *hand, 0);
    link(*arm, *foot, 0);
    put_parent_state(*arm, 1.0f, 0);
    const scene_state sources = state_of(sc);
    const auto tops = sc.copy({arm});
    sim_shape& arm2 = *tops[0];
    copied(sc, tops);

    EXPECT_EQ(states({arm, hand, foot}), sources);
    EXPECT_EQ(arm2.name_utf8(), "Arm");
    EXPECT_FALSE(arm2.has_stream(parent_tag_id));
    EXPECT_FALSE(arm2.has_stream(child_list_id));
    EXPECT_TRUE(arm2.has_stream(parent_state_id));
    EXPECT_TRUE(sc.events.empty());
    EXPECT_LINKS_CONSISTENT(sc);
    expect_each_parent_moves_its_children(sc);
}

// A parent with one of its two children: the copy's name keeps the id of
// the child left behind, loses the copied child's old id, gains its new one.
TEST_F(Copies, ParentWithOneOfTwoChildren) {
    arm = &sc.add_joint("Arm", 3);
    hand = &sc.add_joint("Hand", 5, 2, arm);
    foot = &sc.add_joint("Foot", 6);
    link(*arm, *hand, 0);
    link(*arm, *foot, 0);
    const scene_state sources = state_of(sc);
    const auto tops = sc.copy({arm});
    sim_shape& arm2 = *tops[0];
    sim_shape& hand2 = *arm2.children[0];
    copied(sc, tops);

    EXPECT_EQ(states({arm, hand, foot}), sources);
    EXPECT_EQ(arm2.name_utf8(), "Arm[parent] 6 8");
    EXPECT_EQ(child_list_of(arm2), std::vector<int32_t>{8});
    EXPECT_EQ(tag_of(arm2, parent_tag_id), 7);
    EXPECT_EQ(hand2.name_utf8(), "Hand[child] 8");
    EXPECT_EQ(record_of(hand2), slot_a(7));
    // The diagnostic lines of the id cut go to the message window.
    EXPECT_EQ(sc.messages(),
              (std::vector<std::string>{"Arm[parent] 5 6", "", "[parent] 5 6", " 5 6"}));
    sc.events.clear();
    EXPECT_LINKS_CONSISTENT(sc);
    expect_each_parent_moves_its_children(sc);
}

// The copied child's old id is cut from the copy's parent mark only: the
// user's own "12" before the mark stays, and so do the ids 123 and 1234.
TEST_F(Copies, CopiedChildIdCutFromTheParentMarkOnly) {
    sim_shape& leg = sc.add_joint("Leg 12", 3);
    sim_shape& knee = sc.add_joint("Knee", 12, 2, &leg);
    sim_shape& hip = sc.add_joint("Hip", 123);
    sim_shape& toe = sc.add_joint("Toe", 1234);
    link(leg, hip, 0);
    link(leg, knee, 0);
    link(leg, toe, 0);
    ASSERT_EQ(leg.name_utf8(), "Leg 12[parent] 123 12 1234");
    const scene_state sources = state_of(sc);
    const auto tops = sc.copy({&leg});
    sim_shape& leg2 = *tops[0];
    sim_shape& knee2 = *leg2.children[0];
    copied(sc, tops);

    EXPECT_EQ(states({&leg, &knee, &hip, &toe}), sources);
    EXPECT_EQ(leg2.name_utf8(), "Leg 12[parent] 123 1234 " + std::to_string(knee2.num));
    EXPECT_EQ(child_list_of(leg2), std::vector<int32_t>{knee2.num});
    sc.events.clear();
    EXPECT_LINKS_CONSISTENT(sc);
}

// A child copied as an entry before its parent's copy, neither below the
// other: every parent is renewed before any child registers, so the child
// joins the copied parent, not the source.
TEST_F(Copies, ChildEntryBeforeItsParent) {
    arm = &sc.add_joint("Arm", 3);
    hand = &sc.add_joint("Hand", 5);
    link(*arm, *hand, 0);
    const scene_state sources = state_of(sc);
    const auto tops = sc.copy({hand, arm});
    sim_shape& hand2 = *tops[0];
    sim_shape& arm2 = *tops[1];
    copied(sc, tops);

    EXPECT_EQ(states({arm, hand}), sources);
    EXPECT_EQ(record_of(hand2), slot_a(arm2.num));
    EXPECT_EQ(child_list_of(arm2), std::vector<int32_t>{hand2.num});
    EXPECT_EQ(arm2.name_utf8(), "Arm[parent] " + std::to_string(hand2.num));
    sc.events.clear();
    EXPECT_LINKS_CONSISTENT(sc);
    expect_each_parent_moves_its_children(sc);
}

// Arm -> Elbow -> Hand nested in the tree, copied from Arm.
class CopiedChain : public scene_test {
protected:
    void build(scene& s) {
        sim_shape& a = s.add_joint("Arm", 3);
        sim_shape& e = s.add_joint("Elbow", 8, 2, &a);
        sim_shape& h = s.add_joint("Hand", 9, 2, &e);
        link(a, e, 0);
        link(e, h, 0);
    }
};

// A joint that is parent and child, copied with its parent: re-pointed and
// re-tagged in pass 0, registered with the copied parent in pass 1.
TEST_F(CopiedChain, ParentAndChildCopiedWithItsParent) {
    build(sc);
    sim_shape& arm = *sc.by_number(3);
    ASSERT_EQ(sc.by_number(8)->name_utf8(), "Elbow[child] 8[parent] 9");
    const scene_state sources = state_of(sc);
    const auto tops = sc.copy({&arm});
    sim_shape& arm2 = *tops[0];
    sim_shape& elbow2 = *arm2.children[0];
    sim_shape& hand2 = *elbow2.children[0];
    ASSERT_EQ(std::vector<int32_t>({arm2.num, elbow2.num, hand2.num}), (std::vector<int32_t>{10, 11, 12}));
    copied(sc, tops);

    EXPECT_EQ(states({&arm, sc.by_number(8), sc.by_number(9)}), sources);
    EXPECT_EQ(arm2.name_utf8(), "Arm[parent] 11");
    EXPECT_EQ(tag_of(arm2, parent_tag_id), 10);
    EXPECT_EQ(child_list_of(arm2), std::vector<int32_t>{11});
    EXPECT_EQ(elbow2.name_utf8(), "Elbow[child] 11[parent] 12");
    EXPECT_EQ(tag_of(elbow2, child_tag_id), 11);
    EXPECT_EQ(tag_of(elbow2, parent_tag_id), 11);
    EXPECT_EQ(child_list_of(elbow2), std::vector<int32_t>{12});
    EXPECT_EQ(record_of(elbow2), slot_a(10));
    EXPECT_EQ(hand2.name_utf8(), "Hand[child] 12");
    EXPECT_EQ(record_of(hand2), slot_a(11));
    EXPECT_TRUE(boxes(sc).empty());
    sc.events.clear();
    EXPECT_LINKS_CONSISTENT(sc);
    expect_each_parent_moves_its_children(sc);
}

// A shape that is an entry and also lies below another entry is handled
// again; the second handling changes no stream and no name, in either order.
TEST_F(CopiedChain, EntryBelowAnotherEntry) {
    scene once;
    build(once);
    copied(once, once.copy({once.by_number(3)}));
    const scene_state expected = state_of(once);

    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "deepest first" : "top first");
        scene twice;
        build(twice);
        std::vector<sim_shape*> entries = sim::in_tree_order(twice.copy({twice.by_number(3)}));
        ASSERT_EQ(entries.size(), 3u);
        if (reversed) std::reverse(entries.begin(), entries.end());
        copied(twice, entries);
        EXPECT_EQ(state_of(twice), expected);
        EXPECT_TRUE(boxes(twice).empty());
        EXPECT_LINKS_CONSISTENT(twice);
        expect_clean(twice);
    }
    expect_clean(once);
}

// Two copies of one parent in one operation: the first reached takes over
// every copied child, the second returns to a normal joint.
TEST_F(Copies, TwoCopiesOfOneParent) {
    arm_family();
    const scene_state sources = state_of(sc);
    const auto tops = sc.copy({arm, arm});
    ASSERT_EQ(tops.size(), 2u);
    sim_shape& first = *tops[0];
    sim_shape& second = *tops[1];
    ASSERT_EQ(std::vector<int32_t>({first.num, second.num}), (std::vector<int32_t>{7, 10}));
    copied(sc, tops);

    EXPECT_EQ(states({arm, hand, foot}), sources);
    EXPECT_EQ(first.name_utf8(), "Arm[parent] 8 9 11 12");
    EXPECT_EQ(child_list_of(first), (std::vector<int32_t>{8, 9, 11, 12}));
    EXPECT_EQ(second.name_utf8(), "Arm");
    EXPECT_FALSE(second.has_stream(parent_tag_id));
    EXPECT_FALSE(second.has_stream(child_list_id));
    for (sim_shape* c : {second.children[0], second.children[1]}) {
        EXPECT_EQ(record_of(*c), slot_a(7));
        EXPECT_EQ(c->name_utf8(), (c == second.children[0] ? "Hand[child] " : "Foot[child] ") + std::to_string(c->num));
    }
    EXPECT_TRUE(boxes(sc).empty());
    sc.events.clear();
    EXPECT_LINKS_CONSISTENT(sc);
    expect_each_parent_moves_its_children(sc);
}

// A stored parent id 0 is not handled as a parent, and a child's empty
// slots find nothing even where a joint carries the tag 0.
TEST_F(Copies, StoredParentIdZero) {
    arm = &sc.add_joint("Arm[parent] 5", 3);
    put_parent_tag(*arm, 0);
    put_child_list(*arm, {5});
    hand = &sc.add_joint("Hand[child] 5", 5, 2, arm);
    put_child_tag(*hand, 5);
    put_child_record(*hand, record{});
    const scene_state sources = state_of(sc);
    const auto tops = sc.copy({arm});
    sim_shape& arm2 = *tops[0];
    sim_shape& hand2 = *arm2.children[0];
    copied(sc, tops);

    EXPECT_EQ(states({arm, hand}), sources);
    EXPECT_EQ(state_of(arm2), sources.at(3));
    EXPECT_EQ(hand2.name_utf8(), "Hand[child] 7");
    EXPECT_EQ(tag_of(hand2, child_tag_id), 7);
    EXPECT_EQ(record_of(hand2), record{});
    EXPECT_TRUE(sc.events.empty());
}

// A part of kind 1 hides everything below it, from the copy handling and
// from a copied parent's walk alike.
TEST_F(Copies, PartOfKindOne) {
    arm = &sc.add_joint("Arm", 3);
    sim_shape& group = sc.add_shape("Group", 2, shape_type_part, 1, false, arm);
    hand = &sc.add_joint("Hand", 5, 2, &group);
    link(*arm, *hand, 0);
    const scene_state sources = state_of(sc);

    const auto group_copy = sc.copy({&group});
    copied(sc, group_copy);
    for (sim_shape* c : sim::in_tree_order(group_copy)) {
        SCOPED_TRACE(c->name_utf8());
        EXPECT_EQ(state_of(*c), sources.at(c == group_copy[0] ? 2 : 5));
    }
    EXPECT_EQ(states({arm, &group, hand}), sources);

    const auto arm_copy = sc.copy({arm});
    copied(sc, arm_copy);
    sim_shape& arm2 = *arm_copy[0];
    EXPECT_EQ(arm2.name_utf8(), "Arm");
    EXPECT_FALSE(arm2.has_stream(parent_tag_id));
    sim_shape& hand2 = *arm2.children[0]->children[0];
    EXPECT_EQ(state_of(hand2), sources.at(5));
    EXPECT_TRUE(sc.events.empty());
}

// Through the component, as the host reports a copy.
class CopiesLinked : public linked_test {};

TEST_F(CopiesLinked, ThroughTheComponent) {
    sim_shape& a = sc.add_joint("Arm", 3);
    sim_shape& h = sc.add_joint("Hand", 5, 2, &a);
    link(a, h, 0);
    const auto tops = sc.copy({&a});
    plugin->copied(tops);
    EXPECT_EQ(tops[0]->name_utf8(), "Arm[parent] 7");
    EXPECT_EQ(tops[0]->children[0]->name_utf8(), "Hand[child] 7");
    EXPECT_LINKS_CONSISTENT(sc);
}

// A part that fails wherever it is asked, the report of its own failure
// included: the one way a failure can leave check_copied_shape.
class failing_part final : public part {
public:
    explicit failing_part(sim_shape& s, bool report_fails) : s_(s), report_fails_(report_fails) {}
    tendrel::host* do_host() override {
        if (report_fails_) throw sim::host_failure("no host");
        return s_.host();
    }
    int do_type() override { throw sim::host_failure("no type"); }
    tendrel::part* do_part() override { return this; }
    int32_t do_number() override { return s_.number(); }
    const char* do_name() override { return s_.name(); }
    void do_set_name(const char* text) override { s_.set_name(text); }
    shape* do_first_child() override { return s_.first_child(); }
    shape* do_children_end() override { return s_.children_end(); }
    shape* do_next_sibling() override { return s_.next_sibling(); }
    stream* do_open_stream(uint32_t id) override { return s_.open_stream(id); }
    stream* do_create_stream(uint32_t id, int32_t owner) override { return s_.create_stream(id, owner); }
    void do_delete_stream(uint32_t id) override { s_.delete_stream(id); }
    tendrel::motion* do_motion() override { return s_.motion(); }
    void do_global_matrix(float out[16]) override { s_.global_matrix(out); }
    void do_local_matrix(float out[16]) override { s_.local_matrix(out); }
    void* do_destroy(unsigned) override { return this; }
    int do_kind() override { return s_.kind(); }
    void do_transformation(float out[16]) override { s_.transformation(out); }

private:
    sim_shape& s_;
    bool report_fails_;
};

// A failure that escapes pass 0 ends the callback with its box: the entries
// before it had pass 0, no entry gets pass 1.
TEST_F(Copies, FailureEscapingPassZero) {
    arm_family();
    sim_shape& other = sc.add_joint("Other", 4);
    const auto tops = sc.copy({hand, &other});
    const scene_state copies_before = states(tops);
    failing_part broken(*tops[1], true);
    const std::vector<shape*> entries{tops[0], &broken};
    shapes_copied(sc, 2, entries.data());

    EXPECT_EQ(boxes(sc), std::vector<std::string>{copied_box});
    EXPECT_TRUE(sc.messages().empty());
    EXPECT_EQ(states(tops), copies_before);
    EXPECT_EQ(child_list_of(*arm), (std::vector<int32_t>{5, 6}));
}

// check_copied_shape's own line: a copy the host fails to walk is left as
// the host copied it, every entry of it, so that no copied child joins a
// source parent whose copy the walk missed.
TEST_F(Copies, CheckCopiedShapeFailing) {
    arm_family();
    sim_shape& other = sc.add_joint("Other", 4);
    const auto tops = sc.copy({&other, hand});
    const scene_state before = state_of(sc);
    failing_part broken(*tops[0], false);
    const std::vector<shape*> entries{&broken, tops[1]};
    shapes_copied(sc, 2, entries.data());

    EXPECT_EQ(sc.messages(), std::vector<std::string>{check_line});
    EXPECT_TRUE(boxes(sc).empty());
    EXPECT_EQ(state_of(sc), before);
}

// A copied child whose record ends early stands in the walk of every copied
// parent: each keeps what it had (its line), and the copied children stay
// as copied, the damaged one too, since its slots cannot be followed.
TEST_F(Copies, RecordEndingEarly) {
    arm_family();
    const auto tops = sc.copy({arm});
    tops[0]->children[1]->put_stream(child_record_id, record_cut(record{}, 4));  // the flags alone
    const scene_state before = state_of(sc);
    copied(sc, tops);

    EXPECT_EQ(sc.messages(), std::vector<std::string>{parent_line});
    EXPECT_TRUE(boxes(sc).empty());
    EXPECT_EQ(state_of(sc), before);
}

// The host failing while pass 0 reads a copied child's record or tag: the
// copied parents' operation reports it, as it does for a record that ends
// early, whichever call of the reading fails.
TEST(CopiesFailures, HostFailingWhileACopiedChildIsRead) {
    // Arm (3) holds Hand (5); the copy of Arm is handled. The first call of
    // the operation is the copied Hand's.
    const auto copy_arm = [](scene& s, long fail_at, const char* operation, long& first) {
        sim_shape& arm = s.add_joint("Arm", 3);
        link(arm, s.add_joint("Hand", 5, 2, &arm), 0);
        std::vector<sim_shape*> tops = s.copy({&arm});
        std::vector<shape*> list(tops.begin(), tops.end());
        s.host_calls = 0;
        s.fail_at = fail_at;
        s.on_call = [&first, operation](long n, const char* what) {
            if (first == 0 && std::string(what) == operation) first = n;
        };
        shapes_copied(s, 1, list.data());
    };
    for (const char* operation : {"stream::size", "stream::read_int32", "stream::read_char"}) {
        SCOPED_TRACE(operation);
        long first = 0;
        {
            scene clean;
            copy_arm(clean, 0, operation, first);
        }
        ASSERT_GT(first, 0);
        scene s;
        long unused = 0;
        copy_arm(s, first, operation, unused);
        EXPECT_TRUE(s.injected);
        EXPECT_EQ(s.messages(), std::vector<std::string>{parent_line});
        EXPECT_TRUE(boxes(s).empty());
        expect_clean(s);
    }
}

// P drives C; the host copies [P, C] as two entries, and one of the calls
// that walk or read the copied C fails. The copied child never joins the
// source parent: the take-over stops, P' and C' stay as the host copied
// them, the source family is unchanged, and one line says so.
TEST(CopiesFailures, CopiedChildHiddenByAFailingHost) {
    const auto build = [](scene& s) {
        sim_shape& p = s.add_joint("P", 10);
        sim_shape& c = s.add_joint("C", 20);
        link(p, c, 0);
        set_formula(c, "A*2+Ax+X");
        return s.copy({&p, &c});
    };
    // The calls of C' in a clean run, by operation and occurrence: C' is
    // the second entry, so its walk's calls are the second of each.
    struct row {
        const char* operation;
        int occurrence;  // of that operation in the run, from 1
    };
    const row rows[] = {{"shape::type", 2},         {"shape::part", 2},         {"part::kind", 2},
                        {"shape::first_child", 2},  {"shape::children_end", 2}, {"stream::read_int32", 1},
                        {"stream::read_int32", 2},  {"stream::read_int32", 3}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.operation) + " #" + std::to_string(r.occurrence));
        long at = 0;
        {
            scene clean;
            const auto tops = build(clean);
            int seen = 0;
            clean.host_calls = 0;
            clean.on_call = [&](long n, const char* what) {
                if (std::string(what) == r.operation && ++seen == r.occurrence && at == 0) at = n;
            };
            copied(clean, tops);
        }
        ASSERT_GT(at, 0);
        scene sc;
        const auto tops = build(sc);
        const scene_state before = state_of(sc);
        sc.host_calls = 0;
        sc.fail_at = at;
        copied(sc, tops);
        EXPECT_TRUE(sc.injected);
        EXPECT_EQ(sc.messages().size(), 1u) << ::testing::PrintToString(sc.messages());
        // The source family as it was; the copies as copied, or a family
        // of their own.
        for (int32_t n : {10, 20}) EXPECT_EQ(state_of(*sc.by_number(n)), before.at(n)) << "source #" << n;
        sim_shape& p2 = *tops[0];
        sim_shape& c2 = *tops[1];
        if (state_of(c2) != before.at(c2.num)) {
            EXPECT_EQ(record_of(c2)->parents[0], p2.num);
            EXPECT_EQ(child_list_of(p2), std::vector<int32_t>{c2.num});
        } else {
            EXPECT_EQ(state_of(p2), before.at(p2.num));
        }
        expect_clean(sc);
    }
}

// A copied parent whose tag ends early: its line, and the copied family
// stays as the host copied it; its copied children never join the source
// parent, whose family is unchanged.
TEST_F(Copies, ParentTagEndingEarly) {
    arm_family();
    const auto tops = sc.copy({arm});
    sim_shape& arm2 = *tops[0];
    arm2.put_stream(parent_tag_id, {3, 0}, tag_owner);
    const scene_state before = state_of(sc);
    copied(sc, tops);

    EXPECT_EQ(sc.messages(), std::vector<std::string>{parent_line});
    EXPECT_EQ(state_of(sc), before);
}

// Every host call of a whole copy failing in turn: the scene stays clean,
// only the copy's own lines are printed, and the source family is never
// touched.
TEST(CopiesFailures, EachHostCall) {
    scene_state sources;
    const long runs = for_each_host_failure(
        [&](scene& sc) {
            sim_shape& a = sc.add_joint("Arm", 3);
            sim_shape& e = sc.add_joint("Elbow", 8, 2, &a);
            sim_shape& h = sc.add_joint("Hand", 9, 2, &e);
            sim_shape& f = sc.add_joint("Foot", 4);
            link(a, e, 0);
            link(e, h, 0);
            link(a, f, 0);
            sources = state_of(sc);
            sc.copy({&a});
        },
        [](scene& sc) {
            std::vector<shape*> list{sc.by_number(10)};
            shapes_copied(sc, 1, list.data());
        },
        [&](scene& sc, long) {
            for (const std::string& line : sc.messages()) {
                const bool known = line == check_line || line == parent_line || line == child_line ||
                                   line == "Error occurred in set_each_parent() of Tendrel." ||
                                   line == "Error occurred in delete_each_parent() of Tendrel." ||
                                   line.find("Arm") == 0 || line.find("Elbow") == 0 || line.empty() ||
                                   line[0] == '[' || line[0] == ' ';
                EXPECT_TRUE(known) << line;
            }
            EXPECT_TRUE(boxes(sc).empty());
            // Sources that are no parents are never written; the parents
            // may gain a copied child that its copied parent did not take.
            for (int32_t n : {4, 9}) EXPECT_EQ(state_of(*sc.by_number(n)), sources.at(n)) << "source #" << n;
            if (!sc.injected) {
                sc.fail_at = 0;
                sc.events.clear();
                EXPECT_LINKS_CONSISTENT(sc);
                expect_each_parent_moves_its_children(sc);
            }
        });
    EXPECT_GT(runs, 100);
}


// A family copied whole, its parent or its child of each part kind: every
// kind that a pick accepts as a parent gives the copied parent a link id of
// its own, and every kind that may become a child the copied child, so that
// the copies form a family of their own. Parts that are no joints (kinds 0
// and 100) are left as copied.
TEST(CopiesKinds, EachKindThatMayHoldTheRoleTakesItsOwnLinkId) {
    struct row {
        int kind;
        bool as_parent;  // the copy of a parent of this kind is renewed
        bool as_child;   // the copy of a child of this kind is renewed
    };
    const row rows[] = {{2, true, true},   {5, true, true},    {9, true, true},     {10, true, false},
                        {11, true, false}, {12, true, true},   {99, true, true},    {0, false, false},
                        {100, false, false}};
    for (const row& r : rows) {
        SCOPED_TRACE("kind " + std::to_string(r.kind));
        {
            scene sc;
            sim_shape& p = sc.add_joint("P", 3, r.kind);
            sim_shape& c = sc.add_joint("C", 5, 2, &p);
            link(p, c, 0);
            const auto tops = sc.copy({&p});
            sim_shape& p2 = *tops[0];
            sim_shape& c2 = *p2.children[0];
            copied(sc, tops);
            if (r.as_parent) {
                EXPECT_EQ(tag_of(p2, parent_tag_id), p2.num);
                EXPECT_EQ(child_list_of(p2), std::vector<int32_t>{c2.num});
                EXPECT_EQ(p2.name_utf8(), "P[parent] " + std::to_string(c2.num));
                EXPECT_EQ(record_of(c2), slot_a(p2.num));
                EXPECT_EQ(child_list_of(p), std::vector<int32_t>{5});
                EXPECT_EQ(p.name_utf8(), "P[parent] 5");
                sc.events.clear();
                EXPECT_LINKS_CONSISTENT(sc);
            } else {
                EXPECT_EQ(tag_of(p2, parent_tag_id), 3);
            }
            expect_clean(sc);
        }
        {
            scene sc;
            sim_shape& p = sc.add_joint("P", 3);
            sim_shape& c = sc.add_joint("C", 5, r.kind, &p);
            link(p, c, 0);
            const auto tops = sc.copy({&p});
            sim_shape& c2 = *tops[0]->children[0];
            copied(sc, tops);
            if (r.as_child) {
                EXPECT_EQ(tag_of(c2, child_tag_id), c2.num);
                EXPECT_EQ(c2.name_utf8(), "C[child] " + std::to_string(c2.num));
                EXPECT_EQ(child_list_of(*tops[0]), std::vector<int32_t>{c2.num});
            } else {
                EXPECT_EQ(tag_of(c2, child_tag_id), 5);
            }
            EXPECT_EQ(tag_of(c, child_tag_id), 5);
            expect_clean(sc);
        }
    }
}

} // namespace
} // namespace tendrel::test

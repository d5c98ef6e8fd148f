// Picking parents in the browser: the waiting slots, the three checks in
// their order, the retry box, the report, and the prompts that chain slots.
#include "dialogs/pick.h"
#include "dialogs/child_dialog.h"

#include <functional>

#include "tests/support/dialogs_helpers.h"
#include "tests/support/invariants.h"

namespace tendrel::test {
namespace {

const char* const self_message = "You can't make yourself your parent. Please select again.";
const char* const not_joint_message = "That is not a joint object. Please select again.";
const char* const loop_message =
    "That joint cannot be registered because it causes endless-loop. Please select again.";

std::string prompt(char letter, bool ok) {
    return std::string(ok ? "ask/OK: " : "ask/Cancel: ") + "Select joint for \"[parent] " + letter +
           "\" on Browser.";
}

lines report(char letter, const std::string& name) {
    std::string text = std::string(" [parent] ") + letter + " = \"" + name + "\"";
    return {"line: ", "line: " + text, "box: " + text};
}

// Arm (5) is a child without parents whose slots may wait.
class Pick : public dialog_test {
protected:
    sim_shape& arm = sc.add_joint("Arm[child] 5", 5);

    void SetUp() override { make_child(arm); }
    void wait_for(std::initializer_list<int> slots) {
        for (int s : slots) picks.wait(s);
        picks.asked = &arm;
    }
};

TEST_F(Pick, NothingWaitsNothingHappens) {
    sim_shape& shoulder = sc.add_joint("Shoulder", 3);
    picks.asked = &arm;
    select({&shoulder});
    EXPECT_EQ(seen(sc), lines{});
    EXPECT_TRUE(shoulder.streams().empty());
    EXPECT_EQ(stored_record(arm).parents, (ids5{}));
}

// "new" on slot A, then picks in the browser until a valid joint comes.
TEST_F(Pick, NewSlotThenPicksUntilValid) {
    sim_shape& ball = sc.add_shape("Ball", 20, 1, 0, false);
    sim_shape& shoulder = sc.add_joint("Shoulder", 3);
    sc.answer_dialog(true, {{child_item::slot(0), slot_choice::pick}});
    sc.answer_question(true);
    invoke(arm);
    EXPECT_EQ(seen(sc), (lines{"dialog/OK: Tendrel [child] info.", prompt('A', true)}));

    // Meanwhile Arm has become a grandparent of Hand: Arm -> Elbow -> Hand.
    sim_shape& elbow = sc.add_joint("Elbow[child] 8[parent] 9", 8);
    sim_shape& hand = sc.add_joint("Hand[child] 9", 9);
    make_parent(arm, {8});
    make_child(elbow, {5, 0, 0, 0, 0});
    make_parent(elbow, {9});
    make_child(hand, {8, 0, 0, 0, 0});

    for (sim_shape* wrong : {&arm, &ball, &hand}) {
        SCOPED_TRACE(wrong->name_utf8());
        sc.answer_question(true);
        const size_t before = sc.events.size();
        select({wrong});
        ASSERT_EQ(seen(sc, before).size(), 1u);
        EXPECT_EQ(pending(), (std::array<int, 5>{1, 0, 0, 0, 0}));
    }
    EXPECT_EQ(seen(sc, 2), (lines{std::string("ask/OK: ") + self_message, std::string("ask/OK: ") + not_joint_message,
                                  std::string("ask/OK: ") + loop_message}));

    const size_t before = sc.events.size();
    select({&shoulder, &ball});
    EXPECT_EQ(seen(sc, before), report('A', "Shoulder[parent] 5"));
    EXPECT_EQ(pending(), (std::array<int, 5>{}));
    EXPECT_EQ(stored_record(arm).parents, (ids5{3, 0, 0, 0, 0}));
    EXPECT_EQ(shoulder.stream_ints(parent_tag_id), std::vector<int32_t>{3});
    EXPECT_EQ(shoulder.stream_ints(child_list_id), std::vector<int32_t>{5});
}

// Each check with its message, in order; Cancel at the retry box drops the slot.
TEST_F(Pick, Checks) {
    using builder = std::function<sim_shape*(scene&, sim_shape& child)>;
    struct row {
        const char* name;
        builder build;
        const char* message;  // null: linked
    };
    const row rows[] = {
        {"the child itself", [](scene&, sim_shape& c) { return &c; }, self_message},
        {"not a part", [](scene& s, sim_shape&) { return &s.add_shape("Cube", 20, 1, 0, false); },
         not_joint_message},
        {"kind 0", [](scene& s, sim_shape&) { return &s.add_shape("Part", 20, 2, 0, false); }, not_joint_message},
        {"kind 1", [](scene& s, sim_shape&) { return &s.add_shape("Part", 20, 2, 1, false); }, not_joint_message},
        {"kind 100", [](scene& s, sim_shape&) { return &s.add_shape("Part", 20, 2, 100, false); },
         not_joint_message},
        {"kind 2", [](scene& s, sim_shape&) { return &s.add_joint("J", 20, 2); }, nullptr},
        {"kind 10", [](scene& s, sim_shape&) { return &s.add_joint("J", 20, 10); }, nullptr},
        {"kind 11", [](scene& s, sim_shape&) { return &s.add_joint("J", 20, 11); }, nullptr},
        // The joint test comes before the loop test.
        {"looping non-joint",
         [](scene& s, sim_shape& c) {
             make_parent(c, {20});
             sim_shape& p = s.add_shape("Part", 20, 2, 100, false);
             make_child(p, {0, 0, 5, 0, 0});
             return &p;
         },
         not_joint_message},
        {"child is its parent (slot C)",
         [](scene& s, sim_shape& c) {
             make_parent(c, {20});
             sim_shape& p = s.add_joint("P", 20);
             make_child(p, {0, 0, 5, 0, 0});
             return &p;
         },
         loop_message},
        {"child is its grandparent (slot E, then B)",
         [](scene& s, sim_shape& c) {
             make_parent(c, {21});
             sim_shape& q = s.add_joint("Q", 21);
             make_child(q, {0, 5, 0, 0, 0});
             make_parent(q, {20});
             sim_shape& p = s.add_joint("P", 20);
             make_child(p, {0, 0, 0, 0, 21});
             return &p;
         },
         loop_message},
        {"a child whose ancestors do not include the child",
         [](scene& s, sim_shape&) {
             sim_shape& q = s.add_joint("Q", 21);
             make_parent(q, {20});
             sim_shape& p = s.add_joint("P", 20);
             make_child(p, {21, 0, 0, 0, 0});
             return &p;
         },
         nullptr},
        // Existing links that loop without the child must not hang the check.
        {"ancestors looping among themselves",
         [](scene& s, sim_shape&) {
             sim_shape& q = s.add_joint("Q", 21);
             sim_shape& p = s.add_joint("P", 20);
             make_parent(q, {20});
             make_child(q, {20, 0, 0, 0, 0});
             make_parent(p, {21});
             make_child(p, {21, 21, 0, 0, 0});
             return &p;
         },
         nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scene s;
        sim_shape& child = s.add_joint("Arm[child] 5", 5);
        make_child(child);
        sim_shape* picked = r.build(s, child);
        const std::string picked_name = picked->name_utf8();
        tendrel::pick_state state;
        state.wait(1);
        state.asked = &child;
        if (r.message) s.answer_question(false);
        tendrel::shape* list[] = {picked};
        tendrel::active_shapes_changed(s, 1, list, state);
        if (r.message) {
            EXPECT_EQ(seen(s), lines{std::string("ask/Cancel: ") + r.message});
            EXPECT_EQ(stored_record(child).parents[1], 0);
        } else {
            EXPECT_EQ(seen(s), report('B', picked->name_utf8()));
            EXPECT_EQ(stored_record(child).parents[1], 20);
            EXPECT_EQ(picked->name_utf8(), picked_name + (picked_name.find("[parent]") == std::string::npos
                                                              ? "[parent] 5"
                                                              : " 5"));
        }
        EXPECT_FALSE(state.waiting(1));
        EXPECT_EQ(s.problems(), lines{});
    }
}

// OK at the retry box keeps the slot; Cancel drops it and prompts the next.
TEST_F(Pick, RetryOkKeepsTheSlotCancelMovesOn) {
    sim_shape& shoulder = sc.add_joint("Shoulder", 3);
    wait_for({0, 2});
    sc.answer_question(true);
    select({&arm});
    EXPECT_EQ(pending(), (std::array<int, 5>{1, 0, 1, 0, 0}));
    sc.answer_question(false);
    sc.answer_question(true);
    select({&arm});
    EXPECT_EQ(pending(), (std::array<int, 5>{0, 0, 1, 0, 0}));
    select({&shoulder});
    EXPECT_EQ(seen(sc), (lines{std::string("ask/OK: ") + self_message, std::string("ask/Cancel: ") + self_message,
                               prompt('C', true), report('C', "Shoulder[parent] 5")[0],
                               report('C', "Shoulder[parent] 5")[1], report('C', "Shoulder[parent] 5")[2]}));
    EXPECT_EQ(stored_record(arm).parents, (ids5{0, 0, 3, 0, 0}));
    EXPECT_EQ(pending(), (std::array<int, 5>{}));
}

// "new" for A and C in one dialog: after A's parent is linked, C's prompt
// follows at once.
TEST_F(Pick, SlotsAAndCInOneGo) {
    sim_shape& shoulder = sc.add_joint("Shoulder", 3);
    sim_shape& hip = sc.add_joint("Hip", 4);
    sc.answer_dialog(true, {{child_item::slot(0), slot_choice::pick}, {child_item::slot(2), slot_choice::pick}});
    sc.answer_question(true);
    invoke(arm);
    sc.answer_question(true);
    select({&shoulder});
    select({&hip});
    lines want{"dialog/OK: Tendrel [child] info.", prompt('A', true)};
    for (auto& l : report('A', "Shoulder[parent] 5")) want.push_back(l);
    want.push_back(prompt('C', true));
    for (auto& l : report('C', "Hip[parent] 5")) want.push_back(l);
    EXPECT_EQ(seen(sc), want);
    EXPECT_EQ(stored_record(arm).parents, (ids5{3, 0, 4, 0, 0}));
    EXPECT_EQ(pending(), (std::array<int, 5>{}));
}

// An empty selection is no pick: the slot keeps waiting.
TEST_F(Pick, EmptySelectionKeepsWaiting) {
    sim_shape& shoulder = sc.add_joint("Shoulder", 3);
    wait_for({0});
    select({});
    tendrel::active_shapes_changed(sc, 1, nullptr, picks);
    EXPECT_EQ(seen(sc), lines{});
    EXPECT_EQ(pending(), (std::array<int, 5>{1, 0, 0, 0, 0}));
    select({&shoulder});
    EXPECT_EQ(stored_record(arm).parents, (ids5{3, 0, 0, 0, 0}));
}

// The child deleted while its slots wait (itself, or a group above it): the
// pick links nothing, and the waiting ends without a word. A child deep in
// the tree that is still there takes its pick.
TEST_F(Pick, DeletedChildEndsTheWaiting) {
    struct row {
        const char* name;
        int removed;  // 0: nothing, 1: the child, 2: its group
    };
    for (row r : {row{"nested, still there", 0}, row{"deleted", 1}, row{"group deleted", 2}}) {
        SCOPED_TRACE(r.name);
        scene s;
        sim_shape& group = s.add_shape("Group", 30, 1, 0, false);
        sim_shape& inner = s.add_shape("Inner", 31, 1, 0, false, &group);
        sim_shape& child = s.add_joint("Arm[child] 5", 5, 2, &inner);
        make_child(child);
        sim_shape& shoulder = s.add_joint("Shoulder", 3);
        tendrel::pick_state state;
        state.wait(1);
        state.wait(3);
        state.asked = &child;
        if (r.removed == 1) s.remove(child);
        if (r.removed == 2) s.remove(group);
        if (!r.removed) s.answer_question(false);  // the prompt for D
        tendrel::shape* list[] = {&shoulder};
        tendrel::active_shapes_changed(s, 1, list, state);
        EXPECT_FALSE(state.any_waiting());
        if (r.removed) {
            EXPECT_EQ(seen(s), lines{});
            EXPECT_TRUE(shoulder.streams().empty());
            EXPECT_EQ(shoulder.name_utf8(), "Shoulder");
        } else {
            EXPECT_EQ(stored_record(child).parents, (ids5{0, 3, 0, 0, 0}));
        }
        EXPECT_EQ(s.problems(), lines{});
    }
}

TEST_F(Pick, HostFailureEndsEveryPendingPick) {
    sim_shape& shoulder = sc.add_joint("Shoulder", 3);
    wait_for({0, 2, 4});
    sc.fail_at = sc.host_calls + 1;
    select({&shoulder});
    EXPECT_TRUE(sc.injected);
    EXPECT_EQ(seen(sc), lines{"line: Error occurred in active_shapes_changed() of Tendrel !"});
    EXPECT_EQ(pending(), (std::array<int, 5>{}));
}

// The prompt and the check messages in Japanese; the report has no twin.
TEST_F(Pick, Japanese) {
    sc.japanese = true;
    sim_shape& shoulder = sc.add_joint("Shoulder", 3);
    sim_shape& cube = sc.add_shape("Cube", 20, 1, 0, false);
    wait_for({0, 1});
    sc.answer_question(true);
    select({&arm});
    sc.answer_question(true);
    select({&cube});
    sc.answer_question(false);
    select({&shoulder});
    lines want{"ask/OK: 自分自身を自分の親には出来ません。再度選択して下さい。",
               "ask/OK: それはジョイントではありません。再度選択して下さい。"};
    for (auto& l : report('A', "Shoulder[parent] 5")) want.push_back(l);
    want.push_back("ask/Cancel: 親ジョイントBに登録するジョイントをブラウザで選択して下さい。");
    EXPECT_EQ(seen(sc), want);

    // The endless-loop message.
    make_parent(arm, {8});
    sim_shape& elbow = sc.add_joint("Elbow", 8);
    make_child(elbow, {5, 0, 0, 0, 0});
    wait_for({4});
    sc.answer_question(false);
    const size_t before = sc.events.size();
    select({&elbow});
    EXPECT_EQ(seen(sc, before), lines{"ask/Cancel: そのジョイントは無限ループになるため登録出来ません。再度選択して下さい。"});
}

// Slot A of Arm waits; the user then invokes "Tendrel..." on a part of kind
// 10, which gets no dialog but becomes the asked shape, and selects
// Shoulder. Nothing is linked to a joint that is no child, and the waiting
// ends without a word, as for a deleted child.
TEST_F(Pick, AskedShapeWithoutChildRoleEndsTheWaiting) {
    sim_shape& bone = sc.add_joint("Bone", 10, 10);
    sim_shape& shoulder = sc.add_joint("Shoulder", 3);
    sc.answer_dialog(true, {{child_item::slot(0), slot_choice::pick}});
    sc.answer_question(true);
    invoke(arm);
    EXPECT_TRUE(invoke(bone));
    const size_t before = sc.events.size();
    select({&shoulder});
    EXPECT_EQ(seen(sc, before), lines{});
    EXPECT_EQ(pending(), (std::array<int, 5>{}));
    EXPECT_TRUE(shoulder.streams().empty());
    EXPECT_EQ(shoulder.name_utf8(), "Shoulder");
    EXPECT_TRUE(bone.streams().empty());
    EXPECT_EQ(stored_record(arm).parents, (ids5{}));
    EXPECT_LINKS_CONSISTENT(sc);
}

// The asked shapes that hold no child role: only both child streams make one.
TEST(PickForNoChild, NothingLinkedEveryWaitingSlotCleared) {
    struct row {
        const char* name;
        std::function<sim_shape&(scene&)> build;
    };
    const row rows[] = {
        {"part of kind 10", [](scene& s) -> sim_shape& { return s.add_joint("Bone", 20, 10); }},
        {"part of kind 11", [](scene& s) -> sim_shape& { return s.add_joint("Bone", 20, 11); }},
        {"no part", [](scene& s) -> sim_shape& { return s.add_shape("Cube", 20, 1, 0, false); }},
        {"joint without links", [](scene& s) -> sim_shape& { return s.add_joint("Leg", 20); }},
        {"record without tag",
         [](scene& s) -> sim_shape& {
             sim_shape& j = s.add_joint("Leg[child] 20", 20);
             make_child(j);
             j.remove_stream(child_tag_id);
             return j;
         }},
        {"tag without record",
         [](scene& s) -> sim_shape& {
             sim_shape& j = s.add_joint("Leg[child] 20", 20);
             make_child(j);
             j.remove_stream(child_record_id);
             return j;
         }},
        {"a [parent] only",
         [](scene& s) -> sim_shape& {
             sim_shape& j = s.add_joint("Leg[parent] 5", 20);
             make_parent(j, {5});
             make_child(*s.by_number(5), {20, 0, 0, 0, 0});
             return j;
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scene s;
        make_child(s.add_joint("Arm[child] 5", 5));
        sim_shape& asked = r.build(s);
        sim_shape& shoulder = s.add_joint("Shoulder", 3);
        const auto asked_before = std::make_pair(asked.name_utf8(), asked.streams());
        tendrel::pick_state state;
        for (int slot : {0, 2, 4}) state.wait(slot);
        state.asked = &asked;
        tendrel::shape* list[] = {&shoulder};
        tendrel::active_shapes_changed(s, 1, list, state);
        EXPECT_FALSE(state.any_waiting());
        EXPECT_EQ(seen(s), lines{});
        EXPECT_TRUE(shoulder.streams().empty());
        EXPECT_EQ(shoulder.name_utf8(), "Shoulder");
        EXPECT_EQ(std::make_pair(asked.name_utf8(), asked.streams()), asked_before);
        EXPECT_EQ(s.problems(), lines{});
    }
}

// Slot A of Arm waits; the user opens the dialog of Hand, whose slot A holds
// Shoulder, presses OK and picks for slot A. The pick replaces Shoulder, so
// Shoulder is unlinked first, as "change" does: it no longer lists Hand (and
// ends its role when Hand was its last child), unless Hand keeps it in
// another slot or picked Shoulder again.
TEST(PickOverAParent, PreviousParentUnlinkedFirst) {
    const std::string lost_box =
        "box: \"Shoulder[parent]\" lost every [child]. It returns to a nomal joint without property of [parent].";
    struct row {
        const char* name;
        bool other_child;     // Shoulder also has Foot (6)
        bool also_in_slot_c;  // Hand has Shoulder in slot C too
        bool pick_shoulder;   // Shoulder is picked again
        lines box;
        ids5 hand_parents;
        std::string shoulder_name;
        std::vector<int32_t> shoulder_list;  // empty: no parent role left
    };
    const row rows[] = {
        {"Hand was its only child", false, false, false, {lost_box}, {4, 0, 0, 0, 0}, "Shoulder", {}},
        {"Shoulder keeps Foot", true, false, false, {}, {4, 0, 0, 0, 0}, "Shoulder[parent] 6", {6}},
        {"Hand keeps Shoulder in slot C", false, true, false, {}, {4, 0, 3, 0, 0}, "Shoulder[parent] 9", {9}},
        {"Shoulder picked again", false, false, true, {}, {3, 0, 0, 0, 0}, "Shoulder[parent] 9", {9}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scene s;
        sim_shape& arm = s.add_joint("Arm[child] 5", 5);
        make_child(arm);
        sim_shape& shoulder = s.add_joint("Shoulder", 3);
        sim_shape& hand = s.add_joint("Hand", 9);
        sim_shape& hip = s.add_joint("Hip", 4);
        tendrel::test::link(shoulder, hand, 0);
        if (r.also_in_slot_c) tendrel::test::link(shoulder, hand, 2);
        if (r.other_child) tendrel::test::link(shoulder, s.add_joint("Foot", 6), 0);

        tendrel::pick_state state;
        state.wait(0);
        state.asked = &arm;
        s.answer_dialog(true);     // Hand's dialog, nothing chosen
        s.answer_question(true);   // A is prompted, now for Hand
        tendrel::ask_shape(hand, state);
        const size_t before = s.events.size();
        sim_shape& picked = r.pick_shoulder ? shoulder : hip;
        tendrel::shape* list[] = {&picked};
        tendrel::active_shapes_changed(s, 1, list, state);

        lines want = r.box;
        for (auto& l : report('A', picked.name_utf8())) want.push_back(l);
        EXPECT_EQ(seen(s, before), want);
        EXPECT_EQ(stored_record(hand).parents, r.hand_parents);
        EXPECT_EQ(stored_record(arm).parents, (ids5{}));
        EXPECT_EQ(shoulder.name_utf8(), r.shoulder_name);
        EXPECT_EQ(shoulder.has_stream(parent_tag_id), !r.shoulder_list.empty());
        EXPECT_EQ(shoulder.stream_ints(child_list_id), r.shoulder_list);
        EXPECT_LINKS_CONSISTENT(s);
        EXPECT_EQ(s.problems(), lines{});
    }
}

TEST(SlotLetter, LettersAToE) {
    EXPECT_EQ(std::string({tendrel::slot_letter(0), tendrel::slot_letter(1), tendrel::slot_letter(2),
                           tendrel::slot_letter(3), tendrel::slot_letter(4)}),
              "ABCDE");
}

} // namespace
} // namespace tendrel::test

namespace tendrel::test {
namespace {

class PickThroughComponent : public tendrel::test::linked_test {};

// The component keeps the waiting slots between callbacks, and they belong
// to it, not to a child: opening another joint's dialog leaves them set, and
// that dialog prompts them when it closes, for the joint asked last.
TEST_F(PickThroughComponent, SlotsOutliveTheDialogThatSetThem) {
    sim_shape& arm = sc.add_joint("Arm", 5);
    sim_shape& hand = sc.add_joint("Hand[child] 9", 9);
    sim_shape& shoulder = sc.add_joint("Shoulder", 3);
    make_child(hand);
    sc.answer_question(true);               // make Arm a child
    sc.answer_dialog(true, {{child_item::slot(0), slot_choice::pick}});  // "new" on A
    sc.answer_question(true);               // the prompt for A
    EXPECT_TRUE(plugin->ask_shape(arm));
    sc.answer_dialog(true);                 // Hand's dialog, nothing chosen
    sc.answer_question(true);               // A is prompted again, now for Hand
    EXPECT_TRUE(plugin->ask_shape(hand));
    plugin->select({&shoulder});
    EXPECT_EQ(seen(sc, sc.events.size() - 4),
              (lines{"ask/OK: Select joint for \"[parent] A\" on Browser.", "line: ",
                     "line:  [parent] A = \"Shoulder[parent] 9\"", "box:  [parent] A = \"Shoulder[parent] 9\""}));
    EXPECT_EQ(stored_record(hand).parents, (ids5{3, 0, 0, 0, 0}));
    EXPECT_EQ(stored_record(arm).parents, (ids5{}));
    // Nothing waits any more.
    const size_t before = sc.events.size();
    plugin->select({&arm});
    EXPECT_EQ(sc.events.size(), before);
}

} // namespace
} // namespace tendrel::test

// Unlinking: clearing one slot (delete_parents), removing a child from a
// parent (delete_each_parent), ending a role (free_child, the parent form).
#include <algorithm>
#include <string>
#include <vector>

#include "links/slots.h"
#include "links/unlinking.h"
#include "tests/support/fixture.h"
#include "tests/support/invariants.h"

namespace tendrel::test {
namespace {

constexpr const char* delete_parents_line = "Error occurred in delete_parents() of Tendrel.";
constexpr const char* delete_each_line = "Error occurred in delete_each_parent() of Tendrel.";
constexpr const char* free_child_line = "Error occurred in free_child() of Tendrel.";

std::string lost_every_child(const std::string& name, bool japanese) {
    return japanese ? "「" + name + "」は全ての[child]を失いました。[parent]属性を失って通常のジョイントに戻ります。"
                    : "\"" + name + "\" lost every [child]. It returns to a nomal joint without property of [parent].";
}

// The boxes shown (notices and questions), in order.
std::vector<std::string> boxes(const scene& sc) {
    std::vector<std::string> out;
    for (const sim::event& e : sc.events)
        if (e.kind == sim::event::notice || e.kind == sim::event::question) out.push_back(e.text);
    return out;
}

// Stores the caller's array back into the record, as the child dialog does.
void store_slots(sim_shape& child, const ids5& ids) {
    record r = *record_of(child);
    r.parents = ids;
    put_child_record(child, r);
}

// delete_parents on a dialog's slots holding ids (the simulated host's
// stream order is the record's), read back into ids.
bool delete_slot(host& h, shape& child, int slot, ids5& ids) {
    parent_slots slots;
    for (int i = 0; i < 5; ++i) slots[i].id = stream_order_id{ids[size_t(i)]};
    const bool done = delete_parents(h, child, slot, slots);
    for (int i = 0; i < 5; ++i) ids[size_t(i)] = slots[i].id.value;
    return done;
}

parent_slots slots_of(shape* const (&parents)[5]) {
    parent_slots slots;
    for (int i = 0; i < 5; ++i) slots[i].parent = parents[i];
    return slots;
}

using Unlinking = scene_test;

// The only child goes: the box shows the name with the id already cut, then
// the parent becomes a normal joint; its parent_state_id stays.
TEST_F(Unlinking, OnlyChildInBothLanguages) {
    for (bool japanese : {false, true}) {
        SCOPED_TRACE(japanese ? "Japanese" : "English");
        scene s;
        s.japanese = japanese;
        sim_shape& arm = s.add_joint("Arm", 3);
        sim_shape& hand = s.add_joint("Hand", 123);
        link(arm, hand, 0);
        put_parent_state(arm, 1.5f, calc_while_dragging);
        ASSERT_EQ(arm.name_utf8(), "Arm[parent] 123");

        ids5 ids{3, 0, 0, 0, 0};
        EXPECT_TRUE(delete_slot(s, hand, 0, ids));
        EXPECT_EQ(ids, (ids5{0, 0, 0, 0, 0}));
        EXPECT_EQ(boxes(s), std::vector<std::string>{lost_every_child("Arm[parent]", japanese)});
        EXPECT_EQ(s.events.size(), 1u);
        EXPECT_EQ(arm.name_utf8(), "Arm");
        EXPECT_FALSE(arm.has_stream(parent_tag_id));
        EXPECT_FALSE(arm.has_stream(child_list_id));
        EXPECT_TRUE(arm.has_stream(parent_state_id));
        // The record is the caller's to write.
        EXPECT_EQ(record_of(hand)->parents[0], 3);
        store_slots(hand, ids);
        EXPECT_LINKS_CONSISTENT(s);
        expect_clean(s);
    }
}

// Slot B of a child that uses the parent in B and D too: the id is taken
// out and put back at the end of list and mark; no box.
TEST_F(Unlinking, SameParentInTwoSlots) {
    sim_shape& arm = sc.add_joint("Arm", 3);
    sim_shape& hand = sc.add_joint("Hand", 5);
    sim_shape& foot = sc.add_joint("Foot", 6);
    link(arm, hand, 1);
    link(arm, hand, 3);
    link(arm, foot, 0);
    ASSERT_EQ(arm.name_utf8(), "Arm[parent] 5 6");

    ids5 ids{0, 3, 0, 3, 0};
    EXPECT_TRUE(delete_slot(sc, hand, 1, ids));
    EXPECT_EQ(ids, (ids5{0, 0, 0, 3, 0}));
    EXPECT_EQ(child_list_of(arm), (std::vector<int32_t>{6, 5}));
    EXPECT_EQ(arm.name_utf8(), "Arm[parent] 6 5");
    EXPECT_TRUE(sc.events.empty());
    store_slots(hand, ids);
    EXPECT_LINKS_CONSISTENT(sc);
}

// Nothing to unlink: an id that finds no joint, an empty slot, a child
// without record or without tag. Nothing changes, nothing is shown.
TEST_F(Unlinking, NothingToUnlink) {
    struct row {
        const char* what;
        ids5 ids;
        int slot;
        bool drop_record, drop_tag;
    };
    const std::vector<row> rows = {
        {"id finds no joint", {99, 3, 0, 0, 0}, 0, false, false},
        {"empty slot", {0, 3, 0, 0, 0}, 0, false, false},
        {"no record", {0, 3, 0, 0, 0}, 1, true, false},
        {"no tag", {0, 3, 0, 0, 0}, 1, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scene s;
        sim_shape& arm = s.add_joint("Arm", 3);
        sim_shape& hand = s.add_joint("Hand", 5);
        link(arm, hand, 1);
        // A joint tagged 0 must not be taken for an empty slot.
        sim_shape& zero = s.add_joint("Zero[parent] 5", 7);
        put_parent_tag(zero, 0);
        put_child_list(zero, {5});
        if (r.drop_record) hand.remove_stream(child_record_id);
        if (r.drop_tag) hand.remove_stream(child_tag_id);
        const auto streams = arm.streams();

        ids5 ids = r.ids;
        EXPECT_TRUE(delete_slot(s, hand, r.slot, ids));
        EXPECT_EQ(ids, r.ids);
        EXPECT_TRUE(s.events.empty());
        EXPECT_EQ(arm.streams(), streams);
        EXPECT_EQ(arm.name_utf8(), "Arm[parent] 5");
        EXPECT_EQ(child_list_of(zero), std::vector<int32_t>{5});
        expect_clean(s);
    }
}

// A parent tag without a list (a damaged scene) counts as a parent with no
// child left: the box, then the role ends.
TEST_F(Unlinking, ParentTagWithoutList) {
    sim_shape& arm = sc.add_joint("Arm[parent] 5", 3);
    put_parent_tag(arm, 3);
    sim_shape& hand = sc.add_joint("Hand[child] 5", 5);
    put_child_tag(hand, 5);
    put_child_record(hand, record{initial_child_flags, {3, 0, 0, 0, 0}, "A"});

    ids5 ids{3, 0, 0, 0, 0};
    EXPECT_TRUE(delete_slot(sc, hand, 0, ids));
    EXPECT_EQ(ids, (ids5{}));
    EXPECT_EQ(boxes(sc), std::vector<std::string>{lost_every_child("Arm[parent] 5", false)});
    EXPECT_FALSE(arm.has_stream(parent_tag_id));
    EXPECT_EQ(arm.name_utf8(), "Arm");
    EXPECT_TRUE(sc.messages().empty());
}

// Three parents, two with other children: only the third tells and ends its
// role. The child's own streams and mark go.
TEST_F(Unlinking, FreeChildWithThreeParents) {
    sim_shape& p1 = sc.add_joint("P1", 1);
    sim_shape& p2 = sc.add_joint("P2", 2);
    sim_shape& p3 = sc.add_joint("P3", 3);
    sim_shape& hand = sc.add_joint("Hand", 5);
    sim_shape& other = sc.add_joint("Other", 6);
    sim_shape& more = sc.add_joint("More", 7);
    link(p1, hand, 0);
    link(p1, other, 0);
    link(p2, more, 0);
    link(p2, hand, 1);
    link(p3, hand, 2);
    put_parent_state(p3, 0, calc_while_dragging);

    shape* const parents[5] = {&p1, &p2, &p3, nullptr, nullptr};
    free_child(hand, slots_of(parents));
    EXPECT_EQ(boxes(sc), std::vector<std::string>{lost_every_child("P3[parent]", false)});
    EXPECT_EQ(child_list_of(p1), std::vector<int32_t>{6});
    EXPECT_EQ(p1.name_utf8(), "P1[parent] 6");
    EXPECT_EQ(child_list_of(p2), std::vector<int32_t>{7});
    EXPECT_EQ(p2.name_utf8(), "P2[parent] 7");
    EXPECT_EQ(p3.name_utf8(), "P3");
    EXPECT_FALSE(p3.has_stream(parent_tag_id));
    EXPECT_FALSE(p3.has_stream(child_list_id));
    EXPECT_TRUE(p3.has_stream(parent_state_id));
    EXPECT_FALSE(hand.has_stream(child_tag_id));
    EXPECT_FALSE(hand.has_stream(child_record_id));
    EXPECT_EQ(hand.name_utf8(), "Hand");
    EXPECT_LINKS_CONSISTENT(sc);
}

// A child that is a parent too keeps its own children and its parent mark;
// a parent in two slots tells once.
TEST_F(Unlinking, FreeChildThatIsAParent) {
    sim_shape& arm = sc.add_joint("Arm", 3);
    sim_shape& elbow = sc.add_joint("Elbow", 8);
    sim_shape& hand = sc.add_joint("Hand", 9);
    link(arm, elbow, 0);
    link(arm, elbow, 4);
    link(elbow, hand, 0);
    ASSERT_EQ(elbow.name_utf8(), "Elbow[child] 8[parent] 9");

    shape* const parents[5] = {&arm, nullptr, nullptr, nullptr, &arm};
    free_child(elbow, slots_of(parents));
    EXPECT_EQ(boxes(sc), std::vector<std::string>{lost_every_child("Arm[parent]", false)});
    EXPECT_EQ(arm.name_utf8(), "Arm");
    EXPECT_EQ(elbow.name_utf8(), "Elbow[parent] 9");
    EXPECT_EQ(child_list_of(elbow), std::vector<int32_t>{9});
    EXPECT_EQ(tag_of(elbow, parent_tag_id), 8);
    EXPECT_TRUE(sc.messages().empty());
    EXPECT_LINKS_CONSISTENT(sc);
}

// An id that is not in the list: the list is rewritten as it was (a
// remainder dropped), and the name loses the id text only from the parent
// mark's list: the user's own "12" before the mark stays.
TEST_F(Unlinking, DeleteEachParentWithOtherId) {
    sim_shape& arm = sc.add_joint("Arm 12[parent] 5 12", 3);
    put_parent_tag(arm, 3);
    arm.put_stream(child_list_id, joined(encode_child_list({5}), {0xEE}));
    EXPECT_TRUE(delete_each_parent(arm, 12));
    EXPECT_EQ(*arm.stream_bytes(child_list_id), encode_child_list({5}));
    EXPECT_EQ(arm.name_utf8(), "Arm 12[parent] 5");
    EXPECT_TRUE(delete_each_parent(arm, 12));
    EXPECT_EQ(arm.name_utf8(), "Arm 12[parent] 5");
    EXPECT_TRUE(delete_each_parent(arm, 13));
    EXPECT_EQ(arm.name_utf8(), "Arm 12[parent] 5");

    // Every occurrence leaves the list; the answer says whether any is left.
    put_child_list(arm, {5, 6, 5});
    EXPECT_TRUE(delete_each_parent(arm, 5));
    EXPECT_EQ(child_list_of(arm), std::vector<int32_t>{6});
    EXPECT_FALSE(delete_each_parent(arm, 6));
    EXPECT_TRUE(arm.has_stream(child_list_id));
    EXPECT_EQ(child_list_of(arm), std::vector<int32_t>{});

    sim_shape& plain = sc.add_joint("Plain", 4);
    EXPECT_TRUE(delete_each_parent(plain, 5));
    EXPECT_FALSE(plain.has_stream(child_list_id));
    EXPECT_TRUE(sc.events.empty());
}

// Ending the parent role keeps parent_state_id and a child mark behind it.
TEST_F(Unlinking, DeleteEachParentRole) {
    sim_shape& arm = sc.add_joint("Arm[parent] 5[child] 9", 9);
    put_parent_tag(arm, 9);
    put_child_list(arm, {5});
    put_parent_state(arm, 2, 0);
    put_child_tag(arm, 9);
    put_child_record(arm, record{});
    delete_each_parent(arm);
    EXPECT_EQ(arm.name_utf8(), "Arm[child] 9");
    EXPECT_FALSE(arm.has_stream(parent_tag_id));
    EXPECT_FALSE(arm.has_stream(child_list_id));
    EXPECT_TRUE(arm.has_stream(parent_state_id));
    EXPECT_TRUE(arm.has_stream(child_tag_id));
    EXPECT_TRUE(arm.has_stream(child_record_id));
}

// Streams that end early: the operation's line, and nothing after it.
TEST_F(Unlinking, TagEndingEarly) {
    sim_shape& arm = sc.add_joint("Arm", 3);
    sim_shape& hand = sc.add_joint("Hand", 5);
    link(arm, hand, 0);
    hand.put_stream(child_tag_id, {5, 0}, tag_owner);
    const auto arm_streams = arm.streams();

    ids5 ids{3, 0, 0, 0, 0};
    EXPECT_FALSE(delete_slot(sc, hand, 0, ids));
    EXPECT_EQ(ids, (ids5{3, 0, 0, 0, 0}));
    shape* const parents[5] = {&arm, nullptr, nullptr, nullptr, nullptr};
    free_child(hand, slots_of(parents));
    EXPECT_EQ(sc.messages(), (std::vector<std::string>{delete_parents_line, free_child_line}));
    EXPECT_EQ(arm.streams(), arm_streams);
    EXPECT_EQ(arm.name_utf8(), "Arm[parent] 5");
    EXPECT_TRUE(hand.has_stream(child_record_id));
    EXPECT_TRUE(boxes(sc).empty());
}

// Every host call of delete_parents failing in turn (the only child of
// Arm): at most one line, and the effects in their order: list and name,
// then the box, then the role.
TEST(UnlinkingFailures, DeleteParentsEachHostCall) {
    bool result = true;
    ids5 ids{};
    for_each_host_failure(
        [&](scene& sc) {
            sim_shape& arm = sc.add_joint("Arm", 3);
            sim_shape& hand = sc.add_joint("Hand", 5);
            link(arm, hand, 0);
            ids = {3, 0, 0, 0, 0};
        },
        [&](scene& sc) { result = delete_slot(sc, *sc.by_number(5), 0, ids); },
        [&](scene& sc, long) {
            const sim_shape& arm = *sc.by_number(3);
            const auto lines = sc.messages();
            EXPECT_LE(lines.size(), 1u);
            for (const auto& l : lines) EXPECT_TRUE(l == delete_parents_line || l == delete_each_line) << l;
            EXPECT_EQ(result, lines != std::vector<std::string>{delete_parents_line});
            if (!sc.injected) { EXPECT_TRUE(result); }

            const bool emptied = child_list_of(arm).empty();
            const bool told = !boxes(sc).empty();
            const bool ended = !arm.has_stream(child_list_id);
            if (told) {
                EXPECT_TRUE(emptied);
                // Only a failed rename inside delete_each_parent leaves the id in the name.
                const std::string shown = boxes(sc).at(0);
                if (lines.empty()) {
                    EXPECT_EQ(shown, lost_every_child("Arm[parent]", false));
                } else {
                    EXPECT_TRUE(shown == lost_every_child("Arm[parent]", false) ||
                                shown == lost_every_child("Arm[parent] 5", false))
                        << shown;
                }
                EXPECT_EQ(boxes(sc).size(), 1u);
            }
            if (ended) { EXPECT_TRUE(told); }
            if (!arm.has_stream(parent_tag_id)) { EXPECT_TRUE(ended); }
            if (arm.name_utf8() == "Arm") { EXPECT_FALSE(arm.has_stream(parent_tag_id)); }
            if (result) { EXPECT_EQ(ids[0], 0); }
            if (!result) { EXPECT_TRUE(ids[0] == 3 || emptied); }
        });
}

// free_child failing anywhere: the parents are handled before the child's
// streams go, and the child's streams before its mark.
TEST(UnlinkingFailures, FreeChildEachHostCall) {
    for_each_host_failure(
        [](scene& sc) {
            sim_shape& arm = sc.add_joint("Arm", 3);
            sim_shape& leg = sc.add_joint("Leg", 4);
            sim_shape& hand = sc.add_joint("Hand", 5);
            sim_shape& foot = sc.add_joint("Foot", 6);
            link(arm, hand, 0);
            link(leg, hand, 1);
            link(leg, foot, 0);
        },
        [](scene& sc) {
            shape* const parents[5] = {sc.by_number(3), sc.by_number(4), nullptr, nullptr, nullptr};
            free_child(*sc.by_number(5), slots_of(parents));
        },
        [](scene& sc, long) {
            const sim_shape& arm = *sc.by_number(3);
            const sim_shape& leg = *sc.by_number(4);
            const sim_shape& hand = *sc.by_number(5);
            const auto lines = sc.messages();
            EXPECT_LE(lines.size(), 1u);
            for (const auto& l : lines) EXPECT_TRUE(l == free_child_line || l == delete_each_line) << l;
            const bool record_gone = !hand.has_stream(child_record_id);
            if (record_gone && lines.empty()) {
                EXPECT_EQ(child_list_of(leg), std::vector<int32_t>{6});
                EXPECT_EQ(arm.name_utf8(), "Arm");
            }
            if (!hand.has_stream(child_tag_id)) { EXPECT_TRUE(record_gone); }
            if (hand.name_utf8() == "Hand") { EXPECT_FALSE(hand.has_stream(child_tag_id)); }
            if (!sc.injected) {
                EXPECT_LINKS_CONSISTENT(sc);
                EXPECT_EQ(leg.name_utf8(), "Leg[parent] 6");
            }
        });
}

// delete_each_parent's catch-all answers true, so no caller ends the role
// of a parent whose list it could not rewrite.
TEST(UnlinkingFailures, DeleteEachParentEachHostCall) {
    bool result = false;
    for_each_host_failure(
        [](scene& sc) {
            sim_shape& arm = sc.add_joint("Arm[parent] 5", 3);
            put_parent_tag(arm, 3);
            put_child_list(arm, {5});
        },
        [&](scene& sc) { result = delete_each_parent(*sc.by_number(3), 5); },
        [&](scene& sc, long) {
            const sim_shape& arm = *sc.by_number(3);
            const auto lines = sc.messages();
            EXPECT_EQ(result, sc.injected);
            EXPECT_EQ(lines, sc.injected ? std::vector<std::string>{delete_each_line} : std::vector<std::string>{});
            if (arm.name_utf8() == "Arm[parent]") { EXPECT_TRUE(child_list_of(arm).empty()); }
        });
    for_each_host_failure(
        [](scene& sc) {
            sim_shape& arm = sc.add_joint("Arm[parent] 5", 3);
            put_parent_tag(arm, 3);
            put_child_list(arm, {5});
        },
        [&](scene& sc) { delete_each_parent(*sc.by_number(3)); },
        [&](scene& sc, long) {
            const sim_shape& arm = *sc.by_number(3);
            EXPECT_EQ(sc.messages(), sc.injected ? std::vector<std::string>{delete_each_line} : std::vector<std::string>{});
            if (!arm.has_stream(parent_tag_id)) { EXPECT_FALSE(arm.has_stream(child_list_id)); }
            if (arm.name_utf8() == "Arm") { EXPECT_FALSE(arm.has_stream(parent_tag_id)); }
        });
}

} // namespace
} // namespace tendrel::test

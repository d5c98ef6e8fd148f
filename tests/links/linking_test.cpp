// Linking a parent into a child's slot: regist_parents and set_each_parent.
#include <algorithm>
#include <string>
#include <vector>

#include "links/linking.h"
#include "tests/support/fixture.h"
#include "tests/support/invariants.h"

namespace tendrel::test {
namespace {

constexpr const char* regist_line = "Error occurred in regist_parents() of Tendrel.";
constexpr const char* set_line = "Error occurred in set_each_parent() of Tendrel.";

long count_of(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

// Arm (3) is a plain joint; Hand (5) a fresh child.
class Linking : public scene_test {
protected:
    sim_shape& arm = sc.add_joint("Arm", 3);
    sim_shape& hand = sc.add_joint("Hand[child] 5", 5);
    void SetUp() override {
        put_child_tag(hand, 5);
        put_child_record(hand, record{});
    }
};

// A joint that was never a parent gets its tag, its list and its mark; the
// other slots keep what they held.
TEST_F(Linking, FirstParentIntoSlotC) {
    put_child_record(hand, record{initial_child_flags, {0, 8, 0, 0, 0}, "A"});
    EXPECT_TRUE(regist_parents(hand, 2, arm));
    EXPECT_EQ(tag_of(arm, parent_tag_id), 3);
    EXPECT_EQ(arm.stream_owner(parent_tag_id), tag_owner);
    EXPECT_EQ(child_list_of(arm), std::vector<int32_t>{5});
    EXPECT_EQ(arm.name_utf8(), "Arm[parent] 5");
    EXPECT_EQ(record_of(hand), (record{initial_child_flags, {0, 8, 3, 0, 0}, "A"}));
    EXPECT_EQ(hand.name_utf8(), "Hand[child] 5");
    EXPECT_TRUE(sc.events.empty());
    EXPECT_LINKS_CONSISTENT(sc, {.allow_lost_parents = true});
}

// The same parent in a second slot: the record gains it, list and name do not.
TEST_F(Linking, SameParentInSecondSlot) {
    ASSERT_TRUE(regist_parents(hand, 0, arm));
    const long before = sc.host_calls;
    EXPECT_TRUE(regist_parents(hand, 3, arm));
    EXPECT_GT(sc.host_calls, before);
    EXPECT_EQ(child_list_of(arm), std::vector<int32_t>{5});
    EXPECT_EQ(arm.name_utf8(), "Arm[parent] 5");
    EXPECT_EQ(record_of(hand)->parents, (std::array<int32_t, 5>{3, 0, 0, 3, 0}));
    EXPECT_FALSE(set_each_parent(arm, 5));
    EXPECT_EQ(arm.name_utf8(), "Arm[parent] 5");
    EXPECT_LINKS_CONSISTENT(sc);
}

// An existing tag stays, whatever number the joint has now; the record gets
// the tag, and the parent mark goes behind a child mark that came first.
TEST_F(Linking, ExistingParentThatIsAChild) {
    sim_shape& elbow = sc.add_joint("Elbow[child] 8[parent] 6", 8);
    put_child_tag(elbow, 8);
    put_child_record(elbow, record{});
    put_parent_tag(elbow, 77);
    put_child_list(elbow, {6});
    EXPECT_TRUE(regist_parents(hand, 1, elbow));
    EXPECT_EQ(tag_of(elbow, parent_tag_id), 77);
    EXPECT_EQ(child_list_of(elbow), (std::vector<int32_t>{6, 5}));
    EXPECT_EQ(elbow.name_utf8(), "Elbow[child] 8[parent] 6 5");
    EXPECT_EQ(record_of(hand)->parents, (std::array<int32_t, 5>{0, 77, 0, 0, 0}));

    sim_shape& wrist = sc.add_joint("Wrist[child] 9", 9);
    put_child_tag(wrist, 9);
    put_child_record(wrist, record{});
    EXPECT_TRUE(regist_parents(hand, 0, wrist));
    EXPECT_EQ(wrist.name_utf8(), "Wrist[child] 9[parent] 5");
}

// Damaged children: without a tag the number stands in, without a record
// only the parent side is written.
TEST_F(Linking, ChildWithoutTagOrRecord) {
    sim_shape& untagged = sc.add_joint("Untagged", 12);
    put_child_record(untagged, record{initial_child_flags, {0, 0, 0, 0, 0}, "A"});
    EXPECT_TRUE(regist_parents(untagged, 0, arm));
    EXPECT_EQ(child_list_of(arm), std::vector<int32_t>{12});
    EXPECT_EQ(record_of(untagged)->parents[0], 3);
    EXPECT_FALSE(untagged.has_stream(child_tag_id));

    sim_shape& unrecorded = sc.add_joint("Unrecorded[child] 13", 13);
    put_child_tag(unrecorded, 13);
    EXPECT_TRUE(regist_parents(unrecorded, 4, arm));
    EXPECT_EQ(child_list_of(arm), (std::vector<int32_t>{12, 13}));
    EXPECT_EQ(arm.name_utf8(), "Arm[parent] 12 13");
    EXPECT_FALSE(unrecorded.has_stream(child_record_id));
    EXPECT_TRUE(sc.events.empty());
}

// The record is rewritten with the flags as read and the formula measured
// anew: a zero byte shortens it there.
TEST_F(Linking, RewriteShortensFormulaAtZeroByte) {
    put_child_record(hand, record{0x1ff, {0, 0, 0, 0, 0}, std::string("A+B\0junk", 8)});
    EXPECT_TRUE(regist_parents(hand, 0, arm));
    EXPECT_EQ(record_of(hand), (record{0x1ff, {3, 0, 0, 0, 0}, "A+B"}));
}

// A record that ends inside its formula: the line, false, and the parent
// keeps what was written before the read failed.
TEST_F(Linking, RecordEndingEarly) {
    const std::vector<uint8_t> bytes = record_claiming(record{initial_child_flags, {}, "A"}, 10);
    hand.put_stream(child_record_id, bytes);
    EXPECT_FALSE(regist_parents(hand, 0, arm));
    EXPECT_EQ(sc.messages(), std::vector<std::string>{regist_line});
    EXPECT_EQ(tag_of(arm, parent_tag_id), 3);
    EXPECT_EQ(child_list_of(arm), std::vector<int32_t>{5});
    EXPECT_EQ(arm.name_utf8(), "Arm[parent] 5");
    EXPECT_EQ(*hand.stream_bytes(child_record_id), bytes);
}

// Every host call of regist_parents failing in turn: one line at most, and
// the effects come in their order (tag, list, name, then the record).
TEST(LinkingFailures, EachHostCall) {
    bool result = true;
    const long runs = for_each_host_failure(
        [](scene& sc) {
            sim_shape& arm = sc.add_joint("Arm", 3);
            sim_shape& hand = sc.add_joint("Hand[child] 5", 5);
            put_child_tag(hand, 5);
            put_child_record(hand, record{});
            (void)arm;
        },
        [&](scene& sc) { result = regist_parents(*sc.by_number(5), 1, *sc.by_number(3)); },
        [&](scene& sc, long) {
            const sim_shape& arm = *sc.by_number(3);
            const sim_shape& hand = *sc.by_number(5);
            const auto lines = sc.messages();
            // A tag created but not yet written makes the later read fail too.
            EXPECT_TRUE(lines.empty() || lines == std::vector<std::string>{set_line} ||
                        lines == std::vector<std::string>{regist_line} ||
                        lines == (std::vector<std::string>{set_line, regist_line}))
                << ::testing::PrintToString(lines);
            EXPECT_EQ(result, count_of(lines, regist_line) == 0);

            const bool tagged = arm.has_stream(parent_tag_id);
            const bool listed = child_list_of(arm) == std::vector<int32_t>{5};
            const bool marked = arm.name_utf8() == "Arm[parent] 5";
            const std::optional<child_record> r = decode_child_record(*hand.stream_bytes(child_record_id));
            const bool recorded = r && r->parents[1] == 3;
            EXPECT_TRUE(arm.name_utf8() == "Arm" || marked);
            if (listed) { EXPECT_TRUE(tagged); }
            if (marked) { EXPECT_TRUE(listed); }
            if (recorded) { EXPECT_TRUE(marked || count_of(lines, set_line) == 1); }
            // A record cut short by the failure is regist_parents' own failure.
            if (!r) { EXPECT_EQ(count_of(lines, regist_line), 1); }
            if (!sc.injected) { EXPECT_TRUE(recorded && marked); }
        });
    EXPECT_GT(runs, 15);
}

// set_each_parent alone: the list is written before the name, so a failing
// rename leaves a list that the name does not show yet.
TEST(LinkingFailures, SetEachParentEachHostCall) {
    bool result = false;
    for_each_host_failure(
        [](scene& sc) {
            sim_shape& arm = sc.add_joint("Arm[parent] 4", 3);
            put_parent_tag(arm, 3);
            put_child_list(arm, {4});
        },
        [&](scene& sc) { result = set_each_parent(*sc.by_number(3), 5); },
        [&](scene& sc, long) {
            const sim_shape& arm = *sc.by_number(3);
            const auto lines = sc.messages();
            EXPECT_TRUE(lines.empty() || lines == std::vector<std::string>{set_line});
            const auto list = child_list_of(arm);
            EXPECT_TRUE(list == std::vector<int32_t>{4} || list == (std::vector<int32_t>{4, 5}) || list.empty());
            if (arm.name_utf8() == "Arm[parent] 4 5") { EXPECT_EQ(list, (std::vector<int32_t>{4, 5})); }
            if (!sc.injected) { EXPECT_TRUE(result); }
            if (result) { EXPECT_EQ(arm.name_utf8(), "Arm[parent] 4 5"); }
            EXPECT_EQ(tag_of(arm, parent_tag_id), 3);
        });
}

} // namespace
} // namespace tendrel::test

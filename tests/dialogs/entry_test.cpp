// Invoking "Tendrel..." on a shape: the version check, which dialog a joint
// gets, and making a fresh joint a child.
#include "dialogs/child_dialog.h"
#include "dialogs/entry.h"

#include "tests/support/dialogs_helpers.h"

namespace tendrel::test {
namespace {

// Each test queues the user's answers first, invokes the entry on a joint, then compares the
// recorded events in order and finally the name, streams and key points left behind. An answer
// appears as a prefix of its event, so this question answered with OK reads "ask/OK: ". Some tests
// use the fixture's scene and invoke(); others build a scene and a pick_state per row, so that
// nothing carries over between rows. The link_as_child tests bypass the entry to pin down the name
// and streams alone.
const char* const regist_question =
    "ask/OK: This joint is not linked as [child] yet. Regist this as a [child] ?";

class Entry : public dialog_test {};

TEST_F(Entry, HostVersionIsCheckedAfterTheShapeIsRemembered) {
    struct row {
        int version;
        bool runs;
    };
    // The two versions are neighbours, which fixes the limit exactly: 32536 is refused and 32537
    // is the lowest one accepted.
    for (row r : {row{32536, false}, row{32537, true}}) {
        SCOPED_TRACE(r.version);
        scene s;
        s.host_version = r.version;
        sim_shape& arm = s.add_joint("Arm", 7);
        tendrel::pick_state state;
        // Only the accepted version gets as far as the question. Cancelling it keeps the joint
        // unlinked, so the checks on name and record at the end hold for both rows.
        if (r.runs) s.answer_question(false);
        EXPECT_EQ(tendrel::ask_shape(arm, state), r.runs);
        // This holds for the refused version too, so the shape has to be stored before the version
        // is tested.
        EXPECT_EQ(state.asked, &arm);
        if (r.runs) {
            EXPECT_EQ(seen(s), lines{"ask/Cancel: This joint is not linked as [child] yet. Regist this as a [child] ?"});
        } else {
            EXPECT_EQ(seen(s), (lines{"box: Tendrel ver.2.1.1 cannot work correctly on this version of Shade.",
                                      "line: Error occurred in ask_shape() of Tendrel !"}));
        }
        EXPECT_EQ(arm.name_utf8(), "Arm");
        EXPECT_FALSE(arm.has_stream(child_record_id));
        EXPECT_EQ(s.problems(), lines{});
    }
}

TEST_F(Entry, ShapesThatAreNoEligibleJointGetNothing) {
    struct row {
        int type, kind;
    };
    // Type and kind must both fit: type 3 with kind 2 fails although kind 2 is a joint's. Kinds 10
    // and 11 get no dialog here, yet the pick tests accept them as parents.
    for (row r : {row{1, 0}, row{3, 2}, row{2, 0}, row{2, 1}, row{2, 10}, row{2, 11}, row{2, 100}}) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " kind " << r.kind);
        scene s;
        sim_shape& x = s.add_shape("X", 4, r.type, r.kind, r.type == 2);
        tendrel::pick_state state;
        EXPECT_FALSE(tendrel::call_dialog(x, s, state));
        // The result is true although no dialog was shown: it does not tell whether the shape was
        // eligible, which is what call_dialog() returns.
        EXPECT_TRUE(tendrel::ask_shape(x, state));
        EXPECT_EQ(seen(s), lines{});
        EXPECT_TRUE(x.streams().empty());
        EXPECT_EQ(s.problems(), lines{});
    }
}

TEST_F(Entry, FreshJointBecomesChildAndShowsItsDialog) {
    sim_shape& arm = sc.add_joint("Arm", 7);
    // A value other than zero shows that the new key point copies it: a joint without keys gets
    // one at 0 holding 12.5.
    arm.joint->value = 12.5f;
    sc.answer_question(true);
    // Cancelling the dialog does not undo the link, since the tag, record, name and key point are
    // written before it opens.
    sc.answer_dialog(false);
    EXPECT_TRUE(invoke(arm));

    EXPECT_EQ(seen(sc), (lines{regist_question, "dialog/Cancel: Tendrel [child] info."}));
    EXPECT_EQ(arm.name_utf8(), "Arm[child] 7");
    EXPECT_EQ(arm.joint->keys, (std::vector<key_point>{{0.0f, 12.5f}}));
    EXPECT_EQ(arm.stream_ints(child_tag_id), std::vector<int32_t>{7});
    EXPECT_EQ(arm.stream_owner(child_tag_id), tag_owner);
    const int32_t none[5] = {0, 0, 0, 0, 0};
    EXPECT_EQ(*arm.stream_bytes(child_record_id), record_bytes(initial_child_flags, none, "A"));
    EXPECT_EQ(arm.stream_owner(child_record_id), 0);

    const shown_dialog& d = last_dialog();
    // The checks below index into the items, so a wrong count has to stop the test here.
    ASSERT_EQ(d.items.size(), 22u);
    EXPECT_EQ(d.items[child_item::formula].set_value, item_value(std::string("A")));
    EXPECT_EQ(d.items[child_item::active].set_value, item_value(true));
    EXPECT_EQ(d.items[child_item::max_limited].set_value, item_value(true));
    EXPECT_EQ(d.items[child_item::min_limited].set_value, item_value(true));
    EXPECT_EQ(d.items[child_item::show_result].set_value, item_value(false));
    EXPECT_EQ(d.items[child_item::print_errors].set_value, item_value(true));  // not quiet
    EXPECT_EQ(d.items[child_item::delete_keys].set_value, item_value(false));
    // An empty slot shows the placeholder and offers "new" as its last choice.
    for (int slot = 0; slot < 5; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(d.items[child_item::name(slot)].set_value, item_value(std::string("(no parent linked)")));
        EXPECT_EQ(d.items[child_item::slot(slot)].label, " / /new");
    }
}

TEST_F(Entry, CancelAtTheQuestionChangesNothing) {
    sim_shape& arm = sc.add_joint("Arm", 7);
    sc.answer_question(false);
    // Cancel is a normal end of the command, so the result is still true.
    EXPECT_TRUE(invoke(arm));
    EXPECT_EQ(arm.name_utf8(), "Arm");
    EXPECT_TRUE(arm.streams().empty());
    EXPECT_TRUE(arm.joint->keys.empty());
    EXPECT_TRUE(sc.dialogs.empty());
}

TEST_F(Entry, ExistingKeyPointsAreKept) {
    sim_shape& arm = sc.add_joint("Arm", 7);
    // Neither key lies at 0, so code that added a key whenever 0 had none would be caught here.
    arm.joint->keys = {{3, 1.0f}, {9, 2.0f}};
    sc.answer_question(true);
    sc.answer_dialog(false);
    invoke(arm);
    EXPECT_EQ(arm.joint->keys, (std::vector<key_point>{{3, 1.0f}, {9, 2.0f}}));
}

TEST_F(Entry, RecordWithoutTagCountsAsNotLinked) {
    sim_shape& arm = sc.add_joint("Arm[child] 7", 7);
    // The old record differs from a fresh one in flags, parent and formula, so any part carried
    // over would show in the comparison below. Without the tag the record does not count, and
    // linking resets it completely.
    const int32_t old_parents[5] = {3, 0, 0, 0, 0};
    arm.put_stream(child_record_id, record_bytes(flag_active | flag_show_result, old_parents, "B*2"));
    sc.answer_question(true);
    sc.answer_dialog(false);
    invoke(arm);
    EXPECT_EQ(seen(sc), (lines{regist_question, "dialog/Cancel: Tendrel [child] info."}));
    EXPECT_EQ(arm.name_utf8(), "Arm[child] 7");
    EXPECT_EQ(stored_record(arm), (record{initial_child_flags, {0, 0, 0, 0, 0}, "A"}));
}

// The child mark is added once: a name that shows it already keeps it, a
// first child mark with another id is renewed, and a parent mark stays.
TEST(LinkAsChild, MarkNeverAddedTwice) {
    struct row {
        std::string before, after;
    };
    // The joint's number is 7. The id is compared as a whole number, so "[child] 70" does not pass
    // for 7 and is renewed. A renewed mark keeps its place in front of "[parent] 3", and a bare 7
    // outside a mark does not count as one.
    const row rows[] = {
        {"Arm", "Arm[child] 7"},
        {"Arm[child] 7", "Arm[child] 7"},
        {"Arm[child] 7 left", "Arm[child] 7 left"},
        {"Arm[child] 7[parent] 3", "Arm[child] 7[parent] 3"},
        {"Arm[parent] 3[child] 7", "Arm[parent] 3[child] 7"},
        {"Arm[parent] 3", "Arm[parent] 3[child] 7"},
        {"Arm[child] 70", "Arm[child] 7"},
        {"Arm[child] 4", "Arm[child] 7"},
        {"Arm[child] 4[parent] 3", "Arm[child] 7[parent] 3"},
        {"Arm 7", "Arm 7[child] 7"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.before);
        scene s;
        sim_shape& arm = s.add_joint(r.before, 7);
        s.answer_question(true);
        EXPECT_TRUE(tendrel::link_as_child(s, arm));
        EXPECT_EQ(arm.name_utf8(), r.after);
        EXPECT_EQ(arm.stream_ints(child_tag_id), std::vector<int32_t>{7});
        EXPECT_EQ(stored_record(arm), (record{initial_child_flags, {0, 0, 0, 0, 0}, "A"}));
        EXPECT_EQ(s.problems(), lines{});
    }
}

// Becoming a child with each host call failing in turn: the streams come
// before the name, so a name never shows a child mark without the role, and
// a second try leaves one mark.
TEST(LinkAsChild, FailureNeverLeavesAMarkWithoutTheRole) {
    const long runs = for_each_host_failure(
        [](scene& s) {
            s.add_joint("Arm", 7);
            s.answer_question(true);
        },
        [](scene& s) {
            // The joint is looked up in the scene passed in, because the setup adds it anew there.
            sim_shape& arm = *s.by_number(7);
            try {
                tendrel::link_as_child(s, arm);
            } catch (const host_failure&) {
            }
            // Clears the injected failure, so that the checks and the second try below run
            // undisturbed.
            s.fail_at = 0;
            // Both streams are needed for the role; one alone still counts as not linked.
            const bool role = arm.has_stream(child_tag_id) && arm.has_stream(child_record_id);
            // The rule runs one way only: a mark requires the role, but the role may exist without
            // its mark when the failure came between streams and name.
            if (arm.name_utf8().find("[child]") != std::string::npos) {
                EXPECT_TRUE(role) << arm.name_utf8();
            }
            if (role) return;  // the next invocation shows the child dialog
            // The first try may have failed before or after it used up the queued answer. Another
            // is added only if none is left, so the second try finds exactly one.
            if (s.answers_left() == 0) s.answer_question(true);
            EXPECT_TRUE(tendrel::link_as_child(s, arm));
            EXPECT_EQ(arm.name_utf8(), "Arm[child] 7");
        });
    // Guards against a sweep that hardly runs, which would pass without testing anything.
    EXPECT_GT(runs, 5);
}

// A joint that is both parent and child: the parent dialog comes first; OK
// ends the command, Cancel leads on to the child dialog.
TEST_F(Entry, ParentAndChildAtOnce) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        scene s;
        sim_shape& hand = s.add_joint("Hand[parent] 8[child] 5", 5);
        sim_shape& finger = s.add_joint("Finger[child] 8", 8);
        // The link is stored on both sides, 8 in Hand's list and 5 in Finger's first slot. No
        // child counts as lost, so no clean-up event comes before the dialog.
        make_parent(hand, {8});
        make_child(hand);
        make_child(finger, {5, 0, 0, 0, 0});
        s.answer_dialog(ok);
        if (!ok) s.answer_dialog(false);
        tendrel::pick_state state;
        EXPECT_TRUE(tendrel::ask_shape(hand, state));
        if (ok)
            EXPECT_EQ(seen(s), lines{"dialog/OK: Tendrel [parent] info."});
        else
            EXPECT_EQ(seen(s), (lines{"dialog/Cancel: Tendrel [parent] info.", "dialog/Cancel: Tendrel [child] info."}));
        EXPECT_EQ(s.problems(), lines{});
    }
}

TEST_F(Entry, CancelledPureParentIsAskedToBecomeChild) {
    sim_shape& hand = sc.add_joint("Hand[parent] 8", 5);
    sim_shape& finger = sc.add_joint("Finger[child] 8", 8);
    make_parent(hand, {8});
    make_child(finger, {5, 0, 0, 0, 0});
    sc.answer_dialog(false);
    // Cancel leads on to the child part, and Hand has no child record, so the question comes
    // instead of a child dialog.
    sc.answer_question(false);
    invoke(hand);
    EXPECT_EQ(seen(sc), (lines{"dialog/Cancel: Tendrel [parent] info.",
                               "ask/Cancel: This joint is not linked as [child] yet. Regist this as a [child] ?"}));
}

// A list without a complete entry is no parent for the dialog.
TEST_F(Entry, ShortChildListSkipsTheParentDialog) {
    sim_shape& hand = sc.add_joint("Hand[parent] 8[child] 5", 5);
    scene_links::put(hand, parent_tag_id, encode_link_id(5));
    // Three bytes are less than one 32-bit id. The parent tag is in place, so the list alone
    // decides that the parent dialog is skipped.
    hand.put_stream(child_list_id, {1, 2, 3});
    make_child(hand);
    sc.answer_dialog(false);
    invoke(hand);
    EXPECT_EQ(seen(sc), lines{"dialog/Cancel: Tendrel [child] info."});
}

TEST_F(Entry, JapaneseQuestion) {
    sc.japanese = true;
    sim_shape& arm = sc.add_joint("Arm", 7);
    sc.answer_question(false);
    invoke(arm);
    EXPECT_EQ(seen(sc),
              lines{"ask/Cancel: このジョイントはまだ子ジョイントとして登録されていません。新規に登録しますか？"});
}

// A failing host operation inside the entry is reported once, by the entry,
// and leaves no reference behind.
TEST_F(Entry, HostFailureIsReportedByCallDialog) {
    sim_shape& arm = sc.add_joint("Arm", 7);
    // The count runs over the scene's calls so far, so one more than the current figure makes the
    // very next host call fail.
    sc.fail_at = sc.host_calls + 1;
    // Called directly, so that the failing call falls inside call_dialog() and not in the steps
    // ask_shape() takes before it.
    EXPECT_FALSE(tendrel::call_dialog(arm, sc, picks));
    EXPECT_TRUE(sc.injected);
    EXPECT_EQ(seen(sc), lines{"line: Error occurred in call_dialog() of Tendrel."});
}

} // namespace
} // namespace tendrel::test

// The child info dialog: its items, what OK stores, the slot actions, lost
// parents, the caution box and giving up the child role.
#include "dialogs/child_dialog.h"

#include "dialogs/entry.h"
#include "tests/support/dialogs_helpers.h"

namespace tendrel::test {
namespace {

// Drives the child dialog with scripted answers, then inspects the event log, the streams on the
// joints and the slots left waiting. A test typically queues an answer for the dialog and one for
// each question it expects, opens the dialog through invoke, ask_shape or show_child_dialog, and
// compares the outcome. Answers are queued before the opening, in the order the questions appear.
// The cases lead from the item list and plain storing through slot changes, lost parents and the
// caution box to giving up the child role, with and without Bake, and end with host failures.
struct expected_item {
    int kind;
    std::string label;
};

// Arm (5) is a child of Shoulder (3) in slot A and of nothing else.
class ChildDialog : public dialog_test {
protected:
    sim_shape& shoulder = sc.add_joint("Shoulder[parent] 5", 3);
    sim_shape& arm = sc.add_joint("Arm[child] 5", 5);

    // A link is stored on both sides: the parent's list holds the child's id 5, and the child's
    // record holds the parent's id 3 at the index of its slot, 0 for A. Setting up only one side
    // would give the unlinking tests an inconsistent pair.
    void SetUp() override {
        make_parent(shoulder, {5});
        make_child(arm, {3, 0, 0, 0, 0}, "A*2", active_limited);
    }
};

TEST_F(ChildDialog, ItemsInBothLanguages) {
    // The position in this table is the item number the dialog uses, so an entry added or moved
    // here shifts the later ones. For example, the field for A is item 2 and its selector item 3,
    // while the field for E is item 10 and its selector item 11.
    const std::vector<expected_item> english = {
        {1, "active"},
        {9, "Parents"},
        {7, "A: "}, {2, " / /change/delete"},
        {7, "B: "}, {2, " / /new"},
        {7, "C: "}, {2, " / /new"},
        {7, "D: "}, {2, " / /new"},
        {7, "E: "}, {2, " / /new"},
        {10, ""},
        {1, "Max limited"},
        {1, "Min limited"},
        {7, "f = "},
        {1, "Show result to message window."},
        {1, "Print error message."},
        {1, "Delete key points when rendered in animation ."},
        {9, "When you close this dialog..."},
        {2, "Select [parent]/none/A/B/C/D/E"},
        {2, "This [child] info/ /Delete/Delete ->Bake joint values on all frames/"
            "Delete ->Bake joint values on [parent] key frames"},
    };
    // Each named item is the one its name says.
    const std::pair<int, const char*> named[] = {
        {child_item::active, "active"},
        {child_item::name(0), "A: "},
        {child_item::slot(0), " / /change/delete"},
        {child_item::name(4), "E: "},
        {child_item::slot(4), " / /new"},
        {child_item::max_limited, "Max limited"},
        {child_item::min_limited, "Min limited"},
        {child_item::formula, "f = "},
        {child_item::show_result, "Show result to message window."},
        {child_item::print_errors, "Print error message."},
        {child_item::delete_keys, "Delete key points when rendered in animation ."},
        {child_item::activate, "Select [parent]/none/A/B/C/D/E"},
        {child_item::abandon, english.back().label.c_str()},
    };
    // at() throws for an item number beyond the table, so a constant that is too large fails the
    // test instead of reading past the end.
    for (const auto& [item, label] : named) EXPECT_EQ(english.at(item).label, label) << "item " << item;
    // Starts from the English table because the kinds, the slot letters, the slot choices and "f =
    // " are the same in both languages. The indices below are item numbers; 13, for example, is
    // "Max limited".
    std::vector<expected_item> japanese = english;
    japanese[0].label = "アクティブ";
    japanese[1].label = "親ジョイント";
    japanese[13].label = "ジョイント最大値制限";
    japanese[14].label = "ジョイント最小値制限";
    japanese[16].label = "計算結果をメッセージに表示";
    japanese[17].label = "エラーメッセージを出す";
    japanese[18].label = "動画レンダリング時にモーション・キーポイントを削除";
    japanese[19].label = "このダイアログを閉じるときに...";
    japanese[20].label = "[parent]選択/しない/A/B/C/D/E";
    japanese[21].label = "この[child]情報を/ /廃棄/廃棄->全フレーム、ジョイント値焼きつけ/"
                         "廃棄->[parent]のキーフレーム位置にジョイント値焼きつけ";

    for (bool ja : {false, true}) {
        SCOPED_TRACE(ja ? "Japanese" : "English");
        sc.japanese = ja;
        // Answering with Cancel leaves the record as it was, so the second language opens on the
        // same values as the first.
        sc.answer_dialog(false);
        invoke(arm);
        const shown_dialog& d = last_dialog();
        EXPECT_EQ(d.id, 0);
        EXPECT_EQ(d.title, ja ? "Tendrel 子ジョイント情報" : "Tendrel [child] info.");
        const auto& want = ja ? japanese : english;
        // The sizes must match before the loop, which indexes both lists with the same i.
        ASSERT_EQ(d.items.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(d.items[i].kind, want[i].kind);
            EXPECT_EQ(d.items[i].label, want[i].label);
        }
        // Values: the parent's name, the rest empty; the selectors unset.
        EXPECT_EQ(d.items[child_item::name(0)].set_value, item_value(std::string("Shoulder[parent] 5")));
        EXPECT_EQ(d.items[child_item::name(1)].set_value,
                  item_value(std::string(ja ? "(親ジョイント未登録)" : "(no parent linked)")));
        // An unset selector is not the same as one set to 0: the dialog must leave these without a
        // value at all. The casts make the braced list a single element type, which the range-for
        // needs to deduce.
        for (int selector : {child_item::slot(0), child_item::slot(1), child_item::slot(2), child_item::slot(3),
                             child_item::slot(4), int(child_item::activate), int(child_item::abandon)})
            EXPECT_FALSE(d.items[selector].set_value) << selector;
        EXPECT_EQ(d.items[child_item::formula].set_value, item_value(std::string("A*2")));
    }
}

TEST_F(ChildDialog, CancelWritesNothing) {
    // A copy of the raw bytes is taken before the dialog opens, so the comparison afterwards
    // covers the whole stream and not just the fields that were edited.
    const auto before = *arm.stream_bytes(child_record_id);
    sc.answer_dialog(false, {{child_item::active, false},
                             {child_item::formula, std::string("B")},
                             {child_item::slot(0), slot_choice::remove},
                             {child_item::abandon, abandon_choice::remove}});
    invoke(arm);
    EXPECT_EQ(*arm.stream_bytes(child_record_id), before);
    // Removing slot A would also take 5 out of Shoulder's list, so the parent's side has to be
    // checked as well as the child's.
    EXPECT_EQ(shoulder.stream_ints(child_list_id), std::vector<int32_t>{5});
    EXPECT_EQ(seen(sc), lines{"dialog/Cancel: Tendrel [child] info."});
}

// OK rebuilds the flag word from the items alone and stores the formula as typed.
TEST_F(ChildDialog, OkStoresFlagsAndFormula) {
    struct row {
        std::map<int, item_value> items;
        int32_t flags;
        std::string formula;
    };
    // An empty map means OK with no item touched. The print_errors box works the other way round
    // from its flag: unchecking it is what sets flag_quiet, whereas checking show_result sets
    // flag_show_result directly. An empty formula is stored as empty and is not replaced by a
    // default.
    const row rows[] = {
        {{}, active_limited, "A*2"},  // the initial bit and the high bits drop out
        {{{child_item::active, false}, {child_item::max_limited, false}, {child_item::min_limited, false}},
         0,
         "A*2"},
        {{{child_item::show_result, true}, {child_item::print_errors, false}},
         active_limited | flag_quiet | flag_show_result,
         "A*2"},
        {{{child_item::formula, std::string("")}}, active_limited, ""},
        {{{child_item::formula, std::string("sin(T)+B")}}, active_limited, "sin(T)+B"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.formula + " flags " + std::to_string(r.flags));
        // Each row starts from a newly written record, otherwise the flags and formula saved by
        // the previous row would be its starting point.
        make_child(arm, {3, 0, 0, 0, 0}, "A*2", 0x7fffff17);
        sc.answer_dialog(true, r.items);
        invoke(arm);
        EXPECT_EQ(stored_record(arm), (record{r.flags, {3, 0, 0, 0, 0}, r.formula}));
    }
}

// Saving rewrites the child tag with the component's owner.
TEST_F(ChildDialog, OkRewritesTheChildTag) {
    // The tag is first written with owner 0, so the tag_owner expected below has to come from the
    // save and not from the setup.
    arm.put_stream(child_tag_id, encode_link_id(5), 0);
    sc.answer_dialog(true);
    invoke(arm);
    EXPECT_EQ(arm.stream_ints(child_tag_id), std::vector<int32_t>{5});
    EXPECT_EQ(arm.stream_owner(child_tag_id), tag_owner);
}

TEST_F(ChildDialog, NewOnEmptySlotWaitsAndPrompts) {
    // The same pick choice stands for "new" on an empty slot and for "change" on a filled one;
    // slot(1) is B.
    sc.answer_dialog(true, {{child_item::slot(1), slot_choice::pick}});
    sc.answer_question(true);
    invoke(arm);
    EXPECT_EQ(seen(sc), (lines{"dialog/OK: Tendrel [child] info.",
                               "ask/OK: Select joint for \"[parent] B\" on Browser."}));
    // Only index 1, slot B, waits. The record still has 0 there, because the link is made later,
    // when a joint is selected in the browser.
    EXPECT_EQ(pending(), (std::array<int, 5>{0, 1, 0, 0, 0}));
    EXPECT_EQ(stored_record(arm).parents, (ids5{3, 0, 0, 0, 0}));
    EXPECT_EQ(shoulder.name_utf8(), "Shoulder[parent] 5");
}

// "change" unlinks the old parent first; Shoulder had no other child and
// returns to a normal joint.
TEST_F(ChildDialog, ChangeUnlinksThenWaits) {
    sc.answer_dialog(true, {{child_item::slot(0), slot_choice::pick}});
    sc.answer_question(false);
    invoke(arm);
    EXPECT_EQ(seen(sc), (lines{"dialog/OK: Tendrel [child] info.",
                               "box: \"Shoulder[parent]\" lost every [child]. It returns to a nomal joint "
                               "without property of [parent].",
                               "ask/Cancel: Select joint for \"[parent] A\" on Browser."}));
    EXPECT_EQ(pending(), (std::array<int, 5>{}));  // Cancel at the prompt
    // The old link was cut before the prompt appeared, so Cancel there ends the waiting but does
    // not bring parent 3 back into slot A.
    EXPECT_EQ(stored_record(arm).parents, (ids5{}));
    EXPECT_EQ(shoulder.name_utf8(), "Shoulder");
    // A parent without children keeps no empty list: the list stream and the parent tag are both
    // removed, and the name loses its mark.
    EXPECT_FALSE(shoulder.has_stream(child_list_id));
    EXPECT_FALSE(shoulder.has_stream(parent_tag_id));
}

// "delete" unlinks without a prompt; the user's text for the parent's name
// is applied before, and the mark edit works on that name.
TEST_F(ChildDialog, DeleteUnlinksAndRenames) {
    // A second child keeps Shoulder a parent after Arm is unlinked. With Arm as the only child,
    // Shoulder would return to a normal joint and a box would show up in the events.
    sim_shape& hand = sc.add_joint("Hand[child] 9", 9);
    make_child(hand, {3, 0, 0, 0, 0});
    make_parent(shoulder, {5, 9});
    shoulder.label = "Shoulder[parent] 5 9";
    sc.answer_dialog(
        true, {{child_item::name(0), std::string("Upper[parent] 5 9")}, {child_item::slot(0), slot_choice::remove}});
    invoke(arm);
    EXPECT_EQ(seen(sc), lines{"dialog/OK: Tendrel [child] info."});
    // The steps in order: the typed text makes the name "Upper[parent] 5 9", then unlinking child
    // 5 takes the 5 out of the mark and leaves "Upper[parent] 9". In the reverse order the typed
    // text would put the 5 back.
    EXPECT_EQ(shoulder.name_utf8(), "Upper[parent] 9");
    EXPECT_EQ(shoulder.stream_ints(child_list_id), std::vector<int32_t>{9});
    EXPECT_EQ(stored_record(arm).parents, (ids5{}));
}

// The same parent in two slots: both fields show it, the later text wins.
TEST_F(ChildDialog, SameParentInTwoSlots) {
    make_child(arm, {3, 0, 3, 0, 0});
    sc.answer_dialog(true, {{child_item::name(0), std::string("first")}, {child_item::name(2), std::string("second")}});
    invoke(arm);
    // Both fields were filled before any typed text was applied, so both show the old name. The
    // texts are then applied in slot order, A before C, which leaves "second" as the name.
    EXPECT_EQ(sc.dialogs[0].items[child_item::name(0)].set_value, item_value(std::string("Shoulder[parent] 5")));
    EXPECT_EQ(sc.dialogs[0].items[child_item::name(2)].set_value, item_value(std::string("Shoulder[parent] 5")));
    EXPECT_EQ(shoulder.name_utf8(), "second");
}

// A lost parent is reported once per opening; Cancel keeps its id, OK clears it.
TEST_F(ChildDialog, LostParentReportedOnceAndKeptOnCancel) {
    // No joint in this scene has the id 99 or 98, so slots B and E point at nothing while slot A
    // still finds Shoulder.
    make_child(arm, {3, 99, 0, 0, 98});
    sc.answer_dialog(false);
    invoke(arm);
    EXPECT_EQ(seen(sc), (lines{"box: The joint linked as [parent] B is already lost.",
                               "box: The joint linked as [parent] E is already lost.",
                               "dialog/Cancel: Tendrel [child] info."}));
    const shown_dialog& d = last_dialog();
    // A lost parent is displayed like an empty slot: the placeholder text in the name field, and
    // "new" offered instead of "change" and "delete".
    EXPECT_EQ(d.items[child_item::name(1)].set_value, item_value(std::string("(no parent linked)")));
    EXPECT_EQ(d.items[child_item::slot(1)].label, " / /new");
    EXPECT_EQ(stored_record(arm).parents, (ids5{3, 99, 0, 0, 98}));

    // The event list keeps growing over both openings, so this marks where the second one starts.
    // The boxes appear again there because Cancel left 99 and 98 in the record.
    const size_t before = sc.events.size();
    sc.japanese = true;
    sc.answer_dialog(true);
    invoke(arm);
    EXPECT_EQ(seen(sc, before), (lines{"box: [parent] B のリンク先ジョイントは失われています。",
                                       "box: [parent] E のリンク先ジョイントは失われています。",
                                       "dialog/OK: Tendrel 子ジョイント情報"}));
    EXPECT_EQ(stored_record(arm).parents, (ids5{3, 0, 0, 0, 0}));
}

TEST_F(ChildDialog, CautionBoxForDeletingKeyPoints) {
    struct row {
        const char* name;
        int32_t old_flags;
        bool checked;
        int answer;  // -1: no box expected
        bool stored;
    };
    // The question is asked only when the box goes from off to on. Cancel there undoes just this
    // one choice: the dialog was still confirmed with OK, but the bit is not stored. If the flag
    // was already on, or is being turned off, no question follows.
    const row rows[] = {
        {"turned on, OK", active_limited, true, 1, true},
        {"turned on, Cancel", active_limited, true, 0, false},
        {"already on", active_limited | flag_delete_keys, true, -1, true},
        {"turned off", active_limited | flag_delete_keys, false, -1, false},
    };
    const char* const caution =
        "Caution! : If you set motion key points to this joint, they will be abandoned automatically.";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        make_child(arm, {3, 0, 0, 0, 0}, "A", r.old_flags);
        const size_t before = sc.events.size();
        sc.answer_dialog(true, {{child_item::delete_keys, r.checked}});
        // An answer is queued only for rows that expect the question.
        if (r.answer >= 0) sc.answer_question(r.answer == 1);
        invoke(arm);
        lines want{"dialog/OK: Tendrel [child] info."};
        if (r.answer >= 0) want.push_back(std::string(r.answer ? "ask/OK: " : "ask/Cancel: ") + caution);
        EXPECT_EQ(seen(sc, before), want);
        // The mask limits this check to the one bit; the other flags are the concern of
        // OkStoresFlagsAndFormula.
        EXPECT_EQ(stored_record(arm).flags & flag_delete_keys, r.stored ? flag_delete_keys : 0);
    }
}

TEST_F(ChildDialog, JapaneseCautionBox) {
    sc.japanese = true;
    sc.answer_dialog(true, {{child_item::delete_keys, true}});
    sc.answer_question(false);
    invoke(arm);
    EXPECT_EQ(seen(sc), (lines{"dialog/OK: Tendrel 子ジョイント情報",
                               "ask/Cancel: 注意！：このジョイントにモーション・キーポイントを設定しても、"
                               "自動的に廃棄されます。"}));
}

TEST_F(ChildDialog, ActivatingAParent) {
    struct row {
        const char* name;
        std::map<int, item_value> items;
        bool activated;
    };
    // Choice 0 is "none" and 1 to 5 stand for slots A to E, so 1 activates the joint in slot A,
    // whose number is 3. Choice 2 finds slot B empty and activates nothing. In the last row a pick
    // is requested too, and then activation is left out even though slot A has a parent.
    const row rows[] = {
        {"slot A", {{child_item::activate, 1}}, true},
        {"none", {{child_item::activate, 0}}, false},
        {"empty slot B", {{child_item::activate, 2}}, false},
        {"slot A while B waits", {{child_item::activate, 1}, {child_item::slot(1), slot_choice::pick}}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows share one scene, so the active joint and the waiting slots of the previous row
        // have to be reset; otherwise a 3 left over from the first row would look like an
        // activation.
        sc.active_number = 0;
        picks = {};
        sc.answer_dialog(true, r.items);
        if (r.items.count(child_item::slot(1))) sc.answer_question(false);
        invoke(arm);
        EXPECT_EQ(sc.active_number, r.activated ? 3 : 0);
    }
}

// "Delete" answered with Cancel: the record keeps `deleting`, drops
// `delete_keys`, and the dialog goes on as after a plain OK.
TEST_F(ChildDialog, DeleteAnsweredWithCancel) {
    const char* const question =
        "Are you sure to abandon all [child] info and leave this back to a normal joint?";
    // Although delete_keys is checked, no answer is queued for the caution box: with a delete
    // choice that question is not asked and the bit is not stored. Slot C is still prompted for,
    // because the joint stays a child.
    sc.answer_dialog(true, {{child_item::abandon, abandon_choice::remove},
                            {child_item::delete_keys, true},
                            {child_item::activate, 1},
                            {child_item::slot(2), slot_choice::pick}});
    sc.answer_question(false);  // the abandon question
    sc.answer_question(false);  // the prompt for C
    invoke(arm);
    EXPECT_EQ(seen(sc), (lines{"dialog/OK: Tendrel [child] info.", std::string("ask/Cancel: ") + question,
                               "ask/Cancel: Select joint for \"[parent] C\" on Browser."}));
    EXPECT_EQ(stored_record(arm), (record{active_limited | flag_deleting, {3, 0, 0, 0, 0}, "A*2"}));
    EXPECT_TRUE(arm.has_stream(child_tag_id));

    // The next confirmed dialog without a delete choice clears `deleting`.
    sc.answer_dialog(true);
    // This runs on the record the first dialog left behind, with flag_deleting set. OK without a
    // delete choice stores the flag word anew, and the bit is gone.
    invoke(arm);
    EXPECT_EQ(stored_record(arm).flags, active_limited);
}

TEST_F(ChildDialog, JapaneseAbandonQuestion) {
    sc.japanese = true;
    sc.answer_dialog(true, {{child_item::abandon, abandon_choice::remove}});
    sc.answer_question(false);
    invoke(arm);
    EXPECT_EQ(seen(sc), (lines{"dialog/OK: Tendrel 子ジョイント情報",
                               "ask/Cancel: 本当に全ての[child]情報を廃棄して、通常のジョイントに戻しますか？"}));
}

// "Delete" answered with OK: the child role goes, nothing is activated and
// nothing prompted; no slot waits for the joint that is no child any more.
TEST_F(ChildDialog, DeleteAnsweredWithOk) {
    sc.answer_dialog(true, {{child_item::abandon, abandon_choice::remove},
                            {child_item::activate, 1},
                            {child_item::slot(3), slot_choice::pick}});
    // One answer is enough: the pick on slot D brings no prompt once the role is given up.
    sc.answer_question(true);
    tendrel::ref<tendrel::stream> record(arm.open_stream(child_record_id));
    // A direct call makes the return value visible. False is also what a failed run returns, so
    // the checks on events, names and streams below are needed to show that the role was really
    // given up.
    EXPECT_FALSE(tendrel::show_child_dialog(sc, arm, picks, record.get()));
    record.reset();
    EXPECT_EQ(seen(sc), (lines{"dialog/OK: Tendrel [child] info.",
                               "ask/OK: Are you sure to abandon all [child] info and leave this back to a normal "
                               "joint?",
                               "box: \"Shoulder[parent]\" lost every [child]. It returns to a nomal joint without "
                               "property of [parent]."}));
    EXPECT_EQ(arm.name_utf8(), "Arm");
    EXPECT_FALSE(arm.has_stream(child_record_id));
    EXPECT_FALSE(arm.has_stream(child_tag_id));
    EXPECT_EQ(shoulder.name_utf8(), "Shoulder");
    EXPECT_EQ(sc.active_number, 0);
    EXPECT_EQ(pending(), (std::array<int, 5>{}));
}

// Giving up the child role ends the waiting of every slot, set in the same
// dialog or before it, so that the next selection in the browser links
// nothing to the former child. Cancel at the question keeps the role, and
// the slots wait as after a plain OK.
TEST(ChildDialogAbandon, WaitingSlotsEndWithTheRole) {
    struct row {
        const char* name;
        std::map<int, item_value> items;
        std::array<int, 5> waiting_before;
        bool abandoned;  // OK at the question
        std::array<int, 5> waiting_after;
    };
    // The two arrays hold one entry per slot, A to E, with 1 for waiting; {} means that none
    // waits. The third row requests no pick in the dialog, so its waiting slots can only come from
    // the state set up beforehand.
    const row rows[] = {
        {"new on B, Delete",
         {{child_item::slot(1), slot_choice::pick}, {child_item::abandon, abandon_choice::remove}},
         {},
         true,
         {}},
        {"new on B, Delete ->Bake joint values on all frames",
         {{child_item::slot(1), slot_choice::pick}, {child_item::abandon, abandon_choice::bake_all_frames}},
         {},
         true,
         {}},
        {"B and D waiting from before, Delete",
         {{child_item::abandon, abandon_choice::remove}},
         {0, 1, 0, 1, 0},
         true,
         {}},
        {"new on B, Delete answered with Cancel",
         {{child_item::slot(1), slot_choice::pick}, {child_item::abandon, abandon_choice::remove}},
         {},
         false,
         {0, 1, 0, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scene s;
        s.frames = 3;
        sim_shape& shoulder = s.add_joint("Shoulder[parent] 5", 3);
        sim_shape& arm = s.add_joint("Arm[child] 5", 5);
        sim_shape& hip = s.add_joint("Hip", 4);
        make_parent(shoulder, {5});
        make_child(arm, {3, 0, 0, 0, 0}, "A*2", active_limited);
        tendrel::pick_state state;
        for (int i = 0; i < 5; ++i)
            if (r.waiting_before[size_t(i)]) state.wait(i);
        s.answer_dialog(true, r.items);
        s.answer_question(r.abandoned);
        // The prompt for B follows only if the role is kept. Its OK leaves slot B waiting, whereas
        // Cancel would have ended that.
        if (!r.abandoned) s.answer_question(true);  // the prompt for B
        tendrel::ask_shape(arm, state);
        std::array<int, 5> waiting{};
        for (int i = 0; i < 5; ++i) waiting[size_t(i)] = state.waiting(i) ? 1 : 0;
        EXPECT_EQ(waiting, r.waiting_after);
        EXPECT_EQ(arm.has_stream(child_record_id), !r.abandoned);

        const size_t before = s.events.size();
        tendrel::shape* list[] = {&hip};
        // Reports Hip as the newly selected joint, which is the moment a waiting slot takes its
        // parent. If a slot were still waiting after the role was given up, Hip would be linked to
        // a joint that is no longer a child.
        tendrel::active_shapes_changed(s, 1, list, state);
        if (r.abandoned) {
            EXPECT_EQ(seen(s, before), lines{});
            // Linking would have written parent streams to Hip, so having no stream at all shows
            // that it was not touched.
            EXPECT_TRUE(hip.streams().empty());
            EXPECT_EQ(hip.name_utf8(), "Hip");
            EXPECT_FALSE(arm.has_stream(child_record_id));
            EXPECT_EQ(arm.name_utf8(), "Arm");
        } else {
            // Hip's id 4 lands in slot B, the slot that waited, and slot A keeps 3.
            EXPECT_EQ(stored_record(arm).parents, (ids5{3, 4, 0, 0, 0}));
        }
        EXPECT_EQ(s.problems(), lines{});
    }
}

// Giving the child up with Bake: the key points left are the computed
// values (f = A*2) on every frame, or only on the chain's key frames.
TEST_F(ChildDialog, DeleteWithBake) {
    using keys = std::vector<key_point>;
    // Each key point is a time and a value. The key at 2.5 lies between two frames, which
    // separates baking on whole frames from copying the parent's key times.
    const keys parent_keys{{1, 10}, {2.5f, 25}, {4, 40}};
    struct row {
        const char* name;
        int frames;
        int choice;
        keys shoulder_keys, arm_keys;
        keys baked;
        int progress_lines;
    };
    // The baked values are twice the parent's. At frame 2 the parent is on the line from 10 at 1
    // to 25 at 2.5, so 20, which gives 40; frames 0 and 5 lie outside the keys and take the
    // nearest one, giving 20 and 80. With parent key frames, 2.5 yields no key, leaving frames 1
    // and 4. The child's own key counts as part of the chain: its frame 0 is baked, and 7 becomes
    // 0 because the parent without keys stands at 0.
    const row rows[] = {
        {"no bake", 6, abandon_choice::remove, parent_keys, {}, {}, 0},
        {"all frames",
         6,
         abandon_choice::bake_all_frames,
         parent_keys,
         {},
         {{0, 20}, {1, 20}, {2, 40}, {3, 60}, {4, 80}, {5, 80}},
         0},
        {"parent key frames", 6, abandon_choice::bake_parent_keys, parent_keys, {}, {{1, 20}, {4, 80}}, 0},
        {"no key frames in the chain", 6, abandon_choice::bake_parent_keys, {}, {}, {}, 0},
        {"the child's own key at frame 0", 6, abandon_choice::bake_parent_keys, {}, {{0, 7}}, {{0, 0}}, 0},
        {"52 frames", 52, abandon_choice::bake_all_frames, {}, {}, keys(52), 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scene s;
        s.frames = r.frames;
        // Baking evaluates other frames, so the scene starts at a frame that the check below can
        // recognise: the current time must be 3 again afterwards.
        s.now = 3;
        sim_shape& sh = s.add_joint("Shoulder[parent] 5", 3);
        sim_shape& a = s.add_joint("Arm[child] 5", 5);
        make_parent(sh, {5});
        make_child(a, {3, 0, 0, 0, 0}, "A*2", active_limited);
        sh.joint->keys = r.shoulder_keys;
        a.joint->keys = r.arm_keys;
        tendrel::pick_state state;
        s.answer_dialog(true, {{child_item::abandon, r.choice}});
        s.answer_question(true);
        {
            tendrel::ref<tendrel::stream> record(a.open_stream(child_record_id));
            EXPECT_FALSE(tendrel::show_child_dialog(s, a, state, record.get()));
        }
        // In this row the baked list only carries the count, so the times are compared with the
        // frame numbers and the values are not looked at.
        if (r.frames == 52) {
            ASSERT_EQ(a.joint->keys.size(), 52u);
            for (int t = 0; t < 52; ++t) EXPECT_EQ(a.joint->keys[size_t(t)].time, float(t));
        } else {
            EXPECT_EQ(a.joint->keys, r.baked);
        }
        int progress = 0;
        // Each comparison adds 0 or 1, so this counts the progress lines: one for 52 frames and
        // none for 6.
        for (const std::string& m : s.messages()) progress += m == "Tendrel in calc...";
        EXPECT_EQ(progress, r.progress_lines);
        EXPECT_EQ(s.now, 3.0f);
        EXPECT_FALSE(a.has_stream(child_record_id));
        EXPECT_FALSE(a.has_stream(child_tag_id));
        EXPECT_EQ(a.name_utf8(), "Arm");
        EXPECT_EQ(s.problems(), lines{});
    }
}

// A Bake that does not finish leaves the child a child: its formula, links
// and tag stay, and the failure is reported once, by Bake.
TEST_F(ChildDialog, UnfinishedBakeKeepsTheChild) {
    struct row {
        const char* failing;  // the host operation that fails first; null: no motion
    };
    // Each name makes a different stage fail, from the start of the update through reading and
    // writing motion to its end. The last row injects nothing and takes the joint's motion away
    // instead.
    const row rows[] = {{"host::begin_update"}, {"host::get_bake_switch"}, {"motion::prepare_a"},
                        {"motion::create_key_point"}, {"host::end_update"}, {nullptr}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.failing ? r.failing : "no motion");
        scene s;
        s.frames = 4;
        s.now = 2;
        sim_shape& sh = s.add_joint("Shoulder[parent] 5", 3);
        sim_shape& a = s.add_joint("Arm[child] 5", 5);
        make_parent(sh, {5});
        make_child(a, {3, 0, 0, 0, 0}, "A*2", active_limited);
        if (!r.failing) a.joint.reset();
        // Building a std::string from a null pointer is undefined, so the row without an operation
        // gets an empty string.
        const std::string failing = r.failing ? r.failing : "";
        // The hook receives the running number and the name of a host call. At the first call with
        // the wanted name it sets fail_at to that same number, so this very call fails. The test
        // for 0 keeps later calls of the same name from moving the mark.
        s.on_call = [&s, failing](long n, const char* what) {
            if (s.fail_at == 0 && failing == what) s.fail_at = n;
        };
        s.answer_dialog(true, {{child_item::abandon, abandon_choice::bake_all_frames}});
        s.answer_question(true);
        tendrel::pick_state state;
        {
            tendrel::ref<tendrel::stream> record(a.open_stream(child_record_id));
            EXPECT_FALSE(tendrel::show_child_dialog(s, a, state, record.get()));
        }
        // Catches a row whose operation is not reached: without this check a misspelled name would
        // not be recognised as the cause.
        EXPECT_TRUE(s.injected || !r.failing);
        EXPECT_EQ(seen(s), (lines{"dialog/OK: Tendrel [child] info.",
                                  "ask/OK: Are you sure to abandon all [child] info and leave this back to a "
                                  "normal joint?",
                                  "line: Error occurred in Bake() on Tendrel."}));
        // The record was saved with flag_deleting before Bake started, and the failure leaves that
        // bit set. Formula and parents are unchanged because the links are removed only after Bake
        // has succeeded.
        EXPECT_EQ(stored_record(a), (record{active_limited | flag_deleting, {3, 0, 0, 0, 0}, "A*2"}));
        EXPECT_TRUE(a.has_stream(child_tag_id));
        EXPECT_EQ(a.name_utf8(), "Arm[child] 5");
        EXPECT_EQ(sh.stream_ints(child_list_id), std::vector<int32_t>{5});
        EXPECT_EQ(sh.name_utf8(), "Shoulder[parent] 5");
        // The time goes back to 2 in the failing rows too, including the one where end_update
        // itself fails.
        EXPECT_EQ(s.now, 2.0f);
        EXPECT_EQ(s.problems(), lines{});
    }
}

} // namespace
} // namespace tendrel::test

namespace tendrel::test {
namespace {

class ChildDialogFailures : public dialog_test {};

TEST_F(ChildDialogFailures, HostFailureIsReportedByTheDialog) {
    sim_shape& arm = sc.add_joint("Arm[child] 5", 5);
    make_child(arm);
    tendrel::ref<tendrel::stream> record(arm.open_stream(child_record_id));
    // Host calls are counted from the creation of the scene, and the setup may already have used
    // some. One more than the current count is therefore the first call made inside
    // show_child_dialog.
    sc.fail_at = sc.host_calls + 1;
    EXPECT_FALSE(tendrel::show_child_dialog(sc, arm, picks, record.get()));
    EXPECT_TRUE(sc.injected);
    // The failure comes before the dialog opens, so there is no dialog event, only the message
    // line, and the function returns false.
    EXPECT_EQ(seen(sc), lines{"line: Error occurred in show_child_dialog() of Tendrel."});
}

// Without a record stream the dialog starts from the initial record.
TEST_F(ChildDialogFailures, MissingRecordIsWrittenFirst) {
    sim_shape& arm = sc.add_joint("Arm[child] 5", 5);
    // Only the child tag is written here, so the joint is marked as a child but has no record to
    // open.
    scene_links::put(arm, child_tag_id, encode_link_id(5));
    sc.answer_dialog(false);
    EXPECT_TRUE(tendrel::show_child_dialog(sc, arm, picks, nullptr));
    // The dialog was cancelled, yet the record exists: it is written before the dialog opens, and
    // Cancel does not take it back. It has the initial flags, no parents and the formula "A".
    EXPECT_EQ(stored_record(arm), (record{initial_child_flags, {}, "A"}));
    EXPECT_EQ(last_dialog().items[child_item::formula].set_value, item_value(std::string("A")));
}

} // namespace
} // namespace tendrel::test

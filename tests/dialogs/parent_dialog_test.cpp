// The parent info dialog: lost children cleaned up first, the drag option,
// activating a child.
#include "dialogs/parent_dialog.h"

#include "tests/support/dialogs_helpers.h"

namespace tendrel::test {
namespace {

// Shoulder (3) lists the children Arm (5) and Hand (9).
class ParentDialog : public dialog_test {
protected:
    // These members are initialised in order after the base class that holds sc, so all three
    // joints exist before SetUp() links them.
    sim_shape& shoulder = sc.add_joint("Shoulder[parent] 5 9", 3);
    sim_shape& arm = sc.add_joint("Arm[child] 5", 5);
    sim_shape& hand = sc.add_joint("Hand[child] 9", 9);

    void SetUp() override {
        make_parent(shoulder, {5, 9});
        make_child(arm, {3, 0, 0, 0, 0});
        // Hand holds Shoulder in its second slot, Arm in its first. The selector must offer both,
        // whichever slot the link is in.
        make_child(hand, {0, 3, 0, 0, 0});
    }
};

TEST_F(ParentDialog, ItemsInBothLanguages) {
    for (bool ja : {false, true}) {
        SCOPED_TRACE(ja ? "Japanese" : "English");
        sc.japanese = ja;
        sc.answer_dialog(false);
        sc.answer_question(false);  // Cancel leads on: become a child?
        invoke(shoulder);
        const shown_dialog& d = last_dialog();
        EXPECT_EQ(d.id, 0);
        EXPECT_EQ(d.title, ja ? "Tendrel 親ジョイント情報" : "Tendrel [parent] info.");
        ASSERT_EQ(d.items.size(), 4u);
        const int kinds[] = {1, 9, 2, 10};
        // In the selector's label the text before the first slash is the caption and the choices
        // follow, counted from 0: "none" is 0, Arm 1 and Hand 2.
        const char* labels[] = {"Calculate while mouse dragging (beta function)", "When you close this dialog...",
                                "Select [child]/none/Arm[child] 5/Hand[child] 9", ""};
        const char* labels_ja[] = {"マウス・ドラッグ中に計算する。(β機能)", "このダイアログを閉じるときに...",
                                   "[child]を選択/しない/Arm[child] 5/Hand[child] 9", ""};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(d.items[i].kind, kinds[i]);
            EXPECT_EQ(d.items[i].label, ja ? labels_ja[i] : labels[i]);
        }
        // No state stream exists yet, and the option shows as switched on: that is its default.
        EXPECT_EQ(d.items[parent_item::calc_while_dragging].set_value, item_value(true));
        EXPECT_FALSE(d.items[parent_item::on_close].set_value);
    }
    // Both passes ended in Cancel, so merely showing the default must not create the stream.
    EXPECT_FALSE(shoulder.has_stream(parent_state_id));
}

// The drag option is bit 4 of the option word; the rest is written back as read.
TEST_F(ParentDialog, DragOption) {
    struct row {
        const char* name;
        // Without a value the stream is removed before the dialog opens.
        std::optional<std::vector<uint8_t>> stored;
        // What the dialog shows on opening, which may differ from the user's answer in the next
        // field.
        bool shown;
        bool answer;
        std::vector<uint8_t> written;
    };
    // OK writes the stream even when the answer equals what was shown, as in the first two rows. A
    // missing float is written as 0 and a stored one is kept. Turning the option off leaves 0x103,
    // so bits beyond the lowest byte survive too.
    const row rows[] = {
        {"no stream", std::nullopt, true, true, state_bytes(0.0f, calc_while_dragging)},
        {"float only", float_bytes(2.5f), true, true, state_bytes(2.5f, calc_while_dragging)},
        {"option off, turned on", state_bytes(2.5f, 0x03), false, true, state_bytes(2.5f, 0x03 | calc_while_dragging)},
        {"option on, turned off", state_bytes(-7.0f, 0x103 | calc_while_dragging), true, false,
         state_bytes(-7.0f, 0x103)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // All rows share one Shoulder, so each must set or remove the stream itself; otherwise it
        // would start from what the row before wrote.
        if (r.stored)
            shoulder.put_stream(parent_state_id, *r.stored);
        else
            shoulder.remove_stream(parent_state_id);
        sc.answer_dialog(true, {{parent_item::calc_while_dragging, r.answer}});
        invoke(shoulder);
        EXPECT_EQ(last_dialog().items[parent_item::calc_while_dragging].set_value, item_value(r.shown));
        ASSERT_TRUE(shoulder.has_stream(parent_state_id));
        EXPECT_EQ(*shoulder.stream_bytes(parent_state_id), r.written);
        EXPECT_EQ(shoulder.stream_owner(parent_state_id), 0);
    }
    EXPECT_EQ(sc.active_number, 0);  // choice 0: "none"
}

TEST_F(ParentDialog, CancelLeavesTheStateAlone) {
    shoulder.put_stream(parent_state_id, state_bytes(1.0f, calc_while_dragging));
    // Both answers would have an effect with OK: the option would be cleared and choice 1 would
    // activate Arm. After Cancel neither may happen.
    sc.answer_dialog(false, {{parent_item::calc_while_dragging, false}, {parent_item::on_close, 1}});
    sc.answer_question(false);
    invoke(shoulder);
    EXPECT_EQ(*shoulder.stream_bytes(parent_state_id), state_bytes(1.0f, calc_while_dragging));
    EXPECT_EQ(sc.active_number, 0);
}

TEST_F(ParentDialog, ChoosingAChildActivatesItAndEndsTheCommand) {
    sc.answer_dialog(true, {{parent_item::on_close, 2}});
    invoke(shoulder);
    // Nothing follows the activation: after OK there is no question about becoming a child,
    // although Shoulder is not one.
    EXPECT_EQ(seen(sc), (lines{"dialog/OK: Tendrel [parent] info.", "activate: Hand[child] 9"}));
    EXPECT_EQ(sc.active_number, 9);
}

// Lost ids leave the list before the dialog, whatever the user answers
// about the name; the selector numbers only the children found.
TEST_F(ParentDialog, SomeChildrenLost) {
    // Replaces the list from SetUp(). No joints numbered 7 and 1 exist, so these two are lost.
    make_parent(shoulder, {5, 7, 9, 1});
    // Ids are kept in the name as well as in the list, so the name is changed to match.
    shoulder.label = "Shoulder[parent] 5 7 9 1";
    sc.answer_question(true);   // remove 7 from the name
    sc.answer_question(false);  // keep 1
    // Choice 2 is Hand (9), although 9 stands third in the stored list 5, 7, 9, 1: the lost 7 is
    // not counted.
    sc.answer_dialog(true, {{parent_item::on_close, 2}});
    invoke(shoulder);
    // Four lines come before each question: the name, an empty line, the name from its mark on,
    // and the rest from the lost id on. The second round already works on the name without 7.
    EXPECT_EQ(seen(sc),
              (lines{"line: Shoulder[parent] 5 7 9 1", "line: ", "line: [parent] 5 7 9 1", "line:  7 9 1",
                     "ask/OK: ID=7's [child] is already lost. Delete this ID from the name of "
                     "\"Shoulder[parent] 5 7 9 1\"?",
                     "line: Shoulder[parent] 5 9 1", "line: ", "line: [parent] 5 9 1", "line:  1",
                     "ask/Cancel: ID=1's [child] is already lost. Delete this ID from the name of "
                     "\"Shoulder[parent] 5 9 1\"?",
                     "dialog/OK: Tendrel [parent] info.", "activate: Hand[child] 9"}));
    // Number 1 is gone from the list although the user kept it in the name; the answer decides
    // about the name only.
    EXPECT_EQ(shoulder.stream_ints(child_list_id), (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(shoulder.stream_owner(child_list_id), 0);
    EXPECT_EQ(shoulder.name_utf8(), "Shoulder[parent] 5 9 1");
    EXPECT_EQ(sc.dialogs[0].items[parent_item::on_close].label, "Select [child]/none/Arm[child] 5/Hand[child] 9");
}

// The clean-up stays when the dialog is cancelled.
TEST_F(ParentDialog, CleanUpStaysOnCancel) {
    make_parent(shoulder, {5, 7, 9});
    shoulder.label = "Shoulder[parent] 5 7 9";
    sc.japanese = true;
    sc.answer_question(true);
    sc.answer_dialog(false);
    sc.answer_question(false);  // then: become a child?
    invoke(shoulder);
    const lines shown = seen(sc);
    // The question is read at index 4, after the four lines printed ahead of it, so at least five
    // events must exist.
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[4], "ask/OK: ID=7 の[child]は既に失われています。「Shoulder[parent] 5 7 9」の名前から、このIDを削除します。");
    EXPECT_EQ(shoulder.stream_ints(child_list_id), (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(shoulder.name_utf8(), "Shoulder[parent] 5 9");
}

// Every child lost: the joint stops being a parent, and its child part follows.
TEST_F(ParentDialog, AllChildrenLost) {
    for (bool ja : {false, true}) {
        SCOPED_TRACE(ja ? "Japanese" : "English");
        scene s;
        s.japanese = ja;
        // Neither 7 nor 8 is added to this scene, so the whole list is lost.
        sim_shape& sh = s.add_joint("Shoulder[parent] 7 8[child] 3", 3);
        make_parent(sh, {7, 8});
        make_child(sh);
        sh.put_stream(parent_state_id, state_bytes(1.0f, calc_while_dragging));
        // A single answer is enough: with no child left the parent dialog is not shown, and this
        // one goes to the child dialog.
        s.answer_dialog(false);
        tendrel::pick_state state;
        tendrel::ask_shape(sh, state);
        EXPECT_EQ(seen(s), ja ? (lines{"box: 全ての[child]が失われています。[parent]情報を廃棄して通常のジョイントに戻します。",
                                       "dialog/Cancel: Tendrel 子ジョイント情報"})
                              : (lines{"box: Every child has lost. This joint is no longer a [parent].",
                                       "dialog/Cancel: Tendrel [child] info."}));
        // The parent mark goes together with its ids, with no question for each id, while the
        // child mark stays.
        EXPECT_EQ(sh.name_utf8(), "Shoulder[child] 3");
        EXPECT_FALSE(sh.has_stream(child_list_id));
        EXPECT_FALSE(sh.has_stream(parent_tag_id));
        // Only the list and the tag are removed; the state stream with the drag option remains.
        EXPECT_TRUE(sh.has_stream(parent_state_id));
        EXPECT_EQ(s.problems(), lines{});
    }
}

TEST_F(ParentDialog, HostFailureEndsTheCommand) {
    // The list is opened before the failing call is chosen, so the failure falls inside
    // show_parent_dialog() and not on this opening.
    tendrel::ref<tendrel::stream> list(shoulder.open_stream(child_list_id));
    sc.fail_at = sc.host_calls + 1;
    // The result is true even after a failure, which ends the command instead of leading on to the
    // child part.
    EXPECT_TRUE(tendrel::show_parent_dialog(sc, shoulder, *list));
    EXPECT_TRUE(sc.injected);
    EXPECT_EQ(seen(sc), lines{"line: Error occurred in show_parent_dialog() of Tendrel."});
}

} // namespace
} // namespace tendrel::test

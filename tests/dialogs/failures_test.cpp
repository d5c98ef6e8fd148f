// Whole dialog exchanges with the host failing at each of their calls, for
// that call alone and from that call on, and with each answer that may be
// null or false being so.
#include <algorithm>
#include <functional>

#include "dialogs/child_dialog.h"
#include "dialogs/parent_dialog.h"
#include "tests/support/dialogs_helpers.h"

namespace tendrel::test {
namespace {

// Each exchange pairs a setup, which builds a scene and queues the answers, with an act that
// drives the dialogs or a pick. The first test hands both to a sweep that replays them with faults
// and checks the scene after each one. The second test finds the number of one particular host
// call in a trial run, then repeats the setup with that call answering null. Both depend on a
// setup giving the same sequence of calls every time.
struct exchange {
    const char* name;
    std::function<void(scene&)> setup;  // the scene and the user's answers
    std::function<void(scene&)> act;
    long at_least_calls;                 // a clean run makes at least this many host calls
};

// Starts with a fresh pick_state, so no waiting slot is carried from one run to the next. The
// number must belong to a joint in the scene, since the result of the lookup is dereferenced at
// once.
void invoke(scene& s, int32_t number) {
    tendrel::pick_state state;
    tendrel::ask_shape(*s.by_number(number), state);
}

TEST(DialogFailures, EveryHostCallOfEachExchange) {
    const exchange exchanges[] = {
        {"parent dialog: a lost child cleaned up, the option changed, a child activated",
         [](scene& s) {
             // Number 7 is listed but never added as a joint, which makes it the lost child. The
             // queued question is the one about deleting 7 from the name.
             sim_shape& shoulder = s.add_joint("Shoulder[parent] 5 7 9", 3);
             make_parent(shoulder, {5, 7, 9});
             make_child(s.add_joint("Arm[child] 5", 5), {3, 0, 0, 0, 0});
             make_child(s.add_joint("Hand[child] 9", 9), {3, 0, 0, 0, 0});
             // The option starts switched on, so the answer false below is a real change that has
             // to be written.
             shoulder.put_stream(parent_state_id, state_bytes(1.0f, calc_while_dragging));
             s.answer_question(true);
             // Choice 2 is Hand: 0 is "none", 1 is Arm, and the lost 7 takes no place in the
             // selector.
             s.answer_dialog(true, {{parent_item::calc_while_dragging, false}, {parent_item::on_close, 2}});
         },
         [](scene& s) { invoke(s, 3); }, 20},
        {"becoming a child, then asked for a parent",
         [](scene& s) {
             s.add_joint("Arm", 7);
             // This answers the question about becoming a child; the one queued after the dialog
             // answers the prompt for slot A.
             s.answer_question(true);
             s.answer_dialog(true, {{child_item::slot(0), slot_choice::pick}});
             s.answer_question(true);
         },
         [](scene& s) { invoke(s, 7); }, 20},
        {"child dialog: unlinking, a new slot, the caution box, giving up with Bake",
         [](scene& s) {
             s.frames = 3;
             sim_shape& shoulder = s.add_joint("Shoulder[parent] 5", 3);
             sim_shape& arm = s.add_joint("Arm[child] 5", 5);
             make_parent(shoulder, {5});
             make_child(arm, {3, 0, 0, 0, 0}, "A*2", active_limited);
             s.answer_dialog(true, {{child_item::slot(0), slot_choice::remove},
                                    {child_item::slot(1), slot_choice::pick},
                                    {child_item::delete_keys, true},
                                    {child_item::abandon, abandon_choice::bake_all_frames}});
             s.answer_question(true);
         },
         [](scene& s) { invoke(s, 5); }, 40},
        {"a pick walking two generations of ancestors, linking, reporting, prompting the next slot",
         [](scene& s) {
             make_child(s.add_joint("Arm[child] 5", 5));
             // The chain is Top (20), Mid (21), Low (22), with Low holding Mid in its second slot.
             // Picking Low makes the loop check climb from 22 through 21 to 20; Arm (5) is not
             // among them, so the pick is valid.
             sim_shape& top = s.add_joint("Top[parent] 21", 20);
             sim_shape& mid = s.add_joint("Mid[child] 21[parent] 22", 21);
             sim_shape& low = s.add_joint("Low[child] 22", 22);
             make_parent(top, {21});
             make_child(mid, {20, 0, 0, 0, 0});
             make_parent(mid, {22});
             make_child(low, {0, 21, 0, 0, 0});
             s.answer_question(true);  // the prompt for C
         },
         [](scene& s) {
             tendrel::pick_state state;
             state.wait(0);
             // Slot C waits as well as A, so that linking the first goes on to a prompt for the
             // next.
             state.wait(2);
             state.asked = s.by_number(5);
             tendrel::shape* list[] = {s.by_number(22)};
             tendrel::active_shapes_changed(s, 1, list, state);
             const auto m = s.messages();
             // The flags are checked here because the pick_state is local to this function, and
             // the check after each fault receives only the scene. They must be clear only if the
             // failure was reported; other runs may rightly leave slot C waiting.
             if (std::find(m.begin(), m.end(), "Error occurred in active_shapes_changed() of Tendrel !") != m.end()) {
                 EXPECT_FALSE(state.any_waiting()) << "flags left after the failure";
             }
         },
         20},
    };
    for (const exchange& x : exchanges) {
        SCOPED_TRACE(x.name);
        const sweep_figures f = sweep_host_faults(
            x.setup, x.act,
            [](scene& s, const fault_point&) {
                // A failure is reported once at most, whatever the path.
                long catches = 0;
                // A match at position 0 means the message starts with this text; each such message
                // adds one.
                for (const std::string& m : s.messages()) catches += m.rfind("Error occurred in ", 0) == 0;
                EXPECT_LE(catches, 1);
            },
            {.thrown = true, .persistent = true, .null_answers = true, .releases = true, .bursts = {}, .failing_runs_shown = 20});
        // An exchange that ended early, say through a missing answer, would make few calls and
        // leave most of its path untested; the lower bound catches that.
        EXPECT_GE(f.calls, x.at_least_calls);
        // Makes sure that null answers were really tried for this exchange.
        EXPECT_GT(f.points[static_cast<int>(fault_kind::null_answer)], 0);
    }
}

// The host answering null for a text: a name reads as empty, a text the
// operation needs fails it with the operation's line, and nothing is
// written from the missing text.
TEST(DialogFailures, NullTextsFromTheHost) {
    const struct {
        const char* name;
        const char* operation;  // its first call answers null
        std::function<void(scene&)> setup;
        int32_t invoked;
        std::function<void(scene&)> check;
    } cases[] = {
        {"a child without a name in the parent dialog's selector", "shape::name",
         [](scene& s) {
             sim_shape& shoulder = s.add_joint("Shoulder[parent] 5 9", 3);
             make_parent(shoulder, {5, 9});
             make_child(s.add_joint("Arm[child] 5", 5), {3, 0, 0, 0, 0});
             make_child(s.add_joint("Hand[child] 9", 9), {3, 0, 0, 0, 0});
             s.answer_dialog(true, {{parent_item::calc_while_dragging, false}});
         },
         3,
         [](scene& s) {
             ASSERT_EQ(s.dialogs.size(), 1u);
             // The nameless Arm keeps its place as an empty choice between the two slashes.
             // Without it Hand would move from choice 2 to 1 and the wrong child would be
             // activated.
             EXPECT_EQ(s.dialogs[0].items[2].label, "Select [child]/none//Hand[child] 9");
             EXPECT_TRUE(s.dialogs[0].ran);
             EXPECT_EQ(s.messages(), std::vector<std::string>{});
         }},
        {"no text for the first parent's name in the child dialog", "dialog::get_text",
         [](scene& s) {
             sim_shape& shoulder = s.add_joint("Shoulder[parent] 5", 3);
             make_parent(shoulder, {5});
             make_child(s.add_joint("Arm[child] 5", 5), {3, 0, 0, 0, 0}, "A*2", active_limited);
             s.answer_dialog(true, {{child_item::formula, "A*3"}});
         },
         5,
         [](scene& s) {
             EXPECT_EQ(s.messages(), std::vector<std::string>{"Error occurred in show_child_dialog() of Tendrel."});
             // The dialog was closed with OK and the formula "A*3", yet the record keeps "A*2":
             // the failure comes before anything is stored.
             EXPECT_EQ(stored_record(*s.by_number(5)), (record{active_limited, {3, 0, 0, 0, 0}, "A*2"}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long at = 0;
        {
            scene s;
            c.setup(s);
            // Notes the number of the first call with the wanted name; later ones are ignored
            // because at is no longer 0.
            s.on_call = [&](long n, const char* what) {
                if (at == 0 && std::string(what) == c.operation) at = n;
            };
            invoke(s, c.invoked);
        }
        // Zero means the operation was never called, and the second run would then have no call to
        // answer with null.
        ASSERT_GT(at, 0);
        // A new scene, since the trial run has used up the answers and may have changed the
        // joints.
        scene s;
        c.setup(s);
        s.host_calls = 0;
        s.null_at = at;
        invoke(s, c.invoked);
        EXPECT_TRUE(s.injected);
        c.check(s);
        expect_clean(s);
    }
}

} // namespace
} // namespace tendrel::test

// The scene-event callbacks: the update bracket of "Optimize calculation",
// time-driven children on sequence_changed, dragging under "Use beta
// functions", and failures that must leave the host clean.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "evaluation/handlers.h"
#include "tests/support/evaluation_fixture.h"

namespace tendrel::test {
namespace {

using Handlers = evaluation_test;

// The three counters are compared as one value, and the stream operator lets a failed expectation
// show all of them by name.
struct brackets {
    int begin, end, redraw;
    bool operator==(const brackets&) const = default;
};
std::ostream& operator<<(std::ostream& os, const brackets& b) {
    return os << "{begin " << b.begin << ", end " << b.end << ", redraw " << b.redraw << "}";
}
brackets counted(const scene& sc) { return {sc.begin_updates, sc.end_updates, sc.redraws}; }

TEST_F(Handlers, UpdateBracketFollowsOptimizeCalculation) {
    // A parent whose state stream is cut short makes the walk fail outside
    // any child: the handler's own catch-all answers.
    struct row {
        const char* what;
        bool optimize;
        int count;         // parts listed
        bool failing;      // the listed parent's state is broken
        brackets expected;
    };
    // The bracket depends on the preference alone: with it on, an empty list and a failing walk
    // still give one begin, one end and one redraw.
    const row rows[] = {
        {"no parts, optimize", true, 0, false, {1, 1, 1}},
        {"no parts", false, 0, false, {0, 0, 0}},
        {"two parts, optimize", true, 2, false, {1, 1, 1}},
        {"two parts", false, 2, false, {0, 0, 0}},
        {"failure, optimize", true, 2, true, {1, 1, 1}},
        {"failure", false, 2, true, {0, 0, 0}},
    };
    for (bool sequence : {false, true}) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(sequence ? "sequence_changed: " : "current_joint_value_changed: ") + r.what);
            scene sc;
            // The preference is a global that outlives the scene. The last row sets it to false,
            // so the tests that follow start with it off.
            optimize_calculation = r.optimize;
            sim_shape& p = sc.add_joint("P", 10);
            p.joint->value = 2;
            sim_shape& c = sc.add_joint("C", 20);
            link(p, c, 0);
            sim_shape& q = sc.add_joint("Q", 30);
            q.joint->value = 3;
            sim_shape& d = sc.add_joint("D", 40);
            link(q, d, 0);
            // Two bytes are too few for a parent state, so reading P fails before any of its
            // children is reached.
            if (r.failing) p.put_stream(parent_state_id, {1, 2});
            // Q comes first so that its child D is already updated when P fails. This order is
            // what makes the check on D meaningful.
            part* parts[] = {&q, &p};

            if (sequence)
                sequence_changed(0, sc, r.count, parts);
            else
                current_joint_value_changed(sc, r.count, parts);

            EXPECT_EQ(counted(sc), r.expected);
            // A begin without its end would leave the depth above zero, even on the failing rows.
            EXPECT_EQ(sc.update_depth, 0);
            const std::string line = sequence ? "Error occurred in sequence_changed() of Tendrel !"
                                              : "Error occurred in current_joint_value_changed() of Tendrel !";
            EXPECT_EQ(sc.messages(), r.failing ? std::vector<std::string>{line} : std::vector<std::string>{});
            // The parts before the failure keep their new values.
            EXPECT_EQ(d.joint->value, r.count > 0 ? 3 : 0);
            expect_clean(sc);
        }
    }
}

TEST_F(Handlers, EveryHostFailureLeavesTheHostClean) {
    for (bool optimize : {false, true}) {
        for (bool sequence : {false, true}) {
            SCOPED_TRACE(std::string(optimize ? "optimize, " : "") + (sequence ? "sequence_changed" : "value changed"));
            optimize_calculation = optimize;
            for_each_host_failure(
                [](scene& sc) {
                    sim_shape& p = sc.add_joint("P", 10);
                    p.joint->value = 2;
                    sim_shape& c = sc.add_joint("C", 20);
                    link(p, c, 0);
                    // The formula reads both a parent and the time, and prints its result, so the
                    // sweep also hits the host calls behind each of these.
                    set_formula(c, "A+sin(T)", flag_active | flag_show_result);
                    sim_shape& g = sc.add_joint("G", 30);
                    link(c, g, 0);
                    sc.now = 3;
                },
                [sequence](scene& sc) {
                    // C is listed as well as P: it is a child of P and the parent of G, so it is
                    // handled in both roles.
                    part* parts[] = {sc.by_number(10), sc.by_number(20)};
                    if (sequence)
                        sequence_changed(5, sc, 2, parts);
                    else
                        current_joint_value_changed(sc, 2, parts);
                },
                [optimize](scene& sc, long) {
                    // The closing redraw has to happen whichever host call failed; otherwise the
                    // view would keep showing the state from before the change.
                    if (optimize) { EXPECT_EQ(sc.redraws, 1); }
                    EXPECT_EQ(sc.update_depth, 0);
                });
        }
    }
    // The loop ends with the global set to true, which would add brackets to later tests that
    // count them.
    optimize_calculation = false;
}

TEST_F(Handlers, SequenceChangedReevaluatesTimeOnlyFormulas) {
    sc.now = 0;
    sim_shape& p = joint("P", 10, 2);
    // The stored value equals the joint's current value of 2, so P has nothing to pass on. A child
    // that changes can only have been driven by the time.
    put_parent_state(p, 2, calc_while_dragging);  // the parent has not moved
    struct row {
        const char* formula;
        int32_t flags;
        bool follows_time;
    };
    // Time alone is what the evaluator reads, not the letters of the text.
    const row rows[] = {
        {"sin(T)", flag_active, true},
        {"T*2", 0, true},  // inactive, still driven by the time
        {"A*T", flag_active, false},
        {"B+1", flag_active, false},
        {"t", flag_active, false},
        {"1E1*T", flag_active, true},  // the "E" is the number's exponent
        {"2D*T", flag_active, true},   // the "D" belongs to the number's run
        {"T+1)+B", flag_active, true}, // nothing after the stray ")" is read
        {"1)+T", flag_active, false},
    };
    std::vector<sim_shape*> children;
    std::vector<part*> parts{&p};
    int32_t number = 20;
    for (const row& r : rows) {
        // The starting value -5 is none of the results expected below, so a joint still holding it
        // was not evaluated.
        sim_shape& c = joint(r.formula, number++, -5);
        put_child_tag(c, c.num);
        // Slot A gets P's id, 10, only for the formula that begins with "A". P is not told of
        // these children, so they are reached through their own place in the parts list.
        put_child_record(c, record{r.flags, {r.formula[0] == 'A' ? 10 : 0, 0, 0, 0, 0}, r.formula});
        children.push_back(&c);
        parts.push_back(&c);
    }

    sequence_changed(15, sc, int(parts.size()), parts.data());

    EXPECT_EQ(sc.now, 15);
    // The scene stood at 0 and the callback itself moves it to 15, once, however many parts are
    // listed.
    EXPECT_EQ(sc.set_time_calls, 1);
    // T counts seconds at 30 frames each, so frame 15 is 0.5. Then "1E1*T" gives 5, "2D*T" gives 1
    // and "T+1)+B" gives 1.5.
    const float seconds = 15.0f / 30.0f;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].formula);
        if (rows[i].follows_time)
            EXPECT_NE(children[i]->joint->value, -5);
        else
            EXPECT_EQ(children[i]->joint->value, -5);
    }
    EXPECT_FLOAT_EQ(children[0]->joint->value, std::sin(seconds));
    EXPECT_FLOAT_EQ(children[1]->joint->value, 2 * seconds);
    EXPECT_FLOAT_EQ(children[5]->joint->value, 10 * seconds);
    EXPECT_FLOAT_EQ(children[6]->joint->value, 2 * seconds);
    EXPECT_FLOAT_EQ(children[7]->joint->value, seconds + 1);
    EXPECT_TRUE(sc.messages().empty());

    // The same position again: the time stays, the parts are recomputed.
    children[0]->joint->value = -5;
    sequence_changed(15, sc, int(parts.size()), parts.data());
    EXPECT_EQ(sc.set_time_calls, 1);
    EXPECT_FLOAT_EQ(children[0]->joint->value, std::sin(seconds));
}

// W follows the time (T*30) and drives G (A+1), which drives H (A*2): after
// each time change the whole chain shows the new time, whatever order the
// host lists the joints in.
TEST_F(Handlers, ChildrenOfTimeDrivenJointsShowTheNewTime) {
    for (bool w_first : {true, false}) {
        SCOPED_TRACE(w_first ? "W listed first" : "W listed last");
        scene sc;
        sim_shape& w = sc.add_joint("W", 10);
        put_child_tag(w, 10);
        // T is frame/30, so T*30 is the frame number itself and the expected values can be read
        // off directly: frame 15 gives W 15, G 16 and H 32.
        put_child_record(w, record{flag_active, {0, 0, 0, 0, 0}, "T*30"});
        sim_shape& g = sc.add_joint("G", 20);
        link(w, g, 0);
        set_formula(g, "A+1", flag_active);
        sim_shape& h = sc.add_joint("H", 30);
        link(g, h, 0);
        set_formula(h, "A*2", flag_active);
        std::vector<part*> parts{&w, &g, &h};
        // Reversed, H and G are listed before the joint they depend on. One pass in list order
        // would then leave them computed from W's previous value.
        if (!w_first) std::reverse(parts.begin(), parts.end());

        // The frames go back, repeat and jump ahead, so neither a backward move nor an unchanged
        // time may leave a stale value in the chain.
        for (float frame : {15.0f, 3.0f, 3.0f, 24.0f}) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            sequence_changed(frame, sc, int(parts.size()), parts.data());
            EXPECT_FLOAT_EQ(w.joint->value, frame);
            EXPECT_FLOAT_EQ(g.joint->value, frame + 1);
            EXPECT_FLOAT_EQ(h.joint->value, (frame + 1) * 2);
        }
        EXPECT_TRUE(sc.messages().empty());
        expect_clean(sc);
    }
}

// A joint whose streams are damaged is reported, and the joints listed
// after it still follow the time.
TEST_F(Handlers, DamagedJointDoesNotStopTheTimeChange) {
    struct row {
        const char* what;
        void (*damage)(sim_shape& d);
    };
    // The first two rows damage what D holds as a child, the third what it holds as a parent. All
    // three must end in the same single message.
    const row rows[] = {
        {"record cut short", [](sim_shape& d) { d.put_stream(child_record_id, record_cut(record{flag_active}, 3)); }},
        {"record ends inside the formula",
         [](sim_shape& d) { d.put_stream(child_record_id, record_claiming(record{flag_active, {}, ""}, 9)); }},
        {"parent state cut short", [](sim_shape& d) { d.put_stream(parent_state_id, {1, 2}); }},
    };
    for (bool optimize : {false, true}) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + (optimize ? ", optimize" : ""));
            optimize_calculation = optimize;
            scene sc;
            sim_shape& w1 = sc.add_joint("W1", 10);
            put_child_tag(w1, 10);
            put_child_record(w1, record{flag_active, {0, 0, 0, 0, 0}, "T*30"});
            // D is a time-driven child and the parent of X.
            sim_shape& d = sc.add_joint("D", 20);
            put_child_tag(d, 20);
            put_child_record(d, record{flag_active, {0, 0, 0, 0, 0}, "T*2"});
            sim_shape& x = sc.add_joint("X", 25);
            link(d, x, 0);
            set_formula(x, "A", flag_active);
            // The damage comes after linking, so that no later set-up step of D can replace the
            // broken stream with a good one.
            r.damage(d);
            sim_shape& w2 = sc.add_joint("W2", 30);
            put_child_tag(w2, 30);
            put_child_record(w2, record{flag_active, {0, 0, 0, 0, 0}, "T*60"});
            // D stands between two healthy joints: W1 shows that work before the failure is kept,
            // W2 that the loop goes on after it.
            part* parts[] = {&w1, &d, &w2};

            sequence_changed(15, sc, 3, parts);

            EXPECT_FLOAT_EQ(w1.joint->value, 15);
            // At frame 15 T is 0.5, so T*60 gives 30; an unreached W2 would not hold this value.
            EXPECT_FLOAT_EQ(w2.joint->value, 30);
            EXPECT_EQ(sc.messages(), std::vector<std::string>{"Error occurred in sequence_changed() of Tendrel !"});
            EXPECT_EQ(counted(sc), optimize ? (brackets{1, 1, 1}) : (brackets{0, 0, 0}));
            expect_clean(sc);
        }
    }
    optimize_calculation = false;
}

TEST_F(Handlers, DraggingFollowsThePreferences) {
    struct row {
        const char* what;
        bool beta;
        int32_t option;      // the parent's drag option
        bool moves_during;   // the child follows the drag
    };
    const row rows[] = {
        {"beta, calculate while dragging", true, calc_while_dragging, true},
        {"beta, no calculation while dragging", true, 0, false},
        {"beta off", false, calc_while_dragging, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scene sc;
        use_beta_functions = r.beta;
        // With this preference on, the two other callbacks would open a bracket, so the zero
        // counts below are a property of dragging itself.
        optimize_calculation = true;  // dragging never brackets
        sim_shape& p = sc.add_joint("P", 10);
        sim_shape& c = sc.add_joint("C", 20);
        link(p, c, 0);
        set_formula(c, "A*2", flag_active | flag_show_result);
        put_parent_state(p, 0, r.option);
        // Linking and storing the streams made host calls; from here on only those made by the
        // drag are counted.
        sc.host_calls = 0;

        // Two drag steps move P to 1 and then 2. A child that follows ends at 2*2 = 4, one that
        // does not stays at 0.
        p.joint->value = 1;
        make_wireframe(p);
        p.joint->value = 2;
        make_wireframe(p);

        EXPECT_EQ(c.joint->value, r.moves_during ? 4 : 0);
        EXPECT_EQ(counted(sc), (brackets{0, 0, 0}));
        // With the preference off the callback must return before it touches the host at all, not
        // merely leave the child unchanged.
        if (!r.beta) { EXPECT_EQ(sc.host_calls, 0); }
        EXPECT_TRUE(sc.messages().empty());  // nothing is printed while dragging
        auto st = parent_state_of(p);
        // With beta functions on, the last dragged value is recorded even if the children were not
        // calculated. The stored value alone therefore cannot tell whether they are up to date.
        EXPECT_EQ(st->first, r.beta ? 2 : 0);

        // The drag ends: the host reports the final value.
        part* parts[] = {&p};
        // Whatever happened during the drag, the child must end at 4. The printed line tells the
        // cases apart: it appears only when this call did the calculation.
        current_joint_value_changed(sc, 1, parts);
        EXPECT_EQ(c.joint->value, 4);
        // A parent whose children kept up during the drag passes nothing on.
        EXPECT_EQ(sc.messages().size(), r.moves_during ? 0u : 1u);
        expect_clean(sc);
    }
}

TEST_F(Handlers, DraggingReevaluatesTimeOnlyFormulas) {
    use_beta_functions = true;
    // Frame 30 is one second, so T+1 gives 2. The record asks for its result to be printed, and
    // the empty message list shows that dragging suppresses it.
    sc.now = 30;
    sim_shape& c = joint("C", 20, 0);
    put_child_tag(c, 20);
    put_child_record(c, record{flag_active | flag_show_result, {0, 0, 0, 0, 0}, "T+1"});
    make_wireframe(c);
    EXPECT_EQ(c.joint->value, 2);
    EXPECT_TRUE(sc.messages().empty());
}

TEST_F(Handlers, DraggingSomethingElse) {
    use_beta_functions = true;
    // The shape is not added as a joint, so the callback has to leave it alone quietly instead of
    // reporting an error.
    sim_shape& s = sc.add_shape("light", 50, 5, 0, false);
    make_wireframe(s);
    EXPECT_TRUE(sc.messages().empty());
}

TEST_F(Handlers, DragFailuresAreReportedOnce) {
    use_beta_functions = true;
    for_each_host_failure(
        [](scene& sc) {
            sim_shape& p = sc.add_joint("P", 10);
            p.joint->value = 1;
            sim_shape& c = sc.add_joint("C", 20);
            link(p, c, 0);
            set_formula(c, "A+T", flag_active);
            // P is itself a time-driven child as well as the parent of C, so one drag runs both
            // the evaluation of P and the walk to its child.
            put_child_record(p, record{flag_active, {0, 0, 0, 0, 0}, "T"});
            put_child_tag(p, 10);
        },
        [](scene& sc) { make_wireframe(*sc.by_number(10)); },
        [](scene& sc, long) {
            const auto m = sc.messages();
            // The bound is one line, not exactly one: a failure may be dealt with elsewhere, but
            // it must not be reported again on its way out.
            EXPECT_LE(std::count(m.begin(), m.end(), "Error occurred in make_wireframe() of Tendrel !"), 1);
        });
}

} // namespace
} // namespace tendrel::test

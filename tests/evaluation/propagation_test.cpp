// Propagation from a changed parent through its children: the decision of
// should_propagate, depth-first order, limits, key points, results that are
// not numbers, loops of links and very long chains.
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "evaluation/handlers.h"
#include "evaluation/propagation.h"
#include "tests/support/evaluation_fixture.h"
#include "tests/support/invariants.h"

namespace tendrel::test {
namespace {

// The value is passed as finished text with its six decimals, so the tests compare whole lines and
// also pin down the number format.
std::string result_line(const sim_shape& j, const char* value) { return j.name_utf8() + " : f= " + value; }

using Propagation = evaluation_test;

// Each row asks should_propagate once about a single joint P and checks two independent things:
// the answer and the stored state. They can differ: a changed value dragged with the option clear
// answers false yet is rewritten, while an unchanged value with the option clear, not dragged,
// answers true and is left alone.
TEST_F(Propagation, ShouldPropagateDecisionTable) {
    // These say how much of the parent state is stored before the call: no stream, the last value
    // alone, or the last value with its option. For missing, the row's last and option are
    // ignored; for float_only, just the option is.
    enum state_kind { missing, float_only, whole };
    struct row {
        const char* what;
        bool has_motion;
        state_kind state;
        float last;
        int32_t option;
        float current;
        bool dragging;
        bool answer;
        bool rewritten;
        int32_t option_written;  // when rewritten
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A changed value is passed on unless it is dragged with the option clear; an unchanged one
    // only when neither dragging nor the option is set. State that isn't stored counts as
    // missing_last_value with calc_while_dragging set. So 2 against no state is a change and
    // answers true even in a drag, while missing_last_value itself counts as unchanged and answers
    // false.
    const row rows[] = {
        {"changed, not dragging, option clear", true, whole, 1, 0, 2, false, true, true, 0},
        {"changed, not dragging, option set", true, whole, 1, calc_while_dragging, 2, false, true, true, calc_while_dragging},
        {"changed, dragging, option set", true, whole, 1, calc_while_dragging, 2, true, true, true, calc_while_dragging},
        {"changed, dragging, option clear", true, whole, 1, 0, 2, true, false, true, 0},
        {"same, not dragging, option clear", true, whole, 2, 0, 2, false, true, false, 0},
        {"same, not dragging, option set", true, whole, 2, calc_while_dragging, 2, false, false, false, 0},
        {"same, dragging, option clear", true, whole, 2, 0, 2, true, false, false, 0},
        {"same, dragging, option set", true, whole, 2, calc_while_dragging, 2, true, false, false, 0},
        {"other option bits kept", true, whole, 1, 0x1ef, 2, false, true, true, 0x1ef},
        {"missing state, not dragging", true, missing, 0, 0, 2, false, true, true, calc_while_dragging},
        {"missing state, dragging", true, missing, 0, 0, 2, true, true, true, calc_while_dragging},
        {"missing state at -1000000", true, missing, 0, 0, missing_last_value, false, false, false, 0},
        {"float-only state, dragging", true, float_only, 1, 0, 2, true, true, true, calc_while_dragging},
        {"float-only state, same", true, float_only, 2, 0, 2, false, false, false, 0},
        {"NaN stored counts as same", true, whole, nan, 0, 2, false, true, false, 0},
        {"NaN value counts as same", true, whole, 2, calc_while_dragging, nan, false, false, false, 0},
        {"no motion", false, whole, 1, 0, 2, false, false, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scene sc;
        sim_shape& p = sc.add_joint("P", 10);
        if (r.has_motion)
            p.joint->value = r.current;
        else
            p.joint.reset();
        if (r.state == whole) put_parent_state(p, r.last, r.option);
        // The stream ends after the last value, so the option has to come from the default. The
        // dragging row shows this: it answers true and writes calc_while_dragging, though its own
        // option column is 0.
        if (r.state == float_only) p.put_stream(parent_state_id, float_bytes(r.last));
        // The optional keeps a joint without a stream apart from one whose stream is empty, which
        // the comparison after the call relies on.
        const auto before = p.has_stream(parent_state_id) ? std::optional(*p.stream_bytes(parent_state_id)) : std::nullopt;

        EXPECT_EQ(should_propagate(p, sc, r.dragging), r.answer);

        const auto after = p.has_stream(parent_state_id) ? std::optional(*p.stream_bytes(parent_state_id)) : std::nullopt;
        if (r.rewritten) {
            // This has to be an ASSERT: the lines below dereference the state, so the test must
            // stop here if no stream was written.
            ASSERT_TRUE(after.has_value());
            // Eight bytes are expected even where the stream was absent or held just the float, so
            // a rewrite completes a short state.
            EXPECT_EQ(after->size(), 8u);
            auto st = parent_state_of(p);
            EXPECT_EQ(st->first, r.current);
            EXPECT_EQ(st->second, r.option_written);
        } else {
            // Two empty optionals compare equal, so for the row at missing_last_value this also
            // checks that no stream was created.
            EXPECT_EQ(after, before);
        }
        expect_clean(sc);
    }
}

TEST_F(Propagation, ChainIsWalkedDepthFirstInListOrder) {
    // P has the children C and D, in that order; C has the child G.
    sim_shape& p = joint("P", 10, 1);
    sim_shape& c = child_of(p, "C", 20, "A+1", flag_active | flag_show_result);
    sim_shape& d = child_of(p, "D", 30, "A+10", flag_active | flag_show_result);
    sim_shape& g = child_of(c, "G", 40, "A*2", flag_active | flag_show_result);
    part* parts[] = {&p};

    current_joint_value_changed(sc, 1, parts);

    // G's line stands before D's, which shows that the walk finishes everything below C before it
    // turns to the next child of P. The numbers follow the formulas: C = 1+1 = 2, G = 2*2 = 4, D =
    // 1+10 = 11.
    EXPECT_EQ(sc.messages(), (std::vector<std::string>{result_line(c, "2.000000"), result_line(g, "4.000000"),
                                                       result_line(d, "11.000000")}));
    EXPECT_EQ(value_of(c), 2);
    EXPECT_EQ(value_of(g), 4);
    EXPECT_EQ(value_of(d), 11);
    // One updater call for each of the three computed children; P, whose value was set from
    // outside, adds none.
    EXPECT_EQ(sc.updater_calls, 3);

    // Unchanged, the parent passes nothing on (its drag option is set by default).
    sc.events.clear();
    // The first call left P's value 1 in its state with the default option, so this call sees an
    // unchanged value with the option set, the case that should_propagate answers with false.
    current_joint_value_changed(sc, 1, parts);
    EXPECT_TRUE(sc.messages().empty());

    // Moved again, the whole family follows.
    p.joint->value = 3;
    current_joint_value_changed(sc, 1, parts);
    // With P at 3, C = 3+1 = 4, G = 4*2 = 8 and D = 3+10 = 13. G can only reach 8 if it reads C's
    // new value, not the old 2.
    EXPECT_EQ(value_of(c), 4);
    EXPECT_EQ(value_of(g), 8);
    EXPECT_EQ(value_of(d), 13);
    EXPECT_LINKS_CONSISTENT(sc);
}

TEST_F(Propagation, ChildrenThatCannotBeComputedAreSkipped) {
    // Between two good children: one lost (no joint carries its tag), one
    // without a motion, one inactive, one whose record is cut short.
    sim_shape& p = joint("P", 10, 1);
    sim_shape& first = child_of(p, "first", 20, "A+1");
    // This child asks for its result to be shown, so a line for it would appear in the messages if
    // it were computed despite having no motion.
    sim_shape& no_motion = child_of(p, "no motion", 30, "A+1", flag_active | flag_show_result);
    no_motion.joint.reset();
    sim_shape& inactive = child_of(p, "inactive", 40, "A+1", 0);
    inactive.joint->value = 7;
    sim_shape& broken = child_of(p, "broken", 50, "A+1");
    broken.put_stream(child_record_id, record_cut(record{flag_active, {10}, "A+1"}, 8));  // flags and slot A
    sim_shape& last = child_of(p, "last", 60, "A+2");
    auto list = child_list_of(p);
    // Tag 999 goes in second place, between the first child and the one without a motion, so the
    // walk meets it early and has to carry on past it.
    list.insert(list.begin() + 1, 999);
    put_child_list(p, list);
    part* parts[] = {&p};

    current_joint_value_changed(sc, 1, parts);

    EXPECT_EQ(value_of(first), 2);
    EXPECT_EQ(value_of(inactive), 7);
    // The last child stands behind all four bad entries, so its 1+2 = 3 proves that none of them
    // ends the walk.
    EXPECT_EQ(value_of(last), 3);
    // A single message for four bad children: a lost tag, an absent motion and an inactive flag
    // are passed over silently, and only the record that cannot be read is reported.
    EXPECT_EQ(sc.messages(), std::vector<std::string>{"Error occurred in calc_joint_value() of Tendrel."});
}

// With its limit flag set, a limit holds and the result is cut to it; without the flag, the limit
// moves out to the result. For 1.5 against a maximum of 1, the first gives value 1 and maximum 1,
// the second gives value 1.5 and maximum 1.5.
TEST_F(Propagation, LimitsClampOrWiden) {
    struct row {
        const char* formula;
        int32_t flags;
        float value, min, max;      // expected afterwards
        // The printed number is the formula's result before clamping: a joint held at 1 still
        // shows 1.500000.
        const char* printed;
    };
    // The joint starts at 0 with limits -1 .. 1.
    const row rows[] = {
        {"1.5", flag_active | flag_show_result | flag_max_limited, 1.0f, -1, 1, "1.500000"},
        {"1.5", flag_active | flag_show_result, 1.5f, -1, 1.5f, "1.500000"},
        {"-2", flag_active | flag_show_result | flag_min_limited, -1.0f, -1, 1, "-2.000000"},
        {"-2", flag_active | flag_show_result, -2.0f, -2, 1, "-2.000000"},
        {"0.5", flag_active | flag_show_result | flag_max_limited | flag_min_limited, 0.5f, -1, 1, "0.500000"},
        {"1", flag_active | flag_show_result | flag_max_limited, 1.0f, -1, 1, "1.000000"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.formula) + " flags " + std::to_string(r.flags));
        scene sc;
        sim_shape& c = sc.add_joint("C", 20);
        c.joint->min = -1;
        c.joint->max = 1;
        put_child_tag(c, 20);
        // All parent slots are 0 and the formulas are plain constants, so the outcome depends on
        // the flags and limits alone.
        put_child_record(c, record{r.flags, {0, 0, 0, 0, 0}, r.formula});

        calc_joint_value(c, sc, false);

        EXPECT_EQ(c.joint->value, r.value);
        EXPECT_EQ(c.joint->min, r.min);
        EXPECT_EQ(c.joint->max, r.max);
        EXPECT_EQ(sc.messages(), std::vector<std::string>{"C : f= " + std::string(r.printed)});
        expect_clean(sc);
    }
}

// A limit that is not a number (a damaged or hand-edited scene) is no
// limit: it neither clamps the result nor is replaced by it.
TEST_F(Propagation, LimitsThatAreNotNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        const char* what;
        const char* formula;
        int32_t flags;
        float min, max;              // before
        float value, new_min, new_max;  // after; the joint starts at 0
    };
    // A bad limit must not switch off the good one beside it. With limits NaN and 1, a result of 2
    // is still clamped to 1; with limits -1 and NaN and no limit flags, a result of -4 still moves
    // the minimum to -4.
    const row rows[] = {
        {"below, clamped", "-2", flag_active | flag_min_limited, nan, 1, -2, nan, 1},
        {"below, not clamped", "-2", flag_active, nan, 1, -2, nan, 1},
        {"above, clamped", "5", flag_active | flag_max_limited, -1, nan, 5, -1, nan},
        {"above, not clamped", "5", flag_active, -1, nan, 5, -1, nan},
        {"both, clamped", "3", flag_active | flag_min_limited | flag_max_limited, nan, nan, 3, nan, nan},
        {"the other limit still clamps", "2", flag_active | flag_min_limited | flag_max_limited, nan, 1, 1, nan, 1},
        {"the other limit still widens", "-4", flag_active, -1, nan, -4, -4, nan},
    };
    // NaN never equals itself, so a plain == would fail on the limits that are expected to stay
    // NaN. If just one side is NaN, the two still count as different.
    auto same = [](float a, float b) { return std::isnan(a) ? std::isnan(b) : a == b; };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scene sc;
        sim_shape& c = sc.add_joint("C", 20);
        c.joint->min = r.min;
        c.joint->max = r.max;
        put_child_tag(c, 20);
        put_child_record(c, record{r.flags, {0, 0, 0, 0, 0}, r.formula});

        calc_joint_value(c, sc, false);

        EXPECT_TRUE(same(c.joint->value, r.value)) << c.joint->value;
        EXPECT_TRUE(same(c.joint->min, r.new_min)) << c.joint->min;
        EXPECT_TRUE(same(c.joint->max, r.new_max)) << c.joint->max;
        EXPECT_TRUE(sc.messages().empty());
        expect_clean(sc);
    }
}

// The function returns the NaN to its caller, but the joint must never store it. With
// flag_min_limited the value falls to the minimum; without it the joint keeps its old value. The
// key point always agrees with the value.
TEST_F(Propagation, ResultThatIsNotANumber) {
    // The parent's value is not a number, so neither is "A".
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int32_t flags : {flag_active, flag_active | flag_min_limited, flag_active | flag_max_limited | flag_min_limited}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        scene sc;
        sim_shape& p = sc.add_joint("P", 10);
        p.joint->value = nan;
        put_parent_tag(p, 10);
        sim_shape& c = sc.add_joint("C", 20);
        c.joint->value = 5;
        c.joint->min = -1;
        c.joint->max = 10;
        c.joint->keys = {{0, 5}};
        put_child_tag(c, 20);
        put_child_record(c, record{flags, {10, 0, 0, 0, 0}, "A"});

        shape* parents[5] = {&p, nullptr, nullptr, nullptr, nullptr};
        // evaluate_and_apply is called directly, with the parents already looked up, because the
        // test needs its return value as well as its effect on the joint.
        EXPECT_TRUE(std::isnan(evaluate_and_apply(sc, c, parents, "A", flags).value()));

        // The limits stay as they were for each set of flags, even without limit flags, where an
        // ordinary result outside them would widen them.
        EXPECT_EQ(c.joint->min, -1);
        EXPECT_EQ(c.joint->max, 10);
        // The minimum flag alone decides the outcome: when both limits are flagged, the joint
        // still ends at the minimum -1 and not at the maximum 10.
        if (flags & flag_min_limited) {
            EXPECT_EQ(c.joint->value, -1);
            EXPECT_EQ(c.joint->keys, (std::vector<sim::key_point>{{0, -1}}));
        } else {
            EXPECT_EQ(c.joint->value, 5);
            EXPECT_EQ(c.joint->keys, (std::vector<sim::key_point>{{0, 5}}));
        }
        expect_clean(sc);
    }
}

TEST_F(Propagation, KeyPoints) {
    struct row {
        const char* what;
        int32_t flags;
        std::vector<sim::key_point> after;
    };
    // Three key points; the result is 4.
    const std::vector<sim::key_point> before{{0, 1}, {10, 2}, {20, 3}};
    // The first key takes the result 4 and the later ones keep their values, unless
    // flag_delete_keys removes them. flag_deleting protects the whole list, even when both flags
    // are set.
    const row rows[] = {
        {"first key follows", flag_active, {{0, 4}, {10, 2}, {20, 3}}},
        {"delete_keys leaves the first", flag_active | flag_delete_keys, {{0, 4}}},
        {"deleting leaves them alone", flag_active | flag_deleting, before},
        {"deleting wins over delete_keys", flag_active | flag_deleting | flag_delete_keys, before},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scene sc;
        sim_shape& c = sc.add_joint("C", 20);
        // The start value must differ from the result 4, because an unchanged result writes
        // nothing and the keys would stay as they are in every row.
        c.joint->value = 1;
        c.joint->keys = before;
        put_child_tag(c, 20);
        put_child_record(c, record{r.flags, {0, 0, 0, 0, 0}, "4"});

        calc_joint_value(c, sc, false);

        EXPECT_EQ(c.joint->value, 4);
        EXPECT_EQ(c.joint->keys, r.after);
        // The updater runs once for the changed value whichever way the keys are treated,
        // including the rows where they stay untouched.
        EXPECT_EQ(sc.updater_calls, 1);
        expect_clean(sc);
    }
}

// The formula gives 4 and the joint is already at 4. flag_delete_keys and a first key of 1 are
// there to expose a write: it would drop the second key or turn the first into 4.
TEST_F(Propagation, UnchangedResultWritesNothing) {
    sim_shape& c = joint("C", 20, 4);
    c.joint->keys = {{0, 1}, {10, 2}};
    put_child_tag(c, 20);
    put_child_record(c, record{flag_active | flag_delete_keys | flag_show_result, {0, 0, 0, 0, 0}, "4"});

    calc_joint_value(c, sc, false);

    EXPECT_EQ(c.joint->keys, (std::vector<sim::key_point>{{0, 1}, {10, 2}}));
    EXPECT_EQ(sc.updater_calls, 0);
    // The result is still shown.
    EXPECT_EQ(sc.messages(), std::vector<std::string>{"C : f= 4.000000"});
}

// The updater is optional: when the host offers none, the new value must still reach the joint.
TEST_F(Propagation, HostWithoutUpdater) {
    sc.offers_updater = false;
    sim_shape& c = joint("C", 20, 0);
    put_child_tag(c, 20);
    put_child_record(c, record{flag_active, {0, 0, 0, 0, 0}, "4"});
    calc_joint_value(c, sc, false);
    EXPECT_EQ(c.joint->value, 4);
}

TEST_F(Propagation, ResultLineTakesTheNameAsText) {
    // Names may hold printf conversions such as %s, %d or %n. They must come out letter for letter
    // and never be used as a format string.
    print_result(sc, "50%s %d", 1.5f);
    sim_shape& c = joint("Arm%n", 20);
    put_child_tag(c, 20);
    put_child_record(c, record{flag_active | flag_show_result, {0, 0, 0, 0, 0}, "2"});
    calc_joint_value(c, sc, false);
    // A drag computes silently.
    c.joint->value = 0;
    // Setting the value back to 0 gives the drag a real change to make. The joint reaches 2 again,
    // yet the messages below hold no third line.
    calc_joint_value(c, sc, true);
    EXPECT_EQ(c.joint->value, 2);
    EXPECT_EQ(sc.messages(), (std::vector<std::string>{"50%s %d : f= 1.500000", "Arm%n : f= 2.000000"}));
}

TEST_F(Propagation, LoopsOfLinksEnd) {
    // Joints 1..4; `links` lists (parent, child) pairs, all through slot A,
    // formula "A+1". Joint 1 moves to 10. Each joint outside the loop and
    // each one in it below the moved joint is computed once.
    struct row {
        const char* what;
        std::vector<std::pair<int, int>> links;
        std::map<int, int> times_computed;
    };
    // Only a joint on the current path is refused. In the second branch row the walk goes 1, 2, 3,
    // 4, back up to 1, then 3 and 4 again, so 3 and 4 are computed twice. In the deeper row, 3 is
    // met first below 2 and later below 5 and 6, one level further down.
    const row rows[] = {
        {"a joint its own child", {{1, 1}, {1, 2}}, {{1, 0}, {2, 1}}},
        {"two joints", {{1, 2}, {2, 1}, {1, 3}}, {{1, 0}, {2, 1}, {3, 1}}},
        {"three joints", {{1, 2}, {2, 3}, {3, 1}, {3, 4}}, {{1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {"a loop below the moved joint", {{1, 2}, {2, 3}, {3, 2}, {1, 4}}, {{1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        // Off the path again, a parent is walked again: once it is left,
        // and where another joint has since taken its depth.
        {"a parent met on a second branch", {{1, 2}, {2, 3}, {3, 4}, {1, 3}}, {{2, 1}, {3, 2}, {4, 2}}},
        {"a parent met deeper on a second branch",
         {{1, 2}, {2, 3}, {3, 4}, {1, 5}, {5, 6}, {6, 3}},
         {{2, 1}, {3, 2}, {4, 2}, {5, 1}, {6, 1}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scene sc;
        std::map<int, sim_shape*> j;
        for (int n = 1; n <= 6; ++n) j[n] = &sc.add_joint("J" + std::to_string(n), n);
        for (auto [parent, child] : r.links) link(*j[parent], *j[child], 0);
        for (auto [parent, child] : r.links) set_formula(*j[child], "A+1", flag_active | flag_show_result);
        // Without the drag option every joint passes on even an unchanged value.
        for (int n = 1; n <= 6; ++n)
            if (j[n]->has_stream(child_list_id)) put_parent_state(*j[n], 0, 0);
        j[1]->joint->value = 10;
        part* parts[] = {j[1]};

        current_joint_value_changed(sc, 1, parts);

        std::map<int, int> computed;
        for (const std::string& line : sc.messages())
            for (auto& [n, s] : j)
                if (line.rfind(s->name_utf8() + " : f=", 0) == 0) ++computed[n];
        // Looking up a joint that printed nothing yields 0, which is what the rows expecting no
        // computation need. Joints that a row doesn't list are not checked.
        for (auto [n, times] : r.times_computed) EXPECT_EQ(computed[n], times) << "J" << n;
        expect_clean(sc);
    }
}

// At 100000 links the walk cannot afford a stack frame for each level, and its check for loops has
// to work on a path of that length.
TEST_F(Propagation, LongChainsNeitherOverflowNorCrash) {
    // The last joint of the chain lists joints far up its own path, its
    // parent and a leaf: the loops close there, however deep the path has
    // grown, and only the leaf is computed again. Marked joints print their
    // result, so each line is one computation.
    for (int length : {10000, 100000}) {
        SCOPED_TRACE(length);
        scene sc;
        sim_shape& root = sc.add_joint("root", 1);
        sim_shape* above = &root;
        std::vector<sim_shape*> chain;
        for (int i = 0; i < length; ++i) {
            sim_shape& c = sc.add_joint("c", 2 + i);
            put_child_tag(c, c.num);
            // Each formula is just "A", so the root's 7 must arrive unchanged at the far end, and
            // any joint left out would break the chain of values.
            put_child_record(c, record{flag_active, {above->num, 0, 0, 0, 0}, "A"});
            put_parent_tag(*above, above->num);
            put_child_list(*above, {c.num});
            chain.push_back(&c);
            above = &c;
        }
        sim_shape& leaf = sc.add_joint("leaf", 2 + length);
        put_child_tag(leaf, leaf.num);
        put_child_record(leaf, record{flag_active | flag_show_result, {above->num, 0, 0, 0, 0}, "A"});
        // For length 10000 these are chain[0], chain[5000] and chain[9998], the last being the
        // parent of the final joint chain[9999].
        const std::vector<sim_shape*> marked = {chain[0], chain[size_t(length) / 2], chain[size_t(length) - 2]};
        for (sim_shape* m : marked) {
            m->label = "marked";
            // The record is written again with the same parents, only to add flag_show_result.
            // Other joints of the chain stay silent, which keeps the expected output at four
            // lines.
            put_child_record(*m, record{flag_active | flag_show_result, record_of(*m)->parents, "A"});
        }
        put_parent_tag(*above, above->num);
        // The leaf comes last in the list, so the walk reaches it only after turning away from
        // three joints that are already on its path.
        put_child_list(*above, {marked[1]->num, marked[2]->num, marked[0]->num, leaf.num});
        root.joint->value = 7;
        part* parts[] = {&root};

        current_joint_value_changed(sc, 1, parts);

        EXPECT_EQ(chain[size_t(length) / 2]->joint->value, 7);
        EXPECT_EQ(chain.back()->joint->value, 7);
        EXPECT_EQ(leaf.joint->value, 7);
        // The marked joints print once each on the way down, in path order and not in the order of
        // the final list, followed by the leaf. A loop that was entered again would add lines.
        const std::vector<std::string> lines = {result_line(*marked[0], "7.000000"), result_line(*marked[1], "7.000000"),
                                                result_line(*marked[2], "7.000000"), result_line(leaf, "7.000000")};
        EXPECT_EQ(sc.messages(), lines);
        expect_clean(sc);
    }
}

TEST_F(Propagation, ChildListAndStateEdges) {
    // A list of 6 bytes holds one child; an empty list and no list walk nothing.
    sim_shape& p = joint("P", 10, 3);
    sim_shape& c = child_of(p, "C", 20, "A");
    auto bytes = *p.stream_bytes(child_list_id);
    // One child number takes four bytes; these two extra bytes are too few for a second and must
    // be ignored, not read as a child.
    bytes.push_back(0x7f);
    bytes.push_back(0x7f);
    p.put_stream(child_list_id, bytes);
    sim_shape& empty = joint("E", 30, 3);
    put_parent_tag(empty, 30);
    put_child_list(empty, {});
    sim_shape& plain = joint("plain", 40, 3);
    part* parts[] = {&p, &empty, &plain};

    current_joint_value_changed(sc, 3, parts);

    EXPECT_EQ(value_of(c), 3);
    EXPECT_TRUE(p.has_stream(parent_state_id));
    // Joints with no children to walk get no state written, whether their list is empty or absent,
    // while P, handled in the same call, does.
    EXPECT_FALSE(empty.has_stream(parent_state_id));
    EXPECT_FALSE(plain.has_stream(parent_state_id));
    EXPECT_TRUE(sc.messages().empty());
}

} // namespace
} // namespace tendrel::test

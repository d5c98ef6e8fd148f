// Bake: key points on every frame or on the key frames of the chain, the
// chain recomputed parents first at each frame, the progress line, and the
// scene left as it was found whatever fails.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "evaluation/bake.h"
#include "tests/support/evaluation_fixture.h"

namespace tendrel::test {
namespace {

using key_points = std::vector<sim::key_point>;
// The exact text is compared below, both as the whole message list and in counts, so a change of
// wording in Bake has to be made here too.
const std::string bake_failure = "Error occurred in Bake() on Tendrel.";

std::vector<float> times_of(const key_points& keys) {
    std::vector<float> out;
    for (const auto& k : keys) out.push_back(k.time);
    return out;
}

// The child dialog sets `flag_deleting` before it bakes.
constexpr int32_t baking = flag_active | flag_deleting;

class Baking : public evaluation_test {
protected:
    // The counts of 1 fit one Bake call on the fixture's own scene with the bake switch on. Tests
    // that build a scene per row check their state themselves.
    void expect_scene_restored(float time) {
        EXPECT_EQ(sc.now, time);
        EXPECT_TRUE(sc.bake_switch);
        EXPECT_EQ(sc.begin_updates, 1);
        EXPECT_EQ(sc.end_updates, 1);
    }
};

// P is interpolated between its two key points, so at frame n the chain gives n, n+1 and 2(n+1).
// At frame 3 that is 3, 4 and 8.
TEST_F(Baking, EveryFrameGetsAKeyPointHoldingTheChainsValue) {
    // P moves from 0 at frame 0 to 4 at frame 4; C = A+1; G = C*2.
    sc.frames = 5;
    sc.now = 2.5f;
    sim_shape& p = joint("P", 10);
    p.joint->keys = {{0, 0}, {4, 4}};
    sim_shape& c = child_of(p, "C", 20, "A+1", baking);
    sim_shape& g = child_of(c, "G", 30, "A*2", baking);

    Bake(sc, g, false);

    EXPECT_EQ(g.joint->keys, (key_points{{0, 2}, {1, 4}, {2, 6}, {3, 8}, {4, 10}}));
    // C carries the same flags as G, yet only the shape handed to Bake receives key points; the
    // joints above it are just recomputed.
    EXPECT_TRUE(c.joint->keys.empty());
    EXPECT_EQ(g.joint->prepared_a, 1);
    EXPECT_EQ(g.joint->prepared_b, 1);
    EXPECT_TRUE(sc.messages().empty());
    expect_scene_restored(2.5f);
}

// Once the time is back where it was, the chain shows that time, not the
// last baked frame. Bake tells whether it finished.
TEST_F(Baking, ChainShowsTheRestoredTime) {
    struct row {
        const char* what;
        int frames;
        bool on_parent_key_frames;
        float c, g;  // afterwards
    };
    // At time 2.5 P is 2.5, so C is 3.5 and G is 7. Had the chain been left at the last baked
    // frame, 4, they would read 5 and 10.
    const row rows[] = {
        {"all frames", 5, false, 3.5f, 7},
        {"parent key frames", 5, true, 3.5f, 7},
        {"no frame: nothing is computed", 0, false, -1, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scene sc;
        sc.frames = r.frames;
        sc.now = 2.5f;
        sim_shape& p = sc.add_joint("P", 10);
        p.joint->keys = {{0, 0}, {4, 4}};
        p.joint->value = 2.5f;
        sim_shape& c = sc.add_joint("C", 20);
        // The chain yields no -1 at the times used here, so finding it afterwards proves the joint
        // was not computed at all.
        c.joint->value = -1;
        link(p, c, 0);
        set_formula(c, "A+1", flag_active);
        sim_shape& g = sc.add_joint("G", 30);
        g.joint->value = -1;
        link(c, g, 0);
        set_formula(g, "A*2", baking);

        EXPECT_TRUE(Bake(sc, g, r.on_parent_key_frames));

        EXPECT_EQ(sc.now, 2.5f);
        EXPECT_EQ(p.joint->value, 2.5f);
        EXPECT_EQ(c.joint->value, r.c);
        EXPECT_EQ(g.joint->value, r.g);
        // P has key points at frames 0 and 4 only, which gives two baked frames in the key-frame
        // mode against five in the other.
        EXPECT_EQ(g.joint->keys.size(), size_t(r.frames == 0 ? 0 : r.on_parent_key_frames ? 2 : 5));
        EXPECT_TRUE(sc.messages().empty());
        expect_clean(sc);
    }
}

TEST_F(Baking, ParentKeyFrames) {
    // The chain: GP -> P -> C, baked on C over 6 frames.
    struct row {
        const char* what;
        key_points gp_keys, p_keys, c_keys;
        int32_t p_flags;
        std::vector<float> expected;
    };
    // Only key points that sit exactly on a frame count, so 2.5 adds nothing. Times from several
    // joints are merged: 4 from GP, 1 from P, 1 and 5 from C give 1, 4, 5, with the shared frame 1
    // baked once.
    const row rows[] = {
        {"no key point anywhere", {}, {}, {}, baking, {}},
        {"the child's own key at frame 0", {}, {}, {{0, 0}}, baking, {0}},
        {"a key between two frames", {}, {{2.5f, 1}}, {}, baking, {}},
        {"the parent's keys", {}, {{1, 1}, {3, 2}}, {}, baking, {1, 3}},
        {"a key above the parent", {{2, 5}}, {}, {}, baking, {2}},
        {"keys on several joints", {{4, 5}}, {{1, 1}}, {{1, 0}, {5, 0}}, baking, {1, 4, 5}},
        // An inactive child's own keys count, its parents' do not.
        {"above an inactive parent", {{2, 5}}, {{3, 1}}, {}, flag_deleting, {3}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scene sc;
        sc.frames = 6;
        sim_shape& gp = sc.add_joint("GP", 10);
        sim_shape& p = sc.add_joint("P", 20);
        sim_shape& c = sc.add_joint("C", 30);
        link(gp, p, 0);
        link(p, c, 0);
        // Without flag_active P stops the search upwards: its own key at 3 still counts, while the
        // one GP has at 2 is ignored.
        set_formula(p, "A", r.p_flags);
        set_formula(c, "A", baking);
        gp.joint->keys = r.gp_keys;
        p.joint->keys = r.p_keys;
        c.joint->keys = r.c_keys;

        Bake(sc, c, true);

        // The child's earlier key points are expected to remain beside the baked ones. A time
        // already listed is not added again, because the comparison is exact and a duplicate would
        // fail it.
        std::vector<float> expected = r.expected;
        for (const auto& k : r.c_keys)
            if (std::find(expected.begin(), expected.end(), k.time) == expected.end()) expected.push_back(k.time);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(times_of(c.joint->keys), expected);
        EXPECT_TRUE(sc.messages().empty());
        expect_clean(sc);
    }
}

// A line appears when the zero-based frame index reaches 51, 102 and so on, never at index 0. So
// 52 frames (last index 51) print one line, 102 still one, and 103 (last index 102) two.
TEST_F(Baking, ProgressLineEvery51Frames) {
    struct row {
        int frames;
        bool japanese;
        int lines;
    };
    for (row r : {row{0, false, 0}, row{51, false, 0}, row{52, false, 1}, row{102, false, 1}, row{103, false, 2},
                  row{52, true, 1}}) {
        SCOPED_TRACE(std::to_string(r.frames) + " frames" + (r.japanese ? ", Japanese" : ""));
        scene sc;
        sc.frames = r.frames;
        sc.japanese = r.japanese;
        sim_shape& p = sc.add_joint("P", 10);
        sim_shape& c = sc.add_joint("C", 20);
        link(p, c, 0);
        set_formula(c, "A", baking);

        Bake(sc, c, false);

        EXPECT_EQ(c.joint->keys.size(), size_t(r.frames));
        const std::string line = r.japanese ? "Tendrel計算中..." : "Tendrel in calc...";
        EXPECT_EQ(sc.messages(), std::vector<std::string>(size_t(r.lines), line));
        expect_clean(sc);
    }
}

TEST_F(Baking, ChainOrderAndRepeatedParents) {
    // C stands in both slots of G: its chain is walked twice per frame.
    sc.frames = 2;
    sim_shape& p = joint("P", 10, 1);
    // With flag_show_result each evaluation prints its result, which turns the message list into a
    // trace of the order of evaluation.
    sim_shape& c = child_of(p, "C", 20, "A+1", baking | flag_show_result);
    sim_shape& g = joint("G", 30);
    link(c, g, 0);
    link(c, g, 1);
    set_formula(g, "A+B", baking | flag_show_result);

    Bake(sc, g, false);

    const std::string cl = c.name_utf8() + " : f= 2.000000";
    const std::string gl = g.name_utf8() + " : f= 4.000000";
    // P stays at 1, so C is 2 and G is 2+2 = 4. Each of the two frames prints C once per slot and
    // then G, giving six lines with the parents ahead of the child.
    EXPECT_EQ(sc.messages(), (std::vector<std::string>{cl, cl, gl, cl, cl, gl}));
    EXPECT_EQ(g.joint->keys, (key_points{{0, 4}, {1, 4}}));
}

TEST_F(Baking, LinksFormingALoopEnd) {
    sc.frames = 3;
    sim_shape& x = joint("X", 10);
    sim_shape& y = joint("Y", 20);
    // X and Y are each other's parent, so a walk that followed the links without a limit would
    // never return. The key times are checked here, not the values.
    link(y, x, 0);
    link(x, y, 0);
    set_formula(x, "A+1", baking);
    set_formula(y, "A+1", baking);

    Bake(sc, x, false);

    EXPECT_EQ(times_of(x.joint->keys), (std::vector<float>{0, 1, 2}));
    EXPECT_TRUE(sc.messages().empty());
    expect_scene_restored(0);
}

TEST_F(Baking, ChildWithoutMotion) {
    sc.now = 3;
    sim_shape& p = joint("P", 10);
    sim_shape& c = child_of(p, "C", 20, "A", baking);
    // The joint is removed after linking, so the record and the links are still there when Bake
    // finds nothing to write key points to.
    c.joint.reset();

    EXPECT_FALSE(Bake(sc, c, false));

    EXPECT_EQ(sc.messages(), std::vector<std::string>{bake_failure});
    // The failure comes before the first time change, yet the update bracket has still been opened
    // and closed once.
    EXPECT_EQ(sc.set_time_calls, 0);
    expect_scene_restored(3);
}

TEST_F(Baking, FailureInsideTheLoopRestoresTimeAndClosesTheEdit) {
    // Host calls fail one at a time until one stops the loop in frame 2,
    // after the time moved there.
    auto setup = [](scene& sc) {
        sc.frames = 5;
        sc.now = 1.5f;
        sim_shape& p = sc.add_joint("P", 10);
        p.joint->keys = {{0, 0}, {4, 4}};
        sim_shape& c = sc.add_joint("C", 20);
        link(p, c, 0);
        set_formula(c, "A", baking);
    };
    bool stopped_in_frame_two = false;
    for (long n = 1; n < 10000 && !stopped_in_frame_two; ++n) {
        scene sc;
        setup(sc);
        // The set-up makes host calls too; the count restarts so that fail_at numbers the calls
        // from the start of Bake.
        sc.host_calls = 0;
        sc.fail_at = n;
        // Starting from false shows that Bake puts back the value it found and does not simply
        // switch the setting on.
        sc.bake_switch = false;
        sim_shape& c = *sc.by_number(20);
        const bool finished = Bake(sc, c, false);
        // No failure was injected, so n is past the last host call of a full run and larger values
        // would change nothing.
        if (!sc.injected) break;
        // Two key points mean frames 0 and 1 were stored. Four time changes are frames 0, 1 and 2
        // plus the return to 1.5, so the failure fell in frame 2.
        if (c.joint->keys.size() != 2 || sc.set_time_calls != 4) continue;
        stopped_in_frame_two = true;
        SCOPED_TRACE("host call " + std::to_string(n) + " failing");
        EXPECT_FALSE(finished);
        EXPECT_EQ(c.joint->value, 1.5f);  // computed again at the restored time
        EXPECT_EQ(times_of(c.joint->keys), (std::vector<float>{0, 1}));
        EXPECT_EQ(sc.messages(), std::vector<std::string>{bake_failure});
        EXPECT_EQ(sc.now, 1.5f);
        EXPECT_EQ(c.joint->edit_depth, 0);
        EXPECT_EQ(sc.end_updates, 1);
        EXPECT_FALSE(sc.bake_switch);
        expect_clean(sc);
    }
    // Without this check the test would pass with none of the expectations in the loop ever run.
    EXPECT_TRUE(stopped_in_frame_two);
}

TEST_F(Baking, EveryHostFailureLeavesTheSceneAsItWas) {
    const long runs = for_each_host_failure(
        [](scene& sc) {
            sc.frames = 3;
            // Frame 7 lies outside the baked range 0 to 2, so a time left on a baked frame cannot
            // be mistaken for the restored one.
            sc.now = 7;
            sim_shape& p = sc.add_joint("P", 10);
            p.joint->keys = {{0, 0}, {2, 2}};
            sim_shape& c = sc.add_joint("C", 20);
            link(p, c, 0);
            set_formula(c, "A+1", baking | flag_show_result);
            sim_shape& g = sc.add_joint("G", 30);
            link(c, g, 0);
            set_formula(g, "A*2", baking);
        },
        [](scene& sc) {
            // Unfinished exactly when the failure line was printed.
            const bool finished = Bake(sc, *sc.by_number(30), true);
            const auto m = sc.messages();
            EXPECT_EQ(std::count(m.begin(), m.end(), bake_failure), finished ? 0 : 1);
        },
        [](scene& sc, long) {
            const auto m = sc.messages();
            EXPECT_LE(std::count(m.begin(), m.end(), bake_failure), 1);
            EXPECT_EQ(sc.now, 7);
            EXPECT_EQ(sc.by_number(30)->joint->edit_depth, 0);
        });
    // A sweep that ended after a few calls would prove little; the lower bound makes sure the
    // failures reach deep into the bake.
    EXPECT_GT(runs, 50);
}

} // namespace
} // namespace tendrel::test

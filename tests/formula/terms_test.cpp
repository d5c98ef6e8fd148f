/*
 * Tests the point and matrix helpers on their own, then the parent terms (A, Ax, Axg), the child
 * terms (X, Xl, Xg) and the time term T through the evaluator. The term tests share a fixture
 * whose SetUp gives a parent in slot A and the child points and matrices that yield different
 * numbers in each frame. A parent's joint point goes through its global matrix (suffix g), then
 * the child's local matrix (suffix l), then the inverse of the child's transformation (no suffix).
 * The child's own point is already local, so Xl needs no matrix. Some tests also count or record
 * the host calls behind a term.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formula/geometry.h"
#include "formula/terms.h"
#include "tests/support/formula_support.h"

namespace tendrel::test {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Uniform scale s, then translation t (row vectors: translation in row 3).
matrix scale_translate(float s, float tx, float ty, float tz) {
    return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, tx, ty, tz, 1};
}

void put(float out[16], const matrix& m) {
    for (int i = 0; i < 16; ++i) out[i] = m[static_cast<size_t>(i)];
}

// --- point and matrix helpers ---

TEST(FormulaGeometry, TransformPointUsesRowsAndTheHomogeneousWeight) {
    // With (1, 1, 1) each result is a column sum: 1+4+7+10 = 22, 2+5+8+20 = 35, 3+6+9+30 = 48. The
    // 99s would spoil the weight if column 3 were read.
    matrix m = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 20, 30, 1};  // column 3 is not used
    EXPECT_EQ(transform_point({1, 1, 1}, m), (point{22, 35, 48}));
    // The corner divides all three sums: 22/2 = 11, 35/2 = 17.5, 48/2 = 24.
    m[15] = 2;
    EXPECT_EQ(transform_point({1, 1, 1}, m), (point{11, 17.5f, 24}));
    m[15] = 0;
    const point p = transform_point({1, 1, 1}, m);
    EXPECT_EQ(p[0], inf);  // no test for 0
    // A zero point gives 0/0 here, which is NaN, where the nonzero sum above gave infinity.
    m = identity();
    m[15] = 0;
    EXPECT_TRUE(std::isnan(transform_point({0, 0, 0}, m)[0]));
}

TEST(FormulaGeometry, TransformPointSumsInDouble) {
    // In float, 1e8 + 1 - 1e8 would lose the 1.
    const matrix m = {1e8f, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -1e8f, 0, 0, 1};
    // Neighbouring floats near 1e8 are 8 apart, so the sum 1e8 + 1 - 1e8 keeps its 1 only in a
    // wider type.
    EXPECT_EQ(transform_point({1, 1, 0}, m)[0], 1.0f);
}

TEST(FormulaGeometry, InvertAffineInvertsScaleAndTranslationExactly) {
    // x' = 2x + 2 turns into x = 0.5x' - 1, and likewise -2 and -3 for y and z. These values are
    // exact in binary, so the matrices can be compared without a tolerance.
    const matrix inv = invert_affine(scale_translate(2, 2, 4, 6));
    EXPECT_EQ(inv, scale_translate(0.5f, -1, -2, -3));
}

TEST(FormulaGeometry, InvertAffineUndoesARotationWithTranslation) {
    const float c = std::cos(0.7f), s = std::sin(0.7f);
    // The z row is scaled by 3, so transposing the block would not invert it; the inverse has to
    // divide by the determinant.
    const matrix m = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 3, 0, 5, -7, 11, 1};
    const matrix inv = invert_affine(m);
    for (const point& p : {point{1, 2, 3}, point{-4, 0.5f, 9}}) {
        const point back = transform_point(transform_point(p, m), inv);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[size_t(i)], p[size_t(i)], 1e-5f);
    }
    EXPECT_EQ(inv[15], 1.0f);
}

TEST(FormulaGeometry, InvertAffineLeavesASingularBlockAlone) {
    // A zero determinant has no inverse, and the input comes back whole, translation included.
    // ASingularTransformationIsAppliedUnchanged shows what that means for a term.
    matrix m = scale_translate(1, 1, 2, 3);
    m[0] = 0;  // zero scale on x
    EXPECT_EQ(invert_affine(m), m);
    m = scale_translate(1, 0, 0, 0);
    m[4] = 1, m[5] = 0, m[6] = 0;  // two equal rows
    m[0] = 1, m[1] = 0, m[2] = 0;
    EXPECT_EQ(invert_affine(m), m);
}

TEST(FormulaGeometry, InvertAffineSetsTheCornerTo1) {
    matrix m = scale_translate(2, 0, 0, 0);
    m[15] = 2;
    EXPECT_EQ(invert_affine(m)[15], 1.0f);
}

// --- terms through the evaluator ---

class FormulaTerms : public formula_test {
protected:
    // The shape in slot 0, which formulas call A; its value is 30.
    sim_shape* parent = nullptr;

    void SetUp() override {
        parent = &set_parent(0, 30.0f);
        // Parent: midpoint (2, 2, 2), scaled by 2 and moved by (10, 20, 30):
        // global (14, 24, 34).
        parent->joint->first_point[0] = 1, parent->joint->first_point[1] = 2, parent->joint->first_point[2] = 3;
        // Midpoint per axis: (1+3)/2, (2+2)/2, (3+1)/2. The ends differ on x and z, so a reader
        // that took only one end would be noticed.
        parent->joint->second_point[0] = 3, parent->joint->second_point[1] = 2, parent->joint->second_point[2] = 1;
        put(parent->global, scale_translate(2, 10, 20, 30));
        // Child: global to local halves and moves by (-1, -2, -3): local (6, 10, 14);
        // its transformation scales by 2 and moves by (2, 4, 6): default (2, 3, 4).
        put(child.local, scale_translate(0.5f, -1, -2, -3));
        // The inverse of this matrix is what the unsuffixed terms apply: parent (6-2)/2 = 2,
        // (10-4)/2 = 3, (14-6)/2 = 4; child (3-2)/2 = 0.5, (1-4)/2 = -1.5, (0-6)/2 = -3.
        put(child.transform, scale_translate(2, 2, 4, 6));
        // Child's own joint: midpoint (3, 1, 0); globally moved by (100, 0, 0).
        child.joint->first_point[0] = 2;
        child.joint->second_point[0] = 4, child.joint->second_point[1] = 2;
        put(child.global, scale_translate(1, 100, 0, 0));
    }

    // Evaluates each text separately and also requires success without any output lines, so every
    // row checks that its formula raises no complaint.
    void expect_values(std::initializer_list<std::pair<const char*, float>> rows) {
        for (const auto& [text, value] : rows) {
            SCOPED_TRACE(text);
            const evaluation e = run(text);
            EXPECT_TRUE(same_float(e.value, value)) << "got " << e.value << ", expected " << value;
            EXPECT_TRUE(e.ok);
            EXPECT_TRUE(e.lines.empty());
        }
    }

    // Host calls made by evaluating text, beyond taking the child's motion.
    long calls_of(const char* text) {
        const long before = sc.host_calls;
        run(text);
        // The 1 taken off is the call for the child's motion that starts every evaluation.
        return sc.host_calls - before - 1;
    }
};

TEST_F(FormulaTerms, ParentPositionsInTheThreeFrames) {
    // Only one frame letter is taken, and only after an axis: Axlg stays 6, Ag stays 30. When
    // another value follows without an operator, the later one wins, so Axl0 is 0, Ax(1) is 1 and
    // AX is the child's X, 0.5.
    expect_values({
        {"A", 30},    {"Ax", 2},    {"Ay", 3},    {"Az", 4},    {"Axg", 14}, {"Ayg", 24}, {"Azg", 34},
        {"Axl", 6},   {"Ayl", 10},  {"Azl", 14},  {"Axq", 2},   {"Ag", 30},  {"Al", 30},  {"AX", 0.5f},
        {"Ax+Ay*Az", 14}, {"Axg-Axl", 8}, {"Axl0", 0}, {"Axlg", 6}, {"Ax(1)", 1}, {"AxX", 0.5f},
    });
}

TEST_F(FormulaTerms, ChildPositionsInTheThreeFrames) {
    expect_values({
        {"X", 0.5f}, {"Y", -1.5f}, {"Z", -3}, {"x", 0.5f}, {"y", -1.5f}, {"z", -3},
        {"Xg", 103}, {"Yg", 1},    {"Zg", 0}, {"xg", 103}, {"Xl", 3},    {"Yl", 1}, {"zl", 0},
        {"Xq", 0.5f}, {"Xgl", 103}, {"X+Y+Z", -4},
    });
}

TEST_F(FormulaTerms, AJointOfAnotherKindStandsAtItsFirstPoint) {
    // With these kinds the second point has no effect: the parent's (1, 2, 3) becomes 2*1+10 = 12,
    // 2*2+20 = 24, 2*3+30 = 36 globally.
    parent->part_kind = 3;
    child.part_kind = 5;
    expect_values({{"Axg", 12}, {"Ayg", 24}, {"Azg", 36}, {"Xl", 2}, {"Yl", 0}});
}

TEST_F(FormulaTerms, TheMidpointOfATwoPointJoint) {
    put(child.transform, identity());
    child.joint->first_point[0] = child.joint->first_point[1] = child.joint->first_point[2] = 0;
    child.joint->second_point[0] = 2, child.joint->second_point[1] = 4, child.joint->second_point[2] = 6;
    expect_values({{"Xl", 1}, {"Yl", 2}, {"Zl", 3}, {"X", 1}, {"Y", 2}, {"Z", 3}});
}

TEST_F(FormulaTerms, AHomogeneousWeightOf2HalvesTheCoordinates) {
    matrix g = scale_translate(2, 10, 20, 30);
    g[15] = 2;
    put(parent->global, g);
    expect_values({{"Axg", 7}, {"Ayg", 12}, {"Azg", 17}});
}

TEST_F(FormulaTerms, ASingularTransformationIsAppliedUnchanged) {
    // invert_affine hands this matrix back as it is, so it is applied forward: the parent's local
    // (6, 10, 14) becomes (0*6+1, 10, 14). Xl does not pass through it and stays 3.
    matrix t = scale_translate(1, 1, 0, 0);
    t[0] = 0;
    put(child.transform, t);
    expect_values({{"Ax", 1}, {"Ay", 10}, {"Az", 14}, {"X", 1}, {"Y", 1}, {"Xl", 3}});
}

TEST_F(FormulaTerms, IdentityMatricesMakeTheFramesAgree) {
    put(parent->global, identity());
    put(child.local, identity());
    put(child.transform, identity());
    put(child.global, identity());
    expect_values({{"Ax", 2}, {"Axg", 2}, {"Axl", 2}, {"X", 3}, {"Xl", 3}, {"Xg", 3}});
}

TEST_F(FormulaTerms, AParentWithoutMotionYields0AndConsumesItsSuffix) {
    // The slot still holds a shape, but one without a motion. The suffix must be consumed all the
    // same: Axg+1 is 0+1, with no g left over to parse.
    parent->joint.reset();
    expect_values({{"A", 0}, {"Ax", 0}, {"Axg+1", 1}, {"Ayl*2+3", 3}, {"A7", 7}, {"Ax7", 7}});
}

TEST_F(FormulaTerms, TermsAskTheHostOnlyWhatTheirFrameNeeds) {
    // part, motion, value
    EXPECT_EQ(calls_of("A"), 3);
    // + kind, first and second point, the parent's global matrix
    EXPECT_EQ(calls_of("Axg"), 6);
    // + the child's local matrix
    EXPECT_EQ(calls_of("Axl"), 7);
    // + the child's transformation
    EXPECT_EQ(calls_of("Ax"), 8);
    // Two full lookups of 8 calls each; a cache between terms would lower this number.
    EXPECT_EQ(calls_of("Ax+Ax"), 16);  // nothing is kept between terms
    // Slot B is empty, so there is nothing to ask the host about.
    EXPECT_EQ(calls_of("B"), 0);
    EXPECT_EQ(calls_of("Bxg"), 0);
    // kind, first and second point (+ one matrix)
    EXPECT_EQ(calls_of("Xl"), 3);
    EXPECT_EQ(calls_of("Xg"), 4);
    EXPECT_EQ(calls_of("X"), 4);
    // time settings, current time, rate, scale
    EXPECT_EQ(calls_of("T"), 4);
    EXPECT_EQ(calls_of("rate"), 1);
    // Without a motion the lookup ends after part and motion, before the kind, the points or the
    // matrices.
    parent->joint.reset();
    EXPECT_EQ(calls_of("Axg"), 2);
}

// The parent's points are asked for before its global matrix, and the
// child's matrices after them, in the order the frames need them.
TEST_F(FormulaTerms, AParentPositionAsksTheHostInOrder) {
    std::vector<std::string> calls;
    // The hook holds a reference to the local vector, so it is cleared right after the run, before
    // the vector goes away.
    sc.on_call = [&calls](long, const char* what) { calls.push_back(what); };
    run("Ax");
    sc.on_call = nullptr;
    // The first call takes the child's motion for the evaluation.
    calls.erase(calls.begin());
    EXPECT_EQ(calls, (std::vector<std::string>{"shape::part", "shape::motion", "part::kind", "motion::first_point",
                                               "motion::second_point", "shape::global_matrix",
                                               "shape::local_matrix", "part::transformation"}));
}

TEST_F(FormulaTerms, TimeIsTheCurrentTimeOverRateTimesScale) {
    // Each row is now / (rate * scale): 45 / (30 * 1.5) = 1. The last row's quotient, 3e48, is
    // beyond the range of float and ends as infinity.
    const struct {
        float now;
        int rate;
        float scale;
        float expected;
    } rows[] = {
        {0, 30, 1, 0},
        {45, 30, 1.5f, 1},
        {1, 3, 1, static_cast<float>(1.0 / 3.0)},
        {90, 30, 1, 3},
        {-15, 30, 1, -0.5f},
        {10, 0, 1, inf},  // no test of the divisor
        {10, 30, 0, inf},
        {0, 0, 1, std::numeric_limits<float>::quiet_NaN()},
        {3e38f, 1, 1e-10f, inf},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("now " + std::to_string(r.now) + " rate " + std::to_string(r.rate) + " scale " +
                     std::to_string(r.scale));
        sc.now = r.now;
        sc.frame_rate = r.rate;
        sc.time_scale = r.scale;
        const evaluation e = run("T");
        // EXPECT_EQ would fail on the 0/0 row, as a NaN does not equal itself.
        EXPECT_TRUE(same_float(e.value, r.expected)) << "got " << e.value;
        EXPECT_TRUE(e.ok);
    }
    // T is now 60/30 = 2. Lower-case t does not read the time, and Tan(1) ends with the value of
    // its parenthesis.
    sc.now = 60, sc.frame_rate = 30, sc.time_scale = 1;
    expect_values({{"T*2", 4}, {"Tan(1)", 1}, {"t", 1}, {"sin(T-2)", 0}});
}

TEST_F(FormulaTerms, ParentTermMovesPositionToTheLastByteOfTheTerm) {
    // On return, position is the last byte consumed, not the one after it, so a bare A leaves it
    // where it was. The capital X in AXg is no axis and stays for the next term.
    const struct {
        const char* text;
        unsigned end;
    } rows[] = {
        {"A", 0}, {"A+", 0}, {"Ax", 1}, {"Axg", 2}, {"Axl", 2}, {"Axq", 1}, {"Ag", 0}, {"AXg", 0}, {"Ay", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        unsigned position = 0;
        parent_term(parent, child, r.text, position);
        EXPECT_EQ(position, r.end);
        position = 0;
        parent_term(nullptr, child, r.text, position);  // an empty slot consumes the same
        EXPECT_EQ(position, r.end);
    }
    // The A stands at index 3 and the l at 5; 14 is the parent's local z.
    unsigned position = 3;
    EXPECT_EQ(parent_term(parent, child, "1+(Azl)", position), 14.0f);
    EXPECT_EQ(position, 5u);
}

TEST_F(FormulaTerms, JointPositionOfAMotion) {
    ref<motion> m(child.motion());
    EXPECT_EQ(joint_position(child, *m), (point{3, 1, 0}));
    child.part_kind = 7;
    EXPECT_EQ(joint_position(child, *m), (point{2, 0, 0}));
}

} // namespace
} // namespace tendrel::test

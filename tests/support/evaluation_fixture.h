#pragma once
// Shared by the evaluation, handler, Bake and preference tests: a clean
// scene with both preference flags off, and helpers for joints driven by
// formulas. The plug-in's functions are called directly with the scene as
// the borrowed callback host.
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "common/settings.h"

namespace tendrel::test {

// The flags are global to the library: every test starts and ends with both off.
class evaluation_test : public scene_test {
protected:
    void SetUp() override { use_beta_functions = optimize_calculation = false; }
    void TearDown() override {
        use_beta_functions = optimize_calculation = false;
        scene_test::TearDown();
    }

    // A joint of the given number and value.
    sim_shape& joint(const std::string& name, int32_t number, float value = 0) {
        sim_shape& j = sc.add_joint(name, number);
        j.joint->value = value;
        return j;
    }
    // child follows parent in slot A with formula and flags.
    sim_shape& child_of(sim_shape& parent, const std::string& name, int32_t number, const std::string& formula,
                        int32_t flags = flag_active) {
        sim_shape& c = joint(name, number);
        link(parent, c, 0);
        set_formula(c, formula, flags);
        return c;
    }
    float value_of(const sim_shape& j) const { return j.joint->value; }
};

} // namespace tendrel::test

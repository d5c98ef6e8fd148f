// tendrel eval: evaluates one formula in a small simulated scene, the way the
// plug-in evaluates a child, and prints what the message window shows.
#include <cstdio>
#include <string>

#include "formula/evaluate.h"
#include "host/ref.h"
#include "simhost/sim.h"
#include "tools/commands.h"
#include "tools/lint.h"

namespace tendrel::cli {

int eval_command(const eval_options& o, std::ostream& out, std::ostream& err) {
    tendrel::sim::scene sc;
    sc.japanese = o.japanese;
    sc.frame_rate = o.rate;
    sc.time_scale = o.scale;
    sc.now = o.time;

    tendrel::sim::sim_shape& child = sc.add_joint(o.name, 1);
    tendrel::shape* parents[5] = {};
    for (int slot = 0; slot < 5; ++slot) {
        if (!o.parents[slot]) continue;
        tendrel::sim::sim_shape& p = sc.add_joint(std::string(1, static_cast<char>('A' + slot)), 2 + slot);
        p.joint->value = *o.parents[slot];
        parents[slot] = &p;
    }

    std::string text;
    try {
        text = tendrel::sim::to_cp932(o.formula);
    } catch (const std::exception&) {
        err << "tendrel eval: the formula cannot be written in code page 932, the plug-in's\n";
        return 2;
    }
    for (const std::string& w : lint_formula(text)) err << "tendrel eval: warning: " << w << "\n";

    float result = 0;
    uint8_t ok = 1;
    {
        tendrel::ref<tendrel::motion> child_motion(child.motion());
        int consumed = 0;
        result = tendrel::evaluate_formula(text.c_str(), sc, consumed, parents, child, *child_motion, ok,
                                           o.quiet ? 1 : 0);
    }

    for (const std::string& line : sc.messages()) out << line << "\n";
    char shown[48];
    std::snprintf(shown, sizeof shown, "= %.9g\n", static_cast<double>(result));
    out << shown;
    bool broken = false;
    for (const std::string& p : sc.problems()) {
        err << "tendrel eval: host check: " << p << "\n";
        broken = true;
    }
    return ok && !broken ? 0 : 1;
}

} // namespace tendrel::cli

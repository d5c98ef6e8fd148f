// tendrel eval: evaluates one formula in a small simulated scene (or in a
// scene file's), the way the plug-in evaluates a child, and prints what the
// message window shows.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "formula/evaluate.h"
#include "host/ref.h"
#include "links/records.h"
#include "simhost/sim.h"
#include "tools/commands.h"
#include "tools/float_text.h"
#include "tools/lint.h"
#include "tools/run/run_scene.h"

namespace tendrel::cli {

// One printer of floats for every command.
std::string shortest_float_text(float value) { return float_text(value); }

namespace {

void set_point(sim::sim_shape& s, const point3& p) {
    for (int axis = 0; axis < 3; ++axis) s.joint->first_point[axis] = s.joint->second_point[axis] = p[axis];
}

void set_matrix(float (&m)[16], const matrix16& values) { std::memcpy(m, values.data(), sizeof m); }

} // namespace

int eval_command(const eval_options& o, std::ostream& out, std::ostream& err) {
    sim::scene sc;
    sim::sim_shape* child = nullptr;
    shape* parents[5] = {};
    std::string text;  // code page 932

    if (!o.scene.empty()) {
        // The child in its scene: its parents, positions, matrices, time.
        try {
            run::build_scene(run::load_scene(o.scene), sc);
        } catch (const run::scene_error& e) {
            err << "tendrel eval: " << o.scene << ": " << (e.place.empty() ? "" : e.place + ": ") << e.what() << "\n";
            return 2;
        }
        child = o.child ? sc.by_number(*o.child) : nullptr;
        if (!child || !child->joint) {
            err << "tendrel eval: " << o.scene << ": no joint numbered " << (o.child ? std::to_string(*o.child) : "")
                << "\n";
            return 2;
        }
        if (ref<stream> record = open_link_stream(*child, child_record_id)) {
            child_record r;
            if (read_child_record_prefix(*record, r).whole) {
                for (int slot = 0; slot < slot_count; ++slot)
                    parents[slot] = find_by_tag_converted(sc, parent_tag_id, r.parents[slot]);
                text = r.formula;
            }
        }
        if (!o.formula && text.empty()) {
            err << "tendrel eval: " << o.scene << ": joint " << *o.child << " has no formula of its own; give one\n";
            return 2;
        }
    } else {
        child = &sc.add_joint(o.name.value_or("child"), 1);
    }
    if (o.japanese) sc.japanese = true;
    if (o.rate) sc.frame_rate = *o.rate;
    if (o.scale) sc.time_scale = *o.scale;
    if (o.time) sc.now = *o.time;
    if (o.at) set_point(*child, *o.at);
    if (o.global) set_matrix(child->global, *o.global);
    if (o.local) set_matrix(child->local, *o.local);
    if (o.transformation) set_matrix(child->transform, *o.transformation);
    if (o.name) child->label = sim::to_cp932(*o.name);
    for (int slot = 0; slot < 5; ++slot) {
        const bool wanted = o.parents[slot] || o.parent_at[slot] || o.parent_global[slot];
        if (wanted && !parents[slot])
            parents[slot] = &sc.add_joint(std::string(1, static_cast<char>('A' + slot)), 2 + slot);
        if (!parents[slot]) continue;
        auto& p = static_cast<sim::sim_shape&>(*parents[slot]);
        if (o.parents[slot] && p.joint) p.joint->value = *o.parents[slot];
        if (o.parent_at[slot] && p.joint) set_point(p, *o.parent_at[slot]);
        if (o.parent_global[slot]) set_matrix(p.global, *o.parent_global[slot]);
    }

    if (o.formula) {
        // What code page 932 cannot hold would reach the plug-in as "?".
        text = sim::to_cp932(*o.formula);
        if (sim::to_utf8(text) != *o.formula) {
            const std::string why = unwritable_formula(*o.formula);
            err << "tendrel eval: \"" << *o.formula << "\" cannot be written in code page 932"
                << (why.empty() ? "" : ": " + why) << "\n";
            return 2;
        }
    }
    // T is the frame divided by rate times scale.
    if (sc.frame_rate == 0) err << "tendrel eval: warning: a rate of 0 makes T infinite (not a number at frame 0)\n";
    if (sc.frame_rate < 0)
        err << "tendrel eval: warning: a rate of " << sc.frame_rate << " makes T run backwards\n";
    if (sc.time_scale == 0) err << "tendrel eval: warning: a scale of 0 makes T infinite (not a number at frame 0)\n";
    unsigned given = 0;
    for (int slot = 0; slot < 5; ++slot)
        if (parents[slot]) given |= 1u << slot;
    for (const std::string& w : lint_formula(text, given)) err << "tendrel eval: warning: " << w << "\n";

    float result = 0;
    uint8_t ok = 1;
    {
        ref<motion> child_motion(child->motion());
        int consumed = 0;
        result = evaluate_formula(text.c_str(), sc, consumed, parents, *child, *child_motion, ok, o.quiet ? 1 : 0);
    }

    for (const std::string& line : sc.messages()) out << line << "\n";
    out << "= " << shortest_float_text(result) << "\n";
    bool broken = false;
    for (const std::string& p : sc.problems()) {
        err << "tendrel eval: host check: " << p << "\n";
        broken = true;
    }
    return ok && !broken ? 0 : 1;
}

} // namespace tendrel::cli

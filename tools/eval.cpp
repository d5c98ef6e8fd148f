// tendrel eval: evaluates one formula in a small simulated scene (or in a
// scene file's), the way the plug-in evaluates a child, and prints what the
// message window shows.
#include <cmath>
#include <cstring>
#include <string>

#include "evaluation/propagation.h"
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

// The child, its parents and its formula (code page 932), in a scene file's
// context or in a scene of their own.
struct context {
    sim::scene sc;
    sim::sim_shape* child = nullptr;
    shape* parents[5] = {};
    std::string text;
    std::optional<int32_t> flags;  // the child record's, in a scene file
};

// 0, or 2 after one line on err.
int load_child(const eval_options& o, context& c, std::ostream& err) {
    try {
        run::build_scene(run::load_scene(o.scene), c.sc);
    } catch (const run::scene_error& e) {
        err << "tendrel eval: " << o.scene << ": " << (e.place.empty() ? "" : e.place + ": ") << e.what() << "\n";
        return 2;
    }
    c.child = o.child ? c.sc.by_number(*o.child) : nullptr;
    if (!c.child || !c.child->joint) {
        err << "tendrel eval: " << o.scene << ": no joint numbered " << (o.child ? std::to_string(*o.child) : "")
            << "\n";
        return 2;
    }
    if (ref<stream> record = open_link_stream(*c.child, child_record_id)) {
        child_record r;
        if (read_child_record_prefix(*record, r).whole) {
            for (int slot = 0; slot < slot_count; ++slot)
                c.parents[slot] = find_by_tag(c.sc, parent_tag_id, lookup_key(c.sc, r.parents[slot]));
            c.text = r.formula;
            c.flags = r.flags;
        }
    }
    if (!o.formula && c.text.empty()) {
        err << "tendrel eval: " << o.scene << ": joint " << *o.child << " has no formula of its own; give one\n";
        return 2;
    }
    // The host moves every joint with key points to the frame first.
    if (o.time) c.sc.set_current_time(*o.time);
    return 0;
}

void apply_child_options(const eval_options& o, context& c) {
    sim::scene& sc = c.sc;
    if (o.japanese) sc.japanese = true;
    if (o.rate) sc.frame_rate = *o.rate;
    if (o.scale) sc.time_scale = *o.scale;
    if (o.time) sc.now = *o.time;
    if (o.at) set_point(*c.child, *o.at);
    if (o.global) set_matrix(c.child->global, *o.global);
    if (o.local) set_matrix(c.child->local, *o.local);
    if (o.transformation) set_matrix(c.child->transform, *o.transformation);
    if (o.name) c.child->label = sim::to_cp932(*o.name);
}

void apply_parent_options(const eval_options& o, context& c, int swept_slot) {
    for (int slot = 0; slot < 5; ++slot) {
        const bool wanted = o.parents[slot] || o.parent_at[slot] || o.parent_global[slot] || slot == swept_slot;
        if (wanted && !c.parents[slot])
            c.parents[slot] = &c.sc.add_joint(std::string(1, static_cast<char>('A' + slot)), 2 + slot);
        if (!c.parents[slot]) continue;
        auto& p = static_cast<sim::sim_shape&>(*c.parents[slot]);
        if (o.parents[slot] && p.joint) p.joint->value = *o.parents[slot];
        if (o.parent_at[slot] && p.joint) set_point(p, *o.parent_at[slot]);
        if (o.parent_global[slot]) set_matrix(p.global, *o.parent_global[slot]);
    }
}

// 0, or 2 after one line on err; warnings on err.
int prepare(const eval_options& o, context& c, std::ostream& err, int swept_slot = -1) {
    if (!o.scene.empty()) {
        if (int status = load_child(o, c, err)) return status;
    } else {
        c.child = &c.sc.add_joint(o.name.value_or("child"), 1);
    }
    apply_child_options(o, c);
    apply_parent_options(o, c, swept_slot);
    if (o.formula) {
        // What code page 932 cannot hold would reach the plug-in as "?".
        c.text = sim::to_cp932(*o.formula);
        if (sim::to_utf8(c.text) != *o.formula) {
            const std::string why = unwritable_formula(*o.formula);
            err << "tendrel eval: \"" << *o.formula << "\" cannot be written in code page 932"
                << (why.empty() ? "" : ": " + why) << "\n";
            return 2;
        }
    }
    // T is the frame divided by rate times scale.
    const sim::scene& sc = c.sc;
    if (sc.frame_rate == 0) err << "tendrel eval: warning: a rate of 0 makes T infinite (not a number at frame 0)\n";
    if (sc.frame_rate < 0) err << "tendrel eval: warning: a rate of " << sc.frame_rate << " makes T run backwards\n";
    if (sc.time_scale == 0) err << "tendrel eval: warning: a scale of 0 makes T infinite (not a number at frame 0)\n";
    unsigned given = 0;
    for (int slot = 0; slot < 5; ++slot)
        if (c.parents[slot]) given |= 1u << slot;
    for (const std::string& w : lint_formula(c.text, given)) err << "tendrel eval: warning: " << w << "\n";
    return 0;
}

float evaluate(context& c, bool quiet, uint8_t& ok) {
    ref<motion> child_motion(c.child->motion());
    int consumed = 0;
    return evaluate_formula(c.text.c_str(), c.sc, consumed, c.parents, *c.child, *child_motion, ok, quiet ? 1 : 0);
}

// The value the child takes: its record's limits applied by the plug-in's
// own rule, quietly (the messages were shown by the evaluation before).
float after_limits(context& c) {
    evaluate_and_apply(c.sc, *c.child, c.parents, c.text.c_str(), *c.flags | flag_quiet);
    return c.child->joint->value;
}

// 1 when the host saw a broken contract.
int host_problems(sim::scene& sc, std::ostream& err) {
    int status = 0;
    for (const std::string& p : sc.problems()) {
        err << "tendrel eval: host check: " << p << "\n";
        status = 1;
    }
    return status;
}

void print_messages(context& c, size_t& shown, std::ostream& to) {
    const std::vector<std::string> lines = c.sc.messages();
    for (; shown < lines.size(); ++shown) to << lines[shown] << "\n";
}

} // namespace

int eval_command(const eval_options& o, std::ostream& out, std::ostream& err) {
    context c;
    if (int status = prepare(o, c, err)) return status;
    uint8_t ok = 1;
    const float result = evaluate(c, o.quiet, ok);
    size_t shown = 0;
    print_messages(c, shown, out);
    out << "= " << shortest_float_text(result) << "\n";
    if (c.flags) out << "after the limits = " << shortest_float_text(after_limits(c)) << "\n";
    const int broken = host_problems(c.sc, err);
    return ok && !broken ? 0 : 1;
}

int eval_sweep_command(const eval_options& o, const slot_sweep& sweep, std::ostream& out, std::ostream& err) {
    context c;
    if (int status = prepare(o, c, err, sweep.slot)) return status;
    auto& driver = static_cast<sim::sim_shape&>(*c.parents[sweep.slot]);
    bool failed = false;
    size_t shown = 0;
    out << static_cast<char>('A' + sweep.slot) << ",value\n";
    for (float v : slot_sweep_values(sweep)) {
        if (driver.joint) driver.joint->value = v;
        uint8_t ok = 1;
        const float result = evaluate(c, o.quiet, ok);
        failed = failed || !ok;
        // Standard output holds the table alone.
        print_messages(c, shown, err);
        out << shortest_float_text(v) << "," << shortest_float_text(result) << "\n";
    }
    const int broken = host_problems(c.sc, err);
    return !failed && !broken ? 0 : 1;
}

std::vector<float> slot_sweep_values(const slot_sweep& s) {
    if (!s.step) return rig::sweep_values(s.from, s.to, 101);
    std::vector<float> out;
    const double count = std::floor((static_cast<double>(s.to) - s.from) / *s.step + 1e-9);
    for (double i = 0; i <= count; ++i) out.push_back(static_cast<float>(s.from + i * *s.step));
    return out;
}

} // namespace tendrel::cli

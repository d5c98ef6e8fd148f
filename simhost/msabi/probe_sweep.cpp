// The probe host's fault sweep: each scenario run clean, then again with
// each of its host calls (or releases) failing in turn, in each way a host
// can fail; whatever a run leaves unclean is named.
#include "simhost/msabi/probe_sweep.h"

#include "simhost/msabi/probe_objects.h"

namespace tendrel::probe {

namespace {

int32_t int_at(const stream_bytes& b, int at) {
    int32_t v = 0;
    if (at + 4 <= b.size) memcpy(&v, b.bytes + at, 4);
    return v;
}

// A link stream the plug-in would trip on, by the probe's own layout.
bool torn(const stream_bytes& b) {
    switch (b.id) {
    case 0x40000010: return b.size % 4 != 0;
    case 0x40000011:
    case 0x40000012: return b.size != 4;
    case 0x40000013: return b.size < 28 || int_at(b, 24) != b.size - 28;
    case 0x40000014: return b.size != 4 && b.size != 8;
    default: return false;
    }
}

const char* torn_stream(probe_host& h) {
    for (probe_shape* s = h.root.first; s; s = s->next)
        for (int i = 0; i < s->stream_count; ++i)
            if (torn(s->streams[i])) return s->label;
    return nullptr;
}

struct sweep_scenario {
    const char* name;
    void (*act)(probe_host&, attribute_interface&);
};

const sweep_scenario sweep_scenarios[] = {
    {"value change", [](probe_host& h, attribute_interface& a) {
         part* parts[] = {&h.parent};
         a.current_joint_value_changed(0, h, 1, parts, 0);
     }},
    {"time change", [](probe_host& h, attribute_interface& a) {
         part* parts[] = {&h.parent, &h.child};
         h.now = 5;
         a.sequence_changed(0, 5.0f, h, 2, parts, 0);
     }},
    {"child dialog cancelled", [](probe_host& h, attribute_interface& a) { a.ask_shape(h.child, 0); }},
    // Abandoned and baked on every frame: the update and edit brackets, the
    // bake switch, key points, the child's streams and marks removed.
    {"abandon and bake", [](probe_host& h, attribute_interface& a) {
         dialog_ok = answer_yes = true;
         abandon_choice = 2;
         a.ask_shape(h.child, 0);
     }},
    {"copies", [](probe_host& h, attribute_interface& a) {
         shape* copies[] = {h.copy(h.parent, 11), h.copy(h.child, 21)};
         a.shapes_copied(0, h, 2, copies, 0, 0);
     }},
};

struct sweep_mode {
    const char* name = nullptr;
    failure how = none;
    bool from_then_on = false;
    bool release = false;
    unsigned long code = 0;
};

struct point_result {
    bool injected = false;
    const char* trouble = nullptr;
};

void reset_run() {
    held = line_count = boxes = error_lines = 0;
    update_depth = edit_depth = 0;
    dialog_ok = answer_yes = false;
    abandon_choice = 0;
    calls_seen = releases_seen = failures_made = 0;
    host_exceptions_alive = 0;
}

// One run of the scenario on a fresh host with plan p; what it left wrong.
point_result run_point(const sweep_scenario& sc, const fault_plan& p) {
    reset_run();
    probe_host& h = *new probe_host;  // too large for a stack without __chkstk
    the_host = &h;
    build_scene(h);
    h.parent_motion.v = 3;
    auto* a = create<attribute_interface>(attribute_iid);
    point_result r;
    if (!a) {
        r.trouble = "create_interface stored nothing";
        return r;
    }
    plan = p;
    sc.act(h, *a);
    plan.at = 0;  // counted on, failing no more
    r.injected = failures_made > 0;
    const bool single = p.how != by_error && !p.from_then_on && !p.release;
    const bool line_lost = failed("host::print_message") || failed("stream::print_message");
    if (a->release() != 0) r.trouble = "the component is not released to 0";
    else if (held != 0) r.trouble = "references left held";
    else if (host_exceptions_alive != 0) r.trouble = "a host exception never destroyed";
    else if (update_depth != 0 && !failed("host::end_update")) r.trouble = "update bracket left open";
    else if (edit_depth != 0 && !failed("motion::end_edit")) r.trouble = "edit bracket left open";
    else if (!h.bake_switch && !failed("host::set_bake_switch") && !(p.how == by_error && failed("host::get_bake_switch")))
        r.trouble = "bake switch left off";
    // A stream stays torn when the host failed to rewrite and to delete it.
    else if (const char* s = torn_stream(h); s && !failed("shape::delete_stream")) r.trouble = s;  // by the shape's name
    else if (!p.at && error_lines != 0) r.trouble = "the clean run reports an error";
    else if (single && r.injected && error_lines == 0 && !line_lost) r.trouble = "no line reported the failure";
    plan = fault_plan{};
    return r;
}

// Every point of every scenario in one mode; one line per scenario, each
// point that left the host unclean named.
void sweep_mode_run(const sweep_mode& mode) {
    int total = 0;
    for (const sweep_scenario& sc : sweep_scenarios) {
        const point_result clean = run_point(sc, fault_plan{});
        const int points = mode.release ? releases_seen : calls_seen;
        static const char* clean_ops[max_calls];
        memcpy(clean_ops, call_ops, sizeof call_ops);
        char what[200];
        sprintf(what, "%s, clean run: %d host calls, %d releases", sc.name, calls_seen, releases_seen);
        check(!clean.trouble && points > 0, what);
        int injected = 0, unclean = 0;
        for (int n = 1; n <= points; ++n) {
            const fault_plan p{nullptr, n, mode.how, mode.from_then_on, mode.release, mode.code};
            const point_result r = run_point(sc, p);
            injected += r.injected;
            if (!r.trouble) continue;
            if (++unclean <= 5)
                printf("FAIL %s, %s %d (%s) %s: %s\n", sc.name, mode.release ? "release" : "host call", n,
                       mode.release || n > max_calls ? "" : clean_ops[n - 1], mode.name, r.trouble);
        }
        if (unclean > 0) failures += unclean;
        printf("%s %s, %s: %d points, %d injected, %d unclean\n", unclean ? "FAIL" : "PASS", sc.name, mode.name,
               points, injected, unclean);
        fflush(nullptr);
        total += injected;
    }
    printf("     %s: %d failure points in all\n", mode.name, total);
}

// A case of the sweep: its modes, one after the other.
struct sweep_group {
    const char* name;
    sweep_mode modes[3];
};

const sweep_group sweep_groups[] = {
    {"sweep-throwing", {{"throwing", by_throw}}},
    {"sweep-rethrowing", {{"rethrowing", by_rethrow}}},
    {"sweep-system-exceptions",
     {{"raising 0xE0000001", by_raise, false, false, 0xE0000001},
      {"raising 0xC0000094", by_raise, false, false, 0xC0000094},
      {"raising 0xC0000005", by_raise, false, false, 0xC0000005}}},
    {"sweep-access-violation", {{"faulting on address 0", by_access_violation}}},
    {"sweep-failing-from-then-on", {{"failing from then on", by_throw, true}}},
    {"sweep-null-or-false", {{"answering null or false", by_error}}},
    {"sweep-failing-releases", {{"release throwing", by_throw, false, true}}},
};

} // namespace

void list_sweeps() {
    for (const sweep_group& g : sweep_groups) printf("%s\n", g.name);
}

bool run_sweep(const char* name) {
    for (const sweep_group& g : sweep_groups) {
        if (strcmp(g.name, name) != 0) continue;
        for (const sweep_mode& m : g.modes)
            if (m.name) sweep_mode_run(m);
        return true;
    }
    return false;
}

} // namespace tendrel::probe

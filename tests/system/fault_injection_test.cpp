// Every scenario once per fault point, through the engine of
// tests/support/fault_sweep.h: each host call failing, each answer that may
// be null or false being so, each release failing. The example scenes of
// `tendrel run` and a set of programmatic scenarios reach every callback and
// every dialog path.
//
// A run plays the scenario up to the callback in which the fault struck,
// then sends one more value change over every joint (a probe: a torn or
// half-written stream would make it fail), ends the components and checks:
//   (a) nothing escaped to the host (the session records escapes as
//       problems);
//   (b) a failing call was reported: exactly one catch line ("Error
//       occurred in ...", or the box of shapes_copied) during that callback,
//       or only the evaluator's "Error in calculation of Tendrel." (a host
//       call of a term failed). Silent by design: start_up and
//       show_preferences (no line exists for them), and the evaluator's
//       report of its own failure cut short because the host failed while
//       it printed it (the evaluator catches everything; the report is what
//       it would have said). Any other silence, or a second catch line,
//       fails. A null answer or a failing release is reported once at most;
//   (c) the simulated host finds no problem (the engine's rule);
//   (d) every link stream in the scene is whole, and the probe printed no
//       catch line;
//   (e) the host's bake switch is back as it was (but after a null answer
//       to the call that reads it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "links/records.h"
#include "common/settings.h"
#include "dialogs/child_dialog.h"
#include "dialogs/parent_dialog.h"
#include "plugin/preferences.h"
#include "simhost/plugin_loader.h"
#include "tests/support/fixture.h"
#include "tests/system/fault_scenarios.h"
#include "tools/run/run_scene.h"

namespace tendrel::test {
namespace {

// --- the well-formed scene ---

// One line per link stream that is not whole.
std::vector<std::string> torn_streams(scene& sc) {
    std::vector<std::string> out;
    for (sim_shape* s : sc.all_shapes())
        for (const auto& [id, b] : s->streams())
            if (const std::string torn = tendrel::torn_link_stream(id, b); !torn.empty())
                out.push_back("\"" + s->name_utf8() + "\" stream " + std::to_string(id) + ": " + torn);
    return out;
}

using namespace faults;

// --- running ---

const char* const calc_line = "Error in calculation of Tendrel.";

bool is_catch_line(const event& e) {
    return (e.kind == event::message || e.kind == event::notice) &&
           (e.text.rfind("Error occurred in ", 0) == 0 || e.text.rfind("Error occured in ", 0) == 0);
}

// What a run showed beyond the simulated host's own checks.
struct outcome {
    bool injected = false;
    size_t failing_action = 0;
    std::vector<event> failing_events;  // shown during the callback the fault struck in
    std::vector<std::string> probe_catches;
    std::vector<std::string> torn;
    bool bake_switch = true;  // the host's, before the scenario
};

// Plays the scenario on sc up to the callback in which the fault struck,
// then probes with the host well again. The oracle, if given, sees each
// action begin and end.
void play(const scenario& s, scene& sc, outcome& o, content_oracle* oracle = nullptr) {
    {
        sim::session session(&::create_interface, sc);
        for (size_t i = 0; i < s.actions.size(); ++i) {
            const size_t from = sc.events.size();
            if (s.actions[i].by_host) s.actions[i].by_host(sc);
            if (oracle) oracle->action_begins(sc);
            s.actions[i].run(sc, session);
            if (oracle) oracle->action_ends(sc);
            if (!sc.injected) continue;
            o.injected = true;
            o.failing_action = i;
            o.failing_events.assign(sc.events.begin() + static_cast<long>(from), sc.events.end());
            break;
        }
        if (o.injected) {
            sc.on_call = nullptr;
            sc.fail_at = sc.null_at = sc.release_fail_at = 0;
            const size_t from = sc.events.size();
            session.value_changed(sc.all_joints());
            for (size_t i = from; i < sc.events.size(); ++i)
                if (is_catch_line(sc.events[i]) || sc.events[i].text == calc_line)
                    o.probe_catches.push_back(sc.events[i].text);
        }
    }
    o.torn = torn_streams(sc);
}

bool is_evaluator_line(const std::string& text) {
    return text == calc_line || text.rfind("Division by 0", 0) == 0 || text.find("returned invalid value") != std::string::npos ||
           text.rfind("Unidentified error", 0) == 0;
}

struct figures {
    long points = 0;        // faults injected
    long by_line = 0;       // reported by the catch line of an operation or the copy box
    long by_evaluator = 0;  // reported by the evaluator alone
    long silent_callback = 0;  // start_up, show_preferences
    long lost_line = 0;     // the evaluator's own line could not be printed
    long quiet = 0;         // null answers and failing releases: no line, as the operation takes them
};

struct scenario_figures {
    figures thrown, persistent, null_answer, release, burst;
    content_oracle oracle;
    long content_failed[6] = {};  // runs the oracle failed, per fault_kind
};

// Where the host keeps failing (from a call on, or for a while), what a
// catch-all prints may fail too, and a stream it failed to write, write
// again and delete stays torn.
bool keeps_failing(fault_kind k) { return k == fault_kind::persistent || k == fault_kind::burst; }

// Every host call of the scenario failing in turn, answering null or false
// in turn where it may, and every release failing in turn; adds a test
// failure per broken check (as opt asks, every mode by default).
// Runs whose content the oracle still fails, per scenario: faults open in
// docs/reliability.md ("Content after a fault: open"). A count may only go
// down; a scenario not listed must be clean.
long open_content_faults(const std::string& scenario) {
    static const std::map<std::string, long> open = {
        {"chain.json", 4},
        {"link_and_bake.json", 2},
        {"drag", 2},
        {"become a child, pick a parent", 2},
        {"picks refused and accepted", 6},
        {"child dialog edits", 16},
        {"abandon and bake every frame", 2},
        {"abandon and bake on parent key frames", 2},
        {"parent dialog", 6},
        {"copies", 2},
        {"a child copied alone", 2},
        {"abandon and bake on the key frames of two parents", 2},
    };
    const auto at = open.find(scenario);
    return at == open.end() ? 0 : at->second;
}

const fault_options every_mode = {.thrown = true, .persistent = true, .null_answers = true, .releases = true,
                                 .bursts = {2}, .failing_runs_shown = 20};

void sweep(const scenario& s, scenario_figures& out, fault_options opt = every_mode) {
    const long ceiling = open_content_faults(s.name);
    out.oracle.fails_test = ceiling == 0;
    outcome o;
    std::vector<event> clean_events;
    int reported_failures = 0;
    const auto setup = [&](scene& sc) {
        // The preference flags are the linked plug-in's globals.
        use_beta_functions = false;
        optimize_calculation = false;
        o = outcome{};
        s.build(sc);
        o.bake_switch = sc.bake_switch;
    };
    const auto act = [&](scene& sc) {
        play(s, sc, o, &out.oracle);
        // Later tests of the program expect the flags as the library loads them.
        use_beta_functions = false;
        optimize_calculation = false;
    };
    long failed_before = 0;
    long content_failed = 0;
    const auto check = [&](scene& sc, const fault_point& p) {
        if (out.oracle.failed != content_failed) ++out.content_failed[static_cast<int>(p.kind)];
        content_failed = out.oracle.failed;
        const std::vector<host_call>& log = *p.clean_calls;
        if (out.oracle.failed != failed_before && std::getenv("TENDREL_SHOW_CONTENT")) {
            failed_before = out.oracle.failed;
            std::string calls;
            if (p.at > 0 && p.kind != fault_kind::release)
                for (long k = std::max(1L, p.at - 4); k <= p.at && k <= long(log.size()); ++k) calls += " " + log[size_t(k - 1)].what;
            std::cout << "[ content  ] " << s.name << ": " << p.describe()
                      << (o.injected ? " in \"" + s.actions[o.failing_action].what + "\"" : "") << ";" << calls << "\n"
                      << out.oracle.last_faults << "\n";
        }
        std::vector<std::string> faults;
        const std::vector<std::string>& failed = *p.failed_calls;
        // Where the host keeps failing, a writer may leave its stream torn
        // (the oracle names that state).
        const bool torn_by_host = keeps_failing(p.kind) && !failed.empty();
        if (!torn_by_host)
            for (const std::string& t : o.torn) faults.push_back("torn: " + t);
        // Bake turns the switch off for its frames and back whatever fails;
        // only a host that answered "off" when asked, or that fails every
        // call from then on, has it back off.
        if (sc.bake_switch != o.bake_switch && p.kind != fault_kind::null_answer && !torn_by_host)
            faults.push_back(std::string("bake switch left ") + (sc.bake_switch ? "on" : "off"));
        if (p.kind == fault_kind::none) {
            // A scenario must fit the plug-in before its faults mean anything.
            for (const event& e : sc.events)
                if (is_catch_line(e) || e.text == calc_line) faults.push_back("printed " + e.text);
        } else {
            if (!torn_by_host)
                for (const std::string& l : o.probe_catches) faults.push_back("the probe afterwards printed: " + l);
            long catches = 0, calcs = 0;
            for (const event& e : o.failing_events) {
                catches += is_catch_line(e);
                calcs += e.text == calc_line;
            }
            const bool silent_action = o.injected && s.actions[o.failing_action].silent;
            figures& f = p.kind == fault_kind::thrown        ? out.thrown
                         : p.kind == fault_kind::persistent  ? out.persistent
                         : p.kind == fault_kind::null_answer ? out.null_answer
                         : p.kind == fault_kind::burst       ? out.burst
                                                             : out.release;
            if (!o.injected) {
                // Null answers are tried only where the operation may give one.
                if (p.kind != fault_kind::null_answer) faults.push_back("the fault was never injected");
                return;
            }
            ++f.points;
            const bool report_failed =
                std::any_of(failed.begin(), failed.end(), [](const std::string& what) {
                    return what == "host::print_message" || what == "host::message_box" || what == "shape::host";
                });
            if (keeps_failing(p.kind)) {
                // The failure is reported once, unless the host failed every
                // way to report it.
                if (catches > 1) faults.push_back("reported " + std::to_string(catches) + " times");
                if (catches == 0 && calcs == 0 && !report_failed && !silent_action)
                    faults.push_back("no line reported it");
                if (catches == 1)
                    ++f.by_line;
                else if (calcs > 0)
                    ++f.by_evaluator;
                else
                    ++f.quiet;
            } else if (catches > 1) {
                faults.push_back("reported " + std::to_string(catches) + " times");
            } else if (silent_action) {
                if (catches + calcs != 0 && p.kind == fault_kind::thrown) faults.push_back("a silent callback printed a failure line");
                ++f.silent_callback;
            } else if (catches == 1) {
                ++f.by_line;
            } else if (calcs > 0) {
                ++f.by_evaluator;
            } else if (p.kind != fault_kind::thrown) {
                ++f.quiet;  // a null answer or a failed release is no failure of the operation
            } else {
                const host_call& c = log[size_t(p.at - 1)];
                // A line of the evaluator's report (its first line, the child's
                // name or the empty line after it) that the host failed to give
                // or print: the evaluator drops the rest of that report.
                const size_t e = c.events_before;
                const auto clean_evaluator_at = [&](size_t k) { return k < clean_events.size() && is_evaluator_line(clean_events[k].text); };
                const bool lost_line = (c.what == "host::print_message" || c.what == "shape::name") &&
                                       (clean_evaluator_at(e) || (e >= 1 && clean_evaluator_at(e - 1)) ||
                                        (e >= 2 && clean_evaluator_at(e - 2)));
                if (lost_line)
                    ++f.lost_line;
                else
                    faults.push_back("no line reported it");
            }
        }
        if (p.kind == fault_kind::none) clean_events = sc.events;
        if (!faults.empty() && reported_failures < 20) {
            ++reported_failures;
            std::string text = s.name + ": " + p.describe() +
                               (o.injected ? " in \"" + s.actions[o.failing_action].what + "\"" : "") + ":";
            for (const std::string& x : faults) text += "\n  " + x;
            if (p.at > 0 && p.kind != fault_kind::release) {
                text += "\n  the clean run's calls up to it:";
                for (long k = std::max(1L, p.at - 6); k <= p.at && k <= long(log.size()); ++k) text += " " + log[size_t(k - 1)].what;
            }
            text += "\n  lines during that callback:";
            for (const event& e : o.failing_events) text += "\n    " + e.text;
            ADD_FAILURE() << text;
        }
    };
    opt.content = &out.oracle;
    sweep_host_faults(setup, act, check, opt);
    EXPECT_LE(out.oracle.failed, ceiling) << s.name << ": runs whose content is neither before, after nor a named state";
}

void report(const std::string& name, const scenario_figures& f) {
    std::cout << "[ figures  ] " << name << ": failing calls " << f.thrown.points << " (" << f.thrown.by_line
              << " by their operation's line, " << f.thrown.by_evaluator << " by the evaluator, "
              << f.thrown.silent_callback << " silent in start_up or show_preferences, " << f.thrown.lost_line
              << " evaluator lines lost); null or false answers " << f.null_answer.points << " ("
              << f.null_answer.by_line << " by a line, " << f.null_answer.by_evaluator << " by the evaluator, "
              << f.null_answer.quiet + f.null_answer.silent_callback << " taken quietly); failing releases "
              << f.release.points << " (" << f.release.by_line + f.release.by_evaluator << " by a line); failing from a call on "
              << f.persistent.points << "; failing two in a row " << f.burst.points << "\n";
    std::cout << "[ figures  ] " << name << ": content judged after " << f.oracle.judged << " faults, "
              << f.oracle.failed << " failed";
    if (f.oracle.failed > 0) {
        std::cout << " (";
        for (fault_kind k : {fault_kind::thrown, fault_kind::persistent, fault_kind::null_answer, fault_kind::release,
                             fault_kind::burst})
            std::cout << (k == fault_kind::thrown ? "" : ", ") << fault_name(k) << " "
                      << f.content_failed[static_cast<int>(k)];
        std::cout << ")";
    }
    for (const auto& [state, n] : f.oracle.partial) std::cout << "; " << state << " " << n;
    std::cout << "\n";
}

std::vector<std::string> example_files() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(TENDREL_EXAMPLES_DIR))
        if (e.path().extension() == ".json") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FaultInjection, ExampleScenes) {
    const std::vector<std::string> files = example_files();
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const scenario s = example(std::filesystem::path(TENDREL_EXAMPLES_DIR) / file);
        scenario_figures f;
        sweep(s, f);
        report(file, f);
    }
}

TEST(FaultInjection, EveryCallback) {
    for (const scenario& s : programmatic()) {
        SCOPED_TRACE(s.name);
        scenario_figures f;
        sweep(s, f);
        report(s.name, f);
    }
}

#if TENDREL_MS_BOUNDARY
// A host call that raises a system exception, whatever its code, or faults
// on an address ends at the guard as the host's C++ exception does: the
// same line, every reference released, brackets closed, the bake switch
// back, no torn stream. Null answers raise nothing: not swept again.
TEST(FaultInjection, SystemExceptionsInsideHostCalls) {
    const struct {
        sim::failure_form form;
        uint32_t code;
        const char* name;
    } forms[] = {
        {sim::failure_form::system_exception, 0xE0000001, "RaiseException 0xE0000001"},
        {sim::failure_form::access_violation, 0xC0000005, "access violation"},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        const sim::failing_as failing(f.form, f.code);
        for (const scenario& s : programmatic()) {
            SCOPED_TRACE(s.name);
            scenario_figures fig;
            sweep(s, fig, {.thrown = true, .persistent = false, .null_answers = false, .releases = true, .bursts = {},
                           .failing_runs_shown = 20});
            report(std::string(f.name) + ", " + s.name, fig);
        }
        // The guard ended exceptions of this code, not something else.
        const sim::foreign_exception& last = sim::last_foreign_exception();
        EXPECT_EQ(last.kind, sim::foreign_exception::system);
        EXPECT_EQ(last.code, f.code);
    }
}
#endif

// The copy callback passes a report that fails up to the visit above it and
// at the top to its box: with two to four calls failing in a row, the
// failure is still reported once, unless every way to report it failed.
TEST(FaultInjection, CopiesPassFailedReportsUp) {
    scenario s;
    for (const scenario& p : programmatic())
        if (p.name == "copies") s = p;
    ASSERT_FALSE(s.actions.empty());
    s.build = [inner = s.build](scene& sc) {
        inner(sc);
        // The family nested three deep, copied as one tree.
        sim_shape& top = sc.add_joint("Top", 120);
        sim_shape& mid = sc.add_joint("Mid", 121, 2, &top);
        sim_shape& low = sc.add_joint("Low", 122, 2, &mid);
        link(top, low, 0);
        link(mid, low, 1);
    };
    s.actions.insert(s.actions.begin(), copy({120}));
    s.actions.resize(4);  // the copies only

    outcome o;
    const sweep_figures f = sweep_host_faults(
        [&](scene& sc) {
            o = outcome{};
            s.build(sc);
        },
        [&](scene& sc) { play(s, sc, o); },
        [&](scene&, const fault_point& p) {
            if (p.kind == fault_kind::none) return;
            const std::vector<std::string>& failed = *p.failed_calls;
            long catches = 0;
            for (const event& e : o.failing_events) catches += is_catch_line(e);
            bool report_failed = false;
            for (const std::string& what : failed)
                report_failed = report_failed || what == "host::print_message" || what == "host::message_box" ||
                                what == "shape::host";
            // A stream the host failed to write and then to delete stays
            // torn, and what reads it later fails again.
            const bool torn_by_host = std::find(failed.begin(), failed.end(), "shape::delete_stream") != failed.end();
            if (torn_by_host) return;
            for (const std::string& t : o.torn) ADD_FAILURE() << "torn: " << t;
            for (const std::string& l : o.probe_catches) ADD_FAILURE() << "the probe afterwards printed: " << l;
            if (catches > 1 || (catches == 0 && !report_failed && o.injected)) ADD_FAILURE() << catches << " reports";
        },
        {.thrown = false, .persistent = false, .null_answers = false, .releases = false, .bursts = {2, 3, 4}, .failing_runs_shown = 10});
    std::cout << "[ figures  ] copies with 2 to 4 calls failing in a row: " << f.runs - 1 << " runs\n";
}

// A visit whose report fails is reported by the visit above it; when every
// visit up to the top fails to report, the callback's box shows it.
TEST(FaultInjection, CopyReportsPassUpTheTree) {
    auto build = [](scene& sc) {
        sim_shape& top = sc.add_joint("Top", 1);
        sim_shape& mid = sc.add_joint("Mid", 2, 2, &top);
        sc.add_joint("Low", 3, 2, &mid);
    };
    // The first visit of the lowest copy begins with its third shape::type.
    long low_type = 0;
    {
        scene sc;
        build(sc);
        int types = 0;
        sc.on_call = [&](long n, const char* what) {
            if (std::string(what) == "shape::type" && ++types == 3) low_type = n;
        };
        sim::session session(&::create_interface, sc);
        session.copied(sc.copy({sc.by_number(1)}));
    }
    ASSERT_GT(low_type, 0);
    const std::string line = "Error occurred in check_copied_shape() of Tendrel";
    const struct {
        long also_failing;  // calls after the visit's own failure that fail as well
        std::vector<std::string> shown;
    } cases[] = {
        {0, {"message: " + line}},                                        // Low reports
        {1, {"message: " + line}},                                        // Low's host fails: Mid reports
        {2, {"message: " + line}},                                        // and Mid's: Top reports
        {3, {"notice: Error occured in shapes_copied() of Tendrel"}},     // and Top's: the box
        {4, {}},                                                          // and the box
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.also_failing) + " more calls failing");
        scene sc;
        build(sc);
        {
            sim::session session(&::create_interface, sc);
            const std::vector<sim_shape*> copies = sc.copy({sc.by_number(1)});
            sc.host_calls = 0;
            sc.fail_at = low_type;
            sc.fail_until = low_type + c.also_failing;
            session.copied(copies);
        }
        std::vector<std::string> shown;
        for (const event& e : sc.events)
            shown.push_back((e.kind == event::notice ? "notice: " : "message: ") + e.text);
        EXPECT_EQ(shown, c.shown);
        expect_clean(sc);
    }
}

// Every stream writer, failing at each of its calls, for that call alone
// and for runs of failing calls: the stream is whole, holding what it held
// (the create failed) or what was being written, or it is gone (the host
// failed again while it was rewritten); torn only when the host failed to
// delete it as well.
TEST(FaultInjection, StreamWritersLeaveNoTornStream) {
    struct writer {
        const char* name;
        uint32_t id;
        std::function<void(shape&)> write;
    };
    const tendrel::child_record r{0x47, {1, 2, 0, 0, -5}, "A*2+sin(B)"};
    const writer writers[] = {
        {"write_child_record", child_record_id, [&](shape& s) { write_child_record(s, r); }},
        {"write_child_record_as_read", child_record_id, [&](shape& s) { write_child_record_as_read(s, r); }},
        {"write_child_list", child_list_id, [](shape& s) { write_child_list(s, {4, 5, 6}); }},
        {"write_parent_state", parent_state_id, [](shape& s) { write_parent_state(s, tendrel::parent_state{2.5f, 0x10}); }},
        {"write_link_id", parent_tag_id, [](shape& s) { write_link_id(s, parent_tag_id, 77); }},
        {"write_link_id into a created tag", child_tag_id,
         [](shape& s) {
             ref<stream> created = create_link_stream(s, child_tag_id);
             write_link_id(s, *created, child_tag_id, 78);
         }},
    };
    const std::vector<uint8_t> old_bytes = sim::ints_bytes({1, 2});  // whole for a list only; any old content will do
    for (const writer& w : writers) {
        SCOPED_TRACE(w.name);
        std::vector<uint8_t> new_bytes;
        long calls = 0;
        {
            scene sc;
            sim_shape& j = sc.add_joint("J", 1);
            w.write(j);
            new_bytes = *j.stream_bytes(w.id);
            calls = sc.host_calls;
            expect_clean(sc);
        }
        fault_options bursts;
        bursts.thrown = false;
        for (long width = 1; width <= 2 * calls + 2; ++width) bursts.bursts.push_back(width);
        bool deleting = false;
        sweep_host_faults(
            [&](scene& sc) {
                sim_shape& j = sc.add_joint("J", 1);
                j.put_stream(w.id, old_bytes);
                deleting = false;
                sc.on_call = [&](long, const char* what) { deleting = deleting || std::string(what) == "shape::delete_stream"; };
            },
            [&](scene& sc) {
                if (sc.fail_at == 0)
                    w.write(*sc.by_number(1));
                else
                    EXPECT_THROW(w.write(*sc.by_number(1)), host_failure);
            },
            [&](scene& sc, const fault_point& p) {
                if (p.kind == fault_kind::none) return;
                const std::vector<uint8_t>* b = sc.by_number(1)->stream_bytes(w.id);
                const auto& failed = *p.failed_calls;
                if (p.at == 1) {
                    EXPECT_EQ(b ? *b : std::vector<uint8_t>{}, old_bytes) << "a failing create changes nothing";
                } else if (b && !deleting) {
                    EXPECT_EQ(*b, new_bytes);
                } else if (b) {
                    EXPECT_NE(std::find(failed.begin(), failed.end(), "shape::delete_stream"), failed.end())
                        << "a stream left torn although it could be deleted";
                }
            },
            bursts);
    }
}

} // namespace
} // namespace tendrel::test

#pragma once
// The fault-injection engine of the tests. An action runs once clean, then
// once per fault point on a scene built anew each time, with the simulated
// host failing there in one of these ways:
//
//   thrown       the host call fails (transient: that call alone)
//   persistent   the host call and every one after it fail (a host gone bad)
//   null_answer  the host call answers null or false instead, where its
//                operation may (sim::may_answer_null)
//   release      the release gives the reference back, then fails
//   burst        the host call and the next width - 1 fail (a host that
//                fails for a while, also while the failure is reported)
//
// Every run must end with the simulated host finding no problem. One rule
// for the user's scripted answers: a run into which a fault was injected
// may leave answers unused or meet questions the script did not foresee
// (the fault ended the exchange early or turned it another way); the
// clean run may not. A bracket may stay open only when the host failed
// its closing call as well. A sweep whose clean run makes no host call (or no release, when
// releases are swept) has tested nothing and fails.
//
// Given a content_oracle (tests/support/content_oracle.h), every run is also
// judged by what the user keeps: after the action the fault struck in, each
// shape equals its state before that action or the state the clean run left,
// or is in a named partial state, and the link check finds nothing that
// neither of those two scenes had.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "simhost/sim.h"
#include "tests/support/content_oracle.h"

namespace tendrel::test {

enum class fault_kind { none, thrown, persistent, null_answer, release, burst };

inline const char* fault_name(fault_kind k) {
    switch (k) {
    case fault_kind::none: return "clean";
    case fault_kind::thrown: return "failing";
    case fault_kind::persistent: return "failing from here on";
    case fault_kind::null_answer: return "answering null or false";
    case fault_kind::release: return "failing release";
    case fault_kind::burst: return "failing in a row";
    }
    return "?";
}

// One host call of the clean run.
struct host_call {
    std::string what;      // "stream::read_int32"
    size_t events_before;  // what the user had seen before it
};

// Where a run's fault struck.
struct fault_point {
    fault_kind kind = fault_kind::none;
    long at = 0;  // the host call (or release) number, from 1; 0 in the clean run
    long width = 1;  // burst: the calls failing in a row
    const std::vector<host_call>* clean_calls = nullptr;  // the clean run's, in order
    const std::vector<std::string>* failed_calls = nullptr;  // the operations that failed in this run
    std::string describe() const {
        if (kind == fault_kind::none) return "clean run";
        if (kind == fault_kind::burst)
            return "host calls " + std::to_string(at) + " to " + std::to_string(at + width - 1) + " " + fault_name(kind);
        return (kind == fault_kind::release ? "release " : "host call ") + std::to_string(at) + " " + fault_name(kind);
    }
};

struct fault_options {
    bool thrown = true;
    bool persistent = false;
    bool null_answers = false;
    bool releases = false;
    // Widths of the bursts swept at every call (none by default).
    std::vector<long> bursts;
    // The sweep stops after this many runs that failed a check.
    int failing_runs_shown = 20;
    // Judges what every run leaves; null: not judged.
    content_oracle* content = nullptr;
};

struct sweep_figures {
    long calls = 0;     // host calls of the clean run
    long releases = 0;  // releases of the clean run
    long runs = 0;      // every run, the clean one included
    long points[6] = {};  // per fault_kind: runs into which a fault was injected
    long injected() const {
        long n = 0;
        for (long p : points) n += p;
        return n;
    }
};

// Failures (and other results) recorded so far by the running test.
inline int test_parts() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? info->result()->total_part_count() : 0;
}

// Runs act on a scene built by setup (which may script answers and set
// sc.on_call), clean and then at every fault point the options ask for;
// check, if given, runs after each run.
inline sweep_figures sweep_host_faults(const std::function<void(sim::scene&)>& setup,
                                       const std::function<void(sim::scene&)>& act,
                                       const std::function<void(sim::scene&, const fault_point&)>& check = {},
                                       const fault_options& opt = {}) {
    sweep_figures f;
    std::vector<host_call> clean_calls;
    int shown = 0;
    const auto one_run = [&](fault_point p) -> bool {
        sim::scene sc;
        setup(sc);
        sc.host_calls = 0;
        sc.releases = 0;
        switch (p.kind) {
        case fault_kind::none: break;
        case fault_kind::thrown: sc.fail_at = p.at; break;
        case fault_kind::persistent:
            sc.fail_at = p.at;
            sc.fail_until = std::numeric_limits<long>::max();
            break;
        case fault_kind::null_answer: sc.null_at = p.at; break;
        case fault_kind::release: sc.release_fail_at = p.at; break;
        case fault_kind::burst:
            sc.fail_at = p.at;
            sc.fail_until = p.at + p.width - 1;
            break;
        }
        // The clean run's calls, and the operations that failed.
        std::vector<std::string> failed;
        {
            auto inner = std::move(sc.on_call);
            const bool clean = p.kind == fault_kind::none;
            sc.on_call = [&clean_calls, &failed, &sc, clean, inner](long n, const char* what) {
                if (clean)
                    clean_calls.push_back(host_call{what, sc.events.size()});
                else if (sc.fails(n))
                    failed.push_back(what);
                if (inner) inner(n, what);
            };
        }
        p.clean_calls = &clean_calls;
        const std::string where = p.describe();
        SCOPED_TRACE(where);
        const int parts_before = test_parts();
        if (opt.content) opt.content->run_begins(sc, p.kind == fault_kind::none);
        act(sc);
        if (opt.content) opt.content->run_ends(sc);
        ++f.runs;
        const auto failed_op = [&](const char* what) {
            return std::find(failed.begin(), failed.end(), what) != failed.end();
        };
        std::vector<std::string> problems;
        for (const std::string& problem : sc.problems()) {
            // A fault may end the exchange early or turn it another way: the
            // user's script then no longer fits it.
            const bool script = problem.find("scripted") != std::string::npos ||
                                problem.rfind("answer for item ", 0) == 0;
            // A bracket stays open when the host fails its closing call too.
            const bool unclosable = (problem.rfind("update bracket left open", 0) == 0 && failed_op("host::end_update")) ||
                                    (problem.rfind("motion edit bracket", 0) == 0 && failed_op("motion::end_edit"));
            if (!(sc.injected && (script || unclosable))) problems.push_back(problem);
        }
        bool run_failed = false;
        if (!problems.empty()) {
            std::string text = "simulated host problems (" + where + "):";
            for (const auto& problem : problems) text += "\n  " + problem;
            ADD_FAILURE() << text;
            run_failed = true;
        }
        if (p.kind == fault_kind::none) {
            f.calls = sc.host_calls;
            f.releases = sc.releases;
        } else if (sc.injected) {
            ++f.points[static_cast<int>(p.kind)];
        }
        p.failed_calls = &failed;
        if (check) check(sc, p);
        run_failed = run_failed || test_parts() != parts_before;
        return !run_failed || (p.kind != fault_kind::none && ++shown < opt.failing_runs_shown);
    };

    if (!one_run(fault_point{})) return f;  // faults in a broken action say nothing
    if ((opt.thrown || opt.persistent || opt.null_answers || !opt.bursts.empty()) && f.calls == 0)
        ADD_FAILURE() << "the action makes no host call: a sweep of it tests nothing";
    if (opt.releases && f.releases == 0) ADD_FAILURE() << "the action releases nothing: a sweep of it tests nothing";
    const auto sweep = [&](fault_kind kind, long points) {
        for (long n = 1; n <= points; ++n) {
            if (kind == fault_kind::null_answer && !sim::may_answer_null(clean_calls[size_t(n - 1)].what)) continue;
            if (!one_run(fault_point{kind, n})) return;
        }
    };
    if (opt.thrown) sweep(fault_kind::thrown, f.calls);
    if (opt.persistent) sweep(fault_kind::persistent, f.calls);
    if (opt.null_answers) sweep(fault_kind::null_answer, f.calls);
    if (opt.releases) sweep(fault_kind::release, f.releases);
    for (long width : opt.bursts)
        for (long n = 1; n <= f.calls; ++n)
            if (!one_run(fault_point{fault_kind::burst, n, width})) return f;
    return f;
}

// The common case: each host call failing in turn; check receives the
// failing call's number (the clean run: one past the last call). Returns
// the number of runs, the clean one included.
inline long for_each_host_failure(const std::function<void(sim::scene&)>& setup,
                                  const std::function<void(sim::scene&)>& act,
                                  const std::function<void(sim::scene&, long)>& check = {},
                                  const fault_options& opt = {}) {
    return sweep_host_faults(
               setup, act,
               [&](sim::scene& sc, const fault_point& p) {
                   if (check) check(sc, p.kind == fault_kind::none ? long(p.clean_calls->size()) + 1 : p.at);
               },
               opt)
        .runs;
}

} // namespace tendrel::test

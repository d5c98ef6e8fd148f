// The simulated host counts and fails host calls as the fault sweeps need,
// and catches every contract the plug-in can break.
#include <functional>

#include <gtest/gtest-spi.h>

#include "host/ref.h"
#include "tests/simhost/sim_problems.h"
#include "tests/support/fixture.h"

namespace tendrel::test {
namespace {

// Measures how the simulated scene counts host calls, makes chosen ones fail or answer null, and
// lists broken contracts. Objects leave the scene as counted references; a ref takes one over and
// releases it at the end of its block, while raw pointers appear where a leak or a double release
// is the point. The call counter also drives fault injection: a sweep learns the fault points from
// an undisturbed run, then repeats setup and action once per fault. The contract tests give each
// misdeed a new scene and search its problem list for a piece of text.
class HostCalls : public scene_test {};

// ---------------------------------------------------------------- host calls

// Each host operation counts once; add_ref and release never.
TEST_F(HostCalls, EveryOperationCountsOnce) {
    auto& j = sc.add_joint("J", 1);
    j.put_stream(child_record_id, sim::ints_bytes({1}));  // one int to read, not a whole record
    ref<stream> s(j.open_stream(child_record_id));
    ref<motion> m(j.motion());
    ref<dialog> d(sc.create_dialog(0));
    ref<updater> u(sc.updater());
    ref<time_settings> t(sc.time_settings());
    float matrix[16];
    int32_t key = 1;
    // The lambdas share the objects above by reference and run in table order, so an entry must
    // leave them usable for the next ones. Both stream entries of the joint name parent_state_id,
    // which it does not have: an opening that succeeded would hand out a reference that no one
    // releases.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"host::find_shape_by_stream", [&] { sc.find_shape_by_stream(child_record_id, 4, &key); }},
        {"host::to_stream_order", [&] { sc.to_stream_order(4, &key); }},
        {"host::root_shape", [&] { sc.root_shape(); }},
        {"host::current_time", [&] { sc.current_time(); }},
        {"host::set_current_time", [&] { sc.set_current_time(2); }},
        {"host::frame_count", [&] { sc.frame_count(); }},
        {"host::rate", [&] { sc.rate(); }},
        {"host::redraw", [&] { sc.redraw(); }},
        {"host::get_bake_switch", [&] { sc.get_bake_switch(); }},
        {"host::set_bake_switch", [&] { sc.set_bake_switch(true); }},
        {"host::version", [&] { sc.version(); }},
        {"host::activate_shape", [&] { sc.activate_shape(1); }},
        {"host::is_japanese", [&] { sc.is_japanese(); }},
        {"host::print_message", [&] { sc.print_message("x"); }},
        {"host::message_box", [&] { sc.message_box("x", false); }},
        {"shape::type", [&] { j.type(); }},
        {"shape::part", [&] { j.part(); }},
        {"shape::number", [&] { j.number(); }},
        {"shape::name", [&] { j.name(); }},
        {"shape::set_name", [&] { j.set_name("J"); }},
        {"shape::first_child", [&] { j.first_child(); }},
        {"shape::children_end", [&] { j.children_end(); }},
        {"shape::next_sibling", [&] { j.next_sibling(); }},
        {"shape::open_stream (absent)", [&] { j.open_stream(parent_state_id); }},
        {"shape::delete_stream", [&] { j.delete_stream(parent_state_id); }},
        {"shape::global_matrix", [&] { j.global_matrix(matrix); }},
        {"shape::local_matrix", [&] { j.local_matrix(matrix); }},
        {"part::kind", [&] { j.kind(); }},
        {"part::transformation", [&] { j.transformation(matrix); }},
        {"stream::read_int32", [&] { s->seek(0), s->read_int32(); }},
        {"stream::size", [&] { s->size(); }},
        {"stream::skip", [&] { s->skip(0); }},
        {"stream::is_japanese", [&] { s->is_japanese(); }},
        {"stream::print_message", [&] { s->print_message("y"); }},
        {"motion::value", [&] { m->value(); }},
        {"motion::set_value", [&] { m->set_value(1); }},
        {"motion::min", [&] { m->min(); }},
        {"motion::key_point_count", [&] { m->key_point_count(); }},
        {"motion::current_time", [&] { m->current_time(); }},
        {"motion::first_point", [&] { m->first_point(matrix); }},
        {"motion::prepare_a", [&] { m->prepare_a(); }},
        {"dialog::set_title", [&] { d->set_title("t"); }},
        {"dialog::append_item", [&] { d->append_item(item_divider, nullptr, -1); }},
        {"dialog::has_values", [&] { d->has_values(); }},
        {"updater::update", [&] { u->update(); }},
        {"time_settings::scale", [&] { t->scale(); }},
    };
    for (const auto& [name, op] : operations) {
        // Preparing the objects has already moved the counter, since opening a stream is itself a
        // counted call. Hence the test compares differences and not totals.
        long before = sc.host_calls;
        op();
        // seek + read count two
        long expected = std::string(name) == "stream::read_int32" ? 2 : 1;
        EXPECT_EQ(sc.host_calls - before, expected) << name;
    }
    long before = sc.host_calls;
    // Every add_ref is paired with a release, so the reference that the ref gives back at the end
    // of the test is still there. For the scene the order matters too: a release with no reference
    // held is a listed problem.
    s->add_ref();
    s->release();
    sc.add_ref();
    sc.release();
    EXPECT_EQ(sc.host_calls, before);
}

TEST_F(HostCalls, InjectedFailureHitsExactlyThatCall) {
    auto& j = sc.add_joint("J", 1);
    // fail_at is a position in the running count, not a distance from here. Building the joint
    // costs nothing, so number() is call 1, version() call 2 and name() call 3, the one that
    // throws.
    sc.fail_at = 3;
    EXPECT_NO_THROW(j.number());
    EXPECT_NO_THROW(sc.version());
    EXPECT_FALSE(sc.injected);
    EXPECT_THROW(j.name(), host_failure);
    EXPECT_TRUE(sc.injected);
    // The fault is spent after one hit, and the failed call was counted as well, so this second
    // name() is call 4.
    EXPECT_NO_THROW(j.name());
    EXPECT_EQ(sc.host_calls, 4);
    // A failing create hands out nothing.
    sc.fail_at = 5;
    // The count stands at 4, which makes this call 5. It has to fail before the stream exists and
    // before a reference is counted, or the two checks below would find a half-made stream.
    EXPECT_THROW(j.create_stream(child_list_id, 0), host_failure);
    EXPECT_FALSE(j.has_stream(child_list_id));
    EXPECT_EQ(sc.outstanding_references(), 0);
}

// The engine: the clean run first, then each kind of fault at each point
// where it can strike; an action with nothing to fail fails the sweep.
TEST(HostFailures, EngineInjectsEachFaultAtEachPoint) {
    // Number 1 can be taken once per scene, so this setup depends on the sweep giving every run a
    // new scene.
    const auto setup = [](scene& sc) { sc.add_joint("J", 1).put_stream(child_list_id, encode_child_list({1})); };
    // open_stream (may answer null), read_int32, print_message; one release.
    const auto act = [](scene& sc) {
        // Swallowing host_failure lets the sweep go on to judge the state left behind. A missing
        // message is then the sign that the action was cut short.
        try {
            // by_number is outside the count, so the opening is call 1, the read call 2 and the
            // line call 3. The ref lives to the end of the try block, which puts its release after
            // the message.
            ref<stream> s(sc.by_number(1)->open_stream(child_list_id));
            if (s) s->read_int32();
            sc.print_message("done");
        } catch (const host_failure&) {
        }
    };
    std::vector<std::string> seen;
    const sweep_figures f = sweep_host_faults(
        setup, act,
        [&](scene& sc, const fault_point& p) {
            seen.push_back(p.describe());
            // Printing is the last counted call. A throw at call 1 or 2 skips it, and a throw at
            // call 3 strikes before the line is recorded.
            const bool done = !sc.messages().empty();
            // A null stream is skipped; the release fails after the line.
            EXPECT_EQ(done, !sc.injected || p.kind == fault_kind::null_answer || p.kind == fault_kind::release);
        },
        {.thrown = true, .persistent = true, .null_answers = true, .releases = true, .bursts = {}, .failing_runs_shown = 20});
    EXPECT_EQ(f.calls, 3);
    EXPECT_EQ(f.releases, 1);
    // Three calls give three single failures and three lasting ones. The opening alone can answer
    // null, and there is one release: 1 + 3 + 3 + 1 + 1 = 9 runs, 8 of them with a fault.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "clean run", "host call 1 failing", "host call 2 failing", "host call 3 failing",
                        "host call 1 failing from here on", "host call 2 failing from here on",
                        "host call 3 failing from here on", "host call 1 answering null or false", "release 1 failing release"}));
    EXPECT_EQ(f.runs, 9);
    EXPECT_EQ(f.injected(), 8);

    // An action that makes no host call would pass having tested nothing.
    EXPECT_NONFATAL_FAILURE(sweep_host_faults(setup, [](scene&) {}), "makes no host call");
    // Printing supplies a host call, so the sweep gets past the previous complaint. Release faults
    // are the one kind switched on, and no reference is released.
    EXPECT_NONFATAL_FAILURE(sweep_host_faults(setup, [](scene& sc) { sc.print_message("x"); }, {},
                                              {.thrown = false, .persistent = false, .null_answers = false, .releases = true, .bursts = {}, .failing_runs_shown = 20}),
                            "releases nothing");
    // A problem of the clean run stops the sweep there.
    long runs = 0;
    // The scripted answer is not asked for, which is a problem even with no fault injected. The
    // run count leaves the statement through a local variable.
    EXPECT_NONFATAL_FAILURE(runs = sweep_host_faults(setup, [](scene& sc) { sc.answer_question(true); sc.print_message("x"); }).runs,
                            "left unused");
    EXPECT_EQ(runs, 1);
}

// ---------------------------------------------------------------- contract checks

struct misdeed {
    const char* name;
    std::function<void(scene&)> act;
    const char* problem;  // part of the expected problem line
};

TEST(ContractChecks, EachBrokenContractIsListed) {
    // The leak cases drop the returned pointer on purpose, so nothing can release it. Streams are
    // listed by their id in hex: child_record_id shows as 0x40000013 and child_list_id as
    // 0x40000010.
    const misdeed cases[] = {
        {"leaked stream",
         [](scene& sc) {
             auto& j = sc.add_joint("J", 1);
             j.put_stream(child_record_id, {});
             j.open_stream(child_record_id);
         },
         "still held: stream 0x40000013 of \"J\""},
        {"leaked created stream", [](scene& sc) { sc.add_joint("J", 1).create_stream(child_list_id, 0); },
         "still held: stream 0x40000010"},
        {"leaked motion", [](scene& sc) { sc.add_joint("J", 1).motion(); }, "still held: motion of \"J\""},
        {"leaked dialog", [](scene& sc) { sc.create_dialog(0x40000011); }, "still held: dialog 0x40000011"},
        {"leaked updater", [](scene& sc) { sc.updater(); }, "still held: updater"},
        {"leaked time settings", [](scene& sc) { sc.time_settings(); }, "still held: time settings"},
        {"leaked host", [](scene& sc) { sc.add_joint("J", 1).host(); }, "still held: host"},
        {"update bracket left open", [](scene& sc) { sc.begin_update(); }, "update bracket left open"},
        {"end without begin", [](scene& sc) { sc.end_update(); }, "end_update without begin_update"},
        {"motion edit left open",
         [](scene& sc) {
             // The ref gives the motion back when the lambda ends, so the edit bracket is what
             // stays open, not a held motion.
             ref<motion> m(sc.add_joint("J", 1).motion());
             m->begin_edit();
         },
         "motion edit bracket of \"J\" left open"},
        {"answer left unused", [](scene& sc) { sc.answer_question(true); }, "question answer OK left unused"},
        {"dialog answer left unused", [](scene& sc) { sc.answer_dialog(false); }, "dialog answer Cancel left unused"},
        {"unscripted question",
         [](scene& sc) { EXPECT_FALSE(sc.message_box("Sure?", true)); }, "question \"Sure?\" asked with no scripted"},
        {"question given a dialog answer",
         [](scene& sc) {
             // Scripted answers carry a kind. A question that meets a dialog answer gets false
             // although the script said true.
             sc.answer_dialog(true);
             EXPECT_FALSE(sc.message_box("Sure?", true));
         },
         "where a dialog answer was scripted"},
        {"unscripted dialog",
         [](scene& sc) {
             ref<dialog> d(sc.create_dialog(0));
             d->set_title("T");
             EXPECT_FALSE(d->run());
         },
         "dialog \"T\" shown with no scripted answer"},
        {"dialog given a question answer",
         [](scene& sc) {
             sc.answer_question(true);
             ref<dialog> d(sc.create_dialog(0));
             EXPECT_FALSE(d->run());
         },
         "where a question answer was scripted"},
        {"borrowed host released", [](scene& sc) { sc.release(); }, "release of the host, which is not held"},
        {"stream released twice",
         [](scene& sc) {
             auto& j = sc.add_joint("J", 1);
             // A raw pointer, because a ref would add a release of its own. The second release is
             // listed but does not throw.
             stream* s = j.create_stream(child_list_id, 0);
             s->release();
             s->release();
         },
         "release of stream 0x40000010"},
        {"stream used after release",
         [](scene& sc) {
             stream* s = sc.add_joint("J", 1).create_stream(child_list_id, 0);
             s->release();
             // Unlike a second release, an operation on a released stream throws besides being
             // listed.
             EXPECT_THROW(s->size(), host_failure);
         },
         "stream::size on a released stream"},
        {"key point out of range",
         [](scene& sc) {
             ref<motion> m(sc.add_joint("J", 1).motion());
             // A new joint has no key points, so index 0 is already outside the range.
             EXPECT_THROW(m->key_point_value(0), host_failure);
         },
         "motion::key_point_value(0) out of range"},
        {"negative seek",
         [](scene& sc) {
             ref<stream> s(sc.add_joint("J", 1).create_stream(child_list_id, 0));
             EXPECT_THROW(s->seek(-1), host_failure);
         },
         "seek to -1"},
        {"null name", [](scene& sc) { EXPECT_THROW(sc.add_joint("J", 1).set_name(nullptr), host_failure); },
         "set_name with a null text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene sc;
        // The problems are asked for while the scene is still alive, so held references, open
        // brackets and unused answers must show without its destruction.
        c.act(sc);
        EXPECT_TRUE(has_problem(sc, c.problem)) << "expected \"" << c.problem << "\" among" << listed(sc);
    }
}

TEST(ContractChecks, ReleasedObjectsAndBalancedBracketsAreClean) {
    scene sc;
    auto& j = sc.add_joint("J", 1);
    {
        ref<stream> s(j.create_stream(child_list_id, 0));
        ref<motion> m(j.motion());
        m->begin_edit();
        m->end_edit();
        ref<host> h(j.host());
        h->begin_update();
        h->end_update();
        EXPECT_EQ(s->add_ref(), 2);
        s->release();
        // The extra stream reference is gone again, which leaves one each for the stream, the
        // motion and the host.
        EXPECT_EQ(sc.outstanding_references(), 3);
        // Asking the question uses this answer up; otherwise it would be listed as left unused.
        // False stands for Cancel.
        sc.answer_question(false);
        EXPECT_FALSE(h->message_box("?", true));
    }
    EXPECT_EQ(sc.outstanding_references(), 0);
    EXPECT_TRUE(sc.problems().empty()) << listed(sc);
}

} // namespace
} // namespace tendrel::test

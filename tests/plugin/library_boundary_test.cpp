// Host failures thrown by the program and caught inside the loaded library.
// On Windows the simulated host raises them in tendrel_tests.exe as a
// Microsoft C++ exception, which the guard in Tendrel.dll ends; nothing may
// escape to the host, the library's handlers report the failures, and the
// host is left clean.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

#if TENDREL_MS_BOUNDARY
#include "host/ms_exception.h"
#endif

namespace tendrel::test {
namespace {

// A parent P driving a child C that prints its result, C driving G, and a
// part that is no joint.
void family(scene& sc) {
    sim_shape& p = sc.add_joint("P", 10);
    p.joint->value = 2;
    sim_shape& c = sc.add_joint("C", 20);
    link(p, c, 0);
    set_formula(c, "A*2+sin(T)", flag_active | flag_show_result);
    sim_shape& g = sc.add_joint("G", 30);
    link(c, g, 0);
    sc.add_joint("Box", 40, 0);
    sc.now = 3;
}

bool shown(const scene& sc, const std::string& text) {
    return std::any_of(sc.events.begin(), sc.events.end(), [&](const sim::event& e) {
        return (e.kind == sim::event::message || e.kind == sim::event::notice) && e.text == text;
    });
}

struct boundary_case {
    const char* callback;
    const char* line;  // printed by a catch-all inside the library
    std::function<void(sim::session&, scene&)> call;
};

// Each host call of each callback failing in turn, as the host fails now.
void expect_failures_caught_inside() {
    const boundary_case cases[] = {
        {"current_joint_value_changed", "Error occurred in current_joint_value_changed() of Tendrel !",
         [](sim::session& s, scene& sc) { s.value_changed({sc.by_number(10)}); }},
        {"sequence_changed", "Error occurred in sequence_changed() of Tendrel !",
         [](sim::session& s, scene& sc) { s.sequence_changed(5, {sc.by_number(10), sc.by_number(20)}); }},
        // Below shapes_copied every failure is caught by check_copied_shape.
        {"shapes_copied", "Error occurred in check_copied_shape() of Tendrel",
         [](sim::session& s, scene& sc) { s.copied(sc.copy({sc.by_number(20)})); }},
        {"ask_shape", "Error occurred in ask_shape() of Tendrel !",
         [](sim::session& s, scene& sc) { s.ask_shape(*sc.by_number(40)); }},
    };
    for (const boundary_case& c : cases) {
        SCOPED_TRACE(c.callback);
        long failures = 0, reported = 0;
        const long runs = for_each_host_failure(
            family,
            [&](scene& sc) {
                // An exception escaping the library is recorded by the
                // session as a problem, which fails the run.
                sim::session s(plugin_library().create_interface, sc);
                c.call(s, sc);
            },
            [&](scene& sc, long) {
                if (!sc.injected) return;
                ++failures;
                if (shown(sc, c.line)) ++reported;
            });
        EXPECT_GT(runs, 1);
        EXPECT_EQ(failures, runs - 1);
        EXPECT_GT(reported, 0) << "never shown: " << c.line;
    }
}

TEST(LibraryBoundary, HostFailuresAreCaughtInsideTheLibrary) { expect_failures_caught_inside(); }

#if TENDREL_MS_BOUNDARY
// A system exception raised in the program, of any code, an access
// violation or a stack overflow there, is ended by the guard in the library
// like a C++ exception.
TEST(LibraryBoundary, SystemExceptionsAreCaughtInsideTheLibrary) {
    const struct {
        sim::failure_form form;
        uint32_t code;
    } forms[] = {
        {sim::failure_form::system_exception, 0xE0000001},
        {sim::failure_form::system_exception, 0xC0000094},  // an integer division by zero, as raised
        {sim::failure_form::access_violation, 0xC0000005},
        // Many in one process: each needs the guard page put back.
        {sim::failure_form::stack_overflow, 0xC00000FD},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(::testing::Message() << std::hex << f.code);
        const sim::failing_as failing(f.form, f.code);
        expect_failures_caught_inside();
    }
}
#endif

#if TENDREL_MS_BOUNDARY
// The guard takes what the Microsoft runtime takes for a C++ exception: the
// magic number of any compiler version, and exactly the parameter count of
// this system.
TEST(LibraryBoundary, RecognisesMicrosoftCppExceptionsAsTheRuntimeDoes) {
    const struct {
        DWORD code;
        ULONG_PTR magic;
        DWORD parameters;
        bool recognised;
    } cases[] = {
        {0xE06D7363, 0x19930520, 4, true},
        {0xE06D7363, 0x19930521, 4, true},
        {0xE06D7363, 0x19930522, 4, true},
        {0xE06D7363, 0x19930523, 4, false},
        {0xE06D7363, 0x01994000, 4, false},  // managed code's
        {0xE06D7363, 0x19930520, 3, false},  // a 32-bit record
        {0xE06D7363, 0x19930520, 5, false},
        {0xC0000005, 0x19930520, 4, false},  // an access violation
    };
    for (const auto& c : cases) {
        EXCEPTION_RECORD rec{};
        rec.ExceptionCode = c.code;
        rec.NumberParameters = c.parameters;
        rec.ExceptionInformation[0] = c.magic;
        EXPECT_EQ(ms::is_cpp_exception(rec), c.recognised) << std::hex << c.code << " " << c.magic << " " << c.parameters;
    }
}
#endif

} // namespace
} // namespace tendrel::test

// A host built as a Microsoft-ABI program from the boundary headers in
// host/, compiled in Microsoft mode. It loads the real Tendrel.dll through
// its six exports and runs one case, named on the command line; it prints
// "PASS ..." / "FAIL ..." lines and exits 0 when every check passed, 1
// otherwise. A crash shows as another exit status (run.sh).
#include "simhost/msabi/probe_objects.h"
#include "simhost/msabi/probe_sweep.h"

using namespace tendrel;
using namespace tendrel::probe;

namespace {

// All six addresses must be found, because the cases call through lib without testing the pointers
// again.
bool load(const char* path) {
    void* h = LoadLibraryA(path);
    if (!h) return false;
    lib.get_interface_version = (get_interface_version_fn)GetProcAddress(h, "get_interface_version");
    lib.is_resident = (is_resident_fn)GetProcAddress(h, "is_resident");
    lib.has_interface = (has_interface_fn)GetProcAddress(h, "has_interface");
    lib.get_id = (get_id_fn)GetProcAddress(h, "get_id");
    lib.get_name = (get_name_fn)GetProcAddress(h, "get_name");
    lib.create_interface = (create_interface_fn)GetProcAddress(h, "create_interface");
    return lib.get_interface_version && lib.is_resident && lib.has_interface && lib.get_id && lib.get_name &&
           lib.create_interface;
}

// A null on either side is a mismatch, even two nulls, so a missing text fails its check instead
// of crashing strcmp.
bool same_text(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

// --- cases -----------------------------------------------------------------

void exports_case() {
    check(lib.get_interface_version(nullptr) == 25, "get_interface_version answers 25");
    check(lib.is_resident(nullptr, nullptr, nullptr), "is_resident answers true");
    interface_id other = attribute_iid;
    // One bit in the last byte is changed, so a comparison that stopped short of the full
    // identifier would wrongly accept it.
    other.bytes[15] ^= 1;
    check(lib.has_interface(&attribute_iid, nullptr) && lib.has_interface(&plugin_iid, nullptr) &&
              !lib.has_interface(&other, nullptr),
          "has_interface: true for both identifiers, false for another");
    check(lib.get_id(&attribute_iid, 0, nullptr) == 0x40000010 && lib.get_id(&plugin_iid, 0, nullptr) == 0x40000011 &&
              lib.get_id(&attribute_iid, 1, nullptr) == 0 && lib.get_id(&other, 0, nullptr) == 0,
          "get_id: 0x40000010, 0x40000011; 0 for index 1 or another identifier");
    check(same_text(lib.get_name(&attribute_iid, 0, nullptr, nullptr), "Tendrel...") &&
              same_text(lib.get_name(&plugin_iid, 0, nullptr, nullptr), "about Tendrel...") &&
              !lib.get_name(&plugin_iid, 1, nullptr, nullptr) && !lib.get_name(&other, 0, nullptr, nullptr),
          "get_name: \"Tendrel...\", \"about Tendrel...\"; no text for index 1 or another identifier");
}

// Each variant has just one ground for refusal: with an outer object the identifier is the right
// one, and without it the identifier is off by one bit.
void refusal_case(bool with_outer) {
    interface_id iid = attribute_iid;
    if (!with_outer) iid.bytes[3] ^= 0x80;
    struct outer_object final : component_of<outer_object, unknown_interface> {};
    outer_object outer;
    unknown_interface* sentinel = &outer;
    // Starts as a known address, not null, so that even a null stored through it would be noticed.
    unknown_interface* place = sentinel;
    // Stays null when nothing is thrown, and same_text then fails the check.
    const char* caught = nullptr;
    try {
        lib.create_interface(&iid, with_outer ? &outer : nullptr, &place, nullptr, nullptr);
    } catch (const std::exception& e) {
        caught = e.what();
    } catch (...) {
        caught = "(not a standard exception)";
    }
    check(same_text(caught, "error"), "the refusal is caught as a standard exception with the text \"error\"");
    check(place == sentinel, "nothing is stored through place");
}

void attribute_answers_case() {
    auto* a = create<attribute_interface>(attribute_iid);
    check(a && a->count() == 1, "create_interface stores a component with one reference");
    // The remaining checks call through a, so the case ends here with its one failure already
    // counted.
    if (!a) return;
    check(a->component_id(0) == 0x40000010, "component id 0x40000010");
    // The variable holds its own address, a value the query has no cause to write; storing null
    // would show as well.
    void* out = &out;
    check(a->query_interface(attribute_iid.bytes, &out) == no_such_interface && out == &out,
          "query answers 0x80004002 and hands out nothing");
    check(a->is_valid(), "the fifth operation answers true");
    check(!a->accepts_query_1(0) && !a->accepts_query_2(0) && a->accepts_query_3(0) && !a->accepts_query_4(0) &&
              !a->accepts_query_5(0),
          "1st to 5th after ask_shape: false, false, true, false, false");
    check(a->accepts_shape_type(2) && !a->accepts_shape_type(1) && !a->accepts_shape_type(3),
          "6th: true exactly for shape type 2");
    check(a->value_query_8(0) == 1 && a->value_query_9(0) == 0, "8th: 1, 9th: 0");
    info_record r = a->record_query_10(0);
    bool zero = true;
    for (int w : r.words) zero = zero && w == 0;
    check(r.enabled && zero, "10th: the record by value, flag true, six words 0");
    check(a->value_query_11(0) == 1 && a->value_query_12(0) == 0 && a->value_query_13(0) == 0 &&
              a->value_query_14(0) == 0,
          "11th: 1, 12th to 14th: 0");
    probe_shape s;
    a->make_wireframe(s, 0);  // the 7th: nothing to propagate from a shape without links
    // The count is back at 1 afterwards, which makes the release below the last one. The component
    // must not be touched after that.
    check(a->add_ref() == 2 && a->release() == 1, "add_ref and release count");
    check(a->release() == 0, "the last release answers 0 (destroyed through the destructor's slot)");
}

void preferences_case() {
    probe_host& h = *new probe_host;  // too large for a stack without __chkstk
    // Set before the plug-in runs, as shapes hand out their host through this pointer.
    the_host = &h;
    auto* p = create<plugin_interface>(plugin_iid);
    check(p && p->component_id(0) == 0x40000011, "component id 0x40000011");
    if (!p) return;
    p->start_up(0, h, 0);
    // The dialog's run answers false here, since dialog_ok keeps its default. What counts is the
    // reference the component still has afterwards.
    p->show_preferences(h, &h, 0);
    check(h.preferences.refs == 1, "the component holds the preferences dialog once");
    int32_t flags = p->flags_query(0);
    check(flags == 0, "a query default answers 0");
    // The value -1 stands for nothing thrown. It is set again before the second try, where the
    // expected number is 0 and a leftover 32537 would mislead.
    int32_t thrown = -1;
    try {
        p->minimum_host_version(0);
    } catch (int n) {
        thrown = n;
    }
    check(thrown == 32537, "the default that throws 32537 is caught as int 32537");
    thrown = -1;
    try {
        p->unanswered_query(0);
    } catch (int n) {
        thrown = n;
    }
    check(thrown == 0, "a default that throws 0 is caught as int 0");
    // The release is evaluated first, so the dialog's count is read after the component is gone.
    check(p->release() == 0 && h.preferences.refs == 0,
          "the last release destroys the component once: its dialog released once");
    // Checked after the release, because until then the component rightly has the dialog.
    check(held == 0, "every reference the plug-in took is released");
}

// The small scene: a value change, a time change and ask_shape, served by
// host objects of this program; with `fail` set, one host operation fails.
void scene_case(const char* callback, const char* op, failure how, const char* line, int call = 1) {
    probe_host& h = *new probe_host;  // too large for a stack without __chkstk
    the_host = &h;
    build_scene(h);
    // The input of the formula: the child's \"A*2\" then gives 3 * 2 = 6, the number the result
    // lines are checked against.
    h.parent_motion.v = 3;
    auto* a = create<attribute_interface>(attribute_iid);
    if (!a) {
        check(false, "create_interface");
        return;
    }
    // Set after the component and the scene exist, so that only the callback runs under the plan.
    // Without an op, at is 0 and nothing fails.
    plan = fault_plan{op, op ? call : 0, how};
    // Only the parent is listed as changed; the plug-in has to reach the child through the link
    // streams.
    part* parts[] = {&h.parent};
    bool ran = true;
    if (strcmp(callback, "value") == 0) a->current_joint_value_changed(0, h, 1, parts, 0);
    if (strcmp(callback, "time") == 0) {
        // The host's own clock and the time passed to the callback agree, so it does not matter
        // which of them the plug-in reads.
        h.now = 5;
        a->sequence_changed(0, 5.0f, h, 1, parts, 0);
    }
    if (strcmp(callback, "ask") == 0) ran = a->ask_shape(h.child, 0);
    // Cleared before the checks and the final release, so that nothing in them can fail by the
    // plan. The counters keep their values for the checks below.
    plan = fault_plan{};
    // The check lies in being reached: an exception that left the callback, or a crash, would end
    // the program before this line.
    check(true, "the host survives the callback");
    if (op) {
        // Guards the checks below: if the planned call never came, they would say nothing about
        // failure handling.
        check(failures_made > 0, "the host operation failed");
        if (line) {
            char what[240];
            sprintf(what, "the plug-in reports the failure: \"%s\"", line);
            // The whole text must match, since printed does not search for parts of a line.
            check(printed(line), what);
        } else {
            check(line_count == 0, "nothing to report: the plug-in carries on without a line");
        }
        // Only these two ways create a host_exception; a count above 0 means one was never
        // destroyed, below 0 that one was destroyed twice.
        if (how == by_throw || how == by_rethrow) check(host_exceptions_alive == 0, "the host's exception is destroyed once");
    } else if (strcmp(callback, "ask") == 0) {
        check(ran, "ask_shape answers true");
    } else {
        // Both the value and the time callback end here, and both must lead to the same result.
        check(h.child_motion.v == 6.0f, "the child takes A*2 = 6");
        check(printed("C[child] 20 : f= 6.000000"), "the child shows \"C[child] 20 : f= 6.000000\"");
    }
    // Checked while the component is still alive, so a host reference it merely kept for later
    // would fail here too.
    check(held == 0, "every reference the plug-in took is released");
    check(a->release() == 0, "the component is released to 0");
    for (int i = 0; i < line_count; ++i) printf("  message: %s\n", lines[i]);
}


struct probe_case {
    const char* name;
    void (*run)();
};

// The names are what the command line selects by. A process runs one case and exits, so the cases
// rely on the counters, the kept lines and the plan starting at their initial values and do not
// reset them.
const probe_case cases[] = {
    {"exports", exports_case},
    {"refusal-unknown-identifier", [] { refusal_case(false); }},
    {"refusal-outer-object", [] { refusal_case(true); }},
    {"attribute-component", attribute_answers_case},
    {"preferences-component", preferences_case},
    {"value-change", [] { scene_case("value", nullptr, none, nullptr); }},
    {"time-change", [] { scene_case("time", nullptr, none, nullptr); }},
    {"ask-shape", [] { scene_case("ask", nullptr, none, nullptr); }},
    // The child list's read fails before any child is computed.
    {"value-change-read-throws",
     [] {
         // The call number is left at 1, so the very first int32 read throws.
         scene_case("value", "stream::read_int32", by_throw,
                    "Error occurred in current_joint_value_changed() of Tendrel !");
     }},
    {"value-change-name-throws",
     [] { scene_case("value", "shape::name", by_throw, "Error occurred in calc_joint_value() of Tendrel."); }},
    {"value-change-name-rethrown",
     [] { scene_case("value", "shape::name", by_rethrow, "Error occurred in calc_joint_value() of Tendrel."); }},
    {"value-change-read-rethrown",
     [] {
         scene_case("value", "stream::read_int32", by_rethrow,
                    "Error occurred in current_joint_value_changed() of Tendrel !");
     }},
    // A shape without a name: its result line shows an empty name.
    {"value-change-name-null", [] { scene_case("value", "shape::name", by_error, " : f= 6.000000"); }},
    {"value-change-set-value-throws",
     [] { scene_case("value", "motion::set_value", by_throw, "Error occurred in calc_joint_value() of Tendrel."); }},
    // A child without a motion is skipped, silently.
    {"time-change-child-motion-fails-by-error", [] { scene_case("time", "shape::motion", by_error, nullptr, 2); }},
    {"time-change-parent-value-throws",
     [] { scene_case("time", "motion::value", by_throw, "Error occurred in sequence_changed() of Tendrel !"); }},
    // A child whose record cannot be opened is skipped, silently. The first
    // record asked for is the listed parent's (is it driven by the time?).
    {"time-change-child-record-fails-by-error",
     [] { scene_case("time", "shape::open_stream(child_record)", by_error, nullptr, 2); }},
    {"ask-shape-dialog-fails-by-error",
     [] { scene_case("ask", "host::create_dialog", by_error, "Error occurred in show_child_dialog() of Tendrel."); }},
    {"ask-shape-dialog-throws",
     [] { scene_case("ask", "host::create_dialog", by_throw, "Error occurred in show_child_dialog() of Tendrel."); }},
};

// Finds the last argument, skipping spaces inside quotes: for \"C:\\my dir\\probe.exe\" ask-shape,
// the space in the path is passed over and the result points at ask-shape. Without an argument the
// result is s itself. Quotes around the argument would remain in the name.
const char* last_word(const char* s) {
    const char* start = s;
    bool quoted = false;
    for (const char* p = s; *p; ++p) {
        if (*p == '"') quoted = !quoted;
        // The test of p[1] keeps a single trailing space from turning the result into an empty
        // word.
        if (*p == ' ' && !quoted && p[1]) start = p + 1;
    }
    return start;
}

} // namespace

int main() {
    const char* name = last_word(GetCommandLineA());
    // The second test compares pointers, not texts: last_word gives back its input when there is
    // no argument, and that too prints the list.
    if (strcmp(name, "list") == 0 || name == GetCommandLineA()) {
        for (const probe_case& c : cases) printf("%s\n", c.name);
        list_sweeps();
        return 0;
    }
    // Loaded only after the list was dealt with, so listing works without the DLL.
    if (!load("Tendrel.dll")) {
        printf("FAIL cannot load Tendrel.dll with its six exports\n");
        return 1;
    }
    // The table is searched before the sweeps, so a case wins over a sweep of the same name.
    for (const probe_case& c : cases) {
        if (strcmp(c.name, name) != 0) continue;
        c.run();
        return failures == 0 ? 0 : 1;
    }
    if (run_sweep(name)) return failures == 0 ? 0 : 1;
    printf("FAIL no case %s\n", name);
    return 1;
}

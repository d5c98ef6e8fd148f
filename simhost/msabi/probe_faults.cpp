// The probe host's checks, what it saw, and its failing host operations.
#include "simhost/msabi/probe.h"

namespace tendrel::probe {

void check(bool ok, const char* what) {
    printf("%s %s\n", ok ? "PASS" : "FAIL", what);
    fflush(nullptr);  // a crash later keeps what was said
    if (!ok) ++failures;
}

void record_line(const char* text) {
    // Counted before the limit below, so error_lines goes on rising after the 32 kept lines are
    // full.
    if (strncmp(text, "Error", 5) == 0) ++error_lines;
    if (line_count < 32) {
        // A kept line has at most 198 characters. A longer one becomes the placeholder, so printed
        // cannot find it by its own text.
        strcpy(lines[line_count], strlen(text) < 199 ? text : "(long line)");
        ++line_count;
    }
}

bool printed(const char* text) {
    for (int i = 0; i < line_count; ++i)
        if (strcmp(lines[i], text) == 0) return true;
    return false;
}

namespace {

// Whatever is not handled by an earlier branch, by_throw included, ends at the last throw. That
// throw also keeps the function from returning should a handler resume after RaiseException.
[[noreturn]] void raise_failure(failure how) {
    if (how == by_rethrow) {
        // A host that catches its own exception on the way and lets it go on.
        try {
            throw host_exception(8);
        } catch (const host_exception&) {
            throw;
        }
    }
    if (how == by_raise) RaiseException(plan.code, 0, 0, nullptr);
    if (how == by_access_violation) {
        // Both volatiles keep the compiler from dropping the store through null or reasoning from
        // it.
        volatile int* volatile nowhere = nullptr;
        *nowhere = 0;
    }
    throw host_exception(7);
}

// The operations whose answer may be null or false.
bool answers_null(const char* op) {
    // Names are compared whole. Under by_error an operation missing here is counted but carries on
    // as usual.
    static const char* const ops[] = {
        "shape::name",          "shape::open_stream", "shape::open_stream(child_record)", "shape::motion",       "host::find_shape_by_stream",
        "host::updater",        "host::is_japanese",  "host::message_box",   "host::get_bake_switch",
        "host::create_dialog",  "stream::is_japanese", "stream::message_box", "dialog::run",
        "dialog::get_bool",     "dialog::get_text",   "dialog::has_values",
    };
    for (const char* o : ops)
        if (strcmp(o, op) == 0) return true;
    return false;
}

} // namespace

bool failed(const char* op) {
    // failures_made may pass the array's size, as hit goes on counting when the array is full.
    for (int i = 0; i < failures_made && i < max_failed_ops; ++i)
        if (strcmp(failed_ops[i], op) == 0) return true;
    return false;
}

// With op "shape::motion", at 2 and by_error, the first such call returns false, the second true
// and the third false again; with from_then_on the third is true too. Calls of other operations
// are not even counted.
bool hit(const char* op) {
    if (plan.op && strcmp(op, plan.op) != 0) return false;
    // Stored before the count rises, so call n is found at index n - 1.
    if (calls_seen < max_calls) call_ops[calls_seen] = op;
    ++calls_seen;
    if (plan.release || !plan.at) return false;
    if (calls_seen != plan.at && !(plan.from_then_on && calls_seen > plan.at)) return false;
    // This comes before the failure is recorded, so failures_made stays 0 when the chosen
    // operation has no null or false answer.
    if (plan.how == by_error && !answers_null(op)) return false;
    if (failures_made < max_failed_ops) failed_ops[failures_made] = op;
    ++failures_made;
    if (plan.how == by_error) return true;
    raise_failure(plan.how);
}

void released() {
    // Releases are counted under every plan, but only a release plan makes one throw.
    if (++releases_seen == plan.at && plan.release) {
        if (failures_made < max_failed_ops) failed_ops[failures_made] = "release";
        ++failures_made;
        throw host_exception(9);
    }
}

} // namespace tendrel::probe

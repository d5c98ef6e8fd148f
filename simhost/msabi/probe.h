#pragma once
// What the parts of the Microsoft-ABI probe host share: its checks, what the
// host saw, the plan by which host operations fail, and the loaded library.
// Built without a standard library (runtime.h).
#include "simhost/msabi/runtime.h"

#include "host/component.h"
#include "host/exports.h"

namespace tendrel::probe {

// --- checks ------------------------------------------------------------------

inline int failures = 0;
// Prints "PASS what" or "FAIL what"; a failure makes the case fail.
void check(bool ok, const char* what);

// --- what the host saw ---------------------------------------------------

inline char lines[32][200];
inline int line_count = 0;
inline int boxes = 0;
inline int held = 0;         // references handed to the plug-in and not yet released
inline int error_lines = 0;  // lines and boxes that report an error

void record_line(const char* text);
bool printed(const char* text);

// --- failing host operations ------------------------------------------------

// The host's own exception type, with a destructor: a guard that ends it
// must destroy it once.
inline int host_exceptions_alive = 0;
struct host_exception {
    int code;
    explicit host_exception(int c) : code(c) { ++host_exceptions_alive; }
    host_exception(const host_exception& o) : code(o.code) { ++host_exceptions_alive; }
    ~host_exception() { --host_exceptions_alive; }
};

// How a host operation fails: it answers null or false (by_error), throws
// the host's exception, rethrows it from a catch on the way, raises a
// system exception of some code, or faults on an address.
enum failure { none, by_error, by_throw, by_rethrow, by_raise, by_access_violation };

struct fault_plan {
    const char* op = nullptr;   // only this operation's calls count; null: every call
    int at = 0;                 // the call that fails, from 1; 0: none
    failure how = none;
    bool from_then_on = false;  // and every call after it (a host gone bad)
    bool release = false;       // `at` counts releases, which give the reference back, then throw
    unsigned long code = 0;     // by_raise
};
inline fault_plan plan;
inline int calls_seen = 0;  // host calls counted by the plan
inline int releases_seen = 0;
inline int failures_made = 0;
constexpr int max_failed_ops = 1024;
inline const char* failed_ops[max_failed_ops];  // the operations that failed in this run
// The calls of a clean run, in order, for naming a failure point.
constexpr int max_calls = 8192;
inline const char* call_ops[max_calls];

// True when op failed in this run.
bool failed(const char* op);
// Counts a call of op; true when it is to answer null or false now, and
// throws (or raises) when it is to fail so.
bool hit(const char* op);
// Counts one release, after it gave its reference back.
void released();

// --- the library ---------------------------------------------------------

struct library {
    get_interface_version_fn get_interface_version;
    is_resident_fn is_resident;
    has_interface_fn has_interface;
    get_id_fn get_id;
    get_name_fn get_name;
    create_interface_fn create_interface;
};
inline library lib;

template <class T>
T* create(const interface_id& iid) {
    unknown_interface* made = nullptr;
    lib.create_interface(&iid, nullptr, &made, nullptr, nullptr);
    return static_cast<T*>(made);
}

} // namespace tendrel::probe

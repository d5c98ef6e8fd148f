/*
 * Raises the simulated host's failures and decodes the exceptions that a guard reports. In the
 * Microsoft form, fail() follows the form last set by fail_as: it either throws one static object
 * through hand-filled throw tables or causes a system exception. The describe function is
 * registered during static initialization and overwrites a single result with each record it
 * receives. All of this state is file-wide and has no locking, so it relies on one failure at a
 * time. Otherwise fail() is a plain C++ throw.
 */
#include "simhost/foreign_exceptions.h"

#include "simhost/sim.h"

#if TENDREL_MS_BOUNDARY

#include "host/ms_exception.h"

namespace tendrel::sim {

namespace {

using ms::image_offset;

// --- raising: the host's own exception type, as its compiler lays it out ---

long alive = 0;

struct ms_host_failure {
    const void* vftable;
    char text[96];
};
// The throw tables name this as the destructor, so ending the exception undoes the increment in
// raise_failure and failures_alive() drops back.
void destroy_failure(ms_host_failure*) { --alive; }

// Its address serves as the table pointer of both the type descriptor and the thrown object.
const void* type_info_table[1];
ms::type_descriptor failure_type = {
    .vftable = type_info_table, .spare = nullptr, .name = ".?AUhost_failure@sim@tendrel@@"};
ms::catchable_type failure_catchable;
ms::catchable_type_array<1> failure_types;
ms::throw_info failure_throw;
bool ready = false;

// One failure at a time: the guard ends it before the host is called again.
ms_host_failure thrown;

failure_form form = failure_form::cpp_exception;
uint32_t system_code = 0;

// --- reading what the plug-in threw ---

foreign_exception last;

// Copies at most room - 1 characters and always terminates, so a 48-byte target takes 47; a null
// source gives an empty text. room must be at least 1.
void copy_text(char* to, size_t room, const char* from) {
    size_t i = 0;
    if (from)
        for (; from[i] && i + 1 < room; ++i) to[i] = from[i];
    to[i] = 0;
}

bool same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr char int_name[] = ".H";
constexpr char standard_name[] = ".?AVexception@std@@";

// Its type, an int's value, a standard exception's text.
void describe(const void* record) {
    const auto& rec = *static_cast<const EXCEPTION_RECORD*>(record);
    // Clearing first means that an early return or an unmatched type leaves kind as other, with
    // nothing from the previous exception.
    last = foreign_exception{};
    if (!ms::is_cpp_exception(rec)) {
        last.kind = foreign_exception::system;
        last.code = uint32_t(rec.ExceptionCode);
        return;
    }
    const ms::cpp_exception e(rec);
    // A C++ exception record without throw information comes from a bare "throw;", so there is no
    // type to read.
    if (!e.info) {
        last.kind = foreign_exception::rethrown;
        return;
    }
    if (!e.info->catchable) return;
    const auto* types = e.at<ms::catchable_type_array<1>>(e.info->catchable);
    // The thrown type comes first and its bases follow. For a std::runtime_error, entry 0 gives
    // the type name and a later entry matches std::exception, which sets kind to standard.
    for (int32_t i = 0; i < types->count; ++i) {
        const auto* type = e.at<ms::catchable_type>(types->types[i]);
        const char* name = e.at<ms::type_descriptor>(type->type)->name;
        if (i == 0) copy_text(last.type, sizeof last.type, name);
        if (i == 0 && same_text(name, int_name) && e.object) {
            last.kind = foreign_exception::integer;
            last.value = *static_cast<const int*>(e.object);
        }
        if (same_text(name, standard_name) && e.object) {
            last.kind = foreign_exception::standard;
            // The text after the table.
            copy_text(last.text, sizeof last.text, static_cast<const char* const*>(e.object)[1]);
        }
    }
}

const bool observing = (observe_foreign_exceptions(&describe), true);

[[noreturn]] void raise_failure(const char* text) {
    // The tables hold offsets from the image base, which are known only at run time, so the first
    // failure fills them in and later ones reuse them.
    if (!ready) {
        failure_catchable = {.properties = 0, .type = image_offset(&failure_type), .member_offset = 0,
                             .vbase_pointer = -1, .vbase_offset = 0, .size = int32_t(sizeof(ms_host_failure)),
                             .copy = 0};
        failure_types = {.count = 1, .types = {image_offset(&failure_catchable)}};
        failure_throw = {.attributes = 0, .destroy = image_offset(reinterpret_cast<const void*>(&destroy_failure)),
                         .forward_compat = 0, .catchable = image_offset(&failure_types)};
        ready = true;
    }
    (void)observing;
    thrown.vftable = type_info_table;
    copy_text(thrown.text, sizeof thrown.text, text);
    // Counted before raising, since control doesn't come back here.
    ++alive;
    ms::raise(&thrown, failure_throw);
}

// Recurses until the stack's guard page is hit; the volatile frame keeps
// the compiler from making it a loop.
volatile int overflow_limit = 1 << 30;
// Each call touches its own 4096-byte frame, and the addition after the call needs that frame to
// stay. The limit of 2^30 calls would take 4 TiB, so the stack runs out long before it.
[[gnu::noinline]] int overflow_stack(int depth) {
    volatile char frame[4096];
    frame[0] = char(depth);
    if (depth >= overflow_limit) return frame[0];
    return overflow_stack(depth + 1) + frame[0];
}

} // namespace

void fail(const char* text) {
    switch (form) {
    case failure_form::cpp_exception: raise_failure(text);
    case failure_form::system_exception: RaiseException(system_code, 0, 0, nullptr); break;
    case failure_form::access_violation: {
        // Both volatiles keep the compiler from seeing a known null pointer and dropping the
        // write.
        volatile int* volatile nowhere = nullptr;
        *nowhere = 0;
        break;
    }
    case failure_form::stack_overflow: overflow_stack(0); break;
    }
    std::terminate();  // a guard never resumes the failing call
}

// Stays in force for all later failures until set again; only the system_exception form reads the
// code.
void fail_as(failure_form f, uint32_t code) {
    form = f;
    system_code = code;
}

long failures_alive() { return alive; }

const foreign_exception& last_foreign_exception() { return last; }

} // namespace tendrel::sim

#else

namespace tendrel::sim {

void fail(const char* text) { throw host_failure(text); }

} // namespace tendrel::sim

#endif

// The Windows side of the boundary, for a plug-in built by g++ (MinGW) and a
// host built by Microsoft's compiler: the guard around host calls, and
// exceptions raised in the Microsoft form.
//
// libgcc's exception personality ignores every exception that is not g++'s
// own, so a g++ frame neither catches a Microsoft C++ exception (code
// 0xE06D7363) nor runs its destructors for it, and a Microsoft frame takes a
// g++ exception for a system fault that only catch(...) under /EHa sees.
#include "host/boundary.h"

#if TENDREL_MS_BOUNDARY

#include <windows.h>

#include <exception>

#include "host/error.h"
#include "host/ms_exception.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace tendrel {

namespace {

int32_t image_offset(const void* p) {
    return int32_t(static_cast<const char*>(p) - reinterpret_cast<const char*>(&__ImageBase));
}

const void* type_info_table[1];

ms::type_descriptor int_type = {type_info_table, nullptr, ".H"};
ms::type_descriptor error_type = {type_info_table, nullptr, ".?AVerror@tendrel@@"};
ms::type_descriptor exception_type = {type_info_table, nullptr, ".?AVexception@std@@"};

// The standard exception as a Microsoft program lays it out: table (the
// deleting destructor, what), the text, whether to free it.
struct ms_exception_object {
    const void* const* vftable;
    const char* what;
    bool free_what;
};
void* ms_exception_destroy(ms_exception_object* self, unsigned) { return self; }
const char* ms_exception_what(ms_exception_object* self) { return self->what; }
const void* const ms_exception_table[2] = {reinterpret_cast<const void*>(&ms_exception_destroy),
                                           reinterpret_cast<const void*>(&ms_exception_what)};

// Filled at the first raise (offsets are known only once the image is loaded).
ms::catchable_type int_catchable, error_catchable, exception_catchable;
ms::catchable_type_array<1> int_types;
ms::catchable_type_array<2> error_types;
ms::throw_info int_throw, error_throw;
bool tables_ready = false;

void prepare_tables() {
    if (tables_ready) return;
    int_catchable = {ms::simple_type, image_offset(&int_type), 0, -1, 0, int32_t(sizeof(int)), 0};
    error_catchable = {0, image_offset(&error_type), 0, -1, 0, int32_t(sizeof(ms_exception_object)), 0};
    exception_catchable = {0, image_offset(&exception_type), 0, -1, 0, int32_t(sizeof(ms_exception_object)), 0};
    int_types = {1, {image_offset(&int_catchable)}};
    error_types = {2, {image_offset(&error_catchable), image_offset(&exception_catchable)}};
    int_throw = {0, 0, 0, image_offset(&int_types)};
    error_throw = {0, 0, 0, image_offset(&error_types)};
    tables_ready = true;
}

// The thrown objects are static: the host's catch reads them after every
// frame of the plug-in is gone. One thread calls the plug-in at a time.
int thrown_int;
ms_exception_object thrown_error;

[[noreturn]] void raise_ms(void* object, const ms::throw_info& info) {
    const ULONG_PTR arguments[ms::cpp_parameter_count] = {
        ms::magic_1993_05_20, reinterpret_cast<ULONG_PTR>(object), reinterpret_cast<ULONG_PTR>(&info),
        reinterpret_cast<ULONG_PTR>(&__ImageBase)};
    RaiseException(ms::cpp_exception_code, EXCEPTION_NONCONTINUABLE, ms::cpp_parameter_count, arguments);
    std::terminate();  // a noncontinuable exception never returns
}

foreign_exception_observer observer = nullptr;

} // namespace

extern "C" char tendrel_guard_resume[];

// The guard's handler: a Microsoft C++ exception below the guard is ended
// here, its frames are unwound (the host's destructors run), and the guard
// returns -1. Anything else goes on to the frames above.
extern "C" EXCEPTION_DISPOSITION tendrel_guard_handler(EXCEPTION_RECORD* rec, void* frame, CONTEXT* context,
                                                       DISPATCHER_CONTEXT* dispatch) {
    if (rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    if (!ms::is_cpp_exception(*rec)) return ExceptionContinueSearch;
    if (observer) observer(rec);
    // The exception object dies here: no one else will catch it. A host that
    // rethrows its own (throw;) raises a record without information, which
    // its runtime's handler fills in from the exception it is handling
    // before the search reaches this frame (simhost/msabi/probe_host.cpp).
    ms::cpp_exception(*rec).destroy();
    RtlUnwindEx(frame, tendrel_guard_resume, rec, reinterpret_cast<void*>(intptr_t(-1)), context,
                dispatch->HistoryTable);
    return ExceptionContinueSearch;  // not reached
}

// int tendrel_guarded_call(void (*fn)(void*), void* context): fn(context)
// under tendrel_guard_handler; 0, or -1 after a Microsoft C++ exception.
// The nop after the call: a return address on "add rsp; ret" reads as an
// epilogue, and the unwinder would then skip this frame's handler.
asm(R"(
        .text
        .globl  tendrel_guarded_call
        .globl  tendrel_guard_resume
        .def    tendrel_guarded_call; .scl 2; .type 32; .endef
        .seh_proc tendrel_guarded_call
tendrel_guarded_call:
        subq    $40, %rsp
        .seh_stackalloc 40
        .seh_endprologue
        .seh_handler tendrel_guard_handler, @except
        movq    %rcx, %rax
        movq    %rdx, %rcx
        call    *%rax
        nop
        xorl    %eax, %eax
tendrel_guard_resume:
        addq    $40, %rsp
        ret
        .seh_endproc
)");

void host_call_failed() { throw host_call_failure(); }

void observe_foreign_exceptions(foreign_exception_observer o) { observer = o; }

void throw_to_host(int value) {
    prepare_tables();
    thrown_int = value;
    raise_ms(&thrown_int, int_throw);
}

void throw_error_to_host() {
    prepare_tables();
    thrown_error = ms_exception_object{ms_exception_table, "error", false};
    raise_ms(&thrown_error, error_throw);
}

} // namespace tendrel

#endif

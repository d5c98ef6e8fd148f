// The Windows side of the boundary, for a plug-in built by g++ (MinGW) and a
// host built by Microsoft's compiler: the guard around host calls, and
// exceptions raised in the Microsoft form.
//
// libgcc's exception personality ignores every exception that is not g++'s
// own, so a g++ frame neither catches a Microsoft C++ exception (code
// 0xE06D7363) or a system exception nor runs its destructors for them, and a Microsoft frame takes a
// g++ exception for a system fault that only catch(...) under /EHa sees.
#include "host/boundary.h"

#if TENDREL_MS_BOUNDARY

#include <malloc.h>
#include <windows.h>

#include "host/error.h"
#include "host/ms_exception.h"

namespace tendrel {

namespace {

using ms::image_offset;

const void* type_info_table[1];

ms::type_descriptor int_type = {.vftable = type_info_table, .spare = nullptr, .name = ".H"};
ms::type_descriptor error_type = {.vftable = type_info_table, .spare = nullptr, .name = ".?AVerror@tendrel@@"};
ms::type_descriptor exception_type = {.vftable = type_info_table, .spare = nullptr, .name = ".?AVexception@std@@"};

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

// A class thrown by value: the thrown object is the base (offset 0), no
// virtual base, copied bit by bit.
ms::catchable_type catchable(const ms::type_descriptor& type, uint32_t properties, int32_t size) {
    return {.properties = properties, .type = image_offset(&type), .member_offset = 0, .vbase_pointer = -1,
            .vbase_offset = 0, .size = size, .copy = 0};
}

void prepare_tables() {
    if (tables_ready) return;
    int_catchable = catchable(int_type, ms::simple_type, int32_t(sizeof(int)));
    error_catchable = catchable(error_type, 0, int32_t(sizeof(ms_exception_object)));
    exception_catchable = catchable(exception_type, 0, int32_t(sizeof(ms_exception_object)));
    int_types = {.count = 1, .types = {image_offset(&int_catchable)}};
    error_types = {.count = 2, .types = {image_offset(&error_catchable), image_offset(&exception_catchable)}};
    int_throw = {.attributes = 0, .destroy = 0, .forward_compat = 0, .catchable = image_offset(&int_types)};
    error_throw = {.attributes = 0, .destroy = 0, .forward_compat = 0, .catchable = image_offset(&error_types)};
    tables_ready = true;
}

// The thrown objects are static: the host's catch reads them after every
// frame of the plug-in is gone. One thread calls the plug-in at a time.
int thrown_int;
ms_exception_object thrown_error;

foreign_exception_observer observer = nullptr;

// A stack overflow used the stack's guard page; the next one would end the
// process unless the page is put back, which only the unwound stack can do.
bool ended_stack_overflow = false;

} // namespace

extern "C" char tendrel_guard_resume[];

// The guard's handler: every exception below the guard but g++'s own is
// ended here (a Microsoft C++ exception, a rethrow, a system exception of
// any code, an access violation in the host), its frames are unwound (the
// host's destructors run), and the guard returns -1. g++'s exceptions go on
// to the frames above: the plug-in's catches take them.
extern "C" EXCEPTION_DISPOSITION tendrel_guard_handler(EXCEPTION_RECORD* rec, void* frame, CONTEXT* context,
                                                       DISPATCHER_CONTEXT* dispatch) {
    if (rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    if (ms::is_gcc_exception(*rec)) return ExceptionContinueSearch;
    if (observer) observer(rec);
    if (rec->ExceptionCode == EXCEPTION_STACK_OVERFLOW) ended_stack_overflow = true;
    // A C++ exception's object dies here: no one else will catch it. A host
    // that rethrows its own (throw;) raises a record without information,
    // which its runtime's handler fills in from the exception it is handling
    // before the search reaches this frame (simhost/msabi/probe_host.cpp).
    if (ms::is_cpp_exception(*rec)) ms::cpp_exception(*rec).destroy();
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

void guard_ended() {
    if (!ended_stack_overflow) return;
    ended_stack_overflow = false;
    _resetstkoflw();
}

void host_call_failed() { throw host_call_failure(); }

void observe_foreign_exceptions(foreign_exception_observer o) { observer = o; }

void throw_to_host(int value) {
    prepare_tables();
    thrown_int = value;
    ms::raise(&thrown_int, int_throw);
}

void throw_error_to_host() {
    prepare_tables();
    thrown_error = ms_exception_object{ms_exception_table, "error", false};
    ms::raise(&thrown_error, error_throw);
}

} // namespace tendrel

#endif

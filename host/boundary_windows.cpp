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

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace tendrel {

namespace {

constexpr DWORD ms_cpp_exception = 0xE06D7363;
constexpr ULONG_PTR ms_cpp_magic = 0x19930520;

// The Microsoft x64 throw information; references are 32-bit offsets from
// the image base of the module that raises (passed with the exception).
struct ms_type_descriptor {
    const void* vftable;  // type_info's; compared by name, never called
    void* spare;
    char name[40];        // decorated name
};
struct ms_catchable_type {
    uint32_t properties;  // 1: a simple type (no class)
    int32_t type;
    int32_t member_offset, vbase_pointer, vbase_offset;
    int32_t size;
    int32_t copy;         // 0: copied bit by bit
};
struct ms_catchable_types {
    int32_t count;
    int32_t types[2];
};
struct ms_throw_info {
    uint32_t attributes;
    int32_t destroy;      // 0: nothing to destroy
    int32_t forward_compat;
    int32_t catchable;
};

int32_t image_offset(const void* p) {
    return int32_t(static_cast<const char*>(p) - reinterpret_cast<const char*>(&__ImageBase));
}

const void* type_info_table[1];

ms_type_descriptor int_type = {type_info_table, nullptr, ".H"};
ms_type_descriptor error_type = {type_info_table, nullptr, ".?AVerror@tendrel@@"};
ms_type_descriptor exception_type = {type_info_table, nullptr, ".?AVexception@std@@"};
constexpr char exception_type_name[] = ".?AVexception@std@@";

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
ms_catchable_type int_catchable, error_catchable, exception_catchable;
ms_catchable_types int_types, error_types;
ms_throw_info int_throw, error_throw;
bool tables_ready = false;

void prepare_tables() {
    if (tables_ready) return;
    int_catchable = {1, image_offset(&int_type), 0, -1, 0, int32_t(sizeof(int)), 0};
    error_catchable = {0, image_offset(&error_type), 0, -1, 0, int32_t(sizeof(ms_exception_object)), 0};
    exception_catchable = {0, image_offset(&exception_type), 0, -1, 0, int32_t(sizeof(ms_exception_object)), 0};
    int_types = {1, {image_offset(&int_catchable), 0}};
    error_types = {2, {image_offset(&error_catchable), image_offset(&exception_catchable)}};
    int_throw = {0, 0, 0, image_offset(&int_types)};
    error_throw = {0, 0, 0, image_offset(&error_types)};
    tables_ready = true;
}

// The thrown objects are static: the host's catch reads them after every
// frame of the plug-in is gone. One thread calls the plug-in at a time.
int thrown_int;
ms_exception_object thrown_error;

[[noreturn]] void raise_ms(void* object, const ms_throw_info& info) {
    const ULONG_PTR arguments[4] = {ms_cpp_magic, reinterpret_cast<ULONG_PTR>(object),
                                    reinterpret_cast<ULONG_PTR>(&info), reinterpret_cast<ULONG_PTR>(&__ImageBase)};
    RaiseException(ms_cpp_exception, EXCEPTION_NONCONTINUABLE, 4, arguments);
    std::terminate();  // a noncontinuable exception never returns
}

foreign_exception last_caught;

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

// What a Microsoft C++ exception holds, as far as a host or the plug-in
// needs to know: its type, an int's value, a standard exception's text.
void describe(const EXCEPTION_RECORD& rec) {
    last_caught = foreign_exception{};
    const char* base = reinterpret_cast<const char*>(rec.ExceptionInformation[3]);
    const void* object = reinterpret_cast<const void*>(rec.ExceptionInformation[1]);
    const auto* info = reinterpret_cast<const ms_throw_info*>(rec.ExceptionInformation[2]);
    if (!info || !info->catchable) return;
    const auto* types = reinterpret_cast<const ms_catchable_types*>(base + info->catchable);
    for (int32_t i = 0; i < types->count; ++i) {
        const auto* type = reinterpret_cast<const ms_catchable_type*>(base + types->types[i]);
        const char* name = reinterpret_cast<const ms_type_descriptor*>(base + type->type)->name;
        if (i == 0) copy_text(last_caught.type, sizeof last_caught.type, name);
        if (i == 0 && same_text(name, ".H") && object) {
            last_caught.kind = foreign_exception::integer;
            last_caught.value = *static_cast<const int*>(object);
        }
        if (same_text(name, exception_type_name) && object) {
            last_caught.kind = foreign_exception::standard;
            copy_text(last_caught.text, sizeof last_caught.text,
                      static_cast<const char* const*>(object)[1]);  // the text after the table
        }
    }
}

struct host_exception : std::exception {
    const char* what() const noexcept override { return "exception in a host call"; }
};

} // namespace

extern "C" char tendrel_guard_resume[];

// The guard's handler: a Microsoft C++ exception below the guard is ended
// here, its frames are unwound (the host's destructors run), and the guard
// returns -1. Anything else goes on to the frames above.
extern "C" EXCEPTION_DISPOSITION tendrel_guard_handler(EXCEPTION_RECORD* rec, void* frame, CONTEXT* context,
                                                       DISPATCHER_CONTEXT* dispatch) {
    if (rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    if (rec->ExceptionCode != ms_cpp_exception || rec->NumberParameters < 4 ||
        rec->ExceptionInformation[0] != ms_cpp_magic)
        return ExceptionContinueSearch;
    describe(*rec);
    // The exception object dies here: no one else will catch it.
    const char* base = reinterpret_cast<const char*>(rec->ExceptionInformation[3]);
    const auto* info = reinterpret_cast<const ms_throw_info*>(rec->ExceptionInformation[2]);
    void* object = reinterpret_cast<void*>(rec->ExceptionInformation[1]);
    if (info && info->destroy && object) reinterpret_cast<void (*)(void*)>(const_cast<char*>(base) + info->destroy)(object);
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

void host_call_failed() { throw host_exception(); }

const foreign_exception& last_foreign_exception() { return last_caught; }

void raise_int_to_host(int value) {
    prepare_tables();
    thrown_int = value;
    raise_ms(&thrown_int, int_throw);
}

void raise_error_to_host() {
    prepare_tables();
    thrown_error = ms_exception_object{ms_exception_table, "error", false};
    raise_ms(&thrown_error, error_throw);
}

} // namespace tendrel

#endif

#pragma once
// A Microsoft C++ exception as the x64 runtime raises it: the record's
// parameters and the throw information they point to. Built by hand where
// the plug-in throws to the host, read where a guard ends a host's
// exception. Windows builds only.
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <exception>

// This module's own image base (the DLL's, or a program's).
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace tendrel::ms {

constexpr DWORD cpp_exception_code = 0xE06D7363;  // "msc" | 0xE0000000
// g++'s own, as libgcc raises them: a throw, the unwind to its handler, a
// forced unwind ("GCC" | 0x20000000, 0x21..., 0x22...).
constexpr DWORD gcc_throw_code = 0x20474343;
constexpr DWORD gcc_unwind_code = 0x21474343;
constexpr DWORD gcc_forced_unwind_code = 0x22474343;
// The magic numbers of every compiler version; the runtime accepts each.
constexpr ULONG_PTR magic_1993_05_20 = 0x19930520;
constexpr ULONG_PTR magic_1993_05_21 = 0x19930521;  // with forward-compatible information
constexpr ULONG_PTR magic_1993_05_22 = 0x19930522;  // with noexcept information
// Magic, object, throw information, and on 64-bit systems the image base
// that the information's offsets are relative to; the runtime wants
// exactly this many.
constexpr DWORD cpp_parameter_count = sizeof(void*) == 8 ? 4 : 3;
enum parameter : int { magic = 0, object = 1, throw_information = 2, image_base = 3 };

// Properties of a catchable type.
enum catchable_property : uint32_t {
    simple_type = 0x01,         // no class: copied bit by bit
    by_reference_only = 0x02,
    has_virtual_base = 0x04,
    winrt_handle = 0x08,
    std_bad_alloc = 0x10,
};
// Attributes of the throw information.
enum throw_attribute : uint32_t {
    thrown_const = 0x01,
    thrown_volatile = 0x02,
    thrown_unaligned = 0x04,
    thrown_pure = 0x08,
    thrown_winrt = 0x10,
};

// References between these structures are 32-bit offsets from the image
// base of the module that raised the exception.
struct type_descriptor {
    const void* vftable;  // type_info's; compared by name, never called
    void* spare;
    char name[48];        // decorated name, zero-terminated (the runtime's is open-ended)
};
struct catchable_type {
    uint32_t properties;
    int32_t type;           // type_descriptor
    int32_t member_offset;  // where the base lies in the thrown object
    int32_t vbase_pointer;  // -1: no virtual base
    int32_t vbase_offset;
    int32_t size;
    int32_t copy;           // copy constructor; 0: copied bit by bit
};
template <int N>
struct catchable_type_array {
    int32_t count;
    int32_t types[N];  // catchable_type, the thrown type first
};
struct throw_info {
    uint32_t attributes;
    int32_t destroy;         // destructor of the thrown object; 0: none
    int32_t forward_compat;
    int32_t catchable;       // catchable_type_array
};

static_assert(offsetof(type_descriptor, name) == 16, "type descriptor: name after two pointers");
static_assert(sizeof(catchable_type) == 28 && offsetof(catchable_type, type) == 4 &&
                  offsetof(catchable_type, member_offset) == 8 && offsetof(catchable_type, size) == 20 &&
                  offsetof(catchable_type, copy) == 24,
              "catchable type as the runtime reads it");
static_assert(offsetof(catchable_type_array<1>, types) == 4 && sizeof(catchable_type_array<2>) == 12,
              "count, then the offsets");
static_assert(sizeof(throw_info) == 16 && offsetof(throw_info, destroy) == 4 &&
                  offsetof(throw_info, forward_compat) == 8 && offsetof(throw_info, catchable) == 12,
              "throw information as the runtime reads it");

// Where p lies from this module's image base: how the tables refer to each
// other.
inline int32_t image_offset(const void* p) {
    return int32_t(static_cast<const char*>(p) - reinterpret_cast<const char*>(&__ImageBase));
}

// Raises object as a Microsoft C++ exception of the type info describes
// (its offsets from this module's image base). g++ frames are not unwound
// by it: raise from a frame with nothing left to destroy.
[[noreturn]] inline void raise(void* object, const throw_info& info) {
    const ULONG_PTR arguments[cpp_parameter_count] = {magic_1993_05_20, reinterpret_cast<ULONG_PTR>(object),
                                                      reinterpret_cast<ULONG_PTR>(&info),
                                                      reinterpret_cast<ULONG_PTR>(&__ImageBase)};
    RaiseException(cpp_exception_code, EXCEPTION_NONCONTINUABLE, cpp_parameter_count, arguments);
    std::terminate();  // a noncontinuable exception never returns
}

inline bool is_gcc_exception(const EXCEPTION_RECORD& rec) {
    return rec.ExceptionCode == gcc_throw_code || rec.ExceptionCode == gcc_unwind_code ||
           rec.ExceptionCode == gcc_forced_unwind_code;
}

// A Microsoft C++ exception, as the runtime itself recognises one.
inline bool is_cpp_exception(const EXCEPTION_RECORD& rec) {
    if (rec.ExceptionCode != cpp_exception_code || rec.NumberParameters != cpp_parameter_count) return false;
    const ULONG_PTR m = rec.ExceptionInformation[magic];
    return m == magic_1993_05_20 || m == magic_1993_05_21 || m == magic_1993_05_22;
}

// What the record points to, resolved; info is null for a rethrow that
// the runtime has not yet resolved (throw; passes no information).
struct cpp_exception {
    void* object;
    const throw_info* info;
    const char* base;

    explicit cpp_exception(const EXCEPTION_RECORD& rec)
        : object(reinterpret_cast<void*>(rec.ExceptionInformation[parameter::object])),
          info(reinterpret_cast<const throw_info*>(rec.ExceptionInformation[throw_information])),
          base(cpp_parameter_count > 3 ? reinterpret_cast<const char*>(rec.ExceptionInformation[image_base])
                                       : nullptr) {}
    template <class T>
    const T* at(int32_t offset) const { return reinterpret_cast<const T*>(base + offset); }
    // Ends the object's life, as the catch that takes it does at its end.
    void destroy() const {
        if (info && info->destroy && object) reinterpret_cast<void (*)(void*)>(const_cast<char*>(base) + info->destroy)(object);
    }
};

} // namespace tendrel::ms

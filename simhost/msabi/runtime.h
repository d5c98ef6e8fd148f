// The little of the C runtime and Win32 that the Microsoft-ABI probe host
// uses, declared by hand: it is built without an SDK or a standard library.
// The import libraries come from the .def files beside this file.
#pragma once
typedef unsigned long long size_t;
extern "C" {
int printf(const char*, ...);
int sprintf(char*, const char*, ...);
int fflush(void*);
void* malloc(size_t);
void free(void*);
void* memset(void*, int, size_t);
void* memcpy(void*, const void*, size_t);
int memcmp(const void*, const void*, size_t);
int strcmp(const char*, const char*);
int strncmp(const char*, const char*, size_t);
size_t strlen(const char*);
char* strcpy(char*, const char*);
__declspec(dllimport) void* LoadLibraryA(const char*);
__declspec(dllimport) void* GetProcAddress(void*, const char*);
__declspec(dllimport) __declspec(noreturn) void ExitProcess(unsigned);
__declspec(dllimport) const char* GetCommandLineA();
__declspec(dllimport) void RaiseException(unsigned long code, unsigned long flags, unsigned long count,
                                          const unsigned long long* arguments);
}
void* operator new(size_t n);
void operator delete(void* p) noexcept;
void operator delete(void* p, size_t) noexcept;

// The standard exception as Microsoft's library lays it out, enough for a
// catch by reference and what().
namespace std {
class exception {
public:
    virtual ~exception() {}
    virtual const char* what() const { return what_ ? what_ : "Unknown exception"; }

    const char* what_ = nullptr;
    bool free_what_ = false;
};
} // namespace std

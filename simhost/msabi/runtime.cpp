// Start-up and the runtime pieces a program built without the CRT needs.
#include "simhost/msabi/runtime.h"

// Type descriptors point at type_info's table; the Microsoft frame handler
// compares them by address or decorated name, never through it.
__asm__(".section .rdata,\"dr\"\n"
        ".globl \"??_7type_info@@6B@\"\n"
        "\"??_7type_info@@6B@\":\n"
        ".quad 0\n"
        ".text\n");

void* operator new(size_t n) { return malloc(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
extern "C" int _fltused = 0;

int main();
extern "C" void mainCRTStartup() {
    int status = main();
    fflush(nullptr);
    ExitProcess(unsigned(status));
}

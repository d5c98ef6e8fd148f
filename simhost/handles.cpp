// The checks on the counted handles that report a misuse.
#include "simhost/handles.h"

namespace tendrel::sim {

int32_t tracked::take_ref() {
    if (refs <= 0) {
        sc.problem("add_ref on a released " + describe());
        return 0;
    }
    return ++refs;
}

// The checks run on every call; what they report is kept out of the way.
[[gnu::cold, gnu::noinline]] int32_t tracked::released_twice() {
    sc.problem("release of " + describe() + ", which is not held");
    return 0;
}

[[gnu::cold, gnu::noinline]] void tracked::used_after_release(const char* what) {
    sc.problem(std::string(what) + " on a released " + describe());
    fail("operation on a released object");
}

void* tracked::destroyed(const char* what) {
    sc.problem(std::string(what) + " of " + describe() + " called by the plug-in");
    return this;
}

} // namespace tendrel::sim

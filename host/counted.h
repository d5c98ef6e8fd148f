#pragma once
#include <stdint.h>
#include "host/boundary.h"

namespace tendrel {

// Base of every host object handed out with a reference. Whoever receives a
// counted object from an operation marked "counted" must release it once.
class counted {
public:
    // Adds one reference; returns the new count.
    int32_t add_ref() { return call_host([&] { return do_add_ref(); }); }
    // Drops one reference; returns the new count. At 0 the object is gone.
    int32_t release() { return call_host([&] { return do_release(); }); }

protected:
    virtual int32_t do_add_ref() = 0;
    virtual int32_t do_release() = 0;
    // The destructor's slot; the plug-in never calls it.
    virtual void* do_destroy(unsigned flags) = 0;
    ~counted() = default;
};

} // namespace tendrel

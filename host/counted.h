#pragma once
#include <cstdint>

namespace tendrel {

// Base of every host object handed out with a reference. Whoever receives a
// counted object from an operation marked "counted" must release it once.
class counted {
public:
    // Adds one reference; returns the new count.
    virtual int32_t add_ref() = 0;
    // Drops one reference; returns the new count. At 0 the object is gone.
    virtual int32_t release() = 0;

protected:
    virtual ~counted() = default;
};

} // namespace tendrel

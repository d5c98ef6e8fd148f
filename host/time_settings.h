#pragma once
#include "host/counted.h"

namespace tendrel {

// Counted: obtained from host::time_settings.
class time_settings : public counted {
public:
    float scale() { return call_host([&] { return do_scale(); }); }

protected:
    virtual float do_scale() = 0;
    ~time_settings() = default;
};

} // namespace tendrel

#pragma once
#include "host/counted.h"

namespace tendrel {

// Counted: obtained from host::time_settings.
class time_settings : public counted {
public:
    virtual float scale() = 0;
};

} // namespace tendrel

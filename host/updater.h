#pragma once
#include "host/counted.h"

namespace tendrel {

// Counted: obtained from host::updater. Called after each applied joint value.
class updater : public counted {
public:
    virtual void update() = 0;
};

} // namespace tendrel

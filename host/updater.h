#pragma once
#include "host/counted.h"

namespace tendrel {

// Counted: obtained from host::updater. Called after each applied joint value.
class updater : public counted {
public:
    void update() { call_host([&] { do_update(); }); }

protected:
    virtual void do_update() = 0;
    ~updater() = default;
};

} // namespace tendrel

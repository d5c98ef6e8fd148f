#pragma once
// Scene building and read-back shared by the dialog and pick tests. The
// plug-in's functions are called directly with the simulated host as the
// borrowed callback host and a pick_state standing for the component's.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dialogs/entry.h"
#include "dialogs/pick.h"
#include "host/ref.h"
#include "simhost/sim.h"
#include "tests/support/fixture.h"

namespace tendrel::test {

class dialog_test : public scene_test {
protected:
    tendrel::pick_state picks;

    // The user invokes "Tendrel..." on s.
    bool invoke(sim_shape& s) { return tendrel::ask_shape(s, picks); }
    // The browser's selection becomes `active`.
    void select(std::vector<sim_shape*> active) {
        std::vector<tendrel::shape*> list(active.begin(), active.end());
        tendrel::active_shapes_changed(sc, static_cast<int>(list.size()), list.data(), picks);
    }
    std::array<int, 5> pending() const {
        std::array<int, 5> out{};
        for (int i = 0; i < 5; ++i) out[size_t(i)] = picks.waiting(i) ? 1 : 0;
        return out;
    }
    // The dialog shown last.
    const shown_dialog& last_dialog() {
        if (sc.dialogs.empty()) {
            ADD_FAILURE() << "no dialog shown";
            static shown_dialog none;
            return none;
        }
        return sc.dialogs.back();
    }
};

} // namespace tendrel::test

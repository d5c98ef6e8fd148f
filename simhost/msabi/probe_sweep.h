#pragma once
// The probe host's fault sweeps, one case each.

namespace tendrel::probe {

// The sweeps' case names, one a line.
void list_sweeps();
// Runs the sweep case so named; false when there is none.
bool run_sweep(const char* name);

} // namespace tendrel::probe

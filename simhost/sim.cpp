// Filled in with the simulated host.

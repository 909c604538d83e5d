// Keeps the single-core benchmarks on one core while the multi-threaded
// reference point may use every core the process was given.
#pragma once

// Remembers the cores the process may use and picks the one to pin to:
// VELUMO_BENCH_CPU if set, otherwise the last allowed core.
void RememberAllowedCores();
void PinToOneCore();
void UseAllAllowedCores();

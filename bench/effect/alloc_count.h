// Counts operator new calls while counting is on (this executable replaces
// the global operator new), so that a benchmark can check that the calls it
// times allocate nothing.
#pragma once

void StartCountingAllocations();
// Stops counting; returns the allocations since the start.
long StopCountingAllocations();

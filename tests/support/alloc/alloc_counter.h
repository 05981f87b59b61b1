// Allocation counting for "allocates nothing" checks: linking this replaces
// the global operator new of the program with a counting one.
#pragma once

namespace hv::test {
void StartCountingAllocations();
// Allocations made since the start.
long StopCountingAllocations();
}  // namespace hv::test

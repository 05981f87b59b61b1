// Allocation counting for "allocates nothing" checks in this test program.
#pragma once

namespace hv::test {
void StartCountingAllocations();
// Allocations made since the start.
long StopCountingAllocations();
}  // namespace hv::test

// Peak resident memory of a piece of work, for tests that bound what a reader
// may take. The work runs in a child process (a fresh run of the test binary,
// as GoogleTest's "threadsafe" death tests make), so the high-water mark
// starts from that child's small footprint and the parent's history can
// neither hide nor inflate it.
#pragma once

#include <cstdint>
#include <functional>

namespace hv::test {

// This process's peak resident memory so far (getrusage), bytes.
std::uint64_t PeakResidentBytes();

// Expects `work` to return true in a child process whose peak resident
// memory grows by less than `limit` bytes while it runs. A failure shows the
// growth.
void ExpectPeakGrowthBelow(std::uint64_t limit, const std::function<bool()>& work);

}  // namespace hv::test

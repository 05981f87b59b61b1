// A global operator new for this program that fails allocations from a size
// on, calling the new-handler and trying again as the standard one does.
#pragma once

#include <cstddef>

namespace hv::test {
// Allocations of at least `size` bytes fail from now on (SIZE_MAX: none).
void FailAllocationsFrom(std::size_t size);
}  // namespace hv::test

// Memory hints of the OS layer.
#pragma once

#include <cstddef>

namespace hv {

// Asks the OS to back a large buffer with large pages where it can (on Linux
// transparent huge pages, for the 2 MiB-aligned part of ranges of at least
// 4 MiB): a 64 MiB buffer then takes 32 page faults instead of 16,384 when
// it is first written. Only a hint: the contents stay as they are, and where
// the OS has no such thing nothing happens. Call before the range is first
// written.
void AdviseLargePages(void* data, std::size_t size);

// Reserves and commits `size` bytes of zeroed read-write process memory,
// aligned to the system's allocation granularity (an anonymous mapping on
// Linux; a build for another system answers null); null when it cannot. Free with ReleasePages
// and the same size.
void* ReservePages(std::size_t size);
void ReleasePages(void* pages, std::size_t size);

}  // namespace hv

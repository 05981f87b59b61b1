// The calling thread's CPU time, for limits on work whose length the caller
// cannot count (a script spending its time inside C functions).
#pragma once

#include <cstdint>

namespace hv {

// Nanoseconds of CPU time the calling thread has used since it started;
// 0 when the system cannot say. Not wall-clock time: a thread that waits or
// is preempted does not advance it. A system call: ask it sparingly.
std::uint64_t ThreadCpuNanoseconds();

}  // namespace hv

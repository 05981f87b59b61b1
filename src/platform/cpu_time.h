// The calling thread's CPU time, for limits on work whose length the caller
// cannot count (a script spending its time inside C functions), and the
// counters a slow-frame report prints to tell CPU work from stalls.
#pragma once

#include <cstdint>

namespace hv {

// Nanoseconds of CPU time the calling thread has used since it started;
// 0 when the system cannot say. Not wall-clock time: a thread that waits or
// is preempted does not advance it. A system call: ask it sparingly.
std::uint64_t ThreadCpuNanoseconds();

struct CpuCounters {
  // The calling thread's CPU cycles in user mode when the kernel lets this
  // process count them, else its CPU time in nanoseconds; 0 when neither
  // can be read. Only differences of two reads on one thread mean anything.
  std::uint64_t cycles = 0;
  // Page faults of the process so far (minor and major); 0 when unknown.
  std::uint64_t pageFaults = 0;
};

// Fills `out` for the calling thread. The first call on a thread opens its
// cycle counter (a file descriptor held until the thread ends).
void ReadCpuCounters(CpuCounters& out);

}  // namespace hv

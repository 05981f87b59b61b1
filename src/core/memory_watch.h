// Memory watch: the start-up's memory gate, the frame loop's back-off
// decision, a memory report for the log and the error stream, a report of
// the first failed allocation, and a cheap per-thread cost sample.
// All amounts are MiB, written "MB" in messages.
//
// Linux figures: free memory is MemAvailable of /proc/meminfo; the commit
// headroom is CommitLimit - Committed_AS when the kernel enforces its commit
// limit (vm.overcommit_memory 2), otherwise MemAvailable + SwapFree; both are
// capped by the room left under the process's memory cgroup limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace hv {

struct MemoryHeadroom {
  double freeMb = 0.0;
  double commitHeadroomMb = 0.0;
};

struct ThreadCostSample {
  // The calling thread's CPU time in nanoseconds (Linux keeps no per-thread
  // cycle count; callers print it as they would cycles).
  std::uint64_t cycles = 0;
  // The process's page faults (minor and major); 0 when unreadable.
  std::uint32_t pageFaults = 0;
};

// Both 0 when the system cannot be asked.
MemoryHeadroom QueryMemoryHeadroom();
ThreadCostSample SampleThreadCost();

// Writes "memory: <message> (<size> bytes): process commit ..." to the error
// stream and then to the log at error level. Safe to call when an allocation
// has just failed: the line is built in a fixed buffer from fixed buffers.
void LogMemoryReport(const char* message, std::size_t size);

// The memory gate: true when `neededMb` fits the free memory and the commit
// headroom now, or within `seconds` one-second waits; logs the wait and its
// outcome.
bool WaitForMemory(double neededMb, int seconds);
// The same with the sampler and the one-second sleep supplied.
bool WaitForMemory(double neededMb, int seconds, const std::function<MemoryHeadroom()>& sample,
                   const std::function<void()>& sleepOneSecond);

// The frame loop's back-off question, asked every 2 s from the main thread:
// true while system memory is below `systemMinimumMb` or the GPU uses more
// than `fraction` of its device-local budget. Re-evaluates at most every 2 s
// and reports at most every 30 s.
bool MemoryBackOff(double systemMinimumMb, double deviceLocalUsedMb, double deviceLocalBudgetMb, double fraction);

// The state behind MemoryBackOff, with the clock and sampler supplied.
class MemoryBackOffState {
 public:
  bool Evaluate(double systemMinimumMb, double usedMb, double budgetMb, double fraction, std::int64_t nowNs,
                const std::function<MemoryHeadroom()>& sample);

 private:
  bool evaluated_ = false;
  std::int64_t lastEvaluationNs_ = 0;
  bool reported_ = false;
  std::int64_t lastReportNs_ = 0;
  bool answer_ = false;
};

// Installs the new-handler that reports the first failed allocation.
void InstallAllocationFailureReport();
// The new-handler: uninstalls itself, then writes the "allocation failed"
// report; the failing allocation is then tried once more.
void ReportAllocationFailure();

// The headless start's gate: HV_MEMORY_GATE MiB (default 4096; 0 or less
// turns it off), waiting up to 120 s.
inline constexpr int kMemoryGateExitCode = 75;
inline constexpr std::string_view kMemoryGateExitReason = "not enough free memory to start";
inline constexpr int kMemoryGateWaitSeconds = 120;

// The MiB the gate needs for a value of HV_MEMORY_GATE (null when unset): the
// decimal number that strtod reads from the start of the text ("0.5" is half
// a MiB, "1e3" is 1000); 4096 when unset. Text that does not begin with a
// number reads as 0. The gate is off for 0 or less (and for "nan").
double MemoryGateNeedMb(const char* hvMemoryGate);
// Applies the gate: the exit code (75) when the start must end, empty when it
// may go on. `wait` is WaitForMemory's shape.
std::optional<int> ApplyMemoryGate(const char* hvMemoryGate, const std::function<bool(double, int)>& wait);
// The same with the environment and the real wait.
std::optional<int> ApplyMemoryGate();

// Pieces of the Linux query, for tests.
struct SystemMemoryFigures {
  std::uint64_t memAvailable = 0;  // bytes
  std::uint64_t swapFree = 0;
  std::uint64_t commitLimit = 0;
  std::uint64_t committedAs = 0;
};
// Reads the four figures from /proc/meminfo text; empty when MemAvailable is
// missing.
std::optional<SystemMemoryFigures> ParseMemInfo(std::string_view text);
// Room under a cgroup memory limit from the limit and usage files' texts
// ("max" or a byte count); empty when there is no limit.
std::optional<std::uint64_t> CgroupRoom(std::string_view limitText, std::string_view usageText);
MemoryHeadroom HeadroomFrom(const SystemMemoryFigures& figures, bool strictOvercommit,
                            std::optional<std::uint64_t> cgroupRoomBytes);

}  // namespace hv

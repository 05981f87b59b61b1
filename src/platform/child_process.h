// Starting child programs: detached, polled, or waited for with the output
// written to a file. Programs are started from a path and an argument
// vector (never through a shell), so no argument can change what runs.
// Children inherit the environment and only descriptors 0-2. None of these
// helpers logs or throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// The result of a waited-for run. A run that never started has all three
// flags false and exit code -1.
struct ProcessRunResult {
  bool started = false;
  bool timedOut = false;
  bool cancelled = false;
  std::int32_t exitCode = -1;
};

// One started child that the owner polls until it ends. The destructor lets
// a child that still runs go on (it is reaped in the background).
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program unless this object already holds one; true when it
  // started. An empty working folder keeps the current one.
  bool Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::filesystem::path& workingFolder);
  // True while the child runs. Once it has ended: stores its exit code (1
  // when it did not exit normally, e.g. was killed by a signal) when
  // `exitCode` is given, forgets the child and returns false. False at once
  // when no child is held.
  bool Poll(int* exitCode);
  bool Holds() const { return pid_ > 0; }

 private:
  int pid_ = -1;
};

// Starts the program in a session of its own and lets it run on; true when
// it started.
bool StartDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& workingFolder);

// StartDetachedProcess for a program that runs with raised rights (effective
// user 0) and must not hand them on: the child leaves its supplementary
// groups and takes the real group and user ids (real, effective and saved)
// before it runs the program, so the program runs as the user who started
// this one. When the real user is root as well there is no lower identity
// and the program runs as root. False when it did not start, also when the
// ids could not be given up: the program never runs with more rights than
// asked.
bool StartDetachedProcessAsRealUser(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                    const std::filesystem::path& workingFolder);

// Whether a process with this id exists and has not ended (a process of
// another user counts as running).
bool IsProcessRunning(std::uint32_t processId);

// When the process with this id started, in the system's clock ticks since
// boot (the 22nd field of /proc/<id>/stat): with the id it names one process
// for as long as the system runs, where the id alone may be reused. 0 when
// there is no such process or it cannot be read.
std::uint64_t ProcessStartTime(std::uint32_t processId);

// Runs the program with standard input from /dev/null and standard output
// and error written to `outputFile` (created anew; it exists, empty, even
// when the program cannot be started), at a lower priority, and waits for
// it. The child and its process group are ended when `stop` (may be null) is
// set or `timeLimitMs` passes; the result then says cancelled or timed out,
// with exit code 1. Never returns while the child still runs.
ProcessRunResult RunProcessToFile(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  const std::filesystem::path& workingFolder,
                                  const std::filesystem::path& outputFile, const std::atomic<bool>* stop,
                                  std::uint64_t timeLimitMs);

// RunProcessToFile onto a descriptor open for writing that the caller made
// (and still owns): standard output and error go there. Not started when
// `outputFd` is negative.
ProcessRunResult RunProcessOnto(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                const std::filesystem::path& workingFolder, int outputFd,
                                const std::atomic<bool>* stop, std::uint64_t timeLimitMs);

// Waits for the child `pid` (started by this process) to end, but only until
// `stop` (may be null) is set or `timeLimitMs` passes; then the child and,
// when it leads one, its process group are ended with SIGKILL. Either way the
// child has been collected on return and `waitStatus` holds its wait status
// (as waitpid gives it). True when it ended by itself. For callers that start
// a child in a way RunProcessToFile does not cover.
bool WaitForChild(int pid, const std::atomic<bool>* stop, std::uint64_t timeLimitMs, int* waitStatus);

// Starts the program in a process group of its own with standard input from
// /dev/null and standard output and error onto `outputFd`, which stays open
// for the caller (whose copy it remains); an empty working folder keeps the
// current one. Returns the child's pid, or -1 when it could not be started.
// The caller collects it: WaitForChildFor, KillChildGroup.
int StartProcessOnto(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& workingFolder, int outputFd);

// Waits up to `ms` for the child `pid` to end. True once it has ended and
// been collected, with its exit code in `exitCode` (1 when it did not exit
// normally, e.g. was killed by a signal, or its state cannot be read).
bool WaitForChildFor(int pid, int ms, int* exitCode);

// Sends SIGKILL to the child `pid` and its process group and waits up to `ms`
// for it to end; true when it was collected. A child that outlives the wait
// is collected in the background.
bool KillChildGroup(int pid, int ms);

// Waits until the process `processId` (any process, not only a child) has
// ended, for at most `limit`. False only when it still runs at the limit. A
// process that cannot be opened (gone already, id 0, no pidfd support) or a
// wait that fails counts as ended: true. `now` replaces the steady clock that
// measures the limit (tests); empty for the real one. The wait polls in
// slices of at most 250 ms.
bool WaitForProcessEnd(std::uint32_t processId, std::chrono::milliseconds limit,
                       const std::function<std::chrono::steady_clock::time_point()>& now = {});

// The system's error code for a start refused by the user at a rights prompt.
inline constexpr int kElevationRefused = 1223;

// Starts `program` with raised rights through the system's rights prompt,
// with `parameters` as its command-line text and `workingFolder` as its
// folder, and keeps no handle. This system has no prompt that raises a
// process's rights: it always fails, with ENOSYS in `errorCode` and "raising
// a process's rights is not available on this system" in `reason` (either
// may be null).
bool StartElevatedProcess(const std::filesystem::path& program, std::string_view parameters,
                          const std::filesystem::path& workingFolder, int* errorCode, std::string* reason);

// Whether StartElevatedProcess can raise a process's rights here: true where
// the system has a rights prompt (Windows), false on this system.
bool CanRaiseProcessRights();

// An argument quoted for a Windows-style command line, the rule that the C
// runtime's command-line parser undoes: unchanged when non-empty and free of
// space, tab, LF, VT and double quotes; otherwise in double quotes with
// backslashes doubled before a quote or the end. For building and showing
// command lines meant for that parser.
std::string QuoteArgument(std::string_view argument);

}  // namespace hv

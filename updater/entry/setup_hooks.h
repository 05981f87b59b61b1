// The setup hooks: how all setup code of the updater program (installation,
// uninstallation, update, payload checks, downloads, self-test) reports to
// whoever drives it, without knowing whether that is a window or a scripted
// run. Three process-wide hooks, each empty at start and set by the mode that
// runs, before any setup code or worker thread starts; they stay until the
// process ends:
//   LogHook       a status line for the user (UTF-8)
//   CancelHook    whether the user asked to cancel
//   ProgressHook  done and total units of the running step
// Hook bodies run on whichever thread runs the setup code, so they only post
// to a window's queue or touch atomics; they never wait for a window thread.
//
// The progress counters ProgressDone and ProgressTotal belong to the running
// step and are written only by the thread that runs it (other threads may
// read them). Every writer goes through the three helpers below, so done
// never goes back nor past the total and the hook hears of every change
// exactly once.
//
// ProgressTrace records the progress reports of a run without a window, so a
// scripted run's result can say whether its progress display was sound.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>

namespace hv::setup {

using LogFunction = std::function<void(const std::string& line)>;
using CancelFunction = std::function<bool()>;
using ProgressFunction = std::function<void(std::uint64_t done, std::uint64_t total)>;

extern LogFunction LogHook;
extern CancelFunction CancelHook;
extern ProgressFunction ProgressHook;

// Calls a hook when it is set: a status line, and whether to cancel (false
// without a hook).
void ReportStatus(const std::string& line);
bool ShouldCancel();

extern std::atomic<std::uint64_t> ProgressDone;
extern std::atomic<std::uint64_t> ProgressTotal;

// Starts a step of `total` units: the total set, done 0. Reports nothing; the
// step's first report comes with its first progress.
void BeginProgress(std::uint64_t total);
// `units` more are done: done rises by them, at most to the total. A sum that
// would pass 2^64 - 1 leaves done as it was.
void AdvanceProgress(std::uint64_t units);
// Done is at least `value`: done rises to it, at most to the total, and never
// falls.
void RaiseProgress(std::uint64_t value);
// Both call ProgressHook with (done, total) when done changed, else nothing.

// Thousandths of the total that `done` stands at: 0 for a total of 0,
// otherwise done × 1000 / total rounded down (computed without overflow;
// above 1000 when done is above the total).
std::uint64_t Permille(std::uint64_t done, std::uint64_t total);

// The progress reports of a run without a window. No lock: only the progress
// hook of such a run writes it, and it is read after the run's work ended.
struct ProgressTrace {
  static constexpr std::size_t kPositions = 1001;  // thousandths 0 to 1000

  std::uint64_t events = 0;     // reports recorded
  std::uint64_t lastDone = 0;   // of the latest report
  std::uint64_t lastTotal = 0;  // of the latest report
  bool monotonic = true;        // false for good once a report went back or changed the total
  std::bitset<kPositions> seen;  // thousandth k was shown by some report

  // One report: counted; monotonic cleared when an earlier report had a
  // larger done or another total; with a total above 0 the report's
  // thousandth marked. A done above the total marks nothing.
  void Record(std::uint64_t done, std::uint64_t total);

  // One line, no line end:
  //   "progress events <E> monotonic <yes|no> distinct <D> last <P>% (<lastDone>/<lastTotal> bytes)"
  // D the marked positions, P lastDone * 100 / lastTotal rounded down (0
  // for a total of 0). The end of a windowless install's result file.
  std::string Summary() const;
};

// The process's trace, at its start values until the first report.
ProgressTrace& TheProgressTrace();

}  // namespace hv::setup

/*
 * Carries status, cancel requests and progress from the setup code to the installed hooks.
 * AdvanceProgress and RaiseProgress cap their value at the total and pass it to SetDone, which
 * stores it and reports. ProgressTrace condenses such reports into one line.
 */
#include "updater/entry/setup_hooks.h"

#include <limits>
#include <string>

namespace hv::setup {

LogFunction LogHook;
CancelFunction CancelHook;
ProgressFunction ProgressHook;

std::atomic<std::uint64_t> ProgressDone{0};
std::atomic<std::uint64_t> ProgressTotal{0};

void ReportStatus(const std::string& line) {
  if (LogHook) LogHook(line);
}

bool ShouldCancel() { return CancelHook && CancelHook(); }

namespace {

// Moves done to `next` when that is a rise, and tells the hook.
void SetDone(std::uint64_t next) {
  // Load and store are separate steps, which is sound only with a single writing thread. The store
  // precedes the hook, so a hook that reads ProgressDone sees the new value.
  const std::uint64_t done = ProgressDone.load();
  if (next <= done) return;
  ProgressDone.store(next);
  if (ProgressHook) ProgressHook(next, ProgressTotal.load());
}

}  // namespace

void BeginProgress(std::uint64_t total) {
  ProgressTotal.store(total);
  ProgressDone.store(0);
}

void AdvanceProgress(std::uint64_t units) {
  const std::uint64_t done = ProgressDone.load();
  // Tested by subtraction because done + units itself could wrap round to a small number.
  if (units > std::numeric_limits<std::uint64_t>::max() - done) return;
  const std::uint64_t total = ProgressTotal.load();
  // With done 90 of 100, 30 more units give 100; a further call changes nothing and reports
  // nothing.
  SetDone(done + units < total ? done + units : total);
}

void RaiseProgress(std::uint64_t value) {
  const std::uint64_t total = ProgressTotal.load();
  SetDone(value < total ? value : total);
}

std::uint64_t Permille(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  // 128 bits: done × 1000 passes 64 bits from about 18 petabytes on.
  const unsigned __int128 permille = static_cast<unsigned __int128>(done) * 1000u / total;
  return permille > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                              : static_cast<std::uint64_t>(permille);
}

void ProgressTrace::Record(std::uint64_t done, std::uint64_t total) {
  // The first report is exempt, since its total would otherwise be compared with the initial 0.
  if (events != 0 && (done < lastDone || total != lastTotal)) monotonic = false;
  ++events;
  lastDone = done;
  lastTotal = total;
  if (total == 0) return;
  const std::uint64_t position = Permille(done, total);
  // The bound matters because bitset::set throws for a position outside the set.
  if (position < kPositions) seen.set(position);
}

std::string ProgressTrace::Summary() const {
  // Rounding down means 999 of 1000 shows as 99%, so 100% appears only once done reaches the
  // total.
  const std::uint64_t percent =
      lastTotal == 0 ? 0
                     : static_cast<std::uint64_t>(static_cast<unsigned __int128>(lastDone) * 100 / lastTotal);
  return "progress events " + std::to_string(events) + " monotonic " + (monotonic ? "yes" : "no") + " distinct " +
         std::to_string(seen.count()) + " last " + std::to_string(percent) + "% (" + std::to_string(lastDone) + "/" +
         std::to_string(lastTotal) + " bytes)";
}

ProgressTrace& TheProgressTrace() {
  static ProgressTrace trace;
  return trace;
}

}  // namespace hv::setup

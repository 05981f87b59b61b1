/*
 * Keeps the main thread's id and an exit-line flag in process-wide atomics. RecordExit, which the
 * atexit hook also calls, goes through TakeExitLine, whose atomic exchange lets a single caller
 * win.
 */
#include "core/process.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/log.h"

namespace hv {
namespace {

std::atomic<bool> g_exitRecorded{false};
// The default id matches no running thread, so OnMainThread is false until RememberMainThread has
// run.
std::atomic<std::thread::id> g_mainThread{};

void ExitHook() { RecordExit(-1, kUnrecordedExitReason); }

}  // namespace

std::string_view VersionText() { return "1.1.3"; }

std::string_view PlatformName() {
#if defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

void RememberMainThread() { g_mainThread.store(std::this_thread::get_id()); }

bool OnMainThread() { return g_mainThread.load() == std::this_thread::get_id(); }

void RecordExit(int code, std::string_view reason) {
  if (!TakeExitLine()) return;
  LogInfo("exit: code {} ({})", code, reason);
}

// Turns true when the line is taken, just before RecordExit logs it.
bool ExitRecorded() { return g_exitRecorded.load(); }

bool TakeExitLine() { return !g_exitRecorded.exchange(true); }

void InstallExitLineHook() {
  static const bool installed = (std::atexit(ExitHook), true);
  (void)installed;
}

}  // namespace hv

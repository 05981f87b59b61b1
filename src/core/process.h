// Process-wide bookkeeping that many layers share: the main thread's id, the
// one exit line of the process, and the program's version and platform texts.
#pragma once

#include <string_view>

namespace hv {

// The port's version text, "1.1.3".
std::string_view VersionText();
// The platform the program was built for ("linux" here).
std::string_view PlatformName();

// Stores the calling thread as the main thread. Called first thing by the start-up.
void RememberMainThread();
// The calling thread is the one RememberMainThread stored.
bool OnMainThread();

// Writes "exit: code {} ({})" at level info the first time it is called in the
// process; later calls (from any thread) write nothing.
void RecordExit(int code, std::string_view reason);
// The exit line has been written.
bool ExitRecorded();
// Takes the right to write the exit line: true for the first caller in the
// process (by RecordExit or this), false for every later one. The signal
// handlers take it and then write the line without the log mutex.
// Async-signal-safe.
bool TakeExitLine();

// The reason of the exit line the process-exit hook writes (code -1) when
// the process ends by exit() without an exit line of its own: every end of
// the game records its own reason, so this one means an exit() from a
// library or a driver.
inline constexpr std::string_view kUnrecordedExitReason = "exit without a recorded code";

// Installs a process-exit hook that writes code -1 with "exit without a
// recorded code" when no exit line was written. Idempotent.
void InstallExitLineHook();

}  // namespace hv

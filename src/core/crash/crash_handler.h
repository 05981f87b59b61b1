// The crash handler: from its install on, every crash and every failure of
// the runtime leaves a minidump beside hv.log and an error line naming it,
// and the end of the process is recorded by one exit line (RecordExit in
// core/process.h; the handlers here write it on the crash paths).
//
// What is caught, and how each ends:
//   SIGSEGV, SIGBUS, SIGFPE, SIGILL  "crash: unhandled exception 0x<signal> at
//       <fault address> (<name>), dump <path>", exit line 128 + signal
//       ("crash"), then the signal again with its default action. The
//       handlers run on a 256 KiB alternate stack (ReserveCrashStack, and
//       every thread started with hv::StartThread), so a stack overflow is
//       caught too.
//   SIGABRT          "crash: abort(), dump ...", exit line 3 ("abort"), _exit(3)
//   std::terminate   "terminate: ..." and "crash: std::terminate (C++ <type>:
//       <what>), dump ...", exit line 3 ("terminate"), for a std::bad_alloc
//       the out-of-memory box (out_of_memory.h), _exit(3)
//   a pure virtual call  "crash: pure virtual function call, dump ...", exit
//       line 3 ("pure virtual call"), _exit(3)
//   SIGINT, SIGQUIT, SIGHUP, SIGTERM  "exit: console control event <n>
//       (<name>)" (warn), exit line 128 + signal ("console control event"),
//       then the default action
//   exit() without an exit line  exit line -1 ("exit without a recorded code")
//
// Only the first crash dump of a process is written; a later crash logs its
// message with "(dump already written)". A crash on another thread while the
// first is being reported logs that line, waits until the first's dump and
// line are written (at most 10 s) and then leaves the end of the process,
// and its exit line, to the first. The handlers run on the alternate signal stack that every
// thread started through the platform layer has (platform/threads.h). Dump names are
// "hv-crash-<build>-YYYYMMDD-HHMMSS[-hang].dmp" in local time; a second dump
// of one kind in the same second replaces the first. When another process
// (a second copy of the game) has the name already, its file is left alone
// and the dump takes "hv-crash-<build>-YYYYMMDD-HHMMSS-<pid>[-hang].dmp". The
// dump layout is in minidump.h and docs/formats.md.
//
// Threads: any thread may crash; SetCrashThirdParty is meant for one thread
// at a time (the start guard and the frame loop, both on the main thread).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hv {

// Installs every handler (once; later calls do nothing) with the folder of
// hv.log ("" = the working folder) and the build text ("" = "dev"), and logs
// "crash reporting: build {}, dumps to {}". Call it on the main thread after
// the log is open and before SDL is started (SDL keeps handlers it finds).
void InstallCrashHandler(const std::filesystem::path& dumpFolder, std::string_view build);

// Writes the crash dump of the calling thread, once per process, and logs
// "crash: {message}, dump {path}" (or "not written"), then the third party
// text if one is set. A second call logs "crash: {message} (dump already
// written)" and returns an empty path, as does a call before the install.
// Call it only on the way out of the process: a crash on another thread
// meanwhile waits for this caller to end it.
std::filesystem::path WriteCrashDump(std::string_view message);

// Writes a dump of the main thread named "...-hang.dmp" (not limited to one)
// and logs "hang: {reason}, dump {path}" (warn) or "... dump not written".
// From another thread the main thread's registers are fetched by a signal;
// when it does not answer within 2 s the dump has no registers.
std::filesystem::path WriteHangDump(std::string_view reason);

// Puts the crash signal handlers back when another library replaced them and
// logs "crash reporting: the unhandled exception filter was replaced during
// {phase} (by <module path>|removed); the game's is set again" (warn).
void CheckCrashFilter(std::string_view phase);

// Publishes the latest third party tool text for the crash line "crash: third
// party: {}" (cut to 511 bytes). After a crash dump has begun it changes
// nothing, so the crash line never reads a text being written.
void SetCrashThirdParty(std::string_view text);

// Reads the local time zone's offset from UTC again (TZ, or the system's
// zone when it changed) for the names of crash dumps: the crash handlers
// cannot read it themselves (localtime_r is not async-signal-safe), so they
// use the latest reading, the install's until the first call. Hang dumps
// read the local time themselves. Call it from an ordinary thread now and
// then (the frame upkeep does, once a minute), so that a change of daylight
// saving time or of the zone during a session reaches the names.
void RefreshCrashTimeZone();

// The dump folder and the build as installed (empty and "dev" before).
std::filesystem::path CrashDumpFolder();
std::string CrashBuild();

// Gives the calling thread a 256 KiB alternate signal stack, so that the
// crash handler can run after a stack overflow (hv::ReserveSignalStack; the
// threads started with hv::StartThread have one already). Once per thread;
// the memory is kept for the life of the process.
void ReserveCrashStack();

// For the crash tests only: a function the first crash dump calls after it
// has claimed the dump and before it writes anything (null: none). It runs
// inside a signal handler: async-signal-safe calls only.
void SetCrashDumpStartHookForTesting(void (*hook)());

}  // namespace hv

// Log copies beside crash dumps. A crashed run leaves its dump beside hv.log,
// but the next start moves that log to hv-previous.log and the start after it
// loses it. So before the move, the start-up copies the old log next to each
// dump that the log names, as the dump's crash log "<dump stem>.log" -- the
// log that the crash report of that dump carries. A copy of the game started
// while another held hv.log's lock logged to "hv-<pid>.log" in the same
// folder: those logs are looked at the same way, after hv.log.
//
// A dump gets a copy when it has no crash log yet, its file name occurs in the
// last 4 MiB of the log, and it was written no later than 60 s after the log's
// last write (a later dump belongs to a later run). The copy holds the whole
// log that names it. An existing crash log is never replaced, not even by a
// copy that races with another writer: the copy creates its file exclusively.
//
// Threads: the copy runs on the main thread at start, before the log opens;
// the lookup of a dump's log keeps no state and runs on any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace hv {

// Copies the log at `logPath` beside the dumps of its folder ("." when the
// path names no folder) as described above. Every failure only means that no
// copy is made; nothing is reported or logged (the log is not open yet).
void CopyLogToCrashDumps(const std::filesystem::path& logPath);

// The log that `dump` belongs to by the rules above: `logPath` or one of the
// "hv-<digits>.log" of its folder; nothing when none names it.
std::optional<std::filesystem::path> LogOfCrashDump(const std::filesystem::path& logPath,
                                                    const std::filesystem::path& dump);

// Copies `from` to the new file `to`; false when `to` exists already (it is
// left as it is) or the copy fails (then the partial file is removed again).
bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace hv

// The player's log report: from the settings pages the player sends the
// running game's hv.log, with the newest crash dump and its crash log when
// the dump folder holds one, to the crash-report service at any time. The
// report is one envelope of the service's ingestion protocol, posted to its
// envelope endpoint on a thread of its own; one attempt, no marker, no retry.
//
// The envelope (every header line and every payload ends with one LF, an
// empty payload too; each "length" is its payload's byte count):
//   {"event_id":"<id>"}
//   {"type":"event","length":N}                     the event (LogReportEvent)
//   {"type":"attachment","length":N,"filename":"hv.log","content_type":"text/plain"}
//                                                   the last 4 MiB of hv.log
//   with a dump in the folder, the newest by the date-time stamp in its name:
//   {"type":"attachment","length":N,"filename":"<dump name>","attachment_type":"event.minidump"}
//                                                   the whole dump (left out above 64 MiB)
//   {"type":"attachment","length":N,"filename":"crash-hv.log","content_type":"text/plain"}
//                                                   the last 4 MiB of its crash log, when it exists;
//                                                   without one, of the other log that names the
//                                                   dump (LogOfCrashDump), unless that is this
//                                                   run's own log
//
// Threads: SendLogReport and LogReportStatus run on the main thread (the
// settings page); each report runs on a detached thread that owns its inputs.
// The state is one process-wide atomic; a report starts only when none is
// being sent, so at most one report thread runs at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "update/net/get_post.h"
#include "update/report/report_service.h"

namespace hv {

enum class LogReportState : std::uint32_t {
  kNotStarted = 0,  // no report started in this run
  kSending = 1,
  kSent = 2,        // the last report was accepted
  kFailed = 3,      // the last report failed
};

// The post of the envelope; tests inject their own.
using LogReportPost = net::Response (*)(const std::string& url, const std::string& content_type,
                                        const std::string& body, std::int32_t timeout_ms);

// What the report uses from outside; the defaults are the real ones.
struct LogReportHooks {
  CrashReportService service = BuildCrashReportService();
  // Runs the report; empty: on a detached standard thread. May throw as
  // std::thread's constructor does.
  std::function<void(std::function<void()> report)> startReport;
  LogReportPost post = nullptr;  // null: net::Post
};

// Starts a report of the log at `logPath` with the newest dump of
// `dumpFolder` ("." when empty) unless one is being sent, and returns at
// once. Logs "log report: sending hv.log[ and the newest crash dump] to the
// developer". When the report's thread cannot start, logs "log report: not
// sent (<reason>)" and the state becomes kFailed.
void SendLogReport(const std::filesystem::path& logPath, const std::filesystem::path& dumpFolder,
                   const std::string& version, const LogReportHooks& hooks = {});

// The current state.
LogReportState LogReportStatus();

// The text key of the settings page's value for a state: "pc_send_log_value",
// "pc_send_log_sending", "pc_send_log_sent" or "pc_send_log_failed".
std::string_view LogReportValueKey(LogReportState state);

// The inputs of one report, owned by its thread.
struct LogReportRecord {
  std::filesystem::path logPath;
  std::filesystem::path dumpFolder;
  std::string version;
  CrashReportService service;
  LogReportPost post = nullptr;  // null: net::Post
};

// The body of the report thread: builds the envelope, posts it and logs
// "log report: sent (<event id>)" (state kSent) or "log report: not sent
// (<status, or no answer>)" (state kFailed). Nothing is thrown: an exception
// on the way (memory runs short for a large dump) is logged as the reason of
// "log report: not sent (<reason>)" and the state becomes kFailed.
void RunLogReport(const LogReportRecord& record);

// A new event id: 32 lower-case hexadecimal digits from a 64-bit Mersenne
// Twister seeded with the high-resolution clock and the system's random
// source.
std::string NewLogReportEventId();

// The event: a compact JSON object with "event_id", "level" "info", "logger"
// "hv-port", "message", "release" "hv-port@<version>", "tags" ("report"
// "player", "os", and "third_party" with a third party text) and, with a
// third party text, "extra".
std::string LogReportEvent(std::string_view eventId, std::string_view version, std::string_view thirdParty);

// The envelope of a report with this event id, reading hv.log, the dump
// folder and the newest dump's files as they are now.
std::string LogReportEnvelope(std::string_view eventId, const std::filesystem::path& logPath,
                              const std::filesystem::path& dumpFolder, std::string_view version);

// The dump with the latest date-time stamp in its name; among equal stamps
// the last one. `dumps` must not be empty.
std::filesystem::path NewestCrashDump(const std::vector<std::filesystem::path>& dumps);

}  // namespace hv

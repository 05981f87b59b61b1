#include "update/report/log_report.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/process.h"
#include "platform/files.h"
#include "update/net/get_post.h"
#include "update/report/log_copies.h"
#include "update/report/report_files.h"
#include "update/report/report_form.h"
#include "platform/threads.h"

namespace hv {
namespace {

constexpr std::uint64_t kLogLimit = 4194304;    // 4 MiB
constexpr std::uint64_t kDumpLimit = 67108864;  // 64 MiB
constexpr std::int32_t kPostTimeoutMs = 60000;

std::atomic<std::uint32_t> g_state{static_cast<std::uint32_t>(LogReportState::kNotStarted)};

void SetState(LogReportState state) { g_state.store(static_cast<std::uint32_t>(state)); }

void AppendItem(std::string& envelope, std::string_view header, std::string_view payload) {
  envelope += header;
  envelope += '\n';
  envelope += payload;
  envelope += '\n';
}

// Builds the envelope, posts it and sets the state from the answer.
void SendEnvelope(const LogReportRecord& record) {
  if (!IsConfigured(record.service)) {
    LogWarn("log report: not sent ({})", "this build has no crash-report service");
    SetState(LogReportState::kFailed);
    return;
  }
  const std::string eventId = NewLogReportEventId();
  const std::string envelope = LogReportEnvelope(eventId, record.logPath, record.dumpFolder, record.version);
  const LogReportPost post = record.post != nullptr ? record.post : net::Post;
  const net::Response response =
      post(EnvelopeEndpoint(record.service), "application/x-sentry-envelope", envelope, kPostTimeoutMs);
  if (response.ok && response.status >= 200 && response.status <= 299) {
    LogInfo("log report: sent ({})", eventId);
    SetState(LogReportState::kSent);
    return;
  }
  const std::string reason = response.ok ? std::to_string(response.status) : std::string("no answer");
  LogWarn("log report: not sent ({})", reason);
  SetState(LogReportState::kFailed);
}

}  // namespace

LogReportState LogReportStatus() { return static_cast<LogReportState>(g_state.load()); }

std::string_view LogReportValueKey(LogReportState state) {
  switch (state) {
    case LogReportState::kSending: return "pc_send_log_sending";
    case LogReportState::kSent: return "pc_send_log_sent";
    case LogReportState::kFailed: return "pc_send_log_failed";
    case LogReportState::kNotStarted: break;
  }
  return "pc_send_log_value";
}

std::string NewLogReportEventId() {
  std::uint32_t entropy = 0;
  try {
    entropy = std::random_device{}();
  } catch (const std::exception&) {
    // No random source: the clock alone seeds the id.
  }
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::high_resolution_clock::now().time_since_epoch());
  std::mt19937_64 random(static_cast<std::uint64_t>(now.count()) ^ entropy);
  const std::uint64_t high = random();
  const std::uint64_t low = random();
  return fmt::format("{:016x}{:016x}", high, low);
}

std::string LogReportEvent(std::string_view eventId, std::string_view version, std::string_view thirdParty) {
  std::string event = "{\"event_id\":\"";
  event += eventId;
  event +=
      "\",\"level\":\"info\",\"logger\":\"hv-port\",\"message\":{\"formatted\":\"hv.log sent by the player\"},"
      "\"release\":\"hv-port@";
  event += JsonEscape(version);
  event += "\",\"tags\":{\"report\":\"player\",\"os\":\"";
  event += JsonEscape(PlatformName());
  event += '"';
  event += ThirdPartyTag(thirdParty);
  event += '}';
  event += ReportExtra(thirdParty);
  event += '}';
  return event;
}

std::filesystem::path NewestCrashDump(const std::vector<std::filesystem::path>& dumps) {
  std::size_t newest = 0;
  std::string newestStamp;
  for (std::size_t i = 0; i < dumps.size(); ++i) {
    const std::string name = PathUtf8(dumps[i].filename());
    std::string stamp(StampOfDumpName(name));
    if (i == 0 || stamp >= newestStamp) {
      newest = i;
      newestStamp = std::move(stamp);
    }
  }
  return dumps.at(newest);
}

std::string LogReportEnvelope(std::string_view eventId, const std::filesystem::path& logPath,
                              const std::filesystem::path& dumpFolder, std::string_view version) {
  const std::string thirdParty = LastThirdPartyLine(ReadFileLimited(logPath, kLogLimit).value_or(std::string()));
  const std::string event = LogReportEvent(eventId, version, thirdParty);
  std::string envelope;
  envelope += fmt::format("{{\"event_id\":\"{}\"}}\n", eventId);
  AppendItem(envelope, fmt::format("{{\"type\":\"event\",\"length\":{}}}", event.size()), event);
  // Read again: the item holds what the log holds now.
  const std::string log = ReadFileLimited(logPath, kLogLimit).value_or(std::string());
  AppendItem(envelope,
             fmt::format("{{\"type\":\"attachment\",\"length\":{},\"filename\":\"hv.log\","
                         "\"content_type\":\"text/plain\"}}",
                         log.size()),
             log);
  const std::vector<std::filesystem::path> dumps = ListCrashDumps(dumpFolder);
  if (dumps.empty()) return envelope;
  const std::filesystem::path dump = NewestCrashDump(dumps);
  if (const std::optional<std::string> data = ReadFileLimited(dump, kDumpLimit)) {
    AppendItem(envelope,
               fmt::format("{{\"type\":\"attachment\",\"length\":{},\"filename\":\"{}\","
                           "\"attachment_type\":\"event.minidump\"}}",
                           data->size(), JsonEscape(PathUtf8(dump.filename()))),
               *data);
  }
  // The copy made at a start, else the log that names the dump: a second
  // copy of the game that crashed while this one runs has had no start since
  // to copy its log. This run's own log is the hv.log item already.
  std::filesystem::path crashLog = CrashLogOf(dump);
  std::error_code error;
  if (!std::filesystem::exists(crashLog, error)) {
    const std::optional<std::filesystem::path> named = LogOfCrashDump(dumpFolder / "hv.log", dump);
    if (named && !std::filesystem::equivalent(*named, logPath, error)) crashLog = *named;
  }
  if (std::filesystem::exists(crashLog, error)) {
    const std::string text = ReadFileLimited(crashLog, kLogLimit).value_or(std::string());
    AppendItem(envelope,
               fmt::format("{{\"type\":\"attachment\",\"length\":{},\"filename\":\"crash-hv.log\","
                           "\"content_type\":\"text/plain\"}}",
                           text.size()),
               text);
  }
  return envelope;
}

void RunLogReport(const LogReportRecord& record) {
  // This is the body of a detached thread: an exception leaving it would end
  // the game, and one that skipped the state would leave the settings page at
  // "sending" for good. A dump of up to 64 MiB is held at least twice over
  // (read, then copied into the envelope), so memory can run short for it.
  try {
    SendEnvelope(record);
  } catch (const std::exception& e) {
    LogWarn("log report: not sent ({})", std::string_view(e.what()));
    SetState(LogReportState::kFailed);
  } catch (...) {
    LogWarn("log report: not sent ({})", "unknown exception");
    SetState(LogReportState::kFailed);
  }
}

void SendLogReport(const std::filesystem::path& logPath, const std::filesystem::path& dumpFolder,
                   const std::string& version, const LogReportHooks& hooks) {
  if (g_state.exchange(static_cast<std::uint32_t>(LogReportState::kSending)) ==
      static_cast<std::uint32_t>(LogReportState::kSending)) {
    return;  // the report in flight goes on
  }
  const std::filesystem::path folder = dumpFolder.empty() ? std::filesystem::path(".") : dumpFolder;
  LogInfo("log report: sending hv.log{} to the developer",
          ListCrashDumps(folder).empty() ? "" : " and the newest crash dump");
  auto record =
      std::make_shared<const LogReportRecord>(LogReportRecord{logPath, folder, version, hooks.service, hooks.post});
  std::function<void()> report = [record] { RunLogReport(*record); };
  try {
    if (hooks.startReport) {
      hooks.startReport(std::move(report));
    } else {
      StartThread(std::move(report)).detach();
    }
  } catch (const std::exception& e) {
    // Without this the page would show "sending" for the rest of the run and
    // refuse every later report.
    LogWarn("log report: not sent ({})", std::string_view(e.what()));
    SetState(LogReportState::kFailed);
  }
}

}  // namespace hv

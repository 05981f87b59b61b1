#include "update/report/crash_reports.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/process.h"
#include "platform/files.h"
#include "update/net/get_post.h"
#include "update/report/report_files.h"
#include "update/report/report_form.h"
#include "platform/threads.h"

namespace hv {
namespace {

constexpr std::size_t kDumpsPerStart = 3;
constexpr std::uint64_t kDumpLimit = 268435456;  // 256 MiB
constexpr std::uint64_t kLogLimit = 4194304;     // 4 MiB
constexpr std::int32_t kUploadTimeoutMs = 60000;

constexpr char kTitle[] = "Halvane crash report";
constexpr char kQuestion[] =
    "Halvane closed unexpectedly last time.\n\nSend the crash report to the upstream Halvane developer (Tavrel)? "
    "It holds the crash dump (the game's memory state when it stopped) and hv.log (the game's log: settings, GPU "
    "and what happened). Nothing else is sent.";

std::optional<int> Ask(const CrashReportBox& box) {
  const std::uint32_t flags = sdl::kMessageBoxInformation | sdl::kMessageBoxButtonsLeftToRight;
  const std::vector<sdl::MessageBoxButton> buttons = {
      {sdl::kButtonReturnDefault, kCrashReportSend, "Send"},
      {0, kCrashReportAlwaysSend, "Always send"},
      {sdl::kButtonEscapeDefault, kCrashReportDontSend, "Don't send"},
  };
  if (box) return box(flags, kTitle, kQuestion, buttons);
  return sdl::ShowMessageBox(flags, kTitle, kQuestion, buttons);
}

void LogNotSent(const std::filesystem::path& dump, std::string_view reason) {
  LogWarn("crash report: {} not sent ({}), tried again at the next start", PathUtf8(dump.filename()), reason);
}

void UploadOne(const std::filesystem::path& dump, const std::string& uploaderVersion, const std::string& endpoint,
               CrashReportPost post) {
  std::optional<std::string> data = ReadFileLimited(dump, kDumpLimit);
  if (!data) return;  // an oversized dump was reported by the read
  const std::string name = PathUtf8(dump.filename());
  std::vector<net::FormPart> form;
  form.push_back({"upload_file_minidump", name, "application/octet-stream", std::move(*data)});

  const std::string build = BuildOfDumpName(name);
  std::string version = "unknown";
  std::string thirdParty;
  const std::filesystem::path log = CrashLogOf(dump);
  std::error_code error;
  if (std::filesystem::exists(log, error)) {
    version = CrashLogVersion(log, build, name);
    if (version != "unknown") {
      if (std::optional<std::string> text = ReadFileLimited(log, kLogLimit)) {
        thirdParty = LastThirdPartyLine(*text);
        form.push_back({"hv.log", "hv.log", "text/plain", std::move(*text)});
      }
    }
  }
  form.push_back({"sentry", "", "", CrashReportJson(version, build, uploaderVersion, PlatformName(), thirdParty)});

  const net::Response response = post(endpoint, form, kUploadTimeoutMs);
  std::string reason;
  if (!response.ok) {
    reason = "no answer";
  } else if (response.status < 200 || response.status > 299) {
    reason = std::to_string(response.status);
  }
  if (!reason.empty()) {
    LogNotSent(dump, reason);
    return;
  }
  WriteReportMarker(SentMarkerOf(dump));
  LogInfo("crash report: {} sent", name);
}

}  // namespace

void UploadCrashDumps(std::vector<std::filesystem::path> dumps, std::string uploaderVersion,
                      const CrashReportService& service, CrashReportPost post) {
  if (post == nullptr) post = net::PostMultipart;
  // This is the body of a detached thread: an exception leaving it would end
  // the game. A dump near the limit is held about three times over (read,
  // form, post body), so memory can run short for it; it stays pending.
  for (const std::filesystem::path& dump : dumps) {
    try {
      UploadOne(dump, uploaderVersion, MinidumpEndpoint(service), post);
    } catch (const std::exception& e) {
      LogNotSent(dump, e.what());
    } catch (...) {
      LogNotSent(dump, "unknown exception");
    }
  }
}

void OfferCrashReports(const std::filesystem::path& folder, std::string_view uploaderVersion, bool ask,
                       const CrashReportHooks& hooks) {
  std::vector<std::filesystem::path> pending;
  for (std::filesystem::path& dump : ListCrashDumps(folder)) {
    if (IsPendingDump(dump)) pending.push_back(std::move(dump));
  }
  if (pending.empty()) return;
  // Oldest first by the stamp in the name, not by the build before it, so
  // that the newest dumps are the ones offered.
  const auto stamp = [](const std::filesystem::path& dump) {
    return std::string(StampOfDumpName(PathUtf8(dump.filename())));
  };
  std::stable_sort(pending.begin(), pending.end(),
                   [&](const std::filesystem::path& a, const std::filesystem::path& b) { return stamp(a) < stamp(b); });
  // Every pending dump is declined with the question, the older ones too:
  // the player is not asked again about the same crashes.
  std::vector<std::filesystem::path> older;
  if (pending.size() > kDumpsPerStart) {
    older.assign(pending.begin(), pending.end() - kDumpsPerStart);
    pending.erase(pending.begin(), pending.end() - kDumpsPerStart);
  }
  if (!IsConfigured(hooks.service)) {
    LogInfo("crash report: this build has no crash-report service; {} dumps not offered", pending.size());
    return;
  }

  if (!HasAlwaysSendConsent(folder)) {
    if (!ask) return;
    const std::optional<int> answer = Ask(hooks.box);
    // No box, or one closed without a choice: no consent; asked again next time.
    if (!answer || *answer < 0) return;
    if (*answer == kCrashReportDontSend) {
      for (const std::filesystem::path& dump : older) WriteReportMarker(SkipMarkerOf(dump));
      for (const std::filesystem::path& dump : pending) WriteReportMarker(SkipMarkerOf(dump));
      LogInfo("crash report: {} declined", older.size() + pending.size());
      return;
    }
    if (*answer == kCrashReportAlwaysSend) WriteAlwaysSendConsent(folder);
  }

  LogInfo("crash report: sending {}", pending.size());
  try {
    auto upload = [dumps = std::move(pending), version = std::string(uploaderVersion), service = hooks.service,
                   post = hooks.post]() mutable {
      UploadCrashDumps(std::move(dumps), std::move(version), service, post);
    };
    if (hooks.startUpload) {
      hooks.startUpload(std::move(upload));
    } else {
      StartThread(std::move(upload)).detach();
    }
  } catch (const std::exception& e) {
    // The start-up goes on; the dumps stay pending for the next start.
    LogWarn("crash report: the upload could not start: {}", std::string_view(e.what()));
  }
}

}  // namespace hv

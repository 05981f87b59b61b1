// Crash reports at the next start: the new dumps of the dump folder are
// offered to the player once, and sent to the crash-report service only
// with their consent.
//
// OfferCrashReports takes the pending dumps (report_files.h), at most the
// newest 3 by the stamp in their names. With "always" in crash-reports.txt
// they are sent without a question; otherwise, when asking is allowed, one
// message box asks: "Send" sends them, "Always send" writes the consent and
// sends them, "Don't send" writes the ".skip" markers of every pending dump,
// the older ones too, so that the player is not asked about them again. A
// box that cannot be shown, or one closed without a choice, changes nothing:
// the same dumps are offered at the next start.
//
// The upload runs on a detached thread of its own (UploadCrashDumps), one
// multipart post per dump (report_form.h). A 2xx answer writes the dump's
// ".sent" marker; any other outcome leaves it pending. Dumps above 256 MiB
// are never cut and never sent. Nothing is deleted.
//
// Threads: OfferCrashReports runs on the main thread and blocks only for the
// question. The upload thread owns its arguments and touches only the dump
// folder's files and the log, which live until the process ends; it may
// outlive main().
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sdl.h"
#include "update/net/get_post.h"
#include "update/report/report_service.h"

namespace hv {

// The question's box: flags, title, text and buttons as sdl::ShowMessageBox
// takes them, and its answer.
using CrashReportBox = std::function<std::optional<int>(
    std::uint32_t flags, const std::string& title, const std::string& text,
    const std::vector<sdl::MessageBoxButton>& buttons)>;

// The post of one dump's form; tests inject their own.
using CrashReportPost = net::Response (*)(const std::string& url, const std::vector<net::FormPart>& parts,
                                          std::int32_t timeout_ms);

// What the offer uses from outside; the defaults are the real ones.
struct CrashReportHooks {
  CrashReportService service = BuildCrashReportService();
  CrashReportBox box;  // empty: sdl::ShowMessageBox
  // Runs the upload; empty: on a detached standard thread. May throw as
  // std::thread's constructor does.
  std::function<void(std::function<void()> upload)> startUpload;
  CrashReportPost post = nullptr;  // null: net::PostMultipart
};

// Button ids of the question.
inline constexpr int kCrashReportDontSend = 0;
inline constexpr int kCrashReportSend = 1;
inline constexpr int kCrashReportAlwaysSend = 2;

// Offers the pending dumps of `folder` (see above). `ask` false sends only
// with earlier consent and never asks. Without a configured service nothing
// is offered. A failure to start the upload is logged ("crash report: the
// upload could not start: {}") and leaves the dumps pending.
void OfferCrashReports(const std::filesystem::path& folder, std::string_view uploaderVersion, bool ask,
                       const CrashReportHooks& hooks = {});

// Sends each dump in order to the service's minidump endpoint and logs the
// outcome of each ("crash report: {} sent", "crash report: {} not sent ({}),
// tried again at the next start"). Nothing is thrown: a dump whose read or
// post throws (memory runs short for a large one) is not sent, with the
// exception's text as the reason, and the next dump goes on. A null `post`
// is net::PostMultipart.
void UploadCrashDumps(std::vector<std::filesystem::path> dumps, std::string uploaderVersion,
                      const CrashReportService& service = BuildCrashReportService(),
                      CrashReportPost post = nullptr);

}  // namespace hv

#include "updater/modes/modes.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/process.h"
#include "platform/files.h"
#include "update/net/get_post.h"
#include "update/release/download_hosts.h"
#include "updater/entry/entry.h"
#include "updater/selftest/run_self_test.h"
#include "updater/setup/install_entry.h"
#include "updater/setup/setup_integrity.h"
#include "updater/setup/setup_package.h"
#include "updater/setup/uninstall_command.h"
#include "updater/update/file_hash.h"
#include "updater/update/range_test.h"
#include "updater/win_updater/window_run.h"
#include "updater/wizard/wizard_draw.h"
#include "updater/wizard/wizard_run.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The guard of a scripted mode's result file, before the mode's work.
void RequireWritableResult(const fs::path& result) {
  if (!MayWriteResult(result)) throw std::runtime_error(kRefusedResultFile);
}

void WriteReport(const fs::path& result, const std::string& text) {
  if (!WriteResultFile(result, text)) throw std::runtime_error(kRefusedResultFile);
}

int InstallMode(const std::vector<std::string>& args, const ModeSeams& seams) {
  // No wizard window: progress goes into the windowless record and status
  // lines are dropped.
  WizardQueue.store(nullptr);
  const fs::path result = args[4];
  RequireWritableResult(result);
  const InstallOutcome outcome = seams.install ? seams.install(args[2], args[3])
                                               : Install(args[2], args[3], false, false);
  WriteReport(result, InstallReport(outcome, TheProgressTrace()));
  return kExitSuccess;
}

int CheckUpdateMode(const std::vector<std::string>& args, const ModeSeams& seams) {
  static update::Checker checker;  // its thread may outlive the wait
  const auto start = seams.startCheck ? seams.startCheck : [] { checker.Start({}, nullptr); };
  const auto done = seams.checkDone ? seams.checkDone : [] { return checker.Done(); };
  const auto newer = seams.newRelease ? seams.newRelease : [] { return checker.NewRelease(); };
  const auto wait = seams.wait ? seams.wait
                               : [] { std::this_thread::sleep_for(std::chrono::milliseconds(kCheckPollMs)); };
  start();
  bool finished = false;
  for (int poll = 0; poll < kCheckPolls; ++poll) {
    if (done()) {
      finished = true;
      break;
    }
    wait();
  }
  const std::optional<update::Release> release = finished ? newer() : std::nullopt;
  // This report has no guard: it is written wherever it is asked for.
  std::ofstream out(fs::path(args[2]), std::ios::binary | std::ios::trunc);
  out << CheckReport(update::ReleaseQueryUrl(), finished, release);
  out.close();
  // A report that never reached its file is no success: the caller would
  // read no report, or one cut short.
  if (!out) throw std::runtime_error("the check report cannot be written to " + args[2]);
  return kExitSuccess;
}

int RangeTestMode(const std::vector<std::string>& args) {
  const fs::path result = args[5];
  RequireWritableResult(result);
  const std::string text =
      RangeTest(args[2], args[3], args[4], [](const fs::path& file) { return HashWholeFile(file); });
  WriteReport(result, text);
  return kExitSuccess;
}

int VerifyIntegrityMode(const std::vector<std::string>& args, const ModeSeams& seams) {
  const fs::path result = args[2];
  RequireWritableResult(result);
  VerifyPayloadIntegrity(seams.setupFileIntact ? seams.setupFileIntact : [] { return VerifySetupIntegrity(); });
  WriteReport(result, kIntegrityVerified);
  return kExitSuccess;
}

// The wizard's picture: a window mode, so no result file; a picture that
// could not be made is no success.
int PreviewMode(const std::vector<std::string>& args, const ModeSeams& seams) {
  std::string error;
  if (RenderWizardPreview(args[2], error, seams.previewFonts)) return kExitSuccess;
  std::fprintf(stderr, "hv-updater --preview: %s\n", error.c_str());
  return kExitFailure;
}

// Written without the guard on success; a failure's message goes through
// the handler's guard like every mode's.
int SelfTestMode(const std::vector<std::string>& args, const ModeSeams& seams) {
  RunSelfTest(args[2], seams.selfTest);
  return kExitSuccess;
}

// The scripted modes; nullopt when the command line names none of them.
std::optional<int> ScriptedMode(const std::vector<std::string>& args, const ModeSeams& seams) {
  const std::string& mode = args[1];
  const std::size_t count = args.size();
  if (mode == kInstallOption && count == 5) return InstallMode(args, seams);
  if (mode == kCheckUpdateOption && count == 3) return CheckUpdateMode(args, seams);
  if (mode == kRangeTestOption && count == 6 && update::TestMode()) return RangeTestMode(args);
  if (mode == kVerifyIntegrityOption && count == 3) return VerifyIntegrityMode(args, seams);
  if (mode == kSelfTestOption && count == 3) return SelfTestMode(args, seams);
  return std::nullopt;
}

}  // namespace

std::string InstallReport(const InstallOutcome& outcome, const ProgressTrace& trace) {
  std::string text = outcome.updated != 0 ? "PASS updated" : "PASS installed";
  if (outcome.updated == 1) {
    text += "\nfrom " + (outcome.oldVersion.empty() ? std::string("older install") : outcome.oldVersion) +
            " replaced " + std::to_string(outcome.replaced) + " added " + std::to_string(outcome.added) +
            " removed " + std::to_string(outcome.removed) + " archives " +
            (outcome.archivesRestored != 0 ? "restored" : "kept") + "\nunchanged " +
            std::to_string(outcome.unchanged) + " verified " + std::to_string(outcome.checked) + " repaired " +
            std::to_string(outcome.refetched) + " written " + std::to_string(outcome.fetchedBytes) + " bytes";
  }
  for (const std::string& note : outcome.notes) text += "\nnote: " + note;
  if (outcome.pictureMissing != 0) text += "\ntitle picture missing";
  if (outcome.rolledBackEarlierUpdate != 0) text += "\nrecovered an interrupted update";
  return text + "\n" + trace.Summary();
}

std::string CheckReport(const std::string& queryUrl, bool done, const std::optional<update::Release>& newer) {
  std::string text = "url " + queryUrl + "\nthis " + std::string(VersionText()) + "\ndone " + (done ? "1" : "0") +
                     "\nnewer ";
  if (newer) {
    text += newer->version + " " + (newer->page.empty() ? newer->url : newer->page);
  } else {
    text += "none";
  }
  return text;
}

namespace {

// Started without arguments: a setup program that a player downloaded and
// opened shows its wizard; the updater itself, and a setup program without a
// desktop or whose window cannot open, tells what it is.
int NoArgumentsMode(const ModeSeams& seams) {
  const bool payload = seams.carriesPayload ? seams.carriesPayload() : CarriesSetupPayload(ExecutablePath());
  const bool desktop = seams.desktop ? seams.desktop() : HasDesktop();
  if (payload && desktop) {
    std::string error;
    const int code = seams.wizard ? seams.wizard(error) : RunWizard({}, error);
    if (code == kExitSuccess) return kExitSuccess;
    std::fprintf(stderr, "hv-updater: the setup window cannot open: %s\n", error.c_str());
  }
  if (seams.notice) {
    seams.notice();
  } else {
    ShowUpdaterNotice();
  }
  return kExitSuccess;
}

}  // namespace

bool CarriesSetupPayload(const fs::path& file) {
  try {
    win_updater::PackageView view;
    return OpenSetupPackage(view, file).bytes != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

bool HasDesktop() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

int RunUpdaterMode(std::span<const std::string> args, const ModeSeams& seams) {
  std::optional<win_updater::Args> gameUpdate;
  try {
    gameUpdate = ParseUpdaterArgs(args);
  } catch (const fs::filesystem_error&) {
    return kExitUnrecognised;  // a folder that cannot be made absolute names nothing to update
  }
  if (gameUpdate) return win_updater::Run(*gameUpdate);
  if (args.size() <= 1) return NoArgumentsMode(seams);
  const std::vector<std::string> line(args.begin(), args.end());
  if (line[1] == kUninstallOption) {
    // Uninstall reports through its boxes and its exit code; its folder or
    // options are no result file.
    try {
      const UninstallArguments uninstall = ParseUninstallArguments(std::span(line).subspan(2), ExecutablePath());
      return Uninstall(uninstall.folder, uninstall.silent, uninstall.removeData, uninstall.selfDelete);
    } catch (const std::exception&) {
      return kExitFailure;
    }
  }
  if (line[1] == kPreviewOption && line.size() == 3) return PreviewMode(line, seams);
  try {
    if (const std::optional<int> code = ScriptedMode(line, seams)) return *code;
  } catch (const std::exception& e) {
    // The message alone, where the guard allows it (a refused file stays
    // refused: nothing is written).
    (void)WriteResultFile(line.back(), e.what());
    return kExitFailure;
  }
  return kExitUnrecognised;
}

}  // namespace hv::setup

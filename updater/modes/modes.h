// The modes of hv-updater, one per process, chosen by the first argument
// (arguments counted with the program's name):
//
//   --game-update <folder> ...        the update window (window_run.h)
//   (no argument)                     a setup program (one that carries a
//                                     payload) on a desktop: the setup
//                                     wizard (wizard_run.h); else, or when
//                                     its window cannot open, the notice
//                                     of what this program is; 0
//   --uninstall [options] [folder]    Uninstall's own exit code (2 or more)
//   --install <source> <destination> <result>          (5)
//   --check-update <result>                            (3, written unguarded)
//   --range-test <address> <index> <folder> <result>   (6, test mode only)
//   --verify-integrity <result>                        (3)
//   --self-test <result>       the built-in self-test (3; run_self_test.h)
//   --preview <file>           the setup wizard's window drawn into a BMP
//                              file, never shown (3; wizard_draw.h): 0, or 1
//                              when the picture could not be drawn or
//                              written (the reason on standard error)
//
// The scripted modes write their report into the result file named last and
// end with 0. An exception that leaves one ends the run with 1, after its
// message (no prefix, no line end) went into that file when MayWriteResult
// allows it. A command line that names no mode, has the wrong number of
// arguments, "--range-test" without the test hooks, or a game update whose
// folder cannot be made absolute (an empty one): 2, nothing written.
// Every report is written without a line end at its end.
//
// Threads: the main thread; the scripted modes never create a window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "update/check/checker.h"
#include "updater/entry/setup_hooks.h"
#include "updater/selftest/run_self_test.h"
#include "updater/setup/install_transaction.h"

namespace hv::setup {

inline constexpr char kInstallOption[] = "--install";
inline constexpr char kCheckUpdateOption[] = "--check-update";
inline constexpr char kRangeTestOption[] = "--range-test";
inline constexpr char kVerifyIntegrityOption[] = "--verify-integrity";
inline constexpr char kPreviewOption[] = "--preview";

inline constexpr char kRefusedResultFile[] = "refusing to overwrite the result file";
inline constexpr char kIntegrityVerified[] = "PASS integrity verified";

// How often and how long "--check-update" looks whether the check ended.
inline constexpr int kCheckPolls = 200;
inline constexpr int kCheckPollMs = 50;

// The install report of "--install":
//   "PASS updated" (outcome.updated) or "PASS installed"
//   for an update: "\nfrom <old version, or 'older install'> replaced <r>
//     added <a> removed <d> archives <restored|kept>\nunchanged <u> verified
//     <c> repaired <f> written <bytes> bytes"
//   "\nnote: <line>" for each note
//   "\ntitle picture missing", "\nrecovered an interrupted update" when set
//   "\n" + the progress summary of the windowless run
std::string InstallReport(const InstallOutcome& outcome, const ProgressTrace& trace);

// The check report of "--check-update":
//   "url <query address>\nthis <version>\ndone <1|0>\nnewer <version> <page>"
// or "newer none" without a newer release. The page is the release page,
// or its address when it has no page.
std::string CheckReport(const std::string& queryUrl, bool done, const std::optional<update::Release>& newer);

// Stand-ins for tests; every empty member is the real one.
struct ModeSeams {
  // The install of "--install" (empty: Install without shortcut or entry).
  std::function<InstallOutcome(const std::filesystem::path& source, const std::filesystem::path& destination)> install;
  // The update check of "--check-update": started once, then asked whether
  // it is done up to kCheckPolls times with `wait` between (empty: a
  // Checker with the program's HTTP client, waits of kCheckPollMs).
  std::function<void()> startCheck;
  std::function<bool()> checkDone;
  std::function<std::optional<update::Release>()> newRelease;
  std::function<void()> wait;
  // Whether this program's file is intact (empty: VerifySetupIntegrity).
  std::function<bool()> setupFileIntact;
  // The notice without arguments (empty: ShowUpdaterNotice).
  std::function<void()> notice;
  // Whether this program carries a setup payload (empty: CarriesSetupPayload
  // of its own file) and whether a desktop is there to show a window on
  // (empty: HasDesktop).
  std::function<bool()> carriesPayload;
  std::function<bool()> desktop;
  // The setup wizard without arguments; its exit code, 1 with `error` when
  // no window could be opened (empty: RunWizard with its defaults).
  std::function<int(std::string& error)> wizard;
  // The fonts folder of "--preview" (empty: "fonts" beside the program).
  std::filesystem::path previewFonts;
  // The driver's operations and cases of "--self-test".
  SelfTestSeams selfTest;
};

// Whether the program file at `file` is a setup program: an ELF file that
// ends in the locator of a payload. Never throws.
bool CarriesSetupPayload(const std::filesystem::path& file);

// Whether the process can show a window: DISPLAY or WAYLAND_DISPLAY names a
// display.
bool HasDesktop();

// Runs the mode that `args` (args[0] the program) names; the exit code.
// The game-update mode runs first, as the updater window with its own hooks.
int RunUpdaterMode(std::span<const std::string> args, const ModeSeams& seams = {});

}  // namespace hv::setup

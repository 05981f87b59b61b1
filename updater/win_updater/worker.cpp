/*
 * Carries out the update on the worker's side, from waiting for the old game to confirming the new
 * one. Work takes the installation's lock, waits for the game to end, checks whether the folders
 * can be written, and either hands over to an elevated copy or applies the update. After a
 * successful update StartAndConfirm starts the game and then finishes, keeps or undoes the update;
 * after a failed one UpdateFailed looks at what was left behind. Steps report through one Outcome,
 * whose code, detail and startGame tell the receiver what happened and whether to start the game.
 * Functions set in WorkSeams replace the real steps.
 */
#include "updater/win_updater/worker.h"

#include <charconv>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/files.h"
#include "update/release/download_hosts.h"
#include "updater/setup/folder_checks.h"
#include "updater/setup/install_entry.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/payload_names.h"
#include "updater/setup/setup_package.h"
#include "updater/setup/update_lock.h"
#include "updater/update/file_hash.h"
#include "updater/update/update_finish.h"
#include "updater/win_updater/log.h"
#include "updater/win_updater/progress_window.h"

namespace hv::setup::win_updater {
namespace {

namespace fs = std::filesystem;

constexpr char kInstallRecordName[] = "hv-install-manifest.txt";

// A failure of the steps before and after the update itself: its text is
// what the Outcome carries and the log shows.
[[noreturn]] void Fail(const std::string& text) { throw std::runtime_error(text); }

// Both the game folder and the folder above it must pass; one failure is enough to count as not
// writable.
bool FolderWritable(const fs::path& installDir, const std::string& probe) {
  try {
    RequireWritableFolder(installDir, probe, "game folder");
    RequireWritableFolder(installDir.parent_path(), probe, "folder above the game");
    return true;
  } catch (const std::exception&) {
    return false;  // the write test's own text is not reported
  }
}

bool InstalledCopy(const fs::path& installDir) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as a record. Any error
  // in looking counts as no record, which makes the copy a portable one and rules out elevation.
  return fs::symlink_status(installDir / kInstallRecordName, ec).type() != fs::file_type::not_found && !ec;
}

// The child status that the start confirmation watches.
ExitProbe ChildStatus(const RestartResult& start) {
  if (start.process) return HandleExitProbe(start.process);
  if (!start.started) return FailedStartProbe();
  return {};  // started through the desktop shell: nothing to watch
}

// What the platform record's package hooks share: the worker holds one
// reference until the update is done, the two hooks hold the others.
GameUpdatePlatform FillPlatform(State& state, const std::shared_ptr<PackageView>& view) {
  GameUpdatePlatform platform;
  platform.token = NewInstallToken();
  platform.processId = CurrentProcessId();
  platform.checkDestination = [](const fs::path& destination) { RejectLinkedDestination(destination); };
  platform.hashFile = [](const fs::path& file) { return HashWholeFile(file); };
  platform.hashDownload = [](const fs::path& file) { return HashSignedPart(file); };
  // Both package hooks capture the shared pointer by value, so the view lives as long as the
  // platform record, even after Work resets its own reference.
  platform.openPackage = [view](const fs::path& file) -> std::pair<const std::uint8_t*, std::size_t> {
    const PackagePayload payload = OpenSetupPackage(*view, file);
    return {payload.bytes, payload.size};
  };
  platform.closePackage = [view] { ClosePackage(*view); };
  // onStaged stays empty: the update needs nothing done with its staging folder.
  platform.checkFileList = [](const std::vector<InstalledFile>& files) {
    CheckRequiredRuntimeFiles(files, RequiredRuntimeFiles());
  };
  platform.isProcessRunning = [](std::uint64_t pid) {
    // The range test comes before the cast, which would otherwise cut 0x100000005 down to 5 and
    // ask about an unrelated process.
    return pid <= 0xFFFFFFFFu && IsProcessRunning(static_cast<std::uint32_t>(pid));
  };
  platform.sourceSearchFolders = [] { return UserDocumentFolders(); };
  platform.onPhase = [&state](UpdatePhase phase) { SetPhase(state, phase); };
  platform.failAtStep = TestFailureStep();
  return platform;
}

// Steps after a successful update: start the new version, wait for its
// confirmation, then give up the backup or undo the update.
void StartAndConfirm(State& state, const GameUpdateResult& result, const WorkSeams& seams, Outcome& outcome) {
  SetPhase(state, UpdatePhase::Starting);
  const bool elevated = seams.runsElevated ? seams.runsElevated() : RunsElevated();
  RestartResult start = seams.restartGame ? seams.restartGame(state, elevated) : RestartGame(state, elevated);
  // Set before the wait on purpose: the rollback branch below fills in its own text only when
  // `detail` is still empty, so the real cause is kept.
  if (!start.started) outcome.detail = "the new version could not be started";

  // The update's own journal path is preferred; the path derived from the installation folder
  // stands in when the result names none.
  const fs::path journal =
      result.outcome.journalPath.empty() ? UpdateJournalPath(state.installDir) : result.outcome.journalPath;
  int exitCode = 0;
  const ExitProbe probe = ChildStatus(start);
  // The result decides the rest: 0 means confirmed and the backup goes, 2 means unconfirmed and
  // nothing is touched, and any other value leads to the rollback.
  const int r = seams.waitForStart ? seams.waitForStart(journal, probe, kStartConfirmSeconds, &exitCode)
                                   : WaitForStartConfirmation(journal, probe, kStartConfirmSeconds, &exitCode);
  start.process.reset();  // the handle is not needed past the wait

  if (r == 2) {
    // Returning here leaves journal and backup in place. startGame stays false, as the new version
    // may still be running.
    outcome.code = Outcome::kUnconfirmed;
    Log(state, "the new version's start was not confirmed; the backup stays until it starts");
    return;
  }
  if (r == 0) {
    // A false result means that some backup files were in use. The update still counts as done,
    // and only the log line differs.
    const bool all = seams.finishUpdate ? seams.finishUpdate(journal) : FinishUpdate(journal);
    outcome.code = Outcome::kUpdated;
    Log(state, all ? "the new version started; backup removed"
                   : "the new version started; backup removed except files in use (the game's next start "
                     "removes them)");
    return;
  }
  if (outcome.detail.empty()) {
    outcome.detail = "the new version stopped at its start (exit code " + std::to_string(exitCode) + ")";
  }
  std::string error;
  // After a rollback the old version is back and may be started, so startGame is set. If the
  // rollback fails, startGame stays false and the detail holds both causes, joined by "; ".
  const bool undone = seams.rollBack ? seams.rollBack(journal, &error) : RollBackUpdate(journal, &error);
  if (undone) {
    outcome.code = Outcome::kRolledBack;
    outcome.startGame = true;
    Log(state, "rolled back: " + outcome.detail);
  } else {
    outcome.code = Outcome::kBroken;
    outcome.detail += "; " + error;
    Log(state, "rollback failed: " + error);
  }
}

// The update failed: what it left behind decides whether the unchanged
// game may be started again.
void UpdateFailed(State& state, const std::string& text, Outcome& outcome) {
  // kFailed is the starting assumption; it becomes kBroken only when a valid journal is found
  // below.
  outcome.detail = text;
  outcome.code = Outcome::kFailed;
  // Refused by another run's lock or journal: nothing here was changed, and
  // that run's journal is its own.
  if (text != kUpdateRunning) {
    try {
      const fs::path journal = UpdateJournalPath(state.installDir);
      std::error_code ec;
      if (fs::symlink_status(journal, ec).type() != fs::file_type::not_found && !ec) {
        // A valid journal means the update was left half done, so the game must not be started as
        // if it were unchanged. A missing journal or an invalid one leaves kFailed.
        if (ScanUpdateLeftovers(journal).valid) outcome.code = Outcome::kBroken;
      }
    } catch (const std::exception&) {
      // A journal that cannot be read counts as none left.
    }
  }
  // Evaluated after the journal check, since kBroken must keep the game from starting. A refusal
  // because another run is active stays kFailed and therefore does start it.
  outcome.startGame = outcome.code == Outcome::kFailed;
  Log(state, "failed: " + text);
}

}  // namespace

// Builds the command line that ParseUpdaterArgs reads in the elevated copy. "--elevated" has to
// stand before "--", because everything after that is kept for the game; without the flag the new
// copy could ask for elevation again. Folder and game arguments are quoted one by one so that
// spaces do not split them.
std::string ElevatedParameters(const State& state) {
  std::string text = "--game-update " + QuoteArgument(state.installDir.string()) + " --pid " +
                     std::to_string(state.pid) + " --lang " + std::to_string(state.language) + " --elevated --";
  for (const std::string& argument : state.extraArgs) {
    text += ' ';
    text += QuoteArgument(argument);
  }
  return text;
}

bool RelaunchElevated(const State& state, int* errorCode, const ElevatedStart& start) {
  const std::string parameters = ElevatedParameters(state);
  const fs::path program = ExecutablePath();
  int error = 0;
  bool started = false;
  if (start) {
    started = start(program, parameters, state.installDir, &error);
  } else {
    std::string reason;
    started = StartElevatedProcess(program, parameters, state.installDir, &error, &reason);
    if (!started && !reason.empty()) Log(state, "elevation: " + reason);
  }
  // The caller's error code is written only on failure, and a null pointer is allowed.
  if (!started && errorCode != nullptr) *errorCode = error;
  return started;
}

// Returns -1 outside test mode or when the variable is not set. Once it is set, text without a
// leading number gives 0 rather than -1, and "3x" gives 3.
std::int32_t TestFailureStep() {
  if (!update::TestMode()) return -1;
  const char* value = std::getenv("HV_UPDATE_TEST_FAIL_AT");
  if (value == nullptr) return -1;
  const std::string_view text(value);
  std::int32_t step = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), step);
  (void)end;
  return ec == std::errc() ? step : 0;
}

std::string UpdateSummary(const GameUpdateResult& result) {
  const InstallOutcome& o = result.outcome;
  std::string line = "installed " + result.version + ": " + std::to_string(o.replaced) + " replaced, " +
                     std::to_string(o.added) + " added, " + std::to_string(o.unchanged) + " unchanged, " +
                     std::to_string(o.removed) + " removed, " + std::to_string(o.checked) + " checked, " +
                     std::to_string(o.refetched) + " fetched again; downloaded " +
                     std::to_string(result.bytesDownloaded) + " bytes in " + std::to_string(result.requests) +
                     " requests (" + (result.partial ? "parts of the package" : "the whole package") + ")";
  // The picture note is added only for a nonzero count, so a normal run's line ends with the
  // download figures.
  if (o.pictureMissing != 0) line += ", title picture still missing";
  return line;
}

Outcome Work(State& state, const WorkSeams& seams) {
  Outcome outcome;  // {1, "", "", false}
  // Held to the end of the run, the new version's start confirmation
  // included: a second updater of this installation stops here instead of
  // staging and swapping over this one. The run's own install transaction
  // joins this hold.
  InstallUpdateLock updateLock;
  try {
    // Taken inside the try block, so a refused lock is reported as a failed Outcome instead of an
    // exception leaving the worker.
    updateLock = InstallUpdateLock::Take(state.installDir);
    SetPhase(state, UpdatePhase::WaitForGame);

    if (state.pid != 0) {
      // A process number above 32 bits counts as already ended and is not waited for; the range
      // test also protects the cast beside it.
      const bool ended =
          seams.waitForGame ? seams.waitForGame(state.pid, kGameEndWait)
                            : state.pid > 0xFFFFFFFFu ||
                                  WaitForProcessEnd(static_cast<std::uint32_t>(state.pid), kGameEndWait, seams.now);
      if (!ended) Fail("Halvane is still running.");
    }

    const std::string probe = "updater-" + std::to_string(CurrentProcessId());
    const bool writable = FolderWritable(state.installDir, probe);
    const bool installed = InstalledCopy(state.installDir);
    // Three cases share this check. A portable copy in a folder that cannot be written goes on and
    // lets the update itself report the failure. An installed copy asks for elevation once. An
    // installed copy that is already elevated goes on too, which keeps it from starting itself
    // again and again.
    if (!writable && !installed) {
      Log(state, "the portable copy's folder is not writable; no elevation for a portable copy");
    } else if (!writable && !state.elevated) {
      if (std::getenv("HV_UPDATE_TEST_NO_ELEVATE") != nullptr && update::TestMode()) {
        Fail("the game folder is not writable; elevation would be asked for (test)");
      }
      // Posted only when there is a window.
      if (state.window != nullptr) state.messages.Post(kPhaseMessage, 0, 1);
      int error = 0;
      // The elevated copy takes the lock itself.
      updateLock.Release();
      if (RelaunchElevated(state, &error, seams.startElevated)) {
        // Returns with startGame still false: the elevated copy now owns the update and the
        // restart, and a game started here would run while its files are replaced.
        outcome.code = Outcome::kElevated;
        Log(state, "relaunched elevated");
        return outcome;
      }
      // Tells a declined request from one that could not be made. Both throw to the outer handler,
      // which lets the unchanged game start again.
      Fail(error == kElevationRefused ? "administrator rights were not given"
                                      : "could not ask for administrator rights");
    }

    auto view = std::make_shared<PackageView>();
    GameUpdatePlatform platform = FillPlatform(state, view);
    // Passed by reference and declared outside the try block, so whatever the update wrote to it
    // before throwing can still go into the Outcome.
    std::string page;
    GameUpdateResult result;
    bool applied = false;
    // The update has its own handlers because its failures need UpdateFailed's journal check. The
    // outer handlers skip that check and set startGame at once.
    try {
      result = seams.applyUpdate ? seams.applyUpdate(state.installDir, platform, page)
                                 : ApplyGameUpdate(state.installDir, platform, page);
      applied = true;
    } catch (const std::exception& e) {
      // The package is closed before the failure is looked into, as the throw may have skipped the
      // update's own closePackage call.
      ClosePackage(*view);
      outcome.page = page;
      UpdateFailed(state, e.what(), outcome);
    } catch (...) {
      ClosePackage(*view);
      outcome.page = page;
      UpdateFailed(state, "The update failed unexpectedly.", outcome);
    }
    if (!applied) return outcome;

    view.reset();
    outcome.page = page;
    // Stored before StartAndConfirm, so the State already holds the new version when the Starting
    // phase is set.
    state.SetVersion(result.version);
    Log(state, UpdateSummary(result));

    StartAndConfirm(state, result, seams, outcome);
  } catch (const std::exception& e) {
    // Reached by a refused lock and by the texts thrown through Fail, such as a game that is still
    // running.
    outcome.code = Outcome::kFailed;
    outcome.detail = e.what();
    outcome.startGame = true;
    Log(state, "failed: " + outcome.detail);
  } catch (...) {
    outcome.code = Outcome::kFailed;
    outcome.detail = "The update failed unexpectedly.";
    outcome.startGame = true;
    Log(state, "failed: " + outcome.detail);
  }
  return outcome;
}

}  // namespace hv::setup::win_updater

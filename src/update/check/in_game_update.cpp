#include "update/check/in_game_update.h"

#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "core/process.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "text/localize.h"
#include "update/check/install_files.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;

// Written only by DetectInGameUpdate, which the program runs once under
// std::call_once; readers come after that run.
struct Outcome {
  InGameUpdate mode = InGameUpdate::None;
  std::string reason;
};

Outcome& TheOutcome() {
  static Outcome outcome;
  return outcome;
}

std::once_flag& DetectionOnce() {
  static std::once_flag once;
  return once;
}

// A folder that is no symbolic link.
bool IsRealFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::status(path, ec)) && !ec && !IsLinkOrJunction(path);
}

// Why the update cannot write what it must: the installation, its "data"
// folder, and the parent, where the update's temporary folders are made.
// Empty when all three can be written.
std::string UnwritableReason(const fs::path& folder) {
  std::string reason = ProbeWritable(folder);
  if (reason.empty() && IsRealFolder(folder / "data")) reason = ProbeWritable(folder / "data");
  if (reason.empty() && folder.has_parent_path() && folder.parent_path() != folder) {
    reason = ProbeWritable(folder.parent_path());
  }
  return reason;
}

// Decides the mode and the reason for the installation folder and logs the
// outcome.
void DetectInGameUpdate(bool canRaiseRights) {
  Outcome& outcome = TheOutcome();
  outcome.mode = InGameUpdate::None;
  outcome.reason.clear();

  const fs::path folder = InstallFolder();
  const fs::path updater = folder / kUpdaterProgramName;
  if (folder.empty() || !IsRegularFile(updater)) {
    LogInfo("update: no in-game update here ({} is missing); the notice links the release page", PathUtf8(updater));
    return;
  }
  // "Update now" closes the game to start the updater: one that cannot be
  // run would end the game for nothing, at every start.
  std::error_code runError;
  if (!MayExecute(updater, runError)) {
    LogWarn("update: no in-game update here ({} cannot be run: {}); the notice links the release page",
            PathUtf8(updater), runError.message());
    return;
  }
  const bool install = IsRegularFile(folder / kInstallRecordName);
  if (install || FilesListNamesGame(folder / kFilesListName)) {
    outcome.mode = install ? InGameUpdate::Install : InGameUpdate::PortableCopy;
    const char* what = install ? "install" : "portable copy";
    // The updater asks for administrator rights to write an install the
    // player cannot; where no such request can be made, the update would
    // fail the same way at every offer. A portable copy is never updated
    // with raised rights.
    if (!install || !canRaiseRights) outcome.reason = UnwritableReason(folder);
    if (outcome.reason.empty()) {
      LogInfo("update: in-game update for this {} ({})", what, PathUtf8(folder));
    } else {
      LogWarn(
          "update: this {} cannot update itself: {}; the Update button says so and the notice links the release "
          "page",
          what, outcome.reason);
    }
    return;
  }
  LogInfo(
      "update: no in-game update here (no hv-install-manifest.txt and no hv-files.json naming the game in {}); the "
      "notice links the release page",
      PathUtf8(folder));
}

}  // namespace

InGameUpdate InGameUpdateMode() { return TheOutcome().mode; }

const std::string& InGameUpdateReason() { return TheOutcome().reason; }

void DetectInGameUpdateOnce() { DetectInGameUpdateOnce(CanRaiseProcessRights()); }

void DetectInGameUpdateOnce(bool canRaiseRights) {
  std::call_once(DetectionOnce(), [canRaiseRights] { DetectInGameUpdate(canRaiseRights); });
}

bool CanUpdateAutomatically(bool packaged) {
  if (!packaged) return false;
  DetectInGameUpdateOnce();
  return InGameUpdateMode() != InGameUpdate::None && InGameUpdateReason().empty();
}

bool CannotUpdateHere(bool packaged) {
  if (!packaged) return false;
  DetectInGameUpdateOnce();
  return InGameUpdateMode() != InGameUpdate::None && !InGameUpdateReason().empty();
}

std::string ReleaseLabel(const Release& release) {
  if (!CanUpdateAutomatically(release.packaged) || release.downloadBytes == 0) return release.version;
  // Rounded up without overflow for sizes near the 64-bit limit.
  const std::uint64_t megabytes = release.downloadBytes / 1000000 + (release.downloadBytes % 1000000 != 0 ? 1 : 0);
  return fmt::format("{} ({} MB)", release.version, megabytes);
}

std::string AvailableMessage(const Release& release) {
  const char* key = CanUpdateAutomatically(release.packaged) ? "pc_update_available_auto" : "pc_update_available";
  return PackedMessage(key, {ReleaseLabel(release), VersionText()});
}

}  // namespace hv::update

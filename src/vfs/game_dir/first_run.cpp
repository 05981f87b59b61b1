/*
 * Runs the first-run dialogue as a loop: ask, pick, inspect the pick, then either accept a game
 * folder or import a package. Each accepted folder is recorded before it is returned, and each
 * refusal goes through one lambda that logs it, tells the player and lets the loop ask again. The
 * loop keeps no state between rounds, so a new pick starts from scratch.
 */
#include "vfs/game_dir/first_run.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "text/localize.h"
#include "platform/env.h"
#include "platform/files.h"
#include "vfs/game_dir/package_import.h"
#include "vfs/game_dir_record.h"
#include "vfs/game_source.h"

namespace hv {

namespace {

// Binds the language once, so that a lookup needs only the key and its arguments.
class Texts {
 public:
  explicit Texts(int language) : language_(language) {}
  std::string operator()(std::string_view key, std::vector<std::string> args = {}) const {
    std::string text;
    LocalizeWithArgs(text, key, language_, args, true);
    return text;
  }

 private:
  int language_;
};

// The key of the message that tells the player why a chosen source was
// refused, or empty when it is accepted.
std::string_view RefusalKey(GameSourceKind kind) {
  switch (kind) {
    case GameSourceKind::Missing:
    case GameSourceKind::NotFound:
      return "pc_first_run_not_found";
    case GameSourceKind::NotPackage:
      return "pc_first_run_not_pkg";
    case GameSourceKind::SeveralPackages:
      return "pc_first_run_several_pkgs";
    case GameSourceKind::GameFolder:
    case GameSourceKind::Package:
      break;
  }
  return {};
}

// Done has no message and gives an empty key; RunFirstRun returns on Done before it asks for one.
std::string_view ImportRefusalKey(ImportOutcome outcome) {
  switch (outcome) {
    case ImportOutcome::NoExtractor:
      return "pc_first_run_no_extractor";
    case ImportOutcome::NoTarget:
      return "pc_first_run_no_target";
    case ImportOutcome::TargetNotEmpty:
      return "pc_first_run_target_not_empty";
    case ImportOutcome::NoSpace:
      return "pc_first_run_no_space";
    case ImportOutcome::Cancelled:
      return "pc_first_run_cancelled";
    case ImportOutcome::Failed:
      return "pc_first_run_extract_failed";
    case ImportOutcome::Incomplete:
      return "pc_first_run_incomplete";
    case ImportOutcome::Done:
      break;
  }
  return {};
}

// A failed write is only logged: RunFirstRun still returns the folder, so this run can use it.
void Record(const FirstRunPlaces& places, const std::filesystem::path& folder) {
  std::string why;
  if (WriteGameDirRecord(places.dataFolder, folder, &why)) {
    LogInfo("first run: {} recorded in {}", folder, places.dataFolder / kGameDirRecordName);
  } else {
    LogWarn("first run: {} could not be recorded ({}); the next start asks again", folder, why);
  }
}

}  // namespace

int FirstRunLanguage() {
  std::string tag = GetEnv("HV_SYSTEM_LANGUAGE");
  if (tag.empty()) tag = SystemLanguageTag();
  // The clamp keeps an out-of-range result usable: -1 becomes 0, and kLanguageCount becomes
  // kLanguageCount - 1.
  return std::clamp(LanguageOfTag(tag), 0, kLanguageCount - 1);
}

FirstRunResult RunFirstRun(FirstRunUi& ui, const FirstRunPlaces& places, int language) {
  // Clamped again because a caller can pass its own number through GameDirRequest without going
  // through FirstRunLanguage.
  const Texts text(std::clamp(language, 0, kLanguageCount - 1));
  const std::string title = text("pc_first_run_title");
  const std::string back = text("pc_first_run_back");
  FirstRunUi::Question question;
  question.title = title;
  question.text = text("pc_first_run_prompt") + "\n\n" + text("pc_first_run_layout");
  question.packageButton = text("pc_first_run_choose_pkg");
  question.folderButton = text("pc_first_run_choose_folder");
  question.quitButton = text("pc_first_run_quit");
  // `why` replaces `about` in the log line when the message alone does not
  // tell the reason.
  auto refuse = [&](std::string_view key, const std::filesystem::path& about, const std::string& why = {}) {
    const std::string said = text(key, {PathUtf8(about)});
    if (!why.empty()) {
      LogWarn("first run: {} ({})", said, why);
    } else if (about.empty()) {
      LogWarn("first run: {}", said);
    } else {
      LogWarn("first run: {} ({})", said, about);
    }
    ui.Tell(title, said, back);
  };

  LogInfo("first run: no game files yet; asking for a package or a dump folder");
  while (true) {
    const FirstRunUi::Choice choice = ui.Ask(question);
    if (choice == FirstRunUi::Choice::Unavailable) {
      LogWarn("first run: the first-run screen cannot be shown");
      // No folder and `playerQuit` false: the caller can tell a screen that failed to show from a
      // player who left.
      return {};
    }
    if (choice == FirstRunUi::Choice::Quit) {
      LogInfo("first run: the player quit");
      return {std::nullopt, true};
    }
    const bool wantsFolder = choice == FirstRunUi::Choice::Folder;
    const FirstRunUi::Pick pick =
        wantsFolder ? ui.PickFolder(text("pc_first_run_pick_folder"))
                    : ui.PickPackage(text("pc_first_run_pick_pkg"), text("pc_first_run_pkg_filter"),
                                     text("pc_first_run_all_files"));
    // Tested before the path, since a pick without a dialog may have no path either and would pass
    // for a silent cancel.
    if (!pick.available) {
      refuse("pc_first_run_no_dialog", {});
      continue;
    }
    if (!pick.path) continue;  // cancelled: back to the question
    LogInfo("first run: the player chose {}", *pick.path);

    const GameSource source = InspectChosenSource(*pick.path);
    if (source.kind == GameSourceKind::GameFolder) {
      // Checked before Record, so a link picked here never reaches the game folder record.
      if (IsLinkOrJunction(source.path)) {
        // The screen has no text of its own for a link; the log tells the
        // reason and the folder to choose instead.
        std::error_code ec;
        // With the error code, a link that cannot be resolved does not throw; the log line then
        // ends after "points to" instead of naming the target.
        const std::filesystem::path target = std::filesystem::canonical(source.path, ec);
        refuse("pc_first_run_not_found", source.path,
               fmt::format("{} is a link, not a real folder; choose the folder it points to{}", PathUtf8(source.path),
                           ec ? std::string() : ": " + PathUtf8(target)));
        continue;
      }
      LogInfo("first run: game files found in {}", source.path);
      Record(places, source.path);
      return {source.path, false};
    }
    // Game folders were handled above, so whatever passes this test is a package, and RefusalKey
    // is called only for kinds that have a message.
    if (source.kind != GameSourceKind::Package) {
      refuse(RefusalKey(source.kind), source.path);
      continue;
    }

    ImportRequest request;
    request.package = source.path;
    request.programFolder = places.programFolder;
    request.targetFolder = places.targetFolder;
    request.logFile = places.dataFolder / kExtractionLogName;
    const std::string progressText = text("pc_first_run_extracting", {PathUtf8(source.path.filename())});
    // ImportPackage calls this on the current thread while the helper runs on another, so the
    // screen is used from one thread only. A false from Progress goes straight back as the request
    // to cancel.
    const ImportResult imported = ImportPackage(request, [&](std::uint64_t done, std::uint64_t expected) {
      return ui.Progress(title, progressText, done, expected);
    });
    // Called for every outcome, before any refusal is shown, so the progress display is gone when
    // the message or the next question appears. It also runs when the import ended before its
    // first Progress call.
    ui.EndProgress();
    if (imported.outcome == ImportOutcome::Done) {
      // This may be a folder below the target: the import reports where it found the game files,
      // not where it unpacked them.
      Record(places, imported.folder);
      return {imported.folder, false};
    }
    // A failed import names the extraction log, where the reason can be read; the other refusals
    // name the target folder. No space, for example, shows the folder that lacks it. The loop then
    // asks again.
    const bool aboutLog = imported.outcome == ImportOutcome::Failed;
    refuse(ImportRefusalKey(imported.outcome), aboutLog ? imported.log : places.targetFolder);
  }
}

}  // namespace hv

/*
 * Turns a finished MigrationOutcome into text for the log or for the player, without changing the
 * outcome. MigrationLogLines only builds the lines and LogMigrationOutcome writes them, so the
 * wording can be checked without a log. A usable outcome is reported through these two, an
 * unusable one through DataFolderUnusableMessage.
 */
#include "vfs/migrate/migration_log.h"

#include <fmt/format.h>

#include "vfs/migrate/move_file_ops.h"

namespace hv::platform {

std::vector<MigrationLogLine> MigrationLogLines(const MigrationOutcome& o, const std::filesystem::path& dataFolder) {
  std::vector<MigrationLogLine> lines;
  if (!o.usable) return lines;
  const auto add = [&lines](LogLevel level, std::string text) { lines.push_back({level, std::move(text)}); };

  add(kLogInfo, "user data: " + EscapeLogText(PathUtf8(dataFolder)));
  for (const std::string& note : o.notes) add(kLogInfo, "user data: " + EscapeLogText(note));
  if (o.moved || o.cleanedUp) {
    // Cleaning up wins when both flags are set. The counts that follow are printed in either case,
    // zeros included.
    const char* what = (o.cleanedUp || !o.moved) ? "cleaned up (an earlier version had copied it)" : "moved";
    add(kLogInfo, fmt::format("user data: {} the old profile folder: {} files copied and verified, {} older copies "
                              "kept as .bak, {} old files deleted{}",
                              what, o.filesCopied, o.bakKept, o.oldFilesDeleted,
                              o.oldFolderGone ? "; the old folder is gone" : ""));
  }
  if (o.playerChoseNo) add(kLogInfo, "user data: the old profile folder stays where it is (the player chose No)");
  if (o.waitsForAsk) add(kLogInfo, "user data: the old profile folder waits for a start that can ask");
  for (const std::string& warning : o.warnings) add(kLogWarn, "user data: " + EscapeLogText(warning));
  if (o.savesNotMoved) {
    for (const std::string& save : o.oldSaves) {
      // One flag sets the level for all the saves: with two old saves and a failed move, two error
      // lines come out.
      if (o.savesMoveFailed) {
        add(kLogError, "user data: moving the old saves failed: " + EscapeLogText(save));
      } else {
        add(kLogWarn,
            "user data: the old saves stay where they are this start (a later start tries again): " + EscapeLogText(save));
      }
    }
  }
  return lines;
}

// Does not look at `oldSaves`, so the notice can be due even when that list is empty and no error
// line was made.
bool NeedsMoveFailedNotice(const MigrationOutcome& o) { return o.usable && o.savesNotMoved && o.savesMoveFailed; }

bool LogMigrationOutcome(const MigrationOutcome& outcome, const std::filesystem::path& dataFolder) {
  for (const MigrationLogLine& line : MigrationLogLines(outcome, dataFolder)) LogLine(line.level, line.text);
  return NeedsMoveFailedNotice(outcome);
}

std::string DataFolderUnusableMessage(const MigrationOutcome& outcome, const std::filesystem::path& dataFolder) {
  // The line feeds are part of the text: with two single-line reasons it has five lines, namely
  // the heading, the folder, the reasons and the advice.
  std::string text = "Halvane cannot prepare its data folder:\n" + PathUtf8(dataFolder);
  for (const std::string& reason : outcome.reasons) text += "\n" + reason;
  text += "\nChoose a writable installation folder. Your existing settings and saves have not been removed.";
  return text;
}

}  // namespace hv::platform

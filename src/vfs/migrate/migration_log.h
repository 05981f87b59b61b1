// How the start-up reports the user-data move: the log lines for a usable
// data folder, and the message for one that cannot be used.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "vfs/migrate/user_data_migration.h"

namespace hv::platform {

struct MigrationLogLine {
  LogLevel level = kLogInfo;
  std::string text;  // complete line text, outside text already escaped

  bool operator==(const MigrationLogLine&) const = default;
};

// The lines that report a usable outcome, in order: the data folder, the
// notes, the moved or cleaned-up summary, the player's No, the wait for a
// start that can ask, the warnings, then one line per old file that stayed
// (a warning when the move was put off, an error when it failed). Empty for
// an unusable outcome.
std::vector<MigrationLogLine> MigrationLogLines(const MigrationOutcome& outcome,
                                                const std::filesystem::path& dataFolder);

// True when the player must be told that moving the old files failed: the
// move failed and some old files stayed where they were.
bool NeedsMoveFailedNotice(const MigrationOutcome& outcome);

// Writes MigrationLogLines to the program log; returns NeedsMoveFailedNotice.
bool LogMigrationOutcome(const MigrationOutcome& outcome, const std::filesystem::path& dataFolder);

// The text shown and logged when the data folder cannot be used: the folder,
// one line per reason, and what the player can do.
std::string DataFolderUnusableMessage(const MigrationOutcome& outcome, const std::filesystem::path& dataFolder);

}  // namespace hv::platform

// The update log: one line per step of an installation or update, appended
// to "hv-update.log" in the installation's "data" folder, so a player's
// report shows what the updater did to the folder over time.
//
//   2025-01-02 03:04:05 <text>\n        (local time, then one blank)
//
// The log is a convenience, never a condition of the update: when the data
// folder is missing or is a link, when the log is a link or no regular file,
// or when it cannot be opened or written, nothing is written and nothing is
// reported. Nothing here throws; any thread may call it, though lines of
// two threads may interleave.
#pragma once

#include <ctime>
#include <filesystem>
#include <string_view>

namespace hv::update {

inline constexpr char kUpdateLogName[] = "hv-update.log";

// Appends `text` with the current local time (see the file comment).
void AppendUpdateLog(const std::filesystem::path& installFolder, std::string_view text);

// The same with the given local time in place of the clock's.
void AppendUpdateLog(const std::filesystem::path& installFolder, std::string_view text, const std::tm& localTime);

}  // namespace hv::update

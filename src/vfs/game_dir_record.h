// game_dir.txt in the data folder: the game folder that the player picked at
// the first start, so later starts find it without asking. The file holds the
// folder's absolute path in UTF-8 and a line feed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/durable_write.h"

namespace hv {

inline constexpr const char* kGameDirRecordName = "game_dir.txt";

// The folder the record in `dataFolder` names; nothing when there is no
// record, it cannot be read, or its first line is empty.
std::optional<std::filesystem::path> ReadGameDirRecord(const std::filesystem::path& dataFolder);

// The folder a record's text names: its first line, a CR before the line
// feed dropped; nothing when that line is empty.
std::optional<std::filesystem::path> GameDirRecordFromText(std::string_view text);

// Records `gameFolder` (made absolute) in `dataFolder`, creating the folder
// when needed and replacing an older record whole. False, with the reason in
// `error`, when it cannot be written or the name holds a line feed or a
// carriage return (it would not read back the same). The record is flushed
// to disk; on failure an older record stays as it was. `calls` are the
// system calls of the write (tests replace them).
bool WriteGameDirRecord(const std::filesystem::path& dataFolder, const std::filesystem::path& gameFolder,
                        std::string* error, FileCalls& calls = SystemFileCalls());

}  // namespace hv

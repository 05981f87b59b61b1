// What a save of hv.ini needs to keep another process's writes (a second copy
// of the game running beside this one): the record as this process last read
// or wrote each settings file, with the file's stamp then, and the three-way
// merge of a record with the file as it is now.
//
// The memory is per path and lasts for the process; any thread may use it.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/file_stamp.h"
#include "settings/settings.h"

namespace hv {

struct SettingsFileMemory {
  Settings record;  // as read or written
  FileStamp stamp;  // the file's, right after that read or write
};

// Remembers `record` and `stamp` as this process's last read or write of `path`.
void RememberSettingsFile(const std::filesystem::path& path, const Settings& record, const FileStamp& stamp);

// The last read or write of `path` remembered; none before the first.
std::optional<SettingsFileMemory> RememberedSettingsFile(const std::filesystem::path& path);

// Reads hv.ini at `path` into `settings` as LoadSettings does, remembering
// nothing; `stamp` is the file's as it was opened for the read. False when
// the file cannot be opened or read, and `settings` is then as it was.
bool ReadSettingsRecord(const std::filesystem::path& path, Settings& settings, const GraphicsPresets* presets,
                        FileStamp& stamp);

// The three-way merge, key by key over the keys the file holds (the entries
// of an open section one by one): a key `ours` holds as `base` held it takes
// `theirs`'s value (an entry its presence too); a key changed since `base`
// keeps `ours`'s. Keys are compared in the blocks the save writes, so the
// pipeline in use (pipelineMode) stays `ours`'s.
void MergeSettings(Settings& ours, const Settings& base, const Settings& theirs);

}  // namespace hv

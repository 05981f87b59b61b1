// The game session's save: two slot files written in turn, each one fixed
// 128-byte record, so that a failed write never destroys the last good save.
// Reading takes the newer good slot.
//
// Slot file (little-endian; every byte not listed is zero):
//   0  8  magic "hvwin\0\0\0"          44 1 invertVertical   45 1 invertHorizontal
//   8  4  version 3                    46 1 language          47 1 subtitles
//   56 1  brightness                   64 8 floor, at most 7 ASCII characters, zero-padded
//   92 4  photo bits                   104 4 cleared flags 0..3, 108 1 cleared flag 4
//   112 4 "NGP1" when finished         116 4 finishes (bits 0-15, capped) | tier << 16 (capped at 255)
//   120 4 sequence number of the write
// Versions 0-2 are old (refused), 4 and above or another magic are foreign.
//
// Crash safety. Invariant: each slot file holds either its previous complete
// record or the new one, never a mix, and the slot not being written is never
// touched. A write goes to a temporary file in the save folder, is checked
// and flushed, then renamed over the slot (platform/durable_write.h). So after
// a crash or power loss at any point, Load finds the previous good save or
// the new one. A slot that Load found damaged is renamed aside (to its name
// plus ".damaged") before it is overwritten, so what was in it is not lost
// either. Only regular files are read as slots: anything else at a slot's
// name (a pipe, a device, a folder) is a damaged slot, never opened for a
// read that could block.
//
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "game/save/game_options.h"
#include "platform/durable_write.h"

namespace hv::game {

inline constexpr std::size_t kSlotBytes = 128;

enum class SaveError { None = 0, NoSpace = 1, Failed = 2 };
enum class SaveStatus { Ok = 0, Missing = 1, Broken = 2, BadHeader = 3, OldVersion = 4 };

struct SaveData {
  GameOptions options;
  std::string floor = "f000";
  std::array<std::uint8_t, 5> cleared{};  // byte values as read; 1 means solved
  std::uint32_t photoBits = 0;
  bool finished = false;
  std::uint32_t finishes = 0;
  std::uint32_t tier = 0;

  bool operator==(const SaveData&) const = default;
};

struct SaveLoadResult {
  SaveStatus status = SaveStatus::Missing;
  std::uint32_t sequence = 0;
  std::optional<SaveData> data;  // only with Ok
};

// The record of one write.
std::array<std::uint8_t, kSlotBytes> EncodeSlot(const SaveData& data, std::uint32_t sequence);
// Checks and decodes one slot's bytes; `name` names the file in the log lines.
SaveLoadResult DecodeSlot(std::span<const std::uint8_t> bytes, std::string_view name);

// The file operations of the store, behind an interface tests replace (to
// stop a write at any byte, or to report little free space).
class SaveFiles : public FileCalls {
 public:
  // Whether the file exists; false also when that cannot be determined.
  virtual bool Exists(const std::filesystem::path& path);
  // Up to `limit` bytes from the start of the file; none when it cannot be
  // opened or read, or is not a regular file (a pipe, a device, a folder).
  virtual std::optional<std::string> Read(const std::filesystem::path& path, std::size_t limit);
  // The file's last write time; none when it cannot be read.
  virtual std::optional<std::filesystem::file_time_type> LastWriteTime(const std::filesystem::path& path);
  // Bytes the folder's volume has available to this user; none when unknown.
  virtual std::optional<std::uintmax_t> SpaceAvailable(const std::filesystem::path& folder);
  virtual void CreateFolders(const std::filesystem::path& folder);
  virtual bool Remove(const std::filesystem::path& path, std::error_code& error);
};

SaveFiles& SystemSaveFiles();

// Forced write failures for tests of the player's dialogs (HV_SAVE_FAIL):
// unset none; empty one `Failed`; "nospace[:n]" n (default 1) `NoSpace`;
// anything else "[...:n]" n `Failed`.
struct SaveFailPlan {
  SaveError kind = SaveError::Failed;
  long long count = 0;
};
SaveFailPlan ParseSaveFail(const char* value);
// The process's plan, read from the environment at its first use.
SaveFailPlan& ProcessSaveFail();

// Reads and checks one slot file.
SaveLoadResult ReadSlotHeader(const std::filesystem::path& path, SaveFiles& files = SystemSaveFiles());

// The language (clamped to 0..13) of the newest good save in `folder`; none
// without one. The start-up reads it before any session exists.
std::optional<int> NewestSavedLanguage(const std::filesystem::path& folder);

class SaveStore {
 public:
  explicit SaveStore(SaveFiles& files = SystemSaveFiles(), SaveFailPlan* failPlan = nullptr)
      : files_(&files), failPlan_(failPlan) {}

  std::filesystem::path SlotPath(int slot) const;
  // The newest good save, or why there is none.
  SaveLoadResult Load();
  // Writes a new save into the other slot; true when it was written completely.
  bool Write(const SaveData& data);
  // Deletes both slot files and turns saving off until the next start.
  bool Reset();

  std::filesystem::path folder;  // empty: saving is off
  std::string prefix = "HV_Save_Data";
  std::uint32_t sequence = 0;
  int currentSlot = 1;
  SaveError lastError = SaveError::None;

 private:
  void KeepDamagedSlot(int slot);

  SaveFiles* files_;
  SaveFailPlan* failPlan_;                  // null: the process's plan
  std::array<bool, 2> damaged_{false, false};  // Load found the slot damaged; move it aside before a write
};

}  // namespace hv::game

// Per-frame services between the game session and the rest of the program:
// the chat-service presence texts (every 60th frame), the HV_TEST_SET_FG
// test switch, and the write-back of the loop browser's unlocks, the archive
// list, the progress record and the best survival wave into hv.ini.
//
// Main thread only. The game side is reached through ProgressGame, so the
// rules run against a recording double in tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace hv {

// ---------------------------------------------------------------- presence

inline constexpr std::uint32_t kAllLoopEntries = 0x3FFFF;  // 18 loop-browser entries

// The text key of a loop-browser entry (0..17); empty for others.
std::string_view LoopEntryTextKey(int index);

struct PresenceFacts {
  int step = 0;           // the game's step
  bool street = false;    // the street walk runs
  std::string floor;      // the current floor's name
  int loopEntry = 0;      // the game's current loop-browser entry
  bool photoMode = false;
  int gamePlusTier = 0;
};
struct PresenceTexts {
  std::string details;
  std::string state;
};
// The presence is updated on frames divisible by 60.
inline bool PresenceDue(std::uint64_t frame) { return frame % 60 == 0; }
// The texts for the presence; `localize` turns a text key into the player's language.
PresenceTexts PresenceFor(const PresenceFacts& facts, const std::function<std::string(std::string_view)>& localize);
// The application id presence starts with: HV_DISCORD_CLIENT_ID's value
// when set and not empty, else the settings' id (network.discord_client_id).
std::string PresenceClientId(std::string_view environment, std::string_view setting);

// ---------------------------------------------------------------- HV_TEST_SET_FG

// "N:M" or "N:M:menu": at frame N (with ":menu" only while the option menu is
// open) frame-generation mode M is applied once. A value without a colon is
// ignored.
class FrameGenerationTestSwitch {
 public:
  explicit FrameGenerationTestSwitch(const char* value);
  // The mode to apply this frame, once; logs the switch line.
  std::optional<int> Frame(std::uint64_t frame, bool menuOpen);
  bool armed() const { return armed_; }

 private:
  bool armed_ = false;
  std::uint64_t frame_ = 0;
  int mode_ = 0;
  bool menu_ = false;
};

// ---------------------------------------------------------------- progress write-back

// What the write-back reads from and asks of the game session.
class ProgressGame {
 public:
  virtual ~ProgressGame() = default;
  virtual bool HasSaveFolder() = 0;  // saves are on
  virtual bool SaveRead() = 0;       // the save's load state is non-zero
  virtual bool SaveFinished() = 0;   // the save carries the finished flag
  virtual int FinishedGames() = 0;   // the profile's finished games
  // The loop browser: all entries unlocked and its finished flag set.
  virtual void UnlockAllLoops() = 0;
  virtual void RetroactiveArchiveUnlock(int finishedGames) = 0;
  virtual bool NightEntryUnlocked() = 0;
  virtual void UnlockNightEntry(std::string_view reason) = 0;
  virtual std::uint32_t LoopMask() = 0;
  virtual bool LoopBrowserFinished() = 0;
  // The progress was reset since the game was last finished.
  virtual bool ResetSinceFinish() = 0;
  virtual int LoopBrowserChanges() = 0;
  // The archive's change count: keys reached in play and retroactive grants.
  virtual int ArchiveChanges() { return 0; }
  virtual std::vector<std::string> ArchiveReached() = 0;  // in the set's order
  // The progress record's one-line form when the game marked it changed (the
  // mark is cleared by the call).
  virtual std::optional<std::string> TakeChangedProgressLine() = 0;
  // The highest survival wave reached since the last call (0: none).
  virtual int TakeBestWave() = 0;
};

class ProgressWriteBack {
 public:
  // `save` writes hv.ini; it is not called without a settings file.
  ProgressWriteBack(Settings& settings, const std::filesystem::path& settingsPath,
                    std::function<void(const std::filesystem::path&, const Settings&)> save);
  void Frame(ProgressGame& game);

 private:
  void Save();

  Settings& settings_;
  const std::filesystem::path& settingsPath_;
  std::function<void(const std::filesystem::path&, const Settings&)> save_;
  bool seen_ = false;
  bool firstPassDone_ = false;
  int lastChanges_ = 0;
  int lastArchiveChanges_ = 0;
  std::size_t lastArchiveCount_ = 0;
  bool lastReset_ = false;
};

}  // namespace hv

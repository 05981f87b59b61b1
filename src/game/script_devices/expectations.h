// The input script's checks: "expect" compares one piece of game, UI or input
// state with a wanted value at the frame where it runs, logs one line
// ("expect ok frame F: ..." or "expect FAILED frame F: ... (wanted W)") and
// counts it; "sstate" saves a text dump of the session and later compares a
// fresh dump with it line by line. The counts end up in the run's summary and
// its exit code.
//
// The state comes through ExpectWorld, whose default answers are those of a
// game without that part (no game UI, no audio, nothing loaded), so a check
// of something missing fails with its fallback value instead of crashing.
//
// Numbers from the script are floats and may be anything a float reads as
// (inf, nan, 1e30): every comparison with a whole number is made on the
// truncated float, never through a conversion that could overflow.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/state/input_state.h"

namespace hv {
class GamepadManager;
class VirtualPads;
}  // namespace hv

namespace hv::game {

struct GimmickView {
  bool drawn = false, enabled = false, shown = false, placed = false, active = false, mesh = false;
  int views = 0, hiddenMeshes = 0;
  std::string motion;
};

struct OchoView {
  int state = 0;
  bool visible = false, killed = false;
  int lookPhase = 0;
};

// One row of the PC settings page.
struct PcRowView {
  std::string key, label;
  std::vector<std::string> valueKeys;
  int valueIndex = 0;
  bool enabled = true;
  std::string note;
  // What the row shows now (the choice under edit when it is edited).
  std::string shownText;
  bool shownGreyed = false;
};

struct PcSettingsView {
  std::vector<PcRowView> rows;
  int cursorRow = -1;  // index in `rows` of the row under the cursor; -1: none
  std::string editingKey;  // the row under edit; empty: none
  int editingIndex = 0;
  int donations = 0;
  int selectionSounds = 0;
  std::array<bool, 3> scroll{};
  std::string tab;  // empty: no tab
  int tabCount = 0;
  int rowCursor = -1;  // below 0 while the tab strip has the cursor
  // What the PC page shows: "armory" and "survival" (pages that draw
  // themselves in place of the rows), "rows", or "none" without a source.
  std::string screen = "none";
};

// The session's saving as the checks see it.
struct SaveView {
  bool on = false;          // the session saves (it has a save folder)
  bool lastFailed = false;  // the last write did not complete
  int slot = 0;             // the slot of the newest save
  bool slotFile = false;    // that slot's file exists
  std::string floor;        // the floor of the newest save; empty: none this session
};

// The game UI as the checks see it.
struct UiView {
  bool speaking = false;
  bool menuOpen = false;
  std::string dialog = "none";
  int dialogFocus = 0;
  int menuPage = 0;
  float bugFillGreen = 0.0f;
  int menuLanguage = 0;
  int promptFamily = 0;
  PcSettingsView pc;
};

// What the checks read of the game; every default is the answer of a game
// without that part.
class ExpectWorld {
 public:
  virtual ~ExpectWorld() = default;
  virtual bool FastWalkEnabled() { return false; }
  virtual float MovementRate() { return 0.0f; }
  virtual std::optional<GimmickView> Gimmick(std::string_view) { return std::nullopt; }
  virtual OchoView Ocho() { return {}; }
  virtual bool NerithDateRunning() { return false; }
  virtual int NerithRushes() { return 0; }
  virtual bool GamePlusTubShown() { return false; }
  virtual int IntercomStages() { return 0; }
  virtual bool IntercomActive() { return false; }
  // The shown byte of the stage entity of that name (the current stage first,
  // then every loaded one); -1 when none has it.
  virtual int BodyVisibility(std::string_view) { return -1; }
  virtual int HelloWord() { return 0; }
  virtual bool HandyLight() { return false; }
  virtual bool Paused() { return false; }
  // Whether the game counts the archive entry unlocked; none: no such entry.
  virtual std::optional<bool> ArchiveUnlocked(std::string_view) { return std::nullopt; }
  virtual bool ArchiveViewerOpen() { return false; }
  virtual bool LoopUnlockTracking() { return false; }
  // The 32-bit loop unlock mask; none while the unlock record is not loaded.
  virtual std::optional<std::uint32_t> LoopUnlockMask() { return std::nullopt; }
  virtual bool LoopBrowserOpen() { return false; }
  virtual bool NightKept() { return false; }
  virtual int GamePlusTier() { return 0; }
  // The shape of survival mode's crosshair the game holds; -1 without a game.
  virtual int CrosshairShape() { return -1; }
  virtual bool Invert(bool /*horizontal*/) { return false; }
  virtual std::uint32_t MirrorBits() { return 0; }
  virtual int Brightness() { return 0; }
  // The subtitle language index; -1 while subtitles are off.
  virtual int SubtitleLanguage() { return -1; }
  // Whether a sound event id is alive; none without game audio.
  virtual std::optional<bool> EventAlive(std::uint32_t) { return std::nullopt; }
  // A count of the survival night (SurvivalNight::Count: "wave", "kills",
  // "fallen", ...); none without a night or for a word it does not know.
  virtual std::optional<std::int32_t> SurvivalCount(std::string_view) { return std::nullopt; }
  // The game's controller step; -1 without one.
  virtual int ControllerStep() { return -1; }
  // The current floor's name; empty without floors.
  virtual std::string FloorName() { return {}; }
  // A cutscene by name: "playing", "finished" (it ran to its end or was
  // skipped), "loaded" (not started yet) or "missing".
  virtual std::string DemoState(std::string_view) { return "missing"; }
  virtual SaveView Saves() { return {}; }
  // Whether the credits page runs.
  virtual bool CreditsRunning() { return false; }
  // The session-state text, one "\n"-ended line per fact.
  virtual std::string SessionState() { return {}; }
  // The game UI; none without one.
  virtual std::optional<UiView> Ui() { return std::nullopt; }
  // The button prompt the world's label texture shows: empty for the data's
  // own button, else the prompt painted over it ("rs", "stick", "mouse3");
  // none while the label shows nothing (its texture is not loaded).
  virtual std::optional<std::string> LabelPrompt() { return std::nullopt; }
};

class Expectations {
 public:
  // Borrowed devices for "pads" and "rumble"; either may be null.
  void SetDevices(GamepadManager* manager, VirtualPads* pads) {
    manager_ = manager;
    pads_ = pads;
  }

  // Evaluates one expectation (first word: the kind), logs it, counts it and
  // returns whether it held. An unknown or empty kind fails.
  bool Expect(const std::vector<std::string>& words, const std::vector<float>& numbers, std::uint64_t frame,
              ExpectWorld& world, const InputState& input);
  // "save" stores the session dump (nothing counted); anything else compares
  // a fresh dump with it line by line and counts one expectation.
  void CompareSessionState(ExpectWorld& world, std::string_view argument, std::uint64_t frame);

  int Counted() const { return counted_; }
  int Failed() const { return failed_; }
  const std::string& SavedState() const { return saved_; }

 private:
  GamepadManager* manager_ = nullptr;
  VirtualPads* pads_ = nullptr;
  int counted_ = 0, failed_ = 0;
  std::string saved_;
};

// The bit a button name names in the game words (`held`, `pressed`; game =
// true) or in the raw pad words (`raw`, `raw_pressed`); 0 for other names.
std::uint32_t ExpectButtonMask(std::string_view name, bool game);

}  // namespace hv::game

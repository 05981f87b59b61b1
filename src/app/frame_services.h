// The program's per-frame services after the fixed ticks and before the
// view camera: the presence texts, the HV_TEST_SET_FG switch, the
// progress write-back into hv.ini, the date's and the theater's upkeep, the
// archive requests, the rumble and the speedrun timer's LiveSplit pump.
// RunGame owns one; the rules live in
// app/loop/progress_services.h and app/loop/session_upkeep.h.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/app.h"
#include "app/loop/date_host.h"
#include "app/loop/progress_services.h"
#include "app/loop/session_upkeep.h"

namespace hv {
namespace game {
class Game;
}
class GamepadManager;
class PcSettings;
class ProgramTheaterParts;
class TheaterSlot;

class FrameServices {
 public:
  // `pads`: null when the input devices take no part.
  FrameServices(App& app, game::Game& game, GamepadManager* pads);
  ~FrameServices();
  FrameServices(const FrameServices&) = delete;
  FrameServices& operator=(const FrameServices&) = delete;

  // The services of frame `frame`, in their order; `frameDelta` in seconds.
  void Frame(std::uint64_t frame, double frameDelta);
  // At the session's end: a night still running is stopped as leaving it
  // stops it, and the progress write-back runs once more.
  void EndRunningNight();
  // The PC settings model on whose row 20 HV_TEST_SET_FG chooses; null: the
  // switch is dropped.
  void SetPcSettings(PcSettings* pc) { pcSettings_ = pc; }
  // The archive theater: the frame's ticks run it in place of the game's
  // update while it exists; the input script's archive requests go to it.
  TheaterSlot& theater() { return *theater_; }
  // One tick of the ghost date in place of the game's update, when a date
  // exists and no menu holds it (the player's cancel leaves a date chosen in
  // the Museum first); what the date took is emptied from `input`.
  void DateTick(float dt, InputState& input) { sessionHost_->Tick(dt, input); }
  // How a date's start and the theater's open leave photo mode and the free
  // camera (the frame loop owns them).
  void SetLeaveCameraExtras(const std::function<void()>& leave);

 private:
  App& app_;
  game::Game& game_;
  FrameGenerationTestSwitch fgTest_;
  PcSettings* pcSettings_ = nullptr;
  ProgressWriteBack progress_;
  std::unique_ptr<ProgressGame> progressGame_;
  std::int64_t presenceStart_;
  SessionUpkeep sessions_;
  std::unique_ptr<ProgramTheaterParts> theaterParts_;
  std::unique_ptr<TheaterSlot> theater_;
  std::unique_ptr<DateSessionHost> sessionHost_;
};

// Whether the run shows the player's presence: with a window, outside VR
// (--vr), without an input script and with network.discord_presence on. A
// headless, VR or scripted run is not the player's to show.
bool PresenceWanted(const App& app);
// What the presence texts are made of: the game's step, street walk, floor,
// loop-browser entry in play and Game+ tier, and whether photo mode is on.
PresenceFacts PresenceFactsOf(const game::Game& game, bool photoMode);

// The game's crosshair style from the settings' crosshair keys
// (CrosshairStyleFromSettings): once when the game is built and after every
// crosshair change.
void ApplyCrosshairSettings(game::Game& game, const Settings& settings);

// The folder of the speedrun's records: the absolute folder of the settings
// file in use; empty (no records files) when the run has no hv.ini.
std::filesystem::path SpeedrunRecordsFolder(const std::filesystem::path& settingsPath);
// The speedrun timer's records folder and mode (extras.speedrun) from the
// settings in force: once the game session is set up, and after the timer
// setting changes.
void ApplySpeedrunSettings(game::Game& game, const Settings& settings, const std::filesystem::path& settingsPath);
// The LiveSplit client's server from the settings in force (extras.livesplit,
// extras.livesplit_host, extras.livesplit_zeda): once the game session is
// set up, and after any of them changes; the same values again keep the
// connection.
void ApplyLiveSplitSettings(LiveSplitClient& client, const Settings& settings);

}  // namespace hv

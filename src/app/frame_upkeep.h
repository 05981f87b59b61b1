// The program's upkeep of a frame after it is presented: frame timing and
// the status line, the memory back-off, the frame-rate pacing, the
// frame's pictures and the boot pictures, the start markers of the risky
// graphics paths and the crash test. RunGame owns one
// and calls it from its frame phases; the rules live in app/loop.
//
// Main thread only. The clock is steady (nanoseconds); pacing sleeps to an
// absolute time of that clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/loop/extras_rules.h"
#include "app/loop/frame_shots.h"
#include "app/loop/frame_timing.h"
#include "app/loop/parts_recorder.h"
#include "app/loop/photo_mode.h"
#include "app/start_marker_upkeep.h"

namespace hv {
namespace game {
class Game;
}

// The memory back-off over the program's device and the game's stage
// manager.
MemoryBackOffHooks GameMemoryHooks(App& app, game::Game& game);

class FrameUpkeep {
 public:
  using Clock = std::function<std::uint64_t()>;
  // `headlessFpsLimit`: the set-up's reading of HV_HEADLESS_FPS_LIMIT.
  // `writeShot` writes the frame's pictures; empty: the renderer's
  // screenshot of the last rendered frame.
  FrameUpkeep(App& app, game::Game& game, Clock clock, int headlessFpsLimit, ShotWriter writeShot = {});
  ~FrameUpkeep();
  FrameUpkeep(const FrameUpkeep&) = delete;
  FrameUpkeep& operator=(const FrameUpkeep&) = delete;

  // The frame began (before its head): the pacing target counts from here.
  void FrameStart();
  // The pacing sleep until an absolute time of the clock; the steady
  // clock's own sleep unless set (a clock of its own sleeps its own way).
  using Sleep = std::function<void(std::uint64_t targetNs)>;
  void SetSleep(Sleep sleep) { sleep_ = std::move(sleep); }
  // The frame's own parts as the loop measures them.
  void AddPart(FramePart part, double ms) { timing_.parts()[part] += ms; }
  // A pause in the background ended: the next frame has no mark.
  void Resumed(double frozenSeconds);

  // The extras after input sampling: an F9 press (`capturePose`) starts a
  // capture report, whose frames queue their pictures.
  void CaptureReportFrame(bool capturePose);

  // Photo mode, whose crop and notice the frame's pictures use (null: none).
  void SetPhoto(CameraExtras* photo) { photo_ = photo; }

  // Frame set-up: the frame's capture list from the game's queue and the
  // drawn-frames range (`frameBefore`: the counter before this frame's
  // increment). True when the list holds a picture to save.
  bool GatherShots(std::uint64_t frameBefore);

  // A frame the loop drew outside VR, with its readings up to the end of
  // frame: its build, vfx and record parts come from them, and its parts
  // row is stored after the presentation's spike check.
  void DrawnFrame(const FramePartStamps& stamps);
  // Whether this frame's capture list holds pictures to save.
  bool CapturesPending() { return !shots_.list().empty(); }

  // The render targets are dumped beside each picture this frame writes
  // (the renderer kept its copies for it); cleared after the frame.
  void DumpTargetsWithShots() { dumpTargets_ = true; }

  // The start screens of this frame for the boot pictures: the
  // shader-preparation screen is up, the title picture is shown.
  void SetStartScreens(bool shaderScreen, bool titleShown) {
    shaderScreen_ = shaderScreen;
    titleShown_ = titleShown;
  }

  // A VR view was drawn: the capture list is written of it now, the full
  // frame with `suffix` before each extension ("" for the virtual screen,
  // "_left"/"_right" for the eyes; a selfie only with ""). The frame's
  // AfterPresent then writes no picture of its own.
  void SaveViewShots(std::uint64_t frame, std::string_view suffix);

  // The picture asked for at the end of a VR run (--screenshot): queued
  // into the game's shot queue before the last frame's captures are
  // gathered, so that each VR view of that frame writes it as it writes any
  // queued shot, with its suffix. The frame's end never writes it of the
  // renderer's last picture (a frame whose views were not drawn).
  void QueueEndShot(std::string path);
  // How the end picture fared: written whole (by the virtual screen, or by
  // both eyes), a write failed (the writer said why), or no VR view of the
  // last frame drew it whole.
  enum class EndShot { kWritten, kFailed, kNotDrawn };
  EndShot EndShotResult() const;

  // After the presentation. `shown`: the frame was presented. Writes the
  // capture list (unless VR views wrote it; a frame not presented writes
  // none and its pictures fail as failed writes do), measures and paces the
  // frame, takes the boot pictures and looks after the start markers; the
  // capture list is then emptied.
  // `menuOpen` (a game menu is open), `settingsShown`, `paused` and
  // `photoMode` decide the menu pacing.
  void AfterPresent(std::uint64_t frame, bool shown, bool loadingScreen, bool menuOpen = false,
                    bool settingsShown = false, bool paused = false, bool photoMode = false);

 private:
  void Pace(std::uint64_t frame, bool loadingScreen, bool menuPacing);
  void SaveShots(std::uint64_t frame, std::string_view suffix, bool viewShot);
  void DropShots();
  // The date's selfie handler: the date learns whether its polaroid was written.
  SelfieHandler DateSelfieHandler();
  StatusFacts Facts() const;
  void DescribePacing() const;

  App& app_;
  game::Game& game_;
  Clock clock_;
  Sleep sleep_;
  FrameTiming timing_;
  MemoryBackOffStep memory_;
  StartMarkerUpkeep markers_;
  int headlessLimit_ = 0;
  std::uint64_t frameStartNs_ = 0;
  // The crash handler's time zone is read again once a minute.
  static constexpr std::uint64_t kZoneReadIntervalNs = 60'000'000'000ull;
  std::uint64_t zoneReadNs_ = 0;
  double sleptMs_ = 0.0;
  std::optional<FramePartStamps> drawn_;
  FrameShots shots_;
  CaptureReport report_;
  PhotoNotice photoNotice_;
  ShotWriter writeShot_;
  std::optional<BootShots> bootShots_;
  bool shaderScreen_ = false;
  bool titleShown_ = false;
  CameraExtras* photo_ = nullptr;
  bool dumpTargets_ = false;
  bool menuOpen_ = false;  // a game menu is open this frame (the status line says so)
  bool viewShotsSaved_ = false;  // a VR view of this frame wrote the capture list
  // The end picture of a VR run (empty: none asked) and the views that
  // wrote it.
  std::string endShot_;
  bool endScreen_ = false, endLeft_ = false, endRight_ = false, endFailed_ = false;
};

}  // namespace hv

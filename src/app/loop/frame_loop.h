// The spine of the frame loop: what keeps it running, the order of one frame
// and the fixed ticks with their input record and blend record.
//
// The loop is a template over its phases, so the order can be watched by a
// recording double; the program's phases (app/program_session.h) call the
// game, the renderer and the devices. A frame, in order:
//   head (events, start screens, focus: an idle frame stops there), input
//   sample and hand-off to the ticks, pointer, extras, fixed ticks, menu
//   timers, per-frame services, voice, view camera, presentation, run-end
//   check.
// One tick, in order:
//   camera before the tick, (last tick of a paced frame) the blend record,
//   a private copy of the tick input, the input script, (while no archive
//   theater runs) the ending skip hold and the step-28 emptying, the
//   camera-changed check, the game's update, the effects and UI (with the
//   copy as the update left it), the presses cleared.
//
// A run without a window renders only the frames somebody looks at: every
// frame with --render-all, else the frames with a picture to save and its
// last one (the frame count reached, or the game asked to stop).
//
// The run-end check runs on every frame, rendered or not: a headless run
// always ends at its frame count. When that run's last frame could not be
// rendered, the loop's result is 1, after an error line.
//
// Main thread only; the clock is the phases' (injected in tests).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/log.h"
#include "app/loop/tick_schedule.h"
#include "game/blend/tick_blend.h"
#include "input/state/input_state.h"
#include "render/scene/camera.h"

namespace hv {

struct FrameLoopConfig {
  float tickRate = 60.0f;     // --tick-rate
  float displayRate = 0.0f;   // --display-rate; above 0 paces a run without a window
  bool window = false;
  bool headless = false;
  std::int64_t frames = 3;    // --frames: a headless run's length
  bool renderAll = false;     // --render-all: a headless run renders every frame
  int blendMode = 2;          // TickBlendMode()
};

// Carries a frame's sample into the input the ticks read: the sticks and
// the current fields are the frame's, the mouse and gyro motion add up, and
// every one-shot press waits until a tick clears it (Accumulate ORs the
// press words in and recomputes the held words).
void HandOffFrameInput(InputState& tick, const InputState& frame);

// The mouse position of a window (in window units) in the render image's
// pixels: the image is fitted into the window's pixels at one scale,
// rounded down to whole pixels and centred. Empty without usable sizes.
std::optional<std::array<float, 2>> PointerInRender(float x, float y, int windowWidth, int windowHeight,
                                                    int pixelWidth, int pixelHeight, int renderWidth,
                                                    int renderHeight);

// The input of a tick in game step 28 (the ending's final cutscene), and of
// one that the free camera owns: nothing but the prompts and the gamepad
// sensitivity 1.0.
InputState NeutralInput(const InputState& in);

// The phases the loop calls, in the order of a frame:
//   bool Head(std::uint64_t frame, bool& running)
//                                        false: an idle frame (minimised, frozen);
//                                        a quit request clears `running`
//   double ElapsedSeconds()              the clock since the previous frame
//   void Sample(InputState&, double frameDelta)
//   void Pointer(InputState& tickInput)
//   void Extras()
//   Camera TickCamera()                  the game's view camera (view 1)
//   void CaptureBlend(game::TickBlend&)  the state before the frame's last tick
//   void Script(std::uint64_t frame, InputState& copy)
//   int GameStep()
//   bool TheaterRuns()                   an archive theater replays in place
//                                        of the game: its ticks take the
//                                        copy whole and the game's ending
//                                        skip hold waits
//   void EndingSkip(bool press, bool held, float tickLength)
//   void UpdateGame(float tickLength, InputState& copy, bool cameraChanged)
//                                        may empty the copy of what it took
//                                        (a date's tick)
//   void AfterGame(float tickLength, const InputState& copy)   effects and UI
//   void MenuTimers(float seconds)
//   void Services(std::uint64_t frame)
//   void View(const game::TickBlend* blend, float cameraFactor)
//   FramePresent Present(std::uint64_t frame, bool render)
//                                        `render`: a run without a window
//                                        renders this frame (a window's run
//                                        presents every frame)
//   bool StopRequested()
//   bool LogStop(std::uint64_t frame)    the stop line and the pictures
//                                        asked for at the end (--screenshot);
//                                        false when one could not be written
// and, when the phases have them:
//   void Voice(double frameDelta)        speech recognition and its status,
//                                        after the services, before the view
//   void LastFrame(std::uint64_t frameBefore)
//                                        the run ends with this frame (a
//                                        headless run's frame count, or a
//                                        stop asked for by then): before
//                                        its captures are gathered, so that
//                                        a picture asked for at the end can
//                                        join them
//   bool GatherCaptures(std::uint64_t frameBefore)
//                                        the frame's capture list; true when
//                                        a picture is to be saved
//   void Upkeep(std::uint64_t frame, FramePresent shown)
//                                        timing, pacing and start markers
// What became of a frame's picture; the frames a headless run does not
// render are skipped.
enum class FramePresent { kShown, kSkipped, kFailed };

template <class Phases>
class FrameLoop {
 public:
  FrameLoop(Phases& phases, const FrameLoopConfig& config)
      : phases_(phases),
        config_(config),
        paced_(config.window || config.displayRate > 0.0f),
        tickLength_(1.0 / static_cast<double>(TickRateOf(config.tickRate))) {}

  // Runs frames until something clears the running flag; 1 when a frame
  // could not be presented (in a headless run: its last frame) or a picture
  // asked for at the end could not be written, else 0.
  int Run() {
    while (running_) Frame();
    return result_;
  }

  // One frame. A cleared running flag takes effect at the next loop test.
  void Frame() {
    if (!phases_.Head(frame_, running_)) {
      // Idle: nothing of the frame runs, the inputs wait. A headless run
      // that reaches its frame count here still ends through the stop line
      // and the pictures asked for at the end, so that one that cannot be
      // written fails the run; no frame is rendered, and none is owed.
      tickInput_ = InputState{};
      NextFrame();
      if ((config_.headless && static_cast<std::int64_t>(frame_) >= config_.frames) || phases_.StopRequested()) {
        Stop();
      }
      return;
    }
    const double delta =
        FrameDelta(config_.window, phases_.ElapsedSeconds(), config_.displayRate, config_.tickRate);
    InputState frameInput;
    phases_.Sample(frameInput, delta);
    if (frameInput.pause_pressed) endingSkipPress_ = true;
    pauseHeld_ = frameInput.pause_held != 0;
    HandOffFrameInput(tickInput_, frameInput);
    phases_.Pointer(tickInput_);
    phases_.Extras();
    RunTicks(delta);
    phases_.MenuTimers(static_cast<float>(paced_ ? delta : tickLength_));
    phases_.Services(frame_);
    if constexpr (requires { phases_.Voice(delta); }) phases_.Voice(delta);

    // The blend factor: the carry as a part of a tick; the draws blend only
    // in mode 2, the camera in modes 1 and 2.
    const game::TickBlend* handed = nullptr;
    float cameraFactor = 1.0f;
    if (paced_ && config_.blendMode != 0 && blend_.captured) {
      cameraFactor = BlendFactor(carry_, tickLength_);
      blend_.alpha = config_.blendMode == 2 ? cameraFactor : 1.0f;
      handed = &blend_;
    }
    phases_.View(handed, cameraFactor);

    // The frame's pictures are gathered before the counter grows; a frame
    // with one to save is rendered even by a headless run. The frame the
    // run ends with is known by then, except for a stop asked for later in
    // the frame (its presentation), which ends the run all the same.
    const bool last = config_.headless && static_cast<std::int64_t>(frame_ + 1) >= config_.frames;
    if constexpr (requires { phases_.LastFrame(frame_); }) {
      if (last || phases_.StopRequested()) phases_.LastFrame(frame_);
    }
    bool capture = false;
    if constexpr (requires { phases_.GatherCaptures(frame_); }) capture = phases_.GatherCaptures(frame_);
    NextFrame();
    const bool render = config_.renderAll || last || capture || phases_.StopRequested();
    const FramePresent shown = phases_.Present(frame_, render);
    if (shown == FramePresent::kFailed && !config_.headless) {
      LogError("frame loop: frame {} could not be presented; the run ends", frame_);
      result_ = 1;
      running_ = false;
    }
    if constexpr (requires { phases_.Upkeep(frame_, shown); }) phases_.Upkeep(frame_, shown);
    RunEndCheck(last, shown == FramePresent::kShown);
  }

  bool running() const { return running_; }
  std::uint64_t frame() const { return frame_; }
  double carry() const { return carry_; }
  int ticksLastFrame() const { return ticksLastFrame_; }
  const InputState& tickInput() const { return tickInput_; }
  const game::TickBlend& blend() const { return blend_; }
  bool cameraChanged() const { return cameraChanged_; }

 private:
  // The frame counter grows just before rendering; log lines carry it.
  void NextFrame() {
    ++frame_;
    SetLogTick(frame_);
  }

  void RunTicks(double delta) {
    TickBudget budget(tickLength_, paced_, carry_, delta);
    const float tick = static_cast<float>(tickLength_);
    while (budget.More()) {
      const Camera before = phases_.TickCamera();
      if (paced_ && budget.IsLast()) phases_.CaptureBlend(blend_);
      InputState copy = tickInput_;
      phases_.Script(frame_, copy);
      // A replay's cancel is in the copy, and the game under it is frozen:
      // neither the hold nor the ending's emptying may act on it.
      if (!phases_.TheaterRuns()) {
        phases_.EndingSkip(endingSkipPress_, pauseHeld_, tick);
        if (phases_.GameStep() == 28) copy = NeutralInput(copy);
      }
      const Camera now = phases_.TickCamera();
      const bool changed = now.position != before.position || now.yaw != before.yaw || now.pitch != before.pitch ||
                           now.roll != before.roll;
      // Each tick tells whether the camera moved before its update (a
      // scripted teleport); the last tick's answer stays for the frame.
      cameraChanged_ = changed;
      phases_.UpdateGame(tick, copy, cameraChanged_);
      phases_.AfterGame(tick, copy);
      tickInput_.ClearPresses();
      endingSkipPress_ = false;
      budget.Consume();
    }
    ticksLastFrame_ = budget.Ticks();
    carry_ = budget.Carry();
  }

  void RunEndCheck(bool lastHeadlessFrame, bool rendered) {
    if (!lastHeadlessFrame && !phases_.StopRequested()) return;
    Stop();
    if (lastHeadlessFrame && !rendered) {
      LogError("frame loop: the last frame ({}) could not be rendered; the run ends with an error", frame_);
      result_ = 1;
    }
  }

  // The run ends with this frame: the stop line and the pictures asked for at the end.
  void Stop() {
    if (!phases_.LogStop(frame_)) {
      LogError("frame loop: the picture asked for at the end could not be written; the run ends with an error");
      result_ = 1;
    }
    running_ = false;
  }

  Phases& phases_;
  FrameLoopConfig config_;
  bool paced_;
  double tickLength_;
  bool running_ = true;
  std::uint64_t frame_ = 0;
  double carry_ = 0.0;
  int ticksLastFrame_ = 0;
  InputState tickInput_;
  bool endingSkipPress_ = false;
  bool pauseHeld_ = false;
  bool cameraChanged_ = false;
  game::TickBlend blend_;
  int result_ = 0;
};

}  // namespace hv

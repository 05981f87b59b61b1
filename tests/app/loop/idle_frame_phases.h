// Frame-loop phases that do nothing: a headless frame with no input, no
// game ticks of note and a fixed 1/60 s frame. Tests derive from it and
// define the phases they watch (a derived phase hides the idle one).
#pragma once

#include <cstdint>

#include "app/loop/frame_loop.h"
#include "game/blend/tick_blend.h"
#include "input/state/input_state.h"
#include "render/scene/camera.h"

namespace hv::test {

struct IdleFramePhases {
  bool Head(std::uint64_t, bool&) { return true; }
  double ElapsedSeconds() { return 1.0 / 60.0; }
  void Sample(InputState& in, double) { in = InputState{}; }
  void Pointer(InputState&) {}
  void Extras() {}
  Camera TickCamera() { return {}; }
  void CaptureBlend(game::TickBlend&) {}
  void Script(std::uint64_t, InputState&) {}
  int GameStep() const { return 15; }
  bool TheaterRuns() const { return false; }
  void EndingSkip(bool, bool, float) {}
  void UpdateGame(float, const InputState&, bool) {}
  void AfterGame(float, const InputState&) {}
  void MenuTimers(float) {}
  void Services(std::uint64_t) {}
};

}  // namespace hv::test

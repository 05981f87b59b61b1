// GamepadManager::Sample with four open pads (SDL virtual gamepads) against
// the SDL button and axis reads it makes, timed alone as the reference: per
// pad the 15 buttons, the two triggers twice (hysteresis, both-triggers
// edge), the X-labelled button and the four stick axes. Read
// BM_SampleFourPads as a ratio to BM_SdlReadsFourPads.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "input/pads/gamepad_list.h"
#include "input/pads/gamepad_manager.h"
#include "support/input/virtual_gamepad.h"

namespace {

constexpr int kPads = 4;

// Owns SDL and the virtual pads for the whole run. When a step of the constructor fails, ok stays
// false, but the destructor still runs and detaches the pads attached so far.
struct VirtualPads {
  std::vector<int> indexes;
  bool ok = false;
  VirtualPads() {
    hv::DisableRealJoysticks();
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) return;
    for (int i = 0; i < kPads; ++i) {
      const int index = hv::test::AttachVirtualGamepad(0x045E, 0x0B13, "bench pad");
      if (index < 0) return;
      indexes.push_back(index);
    }
    ok = true;
  }
  ~VirtualPads() {
    // Detached from the last to the first, because SDL device indexes move down when a lower one
    // goes: removing 0 first would turn pad 1 into index 0 and leave the stored indexes wrong.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) SDL_JoystickDetachVirtual(*it);
    SDL_Quit();
  }
};

// The pads are attached on the first call and shared by both benchmarks; a failed setup is not
// retried, so both are then skipped.
VirtualPads& Pads() {
  static VirtualPads pads;
  return pads;
}

void BM_SdlReadsFourPads(benchmark::State& state) {
  if (!Pads().ok) {
    state.SkipWithError("no SDL virtual pads");
    return;
  }
  std::vector<SDL_GameController*> pads;
  // Opens device indexes 0 to 3, which relies on the virtual pads holding those places.
  for (int i = 0; i < kPads; ++i) pads.push_back(SDL_GameControllerOpen(i));
  for (SDL_GameController* p : pads) {
    if (p == nullptr) {
      state.SkipWithError("a pad did not open");
      return;
    }
  }
  for (auto _ : state) {
    int sum = 0;
    for (SDL_GameController* p : pads) {
      // Button values run from 0 to 14 here, which makes 15 reads. With the four trigger reads,
      // the extra button and the four sticks that is 24 per pad, 96 per iteration.
      for (int b = 0; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b) {
        sum += SDL_GameControllerGetButton(p, static_cast<SDL_GameControllerButton>(b));
      }
      for (int k = 0; k < 2; ++k) {
        sum += SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        sum += SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
      }
      sum += SDL_GameControllerGetButton(p, SDL_CONTROLLER_BUTTON_X);
      for (int a = SDL_CONTROLLER_AXIS_LEFTX; a <= SDL_CONTROLLER_AXIS_RIGHTY; ++a) {
        sum += SDL_GameControllerGetAxis(p, static_cast<SDL_GameControllerAxis>(a));
      }
    }
    benchmark::DoNotOptimize(sum);
    // Nothing moves the pads, so any other sum means the reads are not of resting pads.
    if (sum != 0) {
      state.SkipWithError("a resting pad reads non-zero");
      return;
    }
  }
  for (SDL_GameController* p : pads) SDL_GameControllerClose(p);
}
BENCHMARK(BM_SdlReadsFourPads)->Unit(benchmark::kMicrosecond);

void BM_SampleFourPads(benchmark::State& state) {
  if (!Pads().ok) {
    state.SkipWithError("no SDL virtual pads");
    return;
  }
  // Declared before the manager built on it, so it is destroyed after it.
  auto layer = hv::MakeSdlPadLayer();
  hv::GamepadManager manager(*layer);
  manager.OpenConnected();
  // The ratio only holds if the manager samples as many pads as the reference reads.
  if (manager.PadCount() != kPads) {
    state.SkipWithError("the pads did not open");
    return;
  }
  hv::InputState sample;
  for (auto _ : state) {
    manager.Sample(sample, false, 1, true);
    benchmark::DoNotOptimize(sample);
    if (sample.raw != 0 || sample.pad_active != 0) {
      state.SkipWithError("a resting pad reads as used");
      return;
    }
  }
}
BENCHMARK(BM_SampleFourPads)->Unit(benchmark::kMicrosecond);

}  // namespace

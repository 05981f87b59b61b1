// The fixed-tick schedule: the game advances in ticks of 1 / tick rate
// seconds whatever the display rate is.
//
// A paced run (a window exists, or a display rate above 0 was given) adds the
// frame's elapsed time to the time carried from earlier frames, caps the sum
// at 0.25 s and runs a tick for every whole tick length in it, at most 8 per
// frame; what is left (possibly more than a tick after 8) is carried to the
// next frame. An unpaced run (headless without a display rate) makes exactly
// one tick per frame. The carry divided by the tick length is the factor that
// blends the picture between the state before the last tick and the newest.
//
// Plain values; no clock is read here.
#pragma once

namespace hv {

inline constexpr int kMaxTicksPerFrame = 8;
inline constexpr double kMaxTickBudget = 0.25;  // seconds

// The tick rate of a --tick-rate option: never below 10 Hz.
float TickRateOf(float option);

// The frame's elapsed time: with a window the clock's difference clamped to
// 0.0001 .. 0.1 s; without one 1 / display rate, or 1 / tick rate when no
// display rate was given.
double FrameDelta(bool window, double clockSeconds, float displayRate, float tickRate);

// One frame's run of ticks: ask More() before each tick, IsLast() within it,
// and call Consume() after it; Carry() is then the next frame's carry.
class TickBudget {
 public:
  TickBudget(double tickLength, bool paced, double carry, double frameDelta);
  bool More() const { return ticks_ < kMaxTicksPerFrame && budget_ >= tick_; }
  // The tick about to run is the frame's last.
  bool IsLast() const { return ticks_ + 1 >= kMaxTicksPerFrame || budget_ - tick_ < tick_; }
  void Consume() {
    budget_ -= tick_;
    ++ticks_;
  }
  int Ticks() const { return ticks_; }
  double Carry() const { return budget_; }

 private:
  double tick_;
  double budget_;
  int ticks_ = 0;
};

struct TickPlan {
  int ticks = 0;
  double carry = 0.0;
};

// The whole schedule of one frame at once.
TickPlan PlanTicks(double tickLength, bool paced, double carry, double frameDelta);

// The carry as a fraction of a tick, clamped to 0 .. 1.
float BlendFactor(double carry, double tickLength);

// The frame time the renderer's time-based passes (motion blur, the
// persistence blur) advance by: the time since the previous frame, which is
// the frame's delta in a paced run and one tick in an unpaced one (a tick per
// frame); 0 for a warm-up frame rendered unseen before a capture. Not the
// game time of the frame's ticks: a frame without a tick still moves on.
double RendererSeconds(bool paced, bool warmUp, double frameDelta, double tickLength);

}  // namespace hv

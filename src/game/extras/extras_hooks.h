// The extras' parts the game owns: the speedrun timer and the Game+ arm.
// Least form until the extras land: the timer counts the run's time in both
// clocks from the game's ticks, keeps its splits and finish as records and
// formats times; the arm draws nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace hv::game {

class SpeedrunTimer {
 public:
  // What Mode() and RunState() answer.
  static constexpr int kOff = 0, kRealTime = 1, kGameTime = 2;
  static constexpr int kNotStarted = 0, kRunning = 1, kEnded = 2;

  // One split: its label and the run's times in both clocks when it was taken.
  struct SplitRecord {
    std::string label;
    double real = 0.0;
    double game = 0.0;
  };

  // Real time runs on in every tick of a running run; game time only in
  // game-time mode and while the game is not paused.
  void AddGameTime(float tickLength, bool paused) {
    if (!running) return;
    realTime += tickLength;
    if (gameTimeMode && !paused) gameTime += tickLength;
  }
  // A new run from zero in both clocks.
  void StartRun(std::string_view floor, bool fromStart) {
    running = true;
    startFloor = floor;
    startedFromStart = fromStart;
    realTime = gameTime = 0.0;
    segmentStartReal = segmentStartGame = 0.0;
    splits.clear();
    finish.clear();
  }
  void Split(std::string_view floor, int loop) {
    splits.push_back({SegmentLabel(floor, loop, 0), realTime, gameTime});
    segmentStartReal = realTime;
    segmentStartGame = gameTime;
  }
  // Stops a running run and forgets its splits; true when one ran.
  bool AbandonRun() {
    if (!running) return false;
    running = false;
    splits.clear();
    return true;
  }
  void Finish(std::string_view floor, int loop) {
    if (!running) return;
    running = false;
    finish = SegmentLabel(floor, loop, 0);
    splits.push_back({finish, realTime, gameTime});
  }

  // Ends a running run without a finish; nothing when none runs.
  void AbandonRun(std::string_view reason) {
    if (!running) return;
    running = false;
    abandonReason = reason;
  }

  // kOff, kRealTime or kGameTime.
  int Mode() const { return !enabled ? kOff : gameTimeMode ? kGameTime : kRealTime; }
  // kNotStarted, kRunning, or kEnded once a run finished.
  int RunState() const { return running ? kRunning : !finish.empty() ? kEnded : kNotStarted; }
  // "{}:{:02}.{:02}" below an hour, "{}:{:02}:{:02}.{:02}" from an hour on,
  // truncated to hundredths (never below 0).
  static std::string FormatTime(double seconds) {
    // The small nudge keeps a time such as 0.29 s from truncating to 0.28.
    const auto hundredths = static_cast<std::int64_t>(std::floor(std::max(seconds, 0.0) * 100.0 + 1e-6));
    const std::int64_t totalSeconds = hundredths / 100;
    const std::int64_t hours = totalSeconds / 3600;
    const std::int64_t minutes = totalSeconds / 60 % 60;
    const std::int64_t secs = totalSeconds % 60;
    if (hours > 0) return fmt::format("{}:{:02}:{:02}.{:02}", hours, minutes, secs, hundredths % 100);
    return fmt::format("{}:{:02}.{:02}", totalSeconds / 60, secs, hundredths % 100);
  }
  // Seconds of the run in real time.
  double Elapsed() const { return realTime; }
  // Real seconds since the last split (since the start without one).
  double SinceSplit() const { return realTime - segmentStartReal; }
  // The label of the segment of a floor and its loop (the language is the
  // extras' to use once their labels land).
  static std::string SegmentLabel(std::string_view floor, int loop, int /*language*/) {
    return fmt::format("{} {}", floor, loop);
  }
  static std::string SplitLabel(const SplitRecord& split, int /*language*/) { return split.label; }
  // The signed difference in seconds to the best run, when one is known.
  bool Comparison(double& difference) const {
    if (!bestDifference) return false;
    difference = *bestDifference;
    return true;
  }

  bool enabled = false;  // the speedrun timer setting
  std::string abandonReason;
  std::string startFloor;
  bool startedFromStart = false;
  std::vector<SplitRecord> splits;
  std::string finish;
  bool running = false;
  bool gameTimeMode = true;
  double realTime = 0.0;
  double gameTime = 0.0;
  double segmentStartReal = 0.0;
  double segmentStartGame = 0.0;
  std::optional<double> bestDifference;  // set by the records of best runs
};

class GamePlusArm {
 public:
  bool prepared = false;
};

}  // namespace hv::game

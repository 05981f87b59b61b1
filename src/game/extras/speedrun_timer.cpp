#include "game/extras/speedrun_timer.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "core/log.h"
#include "game/extras/livesplit_client.h"

namespace hv::game {

namespace {

constexpr std::int64_t kGameTimeSendNs = 500'000'000;  // game time to LiveSplit at most this often

double Seconds(std::int64_t ns) { return static_cast<double>(ns) / 1e9; }

std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Keeps the smaller segment per key; a key seen for the first time goes last.
void UpdateGolds(const std::vector<SpeedrunSplit>& splits, std::vector<SpeedrunGold>& golds, bool game) {
  for (const SpeedrunSplit& split : splits) {
    const std::string key = split.Key();
    const double segment = RecordSeconds(game ? split.segmentGame : split.segmentReal);
    bool found = false;
    for (SpeedrunGold& gold : golds) {
      if (gold.key != key) continue;
      if (segment < gold.seconds) gold.seconds = segment;
      found = true;
      break;
    }
    if (!found) golds.push_back({key, segment});
  }
}

// One more full run counted; a count at the largest value stays there.
void CountOne(std::int32_t& count) {
  if (count < std::numeric_limits<std::int32_t>::max()) ++count;
}

}  // namespace

SpeedrunTimer::SpeedrunTimer() : clock_(&SteadyNow) {}

SpeedrunTimer::SpeedrunTimer(Clock clock) : clock_(std::move(clock)) {}

void SpeedrunTimer::SetMode(int requested) {
  const SpeedrunMode next = requested <= 0   ? SpeedrunMode::Off
                            : requested >= 2 ? SpeedrunMode::GameTime
                                             : SpeedrunMode::RealTime;
  if (next == mode) return;
  // The old mode is still in force while the run is abandoned.
  if (next == SpeedrunMode::Off) Abandon("timer turned off");
  mode = next;
  if (mode == SpeedrunMode::Off) runState = SpeedrunRunState::Idle;
  LogInfo("speedrun: timer {}", mode == SpeedrunMode::Off        ? "off"
                                : mode == SpeedrunMode::RealTime ? "on (real time)"
                                                                 : "on (game time)");
}

void SpeedrunTimer::SetRecordsFolder(std::filesystem::path folder) {
  recordsFolder = std::move(folder);
  recordsLoaded = false;
  recordsWritable = true;
}

void SpeedrunTimer::StartRun(std::string_view place, bool full) {
  if (mode == SpeedrunMode::Off || runState == SpeedrunRunState::Running) return;
  if (!recordsLoaded || RecordsChangedOnDisk()) LoadRecords();
  runState = SpeedrunRunState::Running;
  fromStart = full;
  runStart = splitBase = Now();
  finalRealTime = gameTime = lastSplitReal = lastSplitGame = 0.0;
  startPlace = place;
  splits.clear();
  previousBestReal = previousBestGame = 0.0;
  newBestReal = newBestGame = false;
  if (fromStart) {
    CountOne(attempts);
    SaveRecords();
  }
  if (liveSplit != nullptr) {
    liveSplit->Send("reset");
    liveSplit->Send("initgametime");
    liveSplit->Send("starttimer");
    // LiveSplit's own game time stays paused; "setgametime" feeds it.
    liveSplit->Send("pausegametime");
    lastGameTimeSend = runStart;
  }
  LogInfo("speedrun: run started on {} ({})", startPlace, fromStart ? "full run" : "not from the start, no records");
}

void SpeedrunTimer::TakeSplit(std::string_view name, int pass) {
  const double real = CurrentRealTime();
  const double game = gameTime;
  SpeedrunSplit& split = splits.emplace_back();
  split.name = name;
  split.occurrence = pass >= 2 ? pass : 1;
  split.segmentReal = real - lastSplitReal;
  split.segmentGame = game - lastSplitGame;
  split.splitReal = real;
  split.splitGame = game;
  lastSplitReal = real;
  lastSplitGame = game;
  splitBase = Now();
  if (liveSplit != nullptr) {
    SendGameTime();
    liveSplit->Send("split");
  }
  LogInfo("speedrun: split {} {} real {} game {} (run {} / {})", splits.size(), split.Key(),
          FormatRunTime(split.segmentReal), FormatRunTime(split.segmentGame), FormatRunTime(real),
          FormatRunTime(game));
}

void SpeedrunTimer::Split(std::string_view name, int pass) {
  if (runState != SpeedrunRunState::Running) return;
  TakeSplit(name, pass);
}

void SpeedrunTimer::Finish(std::string_view name, int pass) {
  if (runState != SpeedrunRunState::Running) return;
  if (name != "ending" || splits.empty()) {
    TakeSplit(name, pass);
  } else {
    // The last floor change closed the last split; the walk to the ending
    // belongs to it rather than to a split of its own.
    const double real = CurrentRealTime();
    SpeedrunSplit& last = splits.back();
    last.segmentReal += real - last.splitReal;
    last.segmentGame += gameTime - last.splitGame;
    last.splitReal = lastSplitReal = real;
    last.splitGame = lastSplitGame = gameTime;
    if (liveSplit != nullptr) SendGameTime();
  }
  finalRealTime = splits.back().splitReal;
  runState = SpeedrunRunState::Finished;
  startPlace.clear();
  // Another copy of the game may have finished a run since this one began:
  // its best, golds and counts are compared with and kept, not overwritten.
  if (fromStart && RecordsChangedOnDisk()) LoadRecords();
  // Over records that could not be read the best the timer holds is only
  // this session's own runs; the file may hold a faster one, so there is no
  // previous best to show.
  previousBestReal = recordsWritable ? bestReal.total : 0.0;
  previousBestGame = recordsWritable ? bestGame.total : 0.0;
  if (fromStart) {
    CountOne(finished);
    const double real = RecordSeconds(finalRealTime);
    const double game = RecordSeconds(gameTime);
    // Records that could not be read may hold a faster best: no claim of a
    // new one is made over them.
    newBestReal = recordsWritable && (previousBestReal <= 0.0 || previousBestReal > real);
    newBestGame = recordsWritable && (previousBestGame <= 0.0 || previousBestGame > game);
    if (bestReal.total <= 0.0 || real < bestReal.total) bestReal = {real, splits};
    if (bestGame.total <= 0.0 || game < bestGame.total) bestGame = {game, splits};
    UpdateGolds(splits, goldReal, false);
    UpdateGolds(splits, goldGame, true);
    SaveRecords();
    WriteLiveSplitFile();
  }
  AppendHistory();
  LogInfo("speedrun: run finished: real {} game {}{}", FormatRunTime(finalRealTime), FormatRunTime(gameTime),
          !fromStart  ? " (not from the start)"
          : NewBest() ? ", new personal best"
                      : "");
}

void SpeedrunTimer::Abandon(std::string_view reason) {
  if (runState != SpeedrunRunState::Running) return;
  finalRealTime = CurrentRealTime();
  runState = SpeedrunRunState::Idle;
  splits.clear();
  if (liveSplit != nullptr) liveSplit->Send("reset");
  LogInfo("speedrun: run abandoned ({})", reason);
}

bool SpeedrunTimer::AddGameTime(float dt, bool excluded) {
  if (excluded || runState != SpeedrunRunState::Running) return true;
  gameTime += static_cast<double>(dt);
  return false;
}

void SpeedrunTimer::PauseRealTime() {
  if (paused) return;
  paused = true;
  pauseStart = Now();
}

void SpeedrunTimer::ResumeRealTime() {
  if (!paused) return;
  paused = false;
  const std::int64_t now = Now();
  const std::int64_t held = now - pauseStart;
  // A run (or a split) begun during the pause has none of the pause before
  // it to cut out: its clock starts when the pause ends.
  runStart += now - std::max(pauseStart, runStart);
  splitBase += now - std::max(pauseStart, splitBase);
  LogInfo("speedrun: real time paused {:.1f} s (Coffee with Nerith)", Seconds(held));
}

void SpeedrunTimer::SendGameTime() {
  if (liveSplit == nullptr) return;
  liveSplit->Send("setgametime " + FormatLiveSplitTime(gameTime));
  lastGameTimeSend = Now();
}

void SpeedrunTimer::PumpLiveSplit() {
  if (liveSplit == nullptr) return;
  if (runState == SpeedrunRunState::Running && Now() - lastGameTimeSend >= kGameTimeSendNs) SendGameTime();
  liveSplit->Pump();
}

double SpeedrunTimer::CurrentRealTime() const {
  if (runState != SpeedrunRunState::Running) return finalRealTime;
  return Seconds((paused ? std::max(pauseStart, runStart) : Now()) - runStart);
}

double SpeedrunTimer::SinceLastSplit() const { return Seconds(Now() - splitBase); }

double SpeedrunTimer::Best() const { return GameTimeMeasure() ? bestGame.total : bestReal.total; }

std::optional<double> SpeedrunTimer::DeltaToBest() const {
  // Without the records read there is no best to measure against (the one
  // in memory is only this session's runs).
  if (splits.empty() || !fromStart || !recordsWritable) return std::nullopt;
  const bool game = GameTimeMeasure();
  if (runState == SpeedrunRunState::Finished) {
    const double previous = PreviousBest();
    if (previous <= 0.0) return std::nullopt;
    return (game ? gameTime : finalRealTime) - previous;
  }
  const SpeedrunBest& best = game ? bestGame : bestReal;
  const std::size_t n = splits.size();
  if (best.splits.size() < n) return std::nullopt;
  const SpeedrunSplit& mine = splits[n - 1];
  const SpeedrunSplit& theirs = best.splits[n - 1];
  if (mine.Key() != theirs.Key()) return std::nullopt;
  return game ? mine.splitGame - theirs.splitGame : mine.splitReal - theirs.splitReal;
}

}  // namespace hv::game

// The night's notices and the two timers that unsettle the player. Short
// messages (the wave's task, its progress and its end, warnings, omens, the
// lamp's supply) pass through one first-in-first-out queue and come up one
// at a time in the middle of the screen, each with a chime, for its seconds
// and a short linger; the next comes up in the very frame the last one ends,
// and none while the radio's offer of cards is open. The same per-frame
// update runs the accusations (a voice and a line blaming the player, from
// wave 20 on) and the glitches (short flickers of the game UI, from wave 30
// on), both of which come faster as the waves climb and with fear.
//
// The queue, the current notice and the timers belong to the night and go
// with its set-up; the three counters (notices shown, accusations, glitches)
// survive it, so that the UI, which shows a new one when it sees a counter
// change, never sees a counter repeat.
//
// Owns the queue, the notice up and the timers. Reads the rules, the
// player's state, the wave's task and fear; writes the player's shake, plays
// through the game and the media and raises fear through the night's AddFear
// (the Calls). The night's tick calls Update and Publish, the night's
// services, the dark and the task push notices.
//
// Randomness is the night's own generator (`NextRandom`), whose stream runs
// on across the nights of one run of the program (the night's seed does not
// restart it). Seconds.
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::game {

class Game;
class NightMedia;
class SurvivalTasks;
struct NightPlayerState;
struct NightRulesState;
struct SurvivalHud;

// One queued message.
struct Notice {
  std::string key;   // text key of the message, also the log's first part
  std::string text;  // shown after the message; may be empty
  float seconds = 0.0f;
  std::int32_t code = 0;  // the task code of the key (SurvivalNotices::TaskCode), 0 for none
  bool warning = false;   // a warning's, which the HUD shows on its own line instead
};

class SurvivalNotices {
 public:
  static constexpr std::uint32_t kChime = 0xE4B855B2u;  // the sound event of a notice and an accusation
  static constexpr float kLinger = 0.15f;                // s a notice stays up past its seconds
  static constexpr float kProgressSeconds = 3.5f;        // a task's progress and end notices
  static constexpr std::int32_t kAccusationKeys = 20;
  static constexpr float kAccusationVoiceDelay = 1.3f;
  static constexpr float kFirstAccusation = 25.0f, kFirstGlitch = 30.0f;  // s after the night's set-up

  // The night's own steps the notices call.
  struct Calls {
    std::function<void(float)> addFear;  // the night's AddFear
  };

  // Keeps the references; reads none of them until a call.
  SurvivalNotices(Game& game, NightRulesState& rules, NightPlayerState& player, const SurvivalTasks& tasks,
                  NightMedia& media, const float& fear, std::vector<std::string_view>& tickSteps, Calls calls);
  SurvivalNotices(const SurvivalNotices&) = delete;
  SurvivalNotices& operator=(const SurvivalNotices&) = delete;

  // The task code of a task, omen or theme key: 1 fuse, 2 radio, 3
  // fragments, 4 lamps, 5 door; 0 for every other key (an exact,
  // case-sensitive match of the whole key).
  static std::uint8_t TaskCode(std::string_view key);
  // "pc_survival_accuse_01" .. "pc_survival_accuse_20" for 0..19 (clamped).
  static std::string AccusationKey(std::int32_t index);

  // The night's set-up: an empty queue, no notice up, the timers at their
  // first values, no task announced; the counters kept.
  void Reset();
  // Appends a notice at the back of the queue.
  void Push(std::string key, std::string text, float seconds, std::int32_t code);
  // The wave's task announced its key at its start: its progress is told
  // from zero and its end once.
  void AnnounceTask(const std::string& key);
  // One frame: the task's progress and end pushed, the current notice aged
  // and ended, the next one brought up, the published clock and window, the
  // accusations and the glitches; noted in the night's tickSteps as
  // "UpdateNotices".
  void Update(float dt);
  // The accusation timer; an accusation when it runs out.
  void UpdateAccusations(float dt);
  // Accusation `index` (clamped to 0..19): its key and counter, the chime,
  // its voice 1.3 s later, a pipe hit, a shake and fear.
  void Accuse(std::int32_t index);
  // The published fields and the notice line of the HUD snapshot (the
  // notice on screen unless it is a warning's).
  void Publish(SurvivalHud& hud) const;

  std::deque<Notice> queue;
  Notice current;  // the notice on screen while `showing`
  bool showing = false;
  float elapsed = 0.0f;  // s since the current notice came up
  std::string shownNoticeKey, shownNoticeText;
  float shownNoticeSeconds = 0.0f;
  std::int32_t noticesShown = 0;  // +1 for every notice brought up
  float noticeClock = -1.0f;      // `elapsed` while a notice shows, else -1
  // (elapsed - 3) * 0.5 while a coded notice has been up 3 s to 5 s, else -1;
  // no accusation comes while it is 0 or more.
  float noticeWindow = -1.0f;
  std::string announcedTaskKey;  // the key the wave's task announced at its start
  std::int32_t lastProgress = 0;  // the task's done count seen last frame
  bool endAnnounced = false;      // the task's done or lost notice was pushed
  float accusationTimer = kFirstAccusation;
  std::int32_t lastAccusation = -1;  // 0..19, -1 before the first
  std::string accusationKey;
  std::int32_t accusations = 0;
  float glitchTimer = kFirstGlitch;
  std::int32_t glitches = 0;

 private:
  void UpdateTaskProgress();
  void UpdateCurrent(float dt);
  void UpdateGlitches(float dt);
  // A cutscene of the night runs: the ghost's catch or the wake-up.
  bool InCutscene() const;

  Game& game_;
  NightRulesState& rules_;
  NightPlayerState& player_;
  const SurvivalTasks& tasks_;
  NightMedia& media_;
  const float& fear_;
  std::vector<std::string_view>& tickSteps_;
  Calls calls_;
};

}  // namespace hv::game

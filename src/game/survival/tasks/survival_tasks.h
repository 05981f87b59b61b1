// The wave's task: one job a wave offers beside the fighting. The player
// restores the fuse of a meter box, tunes in a radio and listens to it,
// gathers the four pieces of a photograph, shoots the hell lanterns or holds
// a door shut. This keeps the task's record, places its things when a wave
// starts (through the night's task places), runs the hold-to-use logic with
// its prompts and marks every tick, hands out the rewards once, drops the
// task at the wave's end, breaks lanterns that shots pass through and
// answers the small questions the night and the street ask about it.
//
// It owns the task's record and what the HUD reads of it; it reads and
// writes the night's rules (the wave, the score, the random stream), the
// waves' car perches, the stage queries, the enemies' count, the media, the
// pickups, the drops' ammo slot, the street's bits, the weapons' and the
// player's state, the notices, the night's fear, late night and tickSteps,
// and raises fear through its Calls. The night's tick, the wave's start and
// clear, the shots and the street call it.
//
// Randomness is the night's own generator (`NextRandom`), whose stream runs
// on across the nights of one run of the program (the night's seed does not
// restart it). Street world space, metres, seconds.
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "game/audio_interface/game_audio.h"

namespace hv {
struct ModelEntry;
}  // namespace hv

namespace hv::game {

class Game;
class NightDamage;
class NightEnemies;
class NightMedia;
class NightPickups;
class NightStageQueries;
class NightWaves;
class SurvivalNotices;
struct NightPlayerState;
struct NightRulesState;
struct NightStreetThingsState;
struct NightWeaponsState;

enum class TaskKind : std::uint8_t { None = 0, Fuse = 1, Radio = 2, Fragments = 3, Lamps = 4, Door = 5 };

// One wave's task. A new record is all zero but its facing (+z) and its
// door's opening (open: a door placed on the street starts open).
struct SurvivalTask {
  TaskKind kind = TaskKind::None;
  bool done = false;    // set once by Complete
  bool failed = false;  // dropped unfinished by Clear
  std::vector<glm::vec3> things;  // ground points: one fuse, radio or door, up to four pieces or three lanterns
  std::vector<bool> taken;        // per thing: a piece picked up, a lantern broken
  glm::vec3 facing{0.0f, 0.0f, 1.0f};  // toward the street or the player
  float holdTime = 0.0f;  // s the use button has been held at the thing
  float age = 0.0f;       // s since the task started
  bool onPerch = false;   // the radio stands on a perch, no carton under it
  bool houseDoor = false;  // the door is the street house's own
  bool tunedIn = false;
  float listenTime = 0.0f;  // s listened to the tuned radio
  PlayingId voiceSound = 0, noiseSound = 0;
  float doorClock = 0.0f;    // s to the door's next extra enemy
  float doorOpening = 1.0f;  // 0 shut .. 1 open
  bool offerEarned = false;  // the wave's end brings an offer of cards
};

class SurvivalTasks {
 public:
  static constexpr float kHeightReach = 2.6f;
  static constexpr float kFuseHold = 2.5f, kRadioHold = 1.5f, kDoorHold = 3.0f;
  static constexpr float kRadioLift = 0.48f;
  static constexpr std::uint8_t kPouchBoon = 14;
  static constexpr std::array<const char*, 6> kRadioVoices{"Play_radio_voice_01", "Play_radio_voice_03",
                                                           "Play_radio_voice_04", "Play_radio_voice_06",
                                                           "Play_radio_voice_07", "Play_radio_voice_08"};
  // The street house's door: its thing and the point enemies come out at.
  static constexpr float kHouseDoorX = -0.6f, kHouseDoorZ = 21.5f, kHouseDoorOutZ = 22.1f;

  // The night's own step the task calls.
  struct Calls {
    std::function<void(float)> addFear;  // fear raised, noted in tickSteps
  };

  SurvivalTasks(Game& game, NightRulesState& rules, NightWaves& waves, const NightStageQueries& stage,
                const NightEnemies& enemies, NightMedia& media, NightPickups& pickups, NightDamage& damage,
                NightStreetThingsState& things, const NightWeaponsState& weapons, NightPlayerState& player,
                SurvivalNotices& notices, float& fear, const float& lateNight,
                std::vector<std::string_view>& tickSteps, Calls calls);
  SurvivalTasks(const SurvivalTasks&) = delete;
  SurvivalTasks& operator=(const SurvivalTasks&) = delete;

  // The text key of a kind ("pc_survival_task_fuse", ...), empty for None.
  static const char* KeyOf(TaskKind kind);

  // The wave's task of the night's `taskKind`: the last one cleared, the
  // things placed, logged and announced; a warning and no task when nothing
  // could be placed.
  void Start();
  // One tick: the reach, the held use (`heldActions`' use bit, refused after
  // a fall, during a shove or swing and while reloading), the prompt, the
  // marks and the shown counts, each kind's own progress, the door's swing;
  // noted in the night's tickSteps as "UpdateTask".
  void Update(float dt, std::uint32_t heldActions);
  // The task done, at most once: the reward into the score, the kind's
  // pickups, less fear, the cue and the log.
  void Complete();
  // The task dropped: its sounds faded out, an unfinished one failed.
  void Clear();
  // The nearest unbroken lantern within 0.2 m of the shot's ray, ahead of
  // `origin` and within `maxDistance`, broken into shards; false for none.
  bool BreakLantern(const glm::vec3& origin, const glm::vec3& direction, float maxDistance);

  // The lanterns' shares broken and still burning; 0 for other kinds and a
  // task without things.
  float DoneFraction() const;
  float BurningFraction() const;
  // The house door's opening the night wants: -1 when no night runs, the
  // door's opening during a house-door task, the late night's level above 0,
  // else -1 (the street house closes the door itself).
  float HouseDoorOpening() const;
  // The radio's lift onto its carton; the lanterns' glow above their points.
  float RadioLift() const;
  float LanternHeight() const;
  // The chance that the next enemy comes out of a door, with the point.
  float DoorSpawnPoint(glm::vec3& out) const;

  SurvivalTask task;
  // What the HUD and the notices read: the use prompt's key of this tick
  // (empty: none), the hold's progress, the points marked this tick, the
  // shown done and total, seconds since the task started or ended (-10 and
  // below: not counting), the kind's key and the two results.
  std::string prompt;
  float progress = 0.0f;
  std::vector<glm::vec3> marks;
  std::array<std::int32_t, 2> shownCount{};
  float clock = -10.0f;
  std::string key;
  bool doneNotice = false, lostNotice = false;
  // The task models (null until they are made; the built-in sizes apply).
  const ModelEntry* radioModel = nullptr;
  const ModelEntry* cartonModel = nullptr;
  const ModelEntry* lanternModel = nullptr;

 private:
  glm::vec3 Player() const;
  bool InReach(const glm::vec3& point, float reach) const;
  // Holding at a point in reach fills the hold, else it drains twice as
  // fast; true when the hold reached `needed`.
  bool Hold(float dt, bool use, bool inReach, float needed, const char* promptKey);
  void UpdateRadio(float dt, bool use);
  void UpdatePieces();
  void UpdateDoor(float dt, bool use);
  void TuneIn();
  void Stop(PlayingId& playing, float fadeSeconds);

  Game& game_;
  NightRulesState& rules_;
  NightWaves& waves_;
  const NightStageQueries& stage_;  // the street's floor, the night's stage queries
  const NightEnemies& enemies_;
  NightMedia& media_;
  NightPickups& pickups_;
  NightDamage& damage_;
  NightStreetThingsState& things_;
  const NightWeaponsState& weapons_;
  NightPlayerState& player_;
  SurvivalNotices& notices_;
  float& fear_;
  const float& lateNight_;
  std::vector<std::string_view>& tickSteps_;
  Calls calls_;
  std::int32_t waveSize_ = 0;  // the wave's enemies when the task started
  glm::vec3 soundAt_{0.0f};    // where the radio's and the door's sounds were started
};

}  // namespace hv::game

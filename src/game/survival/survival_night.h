// The survival night: the action mode on the street, one object that the
// game makes at the first night start and keeps across nights
// (Game::EnsureSurvivalNight). The night owns its parts and runs the tick in
// its order; this file holds the night's entry points (what src/app and the
// tests call), its member functions by the file that defines them, and the
// parts it is made of:
//   rules/night_rules.h          the start, the waves, the score, the director, the progression
//   rules/night_waves.h          a wave's start and events, the next enemy's kind and affix, an
//                                enemy's rise, the spawn points and car perches (NightWaves)
//   rules/night_services.h       the countdown, the HUD's notices and warnings (NightServices)
//   rules/night_pickups.h        the pickups' drop, fall and take, their HUD line, the heal
//                                sparks (a class: NightPickups)
//   rules/night_progression.h    the radio's cards, keeping and taking up a night, unlocks,
//                                looks and the payout (a class: NightProgression)
//   rules/night_director.h       the director's pacing, the street's limits, midnight and the
//                                house radio (a class: NightDirector)
//   enemies/night_enemies.h      the enemies, their pose slots, bodies, ragdolls and poser, and
//                                the queries on them (a class: NightEnemies)
//   enemies/night_damage.h       the hits on enemies and their deaths with the drops (NightDamage)
//   enemies/night_enemy_tick.h   the enemies' tick through their states, the blows on the player,
//                                the catch, the posing and the scream (NightEnemyTick)
//   street/night_ways.h          the way graph enemies walk by, its build and search
//   street/night_stage_queries.h the floor, standing places, walls and sight lines, the eye's clearance
//   player/night_player_control.h the player's body, the catch, the wake-up and the fall
//                                (player/night_player.h), the player's tick, the automatic
//                                player, the blows, the fall and the fallen body's ragdoll
//                                (a class: NightPlayerControl)
//   player/night_weapons.h       the weapons, the trigger, melee and flare clocks, the held item
//   player/night_combat.h        the weapon table, the swap, the trigger, reloads and the shot, the
//                                gun's animation, the melee, the flashlight's burst, the chest light
//                                and its reach (a class on the weapons: NightCombat)
//   player/night_held_pose.h     the held item's pose and the hands' grips, from the eyes and
//                                from outside, and the camera mode (a class reading the others)
//   player/night_body_pose.h     the body and hands handed to the game each frame, and the view
//                                camera's kick, fall and wake-up steps (a class reading the others)
//   draws/night_street_things.h  pickups, bits, marks, tracers and delayed sounds, and what
//                                shots and blows leave: impacts, casings, wounds, blood, the
//                                bits' update, the kill's score (a class: NightStreetThings)
//   draws/night_arms.h           the armory and arm models, the arms' per-view state
//   draws/night_draws.h          the night's draw list, the first-person arms, the held item and
//                                the hands' items, the arms' diagnostics (a class reading the others)
//   draws/night_arm_models.h     the arms and body made from the player's model, the body's
//                                fit, the armory's builds (a class on the arms' state: NightArmModels)
//   acts/night_acts.h            the scripted acts, their timed script and the automation
//                                agent's state line (a class: NightActs)
//   media/night_media.h          the loaded sounds, the voice queue and the looping sounds;
//                                the sounds played, the tolls, the radio's voice, the sound stream
//   hud/night_look.h             what the frame's grade and look read
// and the parts that are classes of their own: the HUD (survival_hud.h), the
// wave's task (tasks/survival_tasks.h) with its things
// (taskdraws/survival_task_things.h), the boss (boss/survival_boss.h), the
// street's lamps (lamps/street_lamps.h), fear and phantoms
// (fear/survival_fear.h), the dark's count (dark/survival_dark.h), the
// notices (notices/survival_notices.h), the thrown flares
// (flares/survival_flares.h), the street's dressing and city
// (dressing/survival_dressing.h, street/survival_street.h). The night's files,
// the program and the tests call those members (`tasks`, `taskThings`,
// `boss`, `streetLamps`, `fearState`, `dark`, `notices`, `litFlares`)
// directly; their tick steps note themselves in tickSteps. They take the
// parts they read and the night's own steps as Calls, as the parts do.
//
// The tick (survival_night_tick.cpp) runs in its full order with the
// enemies' own tick (enemies/night_enemy_tick.h); the night's effect quads
// (quads/survival_quads.h) and the wake-up camera (wake/wake_camera.h) are
// made each frame from the state the ticks leave.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/model/mesh_data.h"
#include "formats/model/submesh_mask.h"
#include "game/animation/player_animator.h"
#include "game/audio_interface/game_audio.h"
#include "game/save/progress_record.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/boss/survival_boss.h"
#include "game/survival/models/armory_models.h"
#include "game/survival/models/survival_files.h"
#include "game/survival/dressing/survival_dressing.h"
#include "game/survival/survival_arms.h"
#include "game/survival/survival_draw_tags.h"
#include "game/survival/dark/survival_dark.h"
#include "game/survival/flares/survival_flares.h"
#include "game/survival/fear/survival_fear.h"
#include "game/survival/lamps/street_lamps.h"
#include "game/survival/notices/survival_notices.h"
#include "game/survival/street/survival_street.h"
#include "game/survival/tasks/survival_tasks.h"
#include "game/survival/taskdraws/survival_task_things.h"
#include "game/survival/poser/survival_poser.h"
#include "game/survival/sounds/shot_acoustics.h"
#include "game/survival/sounds/survival_sounds.h"
#include "game/survival/survival_media.h"
#include "game/survival/ragdoll/survival_ragdoll.h"
#include "game/survival/ragdoll/survival_point_body.h"
#include "game/survival/survival_waves.h"
#include "game/survival/survival_hud.h"
#include "game/survival/acts/night_acts.h"
#include "game/survival/draws/night_arm_models.h"
#include "game/survival/draws/night_arms.h"
#include "game/survival/draws/night_draws.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/enemies/night_damage.h"
#include "game/survival/enemies/night_enemies.h"
#include "game/survival/enemies/night_enemy_tick.h"
#include "game/survival/hud/night_look.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_body_pose.h"
#include "game/survival/player/night_combat.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/player/night_player_control.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_director.h"
#include "game/survival/rules/night_pickups.h"
#include "game/survival/rules/night_progression.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/rules/night_services.h"
#include "game/survival/rules/night_waves.h"
#include "game/survival/street/night_stage_queries.h"
#include "game/survival/street/night_ways.h"
#include "input/state/input_state.h"
#include "game/stages/collision_mesh.h"
#include "render/scene/camera.h"

namespace hv {
class ModelCache;
struct DrawItem;
struct ModelEntry;
}  // namespace hv

namespace hv::game {

class Game;

// The parts' state is public: the night's own files and the tests read and
// write it by name. The parts grown into classes take the references they
// read in their constructor, and the night's own steps they call as the
// functions in their Calls; so do the folder classes that are members.
class SurvivalNight : public NightRulesState,
                      public NightEnemies,
                      public NightDamage,
                      public NightEnemyTick,
                      public NightStageQueries,
                      public NightWays,
                      public NightWaves,
                      public NightPlayerControl,
                      public NightCombat,
                      public NightStreetThings,
                      public NightMedia,
                      public NightArmModels,
                      public NightLookState,
                      public NightHeldPose,
                      public NightBodyPose,
                      public NightDraws,
                      public NightServices,
                      public NightPickups,
                      public NightProgression,
                      public NightDirector,
                      public NightActs {
 public:
  // The idle night of `game`, which it keeps for its whole life. Reads
  // HV_SURVIVAL_AUTO, HV_SURVIVAL_PHYSICS, HV_SURVIVAL_PASSIVE and
  // HV_SURVIVAL_SCRIPT at each construction; a switch acts when set at all.
  explicit SurvivalNight(Game& game);
  // Releases the members; does not stop a running night (the game stops it
  // where it ends street mode).
  ~SurvivalNight();
  SurvivalNight(const SurvivalNight&) = delete;
  SurvivalNight& operator=(const SurvivalNight&) = delete;

  // Starts a night, stopping a running one first (with its log line and
  // payout); `difficulty` is clamped to 0..4 and a day's night runs at 1.
  void Start(std::int32_t best, std::int32_t difficulty, NightStart kind);
  // Ends the running night and gives the street and the game back their
  // normal state; on an idle night it only resets.
  void Stop();
  // One tick of a running night; nothing while idle.
  void Update(float dt, const InputState& input, const Camera& camera);
  // ---- read-outs the game takes after every tick
  // The highest wave started since the last call; 0 afterwards.
  std::int32_t TakePendingBestWave() { return std::exchange(pendingBestWave, 0); }
  // A count of the night as the input script's "snightwait" and "sexpect
  // survival" read it: "started" and "fallen" (0 or 1), "wave" (the wave
  // begun last), "risen", "kills", "shots", "pickups", "flares" (thrown)
  // and "boss" (bosses come) since the night started; none for any other
  // word.
  std::optional<std::int32_t> Count(std::string_view fact) const;


  // ---- the scripted acts, their timed script and the agent's state line are
  // the acts' (acts/night_acts.h)
  // The late night's level (0..1), which the act "wave=" sets straight.
  float lateNight = 0.0f;

  // The street's glowing materials dimmed to a level and tint by the
  // street's lamps (lamps/street_lamps.h), in the night's model cache's
  // table and sparing the hand-held light's lens (survival_night.cpp).
  void DimStreetMaterials(float level, const glm::vec3& tint);
  // Fear raised by `amount` (fear/survival_fear.h's Add), noted in tickSteps.
  void AddFear(float amount);

  // ---- the night's own members: its game, the parts that are classes
  // and the record of what the last tick did
  Game& game;
  // What the night has seen happen since it started, for the input script's
  // waits and checks (Count).
  std::int32_t flaresThrown = 0, bossesCome = 0;
  // The night's ticks and the wall clock's time since it started, logged
  // where it ends ("survival night: N frames in S s"), so that its growth
  // shows in a test run's log.
  std::uint64_t nightTicks = 0;
  std::chrono::steady_clock::time_point nightBegan{};
  void LogNightLength() const;
  SurvivalHud hud;
  // The wave's task: its record, its things and what the HUD reads of it.
  SurvivalTasks tasks;
  // What the task's things look like, their draws and lights, the studio.
  SurvivalTaskThings taskThings;
  // The later steps the last tick called, in order, and the sound sets it
  // played (they show the tick's order until those steps land).
  std::vector<std::string_view> tickSteps;
  std::vector<std::uint8_t> tickSoundSets;
  SurvivalBoss boss;  // the boss waves' bosses and the flash the street dims by
  StreetLamps streetLamps;  // the street's light and its glowing materials
  // Fear, the dark's count and the lamp's supply, the notices.
  float fear = 0.0f;
  SurvivalFear fearState;  // the phantoms, the whispers and the flicker fear brings
  SurvivalDark dark;
  SurvivalNotices notices;
  // Today's date as yyyymmdd; tests give a day of their own.
  std::function<std::int32_t()> today;

  // ---- Flares (flares/survival_flares.h): the throw, its flare out of the
  // hand and the flares in the world (`flares` is the count carried, the
  // throw's clock `flareTimer`, -1 idle), whose steps note their call; the
  // hands' fingers during a throw and a pipe strike.
  SurvivalFlares litFlares;

  // ---- the player's tick, blows and fall are the player's
  // (player/night_player_control.h)
  // The retry after the player fell: the night set up afresh (a checkpoint
  // start falls back to the first wave); recorded in tickSteps
  // (survival_night.cpp).
  void Retry();

  // ---- Media (survival_night.cpp; the sounds are media/night_media.h's)
  // Loads the night's media once per night object: the ghost's and the
  // doll's bodies with their capsules and the doll's poser, the arms, last
  // the sounds (LoadSounds). Later calls do nothing.
  void LoadMedia();

 private:
  // The tick's own steps.
  void ResolveCatch();
  void FinishWakeUp();
  void UpdateWaveTime(float dt);
  void UpdateBlackoutCues(float dt);
  void UpdateEventLevels(float dt);
  void UpdateWaves(float dt);
  void ClearWave();
  void ClearDailyGoal();
  void FillHud(float dt, const Camera& camera);

  void SetUpNight();
  void PlacePlayerAfresh();
  void ResetHud();
  void ClearShotMarks();
  void ClearPadLock(bool& held, std::string_view reason);
  // The street's asphalt and props while the night runs, and the city
  // around the street.
  SurvivalDressing dressing_;
  SurvivalStreet street_;
};

}  // namespace hv::game

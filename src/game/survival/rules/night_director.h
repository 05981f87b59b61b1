// The night's director as a part: the pacing of a wave's spawns by the
// street's intensity (breaths and surges), the street's limits and fog of
// each difficulty tier, midnight after a final boss wave, and the radio in
// the house that speaks in the break after it. Owns the director's smoothed
// intensity and its clocks; reads and writes the rules' spawn pacing, street
// limits, fog, countdown and midnight clock and the late night's level,
// reads the enemies, the player's health, the game's player and the stage's
// floor, plays through the media, and at midnight counts down, warns, keeps
// and pays the night through the services and the progression, clears the
// wave's task, drops a pickup with the rounds the damage picks
// (NightDamage's PickAmmoSlot) and raises fear (the night's, through Calls).
// SurvivalNight inherits it: the tick and the acts call it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::game {

class Game;
class NightDamage;
class NightMedia;
class NightPickups;
class NightProgression;
class NightServices;
class NightStageQueries;
class SurvivalTasks;
struct NightEnemiesState;
struct NightPlayerState;
struct NightRulesState;

class NightDirector {
 public:
  // The night's own step the director calls.
  struct Calls {
    // Raises fear (AddFear, noted in the tick's steps): midnight's fright.
    std::function<void(float amount)> addFear;
  };

  // Keeps the references and the calls; uses none of them until a call.
  // `lateNight` is the night's late level.
  NightDirector(Game& game, NightRulesState& rules, const NightEnemiesState& enemies, const NightPlayerState& player,
                NightMedia& media, const NightStageQueries& stage, NightServices& services,
                NightProgression& progression, NightPickups& pickups, SurvivalTasks& tasks, float& lateNight,
                std::vector<std::string_view>& tickSteps, NightDamage& damage, Calls calls)
      : game_(game),
        rules_(rules),
        enemies_(enemies),
        player_(player),
        media_(media),
        stage_(stage),
        services_(services),
        progression_(progression),
        pickups_(pickups),
        tasks_(tasks),
        lateNight_(lateNight),
        tickSteps_(tickSteps),
        damage_(damage),
        calls_(std::move(calls)) {}
  NightDirector(const NightDirector&) = delete;
  NightDirector& operator=(const NightDirector&) = delete;

  // The director's state for a new night: all of it 0, its noise stopped.
  void ResetDirector();
  // The tick's steps while a wave is fought and every tick: the director's
  // breaths and surges, the street's limits, the house radio; each records
  // its name in tickSteps.
  void UpdateDirector(float dt);
  void UpdateStreetLimits(float dt);
  void UpdateHouseRadio(float dt);
  // The difficulty tier of the wave fought or fallen in (wave 1 at least),
  // else of the next wave.
  std::int32_t CurrentTier() const;
  // Midnight after a final boss wave: the break with its tolls, the notice
  // and warning of the night to come, the unlocks, the part payment of the
  // run so far and the keep.
  void Midnight();

  float intensity = 0.0f;       // the director's smoothed intensity, 0..1
  float highTime = 0.0f;        // seconds above 0.72
  float lowTime = 0.0f;         // seconds below 0.15 with room to spawn
  float surgeNoiseTime = 0.0f;  // seconds before surgeSound is stopped

 private:
  Game& game_;
  NightRulesState& rules_;
  const NightEnemiesState& enemies_;
  const NightPlayerState& player_;
  NightMedia& media_;
  const NightStageQueries& stage_;
  NightServices& services_;
  NightProgression& progression_;
  NightPickups& pickups_;
  SurvivalTasks& tasks_;
  float& lateNight_;
  std::vector<std::string_view>& tickSteps_;
  NightDamage& damage_;
  Calls calls_;
};

}  // namespace hv::game

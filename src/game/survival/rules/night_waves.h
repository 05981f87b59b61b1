// The night's waves as a part: a wave's start (its plan, counts, events,
// blackout, notice, cue, warning and task), the random events of a plain
// wave, the kind and the affix of the next enemy, one enemy of the wave and
// the rise of an enemy, the spawn points and the car-top perches, and the
// waves' counters cleared for a new night. Owns only the spawn search's
// scratch; reads and writes the rules' wave state and streams and the
// enemies on the street, and reads the player's state, the stage queries,
// the game's player and walk collision; it shows notices and lines through
// the services and the pickups, takes the offer's card and keeps the night
// through the progression, plays the cues through the media, and starts the
// wave's task and the lamp's supply. SurvivalNight inherits it: the tick,
// the acts, the set-up and the folder parts call it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "game/stages/collision_mesh.h"
#include "game/survival/enemies/night_enemies.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/street/night_stage_queries.h"

namespace hv::game {

class Game;
class NightMedia;
class NightPickups;
class NightProgression;
class NightServices;
class SurvivalDark;
class SurvivalTasks;
struct NightPlayerState;

class NightWaves {
 public:
  // Keeps the references; reads none of them until a call, so the parts and
  // members they name need not be built yet.
  NightWaves(Game& game, NightRulesState& rules, NightEnemies& enemies, const NightStageQueries& stage,
             NightPlayerState& player, NightMedia& media, NightServices& services, NightPickups& pickups,
             NightProgression& progression, SurvivalTasks& tasks, SurvivalDark& dark)
      : game_(game),
        rules_(rules),
        enemies_(enemies),
        stage_(stage),
        player_(player),
        media_(media),
        services_(services),
        pickups_(pickups),
        progression_(progression),
        tasks_(tasks),
        dark_(dark) {}

  // The next wave begins: its plan, counts, events, blackout, notice, cue,
  // warning and task. The tick calls it when the countdown runs out.
  void StartWave();
  // One enemy of the wave: its body, affix and place; null when none rose.
  NightEnemiesState::Enemy* SpawnWaveEnemy(std::uint8_t kind);
  // A new enemy at `point`; `rise` 1 plays the whole rise, 0 starts risen;
  // `counted` counts it against the wave. Null without its body models or a
  // free pose slot. The pointer holds until the next change of `enemies`.
  NightEnemiesState::Enemy* RiseEnemy(std::uint8_t kind, const glm::vec3& point, float rise, std::uint8_t affixes,
                                      bool counted);

  // Random events of a plain wave, drawn from the wave stream.
  std::uint32_t RollWaveEvents();
  // The kind of the next enemy; the tick reseeds the wave stream first and
  // restores nerithLast when nothing rose.
  std::uint8_t ChooseEnemyKind();
  // A spawn point on the street between the two distances from the player.
  bool FindSpawnPoint(glm::vec3& out, float minDistance, float maxDistance);
  // One affix bit for a new enemy of `kind`, or 0.
  std::uint8_t RollEnemyAffix(std::uint8_t kind);
  // The car-top perches of the street, searched once per night.
  void FindCarPerches();
  // The night set-up's part: the counters and timers cleared, the perches
  // to be searched again.
  void ResetWaves();

  // The spawn search's scratch for the room test.
  std::vector<Contact> roomContacts;

 private:
  Game& game_;
  NightRulesState& rules_;
  NightEnemies& enemies_;
  const NightStageQueries& stage_;
  NightPlayerState& player_;
  NightMedia& media_;
  NightServices& services_;
  NightPickups& pickups_;
  NightProgression& progression_;
  SurvivalTasks& tasks_;
  SurvivalDark& dark_;
};

}  // namespace hv::game

// The night's waves as a part: the random events of a plain wave, the kind
// and the affix of the next enemy, the spawn points and the car-top perches,
// and the waves' counters cleared for a new night. Owns only the spawn
// search's scratch; reads and writes the rules' wave state and streams, and
// reads the enemies on the street, the stage queries, the game's player and
// walk collision. SurvivalNight inherits it: the wave's start, the tick's
// spawns, the acts, the set-up and the folder parts through the night call
// it. The wave's start and an enemy's rise stay with the night
// (survival_waves.cpp): they show notices, play cues and start the task.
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

class NightWaves {
 public:
  // Keeps the references; reads none of them until a call.
  NightWaves(Game& game, NightRulesState& rules, const NightEnemiesState& enemies, const NightStageQueries& stage)
      : game_(game), rules_(rules), enemies_(enemies), stage_(stage) {}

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
  const NightEnemiesState& enemies_;
  const NightStageQueries& stage_;
};

}  // namespace hv::game

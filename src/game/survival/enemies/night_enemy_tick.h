// The enemies' tick and their posing: every enemy through its states once
// per tick (rising, approaching, attacking, staggered, dead), the blows that
// reach the player and Nerith's catch, the spacing, the street's bounds, the
// crawlers that split enemies leave, the removal of corpses, and each
// enemy's pose for the tick (the ghost's motions, the poser, the point body
// and the ragdoll) with the steps, thuds and the screamer's scream. Owns
// nothing of its own.
// Reads the game (the player, the view camera, the walk collision, the
// gimmick motions, the demos), the rules, the stage queries, the way graph,
// the wave's task, the thrown flares and the street's lamps; writes the
// enemies, the player's shake and catch, the weapons' reload, the street
// things' drops and pools; plays through the media and stops the catch's
// heartbeat there; strikes the player through the player's control
// (HitPlayer) and raises a split's crawlers through the waves (RiseEnemy).
// SurvivalNight inherits it: the night's tick calls UpdateEnemies, the tests
// PoseEnemy, Scream and CatchPlayer.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include <glm/vec3.hpp>

#include "game/survival/enemies/night_enemies.h"
#include "game/survival/poser/survival_poser.h"
#include "render/scene/camera.h"

namespace hv::game {

class Game;
class NightMedia;
class NightPlayerControl;
class NightStageQueries;
class NightStreetThings;
class NightWaves;
class NightWays;
class StreetLamps;
class SurvivalFlares;
class SurvivalTasks;
struct NightRulesState;
struct NightWeaponsState;

class NightEnemyTick {
 public:
  // Keeps the references; reads none of them until a call.
  NightEnemyTick(Game& game, NightRulesState& rules, NightEnemies& enemies, NightStageQueries& stage, NightWays& ways,
                 NightMedia& media, NightPlayerControl& player, NightWeaponsState& weapons, NightStreetThings& things,
                 const SurvivalTasks& tasks, const SurvivalFlares& flares, const StreetLamps& lamps,
                 NightWaves& waves)
      : game_(game),
        rules_(rules),
        enemies_(enemies),
        stage_(stage),
        ways_(ways),
        media_(media),
        player_(player),
        weapons_(weapons),
        things_(things),
        tasks_(tasks),
        flares_(flares),
        lamps_(lamps),
        waves_(waves) {}
  NightEnemyTick(const NightEnemyTick&) = delete;
  NightEnemyTick& operator=(const NightEnemyTick&) = delete;

  // ---- Enemy update (night_enemy_tick.cpp)
  // Every enemy through its states once per tick: rising, approaching,
  // attacking, staggered and dead; the blows that reach the player, the
  // spacing between enemies and around the player, the street's bounds, the
  // posing, the crawlers that split enemies leave and the removal of corpses.
  void UpdateEnemies(float dt);
  // Nerith's catch: the catch demo with the player placed facing her, or,
  // when it cannot play, a blow that takes all the player's health. Nothing
  // for a fallen, unhurt or already caught player.
  void CatchPlayer(const NightEnemiesState::Enemy& enemy);

  // ---- Posing (night_enemy_pose.cpp), which plays the steps and thuds
  // Poses one enemy for this tick into its pose slot: the ghost's motions
  // for the mother and Nerith, the poser for the other kinds.
  void PoseEnemy(NightEnemiesState::Enemy& enemy, float dt);
  // The physical body of a living posed enemy, the ragdoll of a dead one.
  void ApplyPhysical(NightEnemiesState::Enemy& enemy, SurvivalPoser& enemyPoser, float dt);
  // The screamer's scream: its sounds, the enemies it rouses, the shake.
  void Scream(const NightEnemiesState::Enemy& screamer);

 private:
  // One enemy's tick up to its posing; the player's feet and the view camera
  // read once per tick.
  void UpdateEnemy(NightEnemiesState::Enemy& e, float dt, const glm::vec3& player, const Camera& view);
  void DripWounds(NightEnemiesState::Enemy& e, float dt);
  void StepApproaching(NightEnemiesState::Enemy& e, float dt, const glm::vec3& player, const Camera& view);
  void StepCrawlerLeap(NightEnemiesState::Enemy& e, float dt, const glm::vec3& player);
  void StepAttack(NightEnemiesState::Enemy& e, float dt, const glm::vec3& player);
  void StepCorpse(NightEnemiesState::Enemy& e, float dt, const glm::vec3& player);
  void RaiseSplitCrawlers();
  void PushFromPlayerBody(float dt, const glm::vec3& player);
  void RemoveCorpses();
  // A dead mother or Nerith handed to her ragdoll on the game's skeleton;
  // false when it cannot start.
  bool PoseGhostRagdoll(NightEnemiesState::Enemy& enemy, const anim::Skeleton& skeleton, float dt);

  Game& game_;
  NightRulesState& rules_;
  NightEnemies& enemies_;
  NightStageQueries& stage_;
  NightWays& ways_;
  NightMedia& media_;
  NightPlayerControl& player_;
  NightWeaponsState& weapons_;
  NightStreetThings& things_;
  const SurvivalTasks& tasks_;
  const SurvivalFlares& flares_;
  const StreetLamps& lamps_;
  NightWaves& waves_;
};

}  // namespace hv::game

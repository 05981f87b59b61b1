// The night's questions to the stage: the street's floor under a point, a
// free place to stand, a wall ahead, what an enemy sees, a crowded spot, an
// enemy's body kept out of the walls and the eye kept out of walls and above
// floors. Owns only the contacts' scratch; reads the game's walk collision,
// the rules' north limit and running flag and the enemies on the street.
// Part of SurvivalNight; the night's tick, the way graph, the view camera
// and the folder classes through the night call it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <vector>

#include <glm/vec3.hpp>

#include "game/stages/collision_mesh.h"
#include "game/survival/enemies/night_enemies.h"
#include "game/survival/rules/night_rules.h"
#include "render/scene/camera.h"

namespace hv::game {

class Game;

class NightStageQueries {
 public:
  // Keeps the references; reads none of them until a query runs.
  NightStageQueries(Game& game, const NightRulesState& rules, const NightEnemiesState& enemies)
      : game_(game), rules_(rules), enemies_(enemies) {}

  // The floor within 1.2 m above to 2.8 m below `position` (a surface whose
  // normal is more up than 60 degrees), else `fallback`.
  float GroundHeight(const glm::vec3& position, float fallback) const;
  // A free place to stand near `point` for a body of `radius` on ground even
  // within `tolerance`: the point, rings around it, the street's centre line,
  // last a fixed point at z 36.
  glm::vec3 FindStandingPlace(const glm::vec3& point, float radius, float tolerance) const;
  // Whether `candidate` (clamped to the street, written back; its y set on
  // success) is even ground with room around it.
  bool StandingPlaceFits(glm::vec3& candidate, float radius, float tolerance) const;

  // A standing enemy within 1.1 m of the point on the ground plane (2.0 m of a giant).
  bool Crowded(const glm::vec3& point) const;
  // A wall (a surface steeper than |normal y| 0.6) along the direction
  // within the distance, probed 0.45 m and 1.2 m above the position.
  bool WallAhead(const glm::vec3& position, const glm::vec3& direction, float distance) const;
  // Whether the enemy sees the point (its eye to 1.2 m above the point).
  bool EnemySees(const NightEnemiesState::Enemy& enemy, const glm::vec3& point) const;

  // Keeps a living enemy's body out of the stage: the sphere of its kind's
  // half width at its body point (the kind's box centre above its feet) is
  // pushed out of the walls it overlaps, across the ground only; steps
  // below 0.3 m (kerbs, which it walks onto) do not count.
  void KeepOutOfStage(NightEnemiesState::Enemy& e);
  // Moves a walking enemy by `move` in equal pieces no longer than three
  // quarters of its body's radius, each but the last kept out of the stage,
  // so that a long tick's step cannot carry the body through a wall thinner
  // than the step. A step within one piece is a plain move; the caller
  // keeps the end out of the stage.
  void WalkKeptOutOfStage(NightEnemiesState::Enemy& e, const glm::vec3& move);
  // Where a leaping crawler's body meets a wall on its way from `from` to
  // its position: it stops there, short by its radius; true when it met one.
  bool StopLeapAtStage(NightEnemiesState::Enemy& e, const glm::vec3& from);

  // Pushes the eye out of walls within 0.22 m, at most 0.35 m a pass and two
  // passes, keeping it above the floor; nothing while idle.
  void ClearWalls(Camera& camera) const;
  // Lifts the eye to 0.165 m above the highest walkable floor under it and
  // around it; `forward` is the view direction (its level part picks the
  // ray ahead).
  void ClearFloor(glm::vec3& eye, CollisionMesh& mesh, const glm::vec3& forward) const;

  std::vector<Contact> stageContacts;  // scratch of KeepOutOfStage

 private:
  Game& game_;
  const NightRulesState& rules_;
  const NightEnemiesState& enemies_;
};

}  // namespace hv::game

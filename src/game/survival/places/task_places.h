// The searches that put a wave's task things on the street: loose things on
// free ground at a distance from the player, the meter box beside one of the
// houses' doorways or on a flat upright wall. Each probes the stage's walk
// collision and draws from the night's own generator (the rules' `NextRandom`,
// whose stream runs on across the nights of one run of the program). Reads the
// night's rules (the street's end and the random stream) and the game's
// player and walk collision; the wave's task (tasks/survival_tasks.h) calls it. No place lies past
// the street's closed end (`north`, 2 m short of it) nor before z 24.5.
//
// Each search writes its outputs only on success; on failure the caller falls
// back to its next search.
//
// Threads: main thread only. Street world space, metres.
#pragma once

#include <array>
#include <span>

#include <glm/vec3.hpp>

namespace hv::game {

class Game;
struct NightRulesState;

class TaskPlaces {
 public:
  // The ground points beside the houses' doorways.
  static constexpr std::array<glm::vec3, 7> kDoorways{{{7.89f, -0.14f, 26.57f},
                                                       {7.89f, -0.14f, 53.68f},
                                                       {7.89f, -0.14f, 99.73f},
                                                       {7.89f, -0.14f, 143.88f},
                                                       {-12.49f, -0.14f, 62.7f},
                                                       {-12.49f, -0.14f, 109.73f},
                                                       {-12.49f, -0.14f, 164.76f}}};
  static constexpr float kNearEnd = 24.5f;  // the street's first z a thing may stand at
  static constexpr int kGroundTries = 32, kWallTries = 40;

  TaskPlaces(NightRulesState& rules, Game& game) : rules_(rules), game_(game) {}

  // A free ground point whose ground distance from the player lies within
  // [0.8 min, 1.2 max], off the blocked areas, on flat ground within 1 m of
  // the player's height, with room for a thing, and farther than 4 m from
  // every point of `placed`.
  bool FindTaskPlace(glm::vec3& out, float minDistance, float maxDistance, std::span<const glm::vec3> placed);
  // A point on a house wall beside a doorway 14..30 m away (else the nearest
  // beyond 10 m), raised to the height a meter box hangs at; `facing` points
  // out of the wall.
  bool FindDoorwayPlace(glm::vec3& out, glm::vec3& facing);
  // A point just off a flat upright wall 14..30 m along the street; `facing`
  // is the wall's horizontal normal.
  bool FindWallPlace(glm::vec3& out, glm::vec3& facing);

 private:
  glm::vec3 PlayerPosition() const;

  NightRulesState& rules_;
  Game& game_;
};

}  // namespace hv::game

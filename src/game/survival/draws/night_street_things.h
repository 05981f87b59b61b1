// What lies on the night's street: pickups, the small physical bits shots
// and hits throw, the marks on surfaces, the tracers and the delayed sounds
// (NightStreetThingsState), and the part that throws and retires what shots
// and blows leave (NightStreetThings): wall impacts, casings, wounds, blood,
// the bits' update and the marks' cap, and the kill's score.
// NightStreetThings reads the game's walk collision and player, the stage's
// floor, the enemies' pose slots and bodies, and plays its sounds through
// the media; it draws from the rules' night stream and ids, writes the
// rules' score and streak, the enemies' wounds and the weapons' hit marker.
// SurvivalNight inherits it: the shot, the damage and the tick call it; the
// draw list, the quads and the pickups read its lists.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/survival/enemies/night_enemies.h"

namespace hv::game {

class Game;
class NightMedia;
class NightStageQueries;
struct NightRulesState;
struct NightWeaponsState;

// A pickup lying on the street (AddPickup drops it with a hop).
struct Pickup {
  std::uint32_t id = 0;
  std::uint8_t kind = 0;    // 0 ammunition, 1 health, 2 weapon, 3 pipe, 4 flare
  std::uint8_t weapon = 0;  // the slot of an ammunition or weapon pickup; 1 for the pipe and the flare
  glm::vec3 position{0.0f};
  glm::vec3 velocity{0.0f};  // m/s
  float groundY = 0.0f;      // the ground under the drop point
  float age = 0.0f;
  float lifetime = 0.0f;
  bool landed = false;
};

// A small physical bit on the street: casings, shells, magazines, drops,
// chunks, spray, pipe halves and sparks (kinds 0 to 8).
struct Bit {
  std::uint8_t kind = 0;
  std::int32_t id = 0;
  glm::vec3 position{0.0f};
  glm::vec3 velocity{0.0f};
  glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 spin{0.0f};  // rad/s about the three axes
  float floor = 0.0f;    // the height at which it lands
  float age = 0.0f;
  float lifetime = 0.0f;
  std::int32_t landings = 0;
  float size = 1.0f;
};

// A mark on a surface: 0 a stain on the ground, 1 a bullet hole, 2 a stain on a wall.
struct Mark {
  std::uint8_t kind = 0;
  std::int32_t id = 0;
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f, 1.0f, 0.0f};
  float angle = 0.0f;
  float size = 1.0f;
  float fade = 1.0f;  // 0..1
  float age = 0.0f;
  std::int32_t variant = 0;  // 0..2 for stains
};

struct Tracer {
  glm::vec3 from{0.0f};
  glm::vec3 to{0.0f};
  float age = 0.0f;
};

// A sound played after a delay (hit markers).
struct DelayedSound {
  float delay = 0.0f;  // seconds
  std::uint8_t soundSet = 0;
  float gain = 0.0f;  // dB
  float scale = 1.0f;
};

struct NightStreetThingsState {
  std::vector<Pickup> pickups;
  // What shots and hits leave on the street (UpdateBits moves and retires them).
  std::vector<Bit> bits;
  std::vector<Mark> marks;
  std::vector<Tracer> tracers;
  std::vector<DelayedSound> delayedSounds;
};

class NightStreetThings : public NightStreetThingsState {
 public:
  // The part over what it reads and writes of the night: the game, the
  // rules, the enemies, the stage's queries, the media and the weapons;
  // none of them is used while it is built.
  NightStreetThings(Game& game, NightRulesState& rules, const NightEnemies& enemies,
                    const NightStageQueries& stage, NightMedia& media, NightWeaponsState& weapons)
      : game_(game), rules_(rules), enemies_(enemies), stage_(stage), media_(media), weapons_(weapons) {}
  NightStreetThings(const NightStreetThings&) = delete;
  NightStreetThings& operator=(const NightStreetThings&) = delete;

  // ---- What shots leave behind (night_street_things.cpp)
  // A pellet hit the stage at `point`: chunks, on a wall perhaps a sound,
  // and a bullet hole.
  void WallImpact(const glm::vec3& point, const glm::vec3& normal);
  // Throws a casing (0), a shell (1) or a magazine (2) from `localPoint` in
  // the frame of `hand`.
  void EjectCasing(std::uint8_t kind, const glm::mat4& hand, const glm::vec3& localPoint);
  // A wound at the posed bone nearest the hit's ray; none on the mother and
  // Nerith, without a posed slot or with no bone within 0.35 m.
  void AddWound(NightEnemiesState::Enemy& enemy, const glm::vec3& point, const glm::vec3& direction, bool head);
  // Moves and retires the tracers, marks, bits and delayed sounds, and lets
  // the hit marker fall.
  void UpdateBits(float dt);
  // Ages the stains past the 24 newest and the bullet holes past the 48
  // newest so that the next update retires them.
  void CapMarks();

  // ---- Blood and the kill's score (night_blood.cpp)
  // Entry and exit drops, sprays and a stain for a hit; then its wound.
  void SpillBlood(NightEnemiesState::Enemy& enemy, const glm::vec3& point, const glm::vec3& direction, bool head,
                  float amount);
  // `count` falling drops from `point` along `direction` at `speed`.
  void BloodGush(const glm::vec3& point, const glm::vec3& direction, std::int32_t count, float speed);
  // The kill's points with its streak and the headshot's factor, added to
  // the score; the points.
  std::int32_t ScoreKill(const NightEnemiesState::Enemy& enemy, bool head);

 private:
  Game& game_;
  NightRulesState& rules_;
  const NightEnemies& enemies_;
  const NightStageQueries& stage_;
  NightMedia& media_;
  NightWeaponsState& weapons_;
};

}  // namespace hv::game

// What lies on the night's street: pickups, the small physical bits shots
// and hits throw, the marks on surfaces, the tracers and the delayed sounds.
// Owned by SurvivalNight (one of its parts); the shot marks, damage and
// pickups steps add and retire them, the draw list and the quads read them.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace hv::game {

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

struct NightStreetThings {
  std::vector<Pickup> pickups;
  // What shots and hits leave on the street (UpdateBits moves and retires them).
  std::vector<Bit> bits;
  std::vector<Mark> marks;
  std::vector<Tracer> tracers;
  std::vector<DelayedSound> delayedSounds;
};

}  // namespace hv::game

// The night's fear and what it brings. Fear (the night's `fear`, 0..1) rises
// in the dark, with enemies close, the ghost near and low health, only from
// wave 21 on and less with the cold-blood boon; it falls between waves, in
// lamplight, by a burning flare and in calm. High fear during a wave stands
// phantoms ahead of the player (grey doubles of real dolls and stretched
// ones that walk toward the player and vanish when looked at), lets the
// ghost be heard behind the player, and gives the displays a short flicker.
//
// Owns the phantoms, their timers and the flicker; writes the night's
// `fear`, reads the rules (the wave, its state, the boons, the night stream),
// the enemies and their poses, the player's health, the street's lamps and
// the burning flares, asks the stage for the ground and plays through the
// media. The night's tick and its AddFear call it; its draws join the
// night's draw list.
//
// Randomness is the night's own generator (`NextRandom`), whose stream runs
// on across the nights of one run of the program (the night's seed does not
// restart it). Street world space, metres, seconds.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv {
struct Camera;
struct DrawItem;
}  // namespace hv

namespace hv::game {

class Game;
class NightEnemies;
class NightMedia;
class NightStageQueries;
class StreetLamps;
class SurvivalFlares;
struct NightPlayerState;
struct NightRulesState;

// A grey double of an enemy standing on the street.
struct SurvivalPhantom {
  std::uint32_t id = 0;     // from the night's shared id counter
  std::int32_t enemyId = 0;  // the enemy it copies
  glm::vec3 position{0.0f};
  float yaw = 0.0f;  // radians
  float age = 0.0f;
  float lifetime = 0.0f;
  float fade = -1.0f;  // below 0 while it stands, from 0 upward while it vanishes
};

class SurvivalFear {
 public:
  static constexpr std::uint8_t kNerithSet = 18, kPhantomSet = 19;  // the night's sound sets
  static constexpr std::size_t kMostPhantoms = 2;
  static constexpr float kActiveFear = 0.66f;      // phantoms and whispers only above this
  static constexpr float kHeardFear = 0.8f;        // the ghost heard behind above this
  static constexpr float kFlickerFear = 0.85f;     // the displays flicker above this
  static constexpr float kSeenCosine = 0.99254614f;  // about 7 degrees off the view
  static constexpr float kTooClose = 8.0f;         // m: a phantom this near the eye goes
  static constexpr float kFadeLength = 0.25f;      // s a vanishing phantom sinks
  static constexpr std::uint8_t kColdBloodBoon = 15;

  // Keeps the references; uses none of them until a call. `fear` is the
  // night's fear level.
  SurvivalFear(Game& game, NightRulesState& rules, const NightEnemies& enemies, const NightPlayerState& player,
               NightMedia& media, const NightStageQueries& stage, const StreetLamps& lamps,
               const SurvivalFlares& flares, float& fear, std::vector<std::string_view>& tickSteps);
  SurvivalFear(const SurvivalFear&) = delete;
  SurvivalFear& operator=(const SurvivalFear&) = delete;

  // A night's start: no fear, the timers at their first values, no phantoms.
  void Reset();
  // Raises fear by `amount` scaled by the wave and the cold-blood boon
  // (nothing up to wave 20, all of it from wave 40), or lowers it by a
  // negative one; kept in 0..1.
  void Add(float amount);
  // One tick: the rises and reliefs, the phantoms' spawn, walk and vanishing,
  // the ghost heard behind and the flicker; noted in the night's tickSteps
  // as "UpdateFear".
  void Update(float dt, const Camera& camera);
  // One grey body per phantom whose enemy still stands posed.
  void AddDraws(std::vector<DrawItem>& out);

  // -1 while the displays do not flicker, else a small number drawn anew
  // each tick.
  std::int32_t Flicker() const { return flicker_; }
  float ShownFear() const { return shownFear_; }
  const std::vector<SurvivalPhantom>& Phantoms() const { return phantoms_; }
  std::vector<SurvivalPhantom>& Phantoms() { return phantoms_; }

  float phantomTimer = 7.5f;
  float heardTimer = 20.0f;
  float flickerTimer = 0.0f;

 private:
  // Stands a phantom ahead of the player when an enemy can be copied.
  void SpawnPhantom(const glm::vec3& feet, const glm::vec3& forward);
  void UpdatePhantoms(float dt, const Camera& camera, const glm::vec3& forward, const glm::vec3& feet);

  Game& game_;
  NightRulesState& rules_;
  const NightEnemies& enemies_;
  const NightPlayerState& player_;
  NightMedia& media_;
  const NightStageQueries& stage_;
  const StreetLamps& lamps_;
  const SurvivalFlares& flares_;
  float& fear_;
  std::vector<std::string_view>& tickSteps_;
  std::vector<SurvivalPhantom> phantoms_;
  std::vector<std::vector<glm::mat4>> palettes_;  // the phantoms' skinning, kept until the frame is drawn
  float shownFear_ = 0.0f;
  std::int32_t flicker_ = -1;
};

}  // namespace hv::game

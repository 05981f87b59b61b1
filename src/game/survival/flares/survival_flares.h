// The player's flares: the throw from the left hand, the flight under gravity
// with a tumbling spin, the bounces and the settling flat on the ground, the
// sparks a burning flare sprays, the burn of enemies that stand on a lying
// flare, and the removal 24 s after the throw.
//
// A throw runs on the night's clock `flareTimer` (-1 idle): StartThrow sets
// it to 0, the flare leaves the hand at 0.26 s (`flareReleased`, one less of
// the carried `flares`) and the throw ends at 0.55 s. Those three stay the
// night's because the arm poses, the hand draws, the acts and the HUD read
// them. This part owns the list of flares in the world, in throw order, which
// the night holds as `litFlares`; the agent's state line lists it, and the
// night's light rules ask it for a burning flare near a point (BurningNear).
//
// Flares never meet walls: each falls to the ground height measured at its
// throw 6 m ahead along the view. World space, metres, seconds, y up.
//
// Owns the flares in the world. Reads the rules' stream and ids, the
// weapons' throw clock, the arms' flare tip, the held pose's arms camera and
// the floor; writes the street things' bits and burns the enemies through
// the damage. The night's tick and the player's tick call it; the lamps, the
// enemies and the draws read it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "game/survival/models/armory_models.h"

namespace hv {
struct Camera;
}  // namespace hv

namespace hv::game {

class Game;
class NightDamage;
class NightHeldPose;
class NightMedia;
class NightStageQueries;
struct NightArmsState;
struct NightEnemiesState;
struct NightRulesState;
struct NightStreetThingsState;
struct NightWeaponsState;

// One flare thrown into the world.
struct Flare {
  std::int32_t id = 0;        // from the night's nextId at the release; names the flare in draw and light tags
  glm::vec3 position{0.0f};   // the flare's centre
  glm::vec3 velocity{0.0f};   // m/s while it flies; the last value is kept once it has landed
  // The world turn of the flare's model; its local +z runs from the centre
  // to the burning tip (0.105 m out). Identity at the release.
  glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 spin{0.0f};       // rad/s about the flare's own x, y and z axes while it flies
  float ground = 0.0f;        // the ground height it falls to, fixed at the throw; it lies 0.015 m above
  float age = 0.0f;           // s since the release
  float life = 24.0f;         // s; the flare is removed once its age passes it
  float sparkTimer = 0.0f;    // s to the next spray of sparks
  bool landed = false;        // it has settled lying flat; only a landed flare burns enemies

  // It sprays sparks, glows and counts as light: all but its last second.
  bool Burning() const { return age < life - 1.0f; }
  // The unit direction of its local +z (toward the tip) in the world.
  glm::vec3 Axis() const;
};

class SurvivalFlares {
 public:
  // The flares of `night`, which outlives the part (the night holds it).
  // Keeps the references; reads none of them until a call.
  SurvivalFlares(Game& game, NightRulesState& rules, NightWeaponsState& weapons, const NightArmsState& arms,
                 const NightHeldPose& held, const NightStageQueries& stage, NightMedia& media,
                 NightStreetThingsState& things, NightEnemiesState& enemies, NightDamage& damage,
                 std::int32_t& flaresThrown, std::vector<std::string_view>& tickSteps)
      : game_(game),
        rules_(rules),
        weapons_(weapons),
        arms_(arms),
        held_(held),
        stage_(stage),
        media_(media),
        things_(things),
        enemies_(enemies),
        damage_(damage),
        flaresThrown_(flaresThrown),
        tickSteps_(tickSteps) {}
  SurvivalFlares(const SurvivalFlares&) = delete;
  SurvivalFlares& operator=(const SurvivalFlares&) = delete;

  // The flares in the world, flying or lying, in throw order. References
  // hold until the next Update, Place or Clear.
  const std::vector<Flare>& List() const { return flares_; }
  std::vector<Flare>::const_iterator begin() const { return flares_.begin(); }
  std::vector<Flare>::const_iterator end() const { return flares_.end(); }
  std::size_t size() const { return flares_.size(); }
  bool empty() const { return flares_.empty(); }
  const Flare& operator[](std::size_t index) const { return flares_[index]; }

  // The flare button: starts a throw when none runs, a flare is carried and
  // the player has not fallen. Returns the throw clock as it was before (the
  // running throw's time, -1 when none ran). Noted in the night's tickSteps
  // as "StartFlareThrow".
  float StartThrow();
  // One tick of a running throw under the tick's camera: the clock advances
  // by `dt`, the flare leaves the hand at 0.26 s and the throw ends at
  // 0.55 s. Returns the clock after the tick (-1 when no throw runs). Noted
  // in the night's tickSteps as "UpdateFlareThrow".
  float UpdateThrow(float dt, const Camera& tick);
  // One tick of every flare in the world: age, flight, landing, sparks
  // (debris of kind 4 in the night's bits) and the burn of the enemies on a
  // landed one (12 through the night's Damage per 0.5 s of standing on it);
  // then the flares older than their life go, the rest keeping their order.
  // Noted in the night's tickSteps as "UpdateFlares".
  void Update(float dt);
  // The first flare in the list that still burns and lies less than 12 m
  // (straight-line) from `position`; null when there is none. The pointer
  // holds until the next Update, Place or Clear.
  const Flare* BurningNear(const glm::vec3& position) const;
  // Puts `flare` into the world as it is, after the others.
  void Place(const Flare& flare) { flares_.push_back(flare); }
  // No flare in the world any more (a night's set-up and stop).
  void Clear() { flares_.clear(); }

  // The throwing hand's fingers at `throwTime` s into the throw: the gun
  // grip's `grip` until the release at 0.26 s, turned by a smoothstep into
  // kOpenHand by 0.33 s. `out` is left untouched when `grip` is not set.
  static void ThrowFingers(const FingerPose& grip, float throwTime, FingerPose& out);
  // The fingers of the hand that swings the pipe: the gun grip's `grip`.
  // `out` is left untouched when `grip` is not set.
  static void PipeFingers(const FingerPose& grip, FingerPose& out);
  // The hand that let the flare go: the four fingers straight and close,
  // the thumb spread out from the palm (spread first, then the three joint
  // curls of each finger).
  static constexpr FingerPose kOpenHand{{{{0.35f, 0.0f, 0.0f, 0.0f},
                                          {0.0f, 0.0f, 0.0f, 0.0f},
                                          {0.0f, 0.0f, 0.0f, 0.0f},
                                          {0.0f, 0.0f, 0.0f, 0.0f},
                                          {0.0f, 0.0f, 0.0f, 0.0f}}},
                                        true};

 private:
  // The flare of the running throw leaves the hand.
  void Release(const Camera& tick);
  // One tick of a flying flare: gravity, the tumble, a bounce or the settling.
  void Fly(Flare& flare, float dt);
  // The next spray of sparks when it is due.
  void Spray(Flare& flare, float dt);
  // The enemies standing on a landed flare.
  void Burn(const Flare& flare, float dt);

  Game& game_;
  NightRulesState& rules_;
  NightWeaponsState& weapons_;
  const NightArmsState& arms_;
  const NightHeldPose& held_;
  const NightStageQueries& stage_;
  NightMedia& media_;
  NightStreetThingsState& things_;
  NightEnemiesState& enemies_;
  NightDamage& damage_;
  std::int32_t& flaresThrown_;
  std::vector<std::string_view>& tickSteps_;
  std::vector<Flare> flares_;
};

}  // namespace hv::game

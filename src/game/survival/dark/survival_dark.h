// The two rules that tie the player to the street's light. The dark's count:
// from wave 8 on, a player who stays out of the lamplight for 15 s hears a
// clock tick down from the difficulty's seconds (10, 8, 6, 5, 4); back in
// the light it stops and the time in the dark cools off, and when it
// reaches zero the dark takes the player: Nerith stands up right in front
// of the camera and the player falls. Listening to the tuned radio or
// holding the use button at the task pauses it. The lamp's supply: from
// wave 12 on (and at the act "supply") the radio names a lit lamp 15 to
// 45 m away and a pile of pickups is dropped at its foot; it stays marked
// until the player comes within 3 m or its pickups are all gone.
//
// Owns the count, the time in the dark and the supply. Reads the rules, the
// player, the task, the street's lamps and the floor; drops the supply
// through the pickups, says it through the notices and the media, raises
// Nerith through the waves' RiseEnemy and fear through the night's AddFear
// (the Calls). The night's tick calls UpdateCount and UpdateSupply, its wave
// start ClearSupply, the director and the acts PlaceSupply.
//
// Randomness is the night's own generator (`NextRandom`), whose stream runs
// on across the nights of one run of the program (the night's seed does not
// restart it). Street world space, metres, seconds.
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "game/survival/enemies/night_enemies.h"

namespace hv::game {

class Game;
class NightDamage;
class NightMedia;
class NightPickups;
class NightPlayerControl;
class NightStageQueries;
class NightWaves;
class StreetLamps;
class SurvivalNotices;
class SurvivalTasks;
struct NightRulesState;
struct NightStreetThingsState;

class SurvivalDark {
 public:
  static constexpr std::array<float, 5> kCountSeconds{10.0f, 8.0f, 6.0f, 5.0f, 4.0f};  // by difficulty
  static constexpr float kGrace = 15.0f;      // s in the dark before the count begins
  static constexpr float kReach = 3.5f;       // the count's range: this many times its seconds from the light
  static constexpr float kCooling = 3.0f;     // darkTime's fall per second in the light
  static constexpr float kCoolingCap = 7.5f;  // s of darkTime kept on stepping into the light
  static constexpr float kSupplyNear = 15.0f, kSupplyFar = 45.0f;  // m from the player to the named lamp
  static constexpr float kSupplyReached = 3.0f;
  static constexpr float kSupplyLife = 240.0f;  // s each supply pickup lies
  static constexpr float kMarkerLift = 0.7f;
  static constexpr std::uint8_t kFlarePouchBoon = 14;
  static constexpr std::uint8_t kDarkCause = 6;  // the fall's cause when the count runs out

  // The night's own step the dark calls.
  struct Calls {
    std::function<void(float)> addFear;  // the night's AddFear
  };

  // Keeps the references; reads none of them until a call.
  SurvivalDark(Game& game, NightRulesState& rules, NightPlayerControl& player, const SurvivalTasks& tasks,
               const StreetLamps& lamps, NightMedia& media, NightWaves& waves, const NightStageQueries& stage,
               NightPickups& pickups, NightStreetThingsState& things, NightDamage& damage,
               SurvivalNotices& notices, std::vector<std::string_view>& tickSteps, Calls calls);
  SurvivalDark(const SurvivalDark&) = delete;
  SurvivalDark& operator=(const SurvivalDark&) = delete;

  // The night's set-up: no count, no time in the dark, no supply.
  void Reset();
  // The count's seconds for the night's difficulty.
  float CountSeconds() const;
  // One tick of the count; noted in the night's tickSteps as
  // "UpdateDarkCount".
  void UpdateCount(float dt);
  // The count ran out: Nerith risen 1 m ahead of the camera outside the
  // wave's count and fully up, and the player struck down (not while waking).
  void RanOut();
  // Names a lit lamp 15 to 45 m away and drops the supply at its foot; false
  // (nothing changed) when no lit lamp lies in that band.
  bool PlaceSupply();
  // One tick of the supply: ended once the player is within 3 m of it or
  // none of its pickups remains; the marker copied. Noted in the night's
  // tickSteps as "UpdateLampSupply".
  void UpdateSupply();
  // The wave's start: the last wave's supply is forgotten.
  void ClearSupply();

  std::int32_t darkCount = 0;  // the number the count shows, 0 when not counting
  float darkTime = 0.0f;       // s in the dark
  bool supplyActive = false;
  glm::vec3 supplyPoint{0.0f};
  std::vector<std::uint32_t> supplyPickups;  // ids of the supply's pickups
  // The supply's marker for the night's displays, copied each tick.
  bool markerShown = false;
  glm::vec3 markerPoint{0.0f};

 private:
  glm::vec3 Player() const;
  // Listening to the tuned radio or holding use at the task.
  bool Paused(const glm::vec3& player) const;

  Game& game_;
  NightRulesState& rules_;
  NightPlayerControl& player_;
  const SurvivalTasks& tasks_;
  const StreetLamps& lamps_;
  NightMedia& media_;
  NightWaves& waves_;
  const NightStageQueries& stage_;
  NightPickups& pickups_;
  NightStreetThingsState& things_;
  NightDamage& damage_;
  SurvivalNotices& notices_;
  std::vector<std::string_view>& tickSteps_;
  Calls calls_;
};

}  // namespace hv::game

// The hits on the night's enemies and their deaths: the one way anything
// harms an enemy (armour, health, knockback, recoil and sway, the body push,
// stun, the hit freeze, the record of the last hit, the blood it spills) and
// the death (the fall, a split, the kill's count and score, the boss's bonus,
// the drops with the ammunition they carry). Owns nothing of its own.
// Reads and writes the rules (the night stream, ids, kills, score), the
// enemies, the street things (bits, blood, the kill's score), the weapons,
// the player's health and the dark's supply; plays through the media; drops
// through the pickups, shows the boss's end through the services, reads the
// tier of the director, the weapons' rows of the weapon table (NightCombat)
// and as the progression leaves them; the fear is the night's (Calls).
// SurvivalNight inherits it: the shot, the blows, the burst, the flares and
// the tests call Damage.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <string_view>

#include <glm/vec3.hpp>

#include "game/survival/enemies/night_enemies.h"
#include "game/survival/player/night_weapons.h"

namespace hv::game {

class NightDirector;
class NightMedia;
class NightPickups;
class NightProgression;
class NightServices;
class NightStreetThings;
class SurvivalDark;
struct NightPlayerState;
struct NightRulesState;

class NightDamage {
 public:
  // The night's own step the damage calls.
  struct Calls {
    // Fear raised by an amount (lowered by a negative one), noted in tickSteps.
    std::function<void(float amount)> addFear;
  };

  // Keeps the references; reads none of them until a call.
  NightDamage(NightRulesState& rules, NightEnemies& enemies, NightStreetThings& things, NightMedia& media,
              NightWeaponsState& weapons, NightPlayerState& player, const SurvivalDark& dark, NightPickups& pickups,
              NightServices& services, const NightDirector& director, const NightProgression& progression,
              Calls calls)
      : rules_(rules),
        enemies_(enemies),
        things_(things),
        media_(media),
        weapons_(weapons),
        player_(player),
        dark_(dark),
        pickups_(pickups),
        services_(services),
        director_(director),
        progression_(progression),
        calls_(std::move(calls)) {}
  NightDamage(const NightDamage&) = delete;
  NightDamage& operator=(const NightDamage&) = delete;

  // The one way anything harms an enemy: `amount` from `from` at `point`
  // along the unit `direction`; `byPlayer` when the player's held weapon
  // dealt it (else the handgun's row stands in). Armour, health, knockback,
  // the body's recoil and sway, the body push, stun, the hit freeze, the
  // record of the last hit, blood, and the death at 0 health. Nothing
  // happens to a dead enemy.
  void Damage(NightEnemiesState::Enemy& enemy, float amount, const glm::vec3& from, const glm::vec3& point,
              const glm::vec3& direction, bool head, bool byPlayer);
  // The death: the fall, a split, the kill's count and score, the boss's
  // bonus and the drops.
  void EnemyDown(NightEnemiesState::Enemy& enemy, const glm::vec3& direction);
  // The weapon slot (1 to 5) whose rounds a drop carries.
  std::uint8_t PickAmmoSlot();

 private:
  NightRulesState& rules_;
  NightEnemies& enemies_;
  NightStreetThings& things_;
  NightMedia& media_;
  NightWeaponsState& weapons_;
  NightPlayerState& player_;
  const SurvivalDark& dark_;
  NightPickups& pickups_;
  NightServices& services_;
  const NightDirector& director_;
  const NightProgression& progression_;
  Calls calls_;
};

}  // namespace hv::game

// The night's pickups as a part: a drop with its hop, the pickups' fall and
// bounces, the player taking them when they are of use, their lines on the
// HUD and the heal sparks. Owns the count of pickups taken; reads and writes
// the street things' pickups and bits, the rules' night stream, ids and
// flares, the player's health and the weapons' slots and pipe, reads the
// game's player and the stage's floor, plays through the media, switches a
// new gun to hand through the fight (NightCombat) and reads the weapons' rows
// as the progression leaves them (NightProgression).
// SurvivalNight inherits it: the tick, the damage's drops, the acts, the
// progression, the director and the folder parts through the night call it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "game/survival/player/night_weapons.h"

namespace hv::game {

class Game;
class NightCombat;
class NightMedia;
class NightProgression;
class NightStageQueries;
struct NightPlayerState;
struct NightRulesState;
struct NightStreetThingsState;
struct Pickup;
struct SurvivalHud;

class NightPickups {
 public:
  // Keeps the references; uses none of them until a call.
  NightPickups(Game& game, NightRulesState& rules, NightPlayerState& player, NightWeaponsState& weapons,
               NightStreetThingsState& things, NightMedia& media, const NightStageQueries& stage, SurvivalHud& hud,
               std::vector<std::string_view>& tickSteps, NightCombat& combat, const NightProgression& progression)
      : game_(game),
        rules_(rules),
        player_(player),
        weapons_(weapons),
        things_(things),
        media_(media),
        stage_(stage),
        hud_(hud),
        tickSteps_(tickSteps),
        combat_(combat),
        progression_(progression) {}
  NightPickups(const NightPickups&) = delete;
  NightPickups& operator=(const NightPickups&) = delete;

  // Drops a pickup with a hop near `position`; a ninth ammunition pickup on
  // the street is refused.
  void AddPickup(const glm::vec3& position, std::uint8_t kind, std::uint8_t weapon);
  // The HUD's pickup line.
  void ShowPickupLine(std::string_view key, std::int32_t value, float seconds);
  // The tick's step: the pickups fall, bounce and rest, the player takes
  // those in reach, and those past their life go; recorded in tickSteps.
  void UpdatePickups(float dt);
  // Takes `pickup` for the player when its kind allows it now; false leaves
  // it lying.
  bool TakePickup(const Pickup& pickup);
  // 18 sparks (bit kind 8) rising around `position`, seven draws of the
  // night stream each.
  void SpawnHealSparks(const glm::vec3& position);

  // The pickups taken since the night started (the input script's "pickups").
  std::int32_t pickupsTaken = 0;

 private:
  Game& game_;
  NightRulesState& rules_;
  NightPlayerState& player_;
  NightWeaponsState& weapons_;
  NightStreetThingsState& things_;
  NightMedia& media_;
  const NightStageQueries& stage_;
  SurvivalHud& hud_;
  std::vector<std::string_view>& tickSteps_;
  NightCombat& combat_;
  const NightProgression& progression_;
};

}  // namespace hv::game

// The night's progression as a part: the radio's offer of boon cards between
// waves and the card taken, keeping a night in the survival profile and
// taking it up again, the unlocks of the long nights, the armory's looks, and
// the credits a run pays. Owns nothing of its own: it reads and writes the
// rules' boons, offer, counters and payout, the player's health, the
// weapons' slots and counts, the arms' looks, the HUD's offer, banner and
// payout, the game's survival profile and the late night's level; it plays
// through the media, drops and lines through the pickups, and switches the
// weapon in hand through the fight (NightCombat); and the weapons' rows as
// the boons and the day's mutator leave them (night_weapon_stats.cpp), which
// start from the weapon table (player/night_combat.h).
// SurvivalNight inherits it: the night's start, the player's cards, the
// tick, the director and the acts call it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "game/survival/player/night_weapons.h"

namespace hv::game {

namespace survival_armory {
struct DailyMutator;
struct RunPayout;
}  // namespace survival_armory

class Game;
class NightCombat;
class NightMedia;
class NightPickups;
struct NightArmsState;
struct NightPlayerState;
struct NightRulesState;
struct NightWeaponsState;
struct SurvivalCheckpoint;
struct SurvivalHud;

class NightProgression {
 public:
  // Keeps the references; uses none of them until a call.
  // `lateNight` is the night's late level.
  NightProgression(Game& game, NightRulesState& rules, NightPlayerState& player, NightWeaponsState& weapons,
                   NightArmsState& arms, NightMedia& media, NightPickups& pickups, SurvivalHud& hud,
                   float& lateNight, std::vector<std::string_view>& tickSteps, NightCombat& combat)
      : game_(game),
        rules_(rules),
        player_(player),
        weapons_(weapons),
        arms_(arms),
        media_(media),
        pickups_(pickups),
        hud_(hud),
        lateNight_(lateNight),
        tickSteps_(tickSteps),
        combat_(combat) {}
  NightProgression(const NightProgression&) = delete;
  NightProgression& operator=(const NightProgression&) = delete;

  // The radio's offer of boon cards.
  void OfferCards();
  // The offer's card taken.
  void TakeCard(std::int32_t card);
  // The offer's card `card` taken by a pointer click: refused outside the
  // offer and while the offer is younger than 0.35 s.
  void TakeCardWithPointer(std::int32_t card);
  // The night kept at its checkpoint (`again`: a second keep in the break).
  void KeepNight(bool again);
  // Resumes a run from a kept night; a record below wave 2 does nothing.
  void TakeUp(const SurvivalCheckpoint& record);
  // Unlock bits granted.
  void GrantUnlocks(std::uint32_t bits);
  // Puts the armory's looks that the profile chooses and owns on the night's
  // guns and torch (`on`), or the plain ones back (the night's end).
  void ApplyLooks(bool on);
  // Records the best results and pays the run's credits once per run: what
  // its tally pays beyond what the run was paid before (paidBefore). The
  // results and payoutCredits show the whole run's pay.
  void PayOut();
  // Midnight: records the best results and pays the run's credits so far as
  // a part payment (the day's bonus left to PayOut); the run goes on and
  // its PayOut pays the rest.
  void PayUpToMidnight();
  // The weapon's base row as the night's boons and mutator leave it.
  WeaponRow WeaponStats(std::uint8_t slot) const;
  // A slot's base row changed by boon ranks and, on a day's night, by the
  // day's mutator (null on other nights).
  static WeaponRow StatsFor(std::uint8_t slot, const std::array<std::uint8_t, 20>& ranks,
                            const survival_armory::DailyMutator* mutator);

 private:
  // The best score of the difficulty, or the day's best wave and score.
  void RecordBest();
  // What the run's tally pays now (the wave the player fell in not counted).
  survival_armory::RunPayout RunPayNow() const;
  // Adds `credits` to the profile's balance and the run's pay; the balance.
  std::int32_t AddCredits(std::int32_t credits);
  // A part payment on the way (`upTo` names where, for the log): what the
  // run's tally pays now beyond paidBefore, the day's bonus left to PayOut;
  // paidBefore is raised to it. Nothing once the run is paid.
  void PayUpToNow(std::string_view upTo);

  Game& game_;
  NightRulesState& rules_;
  NightPlayerState& player_;
  NightWeaponsState& weapons_;
  NightArmsState& arms_;
  NightMedia& media_;
  NightPickups& pickups_;
  SurvivalHud& hud_;
  float& lateNight_;
  std::vector<std::string_view>& tickSteps_;
  NightCombat& combat_;
};

}  // namespace hv::game

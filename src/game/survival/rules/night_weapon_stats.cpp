// The weapons' rows as the night's boons and the day's mutator leave them;
// they start from the weapon table's rows (NightCombat::WeaponInfo).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/player/night_combat.h"
#include "game/survival/rules/night_progression.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/survival_boons.h"

namespace hv::game {

namespace {

namespace Boon = survival_boons::BoonId;

// Nearest integer, halves away from zero.
std::int32_t Round(float value) { return static_cast<std::int32_t>(std::lround(value)); }

}  // namespace

// Builds the row anew on each call, so bonuses never pile up. The boons go first and the mutator
// then scales their result.
WeaponRow NightProgression::StatsFor(std::uint8_t slot, const std::array<std::uint8_t, 20>& ranks,
                                     const survival_armory::DailyMutator* mutator) {
  WeaponRow w = NightCombat::WeaponInfo(slot);
  const auto r = [&](std::uint8_t id) { return static_cast<float>(ranks[id]); };
  // The floor takes hold at rank 4, where 1 - 0.72 = 0.28 becomes 0.4.
  w.reload *= std::max(1.0f - 0.18f * r(Boon::QuickHands), 0.4f);
  w.maxRounds = Round((1.0f + 0.4f * r(Boon::DeepPockets)) * static_cast<float>(w.maxRounds));
  // At rank 1, a pickup of 6 becomes 7.5 and is rounded to 8.
  w.pickupRounds = Round((1.0f + 0.25f * r(Boon::DeepPockets)) * static_cast<float>(w.pickupRounds));
  w.spread *= 1.0f - 0.2f * r(Boon::SteadyHands);
  w.recoil *= 1.0f - 0.15f * r(Boon::SteadyHands);
  const auto buckshot = static_cast<std::int32_t>(2 * ranks[Boon::Buckshot]);
  switch (slot) {
    case 0:
      w.interval *= 1.0f - 0.25f * r(Boon::SearingLight);
      w.damage *= 1.0f + 0.5f * r(Boon::SearingLight);
      break;
    case 1:
      w.damage *= 1.0f + 0.2f * r(Boon::HollowPoints);
      break;
    case 2:
      w.pellets += buckshot;
      w.interval *= 1.0f - 0.18f * r(Boon::QuickPump);
      break;
    case 3:
      w.damage *= 1.0f + 0.15f * r(Boon::HeavyRounds);
      w.interval *= 1.0f - 0.18f * r(Boon::FanTheHammer);
      break;
    case 4:
      w.damage *= 1.0f + 0.15f * r(Boon::HeavyRounds);
      w.interval *= 1.0f - 0.18f * r(Boon::QuickPump);
      break;
    case 5:
      w.pellets += buckshot;
      break;
    default:
      break;
  }
  if (mutator == nullptr) return w;
  // The divisors are held at 0.5, so a mutator can at most double these times and never divides by
  // zero.
  w.interval /= std::max(mutator->fire_rate, 0.5f);
  w.reload /= std::max(mutator->reload_speed, 0.5f);
  // The reserve limit never drops below the capacity, however low the mutator's factor is.
  w.maxRounds = std::max(w.capacity, Round(static_cast<float>(w.maxRounds) * mutator->ammo_capacity));
  // Slot 0 takes the power in both interval and damage, so 1.5 gives 2.25 times the damage over
  // time; weapon_damage doesn't touch it.
  if (slot == 0) {
    w.interval /= std::max(mutator->flashlight_power, 0.5f);
    w.damage *= mutator->flashlight_power;
  } else {
    w.damage *= mutator->weapon_damage;
  }
  return w;
}

// Outside a daily night the mutator is null and the boons alone count.
WeaponRow NightProgression::WeaponStats(std::uint8_t slot) const {
  return StatsFor(slot, rules_.boonRanks,
                  rules_.daily ? &survival_armory::DailyMutatorById(rules_.dailyMutator) : nullptr);
}

}  // namespace hv::game


// The night's progression: the radio's offer of boon cards between waves and
// the card taken, the weapons' statistics as boons and the day's mutator
// leave them, keeping a night in the survival profile and taking it up again,
// the unlocks of the long nights, the armory's looks and reload styles, and
// the credits a run pays. Everything it keeps across runs is in the game's
// survival profile, which it marks changed for the frame loop to write.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/armory/skin_apply.h"
#include "game/survival/survival_boons.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"

namespace hv::game {

namespace {

using survival_boons::BoonById;
namespace Boon = survival_boons::BoonId;

constexpr float kPointerCardDelay = 0.35f;  // s an offer shows before a click takes a card
constexpr float kOfferCountdown = 20.0f;    // the break lasts at least this long once cards are offered
constexpr float kTakenCountdown = 6.0f;     // and at most this long once one is taken
constexpr float kTorchGlow = 60.0f;         // the lens glow's strength in the night
constexpr std::uint8_t kHealSoundSet = 8;

// The guns a night brings by their waves, and which of them a taken-up night
// lays at the player's feet.
struct DueGun {
  std::uint8_t slot;
  std::int32_t wave;
};
constexpr DueGun kDueGuns[] = {{2, 2}, {3, 4}, {4, 30}, {5, 57}};

// Nearest integer, halves away from zero.
std::int32_t Round(float value) { return static_cast<std::int32_t>(std::lround(value)); }

}  // namespace

// ---- offers and cards

void SurvivalNight::OfferCards() {
  tickSteps.push_back("OfferCards");
  std::array<std::uint8_t, survival_boons::kBoonCount> eligible{};
  std::size_t count = 0;
  for (std::uint8_t id = 0; id < survival_boons::kBoonCount; ++id) {
    if (boonRanks[id] >= BoonById(id).highestLevel) continue;
    if (id == Boon::IronGrip && wave < 6) continue;
    if ((id == Boon::Buckshot || id == Boon::QuickPump) && !weapons[2].owned) continue;
    if ((id == Boon::HeavyRounds || id == Boon::FanTheHammer) && !weapons[3].owned) continue;
    eligible[count++] = id;
  }

  // The same night seed and wave give the same cards.
  offerCards = 0;
  waveRngState = WaveSeed(static_cast<std::uint32_t>(wave), 1u);
  while (offerCards < 3 && count > 0) {
    const float r = NextWaveRandom();
    const std::size_t index = std::min(static_cast<std::size_t>(r * static_cast<float>(count)), count - 1);
    offerIds[static_cast<std::size_t>(offerCards++)] = eligible[index];
    std::copy(eligible.begin() + static_cast<std::ptrdiff_t>(index) + 1,
              eligible.begin() + static_cast<std::ptrdiff_t>(count), eligible.begin() + static_cast<std::ptrdiff_t>(index));
    --count;
  }
  if (offerCards == 0) return;

  hud.offerShown = offerCards;
  hud.offerTaken = -1;
  hud.offerTime = 0.0f;
  for (std::size_t card = 0; card < 3; ++card) {
    const bool shown = card < static_cast<std::size_t>(offerCards);
    hud.offerBoons[card] = shown ? offerIds[card] : std::uint8_t{0};
    hud.offerRanks[card] = shown ? static_cast<std::uint8_t>(boonRanks[offerIds[card]] + 1) : std::uint8_t{0};
  }
  countdown = std::max(countdown, kOfferCountdown);
  countdownShown = static_cast<std::int32_t>(std::ceil(countdown));
  if (radioNoise == 0) radioNoise = PlayEvent("Play_radio_noise_lp", nullptr);
  if (takeOne) {
    // Queued as the radio's voice lines are: at most two wait.
    if (voiceQueue.size() >= 2) voiceQueue.erase(voiceQueue.begin());
    voiceQueue.push_back({takeOne, "take_one", clock + 0.3f});
  }
  const auto key = [&](std::int32_t card) {
    return card < offerCards ? BoonById(offerIds[static_cast<std::size_t>(card)]).key : "-";
  };
  LogInfo("survival: the radio offers {} / {} / {}", key(0), key(1), key(2));
}

void SurvivalNight::TakeCard(std::int32_t card) {
  if (card < 0 || card >= offerCards) return;
  const std::uint8_t id = std::min<std::uint8_t>(offerIds[static_cast<std::size_t>(card)], 19);
  // No cap here: the act "boon=" may take a boon past its highest rank.
  std::uint8_t& rank = boonRanks[id];
  if (rank < std::numeric_limits<std::uint8_t>::max()) ++rank;
  offerCards = 0;
  hud.offerTaken = card;
  hud.takenTime = 0.0f;

  if (id == Boon::FlarePouch && flares < 2 + rank) {
    ++flares;
    ShowPickupLine("pc_survival_pickup_flare", 0, 2.5f);
  }
  if (id == Boon::SecondWind) {
    maxHp += 20.0f;
    hp = maxHp;
    hud.healFlash = 0.9f;
    SpawnHealSparks(game.player->body.position);
    PlayRandomVariant(kHealSoundSet, nullptr, 0.0f, 1.0f);
  }
  StopSound(radioNoise, 0.4f);
  if (const auto swap = handlingSounds.find("swap"); swap != handlingSounds.end()) PlaySound2D(swap->second);
  if (waveState == WaveState::Break) {
    countdown = std::min(countdown, kTakenCountdown);
    countdownShown = static_cast<std::int32_t>(std::ceil(countdown));
  }
  LogInfo("survival: took {} (rank {}, card {})", BoonById(id).key, rank, card + 1);
  if (keptThisBreak) KeepNight(true);
}

void SurvivalNight::TakeCardWithPointer(std::int32_t card) {
  if (card < 0 || card >= offerCards || hud.offerTime < kPointerCardDelay) return;
  LogInfo("survival: the offer's card {} taken with the pointer", card + 1);
  clickLatch = true;  // the click that took the card fires nothing
  TakeCard(card);
}

// ---- weapon statistics

WeaponRow SurvivalNight::StatsFor(std::uint8_t slot, const std::array<std::uint8_t, 20>& ranks,
                                  const survival_armory::DailyMutator* mutator) {
  WeaponRow w = WeaponInfo(slot);
  const auto r = [&](std::uint8_t id) { return static_cast<float>(ranks[id]); };
  w.reload *= std::max(1.0f - 0.18f * r(Boon::QuickHands), 0.4f);
  w.maxRounds = Round((1.0f + 0.4f * r(Boon::DeepPockets)) * static_cast<float>(w.maxRounds));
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
  w.interval /= std::max(mutator->fire_rate, 0.5f);
  w.reload /= std::max(mutator->reload_speed, 0.5f);
  w.maxRounds = std::max(w.capacity, Round(static_cast<float>(w.maxRounds) * mutator->ammo_capacity));
  if (slot == 0) {
    w.interval /= std::max(mutator->flashlight_power, 0.5f);
    w.damage *= mutator->flashlight_power;
  } else {
    w.damage *= mutator->weapon_damage;
  }
  return w;
}

WeaponRow SurvivalNight::WeaponStats(std::uint8_t slot) const {
  return StatsFor(slot, boonRanks, daily ? &survival_armory::DailyMutatorById(dailyMutator) : nullptr);
}

// ---- keeping a night and taking it up

void SurvivalNight::KeepNight(bool again) {
  tickSteps.push_back("KeepNight");
  if (daily) return;
  SurvivalCheckpoint kept;
  kept.wave = wave + 1;
  for (std::size_t slot = 0; slot < weapons.size(); ++slot)
    kept.slots[slot] = {weapons[slot].owned ? 1 : 0, weapons[slot].clip, weapons[slot].reserve};
  kept.health = maxHp;
  kept.levels = survival_boons::BoonCode(boonRanks);
  kept.counters = {flares, score, kills, headshots, shotsFired, shotsHit, bestKillStreak};
  kept.extra = aliveTime;
  game.survivalProfile.checkpoints[std::min<std::size_t>(difficulty, 4)] = std::move(kept);
  game.survivalProfileChanged = true;
  keptWave = wave + 1;
  if (!again) {
    keptThisBreak = true;
    hud.keptBanner = 4.0f;
    hud.keptBannerWave = wave + 1;
  }
  LogInfo("survival: the night kept at wave {} (difficulty {}{})", wave + 1, difficulty,
          again ? ", again with what the break brought" : "");
}

void SurvivalNight::TakeUp(const SurvivalCheckpoint& record) {
  if (record.wave < 2) return;
  wave = record.wave - 1;
  weapons[0] = {true, record.slots[0][1], record.slots[0][2]};
  for (std::size_t slot = 1; slot < weapons.size(); ++slot)
    weapons[slot] = {record.slots[slot][0] != 0, record.slots[slot][1], record.slots[slot][2]};
  maxHp = hp = std::max(record.health, 1.0f);
  boonRanks = survival_boons::ReadBoonCode(record.levels);
  flares = record.counters[0];
  score = record.counters[1];
  kills = record.counters[2];
  headshots = record.counters[3];
  shotsFired = record.counters[4];
  shotsHit = record.counters[5];
  bestKillStreak = record.counters[6];
  aliveTime = record.extra;

  const std::int32_t tier = DifficultyTier(record.wave);
  lampsOut = LampsOutForWave(record.wave);
  north = NorthLimitForTier(tier);
  lateNight = tier > 3 ? 1.0f : 0.0f;

  for (const std::uint8_t slot : {std::uint8_t{5}, std::uint8_t{4}, std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{1}}) {
    if (!weapons[slot].owned) continue;
    SwitchWeapon(slot, false);
    break;
  }
  keptWave = record.wave;
  keptThisBreak = false;

  // The guns this far into a night brings, laid in a row ahead of the player.
  if (wave >= 2) {
    const glm::vec3 feet = game.player->body.position;
    glm::vec3 point = feet + glm::vec3(-1.2f, 0.0f, 1.8f);
    for (const DueGun& gun : kDueGuns) {
      if (weapons[gun.slot].owned || wave < gun.wave) continue;
      AddPickup(point, 2, gun.slot);
      LogInfo("survival: a gun due by wave {} laid at the feet", gun.wave);
      point.x += 0.8f;
    }
  }
  LogInfo("survival: taken up at wave {} ({} boons, score {})", record.wave, survival_boons::BoonLevelTotal(boonRanks),
          score);
}

// ---- unlocks and looks

void SurvivalNight::GrantUnlocks(std::uint32_t bits) {
  tickSteps.push_back("GrantUnlocks");
  ProgressRecord& record = game.survivalProfile;
  const std::uint32_t fresh = bits & ~record.unlocks;
  if (fresh == 0) return;
  record.unlocks |= bits;
  const auto ownSkin = [&](std::int32_t skin) {
    record.skins |= std::uint64_t{1} << skin;
    record.reloads |= 1u << survival_armory::SkinReloadStyle(skin);
  };
  if ((fresh & 0x1u) != 0) ownSkin(1);
  if ((fresh & 0x2u) != 0) record.torches |= 1u << 1;
  if ((fresh & 0x4u) != 0) ownSkin(2);
  if ((fresh & 0x8u) != 0) ownSkin(28);
  if ((fresh & 0x10u) != 0) record.torches |= 1u << 2;
  game.survivalProfileChanged = true;
  const bool torchOnly = (fresh & 0x12u) != 0 && (fresh & 0xDu) == 0;
  ShowPickupLine(torchOnly ? "pc_survival_unlock_torch" : "pc_survival_unlock_finish", 0, 2.5f);
  LogInfo("survival: unlocked {:#x}", fresh);
}

void SurvivalNight::ApplyLooks(bool on) {
  looksApplied = on;
  torchLight = glm::vec3(1.0f);
  const ProgressRecord& record = game.survivalProfile;
  std::array<std::int32_t, 6> skins{};
  std::int32_t torch = 0;
  if (on) {
    for (std::size_t slot = 1; slot <= 5; ++slot) skins[slot] = record.SkinInForce(slot);
    torch = std::clamp(record.torch, 0, 4);
    if (((record.torches >> torch) & 1u) == 0) torch = 0;
  }
  if (models != nullptr) {
    TextureManager& textures = models->textures();
    // A gun drawn as an earlier slot's (the lever and double as the
    // shotgun) wears that slot's skin.
    for (int slot = 1; slot <= 5; ++slot) {
      if (SkinOwnerSlot(armory, slot) != slot) continue;
      const auto at = static_cast<std::size_t>(slot);
      survival_armory::ApplySkin(textures, armory.guns[at], skins[at]);
    }
    survival_armory::ApplyTorchColour(textures, armory, torch, kTorchGlow);
  }
  if (!on) return;
  torchLight = survival_armory::TorchById(torch).light;
  LogInfo("survival: looks applied (skins {}/{}/{}/{}/{}, torch {})", skins[1], skins[2], skins[3], skins[4],
          skins[5], torch);
}

// ---- the payout

void SurvivalNight::PayOut() {
  if (wave <= 0) return;
  ProgressRecord& record = game.survivalProfile;
  if (daily) {
    const std::int32_t day = today();
    if (record.daily[0] != day) {
      record.daily = {day, 0, 0};
      game.survivalProfileChanged = true;
    }
    if (wave > record.daily[1]) {
      record.daily[1] = wave;
      record.daily[2] = std::max(record.daily[2], score);
      game.survivalProfileChanged = true;
    } else if (score > record.daily[2]) {
      record.daily[2] = score;
      game.survivalProfileChanged = true;
    }
  } else if (std::int32_t& best = record.score[std::min<std::size_t>(difficulty, 4)]; score > best) {
    best = score;
    game.survivalProfileChanged = true;
  }

  if (paid) return;
  paid = true;
  survival_armory::RunTally tally;
  tally.waves = dead ? std::max(wave - 1, 0) : wave;  // the wave the player fell in is not counted
  tally.kills = kills;
  tally.headshots = headshots;
  tally.best_chain = bestKillStreak;
  tally.tasks_done = tasksDone;
  tally.bosses_down = bossesDowned;
  tally.difficulty = difficulty;
  tally.daily = daily;
  tally.mutator_id = dailyMutator;
  tally.daily_cleared = dailyCleared;
  tally.daily_streak = record.dwins[1];
  const survival_armory::RunPayout pay = survival_armory::ComputeRunPayout(tally);
  payoutCredits = pay.total;
  payoutBonus = pay.daily_bonus;
  if (pay.total > 0) {
    // Held at the largest balance the profile can store rather than wrapped.
    record.credits = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::int64_t{record.credits} + pay.total, std::numeric_limits<std::int32_t>::max()));
    game.survivalProfileChanged = true;
  }
  hud.payShown = pay.total;
  hud.payTotal = record.credits;
  hud.payBonusShown = pay.daily_bonus;
  LogInfo("survival: run payout +${} (waves {}, combat {}, x{:.2f}, daily bonus +${}) -> total ${}", pay.total,
          pay.wave_credits, pay.combat_credits, pay.multiplier, pay.daily_bonus, record.credits);
}

}  // namespace hv::game

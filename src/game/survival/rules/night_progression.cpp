// The night's progression: the radio's offer of boon cards between waves and
// the card taken, keeping a night in the survival profile and taking it up
// again, the unlocks of the long nights, the armory's looks, and the credits
// a run pays. Everything it keeps across runs is in the game's survival
// profile, which it marks changed for the frame loop to write.
#include "game/survival/rules/night_progression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/armory/skin_apply.h"
#include "game/survival/draws/night_arms.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_combat.h"
#include "game/survival/player/night_player.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_pickups.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/survival_boons.h"
#include "game/survival/survival_hud.h"
#include "game/survival/survival_waves.h"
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

// `sum` + `credits`, held at the largest count of credits the profile and
// the run store rather than wrapped.
std::int32_t AddHeld(std::int32_t sum, std::int32_t credits) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{sum} + credits, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// ---- offers and cards

void NightProgression::OfferCards() {
  tickSteps_.push_back("OfferCards");
  std::array<std::uint8_t, survival_boons::kBoonCount> eligible{};
  std::size_t count = 0;
  for (std::uint8_t id = 0; id < survival_boons::kBoonCount; ++id) {
    if (rules_.boonRanks[id] >= BoonById(id).highestLevel) continue;
    if (id == Boon::IronGrip && rules_.wave < 6) continue;
    if ((id == Boon::Buckshot || id == Boon::QuickPump) && !weapons_.weapons[2].owned) continue;
    if ((id == Boon::HeavyRounds || id == Boon::FanTheHammer) && !weapons_.weapons[3].owned) continue;
    eligible[count++] = id;
  }

  // The same night seed and wave give the same cards.
  rules_.offerCards = 0;
  rules_.waveRngState = rules_.WaveSeed(static_cast<std::uint32_t>(rules_.wave), 1u);
  while (rules_.offerCards < 3 && count > 0) {
    const float r = rules_.NextWaveRandom();
    const std::size_t index = std::min(static_cast<std::size_t>(r * static_cast<float>(count)), count - 1);
    rules_.offerIds[static_cast<std::size_t>(rules_.offerCards++)] = eligible[index];
    std::copy(eligible.begin() + static_cast<std::ptrdiff_t>(index) + 1,
              eligible.begin() + static_cast<std::ptrdiff_t>(count),
              eligible.begin() + static_cast<std::ptrdiff_t>(index));
    --count;
  }
  if (rules_.offerCards == 0) return;

  hud_.offerShown = rules_.offerCards;
  hud_.offerTaken = -1;
  hud_.offerTime = 0.0f;
  for (std::size_t card = 0; card < 3; ++card) {
    const bool shown = card < static_cast<std::size_t>(rules_.offerCards);
    hud_.offerBoons[card] = shown ? rules_.offerIds[card] : std::uint8_t{0};
    hud_.offerRanks[card] =
        shown ? static_cast<std::uint8_t>(rules_.boonRanks[rules_.offerIds[card]] + 1) : std::uint8_t{0};
  }
  rules_.countdown = std::max(rules_.countdown, kOfferCountdown);
  rules_.countdownShown = static_cast<std::int32_t>(std::ceil(rules_.countdown));
  if (media_.radioNoise == 0) media_.radioNoise = media_.PlayEvent("Play_radio_noise_lp", nullptr);
  if (media_.takeOne) {
    // Queued as the radio's voice lines are: at most two wait.
    if (media_.voiceQueue.size() >= 2) media_.voiceQueue.erase(media_.voiceQueue.begin());
    media_.voiceQueue.push_back({media_.takeOne, "take_one", rules_.clock + 0.3f});
  }
  const auto key = [&](std::int32_t card) {
    return card < rules_.offerCards ? BoonById(rules_.offerIds[static_cast<std::size_t>(card)]).key : "-";
  };
  LogInfo("survival: the radio offers {} / {} / {}", key(0), key(1), key(2));
}

void NightProgression::TakeCard(std::int32_t card) {
  if (card < 0 || card >= rules_.offerCards) return;
  const std::uint8_t id = std::min<std::uint8_t>(rules_.offerIds[static_cast<std::size_t>(card)], 19);
  // No cap here: the act "boon=" may take a boon past its highest rank.
  std::uint8_t& rank = rules_.boonRanks[id];
  if (rank < std::numeric_limits<std::uint8_t>::max()) ++rank;
  rules_.offerCards = 0;
  hud_.offerTaken = card;
  hud_.takenTime = 0.0f;

  if (id == Boon::FlarePouch && rules_.flares < 2 + rank) {
    ++rules_.flares;
    pickups_.ShowPickupLine("pc_survival_pickup_flare", 0, 2.5f);
  }
  if (id == Boon::SecondWind) {
    player_.maxHp += 20.0f;
    player_.hp = player_.maxHp;
    hud_.healFlash = 0.9f;
    pickups_.SpawnHealSparks(game_.player->body.position);
    media_.PlayRandomVariant(kHealSoundSet, nullptr, 0.0f, 1.0f);
  }
  media_.StopSound(media_.radioNoise, 0.4f);
  if (const auto swap = media_.handlingSounds.find("swap"); swap != media_.handlingSounds.end())
    media_.PlaySound2D(swap->second);
  if (rules_.waveState == WaveState::Break) {
    rules_.countdown = std::min(rules_.countdown, kTakenCountdown);
    rules_.countdownShown = static_cast<std::int32_t>(std::ceil(rules_.countdown));
  }
  LogInfo("survival: took {} (rank {}, card {})", BoonById(id).key, rank, card + 1);
  if (rules_.keptThisBreak) KeepNight(true);
}

void NightProgression::TakeCardWithPointer(std::int32_t card) {
  if (card < 0 || card >= rules_.offerCards || hud_.offerTime < kPointerCardDelay) return;
  LogInfo("survival: the offer's card {} taken with the pointer", card + 1);
  player_.clickLatch = true;  // the click that took the card fires nothing
  TakeCard(card);
}

// ---- keeping a night and taking it up

void NightProgression::KeepNight(bool again) {
  tickSteps_.push_back("KeepNight");
  if (rules_.daily) return;
  SurvivalCheckpoint kept;
  kept.wave = rules_.wave + 1;
  for (std::size_t slot = 0; slot < weapons_.weapons.size(); ++slot)
    kept.slots[slot] = {weapons_.weapons[slot].owned ? 1 : 0, weapons_.weapons[slot].clip,
                        weapons_.weapons[slot].reserve};
  kept.health = player_.maxHp;
  kept.levels = survival_boons::BoonCode(rules_.boonRanks);
  kept.counters = {rules_.flares,       rules_.score,      rules_.kills,         rules_.headshots,
                   weapons_.shotsFired, weapons_.shotsHit, rules_.bestKillStreak};
  kept.extra = rules_.aliveTime;
  game_.survivalProfile.checkpoints[std::min<std::size_t>(rules_.difficulty, 4)] = std::move(kept);
  game_.survivalProfileChanged = true;
  rules_.keptWave = rules_.wave + 1;
  if (!again) {
    rules_.keptThisBreak = true;
    hud_.keptBanner = 4.0f;
    hud_.keptBannerWave = rules_.wave + 1;
  }
  LogInfo("survival: the night kept at wave {} (difficulty {}{})", rules_.wave + 1, rules_.difficulty,
          again ? ", again with what the break brought" : "");
  // The credits the checkpoint stands for go into the same record write: a
  // run that ends without its payout (the game killed) and is taken up from
  // here has been paid for these waves, as TakeUp takes for granted.
  PayUpToNow("to the checkpoint");
}

void NightProgression::TakeUp(const SurvivalCheckpoint& record) {
  if (record.wave < 2) return;
  rules_.wave = record.wave - 1;
  weapons_.weapons[0] = {true, record.slots[0][1], record.slots[0][2]};
  for (std::size_t slot = 1; slot < weapons_.weapons.size(); ++slot)
    weapons_.weapons[slot] = {record.slots[slot][0] != 0, record.slots[slot][1], record.slots[slot][2]};
  player_.maxHp = player_.hp = std::max(record.health, 1.0f);
  rules_.boonRanks = survival_boons::ReadBoonCode(record.levels);
  // The rounds come from the profile line, which a player may edit: held to
  // what the gun takes with these boons, so a reload's casings and the
  // rounds' sums stay within the gun's own numbers.
  for (std::uint8_t slot = 1; slot < weapons_.weapons.size(); ++slot) {
    const WeaponRow stats = WeaponStats(slot);
    WeaponSlot& gun = weapons_.weapons[slot];
    gun.clip = std::clamp(gun.clip, 0, std::max(stats.capacity, 0));
    gun.reserve = std::clamp(gun.reserve, 0, std::max(stats.maxRounds, 0));
  }
  // The flares likewise: never more than the pouch carries, the most the
  // pickups and the boon fill up to (the HUD draws each one carried).
  const std::int32_t mostFlares = 2 + rules_.boonRanks[Boon::FlarePouch];
  rules_.flares = std::clamp(record.counters[0], 0, mostFlares);
  rules_.score = record.counters[1];
  rules_.kills = record.counters[2];
  rules_.headshots = record.counters[3];
  // Each counter is read on its own, but in play a hit is always a shot
  // fired: an edited line never takes up more hits than shots.
  weapons_.shotsFired = record.counters[4];
  weapons_.shotsHit = std::min(record.counters[5], weapons_.shotsFired);
  rules_.bestKillStreak = record.counters[6];
  rules_.aliveTime = record.extra;
  // The run that kept the night was paid for these waves and this fighting
  // (the record holds no tasks or bosses): this run pays what it adds.
  survival_armory::RunTally kept;
  kept.waves = rules_.wave;
  kept.kills = rules_.kills;
  kept.headshots = rules_.headshots;
  kept.best_chain = rules_.bestKillStreak;
  kept.difficulty = rules_.difficulty;
  kept.daily = rules_.daily;
  kept.mutator_id = rules_.dailyMutator;
  rules_.paidBefore = survival_armory::ComputeRunPayout(kept).total;

  const std::int32_t tier = DifficultyTier(record.wave);
  rules_.lampsOut = LampsOutForWave(record.wave);
  rules_.north = NightRulesState::NorthLimitForTier(tier);
  lateNight_ = tier > 3 ? 1.0f : 0.0f;

  for (const std::uint8_t slot :
       {std::uint8_t{5}, std::uint8_t{4}, std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{1}}) {
    if (!weapons_.weapons[slot].owned) continue;
    combat_.SwitchWeapon(slot, false);
    break;
  }
  rules_.keptWave = record.wave;
  rules_.keptThisBreak = false;

  // The guns this far into a night brings, laid in a row ahead of the player.
  if (rules_.wave >= 2) {
    const glm::vec3 feet = game_.player->body.position;
    glm::vec3 point = feet + glm::vec3(-1.2f, 0.0f, 1.8f);
    for (const DueGun& gun : kDueGuns) {
      if (weapons_.weapons[gun.slot].owned || rules_.wave < gun.wave) continue;
      pickups_.AddPickup(point, 2, gun.slot);
      LogInfo("survival: a gun due by wave {} laid at the feet", gun.wave);
      point.x += 0.8f;
    }
  }
  LogInfo("survival: taken up at wave {} ({} boons, score {})", record.wave,
          survival_boons::BoonLevelTotal(rules_.boonRanks), rules_.score);
}

// ---- unlocks and looks

void NightProgression::GrantUnlocks(std::uint32_t bits) {
  tickSteps_.push_back("GrantUnlocks");
  ProgressRecord& record = game_.survivalProfile;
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
  game_.survivalProfileChanged = true;
  const bool torchOnly = (fresh & 0x12u) != 0 && (fresh & 0xDu) == 0;
  pickups_.ShowPickupLine(torchOnly ? "pc_survival_unlock_torch" : "pc_survival_unlock_finish", 0, 2.5f);
  LogInfo("survival: unlocked {:#x}", fresh);
}

void NightProgression::ApplyLooks(bool on) {
  arms_.looksApplied = on;
  rules_.torchLight = glm::vec3(1.0f);
  const ProgressRecord& record = game_.survivalProfile;
  std::array<std::int32_t, 6> skins{};
  std::int32_t torch = 0;
  if (on) {
    for (std::size_t slot = 1; slot <= 5; ++slot) skins[slot] = record.SkinInForce(slot);
    torch = std::clamp(record.torch, 0, 4);
    if (((record.torches >> torch) & 1u) == 0) torch = 0;
  }
  if (arms_.models != nullptr) {
    TextureManager& textures = arms_.models->textures();
    // A gun drawn as an earlier slot's (the lever and double as the
    // shotgun) wears that slot's skin.
    for (int slot = 1; slot <= 5; ++slot) {
      if (SkinOwnerSlot(arms_.armory, slot) != slot) continue;
      const auto at = static_cast<std::size_t>(slot);
      survival_armory::ApplySkin(textures, arms_.armory.guns[at], skins[at]);
    }
    survival_armory::ApplyTorchColour(textures, arms_.armory, torch, kTorchGlow);
  }
  if (!on) return;
  rules_.torchLight = survival_armory::TorchById(torch).light;
  LogInfo("survival: looks applied (skins {}/{}/{}/{}/{}, torch {})", skins[1], skins[2], skins[3], skins[4], skins[5],
          torch);
}

// ---- the payout

survival_armory::RunPayout NightProgression::RunPayNow() const {
  survival_armory::RunTally tally;
  tally.waves = rules_.dead ? std::max(rules_.wave - 1, 0) : rules_.wave;  // the wave the player fell in is not counted
  tally.kills = rules_.kills;
  tally.headshots = rules_.headshots;
  tally.best_chain = rules_.bestKillStreak;
  tally.tasks_done = rules_.tasksDone;
  tally.bosses_down = rules_.bossesDowned;
  tally.difficulty = rules_.difficulty;
  tally.daily = rules_.daily;
  tally.mutator_id = rules_.dailyMutator;
  tally.daily_cleared = rules_.dailyCleared;
  tally.daily_streak = game_.survivalProfile.dwins[1];
  return survival_armory::ComputeRunPayout(tally);
}

std::int32_t NightProgression::AddCredits(std::int32_t credits) {
  ProgressRecord& record = game_.survivalProfile;
  if (credits > 0) {
    record.credits = AddHeld(record.credits, credits);
    game_.survivalProfileChanged = true;
  }
  rules_.payoutCredits = AddHeld(rules_.payoutCredits, credits);
  return record.credits;
}

void NightProgression::PayUpToNow(std::string_view upTo) {
  if (rules_.wave <= 0 || rules_.paid) return;
  const survival_armory::RunPayout pay = RunPayNow();
  // The day's bonus is the final payout's, paid once the night is over.
  const std::int32_t earned = pay.total - pay.daily_bonus;
  const std::int32_t credits = std::max(earned - rules_.paidBefore, 0);
  rules_.paidBefore = std::max(rules_.paidBefore, earned);
  if (credits == 0) return;
  const std::int32_t total = AddCredits(credits);
  LogInfo("survival: run payout {} +${} -> total ${}", upTo, credits, total);
}

void NightProgression::PayUpToMidnight() {
  if (rules_.wave <= 0) return;
  RecordBest();
  PayUpToNow("to midnight");
}

void NightProgression::PayOut() {
  if (rules_.wave <= 0) return;
  RecordBest();
  if (rules_.paid) return;
  rules_.paid = true;
  ProgressRecord& record = game_.survivalProfile;
  const survival_armory::RunPayout pay = RunPayNow();
  // What the run was paid before (the checkpoint it was taken up from, the
  // nights it kept and the midnights it passed on the way) is left out.
  const std::int32_t credits = std::max(pay.total - rules_.paidBefore, 0);
  rules_.payoutBonus = pay.daily_bonus;
  AddCredits(credits);
  // The results show the whole run's pay, what it was paid on the way too.
  hud_.payShown = rules_.payoutCredits;
  hud_.payTotal = record.credits;
  hud_.payBonusShown = pay.daily_bonus;
  if (rules_.paidBefore > 0) {
    LogInfo("survival: run payout +${} (${} for the whole night less ${} paid up to {}) -> total ${}", credits,
            pay.total, rules_.paidBefore, rules_.daily ? "midnight" : "its checkpoint", record.credits);
  } else {
    LogInfo("survival: run payout +${} (waves {}, combat {}, x{:.2f}, daily bonus +${}) -> total ${}", pay.total,
            pay.wave_credits, pay.combat_credits, pay.multiplier, pay.daily_bonus, record.credits);
  }
}

void NightProgression::RecordBest() {
  ProgressRecord& record = game_.survivalProfile;
  if (rules_.daily) {
    // The record is kept for the day the night began on, however late it
    // ends. A record of any other day gives way, also one dated after the
    // night: only a clock set ahead and put right again leaves one, and
    // keeping it would leave today's nights unrecorded until that date.
    const std::int32_t day = rules_.nightDay;
    if (day != record.daily[0]) {
      record.daily = {day, 0, 0};
      game_.survivalProfileChanged = true;
    }
    const bool ownDay = day == record.daily[0];
    if (ownDay && rules_.wave > record.daily[1]) {
      record.daily[1] = rules_.wave;
      record.daily[2] = std::max(record.daily[2], rules_.score);
      game_.survivalProfileChanged = true;
    } else if (ownDay && rules_.score > record.daily[2]) {
      record.daily[2] = rules_.score;
      game_.survivalProfileChanged = true;
    }
  } else if (std::int32_t& best = record.score[std::min<std::size_t>(rules_.difficulty, 4)]; rules_.score > best) {
    best = rules_.score;
    game_.survivalProfileChanged = true;
  }
}

}  // namespace hv::game

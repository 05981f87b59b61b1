// The night's progression: the radio's offers and the cards taken, the
// weapons' statistics, keeping a night and taking it up, unlocks, looks,
// reload styles and the run's payout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/survival_boons.h"
#include "game/survival/survival_night.h"
#include "game/survival/survival_waves.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using survival_boons::BoonById;
using survival_boons::kBoonCount;

class SurvivalProgressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    night.today = [this] { return day; };
    night.Start(0, 1, NightStart::FirstWave);
  }
  // Every boon at its highest rank but the ones named.
  void AllTopBut(std::initializer_list<std::uint8_t> open) {
    for (std::uint8_t id = 0; id < kBoonCount; ++id)
      night.boonRanks[id] = static_cast<std::uint8_t>(BoonById(id).highestLevel);
    for (const std::uint8_t id : open) night.boonRanks[id] = 0;
  }
  std::set<std::uint8_t> Offered() const {
    return {night.offerIds.begin(), night.offerIds.begin() + night.offerCards};
  }
  // One card of boon `id` on offer.
  void OfferOne(std::uint8_t id) {
    night.offerIds = {id, 0, 0};
    night.offerCards = 1;
  }
  // Ten waves on Normal with 30 kills, 5 headshots, a chain of 4 and a task
  // done: 1010 credits for the waves and 120 + 40 + 60 + 120 for the
  // fighting.
  void PlayTenWaves() {
    night.wave = 10;
    night.kills = 30;
    night.headshots = 5;
    night.bestKillStreak = 4;
    night.tasksDone = 1;
  }

  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  std::int32_t day = 20261217;
};

// ---- offers

TEST_F(SurvivalProgressionTest, OffersHoldOnlyTheBoonsTheNightCanUse) {
  struct Case {
    const char* name;
    std::int32_t wave;
    std::initializer_list<std::uint8_t> open;
    std::initializer_list<std::uint8_t> owned;  // gun slots besides the handgun
    std::set<std::uint8_t> offered;
  };
  const Case cases[] = {
      {"iron grip before wave 6", 5, {0, 19}, {}, {0}},
      {"iron grip from wave 6", 6, {0, 19}, {}, {0, 19}},
      {"no shotgun", 9, {0, 3, 17}, {}, {0}},
      {"the shotgun", 9, {0, 3, 17}, {2}, {0, 3, 17}},
      {"no revolver", 9, {0, 5, 18}, {2}, {0}},
      {"the revolver", 9, {0, 5, 18}, {3}, {0, 5, 18}},
      {"three of many", 9, {0, 1, 2, 4, 6, 7, 8}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.wave = c.wave;
    for (std::uint8_t slot = 2; slot <= 5; ++slot) night.weapons[slot].owned = false;
    for (const std::uint8_t slot : c.owned) night.weapons[slot].owned = true;
    AllTopBut(c.open);
    night.OfferCards();
    if (c.offered.empty()) {
      // Three distinct cards, each of an open boon.
      ASSERT_EQ(night.offerCards, 3);
      EXPECT_EQ(Offered().size(), 3u);
      for (const std::uint8_t id : Offered()) EXPECT_EQ(night.boonRanks[id], 0);
    } else {
      EXPECT_EQ(night.offerCards, static_cast<std::int32_t>(c.offered.size()));
      EXPECT_EQ(Offered(), c.offered);
    }
    EXPECT_EQ(night.hud.offerShown, night.offerCards);
    EXPECT_EQ(night.hud.offerTaken, -1);
    for (std::int32_t card = 0; card < night.offerCards; ++card) {
      EXPECT_EQ(night.hud.offerBoons[card], night.offerIds[card]);
      EXPECT_EQ(night.hud.offerRanks[card], night.boonRanks[night.offerIds[card]] + 1);
    }
  }
}

TEST_F(SurvivalProgressionTest, NothingLeftToGiveOpensNoOffer) {
  test::LogCapture log;
  AllTopBut({});
  night.countdown = 5.0f;
  night.OfferCards();
  EXPECT_EQ(night.offerCards, 0);
  EXPECT_EQ(night.countdown, 5.0f);
  EXPECT_TRUE(log.LinesStartingWith("survival: the radio offers").empty());
}

TEST_F(SurvivalProgressionTest, AnOfferOfTwoLogsTheMissingCardAndHoldsTheBreak) {
  test::LogCapture log;
  night.takeOne = survival_sounds::Make(std::vector<float>(10, 0.1f), 1);
  AllTopBut({4, 12});
  night.countdown = 5.0f;
  night.OfferCards();
  ASSERT_EQ(night.offerCards, 2);
  const std::string first = BoonById(night.offerIds[0]).key, second = BoonById(night.offerIds[1]).key;
  EXPECT_TRUE(log.Contains("survival: the radio offers " + first + " / " + second + " / -")) << log.Text();
  EXPECT_FLOAT_EQ(night.countdown, 20.0f);
  EXPECT_EQ(night.countdownShown, 20);
  EXPECT_NE(night.radioNoise, 0u);
  ASSERT_EQ(night.voiceQueue.size(), 1u);
  EXPECT_EQ(night.voiceQueue[0].name, "take_one");
  EXPECT_FLOAT_EQ(night.voiceQueue[0].due, night.clock + 0.3f);
  // A longer break is left as it is.
  night.countdown = 31.0f;
  night.OfferCards();
  EXPECT_FLOAT_EQ(night.countdown, 31.0f);
}

TEST_F(SurvivalProgressionTest, TheSameSeedAndWaveGiveTheSameCards) {
  night.wave = 12;
  night.OfferCards();
  const std::array<std::uint8_t, 3> first = night.offerIds;
  // Other draws of the wave stream in between do not change them.
  for (int i = 0; i < 5; ++i) night.NextWaveRandom();
  night.OfferCards();
  EXPECT_EQ(night.offerIds, first);
  // The first card is the wave stream's first draw of salt 1 over the open
  // boons in id order (with the handgun alone, 3, 5, 17 and 18 are shut).
  std::vector<std::uint8_t> open;
  for (std::uint8_t id = 0; id < kBoonCount; ++id)
    if (id != 3 && id != 5 && id != 17 && id != 18) open.push_back(id);
  night.waveRngState = night.WaveSeed(12, 1);
  const float r = night.NextWaveRandom();
  EXPECT_EQ(first[0], open[std::min(static_cast<std::size_t>(r * 16.0f), std::size_t{15})]);
}

// ---- taking a card

TEST_F(SurvivalProgressionTest, ACardOutsideTheOfferDoesNothing) {
  OfferOne(0);
  for (const std::int32_t card : {-1, 1, 3}) {
    night.TakeCard(card);
    EXPECT_EQ(night.offerCards, 1) << card;
    EXPECT_EQ(night.boonRanks[0], 0) << card;
  }
}

TEST_F(SurvivalProgressionTest, TakingACardRaisesItsRankAndCloses) {
  test::LogCapture log;
  night.radioNoise = night.PlayEvent("Play_radio_noise_lp", nullptr);
  ASSERT_NE(night.radioNoise, 0u);
  const PlayingId noise = night.radioNoise;
  night.offerIds = {4, 12, 0};
  night.offerCards = 3;
  night.boonRanks[12] = 3;  // already at its highest: no cap here
  night.waveState = WaveState::Break;
  night.countdown = 20.0f;
  night.TakeCard(1);
  EXPECT_EQ(night.boonRanks[12], 4);
  EXPECT_EQ(night.offerCards, 0);
  EXPECT_EQ(night.hud.offerTaken, 1);
  EXPECT_EQ(night.hud.takenTime, 0.0f);
  EXPECT_FLOAT_EQ(night.countdown, 6.0f);
  EXPECT_EQ(night.radioNoise, 0u);
  const std::vector<std::string> stops = street.audio.Starting("StopPlaying " + std::to_string(noise));
  EXPECT_EQ(stops, (std::vector<std::string>{"StopPlaying " + std::to_string(noise) + " 0.40"}));
  EXPECT_TRUE(log.Contains("survival: took pc_boon_headhunter (rank 4, card 2)")) << log.Text();

  // Before the first wave the countdown runs on.
  OfferOne(4);
  night.waveState = WaveState::Countdown;
  night.countdown = 20.0f;
  night.TakeCard(0);
  EXPECT_FLOAT_EQ(night.countdown, 20.0f);
}

TEST_F(SurvivalProgressionTest, FlarePouchAndSecondWindActAtOnce) {
  struct Case {
    std::int32_t flares, after;
  };
  for (const Case c : {Case{3, 3}, Case{2, 3}}) {
    night.boonRanks[14] = 0;
    night.flares = c.flares;
    night.hud.pickupLineKey.clear();
    OfferOne(14);
    night.TakeCard(0);
    EXPECT_EQ(night.flares, c.after) << c.flares;
    EXPECT_EQ(night.hud.pickupLineKey, c.flares == c.after ? "" : "pc_survival_pickup_flare");
  }

  night.maxHp = 100.0f;
  night.hp = 35.0f;
  night.tickSoundSets.clear();
  night.bits.clear();
  OfferOne(6);
  night.TakeCard(0);
  EXPECT_FLOAT_EQ(night.maxHp, 120.0f);
  EXPECT_FLOAT_EQ(night.hp, 120.0f);
  EXPECT_FLOAT_EQ(night.hud.healFlash, 0.9f);
  EXPECT_EQ(night.tickSoundSets, (std::vector<std::uint8_t>{8}));
  EXPECT_EQ(std::count_if(night.bits.begin(), night.bits.end(), [](const Bit& b) { return b.kind == 8; }), 18);
}

TEST_F(SurvivalProgressionTest, ANightKeptInTheBreakIsKeptAgainWithTheCard) {
  test::LogCapture log;
  night.wave = 10;
  night.waveState = WaveState::Break;
  night.KeepNight(false);
  OfferOne(0);
  night.TakeCard(0);
  EXPECT_TRUE(log.Contains("survival: the night kept at wave 11 (difficulty 1, again with what the break brought)"))
      << log.Text();
  EXPECT_EQ(game.survivalProfile.checkpoints[1].levels, "10000000000000000000");

  // The next wave ends the break.
  night.countdown = 0.0f;
  night.StartWave();
  EXPECT_FALSE(night.keptThisBreak);
}

TEST_F(SurvivalProgressionTest, ThePointerTakesACardOnlyOnceTheOfferHasShown) {
  test::LogCapture log;
  OfferOne(0);
  night.hud.offerTime = 0.3f;
  night.TakeCardWithPointer(0);
  EXPECT_EQ(night.offerCards, 1);
  night.hud.offerTime = 0.35f;
  night.TakeCardWithPointer(1);  // outside the offer
  EXPECT_EQ(night.offerCards, 1);
  EXPECT_FALSE(night.clickLatch);
  night.TakeCardWithPointer(0);
  EXPECT_EQ(night.offerCards, 0);
  EXPECT_EQ(night.boonRanks[0], 1);
  EXPECT_TRUE(night.clickLatch);
  EXPECT_EQ(log.LinesStartingWith("survival: the offer's card").size(), 1u);
  EXPECT_TRUE(log.Contains("survival: the offer's card 1 taken with the pointer"));
}

// ---- weapon statistics

TEST_F(SurvivalProgressionTest, BoonsChangeTheWeaponRows) {
  struct Case {
    const char* name;
    std::uint8_t boon, rank, slot;
    float WeaponRow::*field;
    std::int32_t WeaponRow::*count;
    float expected;
  };
  const Case cases[] = {
      {"quick hands 3", 0, 3, 1, &WeaponRow::reload, nullptr, 1.35f * 0.46f},
      {"quick hands 4 floors", 0, 4, 1, &WeaponRow::reload, nullptr, 1.35f * 0.4f},
      {"deep pockets carried", 1, 2, 1, nullptr, &WeaponRow::maxRounds, 151.0f},
      {"deep pockets pickups", 1, 2, 1, nullptr, &WeaponRow::pickupRounds, 18.0f},
      {"steady hands spread", 2, 2, 1, &WeaponRow::spread, nullptr, 0.012f * 0.6f},
      {"steady hands recoil", 2, 2, 1, &WeaponRow::recoil, nullptr, 0.03f * 0.7f},
      {"buckshot shotgun", 3, 2, 2, nullptr, &WeaponRow::pellets, 13.0f},
      {"buckshot double", 3, 2, 5, nullptr, &WeaponRow::pellets, 16.0f},
      {"buckshot not the handgun", 3, 2, 1, nullptr, &WeaponRow::pellets, 1.0f},
      {"hollow points", 4, 3, 1, &WeaponRow::damage, nullptr, 22.0f * 1.6f},
      {"heavy rounds revolver", 5, 2, 3, &WeaponRow::damage, nullptr, 135.0f * 1.3f},
      {"heavy rounds lever", 5, 2, 4, &WeaponRow::damage, nullptr, 100.0f * 1.3f},
      {"searing light burst", 9, 2, 0, &WeaponRow::interval, nullptr, 3.5f},
      {"searing light burns", 9, 2, 0, &WeaponRow::damage, nullptr, 16.0f},
      {"quick pump shotgun", 17, 2, 2, &WeaponRow::interval, nullptr, 0.75f * 0.64f},
      {"quick pump lever", 17, 2, 4, &WeaponRow::interval, nullptr, 0.58f * 0.64f},
      {"fan the hammer", 18, 2, 3, &WeaponRow::interval, nullptr, 0.55f * 0.64f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.boonRanks = {};
    night.boonRanks[c.boon] = c.rank;
    const WeaponRow row = night.WeaponStats(c.slot);
    if (c.field != nullptr) {
      EXPECT_FLOAT_EQ(row.*c.field, c.expected);
    } else {
      EXPECT_EQ(row.*c.count, static_cast<std::int32_t>(c.expected));
    }
  }
  // With no boon the row is the base row.
  night.boonRanks = {};
  EXPECT_FLOAT_EQ(night.WeaponStats(2).interval, SurvivalNight::WeaponInfo(2).interval);
  EXPECT_EQ(night.WeaponStats(1).maxRounds, 84);
}

TEST_F(SurvivalProgressionTest, ADayMutatorScalesTheRowsWithItsFloors) {
  survival_armory::DailyMutator m;
  m.fire_rate = 0.2f;         // floored at 0.5
  m.reload_speed = 0.25f;     // floored at 0.5
  m.ammo_capacity = 0.75f;    // 26 x 0.75 = 19.5, rounded away from zero
  m.flashlight_power = 0.4f;  // floored for the interval only
  m.weapon_damage = 1.5f;
  const std::array<std::uint8_t, 20> none{};
  const WeaponRow shotgun = SurvivalNight::StatsFor(2, none, &m);
  EXPECT_FLOAT_EQ(shotgun.interval, 0.75f / 0.5f);
  EXPECT_FLOAT_EQ(shotgun.reload, 0.5f / 0.5f);
  EXPECT_EQ(shotgun.maxRounds, 20);
  EXPECT_FLOAT_EQ(shotgun.damage, 24.0f * 1.5f);
  const WeaponRow burst = SurvivalNight::StatsFor(0, none, &m);
  EXPECT_FLOAT_EQ(burst.interval, 7.0f / 0.5f / 0.5f);
  EXPECT_FLOAT_EQ(burst.damage, 8.0f * 0.4f);
  // Never fewer rounds carried than a full clip.
  m.ammo_capacity = 0.1f;
  EXPECT_EQ(SurvivalNight::StatsFor(1, none, &m).maxRounds, 15);

  // The night's own: the day's mutator on the day's night only.
  night.boonRanks = {};
  night.daily = true;
  night.dailyMutator = 2;
  const survival_armory::DailyMutator& glass = survival_armory::DailyMutatorById(2);
  EXPECT_FLOAT_EQ(night.WeaponStats(1).reload, 1.35f / glass.reload_speed);
  EXPECT_FLOAT_EQ(night.WeaponStats(1).damage, 22.0f * glass.weapon_damage);
  night.daily = false;
  EXPECT_FLOAT_EQ(night.WeaponStats(1).damage, 22.0f);
}

// ---- keeping and taking up

// A night ten waves in, with something in every field a kept night holds.
void FillNight(SurvivalNight& night) {
  night.wave = 10;
  night.weapons[2] = {true, 4, 17};
  night.weapons[3] = {false, 0, 0};
  night.weapons[1] = {true, 9, 60};
  night.weapons[0] = {true, 0, 0};
  night.maxHp = 140.0f;
  night.boonRanks = {};
  night.boonRanks[0] = 2;
  night.boonRanks[6] = 2;
  night.boonRanks[19] = 1;
  night.flares = 2;
  night.score = 5400;
  night.kills = 61;
  night.headshots = 17;
  night.shotsFired = 300;
  night.shotsHit = 150;
  night.bestKillStreak = 7;
  night.aliveTime = 812.0f;
}

TEST_F(SurvivalProgressionTest, KeepingStoresTheNightForItsDifficulty) {
  test::LogCapture log;
  FillNight(night);
  game.survivalProfileChanged = false;
  night.KeepNight(false);
  const SurvivalCheckpoint& kept = game.survivalProfile.checkpoints[1];
  EXPECT_EQ(kept.wave, 11);
  EXPECT_EQ(kept.slots[1], (std::array<std::int32_t, 3>{1, 9, 60}));
  EXPECT_EQ(kept.slots[2], (std::array<std::int32_t, 3>{1, 4, 17}));
  EXPECT_EQ(kept.slots[3], (std::array<std::int32_t, 3>{0, 0, 0}));
  EXPECT_FLOAT_EQ(kept.health, 140.0f);
  EXPECT_EQ(kept.levels, "20000020000000000001");
  EXPECT_EQ(kept.counters, (std::array<std::int32_t, 7>{2, 5400, 61, 17, 300, 150, 7}));
  EXPECT_FLOAT_EQ(kept.extra, 812.0f);
  EXPECT_TRUE(game.survivalProfileChanged);
  EXPECT_EQ(night.keptWave, 11);
  EXPECT_TRUE(night.keptThisBreak);
  EXPECT_FLOAT_EQ(night.hud.keptBanner, 4.0f);
  EXPECT_EQ(night.hud.keptBannerWave, 11);
  EXPECT_EQ(log.LinesStartingWith("survival: the night kept"),
            (std::vector<std::string>{"survival: the night kept at wave 11 (difficulty 1)"}));

  // The day's night keeps nothing.
  game.survivalProfile.checkpoints[1] = {};
  night.daily = true;
  night.KeepNight(false);
  EXPECT_EQ(game.survivalProfile.checkpoints[1].wave, 0);
}

TEST_F(SurvivalProgressionTest, AKeptNightSurvivesTheProfileLineAndIsTakenUpTheSame) {
  FillNight(night);
  night.weapons[2].owned = true;
  night.KeepNight(false);
  std::string line;
  game.survivalProfile.ToLine(line);
  ProgressRecord read;
  read.Parse(line);
  game.survivalProfile = read;

  test::LogCapture log;
  night.Start(0, 1, NightStart::Checkpoint);
  EXPECT_EQ(night.wave, 10);
  EXPECT_EQ(night.weapons[1].clip, 9);
  EXPECT_EQ(night.weapons[1].reserve, 60);
  EXPECT_TRUE(night.weapons[2].owned);
  EXPECT_EQ(night.weapons[2].reserve, 17);
  EXPECT_FALSE(night.weapons[3].owned);
  EXPECT_EQ(night.weapon, 2);  // the first owned of 5, 4, 2, 3, 1
  EXPECT_FLOAT_EQ(night.maxHp, 140.0f);
  EXPECT_FLOAT_EQ(night.hp, 140.0f);
  EXPECT_EQ(night.boonRanks[0], 2);
  EXPECT_EQ(night.boonRanks[6], 2);
  EXPECT_EQ(night.boonRanks[19], 1);
  EXPECT_EQ(survival_boons::BoonLevelTotal(night.boonRanks), 5);
  EXPECT_EQ(night.flares, 2);
  EXPECT_EQ(night.score, 5400);
  EXPECT_EQ(night.kills, 61);
  EXPECT_EQ(night.headshots, 17);
  EXPECT_EQ(night.shotsFired, 300);
  EXPECT_EQ(night.shotsHit, 150);
  EXPECT_EQ(night.bestKillStreak, 7);
  EXPECT_FLOAT_EQ(night.aliveTime, 812.0f);
  EXPECT_EQ(night.keptWave, 11);
  EXPECT_FALSE(night.keptThisBreak);
  // The revolver, due by wave 4 and not owned, lies at the feet.
  ASSERT_EQ(night.pickups.size(), 1u);
  EXPECT_EQ(night.pickups[0].weapon, 3);
  EXPECT_TRUE(log.Contains("survival: taken up at wave 11 (5 boons, score 5400)")) << log.Text();
}

TEST_F(SurvivalProgressionTest, TakingUpLaysTheDueGunsInARowAtTheFeet) {
  struct Case {
    const char* name;
    std::initializer_list<std::uint8_t> owned;
    std::vector<std::pair<std::uint8_t, float>> laid;  // slot, x from the player
    std::uint8_t held;
  };
  const Case cases[] = {
      {"only the handgun", {}, {{2, -1.2f}, {3, -0.4f}, {4, 0.4f}}, 1},
      {"the shotgun too", {2}, {{3, -1.2f}, {4, -0.4f}}, 2},
      {"the revolver and the lever", {3, 4}, {{2, -1.2f}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.Start(0, 1, NightStart::FirstWave);
    test::LogCapture log;
    SurvivalCheckpoint record;
    record.wave = 31;
    record.slots[1] = {1, 15, 40};
    for (const std::uint8_t slot : c.owned) record.slots[slot] = {1, 2, 3};
    record.levels = "f0fxF";
    const glm::vec3 feet = game.player->body.position;
    night.TakeUp(record);
    ASSERT_EQ(night.pickups.size(), c.laid.size());
    for (std::size_t i = 0; i < c.laid.size(); ++i) {
      const Pickup& p = night.pickups[i];
      EXPECT_EQ(p.kind, 2);
      EXPECT_EQ(p.weapon, c.laid[i].first);
      // Each drop scatters within 0.35 m of its point.
      const glm::vec2 point(feet.x + c.laid[i].second, feet.z + 1.8f);
      EXPECT_LE(glm::length(glm::vec2(p.position.x, p.position.z) - point), 0.3501f) << i;
    }
    EXPECT_EQ(log.LinesStartingWith("survival: a gun due by wave").size(), c.laid.size());
    EXPECT_EQ(night.weapon, c.held);
    EXPECT_EQ(night.boonRanks[0], 3);  // "f" held to the highest rank
    EXPECT_EQ(night.boonRanks[2], 2);
    EXPECT_EQ(night.boonRanks[3], 0);  // other characters read 0
    EXPECT_EQ(night.boonRanks[4], 0);
    EXPECT_EQ(night.lampsOut, LampsOutForWave(31));
    EXPECT_FLOAT_EQ(night.north, SurvivalNight::NorthLimitForTier(DifficultyTier(31)));
    EXPECT_FLOAT_EQ(night.lateNight, DifficultyTier(31) > 3 ? 1.0f : 0.0f);
    EXPECT_EQ(night.wave, 30);
    EXPECT_TRUE(log.Contains("survival: taken up at wave 31 (5 boons, score 0)")) << log.Text();
  }
  // Rounds beyond what a gun takes, or below none, are held to its numbers.
  night.Start(0, 1, NightStart::FirstWave);
  SurvivalCheckpoint edited;
  edited.wave = 5;
  edited.slots[1] = {1, 1'000'000, -5};
  edited.slots[3] = {1, -1'000'000, 2'000'000'000};
  night.TakeUp(edited);
  EXPECT_EQ(night.weapons[1].clip, night.WeaponStats(1).capacity);
  EXPECT_EQ(night.weapons[1].reserve, 0);
  EXPECT_EQ(night.weapons[3].clip, 0);
  EXPECT_EQ(night.weapons[3].reserve, night.WeaponStats(3).maxRounds);
  EXPECT_GT(night.WeaponStats(3).maxRounds, 0);

  // A record below wave 2 does nothing.
  night.Start(0, 1, NightStart::FirstWave);
  SurvivalCheckpoint early;
  early.wave = 1;
  early.slots[2] = {1, 6, 6};
  night.TakeUp(early);
  EXPECT_EQ(night.wave, 0);
  EXPECT_FALSE(night.weapons[2].owned);
  EXPECT_TRUE(night.pickups.empty());
}

// Flares beyond what the pouch carries (2 and one more per rank of the
// flare pouch, boon 14) are held to it, as the guns' rounds are; a count
// within it is kept.
TEST_F(SurvivalProgressionTest, TakingUpHoldsTheFlaresToWhatThePouchCarries) {
  struct Case {
    const char* what;
    std::string levels;
    std::int32_t flares, want;
  };
  const Case cases[] = {
      {"an edited count, no pouch", "", 1000, 2},
      {"an edited count, the pouch at rank 2", "000000000000002", 1000, 4},
      {"the pouch read past its highest rank", "00000000000000f", 1000, 4},
      {"within the pouch at rank 1", "000000000000001", 3, 3},
      {"within, no pouch", "", 1, 1},
      {"below none", "", -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.Start(0, 1, NightStart::FirstWave);
    SurvivalCheckpoint record;
    record.wave = 5;
    record.levels = c.levels;
    record.counters[0] = c.flares;
    night.TakeUp(record);
    EXPECT_EQ(night.flares, c.want);
  }
}

TEST_F(SurvivalProgressionTest, TakingUpHoldsTheHitsToTheShotsFired) {
  struct Case {
    const char* what;
    std::int32_t fired, hit;
    std::int32_t wantHit, accuracy;
  };
  const Case cases[] = {
      {"more hits than shots", 1, 5, 1, 100},
      {"hits at the counter's top", 3, 1000000000, 3, 100},
      {"within the shots", 300, 150, 150, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.Start(0, 1, NightStart::FirstWave);
    SurvivalCheckpoint record;
    record.wave = 5;
    record.counters[4] = c.fired;
    record.counters[5] = c.hit;
    night.TakeUp(record);
    EXPECT_EQ(night.shotsFired, c.fired);
    EXPECT_EQ(night.shotsHit, c.wantHit);
    night.PlayerFell(0, false);
    EXPECT_EQ(night.hud.accuracy, c.accuracy);
  }
}

// ---- unlocks

TEST_F(SurvivalProgressionTest, UnlocksOwnTheirLooksOnceAndNameTheirLine) {
  struct Case {
    std::uint32_t bits;
    const char* line;
    const char* log;
  };
  const Case cases[] = {
      {0x12, "pc_survival_unlock_torch", "survival: unlocked 0x12"},
      {0x18, "pc_survival_unlock_finish", "survival: unlocked 0x18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    test::LogCapture log;
    game.survivalProfile = ProgressRecord{};
    game.survivalProfileChanged = false;
    night.hud.pickupLineKey.clear();
    night.GrantUnlocks(c.bits);
    EXPECT_EQ(night.hud.pickupLineKey, c.line);
    EXPECT_FLOAT_EQ(night.hud.pickupLineTime, 2.5f);
    EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    EXPECT_EQ(game.survivalProfile.unlocks, c.bits);
    EXPECT_TRUE(game.survivalProfileChanged);
  }
  // After 0x18: skin 28 and its gunslinger reload, torch colour 2.
  EXPECT_NE(game.survivalProfile.skins & (std::uint64_t{1} << 28), 0u);
  EXPECT_NE(game.survivalProfile.reloads & (1u << 2), 0u);
  EXPECT_NE(game.survivalProfile.torches & (1u << 2), 0u);

  // Bits held already do nothing.
  test::LogCapture log;
  game.survivalProfileChanged = false;
  night.hud.pickupLineKey.clear();
  night.GrantUnlocks(0x8);
  EXPECT_FALSE(game.survivalProfileChanged);
  EXPECT_TRUE(night.hud.pickupLineKey.empty());
  EXPECT_TRUE(log.LinesStartingWith("survival: unlocked").empty());
  // Only the new ones count.
  night.GrantUnlocks(0x9);
  EXPECT_TRUE(log.Contains("survival: unlocked 0x1"));
  EXPECT_NE(game.survivalProfile.skins & 0b10u, 0u);
}

// ---- looks and reload styles

TEST_F(SurvivalProgressionTest, LooksWearWhatTheProfileChoosesAndOwns) {
  test::LogCapture log;
  ProgressRecord& record = game.survivalProfile;
  record.wskins = {0, 70, -3, 5, 9, 12};
  record.skins = 1 | (std::uint64_t{1} << 63) | (std::uint64_t{1} << 5) | (std::uint64_t{1} << 12);
  record.torch = 9;
  record.torches = 1 | (1u << 4);
  night.ApplyLooks(true);
  EXPECT_TRUE(night.looksApplied);
  EXPECT_TRUE(log.Contains("survival: looks applied (skins 63/0/5/0/12, torch 4)")) << log.Text();
  EXPECT_EQ(night.torchLight, survival_armory::TorchById(4).light);

  record.torches = 1;  // colour 4 not owned
  night.ApplyLooks(true);
  EXPECT_TRUE(log.Contains("survival: looks applied (skins 63/0/5/0/12, torch 0)")) << log.Text();
  EXPECT_EQ(night.torchLight, glm::vec3(1.0f));

  const std::size_t lines = log.LinesStartingWith("survival: looks applied").size();
  record.torches = 1 | (1u << 4);
  night.ApplyLooks(false);
  EXPECT_FALSE(night.looksApplied);
  EXPECT_EQ(night.torchLight, glm::vec3(1.0f));
  EXPECT_EQ(log.LinesStartingWith("survival: looks applied").size(), lines);
}

TEST_F(SurvivalProgressionTest, TheHeldGunReloadsInItsChosenStyleWhenThePlayerHasIt) {
  // Skin 12 carries the tactical style (1), skin 26 the gunslinger (2), skin
  // 54 the telekinetic (3).
  ASSERT_EQ(survival_armory::SkinById(12).reload_style, 1);
  ASSERT_EQ(survival_armory::SkinById(26).reload_style, 2);
  ASSERT_EQ(survival_armory::SkinById(54).reload_style, 3);
  struct Case {
    const char* name;
    std::uint8_t weapon;
    std::int32_t choice;
    std::uint32_t reloads;
    std::uint64_t skins;  // besides skin 0 and the worn skin 12
    int style;
  };
  const Case cases[] = {
      {"the flashlight", 0, 4, 0xF, 0, 0},
      {"the skin's own", 1, 0, 1, 0, 1},
      {"standard", 1, 1, 1, 0, 0},
      {"tactical, carried by the worn skin", 1, 2, 1, 0, 1},
      {"gunslinger unlocked", 1, 3, 1 | 4, 0, 2},
      {"gunslinger carried by an owned skin", 1, 3, 1, std::uint64_t{1} << 26, 2},
      {"gunslinger neither", 1, 3, 1, 0, 1},
      {"telekinetic unlocked", 1, 4, 1 | 8, 0, 3},
      {"past 4 is telekinetic", 1, 9, 1, std::uint64_t{1} << 54, 3},
      {"past 4 without it", 1, 9, 1, 0, 1},
  };
  ProgressRecord& record = game.survivalProfile;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.weapon = c.weapon;
    record.wskins = {0, 12, 0, 0, 0, 0};
    record.wreloads = {c.choice, c.choice, 0, 0, 0, 0};
    record.reloads = c.reloads;
    record.skins = 1 | (std::uint64_t{1} << 12) | c.skins;
    EXPECT_EQ(night.HeldReloadStyle(), c.style);
  }
  // A worn skin not owned is skin 0's standard style.
  record.skins = 1;
  record.wreloads[1] = 0;
  night.weapon = 1;
  EXPECT_EQ(night.HeldReloadStyle(), 0);
}

// ---- the payout

TEST_F(SurvivalProgressionTest, ARunPaysOnceAndKeepsTheBestResults) {
  test::LogCapture log;
  ProgressRecord& record = game.survivalProfile;
  record.credits = 100;
  PlayTenWaves();
  night.score = 2000;
  game.survivalProfileChanged = false;
  night.PayOut();
  EXPECT_EQ(night.payoutCredits, 1350);
  EXPECT_EQ(record.credits, 1450);
  EXPECT_EQ(record.score[1], 2000);
  EXPECT_EQ(night.hud.payShown, 1350);
  EXPECT_EQ(night.hud.payTotal, 1450);
  EXPECT_TRUE(game.survivalProfileChanged);
  EXPECT_TRUE(log.Contains("survival: run payout +$1350 (waves 1010, combat 340, x1.00, daily bonus +$0) -> total $1450"))
      << log.Text();

  // A second call changes only the best results.
  night.score = 2600;
  night.kills = 90;
  night.PayOut();
  EXPECT_EQ(record.credits, 1450);
  EXPECT_EQ(record.score[1], 2600);
  EXPECT_EQ(log.LinesStartingWith("survival: run payout").size(), 1u);
  // A lower score leaves the best.
  night.score = 10;
  night.PayOut();
  EXPECT_EQ(record.score[1], 2600);
}

TEST_F(SurvivalProgressionTest, TheWaveAPlayerFellInIsNotPaid) {
  PlayTenWaves();
  night.dead = true;
  night.PayOut();
  // Nine waves: 59 x 9 + 6 x 8 x 7 - 12 = 855, and 340 for the fighting.
  EXPECT_EQ(night.payoutCredits, 855 + 340);

  // No wave, no payout.
  night.Start(0, 1, NightStart::FirstWave);
  night.PayOut();
  EXPECT_FALSE(night.paid);
}

TEST_F(SurvivalProgressionTest, ATakenUpNightPaysOnlyWhatItAddsToItsCheckpoint) {
  ProgressRecord& record = game.survivalProfile;
  record.credits = 100;
  record.checkpoints[1].wave = 51;
  record.checkpoints[1].counters[2] = 400;  // kills
  // Taken up and left at once, run after run: the checkpoint's 50 waves and
  // 400 kills (17050 + 1600 credits) were paid to the run that kept them.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    night.Start(0, 1, NightStart::Checkpoint);
    ASSERT_EQ(night.wave, 50);
    night.Stop();
    EXPECT_TRUE(night.paid);
    EXPECT_EQ(night.payoutCredits, 0);
    EXPECT_EQ(record.credits, 100);
  }

  // Two waves more, 30 kills and 12 headshots: 52 waves pay 18356 and the
  // fighting 1816, of which 18650 was paid before.
  test::LogCapture log;
  night.Start(0, 1, NightStart::Checkpoint);
  night.wave = 52;
  night.kills = 430;
  night.headshots = 12;
  night.PayOut();
  EXPECT_EQ(night.payoutCredits, 1522);
  EXPECT_EQ(night.hud.payShown, 1522);
  EXPECT_EQ(record.credits, 1622);
  EXPECT_EQ(night.hud.payTotal, 1622);
  EXPECT_EQ(record.score[1], 0);
  EXPECT_TRUE(log.Contains("survival: run payout +$1522 ($20172 for the whole night less $18650 paid up to its "
                           "checkpoint) -> total $1622"))
      << log.Text();
  // Falling before the next wave is cleared pays nothing either.
  night.Start(0, 1, NightStart::Checkpoint);
  night.dead = true;
  night.PayOut();
  EXPECT_EQ(night.payoutCredits, 0);
  EXPECT_EQ(record.credits, 1622);

  // A night from the first wave after it pays its whole tally.
  night.Start(0, 1, NightStart::FirstWave);
  night.wave = 2;
  night.PayOut();
  EXPECT_EQ(night.payoutCredits, 59 * 2 - 12);
  EXPECT_EQ(record.credits, 1622 + 59 * 2 - 12);
}

TEST_F(SurvivalProgressionTest, AKeptNightIsPaidWithItsCheckpoint) {
  // Normal, ten waves and 30 kills: 1010 for the waves and 120 for the
  // fighting.
  test::LogCapture log;
  ProgressRecord& record = game.survivalProfile;
  record.credits = 0;
  night.wave = 10;
  night.kills = 30;
  night.waveState = WaveState::Break;
  night.KeepNight(false);
  EXPECT_EQ(record.credits, 1130);
  EXPECT_FALSE(night.paid);
  EXPECT_TRUE(log.Contains("survival: run payout to the checkpoint +$1130 -> total $1130")) << log.Text();
  // The checkpoint and its credits are in the one line the frame writes.
  std::string line;
  record.ToLine(line);
  EXPECT_NE(line.find("credits=1130;"), std::string::npos) << line;
  EXPECT_NE(line.find("cp1=11,"), std::string::npos) << line;

  // The game is killed a few waves on: nothing of the run runs again. The
  // next start reads the line and takes the night up.
  night.wave = 14;
  night.kills = 55;
  test::NightStreet next;
  SurvivalNight& again = next.Night();
  next.game.survivalProfile.Parse(line);
  again.Start(0, 1, NightStart::Checkpoint);
  ASSERT_EQ(again.wave, 10);
  again.wave = 12;
  again.waveState = WaveState::Break;
  again.Stop();
  // Twelve waves (1356) and the 30 kills, of which the first run paid 1130.
  EXPECT_EQ(next.game.survivalProfile.credits, 1476);
}

TEST_F(SurvivalProgressionTest, ARunThatKeepsItsNightIsPaidItsWholeTallyOnce) {
  struct Case {
    const char* name;
    std::int32_t killsInBreak;  // kills after the keep, before the keep again (-1: not kept again)
  };
  const Case cases[] = {
      {"kept once", -1},
      {"kept again with nothing new", 0},
      {"kept again after five kills", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.Start(0, 1, NightStart::FirstWave);
    ProgressRecord& record = game.survivalProfile;
    record.credits = 100;
    PlayTenWaves();
    night.waveState = WaveState::Break;
    night.KeepNight(false);
    // 1010 for the waves, 120 + 40 + 60 + 120 for the fighting.
    EXPECT_EQ(record.credits, 100 + 1350);
    if (c.killsInBreak >= 0) {
      night.kills += c.killsInBreak;
      night.KeepNight(true);
      EXPECT_EQ(record.credits, 100 + 1350 + 4 * c.killsInBreak);
    }
    // The run goes on to wave 12 and ends: what it pays in all is what it
    // paid unkept, 1356 for the waves and the fighting.
    night.wave = 12;
    night.kills = 40;
    test::LogCapture log;
    night.PayOut();
    const std::int32_t whole = 1356 + 160 + 40 + 60 + 120;
    EXPECT_EQ(record.credits, 100 + whole);
    EXPECT_EQ(night.payoutCredits, whole);
    EXPECT_EQ(night.hud.payShown, whole);
    EXPECT_EQ(night.hud.payTotal, 100 + whole);
    const std::int32_t before = 1350 + 4 * std::max(c.killsInBreak, 0);
    EXPECT_TRUE(log.Contains(fmt::format("survival: run payout +${} (${} for the whole night less ${} paid up to "
                                         "its checkpoint) -> total ${}",
                                         whole - before, whole, before, 100 + whole)))
        << log.Text();
  }
}

TEST_F(SurvivalProgressionTest, ARunThatRaisedTheBestAtMidnightFallsToANewBest) {
  struct Case {
    const char* what;
    NightStart kind;
    std::int32_t score;  // at midnight and at the fall
    bool newBest;
  };
  const Case cases[] = {
      {"Normal, past the best", NightStart::FirstWave, 60000, true},
      {"Normal, short of the best", NightStart::FirstWave, 40000, false},
      {"the day's night, past the day's best", NightStart::Daily, 60000, true},
      {"the day's night, short of it", NightStart::Daily, 40000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressRecord& record = game.survivalProfile;
    record = ProgressRecord{};
    record.score[1] = 50000;
    record.daily = {day, 90, 50000};
    night.Start(0, 1, c.kind);
    night.wave = 100;
    night.score = c.score;
    night.Midnight();
    const std::int32_t best = c.kind == NightStart::Daily ? record.daily[2] : record.score[1];
    ASSERT_EQ(best, std::max(c.score, 50000)) << "midnight records the best";
    // The next night's first blow, before any more points.
    night.PlayerFell(0, false);
    EXPECT_EQ(night.hud.newBest, c.newBest);
  }
  // A retry has the record as the last run left it to beat.
  night.Start(0, 1, NightStart::FirstWave);
  night.wave = 5;
  night.score = 60000;
  night.PayOut();
  ASSERT_EQ(game.survivalProfile.score[1], 60000);
  night.Retry();
  night.wave = 3;
  night.score = 55000;
  night.PlayerFell(0, false);
  EXPECT_FALSE(night.hud.newBest);
}

TEST_F(SurvivalProgressionTest, TheDaysNightKeepsItsOwnRecordForItsDay) {
  night.Start(0, 1, NightStart::Daily);
  ProgressRecord& record = game.survivalProfile;
  record.daily = {20261216, 40, 90000};  // yesterday's
  night.wave = 3;
  night.score = 700;
  night.PayOut();
  EXPECT_EQ(record.daily, (std::array<std::int32_t, 3>{day, 3, 700}));
  EXPECT_EQ(record.score[1], 0);  // the difficulty's best is not the day's
  // The same day: a higher score raises it, a further wave takes both.
  night.score = 900;
  night.PayOut();
  EXPECT_EQ(record.daily, (std::array<std::int32_t, 3>{day, 3, 900}));
  night.wave = 4;
  night.score = 50;
  night.PayOut();
  EXPECT_EQ(record.daily, (std::array<std::int32_t, 3>{day, 4, 900}));
}

TEST_F(SurvivalProgressionTest, CreditsStopAtTheLargestBalance) {
  game.survivalProfile.credits = std::numeric_limits<std::int32_t>::max() - 10;
  night.wave = 10;
  night.PayOut();
  EXPECT_EQ(game.survivalProfile.credits, std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace hv::game

// The survival profile line: parse, write, checkpoints.
#include <gtest/gtest.h>

#include <string>

#include "game/save/progress_record.h"

namespace hv::game {
namespace {

constexpr char kDefaultLine[] =
    "score=0:0:0:0:0;daily=0:0:0;dwins=0:0:0;unlocks=0;finish=0;torch=0;credits=0;skins=1;torches=1;"
    "wskins=0:0:0:0:0:0;reloads=1;wreloads=0:0:0:0:0:0";

std::string Line(const ProgressRecord& r) {
  std::string out;
  r.ToLine(out);
  return out;
}

ProgressRecord Parsed(std::string_view line) {
  ProgressRecord r;
  r.Parse(line);
  return r;
}

TEST(ProgressRecord, AnEmptyLineGivesTheDefaults) {
  EXPECT_EQ(Line(Parsed("")), kDefaultLine);
  EXPECT_EQ(Line(ProgressRecord{}), kDefaultLine);
  // Parse resets what an earlier line set.
  ProgressRecord r = Parsed("credits=40;cp0=3,0:0:0,50,-,0,0,0,0,0,0,0,0");
  r.Parse("");
  EXPECT_EQ(Line(r), kDefaultLine);
}

TEST(ProgressRecord, FieldsAreReadAndClamped) {
  EXPECT_EQ(Parsed("skins=ff").skins, 255u);
  EXPECT_NE(Line(Parsed("skins=ff")).find(";skins=ff;"), std::string::npos);
  EXPECT_EQ(Parsed("skins=0").skins, 1u);
  EXPECT_EQ(Parsed("wskins=70:-3").wskins, (std::array<std::int32_t, 6>{63, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Parsed("wreloads=9:2:-1").wreloads, (std::array<std::int32_t, 6>{4, 2, 0, 0, 0, 0}));
  EXPECT_EQ(Parsed("torch=9").torch, 4);
  EXPECT_EQ(Parsed("credits=-5").credits, 0);
  EXPECT_EQ(Parsed("daily=1:2").daily, (std::array<std::int32_t, 3>{0, 0, 0}));
  EXPECT_EQ(Parsed("daily=1:-2:3").daily, (std::array<std::int32_t, 3>{1, -2, 3}));
  EXPECT_EQ(Parsed("dwins=1:-2:3").dwins, (std::array<std::int32_t, 3>{1, 0, 3}));
  EXPECT_EQ(Parsed("score=7:x:9").score, (std::array<std::int32_t, 5>{7, 0, 9, 0, 0}));
  EXPECT_EQ(Parsed("score=12abc").score[0], 12);  // the leading number
  EXPECT_EQ(Parsed("torches=4;reloads=6").torches, 5u);
  EXPECT_EQ(Parsed("credits=1;credits=2").credits, 2);  // a later item wins
  EXPECT_EQ(Parsed(";;=;nokey;unknown=3;finish=-7").finish, -7);
  EXPECT_EQ(Parsed("credits=99999999999").credits, 0);  // out of range reads as 0
}

TEST(ProgressRecord, UnlocksGrantSkinsTorchesAndReloads) {
  const ProgressRecord r = Parsed("unlocks=9;finish=3");
  EXPECT_EQ(r.skins, (std::uint64_t{1} << 28) | 0b11u);
  EXPECT_EQ(r.reloads, 0b101u);  // style 0 always, style 2 of skin 28
  EXPECT_EQ(r.wskins, (std::array<std::int32_t, 6>{0, 28, 28, 28, 28, 28}));
  EXPECT_EQ(Parsed("unlocks=18").torches, 0b111u);
  EXPECT_EQ(Parsed("unlocks=4").skins, 0b101u);
  // The finish reward needs its skin, and applies only without a wskins item.
  EXPECT_EQ(Parsed("finish=3").wskins[1], 0);
  EXPECT_EQ(Parsed("unlocks=1;finish=1;wskins=5").wskins, (std::array<std::int32_t, 6>{5, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Parsed("unlocks=1;finish=1").wskins[5], 1);
}

TEST(ProgressRecord, CheckpointsRoundTripAndBadOnesAreDropped) {
  SurvivalCheckpoint c;
  c.wave = 4;
  c.slots[0] = {1, 2, 3};
  c.slots[5] = {-4, 5, 6};
  c.health = 86.6f;
  c.counters = {1, 2, 3, 4, 5, 6, 7};
  c.extra = 12.4f;
  const std::string csv = SurvivalCheckpoint::ToCsv(c);
  EXPECT_EQ(csv, "4,1:2:3/0:0:0/0:0:0/0:0:0/0:0:0/-4:5:6,87,-,1,2,3,4,5,6,7,12");
  const SurvivalCheckpoint back = SurvivalCheckpoint::FromCsv(csv);
  EXPECT_EQ(back.wave, 4);
  EXPECT_EQ(back.slots[5], (std::array<std::int32_t, 3>{-4, 5, 6}));
  EXPECT_EQ(back.health, 87.0f);
  EXPECT_TRUE(back.levels.empty());
  EXPECT_EQ(back.counters[6], 7);
  EXPECT_EQ(SurvivalCheckpoint::ToCsv(SurvivalCheckpoint{}), "");

  ProgressRecord r;
  r.checkpoints[2] = c;
  r.checkpoints[2].levels = "0a1f";
  const std::string line = Line(r);
  EXPECT_EQ(line, std::string(kDefaultLine) + ";cp2=4,1:2:3/0:0:0/0:0:0/0:0:0/0:0:0/-4:5:6,87,0a1f,1,2,3,4,5,6,7,12");
  EXPECT_EQ(Parsed(line).checkpoints[2].levels, "0a1f");
  EXPECT_EQ(Line(Parsed(line)), line);

  struct Case {
    const char* item;
    bool kept;
  };
  for (const Case& k : {Case{"cp2=4,0:0:0,50,-,0,0,0,0,0,0,0,0", true}, Case{"cp2=4,0:0:0,50,-,0,0,0,0,0,0,0", false},
                        Case{"cp2=1,0:0:0,50,-,0,0,0,0,0,0,0,0", false}, Case{"cp2=4,0:0:0,0,-,0,0,0,0,0,0,0,0", false},
                        Case{"cp5=4,0:0:0,50,-,0,0,0,0,0,0,0,0", false}, Case{"cpx=4,0:0:0,50,-,0,0,0,0,0,0,0,0", false},
                        Case{"cp22=4,0:0:0,50,-,0,0,0,0,0,0,0,0", false},
                        // Health and time read as numbers but not finite.
                        Case{"cp2=4,0:0:0,nan,-,0,0,0,0,0,0,0,0", false}, Case{"cp2=4,0:0:0,inf,-,0,0,0,0,0,0,0,0", false},
                        Case{"cp2=4,0:0:0,50,-,0,0,0,0,0,0,0,nan", false},
                        Case{"cp2=4,0:0:0,50,-,0,0,0,0,0,0,0,-inf", false}}) {
    SCOPED_TRACE(k.item);
    const ProgressRecord p = Parsed(k.item);
    int present = 0;
    for (const SurvivalCheckpoint& cp : p.checkpoints) present += cp.wave > 0 ? 1 : 0;
    EXPECT_EQ(present, k.kept ? 1 : 0);
    if (!k.kept) {
      EXPECT_EQ(Line(p), kDefaultLine);
    }
  }
}

TEST(ProgressRecord, ACheckpointsCountersAndWaveAreHeldBelowOverflow) {
  // An edited line's score at the 32-bit limit would overflow with the next
  // kill's points; a negative count is no count.
  const SurvivalCheckpoint c =
      SurvivalCheckpoint::FromCsv("2147483647,0:0:0,50,-,-3,2147483647,7,0,0,0,0,5");
  EXPECT_EQ(c.wave, 1'000'000);
  EXPECT_EQ(c.counters, (std::array<std::int32_t, 7>{0, 1'000'000'000, 7, 0, 0, 0, 0}));
  EXPECT_EQ(c.extra, 5.0f);
}

TEST(ProgressRecord, DailyWinsAndStreakAreHeldBelowOverflow) {
  // A day's clear adds one to each count; counts at the 32-bit limit from an
  // edited line would overflow. The last day is a date and stays as read.
  EXPECT_EQ(Parsed("dwins=2147483647:2147483647:20270313").dwins,
            (std::array<std::int32_t, 3>{1'000'000'000, 1'000'000'000, 20270313}));
  EXPECT_EQ(Parsed("dwins=1000000000:999999999:5").dwins, (std::array<std::int32_t, 3>{1'000'000'000, 999'999'999, 5}));
}

}  // namespace
}  // namespace hv::game

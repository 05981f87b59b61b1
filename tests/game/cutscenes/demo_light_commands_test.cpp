// The two tables of demo light command keys: how a key is made, that the
// tables differ, membership and the choice of command by a light's kind.
#include <gtest/gtest.h>

#include <set>

#include "core/name_hash.h"
#include "game/cutscenes/demo_light_commands.h"

namespace hv::test {
namespace {

using namespace hv::game;

// The comparison with HashName48 alone would still hold if the hash function changed, as both
// sides would change with it. The literal pins the actual value that demo data carries.
TEST(DemoLightCommands, AKeyIsTheHashOfClassUnderscoreCommand) {
  EXPECT_EQ(DemoCommandKey("DemoLightFunctor", "CreateLight"), HashName48("DemoLightFunctor_CreateLight"));
  EXPECT_EQ(DemoCommandKey("DemoLightFunctor", "CreateLight"), 0xd9ff1d14f050ull);
  EXPECT_EQ(DemoLightKeys().keys[0], 0xd9ff1d14f050ull);
}

TEST(DemoLightCommands, TheTablesDifferForEveryCommandAndUseFortyEightBits) {
  const DemoLightCommandKeys& spot = DemoLightKeys();
  const DemoLightCommandKeys& point = DemoPointLightKeys();
  // The checks by index compare only the same command across the tables. The set also catches two
  // different commands sharing a key, since its size would then fall below twice the command
  // count.
  std::set<std::uint64_t> all;
  for (std::size_t i = 0; i < kDemoLightCommandCount; ++i) {
    EXPECT_NE(spot.keys[i], point.keys[i]) << i;
    EXPECT_EQ(spot.keys[i] >> 48, 0u) << i;
    EXPECT_EQ(point.keys[i] >> 48, 0u) << i;
    EXPECT_EQ(point.keys[i], DemoCommandKey("DemoPointLightFunctor", kDemoLightCommandNames[i])) << i;
    all.insert(spot.keys[i]);
    all.insert(point.keys[i]);
  }
  EXPECT_EQ(all.size(), 2 * kDemoLightCommandCount);
}

TEST(DemoLightCommands, RepeatedCallsReturnTheSameTable) {
  // This is a copy, not a reference, so the comparison below would notice if a later call altered
  // the table.
  const DemoLightCommandKeys first = DemoLightKeys();
  EXPECT_EQ(&DemoLightKeys(), &DemoLightKeys());
  EXPECT_EQ(DemoLightKeys().keys, first.keys);
  DemoLightCommandKeys made;
  MakeDemoLightCommandKeys(made, "DemoLightFunctor");
  EXPECT_EQ(made.keys, first.keys);
}

TEST(DemoLightCommands, MembershipCoversBothTablesAndTheFourFurtherKeys) {
  for (std::size_t i = 0; i < kDemoLightCommandCount; ++i) {
    EXPECT_TRUE(IsDemoLightCommand(DemoLightKeys().keys[i])) << i;
    EXPECT_TRUE(IsDemoLightCommand(DemoPointLightKeys().keys[i])) << i;
  }
  for (std::uint64_t k : {kDemoLightExtraKeyA, kDemoLightExtraKeyB, kDemoLightExtraKeyC, kDemoLightExtraKeyD})
    EXPECT_TRUE(IsDemoLightCommand(k));
  EXPECT_FALSE(IsDemoLightCommand(0));
  // The right class prefix is not enough, and neither is a bare command name without a class.
  EXPECT_FALSE(IsDemoLightCommand(HashName48("DemoLightFunctor_Nothing")));
  EXPECT_FALSE(IsDemoLightCommand(HashName48("FadeIn")));
}

// The flag is true for a point light. A key counts only in the table of the light's own kind, so a
// spot key sent to a point light matches nothing.
TEST(DemoLightCommands, ALightsTableFollowsItsKind) {
  const std::uint64_t spotColour = DemoCommandKey("DemoLightFunctor", "SetColor");
  const std::uint64_t pointRange = DemoCommandKey("DemoPointLightFunctor", "SetRange");
  EXPECT_EQ(MatchDemoLightCommand(spotColour, false).command, DemoLightCommand::kSetColor);
  EXPECT_FALSE(MatchDemoLightCommand(spotColour, true).matched());
  EXPECT_EQ(MatchDemoLightCommand(pointRange, true).command, DemoLightCommand::kSetRange);
  EXPECT_FALSE(MatchDemoLightCommand(pointRange, false).matched());
  for (bool point : {false, true}) {
    // The further keys belong to neither table: they are reported through `extra` for both kinds,
    // with `command` left empty.
    const DemoLightCommandMatch m = MatchDemoLightCommand(kDemoLightExtraKeyC, point);
    EXPECT_FALSE(m.command.has_value());
    EXPECT_EQ(m.extra, kDemoLightExtraKeyC);
  }
}

}  // namespace
}  // namespace hv::test

/*
 * Writes motion archives in memory with the writer helpers, loads them through MotionArchive::Load
 * and compares the decoded Gani, or the exact error text, with what went in. WalkMotion is the
 * shared good input, and several tests damage it through spec overrides or by patching bytes of
 * the written file. Those patches rely on a 32-byte header followed by 16-byte entries, with a
 * motion's file offset at byte 8 of its entry. TimeToFrame has a test that needs no file: it sets
 * the frame count on a Gani directly.
 */
#include "formats/anim/motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/name_hash.h"
#include "formats/pathcode/path_code.h"
#include "support/anim/file_writers.h"
#include "support/anim/key_run_writer.h"

namespace {

using namespace hv::test::anim;
using hv::anim::Gani;
using hv::anim::MotionArchive;

constexpr std::uint32_t kEventNodeClass = 0x1622762D;

// The first pair gives only a value; its frame number is ignored, as the run begins at frame 0.
// Later numbers are steps from the key before, so {0, 0}, {10, 2}, {10, 4} yields keys at frames
// 0, 10 and 20. The list needs at least one pair, because begin() is dereferenced without a check.
std::vector<std::uint8_t> Scalars(std::initializer_list<std::pair<std::uint8_t, float>> keys) {
  auto it = keys.begin();
  const glm::vec4 first(it->second, 0, 0, 0);
  std::vector<RunKey> rest;
  for (++it; it != keys.end(); ++it) rest.push_back({it->first, glm::vec4(it->second, 0, 0, 0)});
  return WriteKeyRun(1, 16, first, rest);
}

// A motion of 30 frames: a looping rig-driven unit with a rotation and a
// scalar track, a constant unit, unit names, parameters and events.
MotionSpec WalkMotion() {
  // Components are x, y, z, w, so this is 180 degrees about z.
  const glm::vec4 halfTurn(0.0f, 0.0f, 1.0f, 0.0f);
  // Track order matters to the decoding test: the scalar comes first and the rotation second,
  // which is why firstOtherTrack is 0 and firstRotationTrack is 1 there. The third track has no
  // key data and must still be listed.
  GroupSpec spine{hv::HashName32("SKL_001_SPINE"), hv::anim::kUnitLoop,
                  {ChannelSpec{3, 1, 16, false, Scalars({{0, 0.0f}, {10, 2.0f}, {10, 4.0f}})},
                   ChannelSpec{4, 0, 16, false, WriteKeyRun(0, 16, glm::vec4(0, 0, 0, 1), {{30, halfTurn}})},
                   ChannelSpec{5, 1, 16, false, std::nullopt}}};
  // Three keys are written, but decoding has to keep just the first, with value 7.
  GroupSpec constant{hv::HashName32("SKL_002_CHEST"), hv::anim::kUnitConstant,
                     {ChannelSpec{6, 1, 16, false, Scalars({{0, 7.0f}, {5, 8.0f}, {5, 9.0f}})}}};
  NodeSpec unit = UnitNode(hv::anim::kGaniRigDriven, 30, 2, {spine, constant});

  NodeSpec names("SKL_LIST");
  names.stringTable = {{hv::HashName32("SKL_001_SPINE"), "SKL_001_SPINE"}, {hv::HashName32("SKL_002_CHEST"), "SKL_002_CHEST"}};

  NodeSpec motion("MOTION");
  motion.properties = {PropertySpec{2, hv::anim::kGaniParamCode0, "", 0, 1.25f, std::nullopt},
                       PropertySpec{2, hv::anim::kGaniParamCode1, "", 0, -3.5f, std::nullopt}};

  EventSpec footstep;
  footstep.type = hv::HashName32("Footstep");
  footstep.sections = {{12, 12}};
  footstep.ints = {7};
  EventSpec sound;
  sound.type = hv::HashName32("Sound");
  sound.sections = {{20, 25}};
  // This node is given by a class code and a raw byte block, where its siblings use a class string
  // with properties or a string table.
  NodeSpec events;
  events.classCode = kEventNodeClass;
  events.raw = GaniEventBlock(0xAABBCCDD, {{0x11111, {footstep}}, {0x22222, {sound, footstep}}});

  // The other nodes hang one level below the root, so loading has to descend into children.
  // TwoUnitNodesKeepBothUnitsAndTheLaterHeader covers unit nodes at the top level.
  NodeSpec root("ROOT");
  root.children = {unit, names, motion, events};
  return MotionSpec{hv::PathCode64("/Assets/qorv/motion/walk.gani"), {root}};
}

TEST(MotionArchive, EmptyArchiveLoads) {
  MotionArchive a;
  std::string error;
  ASSERT_TRUE(a.Load(WriteMotionArchive({}), &error)) << error;
  EXPECT_TRUE(a.motions.empty());
  EXPECT_EQ(a.Find(1), nullptr);
}

TEST(MotionArchive, WrongMagic) {
  MotionArchive a;
  std::string error;
  EXPECT_FALSE(a.Load(WriteMotionArchive({WalkMotion()}, 0x12345678), &error));
  EXPECT_EQ(error, "not a motion archive");
  // An empty buffer must end in the same error as a wrong magic, without reading a header that is
  // not there.
  EXPECT_FALSE(a.Load({}, &error));
  EXPECT_EQ(error, "not a motion archive");
}

TEST(MotionArchive, SecondMotionWithWrongMagicKeepsTheFirst) {
  MotionSpec bad = WalkMotion();
  bad.pathCode = 99;
  bad.magic = 0xDEADBEEF;
  const std::vector<std::uint8_t> bytes = WriteMotionArchive({WalkMotion(), bad});
  std::uint32_t secondOffset;
  // Skips the 32-byte header and the first 16-byte entry, then reads the offset at byte 8 of the
  // second entry.
  std::memcpy(&secondOffset, bytes.data() + 32 + 16 + 8, 4);
  MotionArchive a;
  std::string error;
  EXPECT_FALSE(a.Load(bytes, &error));
  EXPECT_EQ(error, fmt::format("no gani at {:#x}", secondOffset));
  // A false result does not mean an empty archive: motions decoded before the bad one stay in the
  // list.
  ASSERT_EQ(a.motions.size(), 1u);
  EXPECT_EQ(a.motions[0].pathCode, WalkMotion().pathCode);
}

TEST(MotionArchive, TruncatedEntryTableFailsOnTheMagic) {
  std::vector<std::uint8_t> bytes = WriteMotionArchive({});
  // The count at byte 4 now promises 1000 entries the file does not hold. The first one reads as
  // offset 0, where there is no motion magic, so loading stops at once instead of running through
  // the count.
  const std::uint32_t count = 1000;
  std::memcpy(bytes.data() + 4, &count, 4);
  MotionArchive a;
  std::string error;
  EXPECT_FALSE(a.Load(bytes, &error));
  EXPECT_EQ(error, "no gani at 0x0");
}

TEST(Gani, DecodesUnitsTracksNamesParametersAndEvents) {
  MotionArchive a;
  std::string error;
  ASSERT_TRUE(a.Load(WriteMotionArchive({WalkMotion()}), &error)) << error;
  const Gani* g = a.Find(hv::PathCode64("/Assets/qorv/motion/walk.gani"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->frameCount, 30u);
  EXPECT_EQ(g->frameDivisor, 2u);
  // The rate is 299.7003 divided by the frame divisor: 149.85015 for 2 here, and 59.94006 for the
  // default of 5.
  EXPECT_NEAR(g->FrameRate(), 149.85015, 1e-9);
  EXPECT_TRUE(g->RigDriven());
  EXPECT_EQ(g->params[0], 1.25f);
  EXPECT_EQ(g->params[1], -3.5f);

  const hv::anim::GaniUnit* spine = g->FindUnit(hv::HashName32("SKL_001_SPINE"));
  ASSERT_NE(spine, nullptr);
  EXPECT_EQ(spine->flags, hv::anim::kUnitLoop);
  ASSERT_EQ(spine->tracks.size(), 3u);
  EXPECT_EQ(spine->firstRotationTrack, 1);
  EXPECT_EQ(spine->firstOtherTrack, 0);
  EXPECT_EQ(spine->tracks[0].slot, 3);
  EXPECT_EQ(spine->tracks[1].kind, 0);
  EXPECT_EQ(spine->tracks[2].keys.size(), 0u);  // no key data
  ASSERT_EQ(spine->tracks[0].keys.size(), 3u);
  EXPECT_EQ(spine->tracks[0].keys[2].frame, 20u);

  // Frame 15 is midway between the key at 10 (value 2) and the key at 20 (value 4).
  EXPECT_EQ(Gani::SampleTrack(*spine, 0, 15.0).x, 3.0f);
  const glm::vec4 q = Gani::SampleTrack(*spine, 1, 15.0);  // half way to a half turn about z
  EXPECT_NEAR(q.z, 0.7071068f, 1e-3f);
  EXPECT_NEAR(q.w, 0.7071068f, 1e-3f);
  // An index outside the track list, on either side, samples as the identity rotation. A unit
  // without a rotation track reports -1, and that index is covered too.
  EXPECT_EQ(Gani::SampleTrack(*spine, -1, 0.0), glm::vec4(0, 0, 0, 1));
  EXPECT_EQ(Gani::SampleTrack(*spine, 3, 0.0), glm::vec4(0, 0, 0, 1));

  // A constant unit keeps one key per track however long the motion is.
  const hv::anim::GaniUnit* chest = g->FindUnit(hv::HashName32("SKL_002_CHEST"));
  ASSERT_NE(chest, nullptr);
  ASSERT_EQ(chest->tracks[0].keys.size(), 1u);
  EXPECT_EQ(chest->tracks[0].keys[0].value.x, 7.0f);
  EXPECT_EQ(chest->firstRotationTrack, -1);
  EXPECT_EQ(g->FindUnit(12345), nullptr);

  EXPECT_EQ(g->UnitName(hv::HashName32("SKL_002_CHEST")), "SKL_002_CHEST");
  EXPECT_EQ(g->UnitName(1), "");

  // The two event lists are flattened in file order, one event and then two, with the ids repeated
  // on the entries so that their origin is not lost.
  ASSERT_EQ(g->events.size(), 3u);
  EXPECT_EQ(g->events[0].outerId, 0xAABBCCDDu);
  EXPECT_EQ(g->events[0].listId, 0x11111u);
  EXPECT_EQ(g->events[0].event.type, hv::HashName32("Footstep"));
  EXPECT_EQ(g->events[0].event.ints, std::vector<std::int32_t>{7});
  EXPECT_EQ(g->events[1].listId, 0x22222u);
  EXPECT_EQ(g->events[1].event.sections[0].end, 25);
  EXPECT_EQ(g->events[2].event.type, hv::HashName32("Footstep"));
}

TEST(Gani, WithoutUnitNodeDefaults) {
  MotionSpec m{5, {NodeSpec("ROOT")}};
  MotionArchive a;
  ASSERT_TRUE(a.Load(WriteMotionArchive({m})));
  const Gani& g = a.motions[0];
  EXPECT_EQ(g.frameCount, 0u);
  EXPECT_EQ(g.frameDivisor, 5u);
  EXPECT_NEAR(g.FrameRate(), 59.94006, 1e-6);
  EXPECT_EQ(g.flags, 0u);
  // With a frame count of 0 there is no length to wrap by, so looping must give 0 and not NaN.
  for (double t : {-5.0, 0.0, 17.5, 1e9}) {
    EXPECT_EQ(g.TimeToFrame(t, true), 0.0);
    EXPECT_EQ(g.TimeToFrame(t, false), 0.0);
  }
}

TEST(Gani, TimeToFrameTable) {
  Gani g;
  g.frameCount = 100;
  struct Row {
    double time;
    bool loop;
    double frame;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Looping wraps into 0 up to but not including the frame count, so -30 becomes 70 and 100
  // becomes 0. Without looping the time is clamped and 100 itself is kept. Infinity clamps to an
  // end but loops to 0, and NaN gives 0 either way.
  for (const Row r : {Row{250, true, 50}, Row{-30, true, 70}, Row{250, false, 100}, Row{-30, false, 0},
                      Row{42.5, true, 42.5}, Row{100, true, 0}, Row{100, false, 100}, Row{inf, false, 100},
                      Row{-inf, false, 0}, Row{inf, true, 0}, Row{std::nan(""), true, 0},
                      Row{std::nan(""), false, 0}}) {
    EXPECT_EQ(g.TimeToFrame(r.time, r.loop), r.frame) << r.time << (r.loop ? " loop" : "");
  }
}

TEST(Gani, TwoUnitNodesKeepBothUnitsAndTheLaterHeader) {
  NodeSpec first = UnitNode(0, 10, 5, {GroupSpec{1, 0, {}}});
  NodeSpec second = UnitNode(1, 40, 3, {GroupSpec{2, 0, {}}, GroupSpec{3, 0, {}}});
  MotionArchive a;
  ASSERT_TRUE(a.Load(WriteMotionArchive({MotionSpec{1, {first, second}}})));
  const Gani& g = a.motions[0];
  // Units accumulate across nodes, 1 + 2 here, while frame count, divisor and flags are
  // overwritten by the later node.
  EXPECT_EQ(g.units.size(), 3u);
  EXPECT_EQ(g.frameCount, 40u);
  EXPECT_EQ(g.frameDivisor, 3u);
  EXPECT_EQ(g.flags, 1u);
}

TEST(Gani, BadTreeAndKeysOutsideTheMotion) {
  // A tree offset past the end of the file.
  std::vector<std::uint8_t> bytes = WriteMotionArchive({WalkMotion()});
  std::uint32_t b;
  // Byte 40 is the first entry's offset field: 32 header bytes plus 8.
  std::memcpy(&b, bytes.data() + 40, 4);
  const std::uint32_t far = 0x7FFFFFF0;
  // The tree offset is at byte 4 of the motion.
  std::memcpy(bytes.data() + b + 4, &far, 4);
  MotionArchive a;
  std::string error;
  EXPECT_FALSE(a.Load(bytes, &error));
  EXPECT_EQ(error, fmt::format("bad gani tree at {:#x}", b));

  // A motion size that ends before its key data: the tree is read, keys are not.
  MotionSpec small = WalkMotion();
  small.sizeOverride = 16;
  ASSERT_TRUE(a.Load(WriteMotionArchive({small}), &error)) << error;
  const hv::anim::GaniUnit* spine = a.motions[0].FindUnit(hv::HashName32("SKL_001_SPINE"));
  ASSERT_NE(spine, nullptr);
  EXPECT_TRUE(spine->tracks[0].keys.empty());
  EXPECT_TRUE(a.motions[0].events.empty());
}

TEST(Gani, NamedMotionNodeWithoutPropertiesLeavesParameters) {
  NodeSpec motion("MOTION");
  NodeSpec other("MODEL");
  other.name = "MOTION";  // matched by name, not class
  // The first node matches by class but has no properties, so it must neither fail nor stop the
  // second from setting parameter 1. Parameter 0 keeps its default of 0.
  other.properties = {PropertySpec{2, hv::anim::kGaniParamCode1, "", 0, 6.0f, std::nullopt}};
  MotionArchive a;
  ASSERT_TRUE(a.Load(WriteMotionArchive({MotionSpec{1, {motion, other}}})));
  EXPECT_EQ(a.motions[0].params[0], 0.0f);
  EXPECT_EQ(a.motions[0].params[1], 6.0f);
}

TEST(MotionArchive, EntriesAliasingOneMotionCannotFloodMemory) {
  // A motion with many keys, listed 4000 times: decoded each time, the keys
  // would far outgrow the file.
  std::vector<RunKey> rest(3000, RunKey{1, glm::vec4(0.0f)});
  GroupSpec group{1, 0, {}};
  for (std::uint16_t i = 0; i < 8; ++i) group.channels.push_back(ChannelSpec{i, 1, 1, false, WriteKeyRun(1, 1, glm::vec4(0.0f), rest)});
  MotionSpec m{7, {UnitNode(1, 5000, 5, {group})}};
  std::vector<std::uint8_t> one = WriteMotionArchive({m});
  // Loaded once, the motion is accepted, so the later refusal comes from the repetition.
  ASSERT_TRUE(MotionArchive().Load(one));

  std::vector<MotionSpec> many(1, m);
  std::vector<std::uint8_t> bytes = WriteMotionArchive(many);
  // Re-point a long entry table at the one motion.
  std::uint32_t b;
  std::memcpy(&b, bytes.data() + 40, 4);
  const std::uint32_t entries = 4000;
  std::vector<std::uint8_t> aliased(bytes.begin(), bytes.begin() + 32);
  std::memcpy(aliased.data() + 4, &entries, 4);
  // 32 + 16 x 4000 = 64032, the first byte after the long table.
  const std::size_t motionAt = 32 + 16 * entries;
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint8_t entry[16] = {};
    const std::uint32_t offset = static_cast<std::uint32_t>(motionAt);
    std::memcpy(entry + 8, &offset, 4);
    aliased.insert(aliased.end(), entry, entry + 16);
  }
  // The motion can be moved as a block because its inner offsets count from its own start.
  aliased.insert(aliased.end(), bytes.begin() + b, bytes.end());
  MotionArchive a;
  std::string error;
  EXPECT_FALSE(a.Load(aliased, &error));
  EXPECT_EQ(error, fmt::format("gani at {:#x} holds more records than its bytes", motionAt));
  // The refusal comes partway through the table, and the motions decoded until then remain.
  EXPECT_GT(a.motions.size(), 8u);  // a few aliases are fine
  EXPECT_LT(a.motions.size(), 4000u);
}

}  // namespace

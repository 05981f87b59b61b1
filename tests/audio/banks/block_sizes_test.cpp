// The bank writer's blocks against the format's worked byte counts, each read
// back to exactly its end, and full records written, read and written again
// to the same bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/banks/music_params.h"
#include "audio/banks/node_params.h"
#include "audio/banks/positioning.h"
#include "block_reading.h"
#include "support/audio/bank_writer.h"
#include "support/audio/hirc_fixtures.h"

namespace {

using namespace hv::audio;
using namespace hv::test::audio;

// Gives the write function a fresh writer, so the returned size is that of the one block alone.
template <class Write>
std::vector<std::uint8_t> Written(Write write) {
  ByteWriter w;
  write(w);
  return w.bytes;
}

SourceData Source(std::uint32_t plugin, std::uint32_t streamType, std::size_t params) {
  SourceData s;
  s.pluginId = plugin;
  s.streamType = streamType;
  s.pluginParams.assign(params, 0xAB);
  return s;
}

PositioningParams Path() {
  PositioningParams p;
  p.overrideParent = true;
  p.has3D = true;
  return p;
}

MusicTransitionRule Rule(std::size_t sources, std::size_t destinations, bool segment) {
  MusicTransitionRule r;
  r.sourceIds.assign(sources, 11);
  r.destinationIds.assign(destinations, 22);
  r.hasTransitionSegment = segment;
  return r;
}

// The expected count is checked twice: against the bytes written and against the cursor after
// `read`. The readers drop their result, as only the position counts here.
struct SizeCase {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::uint64_t expected;
  std::function<void(BankCursor&)> read;
};

std::vector<SizeCase> SizeCases() {
  std::vector<SizeCase> cases;
  // The reader has to be told about feedback, which makes the block 4 bytes longer (42 against
  // 38), so each case must write and read with the same flag.
  auto node = [](bool feedback) { return [feedback](BankCursor& c) { ReadNodeBaseParams(c, feedback); }; };
  cases.push_back(
      {"smallest node block", Written([](ByteWriter& w) { WriteNodeBaseParams(w, {}, false); }), 38, node(false)});
  cases.push_back({"smallest node block with feedback",
                   Written([](ByteWriter& w) { WriteNodeBaseParams(w, {}, true); }), 42, node(true)});

  // ReadFxChain starts after the chain's leading byte, which this reader takes itself. The write
  // functions below put that byte down with U8 to match, and it is part of the counted 2 and 17.
  auto chain = [](BankCursor& c) {
    c.ReadU8();
    ReadFxChain(c);
  };
  cases.push_back({"effect chain without effects", Written([](ByteWriter& w) {
                     w.U8(0);
                     WriteFxChain(w, {});
                   }),
                   2, chain});
  FxChain two;
  two.slots = {{0, 100, true, false}, {1, 200, false, true}};
  cases.push_back({"effect chain of two slots", Written([&](ByteWriter& w) {
                     w.U8(1);
                     WriteFxChain(w, two);
                   }),
                   17, chain});

  // The flag alone makes the block 16 bytes longer, from 4 to 20: the other fields keep their
  // defaults and are written all the same.
  AuxParams sends;
  sends.hasUserSends = true;
  cases.push_back({"aux sends without user sends", Written([](ByteWriter& w) { WriteAuxParams(w, {}); }), 4,
                   [](BankCursor& c) { ReadAuxParams(c); }});
  cases.push_back({"aux sends with user sends", Written([&](ByteWriter& w) { WriteAuxParams(w, sends); }), 20,
                   [](BankCursor& c) { ReadAuxParams(c); }});
  cases.push_back({"advanced settings", Written([](ByteWriter& w) { WriteAdvancedSettings(w, {}); }), 13,
                   [](BankCursor& c) { ReadAdvancedSettings(c); }});

  auto source = [](BankCursor& c) { ReadSourceData(c); };
  cases.push_back({"source data, stream type 1, kind 1",
                   Written([](ByteWriter& w) { WriteSourceData(w, Source(0x00010001, 1, 0)); }), 17, source});
  cases.push_back({"source data, kind 2, no parameters",
                   Written([](ByteWriter& w) { WriteSourceData(w, Source(0x00650002, 0, 0)); }), 29, source});
  cases.push_back({"source data, kind 5, six parameter bytes",
                   Written([](ByteWriter& w) { WriteSourceData(w, Source(0x00000005, 0, 6)); }), 35, source});

  auto positioning = [](BankCursor& c) { ReadPositioning(c); };
  // Without overrideParent the block ends after its first byte. With it, the 2D and 3D flags
  // follow even when both are false, which makes 3 bytes, and has2D adds one more.
  PositioningParams secondOnly;
  secondOnly.secondFlag = true;
  PositioningParams neither;
  neither.overrideParent = true;
  // Copied only after `neither` has its override flag, which the 2D part needs in order to be
  // written.
  PositioningParams only2D = neither;
  only2D.has2D = true;
  cases.push_back(
      {"positioning 0x02", Written([&](ByteWriter& w) { WritePositioning(w, secondOnly); }), 1, positioning});
  cases.push_back({"positioning, override, no 2D or 3D", Written([&](ByteWriter& w) { WritePositioning(w, neither); }),
                   3, positioning});
  cases.push_back(
      {"positioning, 2D only", Written([&](ByteWriter& w) { WritePositioning(w, only2D); }), 4, positioning});
  // flags, 2D, 3D; type, attenuation, spatialised; path mode, looping,
  // transition time, follow orientation; the two counts.
  cases.push_back(
      {"empty path", Written([](ByteWriter& w) { WritePositioning(w, Path()); }), 3 + 9 + 10 + 8, positioning});

  // The binding count takes 2 bytes and a binding without points 15; the state group list below
  // has a 4-byte count and 7 bytes for a group without states.
  auto rtpcs = [](BankCursor& c) { ReadRtpcs(c); };
  cases.push_back({"no RTPC bindings", Written([](ByteWriter& w) { WriteRtpcs(w, {}); }), 2, rtpcs});
  cases.push_back(
      {"one binding of 0 points", Written([](ByteWriter& w) { WriteRtpcs(w, {RtpcBinding{}}); }), 2 + 15, rtpcs});
  cases.push_back({"one state group of 0 states",
                   Written([](ByteWriter& w) { WriteStateGroups(w, {StateGroupRef{}}); }), 4 + 7,
                   [](BankCursor& c) { ReadStateGroups(c); }});

  // ReadMusicNodeParams fills an object passed in rather than returning one, hence the local that
  // is thrown away.
  auto music = [](BankCursor& c) {
    MusicNodeParams m;
    ReadMusicNodeParams(c, false, m);
  };
  // 38 is the smallest node block; the 31 after it are 27 fixed bytes and a 4-byte stinger count.
  // Two stingers of 24 bytes turn that 4 into 4 + 48 = 52 in the next case.
  cases.push_back({"music head", Written([](ByteWriter& w) { WriteMusicNodeParams(w, {}, false); }), 38 + 31, music});
  MusicNodeParams stung;
  stung.stingers.resize(2);
  cases.push_back({"music head with two stingers",
                   Written([&](ByteWriter& w) { WriteMusicNodeParams(w, stung, false); }), 38 + 27 + 52, music});

  auto rules = [](BankCursor& c) { ReadTransitionRules(c); };
  cases.push_back({"no transition rules", Written([](ByteWriter& w) { WriteTransitionRules(w, {}); }), 4, rules});
  cases.push_back(
      {"one rule", Written([](ByteWriter& w) { WriteTransitionRules(w, {Rule(1, 1, false)}); }), 4 + 62, rules});
  // Source and destination ids take 4 bytes each, so two sources and no destination give the same
  // 62 as one of each.
  cases.push_back({"one rule of two sources and no destination",
                   Written([](ByteWriter& w) { WriteTransitionRules(w, {Rule(2, 0, false)}); }), 4 + 62, rules});
  // The segment is written only when its flag is set and takes 30 bytes: 4 for the id, 12 for each
  // of two fades and 2 for its flags.
  cases.push_back({"one rule with a transition segment",
                   Written([](ByteWriter& w) { WriteTransitionRules(w, {Rule(1, 1, true)}); }), 4 + 92, rules});
  return cases;
}

TEST(BankBlockSizes, WrittenAndReadToTheFormatsWorkedCounts) {
  for (const SizeCase& c : SizeCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bytes.size(), c.expected);
    std::uint64_t consumed = 0;
    ReadBlock(
        c.bytes,
        [&](BankCursor& cursor) {
          c.read(cursor);
          // ReadBlock keeps the result in a variable, so the function must return something; a
          // void one would not compile.
          return 0;
        },
        &consumed);
    EXPECT_EQ(consumed, c.expected);
  }
}

TEST(BankBlockRoundTrip, NodeBlockWithEveryFieldSet) {
  for (bool feedback : {false, true}) {
    SCOPED_TRACE(feedback);
    const NodeBaseParams full = FullNodeParams();
    const auto bytes = Written([&](ByteWriter& w) { WriteNodeBaseParams(w, full, feedback); });
    std::uint64_t consumed = 0;
    const NodeBaseParams read = ReadBlock(
        bytes, [&](BankCursor& c) { return ReadNodeBaseParams(c, feedback); }, &consumed);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(Written([&](ByteWriter& w) { WriteNodeBaseParams(w, read, feedback); }), bytes);
    // The full record is the same in both rounds. Without feedback the block leaves the bus id
    // out, so the reader yields 0, and the rewritten bytes still match because the writer skips it
    // as well.
    EXPECT_EQ(read.feedbackBusId, feedback ? 0xFEEDu : 0u);
    EXPECT_TRUE(read.fxChain.overrideParent);
    // Single values are checked by name from here on: equal bytes alone would not show two fields
    // swapped alike by reader and writer.
    ASSERT_EQ(read.props.size(), 4u);
    EXPECT_EQ(read.props[1].value, 12.0f);
    EXPECT_EQ(read.props[3].id, 0);
    ASSERT_EQ(read.positioning.pathRanges.size(), 2u);
    EXPECT_EQ(read.positioning.pathRanges[1].yRange, 40.0f);
    ASSERT_EQ(read.rtpcs.size(), 2u);
    EXPECT_EQ(read.rtpcs[0].points[1].interpolation, 9u);
  }
}

TEST(BankBlockRoundTrip, SourceDataAndGameDefinedPositioning) {
  SourceData s = Source(0x00040005, 2, 3);
  s.sourceId = 0x5150;
  s.fileId = 0x5151;
  s.fileOffset = 0x100;
  s.inMemorySize = 0x2000;
  // The flag between these two stays false, so a reader that is off by one flag is caught.
  s.sourceFlag0 = s.sourceFlag2 = true;
  const auto sourceBytes = Written([&](ByteWriter& w) { WriteSourceData(w, s); });
  const SourceData readSource = ReadBlock(sourceBytes, [](BankCursor& c) { return ReadSourceData(c); });
  EXPECT_EQ(Written([&](ByteWriter& w) { WriteSourceData(w, readSource); }), sourceBytes);
  EXPECT_FALSE(readSource.sourceFlag1);

  PositioningParams game = Path();
  game.positioningType = 5;
  game.attenuationId = 42;
  game.dynamic = true;
  const auto bytes = Written([&](ByteWriter& w) { WritePositioning(w, game); });
  const PositioningParams read = ReadBlock(bytes, [](BankCursor& c) { return ReadPositioning(c); });
  EXPECT_EQ(Written([&](ByteWriter& w) { WritePositioning(w, read); }), bytes);
}

TEST(BankBlockRoundTrip, MusicHeadAndRules) {
  const MusicNodeParams m = FullMusicHead();
  // Writer and reader must both get feedback as true, or the bus id in the node block would shift
  // the fields after it.
  const auto bytes = Written([&](ByteWriter& w) { WriteMusicNodeParams(w, m, true); });
  MusicNodeParams read;
  std::uint64_t consumed = 0;
  ReadBlock(
      bytes,
      [&](BankCursor& c) {
        ReadMusicNodeParams(c, true, read);
        return 0;
      },
      &consumed);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(Written([&](ByteWriter& w) { WriteMusicNodeParams(w, read, true); }), bytes);

  // The two lists have different lengths, 2 and 3, so a reader that swaps their counts does not
  // rewrite the same bytes.
  MusicTransitionRule a = Rule(2, 3, true);
  a.sourceFade = {100, 0, -20};
  a.sourceSyncType = 3;
  a.sourceCueFilterHash = 0xC0E;
  a.playPostExit = true;
  a.destinationFade = {200, 9, 30};
  a.destinationCueFilterHash = 0xD0E;
  a.jumpToId = 0x1234;
  // 0xBEEF does not fit in one byte, so a reader that narrowed this field to 8 bits would show in
  // the rewritten bytes.
  a.entryType = 0xBEEF;
  a.playPreEntry = a.matchSourceCueName = true;
  a.transitionSegment = {0x5E6, {1, 2, 3}, {4, 5, 6}, true, true};
  MusicTransitionRule b = Rule(0, 1, false);
  b.entryType = 2;
  // The second rule has no source and no segment and follows the first directly: were the length
  // of `a` misread, `b` would start at the wrong byte.
  const auto ruleBytes = Written([&](ByteWriter& w) { WriteTransitionRules(w, {a, b}); });
  const auto rules = ReadBlock(
      ruleBytes, [](BankCursor& c) { return ReadTransitionRules(c); }, &consumed);
  EXPECT_EQ(consumed, ruleBytes.size());
  EXPECT_EQ(Written([&](ByteWriter& w) { WriteTransitionRules(w, rules); }), ruleBytes);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[1].transitionSegment.fadeIn.curve, 4u);  // not present: the default
}

}  // namespace

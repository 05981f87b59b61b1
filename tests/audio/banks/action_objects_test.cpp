// Actions, events and dialogue events: the parameter block of every action
// kind, the fade byte, the unknown kinds, and how much of a dialogue event's
// tree data is read.
#include "audio/banks/action_objects.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "block_reading.h"
#include "support/audio/bank_writer.h"
#include "support/audio/hirc_writer.h"

namespace {

using namespace hv::audio;
using namespace hv::test::audio;

// The format's table of action kinds and their parameter blocks; every kind
// not listed has block 12.
struct KindRow {
  // Kinds that share one parameter block; a kind is the high byte of the 16-bit action type.
  std::vector<int> kinds;
  int block;
};
std::vector<KindRow> KindTable() {
  std::vector<int> five = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x20, 0x30};
  return {
      {{0x01}, 0},
      {{0x02}, 1},
      {{0x03}, 2},
      {{0x04, 0x05}, 3},
      {{0x06, 0x07}, 4},
      {five, 5},
      {{0x10, 0x11, 0x15, 0x16, 0x17, 0x1C, 0x1D}, 6},
      {{0x12}, 7},
      {{0x13, 0x14}, 8},
      {{0x19}, 9},
      {{0x1A, 0x1B}, 10},
      {{0x1E}, 11},
  };
}

TEST(ActionParamKind, AllKindsAgainstTheTable) {
  int expected[256];
  // Everything starts at 12 and the table then overwrites the kinds it lists, so gaps such as
  // 0x18, 0x1F and 0x21 are checked as well.
  for (int& e : expected) e = 12;
  for (const KindRow& row : KindTable())
    for (int kind : row.kinds) expected[kind] = row.block;
  for (int kind = 0; kind < 256; ++kind)
    EXPECT_EQ(ActionParamKind(static_cast<std::uint8_t>(kind)), expected[kind]) << fmt::format("kind 0x{:02X}", kind);
}

// The action header with empty property bundles.
ByteWriter ActionHeader(std::uint16_t type) {
  // Builds nine bytes: the type (2), the target id (4), the bus byte (1) and two zero counts for
  // the properties and their ranges. The type goes in low byte first, so bytes[1] is the kind and
  // bytes[6] the bus byte; tests below rely on these offsets.
  ByteWriter w;
  w.bytes.reserve(64);  // keeps GCC 12 from a false overflow warning on the first insert
  w.U16(type);
  w.U32(0x7A);
  w.U8(0xFE);  // target is a bus: bit 0 only
  w.U8(0);
  w.U8(0);
  return w;
}

TEST(ActionObject, UnloadBankReadsAFadeByteAndABankIdOnly) {
  // Kind 0x04 in the high byte selects block 3; the low byte plays no part in that.
  ByteWriter w = ActionHeader(0x0403);
  w.U8(0x24);  // curve 4 in the low five bits
  w.U32(0xBA4C);
  const auto p = ParseObjects({{3, 9, w.bytes}}, false);
  ASSERT_TRUE(p->ok) << p->error;
  const auto& a = Only<ActionObject>(*p);
  EXPECT_EQ(a.actionType, 0x0403);
  EXPECT_EQ(a.targetId, 0x7Au);
  // The header's 0xFE has all the other bits set, so testing the whole byte for non-zero would
  // give a bus.
  EXPECT_FALSE(a.targetIsBus);
  EXPECT_EQ(a.fadeCurve, 4u);
  EXPECT_EQ(a.bankId, 0xBA4Cu);
  EXPECT_TRUE(a.exceptions.empty());
}

TEST(ActionObject, FadeByteKeepsItsLowFiveBits) {
  for (std::uint8_t byte : {0x00, 0x09, 0x1F, 0xE3}) {
    ByteWriter w = ActionHeader(0x0103);
    w.U8(byte);
    w.U32(0);  // no exceptions
    const auto p = ParseObjects({{3, 9, w.bytes}}, false);
    ASSERT_TRUE(p->ok) << p->error;
    EXPECT_EQ(Only<ActionObject>(*p).fadeCurve, byte & 0x1Fu) << int(byte);
  }
}

TEST(ActionObject, BlockSixEndsAfterThePropertyRanges) {
  // Kind 0x10 belongs to block 6, which adds nothing to the header, so no fade byte is read and
  // fadeCurve keeps its default of 4.
  ByteWriter w = ActionHeader(0x1002);
  w.bytes[6] = 1;  // target is a bus
  const auto p = ParseObjects({{3, 9, w.bytes}}, false);
  ASSERT_TRUE(p->ok) << p->error;
  const auto& a = Only<ActionObject>(*p);
  EXPECT_TRUE(a.targetIsBus);
  EXPECT_EQ(a.fadeCurve, 4u);
}

TEST(ActionObject, UnknownKindsFailTheBankWithTheWholeType) {
  // Several of these kinds sit right beside known ones, such as 0x1F after 0x1E. The message shows
  // all 16 bits, and the id 0x55 in decimal.
  for (std::uint16_t type : {0x1800, 0x0000, 0x00FF, 0x1F01, 0x2100, 0x2FFF, 0x3100, 0x31AB, 0xFF00}) {
    SCOPED_TRACE(type);
    // Bytes after the ranges do not matter: nothing more is read.
    ByteWriter w = ActionHeader(type);
    w.U32(0);
    const auto p = ParseObjects({{3, 0x55, w.bytes}}, false);
    EXPECT_FALSE(p->ok);
    EXPECT_EQ(p->error, fmt::format("snd: Action 85: unknown action type 0x{:04X}", type));
  }
  // With no bytes behind the ranges the error is still the unknown type and not a read past the
  // end, so the kind is rejected first.
  EXPECT_EQ(ParseObjects({{3, 1, ActionHeader(0x1800).bytes}}, false)->error,
            "snd: Action 1: unknown action type 0x1800");
}

TEST(ActionObject, EveryBlockReadsBackWhole) {
  ActionObject full;
  full.targetId = 0x7A;
  full.targetIsBus = true;
  // Id 7 is one of the integer ids that IsIntegerProp knows and id 0 is not, so both sorts take
  // part.
  full.props = {{0, 1.5f}, {7, 3.0f}};
  full.propRanges = {{14, -5.0f, 5.0f}};
  full.fadeCurve = 9;
  full.bankId = 0xBA4C;
  full.pause = full.resume = true;
  full.exceptions = {{0xE1, false}, {0xE2, true}};
  full.valueMeaning = 2;
  full.value = -6.0f;
  full.valueMin = -1.0f;
  full.valueMax = 1.0f;
  full.stateGroupId = 0x5001;
  full.stateId = 0x5002;
  full.switchGroupId = 0x5003;
  full.switchStateId = 0x5004;
  full.bypass = true;
  full.bypassTarget = 0x7F;
  full.seekRelativeToDuration = full.snapToMarker = true;
  full.seekValue = 0.5f;
  full.seekMin = 0.25f;
  full.seekMax = 0.75f;
  // A kind of each block 0 to 11, with a low byte that is kept as read.
  for (std::uint16_t kind : {0x01, 0x02, 0x03, 0x04, 0x06, 0x0A, 0x11, 0x12, 0x13, 0x19, 0x1B, 0x1E}) {
    SCOPED_TRACE(fmt::format("kind 0x{:02X}", kind));
    ActionObject a = full;
    a.actionType = static_cast<std::uint16_t>(kind << 8 | 0x5A);
    ByteWriter w;
    WriteAction(w, a);
    const auto p = ParseObjects({{3, 9, w.bytes}}, false);
    ASSERT_TRUE(p->ok) << p->error;
    const auto& read = Only<ActionObject>(*p);
    // Writing the parsed object again must give the same bytes, which compares the block's fields
    // in one go.
    ByteWriter again;
    WriteAction(again, read);
    EXPECT_EQ(again.bytes, w.bytes);
    EXPECT_EQ(read.actionType, a.actionType);
    // Fields of other blocks stay at their defaults.
    const int block = ActionBlockOfKind(static_cast<std::uint8_t>(kind));
    EXPECT_EQ(read.bankId, block == 3 ? 0xBA4Cu : 0u);
    EXPECT_EQ(read.pause, block == 1);
    EXPECT_EQ(read.stateId, block == 7 ? 0x5002u : 0u);
    // Blocks 0 to 5 and 8 carry a fade byte and return the 9 set above; the others keep the
    // default of 4.
    EXPECT_EQ(read.fadeCurve, block <= 5 || block == 8 ? 9u : 4u);
    // Blocks 3, 6, 7 and 9 have no exception list. Block 10 has one although it has no fade byte.
    EXPECT_EQ(read.exceptions.size(), block == 3 || block == 6 || block == 7 || block == 9 ? 0u : 2u);
  }
}

TEST(ActionObject, ValueKindsAllReadTheSameBlock) {
  ActionObject a;
  // Written once as kind 0x08; the loop swaps only the kind byte, so the ten kinds of block 5 and
  // the two of block 8 must parse the same bytes.
  a.actionType = 0x0800;
  a.fadeCurve = 2;
  a.valueMeaning = 1;
  a.value = 3.0f;
  a.valueMin = -1.0f;
  a.valueMax = 4.0f;
  a.exceptions = {{0xE1, true}};
  ByteWriter w;
  WriteAction(w, a);
  for (std::uint8_t kind : {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x13, 0x14, 0x20, 0x30}) {
    SCOPED_TRACE(int(kind));
    w.bytes[1] = kind;
    const auto p = ParseObjects({{3, 9, w.bytes}}, false);
    ASSERT_TRUE(p->ok) << p->error;
    const auto& read = Only<ActionObject>(*p);
    EXPECT_EQ(read.fadeCurve, 2u);
    EXPECT_EQ(read.valueMeaning, 1);
    EXPECT_EQ(read.value, 3.0f);
    EXPECT_EQ(read.valueMin, -1.0f);
    EXPECT_EQ(read.valueMax, 4.0f);
    ASSERT_EQ(read.exceptions.size(), 1u);
    EXPECT_TRUE(read.exceptions[0].isBus);
  }
}

TEST(ActionObject, ExceptionListOfADamagedCountFailsAtItsFirstMissingEntry) {
  // Nine header bytes, the fade byte, the count and one five-byte entry make 19 bytes. The first
  // entry is read, the second is not there, and the error names the position just behind the last
  // byte, 0x13 after the start.
  ByteWriter w = ActionHeader(0x0102);
  w.U8(4);
  w.U32(0xFFFFFFFFu);
  w.U32(0xE1);
  w.U8(1);
  const auto p = ParseObjects({{3, 9, w.bytes}}, false);
  EXPECT_EQ(p->error, fmt::format("snd: Action 9: read past end at 0x{:X}", FirstObjectFields(*p) + w.bytes.size()));
}

TEST(EventObject, ActionsInFileOrderAndNoneAtAll) {
  // The ids 0x30, 0x10, 0x20 are unsorted, so any reordering by the reader would show.
  for (const std::vector<std::uint32_t>& actions : {std::vector<std::uint32_t>{}, {0x30, 0x10, 0x20}}) {
    ByteWriter w;
    w.U32(static_cast<std::uint32_t>(actions.size()));
    for (std::uint32_t id : actions) w.U32(id);
    const auto p = ParseObjects({{4, 9, w.bytes}}, false);
    ASSERT_TRUE(p->ok) << p->error;
    EXPECT_EQ(Only<EventObject>(*p).actions, actions);
  }
}

TEST(DialogueEventObject, TreeDataUnderOneRecordIsReadAndGivesNoTree) {
  ByteWriter w;
  w.U8(50);     // probability
  w.U32(1);     // depth
  w.U32(0xA1);  // argument id
  w.U8(1);      // group type
  // One byte short of a 12-byte tree record, so no node can be built, yet the event still parses.
  w.U32(11);    // tree data size
  w.U8(2);      // mode
  w.Zeros(11);
  const auto p = ParseObjects({{15, 9, w.bytes}}, false);
  ASSERT_TRUE(p->ok) << p->error;
  const auto& d = Only<DialogueEventObject>(*p);
  EXPECT_EQ(d.probability, 50);
  ASSERT_EQ(d.arguments.size(), 1u);
  EXPECT_EQ(d.arguments[0].argumentId, 0xA1u);
  EXPECT_EQ(d.arguments[0].groupType, 1);
  EXPECT_EQ(d.mode, 2);
  EXPECT_FALSE(d.tree);
}

TEST(DialogueEventObject, TwentyFiveBytesBuildTwoNodesAndIgnoreTheLast) {
  ByteWriter w;
  // Two 12-byte records and one stray byte make 25. The root's second value packs child index 1
  // and child count 1 into its halves; one argument means one level below the root, so the second
  // record's 0xAA01 is an audio node id.
  WriteDialogueEvent(w, 100, {{0xA1, 0}}, 0, {{0x10, 1u | 1u << 16, 3, 4}, {0x20, 0xAA01, 5, 6}}, 1);
  const auto p = ParseObjects({{15, 9, w.bytes}}, false);
  ASSERT_TRUE(p->ok) << p->error;
  const auto& d = Only<DialogueEventObject>(*p);
  ASSERT_TRUE(d.tree);
  EXPECT_EQ(d.tree->key, 0x10u);
  ASSERT_EQ(d.tree->children.size(), 1u);
  EXPECT_EQ(d.tree->children[0].audioNodeId, 0xAA01u);
  EXPECT_EQ(d.tree->children[0].weight, 5);
  EXPECT_EQ(d.tree->children[0].probability, 6);
}

TEST(DialogueEventObject, DepthZeroReadsNoArguments) {
  ByteWriter w;
  // With no arguments the root itself is the last level, so 0xFFFF0001 is kept whole as an audio
  // node id and not split into index and count.
  WriteDialogueEvent(w, 1, {}, 3, {{0x10, 0xFFFF0001u, 0, 0}});
  // probability, depth, tree data size, mode, one record.
  EXPECT_EQ(w.bytes.size(), 1u + 4 + 4 + 1 + 12);
  const auto p = ParseObjects({{15, 9, w.bytes}}, false);
  ASSERT_TRUE(p->ok) << p->error;
  const auto& d = Only<DialogueEventObject>(*p);
  EXPECT_TRUE(d.arguments.empty());
  ASSERT_TRUE(d.tree);
  EXPECT_EQ(d.tree->audioNodeId, 0xFFFF0001u);
}

TEST(DialogueEventObject, BadTreeFailsTheBank) {
  ByteWriter w;
  // The halves 5 and 1 ask for children that a single record cannot supply. Unlike data that is
  // too short, this is an error.
  WriteDialogueEvent(w, 1, {{0xA1, 0}}, 0, {{0x10, 5u | 1u << 16, 0, 0}});
  const auto p = ParseObjects({{15, 9, w.bytes}}, false);
  EXPECT_EQ(p->error, "snd: DialogueEvent 9: bad dialogue tree");
}

}  // namespace

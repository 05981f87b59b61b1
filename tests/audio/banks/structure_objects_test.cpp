// Sound-structure objects from laid-out bytes: the fields whose bytes are read
// in a particular way (state values, shuffle and sequence, the cone bit), the
// parts that depend on a count or the feedback flag, and damaged counts.
#include "audio/banks/structure_objects.h"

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

std::vector<std::uint8_t> NodeBlock(bool feedback = false) {
  ByteWriter w;
  WriteNodeBaseParams(w, {}, feedback);
  return w.bytes;
}

TEST(StateObject, IdsThenValuesTakenAsFloatBits) {
  ByteWriter w;
  w.U8(2);
  w.U8(7);  // an integer property elsewhere; here its value is a float all the same
  w.U8(200);
  w.U32(0x40000000u);  // 2.0f
  w.F32(-0.5f);
  const auto p = ParseObjects({{1, 9, w.bytes}}, false);
  ASSERT_TRUE(p->ok) << p->error;
  const auto& state = Only<StateObject>(*p);
  ASSERT_EQ(state.props.size(), 2u);
  EXPECT_EQ(state.props[0].id, 7u);
  EXPECT_EQ(state.props[0].value, 2.0f);
  EXPECT_EQ(state.props[1].id, 200u);
  EXPECT_EQ(state.props[1].value, -0.5f);
}

TEST(StateObject, CountZeroIsAOneByteBody) {
  const auto p = ParseObjects({{1, 9, {0}}}, false);
  ASSERT_TRUE(p->ok) << p->error;
  EXPECT_TRUE(Only<StateObject>(*p).props.empty());
}

TEST(RanSeqObject, ShuffleAndSequenceAreSetOnlyByOne) {
  // After the node block: 3 x u16, 3 x f32, u16, u8 transition mode.
  const std::size_t shuffleAt = NodeBlock().size() + 6 + 12 + 2 + 1;
  for (std::uint8_t byte : {0, 1, 2, 0xFF}) {
    SCOPED_TRACE(int(byte));
    ByteWriter w;
    WriteRanSeq(w, RanSeqObject{}, false);
    w.bytes[shuffleAt] = byte;
    w.bytes[shuffleAt + 1] = byte;
    w.bytes[shuffleAt + 2] = byte;  // use weight: any byte but 0 sets it
    const auto p = ParseObjects({{5, 9, w.bytes}}, false);
    ASSERT_TRUE(p->ok) << p->error;
    const auto& r = Only<RanSeqObject>(*p);
    EXPECT_EQ(r.shuffle, byte == 1);
    EXPECT_EQ(r.sequence, byte == 1);
    EXPECT_EQ(r.useWeight, byte != 0);
  }
}

TEST(BusObject, FeedbackBusIdOnlyInBanksWithFeedback) {
  BusObject bus;
  bus.stateGroups = {{0x51, 1, {{0x61, 0x71}}}};
  for (std::uint8_t type : {8, 16, 20}) {
    SCOPED_TRACE(int(type));
    ByteWriter w;
    WriteBus(w, bus, false);
    // Without feedback the object ends after its state groups.
    auto p = ParseObjects({{type, 9, w.bytes}}, false);
    ASSERT_TRUE(p->ok) << p->error;
    EXPECT_EQ(Only<BusObject>(*p).stateGroups.size(), 1u);
    EXPECT_EQ(Only<BusObject>(*p).feedbackBusId, 0u);
    // With feedback the same bytes lack the four of the feedback bus id.
    p = ParseObjects({{type, 9, w.bytes}}, true);
    EXPECT_EQ(p->error, fmt::format("snd: {} 9: read past end at 0x{:X}",
                                    type == 8    ? "Bus"
                                    : type == 16 ? "FeedbackBus"
                                                 : "AuxBus",
                                    FirstObjectFields(*p) + w.bytes.size()));
    w.U32(0xFB);
    p = ParseObjects({{type, 9, w.bytes}}, true);
    ASSERT_TRUE(p->ok) << p->error;
    EXPECT_EQ(Only<BusObject>(*p).feedbackBusId, 0xFBu);
  }
}

TEST(AttenuationObject, OnlyBitZeroOfTheConeByteCounts) {
  struct Case {
    std::uint8_t byte;
    bool cone;
  };
  for (Case c : {Case{0x00, false}, Case{0xFE, false}, Case{0x01, true}, Case{0xFF, true}}) {
    SCOPED_TRACE(int(c.byte));
    AttenuationObject a;
    a.coneEnabled = c.cone;
    a.insideAngle = 1;
    a.outsideAngle = 2;
    a.outsideVolume = 3;
    a.outsideLowPass = 4;
    a.curveIndices = {5, 6, 7, 8, 9};
    ByteWriter w;
    WriteAttenuation(w, a);
    w.bytes[0] = c.byte;
    EXPECT_EQ(w.bytes.size(), (c.cone ? 17u : 1u) + 5 + 1 + 2);
    const auto p = ParseObjects({{14, 9, w.bytes}}, false);
    ASSERT_TRUE(p->ok) << p->error;
    const auto& read = Only<AttenuationObject>(*p);
    EXPECT_EQ(read.coneEnabled, c.cone);
    EXPECT_EQ(read.insideAngle, c.cone ? 1.0f : 0.0f);
    EXPECT_EQ(read.outsideLowPass, c.cone ? 4.0f : 0.0f);
    EXPECT_EQ(read.curveIndices[4], 9);
  }
}

TEST(FxObject, EmptyParameterBlockGoesOnWithTheMedia) {
  ByteWriter w;
  w.U32(0x00690003);  // plug-in id
  w.U32(0);           // parameter block size
  w.U8(1);            // media count
  w.U8(2);
  w.U32(0x99);
  w.U16(0);  // RTPC bindings
  const auto p = ParseObjects({{18, 9, w.bytes}}, false);
  ASSERT_TRUE(p->ok) << p->error;
  const auto& fx = Only<FxObject>(*p);
  EXPECT_TRUE(fx.params.empty());
  ASSERT_EQ(fx.media.size(), 1u);
  EXPECT_EQ(fx.media[0].slotIndex, 2);
  EXPECT_EQ(fx.media[0].mediaId, 0x99u);
}

TEST(SwitchObject, NoPackagesAndNoNodeEntriesEndAfterTheirCounts) {
  ByteWriter w;
  w.Bytes(NodeBlock());
  w.U32(1);      // group kind
  w.U32(0x600);  // group id
  w.U32(0x601);  // default switch
  w.U8(1);       // continuous validation
  w.U32(1);      // one child
  w.U32(0x21);
  w.U32(0);  // packages
  w.U32(0);  // node entries
  const auto p = ParseObjects({{6, 9, w.bytes}}, false);
  ASSERT_TRUE(p->ok) << p->error;
  const auto& s = Only<SwitchObject>(*p);
  EXPECT_EQ(s.groupId, 0x600u);
  EXPECT_EQ(s.defaultSwitchId, 0x601u);
  EXPECT_TRUE(s.continuousValidation);
  EXPECT_EQ(s.children, std::vector<std::uint32_t>{0x21});
  EXPECT_TRUE(s.packages.empty());
  EXPECT_TRUE(s.nodeParams.empty());
}

TEST(StructureObjects, DamagedCountsFailAtTheFirstMissingRecord) {
  struct Case {
    std::string name;
    std::uint8_t type;
    std::vector<std::uint8_t> fields;
    std::size_t countAt;  // in the fields; the count is the last field written
    std::size_t width;
  };
  std::vector<Case> cases;
  {
    ByteWriter w;
    WriteSwitch(w, SwitchObject{}, false);
    cases.push_back({"switch node entries", 6, w.bytes, w.bytes.size() - 4, 4});
  }
  {
    ByteWriter w;
    WriteRanSeq(w, RanSeqObject{}, false);
    cases.push_back({"random/sequence play list", 5, w.bytes, w.bytes.size() - 2, 2});
  }
  {
    ByteWriter w;
    WriteLayer(w, LayerObject{}, false);
    cases.push_back({"layers", 9, w.bytes, w.bytes.size() - 4, 4});
  }
  {
    ByteWriter w;
    w.U32(0);
    cases.push_back({"feedback node sources", 17, w.bytes, 0, 4});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> fields = c.fields;
    for (std::size_t i = 0; i < c.width; ++i) fields[c.countAt + i] = 0xFF;
    const auto p = ParseObjects({{c.type, 9, fields}}, false);
    EXPECT_FALSE(p->ok);
    EXPECT_NE(p->error.find(fmt::format(": read past end at 0x{:X}", FirstObjectFields(*p) + c.countAt + c.width)),
              std::string::npos)
        << p->error;
  }
}

}  // namespace

/*
 * Tests how demo event packets are decoded: the 8-byte headers, the section encodings, the int,
 * float and string arrays, and the parameter table that functor events carry at the end of their
 * ints. Most tests describe events as EventSpec values, let EventPacketBytes serialise them, and
 * check what ReadDemoEventPacket gives back. The section layout and the damaged inputs are written
 * byte by byte instead, so that a mistake shared by the writer and the reader would still show.
 * The functor tests go through the Functor helper, which wraps a single event in a packet and
 * returns it decoded.
 */
#include "formats/demo/event_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/name_hash.h"
#include "support/anim/byte_writer.h"
#include "support/anim/event_block_writer.h"

namespace {

using hv::test::anim::ByteWriter;
using hv::test::anim::EventPacketBytes;
using hv::test::anim::EventSpec;
using hv::test::anim::FunctorInts;
using hv::test::anim::FunctorParamSpec;
using hv::test::anim::TailForm;

// ---------------------------------------------------------------------------
// Where the arrays start: written by hand, independently of the writer.

struct SectionByteCase {
  // The top two bits choose the encoding (0: 32-bit, 1: 16-bit, 2: 8-bit, 3: no data) and the low
  // six bits give the number of sections. 0x42 is therefore encoding 1 with two sections.
  std::uint8_t countByte;
  // This is 8 header bytes plus a start and an end per section, rounded up to a multiple of 4. For
  // 0x42 that is 8 + 2 * 2 * 2 = 16; for 0x83 it is 8 + 3 * 2 * 1 = 14, which becomes 16.
  std::size_t intsAt;  // offset from the block
  std::size_t sections;
};

class SectionByteTest : public testing::TestWithParam<SectionByteCase> {};

// The section bytes are left zero because only their size matters here: if the reader misjudged
// it, -77 and 0.5 would not be found at the expected places.
TEST_P(SectionByteTest, IntegersStartWhereThePartSays) {
  const SectionByteCase c = GetParam();
  ByteWriter w;
  // A non-zero block offset separates positions relative to the block from positions relative to
  // the buffer. With intsAt 16 the int sits at byte 20 of the buffer.
  w.Zeros(4);  // the block starts at 4
  w.U32(0x12345678);
  w.U8(c.countByte);
  w.U8(1);  // one int
  w.U8(1);  // one float
  w.U8(0);
  while (w.Tell() < 4 + c.intsAt) w.U8(0);
  w.I32(-77);
  // The floats follow the ints directly, so this value also checks that the reader steps over
  // exactly one 4-byte int.
  w.F32(0.5f);
  hv::DemoEvent e;
  ASSERT_TRUE(hv::DemoEvent::Read(w.bytes, 4, e));
  EXPECT_EQ(e.type, 0x12345678u);
  EXPECT_EQ(e.sections.size(), c.sections);
  // The size checks that precede an index are ASSERTs, since carrying on after a wrong size would
  // read outside the vector.
  ASSERT_EQ(e.ints.size(), 1u);
  EXPECT_EQ(e.ints[0], -77);
  ASSERT_EQ(e.floats.size(), 1u);
  EXPECT_EQ(e.floats[0], 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Offsets, SectionByteTest,
                         testing::Values(SectionByteCase{0x42, 16, 2},   // two 16-bit sections
                                         SectionByteCase{0x03, 32, 3},   // three 32-bit sections
                                         SectionByteCase{0xC5, 8, 5},    // five sections without data
                                         SectionByteCase{0x00, 8, 0},    // none
                                         SectionByteCase{0x01, 16, 1},   // one 32-bit section
                                         SectionByteCase{0x83, 16, 3},   // three 8-bit sections: 14 bytes, rounded up
                                         SectionByteCase{0x41, 12, 1},   // one 16-bit section
                                         SectionByteCase{0x3F, 512, 63}  // 63 32-bit sections
                                         ));

TEST(EventBlock, SectionValuesAndTheirFlags) {
  EventSpec wide;
  wide.type = hv::kEventDemoEnd;
  // In a non-negative 32-bit value, bit 30 is a flag and is removed from the number: 0x40000005
  // reads as 5 with the flag set. 0xC0000005 also has bit 30 set, but its sign bit makes it
  // negative, so it must come through whole.
  wide.sections = {{0x40000005, 0x00000007}, {static_cast<std::int32_t>(0xC0000005), -1}};
  EventSpec narrow;
  narrow.encoding = 1;
  // 300 does not fit in 8 bits and -2 needs its sign extended, so this pair catches both a wrong
  // width and an unsigned read.
  narrow.sections = {{-2, 300}};
  EventSpec tiny;
  tiny.encoding = 2;
  tiny.sections = {{-128, 127}};
  EventSpec none;
  none.encoding = 3;
  // Encoding 3 stores only the count. The reader must still produce four sections, each with -1
  // for start and end.
  none.sections.resize(4);

  const std::vector<std::uint8_t> bytes = EventPacketBytes(9, {wide, narrow, tiny, none});
  std::uint32_t id = 0;
  std::vector<hv::DemoEvent> events;
  ASSERT_TRUE(hv::ReadDemoEventPacket(bytes, 0, id, events));
  EXPECT_EQ(id, 9u);
  ASSERT_EQ(events.size(), 4u);

  const auto& s = events[0].sections;
  EXPECT_EQ(s[0].start, 5);
  EXPECT_TRUE(s[0].startFlag);
  EXPECT_EQ(s[0].end, 7);
  EXPECT_FALSE(s[0].endFlag);
  EXPECT_EQ(s[1].start, static_cast<std::int32_t>(0xC0000005));  // negative: kept, no flag
  EXPECT_FALSE(s[1].startFlag);
  EXPECT_EQ(s[1].end, -1);

  EXPECT_EQ(events[1].sections[0].start, -2);  // sign-extended
  EXPECT_EQ(events[1].sections[0].end, 300);
  EXPECT_EQ(events[2].sections[0].start, -128);
  EXPECT_EQ(events[2].sections[0].end, 127);
  ASSERT_EQ(events[3].sections.size(), 4u);
  for (const hv::DemoEventSection& x : events[3].sections) {
    EXPECT_EQ(x.start, -1);
    EXPECT_EQ(x.end, -1);
    EXPECT_FALSE(x.startFlag || x.endFlag);
  }
}

TEST(EventBlock, StringCodesKeepTheirLowFortyEightBits) {
  EventSpec e;
  // The first code has its top 16 bits set, which must be dropped. The second has bit 47 set, the
  // highest one kept, so sign extension from 48 bits would show up as a wrong value.
  e.codes = {0xFFFF123456789ABCull, 0x0000BA9876543210ull};
  std::uint32_t id;
  std::vector<hv::DemoEvent> events;
  ASSERT_TRUE(hv::ReadDemoEventPacket(EventPacketBytes(1, {e}), 0, id, events));
  EXPECT_EQ(events[0].strings, (std::vector<std::uint64_t>{0x123456789ABCull, 0xBA9876543210ull}));
}

TEST(EventBlock, HeaderMustFitAndArraysPastTheEndReadZero) {
  ByteWriter w;
  w.U32(5);
  w.U8(0);
  w.U8(3);  // three ints, none present
  w.U8(0);
  w.U8(0);
  hv::DemoEvent e;
  // One byte less than the 8-byte header is a failure, whereas arrays that run past the end are
  // not: they keep their declared length and are filled with zeros.
  EXPECT_FALSE(hv::DemoEvent::Read(std::span(w.bytes).first(7), 0, e));
  ASSERT_TRUE(hv::DemoEvent::Read(w.bytes, 0, e));
  EXPECT_EQ(e.ints, (std::vector<std::int32_t>{0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Functors

hv::DemoEvent Functor(std::vector<std::int32_t> ints, std::vector<float> floats = {},
                      std::vector<std::uint64_t> codes = {}) {
  EventSpec fixture;
  // The tests below expect the functor flag on events of this type.
  fixture.type = hv::kEventExecCommand;
  fixture.ints = std::move(ints);
  fixture.floats = std::move(floats);
  fixture.codes = std::move(codes);
  std::uint32_t id;
  std::vector<hv::DemoEvent> events;
  // EXPECT is used because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns an event. If no event was decoded, at(0) throws rather than reading out
  // of range.
  EXPECT_TRUE(hv::ReadDemoEventPacket(EventPacketBytes(1, {fixture}), 0, id, events));
  return events.at(0);
}

TEST(Functor, FourWordTailFromThePartsExample) {
  const std::int32_t c = static_cast<std::int32_t>(hv::HashName32("intensity"));
  // The tail is parsed from the back: 6 is the descriptor, 0x00020002 and 0x00010004 mark the
  // four-word form, and the high half of the latter gives one parameter. Two words per parameter
  // precede the tail, so 6 - 4 - 2 * 1 = 0 raw ints remain. In the pair, 0x00080003 splits into
  // data type 8 and value index 3.
  const hv::DemoEvent e = Functor({c, 0x00080003, 0x01000000, 0x00010004, 0x00020002, 6});
  EXPECT_TRUE(e.functor);
  ASSERT_TRUE(e.hasDescriptor);
  EXPECT_EQ(e.descriptor, 6u);
  EXPECT_EQ(e.rawIntCount, 0u);
  ASSERT_EQ(e.params.size(), 1u);
  EXPECT_EQ(e.params[0].code, static_cast<std::uint32_t>(c));
  EXPECT_EQ(e.params[0].dataType, 8);
  EXPECT_EQ(e.params[0].paramType, hv::kParamFloat);
  EXPECT_EQ(e.params[0].valueIndex, 3);
  EXPECT_EQ(e.params[0].components, 1u);
  EXPECT_FALSE(e.params[0].interpolated);
}

TEST(Functor, ThreeWordTailGivesTheSameParameter) {
  // Here the tail is three words and 0x00010005 holds the parameter count in its high half, so 5 -
  // 3 - 2 * 1 = 0 raw ints remain.
  const hv::DemoEvent e = Functor({99, 0x00080003, 0x00010005, 0x00010002, 6});
  ASSERT_TRUE(e.hasDescriptor);
  EXPECT_EQ(e.rawIntCount, 0u);
  ASSERT_EQ(e.params.size(), 1u);
  EXPECT_EQ(e.params[0].code, 99u);
  EXPECT_EQ(e.params[0].dataType, 8);
  EXPECT_EQ(e.params[0].valueIndex, 3);
  // Low word 3 is accepted in place of 5.
  EXPECT_EQ(Functor({99, 0x00080003, 0x00010003, 0x00010002, 6}).params.size(), 1u);
}

TEST(Functor, TailFormsOfTheWriter) {
  const std::vector<FunctorParamSpec> params = {{0xA1, 4, 0}, {0xB2, 8, 1}, {0xC3, 14, 2}};
  struct Row {
    TailForm form;
    std::uint32_t interpolated;
    std::size_t paramCount;
    std::int32_t length;
  };
  // Only the four-word form yields an interpolated count here, and only the five-word form yields
  // a length; the others report -1 for it.
  for (const Row& r : {Row{TailForm::kTwo, 0, 0, -1}, Row{TailForm::kThree, 0, 3, -1},
                       Row{TailForm::kFour, 2, 3, -1}, Row{TailForm::kFive, 0, 3, 1234}}) {
    const hv::DemoEvent e = Functor(FunctorInts({10, 20}, params, r.form, r.interpolated, 77, 1234));
    ASSERT_TRUE(e.hasDescriptor) << static_cast<int>(r.form);
    EXPECT_EQ(e.params.size(), r.paramCount) << static_cast<int>(r.form);
    EXPECT_EQ(e.length, r.length) << static_cast<int>(r.form);
    EXPECT_EQ(e.interpolatedCount, r.interpolated);
    // The two-word form declares no parameters, so the three pairs written before it stay in the
    // raw range: 2 + 3 * 2 = 8.
    EXPECT_EQ(e.rawIntCount, r.form == TailForm::kTwo ? 2u + 6u : 2u);
    if (r.form == TailForm::kFour) {
      EXPECT_EQ(e.extraWord, 77u);
      // The interpolated count applies to the leading parameters in order, so a count of 2 marks
      // the first two and leaves the third.
      EXPECT_TRUE(e.params[0].interpolated);
      EXPECT_TRUE(e.params[1].interpolated);
      EXPECT_FALSE(e.params[2].interpolated);
    }
    if (r.form == TailForm::kFive) {
      EXPECT_EQ(e.descriptor >> 16, 2u);  // flag bit 17
    }
  }
}

TEST(Functor, TailsThatDoNotParseLeaveNoParameters) {
  // Words are counted from the end in these rows. The last row asks for 100 pairs, which would
  // start at 4 - 3 - 2 * 100 = -199.
  const std::vector<std::vector<std::int32_t>> bad = {
      {6},                                    // n < 2
      {1, 0x00020002, 5},                     // last word's low half is not 6
      {1, 0x00020003, 6},                     // second word's low half not 2
      {1, 0x00010007, 0x00010002, 6},         // three-word form with low word 7
      {1, 0x02000000, 0x00010004, 0x00020002, 6},  // four-word form without top byte 1
      {1, 0x01000000, 0x00010004, 0x00030002, 6},  // second word's high half 3
      {0x00010004, 0x00020006},               // five-word flag with n < 5
      {9, 9, 9, 0x00050000, 0, 0, 3, 0x00020006},  // five-word form, second word not 4
      {1, 0x00640005, 0x00010002, 6},              // 100 parameters: first index negative
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    const hv::DemoEvent e = Functor(bad[i]);
    EXPECT_TRUE(e.functor) << i;
    EXPECT_FALSE(e.hasDescriptor) << i;
    EXPECT_TRUE(e.params.empty()) << i;
    // After a failed parse all ints count as raw, and the descriptor still holds the last word, so
    // callers have to test hasDescriptor rather than the descriptor's value.
    EXPECT_EQ(e.rawIntCount, bad[i].size()) << i;
    EXPECT_EQ(e.descriptor, static_cast<std::uint32_t>(bad[i].back())) << i;
  }
  const hv::DemoEvent empty = Functor({});
  EXPECT_TRUE(empty.functor);
  EXPECT_EQ(empty.descriptor, 0u);
}

TEST(Functor, CodesFromTheStringArray) {
  // Positions count from the end: with six codes, the fifth from last is 2, the functor code is
  // the second from last, 5, and the last is 6. With only four codes the fields checked below stay
  // 0, even though a last code exists.
  const hv::DemoEvent e = Functor({}, {}, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(e.fifthFromLastCode, 2u);
  EXPECT_EQ(e.functorCode, 5u);
  EXPECT_EQ(e.lastCode, 6u);
  const hv::DemoEvent few = Functor({}, {}, {1, 2, 3, 4});
  EXPECT_EQ(few.functorCode, 0u);
  EXPECT_EQ(few.lastCode, 0u);
}

TEST(Functor, ParameterTypeTable) {
  struct Row {
    std::uint16_t dataType;
    std::uint8_t type;
    std::uint32_t components;
  };
  // The upper bits cannot simply be masked off: 526 (14 + 512) maps like 14, but 528 (16 + 512)
  // gets type 6 where 16 gets 5. Values such as 0, 7 and 0x400 fall back to type 9 with one
  // component.
  for (const Row& r : {Row{4, 0, 1}, Row{5, 0, 1}, Row{10, 1, 1}, Row{8, 2, 1}, Row{11, 3, 1}, Row{22, 3, 1},
                       Row{14, 4, 3}, Row{526, 4, 3}, Row{1038, 4, 3}, Row{15, 5, 4}, Row{16, 5, 4}, Row{528, 6, 4},
                       Row{19, 7, 4}, Row{20, 8, 1}, Row{0, 9, 1}, Row{7, 9, 1}, Row{0x400, 9, 1}}) {
    std::uint8_t type;
    std::uint32_t components;
    hv::DemoParamTypeOf(r.dataType, type, components);
    EXPECT_EQ(type, r.type) << r.dataType;
    EXPECT_EQ(components, r.components) << r.dataType;
  }
}

TEST(Functor, TypedAccessors) {
  const std::vector<FunctorParamSpec> params = {
      {0xF1, 8, 0},   // float, interpolated: values 0 and 1
      {0xF2, 8, 2},   // float, not interpolated
      {0x11, 4, 0},   // int at 0
      {0x12, 10, 1},  // bool at 1
      {0x13, 4, 40},  // int index at the raw count
      {0xC1, 11, 1},  // code
      {0x31, 14, 3},  // three floats at 3
      {0x41, 16, 5},  // four floats at 5, the last past the array
  };
  // 2 raw ints, then the pairs and a four-word tail with one interpolated.
  const std::vector<std::int32_t> ints = FunctorInts({-5, 1}, params, TailForm::kFour, 1);
  const hv::DemoEvent e = Functor(ints, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f}, {100, 200});
  ASSERT_EQ(e.params.size(), params.size());
  ASSERT_EQ(e.rawIntCount, 2u);

  EXPECT_EQ(e.GetFloat(0xF1, -1.0f), 1.0f);
  // The second set of values follows the first, so the index becomes 0 + 1 component = 1, which
  // holds 2.0.
  EXPECT_EQ(e.GetFloat(0xF1, -1.0f, true), 2.0f);   // interpolated: second set
  EXPECT_EQ(e.GetFloat(0xF2, -1.0f, true), 3.0f);   // not interpolated: first value
  EXPECT_EQ(e.GetFloat(0x11, -1.0f), -1.0f);        // wrong type
  EXPECT_EQ(e.GetFloat(0x999, -1.0f), -1.0f);       // missing

  EXPECT_EQ(e.GetInt(0x11, 9), -5);
  // GetInt also accepts the bool type, and GetBool reads the same raw int.
  EXPECT_EQ(e.GetInt(0x12, 9), 1);
  EXPECT_EQ(e.GetInt(0x13, 9), 9);                  // index at/above the raw count
  EXPECT_EQ(e.GetInt(0xF1, 9), 9);
  EXPECT_TRUE(e.GetBool(0x12, false));
  EXPECT_FALSE(e.GetBool(0x13, false));
  EXPECT_TRUE(e.GetBool(0x13, true));               // default through GetInt
  EXPECT_TRUE(e.GetBool(0x999, true));

  EXPECT_EQ(e.GetU64(0xC1, 7), 200u);
  EXPECT_EQ(e.GetU64(0x11, 7), 7u);

  // Components are filled one by one and the rest keep the default: three floats from index 3 give
  // 4, 5, 6 and leave w at -1. The same applies when the array ends early, as in the next check.
  EXPECT_EQ(e.GetVector(0x31, glm::vec4(-1.0f)), glm::vec4(4, 5, 6, -1));
  EXPECT_EQ(e.GetVector(0x41, glm::vec4(-1.0f)), glm::vec4(6, 7, 8, -1));  // index 8 outside
  EXPECT_EQ(e.GetVector(0xF1, glm::vec4(-1.0f), true), glm::vec4(2, -1, -1, -1));
  EXPECT_EQ(e.GetVector(0xC1, glm::vec4(-1.0f)), glm::vec4(-1.0f));
  EXPECT_EQ(e.FindParam(0x999), nullptr);
}

// ---------------------------------------------------------------------------
// Packets

TEST(EventPacket, HeaderMustFit) {
  // A packet without events is just its header: the id in 4 bytes, the event count in 2 and 2 more
  // bytes, with the offset table starting at byte 8.
  const std::vector<std::uint8_t> bytes = EventPacketBytes(3, {});
  std::uint32_t id = 0;
  std::vector<hv::DemoEvent> events;
  EXPECT_FALSE(hv::ReadDemoEventPacket(std::span(bytes).first(7), 0, id, events));
  EXPECT_TRUE(hv::ReadDemoEventPacket(bytes, 0, id, events));
  EXPECT_EQ(id, 3u);
  EXPECT_TRUE(events.empty());
}

TEST(EventPacket, BlocksOutsideAndOffsetsPastTheTableAreSkipped) {
  EventSpec a;
  a.type = hv::kEventCreateCamera;
  std::vector<std::uint8_t> bytes = EventPacketBytes(1, {a, a});
  // The second offset points past the end: that block is skipped.
  const std::uint32_t far = 1000;
  // The table starts at byte 8 with 4 bytes per entry, so byte 12 is the second offset. A bad
  // offset costs only its own event, and the call still succeeds.
  std::memcpy(bytes.data() + 12, &far, 4);
  std::uint32_t id;
  std::vector<hv::DemoEvent> events;
  ASSERT_TRUE(hv::ReadDemoEventPacket(bytes, 0, id, events));
  EXPECT_EQ(events.size(), 1u);
  // A count larger than the offset table: only the offsets present are read.
  const std::uint16_t many = 60000;
  std::memcpy(bytes.data() + 4, &many, 2);
  // Clearing first makes the size below depend on this call alone.
  events.clear();
  ASSERT_TRUE(hv::ReadDemoEventPacket(bytes, 0, id, events));
  // With the inflated count, the words of the blocks are themselves taken as offsets, so the exact
  // number of events is not fixed. The bound is the number of 4-byte entries that fit after the
  // 8-byte header.
  EXPECT_LE(events.size(), (bytes.size() - 8) / 4);
}

TEST(EventPacket, BlocksThatShareBytesCannotFloodMemory) {
  // 65535 offsets to one block with 255 of each array: about 5 KiB per event.
  EventSpec big;
  big.ints.resize(255);
  big.floats.resize(255);
  big.codes.resize(255);
  ByteWriter w;
  w.U32(1);
  w.U16(65535);
  w.U16(0);
  const std::size_t table = w.Tell();
  w.Zeros(4 * 65535);
  const std::size_t block = hv::test::anim::WriteEventBlock(w, big);
  // The offsets are patched in afterwards because the block's position is known only once it has
  // been written behind the table.
  for (std::size_t i = 0; i < 65535; ++i) w.PatchU32(table + 4 * i, static_cast<std::uint32_t>(block));
  std::uint32_t id;
  std::vector<hv::DemoEvent> events;
  // Each event expands to 255 * (4 + 4 + 8) = 4080 bytes of array data, so 65535 of them would
  // need about 267 MB from a packet of roughly 266 KB. The reader has to give up with false, and
  // the events decoded up to that point stay in the vector.
  EXPECT_FALSE(hv::ReadDemoEventPacket(w.bytes, 0, id, events));
  // The limits are loose on purpose: they require that some events are read before the stop
  // without fixing the exact budget.
  EXPECT_GT(events.size(), 10u);
  EXPECT_LT(events.size(), 2000u);
}

TEST(EventNames, TheTwelveCodesAreTheirNamesHashes) {
  for (const char* name : {"ExecCommand", "DemoStart", "DemoEnd", "ClipEnd", "CreateCamera", "DeleteCamera",
                           "CreateModel", "DeleteModel", "CreateLocator", "DeleteLocator", "VisibleModel",
                           "VisibleMesh"})
    EXPECT_EQ(hv::DemoEventName(hv::HashName32(name)), name);
  // The literal values pin the hash itself; a round trip through HashName32 alone could still pass
  // if the function and the constants changed together.
  EXPECT_EQ(hv::kEventExecCommand, 0x2379C011u);
  EXPECT_EQ(hv::kEventDemoEnd, 0xD2A6999Au);
  EXPECT_EQ(hv::kEventCreateCamera, 0x7F4D8E71u);
  // A hash that matches no known event gives an empty name rather than an error.
  EXPECT_EQ(hv::DemoEventName(hv::HashName32("Unknown")), "");
}

}  // namespace

// Hierarchy objects inside whole banks: every type id written, read and
// written again to the same bytes; the framing of object errors with the
// type's name and id; the types that build nothing; and the node parameters
// and children that the audio engine asks of each type.
#include "audio/banks/hirc_objects.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "block_reading.h"
#include "support/audio/bank_writer.h"
#include "support/audio/hirc_fixtures.h"
#include "support/audio/hirc_writer.h"

namespace {

using namespace hv::audio;
using hv::test::audio::FirstObjectFields;
using hv::test::audio::FullObject;
using hv::test::audio::HircEntry;
using hv::test::audio::ObjectEntry;
using hv::test::audio::ParseObjects;

// The names the format gives the type ids 1 to 20, and whether their objects
// carry the extra feedback fields.
struct TypeRow {
  std::uint8_t type;
  const char* name;
  bool feedback;
};
constexpr TypeRow kTypes[] = {
    {1, "State", false},           {2, "Sound", true},         {3, "Action", false},
    {4, "Event", false},           {5, "RanSeqCntr", true},    {6, "SwitchCntr", true},
    {7, "ActorMixer", true},       {8, "Bus", true},           {9, "LayerCntr", true},
    {10, "MusicSegment", true},    {11, "MusicTrack", true},   {12, "MusicSwitchCntr", true},
    {13, "MusicRanSeqCntr", true}, {14, "Attenuation", false}, {15, "DialogueEvent", false},
    {16, "FeedbackBus", true},     {17, "FeedbackNode", true}, {18, "FxShareSet", false},
    {19, "FxCustom", false},       {20, "AuxBus", true},
};

TEST(HircObjects, EveryTypeReadsBackFieldForField) {
  for (const TypeRow& row : kTypes) {
    for (bool feedback : {false, true}) {
      SCOPED_TRACE(fmt::format("{} feedback {}", row.name, feedback));
      const auto written = FullObject(row.type, 1000 + row.type);
      ASSERT_NE(written, nullptr);
      const HircEntry entry = ObjectEntry(*written, feedback);
      const auto p = ParseObjects({entry}, feedback);
      ASSERT_TRUE(p->ok) << p->error;
      ASSERT_EQ(p->bank.objects.size(), 1u);
      const HircObject& read = *p->bank.objects[0];
      EXPECT_EQ(read.type, row.type);
      EXPECT_EQ(read.id, 1000u + row.type);
      // Writing the record read gives the same bytes: every field came back.
      EXPECT_EQ(ObjectEntry(read, feedback).fields, entry.fields);
      // The feedback flag reaches the node parameters of every type that has them.
      if (const NodeBaseParams* node = NodeParamsOf(&read)) {
        EXPECT_TRUE(row.feedback);
        EXPECT_EQ(node->feedbackBusId, feedback ? 0xFEEDu : 0u);
      }
    }
  }
}

TEST(HircObjects, FeedbackFieldsAreReadOnlyByTheTypesThatCarryThem) {
  // A body written without the feedback fields, read from a bank that has
  // them: the types without such fields read it whole, the others run out.
  for (const TypeRow& row : kTypes) {
    if (row.type == 12) continue;  // the music switch takes whatever follows its rules
    SCOPED_TRACE(row.name);
    const auto written = FullObject(row.type, 7);
    const auto p = ParseObjects({ObjectEntry(*written, false)}, true);
    EXPECT_EQ(p->ok, !row.feedback) << p->error;
  }
}

TEST(HircObjects, EmptyBodiesFailWithTheTypeNameAndId) {
  for (const TypeRow& row : kTypes) {
    SCOPED_TRACE(row.name);
    const auto p = ParseObjects({HircEntry{row.type, 4242, {}}}, false);
    EXPECT_FALSE(p->ok);
    // The first field read is past the end.
    EXPECT_EQ(p->error, fmt::format("snd: {} 4242: read past end at 0x{:X}", row.name, FirstObjectFields(*p)));
  }
}

TEST(HircObjects, ShortAndLongBodies) {
  const auto sound = FullObject(2, 77);
  HircEntry entry = ObjectEntry(*sound, false);

  HircEntry cut = entry;
  cut.fields.pop_back();  // inside the last field, the u16 point count of the last binding
  auto p = ParseObjects({cut}, false);
  const std::size_t end = FirstObjectFields(*p) + cut.fields.size();
  EXPECT_EQ(p->error, fmt::format("snd: Sound 77: read past end at 0x{:X}", end - 1));

  HircEntry spare = entry;
  spare.fields.insert(spare.fields.end(), {0, 0});
  p = ParseObjects({spare}, false);
  EXPECT_FALSE(p->ok);
  EXPECT_EQ(p->error, "snd: Sound 77: 2 bytes left unparsed");
}

TEST(HircObjects, MusicSwitchTakesAnyTrailingData) {
  const auto next = FullObject(4, 2);
  for (std::size_t tail : {0u, 1u, 3u, 100u}) {
    SCOPED_TRACE(tail);
    HircEntry entry = ObjectEntry(*FullObject(12, 1), false);
    entry.fields.insert(entry.fields.end(), tail, 0xA5);
    const auto p = ParseObjects({entry, ObjectEntry(*next, false)}, false);
    ASSERT_TRUE(p->ok) << p->error;
    ASSERT_EQ(p->bank.objects.size(), 2u);
    const auto* sw = dynamic_cast<const MusicSwitchObject*>(p->bank.objects[0].get());
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->rules.size(), 2u);
    EXPECT_EQ(p->bank.objects[1]->id, 2u);
  }
}

TEST(HircObjects, TypesWithoutARecordAreSkippedAndTheNextObjectsRead) {
  const std::vector<std::uint8_t> junk = {1, 2, 3, 4, 5, 6, 7};
  const auto p = ParseObjects({HircEntry{0, 10, junk}, ObjectEntry(*FullObject(1, 11), false), HircEntry{42, 12, {}},
                               HircEntry{21, 13, junk}, ObjectEntry(*FullObject(4, 14), false)},
                              false);
  ASSERT_TRUE(p->ok) << p->error;
  ASSERT_EQ(p->bank.objects.size(), 2u);
  EXPECT_EQ(p->bank.objects[0]->id, 11u);
  EXPECT_EQ(p->bank.objects[0]->type, 1);
  EXPECT_EQ(p->bank.objects[1]->id, 14u);
  EXPECT_EQ(p->bank.objects[1]->type, 4);
}

TEST(HircObjects, NodeParamsAndChildrenByType) {
  // The children of the full records: containers and music heads.
  const std::vector<std::uint32_t> music = {0xC1, 0xC2, 0xC3};
  struct Row {
    std::uint8_t type;
    bool node;
    std::optional<std::vector<std::uint32_t>> children;
  };
  const Row rows[] = {
      {1, false, {}},
      {2, true, {}},
      {3, false, {}},
      {4, false, {}},
      {5, true, {{0x11, 0x12}}},
      {6, true, {{0x21, 0x22}}},
      {7, true, {{0x31, 0x32, 0x33}}},
      {8, false, {}},
      {9, true, {{0x41, 0x42}}},
      {10, true, music},
      {11, true, {}},
      {12, true, music},
      {13, true, music},
      {14, false, {}},
      {15, false, {}},
      {16, false, {}},
      {17, true, {}},
      {18, false, {}},
      {19, false, {}},
      {20, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.type));
    const auto object = FullObject(row.type, 5);
    const NodeBaseParams* node = NodeParamsOf(object.get());
    EXPECT_EQ(node != nullptr, row.node);
    if (node) {
      EXPECT_EQ(node->parentId, 0xA11u);
    }
    const std::vector<std::uint32_t>* children = ChildrenOf(object.get());
    ASSERT_EQ(children != nullptr, row.children.has_value());
    if (children) {
      EXPECT_EQ(*children, *row.children);
    }
  }
  EXPECT_EQ(NodeParamsOf(nullptr), nullptr);
  EXPECT_EQ(ChildrenOf(nullptr), nullptr);
  // A record that is not the one of its type id answers nothing.
  StateObject notASound;
  notASound.type = 2;
  EXPECT_EQ(NodeParamsOf(&notASound), nullptr);
  notASound.type = 7;
  EXPECT_EQ(ChildrenOf(&notASound), nullptr);
}

}  // namespace

// The demo index, the stream loader and Play's loading, over a file system
// whose files come from our writers and whose reads the tests count.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "formats/demo/demo_stream.h"
#include "formats/entity/zelk2.h"
#include "game/cutscenes/demo_player.h"
#include "game/stages/stage.h"
#include "support/anim/file_writers.h"
#include "support/common/log_capture.h"
#include "support/formats/demo_data_writer.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace hv::test {
namespace {

using game::DemoInfo;
using game::DemoPlayer;
using game::Stage;

// The loader's localised variant differs from the plain path only by a "#Eng" folder in front of
// the file name, so the two constants must change together.
constexpr char kStream[] = "/Assets/qorv/demo/p01/p01_010.demo";
constexpr char kLocalStream[] = "/Assets/qorv/demo/p01/#Eng/p01_010.demo";

// A stage of one entity file holding `demos` and a plain named entity.
std::unique_ptr<Stage> MakeStage(std::uint32_t id, const std::vector<DemoDataDesc>& demos) {
  Zelk2Writer w;
  w.AddEntity("Locator", 0x10).staticProperties.push_back(w.Strings("name", {fmt::format("stage{}|door", id)}));
  std::uint64_t next = 0x100;
  // Each record starts 0x10 past the value AddDemoData returned for the one before it. Counting
  // from 0x100 keeps the records clear of the locator at 0x10.
  for (const DemoDataDesc& d : demos) next = AddDemoData(w, next, d) + 0x10;
  auto data = std::make_shared<zelk2::DataSetFile>();
  EXPECT_TRUE(data->Load("stage.zelk2", w.Write().bytes));
  auto content = std::make_unique<game::StageContent>();
  content->dataSet = std::move(data);
  auto stage = std::make_unique<Stage>();
  stage->id = id;
  stage->contents.push_back(std::move(content));
  return stage;
}

// Tests put files into `files`, and the player reads them through `vfs`. No stage is indexed at
// the start, so a test either calls IndexStageDemos or builds a bare record with Info().
class DemoIndexTest : public testing::Test {
 protected:
  // The member initialisers have run by the time this body does, so `files` already exists
  // although it is declared further down.
  DemoIndexTest() { vfs.SetOverrides(files); }

  // Makes a record that bypasses the index, for calling LoadStream directly. The length of 77
  // differs from the frame counts of the written streams, so a log line shows which number came
  // from the record and which from the stream.
  std::shared_ptr<DemoInfo> Info(const std::string& streamPath) {
    auto info = std::make_shared<DemoInfo>();
    info->demoId = "p01_010";
    info->streamPath = streamPath;
    info->length = 77;
    return info;
  }

  std::shared_ptr<FakeOverrides> files = std::make_shared<FakeOverrides>();
  Vfs vfs;
  // Must stay below `vfs`: the player keeps to that address, and members are destroyed in reverse
  // order, so the player goes first.
  DemoPlayer player{nullptr, &vfs, nullptr};
};

// Both stages carry the id "p01_010". Indexing the second replaces the first one's record, and
// forgetting goes by the owner stored in the record rather than by the id.
TEST_F(DemoIndexTest, StagesIndexTheirDemoDataAndForgetOnlyTheirOwn) {
  DemoDataDesc demo{.entityName = "stage|demo", .demoId = "p01_010", .streamPath = kStream};
  demo.modelFiles = {{"Hero", "/Assets/hero.fmdl"}};
  demo.setupLights = {{"Lamp", "point"}};
  demo.fileParams = {{"fxKey", "/Assets/fx/a.vfx"}};
  // Only the class name sets this entity apart from a real record, so the lookup of "p01_999"
  // below shows that the index goes by class.
  DemoDataDesc lookalike{.className = "DemoDataX", .demoId = "p01_999"};
  const auto first = MakeStage(1, {demo, lookalike});
  // The first stage is already written, so only the second one gets this path. It is what shows
  // which record won.
  demo.streamPath = "/Assets/qorv/demo/p01/later.demo";
  const auto second = MakeStage(2, {demo});

  player.IndexStageDemos(*first);
  EXPECT_EQ(player.NameOfHash(HashName48("stage1|door")), "stage1|door");
  EXPECT_EQ(player.NameOfHash(HashName48("stage|demo")), "stage|demo");
  EXPECT_EQ(player.NameOfHash(HashName48("Play")), "Play");  // built in
  EXPECT_EQ(player.FindDemoInfo("p01_999"), nullptr);
  ASSERT_NE(player.FindDemoInfo("p01_010"), nullptr);
  EXPECT_EQ(player.FindDemoInfo("p01_010")->ownerValue, 1);
  EXPECT_EQ(player.demoNames.at(HashName48("Hero")), "Hero");
  EXPECT_EQ(player.demoNames.at(HashName48("Lamp")), "Lamp");
  // A file parameter registers its path under the hash of its key, while models and lights
  // register their own names.
  EXPECT_EQ(player.demoNames.at(HashName48("fxKey")), "/Assets/fx/a.vfx");
  // The reader keeps a light's type as written: "point" is not "Point".
  EXPECT_EQ(player.FindDemoInfo("p01_010")->setupLights.at("Lamp"), "point");

  player.IndexStageDemos(*second);
  ASSERT_NE(player.FindDemoInfo("p01_010"), nullptr);
  EXPECT_EQ(player.FindDemoInfo("p01_010")->streamPath, "/Assets/qorv/demo/p01/later.demo");
  // The record now has owner 2, so forgetting stage 1 must leave it. Dropping it by id here would
  // lose the demo of a stage that is still loaded.
  player.ForgetStage(*first);
  ASSERT_NE(player.FindDemoInfo("p01_010"), nullptr);
  EXPECT_EQ(player.FindDemoInfo("p01_010")->ownerValue, 2);
  player.ForgetStage(*second);
  EXPECT_EQ(player.FindDemoInfo("p01_010"), nullptr);
}

// The entity sets nothing but its id, so the values below are what a record has when its DemoData
// leaves a property out.
TEST_F(DemoIndexTest, DefaultsOfASparseDemoData) {
  const auto stage = MakeStage(3, {DemoDataDesc{.demoId = "bare"}});
  player.IndexStageDemos(*stage);
  const DemoInfo* info = player.FindDemoInfo("bare");
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->onMemory);
  EXPECT_EQ(info->cameraStartParam, 13.0f);
  EXPECT_EQ(info->cameraParam, 13.0f);
  // glm::quat takes w first, so this is the identity rotation.
  EXPECT_EQ(info->transformRotation, glm::quat(1, 0, 0, 0));
  EXPECT_EQ(info->transformTranslation, glm::vec3(0.0f));
  // A null stream together with a clear streamFailed means that no load was tried. Indexing alone
  // must leave a record in this state, because LoadStream sets one or the other.
  EXPECT_EQ(info->stream, nullptr);
  EXPECT_FALSE(info->streamFailed);
}

// The index and the running demo share the record. ForgetStage gives up the index's share only, so
// the demo can go on reading its info after its stage is gone.
TEST_F(DemoIndexTest, AForgottenRecordStaysAliveWhileARunningDemoHoldsIt) {
  const auto stage = MakeStage(4, {DemoDataDesc{.demoId = "held", .length = 120}});
  player.IndexStageDemos(*stage);
  ASSERT_TRUE(player.Play("held"));
  player.ForgetStage(*stage);
  EXPECT_EQ(player.FindDemoInfo("held"), nullptr);
  const game::RunningDemo* record = player.FindRecord("held");
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->info, nullptr);
  EXPECT_EQ(record->info->demoId, "held");  // read after the index let go
  EXPECT_EQ(record->info->length, 120);
}

// IndexDemo adds one named demo from a pack without a stage object; the number passed in becomes
// the record's owner.
TEST_F(DemoIndexTest, IndexDemoFromAPack) {
  constexpr char kPack[] = "/Assets/qorv/level/street/street.fpk";
  Zelk2Writer w;
  AddDemoData(w, 0x100, DemoDataDesc{.demoId = "other"});
  AddDemoData(w, 0x200, DemoDataDesc{.demoId = "s01_010", .streamPath = kStream});
  FpkWriter fpkd("fpd");
  // A file that is no entity file comes first in the pack, so the search has to get past it to
  // reach the record.
  fpkd.Add("/Assets/qorv/level/street/readme.txt", ToBytes("not an entity file"));
  fpkd.Add("/Assets/qorv/level/street/street.zelk2", w.Write().bytes);
  // The entity files sit in the companion whose name has a "d" added: the caller asks for
  // street.fpk and street.fpkd is read.
  files->Set(std::string(kPack) + "d", fpkd.Build());

  LogCapture log;
  EXPECT_FALSE(player.IndexDemo("/Assets/none.fpk", "s01_010", 5));
  EXPECT_TRUE(log.Contains("demo: /Assets/none.fpk for s01_010 not readable"));
  // The pack opens this time but lacks the id, which gives a different message from an unreadable
  // pack.
  EXPECT_FALSE(player.IndexDemo(kPack, "s01_missing", 5));
  EXPECT_TRUE(log.Contains("demo: s01_missing not found in /Assets/qorv/level/street/street.fpk"));
  EXPECT_EQ(player.FindDemoInfo("other"), nullptr);  // only the name asked for is kept

  ASSERT_TRUE(player.IndexDemo(kPack, "s01_010", 5));
  EXPECT_TRUE(log.Contains(
      "demo: s01_010 indexed from /Assets/qorv/level/street/street.fpk (/Assets/qorv/level/street/street.zelk2) "
      "for stage 5"));
  ASSERT_NE(player.FindDemoInfo("s01_010"), nullptr);
  EXPECT_EQ(player.FindDemoInfo("s01_010")->ownerValue, 5);

  // A known id succeeds before the pack path matters, so even a path that failed above returns
  // true. The owner stays 5 although 6 is passed.
  const int asked = files->Asked();
  EXPECT_TRUE(player.IndexDemo("/Assets/none.fpk", "s01_010", 6));  // known: nothing read
  EXPECT_EQ(files->Asked(), asked);
  EXPECT_EQ(player.FindDemoInfo("s01_010")->ownerValue, 5);
}

// The fallback is lower-case hex without padding to the 48 bits of a name hash, so zero gives
// "0x0" rather than an empty text.
TEST_F(DemoIndexTest, NameOfAnUnregisteredHashIsItsHexText) {
  EXPECT_EQ(player.NameOfHash(0x1234abcdull), "0x1234abcd");
  EXPECT_EQ(player.NameOfHash(0), "0x0");
}

// Each row gets its own files, Vfs and player, so neither read counts nor loaded streams carry
// over from one row to the next.
TEST_F(DemoIndexTest, StreamPathsAndTheLocalisedFolder) {
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> present;
    std::string read;  // the file the log names; empty: none found
  };
  // In the "no folder" row a file does exist at "#Eng/p01_010.demo", yet the plain one is read: a
  // path without a slash gets no localised lookup.
  const Case cases[] = {
      {"localised first", kStream, {kStream, kLocalStream}, kLocalStream},
      {"plain without a localised file", kStream, {kStream}, kStream},
      {"no folder", "p01_010.demo", {"p01_010.demo", "#Eng/p01_010.demo"}, "p01_010.demo"},
      {"missing", kStream, {}, ""},
  };
  const std::vector<std::uint8_t> bytes = anim::WriteSmallDemoStream(90, {});
  for (const Case& c : cases) {
    auto overrides = std::make_shared<FakeOverrides>();
    for (const std::string& p : c.present) overrides->Set(p, bytes);
    Vfs fs;
    fs.SetOverrides(overrides);
    DemoPlayer demos(nullptr, &fs, nullptr);
    const std::shared_ptr<DemoInfo> info = Info(c.path);
    LogCapture log;
    // The result is also left in the record, as info->stream on success or as streamFailed on
    // failure. That is what the second call below relies on.
    const std::shared_ptr<DemoStream> stream = demos.LoadStream(*info);
    if (c.read.empty()) {
      EXPECT_EQ(stream, nullptr) << c.name;
      EXPECT_TRUE(info->streamFailed) << c.name;
      EXPECT_EQ(log.LinesStartingWith("demo: stream"),
                std::vector<std::string>{fmt::format("demo: stream {} not found", c.path)})
          << c.name;
    } else {
      ASSERT_NE(stream, nullptr) << c.name;
      EXPECT_EQ(info->stream, stream) << c.name;
      EXPECT_TRUE(log.Contains(fmt::format("demo: p01_010 stream {} (90 frames, DemoData 77,", c.read))) << c.name;
    }
    // Loaded or failed, a second call reads nothing.
    const int asked = overrides->Asked();
    // In the "missing" row `stream` is null, so this also checks that the failure is repeated
    // without another search.
    EXPECT_EQ(demos.LoadStream(*info), stream) << c.name;
    EXPECT_EQ(overrides->Asked(), asked) << c.name;
  }
}

// This file is found but does not parse, unlike the missing one above. Both kinds of failure have
// to stick, or each further call would read the file again.
TEST_F(DemoIndexTest, AMalformedStreamIsNotReadAgain) {
  files->Set(kStream, ToBytes("DEMO but nothing else"));
  const std::shared_ptr<DemoInfo> info = Info(kStream);
  LogCapture log;
  EXPECT_EQ(player.LoadStream(*info), nullptr);
  EXPECT_TRUE(info->streamFailed);
  const std::vector<std::string> lines = log.LinesStartingWith("demo: stream");
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(lines[0].rfind(fmt::format("demo: stream {} unreadable: ", kStream), 0), 0u) << lines[0];
  // Requires some reason after the colon without fixing its wording, which belongs to the stream
  // reader.
  EXPECT_GT(lines[0].size(), std::string("demo: stream  unreadable: ").size() + std::string(kStream).size());
  const int reads = files->AskedFor(kStream);
  EXPECT_EQ(player.LoadStream(*info), nullptr);
  EXPECT_EQ(files->AskedFor(kStream), reads);
}

TEST_F(DemoIndexTest, TheStreamLineListsMessagesAndTheSound) {
  // Only this name is registered, so the message "Unnamed" has to appear as its hash.
  player.eventNames[HashName48("OpenDoor")] = "OpenDoor";
  struct Case {
    const char* name;
    std::vector<anim::EventSpec> events;
    std::vector<std::uint8_t> audio;
    // The end of the log line, from the event count on. One given event makes "2 events" and none
    // makes "1 events", because the written stream adds its end event.
    std::string tail;
  };
  // The end event counts as an event.
  const Case cases[] = {
      {"no messages, no sound", {anim::CreateModelEvent(0, "Hero", true)}, {}, "2 events), messages: none"},
      {"two messages",
       {anim::MessageFunctorEvent(12, "OpenDoor"), anim::MessageFunctorEvent(40, "Unnamed")},
       {},
       fmt::format("3 events), messages: OpenDoor@12 {:#x}@40", HashName48("Unnamed"))},
      {"with sound", {}, std::vector<std::uint8_t>(300, 7), "1 events, 300 byte sound stream), messages: none"},
  };
  for (const Case& c : cases) {
    // The same path is overwritten in each round. The fresh record below holds no stream yet, so
    // the one player reads the new bytes.
    files->Set(kStream, anim::WriteSmallDemoStream(60, c.events, {"Hero"}, c.audio));
    const std::shared_ptr<DemoInfo> info = Info(kStream);
    LogCapture log;
    ASSERT_NE(player.LoadStream(*info), nullptr) << c.name;
    const std::vector<std::string> lines = log.LinesStartingWith("demo: p01_010 stream");
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0],
              fmt::format("demo: p01_010 stream {} (60 frames, DemoData 77, 1 actors, 1 tracks, {}", kStream, c.tail))
        << c.name;
  }
}

// Before Play there is no running demo to move, so SetTransform stores the placement by name in
// pendingPlacements and Play takes it out again.
TEST_F(DemoIndexTest, APlacementBeforeTheFirstPlayIsKeptForIt) {
  DemoDataDesc desc{.demoId = "placed"};
  const auto stage = MakeStage(8, {desc, DemoDataDesc{.demoId = "unplaced"}});
  player.IndexStageDemos(*stage);
  // With w first, this is a half turn about the y axis, clearly different from the identity that
  // an unplaced demo gets.
  const glm::quat turn(0.0f, 0.0f, 1.0f, 0.0f);
  player.SetTransform("placed", glm::quat(1, 0, 0, 0), glm::vec3(9.0f));
  player.SetTransform("placed", turn, glm::vec3(1.0f, 2.0f, 3.0f));  // the later one counts
  ASSERT_TRUE(player.Play("placed"));
  ASSERT_TRUE(player.Play("unplaced"));
  EXPECT_EQ(player.FindRecord("placed")->placement.rotation, turn);
  EXPECT_EQ(player.FindRecord("placed")->placement.position, glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_TRUE(player.pendingPlacements.empty());
  // Without a placement a demo stands where its DemoData puts it.
  EXPECT_EQ(player.FindRecord("unplaced")->placement.rotation, glm::quat(1, 0, 0, 0));
  EXPECT_EQ(player.FindRecord("unplaced")->placement.position, glm::vec3(0.0f));
}

// The second Play succeeds while the demo is running, but it adds no second entry to `demos` and
// reads no file.
TEST_F(DemoIndexTest, PlayLoadsTheStreamOnceAndPlaysAgain) {
  files->Set(kStream, anim::WriteSmallDemoStream(120, {anim::MessageFunctorEvent(5, "Play")}));
  const auto stage = MakeStage(7, {DemoDataDesc{.demoId = "p01_010", .streamPath = kStream, .length = 10}});
  player.IndexStageDemos(*stage);
  LogCapture log;
  EXPECT_FALSE(player.Play("unknown"));
  EXPECT_TRUE(log.Contains("demo: unknown has no DemoData"));
  ASSERT_TRUE(player.Play("p01_010"));
  ASSERT_TRUE(player.Play("p01_010"));
  EXPECT_EQ(log.LinesStartingWith("demo: p01_010 stream").size(), 1u);
  EXPECT_EQ(files->AskedFor(kStream), 1);
  ASSERT_EQ(player.demos.size(), 1u);
  const game::RunningDemo& d = *player.demos[0];
  ASSERT_NE(d.stream, nullptr);
  EXPECT_EQ(d.frameCount, 120u);  // the stream's frames, not 10
  EXPECT_DOUBLE_EQ(d.durationSeconds, 120 / kDemoFramesPerSecond);
  EXPECT_TRUE(player.IsPlaying("p01_010"));
  // The indexed demo ends with its length.
  for (int i = 0; i < 200 && player.IsPlaying("p01_010"); ++i) player.Update(1.0f / 60.0f);
  // The loop also stops after 200 updates, about 3.3 seconds of play, so that a demo that never
  // ends cannot hang the test. This check tells which of the two conditions stopped it.
  EXPECT_FALSE(player.IsPlaying("p01_010"));
}

}  // namespace
}  // namespace hv::test

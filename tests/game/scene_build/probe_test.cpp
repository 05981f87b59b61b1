// Probe files and probe records: the reader's bounds, the cache by path, the
// record from a probe entity and the per-entity cache across builds.
#include "game/scene_build/probe_file.h"

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "game/scene_build/render_scene_builder.h"
#include "scene_fixtures.h"
#include "support/common/log_capture.h"
#include "support/formats/probe_file_writer.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using test::ProbeFileEntry;
using test::WriteProbeFile;
using test::Zelk2Entity;
using test::Zelk2Writer;

constexpr char kProbePath[] = "/Assets/qorv/level/hallway/hall.lpsh";

// The channels get 1, 2 and 4 times the value, so swapped or repeated channels would show in the
// checks.
ProbeFileEntry Entry(const std::string& name, float value) {
  ProbeFileEntry entry;
  entry.name = name;
  for (auto& rgb : entry.coefficients) rgb = {value, value * 2.0f, value * 4.0f};
  return entry;
}

// Overwrites four bytes in place. memcpy avoids any need for alignment, but the caller must keep
// at + 4 within the vector.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  std::memcpy(&bytes[at], &value, 4);
}

// Each case damages one field of a good two-entry file. The header takes 176 bytes, with the entry
// count at 124 and the table offset at 140. A bad header makes the whole parse fail, while a bad
// entry is dropped on its own and the others are kept, so a valid result may still have no names.
TEST(ProbeFileTest, ReaderBounds) {
  const std::vector<std::uint8_t> good = WriteProbeFile({Entry("a", 1.0f), Entry("b", 0.5f)});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool valid;
    std::vector<std::string> names;
  };
  std::vector<Case> cases;
  cases.push_back({"two entries", good, true, {"a", "b"}});
  // Exactly the header and nothing after it is refused, although its count and version are good.
  cases.push_back({"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 176), false, {}});
  cases.push_back({"version 2", WriteProbeFile({Entry("a", 1.0f)}, 2, 2), false, {}});
  // The last entry's coefficients end one byte past the file.
  cases.push_back({"cut by one", std::vector<std::uint8_t>(good.begin(), good.end() - 1), true, {"a"}});
  std::vector<std::uint8_t> huge = good;
  // The count claims 4294967295 entries. The reader must stop at the end of the data and still
  // return the two real ones.
  Put32(huge, 124, std::numeric_limits<std::uint32_t>::max());
  cases.push_back({"huge entry count", huge, true, {"a", "b"}});
  std::vector<std::uint8_t> farTable = good;
  Put32(farTable, 140, std::numeric_limits<std::uint32_t>::max());
  cases.push_back({"table past the end", farTable, true, {}});
  std::vector<std::uint8_t> farName = good;
  // This is the first entry's name offset, and the four bytes after it are its coefficient offset.
  // Damaging either one loses "a" and keeps "b".
  Put32(farName, 176 + 8, static_cast<std::uint32_t>(good.size()));
  cases.push_back({"name past the end", farName, true, {"b"}});
  std::vector<std::uint8_t> farCoefficients = good;
  // Added up in 32 bits, this offset would wrap: 4294967295 + 176 becomes 175, which is inside the
  // file. The bounds check has to use a wider type.
  Put32(farCoefficients, 176 + 8 + 4, std::numeric_limits<std::uint32_t>::max());
  cases.push_back({"coefficients at 2^32 - 1", farCoefficients, true, {"b"}});
  // One entry of 12 bytes whose last 8 lie past the end: offsets read as 0
  // would name it "\x03" (the version) with the header as coefficients.
  std::vector<std::uint8_t> shortEntry(good.begin(), good.begin() + 180);
  Put32(shortEntry, 124, 1);
  Put32(shortEntry, 140, 0);
  Put32(shortEntry, 176, 0);
  cases.push_back({"entry cut short", shortEntry, true, {}});
  cases.push_back({"repeated name", WriteProbeFile({Entry("a", 1.0f), Entry("a", 0.5f)}), true, {"a"}});
  for (const Case& c : cases) {
    ProbeMap map;
    EXPECT_EQ(ParseProbeFile(c.bytes, map), c.valid) << c.what;
    std::vector<std::string> names;
    for (const auto& [name, coefficients] : map) names.push_back(name);
    EXPECT_EQ(names, c.names) << c.what;
  }
  ProbeMap map;
  ASSERT_TRUE(ParseProbeFile(WriteProbeFile({Entry("a", 1.0f), Entry("a", 0.5f)}), map));
  // A repeated name keeps one key, and the second entry's value 0.5 replaces the first, giving
  // (0.5, 1, 2).
  EXPECT_EQ(map.at("a")[8], glm::vec3(0.5f, 1.0f, 2.0f));  // the later entry
}

// A bar at the end gives an empty key, and a name without a bar is its own key.
TEST(ProbeFileTest, ProbeKeyIsThePartAfterTheLastBar) {
  EXPECT_EQ(ProbeKey("room|probe_03"), "probe_03");
  EXPECT_EQ(ProbeKey("a|b|c"), "c");
  EXPECT_EQ(ProbeKey("room|"), "");
  EXPECT_EQ(ProbeKey("plain"), "plain");
}

class ProbeRecordTest : public ::testing::Test {
 protected:
  // Sets the builder's switches to known values, so the tests do not depend on what it started
  // with. The overrides are shared with vfs, so files that a test sets later are still found.
  ProbeRecordTest() {
    vfs.SetOverrides(files);
    builder.lightOptions = {};
    builder.forceLightsText.clear();
    builder.darkProbes = true;
    builder.legacySh = false;
  }

  // A probe named `name` with its box (scaled 2, so the record's box is the
  // unit cube around `at`) and coefficient data pointing at kProbePath.
  static Zelk2Writer Probe(const std::string& name, std::uint32_t localFlags = 0, float innerScale = 1.0f) {
    Zelk2Writer w;
    Zelk2Entity& probe = test::PlacedEntity(w, "QorvLightProbe", 0x10, name);
    probe.staticProperties.push_back(w.Refs("lightArea", {0x20}));
    probe.staticProperties.push_back(w.Refs("shCoefficientsData", {0x30}));
    probe.staticProperties.push_back(w.Values<std::uint32_t>("localFlags", zelk2::kU32, {localFlags}));
    probe.staticProperties.push_back(w.Values<float>("innerScaleXPositive", zelk2::kF32, {innerScale}));
    probe.staticProperties.push_back(w.Values<std::int32_t>("priority", zelk2::kI32, {5}));
    test::PlacedEntity(w, "Locator", 0x20, "box", {1, 2, 3, 0}, {0, 0, 0, 1}, {2, 2, 2, 0});
    Zelk2Entity& data = w.AddEntity("QorvShCoefficientsData", 0x30);
    data.staticProperties.push_back(w.Strings("filePath", {kProbePath}, zelk2::kPath));
    return w;
  }

  // Fills a new record on each call, while the builder and its caches live on between calls.
  // Repeated calls therefore test the caches and not the reuse of a record.
  SceneLighting BuildOnce() {
    SceneLighting lighting;
    builder.Build(manager, SceneBuildInputs{&camera}, lighting);
    return lighting;
  }

  std::shared_ptr<test::FakeOverrides> files = std::make_shared<test::FakeOverrides>();
  Vfs vfs;
  StageManager manager{vfs, nullptr};
  RenderSceneBuilder builder;
  Camera camera;
};

// The file entry is named probe_03 and the entity room|probe_03, so the match goes through
// ProbeKey while the record keeps the full name.
TEST_F(ProbeRecordTest, RecordFromTheFileEntry) {
  files->Set(kProbePath, WriteProbeFile({Entry("probe_03", 1.0f)}));
  test::AddStage(manager, "current", Probe("room|probe_03", 0, 0.5f));
  test::LogCapture log;
  const SceneLighting lighting = BuildOnce();
  EXPECT_TRUE(log.Contains(std::string("render scene: 1 probes from ") + kProbePath));
  ASSERT_EQ(lighting.probes.size(), 1u);
  const SceneProbe& probe = lighting.probes[0];
  EXPECT_EQ(probe.name, "room|probe_03");
  EXPECT_EQ(probe.priority, 5);
  EXPECT_EQ(probe.weight, 1.0f);
  // An inner scale of 0.5 gives a fade of 2. The side with no inner scale in the data gets the
  // large value 1e4.
  EXPECT_EQ(probe.fades[0], 2.0f);
  EXPECT_EQ(probe.fades[1], 1e4f);
  // The locator's scale of 2 becomes a half size of 1, so the box corner (1, 1, 1) lands on (1, 2,
  // 3) + (1, 1, 1) = (2, 3, 4).
  EXPECT_EQ(glm::vec3(probe.box * glm::vec4(1, 1, 1, 1)), glm::vec3(2, 3, 4));
  EXPECT_EQ(glm::vec3(probe.worldToBox * glm::vec4(2, 3, 4, 1)), glm::vec3(1, 1, 1));
  // The file's (1, 2, 4) is multiplied by the constant harmonic's factor, 1 / (2 sqrt(pi)) =
  // 0.2820948.
  EXPECT_EQ(probe.sh[0], glm::vec3(0.2820948f, 0.5641896f, 1.1283792f));
  // The factor here is sqrt(5 / pi) / 4 = 0.3153916. The legacy form checked below is a quarter of
  // it, 0.0788479.
  EXPECT_FLOAT_EQ(probe.sh[6].x, 0.3153916f);
  builder.legacySh = true;
  // Makes the record directly from the entity, so the changed switch is seen without going through
  // the per-entity cache that Build uses.
  std::optional<SceneProbe> legacy =
      builder.MakeProbe(vfs, *manager.stages["current"]->contents[0]->dataSet,
                        *manager.stages["current"]->contents[0]->dataSet->FindEntityByAddress(0x10), glm::mat4(1.0f));
  ASSERT_TRUE(legacy.has_value());
  EXPECT_FLOAT_EQ(legacy->sh[6].x, 0.0788479f);
}

// The file is valid but has no entry for this probe. A record is made only when the switch is on
// and the probe carries flag 0x10, and its coefficients are then all zero. In the other two cases
// the probe is left out.
TEST_F(ProbeRecordTest, DarkProbesNeedNoFileEntry) {
  struct Case {
    bool darkProbes;
    std::uint32_t flags;
    bool valid;
  } cases[] = {{true, 0x10, true}, {true, 0, false}, {false, 0x10, false}};
  files->Set(kProbePath, WriteProbeFile({Entry("other", 1.0f)}));
  for (const Case& c : cases) {
    builder.darkProbes = c.darkProbes;
    Zelk2Writer w = Probe("missing", c.flags);
    auto set = test::LoadDataSet(w);
    const std::optional<SceneProbe> probe =
        builder.MakeProbe(vfs, *set, *set->FindEntityByAddress(0x10), glm::mat4(1.0f));
    // Stops the test on a mismatch, so the optional is never read in a state the case did not
    // expect.
    ASSERT_EQ(probe.has_value(), c.valid) << c.darkProbes << " " << c.flags;
    if (probe) {
      EXPECT_EQ(probe->sh[0], glm::vec3(0.0f));
    }
  }
}

TEST_F(ProbeRecordTest, BadFileReportedOnceAndNeverReadAgain) {
  files->Set(kProbePath, std::vector<std::uint8_t>(176, 0));
  test::LogCapture log;
  EXPECT_TRUE(builder.LoadProbeFile(kProbePath, vfs).empty());
  // Counted after the first load, which did ask for the file. The second call must answer from the
  // cache, even though the result is empty.
  const int asked = files->Asked();
  EXPECT_TRUE(builder.LoadProbeFile(kProbePath, vfs).empty());
  EXPECT_EQ(files->Asked(), asked);
  // Comparing the whole list of warnings also proves that the second call did not report the file
  // again.
  EXPECT_EQ(log.Lines("warn"),
            std::vector<std::string>{std::string("render scene: probe file ") + kProbePath + " missing or invalid"});
}

// Counts how often probe records are made. The first build makes one, an unchanged build none,
// moving the stage one more and loading another stage a third. The counters belong to the builder
// and add up over the whole test.
TEST_F(ProbeRecordTest, CachesRebuildOnLoadsAndMovesOnly) {
  files->Set(kProbePath, WriteProbeFile({Entry("p", 1.0f)}));
  Stage& stage = test::AddStage(manager, "current", Probe("p"));
  EXPECT_EQ(BuildOnce().probes.size(), 1u);
  BuildOnce();
  EXPECT_EQ(builder.ProbeBuilds(), 1u);
  // Any other matrix would do; what matters is that the placement changes through the manager.
  manager.PlaceStage(stage, glm::mat4(2.0f));
  EXPECT_EQ(BuildOnce().probes.size(), 1u);
  EXPECT_EQ(builder.ProbeBuilds(), 2u);
  test::AddStage(manager, "other", Zelk2Writer{});
  BuildOnce();
  EXPECT_EQ(builder.ProbeBuilds(), 3u);
  // Three probe builds against two clears: at least one record was made without emptying the
  // caches.
  EXPECT_EQ(builder.CacheClears(), 2u);
  stage.active = false;
  // An inactive stage adds no probes, although its record has been built before.
  EXPECT_TRUE(BuildOnce().probes.empty());
}

// Three probes and two occluder polygons, each probe's box at x = its
// number, named "<prefix>|p<number>".
Zelk2Writer ProbesAndOccluders(const std::string& prefix) {
  Zelk2Writer w;
  Zelk2Entity& data = w.AddEntity("QorvShCoefficientsData", 0x30);
  data.staticProperties.push_back(w.Strings("filePath", {kProbePath}, zelk2::kPath));
  for (int i = 0; i < 3; ++i) {
    // Probes are at 0x100, 0x120 and 0x140, each box 0x10 after its probe. The last box is at
    // 0x150, clear of the occluders at 0x200 and 0x210.
    const std::uint64_t at = 0x100 + 0x20 * static_cast<std::uint64_t>(i);
    Zelk2Entity& probe = test::PlacedEntity(w, "QorvLightProbe", at, prefix + "|p" + std::to_string(i));
    probe.staticProperties.push_back(w.Refs("lightArea", {at + 0x10}));
    probe.staticProperties.push_back(w.Refs("shCoefficientsData", {0x30}));
    test::PlacedEntity(w, "Locator", at + 0x10, "box", {static_cast<float>(i), 0, 0, 0}, {0, 0, 0, 1}, {2, 2, 2, 0});
  }
  for (int i = 0; i < 2; ++i) {
    Zelk2Entity& occluder =
        test::PlacedEntity(w, "OccluderEx", 0x200 + 0x10 * static_cast<std::uint64_t>(i), "wall");
    occluder.staticProperties.push_back(w.Values<std::int32_t>("numVertices", zelk2::kI32, {3}));
    // The first vertex has x = i, so the two polygons differ and a mix-up between them would be
    // noticed.
    occluder.staticProperties.push_back(w.Vectors(
        "positions", {{static_cast<float>(i), 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}, zelk2::kVec3));
  }
  return w;
}

// A record built again and again is the builder's to keep: its probes and
// polygons are rewritten only where they changed. Whatever changes between
// two builds, the record must equal one built from scratch.
TEST_F(ProbeRecordTest, ARecordBuiltAgainEqualsAFreshBuild) {
  files->Set(kProbePath, WriteProbeFile({Entry("p0", 1.0f), Entry("p1", 2.0f), Entry("p2", 3.0f)}));
  Stage& first = test::AddStage(manager, "first", ProbesAndOccluders("first"));
  const zelk2::DataSetFile& set = *first.contents[0]->dataSet;
  // 0x120 is the middle probe, so switching it off moves p2 up a place, and switching it on again
  // must put p1 back between its neighbours.
  const zelk2::Entity* probe1 = set.FindEntityByAddress(0x120);
  const zelk2::Entity* wall0 = set.FindEntityByAddress(0x200);
  ASSERT_NE(probe1, nullptr);
  ASSERT_NE(wall0, nullptr);
  SceneLighting kept, other;
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"first build", [] {}},
      {"nothing changed", [] {}},
      {"a probe and a polygon switched off", [&] {
         first.EntitySwitches(probe1).enable = false;
         first.EntitySwitches(wall0).enable = false;
       }},
      {"switched on again", [&] {
         first.EntitySwitches(probe1).enable = true;
         first.EntitySwitches(wall0).enable = true;
       }},
      {"the switches gone", [&] { first.switches.clear(); }},
      {"the stage moved", [&] { manager.PlaceStage(first, glm::translate(glm::mat4(1.0f), glm::vec3(0, 5, 0))); }},
      {"a second stage", [&] { test::AddStage(manager, "second", ProbesAndOccluders("second")); }},
      {"the first stage inactive", [&] { first.active = false; }},
      {"active again", [&] { first.active = true; }},
      {"the caller emptied the lists", [&] {
         kept.probes.clear();
         kept.occluders.clear();
       }},
      {"the caller added to the lists", [&] {
         // The extra records are not the builder's, so it has to cut the lists back and not assume
         // they still have the length it left.
         kept.probes.push_back(SceneProbe{});
         kept.occluders.push_back(OccluderPolygon{});
       }},
      {"another record built in between",
       [&] { builder.Build(manager, SceneBuildInputs{&camera}, other); }},
      {"the caller moved the lists away", [&] {
         // The builder's records go away with this local, and the list now has new storage with
         // two blank probes. Whatever the builder remembers about the old contents no longer
         // holds.
         std::vector<SceneProbe> gone = std::move(kept.probes);
         kept.probes = {SceneProbe{}, SceneProbe{}};
       }},
  };
  for (const Step& step : steps) {
    step.change();
    builder.Build(manager, SceneBuildInputs{&camera}, kept);
    // The comparison is only fair if this builder has the same settings as the kept one, so the
    // fixture's resets are repeated and the two switches copied.
    RenderSceneBuilder fresh;
    fresh.lightOptions = {};
    fresh.forceLightsText.clear();
    fresh.darkProbes = builder.darkProbes;
    fresh.legacySh = builder.legacySh;
    SceneLighting expected;
    fresh.Build(manager, SceneBuildInputs{&camera}, expected);
    // The sizes are compared first and a mismatch ends the test, because the loop indexes both
    // lists by the expected length.
    ASSERT_EQ(kept.probes.size(), expected.probes.size()) << step.what;
    for (std::size_t i = 0; i < expected.probes.size(); ++i) {
      EXPECT_EQ(kept.probes[i].name, expected.probes[i].name) << step.what;
      EXPECT_EQ(kept.probes[i].box, expected.probes[i].box) << step.what;
      EXPECT_EQ(kept.probes[i].sh, expected.probes[i].sh) << step.what;
    }
    ASSERT_EQ(kept.occluders.size(), expected.occluders.size()) << step.what;
    for (std::size_t i = 0; i < expected.occluders.size(); ++i) {
      EXPECT_EQ(kept.occluders[i].vertices, expected.occluders[i].vertices) << step.what;
      EXPECT_EQ(kept.occluders[i].count, expected.occluders[i].count) << step.what;
    }
  }
  // The steps above went through every kind of list: switched entities, a
  // moved stage, a second stage and an inactive one.
  EXPECT_EQ(kept.probes.size(), 6u);
  EXPECT_EQ(kept.occluders.size(), 4u);
}

// Lights a single content without a stage manager, so the files are read through the vfs passed
// in. Tags count up from 1 over the lights that are kept.
TEST_F(ProbeRecordTest, ViewerLightsOneContent) {
  files->Set(kProbePath, WriteProbeFile({Entry("p", 1.0f)}));
  Zelk2Writer w = Probe("room|p");
  test::PlacedEntity(w, "PointLight", 0x100, "first");
  test::PlacedEntity(w, "PointLight", 0x200, "off")
      .staticProperties.push_back(w.Values<std::uint8_t>("enable", zelk2::kBool, {0}));
  test::PlacedEntity(w, "SpotLight", 0x300, "third");
  const auto content = BuildStageContent(test::LoadDataSet(w), "viewer");
  SceneLighting lighting;
  // Five leftover lights must be replaced and not added to, which the size of 2 below proves.
  lighting.lights.resize(5);
  builder.BuildContentLighting(*content, vfs, lighting);
  EXPECT_EQ(lighting.valid, 1);
  ASSERT_EQ(lighting.lights.size(), 2u);
  EXPECT_EQ(lighting.lights[0].name, "first");
  EXPECT_EQ(lighting.lights[0].tag, 1u);
  EXPECT_EQ(lighting.lights[1].name, "third");
  EXPECT_EQ(lighting.lights[1].tag, 2u);  // the disabled light used no tag
  EXPECT_EQ(lighting.probes.size(), 1u);
  // The record also has its film grain, distortion and depth of field flags at 0 for this kind of
  // lighting.
  EXPECT_EQ(lighting.filmGrain, 0);
  EXPECT_EQ(lighting.distortion, 0);
  EXPECT_EQ(lighting.depthOfField, 0);
}

}  // namespace
}  // namespace hv::game

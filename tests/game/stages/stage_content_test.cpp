/*
 * Builds small zelk2 data sets in memory, parses them back and checks the StageContent that
 * BuildStageContent makes of them. A test places entities in a Zelk2Writer, Load turns the writer
 * into bytes and then into a data set, and the expectations read the resulting records. Entities
 * refer to one another by address, so the number an entity is placed under is what Refs and
 * Addresses must repeat. A writer has to be complete before Load, which takes its bytes at that
 * moment.
 */
#include "game/stages/stage_content.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/common/log_capture.h"
#include "support/formats/zelk2_writer.h"

namespace hv::game {
namespace {

using test::Zelk2Entity;
using test::Zelk2Writer;
using test::LogCapture;

// Gives an entity a "name" and a transform entity translated by `t`.
Zelk2Entity& Placed(Zelk2Writer& w, std::string_view cls, std::uint64_t address, std::string_view name,
                    std::array<float, 4> t = {0, 0, 0, 0}) {
  // The tests finish one entity's properties before they add the next, so no returned reference is
  // used after a later add.
  return w.AddPlaced(cls, address, name, t);
}

// A failed parse is reported but does not stop the test, since EXPECT_TRUE is not fatal; the
// caller then works on whatever the set holds.
std::shared_ptr<zelk2::DataSetFile> Load(const Zelk2Writer& w) {
  auto set = std::make_shared<zelk2::DataSetFile>();
  EXPECT_TRUE(set->Load("stage.zelk2", w.Write().bytes));
  return set;
}

// Packs addresses into the raw value bytes that Keyed takes with an element size of 8. {0x10,
// 0x20, 0} gives 24 bytes with 0x20 at offset 8; the values keep the byte order of the host.
std::vector<std::uint8_t> Addresses(std::initializer_list<std::uint64_t> list) {
  std::vector<std::uint8_t> bytes(8 * list.size());
  std::size_t at = 0;
  for (std::uint64_t a : list) {
    std::memcpy(&bytes[at], &a, 8);
    at += 8;
  }
  return bytes;
}

// The set holds two entities, but neither class name equals a listed one. One is longer than
// "StaticModel" and one is a prefix of it, so a match on the beginning in either direction would
// count a model here.
TEST(StageContentTest, EmptyDataSetGivesZeroCounts) {
  Zelk2Writer w;
  Placed(w, "StaticModelX", 0x10, "longer");  // only begins like a listed class
  Placed(w, "Static", 0x20, "shorter");
  LogCapture log;
  auto content = BuildStageContent(Load(w), "/Assets/a.fpk");
  EXPECT_TRUE(content->models.empty());
  EXPECT_FALSE(content->hasRelativeTransform);
  // Identity is the value without a relative stage locator. The flag is needed beside it, because
  // a locator standing at the origin would give the same matrix.
  EXPECT_EQ(content->relativeTransform, glm::mat4(1.0f));
  LogStageContentCounts(*content);
  EXPECT_TRUE(log.Contains("stage /Assets/a.fpk: 0 models, 0 lights, 0 traps, 0 locators, 0 game objects, 0 message "
                           "scripts, 0 sound sources, 0 connectors"));
}

// Two models and two lights show the order within a list. In both pairs the second entity carries
// no properties of its own, so it also pins the defaults.
TEST(StageContentTest, RecordsKeepFileOrderAndTheirProperties) {
  Zelk2Writer w;
  Zelk2Entity& m = Placed(w, "StaticModel", 0x10, "floor", {1, 2, 3, 0});
  m.staticProperties.push_back(w.Strings("modelFile", {"/Assets/floor.fmdl"}, zelk2::kPath));
  m.staticProperties.push_back(w.Strings("geomFile", {"/Assets/floor.geom"}, zelk2::kPath));
  m.staticProperties.push_back(w.Values<std::uint8_t>("isVisibleGeom", zelk2::kBool, {1}));
  m.staticProperties.push_back(w.Values<std::int32_t>("drawRejectionLevel", zelk2::kI32, {3}));
  Placed(w, "StaticModel", 0x20, "wall");
  Zelk2Entity& spot = Placed(w, "SpotLight", 0x30, "spot");
  // Written as 0 because the default is true, as the point light below shows; a 1 could not tell a
  // property that was read from one that was absent.
  spot.staticProperties.push_back(w.Values<std::uint8_t>("hasSpecular", zelk2::kBool, {0}));
  spot.staticProperties.push_back(w.Values<float>("lumen", zelk2::kF32, {800.0f}));
  Placed(w, "PointLight", 0x40, "point");
  Zelk2Entity& go = Placed(w, "GameObjectLocator", 0x50, "radio");
  go.staticProperties.push_back(w.Strings("typeName", {"Radio"}));
  Placed(w, "Locator", 0x60, "spawn");
  Zelk2Entity& script = Placed(w, "QorvDemoScript", 0x70, "demo");
  script.staticProperties.push_back(w.Strings("floorNames", {"f010", "f020"}));
  script.staticProperties.push_back(w.Strings("demoId", {"d1"}));
  auto content = BuildStageContent(Load(w), "stage");
  ASSERT_EQ(content->models.size(), 2u);
  EXPECT_EQ(content->models[0].name, "floor");
  EXPECT_EQ(content->models[0].modelFile, "/Assets/floor.fmdl");
  EXPECT_EQ(content->models[0].geomFile, "/Assets/floor.geom");
  EXPECT_TRUE(content->models[0].isVisibleGeom);
  EXPECT_EQ(content->models[0].drawRejectionLevel, 3);
  // glm matrices are column-major, so column 3 is the translation. Its w is 1 although the file's
  // vector has 0 there.
  EXPECT_EQ(content->models[0].transform[3], glm::vec4(1, 2, 3, 1));
  EXPECT_EQ(content->models[1].name, "wall");
  EXPECT_FALSE(content->models[1].isVisibleGeom);
  ASSERT_EQ(content->lights.size(), 2u);
  EXPECT_EQ(content->lights[0].className, "SpotLight");
  EXPECT_FALSE(content->lights[0].hasSpecular);
  EXPECT_EQ(content->lights[0].lumen, 800.0f);
  EXPECT_EQ(content->lights[1].className, "PointLight");
  EXPECT_TRUE(content->lights[1].hasSpecular);
  EXPECT_EQ(content->lights[1].color, glm::vec4(0.0f));
  EXPECT_EQ(content->lights[1].temperature, 6500.0f);
  ASSERT_EQ(content->gameObjects.size(), 1u);
  EXPECT_EQ(content->gameObjects[0].typeName, "Radio");
  ASSERT_EQ(content->locators.size(), 1u);
  EXPECT_EQ(content->locators[0].typeName, "Locator");
  ASSERT_EQ(content->messageScripts.size(), 1u);
  EXPECT_EQ(content->messageScripts[0].floorNames, (std::vector<std::string>{"f010", "f020"}));
  EXPECT_EQ(content->messageScripts[0].demoId, "d1");
  // The temporary that Load returned is gone by now, so the record's entity pointer relies on the
  // data set held by the content.
  EXPECT_EQ(content->models[0].entity, content->dataSet->FindEntityByAddress(0x10));
}

// Null references are treated in two ways: they are dropped from the boxes and conditions, but
// keep their place in the callback data.
TEST(StageContentTest, TrapBoxesConditionsAndCallbackData) {
  Zelk2Writer w;
  Placed(w, "BoxShape", 0x100, "box", {0, 1, 0, 0});
  Placed(w, "Locator", 0x110, "notABox");
  Zelk2Entity& data = w.AddEntity("QorvTrapExecRelativeStageDemoPlayCallbackDataElement", 0x120);
  data.staticProperties.push_back(w.Values<std::uint8_t>("nextFloorDemo", zelk2::kBool, {1}));
  Zelk2Entity& cond = w.AddEntity("GeoTrapCondition", 0x130);
  cond.staticProperties.push_back(w.Strings("name", {"enter"}));
  cond.staticProperties.push_back(w.Values<std::uint8_t>("isOnce", zelk2::kBool, {1}));
  cond.staticProperties.push_back(w.Strings("execFuncNames", {"a", "b"}));
  cond.staticProperties.push_back(w.Refs("execCallbackDataElements", {0x120, 0, 0x120}));
  // A dynamic property under a name that is looked for among the static ones; it must leave
  // checkFuncNames empty.
  cond.dynamicProperties.push_back(w.Strings("checkFuncNames", {"dynamicOnly"}));
  Zelk2Entity& trap = Placed(w, "GeoTrap", 0x140, "door");
  // Of a locator, a null and a box shape, just the last becomes a box, so boxes[0] is the child at
  // index 2.
  trap.staticProperties.push_back(w.Refs("children", {0x110, 0, 0x100}));
  trap.staticProperties.push_back(w.Refs("conditionArray", {0, 0x130}));
  auto content = BuildStageContent(Load(w), "stage");
  ASSERT_EQ(content->traps.size(), 1u);
  const auto& t = content->traps[0];
  EXPECT_EQ(t.name, "door");
  ASSERT_EQ(t.boxes.size(), 1u);
  EXPECT_EQ(t.boxes[0][3], glm::vec4(0, 1, 0, 1));
  ASSERT_EQ(t.conditions.size(), 1u);
  const auto& c = t.conditions[0];
  EXPECT_EQ(c.name, "enter");
  EXPECT_TRUE(c.isOnce);
  // No "enable" was written, so this is the default.
  EXPECT_TRUE(c.enable);
  EXPECT_EQ(c.execFuncNames, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(c.checkFuncNames.empty());
  // The three references 0x120, 0, 0x120 stay three entries: the repeated one is not merged and
  // the null one becomes an entry with an empty class name.
  ASSERT_EQ(c.execCallbackData.size(), 3u);
  EXPECT_EQ(c.execCallbackData[0].className, "QorvTrapExecRelativeStageDemoPlayCallbackDataElement");
  EXPECT_EQ(c.execCallbackData[1].className, "");
  EXPECT_EQ(c.execCallbackData[1].entity, nullptr);
  EXPECT_NE(c.execCallbackData[2].entity, nullptr);
}

// Within the first locator "door" appears twice and the later target, 0x20, replaces 0x10. "empty"
// has a null target and is left out, and "back" comes from the second locator, which leaves two
// connectors.
TEST(StageContentTest, ConnectorsOfTwoLocatorsMergeAndTheLastKeyWins) {
  Zelk2Writer w;
  Placed(w, "Locator", 0x10, "c1", {1, 0, 0, 0});
  Placed(w, "Locator", 0x20, "c2", {2, 0, 0, 0});
  Placed(w, "Locator", 0x30, "c3", {3, 0, 0, 0});
  const std::vector<std::string> firstKeys = {"door", "door", "empty"};
  Zelk2Entity& a = Placed(w, "QorvRelativeStageLocator", 0x40, "rel", {0, 0, 5, 0});
  a.staticProperties.push_back(w.Keyed("connectors", zelk2::kEntityPtr, firstKeys, Addresses({0x10, 0x20, 0}), 8));
  const std::vector<std::string> secondKeys = {"back"};
  Zelk2Entity& b = Placed(w, "QorvRelativeStageLocator", 0x50, "rel2", {0, 0, 7, 0});
  b.staticProperties.push_back(w.Keyed("connectors", zelk2::kEntityPtr, secondKeys, Addresses({0x30}), 8));
  LogCapture log;
  auto content = BuildStageContent(Load(w), "stage");
  EXPECT_TRUE(content->hasRelativeTransform);
  // With two relative stage locators the later one in the file decides: z is 7, not 5.
  EXPECT_EQ(content->relativeTransform[3], glm::vec4(0, 0, 7, 1));
  ASSERT_EQ(content->connectors.size(), 2u);
  // The connector keeps its locator's own position, (2, 0, 0). The translation of the relative
  // stage locator that lists it, (0, 0, 5), is not added.
  EXPECT_EQ(content->connectors.at("door")[3], glm::vec4(2, 0, 0, 1));
  EXPECT_EQ(content->connectors.at("back")[3], glm::vec4(3, 0, 0, 1));
  // Being the target of a connector does not take a locator out of the list, and the two relative
  // stage locators are not counted in it.
  EXPECT_EQ(content->locators.size(), 3u);
  LogStageContentCounts(*content);
  EXPECT_TRUE(log.Contains("stage stage: 0 models, 0 lights, 0 traps, 3 locators, 0 game objects, 0 message scripts, "
                           "0 sound sources, 2 connectors"));
}

TEST(StageContentTest, SoundSourcesAreRecordedAndCountedBeforeTheConnectors) {
  Zelk2Writer w;
  Zelk2Entity& drip = Placed(w, "SoundSource", 0x10, "drip", {1, 2, 3, 0});
  drip.staticProperties.push_back(w.Strings("eventName", {"Play_drip"}));
  drip.staticProperties.push_back(w.Values<float>("playRange", zelk2::kF32, {12.5f}));
  Placed(w, "SoundSource", 0x20, "hum");
  Placed(w, "SoundSourceX", 0x30, "longer");  // only begins like the class
  Placed(w, "Locator", 0x40, "door");
  Zelk2Entity& rel = Placed(w, "QorvRelativeStageLocator", 0x50, "rel");
  const std::vector<std::string> keys = {"door"};
  // One connector gives the count after the sound sources a value other than 0, so swapped numbers
  // would show.
  rel.staticProperties.push_back(w.Keyed("connectors", zelk2::kEntityPtr, keys, Addresses({0x40}), 8));
  LogCapture log;
  auto content = BuildStageContent(Load(w), "stage");
  ASSERT_EQ(content->soundSources.size(), 2u);
  const StageContent::SoundSource& first = content->soundSources[0];
  EXPECT_EQ(first.name, "drip");
  EXPECT_EQ(first.entity, content->dataSet->FindEntityByAddress(0x10));
  EXPECT_EQ(first.eventName, "Play_drip");
  EXPECT_EQ(first.transform[3], glm::vec4(1, 2, 3, 1));
  EXPECT_EQ(first.playRange, 12.5f);
  const StageContent::SoundSource& second = content->soundSources[1];
  EXPECT_EQ(second.name, "hum");
  EXPECT_EQ(second.eventName, "");
  EXPECT_EQ(second.playRange, 0.0f);
  LogStageContentCounts(*content);
  // Compares the whole list of info lines. The capture began before BuildStageContent, so this
  // also requires that building logs nothing at that level.
  EXPECT_EQ(log.Lines("info"), std::vector<std::string>{"stage stage: 0 models, 0 lights, 0 traps, 1 locators, 0 game "
                                                        "objects, 0 message scripts, 2 sound sources, 1 connectors"});
}

}  // namespace
}  // namespace hv::game

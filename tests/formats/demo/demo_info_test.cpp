/*
 * Writes small data sets in memory, loads them back and checks what ReadDemoInfo and ReadStringMap
 * take from them. A test adds entities and their properties to a Fixture, calls Load() once
 * everything is in place, and hands the first entity to the reader. Entities refer to one another
 * by address: a reference resolves when an entity was added under that number, and the tests use
 * unused numbers on purpose for references that lead nowhere.
 */
#include "formats/demo/demo_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/formats/zelk2_writer.h"

namespace {

using hv::test::Zelk2Entity;
using hv::test::Zelk2Property;
using hv::test::Zelk2Writer;

// Builds a data set entity by entity; the "DemoData" entity is the first.
class Fixture {
 public:
  // Public, because the tests build most properties directly with the writer that will also write
  // the file.
  Zelk2Writer w;

  // Every test here fills the returned entity before it adds the next one, so no test relies on
  // the reference outlasting a later Add.
  Zelk2Entity& Add(std::string_view cls, std::uint64_t address) { return w.AddEntity(cls, address); }

  // A keyed container of string codes.
  Zelk2Property StringMap(std::string_view name, std::vector<std::pair<std::string, std::string>> entries) {
    // Entries come as a vector of pairs, not a map, so a test can give the same key twice and fix
    // the order, as "lamp" does below. Key i belongs to the eight value bytes that start at 8 * i.
    std::vector<std::string> keys;
    std::vector<std::uint8_t> values;
    for (const auto& [k, v] : entries) {
      keys.push_back(k);
      // The value bytes hold only the 64-bit code that the writer returns for the text, not the
      // characters.
      const std::uint64_t code = w.Text(v);
      values.insert(values.end(), reinterpret_cast<const std::uint8_t*>(&code),
                    reinterpret_cast<const std::uint8_t*>(&code) + 8);
    }
    return w.Keyed(name, 11, keys, values, 8);
  }
  // A keyed container of entity pointers.
  Zelk2Property EntityMap(std::string_view name, std::vector<std::pair<std::string, std::uint64_t>> entries) {
    // Laid out like StringMap, but the address itself is the value. Nothing checks that an entity
    // with that address exists, which lets a test write dangling pointers.
    std::vector<std::string> keys;
    std::vector<std::uint8_t> values;
    for (const auto& [k, address] : entries) {
      keys.push_back(k);
      values.insert(values.end(), reinterpret_cast<const std::uint8_t*>(&address),
                    reinterpret_cast<const std::uint8_t*>(&address) + 8);
    }
    return w.Keyed(name, 13, keys, values, 8);
  }
  Zelk2Property IntMap(std::string_view name, std::vector<std::pair<std::string, std::int32_t>> entries) {
    // Values are four bytes wide here, and the width passed to Keyed has to agree with the bytes
    // appended per entry.
    std::vector<std::string> keys;
    std::vector<std::uint8_t> values;
    for (const auto& [k, v] : entries) {
      keys.push_back(k);
      values.insert(values.end(), reinterpret_cast<const std::uint8_t*>(&v), reinterpret_cast<const std::uint8_t*>(&v) + 4);
    }
    return w.Keyed(name, 4, keys, values, 4);
  }

  const hv::zelk2::DataSetFile& Load() {
    // The file is written from what the writer holds at this moment; entities or properties added
    // later are not in the returned data. The reference is to a member and lasts only as long as
    // the fixture.
    image_ = w.Write();
    // A fatal ASSERT needs a function returning void, so a failed load is only recorded here and
    // the test goes on.
    EXPECT_TRUE(data_.Load("demo.zelk2", image_.bytes));
    return data_;
  }

 private:
  // Members are destroyed in reverse order, so data_ goes before the image it was loaded from.
  hv::test::Zelk2Image image_;
  hv::zelk2::DataSetFile data_;
};

TEST(DemoInfo, WithoutDemoIdOnlyTheIdIsRead) {
  Fixture f;
  Zelk2Entity& e = f.Add("DemoData", 0x100);
  // Both values are present in the entity but must not reach the result, since the missing
  // "demoId" stops the read.
  e.staticProperties = {f.w.Strings("demoStreamPath", {"/Assets/demo/x.demo"}),
                        f.w.Values<float>("cameraParam", 8, {22.0f})};
  const hv::zelk2::DataSetFile& data = f.Load();
  hv::game::DemoInfo info;
  EXPECT_FALSE(hv::ReadDemoInfo(data, data.entities[0], info));
  EXPECT_EQ(info.demoId, "");
  EXPECT_EQ(info.streamPath, "");
  // Still the default of 13, not the 22 written above.
  EXPECT_EQ(info.cameraParam, 13.0f);
  EXPECT_TRUE(info.onMemory);
}

TEST(DemoInfo, DefaultsOfMissingKeys) {
  Fixture f;
  Zelk2Entity& e = f.Add("DemoData", 0x100);
  // The id alone is enough for the read to succeed; everything checked below is a default.
  e.staticProperties = {f.w.Strings("demoId", {"p01_010"})};
  const hv::zelk2::DataSetFile& data = f.Load();
  hv::game::DemoInfo info;
  ASSERT_TRUE(hv::ReadDemoInfo(data, data.entities[0], info));
  EXPECT_EQ(info.demoId, "p01_010");
  EXPECT_EQ(info.length, 0);
  EXPECT_TRUE(info.onMemory);
  EXPECT_EQ(info.cameraInterpCurveRate, 1.0f);
  EXPECT_EQ(info.cameraInterpScurveCenter, 0.5f);
  EXPECT_EQ(info.cameraStartParam, 13.0f);
  EXPECT_EQ(info.cameraParam, 13.0f);
  // A zero quaternion has no length and is not a usable rotation, so a missing key can be told
  // apart from a stored identity.
  EXPECT_EQ(info.cameraRotation, glm::quat(0, 0, 0, 0));       // zeros when missing
  EXPECT_EQ(info.cameraStartRotation, glm::quat(0, 0, 0, 0));
  EXPECT_EQ(info.transformRotation, glm::quat(1, 0, 0, 0));     // identity without "transform"
  EXPECT_EQ(info.transformTranslation, glm::vec3(0.0f));
  EXPECT_TRUE(info.controlCharacters.empty());
  EXPECT_TRUE(info.clips.empty());
  EXPECT_TRUE(info.partNames.empty());
  EXPECT_FALSE(info.ControlsPlayer());
  EXPECT_EQ(info.FindControlCharacter("Player"), nullptr);
}

TEST(DemoInfo, ReadsEveryField) {
  Fixture f;
  // Added first, because the reader is given entities[0].
  Zelk2Entity& demo = f.Add("DemoData", 0x100);
  // Values differ from the defaults checked in the test above wherever that test covers the field,
  // so one that is not read shows up. Vectors have four components even where three are used. The
  // addresses 0x999 and 0x998 belong to no entity, and "lamp" appears twice with different paths.
  demo.staticProperties = {
      f.w.Strings("demoId", {"p31_020"}),
      f.w.Strings("demoStreamPath", {"/Assets/qorv/demo/p31_020.demo"}, 12),
      f.w.Strings("motionPath", {"/Assets/qorv/demo/p31_020.mtar"}, 12),
      f.w.Strings("audioPath", {"/Assets/qorv/sound/p31_020.sab"}, 20),
      f.w.Values<std::int32_t>("demoLength", 4, {900}),
      f.w.Values<std::uint8_t>("onMemory", 10, {0}),
      f.w.Values<std::int32_t>("cameraInterpType", 4, {2}),
      f.w.Values<std::int32_t>("cameraInterpFrame", 4, {45}),
      f.w.Values<float>("cameraInterpCurveRate", 8, {2.5f}),
      f.w.Values<float>("cameraInterpScurveCenter", 8, {0.25f}),
      f.w.Vectors("cameraStartTranslation", {{1, 2, 3, 9}}, 14),
      f.w.Vectors("cameraStartRotation", {{0, 0.6f, 0, 0.8f}}, 16),
      f.w.Values<float>("cameraStartParam", 8, {35.0f}),
      f.w.Vectors("cameraTranslation", {{4, 5, 6, 0}}, 14),
      f.w.Vectors("cameraRotation", {{0.6f, 0, 0, 0.8f}}, 16),
      f.w.Values<float>("cameraParam", 8, {24.0f}),
      f.w.Refs("transform", {0x200}),
      f.EntityMap("controlCharacters", {{"hero", 0x300}, {"ghost", 0x301}, {"missing", 0x999}}),
      f.EntityMap("entityParams", {{"a", 0x400}, {"b", 0x401}}),
      f.w.Refs("streamAnimation", {0x500}),
      f.StringMap("setupLights", {{"lamp", "/Assets/light/lamp.lit"}, {"lamp", "/Assets/light/lamp2.lit"}}),
      f.StringMap("fileParams", {{"fx", "/Assets/fx/a.vfx"}}),
      f.w.Refs("clipDatas", {0x600, 0x998, 0x601}),
  };
  Zelk2Entity& transform = f.Add("TransformEntity", 0x200);
  transform.staticProperties = {f.w.Vectors("transform_rotation_quat", {{0, 0, 0.6f, 0.8f}}, 16),
                                f.w.Vectors("transform_translation", {{7, 8, 9, 1}}, 14)};
  // The container key "hero" and the characterId "Player" differ on purpose, and controlledAtStart
  // is the opposite of its default.
  Zelk2Entity& hero = f.Add("DemoControlCharacter", 0x300);
  hero.staticProperties = {f.w.Strings("characterId", {"Player"}), f.w.Vectors("translation", {{1, 1, 1, 0}}, 14),
                           f.w.Vectors("rotation", {{0, 1, 0, 0}}, 16),
                           f.w.Vectors("startTranslation", {{2, 2, 2, 0}}, 14),
                           f.w.Vectors("startRotation", {{0, 0, 1, 0}}, 16),
                           f.w.Values<std::uint8_t>("controlledAtStart", 10, {0})};
  // Has only an id, so its other fields show the defaults of a control character.
  Zelk2Entity& ghost = f.Add("DemoControlCharacter", 0x301);
  ghost.staticProperties = {f.w.Strings("characterId", {"Nerith"})};
  Zelk2Entity& paramsA = f.Add("DemoEntityParam", 0x400);
  paramsA.staticProperties = {f.StringMap("partNames", {{"head", "head_a"}, {"body", "body_a"}})};
  // Shares "head" with the entity before it and adds "hand", so the merged map shows both joining
  // and replacing.
  Zelk2Entity& paramsB = f.Add("DemoEntityParam", 0x401);
  paramsB.staticProperties = {f.StringMap("partNames", {{"head", "head_b"}, {"hand", "hand_b"}})};
  Zelk2Entity& anim = f.Add("DemoStreamAnimation", 0x500);
  anim.staticProperties = {f.IntMap("locatorTypes", {{"loc_a", 3}, {"loc_b", 7}}),
                           f.StringMap("modelFiles", {{"hero", "/Assets/chara/hero.fmdl"}}),
                           f.StringMap("helpBoneFiles", {{"hero", "/Assets/chara/hero.frdv"}}),
                           f.StringMap("partsFiles", {{"hero", "/Assets/chara/hero.parts"}}),
                           f.StringMap("modelPartsDictionary", {{"hero", "body"}})};
  Zelk2Entity& clipA = f.Add("DemoClipData", 0x600);
  clipA.staticProperties = {f.w.Strings("name", {"clip_a"}), f.w.Strings("cameraName", {"cam_1"}),
                            f.w.Values<std::int32_t>("startFrame", 4, {10}),
                            f.w.Values<std::int32_t>("endFrame", 4, {200}),
                            f.w.Values<std::int32_t>("offsetFrame", 4, {-5})};
  // The third reference of "clipDatas", after one that resolves to nothing; it sets no frames.
  Zelk2Entity& clipB = f.Add("DemoClipData", 0x601);
  clipB.staticProperties = {f.w.Strings("name", {"clip_b"})};

  const hv::zelk2::DataSetFile& data = f.Load();
  hv::game::DemoInfo info;
  ASSERT_TRUE(hv::ReadDemoInfo(data, data.entities[0], info));
  EXPECT_EQ(info.demoId, "p31_020");
  EXPECT_EQ(info.streamPath, "/Assets/qorv/demo/p31_020.demo");
  EXPECT_EQ(info.motionPath, "/Assets/qorv/demo/p31_020.mtar");
  EXPECT_EQ(info.audioPath, "/Assets/qorv/sound/p31_020.sab");
  EXPECT_EQ(info.length, 900);
  EXPECT_FALSE(info.onMemory);
  EXPECT_EQ(info.cameraInterpType, 2);
  EXPECT_EQ(info.cameraInterpFrames, 45);
  EXPECT_EQ(info.cameraInterpCurveRate, 2.5f);
  EXPECT_EQ(info.cameraInterpScurveCenter, 0.25f);
  // The fourth component, 9, is dropped.
  EXPECT_EQ(info.cameraStartTranslation, glm::vec3(1, 2, 3));
  // The file stores x, y, z, w while the constructor takes w first: (0, 0.6, 0, 0.8) becomes
  // quat(0.8, 0, 0.6, 0).
  EXPECT_EQ(info.cameraStartRotation, glm::quat(0.8f, 0, 0.6f, 0));
  EXPECT_EQ(info.cameraStartParam, 35.0f);
  EXPECT_EQ(info.cameraTranslation, glm::vec3(4, 5, 6));
  EXPECT_EQ(info.cameraRotation, glm::quat(0.8f, 0.6f, 0, 0));
  EXPECT_EQ(info.cameraParam, 24.0f);
  EXPECT_EQ(info.transformRotation, glm::quat(0.8f, 0, 0, 0.6f));
  EXPECT_EQ(info.transformTranslation, glm::vec3(7, 8, 9));

  // The element whose entity is missing is skipped.
  ASSERT_EQ(info.controlCharacters.size(), 2u);
  // Found by its key in the container, although its characterId is "Player".
  const hv::game::DemoControlCharacter* h = info.FindControlCharacter("hero");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->characterId, "Player");
  EXPECT_EQ(h->translation, glm::vec3(1, 1, 1));
  EXPECT_EQ(h->rotation, glm::quat(0, 0, 1, 0));
  EXPECT_EQ(h->startTranslation, glm::vec3(2, 2, 2));
  EXPECT_EQ(h->startRotation, glm::quat(0, 0, 0, 1));
  EXPECT_FALSE(h->controlledAtStart);
  EXPECT_TRUE(info.FindControlCharacter("ghost")->controlledAtStart);  // default true
  EXPECT_EQ(info.FindControlCharacter("missing"), nullptr);
  // True although the character with the id "Player" has controlledAtStart set to false.
  EXPECT_TRUE(info.ControlsPlayer());

  // The second entity's "head" wins.
  EXPECT_EQ(info.partNames, (std::map<std::string, std::string>{{"body", "body_a"}, {"hand", "hand_b"}, {"head", "head_b"}}));
  EXPECT_EQ(info.locatorTypes, (std::map<std::string, std::int32_t>{{"loc_a", 3}, {"loc_b", 7}}));
  EXPECT_EQ(info.modelFiles.at("hero"), "/Assets/chara/hero.fmdl");
  EXPECT_EQ(info.helpBoneFiles.at("hero"), "/Assets/chara/hero.frdv");
  EXPECT_EQ(info.partsFiles.at("hero"), "/Assets/chara/hero.parts");
  EXPECT_EQ(info.modelPartsDictionary.at("hero"), "body");
  // With a repeated key the later entry replaces the earlier one, leaving a single "lamp".
  EXPECT_EQ(info.setupLights, (std::map<std::string, std::string>{{"lamp", "/Assets/light/lamp2.lit"}}));
  EXPECT_EQ(info.fileParams.at("fx"), "/Assets/fx/a.vfx");

  // The clip reference that resolves to nothing is skipped.
  ASSERT_EQ(info.clips.size(), 2u);
  EXPECT_EQ(info.clips[0].name, "clip_a");
  EXPECT_EQ(info.clips[0].cameraName, "cam_1");
  EXPECT_EQ(info.clips[0].startFrame, 10);
  EXPECT_EQ(info.clips[0].endFrame, 200);
  EXPECT_EQ(info.clips[0].offsetFrame, -5);
  // Clips keep the order of the references and close the gap, so the third reference lands at
  // index 1.
  EXPECT_EQ(info.clips[1].name, "clip_b");
  EXPECT_EQ(info.clips[1].endFrame, 0);
}

TEST(DemoInfo, TransformEntityWithoutRotationGivesZeros) {
  Fixture f;
  Zelk2Entity& demo = f.Add("DemoData", 0x100);
  demo.staticProperties = {f.w.Strings("demoId", {"d"}), f.w.Refs("transform", {0x200})};
  Zelk2Entity& t = f.Add("TransformEntity", 0x200);
  t.staticProperties = {f.w.Vectors("transform_translation", {{1, 2, 3, 0}}, 14)};
  const hv::zelk2::DataSetFile& data = f.Load();
  hv::game::DemoInfo info;
  ASSERT_TRUE(hv::ReadDemoInfo(data, data.entities[0], info));
  // Zeros, not the identity: once the "transform" reference resolves, its missing rotation is read
  // like any other missing quaternion. The identity remains only when there is no "transform" at
  // all.
  EXPECT_EQ(info.transformRotation, glm::quat(0, 0, 0, 0));
  EXPECT_EQ(info.transformTranslation, glm::vec3(1, 2, 3));
}

TEST(ReadStringMap, PlainArraysUseTheirIndexAsKey) {
  Fixture f;
  Zelk2Entity& e = f.Add("DemoData", 0x100);
  e.staticProperties = {f.w.Strings("names", {"first", "second"})};
  const hv::zelk2::DataSetFile& data = f.Load();
  // An array without keys is still readable as a map: element 0 gets the key "0" and element 1 the
  // key "1". A missing property gives an empty map, not an error.
  EXPECT_EQ(hv::ReadStringMap(data, data.entities[0], "names"),
            (std::map<std::string, std::string>{{"0", "first"}, {"1", "second"}}));
  EXPECT_TRUE(hv::ReadStringMap(data, data.entities[0], "absent").empty());
}

}  // namespace

/*
 * Checks how a mod set's level edits and additions change a stage's models and lights, and which
 * names and stages the patterns choose. Apart from the pattern test, the tests share a fixture
 * with a one-content stage, an empty mod set and a message list. A test fills the set first and
 * then calls Apply, which makes the set current and runs the edits on the stage. The results are
 * read from the changed stage and from the report lines in the messages.
 */
#include "game/stages/level_edits.h"

#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "mods/modset/mod_set.h"

namespace hv::game {
namespace {

// A pattern without a bar is also held against the part of the name after the bar, so lamp finds
// hall|LAMP, while one with a bar must fit the whole name, so a|lamp misses b|lamp. Case does not
// count, and an empty pattern matches nothing.
TEST(LevelEdits, NamePatterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"lamp*", "hall|Lamp_02", true},      {"LAMP*", "hall|lamp", true},        {"lamp", "hall|lamp_02", false},
      {"lamp", "hall|LAMP", true},          {"hall|lamp", "hall|lamp", true},    {"hall", "hall|lamp", false},
      {"hall|*", "hall|lamp", true},        {"", "hall|lamp", false},            {"lamp", "lamp", true},
      {"a|lamp", "b|lamp", false},          {"*", "hall|anything", true},        {"x|y", "x|y|z", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mods::EntityNameMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  // An empty stage pattern fits, unlike an empty entity pattern; a given one needs neither the
  // folders, the extension nor the same case.
  EXPECT_TRUE(mods::StageMatches("", "/Assets/a.fpk"));
  EXPECT_TRUE(mods::StageMatches("HALL_A", "/Assets/qorv/level/hallway/hall_a.fpk"));
  EXPECT_FALSE(mods::StageMatches("hall_c", "/Assets/qorv/level/hallway/hall_a.fpk"));
}

struct EditsTest : ::testing::Test {
  EditsTest() {
    stage.path = "/Assets/qorv/level/hallway/hall_a.fpk";
    auto content = std::make_unique<StageContent>();
    // crate_1 and crate_2 are neighbours on purpose: a removal that stepped over the element after
    // an erased one would leave crate_2 behind.
    for (const char* name : {"hall|crate_1", "hall|crate_2", "hall|wall", "hall|crate_3"}) {
      StageContent::Model m;
      m.name = name;
      m.geomFile = "/Assets/g.geom";
      m.modelFile = "/Assets/m.fmdl";
      content->models.push_back(m);
    }
    StageContent::Light light;
    light.name = "hall|lamp";
    content->lights.push_back(light);
    stage.contents.push_back(std::move(content));
    // Read from the vector because the local pointer is empty after the move; the content itself
    // stays at its address, owned by contents.
    stage.mainContent = stage.contents[0].get();
  }
  // The current mod set may still point at the member set, so it is withdrawn before that member
  // is destroyed.
  ~EditsTest() override { mods::SetCurrentModSet(nullptr); }

  void Apply() {
    mods::SetCurrentModSet(&set);
    ApplyLevelEdits(stage, messages);
  }

  Stage stage;
  mods::ModSet set;
  std::vector<std::string> messages;
};

// Calls ApplyLevelEdits directly, since Apply would make a set current.
TEST_F(EditsTest, NothingWithoutAModSet) {
  ApplyLevelEdits(stage, messages);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(stage.contents[0]->models.size(), 4u);
}

// crate_* takes three of the four models, the two neighbours and crate_3 behind the wall, and the
// message counts them all.
TEST_F(EditsTest, HidingTwoNeighboursCountsTwo) {
  mods::LevelEdit hide;
  hide.mod = "tidy";
  hide.model = "crate_*";
  hide.hide = true;
  hide.stage = "hall_a";
  set.levelEdits.push_back(hide);
  // This edit names no stage and so is tried here too; its miss is reported with a hint instead of
  // passing silently.
  mods::LevelEdit none;
  none.mod = "tidy";
  none.model = "nothing";
  set.levelEdits.push_back(none);
  Apply();
  ASSERT_EQ(stage.contents[0]->models.size(), 1u);
  EXPECT_EQ(stage.contents[0]->models[0].name, "hall|wall");
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "mods: tidy level.json: model crate_* in /Assets/qorv/level/hallway/hall_a.fpk: 3 matched",
                          "mods: tidy level.json: model nothing in /Assets/qorv/level/hallway/hall_a.fpk: 0 matched "
                          "(check the entity name and the stage)"}));
}

TEST_F(EditsTest, MoveActsInStageCoordinatesTurnInTheModels) {
  auto& models = stage.contents[0]->models;
  models[0].transform = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0));
  models[1].transform = glm::translate(glm::mat4(1.0f), glm::vec3(5, 0, 0));
  mods::LevelEdit move;
  move.model = "crate_1";
  move.move = {0, 1, 0};
  // Turning collision off shows as an emptied geomFile, while the second edit, which leaves the
  // field alone, keeps its model's file.
  move.collision = false;
  move.replace = "/Assets/other.fmdl";
  set.levelEdits.push_back(move);
  mods::LevelEdit turn;
  turn.model = "hall|crate_2";
  turn.turn = {0, 90, 0};
  set.levelEdits.push_back(turn);
  Apply();
  const glm::vec4 raised = models[0].transform * glm::vec4(0, 0, 0, 1);
  EXPECT_NEAR(raised.y, 1.0f, 1e-6f);
  EXPECT_NEAR(raised.x, 0.0f, 1e-6f);
  EXPECT_TRUE(models[0].geomFile.empty());
  EXPECT_EQ(models[0].modelFile, "/Assets/other.fmdl");
  // The turn pivots on the model's own origin, which therefore stays at x = 5. The model's point
  // (1, 0, 0) turns by 90 degrees about y to (0, 0, -1) and lands at (5, 0, -1).
  const glm::vec4 inPlace = models[1].transform * glm::vec4(0, 0, 0, 1);
  EXPECT_NEAR(inPlace.x, 5.0f, 1e-6f);
  const glm::vec4 turned = models[1].transform * glm::vec4(1, 0, 0, 1);
  EXPECT_NEAR(turned.x, 5.0f, 1e-5f);
  EXPECT_NEAR(turned.z, -1.0f, 1e-5f);
  EXPECT_EQ(models[1].geomFile, "/Assets/g.geom");
}

// The tint edit is in the list three times, so red becomes 0.5 x 0.5 x 0.5 = 0.125 and brightness
// 2 x 2 x 2 = 8. The third comes after the light was switched off and still multiplies.
TEST_F(EditsTest, LightEditsOfTwoModsMultiply) {
  mods::LevelEdit tint;
  tint.light = "lamp";
  tint.tint = {0.5f, 1, 1};
  tint.brightness = 2.0f;
  set.levelEdits.push_back(tint);
  set.levelEdits.push_back(tint);
  mods::LevelEdit off;
  off.light = "LAMP";
  off.off = true;
  set.levelEdits.push_back(off);
  set.levelEdits.push_back(tint);  // off stays off
  Apply();
  const StageContent::Light& l = stage.contents[0]->lights[0];
  EXPECT_FLOAT_EQ(l.tint.r, 0.125f);
  EXPECT_FLOAT_EQ(l.tint.g, 1.0f);
  EXPECT_FLOAT_EQ(l.brightness, 8.0f);
  EXPECT_TRUE(l.off);
}

// Edits and additions are separate lists, and the edits run first: hiding * removes the four
// original models, then the chair is added and survives.
TEST_F(EditsTest, AdditionsJoinTheMainContentAfterTheEdits) {
  mods::LevelAddition add;
  add.mod = "props";
  add.model = "/Assets/props/chair.fmdl";
  add.name = "props_add0";
  add.at = {1, 0, 2.5f};
  add.collision = "mesh";
  set.levelAdditions.push_back(add);
  mods::LevelEdit hideAll;
  hideAll.model = "*";
  hideAll.hide = true;
  set.levelEdits.push_back(hideAll);
  Apply();
  const auto& models = stage.mainContent->models;
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].name, "props_add0");
  EXPECT_EQ(models[0].collision, "mesh");
  EXPECT_EQ(models[0].entity, nullptr);
  // Column 3 of a glm matrix holds the translation, here the addition's position.
  EXPECT_EQ(models[0].transform[3], glm::vec4(1, 0, 2.5f, 1));
  EXPECT_EQ(messages.back(),
            "mods: props level.json: /Assets/props/chair.fmdl added to /Assets/qorv/level/hallway/hall_a.fpk at (1.00 "
            "0.00 2.50)");
}

}  // namespace
}  // namespace hv::game

// level.json: texts to records and messages, the order the set reads them in,
// and the stage and entity name tests.
#include "mods/modset/level_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/modset/mod_set.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"

namespace hv::mods {
namespace {

// Feeds level.json texts to ReadLevelEdits and compares the records, messages and error that come
// back, then repeats the reading through LoadModSet on real folders. The text tests go through
// ReadText, which starts each call with fresh lists, so no case sees the records of another. The
// folder tests write their files into a scratch directory, load the set and look at levelEdits,
// levelAdditions and the message list. The two name matchers are called directly with tables of
// pattern and name.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Keeps the two kinds of trouble apart: a text refused as a whole gives ok == false and fills
// error, while a skipped record or an unknown key leaves ok true and adds a line to messages.
struct Read {
  bool ok = false;
  std::string error;
  std::vector<StageEdit> edits;
  std::vector<StageAddition> additions;
  std::vector<std::string> messages;
};

// The folder name matters to the result: it becomes the mod of each record and the front part of
// the name of an addition that gives none.
Read ReadText(const std::string& text, const std::string& folder = "m") {
  Read r;
  Mod mod;
  mod.folderName = folder;
  r.ok = ReadLevelEdits(Bytes(text), mod, r.edits, r.additions, &r.messages, &r.error);
  return r;
}

// One bad entry costs only itself. The reader still returns true and goes on with the entries
// after it, and the number in a message is the place in the array, with skipped entries counted.
TEST(ReadLevelEdits, MessagesAndSkips) {
  struct Case {
    std::string text;
    std::vector<std::string> messages;
    std::size_t edits, additions;
  };
  // A valid stage and model without the braces. Each case appends one more field to it, so a skip
  // can only come from that field.
  const std::string ok = R"("stage":"hallway","model":"door*")";
  // At most one message is given per entry: with a bad "turn" and a bad "move" together, only
  // "move" is named. The number 1e300 is valid JSON but too large for a float, so "tint" is
  // refused just as if it held text. Naming both "model" and "light" gives the same message as
  // naming neither.
  const std::vector<Case> cases = {
      {"{}", {}, 0, 0},
      {R"({"x":1,"edit":[],"add":{}})", {"unknown key \"x\" (edit and add are read)"}, 0, 0},
      {R"({"edit":[{)" + ok + R"(,"scale":[1,2]}]})", {"edit[0] skipped: \"scale\" must be [x, y, z]"}, 0, 0},
      {R"({"edit":[{)" + ok + R"(,"move":"up"}]})", {"edit[0] skipped: \"move\" must be [x, y, z]"}, 0, 0},
      {R"({"edit":[{)" + ok + R"(,"turn":[1,"2",3],"move":[1]}]})", {"edit[0] skipped: \"move\" must be [x, y, z]"},
       0, 0},
      {R"({"edit":[{)" + ok + R"(,"tint":[1e300,0,0]}]})", {"edit[0] skipped: \"tint\" must be [x, y, z]"}, 0, 0},
      {R"({"edit":[{"model":"a","light":"b"},{"stage":"s"},{)" + ok + "}]}",
       {"edit[0] skipped: give either \"model\" or \"light\" (the entity's name)",
        "edit[1] skipped: give either \"model\" or \"light\" (the entity's name)"},
       1, 0},
      {R"({"add":[{"stage":"s","model":"/Assets/a.fmdl"}, 3, {"stage":"s"}, {"model":"/Assets/a.fmdl"},
                  {"stage":"s","model":"/Assets/a.fmdl","collision":"wall"}]})",
       {"add[1] skipped: not an object", "add[2] skipped: \"model\" (a /Assets/... path) is missing",
        "add[3] skipped: \"stage\" is missing (the stage to place it in, e.g. hv14_hallway)",
        "add[4] skipped: \"collision\" must be \"none\", \"box\" or \"mesh\""},
       0, 1},
      {R"({"edit":[5, "x"]})", {"edit[0] skipped: not an object", "edit[1] skipped: not an object"}, 0, 0},
  };
  for (const Case& c : cases) {
    const Read r = ReadText(c.text);
    EXPECT_TRUE(r.ok) << c.text << ": " << r.error;
    EXPECT_EQ(r.messages, c.messages) << c.text;
    EXPECT_EQ(r.edits.size(), c.edits) << c.text;
    EXPECT_EQ(r.additions.size(), c.additions) << c.text;
  }
}

// The text breaks off after the comma, so the edit before it is complete. It must still not reach
// the caller's list: a text is taken whole or not at all.
TEST(ReadLevelEdits, RefusedTextsAppendNothing) {
  Read r = ReadText(R"({"edit":[{"model":"a"}],)");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.starts_with("not valid JSON: ")) << r.error;
  // Some detail has to follow the prefix, but its wording is left open here.
  EXPECT_GT(r.error.size(), std::string("not valid JSON: ").size());
  EXPECT_TRUE(r.edits.empty());
  // This text is valid JSON with the wrong outermost type, so the error is a fixed text without
  // the "not valid JSON" prefix.
  r = ReadText(R"([{"edit":[]}])");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "not a JSON object");
  EXPECT_TRUE(r.messages.empty());
}

// Wrong types are treated by field: a bad boolean or brightness falls back to its default and
// keeps the record, whereas a bad vector drops the record, as MessagesAndSkips shows.
TEST(ReadLevelEdits, RecordsWithTheirDefaultsAndConversions) {
  const Read r = ReadText(R"({
    // comments are allowed
    "edit": [
      {"stage":"hallway","model":"door*","hide":"yes","collision":"none","scale":2,"move":[1,2,3],
       "replace":"/Assets/b.fmdl","brightness":1e300},
      {"light":"lamp","off":true,"tint":[0.5,0.5,0.25],"brightness":0.5,"collision":false}
    ],
    "add": [
      {"stage":"hv14","model":"/Assets/a.fmdl","at":[1,0,2],"collision":false},
      {"stage":"hv14"},
      {"stage":"hv14","model":"/Assets/a.fmdl","collision":"MESH","name":"lamp_here","turn":90}
    ]})",
                          "lamps");
  ASSERT_TRUE(r.ok) << r.error;
  // The sizes are asserted, not just expected, because the lines below index into the lists.
  ASSERT_EQ(r.edits.size(), 2u);
  const StageEdit& e = r.edits[0];
  EXPECT_EQ(e.mod, "lamps");
  EXPECT_EQ(e.stage, "hallway");
  EXPECT_FALSE(e.hide);      // "yes" is no boolean: the default
  EXPECT_TRUE(e.collision);  // "none" likewise
  // A single number stands for all three axes: "scale":2 becomes {2, 2, 2}.
  EXPECT_EQ(e.scale, (std::array<float, 3>{2, 2, 2}));
  EXPECT_EQ(e.move, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(e.turn, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(e.replace, "/Assets/b.fmdl");
  EXPECT_EQ(e.brightness, 1.0f);  // beyond the float range: the default
  EXPECT_TRUE(r.edits[1].off);
  EXPECT_FALSE(r.edits[1].collision);
  EXPECT_EQ(r.edits[1].tint, (std::array<float, 3>{0.5f, 0.5f, 0.25f}));
  EXPECT_EQ(r.edits[1].brightness, 0.5f);
  ASSERT_EQ(r.additions.size(), 2u);
  // The default name is the folder name, "_add" and the place in the array, so "lamps" and place 0
  // give "lamps_add0".
  EXPECT_EQ(r.additions[0].name, "lamps_add0");
  // The value false is not a string and gives "box", while an unknown string such as "wall" drops
  // the whole addition.
  EXPECT_EQ(r.additions[0].collision, "box");
  EXPECT_EQ(r.additions[0].at, (std::array<float, 3>{1, 0, 2}));
  EXPECT_EQ(r.additions[0].scale, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(r.additions[1].name, "lamp_here");
  // "MESH" is accepted in capitals and stored in lower case, so code that compares the record
  // needs only the lower-case word.
  EXPECT_EQ(r.additions[1].collision, "mesh");
  EXPECT_EQ(r.additions[1].turn, (std::array<float, 3>{90, 90, 90}));
  // The empty object at place 1 is skipped, yet the addition after it is called "lamps_add2" and
  // not "lamps_add1": the number is the place in the file, not a count of accepted additions.
  const Read named = ReadText(R"({"add":[{"stage":"s","model":"/a"},{},{"stage":"s","model":"/a"}]})", "lamps");
  ASSERT_EQ(named.additions.size(), 2u);
  EXPECT_EQ(named.additions[1].name, "lamps_add2");
}

// A stage pattern matches when it occurs anywhere in the path, letter case aside, and an empty one
// matches every stage. That is why "hallway" also takes in the maze stage, and why a pattern
// longer than the path fails.
TEST(NameTests, StagesAndEntities) {
  const std::string hallway = "/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpk";
  const std::string maze = "/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway_maze2.fpk";
  EXPECT_TRUE(StageNameMatches("", hallway));
  EXPECT_TRUE(StageNameMatches("", ""));
  EXPECT_TRUE(StageNameMatches("hallway", hallway));
  EXPECT_TRUE(StageNameMatches("hallway", maze));
  EXPECT_TRUE(StageNameMatches("HALLWAY", maze));
  EXPECT_FALSE(StageNameMatches(hallway + "x", hallway));
  EXPECT_FALSE(StageNameMatches("garden", hallway));
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A star counts only at the end, where it makes the pattern a prefix; in "do*r" it is an
  // ordinary character. A pattern is held against the whole name and against the part after the
  // last "|", so "door" matches "a|b|door" but "b|door" does not. Unlike for stages, an empty
  // pattern matches nothing.
  for (const Case& c : std::vector<Case>{{"door*", "Door_01", true},
                                         {"door*", "room|door_02", true},
                                         {"door*", "door", true},
                                         {"door*", "big_door", false},
                                         {"door*", "do", false},
                                         {"room|door_02", "ROOM|Door_02", true},
                                         {"room|door_02", "hall|room|door_02", false},
                                         {"room|door_02", "door_02", false},
                                         {"", "door", false},
                                         {"", "", false},
                                         {"do*r", "door", false},
                                         {"do*r", "do*r", true},
                                         {"door", "a|b|door", true},
                                         {"b|door", "a|b|door", false}}) {
    EXPECT_EQ(EntityNameMatches(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

class LevelFiles : public testing::Test {
 protected:
  // The current set is kept as a plain pointer to a set the test body owns. Clearing it here keeps
  // the next test from finding a pointer to a destroyed set.
  void TearDown() override { SetCurrentModSet(nullptr); }
  test::ScratchDir dir_;
};

TEST_F(LevelFiles, TheWeakerModsRecordsComeFirstAndInactiveModsAreNotRead) {
  // The pattern names the mod the record came from, which lets the checks below read the order off
  // the model field.
  const auto edit = [](const char* pattern) {
    return std::string(R"({"edit":[{"model":")") + pattern + R"("}],"add":[{"stage":"s","model":"/a"}]})";
  };
  test::WriteFileText(dir_ / "strong" / "mod.json", R"({"priority": 5})");
  // The capitals in the file name are deliberate: level.json is found in any letter case.
  test::WriteFileText(dir_ / "strong" / "Level.JSON", edit("strong"));
  test::WriteFileText(dir_ / "weak" / "level.json", edit("weak"));
  // This text would give a "not valid JSON" message if it were read, so the exact message list
  // below also proves that a switched-off mod is left alone.
  test::WriteFileText(dir_ / "off" / "level.json", "not json at all");
  test::WriteFileText(dir_ / "bad" / "level.json", R"({"edit":[{"model":"b"}], "x":1, "add":[1]})");
  test::WriteFileText(dir_ / "broken" / "level.json", "[]");
  std::vector<std::string> messages;
  const auto set = LoadModSet(dir_.path(), {{"off", false}}, &messages);
  std::vector<std::string> patterns;
  // Records are gathered from the weakest mod to the strongest, the reverse of set->mods. "broken"
  // adds nothing, which leaves "b", "weak", "strong".
  for (const StageEdit& e : set->levelEdits) patterns.push_back(e.model);
  // Order strongest first: strong (priority 5), weak, off, broken, bad.
  EXPECT_EQ(patterns, (std::vector<std::string>{"b", "weak", "strong"}));
  ASSERT_EQ(set->levelAdditions.size(), 2u);
  EXPECT_EQ(set->levelAdditions[0].mod, "weak");
  EXPECT_EQ(set->levelAdditions[1].mod, "strong");
  // Messages follow the same weakest-first order, so "bad" comes before "broken". Only a file
  // refused as a whole ends in "; ignored"; a skipped record leaves the rest of its file in use.
  EXPECT_EQ(messages, (std::vector<std::string>{"bad/level.json: unknown key \"x\" (edit and add are read)",
                                                "bad/level.json: add[0] skipped: not an object",
                                                "broken/level.json: not a JSON object; ignored"}));
  SetCurrentModSet(set.get());
  EXPECT_EQ(CurrentModSet(), set.get());  // stage edits alone make a set current
}

// Permission bits do not hold back the root user, so the load has to run inside RunUnprivileged
// for the file to be unreadable at all.
TEST_F(LevelFiles, UnreadableLevelJsonIsIgnoredWithAMessage) {
  const auto file = dir_ / "locked" / "level.json";
  test::WriteFileText(file, R"({"edit":[{"model":"x"}]})");
  std::filesystem::permissions(file, std::filesystem::perms::none);
  test::RunUnprivileged(
      [&] {
        std::vector<std::string> messages;
        const auto set = LoadModSet(dir_.path(), {}, &messages);
        EXPECT_TRUE(set->levelEdits.empty());
        EXPECT_EQ(messages, std::vector<std::string>{"locked/level.json: cannot be read; ignored"});
      },
      {dir_.path()});
}

}  // namespace
}  // namespace hv::mods

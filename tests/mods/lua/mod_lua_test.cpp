#include "mods/lua/mod_lua.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class ModLuaTest : public ::testing::Test {
 protected:
  ModLua lua{[this](bool error, std::string_view text) { lines.push_back((error ? "E " : "I ") + std::string(text)); }};
  std::vector<std::string> lines;
};

TEST_F(ModLuaTest, OnlyTheRestrictedLibrariesAreOpen) {
  ASSERT_TRUE(lua.RunScript("m", "m/init.lua",
                            Bytes("print(type(io), type(os), type(require), type(debug), type(dofile), "
                                  "type(string.format), type(math.sin), type(table.insert))")));
  EXPECT_EQ(lines, std::vector<std::string>{"I nil\tnil\tnil\tnil\tnil\tfunction\tfunction\tfunction"});
}

TEST_F(ModLuaTest, QuestionsWithoutAnswersGiveNil) {
  ASSERT_TRUE(lua.RunScript("m", "m/init.lua", Bytes("print(Mod.Floor(), Mod.Loop())")));
  lua.floorQuestion = [] { return std::string("f050"); };
  lua.loopQuestion = [] { return 3; };
  ASSERT_TRUE(lua.RunScript("m", "m/init.lua", Bytes("print(Mod.Floor(), Mod.Loop())")));
  EXPECT_EQ(lines, (std::vector<std::string>{"I nil\tnil", "I f050\t3"}));
}

TEST_F(ModLuaTest, FailingTickHandlerIsReportedAndOthersStillRun) {
  ASSERT_TRUE(lua.RunScript("m", "m/init.lua",
                            Bytes("Mod.On('Tick', function() error('bad') end)\n"
                                  "Mod.On('Tick', function(dt) print('tick', dt) end)")));
  lua.Tick(0.5f);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("E Tick: ", 0), 0u);
  EXPECT_EQ(lines[1], "I tick\t0.5");
}

TEST_F(ModLuaTest, PrecompiledAndBrokenScriptsAreRefused) {
  EXPECT_FALSE(lua.RunScript("Mine", "mine/init.lua", Bytes("\x1bLuaQ")));
  EXPECT_FALSE(lua.RunScript("Mine", "mine/init.lua", Bytes("x = = 2")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "E Mine: precompiled Lua is not loaded, ship the source");
  EXPECT_EQ(lines[1].rfind("E Mine: mine/init.lua:1:", 0), 0u) << lines[1];
}

}  // namespace
}  // namespace hv

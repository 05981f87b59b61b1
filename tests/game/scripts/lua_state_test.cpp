#include "game/scripts/lua_state.h"

#include <gtest/gtest.h>

#include <string>

#include "support/common/log_capture.h"

namespace hv::game {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(LuaStateTest, RunsTextAndRefusesPrecompiledChunks) {
  LuaState lua;
  EXPECT_TRUE(lua.RunChunk(Bytes("x = 1 + 1"), "a.lua"));
  test::LogCapture log;
  EXPECT_FALSE(lua.RunChunk(Bytes("\x1bLua\x51"), "b.lua"));
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"script: b.lua is precompiled Lua; only script text runs"});
  EXPECT_FALSE(lua.RunChunk(Bytes("error('boom')"), "c.lua"));
  EXPECT_TRUE(log.Contains("script: c.lua failed"));
  EXPECT_FALSE(lua.RunChunk(Bytes("x = = 1"), "d.lua"));
}

}  // namespace
}  // namespace hv::game

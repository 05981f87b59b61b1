// "--lua <frame:code>" picks the code of its frame only: "0:" in the first
// frame, "12:" once at twelve (not at 1 or 120), several in their order.
#include "app/loop/lua_at_frame.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace hv {
namespace {

TEST(LuaAtFrame, EachArgumentRunsAtItsFrameOnly) {
  const std::vector<std::string> args = {"0:a()", "12:b()", "12:c()", "1:d()", "x:e()", "120:f()"};
  std::map<std::uint64_t, std::vector<std::string>> ran;
  for (std::uint64_t frame = 0; frame <= 130; ++frame) {
    for (std::string_view code : LuaAtFrame(args, frame)) ran[frame].emplace_back(code);
  }
  EXPECT_EQ(ran, (std::map<std::uint64_t, std::vector<std::string>>{
                     {0, {"a()"}}, {1, {"d()"}}, {12, {"b()", "c()"}}, {120, {"f()"}}}));
}

}  // namespace
}  // namespace hv

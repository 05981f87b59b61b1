/*
 * Checks that a one-line script, "1 move 0 1", is accepted by Parse.
 */
#include <gtest/gtest.h>

#include "input/script/input_script.h"

namespace hv::game {
namespace {
TEST(InputScriptParse, Placeholder) {
  InputScript script;
  EXPECT_TRUE(script.Parse("1 move 0 1"));
}
}  // namespace
}  // namespace hv::game

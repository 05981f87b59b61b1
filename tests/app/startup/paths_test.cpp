// The kind of run the options make: a tool run (log in the working folder,
// no player data) and whether a window opens.
#include "app/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace hv {
namespace {

// Each test fills an Options by hand and checks what IsToolRun and OpensWindow answer, without
// starting the program. The answer also depends on HV_HEADLESS_USER_DATA, which is process-wide,
// so the fixture clears it before and after each test.
class RunKindTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("HV_HEADLESS_USER_DATA"); }
  void TearDown() override { SetUp(); }
};

TEST_F(RunKindTest, EveryToolOptionIsAWindowlessToolRun) {
  struct Case {
    const char* name;
    std::function<void(Options&)> set;
  };
  const Case cases[] = {
      {"--script-test", [](Options& o) { o.scriptTest = true; }},
      {"--anim-test", [](Options& o) { o.animTest = true; }},
      {"--voice-test", [](Options& o) { o.voiceTest = "a.wav"; }},
      {"--voice-listen", [](Options& o) { o.voiceListenSeconds = 2.0f; }},
      {"--zelk2-test", [](Options& o) { o.zelk2Test = "p"; }},
      {"--list-pads", [](Options& o) { o.listPads = true; }},
  };
  for (const Case& c : cases) {
    // A fresh Options per case leaves one option set, so an earlier case cannot make a later one
    // pass.
    Options o;
    c.set(o);
    EXPECT_TRUE(IsToolRun(o)) << c.name;
    EXPECT_FALSE(OpensWindow(o)) << c.name;
  }
}

// The two answers are independent: a tool run may still open a window.
TEST_F(RunKindTest, TextureViewerIsAToolRunWithAWindow) {
  Options o;
  o.textureTest = "t";
  EXPECT_TRUE(IsToolRun(o));
  EXPECT_TRUE(OpensWindow(o));
}

TEST_F(RunKindTest, GameRunsAndHeadlessRuns) {
  Options game;
  EXPECT_FALSE(IsToolRun(game));
  EXPECT_TRUE(OpensWindow(game));

  Options headless;
  headless.headless = true;
  EXPECT_TRUE(IsToolRun(headless));
  EXPECT_FALSE(OpensWindow(headless));
  // The same Options now gets the opposite answer, so the variable must be read at each call, not
  // cached.
  setenv("HV_HEADLESS_USER_DATA", "1", 1);
  EXPECT_FALSE(IsToolRun(headless));
  EXPECT_TRUE(HeadlessUserData(headless));
}

}  // namespace
}  // namespace hv

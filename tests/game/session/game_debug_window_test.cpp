// The "Game" developer window over a session: its read-out lines and its
// three buttons, drawn in a Dear ImGui context without a renderer.
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "game/cutscenes/demo_player.h"
#include "game/scripts/game_objects.h"
#include "game/scripts/nazo.h"
#include "game/session/floor_progress.h"
#include "game/session/game_steps.h"
#include "game/stages/player_controller.h"
#include "session_fixture.h"
#include "support/game/running_demos.h"
#include "support/imgui/headless_imgui.h"

namespace hv::game {
namespace {

using test::Squeezed;

// Each test gets its own session and its own ImGui context. State set by one frame, such as an
// opened section, therefore lasts into the later frames of the same test but not into another
// test.
class GameDebugWindowTest : public test::SessionTest {
 protected:
  void SetUp() override {
    Mount();
    game_ = Started();
    ASSERT_TRUE(game_);
  }

  // The window, large enough that no line is clipped.
  void Draw() {
    // ImGui applies these two settings to the next window begun and then forgets them, so they are
    // repeated on every draw.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1800, 1900));
    game_->DrawDebugWindow();
  }
  // The window's text of one frame (after a first frame that sizes it).
  std::string Text() {
    imgui_.Frame([&] { Draw(); });
    return imgui_.FrameText([&] { Draw(); });
  }
  // Clicks a widget of the window: the click lands in the next frame.
  void Click(const char* label) {
    // A fatal assertion in a helper leaves only the helper: after a missing label the test itself
    // carries on.
    ASSERT_TRUE(imgui_.Activate("Game", label)) << label;
    imgui_.Frame([&] { Draw(); });
  }

  test::HeadlessImGui imgui_{1920.0f, 2000.0f};
  std::unique_ptr<Game> game_;
};

TEST_F(GameDebugWindowTest, ReadsOutTheSession) {
  game_->steps->currentStep = 3;
  game_->steps->requestedStep = 4;
  game_->floors->floors[2] = "f020";
  game_->floors->index = 2;
  game_->floors->loop = 5;
  game_->floors->saveFloor = "f010";
  game_->fade.current[3] = 0.5f;
  game_->fade.mode = 1;
  game_->fade.colorCorrectionTable = "lut_a";
  game_->fade.blurOn = false;
  game_->fade.mirror = true;
  game_->player->body.position = glm::vec3(1.0f, 2.0f, 3.0f);
  game_->player->zoom = 1.25f;
  game_->player->handyLightEnabled = 1;
  game_->player->padLocks.Set('A', "menu", -1);
  // The read-out is in seconds at 59.94 frames each: 119.88 / 59.94 = 2.00 and 599 / 59.94 = 9.99.
  // At 60 the length would read 9.98.
  test::AddRunningDemo(*game_->demos, test::StartedDemo("demo_a", 119.88, 599));
  // Stored in reverse, so that finding alpha first proves sorting by label and not order of
  // insertion.
  Store(*game_->stages, CurrentStage({}), "zeta");
  Store(*game_->stages, CurrentStage({}), "alpha");
  const std::string text = Text();
  EXPECT_NE(text.find(Squeezed("step 3 (requested 4)")), std::string::npos) << text;
  EXPECT_NE(text.find(Squeezed("floor f020 (index 2) loop 5, save floor f010")), std::string::npos) << text;
  EXPECT_NE(text.find(Squeezed("fade 0.50 state 1, lut lut_a, blur 0, mirror 1")), std::string::npos) << text;
  EXPECT_NE(text.find(Squeezed("feet 1.00 2.00 3.00 yaw 0.00 pitch 0.00 grounded 0")), std::string::npos) << text;
  EXPECT_NE(text.find(Squeezed("demo_a 2.00 / 9.99")), std::string::npos) << text;
  EXPECT_NE(text.find(Squeezed("locks: menu  handy light on zoom 1.25")), std::string::npos) << text;
  // Stages in label order, open by default.
  const auto alpha = text.find(Squeezed("alpha: id"));
  const auto zeta = text.find(Squeezed("zeta: id"));
  // Both must be found before the comparison: npos is the largest value, so a missing zeta would
  // pass as coming after alpha.
  ASSERT_NE(alpha, std::string::npos) << text;
  ASSERT_NE(zeta, std::string::npos) << text;
  EXPECT_LT(alpha, zeta);
}

TEST_F(GameDebugWindowTest, AFloorIndexOutsideTheListShowsADash) {
  // The nearest invalid index on either side of the list; the window must show a dash for them.
  for (const int index : {-1, static_cast<int>(FloorProgress::kSlots)}) {
    game_->floors->index = index;
    const std::string text = Text();
    EXPECT_NE(text.find(Squeezed("floor - (index " + std::to_string(index) + ")")), std::string::npos) << text;
  }
}

TEST_F(GameDebugWindowTest, PuzzlesAndGimmicksShowOnceOpened) {
  // Puzzle 0 is cleared and reads 2. Bit 1 of the mask 0x2 makes puzzle 1 active, which reads 1. A
  // puzzle with neither reads 0.
  game_->puzzles->cleared[0] = true;
  game_->puzzles->words[0] = 0x1234;
  game_->puzzles->activeMask = 0x2;
  game_->puzzles->words[1] = 0xbeef;
  game_->objects->records[0].name = "Bag";
  game_->objects->records[0].enabled = true;
  game_->objects->records[0].placed = true;
  game_->objects->records[0].logicStateName = "Idle";
  game_->objects->records[0].motionKey = "bag_idle";
  std::string text = Text();
  EXPECT_EQ(text.find(Squeezed("XMark:")), std::string::npos) << "closed by default";
  EXPECT_EQ(text.find(Squeezed("Bag: on")), std::string::npos) << "closed by default";
  Click("Nazo");
  Click("Gimmicks");
  // The sections opened during the frames drawn by Click, so one more frame is enough to collect
  // their text.
  text = imgui_.FrameText([&] { Draw(); });
  EXPECT_NE(text.find(Squeezed("XMark: 2 word 0x1234")), std::string::npos) << text;
  EXPECT_NE(text.find(Squeezed("Hello: 1 word 0xbeef")), std::string::npos) << text;
  EXPECT_NE(text.find(Squeezed("Peephole: 0 word 0")), std::string::npos) << text;
  EXPECT_NE(text.find(Squeezed("Bag: on placed logic Idle motion bag_idle")), std::string::npos) << text;
}

TEST_F(GameDebugWindowTest, ButtonsActOncePerClick) {
  game::RunningDemo& demo = test::AddRunningDemo(*game_->demos, test::StartedDemo("demo_a"));
  (void)Text();
  Click("skip demos");
  EXPECT_TRUE(demo.skipping);
  // Cleared by hand so that the last check can tell a repeated action from the flag left by the
  // first click.
  demo.skipping = false;
  game_->floors->pending = 0;
  Click("next floor");
  EXPECT_EQ(game_->floors->pending, FloorProgress::kPendingNextFloor);
  Click("game over");
  EXPECT_EQ(game_->steps->requestedStep, 16);
  // Frames without clicks act on nothing.
  imgui_.Frame([&] { Draw(); });
  // Two clicks on other buttons and an idle frame have passed since the reset, and none of them
  // may skip the demo again.
  EXPECT_FALSE(demo.skipping);
}

TEST_F(GameDebugWindowTest, ACollapsedWindowDrawsNothingOfItsContent) {
  (void)Text();
  // ImGui remembers the collapsed state, so the frame read below needs no further request to stay
  // collapsed.
  imgui_.Frame([&] {
    ImGui::SetNextWindowCollapsed(true);
    game_->DrawDebugWindow();
  });
  const std::string text = imgui_.FrameText([&] { game_->DrawDebugWindow(); });
  EXPECT_EQ(text.find(Squeezed("step")), std::string::npos) << text;
}

}  // namespace
}  // namespace hv::game

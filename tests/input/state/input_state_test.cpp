// The input record: its empty form, the console-to-game button map, and how
// presses outlive a sample through Accumulate until a tick clears them.
#include "input/state/input_state.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(InputStateTest, EmptyRecordIsAllZeroButTheGamepadSensitivity) {
  InputState s;
  EXPECT_EQ(s.gamepad_sensitivity, 1.0f);
  EXPECT_EQ(s.move[0] + s.move[1] + s.look[0] + s.look[1] + s.mouse[0] + s.pointer[1], 0.0f);
  EXPECT_EQ(s.held | s.pressed | s.raw | s.raw_pressed | s.survival | s.survival_pressed | s.extra_pressed |
                s.extra2_pressed,
            0u);
  EXPECT_EQ(s.prompts, PromptFamily{});
  EXPECT_EQ(s.pointer_set + s.pause_pressed + s.capture_pose + s.headset_pose, 0);
  EXPECT_EQ(s.wheel + s.head_yaw + s.head_pitch + s.extra_look[0] + s.gyro_look[1] + s.flashlight_aim[0], 0.0f);
}

TEST(InputStateTest, RawToGameButtonsMapsEachConsoleBit) {
  struct Case {
    std::uint32_t raw, game;
  };
  const Case cases[] = {
      {0x1 /*square*/, 0x0},     {0x2 /*cross*/, 0x20},  {0x4 /*circle*/, 0x0},  {0x8 /*triangle*/, 0x8},
      {0x10 /*l2*/, 0x0},        {0x20 /*r2*/, 0x0},     {0x40 /*l1*/, 0x2},     {0x80 /*r1*/, 0x4},
      {0x100 /*start*/, 0x0},    {0x200 /*select*/, 0x40}, {0x400 /*l3*/, 0x10}, {0x800 /*r3*/, 0x1},
      {0x1000 /*up*/, 0x80},     {0x2000 /*down*/, 0x100}, {0x4000 /*left*/, 0x200}, {0x8000 /*right*/, 0x400},
      {0x0802, 0x21},            {0xFFFFFFFF, 0x7FF},
  };
  for (const Case& c : cases) EXPECT_EQ(RawToGameButtons(c.raw), c.game) << std::hex << c.raw;
}

TEST(InputStateTest, TapBetweenSamplesReachesTheTickAndGoesAfterClearPresses) {
  // Cross went down and up again between two samples: the sample reports the
  // press but no longer the hold.
  InputState sample;
  sample.raw_pressed = raw_button::kCross;
  sample.pressed = RawToGameButtons(raw_button::kCross);
  sample.survival_pressed = survival_button::kFire | survival_button::kUse;

  InputState tick;
  tick.Accumulate(sample);
  EXPECT_EQ(tick.raw, raw_button::kCross);
  EXPECT_EQ(tick.raw_pressed, raw_button::kCross);
  EXPECT_EQ(tick.held, game_button::kAction);
  EXPECT_EQ(tick.pressed, game_button::kAction);
  EXPECT_EQ(tick.survival, survival_button::kFire);  // only fire reads as held
  EXPECT_EQ(tick.survival_pressed, survival_button::kFire | survival_button::kUse);

  tick.ClearPresses();
  EXPECT_EQ(tick.raw_pressed, 0u);
  EXPECT_EQ(tick.pressed, 0u);
  EXPECT_EQ(tick.survival_pressed, 0u);

  // The next sample, with nothing down, takes the held words back.
  tick.Accumulate(InputState{});
  EXPECT_EQ(tick.raw, 0u);
  EXPECT_EQ(tick.held, 0u);
  EXPECT_EQ(tick.survival, 0u);
}

TEST(InputStateTest, AccumulateKeepsEarlierPressesUntilATickTakesThem) {
  InputState tick;
  InputState first;
  first.raw_pressed = first.raw = raw_button::kCircle;
  first.extra_pressed = 0x1;
  first.capture_pose = 1;
  InputState second;  // circle still held, a new press of triangle
  second.raw = raw_button::kCircle | raw_button::kTriangle;
  second.raw_pressed = raw_button::kTriangle;
  second.held = RawToGameButtons(second.raw);
  second.pressed = game_button::kTriangle;
  tick.Accumulate(first);
  tick.Accumulate(second);
  EXPECT_EQ(tick.raw_pressed, raw_button::kCircle | raw_button::kTriangle);
  EXPECT_EQ(tick.raw, raw_button::kCircle | raw_button::kTriangle);
  EXPECT_EQ(tick.extra_pressed, 0x1u);
  EXPECT_EQ(tick.capture_pose, 1);
  EXPECT_EQ(tick.held, game_button::kTriangle);

  InputState cleared = tick;
  cleared.mouse = {3.0f, 4.0f};
  cleared.wheel = 1.0f;
  cleared.pause_pressed = cleared.confirm_pressed = cleared.back_pressed = cleared.left_click = 1;
  cleared.ClearPresses();
  EXPECT_EQ(cleared.mouse[0] + cleared.mouse[1] + cleared.wheel, 0.0f);
  EXPECT_EQ(cleared.pause_pressed + cleared.confirm_pressed + cleared.back_pressed + cleared.left_click, 0);
  EXPECT_EQ(cleared.extra_pressed, 0u);
  // Holds and the capture pose are not one-shot presses of a tick.
  EXPECT_EQ(cleared.raw, tick.raw);
  EXPECT_EQ(cleared.held, tick.held);
  EXPECT_EQ(cleared.capture_pose, 1);
}

TEST(InputStateTest, ClearPressesDropsTheDatePresses) {
  struct Case {
    const char* name;
    std::uint8_t InputState::*field;
  };
  const Case cases[] = {{"auto", &InputState::auto_pressed}, {"skip", &InputState::skip_pressed}};
  for (const Case& c : cases) {
    InputState s;
    s.*c.field = 1;
    s.ClearPresses();
    EXPECT_EQ(s.*c.field, 0) << c.name;
  }
}

}  // namespace
}  // namespace hv

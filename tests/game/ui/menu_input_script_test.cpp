// The menu input of a scripted virtual pad: the input script presses the
// d-pad and pushes the stick of an SDL virtual pad, the gamepad manager
// samples it as it would a player's pad, and MakeMenuInput turns each tick's
// sample into the menus' record, tick after tick as the game UI does.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/script_devices/script_devices.h"
#include "game/session/game.h"
#include "game/ui/menu_input.h"
#include "input/pads/gamepad_list.h"
#include "input/pads/gamepad_manager.h"
#include "input/pads/virtual_pads.h"
#include "platform/sdl_gamepad.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

class MenuInputScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    DisableRealJoysticks();
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    pads_ = std::make_unique<VirtualPads>();
    layer_ = MakeSdlPadLayer();
    manager_ = std::make_unique<GamepadManager>(*layer_);
    game_ = std::make_unique<Game>(vfs_, nullptr);
    devices_ = std::make_unique<PadScriptDevices>(pads_.get(), manager_.get());
    script_ = std::make_unique<InputScript>();
    script_->SetDevices(devices_.get());
    script_->SetGamepadManager(manager_.get());
  }
  void TearDown() override {
    script_.reset();
    devices_.reset();
    manager_.reset();
    pads_.reset();
    SDL_Quit();
  }

  // One tick: the script's commands of the frame, the events they caused
  // (the pad's arrival opens it), a sample, and the tick's menu record.
  UiInput Tick(std::uint64_t frame) {
    InputState scripted;
    script_->Apply(frame, *game_, scripted);
    sdl::PumpInputEvents([&](const sdl::InputEvent& e) { manager_->HandleEvent(e); });
    SDL_GameControllerUpdate();
    InputState sample;
    manager_->Sample(sample, false, 0, true);
    UiInput record;
    MakeMenuInput(record, sample, previousButtons_, previousDirections_);
    previousButtons_ = sample.held;
    previousDirections_ = record.directionHold;
    return record;
  }

  Vfs vfs_;
  std::unique_ptr<VirtualPads> pads_;
  std::unique_ptr<PadLayer> layer_;
  std::unique_ptr<GamepadManager> manager_;
  std::unique_ptr<Game> game_;
  std::unique_ptr<PadScriptDevices> devices_;
  std::unique_ptr<InputScript> script_;
  std::uint32_t previousButtons_ = 0;
  std::uint32_t previousDirections_ = 0;
};

TEST_F(MenuInputScriptTest, DpadUpThenTheStickHoldsUpWhileAbove035) {
  // Stick y is SDL's: negative is up.
  ASSERT_TRUE(script_->Parse("1 pattach 0 ps5\n"
                             "3 pbutton 0 up 1\n"
                             "5 pbutton 0 up 0\n"
                             "5 paxis 0 ly -0.45\n"
                             "7 paxis 0 ly -0.3\n"
                             "8 paxis 0 ly -0.45\n"
                             "9 paxis 0 ly -0.6\n"
                             "10 paxis 0 ly -0.4\n"));
  struct Expected {
    std::uint64_t frame;
    std::uint8_t upPressed;
    std::uint32_t hold;
    const char* what;
  };
  const Expected ticks[] = {
      {1, 0, 0, "the pad arrives"},
      {2, 0, 0, "nothing held"},
      {3, 1, ui_direction::kUp, "d-pad up pressed"},
      {4, 0, ui_direction::kUp, "d-pad up held: no second press"},
      {5, 0, ui_direction::kUp, "d-pad released, stick at 0.45 keeps up"},
      {6, 0, ui_direction::kUp, "still 0.45"},
      {7, 0, 0, "stick at 0.3"},
      {8, 0, 0, "0.45 from rest"},
      {9, 0, ui_direction::kUp, "0.6"},
      {10, 0, ui_direction::kUp, "0.4 keeps up"},
  };
  for (const Expected& t : ticks) {
    const UiInput r = Tick(t.frame);
    if (t.frame == 1) {
      ASSERT_EQ(manager_->PadCount(), 1u) << "the virtual pad was not opened";
    }
    EXPECT_EQ(r.flags[ui_flag::kUp], t.upPressed) << "frame " << t.frame << ": " << t.what;
    EXPECT_EQ(r.directionHold, t.hold) << "frame " << t.frame << ": " << t.what;
    EXPECT_EQ(r.flags[ui_flag::kDown] | r.flags[ui_flag::kLeft] | r.flags[ui_flag::kRight], 0)
        << "frame " << t.frame;
  }
}

}  // namespace
}  // namespace hv::game

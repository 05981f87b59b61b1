// Text input on SDL's dummy video driver: off after the video start (an
// input method would take the game's keys otherwise), on and off again on
// request.
#include "platform/sdl_keyboard.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/sdl.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace hv::sdl {
namespace {

// SDL's video keeps a D-Bus read buffer it never frees; not ours to report.
bool InitVideo() {
#ifdef __SANITIZE_ADDRESS__
  __lsan_disable();
#endif
  const bool ok = Init(kInitVideo);
#ifdef __SANITIZE_ADDRESS__
  __lsan_enable();
#endif
  return ok;
}

class DummyVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    // Over SDL_VIDEODRIVER of the environment, whatever it names.
    ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE));
    ASSERT_TRUE(InitVideo()) << GetError();
  }
  // SDL_Quit also clears the hint.
  void TearDown() override { Quit(); }
};

TEST_F(DummyVideo, TextInputIsOffAfterTheVideoStart) {
  EXPECT_FALSE(SDL_IsTextInputActive());
  EXPECT_FALSE(TextInputActive());
  // A second start of the video (the first-run window's ended before).
  QuitSubSystem(kInitVideo);
  ASSERT_TRUE(InitVideo()) << GetError();
  EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(DummyVideo, TextInputFollowsTheRequest) {
  SetTextInput(true);
  EXPECT_TRUE(SDL_IsTextInputActive());
  EXPECT_TRUE(TextInputActive());
  // The video started again while it is up leaves the text field's on.
  ASSERT_TRUE(InitVideo()) << GetError();
  EXPECT_TRUE(SDL_IsTextInputActive());
  SetTextInput(true);
  EXPECT_TRUE(SDL_IsTextInputActive());
  SetTextInput(false);
  EXPECT_FALSE(SDL_IsTextInputActive());
  EXPECT_FALSE(TextInputActive());
}

TEST(SdlTextInput, NothingWithoutVideo) {
  SetTextInput(true);
  EXPECT_FALSE(TextInputActive());
}

}  // namespace
}  // namespace hv::sdl

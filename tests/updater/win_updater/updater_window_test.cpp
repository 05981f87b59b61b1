// The update window on a virtual X display: the German window with its
// marquee and the Arabic window mirrored, each read back from the display
// and compared with the drawing (both kept as PNG in the build folder); the
// close box reaches the window procedure.
#include "updater/win_updater/updater_window.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sdl.h"
#include "support/vulkan/x11_window.h"
#include "updater/win_updater/state.h"
#include "updater/win_updater/updater_text.h"
#include "window_display.h"

namespace hv::setup::win_updater {
namespace {

namespace fs = std::filesystem;

const fs::path kFonts = fs::path(HV_BINARY_DIR) / "bin" / "fonts";

// On the display that the program's window tests share (window_display.h).
class UpdaterWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SharedWindowDisplay().up) GTEST_SKIP() << "no virtual X display: " << SharedWindowDisplay().why;
    if (OpenWindowFonts(kFonts).faces.size() < 3) GTEST_SKIP() << "the fonts folder lacks the window's faces";
  }

  const std::string& DisplayName() const { return SharedWindowDisplay().name; }
};

// Shows the window in `language` with the phase's status and reads it back.
void ShowAndCompare(const std::string& display, int language, const std::string& keep) {
  UpdaterWindow window;
  std::string error;
  ASSERT_TRUE(window.Open(language, kFonts, error)) << error;
  EXPECT_EQ(window.Title(), LookupUpdaterText(language, UpdaterText::Title, ""));
  UpdaterControls controls;
  controls.status = LookupUpdaterText(language, UpdaterText::WaitingForGame, "");
  ASSERT_TRUE(window.Show(controls));
  // The X server has the picture once the window has been drawn and its
  // events handled.
  (void)window.PumpEvents(controls);
  ASSERT_TRUE(window.Show(controls));
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  ASSERT_TRUE(test::ReadX11Window(display, window.Title().c_str(), width, height, rgb)) << window.Title();
  // The window is 460 x 130 layout units at the display's scale.
  const double scale = window.Scale();
  const int w = ScaledUnits(kWindowWidth, scale);
  const int h = ScaledUnits(kWindowHeight, scale);
  ASSERT_EQ(width, static_cast<std::uint32_t>(w));
  ASSERT_EQ(height, static_cast<std::uint32_t>(h));
  const WindowPicture drawn = DrawUpdaterWindow(controls, LookupUpdaterText(language, UpdaterText::Cancel, ""),
                                                language == kArabicLanguage, OpenWindowFonts(kFonts, scale), 0, scale);
  EXPECT_EQ(rgb, drawn.rgb) << "the display shows the drawing as drawn";
  const fs::path path = fs::path(HV_BINARY_DIR) / keep;
  EXPECT_NE(stbi_write_png(path.string().c_str(), w, h, 3, rgb.data(), w * 3), 0);
}

TEST_F(UpdaterWindowTest, GermanAndArabicWindowsShowTheirDrawing) {
  ShowAndCompare(DisplayName(), 2, "updater-window-de-display.png");
  ShowAndCompare(DisplayName(), kArabicLanguage, "updater-window-ar-display.png");
}

TEST_F(UpdaterWindowTest, TheCloseBoxReachesTheWindowProcedure) {
  State state;
  CurrentState.store(&state);
  UpdaterWindow window;
  std::string error;
  ASSERT_TRUE(window.Open(0, kFonts, error)) << error;
  UpdaterControls controls;
  ASSERT_TRUE(window.Show(controls));
  (void)window.PumpEvents(controls);
  ASSERT_TRUE(test::CloseX11Window(DisplayName(), window.Title().c_str()));
  // The close request arrives as an event of the display; wait for it.
  int handed = 0;
  for (int i = 0; i < 50 && handed == 0; ++i) handed = window.PumpEvents(controls, 100);
  EXPECT_EQ(handed, 1);
  EXPECT_TRUE(state.cancelRequested.load()) << "the close box cancels";
  EXPECT_FALSE(controls.destroyed) << "and keeps the window";
  CurrentState.store(nullptr);
}

}  // namespace
}  // namespace hv::setup::win_updater

// FSR frame generation's capture switch: the render thread turns it on in a
// configure while the library's present thread reads it in the present
// callback; neither waits for the other.
#include "fsr_fg_fixture.h"

#include <fstream>

namespace hv {
namespace {

TEST_F(FsrFgTest, TheCaptureStartsWhileTheLibrarysThreadPresents) {
  test::ScratchDir dir;
  ::setenv("HV_FG_CAPTURE", (dir.path().string() + ",64").c_str(), 1);
  Live(4, 4, 2);
  vk::Image& back = Image(kBgra, 4, 4, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 1.0f);
  vk::Image& out = Image(kBgra, 4, 4, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  for (int frame = 0; frame < 30; ++frame) fg_->HudlessImage(0);  // hands the callback over
  ASSERT_FALSE(fg_->Capturing());
  { std::ofstream go(dir.path() / "go"); }
  for (int round = 0; round < 8; ++round) {
    ASSERT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cb) {
      FfxPresentCallbackDesc d;
      d.commandList = cb;
      d.currentBackBuffer = Res(back, 4);
      d.outputSwapchainBuffer = Res(out, 4);
      d.frameId = static_cast<std::uint64_t>(round);
      ASSERT_TRUE(lib_.startPresent(&d));
      // Meanwhile the render thread configures: the first of these starts
      // the capture (frame 30).
      for (int frame = 0; frame < 30; ++frame) fg_->HudlessImage(0);
      EXPECT_EQ(lib_.joinPresent(), 0u);
    }));
  }
  EXPECT_TRUE(fg_->Capturing());
  // The first present may have run before or after the capture began.
  EXPECT_GE(fg_->CapturedPresents(), 7u);
  fg_.reset();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "present-0006.bgra"));
  ::unsetenv("HV_FG_CAPTURE");
}

}  // namespace
}  // namespace hv

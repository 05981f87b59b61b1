// The display page over the program's seam: the running state it reads from
// App, the DirectX 12 check of the start-up, and a real window on a private
// X server (Xvfb, SDL's x11 driver) that row 1 lists sizes for and resizes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/pc_settings_parts.h"
#include "app/rendering_api_choice.h"
#include "app/start_markers.h"
#include "display/scoped_env.h"
#include "display/window_modes.h"
#include "platform/sdl.h"
#include "platform/sdl_display.h"
#include "support/common/scratch.h"
#include "support/pc_settings/page_rows.h"
#include "support/pc_settings/pc_settings_fakes.h"
#include "support/vulkan/xvfb.h"
#include "ui/pc_settings/pc_settings.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace hv {
namespace {

using game::PcSettingsSource;
using Item = PcSettingsSource::Item;
using testing::ElementsAre;

TEST(ProgramPcAppDisplay, ReadsTheRunningStateOfTheApplication) {
  App app;
  ProgramPcApp pc(app);
  EXPECT_EQ(pc.GameWindow(), nullptr);
  EXPECT_EQ(&pc.Windows(), &SdlWindowSystem());

  // Unknown (this system's answer) is not on.
  for (const auto& [state, on] : {std::pair{-1, false}, std::pair{0, false}, std::pair{1, true}}) {
    app.windowsHdrState = state;
    EXPECT_EQ(pc.WindowsHdrOn(), on) << state;
  }
  EXPECT_FALSE(pc.WindowsHdrSwitchable());
  app.windowsHdrPossible = true;
  EXPECT_TRUE(pc.WindowsHdrSwitchable());

  app.d3d12CrashCount = 3;
  EXPECT_EQ(pc.D3d12Hold(), 3);
  app.scene.upscaleSelection.frameGeneration = FrameGenerationKind::Dlss;
  EXPECT_EQ(pc.FrameGenerationKind(), 2);
  EXPECT_FALSE(pc.StreamlineLoaded());

  // Inside gamescope a window is borderless until the player picks it.
  app.gamescope = true;
  app.settings.display.fullscreen = 0;
  EXPECT_EQ(pc.WindowMode(), 1);
  pc.SetWindowModeChosen();
  EXPECT_TRUE(app.windowModeChosen);
  EXPECT_EQ(pc.WindowMode(), 0);

  pc.SetVsync(false);
  EXPECT_FALSE(app.renderer.options.vsync);
  pc.SetHdr(true);
  EXPECT_TRUE(app.renderer.options.hdr);
}

TEST(ProgramPcAppHdr, LevelsAndReachReachTheRenderer) {
  App app;
  ProgramPcApp services(app);
  test::FakePcGame game;
  test::FakePcPads pads;
  PcSettings pc(services, game, pads);
  pc.currentPage = 19;
  pc.ApplyChoice(6, 0);  // paper white 80
  pc.ApplyChoice(8, 3);  // menus 100
  EXPECT_EQ(app.renderer.paperWhiteNits, 80.0f);
  EXPECT_EQ(app.renderer.uiWhiteNits, 100.0f);
  pc.ApplyChoice(9, 2);
  EXPECT_EQ(app.renderer.reach, 2.0f);
  pc.ApplyChoice(157, 10);  // contrast 50 %
  EXPECT_FLOAT_EQ(app.renderer.hdrGrade.contrast, 0.5f);
}

TEST(ProgramPcAppDisplay, DirectX12IsBlockedWithTheStartUpChecksReason) {
  test::ScratchDir dir;
  SetD3d12StartMarkerPath(dir / "d3d12-starting.txt");
  test::ScopedEnv env;
  env.Set("HV_D3D12_PROBE_FAIL", "1");
  SetD3d12Probe(&ProbeD3d12);
  App app;
  ProgramPcApp services(app);
  test::FakePcGame game;
  test::FakePcPads pads;
  PcSettings pc(services, game, pads);
  const Item row = test::RowOf(pc, 15, 136);
  EXPECT_THAT(row.blockedNotes, ElementsAre("HV_D3D12_PROBE_FAIL is set.", ""));

  // Held off after a crash: offered again instead of blocked.
  app.d3d12CrashCount = 2;
  EXPECT_THAT(test::RowOf(pc, 15, 136).choiceNotes, ElementsAre("pc_note_d3d12_crashed_retry", ""));
  SetD3d12Probe(nullptr);
  SetD3d12StartMarkerPath({});
}

// Row 1 over a real window in window mode on a 1920x1080 screen.
TEST(ProgramPcAppDisplay, ResolutionResizesARealWindow) {
  test::XvfbDisplay x;
  std::string why;
  ASSERT_TRUE(x.Start(&why, "1920x1080x24")) << why;
  test::ScopedEnv env;
  env.Set("SDL_VIDEODRIVER", "x11");
#ifdef __SANITIZE_ADDRESS__
  __lsan_disable();  // SDL's video keeps a D-Bus read buffer it never frees
#endif
  const bool video = sdl::Init(sdl::kInitVideo);
#ifdef __SANITIZE_ADDRESS__
  __lsan_enable();
#endif
  ASSERT_TRUE(video) << sdl::GetError();

  App app;
  app.settings.display.width = 1600;
  app.settings.display.height = 900;
  app.settings.display.fullscreen = kWindowModeWindow;
  app.window = sdl::CreateWindow("Halvane", 1600, 900, GameWindowFlags(true, kWindowModeWindow));
  ASSERT_NE(app.window, nullptr) << sdl::GetError();
  ProgramPcApp services(app);
  test::FakePcGame game;
  test::FakePcPads pads;
  PcSettings pc(services, game, pads);

  const Item row = test::RowOf(pc, 15, 1);
  EXPECT_THAT(row.choices, ElementsAre("1280 x 720", "1600 x 900", "1920 x 1080"));
  EXPECT_EQ(row.value, 1);
  EXPECT_TRUE(row.listPicker);

  pc.ApplyChoice(1, 0);
  sdl::SyncWindow(app.window);
  int w = 0;
  int h = 0;
  ASSERT_TRUE(sdl::GetWindowSizeInPixels(app.window, w, h));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_EQ(app.settings.display.width, 1280);
  EXPECT_EQ(app.settings.display.height, 720);
  EXPECT_EQ(test::RowOf(pc, 15, 1).value, 0);

  sdl::DestroyWindow(app.window);
  app.window = nullptr;
  sdl::Quit();
}

}  // namespace
}  // namespace hv

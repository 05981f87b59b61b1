// The Upscaling tab over the program's seam: the running selection of the
// scene renderer, the process's upscale host without a Vulkan device (as
// before the renderer starts, or in a run without one), and hv.ini written
// through the real writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/pc_settings_parts.h"
#include "settings/settings.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/pc_settings/page_rows.h"
#include "support/d3d12/recording_device.h"
#include "support/pc_settings/pc_settings_fakes.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

using game::PcSettingsSource;
using Item = PcSettingsSource::Item;
using testing::ElementsAre;

// The renderer is never initialised here, so the rows are built from a bare App. Notes are listed
// by choice index, and an empty note means that choice is not blocked.
TEST(ProgramPcAppUpscaling, WithoutAVulkanDeviceEveryUpscalerIsBlocked) {
  App app;
  test::ScratchDir dir;
  app.settingsPath = dir / "hv.ini";
  ProgramPcApp services(app);
  test::FakePcGame game;
  test::FakePcPads pads;
  PcSettings pc(services, game, pads);

  const Item upscaler = test::RowOf(pc, 16, 15);
  EXPECT_THAT(upscaler.blockedNotes, ElementsAre("", "FSR 3: No Vulkan device.", "FSR 4: No Vulkan device.",
                                                 "DLSS: No Vulkan device.", "XeSS: No Vulkan device."));
  // No frame-generation object before a Vulkan context; DLSS Frame
  // Generation has not been checked yet, so its choice is not blocked.
  const Item frameGeneration = test::RowOf(pc, 16, 20);
  EXPECT_THAT(frameGeneration.blockedNotes, ElementsAre("", "pc_note_frame_generation_missing", "",
                                                        "pc_note_frame_generation_missing"));
  // A row's enabled state is separate from its choices' notes: choice 2 has no note above, yet the
  // whole row is off while no upscaler is selected.
  EXPECT_FALSE(frameGeneration.enabled) << "no upscaler";
  const Item dlss5 = test::RowOf(pc, 16, 137);
  EXPECT_FALSE(dlss5.enabled);
  EXPECT_EQ(dlss5.note, "pc_note_nr_build");
  EXPECT_EQ(services.DlssgMenuMaximum(), 2);
  EXPECT_FALSE(services.RendersOnD3d12());
  EXPECT_EQ(services.FrameGenerationUnavailableReason(2), "");
  EXPECT_EQ(std::filesystem::exists(app.settingsPath), false) << "building writes nothing";
}

// On DirectX 12 the pages show the renderer's reason for each kind.
TEST(ProgramPcAppUpscaling, TheFrameGenerationReasonIsTheRenderers) {
  App app;
  auto made = std::make_unique<test::d3d12::RecordingD3d12Device>();
  RendererOptions options;
  options.api = 1;
  options.headless = true;
  // The factory moves the device out of `made`, so it can deliver one only once; a second call
  // would return null.
  options.makeD3d12Device = [&made](std::string&) -> std::unique_ptr<gpu::d3d12::D3D12Device> {
    return std::move(made);
  };
  // Set before Init so that variables looked up through this hook read as unset, whatever the
  // machine running the test has in its environment.
  app.renderer.environment = [](const char*) -> const char* { return nullptr; };
  ASSERT_TRUE(app.renderer.Init(nullptr, options));
  ProgramPcApp services(app);
  EXPECT_TRUE(services.RendersOnD3d12());
  EXPECT_EQ(services.FrameGenerationUnavailableReason(0), "");
  EXPECT_EQ(services.FrameGenerationUnavailableReason(3), "needs a window");
  // Even with a failed start marked in slot 0, the reason expected for kind 1 is the missing
  // window.
  app.renderer.fgStartFailed[0] = 1;
  EXPECT_EQ(services.FrameGenerationUnavailableReason(1), "needs a window");
  // A kind below the range gives an empty reason, as kind 0 does.
  EXPECT_EQ(services.FrameGenerationUnavailableReason(-1), "");
  app.renderer.Shutdown();
}

// Settings hold the choices as text and the scene holds them as enums. Both start on DLSS, and
// each choice has to reach the scene, the settings and the file.
TEST(ProgramPcAppUpscaling, AChoiceChangesTheScenesSelectionAndHvIni) {
  App app;
  test::ScratchDir dir;
  app.settingsPath = dir / "hv.ini";
  app.settings.upscaling.upscaler = "dlss";
  app.settings.upscaling.neural_rendering = "dlss5";
  app.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  ProgramPcApp services(app);
  test::FakePcGame game;
  test::FakePcPads pads;
  PcSettings pc(services, game, pads);

  test::LogCapture log;
  // Choice 1 of row 15 moves DLSS to FSR 3, which also turns neural rendering off. Then choice 3
  // of row 16 gives Performance, and choice 1 of row 20 gives FSR 3 frame generation. The log
  // capture has to exist before this call to catch the neural rendering line.
  pc.ApplyChoice(15, 1);
  pc.ApplyChoice(16, 3);
  pc.ApplyChoice(20, 1);
  EXPECT_EQ(app.scene.upscaleSelection.upscaler, UpscalerKind::Fsr3);
  EXPECT_EQ(app.scene.upscaleSelection.quality, UpscaleQuality::Performance);
  EXPECT_EQ(app.scene.upscaleSelection.frameGeneration, FrameGenerationKind::Fsr3);
  EXPECT_EQ(app.scene.neuralOptions.mode, NeuralMode::Off);
  EXPECT_TRUE(log.Contains("neural rendering: off, the upscaler is no longer DLSS"));
  // A fresh Settings, so the values below come from hv.ini and not from the app's memory.
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.settingsPath, reread));
  EXPECT_EQ(reread.upscaling.upscaler, "fsr3");
  EXPECT_EQ(reread.upscaling.quality, "performance");
  EXPECT_EQ(reread.upscaling.frame_generation, "fsr3");
  EXPECT_EQ(reread.upscaling.neural_rendering, "off");
  EXPECT_EQ(services.UpscalerSettingIsDlss(), false);
}

// The stop flag is set by hand, so no start guard has to run.
TEST(ProgramPcAppUpscaling, TheStartGuardsStopReachesTheDlssChoice) {
  App app;
  app.dlssgStoppedAtStart = true;
  app.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  ProgramPcApp services(app);
  test::FakePcGame game;
  test::FakePcPads pads;
  PcSettings pc(services, game, pads);
  EXPECT_TRUE(services.DlssgStoppedAtStart());
  // Set after the page is built, so the 0 expected below is the work of the choice and not of
  // construction.
  app.settings.upscaling.dlssg_interrupted = 1;
  pc.ApplyChoice(20, 2);
  EXPECT_EQ(app.settings.upscaling.dlssg_interrupted, 0);
  // ElementsAre matches the whole list: the restart dialog must be the only call the game
  // receives.
  EXPECT_THAT(game.calls, ElementsAre("dialog pc_restart_needed"));
}

}  // namespace
}  // namespace hv

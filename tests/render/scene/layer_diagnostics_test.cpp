// Layer diagnostics' variant averages and the lamp diagnostics' stages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "render/scene/fake_frames.h"
#include "render/scene/layer_diagnostics.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

// Only the layers time varies between samples. Direct, indirect and gpu stay at 1, 2 and 10 ms, so
// their means print as those values however many frames were counted.
PassTimings Timings(float layers) {
  PassTimings t;
  t.ptLayers = layers;
  t.ptDirect = 1.0f;
  t.ptIndirect = 2.0f;
  t.gpu = 10.0f;
  return t;
}

TEST(LayerDiagnostics, MeansAfterTheWarmUpLoggedOnTheNextChange) {
  test::LogCapture log;
  LayerDiagnostics d;
  d.Update(-1, Timings(1), 0);
  EXPECT_EQ(d.Current(), -1);
  d.Update(2, Timings(1), 0);  // the change itself
  // The warm-up frames carry 100 ms, so even one of them leaking into the sums would show in the
  // mean. Neither they nor the change frame are counted.
  for (int i = 0; i < LayerDiagnostics::kWarmUp; ++i) d.Update(2, Timings(100), 0);
  EXPECT_EQ(d.Frames(), 0u);
  d.Update(2, Timings(3), 0);
  d.Update(2, Timings(5), 0);
  d.Update(-1, Timings(100), 0);  // off: frozen, nothing logged
  EXPECT_EQ(d.Frames(), 2u);
  EXPECT_TRUE(log.LinesStartingWith("layer diag:").empty());
  // The counted frames are 3, 5 and 7 ms, so the mean is 15 / 3 = 5.00. The frame at -1 neither
  // adds its 100 ms nor clears the sums, and coming back to variant 2 starts no new warm-up.
  d.Update(2, Timings(7), 0);  // back on the same variant: the sums go on
  EXPECT_EQ(d.Frames(), 3u);
  // Moving to another variant is what writes the line for the one being left. The 12 quads come
  // from this call, since the earlier ones passed 0.
  d.Update(5, Timings(1), 12);
  EXPECT_EQ(log.LinesStartingWith("layer diag:"),
            (std::vector<std::string>{"layer diag: variant 2 (no history, no filter): layers 5.00 ms, direct 1.00, "
                                      "indirect 2.00, gpu 10.00 ms over 3 frames, 12 effect quads"}));
  // A change within the warm-up counted nothing: no line for variant 5.
  for (int i = 0; i < 10; ++i) d.Update(5, Timings(1), 0);
  // This needs kWarmUp to be at least 10: a shorter warm-up would count some of the ten frames
  // above and log a second line here.
  d.Update(6, Timings(1), 0);
  EXPECT_EQ(log.LinesStartingWith("layer diag:").size(), 1u);
  EXPECT_STREQ(LayerDiagnostics::VariantName(7), "no coat, glass or mirror");
}

TEST(LampDiagnostics, StagesOfACaptureFrameWithBloomOnlyWhenItRan) {
  test::FakeFrames f;
  ASSERT_TRUE(f.ok);
  f.Render();
  LampDiagnosticsHooks lamps;
  f.scene.FeedLampDiagnostics(lamps);
  EXPECT_TRUE(lamps.captured.empty());  // not a capture frame
  f.scene.lampCaptureFrame = true;
  f.scene.FeedLampDiagnostics(lamps);
  ASSERT_EQ(lamps.captured.size(), 1u);
  const LampDiagnosticsHooks::Stages& s = lamps.captured.back();
  EXPECT_EQ(s[0].image, f.scene.Target(TargetId::Diffuse).image);
  EXPECT_EQ(s[1].image, f.scene.Target(TargetId::Hdr).image);
  EXPECT_EQ(s[2].image, 0u);
  EXPECT_EQ(s[4].image, f.scene.Target(TargetId::BloomSum).image);
  EXPECT_EQ(s[6].image, f.renderer.sceneColour.image);
  EXPECT_EQ(s[6].layout, 2u);
  f.lighting.bloomWeight = 0.0f;
  f.Render();
  f.scene.lampCaptureFrame = true;  // an SDR frame is no capture of its own
  f.scene.FeedLampDiagnostics(lamps);
  ASSERT_EQ(lamps.captured.size(), 2u);
  EXPECT_EQ(lamps.captured.back()[4].image, 0u);
}

TEST(LampDiagnostics, ACaptureFrameIsAnActiveHdrFrameOfTheCamera) {
  test::FakeFrames f(1);
  ASSERT_TRUE(f.ok);
  f.Render();
  EXPECT_TRUE(f.scene.lampCaptureFrame);
  struct Case {
    std::uint8_t active;
    std::int32_t eye;
    int debugView;
    bool capture;
  };
  // The first row qualifies. Each later row changes one field of it, so a wrong result points at
  // that field alone.
  const Case cases[] = {{1, -1, 0, true}, {0, -1, 0, false}, {1, 1, 0, false}, {1, -1, 5, false}};
  for (const Case& c : cases) {
    f.lighting.valid = c.active;
    f.scene.vrEye = c.eye;
    f.scene.renderOptions.debugView = c.debugView;
    // Render decides the flag anew, so the inputs must be set before it.
    f.Render();
    EXPECT_EQ(f.scene.lampCaptureFrame, c.capture) << int(c.active) << " " << c.eye << " " << c.debugView;
  }
  // An SDR output never qualifies.
  test::FakeFrames sdr;
  sdr.Render();
  EXPECT_FALSE(sdr.scene.lampCaptureFrame);
}

TEST(LayerDiagnostics, RequestedVariantStepsEvery400Frames) {
  EXPECT_EQ(RequestedLayerVariant(0, false), -1);
  EXPECT_EQ(RequestedLayerVariant(5000, false), -1);
  EXPECT_EQ(RequestedLayerVariant(0, true), 0);
  EXPECT_EQ(RequestedLayerVariant(399, true), 0);
  EXPECT_EQ(RequestedLayerVariant(400, true), 1);
  // 3205 / 400 is 8, which wraps to 0 after the eight variants 0 to 7.
  EXPECT_EQ(RequestedLayerVariant(8 * 400 + 5, true), 0);
  EXPECT_EQ(RequestedLayerVariant(7 * 400, true), 7);
}

TEST(LampDiagnostics, DirectX12DevicesGetNoStages) {
  test::FakeDevice device;
  device.info.backend = gpu::Backend::D3D12;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
  renderer.UseDevice(&device, false, 0);
  ASSERT_TRUE(textures.Init(&device));
  ASSERT_TRUE(scene.Init(renderer, textures));
  // Set by hand so that a missing capture flag cannot explain the empty result, which leaves the
  // backend as the reason.
  scene.lampCaptureFrame = true;
  LampDiagnosticsHooks lamps;
  scene.FeedLampDiagnostics(lamps);
  EXPECT_TRUE(lamps.captured.empty());
  scene.Shutdown();
  textures.Release();
}

}  // namespace
}  // namespace hv

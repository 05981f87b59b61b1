// Ray-reconstruction guides on the fake device and ray tracer: the guide
// and denoiser-fed pipelines (and the DirectX 12 device's FSR passes), the
// fallback when one is missing, the four guide images, the guide passes'
// recording, the path tracer's denoiser-fed branch and its resolves, and
// whether the denoiser can run, asked of a host of fake backends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "render/rt/ray_tracing.h"
#include "render/scene/frame_flags.h"
#include "render/scene/image_layouts.h"
#include "render/scene/rt_passes.h"
#include "rt_frames.h"
#include "support/common/log_capture.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using test::FakeCommand;
using test::FakeCommandList;
using test::RtFrames;

// The two formats of the guide images; the pipelines' targets and the images have to agree on
// them.
constexpr gpu::Format kRgba16f = gpu::Format::R16G16B16A16_SFLOAT;
constexpr gpu::Format kR16f = gpu::Format::R16_SFLOAT;
// Compared with the log word for word, so it must change together with the renderer's message.
constexpr const char* kRrWarning =
    "ray tracing: the DLSS Ray Reconstruction passes could not be created; Path traced keeps its own denoiser";

// Reads word i of a push as an integer, from byte 4 * i.
std::uint32_t Word(const FakeCommand& push, std::size_t i) {
  std::uint32_t w = 0;
  std::memcpy(&w, push.data.data() + 4 * i, 4);
  return w;
}

// Some words of the path tracer's pushes hold counts or flags as floats, such as word 11 of the
// layer pass; read those here and convert the result, as their bits mean nothing as an integer.
float FloatWord(const FakeCommand& push, std::size_t i) {
  float v = 0;
  std::memcpy(&v, push.data.data() + 4 * i, 4);
  return v;
}

// Returns the first pipeline made with this fragment shader, or null when there is none, which the
// tests also use to ask whether a pass exists. The pointer goes into the device's own list and
// holds until another pipeline is added.
const gpu::GraphicsPipelineDesc* DescOf(const test::FakeDevice& device, const std::string& fragment) {
  for (const gpu::GraphicsPipelineDesc& d : device.graphicsDescs) {
    if (d.fragmentShader == fragment) return &d;
  }
  return nullptr;
}

// The pushes and dispatches made while `pipeline` was bound.
std::vector<FakeCommand> While(const FakeCommandList& list, std::uint64_t pipeline, const char* op) {
  std::vector<FakeCommand> out;
  // Until the first bind the value is 0, so asking for a pipeline that was not made would return
  // the commands recorded before any bind.
  std::uint64_t bound = 0;
  for (const FakeCommand& c : list.commands) {
    // The bind is taken in before the comparison, so a command belongs to the last pipeline bound
    // before it.
    if (c.op == "BindPipeline") bound = c.args.at(1);
    if (c.op == op && bound == pipeline) out.push_back(c);
  }
  return out;
}

std::unique_ptr<RayTracing> NoDirectX12RayTracer(gpu::Device&) { return nullptr; }

// A renderer on a fake device with a fake ray tracer; `d3d12` makes the
// device the DirectX 12 one.
struct StartedScene {
  // Starts a renderer without making a frame. The device's abilities, the failing shaders and the
  // factory have to be set before Init, because Init looks for the ray tracer and makes the
  // pipelines.
  explicit StartedScene(bool d3d12, std::set<std::string> failing = {}) {
    device.info.rayTracing = true;
    if (d3d12) {
      device.info.backend = gpu::Backend::D3D12;
      // The factory is shared by the whole process, not held by this scene, so the destructor has
      // to put it back.
      RayTracing::SetDirectX12Factory(&NoDirectX12RayTracer);  // the fake factory makes it
    }
    device.failingShaders = std::move(failing);
    renderer.UseDevice(&device, false, 0);
    EXPECT_TRUE(textures.Init(&device));
    factory.Attach(scene);
    ok = scene.Init(renderer, textures);
  }
  // The scene is shut down before the textures, and both while the device member is still alive,
  // as members are destroyed after this body.
  ~StartedScene() {
    scene.Shutdown();
    textures.Release();
    // Done for both kinds of device; where no factory was set, null changes nothing.
    RayTracing::SetDirectX12Factory(nullptr);
  }
  test::FakeRayTracingFactory factory;
  test::FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
  bool ok = false;
};

TEST(RrPasses, GuideAndDenoiserPipelinesWithTheirTargets) {
  // The same checks run on both devices: the guide and denoiser passes must exist on either, the
  // FSR ones on one of them.
  for (const bool d3d12 : {false, true}) {
    StartedScene s(d3d12);
    ASSERT_TRUE(s.ok);
    const auto& path = s.scene.RayTraced().path;
    for (std::uint32_t i : {kPathRrGuides, kPathRtRrGuides, kPathIndirectRr, kPathResolveRr}) {
      EXPECT_NE(path[i], 0u) << i << " d3d12 " << d3d12;
    }
    // The order is that of the attachments and matches the four guide images: three with four half
    // floats and one with a single half float.
    const std::vector<gpu::Format> guides{kRgba16f, kRgba16f, kRgba16f, kR16f};
    for (const char* fs : {"hv_rr_guides.frag", "rt_rr_guides.frag"}) {
      const gpu::GraphicsPipelineDesc* d = DescOf(s.device, fs);
      ASSERT_NE(d, nullptr) << fs;
      EXPECT_EQ(d->vertexShader, "fullscreen.vert");
      EXPECT_EQ(d->colorFormats, guides) << fs;
      EXPECT_EQ(d->layout, test::FakeRayTracing::kLayout);
    }
    const gpu::GraphicsPipelineDesc* resolve = DescOf(s.device, "hv_resolve_rr.frag");
    ASSERT_NE(resolve, nullptr);
    // The resolve adds to two targets of the same format, with one blend mode for both.
    EXPECT_EQ(resolve->colorFormats, (std::vector<gpu::Format>{kRgba16f, kRgba16f}));
    EXPECT_EQ(resolve->blendModes, (std::vector<std::uint8_t>{3, 3}));

    // FSR Ray Regeneration's passes: on the DirectX 12 device only.
    for (const char* fs : {"hv_fsr_resolve.frag", "hv_fsr_prepare.frag", "hv_fsr_motion.frag", "hv_fsr_velocity.frag"}) {
      // Compares presence with the device kind, so a pass made on the wrong device fails as much
      // as a missing one.
      EXPECT_EQ(DescOf(s.device, fs) != nullptr, d3d12) << fs;
    }
    for (std::uint32_t i : {kPathFsrResolve, kPathFsrPrepare, kPathFsrMotion, kPathFsrVelocity}) {
      EXPECT_EQ(path[i] != 0, d3d12) << i;
    }
    // The descriptions read below exist on the DirectX 12 device alone.
    if (!d3d12) continue;
    const gpu::GraphicsPipelineDesc* prepare = DescOf(s.device, "hv_fsr_prepare.frag");
    // Six targets, of which the fifth is a single full float; the order has to match the outputs
    // of the shader.
    EXPECT_EQ(prepare->colorFormats, (std::vector<gpu::Format>{kRgba16f, kRgba16f, kRgba16f, kRgba16f,
                                                               gpu::Format::R32_SFLOAT, kRgba16f}));
    const gpu::GraphicsPipelineDesc* fsrResolve = DescOf(s.device, "hv_fsr_resolve.frag");
    EXPECT_EQ(fsrResolve->colorFormats.size(), 2u);
    EXPECT_EQ(fsrResolve->blendModes, (std::vector<std::uint8_t>{0, 0}));
    const gpu::GraphicsPipelineDesc* motion = DescOf(s.device, "hv_fsr_motion.frag");
    const gpu::GraphicsPipelineDesc* velocity = DescOf(s.device, "hv_fsr_velocity.frag");
    EXPECT_EQ(motion->colorFormats, (std::vector<gpu::Format>{kRgba16f}));
    // The two motion passes use the scene's own pipeline layout, while the guide passes above use
    // the ray tracer's.
    EXPECT_EQ(motion->layout, s.scene.ScenePipelineLayout());
    EXPECT_EQ(velocity->vertexShader, "upscale_velocity.vert");
    EXPECT_EQ(velocity->colorFormats, (std::vector<gpu::Format>{kRgba16f}));
    EXPECT_EQ(velocity->layout, s.scene.ScenePipelineLayout());
  }
}

TEST(RrPasses, AMissingDenoiserPassKeepsThePathTracersOwnFilter) {
  struct Case {
    const char* shader;
    // True for the three shaders that make up the denoiser-fed path. The ray-traced guide pass is
    // separate, and its absence brings no warning.
    bool warned;
  } cases[] = {{"hv_rr_guides.frag", true},
               {"hv_indirect_rr.comp", true},
               {"hv_resolve_rr.frag", true},
               {"rt_rr_guides.frag", false}};
  for (const Case& c : cases) {
    // Made before the renderer, because the warning is written during its start-up.
    test::LogCapture log;
    RtFrames f(true, {}, {c.shader});
    ASSERT_TRUE(f.ok);
    const auto& path = f.scene.RayTraced().path;
    EXPECT_EQ(log.Contains(kRrWarning), c.warned) << c.shader;
    for (std::uint32_t i : {kPathRrGuides, kPathIndirectRr, kPathResolveRr}) {
      // The three passes stand or fall together: if one is missing, the other two are 0 as well,
      // so no frame can use half of the path.
      EXPECT_EQ(path[i] != 0, !c.warned) << c.shader << " " << i;
    }
    // The exact opposite: this pipeline is missing only in the case without a warning.
    EXPECT_EQ(path[kPathRtRrGuides] != 0, c.warned) << c.shader;
    // The path tracer's own passes, up to kPathLayerOut, must be there in all four cases.
    for (std::uint32_t i = 0; i <= kPathLayerOut; ++i) EXPECT_NE(path[i], 0u) << c.shader << " " << i;
    EXPECT_FALSE(log.Contains("ray tracing: the path traced lighting's passes could not be created")) << c.shader;

    // Even when the frame asks for the denoiser, the path tracer filters.
    f.scene.options.rtFeatures.pathTraced = true;
    f.Prepare();
    ASSERT_TRUE(f.scene.pathTracing);
    // Set after Prepare, because Prepare calls UpdateRayTracingFrame, which makes this decision
    // itself and would overwrite it.
    f.scene.rtFrame.pathDenoising = true;
    FakeCommandList list(&f.device);
    f.scene.RecordPathLighting(list, f.scene.CameraView());
    if (c.warned) {
      EXPECT_EQ(While(list, path[kPathIndirect], "Dispatch").size(), 1u) << c.shader;
      // Falling back means the ordinary indirect pass, once, and the path tracer's own filter with
      // its seven dispatches.
      EXPECT_EQ(While(list, path[kPathFilter], "Dispatch").size(), 7u) << c.shader;
    } else {
      // Here the denoiser-fed path is complete, so its pass takes the place of the ordinary one.
      EXPECT_EQ(While(list, path[kPathIndirect], "Dispatch").size(), 0u) << c.shader;
      EXPECT_EQ(While(list, path[kPathIndirectRr], "Dispatch").size(), 1u) << c.shader;
    }
    EXPECT_TRUE(f.device.misuse.empty()) << c.shader;
  }
}

class Guides : public ::testing::Test {
 protected:
  void SetUp() override {
    // Held by pointer so that a test can replace the renderer with one started under other
    // settings.
    f = std::make_unique<RtFrames>();
    ASSERT_TRUE(f->ok);
    f->scene.options.rtFeatures.pathTraced = true;
  }
  const RtPassState& Rt() const { return f->scene.RayTraced(); }
  // Counts the waits since the device was made, so compare two readings. Waits matter here because
  // an image that the GPU may still use must not be freed, while a wait in each frame would stall
  // it.
  int WaitIdles() const {
    return static_cast<int>(std::count(f->device.calls.begin(), f->device.calls.end(), "WaitIdle"));
  }
  std::unique_ptr<RtFrames> f;
};

TEST_F(Guides, FourImagesAtTheRenderSizeMadeAgainOnlyForANewSize) {
  // An odd size, to show that the guides follow the render size without rounding.
  ASSERT_TRUE(f->scene.EnsureTargets({1921, 1081}, {1921, 1081}, false));
  test::LogCapture log;
  // Image descriptions are added at the end, so the new guides are found from this index on.
  const std::size_t before = f->device.imageDescs.size();
  ASSERT_TRUE(f->scene.EnsureGuideTargets());
  EXPECT_TRUE(log.Contains("ray tracing: DLSS Ray Reconstruction guides 1921x1081"));
  ASSERT_EQ(f->device.imageDescs.size(), before + 4);
  const gpu::Format formats[] = {kRgba16f, kRgba16f, kRgba16f, kR16f};
  for (std::size_t i = 0; i < 4; ++i) {
    const gpu::ImageDesc& d = f->device.imageDescs[before + i];
    EXPECT_EQ(d.format, static_cast<std::uint32_t>(formats[i])) << i;
    EXPECT_EQ(d.width, 1921u);
    EXPECT_EQ(d.height, 1081u);
    // No transfer destination among the usages: the guides are filled by drawing, not by a clear
    // or a copy.
    EXPECT_EQ(d.usage, gpu::kUsageTransferSrc | gpu::kUsageSampled | gpu::kUsageColorAttachment) << i;
    EXPECT_EQ(Rt().guides[i].format, formats[i]);
  }
  // The same size: nothing made, no wait.
  const int waits = WaitIdles();
  ASSERT_TRUE(f->scene.EnsureGuideTargets());
  // This call may be made each frame, so with an unchanged size it has to cost nothing.
  EXPECT_EQ(f->device.imageDescs.size(), before + 4);
  EXPECT_EQ(WaitIdles(), waits);
  // A new size: one wait, four images again, the old ones gone.
  ASSERT_TRUE(f->scene.EnsureTargets({640, 360}, {640, 360}, false));
  const int waitsBefore = WaitIdles();
  const std::size_t images = f->device.imageDescs.size();
  ASSERT_TRUE(f->scene.EnsureGuideTargets());
  // The old images may still be in use, so there is one wait for the four of them, not one per
  // image.
  EXPECT_EQ(WaitIdles(), waitsBefore + 1);
  EXPECT_EQ(f->device.imageDescs.size(), images + 4);
  EXPECT_EQ(Rt().guides[3].width, 640u);
  EXPECT_TRUE(f->device.misuse.empty());
}

TEST_F(Guides, AFailureIsTriedAgainOnTheNextCall) {
  ASSERT_TRUE(f->scene.EnsureTargets({800, 600}, {800, 600}, false));
  test::LogCapture log;
  const int waits = WaitIdles();
  // Fails the first of the four creations and lets the later ones through.
  f->device.failImageCreates = 1;
  EXPECT_FALSE(f->scene.EnsureGuideTargets());
  EXPECT_TRUE(log.Contains("ray tracing: DLSS Ray Reconstruction's guide targets could not be made at 800x600"));
  // The set is all or nothing: after a failure no guide is left for a pass to use by mistake.
  for (const gpu::RenderTarget& g : Rt().guides) EXPECT_TRUE(g.Empty());
  // No pause: the very next call makes them, at the same clock.
  EXPECT_TRUE(f->scene.EnsureGuideTargets());
  for (const gpu::RenderTarget& g : Rt().guides) EXPECT_FALSE(g.Empty());
  // The failed call and the one after it each waited once. Unlike the Full tier's images there is
  // no back-off, so the clock is not moved here.
  EXPECT_EQ(WaitIdles(), waits + 2);
  EXPECT_TRUE(f->device.misuse.empty());
}

TEST_F(Guides, DestroyingThePathImagesDestroysTheGuides) {
  // Makes the path tracer's images, so that there is something to destroy besides the guides.
  f->Prepare();
  ASSERT_TRUE(f->scene.EnsureGuideTargets());
  f->scene.DestroyPathTargets();
  for (const gpu::RenderTarget& g : Rt().guides) EXPECT_TRUE(g.Empty());
  EXPECT_TRUE(f->device.misuse.empty());
}

// The transitions of a list as (image, new layout).
std::vector<std::pair<std::uint64_t, std::uint64_t>> Transitions(const FakeCommandList& list) {
  // Argument 1, the old layout, is left out; the tests look at where an image ends up and in what
  // order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const FakeCommand& c : list.Find("Transition")) out.emplace_back(c.args.at(0), c.args.at(2));
  return out;
}

TEST_F(Guides, ThePathTracedGuidePassRecordsItsTransitionsSetsAndPush) {
  // Chosen before the recording, because the push tells the shader whether DLSS will read the
  // guides.
  f->scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  f->Prepare();
  ASSERT_TRUE(f->scene.pathTracing);
  ASSERT_TRUE(f->scene.EnsureGuideTargets());
  FakeCommandList list(&f->device);
  const ViewSetup& view = f->scene.CameraView();
  f->scene.RecordGuides(list, view);
  const auto& rt = Rt();
  const auto t = Transitions(list);
  using P = std::pair<std::uint64_t, std::uint64_t>;
  // The order counts: first the path tracer's three inputs, then the four scene targets the pass
  // samples, and last the guides it draws into.
  const std::vector<P> before{{rt.pathSecond[7].image, 1},
                              {rt.pathSecond[8].image, 1},
                              {rt.fullImages[10].image, 1},
                              {f->scene.Target(TargetId::Depth).image, kImageLayoutDepthReadOnly},
                              {f->scene.Target(TargetId::Albedo).image, kImageLayoutShaderRead},
                              {f->scene.Target(TargetId::Normal).image, kImageLayoutShaderRead},
                              {f->scene.Target(TargetId::Material).image, kImageLayoutShaderRead},
                              {rt.guides[0].image, kImageLayoutColorAttachment},
                              {rt.guides[1].image, kImageLayoutColorAttachment},
                              {rt.guides[2].image, kImageLayoutColorAttachment},
                              {rt.guides[3].image, kImageLayoutColorAttachment}};
  // 3 + 4 + 4 make the 11 transitions before the pass; the other 4 come after it.
  ASSERT_EQ(t.size(), before.size() + 4);
  EXPECT_EQ(std::vector<P>(t.begin(), t.begin() + 11), before);
  // The guides end in the layout for sampling, ready for the denoiser that reads them next.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(t[11 + i], (P{rt.guides[i].image, kImageLayoutShaderRead})) << i;

  const auto passes = list.Find("BeginPass");
  ASSERT_EQ(passes.size(), 1u);
  const std::vector<std::uint64_t> views{rt.guides[0].view, rt.guides[1].view, rt.guides[2].view, rt.guides[3].view};
  // The guides are attached in index order, which has to be the order of the pipeline's colour
  // formats.
  EXPECT_EQ(std::vector<std::uint64_t>(passes[0].args.begin(), passes[0].args.begin() + 4), views);
  EXPECT_EQ(passes[0].args.at(4), 0u);  // no depth
  bool set2 = false;
  for (const FakeCommand& c : list.Find("BindSets")) {
    // Set 2 has to be bound through the ray tracer's layout, as the guide pipeline was made with
    // that one.
    set2 = set2 || (c.args.at(1) == test::FakeRayTracing::kLayout && c.args.at(2) == 2);
  }
  EXPECT_TRUE(set2);
  const auto pushes = While(list, Rt().path[kPathRrGuides], "PushConstants");
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(Word(pushes[0], 0), view.viewIndex);
  EXPECT_EQ(Word(pushes[0], 1), 1u);  // DLSS
  // The words fill the first 64 bytes and the matrix the next 64, so the push is 128 bytes long.
  // Unused words have to be zero rather than whatever was in memory.
  for (std::size_t i = 2; i < 16; ++i) EXPECT_EQ(Word(pushes[0], i), 0u) << i;
  const glm::mat4 identity(1.0f);
  // The matrix sits at byte 64, after sixteen words.
  EXPECT_EQ(std::memcmp(pushes[0].data.data() + 64, &identity, 64), 0);
  EXPECT_EQ(list.Find("Draw").size(), 1u);
  EXPECT_TRUE(f->device.misuse.empty());

  // Any other upscaler: word 1 is 0.
  f->scene.upscaleSelection.upscaler = UpscalerKind::Fsr4;
  FakeCommandList again(&f->device);
  f->scene.RecordGuides(again, view);
  EXPECT_EQ(Word(While(again, Rt().path[kPathRrGuides], "PushConstants").at(0), 1), 0u);
}

TEST_F(Guides, TheRayTracedGuidePassTouchesNoPathImage) {
  f->Prepare();
  ASSERT_TRUE(f->scene.EnsureGuideTargets());
  FakeCommandList list(&f->device);
  f->scene.RecordRayTracedGuides(list, f->scene.CameraView());
  const auto& rt = Rt();
  // The path tracer's images need not be in use in a ray-traced frame, so this pass must not move
  // them to another layout.
  for (const auto& [image, layout] : Transitions(list)) {
    for (const gpu::RenderTarget& p : rt.pathSecond) EXPECT_NE(image, p.image);
    for (const gpu::RenderTarget& p : rt.pathFirst) EXPECT_NE(image, p.image);
    EXPECT_NE(image, rt.fullImages[10].image);
  }
  // Four scene targets, four guides to be drawn and the same four to be sampled: 12, three fewer
  // than in the path-traced pass, which also reads three path images.
  EXPECT_EQ(Transitions(list).size(), 4u + 4u + 4u);
  const auto pushes = While(list, rt.path[kPathRtRrGuides], "PushConstants");
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(Word(pushes[0], 0), f->scene.CameraView().viewIndex);
  // No upscaler was chosen in this test, so the DLSS word stays 0.
  EXPECT_EQ(Word(pushes[0], 1), 0u);
  EXPECT_EQ(Word(pushes[0], 2), 0u);
}

TEST(RrPasses, RayRegenerationsInputStepFollowsTheGuidesWithFsr4OrTheInputCheck) {
  struct Case {
    // The upscaler's kind as a plain number. Kind 5 is enough by itself, and the input check is
    // enough without it, as the row with kind 1 shows.
    int kind;
    bool check;
    bool follows;
  } cases[] = {{5, false, true}, {2, false, false}, {1, true, true}, {0, false, false}, {3, false, false}};
  for (const Case& c : cases) EXPECT_EQ(RayRegenerationFollowsGuides(c.kind, c.check), c.follows) << c.kind;
}

// --- the path tracer's denoiser-fed branch ---

class RrFrames : public Guides {
 protected:
  // Brings the renderer to the point where a denoised path-traced frame can be recorded. The flag
  // comes last, because Prepare lets UpdateRayTracingFrame decide it, and no upscaling host is
  // attached here to decide in its favour.
  void Ready(gpu::Extent2D extent = {320, 180}) {
    f->scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
    f->Prepare(extent);
    ASSERT_TRUE(f->scene.pathTracing);
    ASSERT_TRUE(f->scene.EnsureGuideTargets());
    // The frame's decision, as a denoising backend would let it fall.
    f->scene.rtFrame.pathDenoising = true;
  }
  // Short for a path pipeline's handle. Read it again after f has been replaced, since the handles
  // belong to that renderer.
  std::uint64_t P(std::uint32_t i) const { return Rt().path[i]; }
};

TEST_F(RrFrames, TheIndirectLightRunsAtFullSizeWithoutTheFilter) {
  Ready({1921, 1081});
  FakeCommandList list(&f->device);
  f->scene.RecordPathLighting(list, f->scene.CameraView());
  const auto rr = While(list, P(kPathIndirectRr), "Dispatch");
  ASSERT_EQ(rr.size(), 1u);
  // Whole groups of 8x8 pixels: 1921 / 8 is 240.1, so 241, and 1081 / 8 is 135.1, so 136. Rounding
  // down would leave the last column and row dark.
  EXPECT_EQ(rr[0].args, (std::vector<std::uint64_t>{241, 136, 1}));
  EXPECT_TRUE(While(list, P(kPathIndirect), "Dispatch").empty());
  // The denoiser takes the raw light, so filtering it first would remove the noise it works from.
  EXPECT_TRUE(While(list, P(kPathFilter), "Dispatch").empty());
  const FakeCommand n = While(list, P(kPathIndirectRr), "PushConstants").at(0);
  // The settings reach the shader as floats from word 4 on, while word 3 is an integer.
  EXPECT_EQ(Word(n, 3), 0u);
  EXPECT_EQ(FloatWord(n, 4), 30.0f);  // reach
  EXPECT_EQ(FloatWord(n, 5), 4.0f);   // bounces
  EXPECT_EQ(FloatWord(n, 6), 2.0f);
  EXPECT_EQ(FloatWord(n, 7), 8.0f);   // clamp
  EXPECT_EQ(FloatWord(n, 8), 0.0f);   // fill
  EXPECT_EQ(FloatWord(n, 9), 1.0f);   // HV_RR_PATHS 1
  std::vector<std::uint64_t> points;
  for (const auto& t : list.Find("WriteTimestamp")) points.push_back(t.args.at(1));
  // The timestamps are written although the filter does not run, so a reader of the timings finds
  // the same points in both modes.
  EXPECT_EQ(points, (std::vector<std::uint64_t>{25, 26, 27, 28}));
  // Ray reconstruction with DLSS: layer flag 8.
  const auto layers = While(list, P(kPathLayer), "PushConstants");
  ASSERT_FALSE(layers.empty());
  // Word 11 holds flags stored as a float, so it is converted before masking. 12 covers the flags
  // 4 and 8, and the result 8 says that the second is set and the first is not.
  EXPECT_EQ(static_cast<std::uint32_t>(FloatWord(layers[0], 11)) & 12u, 8u);
}

TEST_F(RrFrames, ThePathsSwitchAndFillReachTheDenoiserFedPass) {
  PathSettings s;
  // Differs from the default so that the change can be seen: word 9 is 1 with one path and 0 with
  // this value.
  s.rrPaths = 1.6f;
  s.fill = true;
  // The override has to be in place before Init, hence the hook. The lambda holds a copy of the
  // settings, and the renderer made in SetUp is destroyed by the assignment.
  f = std::make_unique<RtFrames>(true, [s](SceneRenderer& scene) { scene.pathSettingsOverride = s; });
  // SetUp turned this on for the renderer that has just been replaced, so it has to be set again.
  f->scene.options.rtFeatures.pathTraced = true;
  Ready();
  FakeCommandList list(&f->device);
  f->scene.RecordPathLighting(list, f->scene.CameraView());
  const FakeCommand n = While(list, P(kPathIndirectRr), "PushConstants").at(0);
  EXPECT_EQ(FloatWord(n, 9), 0.0f);
  EXPECT_EQ(FloatWord(n, 8), 1.0f);
}

TEST_F(RrFrames, ResolvesTakeTheDenoiserFedPassAndTheGuidesFollowTheLayers) {
  Ready();
  // Recorded into a list of its own, so that the binds checked below are those of the resolves.
  FakeCommandList lighting(&f->device);
  f->scene.RecordPathLighting(lighting, f->scene.CameraView());
  FakeCommandList list(&f->device);
  const ViewSetup& view = f->scene.CameraView();
  f->scene.RecordPathDirectResolve(list, view);
  f->scene.RecordPathIndirectResolve(list, view);
  f->scene.RecordPathResolve(list, view);
  std::vector<std::uint64_t> binds;
  for (const auto& b : list.Find("BindPipeline")) binds.push_back(b.args.at(1));
  // The direct and the indirect light share the denoiser's resolve pipeline. The layers follow in
  // two steps, and the guides are drawn last, when the layers are complete.
  EXPECT_EQ(binds, (std::vector<std::uint64_t>{P(kPathResolveRr), P(kPathResolveRr), P(kPathResolveA),
                                               P(kPathResolveB), P(kPathRrGuides)}));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> modes;
  for (const FakeCommand& c : While(list, P(kPathResolveRr), "PushConstants")) modes.emplace_back(Word(c, 2), Word(c, 3));
  EXPECT_EQ(modes.size(), 2u);
  // Word 2 tells the shared pipeline which light it resolves: 0 for the direct, 1 for the indirect
  // one.
  EXPECT_EQ(modes[0].first, 0u);
  EXPECT_EQ(modes[1], (std::pair<std::uint32_t, std::uint32_t>{1, 0}));
  // Copied into strings so that the comparison is by content and not by pointer.
  std::vector<std::string> labels(list.labels.begin(), list.labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"path traced direct light", "path traced indirect light",
                                              "path traced layers", "ray reconstruction guides"}));
  EXPECT_TRUE(f->device.misuse.empty());

  // Without the denoiser the same resolves draw no guides.
  f->scene.rtFrame.pathDenoising = false;
  FakeCommandList plain(&f->device);
  f->scene.RecordPathResolve(plain, view);
  EXPECT_EQ(f->Binds(plain, P(kPathRrGuides)), 0u);
  EXPECT_EQ(f->Binds(plain, P(kPathResolveRr)), 0u);
}

// --- whether the denoiser can run ---

struct BackendAnswers {
  // What the backend says when it is started; false stands for a missing runtime.
  bool init = true;
  // What it says about its denoiser, which is asked separately from the start.
  bool denoiser = true;
  // Counts the makers that ran, so 0 means that the host was not asked for a backend.
  int made = 0;
  int denoiserAsked = 0;
};

class DenoisingBackend final : public UpscaleBackend {
 public:
  // Keeps a reference to the answers and not a copy, so the counters can be read from outside. The
  // answers therefore have to outlive the backend.
  DenoisingBackend(UpscalerKind kind, BackendAnswers& a) : kind_(kind), a_(a) {}
  UpscalerKind Kind() const override { return kind_; }
  // Writes the reason on refusal alone; on success the caller's string is left as it was.
  bool Init(std::string& reason) override {
    if (!a_.init) reason = "no runtime here";
    return a_.init;
  }
  bool Configure(const UpscaleConfig&) override { return true; }
  bool Evaluate(const UpscaleFrame&) override { return true; }
  void Release() override {}
  // Counts the question before answering, so a test can tell "not asked" from "asked and refused".
  bool DenoiserSupported(std::string& reason) override {
    ++a_.denoiserAsked;
    if (!a_.denoiser) reason = "the denoiser needs a newer driver";
    return a_.denoiser;
  }

 private:
  UpscalerKind kind_;
  BackendAnswers& a_;
};

TEST(RrAvailable, TheGuidePassTheUpscalerTheHostAndTheBackendDecide) {
  struct Case {
    const char* what;
    bool rayTracing;
    bool guidePipeline;
    UpscalerKind upscaler;
    bool pathTraced;
    // The two answers of the fake backend. They are set to true in the rows that must be decided
    // without it, so a refusal there cannot come from the backend.
    bool init;
    bool denoiser;
    bool result;
    const char* reason;
    // Whether a backend has to be made for the answer. Making one can be costly, so a missing
    // pass, missing ray tracing or an unsuitable upscaler has to be settled earlier. DLSS is also
    // asked without path tracing, whereas FSR 4 is turned down before its backend is made.
    bool hostAsked;
  } cases[] = {
      {"no guide pass", true, false, UpscalerKind::Dlss, true, true, true, false, "the guide pass is missing", false},
      {"no ray tracing", false, false, UpscalerKind::Dlss, true, true, true, false, "needs ray tracing", false},
      {"DLSS refused", true, true, UpscalerKind::Dlss, false, false, true, false, "no runtime here", true},
      {"DLSS without denoiser", true, true, UpscalerKind::Dlss, false, true, false, false,
       "the denoiser needs a newer driver", true},
      {"DLSS denoises", true, true, UpscalerKind::Dlss, false, true, true, true, "", true},
      {"FSR 4 path traced", true, true, UpscalerKind::Fsr4, true, true, true, true, "", true},
      {"FSR 4 refused", true, true, UpscalerKind::Fsr4, true, false, true, false, "no runtime here", true},
      {"FSR 4 without denoiser", true, true, UpscalerKind::Fsr4, true, true, false, false,
       "the denoiser needs a newer driver", true},
      {"FSR 4 without path tracing", true, true, UpscalerKind::Fsr4, false, true, true, false,
       "FSR Ray Regeneration needs Path traced lighting", false},
      {"XeSS", true, true, UpscalerKind::Xess, true, true, true, false,
       "needs DLSS Ray Reconstruction or FSR 4 Ray Regeneration", false},
      {"FSR 3", true, true, UpscalerKind::Fsr3, true, true, true, false,
       "needs DLSS Ray Reconstruction or FSR 4 Ray Regeneration", false},
      {"none", true, true, UpscalerKind::Off, true, true, true, false,
       "needs DLSS Ray Reconstruction or FSR 4 Ray Regeneration", false},
  };
  for (const Case& c : cases) {
    // Declared before the host, so it is destroyed after the backends that refer to it.
    BackendAnswers answers;
    answers.init = c.init;
    answers.denoiser = c.denoiser;
    UpscaleHost host;
    vk::Context context;
    host.makers.streamlineLoaded = [] { return false; };
    host.makers.dlss = [&](vk::Context&) {
      ++answers.made;
      return std::make_unique<DenoisingBackend>(UpscalerKind::Dlss, answers);
    };
    host.makers.fsr = [&](vk::Context&, int v) {
      ++answers.made;
      // One maker serves both FSR versions, and the backend has to report the kind that was asked
      // for.
      return std::make_unique<DenoisingBackend>(v == 4 ? UpscalerKind::Fsr4 : UpscalerKind::Fsr3, answers);
    };
    host.makers.xess = [&](vk::Context&) {
      ++answers.made;
      return std::make_unique<DenoisingBackend>(UpscalerKind::Xess, answers);
    };
    // The host makes backends after it has been given a context, and the makers are replaced
    // before that.
    host.DeviceCreated(context);
    // A failing guide shader is how the table's "no guide pass" comes about: its pipeline is then
    // 0.
    RtFrames f(c.rayTracing, {}, c.guidePipeline ? std::set<std::string>{} : std::set<std::string>{"hv_rr_guides.frag"});
    // The renderer just points at the host, which is declared earlier and so outlives it.
    f.scene.upscaleHost = &host;
    f.scene.upscaleSelection.upscaler = c.upscaler;
    f.scene.options.rtFeatures.pathTraced = c.pathTraced;
    // Filled beforehand to show that success clears the text: the rows with a true result expect
    // an empty reason.
    std::string reason = "stale";
    EXPECT_EQ(f.scene.RayReconstructionAvailable(reason), c.result) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
    EXPECT_EQ(answers.made > 0, c.hostAsked) << c.what;
    if (!c.hostAsked) {
      // The denoiser cannot be asked without a backend, so this has to stay 0 in those rows.
      EXPECT_EQ(answers.denoiserAsked, 0) << c.what;
    }
  }
}

TEST(RrAvailable, NoBackendOfTheKindIsNoDenoiser) {
  UpscaleHost host;  // no context attached: it makes no backend
  RtFrames f;
  f.scene.upscaleHost = &host;
  f.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  std::string reason;
  EXPECT_FALSE(f.scene.RayReconstructionAvailable(reason));
  // The wording is left open here; what counts is that a refusal comes with some reason.
  EXPECT_FALSE(reason.empty());
}

// A path-traced frame set whose host makes a DLSS backend that denoises,
// with the scene's upscaling hooks answered. Select() chooses DLSS with ray
// reconstruction at the full size and checks that the denoiser is active.
struct DenoisingFrames {
  DenoisingFrames() {
    host.makers.streamlineLoaded = [] { return false; };
    // The maker holds this object's address, so the object must stay where it is. It cannot be
    // copied or moved, since RtFrames cannot.
    host.makers.dlss = [this](vk::Context&) {
      return std::make_unique<DenoisingBackend>(UpscalerKind::Dlss, answers);
    };
    host.DeviceCreated(context);
    SceneRenderer& scene = f.scene;
    scene.upscaleHost = &host;
    scene.upscaleHooks.requestMultiplier = [](std::uint32_t) {};
    scene.upscaleHooks.streamlineLoaded = [] { return false; };
    // The four hooks have the same type, so a list of their addresses lets one loop give them all
    // an empty function.
    for (auto* hook : {&scene.upscaleHooks.dlssFrameGeneration, &scene.upscaleHooks.xefgFrameGeneration,
                       &scene.upscaleHooks.fsrFrameGeneration, &scene.upscaleHooks.metalfxFrameGeneration}) {
      *hook = [](bool) {};
    }
  }
  // Holds ASSERT checks, which end this function but not the test that calls it. Callers therefore
  // wrap it in ASSERT_NO_FATAL_FAILURE, or they would go on with upscaling half set up.
  void Select() {
    SceneRenderer& scene = f.scene;
    scene.frameCounter = 1;  // no overrides
    scene.options.rtFeatures.pathTraced = true;
    scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
    // A custom scale of 1.0 keeps the render size at the output size of 320x180, so the images of
    // RtFrames fit without a change.
    scene.upscaleSelection.quality = UpscaleQuality::Custom;
    scene.upscaleSelection.scale = 1.0f;
    scene.upscaleSelection.rayReconstruction = true;
    // Turns the selection into the active state; rayReconstructionActive has no meaning for it
    // before this call.
    ASSERT_TRUE(scene.UpdateUpscaling({320, 180}));
    ASSERT_TRUE(scene.Upscale().rayReconstructionActive);
    scene.upscaling = true;
  }

  // The order of the members matters: they are destroyed from the last to the first, so the
  // renderer goes before the host it points at, and the answers go after the backends that refer
  // to them.
  BackendAnswers answers;
  UpscaleHost host;
  vk::Context context;
  RtFrames f;
};

// The frame's decision: with DLSS made for ray reconstruction the
// path-traced light goes to the denoiser and the guides are made; guides
// that cannot be made turn it off for that frame only.
TEST(RrFrame, ADenoisingBackendSendsThePathTracedLightToItsDenoiser) {
  DenoisingFrames d;
  RtFrames& f = d.f;
  SceneRenderer& scene = f.scene;
  ASSERT_NO_FATAL_FAILURE(d.Select());
  f.Prepare();
  ASSERT_TRUE(scene.pathTracing);
  // Here the flag is the renderer's own decision, made in Prepare, and not set by hand as in
  // RrFrames::Ready.
  EXPECT_TRUE(scene.rtFrame.pathDenoising);
  EXPECT_FALSE(scene.RayTraced().guides[0].Empty());

  // With the guides gone, the next update has to make them again and runs into the failure set
  // below.
  scene.DestroyGuideTargets();
  f.device.failImageCreates = 1;
  scene.UpdateRayTracingFrame(0, f.lighting);
  // The path tracing itself goes on; just the denoiser is left out, and the path tracer filters
  // its own light in that frame.
  EXPECT_TRUE(scene.pathTracing);
  EXPECT_FALSE(scene.rtFrame.pathDenoising);
  // The failure was good for one creation and the guides have no back-off, so the very next update
  // has them again.
  scene.UpdateRayTracingFrame(0, f.lighting);
  EXPECT_TRUE(scene.rtFrame.pathDenoising);

  // Without ray reconstruction in the selection the path tracer filters.
  scene.upscaleSelection.rayReconstruction = false;
  // The selection is a wish; it has to go through UpdateUpscaling before the frame's decision can
  // see it.
  ASSERT_TRUE(scene.UpdateUpscaling({320, 180}));
  scene.UpdateRayTracingFrame(0, f.lighting);
  EXPECT_TRUE(scene.pathTracing);
  EXPECT_FALSE(scene.rtFrame.pathDenoising);
  EXPECT_TRUE(f.device.misuse.empty());
}

// The denoiser's record: the four guides, and the opaque colour (the scene
// before the forward effects) as its colour before transparency unless
// HV_RR_TRANSPARENCY turns that off.
TEST(RrFrame, TheDenoiserGetsTheOpaqueColourAsColourBeforeTransparency) {
  struct Case {
    const char* value;  // HV_RR_TRANSPARENCY, null for unset
    bool guide;
  };
  // Unset counts as on, so the variable is needed only to turn the colour off.
  for (const Case& c : {Case{nullptr, true}, Case{"1", true}, Case{"0", false}}) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    DenoisingFrames d;
    RtFrames& f = d.f;
    SceneRenderer& scene = f.scene;
    if (c.value != nullptr) ::setenv("HV_RR_TRANSPARENCY", c.value, 1);
    // The renderer was started before the variable was set, so the options are read again here.
    // The variable is removed right after, before it can reach the next case.
    scene.ReadEnvironmentOptions();
    ::unsetenv("HV_RR_TRANSPARENCY");
    ASSERT_NO_FATAL_FAILURE(d.Select());
    // The last argument asks for the upscaling targets as well, among them the opaque image looked
    // up below.
    ASSERT_TRUE(scene.EnsureTargets(scene.Upscale().renderSize, {320, 180}, true));
    scene.UpdateRayTracingFrame(0, f.lighting);
    // The guides enter the record for a frame that is denoised, so without this the checks below
    // would say little.
    ASSERT_TRUE(scene.rtFrame.pathDenoising);
    ASSERT_TRUE(scene.EnsureGuideTargets());

    FakeCommandList list(&f.device);
    scene.PrepareUpscaleFrame(list, 1.0f / 60.0f);
    const UpscaleFrame& record = scene.UpscaleFrameRecord();
    // Shows that the record has been filled in for this list before its images are compared.
    ASSERT_NE(record.commandList, nullptr);
    EXPECT_EQ(record.diffuseAlbedo.image, scene.RayTraced().guides[0].image);
    EXPECT_EQ(record.specularHitDistance.image, scene.RayTraced().guides[3].image);
    const gpu::RenderTarget& opaque = scene.UpscaleTargetImage(SceneRenderer::kUpscaleOpaque);
    // The opaque image exists in all three cases; the switch decides whether the denoiser is given
    // it, not whether it is made.
    ASSERT_FALSE(opaque.Empty());
    EXPECT_EQ(record.colourBeforeTransparency.Present(), c.guide);
    // An image that is handed over has to come with its own view and size, as the handle alone
    // would not show a mismatch in these.
    if (c.guide) {
      EXPECT_EQ(record.colourBeforeTransparency.image, opaque.image);
      EXPECT_EQ(record.colourBeforeTransparency.view, opaque.view);
      EXPECT_EQ(record.colourBeforeTransparency.width, opaque.width);
      EXPECT_EQ(record.colourBeforeTransparency.height, opaque.height);
    }
  }
}

}  // namespace
}  // namespace hv

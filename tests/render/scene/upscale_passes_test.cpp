// The upscaling passes on the fake device: the eight pipelines and nine
// images, the frame sets' two variants, the inputs' constants, the
// upscaler's record, the resolve's constants and the GPU times, and whole
// frames of the spatial upscale and of a fake backend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using test::FakeCommandList;
using test::FakeDevice;
using test::LogCapture;
using ::testing::Contains;
using ::testing::ElementsAre;

// The scene renderer knows the hand-held light by this tag. A light carrying it switches on
// demodulation and fills the light's part of the reactive constants, unless its street flag is
// set.
constexpr std::uint64_t kHandLightId = 0x48414E44594C4954ull;

// Kept outside the fake backend because the host receives that object through a unique_ptr, out of
// the test's reach. Tests read the counters here and set evaluateAnswer to make an evaluation
// fail.
struct Counts {
  int configure = 0, evaluate = 0;
  bool evaluateAnswer = true;
  UpscaleFrame lastFrame;
};

// Answers yes to Init and Configure and reports to the Counts it refers to. Release leaves c_
// alone, which matters because Rig declares its counts after its host and so destroys them first.
class FakeBackend final : public UpscaleBackend {
 public:
  explicit FakeBackend(Counts& c) : c_(c) {}
  UpscalerKind Kind() const override { return UpscalerKind::Dlss; }
  bool Init(std::string&) override { return true; }
  bool Configure(const UpscaleConfig&) override {
    ++c_.configure;
    return true;
  }
  bool Evaluate(const UpscaleFrame& f) override {
    ++c_.evaluate;
    // Copies the whole record, so it can be examined after Render has returned. The next
    // evaluation overwrites it.
    c_.lastFrame = f;
    return c_.evaluateAnswer;
  }
  void Release() override {}

 private:
  Counts& c_;
};

// Records what the neural pass asks for and answers from its public fields. `answer` is what
// Configure returns and starts as false, so the pass stays out of the frame until a test changes
// it.
class FakeNeural final : public NeuralBackend {
 public:
  const NeuralStatus& Init(std::string_view) override { return status; }
  bool Configure(std::uint64_t, std::uint32_t w, std::uint32_t h, NeuralStyle, float, float, bool option) override {
    ++configures;
    sizes.push_back({w, h});
    options.push_back(option);
    return answer;
  }
  bool IsReady() override { return ready; }
  bool Evaluate(const NeuralInputs& in) override {
    evaluated.push_back(in);
    return evaluateAnswer;
  }
  void Release() override {}
  // Answers 0, yet the inputs handed to Evaluate are expected to carry a ratio of 1.
  float ScalingRatio() override { return 0.0f; }
  int configures = 0;
  bool answer = false;
  bool ready = true;
  bool evaluateAnswer = true;
  std::vector<NeuralInputs> evaluated;
  NeuralStatus status;
  std::vector<gpu::Extent2D> sizes;
  std::vector<bool> options;
};

// A complete scene renderer on the fake device with a 320x180 output. The steps build on each
// other: device, textures, scene, output images, then the upscale host. `ok` keeps the result of
// scene.Init, which the tests assert before they render.
struct Rig {
  // With `d3d12` the device reports itself as the DirectX 12 one and frames
  // are recorded into lists that say so.
  explicit Rig(bool d3d12 = false) : d3d12(d3d12) {
    // Set before UseDevice, so the renderer meets a DirectX 12 device from its first call on.
    if (d3d12) device.info.backend = gpu::Backend::D3D12;
    renderer.UseDevice(&device, false, 0);
    EXPECT_TRUE(textures.Init(&device));
    ok = scene.Init(renderer, textures);
    renderer.SetOutputSize(320, 180);
    EXPECT_TRUE(renderer.EnsureOutputTargets());
    // The makers are in place before DeviceCreated, so choosing Dlss leads to a FakeBackend. They
    // and the hooks below capture `this`, so a Rig must stay at the address where it was built.
    host.makers.streamlineLoaded = [] { return false; };
    host.makers.dlss = [this](vk::Context&) { return std::make_unique<FakeBackend>(counts); };
    host.DeviceCreated(context);
    scene.upscaleHost = &host;
    scene.upscaleHooks.requestMultiplier = [](std::uint32_t) {};
    // Separate from the host's own answer above: a test can turn on the scene's Streamline
    // constants through `streamline` while the backend remains the fake one.
    scene.upscaleHooks.streamlineLoaded = [this] { return streamline; };
    scene.upscaleHooks.setStreamlineConstants = [this](const streamline::FrameConstants&) { ++constantsSet; };
    lighting = scene.DefaultLighting();
    lighting.valid = 1;
    camera.fieldOfView = 1.0f;
    camera.nearPlane = 0.1f;
  }
  // Gives everything back while the device still exists; as one of the first members it is
  // destroyed after the renderer, the textures and the scene.
  ~Rig() {
    renderer.DestroyOutputTargets();
    scene.Shutdown();
    textures.Release();
  }
  // Renders one frame without draw items and returns what it recorded. The camera and lighting are
  // those of the rig, so a change made between two calls shows up in the second frame.
  FakeCommandList Render(float seconds = 1.0f / 60.0f) {
    FakeCommandList list(&device);
    list.d3d12 = d3d12;
    renderer.UseCommandList(&list);
    scene.Render(camera, {}, lighting, seconds);
    // Detaches the list before it leaves this function, so the renderer keeps no pointer to it.
    renderer.UseCommandList(nullptr);
    // Moves on to the other of two frame slots, 0 to 1 and back, as consecutive frames would.
    renderer.slotIndex ^= 1u;
    return list;
  }
  // The first push block recorded after `pipeline` was bound.
  static std::vector<std::uint8_t> PushAfter(const FakeCommandList& list, std::uint64_t pipeline) {
    // Once set, this stays set, so a pass that pushes nothing would yield the block of a later
    // one. An empty result means no such block was found, which is why callers check for 128 bytes
    // before reading words.
    bool bound = false;
    for (const auto& c : list.commands) {
      if (c.op == "BindPipeline" && !c.args.empty() && c.args.back() == pipeline) bound = true;
      if (bound && c.op == "PushConstants") return c.data;
    }
    return {};
  }
  // `word` counts steps of four bytes: word 11 is bytes 44 to 47. The copy through memcpy avoids
  // reading a float through a byte pointer, and there is no bounds check.
  static float Float(const std::vector<std::uint8_t>& block, std::size_t word) {
    float f = 0.0f;
    std::memcpy(&f, block.data() + 4 * word, 4);
    return f;
  }
  static std::uint32_t Word(const std::vector<std::uint8_t>& block, std::size_t word) {
    std::uint32_t u = 0;
    std::memcpy(&u, block.data() + 4 * word, 4);
    return u;
  }

  bool d3d12 = false;
  FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
  UpscaleHost host;
  vk::Context context;
  Counts counts;
  bool streamline = false;
  int constantsSet = 0;
  SceneLighting lighting;
  Camera camera;
  bool ok = false;
};

std::vector<std::string> Labels(const FakeCommandList& list) { return {list.labels.begin(), list.labels.end()}; }

// --- pipelines ---

TEST(UpscalePasses, PipelineTableInOrder) {
  Rig r;
  ASSERT_TRUE(r.ok);
  const auto rows = r.scene.UpscalePipelineTable();
  ASSERT_EQ(rows.size(), 8u);
  using F = gpu::Format;
  // What a row must hold. `mesh` is compared with vertexKind being non-zero, so it tells the one
  // pipeline that reads mesh vertices from the full-screen ones. Rows are matched by position, so
  // inserting a pipeline in the middle shifts the later ones.
  struct Want {
    const char* vs;
    const char* fs;
    std::vector<F> colours;
    std::uint32_t depth;
    bool test, write;
    std::uint32_t compare;
    bool mesh;
  };
  const std::vector<Want> want = {
      {"fullscreen.vert", "upscale_motion.frag", {F::R16G16_SFLOAT}, 126, false, false, 6, false},
      {"velocity.vert", "upscale_velocity.frag", {F::R16G16_SFLOAT}, 126, true, false, 6, true},
      {"fullscreen.vert", "upscale_reactive.frag", {F::R8_UNORM}, 0, false, false, 6, false},
      {"fullscreen.vert", "upscale_resolve.frag", {F::R16G16B16A16_SFLOAT, F::R32_SFLOAT, F::R16G16B16A16_SFLOAT}, 0,
       false, false, 6, false},
      {"fullscreen.vert", "upscale_demod.frag", {F::R16G16B16A16_SFLOAT, F::R16_SFLOAT}, 0, false, false, 6, false},
      {"fullscreen.vert", "fg_lens_inputs.frag", {F::R16G16_SFLOAT}, 126, true, true, 7, false},
      {"fullscreen.vert", "neural_encode.frag", {F::R16G16B16A16_SFLOAT}, 0, false, false, 6, false},
      {"fullscreen.vert", "neural_decode.frag", {F::R16G16B16A16_SFLOAT}, 0, false, false, 6, false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].fragmentShader);
    EXPECT_EQ(rows[i].vertexShader, want[i].vs);
    EXPECT_EQ(rows[i].fragmentShader, want[i].fs);
    EXPECT_EQ(rows[i].colorFormats, want[i].colours);
    EXPECT_EQ(rows[i].depthFormat, want[i].depth);
    EXPECT_EQ(rows[i].depthTest, want[i].test);
    EXPECT_EQ(rows[i].depthWrite, want[i].write);
    EXPECT_EQ(rows[i].depthCompareOp, want[i].compare);
    EXPECT_EQ(rows[i].vertexKind != 0, want[i].mesh);
    // With one layout for all rows, descriptor sets bound for the scene remain usable when an
    // upscale pipeline is bound.
    EXPECT_EQ(rows[i].layout, r.scene.ScenePipelineLayout());
  }
  EXPECT_TRUE(r.scene.UpscalePipelinesMade());
}

TEST(UpscalePasses, AMissingShaderMakesUpscalingUnavailableNotTheScene) {
  LogCapture log;
  FakeDevice device;
  // One failing shader out of the eight pipelines is enough to make upscaling unavailable. The
  // scene is built by hand here because Rig runs Init in its constructor, before a test could name
  // the failing shader.
  device.failingShaders = {"upscale_reactive.frag"};
  Renderer renderer;
  renderer.UseDevice(&device, false, 0);
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  SceneRenderer scene;
  EXPECT_TRUE(scene.Init(renderer, textures));
  EXPECT_THAT(log.Lines("error"), Contains("scene renderer: upscale pipeline creation failed"));
  EXPECT_FALSE(scene.UpscalePipelinesMade());
  scene.upscaleSelection.upscaler = UpscalerKind::Spatial;
  scene.frameCounter = 1;
  // Asking for the spatial upscaler is refused, and the status text tells why, even though Init
  // itself succeeded.
  EXPECT_FALSE(scene.UpdateUpscaling({320, 180}));
  EXPECT_FALSE(scene.Upscale().status.empty());
  scene.Shutdown();
  textures.Release();
}

// --- targets ---

TEST(UpscalePasses, TheNineTargets) {
  for (const bool diagnostics : {false, true}) {
    SCOPED_TRACE(diagnostics ? "with frame diagnostics" : "without");
    Rig r;
    ASSERT_TRUE(r.ok);
    // Has to be set before EnsureTargets, since an image's usage is fixed when it is created. It
    // adds the transfer source usage to the resolved colour and changes none of the other eight.
    r.scene.frameDiagnosticsAttached = diagnostics;
    ASSERT_TRUE(r.scene.EnsureTargets({160, 90}, {320, 180}, true));
    using F = gpu::Format;
    using S = SceneRenderer;
    const std::uint32_t C = gpu::kUsageColorAttachment, Sa = gpu::kUsageSampled, W = gpu::kUsageStorage,
                        Src = gpu::kUsageTransferSrc, Dst = gpu::kUsageTransferDst;
    struct Want {
      S::UpscaleTarget t;
      F format;
      gpu::Extent2D size;
      std::uint32_t usage;
    };
    // Four images have the render size and four the output size; the exposure is a single texel.
    // Storage usage is expected on the opaque and the upscaled image alone.
    const std::vector<Want> want = {
        {S::kUpscaleMotion, F::R16G16_SFLOAT, {160, 90}, C | Sa | Src},
        {S::kUpscaleReactive, F::R8_UNORM, {160, 90}, C | Sa | Src},
        {S::kUpscaleOpaque, F::R16G16B16A16_SFLOAT, {160, 90}, C | W | Sa | Dst},
        {S::kUpscaleHandLight, F::R16_SFLOAT, {160, 90}, C | Sa},
        {S::kUpscaleExposure, F::R32_SFLOAT, {1, 1}, Sa | Dst},
        {S::kUpscaleUpscaled, F::R16G16B16A16_SFLOAT, {320, 180}, C | W | Sa | Dst},
        {S::kUpscaleResolved, F::R16G16B16A16_SFLOAT, {320, 180}, C | Sa | (diagnostics ? Src : 0u)},
        {S::kUpscaleResolvedDepth, F::R32_SFLOAT, {320, 180}, C | Sa},
        {S::kUpscaleResolvedExtra, F::R16G16B16A16_SFLOAT, {320, 180}, C | Sa},
    };
    for (const Want& w : want) {
      SCOPED_TRACE(static_cast<int>(w.t));
      const gpu::RenderTarget& t = r.scene.UpscaleTargetImage(w.t);
      EXPECT_EQ(t.format, w.format);
      EXPECT_EQ(t.width, w.size.width);
      EXPECT_EQ(t.height, w.size.height);
      // The usage is checked through the descriptions given to the device. The search runs
      // backwards to meet the newest images first and needs format, size and usage to agree at
      // once.
      const auto desc = std::find_if(r.device.imageDescs.rbegin(), r.device.imageDescs.rend(),
                                     [&](const gpu::ImageDesc& d) { return d.format == static_cast<std::uint32_t>(w.format) &&
                                                                           d.width == w.size.width &&
                                                                           d.height == w.size.height &&
                                                                           d.usage == w.usage; });
      EXPECT_NE(desc, r.device.imageDescs.rend()) << "usage " << w.usage;
    }
  }
}

TEST(UpscalePasses, TargetFailureAndGenerations) {
  Rig r;
  ASSERT_TRUE(r.ok);
  {
    LogCapture log;
    r.device.failImageCreates = 0;
    // The upscaling images come right after the 49 everyday rows.
    r.device.failImageCall = r.device.imageDescs.size() + 49 + 3;
    // The failure strikes part way through the nine images. EnsureTargets must then answer false
    // and log both sizes, and the next try must be able to start again from that state.
    EXPECT_FALSE(r.scene.EnsureTargets({160, 90}, {320, 180}, true));
    EXPECT_THAT(log.Lines("error"), Contains("scene renderer: cannot create upscale targets 160x90 -> 320x180"));
  }
  // Zero switches the planned failure off.
  r.device.failImageCall = 0;
  ASSERT_TRUE(r.scene.EnsureTargets({160, 90}, {320, 180}, true));
  // Destroying the images raises the generation by one, so whoever kept an older number can tell
  // that its views are out of date.
  const std::uint32_t generation = r.scene.UpscaleTargetGeneration();
  r.scene.DestroyUpscaleTargets();
  EXPECT_EQ(r.scene.UpscaleTargetGeneration(), generation + 1);
  EXPECT_TRUE(r.scene.UpscaleTargetImage(SceneRenderer::kUpscaleResolved).Empty());
}

// Upscaling images whose clear went in but whose end is not known may still
// be written: they are let go of, never freed, and the targets fail.
TEST(UpscalePasses, TargetsWhoseClearMayStillRunAreNeverFreed) {
  Rig r;
  ASSERT_TRUE(r.ok);
  LogCapture log;
  r.device.unknownSubmits = true;
  // Marks the end of the earlier submissions, so that the scan below sees just the commands of
  // this call.
  const std::size_t before = r.device.submitted.size();
  EXPECT_FALSE(r.scene.EnsureTargets({160, 90}, {320, 180}, true));
  r.device.unknownSubmits = false;
  EXPECT_THAT(log.Lines("error"),
              Contains("scene renderer: upscale targets 160x90 -> 320x180 could not be cleared; the clear may still "
                       "run, they are never freed"));
  // Gathers the distinct images named by the transitions. One image may be transitioned more than
  // once, before and after its clear, so a handle that is already in the list is skipped.
  std::vector<std::uint64_t> cleared;
  for (std::size_t i = before; i < r.device.submitted.size(); ++i) {
    const test::FakeCommand& c = r.device.submitted[i];
    if (c.op == "Transition" && std::find(cleared.begin(), cleared.end(), c.args.at(0)) == cleared.end()) {
      cleared.push_back(c.args.at(0));
    }
  }
  EXPECT_EQ(cleared.size(), static_cast<std::size_t>(SceneRenderer::kUpscaleTargetCount));
  // The device must still hold memory for each of these images, although the scene's own entries
  // are empty by now. Together the two loops separate letting go from freeing.
  for (const std::uint64_t image : cleared) EXPECT_NE(r.device.ImageMemory(image), nullptr) << "image " << image;
  for (std::uint32_t t = 0; t < SceneRenderer::kUpscaleTargetCount; ++t) {
    EXPECT_TRUE(r.scene.UpscaleTargetImage(static_cast<SceneRenderer::UpscaleTarget>(t)).Empty()) << t;
  }
  // A later try makes them afresh.
  ASSERT_TRUE(r.scene.EnsureTargets({160, 90}, {320, 180}, true));
  EXPECT_FALSE(r.scene.UpscaleTargetImage(SceneRenderer::kUpscaleResolved).Empty());
}

TEST(UpscalePasses, OnlyTheSecondFrameSetVariantShowsTheResolvedImages) {
  Rig r;
  ASSERT_TRUE(r.ok);
  ASSERT_TRUE(r.scene.EnsureTargets({160, 90}, {320, 180}, true));
  // `first` is the table for passes at render size and `second` the one for passes after the
  // resolve. They differ in the resolved slots and agree on the four slots checked in the loop.
  const auto& first = r.scene.RenderTable();
  const auto& second = r.scene.OutputTable();
  const auto view = [&](SceneRenderer::UpscaleTarget t) { return r.scene.UpscaleTargetImage(t).view; };
  EXPECT_EQ(second[SceneRenderer::kSlotResolved].view, view(SceneRenderer::kUpscaleResolved));
  EXPECT_EQ(second[SceneRenderer::kSlotResolvedDepth].view, view(SceneRenderer::kUpscaleResolvedDepth));
  EXPECT_EQ(second[SceneRenderer::kSlotResolvedExtra].view, view(SceneRenderer::kUpscaleResolvedExtra));
  // Before the resolve these slots show the scene's own colour and depth. The resolve draws into
  // the resolved images, and an image should not be sampled while it is being drawn into.
  EXPECT_EQ(first[SceneRenderer::kSlotResolved].view, r.scene.Target(TargetId::Hdr).view);
  EXPECT_EQ(first[SceneRenderer::kSlotResolvedDepth].view, r.scene.Target(TargetId::Depth).view);
  for (const auto* table : {&first, &second}) {
    EXPECT_EQ((*table)[SceneRenderer::kSlotUpscaled].view, view(SceneRenderer::kUpscaleUpscaled));
    EXPECT_EQ((*table)[SceneRenderer::kSlotOpaque].view, view(SceneRenderer::kUpscaleOpaque));
    EXPECT_EQ((*table)[SceneRenderer::kSlotMotionVectors].view, view(SceneRenderer::kUpscaleMotion));
    EXPECT_EQ((*table)[SceneRenderer::kSlotHandLight].view, view(SceneRenderer::kUpscaleHandLight));
  }
  // Without upscaling the two variants are one table.
  ASSERT_TRUE(r.scene.EnsureTargets({320, 180}, {320, 180}, false));
  EXPECT_EQ(r.scene.RenderTable(), r.scene.OutputTable());
}

// --- whole frames ---

TEST(UpscalePasses, SpatialFrameAtPerformance) {
  LogCapture log;
  Rig r;
  ASSERT_TRUE(r.ok);
  r.scene.upscaleSelection.upscaler = UpscalerKind::Spatial;
  r.scene.upscaleSelection.quality = UpscaleQuality::Performance;
  // The first frame starts without history, so its list is dropped and the second is examined,
  // where resetHistory must be false again.
  r.Render();
  const FakeCommandList list = r.Render();
  EXPECT_EQ(r.scene.RenderExtent(), (gpu::Extent2D{160, 90}));
  EXPECT_EQ(r.scene.OutputExtent(), (gpu::Extent2D{320, 180}));
  // Performance halves each side, so the output has four times the pixels: the customary 8 jitter
  // phases times 4 give 32.
  EXPECT_EQ(r.scene.Upscale().phaseCount, 32);
  const std::vector<std::string> labels = Labels(list);
  EXPECT_THAT(labels, Contains("upscale inputs"));
  EXPECT_THAT(labels, Contains("upscale"));
  EXPECT_THAT(labels, Contains("upscale resolve"));
  const auto post = std::find(labels.begin(), labels.end(), "post");
  const auto resolve = std::find(labels.begin(), labels.end(), "upscale resolve");
  EXPECT_LT(resolve, post);
  // Word 0 of the resolve constants is its mode. These tests see 0 when there is no upscaler
  // result to use, 1 after a successful backend evaluation and 2 for the warp with history.
  EXPECT_EQ(r.scene.LastResolveWords()[0], 0u);
  EXPECT_EQ(r.scene.LastResolveWords()[1], 33u);
  EXPECT_TRUE(r.scene.Upscale().status.empty());  // no backend by design: nothing failed
  EXPECT_FALSE(r.scene.Upscale().resetHistory);
  // No backend: the record stays in its reset state.
  EXPECT_EQ(r.scene.UpscaleFrameRecord().commandList, nullptr);
  // The resolve draws into the three output-size images.
  const gpu::RenderTarget& resolved = r.scene.UpscaleTargetImage(SceneRenderer::kUpscaleResolved);
  bool drawn = false;
  // A pass is recognised by its first argument, the view of the image it draws into.
  for (const auto& c : list.Find("BeginPass")) drawn = drawn || (!c.args.empty() && c.args[0] == resolved.view);
  EXPECT_TRUE(drawn);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

TEST(UpscalePasses, ReactiveConstantsByDefaultAndTheHandLight) {
  Rig r;
  ASSERT_TRUE(r.ok);
  r.scene.upscaleSelection.upscaler = UpscalerKind::Spatial;
  r.Render();
  FakeCommandList list = r.Render();
  const std::uint64_t reactive = r.scene.UpscalePipelineHandle(SceneRenderer::kUpscaleReactivePipeline);
  std::vector<std::uint8_t> block = Rig::PushAfter(list, reactive);
  ASSERT_EQ(block.size(), 128u);
  // Word 0 is the switch that marks everything reactive. Word 4 is the reactive scale and words 6
  // and 7 the light pair, with the same defaults the environment reader gives: 3, 1.5 and 0.3.
  EXPECT_EQ(Rig::Word(block, 0), 0u);
  EXPECT_FLOAT_EQ(Rig::Float(block, 4), 3.0f);
  EXPECT_FLOAT_EQ(Rig::Float(block, 5), 0.9f);
  EXPECT_FLOAT_EQ(Rig::Float(block, 6), 1.5f);
  EXPECT_FLOAT_EQ(Rig::Float(block, 7), 0.3f);
  EXPECT_FLOAT_EQ(Rig::Float(block, 11), -2.0f);  // no hand-held light
  EXPECT_FALSE(r.scene.DemodulatedThisFrame());

  SceneLight hand;
  hand.tag = kHandLightId;
  hand.position = {1, 2, 3};
  hand.outerRange = 7.0f;
  hand.colour = {1, 1, 1};
  // The light stays in the rig's lighting for the frames that follow. Word 11 changes from -2,
  // which stands for no light, to the light's outer range of 7.
  r.lighting.lights.push_back(hand);
  r.scene.reactiveAll = true;
  list = r.Render();
  block = Rig::PushAfter(list, reactive);
  ASSERT_EQ(block.size(), 128u);
  EXPECT_EQ(Rig::Word(block, 0), 1u);
  EXPECT_FLOAT_EQ(Rig::Float(block, 8), 1.0f);
  EXPECT_FLOAT_EQ(Rig::Float(block, 11), 7.0f);
  EXPECT_TRUE(r.scene.DemodulatedThisFrame());
  const std::vector<std::uint8_t> demod =
      Rig::PushAfter(list, r.scene.UpscalePipelineHandle(SceneRenderer::kUpscaleDemodulation));
  ASSERT_EQ(demod.size(), 128u);
  // Word 4 of the demodulation block is the floor, 0.02 unless the environment sets another.
  EXPECT_FLOAT_EQ(Rig::Float(demod, 4), 0.02f);

  // A light of the street flag (bit 4 of its shading flags) is left alone.
  r.lighting.lights.back().street = 1;
  r.Render();
  EXPECT_FALSE(r.scene.DemodulatedThisFrame());
}

TEST(UpscalePasses, BackendFrameRecordAndResolve) {
  Rig r;
  ASSERT_TRUE(r.ok);
  r.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  r.scene.upscaleSelection.quality = UpscaleQuality::Performance;
  r.scene.upscaleSelection.sharpness = 0.4f;
  // 0.3 seconds are 300 ms, but the record holds 250, the upper limit. The frame of 0 seconds
  // further down gets the lower limit of 0.1 ms, so the backend does not see a zero time.
  r.Render(0.3f);
  ASSERT_EQ(r.counts.evaluate, 1);
  // Refers to the stored record, so these checks have to come before the next Render replaces its
  // contents.
  const UpscaleFrame& f = r.counts.lastFrame;
  EXPECT_FLOAT_EQ(f.frameTimeMs, 250.0f);
  EXPECT_EQ(f.renderWidth, 160u);
  EXPECT_EQ(f.outputWidth, 320u);
  // The scale is the render size, 160 by 90, which turns motion stored as a fraction of the image
  // into pixels: 0.1 across becomes 16.
  EXPECT_FLOAT_EQ(f.motionScaleX, 160.0f);
  EXPECT_FLOAT_EQ(f.motionScaleY, 90.0f);
  EXPECT_FLOAT_EQ(f.sharpness, 0.4f);
  // Held above zero, so that a division by the exposure stays defined.
  EXPECT_GE(f.preExposure, 1e-12f);
  EXPECT_EQ(f.reset, 1);
  EXPECT_FLOAT_EQ(f.jitterX, r.scene.Upscale().jitter.x);
  EXPECT_EQ(f.colour.view, r.scene.Target(TargetId::Hdr).view);
  EXPECT_EQ(f.output.view, r.scene.UpscaleTargetImage(SceneRenderer::kUpscaleUpscaled).view);
  EXPECT_FALSE(f.colourBeforeTransparency.Present());
  EXPECT_EQ(r.scene.LastResolveWords()[0], 1u);
  EXPECT_TRUE(r.scene.Upscale().status.empty());

  r.Render(0.0f);
  EXPECT_FLOAT_EQ(r.counts.lastFrame.frameTimeMs, 0.1f);
  EXPECT_EQ(r.counts.lastFrame.reset, 0);

  // With the hand-held light demodulated the upscaler gets the opaque colour
  // and the resolve multiplies the light back.
  SceneLight hand;
  hand.tag = kHandLightId;
  hand.colour = {1, 1, 1};
  r.lighting.lights.push_back(hand);
  r.Render();
  EXPECT_EQ(r.counts.lastFrame.colour.view, r.scene.UpscaleTargetImage(SceneRenderer::kUpscaleOpaque).view);
  // The words are kept as raw bits and word 10 is a float, hence the memcpy. A value of 1 tells
  // the resolve to multiply the hand-held light back in, and 0 leaves it out.
  std::uint32_t remodulate = r.scene.LastResolveWords()[10];
  float f10 = 0.0f;
  std::memcpy(&f10, &remodulate, 4);
  EXPECT_FLOAT_EQ(f10, 1.0f);

  // A failed evaluation: the status says so, the resolve falls back to mode 0.
  r.counts.evaluateAnswer = false;
  r.Render();
  EXPECT_EQ(r.scene.Upscale().status, "dispatch failed, see hv.log");
  EXPECT_EQ(r.scene.LastResolveWords()[0], 0u);
  // Mode 0 does not use the upscaler's output, so there is no demodulated picture to multiply the
  // light back into.
  remodulate = r.scene.LastResolveWords()[10];
  std::memcpy(&f10, &remodulate, 4);
  EXPECT_FLOAT_EQ(f10, 0.0f);
}

// A camera cut (a jump or a sharp turn) restarts the upscaler's history for
// that frame only; the next still frame blends again.
TEST(UpscalePasses, ACameraCutResetsTheUpscalerHistoryForOneFrame) {
  // One way to cut. The move and the turn are tried apart, each in a fresh Rig, so either one
  // alone has to trigger the reset.
  struct Cut {
    const char* name;
    glm::vec3 move;
    float turn;
  };
  for (const Cut& c : {Cut{"moved 10 units", {10.0f, 0.0f, 0.0f}, 0.0f}, Cut{"turned 90 degrees", {}, 1.5707964f}}) {
    SCOPED_TRACE(c.name);
    Rig r;
    ASSERT_TRUE(r.ok);
    r.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
    r.scene.upscaleSelection.quality = UpscaleQuality::Performance;
    // The first frame resets in any case. The second must settle to 0, or the 1 seen after the cut
    // would prove nothing.
    r.Render();
    r.Render();
    ASSERT_EQ(r.counts.evaluate, 2);
    EXPECT_EQ(r.counts.lastFrame.reset, 0);
    r.camera.position += c.move;
    r.camera.yaw += c.turn;
    r.Render();
    EXPECT_EQ(r.counts.lastFrame.reset, 1);
    // The camera now rests at its new place. The comparison is with the frame before, not with the
    // starting position, so the reset ends here.
    r.Render();
    EXPECT_EQ(r.counts.lastFrame.reset, 0);
  }
}

TEST(UpscalePasses, ADirectX12FrameHandsEveryInputWithItsImageRecord) {
  Rig r(true);
  ASSERT_TRUE(r.ok);
  r.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  r.scene.upscaleSelection.quality = UpscaleQuality::Performance;
  const FakeCommandList list = r.Render();
  ASSERT_EQ(r.counts.evaluate, 1);
  const UpscaleFrame& f = r.counts.lastFrame;
  // The record holds the address of the list inside Render. It matches the caller's list when the
  // returned object is built in place, so Render should keep returning its one named local.
  EXPECT_EQ(f.commandList, &list);
  EXPECT_EQ(f.commandBuffer, 0u);
  // Compares one handed image with the scene's target. On DirectX 12 the target's image number is
  // the address of the device's image record, passed as d3d12Image, while the Vulkan handles stay
  // 0. A failed ASSERT leaves just this lambda, so the remaining images are still checked.
  const auto check = [](const UpscaleImage& u, const gpu::RenderTarget& t, const char* what) {
    ASSERT_FALSE(t.Empty()) << what;
    EXPECT_TRUE(u.Present()) << what;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(u.d3d12Image), static_cast<std::uintptr_t>(t.image)) << what;
    EXPECT_EQ(u.image, 0u) << what << ": no Vulkan image on DirectX 12";
    EXPECT_EQ(u.view, 0u) << what;
    EXPECT_EQ(u.format, static_cast<std::uint32_t>(t.format)) << what;
    EXPECT_EQ(u.width, t.width) << what;
    EXPECT_EQ(u.height, t.height) << what;
  };
  check(f.colour, r.scene.Target(TargetId::Hdr), "colour");
  check(f.depth, r.scene.Target(TargetId::Depth), "depth");
  check(f.motionVectors, r.scene.UpscaleTargetImage(SceneRenderer::kUpscaleMotion), "motion");
  check(f.reactiveMask, r.scene.UpscaleTargetImage(SceneRenderer::kUpscaleReactive), "reactive");
  check(f.output, r.scene.UpscaleTargetImage(SceneRenderer::kUpscaleUpscaled), "output");
  check(f.exposure, r.scene.UpscaleTargetImage(SceneRenderer::kUpscaleExposure), "exposure");
  EXPECT_FALSE(f.transparencyMask.Present()) << "no transparency mask is made";
}

TEST(UpscalePasses, StreamlineConstantsCarryTheInfiniteReversedPerspective) {
  // Clip z is the constant near distance and clip w the distance in front of the camera, so depth
  // is near divided by distance: 1 at 0.1 units, 0.01 at 10, and towards 0 far away. The negative
  // y scale turns the picture over for Vulkan's downward clip axis.
  const glm::mat4 m = InfiniteReversedPerspective(1.2f, 16.0f / 9.0f, 0.1f);
  const float y = 1.0f / std::tan(0.6f);
  EXPECT_FLOAT_EQ(m[0][0], y / (16.0f / 9.0f));
  EXPECT_FLOAT_EQ(m[1][1], -y);
  EXPECT_FLOAT_EQ(m[3][2], 0.1f);
  EXPECT_FLOAT_EQ(m[2][3], -1.0f);
  EXPECT_FLOAT_EQ(m[2][2], 0.0f);
  EXPECT_FLOAT_EQ(m[3][3], 0.0f);

  Rig r;
  ASSERT_TRUE(r.ok);
  r.streamline = true;
  r.camera.fieldOfView = 1.2f;
  r.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  r.Render();
  EXPECT_EQ(r.constantsSet, 1);
  const streamline::FrameConstants& c = r.scene.LastStreamlineConstants();
  // The flat array is column by column, so an index is 4 times the column plus the row: 5 is
  // [1][1], 11 is [2][3] and 14 is [3][2] of the matrix above.
  EXPECT_FLOAT_EQ(c.viewToClip[0], y / (320.0f / 180.0f));
  EXPECT_FLOAT_EQ(c.viewToClip[5], -y);
  EXPECT_FLOAT_EQ(c.viewToClip[14], 0.1f);
  EXPECT_FLOAT_EQ(c.viewToClip[11], -1.0f);
  EXPECT_FLOAT_EQ(c.aspectRatio, 320.0f / 180.0f);
  // The scale is 1 here, unlike the pixel scale in the backend's frame record: Streamline takes
  // motion as a fraction of the image, which is how it is stored.
  EXPECT_FLOAT_EQ(c.motionVectorScale[0], 1.0f);
}

TEST(UpscalePasses, EvaluationWithoutBackendIsFalse) {
  Rig r;
  ASSERT_TRUE(r.ok);
  // No frame has run and no upscaler was chosen, so the evaluation has to refuse instead of
  // relying on a backend.
  EXPECT_FALSE(r.scene.EvaluateUpscaler());
}

TEST(UpscalePasses, GpuTimesSkipTheFirstNineFramesAndKeepTheLastPair) {
  Rig r;
  ASSERT_TRUE(r.ok);
  // One tick lasts 2 ms. The pairs 0 to 1 and 2 to 3 are one tick each, so both passes read 2 ms.
  r.device.info.timestampPeriodNs = 2e6;  // the fake pool answers 0, 1, 2, 3
  r.scene.upscaleSelection.upscaler = UpscalerKind::Spatial;
  for (int i = 0; i < 9; ++i) r.Render();
  // After nine frames the latest times can already be read, but nothing has entered the sums. This
  // keeps the first frames out of the average.
  EXPECT_EQ(r.scene.Upscale().gpuCount, 0u);
  EXPECT_THAT(r.scene.UpscaleTimes(), ElementsAre(2.0, 2.0));
  r.Render();
  r.Render();
  EXPECT_GE(r.scene.Upscale().gpuCount, 1u);
  const std::uint32_t count = r.scene.Upscale().gpuCount;
  EXPECT_DOUBLE_EQ(r.scene.Upscale().gpuSums[0], 2.0 * count);
  // With no query results the count must stand still and the last times remain, so the sums and
  // their divisor keep belonging together.
  r.device.queriesUnavailable = true;
  r.Render();
  r.Render();
  EXPECT_EQ(r.scene.Upscale().gpuCount, count);
  EXPECT_THAT(r.scene.UpscaleTimes(), ElementsAre(2.0, 2.0));
}

// A pair whose end comes before its start (a timestamp counter that
// wrapped) counts 0 ms: the sums and the logged average stay sound.
TEST(UpscalePasses, GpuTimesOfAWrappedPairAreZero) {
  Rig r;
  ASSERT_TRUE(r.ok);
  r.device.info.timestampPeriodNs = 1.0;
  r.device.queryValues = {0, 10, 0xFFFFFFFF0, 0x10};  // the upscaler's pair wrapped, the inputs' did not
  r.scene.upscaleSelection.upscaler = UpscalerKind::Spatial;
  for (int i = 0; i < 11; ++i) r.Render();
  ASSERT_GE(r.scene.Upscale().gpuCount, 1u);
  // The queries hold the inputs' pair first, but the times list the upscaler first. The inputs
  // took 10 ticks of 1 ns, which is 0.00001 ms. The upscaler's end lies below its start, where a
  // plain unsigned difference would be enormous.
  EXPECT_THAT(r.scene.UpscaleTimes(), ElementsAre(0.0, ::testing::DoubleEq(1e-5)));
  EXPECT_EQ(r.scene.Upscale().gpuSums[0], 0.0);
  EXPECT_DOUBLE_EQ(r.scene.Upscale().gpuSums[1], 1e-5 * r.scene.Upscale().gpuCount);
}

TEST(UpscalePasses, NeuralBackendIsAskedAgainOnlyAfterAChange) {
  Rig r;
  ASSERT_TRUE(r.ok);
  FakeNeural neural;
  r.scene.neuralBackend = &neural;
  r.scene.neuralOptions.mode = NeuralMode::Dlss5;
  r.scene.upscaleSelection.upscaler = UpscalerKind::Spatial;
  r.Render();
  r.Render();
  EXPECT_EQ(neural.configures, 1);  // a false answer is kept
  r.scene.neuralOptions.optionFlag = true;
  r.Render();
  EXPECT_EQ(neural.configures, 2);
  // Another quality changes the render size, and the neural backend works at that size, so it has
  // to be configured anew for 160x90.
  r.scene.upscaleSelection.quality = UpscaleQuality::Performance;
  r.Render();
  EXPECT_EQ(neural.configures, 3);
  EXPECT_EQ(neural.sizes.back(), (gpu::Extent2D{160, 90}));
  EXPECT_THAT(Labels(r.Render()), ::testing::Not(Contains("neural rendering")));
  // A ready backend that said yes runs the pass; one that is not ready skips it.
  neural.answer = true;
  // The earlier refusal is remembered, so setting `answer` alone would have no effect. The change
  // of quality makes the scene ask again and hear the yes.
  r.scene.upscaleSelection.quality = UpscaleQuality::Balanced;
  EXPECT_THAT(Labels(r.Render()), Contains("neural rendering"));
  // Readiness is asked without a new Configure: the settings stay the same here, yet the pass
  // drops out.
  neural.ready = false;
  EXPECT_THAT(Labels(r.Render()), ::testing::Not(Contains("neural rendering")));
}


// Copies recorded in the neural pass, between its label's start and end.
int NeuralPassCopies(const FakeCommandList& list) {
  int copies = 0;
  std::size_t next = 0;
  // A stack of the labels open at this point. The commands mark where labels begin and `labels`
  // holds their names in the same order, so `next` pairs them up. A missing name is pushed as
  // empty text to keep begins and ends balanced.
  std::vector<std::string> open;
  for (const auto& c : list.commands) {
    if (c.op == "BeginLabel") open.emplace_back(next < list.labels.size() ? list.labels[next++] : "");
    if (c.op == "EndLabel" && !open.empty()) open.pop_back();
    // Searches the whole stack, so a copy inside a label nested in the neural pass counts as well.
    if (c.op == "CopyImage" && std::find(open.begin(), open.end(), "neural rendering") != open.end()) ++copies;
  }
  return copies;
}

TEST(UpscalePasses, TheNeuralBackendTransformsTheInputIntoTheOutputOrTheInputIsCopied) {
  Rig r;
  ASSERT_TRUE(r.ok);
  FakeNeural neural;
  neural.answer = true;
  r.scene.neuralBackend = &neural;
  r.scene.neuralOptions.mode = NeuralMode::Dlss5;
  r.scene.neuralOptions.style = NeuralStyle::Cinematic;
  r.scene.neuralOptions.intensity = 2.0f;
  r.scene.upscaleSelection.upscaler = UpscalerKind::Spatial;
  const FakeCommandList list = r.Render();
  ASSERT_EQ(neural.evaluated.size(), 1u);
  // Refers into a vector that grows with each evaluation, so `in` must not be used once Render has
  // been called again.
  const NeuralInputs& in = neural.evaluated[0];
  EXPECT_NE(in.colour.image, 0u);
  EXPECT_NE(in.output.image, 0u);
  // Input and output have to be two different images, since the backend reads one while it writes
  // the other.
  EXPECT_NE(in.colour.image, in.output.image);
  EXPECT_EQ(in.colour.width, neural.sizes[0].width);
  EXPECT_EQ(in.colour.height, neural.sizes[0].height);
  EXPECT_TRUE(in.depthInverted);
  EXPECT_EQ(in.motionScaleX, static_cast<float>(neural.sizes[0].width));
  EXPECT_EQ(in.motionScaleY, static_cast<float>(neural.sizes[0].height));
  // The fake reports a ratio of 0, and the pass hands on 1 in its place.
  EXPECT_EQ(in.scalingRatio, 1.0f);
  EXPECT_EQ(in.style, 2u);
  EXPECT_EQ(in.intensity, 2.0f);
  EXPECT_FALSE(in.controlMaskPresent);
  EXPECT_EQ(NeuralPassCopies(list), 0);  // the backend wrote the output
  // A backend that recorded nothing: the input reaches the output unchanged.
  neural.evaluateAnswer = false;
  EXPECT_EQ(NeuralPassCopies(r.Render()), 1);
  EXPECT_EQ(neural.evaluated.size(), 2u);
  // The second frame continues the history although its evaluation failed; the camera has not
  // moved.
  EXPECT_FALSE(neural.evaluated[1].reset);
  // A camera cut restarts the backend's history.
  r.camera.yaw += 1.5707964f;
  r.Render();
  ASSERT_EQ(neural.evaluated.size(), 3u);
  EXPECT_TRUE(neural.evaluated[2].reset);
}

TEST(UpscalePasses, SpatialWarpAtNativeHasNoJitterAndModeTwoFromTheSecondFrame) {
  // Set before the Rig is built, so it is there whenever the scene reads it. The variable belongs
  // to the whole process, so it is removed at the end for the sake of later tests.
  setenv("HV_UPSCALE_WARP", "1", 1);
  Rig r;
  ASSERT_TRUE(r.ok);
  r.scene.upscaleSelection.upscaler = UpscalerKind::Spatial;
  r.scene.upscaleSelection.quality = UpscaleQuality::Native;
  r.Render();
  EXPECT_TRUE(r.scene.Upscale().warp);
  EXPECT_EQ(r.scene.Upscale().jitter, glm::vec2(0.0f));
  // Mode 2 mixes in the previous frame's picture, so it needs one finished frame. That is why the
  // first frame, and the first one after a cut, use mode 0.
  EXPECT_EQ(r.scene.LastResolveWords()[0], 0u);  // no warp history yet
  r.Render();
  EXPECT_EQ(r.scene.LastResolveWords()[0], 2u);
  r.Render();
  EXPECT_EQ(r.scene.LastResolveWords()[0], 2u);
  // A camera cut: the warp history shows the old shot and is not used.
  r.camera.position.x += 10.0f;
  r.Render();
  EXPECT_EQ(r.scene.LastResolveWords()[0], 0u);
  r.Render();
  EXPECT_EQ(r.scene.LastResolveWords()[0], 2u);
  unsetenv("HV_UPSCALE_WARP");
}

// A square in the xy plane made of two triangles that share the diagonal from corner 0 to corner
// 2. The bounds are written by hand and must enclose the vertices, since visibility is judged from
// bounds.
MeshData Square(bool doubleSided) {
  MeshData mesh;
  mesh.name = doubleSided ? "two sided" : "one sided";
  for (const glm::vec2 p : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
    Vertex v;
    v.position = glm::vec3(p, 0.0f);
    mesh.vertices.push_back(v);
  }
  mesh.indices = {0, 1, 2, 0, 2, 3};
  SubMesh sub;
  sub.indexCount = 6;
  sub.doubleSided = doubleSided ? 1 : 0;
  mesh.submeshes.push_back(sub);
  mesh.boundsMin = {-1, -1, 0};
  mesh.boundsMax = {1, 1, 0};
  return mesh;
}

TEST(UpscalePasses, ObjectMotionDrawsOnlyMovingVisibleOpaqueItems) {
  Rig r;
  ASSERT_TRUE(r.ok);
  r.scene.upscaleSelection.upscaler = UpscalerKind::Spatial;
  std::unique_ptr<GpuMesh> one = r.scene.UploadMesh(Square(false));
  std::unique_ptr<GpuMesh> two = r.scene.UploadMesh(Square(true));
  ASSERT_TRUE(one && two);
  // The tag is what links an item to its transform in the frame before. Each item therefore keeps
  // its tag in both frames, and no two items share one.
  const auto item = [](const GpuMesh* mesh, glm::vec3 at, std::uint64_t tag) {
    DrawItem d;
    d.mesh = mesh;
    d.world = glm::translate(glm::mat4(1.0f), at);
    d.tag = tag;
    return d;
  };
  // Renders the four items with the moving ones at `x`. The first call leaves the transforms that
  // the second call, 0.1 further on, is measured against.
  const auto frame = [&](float x) {
    const std::vector<DrawItem> items = {item(one.get(), {x, 0, -4}, 1), item(two.get(), {x, 1, -4}, 2),
                                         item(one.get(), {0, -1, -4}, 3),      // never moves
                                         item(one.get(), {x, 0, 40}, 4)};      // behind the camera
    FakeCommandList list(&r.device);
    r.renderer.UseCommandList(&list);
    r.scene.Render(r.camera, items, r.lighting, 1.0f / 60.0f);
    r.renderer.UseCommandList(nullptr);
    r.renderer.slotIndex ^= 1u;
    return list;
  };
  frame(0.0f);
  const FakeCommandList list = frame(0.1f);
  const std::uint64_t velocity = r.scene.UpscalePipelineHandle(SceneRenderer::kUpscaleObjectVelocity);
  bool inside = false;
  int draws = 0;
  std::vector<std::uint64_t> culls;
  for (const auto& c : list.commands) {
    // Follows every bind, so the flag drops as soon as another pipeline takes over, and draws of
    // other passes are not counted.
    if (c.op == "BindPipeline" && !c.args.empty()) inside = c.args.back() == velocity;
    if (!inside) continue;
    if (c.op == "DrawIndexed") ++draws;
    if (c.op == "SetCullMode") culls.push_back(c.args.at(0));
    if (c.op == "EndRendering") inside = false;
  }
  // Of four items, two are in view and have moved. The third stays in place and the fourth lies at
  // z = 40 while the camera looks along negative z.
  EXPECT_EQ(draws, 2);
  // The one-sided square is drawn with cull mode 2 and the two-sided one with 0, no culling. The
  // order of the two draws is left open.
  EXPECT_THAT(culls, ::testing::UnorderedElementsAre(2u, 0u));
  r.scene.ReleaseMesh(*one);
  r.scene.ReleaseMesh(*two);
}


// A skinned square and a rigid one (all-zero weights) in one mesh, as a
// character's model with a rigid part gives them.
MeshData SkinnedAndRigid() {
  MeshData mesh = Square(false);
  mesh.name = "skinned and rigid";
  mesh.indices.insert(mesh.indices.end(), {0, 1, 2, 0, 2, 3});
  // Copied before the skinned flag is set on the first submesh, so the copy stays rigid. It starts
  // at index 6, behind the first square's six indices, and uses the same four vertices.
  SubMesh rigid = mesh.submeshes[0];
  rigid.firstIndex = 6;
  mesh.submeshes[0].skinned = 1;
  mesh.submeshes.push_back(rigid);
  return mesh;
}

TEST(UpscalePasses, ObjectMotionSkinsOnlyTheSkinnedSubmeshes) {
  Rig r;
  ASSERT_TRUE(r.ok);
  r.scene.upscaleSelection.upscaler = UpscalerKind::Spatial;
  // Motion blur brings in the scene's own velocity pass, so one frame exercises both pipelines
  // that draw object motion.
  r.lighting.motionBlur = 1;
  r.lighting.shutter = 1.0f / 60.0f;
  std::unique_ptr<GpuMesh> mesh = r.scene.UploadMesh(SkinnedAndRigid());
  ASSERT_TRUE(mesh);
  ASSERT_TRUE(mesh->skinned);
  // The bones change between the frames: the draws get last frame's
  // palette beside this frame's.
  const auto frame = [&](float x) {
    // The item holds a bare pointer to this array, which therefore has to live until Render
    // returns. The world matrix is the same in both frames, so the motion comes from the first
    // bone alone.
    const std::array<glm::mat4, 2> bones{glm::translate(glm::mat4(1.0f), {x, 0, 0}), glm::mat4(1.0f)};
    DrawItem d;
    d.mesh = mesh.get();
    d.world = glm::translate(glm::mat4(1.0f), {0, 0, -4});
    d.bones = bones.data();
    d.boneCount = 2;
    d.tag = 1;
    FakeCommandList list(&r.device);
    r.renderer.UseCommandList(&list);
    r.scene.Render(r.camera, {d}, r.lighting, 1.0f / 60.0f);
    r.renderer.UseCommandList(nullptr);
    r.renderer.slotIndex ^= 1u;
    return list;
  };
  frame(0.0f);
  const FakeCommandList list = frame(0.1f);
  // One draw per submesh, in the order of the mesh. The previous palette must lie at an offset of
  // its own, or the skinned square would seem to stand still.
  const std::vector<GatheredDraw>& draws = r.scene.DrawList().Draws();
  ASSERT_EQ(draws.size(), 2u);
  ASSERT_GE(draws[0].paletteOffset, 0);
  ASSERT_GE(draws[0].previousPaletteOffset, 0);
  ASSERT_NE(draws[0].previousPaletteOffset, draws[0].paletteOffset);
  // The bone offset (byte 76) and the previous one (byte 100) of each
  // submesh's push under the two object-velocity pipelines.
  struct Case {
    std::uint64_t pipeline;
    std::size_t submesh;
    std::int32_t palette, previous;
  };
  const std::uint64_t blur = r.scene.PipelineHandle(SceneRenderer::kVelocity);
  const std::uint64_t upscale = r.scene.UpscalePipelineHandle(SceneRenderer::kUpscaleObjectVelocity);
  // An offset of -1 means no palette. The rigid submesh needs it under both pipelines: with all
  // weights zero, the weighted sum of the bones is a zero matrix and would collapse its vertices
  // to one point.
  const Case cases[] = {{blur, 0, draws[0].paletteOffset, draws[0].previousPaletteOffset},
                        {blur, 1, -1, -1},
                        {upscale, 0, draws[0].paletteOffset, draws[0].previousPaletteOffset},
                        {upscale, 1, -1, -1}};
  for (const Case& c : cases) {
    std::uint64_t bound = 0;
    std::vector<std::vector<std::uint8_t>> pushes;
    for (const auto& command : list.commands) {
      if (command.op == "BindPipeline" && !command.args.empty()) bound = command.args.back();
      if (command.op == "PushConstants" && bound == c.pipeline) pushes.push_back(command.data);
    }
    // Exactly one push per submesh, in submesh order, is what allows the list to be indexed by
    // c.submesh.
    ASSERT_EQ(pushes.size(), 2u) << c.pipeline;
    const std::vector<std::uint8_t>& block = pushes[c.submesh];
    ASSERT_EQ(block.size(), 128u);
    std::int32_t palette = 0, previousTransform = 0, previous = 0;
    std::memcpy(&palette, block.data() + 76, 4);
    // Byte 96 holds the index of the previous transform, which both submeshes need: the rigid one
    // has no bones but can still move with its item.
    std::memcpy(&previousTransform, block.data() + 96, 4);
    std::memcpy(&previous, block.data() + 100, 4);
    const bool isBlur = c.pipeline == blur;
    EXPECT_EQ(palette, c.palette) << "blur " << isBlur << " submesh " << c.submesh;
    EXPECT_EQ(previousTransform, draws[c.submesh].previousTransform) << "blur " << isBlur << " submesh " << c.submesh;
    EXPECT_EQ(previous, c.previous) << "blur " << isBlur << " submesh " << c.submesh;
  }
  r.scene.ReleaseMesh(*mesh);
}

// The environment the switch reader sees in the test below.
std::map<std::string, std::string> g_env;
// Behaves like getenv: null for a name that is not set, otherwise a pointer into the map, valid
// until that entry changes. It is passed as a plain function and cannot capture anything, hence
// the global map.
const char* FakeGetenv(const char* name) {
  const auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(UpscalePasses, EnvironmentSwitches) {
  g_env.clear();
  // With nothing set, the reader gives the defaults that the frame tests above find in the
  // constants: scale 3, light pair 1.5 and 0.3, floor 0.02.
  UpscalePassSwitches d = ReadUpscalePassSwitches(FakeGetenv);
  EXPECT_FALSE(d.reactiveAll);
  EXPECT_FLOAT_EQ(d.reactiveScale, 3.0f);
  EXPECT_FLOAT_EQ(d.lightPair[0], 1.5f);
  EXPECT_FLOAT_EQ(d.lightPair[1], 0.3f);
  EXPECT_TRUE(d.handDemod);
  EXPECT_FLOAT_EQ(d.demodFloor, 0.02f);
  EXPECT_FALSE(d.neuralPassthrough);
  EXPECT_FLOAT_EQ(d.jitter[0], 1.0f);
  EXPECT_TRUE(d.rrTransparency);
  EXPECT_FALSE(d.bypass);

  g_env = {{"HV_REACTIVE_ALL", ""},       {"HV_FLASHLIGHT_REACTIVE", "2,0.5"}, {"HV_HANDY_DEMOD", "0"},
           {"HV_HANDY_DEMOD_FLOOR", "0"}, {"HV_UPSCALER_JITTER", "0.5 2"},     {"HV_RR_TRANSPARENCY", "0"},
           {"HV_UPSCALE_BYPASS", "1"},    {"HV_NEURAL_PASSTHROUGH", "1"},      {"HV_REACTIVE_SCALE", "abc"}};
  const UpscalePassSwitches s = ReadUpscalePassSwitches(FakeGetenv);
  EXPECT_TRUE(s.reactiveAll);
  EXPECT_FLOAT_EQ(s.reactiveScale, 0.0f);  // invalid text reads as 0
  // The pair is accepted with a comma between its numbers, and the jitter below with a space.
  EXPECT_FLOAT_EQ(s.lightPair[0], 2.0f);
  EXPECT_FLOAT_EQ(s.lightPair[1], 0.5f);
  EXPECT_FALSE(s.handDemod);
  // A floor of 0 is not taken and the default stays, so the demodulation keeps a floor above zero.
  EXPECT_FLOAT_EQ(s.demodFloor, 0.02f);
  EXPECT_FLOAT_EQ(s.jitter[0], 0.5f);
  EXPECT_FLOAT_EQ(s.jitter[1], 2.0f);
  EXPECT_FALSE(s.rrTransparency);
  EXPECT_TRUE(s.bypass);
  EXPECT_TRUE(s.neuralPassthrough);

  g_env = {{"HV_HANDY_DEMOD", "abc"}, {"HV_HANDY_DEMOD_FLOOR", "0.5"}, {"HV_FLASHLIGHT_REACTIVE", "4"}};
  const UpscalePassSwitches t = ReadUpscalePassSwitches(FakeGetenv);
  EXPECT_FALSE(t.handDemod);  // not a non-zero integer
  EXPECT_FLOAT_EQ(t.demodFloor, 0.5f);
  EXPECT_FLOAT_EQ(t.lightPair[0], 4.0f);
  // A single number replaces the first value of the pair and leaves the second at its default.
  EXPECT_FLOAT_EQ(t.lightPair[1], 0.3f);
  g_env.clear();
}

}  // namespace
}  // namespace hv

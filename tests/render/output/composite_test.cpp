// The renderer's composite: the constant block as a pure fill, the pipelines
// and sets with injected failures, the warm-up jobs and the scene view on a
// fake device; the order of the recording (labels, targets, hook calls) on a
// recording command list with hook fakes; the picture on lavapipe with the
// validation layer (SDR, plain and with brightness, scRGB, and the HDR
// calibration's test patterns).
#include "render/output/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "formats/image/image_decode.h"
#include "gpu/vulkan/handles.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/png_reference.h"
#include "support/common/scratch.h"
#include "support/gpu/fake_device.h"
#include "support/vulkan/vulkan_context.h"
#include "ui/draw/ui_draw_list.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using Part = Renderer::OverlayPart;

// An environment holding only `name` = `value` (null: nothing is set).
std::function<const char*(const char*)> EnvWith(std::string name, const char* value) {
  return [name, value](const char* asked) { return value != nullptr && name == asked ? value : nullptr; };
}

// A headless renderer on a fake device.
struct FakeOutput {
  explicit FakeOutput(const char* uiOverGrain = nullptr, std::uint32_t w = 320, std::uint32_t h = 180,
                      std::function<void(test::FakeDevice&)> inject = nullptr) {
    auto owned = std::make_unique<test::FakeDevice>();
    device = owned.get();
    if (inject) inject(*device);
    renderer.environment = EnvWith("HV_UI_OVER_GRAIN", uiOverGrain);
    RendererOptions options;
    options.headless = true;
    options.targetSize = {w, h};
    ok = renderer.InitOnDevice(std::move(owned), options);
  }
  ~FakeOutput() {
    renderer.window = nullptr;
    renderer.d3d12 = nullptr;
  }
  // An image of the device's for the hooks to hand out.
  vk::Image MakeImage(std::uint32_t w, std::uint32_t h, gpu::Format format) {
    gpu::ImageDesc desc;
    desc.format = static_cast<std::uint32_t>(format);
    desc.width = w;
    desc.height = h;
    desc.usage = gpu::kUsageSampled | gpu::kUsageColorAttachment | gpu::kUsageTransferSrc;
    gpu::ImageResource made;
    device->CreateImage(desc, made);
    images.push_back(made);
    vk::Image out;
    out.image = gpu::vk::ToVk<VkImage>(made.image);
    out.view = gpu::vk::ToVk<VkImageView>(made.view);
    out.format = static_cast<VkFormat>(format);
    out.extent = {w, h, 1};
    return out;
  }
  // A presented frame into `target` (the swapchain image of this frame).
  void Present(const vk::Image& target) {
    renderer.window = reinterpret_cast<SDL_Window*>(&fakeWindow);
    renderer.presentThisFrame = true;
    renderer.swapchainTarget = [target] {
      gpu::RenderTarget t;
      t.image = gpu::vk::FromVk(target.image);
      t.view = gpu::vk::FromVk(target.view);
      t.format = static_cast<gpu::Format>(target.format);
      t.width = target.extent.width;
      t.height = target.extent.height;
      return t;
    };
  }

  test::FakeDevice* device = nullptr;
  Renderer renderer;
  bool ok = false;
  int fakeWindow = 0;
  std::vector<gpu::ImageResource> images;
};

// The view last written to (set, binding) on the fake device.
std::uint64_t ViewAt(test::FakeDevice& device, std::uint64_t set, std::uint32_t binding) {
  return device.imageViews[{set, binding, 0}];
}

std::uint64_t H(VkImageView view) { return gpu::vk::FromVk(view); }
std::uint64_t H(VkImage image) { return gpu::vk::FromVk(image); }

// The overlay's calls: the view drawn into, the part, and how many commands
// the list held at the call.
struct OverlayCall {
  std::uint64_t view;
  Part part;
  std::size_t at;
  bool operator==(const OverlayCall& o) const { return view == o.view && part == o.part; }
};

void RecordOverlay(Renderer& renderer, test::FakeCommandList& list, std::vector<OverlayCall>& calls) {
  renderer.overlay = [&calls, &list](gpu::CommandList&, gpu::ImageViewHandle view, gpu::Extent2D, Part part) {
    calls.push_back({view.value, part, list.commands.size()});
  };
}

// Positions of the commands named `op` whose first argument is `arg`.
std::vector<std::size_t> Positions(const test::FakeCommandList& list, const std::string& op, std::uint64_t arg) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < list.commands.size(); ++i) {
    const test::FakeCommand& c = list.commands[i];
    if (c.op == op && !c.args.empty() && c.args[0] == arg) out.push_back(i);
  }
  return out;
}

std::vector<std::string> Labels(const test::FakeCommandList& list) {
  return std::vector<std::string>(list.labels.begin(), list.labels.end());
}

// ------------------------------------------------------------ constants

TEST(CompositeConstants, APureFillOfTheThirtyTwoValues) {
  struct Case {
    const char* what;
    std::function<void(Renderer&)> set;
    float stage;
    gpu::Extent2D extent;
    bool leaveGrainOut;
    std::vector<std::pair<int, float>> expected;
  };
  const auto graded = [](Renderer& r) { r.hdrMode = 2; };
  const Case cases[] = {
      {"SDR brightness 9", [](Renderer& r) { r.brightness = 9.0f; }, 1, {1920, 1080}, false, {{1, 4.0f}}},
      {"SDR brightness 0.01", [](Renderer& r) { r.brightness = 0.01f; }, 1, {1920, 1080}, false, {{1, 0.1f}}},
      {"SDR brightness 0.5", [](Renderer& r) { r.brightness = 0.5f; }, 1, {1920, 1080}, false, {{1, 0.5f}}},
      {"override 2",
       [](Renderer& r) {
         r.brightness = 9.0f;
         r.brightnessOverride = 2.0f;
       },
       1, {1920, 1080}, false, {{1, 2.0f}}},
      {"plain output",
       [](Renderer& r) {
         r.brightness = 9.0f;
         r.plainOutput = true;
       },
       1, {1920, 1080}, false, {{1, 1.0f}}},
      {"HDR with plain output",
       [](Renderer& r) {
         r.hdrMode = 1;
         r.plainOutput = true;
         r.settingsPreview = 3;
         r.grain[0] = 1.0f;
         r.hdrGrade.gamma = 1;
         r.hdrGrade.contrast = 1.2f;
         r.hdrGrade.colourRange = 1;
         r.uiWhiteNits = 100.0f;
       },
       1, {1920, 1080}, false, {{0, 0}, {8, 0}, {18, 1}, {20, 0}, {22, 0}, {23, 0}, {1, 1}, {15, 1}, {31, 0}}},
      {"graded, stage 1",
       [](Renderer& r) {
         r.hdrMode = 2;
         r.settingsPreview = 4;
       },
       1, {1920, 1080}, false, {{0, 4}, {16, 200}, {18, 1}, {15, 2}, {2, 1}}},
      {"graded, UI white 100",
       [](Renderer& r) {
         r.hdrMode = 2;
         r.uiWhiteNits = 100.0f;
       },
       1, {1920, 1080}, false, {{16, 100}, {18, std::pow(2.0f, 0.45454544f)}}},
      {"graded gamma 3", [](Renderer& r) {
         r.hdrMode = 1;
         r.hdrGrade.gamma = 3;
       },
       1, {1920, 1080}, false, {{20, 2}}},
      {"scene composite", [](Renderer& r) {
         r.exposureOverride = 1.5f;
         r.hdrMode = 2;
         r.settingsPreview = 4;
       },
       0, {1920, 1080}, false, {{0, 1.5f}, {2, 0}}},
      {"exposure 0", [](Renderer&) {}, 1, {1920, 1080}, false, {{24, 1}}},
      {"exposure 1 stop", [](Renderer& r) { r.hdrGrade.exposure = 1.0f; }, 1, {1920, 1080}, false, {{24, 2}}},
      {"neutral grade, colour range 1, graded",
       [&](Renderer& r) {
         graded(r);
         r.hdrGrade.colourRange = 1;
       },
       1, {1920, 1080}, false, {{22, 0}, {23, 1}, {21, 1}}},
      {"graded, not neutral",
       [&](Renderer& r) {
         graded(r);
         r.hdrGrade.saturation = 1.1f;
       },
       1, {1920, 1080}, false, {{22, 1}, {23, 1}, {28, 1.1f}}},
      {"SDR, not neutral", [](Renderer& r) { r.hdrGrade.blowout = 0.2f; }, 1, {1920, 1080}, false,
       {{22, 0}, {23, 0}, {30, 0.2f}}},
      {"extent 1920 x 1200", [](Renderer&) {}, 1, {1920, 1200}, false, {{14, 0.9f}}},
      {"height 0", [](Renderer&) {}, 1, {1920, 0}, false, {{14, 1}}},
      {"grain left out", [](Renderer& r) { r.grain[0] = 0.7f; }, 1, {1920, 1080}, true, {{8, 0}}},
      {"grain in",
       [](Renderer& r) {
         for (int i = 0; i < 6; ++i) r.grain[i] = 0.7f + static_cast<float>(i);
       },
       1, {1920, 1080}, false, {{8, 0.7f}, {9, 1.7f}, {13, 5.7f}}},
      {"tint, flag and peak",
       [](Renderer& r) {
         r.screenTint = {0.1f, 0.2f, 0.3f, 0.4f};
         r.compositeFlag = 1;
       },
       1, {1920, 1080}, false, {{4, 0.1f}, {7, 0.4f}, {3, 1}, {17, 1000}, {31, 0}}},
      // The photo filter colours the scene composite only: the final one
      // (with the UI) never gets it, and a value past the four filters is none.
      {"colour filter 2, scene composite", [](Renderer& r) { r.colourFilter = 2; }, 0, {1920, 1080}, false, {{31, 2}}},
      {"colour filter 2, final composite", [](Renderer& r) { r.colourFilter = 2; }, 1, {1920, 1080}, false, {{31, 0}}},
      {"colour filter 5", [](Renderer& r) { r.colourFilter = 5; }, 0, {1920, 1080}, false, {{31, 0}}},
      {"colour filter -1", [](Renderer& r) { r.colourFilter = -1; }, 0, {1920, 1080}, false, {{31, 0}}},
      // The final composite's constant 31 holds flags: 1 an SDR picture in
      // HDR, 2 the hue kept when graded, 4 graded. Graded with the defaults
      // every other constant is what a plain picture pushes.
      {"graded, defaults", [](Renderer& r) { r.hdrMode = 1; }, 1, {1920, 1080}, false,
       {{1, 1}, {8, 0}, {18, 1}, {20, 0}, {22, 0}, {23, 0}, {31, 4}}},
      {"plain SDR picture",
       [](Renderer& r) {
         r.hdrMode = 2;
         r.plainOutput = true;
         r.sdrPicture = true;
       },
       1, {1920, 1080}, false, {{31, 1}}},
      {"keep hue, graded",
       [](Renderer& r) {
         r.hdrMode = 1;
         r.hdrGrade.keepHue = true;
       },
       1, {1920, 1080}, false, {{31, 6}}},
      {"keep hue, graded SDR picture",
       [](Renderer& r) {
         r.hdrMode = 2;
         r.sdrPicture = true;
         r.hdrGrade.keepHue = true;
       },
       1, {1920, 1080}, false, {{31, 7}}},
      {"keep hue, plain output",
       [](Renderer& r) {
         r.hdrMode = 1;
         r.plainOutput = true;
         r.hdrGrade.keepHue = true;
       },
       1, {1920, 1080}, false, {{31, 0}}},
      {"keep hue, SDR", [](Renderer& r) { r.hdrGrade.keepHue = true; }, 1, {1920, 1080}, false, {{31, 0}}},
      {"keep hue, scene composite",
       [](Renderer& r) {
         r.hdrMode = 1;
         r.hdrGrade.keepHue = true;
       },
       0, {1920, 1080}, false, {{31, 0}}},
  };
  for (const Case& c : cases) {
    Renderer renderer;
    c.set(renderer);
    const CompositeBlock block = renderer.CompositeConstants(c.stage, c.extent, true, c.leaveGrainOut);
    for (const auto& [index, value] : c.expected) EXPECT_FLOAT_EQ(block[index], value) << c.what << ", #" << index;
    EXPECT_EQ(block[19], 1.0f) << c.what;
  }
  // The push is the same block: 128 bytes at offset 0 for the fragment stage.
  Renderer renderer;
  renderer.brightness = 0.5f;
  test::FakeCommandList list;
  renderer.PushCompositeConstants(list, 77, 1.0f, {640, 360}, false, false);
  ASSERT_EQ(list.commands.size(), 1u);
  EXPECT_EQ(list.commands[0].args,
            (std::vector<std::uint64_t>{77, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 128}));
  const CompositeBlock expected = renderer.CompositeConstants(1.0f, {640, 360}, false, false);
  ASSERT_EQ(list.commands[0].data.size(), 128u);
  EXPECT_EQ(std::memcmp(list.commands[0].data.data(), expected.data(), 128), 0);
  EXPECT_EQ(expected[19], 0.0f);
}

TEST(CompositeConstants, TheGradeIsNeutralOnlyWithTheNeutralValues) {
  EXPECT_TRUE(GradeIsNeutral(HdrGrade{}));
  HdrGrade g;
  g.gamma = 2;
  g.keepHue = true;
  g.colourRange = 1;
  EXPECT_TRUE(GradeIsNeutral(g)) << "gamma, hue and colour range do not count";
  for (float HdrGrade::*field : {&HdrGrade::exposure, &HdrGrade::contrast, &HdrGrade::highlights, &HdrGrade::shadows,
                                 &HdrGrade::saturation, &HdrGrade::highlightSaturation, &HdrGrade::blowout}) {
    HdrGrade changed;
    changed.*field += 0.25f;
    EXPECT_FALSE(GradeIsNeutral(changed));
  }
}

// ------------------------------------------------------------ pipelines

TEST(CompositePipelines, InitMakesTheSetsLayoutsAndPipelines) {
  FakeOutput out;
  ASSERT_TRUE(out.ok);
  const Renderer& r = out.renderer;
  test::FakeDevice& d = *out.device;
  ASSERT_EQ(d.setLayoutDescs.size(), 2u);
  ASSERT_EQ(d.setLayoutDescs[0].bindings.size(), 3u);
  ASSERT_EQ(d.setLayoutDescs[1].bindings.size(), 4u);
  for (const gpu::SetLayoutDesc& layout : d.setLayoutDescs) {
    for (std::size_t b = 0; b < layout.bindings.size(); ++b) {
      EXPECT_EQ(layout.bindings[b].binding, b);
      EXPECT_EQ(layout.bindings[b].descriptorType, static_cast<std::uint32_t>(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER));
      EXPECT_EQ(layout.bindings[b].stageFlags, static_cast<std::uint32_t>(VK_SHADER_STAGE_FRAGMENT_BIT));
    }
  }
  ASSERT_EQ(d.poolDescs.size(), 2u);
  EXPECT_EQ(d.poolDescs[0].maxSets, 4u);
  EXPECT_EQ(d.poolDescs[0].sizes[0].count, 12u);
  EXPECT_EQ(d.poolDescs[1].maxSets, 2u);
  EXPECT_EQ(d.poolDescs[1].sizes[0].count, 8u);
  for (std::uint64_t set : r.compositeSets) EXPECT_NE(set, 0u);
  for (std::uint64_t set : r.layerSets) EXPECT_NE(set, 0u);
  ASSERT_EQ(d.pipelineLayoutDescs.size(), 2u);
  for (const gpu::PipelineLayoutDesc& layout : d.pipelineLayoutDescs) {
    EXPECT_EQ(layout.pushConstantSize, 128u);
    EXPECT_EQ(layout.pushConstantStages, static_cast<std::uint32_t>(VK_SHADER_STAGE_FRAGMENT_BIT));
  }
  ASSERT_EQ(d.graphicsDescs.size(), 3u);
  const std::pair<const char*, gpu::Format> made[] = {{"composite.frag", gpu::Format::R8G8B8A8_UNORM},
                                                      {"composite.frag", gpu::Format::R16G16B16A16_SFLOAT},
                                                      {"fg_ui_layer.frag", gpu::Format::R16G16B16A16_SFLOAT}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d.graphicsDescs[i].vertexShader, "fullscreen.vert");
    EXPECT_EQ(d.graphicsDescs[i].fragmentShader, made[i].first);
    EXPECT_EQ(d.graphicsDescs[i].colorFormats, std::vector<gpu::Format>{made[i].second});
    EXPECT_EQ(d.graphicsDescs[i].depthFormat, 0u);
    EXPECT_EQ(d.graphicsDescs[i].defaultBlendMode, 0u) << "blending off";
    EXPECT_EQ(d.graphicsDescs[i].defaultWriteMask, 0xFu);
  }
  EXPECT_EQ(d.graphicsDescs[0].layout, r.compositeLayout);
  EXPECT_EQ(d.graphicsDescs[2].layout, r.layerLayout);

  // The sets bind the scene colour, the composite target and the UI layer
  // (binding 1 the scene colour while no scene view is set).
  const auto view = [&](std::uint64_t set, std::uint32_t binding) { return d.imageViews[{set, binding, 0}]; };
  EXPECT_EQ(view(r.compositeSets[0], 0), r.sceneColour.view);
  EXPECT_EQ(view(r.compositeSets[1], 0), r.compositeTarget.view);
  EXPECT_EQ(view(r.compositeSets[0], 1), r.sceneColour.view);
  EXPECT_EQ(view(r.compositeSets[1], 1), r.sceneColour.view);
  for (std::uint64_t set : r.compositeSets) EXPECT_EQ(view(set, 2), r.uiLayer.view);
}

TEST(CompositePipelines, EachFailureHasItsLineAndFailsInit) {
  struct Case {
    std::function<void(test::FakeDevice&)> inject;
    const char* line;
    std::size_t pools, pipelineLayouts, pipelines;  // what was asked for
  };
  const Case cases[] = {
      {[](test::FakeDevice& d) { d.failSetLayoutCall = 1; }, "renderer: composite set layout failed", 0, 0, 0},
      {[](test::FakeDevice& d) { d.failPoolCall = 1; }, "renderer: composite descriptor pool failed", 1, 0, 0},
      {[](test::FakeDevice& d) { d.failSetAllocationCall = 3; }, "renderer: composite descriptor sets failed", 1, 0, 0},
      {[](test::FakeDevice& d) { d.failingShaders = {"composite.frag"}; }, "renderer: composite pipelines failed", 1, 1,
       1},
      {[](test::FakeDevice& d) { d.failSetLayoutCall = 2; }, "renderer: frame generation layer set layout failed", 1,
       1, 2},
      {[](test::FakeDevice& d) { d.failPoolCall = 2; }, "renderer: frame generation layer descriptor pool failed", 2,
       1, 2},
      {[](test::FakeDevice& d) { d.failSetAllocationCall = 6; }, "renderer: frame generation layer descriptor sets failed",
       2, 1, 2},
      {[](test::FakeDevice& d) { d.failPipelineLayoutCall = 2; },
       "renderer: frame generation layer pipeline layout failed", 2, 2, 2},
      {[](test::FakeDevice& d) { d.failingShaders = {"fg_ui_layer.frag"}; },
       "renderer: frame generation layer pipeline failed", 2, 2, 3},
  };
  for (const Case& c : cases) {
    test::LogCapture log;
    FakeOutput out(nullptr, 320, 180, c.inject);
    EXPECT_FALSE(out.ok) << c.line;
    EXPECT_EQ(log.Lines("error"), std::vector<std::string>{c.line});
    EXPECT_EQ(out.device->poolDescs.size(), c.pools) << c.line;
    EXPECT_EQ(out.device->pipelineLayoutDescs.size(), c.pipelineLayouts) << c.line;
    EXPECT_EQ(out.device->graphicsDescs.size(), c.pipelines) << c.line;
    out.renderer.Shutdown();
  }
}

TEST(CompositePipelines, TheWarmupQueuesTheOtherSurfaceFormats) {
  struct Case {
    const char* what;
    std::vector<gpu::Format> surface;
    gpu::Format output;
    bool d3d12;
    std::vector<gpu::Format> jobs;
  };
  constexpr gpu::Format k37 = gpu::Format::R8G8B8A8_UNORM;
  constexpr gpu::Format k44 = gpu::Format::B8G8R8A8_UNORM;
  constexpr gpu::Format k64 = gpu::Format::A2B10G10R10_UNORM_PACK32;
  constexpr gpu::Format k97 = gpu::Format::R16G16B16A16_SFLOAT;
  const Case cases[] = {
      {"44 and 64, output 44", {k44, k64}, k44, false, {k64}},
      {"only the current formats", {k44, k97}, k44, false, {}},
      {"all four, output 64", {k97, k64, k37, k44}, k64, false, {k44, k37}},
      {"formats outside the four", {gpu::Format::B8G8R8A8_SRGB}, k44, false, {}},
      {"DirectX 12", {k44, k64}, k44, true, {}},
  };
  for (const Case& c : cases) {
    FakeOutput out;
    ASSERT_TRUE(out.ok);
    out.renderer.surfaceFormats = [&] { return c.surface; };
    out.renderer.outputFormat = c.output;
    int d3d12 = 0;
    if (c.d3d12) out.renderer.d3d12 = reinterpret_cast<gpu::d3d12::D3D12Device*>(&d3d12);
    vk::PipelineWarmup warmup;
    out.renderer.AddPipelineWarmup(warmup);
    out.renderer.d3d12 = nullptr;
    ASSERT_EQ(warmup.jobs.size(), c.jobs.size()) << c.what;
    const std::size_t live = out.device->LiveObjects();
    for (std::size_t i = 0; i < c.jobs.size(); ++i) {
      const std::size_t descs = out.device->graphicsDescs.size();
      EXPECT_EQ(warmup.jobs[i](), 1u) << c.what;
      ASSERT_EQ(out.device->graphicsDescs.size(), descs + 1) << c.what;
      EXPECT_EQ(out.device->graphicsDescs.back().colorFormats, std::vector<gpu::Format>{c.jobs[i]}) << c.what;
      EXPECT_EQ(out.device->graphicsDescs.back().fragmentShader, "composite.frag");
      EXPECT_EQ(out.device->graphicsDescs.back().layout, out.renderer.compositeLayout);
      EXPECT_EQ(out.device->LiveObjects(), live) << "the pipeline is destroyed at once";
    }
  }
  // A job whose pipeline cannot be made answers 0.
  FakeOutput out;
  out.renderer.surfaceFormats = [] { return std::vector<gpu::Format>{k64}; };
  vk::PipelineWarmup warmup;
  out.renderer.AddPipelineWarmup(warmup);
  ASSERT_EQ(warmup.jobs.size(), 1u);
  out.device->failingShaders = {"composite.frag"};
  EXPECT_EQ(warmup.jobs[0](), 0u);
}

TEST(CompositePipelines, SetSceneViewWaitsOnlyForAChange) {
  FakeOutput out;
  ASSERT_TRUE(out.ok);
  Renderer& r = out.renderer;
  test::FakeDevice& d = *out.device;
  const auto binding1 = [&](int set) { return ViewAt(d, r.compositeSets[set], 1); };
  std::uint64_t waits = r.counts.idleWaits;
  r.SetSceneView(0);
  EXPECT_EQ(r.counts.idleWaits, waits) << "the view already set";
  r.SetSceneView(0x5150);
  EXPECT_EQ(r.counts.idleWaits, waits + 1);
  EXPECT_EQ(r.sceneView(), 0x5150u);
  EXPECT_EQ(binding1(0), 0x5150u);
  EXPECT_EQ(binding1(1), 0x5150u);
  EXPECT_EQ(ViewAt(d, r.compositeSets[0], 0), r.sceneColour.view) << "binding 0 stays";
  r.SetSceneView(0x5150);
  EXPECT_EQ(r.counts.idleWaits, waits + 1);
  r.SetSceneView(0);
  EXPECT_EQ(r.counts.idleWaits, waits + 2);
  EXPECT_EQ(binding1(0), r.sceneColour.view);
  EXPECT_EQ(binding1(1), r.sceneColour.view);
  // Targets made again keep the view in the sets.
  r.SetSceneView(0x6160);
  ASSERT_TRUE(r.MakeOutputTargets(160, 90));
  EXPECT_EQ(binding1(1), 0x6160u);
  EXPECT_EQ(ViewAt(d, r.compositeSets[1], 0), r.compositeTarget.view);
}

// ------------------------------------------------------------ recording

TEST(CompositeRecording, UiOverGrainSplitsTheOverlayUnlessSwitchedOff) {
  struct Case {
    const char* value;
    bool hook;
    bool vrRequest, vrHud;
    bool split;        // uiOverGrain() for the run
    std::vector<Part> parts;  // composite first, then the layer
  };
  const Case cases[] = {
      {nullptr, true, false, false, true, {Part::kWithoutUiLayer, Part::kUiLayerOnly}},
      {"1", true, false, false, true, {Part::kWithoutUiLayer, Part::kUiLayerOnly}},
      {"0", true, false, false, false, {Part::kAll}},
      {"00", true, false, false, false, {Part::kAll}},
      {"01", true, false, false, false, {Part::kAll}},
      {nullptr, true, true, true, true, {Part::kAll}},
      {nullptr, true, true, false, true, {}},
      {nullptr, false, false, false, true, {}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.value != nullptr ? c.value : "unset") + (c.hook ? "" : ", no hook") +
                             (c.vrRequest ? ", VR copy" : "") + (c.vrHud ? " with the HUD" : "");
    FakeOutput out(c.value);
    ASSERT_TRUE(out.ok) << what;
    Renderer& r = out.renderer;
    test::FakeCommandList list;
    std::vector<OverlayCall> calls;
    if (c.hook) RecordOverlay(r, list, calls);
    r.uiVisible = [] { return true; };
    r.vrCopyRequested = c.vrRequest;
    r.vrHudInPicture = c.vrHud;
    r.RecordComposite(list, false);
    EXPECT_EQ(r.uiOverGrain(), c.split) << what;
    EXPECT_FALSE(r.vrCopyRequested) << what << ": the request is taken";
    std::vector<Part> parts;
    for (const OverlayCall& call : calls) {
      parts.push_back(call.part);
      EXPECT_EQ(call.view, call.part == Part::kUiLayerOnly ? r.uiLayer.view : r.compositeTarget.view) << what;
    }
    EXPECT_EQ(parts, c.parts) << what;
    // The layer is cleared once; it is drawn only with the split.
    const std::size_t layerDraws = Positions(list, "BeginRendering", r.uiLayer.view).size();
    EXPECT_EQ(layerDraws, c.parts.size() == 2 ? 2u : 1u) << what;
    EXPECT_EQ(r.uiLayerHasContent, c.parts.size() == 2) << what;
  }
}

TEST(CompositeRecording, AHeadlessFrameComposesIntoTheCaptureImage) {
  FakeOutput out;
  ASSERT_TRUE(out.ok);
  Renderer& r = out.renderer;
  test::FakeCommandList list;
  std::vector<OverlayCall> calls;
  RecordOverlay(r, list, calls);
  r.RecordComposite(list, true);
  EXPECT_EQ(Labels(list), (std::vector<std::string>{"scene composite", "final composite"}));
  // Scene colour read; the layer cleared, the composite target, then the capture image.
  const std::vector<std::size_t> layer = Positions(list, "BeginRendering", r.uiLayer.view);
  const std::vector<std::size_t> composite = Positions(list, "BeginRendering", r.compositeTarget.view);
  const std::vector<std::size_t> capture = Positions(list, "BeginRendering", r.captureImage.view);
  ASSERT_EQ(layer.size(), 1u);
  ASSERT_EQ(composite.size(), 1u);
  ASSERT_EQ(capture.size(), 1u);
  EXPECT_LT(layer[0], composite[0]);
  EXPECT_LT(composite[0], capture[0]);
  ASSERT_EQ(calls.size(), 1u) << "no UI-layer share while nothing is visible";
  EXPECT_GT(calls[0].at, composite[0]);
  EXPECT_LT(calls[0].at, capture[0]);
  EXPECT_EQ(r.sceneColour.layout, static_cast<std::uint32_t>(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
  EXPECT_TRUE(r.captureValid);
  const std::vector<test::FakeCommand> barriers = list.Find("ImageBarrier");
  ASSERT_FALSE(barriers.empty());
  EXPECT_EQ(barriers.back().args, (std::vector<std::uint64_t>{r.captureImage.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                                              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL}));
  // Pipelines: [1] for the composite target, [0] for the capture image.
  const std::vector<test::FakeCommand> pipelines = list.Find("BindPipeline");
  ASSERT_EQ(pipelines.size(), 2u);
  EXPECT_EQ(pipelines[0].args[1], r.compositePipelines[1]);
  EXPECT_EQ(pipelines[1].args[1], r.compositePipelines[0]);
  // No panels without a presented frame, and no hudless image asked for.
  bool asked = false;
  r.hudlessImage = [&](std::uint32_t) {
    asked = true;
    return vk::Image{};
  };
  test::FakeCommandList second;
  r.RecordComposite(second, true);
  EXPECT_FALSE(asked);
}

// A shot whose copy never went in frees its readback buffer; one whose copy
// may still run keeps it, since the GPU may yet write into its memory.
TEST(CompositeRecording, AScreenshotWhoseCopyMayStillRunKeepsItsReadbackBuffer) {
  struct Case {
    const char* what;
    bool unknown;
    const char* line;
    bool destroyed;
  };
  for (const Case& c : {Case{"not submitted", false, "the copy of the frame did not run", true},
                        Case{"end unknown", true, "its readback buffer is never freed", false}}) {
    test::ScratchDir dir;
    test::LogCapture log;
    FakeOutput out;
    ASSERT_TRUE(out.ok) << c.what;
    Renderer& r = out.renderer;
    test::FakeCommandList list;
    r.RecordComposite(list, true);
    ASSERT_TRUE(r.captureValid) << c.what;
    out.device->failSubmits = !c.unknown;
    out.device->unknownSubmits = c.unknown;
    const std::size_t before = out.device->calls.size();
    const std::size_t live = out.device->LiveObjects();
    EXPECT_FALSE(r.SaveScreenshot(dir / "shot.png", glm::vec4(0, 0, 1, 1), false, true)) << c.what;
    const std::vector<std::string> calls(out.device->calls.begin() + static_cast<std::ptrdiff_t>(before),
                                         out.device->calls.end());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DestroyBuffer") == 1, c.destroyed) << c.what;
    EXPECT_EQ(out.device->LiveObjects(), live + (c.destroyed ? 0 : 1)) << c.what;
    const std::vector<std::string> errors = log.Lines("error");
    ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << log.Text();
    EXPECT_NE(errors[0].find("shot.png not written: "), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.line), std::string::npos) << errors[0];
    EXPECT_FALSE(std::filesystem::exists(dir / "shot.png")) << c.what;
    out.device->failSubmits = false;
    out.device->unknownSubmits = false;
  }
}

TEST(CompositeRecording, TheUiLayerIsClearedOnceAndDrawnWhileTheUiHasSomething) {
  FakeOutput out;
  ASSERT_TRUE(out.ok);
  Renderer& r = out.renderer;
  const bool visible[] = {false, true, true, false, false};
  const std::size_t renderings[] = {1, 1, 1, 1, 0};  // into the layer
  const std::size_t shares[] = {0, 1, 1, 0, 0};      // of the overlay's UI-layer part
  for (std::size_t f = 0; f < 5; ++f) {
    test::FakeCommandList list;
    std::vector<OverlayCall> calls;
    RecordOverlay(r, list, calls);
    r.uiVisible = [&, f] { return visible[f]; };
    r.RecordComposite(list, false);
    EXPECT_EQ(Positions(list, "BeginRendering", r.uiLayer.view).size(), renderings[f]) << "frame " << f;
    std::size_t layerShares = 0;
    for (const OverlayCall& call : calls) layerShares += call.part == Part::kUiLayerOnly ? 1 : 0;
    EXPECT_EQ(layerShares, shares[f]) << "frame " << f;
    EXPECT_TRUE(r.uiLayerCleared);
    EXPECT_EQ(r.uiLayerHasContent, visible[f]) << "frame " << f;
  }
  // Targets made again: cleared once more.
  r.overlay = nullptr;
  ASSERT_TRUE(r.MakeOutputTargets(320, 180));
  EXPECT_FALSE(r.uiLayerCleared);
  test::FakeCommandList list;
  r.RecordComposite(list, false);
  EXPECT_EQ(Positions(list, "BeginRendering", r.uiLayer.view).size(), 1u);
}

TEST(CompositeRecording, APresentedFrameFollowsTheStepsWithTheHudlessCopyFirst) {
  FakeOutput out;
  ASSERT_TRUE(out.ok);
  Renderer& r = out.renderer;
  const vk::Image swapchain = out.MakeImage(320, 180, gpu::Format::B8G8R8A8_UNORM);
  const vk::Image hudless = out.MakeImage(320, 180, gpu::Format::B8G8R8A8_UNORM);
  out.Present(swapchain);
  r.imageIndex = 2;
  test::FakeCommandList list;
  std::vector<OverlayCall> calls;
  RecordOverlay(r, list, calls);
  std::vector<std::uint32_t> asked;
  r.hudlessImage = [&](std::uint32_t index) {
    asked.push_back(index);
    return hudless;
  };
  int panels = 0;
  r.drawPanels = [&](gpu::CommandList&, const gpu::RenderTarget& target) {
    ++panels;
    EXPECT_EQ(target.view, r.compositeTarget.view);
  };
  r.uiVisible = [] { return true; };
  r.RecordComposite(list, true);
  EXPECT_EQ(asked, std::vector<std::uint32_t>{2});
  EXPECT_EQ(panels, 1);
  EXPECT_EQ(Labels(list), (std::vector<std::string>{"scene composite", "final composite", "final composite"}));
  const std::size_t hudlessAt = Positions(list, "BeginRendering", H(hudless.view)).at(0);
  const std::vector<std::size_t> composite = Positions(list, "BeginRendering", r.compositeTarget.view);
  // Composite, again after the panels, and once more for the overlay after the copy.
  ASSERT_EQ(composite.size(), 3u);
  EXPECT_LT(composite[1], hudlessAt);
  EXPECT_GT(composite[2], hudlessAt);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].part, Part::kWithoutUiLayer);
  EXPECT_EQ(calls[0].view, r.compositeTarget.view);
  EXPECT_GT(calls[0].at, hudlessAt) << "the hudless picture has no UI";
  EXPECT_EQ(calls[1].part, Part::kUiLayerOnly);
  const std::size_t finalAt = Positions(list, "BeginRendering", H(swapchain.view)).at(0);
  EXPECT_GT(finalAt, calls[1].at);
  // The final target at the same size: the capture image is a copy of it,
  // and the target goes to the present layout.
  const std::vector<test::FakeCommand> copies = list.Find("CopyImage");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args[0], H(swapchain.image));
  EXPECT_EQ(copies[0].args[2], r.captureImage.image);
  EXPECT_TRUE(r.captureValid);
  const std::vector<std::size_t> barriers = Positions(list, "ImageBarrier", H(swapchain.image));
  ASSERT_FALSE(barriers.empty());
  EXPECT_EQ(list.commands[barriers.back()].args[2], static_cast<std::uint64_t>(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR));
  {
    // A swapchain made through frame generation's hooks presents in the
    // layout they ask for.
    struct NoHooks final : vk::SwapchainHooks {
      VkResult CreateSwapchain(const VkSwapchainCreateInfoKHR&, VkSwapchainKHR&) override { return VK_SUCCESS; }
      void DestroySwapchain(VkSwapchainKHR) override {}
      VkResult GetSwapchainImages(VkSwapchainKHR, std::uint32_t&, VkImage*) override { return VK_SUCCESS; }
      VkResult AcquireNextImage(VkSwapchainKHR, VkSemaphore, std::uint32_t&) override { return VK_SUCCESS; }
      VkResult QueuePresent(VkQueue, const VkPresentInfoKHR&) override { return VK_SUCCESS; }
      int HookConstant() const override { return 0; }
    } hooks;
    vk::Context& context = r.VulkanContext();
    context.activeSwapchainHooks = &hooks;
    context.frameGenerationPresentLayout = VK_IMAGE_LAYOUT_GENERAL;
    test::FakeCommandList hooked;
    r.RecordComposite(hooked, true);
    context.activeSwapchainHooks = nullptr;
    const std::vector<std::size_t> moves = Positions(hooked, "ImageBarrier", H(swapchain.image));
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(hooked.commands[moves.back()].args[2], static_cast<std::uint64_t>(VK_IMAGE_LAYOUT_GENERAL));
    EXPECT_EQ(r.PresentLayout(), static_cast<std::uint32_t>(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR));
  }
  // The hudless copy leaves the grain in without a UI image of frame generation.
  const std::vector<test::FakeCommand> pushes = list.Find("PushConstants");
  ASSERT_EQ(pushes.size(), 3u);
  float grain = -1.0f;
  std::memcpy(&grain, pushes[1].data.data() + 8 * 4, 4);
  EXPECT_EQ(grain, r.grain[0]);
}

// A presented frame with a VR copy request never asks frame generation for
// a hudless image, and takes the request and its targets for itself; the
// copy itself needs the Vulkan frame buffer, which the fake list has not.
TEST(CompositeRecording, AVrCopyRequestAsksNoHudlessImageAndIsTakenOnce) {
  FakeOutput out;
  ASSERT_TRUE(out.ok);
  Renderer& r = out.renderer;
  const vk::Image swapchain = out.MakeImage(320, 180, gpu::Format::B8G8R8A8_UNORM);
  const vk::Image hudless = out.MakeImage(320, 180, gpu::Format::B8G8R8A8_UNORM);
  out.Present(swapchain);
  int asked = 0;
  r.hudlessImage = [&](std::uint32_t) {
    ++asked;
    return hudless;
  };
  const xr::VrTarget eye;
  const xr::VrTarget hud;
  for (const bool request : {true, false}) {
    test::FakeCommandList list;
    r.vrCopyRequested = request;
    r.vrEyeTarget = &eye;
    r.vrHudTarget = &hud;
    r.RecordComposite(list, false);
    EXPECT_EQ(asked, request ? 0 : 1) << (request ? "with" : "without") << " a VR copy request";
    EXPECT_FALSE(r.vrCopyRequested);
    EXPECT_EQ(r.vrEyeTarget, nullptr);
    EXPECT_EQ(r.vrHudTarget, nullptr);
  }
}

TEST(CompositeRecording, FrameGenerationsUiImageAndTheSeparateUiCopy) {
  FakeOutput out;
  ASSERT_TRUE(out.ok);
  Renderer& r = out.renderer;
  const vk::Image swapchain = out.MakeImage(320, 180, gpu::Format::B8G8R8A8_UNORM);
  const vk::Image hudless = out.MakeImage(320, 180, gpu::Format::B8G8R8A8_UNORM);
  const vk::Image ui = out.MakeImage(320, 180, gpu::Format::R16G16B16A16_SFLOAT);
  out.Present(swapchain);
  r.grain[0] = 0.6f;
  r.hudlessImage = [&](std::uint32_t) { return hudless; };
  int uiAsked = 0;
  r.fgUiImage = [&](std::uint32_t) {
    ++uiAsked;
    return ui;
  };
  r.fgSeparateUi = [] { return true; };
  test::FakeCommandList list;
  r.RecordComposite(list, false);
  EXPECT_EQ(uiAsked, 1);
  // The hudless copy leaves the grain out; the layer draw binds H at binding 3.
  const std::vector<test::FakeCommand> pushes = list.Find("PushConstants");
  ASSERT_GE(pushes.size(), 3u);
  float grain = -1.0f;
  std::memcpy(&grain, pushes[1].data.data() + 8 * 4, 4);
  EXPECT_EQ(grain, 0.0f);
  const std::uint64_t set = r.layerSets[r.slotIndex];
  EXPECT_EQ(ViewAt(*out.device, set, 3), H(hudless.view));
  EXPECT_EQ(ViewAt(*out.device, set, 0), r.compositeTarget.view);
  ASSERT_EQ(Positions(list, "BeginRendering", H(ui.view)).size(), 1u);
  EXPECT_EQ(Positions(list, "BindPipeline", VK_PIPELINE_BIND_POINT_GRAPHICS).size(), 4u)
      << "scene, hudless, UI layer, capture";
  // Frame generation composes the UI itself: H is copied into the target
  // whole, and the capture image gets the final composite drawn again.
  const std::vector<test::FakeCommand> copies = list.Find("CopyImage");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args[0], H(hudless.image));
  EXPECT_EQ(copies[0].args[2], H(swapchain.image));
  EXPECT_EQ(Positions(list, "BeginRendering", H(swapchain.view)).size(), 0u);
  EXPECT_EQ(Positions(list, "BeginRendering", r.captureImage.view).size(), 1u);

  // In HDR frame generation gets no UI image, whatever it asks.
  r.hdrMode = 1;
  uiAsked = 0;
  test::FakeCommandList hdr;
  r.RecordComposite(hdr, false);
  EXPECT_EQ(uiAsked, 0);
  EXPECT_TRUE(hdr.Find("CopyImage").size() == 1 && hdr.Find("CopyImage")[0].args[2] == r.captureImage.image)
      << "only the screenshot copy";
}

TEST(CompositeRecording, AHudlessImageOfAnotherSizeAndALargerWindowAreLetterboxed) {
  FakeOutput out;
  ASSERT_TRUE(out.ok);
  Renderer& r = out.renderer;
  const vk::Image swapchain = out.MakeImage(1920, 1200, gpu::Format::B8G8R8A8_UNORM);
  const vk::Image hudless = out.MakeImage(400, 300, gpu::Format::B8G8R8A8_UNORM);
  out.Present(swapchain);
  r.hudlessImage = [&](std::uint32_t) { return hudless; };
  int uiAsked = 0;
  r.fgUiImage = [&](std::uint32_t) {
    ++uiAsked;
    return vk::Image{};
  };
  test::FakeCommandList list;
  r.RecordComposite(list, false);
  EXPECT_EQ(uiAsked, 0) << "only for a hudless image of the picture's size";
  const std::vector<test::FakeCommand> viewports = list.Find("SetViewport");
  const auto has = [&](const gpu::Rect2D& rect) {
    for (const test::FakeCommand& c : viewports) {
      if (c.args == std::vector<std::uint64_t>{static_cast<std::uint64_t>(rect.x), static_cast<std::uint64_t>(rect.y),
                                               rect.width, rect.height}) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(has(LetterboxRect(400, 300, 320, 180)));
  EXPECT_TRUE(has(LetterboxRect(1920, 1200, 320, 180)));
  EXPECT_EQ(LetterboxRect(1920, 1200, 320, 180), (gpu::Rect2D{0, 60, 1920, 1080}));
  // The letterboxed final target: the capture image gets the picture drawn again.
  EXPECT_EQ(list.Find("CopyImage").size(), 0u);
  EXPECT_EQ(Positions(list, "BeginRendering", r.captureImage.view).size(), 1u);
}

// ------------------------------------------------------------ pictures

// Init on lavapipe with the upscale host's context hooks, as the start-up does.
class CompositePicture : public testing::Test {
 protected:
  void SetUp() override {
    test::PinLavapipe();
    std::string why;
    ASSERT_NE(test::SharedVulkanContext(&why), nullptr) << why;
  }
  bool Init(Renderer& renderer, const char* hdrHeadless) {
    renderer.VulkanContext().contextHooks = &UpscaleHost::Instance();
    renderer.environment = EnvWith("HV_HDR_HEADLESS", hdrHeadless);
    RendererOptions options;
    options.headless = true;
    options.validation = true;
    options.targetSize = {320, 180};
    return renderer.Init(nullptr, options);
  }
  // One frame with the scene colour cleared to `colour`; the capture image
  // read back. `sdrPicture` and `grain` (six values, none when null) are
  // what the scene would set for the frame.
  std::vector<std::uint8_t> Frame(Renderer& renderer, const gpu::ClearColorValue& colour, bool sdrPicture = false,
                                  const float* grain = nullptr) {
    std::vector<std::uint8_t> pixels;
    if (!renderer.BeginFrame(false)) return pixels;
    renderer.sdrPicture = sdrPicture;
    if (grain != nullptr) std::copy(grain, grain + 6, renderer.grain);
    const gpu::PassColorTarget target{&renderer.sceneColour, gpu::kLoadOpClear, colour};
    renderer.commandList()->BeginPass({0, 0, 320, 180}, std::span(&target, 1), nullptr, false, gpu::kLoadOpLoad);
    renderer.commandList()->EndRendering();
    renderer.EndFrame(false);
    renderer.device()->WaitIdle();
    renderer.device()->ReadImage(
        gpu::RenderTarget{renderer.captureImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT},
        pixels);
    return pixels;
  }
};

TEST_F(CompositePicture, TheSdrPictureIsTheSceneWithItsBrightness) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, nullptr)) << log.Text();
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  struct Case {
    const char* what;
    bool plain;
    float brightness;
    std::array<int, 4> expected;
  };
  for (const Case& c : {Case{"plain", true, 0.3f, {64, 128, 191, 255}},
                        Case{"brightness 1", false, 1.0f, {64, 128, 191, 255}},
                        Case{"brightness 0.5", false, 0.5f, {16, 64, 143, 255}}}) {
    renderer.plainOutput = c.plain;
    renderer.brightness = c.brightness;
    const std::vector<std::uint8_t> pixels = Frame(renderer, {{0.25f, 0.5f, 0.75f, 1.0f}});
    ASSERT_EQ(pixels.size(), 320u * 180u * 4u) << c.what;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      for (int k = 0; k < 4; ++k) {
        ASSERT_NEAR(pixels[i + k], c.expected[k], 1) << c.what << ", pixel " << i / 4 << " channel " << k;
      }
    }
  }
  // The same frame shot at once and in the background: one RGBA file.
  {
    test::ScratchDir dir;
    renderer.plainOutput = true;
    ASSERT_FALSE(Frame(renderer, {{0.25f, 0.5f, 0.75f, 1.0f}}).empty());
    ASSERT_TRUE(renderer.SaveScreenshot(dir / "now.png", glm::vec4(0, 0, 1, 1), false, true));
    ASSERT_TRUE(renderer.SaveScreenshot(dir / "later.png", glm::vec4(0, 0, 1, 1), true, true));
    ASSERT_TRUE(renderer.WaitForScreenshots());
    const std::string now = test::ReadFileText(dir / "now.png");
    EXPECT_EQ(now, test::ReadFileText(dir / "later.png"));
    MipLevels levels;
    std::uint32_t w = 0, h = 0;
    std::string error;
    const EncodedImage image{reinterpret_cast<const std::uint8_t*>(now.data()), now.size()};
    ASSERT_TRUE(image.Decode(false, kMaxImageDimension, levels, w, h, error)) << error;
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 180u);
    for (std::size_t i = 0; i < std::size_t{w} * h * 4; i += 4) {
      const std::array<int, 4> want{64, 128, 191, 255};
      for (int k = 0; k < 4; ++k) ASSERT_NEAR(levels[0][i + k], want[k], 1) << "pixel " << i / 4;
    }
    // The independent readers: pngcheck finds nothing wrong, and Pillow
    // decodes the same RGBA picture.
    if (const auto problems = test::PngcheckProblems(dir / "now.png")) {
      EXPECT_EQ(*problems, "");
    }
    if (test::PillowAvailable()) {
      const test::PillowImage pillow = test::ReadWithPillow(dir / "now.png");
      ASSERT_EQ(pillow.error, "");
      EXPECT_EQ(pillow.mode, "RGBA");
      ASSERT_EQ(pillow.width, 320u);
      ASSERT_EQ(pillow.height, 180u);
      for (std::size_t i = 0; i < pillow.rgba.size(); i += 4) {
        const std::array<int, 4> want{64, 128, 191, 255};
        for (int k = 0; k < 4; ++k) ASSERT_NEAR(pillow.rgba[i + k], want[k], 1) << "Pillow, pixel " << i / 4;
      }
    }
  }
  // The frame loop's default tint covers the picture in opaque black.
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 1.0f};
  const std::vector<std::uint8_t> black = Frame(renderer, {{0.25f, 0.5f, 0.75f, 1.0f}});
  ASSERT_FALSE(black.empty());
  EXPECT_EQ(black[0] | black[1] | black[2], 0);
  renderer.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// A 64 x 64 noise image of uncorrelated bytes, in the shader-read layout,
// for the composite's grain (the scene renderer's view noise in a frame).
gpu::ImageResource MakeNoise(gpu::Device& device) {
  gpu::ImageResource image;
  gpu::ImageDesc desc;
  desc.format = static_cast<std::uint32_t>(gpu::Format::R8G8B8A8_UNORM);
  desc.width = desc.height = 64;
  desc.usage = gpu::kUsageSampled | gpu::kUsageTransferDst;
  desc.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  if (!device.CreateImage(desc, image)) return image;
  std::vector<std::uint8_t> bytes(64u * 64u * 4u);
  std::uint32_t state = 12345u;
  for (std::uint8_t& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  gpu::BufferResource staging;
  gpu::BufferDesc buffer;
  buffer.size = bytes.size();
  buffer.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  buffer.upload = true;
  if (!device.CreateBuffer(buffer, staging)) return image;
  std::memcpy(staging.mapped, bytes.data(), bytes.size());
  device.FlushBuffer(staging, 0, bytes.size());
  gpu::RenderTarget target{image, 0, VK_IMAGE_ASPECT_COLOR_BIT};
  device.Submit([&](gpu::CommandList& list) {
    gpu::ImageTransition to{&target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
    list.TransitionImages(std::span(&to, 1));
    gpu::BufferImageCopy region;
    region.subresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    region.imageExtent = {64, 64, 1};
    list.CopyBufferToImage(staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, std::span(&region, 1));
    to.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    list.TransitionImages(std::span(&to, 1));
  });
  device.DestroyBuffer(staging);
  return image;
}

// The grain over a mid-grey SDR picture: the fine grain (type 1, and the
// enhanced chain's grain mode 2) is another grain than the console game's
// (type 0) at about its strength, with less of its energy in coarse
// blotches: the means of 8 x 8 pixel blocks vary far less.
TEST_F(CompositePicture, TheFineFilmGrainIsFinerThanTheOriginal) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, nullptr)) << log.Text();
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  gpu::ImageResource noise = MakeNoise(*renderer.device());
  struct Release {
    Renderer& renderer;
    gpu::ImageResource& noise;
    bool done = false;
    void Now() {
      if (done) return;
      done = true;
      renderer.SetSceneView(0);
      renderer.device()->DestroyImage(noise);
      renderer.Shutdown();
    }
    ~Release() { Now(); }
  } release{renderer, noise};
  ASSERT_NE(noise.view, 0u);
  renderer.SetSceneView(noise.view);
  struct Grain {
    std::vector<float> values;  // the grain of each pixel's red, 0..1 units
    double variance = 0.0;
    double blockVariance = 0.0;  // of the 8 x 8 block means
  };
  const auto grainOf = [&](float mode, float type) {
    Grain g;
    const float values[6] = {1.0f, mode, 0.5f, type, 0.0f, 0.0f};
    const std::vector<std::uint8_t> pixels = Frame(renderer, {{0.5f, 0.5f, 0.5f, 1.0f}}, false, values);
    EXPECT_EQ(pixels.size(), 320u * 180u * 4u);
    if (pixels.size() != 320u * 180u * 4u) return g;
    for (std::size_t i = 0; i < pixels.size(); i += 4) g.values.push_back(pixels[i] / 255.0f - 128.0f / 255.0f);
    for (float v : g.values) g.variance += double{v} * v / static_cast<double>(g.values.size());
    int blocks = 0;
    for (std::uint32_t by = 0; by + 8 <= 176; by += 8) {
      for (std::uint32_t bx = 0; bx < 320; bx += 8) {
        double mean = 0.0;
        for (std::uint32_t y = by; y < by + 8; ++y) {
          for (std::uint32_t x = bx; x < bx + 8; ++x) mean += g.values[std::size_t{y} * 320 + x] / 64.0;
        }
        g.blockVariance += mean * mean;
        ++blocks;
      }
    }
    g.blockVariance /= blocks;
    return g;
  };
  const Grain original = grainOf(0.0f, 0.0f);
  ASSERT_GT(original.variance, 0.002) << "the noise reaches the grain";
  struct Case {
    const char* what;
    float mode;
    float type;
  };
  for (const Case& c : {Case{"grain type 1", 0.0f, 1.0f}, Case{"the enhanced chain's fine grain", 2.0f, 0.0f}}) {
    const Grain fine = grainOf(c.mode, c.type);
    ASSERT_EQ(fine.values.size(), original.values.size()) << c.what;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < fine.values.size(); ++i) differing += fine.values[i] != original.values[i] ? 1 : 0;
    EXPECT_GT(differing, fine.values.size() / 2) << c.what;
    EXPECT_NEAR(fine.variance, original.variance, 0.35 * original.variance) << c.what;
    EXPECT_LT(fine.blockVariance, 0.5 * original.blockVariance) << c.what;
  }
  release.Now();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// The composite pipelines made again for the chain that writes the grain
// values: the original one (what Init makes them for) or the enhanced one
// (`pipelineMode` 1, as with the scene renderer's enhanced pipeline).
void UseGrainChain(Renderer& renderer, bool enhanced) {
  renderer.device()->WaitIdle();
  renderer.pipelineMode = enhanced ? 1 : 0;
  const gpu::Format formats[2] = {renderer.outputFormat, renderer.layerFormat};
  for (int i = 0; i < 2; ++i) {
    renderer.device()->DestroyPipeline(renderer.compositePipelines[i]);
    renderer.compositePipelines[i] = 0;
    ASSERT_TRUE(renderer.MakeFullscreenPipeline(formats[i], renderer.compositePipelines[i], "composite.frag"));
  }
}

// Each chain's grain type is read where that chain puts it: the original
// chain's in the fourth grain value, the enhanced chain's in bit 2 of the
// grain mode, its fourth value being the clarity it hands on, which must
// not change the grain. The noise is the flat scene colour itself (red
// 64/255): the original grain shifts the picture by (red - 0.5) x amount
// (twice that on the ending floor), while the fine grain, which takes out
// the mean of the four neighbours, leaves a flat noise no grain at all.
TEST_F(CompositePicture, EachChainsGrainTypeChoosesTheGrainAndTheClarityDoesNot) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, nullptr)) << log.Text();
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  // (0.251, 0.502, 0.749) less 0.0996, less 0.1992 on the ending floor.
  const std::array<int, 4> original{39, 103, 166, 255};
  const std::array<int, 4> ending{13, 77, 140, 255};
  const std::array<int, 4> fine{64, 128, 191, 255};
  struct Case {
    const char* what;
    bool enhanced;
    float mode, fourth;
    std::array<int, 4> expected;
  };
  const Case cases[] = {
      {"original chain, grain type 0", false, 0.0f, 0.0f, original},
      {"original chain, grain type 1", false, 0.0f, 1.0f, fine},
      {"original chain, ending floor", false, 1.0f, 0.0f, ending},
      {"original chain, ending floor, grain type 1", false, 1.0f, 1.0f, fine},
      {"enhanced chain, clarity 0", true, 0.0f, 0.0f, original},
      {"enhanced chain, clarity 0.6", true, 0.0f, 0.6f, original},
      {"enhanced chain, clarity 1", true, 0.0f, 1.0f, original},
      {"enhanced chain, ending floor, clarity 0.6", true, 1.0f, 0.6f, ending},
      {"enhanced chain, fine grain, clarity 0", true, 2.0f, 0.0f, fine},
      {"enhanced chain, fine grain, clarity 0.6", true, 2.0f, 0.6f, fine},
      {"enhanced chain, ending floor, fine grain", true, 3.0f, 0.6f, fine},
  };
  for (const bool enhanced : {false, true}) {
    UseGrainChain(renderer, enhanced);
    for (const Case& c : cases) {
      if (c.enhanced != enhanced) continue;
      const float grain[6] = {1.0f, c.mode, 0.4f, c.fourth, 0.0f, 0.0f};
      const std::vector<std::uint8_t> pixels = Frame(renderer, {{0.25f, 0.5f, 0.75f, 1.0f}}, false, grain);
      ASSERT_EQ(pixels.size(), 320u * 180u * 4u) << c.what;
      for (std::size_t i = 0; i < pixels.size(); i += 4) {
        for (int k = 0; k < 4; ++k) {
          ASSERT_NEAR(pixels[i + k], c.expected[k], 1) << c.what << ", pixel " << i / 4 << " channel " << k;
        }
      }
    }
  }
  renderer.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// A test overlay filling a rectangle with the UI draw list lands in the
// picture inside that rectangle only; around it the scene stays.
TEST_F(CompositePicture, AnOverlaysRectangleShowsInTheCaptureOnlyWhereItIsDrawn) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, nullptr)) << log.Text();
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  renderer.plainOutput = true;
  TextureManager textures;
  ASSERT_TRUE(textures.Init(renderer.device()));
  {
    ui::UiDrawList list;
    ASSERT_TRUE(list.Init(&renderer, &textures)) << log.Text();
    const gpu::Rect2D rect{40, 30, 80, 60};
    renderer.overlay = [&](gpu::CommandList& cmd, gpu::ImageViewHandle, gpu::Extent2D extent, Part part) {
      if (part == Part::kUiLayerOnly) return;
      list.BeginFrame(extent);
      list.AddQuad({static_cast<float>(rect.x), static_cast<float>(rect.y)},
                   {static_cast<float>(rect.x + static_cast<std::int32_t>(rect.width)),
                    static_cast<float>(rect.y + static_cast<std::int32_t>(rect.height))},
                   {0, 0}, {1, 1}, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f), ui::UiDrawState(0), ui::kUiEffectFill, 0);
      list.RecordAll(cmd, extent);
    };
    const std::vector<std::uint8_t> pixels = Frame(renderer, {{0.25f, 0.5f, 0.75f, 1.0f}});
    renderer.overlay = nullptr;
    ASSERT_EQ(pixels.size(), 320u * 180u * 4u);
    std::size_t inside = 0;
    for (std::uint32_t y = 0; y < 180; ++y) {
      for (std::uint32_t x = 0; x < 320; ++x) {
        const std::uint8_t* p = &pixels[(std::size_t{y} * 320 + x) * 4];
        const bool in = x >= 40 && x < 120 && y >= 30 && y < 90;
        const std::array<int, 3> want = in ? std::array<int, 3>{255, 0, 0} : std::array<int, 3>{64, 128, 191};
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(p[k], want[k], 1) << x << "," << y;
        inside += in ? 1 : 0;
      }
    }
    EXPECT_EQ(inside, 80u * 60u);
    renderer.device()->WaitIdle();
    list.Shutdown();
  }
  textures.Release();
  renderer.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// The photo mode's colour filters change the scene's colour as named, and
// the overlay drawn over the scene (the photo panel) keeps its own.
TEST_F(CompositePicture, EachColourFilterChangesTheSceneAndNotTheOverlay) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, nullptr)) << log.Text();
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  renderer.plainOutput = true;
  TextureManager textures;
  ASSERT_TRUE(textures.Init(renderer.device()));
  {
    ui::UiDrawList list;
    ASSERT_TRUE(list.Init(&renderer, &textures)) << log.Text();
    renderer.overlay = [&](gpu::CommandList& cmd, gpu::ImageViewHandle, gpu::Extent2D extent, Part part) {
      if (part == Part::kUiLayerOnly) return;
      list.BeginFrame(extent);
      list.AddQuad({0.0f, 0.0f}, {20.0f, 20.0f}, {0, 0}, {1, 1}, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f), ui::UiDrawState(0),
                   ui::kUiEffectFill, 0);
      list.RecordAll(cmd, extent);
    };
    // The scene (0.25, 0.5, 0.75) is (64, 128, 191); its luma 0.465 is 119.
    struct Case {
      const char* what;
      int filter;
      std::array<int, 3> scene;
    };
    for (const Case& c : {Case{"off", 0, {64, 128, 191}}, Case{"black and white", 1, {119, 119, 119}},
                          Case{"warm", 2, {70, 128, 157}}, Case{"cool", 3, {54, 124, 214}},
                          Case{"muted", 4, {87, 117, 147}}, Case{"past the filters", 9, {64, 128, 191}}}) {
      renderer.colourFilter = c.filter;
      const std::vector<std::uint8_t> pixels = Frame(renderer, {{0.25f, 0.5f, 0.75f, 1.0f}});
      ASSERT_EQ(pixels.size(), 320u * 180u * 4u) << c.what;
      const std::uint8_t* scene = &pixels[(std::size_t{100} * 320 + 200) * 4];
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(scene[k], c.scene[k], 2) << c.what << ", channel " << k;
      const std::uint8_t* panel = &pixels[(std::size_t{10} * 320 + 10) * 4];
      EXPECT_EQ(panel[0], 255) << c.what;
      EXPECT_EQ(panel[1] | panel[2], 0) << c.what;
    }
    renderer.overlay = nullptr;
    renderer.device()->WaitIdle();
    list.Shutdown();
  }
  textures.Release();
  renderer.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// scRGB output with plain output passes the scene's values through.
TEST_F(CompositePicture, AnScRgbCaptureHoldsTheSceneValueUnchanged) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, "scrgb")) << log.Text();
  ASSERT_EQ(renderer.captureImage.format, gpu::Format::R16G16B16A16_SFLOAT);
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  renderer.plainOutput = true;
  const std::vector<std::uint8_t> pixels = Frame(renderer, {{0.25f, 0.5f, 1.75f, 1.0f}});
  ASSERT_EQ(pixels.size(), 320u * 180u * 8u);
  // Half floats: 0.25 0x3400, 0.5 0x3800, 1.75 0x3F00, 1.0 0x3C00.
  const std::uint16_t expected[4] = {0x3400, 0x3800, 0x3F00, 0x3C00};
  for (std::size_t i = 0; i < pixels.size(); i += 8) {
    for (int k = 0; k < 4; ++k) {
      std::uint16_t v = 0;
      std::memcpy(&v, &pixels[i + 2 * k], 2);
      ASSERT_EQ(v, expected[k]) << "pixel " << i / 8 << " channel " << k;
    }
  }
  renderer.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// A graded scRGB picture with the settings at their defaults (brightness 1,
// no grain, the menus at paper white, gamma 2.2, a neutral grade) shows the
// scene's 1.0 at paper white and follows the paper white setting, as with
// any other brightness; a plain one passes the scene through (1.0 is 80
// nits, scRGB 1.0) whatever paper white is.
TEST_F(CompositePicture, AGradedPictureAtTheDefaultsShowsTheScenesWhiteAtPaperWhite) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, "scrgb")) << log.Text();
  ASSERT_EQ(renderer.captureImage.format, gpu::Format::R16G16B16A16_SFLOAT);
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  struct Case {
    const char* what;
    bool plain;
    int paper;
    float brightness;
    float nits;  // the output's white
  };
  for (const Case& c : {Case{"graded, paper white 100", false, 100, 1.0f, 100.0f},
                        Case{"graded, paper white 200", false, 200, 1.0f, 200.0f},
                        Case{"graded, paper white 300", false, 300, 1.0f, 300.0f},
                        Case{"graded, paper white 200, brightness 0.92", false, 200, 0.92f, 200.0f},
                        Case{"plain, paper white 100", true, 100, 1.0f, 80.0f},
                        Case{"plain, paper white 300", true, 300, 1.0f, 80.0f}}) {
    renderer.plainOutput = c.plain;
    renderer.brightness = c.brightness;
    renderer.SetHdrLuminance(c.paper, 1000, 0);
    const std::vector<std::uint8_t> pixels = Frame(renderer, {{1.0f, 1.0f, 1.0f, 1.0f}});
    ASSERT_EQ(pixels.size(), 320u * 180u * 8u) << c.what;
    // 1.25, 2.5 and 3.75 are exact in half floats; plain 1.0 is 0x3C00.
    const std::uint16_t want = glm::packHalf1x16(c.nits / 80.0f);
    for (std::size_t i = 0; i < pixels.size(); i += 8) {
      for (int k = 0; k < 3; ++k) {
        std::uint16_t v = 0;
        std::memcpy(&v, &pixels[i + 2 * k], 2);
        ASSERT_EQ(v, want) << c.what << ", pixel " << i / 8 << " channel " << k << ": "
                           << 80.0f * glm::unpackHalf1x16(v) << " nits";
      }
    }
  }
  renderer.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// The UI layer holds the UI premultiplied and still encoded; in HDR a
// see-through UI pixel adds its decoded colour times its cover and lets
// the rest of the scene through, as an opaque one at part cover would:
// a grey of 0.5 at half cover over a scene of 1.0 is half the UI white's
// Decode(0.5) and half the scene.
TEST_F(CompositePicture, AnScRgbCaptureBlendsASeeThroughUiPixelInLinearLight) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, "scrgb")) << log.Text();
  ASSERT_EQ(renderer.captureImage.format, gpu::Format::R16G16B16A16_SFLOAT);
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  renderer.uiWhiteNits = 160.0f;  // the UI's 1.0 is 160 nits, 2.0 in scRGB
  TextureManager textures;
  ASSERT_TRUE(textures.Init(renderer.device()));
  {
    ui::UiDrawList list;
    ASSERT_TRUE(list.Init(&renderer, &textures)) << log.Text();
    float cover = 0.0f;  // the quad's alpha; 0 draws nothing
    renderer.uiVisible = [&] { return cover > 0.0f; };
    renderer.overlay = [&](gpu::CommandList& cmd, gpu::ImageViewHandle, gpu::Extent2D extent, Part part) {
      if (part != Part::kUiLayerOnly || cover <= 0.0f) return;
      list.BeginFrame(extent);
      list.layerMode = 1;  // the layer's alpha keeps the cover
      list.AddQuad({0.0f, 0.0f}, {320.0f, 180.0f}, {0, 0}, {1, 1}, glm::vec4(0.5f, 0.5f, 0.5f, cover),
                   ui::UiDrawState(0), ui::kUiEffectFill, 0);
      list.RecordAll(cmd, extent);
    };
    const auto centre = [&](float alpha) {
      cover = alpha;
      const std::vector<std::uint8_t> pixels = Frame(renderer, {{1.0f, 1.0f, 1.0f, 1.0f}});
      glm::vec3 v(-1.0f);
      if (pixels.size() != 320u * 180u * 8u) return v;
      const std::uint8_t* p = &pixels[(std::size_t{90} * 320 + 160) * 8];
      for (int k = 0; k < 3; ++k) v[k] = glm::unpackHalf1x16(static_cast<std::uint16_t>(p[2 * k] | (p[2 * k + 1] << 8)));
      return v;
    };
    const float ui = std::pow(0.5f, 2.2f);  // Decode(0.5), the grade's pure 2.2
    struct Case {
      const char* what;
      bool plain;
    };
    for (const Case& c : {Case{"plain", true}, Case{"graded", false}}) {
      renderer.plainOutput = c.plain;
      const glm::vec3 none = centre(0.0f);
      const glm::vec3 opaque = centre(1.0f);
      const glm::vec3 half = centre(0.5f);
      if (c.plain) {
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(none[k], 1.0f, 1e-3f) << c.what;
          EXPECT_NEAR(opaque[k], ui * 2.0f, 2e-3f) << c.what;
          EXPECT_NEAR(half[k], 0.5f * ui * 2.0f + 0.5f * 1.0f, 2e-3f) << c.what;
        }
      }
      // Below the shoulder the output is linear in light: the half-covered
      // pixel is the mean of the opaque one and the bare scene.
      for (int k = 0; k < 3; ++k) {
        EXPECT_GT(none[k], 0.0f) << c.what;
        EXPECT_NEAR(half[k], 0.5f * (opaque[k] + none[k]), 3e-3f) << c.what << ", channel " << k;
      }
    }
    renderer.overlay = nullptr;
    renderer.uiVisible = nullptr;
    renderer.device()->WaitIdle();
    list.Shutdown();
  }
  textures.Release();
  renderer.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// A graded scRGB picture with an orange above the highlight roll-off's
// knee: the roll-off per channel takes red further down than green and so
// moves the colour toward white; keeping the hue rolls off the brightest
// channel and scales the others with it, so red over green stays 2.
TEST_F(CompositePicture, KeepingTheHueHoldsAHighlightsColourThroughTheRollOff) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, "scrgb")) << log.Text();
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  const CompositeBlock block = renderer.CompositeConstants(1, {320, 180}, true, false);
  const float peak = block[17];
  ASSERT_EQ(block[16], 200.0f);
  ASSERT_EQ(block[18], 1.0f);
  // Red at 1.6 and green at 0.8 times the peak, both above the knee (3/4 of it).
  const float red = 1.6f * peak / 200.0f;
  const auto ratio = [&](bool keepHue) {
    renderer.hdrGrade.keepHue = keepHue;
    const std::vector<std::uint8_t> pixels = Frame(renderer, {{red, red * 0.5f, red * 0.05f, 1.0f}});
    EXPECT_EQ(pixels.size(), 320u * 180u * 8u);
    if (pixels.size() != 320u * 180u * 8u) return 0.0f;
    const std::uint8_t* p = &pixels[(std::size_t{90} * 320 + 160) * 8];
    const float r = glm::unpackHalf1x16(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    const float g = glm::unpackHalf1x16(static_cast<std::uint16_t>(p[2] | (p[3] << 8)));
    EXPECT_LE(r * 80.0f, peak * 1.001f) << keepHue;
    return g > 0.0f ? r / g : 0.0f;
  };
  const float perChannel = ratio(false);
  EXPECT_GT(perChannel, 1.0f);
  EXPECT_LT(perChannel, 1.5f);
  EXPECT_NEAR(ratio(true), 2.0f, 0.02f);
  renderer.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// A VR eye's picture is SDR-encoded in an HDR output; the window's final
// composite of that frame shows it decoded (1.0 at paper white, as the
// desktop view's), and BeginFrame forgets the flag.
TEST_F(CompositePicture, AnScRgbCaptureOfAnSdrPictureDecodesIt) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, "scrgb")) << log.Text();
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  renderer.plainOutput = true;
  const auto first = [](const std::vector<std::uint8_t>& pixels) {
    glm::vec3 v(-1.0f);
    if (pixels.size() != 320u * 180u * 8u) return v;
    for (int k = 0; k < 3; ++k) v[k] = glm::unpackHalf1x16(static_cast<std::uint16_t>(pixels[2 * k] | (pixels[2 * k + 1] << 8)));
    return v;
  };
  const glm::vec3 decoded = first(Frame(renderer, {{0.25f, 0.5f, 1.0f, 1.0f}}, true));
  const float want[3] = {std::pow(0.25f, 2.2f), std::pow(0.5f, 2.2f), 1.0f};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(decoded[k], want[k], 1e-3f) << "channel " << k;
  EXPECT_TRUE(renderer.sdrPicture);
  ASSERT_TRUE(renderer.BeginFrame(false));
  EXPECT_FALSE(renderer.sdrPicture);
  renderer.EndFrame(false);
  renderer.device()->WaitIdle();
  const glm::vec3 hdr = first(Frame(renderer, {{0.25f, 0.5f, 1.0f, 1.0f}}));
  EXPECT_NEAR(hdr[0], 0.25f, 1e-3f);
  EXPECT_NEAR(hdr[1], 0.5f, 1e-3f);
  renderer.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// The HDR calibration's test patterns over a graded picture, in a 320 x 180
// capture: the UI canvas (1280 x 720) at a quarter of its size, so canvas
// point p lies in pixel p / 4. The scene is a grey of 0.3 (60 nits at paper
// white 200). Each pattern draws inside the overlay's panels only: the rest
// of the picture, the overlay's text block included, stays as pattern 0
// shows it.
class CalibrationPicture : public CompositePicture {
 protected:
  // The output at canvas point `p` in nits: scRGB 1.0 is 80 nits.
  static float NitsAt(const std::vector<std::uint8_t>& pixels, glm::vec2 p) {
    if (pixels.size() != 320u * 180u * 8u) return -1.0f;
    const auto x = static_cast<std::size_t>(p.x / 4.0f), y = static_cast<std::size_t>(p.y / 4.0f);
    const std::uint8_t* q = &pixels[(y * 320 + x) * 8];
    return 80.0f * glm::unpackHalf1x16(static_cast<std::uint16_t>(q[0] | (q[1] << 8)));
  }
  // The frame with pattern `pattern` and the levels (paper white, peak, UI
  // white) set as the HDR page sets them.
  std::vector<std::uint8_t> Pattern(Renderer& renderer, int pattern, int paper = 200, int peak = 1000,
                                    int ui = 0) {
    renderer.SetHdrLuminance(paper, peak, ui);
    renderer.settingsPreview = pattern;
    return Frame(renderer, {{0.3f, 0.3f, 0.3f, 1.0f}});
  }
  // The pixels of the text block below the panels (canvas rows 548 on) and
  // of the top left corner are those of `base`, the frame with pattern 0
  // and the same settings.
  static void ExpectOutsideAsBase(const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& base,
                                  const char* what) {
    ASSERT_EQ(pixels.size(), base.size()) << what;
    for (std::size_t i = 137u * 320u * 8u; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], base[i]) << what << " byte " << i;
    for (std::size_t i = 0; i < 8u * 8u; ++i) ASSERT_EQ(pixels[i], base[i]) << what << " byte " << i;
  }
};

// Pattern 0, and any pattern in a plain picture, draws nothing: every pixel
// is the scene, 0.3 graded at paper white 200 (60 nits) or passed through
// plain (1.0 is 80 nits: 24 nits).
TEST_F(CalibrationPicture, PatternZeroAndAPlainPictureShowOnlyTheScene) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, "scrgb")) << log.Text();
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  struct Case {
    const char* what;
    bool plain;
    int pattern;
    float nits;
  };
  for (const Case& c : {Case{"graded, pattern 0", false, 0, 60.0f}, Case{"plain, pattern 1", true, 1, 24.0f},
                        Case{"plain, pattern 4", true, 4, 24.0f}}) {
    renderer.plainOutput = c.plain;
    const std::vector<std::uint8_t> pixels = Pattern(renderer, c.pattern);
    ASSERT_EQ(pixels.size(), 320u * 180u * 8u) << c.what;
    EXPECT_NEAR(NitsAt(pixels, {0.0f, 0.0f}), c.nits, 0.005f * c.nits) << c.what;
    for (std::size_t i = 0; i < pixels.size(); i += 8) {
      for (int k = 0; k < 6; ++k) ASSERT_EQ(pixels[i + k], pixels[k]) << c.what << ", pixel " << i / 8;
    }
  }
  renderer.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// Peak brightness: a disc at the peak setting on a field at the signal's
// top. On a display that reaches 1000 nits (everything above is clipped
// there) the disc shows darker than the field while the setting is below
// 1000 and disappears into it from 1000 on. The same in HDR10: the disc at
// the peak's ST 2084 code, the field at the top code.
TEST_F(CalibrationPicture, ThePeakStepsDiscDisappearsOnceThePeakReachesTheDisplays) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, "scrgb")) << log.Text();
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  const glm::vec2 disc(642.0f, 274.0f), field(722.0f, 274.0f);
  const float display = 1000.0f;
  struct Case {
    int peak;
    bool shows;
  };
  for (const Case& c : {Case{600, true}, Case{900, true}, Case{1000, false}, Case{1400, false}}) {
    const std::vector<std::uint8_t> base = Pattern(renderer, 0, 200, c.peak);
    const std::vector<std::uint8_t> pixels = Pattern(renderer, 1, 200, c.peak);
    ASSERT_EQ(pixels.size(), 320u * 180u * 8u) << c.peak;
    EXPECT_NEAR(NitsAt(pixels, disc), static_cast<float>(c.peak), 0.5f) << c.peak;
    EXPECT_EQ(NitsAt(pixels, field), 10000.0f) << c.peak;
    const float shownDisc = std::min(NitsAt(pixels, disc), display);
    const float shownField = std::min(NitsAt(pixels, field), display);
    EXPECT_EQ(shownDisc < shownField, c.shows) << c.peak;
    EXPECT_NE(NitsAt(pixels, disc), NitsAt(base, disc)) << c.peak;
    ExpectOutsideAsBase(pixels, base, "peak");
  }
  renderer.Shutdown();

  Renderer hdr10;
  ASSERT_TRUE(Init(hdr10, "hdr10")) << log.Text();
  ASSERT_EQ(hdr10.captureImage.format, gpu::Format::A2B10G10R10_UNORM_PACK32);
  hdr10.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  hdr10.SetHdrLuminance(200, 1000, 0);
  hdr10.settingsPreview = 1;
  const std::vector<std::uint8_t> pixels = Frame(hdr10, {{0.3f, 0.3f, 0.3f, 1.0f}});
  ASSERT_EQ(pixels.size(), 320u * 180u * 4u);
  const auto code = [&](glm::vec2 p) {
    const std::size_t i = (static_cast<std::size_t>(p.y / 4.0f) * 320 + static_cast<std::size_t>(p.x / 4.0f)) * 4;
    std::uint32_t word = 0;
    std::memcpy(&word, &pixels[i], 4);
    return static_cast<int>(word & 1023u);  // red
  };
  // ST 2084 of 1000 nits (0.1 of its range) is 0.7518.
  EXPECT_NEAR(code(disc), 0.7518 * 1023.0, 1.0);
  EXPECT_EQ(code(field), 1023);
  hdr10.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// Paper white: a sheet at paper white, and below it a bar that starts at
// paper white on the left and rises to the peak on the right; the menu
// brightness step's image is the game's paper white whatever the menus'
// white, which the overlay's text shows beside it.
TEST_F(CalibrationPicture, ThePaperWhiteAndMenuStepsShowTheGamesWhiteAndTheBarToThePeak) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, "scrgb")) << log.Text();
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  struct Case {
    int paper;
    int peak;
  };
  for (const Case& c : {Case{200, 1000}, Case{300, 600}, Case{100, 4000}}) {
    const std::vector<std::uint8_t> base = Pattern(renderer, 0, c.paper, c.peak);
    const std::vector<std::uint8_t> pixels = Pattern(renderer, 2, c.paper, c.peak);
    ASSERT_EQ(pixels.size(), 320u * 180u * 8u) << c.paper;
    EXPECT_NEAR(NitsAt(pixels, {642.0f, 226.0f}), c.paper, 0.005f * c.paper) << c.paper;
    // The bar's row: pixels 130 to 189 (canvas 520 to 760), the scene on either side.
    const float y = 322.0f;
    EXPECT_EQ(NitsAt(pixels, {518.0f, y}), NitsAt(base, {518.0f, y})) << c.paper;
    EXPECT_EQ(NitsAt(pixels, {762.0f, y}), NitsAt(base, {762.0f, y})) << c.paper;
    // The ends lie half a pixel inside the bar's.
    EXPECT_NEAR(NitsAt(pixels, {522.0f, y}), c.paper, 0.04f * c.paper) << c.paper;
    EXPECT_NEAR(NitsAt(pixels, {758.0f, y}), c.peak, 0.04f * c.peak) << c.paper;
    // Even stops: each pixel is brighter than the one before by one ratio.
    const float step = NitsAt(pixels, {526.0f, y}) / NitsAt(pixels, {522.0f, y});
    EXPECT_GT(step, 1.0f) << c.paper;
    for (float x = 526.0f; x < 760.0f; x += 4.0f) {
      ASSERT_NEAR(NitsAt(pixels, {x, y}) / NitsAt(pixels, {x - 4.0f, y}), step, 0.004f) << c.paper << ", canvas x " << x;
    }
    ExpectOutsideAsBase(pixels, base, "paper white");
  }
  for (const int ui : {0, 100, 400}) {
    const std::vector<std::uint8_t> base = Pattern(renderer, 0, 200, 1000, ui);
    const std::vector<std::uint8_t> pixels = Pattern(renderer, 3, 200, 1000, ui);
    EXPECT_NEAR(NitsAt(pixels, {642.0f, 274.0f}), 200.0f, 1.0f) << ui;
    EXPECT_NE(NitsAt(pixels, {642.0f, 274.0f}), NitsAt(base, {642.0f, 274.0f})) << ui;
    ExpectOutsideAsBase(pixels, base, "menus");
  }
  renderer.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// The shadows' gamma: two near-black squares (encoded 5% on the left, 1.5%
// on the right) on black fields, decoded with the chosen response at the
// menus' white (200 nits): the left one always the brighter; the right one
// brightest with the sRGB curve and darkest with the pure 2.4.
TEST_F(CalibrationPicture, TheShadowStepsSquaresFollowTheChosenGamma) {
  test::LogCapture log;
  Renderer renderer;
  ASSERT_TRUE(Init(renderer, "scrgb")) << log.Text();
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  const auto srgb = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  struct Case {
    int gamma;
    float left;
    float right;
  };
  std::vector<float> rights;
  for (const Case& c : {Case{0, std::pow(0.05f, 2.2f), std::pow(0.015f, 2.2f)}, Case{1, srgb(0.05f), srgb(0.015f)},
                        Case{2, std::pow(0.05f, 2.4f), std::pow(0.015f, 2.4f)}}) {
    renderer.hdrGrade.gamma = c.gamma;
    const std::vector<std::uint8_t> base = Pattern(renderer, 0);
    const std::vector<std::uint8_t> pixels = Pattern(renderer, 4);
    ASSERT_EQ(pixels.size(), 320u * 180u * 8u) << c.gamma;
    const float left = NitsAt(pixels, {442.0f, 270.0f}), right = NitsAt(pixels, {842.0f, 270.0f});
    EXPECT_NEAR(left, 200.0f * c.left, 0.01f * 200.0f * c.left) << c.gamma;
    EXPECT_NEAR(right, 200.0f * c.right, 0.01f * 200.0f * c.right) << c.gamma;
    EXPECT_GT(left, right) << c.gamma;
    EXPECT_GT(right, 0.0f) << c.gamma;
    EXPECT_EQ(NitsAt(pixels, {510.0f, 270.0f}), 0.0f) << c.gamma;
    EXPECT_EQ(NitsAt(pixels, {770.0f, 270.0f}), 0.0f) << c.gamma;
    rights.push_back(right);
    ExpectOutsideAsBase(pixels, base, "shadows");
  }
  EXPECT_GT(rights[1], rights[0]);
  EXPECT_GT(rights[0], rights[2]);
  renderer.hdrGrade.gamma = 0;
  renderer.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

}  // namespace
}  // namespace hv

// Overflowed (+inf) and NaN texels of the half-float targets, on lavapipe:
// a light brighter than the largest half float (65504) leaves +inf in the
// scene colour on a device that rounds an overflow to inf (lavapipe itself
// keeps 65504), 0 x inf makes NaN, and a linear sample beside a +inf texel
// is NaN too. The passes after it keep them out of the picture and out of
// every history: the tone map gives an infinite texel white (or the peak),
// the bloom a glow, and the temporal blends drop a non-finite texel instead
// of keeping it for good. The inputs are cleared to +inf, NaN or finite
// colours; the passes run on their own. With the same images, the tone map
// of negative colour and the reflection resolve's history (where it is read
// and how far it may stray from the layer).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/model/fmdl.h"
#include "render/output/renderer.h"
#include "render/scene/draw_recording.h"
#include "render/scene/frame_constants.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/view_record.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"

namespace hv {
namespace {

using ::testing::IsEmpty;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 180;
// The hot patch in the middle of a full-size target.
constexpr std::int32_t kPatchX = 156;
constexpr std::int32_t kPatchY = 86;
constexpr std::uint32_t kPatch = 8;

bool Finite(const glm::vec4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// The post block of the scene's full-screen passes: four words, p0..p2
// and a matrix (unused here).
struct Block {
  std::array<std::uint32_t, 4> words{};
  std::array<float, 12> p{};

  std::array<std::uint8_t, 128> Bytes() const {
    std::array<std::uint8_t, 128> out{};
    std::memcpy(out.data(), words.data(), 16);
    std::memcpy(out.data() + 16, p.data(), 48);
    return out;
  }
};

// A target's texels read back as floats (half float or 8-bit unorm).
struct Picture {
  std::uint32_t width = 0;
  std::vector<glm::vec4> texels;
  glm::vec4 At(std::uint32_t x, std::uint32_t y) const { return texels[static_cast<std::size_t>(y) * width + x]; }
};

class NonFiniteVulkan : public test::SceneVulkanTest {
 protected:
  // Starts the renderer at 320 x 180 in the given output mode and renders
  // one frame of a lit floor, so that every target and the frame constants
  // exist; the output view's exposure is then 1.
  void Start(bool enhanced, int hdrMode) {
    renderer.UseDevice(device, enhanced, hdrMode);
    ASSERT_TRUE(scene.Init(renderer, textures));
    renderer.SetOutputSize(kWidth, kHeight);
    ASSERT_TRUE(renderer.EnsureOutputTargets());
    floor_ = scene.UploadMesh(test::Floor());
    ASSERT_TRUE(floor_);
    std::vector<DrawItem> items(1);
    items[0].mesh = floor_.get();
    SceneLighting lighting = scene.DefaultLighting();
    lighting.valid = 1;
    Camera camera;
    camera.position = {0, 5, 7};
    camera.pitch = -0.62f;
    camera.fieldOfView = 1.0f;
    camera.nearPlane = 0.1f;
    renderer.slotIndex = 0;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
    ASSERT_EQ(scene.renderedFrames, 1u);
    glm::vec4 exposure = ReadViewVec4(scene.FrameConstants(), scene.OutputView(), kViewRecordExposure);
    exposure.x = exposure.y = 1.0f;
    exposure.z = 0.0f;
    WriteViewVec4(scene.FrameConstants(), scene.OutputView(), kViewRecordExposure, exposure);
    scene.UploadFrameConstants(Slot());
  }

  // The reflection's temporal images, which are made only while a frame
  // upscales.
  void MakeReflectionTargets() {
    ASSERT_TRUE(scene.EnsureTargets(scene.RenderExtent(), {kWidth, kHeight}, true));
    for (const TargetId id : {TargetId::Reflection, TargetId::ReflectionHistoryA, TargetId::ReflectionHistoryB,
                              TargetId::ReflectionSpare}) {
      ASSERT_FALSE(scene.Target(id).Empty()) << TargetInfo(id).name;
    }
  }

  void Stop() {
    renderer.DestroyOutputTargets();
    if (floor_) scene.ReleaseMesh(*floor_);
    floor_.reset();
  }

  void TearDown() override {
    if (floor_) scene.ReleaseMesh(*floor_);
    floor_.reset();
    test::SceneVulkanTest::TearDown();
  }

  std::uint32_t Slot() const { return renderer.slotIndex % SceneRenderer::kFrameSlots; }

  gpu::RenderTarget& Image(TargetId id) { return const_cast<gpu::RenderTarget&>(scene.Target(id)); }

  // Clears `id` to `colour` (a patch of it when `patch`), leaving it for
  // shader reads.
  void Fill(gpu::CommandList& list, TargetId id, glm::vec4 colour, bool patch = false) {
    gpu::RenderTarget& target = Image(id);
    gpu::ImageTransition to{&target, kImageLayoutColorAttachment};
    list.TransitionImages(std::span(&to, 1));
    gpu::PassColorTarget fill{&target, gpu::kLoadOpClear, {{colour.x, colour.y, colour.z, colour.w}}};
    const gpu::Rect2D area = patch ? gpu::Rect2D{kPatchX, kPatchY, kPatch, kPatch}
                                   : gpu::Rect2D{0, 0, target.width, target.height};
    list.BeginPass(area, std::span(&fill, 1), nullptr, false, gpu::kLoadOpLoad);
    list.EndRendering();
    to.newLayout = kImageLayoutShaderRead;
    list.TransitionImages(std::span(&to, 1));
  }

  // The whole of a target with the copy-out use, after `record`.
  Picture Read(TargetId id, const std::function<void(gpu::CommandList&)>& record) {
    gpu::RenderTarget& target = Image(id);
    const std::vector<std::uint8_t> bytes = test::ReadTarget(*device, scene, target, [&](gpu::CommandList& list) {
      list.ResetQueries(scene.Slot(Slot()).timestamps, 0, SceneRenderer::kTimestamps);
      scene.BindSceneSets(list, 0);
      record(list);
    });
    Picture picture;
    picture.width = target.width;
    const bool half = target.format == gpu::Format::R16G16B16A16_SFLOAT;
    const std::size_t texel = half ? 8 : 4;
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(target.width) * target.height * texel) << TargetInfo(id).name;
    for (std::size_t i = 0; i + texel <= bytes.size(); i += texel) {
      glm::vec4 v;
      for (int c = 0; c < 4; ++c) {
        if (half) {
          std::uint16_t h = 0;
          std::memcpy(&h, bytes.data() + i + static_cast<std::size_t>(c) * 2, 2);
          v[c] = HalfToFloat(h);
        } else {
          v[c] = static_cast<float>(bytes[i + static_cast<std::size_t>(c)]) / 255.0f;
        }
      }
      picture.texels.push_back(v);
    }
    return picture;
  }

  // Texels of a target without the copy-out use, after `record`, through
  // the test shader (at most 14).
  std::vector<glm::vec4> Texels(TargetId id, const std::vector<glm::ivec2>& at,
                                const std::function<void(gpu::CommandList&)>& record) {
    std::array<std::uint32_t, 32> push{};
    push[0] = TargetInfo(id).slot;
    push[1] = static_cast<std::uint32_t>(at.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
      push[2 + i] = static_cast<std::uint32_t>(at[i].x) | static_cast<std::uint32_t>(at[i].y) << 16;
    }
    gpu::ComputePipelineDesc desc;
    desc.layout = scene.ScenePipelineLayout();
    desc.shader = "test_slot_texels.comp";
    const std::uint64_t pipeline = device->CreateComputePipeline(desc);
    if (pipeline == 0) return {};
    const std::uint64_t sets[2] = {textures.Set(), scene.Slot(Slot()).renderSet};
    device->Submit([&](gpu::CommandList& list) {
      list.ResetQueries(scene.Slot(Slot()).timestamps, 0, SceneRenderer::kTimestamps);
      scene.BindSceneSets(list, 0);
      record(list);
      gpu::ImageTransition read{&Image(id), kImageLayoutShaderRead};
      list.TransitionImages(std::span(&read, 1));
      list.BindPipeline(1, pipeline);
      list.BindSets(1, scene.ScenePipelineLayout(), 0, sets);
      list.PushConstants(scene.ScenePipelineLayout(), 0x31, 0, 128, push.data());
      list.Dispatch(1, 1, 1);
      list.MemoryBarrier(0x800, 0x40, 0x4000, 0x2000);  // compute writes to host reads
    });
    device->DestroyPipeline(pipeline);
    const gpu::BufferResource& lum = scene.Slot(Slot()).luminance;
    device->InvalidateBuffer(lum, 0, at.size() * 16);
    std::vector<float> values(at.size() * 4);
    std::memcpy(values.data(), lum.mapped, values.size() * sizeof(float));
    std::vector<glm::vec4> out;
    for (std::size_t i = 0; i < at.size(); ++i) {
      out.emplace_back(values[i * 4], values[i * 4 + 1], values[i * 4 + 2], values[i * 4 + 3]);
    }
    return out;
  }

  // A texel inside the patch, one at its edge and one far from it.
  static std::vector<glm::ivec2> PatchAndFar() {
    return {{kPatchX + 3, kPatchY + 3}, {kPatchX, kPatchY}, {20, 20}};
  }

  std::unique_ptr<GpuMesh> floor_;
};

// The tone map of a scene colour of 0.5 with a patch of +inf, NaN or a
// negative colour (what subtractive effects leave), at exposure 1 without
// bloom: an infinite texel is white for SDR output and the peak over paper
// white for HDR output; a NaN or negative one is black, also at and beyond
// the curve's pole (-1 for SDR, minus the peak for HDR); every texel of the
// result is finite.
struct TonemapRow {
  const char* name;
  bool enhanced;
  int hdrMode;
  float hot;  // the patch's colour, in units of the curve's white (the peak for HDR output)
};

class NonFiniteTonemap : public NonFiniteVulkan, public ::testing::WithParamInterface<TonemapRow> {};

TEST_P(NonFiniteTonemap, AnOverflowedTexelIsWhiteAndNaNOrNegativeIsBlack) {
  const TonemapRow& row = GetParam();
  test::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(Start(row.enhanced, row.hdrMode));
  float peak = 0.0f;
  std::memcpy(&peak, scene.FrameConstants().data() + kOutputConstantsOffset + 4, 4);
  const bool hdrOutput = row.hdrMode != 0;
  const float white = hdrOutput ? std::max(peak, 1.0f) : 1.0f;
  const SceneLighting inactive;
  scene.renderOptions.toggles.fxaa = 0;
  scene.renderOptions.toggles.lut = 0;
  const Picture post = Read(TargetId::PostA, [&](gpu::CommandList& list) {
    Fill(list, TargetId::Hdr, {0.5f, 0.5f, 0.5f, 1.0f});
    const float hot = row.hot * white;
    Fill(list, TargetId::Hdr, {hot, hot, hot, 1.0f}, true);
    renderer.UseCommandList(&list);
    scene.RecordPost(list, inactive, 1.0f / 60.0f);
    renderer.UseCommandList(nullptr);
  });
  ASSERT_FALSE(post.texels.empty());
  std::size_t nonFinite = 0;
  for (const glm::vec4& v : post.texels) nonFinite += Finite(v) ? 0 : 1;
  EXPECT_EQ(nonFinite, 0u);
  const glm::vec4 hot = post.At(kPatchX + 3, kPatchY + 3);
  const glm::vec4 plain = post.At(20, 20);
  for (int c = 0; c < 3; ++c) {
    if (std::isnan(row.hot) || row.hot < 0.0f) {
      EXPECT_EQ(hot[c], 0.0f) << "channel " << c;
    } else {
      EXPECT_GE(hot[c], 0.99f * white) << "channel " << c;
      EXPECT_LE(hot[c], white) << "channel " << c;
    }
    EXPECT_NEAR(plain[c], 0.5f / (1.0f + 0.5f / white), 1.0f / 255.0f) << "channel " << c;
  }
  Stop();
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, NonFiniteTonemap,
                         ::testing::Values(TonemapRow{"SdrInf", false, 0, kInf}, TonemapRow{"ScrgbInf", false, 1, kInf},
                                           TonemapRow{"ScrgbNaN", false, 1, kNan},
                                           TonemapRow{"EnhancedSdrInf", true, 0, kInf},
                                           TonemapRow{"EnhancedSdrNaN", true, 0, kNan},
                                           TonemapRow{"EnhancedScrgbInf", true, 1, kInf},
                                           TonemapRow{"SdrMinusTwo", false, 0, -2.0f},
                                           TonemapRow{"SdrMinusOne", false, 0, -1.0f},
                                           TonemapRow{"ScrgbMinusTwicePeak", false, 1, -2.0f},
                                           TonemapRow{"ScrgbMinusPeak", false, 1, -1.0f},
                                           TonemapRow{"EnhancedScrgbMinusPeak", true, 1, -1.0f}),
                         [](const ::testing::TestParamInfo<TonemapRow>& info) { return info.param.name; });

// The bloom of a black scene with a patch of +inf, in the half-float
// chains: a finite glow, brightest at the patch, none far from it.
struct BloomRow {
  const char* name;
  bool enhanced;
  int hdrMode;
};

class NonFiniteBloom : public NonFiniteVulkan, public ::testing::WithParamInterface<BloomRow> {};

TEST_P(NonFiniteBloom, AnOverflowedTexelGlowsFinitely) {
  const BloomRow& row = GetParam();
  test::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(Start(row.enhanced, row.hdrMode));
  ASSERT_EQ(scene.Target(TargetId::BloomSum).format, gpu::Format::R16G16B16A16_SFLOAT);
  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.bloomSize = 0.3f;  // three Kawase steps
  lighting.bloomWeight = 1.0f;
  lighting.bloomBrightnessExtraction = 1.5f;  // weights 0.5, 0.5, 0, 0
  bool recorded = false;
  const Picture bloom = Read(TargetId::BloomSum, [&](gpu::CommandList& list) {
    Fill(list, TargetId::Hdr, {0.0f, 0.0f, 0.0f, 1.0f});
    Fill(list, TargetId::Hdr, {kInf, kInf, kInf, 1.0f}, true);
    recorded = scene.RecordBloom(list, lighting, static_cast<std::int32_t>(scene.OutputView()));
  });
  ASSERT_TRUE(recorded);
  ASSERT_FALSE(bloom.texels.empty());
  std::size_t nonFinite = 0;
  for (const glm::vec4& v : bloom.texels) nonFinite += Finite(glm::vec4(glm::vec3(v), 0.0f)) ? 0 : 1;
  EXPECT_EQ(nonFinite, 0u);
  // The patch's middle in the bloom image, which may be smaller.
  const float sx = static_cast<float>(bloom.width) / static_cast<float>(kWidth);
  const auto x = static_cast<std::uint32_t>((static_cast<float>(kPatchX) + 4.0f) * sx);
  const auto y = static_cast<std::uint32_t>((static_cast<float>(kPatchY) + 4.0f) * sx);
  const glm::vec4 centre = bloom.At(x, y);
  const glm::vec4 far = bloom.At(2, 2);
  EXPECT_GT(centre.r, 1.0f);
  EXPECT_EQ(far.r, 0.0f);
  Stop();
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, NonFiniteBloom,
                         ::testing::Values(BloomRow{"Scrgb", false, 1}, BloomRow{"EnhancedSdr", true, 0}),
                         [](const ::testing::TestParamInfo<BloomRow>& info) { return info.param.name; });

// The reflection's temporal resolve one frame after a hot texel, the
// camera still: this frame's layer is finite, the history holds the +inf or
// NaN the hot frame left (or the other way round). The new history drops
// the non-finite value: a non-finite history texel takes this frame's
// layer, a non-finite layer texel adds nothing; elsewhere the usual blend,
// 0.9 of the history.
struct ReflectionRow {
  const char* name;
  float layer;    // the layer's patch
  float history;  // the history's patch
  float expected;
};

class NonFiniteReflection : public NonFiniteVulkan, public ::testing::WithParamInterface<ReflectionRow> {};

TEST_P(NonFiniteReflection, TheHistoryDropsANonFiniteTexel) {
  const ReflectionRow& row = GetParam();
  test::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(Start(false, 0));
  ASSERT_NO_FATAL_FAILURE(MakeReflectionTargets());
  Block resolve;
  resolve.words = {scene.OutputView(), 1, 52, 0};  // the history usable, read from reflection_history_b
  resolve.p[0] = 1.0f;                              // exposure ratio
  resolve.p[1] = 0.9f;
  resolve.p[2] = 1.25f;
  resolve.p[3] = 1.0f;  // added after upscaling: the scene colour keeps its own
  const auto bytes = resolve.Bytes();
  const std::vector<glm::vec4> history = Texels(TargetId::ReflectionSpare, PatchAndFar(), [&](gpu::CommandList& list) {
    Fill(list, TargetId::SceneCopy, {0.0f, 0.0f, 0.0f, 1.0f});
    Fill(list, TargetId::Reflection, {0.25f, 0.25f, 0.25f, 1.0f});
    Fill(list, TargetId::Reflection, {row.layer, row.layer, row.layer, 1.0f}, true);
    Fill(list, TargetId::ReflectionHistoryA, {0.0f, 0.0f, 1.0f, 1.0f});  // the history where it was
    Fill(list, TargetId::ReflectionHistoryB, {0.5f, 0.5f, 0.5f, 1.0f});
    Fill(list, TargetId::ReflectionHistoryB, {row.history, row.history, row.history, 1.0f}, true);
    gpu::RenderTarget* inputs[3] = {&Image(TargetId::Reflection), &Image(TargetId::ReflectionHistoryA),
                                    &Image(TargetId::ReflectionHistoryB)};
    scene.DrawToTwoTargets(list, scene.PipelineHandle(SceneRenderer::kReflectTemporal),
                           Image(TargetId::ReflectionSpare), Image(TargetId::Hdr), bytes.data(), inputs,
                           kReflectionSparePassSet);
  });
  ASSERT_EQ(history.size(), 3u);
  for (const glm::vec4& v : history) EXPECT_TRUE(Finite(v)) << v.r << " " << v.a;
  EXPECT_NEAR(history[0].r, row.expected, 1e-3f) << "in the patch";
  EXPECT_NEAR(history[2].r, 0.1f * 0.25f + 0.9f * 0.5f, 1e-3f) << "far from it";
  Stop();
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, NonFiniteReflection,
                         ::testing::Values(ReflectionRow{"HistoryInf", 0.25f, kInf, 0.25f},
                                           ReflectionRow{"HistoryNaN", 0.25f, kNan, 0.25f},
                                           ReflectionRow{"LayerInf", kInf, 0.5f, 0.45f},
                                           ReflectionRow{"LayerNaN", kNan, 0.5f, 0.45f}),
                         [](const ::testing::TestParamInfo<ReflectionRow>& info) { return info.param.name; });

// The reflection layer of a reflection map with a +inf or NaN patch, on a
// surface without reflectivity (most floors) and on a reflective one: the
// layer is finite either way (0 x inf would be NaN).
struct LayerRow {
  const char* name;
  float map;
  float reflectivity;
};

class NonFiniteReflectionLayer : public NonFiniteVulkan, public ::testing::WithParamInterface<LayerRow> {};

TEST_P(NonFiniteReflectionLayer, TheLayerOfANonFiniteMapIsFinite) {
  const LayerRow& row = GetParam();
  test::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(Start(false, 0));
  ASSERT_NO_FATAL_FAILURE(MakeReflectionTargets());
  const std::array<std::uint8_t, 128> bytes{};
  const std::vector<glm::vec4> layer = Texels(TargetId::Reflection, PatchAndFar(), [&](gpu::CommandList& list) {
    Fill(list, TargetId::Refmap, {0.5f, 0.5f, 0.5f, 1.0f});
    Fill(list, TargetId::Refmap, {row.map, row.map, row.map, 1.0f}, true);
    Fill(list, TargetId::Material, {0.0f, row.reflectivity, 0.0f, 0.0f});
    gpu::RenderTarget* inputs[2] = {&Image(TargetId::SceneCopy), &Image(TargetId::Material)};
    scene.DrawToTwoTargets(list, scene.PipelineHandle(SceneRenderer::kReflectLayer), Image(TargetId::Reflection),
                           Image(TargetId::ReflectionHistoryA), bytes.data(), inputs, kReflectionLayerPassSet);
  });
  ASSERT_EQ(layer.size(), 3u);
  for (const glm::vec4& v : layer) EXPECT_TRUE(Finite(v)) << v.r << " " << v.a;
  EXPECT_GE(layer[0].r, 0.0f);
  if (row.reflectivity == 0.0f) {
    EXPECT_EQ(layer[0].r, 0.0f);
  }
  EXPECT_NEAR(layer[2].r, 0.5f * row.reflectivity, 2e-3f);
  Stop();
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, NonFiniteReflectionLayer,
                         ::testing::Values(LayerRow{"InfWithoutReflectivity", kInf, 0.0f},
                                           LayerRow{"InfReflective", kInf, 0.5f},
                                           LayerRow{"NaNReflective", kNan, 0.5f}),
                         [](const ::testing::TestParamInfo<LayerRow>& info) { return info.param.name; });

// The reflection's temporal resolve of a finite layer: 0.25 with a patch of
// 0.5, the history 0.9 of the result, read where the layer pass placed it
// (reflection_history_a: `shift` texels to the right, or nowhere). The
// result goes into the new history and, before upscaling, onto the scene
// colour (0.1).
struct ResolveRow {
  const char* name;
  float layer;    // the layer's patch; the rest 0.25
  float shift;    // texels to the right where the history lies
  float placed;   // 1: a place; 0: none (off screen or no surface last frame)
  float history;  // the history's patch; the rest 0.3
  float corner;   // expected at the patch's corner
  float inside;   // expected inside the patch
  float far;      // expected far from it
};

class ReflectionResolve : public NonFiniteVulkan, public ::testing::WithParamInterface<ResolveRow> {};

TEST_P(ReflectionResolve, TheHistoryStaysWithItsSurface) {
  const ResolveRow& row = GetParam();
  test::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(Start(false, 0));
  ASSERT_NO_FATAL_FAILURE(MakeReflectionTargets());
  Block resolve;
  resolve.words = {scene.OutputView(), 1, 52, 0};  // the history usable, read from reflection_history_b
  resolve.p[0] = 1.0f;
  resolve.p[1] = 0.9f;
  resolve.p[2] = 1.25f;
  resolve.p[3] = 0.0f;  // before upscaling: onto the scene colour
  const auto bytes = resolve.Bytes();
  const float rest = 0.25f;
  const auto record = [&](gpu::CommandList& list) {
    Fill(list, TargetId::SceneCopy, {0.1f, 0.1f, 0.1f, 1.0f});
    Fill(list, TargetId::Reflection, {rest, rest, rest, 1.0f});
    Fill(list, TargetId::Reflection, {row.layer, row.layer, row.layer, 1.0f}, true);
    Fill(list, TargetId::ReflectionHistoryA, {row.shift / static_cast<float>(kWidth), 0.0f, row.placed, 1.0f});
    Fill(list, TargetId::ReflectionHistoryB, {0.3f, 0.3f, 0.3f, 1.0f});
    Fill(list, TargetId::ReflectionHistoryB, {row.history, row.history, row.history, 1.0f}, true);
    gpu::RenderTarget* inputs[3] = {&Image(TargetId::Reflection), &Image(TargetId::ReflectionHistoryA),
                                    &Image(TargetId::ReflectionHistoryB)};
    scene.DrawToTwoTargets(list, scene.PipelineHandle(SceneRenderer::kReflectTemporal),
                           Image(TargetId::ReflectionSpare), Image(TargetId::Hdr), bytes.data(), inputs,
                           kReflectionSparePassSet);
  };
  const std::vector<glm::ivec2> at{{kPatchX, kPatchY}, {kPatchX + 3, kPatchY + 3}, {20, 20}};
  const std::vector<glm::vec4> history = Texels(TargetId::ReflectionSpare, at, record);
  const std::vector<glm::vec4> colour = Texels(TargetId::Hdr, at, record);
  ASSERT_EQ(history.size(), 3u);
  ASSERT_EQ(colour.size(), 3u);
  const std::array<float, 3> expected{row.corner, row.inside, row.far};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(history[i].r, expected[i], 1e-3f) << "history at " << at[i].x << ", " << at[i].y;
    EXPECT_NEAR(colour[i].r, 0.1f + expected[i], 1e-3f) << "scene colour at " << at[i].x << ", " << at[i].y;
  }
  Stop();
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// The history is read at its place (here, or 16 texels to the right, past
// the history's patch), and not at all without one.
INSTANTIATE_TEST_SUITE_P(Rows, ReflectionResolve,
                         ::testing::Values(ResolveRow{"HereItself", 0.5f, 0.0f, 1.0f, 0.52f,
                                                      0.1f * 0.5f + 0.9f * 0.52f, 0.1f * 0.5f + 0.9f * 0.52f,
                                                      0.1f * 0.25f + 0.9f * 0.3f},
                                           ResolveRow{"AtItsPlace", 0.5f, 16.0f, 1.0f, 0.45f,
                                                      0.1f * 0.5f + 0.9f * 0.3f, 0.1f * 0.5f + 0.9f * 0.3f,
                                                      0.1f * 0.25f + 0.9f * 0.3f},
                                           ResolveRow{"NoPlace", 0.5f, 0.0f, 0.0f, 0.45f, 0.5f, 0.5f, 0.25f}),
                         [](const ::testing::TestParamInfo<ResolveRow>& info) { return info.param.name; });

// The date view's running average into accum_b of a finite post image
// (0.3) and a previous result in accum_a: a restart (weight 1) gives the
// post image whatever the previous result held; a non-finite previous
// texel is dropped for the post image too; a finite one is averaged.
struct AccumulationRow {
  const char* name;
  float previous;
  float weight;
  float expected;
};

class NonFiniteAccumulation : public NonFiniteVulkan, public ::testing::WithParamInterface<AccumulationRow> {};

TEST_P(NonFiniteAccumulation, ARestartAndANonFinitePreviousGiveThePostImage) {
  const AccumulationRow& row = GetParam();
  test::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(Start(false, 1));  // the half-float post chain
  ASSERT_FALSE(scene.Target(TargetId::AccumA).Empty());
  ASSERT_FALSE(scene.Target(TargetId::AccumB).Empty());
  ASSERT_EQ(scene.Target(TargetId::PostA).format, gpu::Format::R16G16B16A16_SFLOAT);
  Block resolve;
  resolve.words = {static_cast<std::uint32_t>(TargetInfo(TargetId::PostA).slot),
                   static_cast<std::uint32_t>(TargetInfo(TargetId::AccumA).slot), 0, scene.OutputView()};
  resolve.p[0] = row.weight;
  resolve.p[1] = 1.0f;
  const auto bytes = resolve.Bytes();
  const std::vector<glm::vec4> average = Texels(TargetId::AccumB, PatchAndFar(), [&](gpu::CommandList& list) {
    Fill(list, TargetId::PostA, {0.3f, 0.3f, 0.3f, 1.0f});
    Fill(list, TargetId::AccumA, {row.previous, row.previous, row.previous, 1.0f});
    scene.DrawToTarget(list, Image(TargetId::AccumB), scene.PipelineHandle(SceneRenderer::kDateResolveHdr),
                       bytes.data());
  });
  ASSERT_EQ(average.size(), 3u);
  for (const glm::vec4& v : average) {
    EXPECT_TRUE(Finite(v)) << v.r;
    EXPECT_NEAR(v.r, row.expected, 1e-3f);
  }
  Stop();
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, NonFiniteAccumulation,
                         ::testing::Values(AccumulationRow{"RestartOverNaN", kNan, 1.0f, 0.3f},
                                           AccumulationRow{"RestartOverInf", kInf, 1.0f, 0.3f},
                                           AccumulationRow{"RestartOverFinite", 0.8f, 1.0f, 0.3f},
                                           AccumulationRow{"AverageOverNaN", kNan, 0.125f, 0.3f},
                                           AccumulationRow{"AverageOverInf", kInf, 0.125f, 0.3f},
                                           AccumulationRow{"AverageOverFinite", 0.8f, 0.125f, 0.7375f}),
                         [](const ::testing::TestParamInfo<AccumulationRow>& info) { return info.param.name; });

// The persistence blur of a finite post image (0.3) towards a blur history
// holding NaN or +inf: the picture takes the post image there; a finite
// history is blended by the persistence (0.9).
struct BlurRow {
  const char* name;
  float history;
  float expected;
};

class NonFiniteBlur : public NonFiniteVulkan, public ::testing::WithParamInterface<BlurRow> {};

TEST_P(NonFiniteBlur, ANonFiniteHistoryTexelTakesThePostImage) {
  const BlurRow& row = GetParam();
  test::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(Start(false, 1));  // the half-float post chain
  ASSERT_FALSE(scene.Target(TargetId::BlurHistory).Empty());
  ASSERT_EQ(scene.Target(TargetId::BlurHistory).format, gpu::Format::R16G16B16A16_SFLOAT);
  Block blur;
  blur.words = {static_cast<std::uint32_t>(TargetInfo(TargetId::PostA).slot),
                static_cast<std::uint32_t>(TargetInfo(TargetId::BlurHistory).slot), 0, scene.OutputView()};
  blur.p[0] = 1.0f;
  blur.p[1] = 0.9f;
  const auto bytes = blur.Bytes();
  const std::vector<glm::vec4> picture = Texels(TargetId::PostB, PatchAndFar(), [&](gpu::CommandList& list) {
    Fill(list, TargetId::PostA, {0.3f, 0.3f, 0.3f, 1.0f});
    Fill(list, TargetId::BlurHistory, {0.8f, 0.8f, 0.8f, 1.0f});
    Fill(list, TargetId::BlurHistory, {row.history, row.history, row.history, 1.0f}, true);
    scene.DrawToTarget(list, Image(TargetId::PostB), scene.PipelineHandle(SceneRenderer::kFsBlur), bytes.data());
  });
  ASSERT_EQ(picture.size(), 3u);
  for (const glm::vec4& v : picture) EXPECT_TRUE(Finite(v)) << v.r;
  EXPECT_NEAR(picture[0].r, row.expected, 1e-3f) << "in the patch";
  EXPECT_NEAR(picture[2].r, 0.1f * 0.3f + 0.9f * 0.8f, 1e-3f) << "far from it";
  Stop();
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, NonFiniteBlur,
                         ::testing::Values(BlurRow{"HistoryNaN", kNan, 0.3f}, BlurRow{"HistoryInf", kInf, 0.3f},
                                           BlurRow{"HistoryFinite", 0.8f, 0.75f}),
                         [](const ::testing::TestParamInfo<BlurRow>& info) { return info.param.name; });

// A whole frame of a black floor under a point light of colour +inf: the
// diffuse light target holds +inf (and NaN where the light's weight is 0),
// as a light brighter than the half floats leaves on a device that rounds
// an overflow to +inf (lavapipe keeps 65504 for a finite one). The
// composition (albedo 0 times +inf) must not make the scene colour NaN, and
// the HDR output is finite too.
TEST_F(NonFiniteVulkan, ALightBeyondTheHalfFloatsOnABlackFloorLeavesTheFrameFinite) {
  test::LogCapture log;
  renderer.UseDevice(device, false, 1);
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(kWidth, kHeight);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  MeshData black = test::Floor();
  for (Vertex& v : black.vertices) v.color = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  floor_ = scene.UploadMesh(black);
  ASSERT_TRUE(floor_);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor_.get();
  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  SceneLight point;
  point.name = "point";
  point.position = {0, 1, 0};
  point.colour = glm::vec3(kInf);
  point.outerRange = 6.0f;
  lighting.lights.push_back(point);
  Camera camera;
  camera.position = {0, 5, 7};
  camera.pitch = -0.62f;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  renderer.slotIndex = 0;
  device->Submit([&](gpu::CommandList& list) {
    renderer.UseCommandList(&list);
    scene.Render(camera, items, lighting, 1.0f / 60.0f);
    renderer.UseCommandList(nullptr);
  });
  ASSERT_EQ(scene.renderedFrames, 1u);
  const auto count = [&](TargetId id, bool (*bad)(float)) {
    const Picture picture = Read(id, [](gpu::CommandList&) {});
    EXPECT_FALSE(picture.texels.empty()) << TargetInfo(id).name;
    std::size_t n = 0;
    for (const glm::vec4& v : picture.texels) n += bad(v.r) || bad(v.g) || bad(v.b) ? 1 : 0;
    return n;
  };
  const auto nonFinite = [](float v) { return !std::isfinite(v); };
  ASSERT_GT(count(TargetId::Diffuse, nonFinite), 0u) << "the light overflows the diffuse light target";
  EXPECT_EQ(count(TargetId::Hdr, nonFinite), 0u);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(device->ReadImage(renderer.sceneColour, out));
  ASSERT_EQ(out.size(), static_cast<std::size_t>(kWidth) * kHeight * 8);
  std::size_t outputNonFinite = 0;
  for (std::size_t i = 0; i < out.size(); i += 2) {
    std::uint16_t half = 0;
    std::memcpy(&half, out.data() + i, 2);
    outputNonFinite += std::isfinite(HalfToFloat(half)) ? 0 : 1;
  }
  EXPECT_EQ(outputNonFinite, 0u);
  Stop();
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

}  // namespace
}  // namespace hv

// Path-traced lighting on the fake device and ray tracer: the switches,
// the pipelines, the images and their back-off, the recording of the
// compute passes (grids, barriers, timing points, push blocks, history
// word, layers), the reference accumulation, the light remap and the
// resolve draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "render/rt/ray_tracing.h"
#include "render/scene/frame_constants.h"
#include "render/scene/image_layouts.h"
#include "render/scene/light_cull.h"
#include "render/scene/rt_passes.h"
#include "rt_frames.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using test::FakeCommand;
using test::FakeCommandList;
using test::RtFrames;

// Reads word i of a push as raw bits, for indices and flags. The reader must match how the word
// was written: a float 1.0 read here gives 0x3F800000, not 1.
std::uint32_t Word(const FakeCommand& push, std::size_t i) {
  std::uint32_t w = 0;
  std::memcpy(&w, push.data.data() + 4 * i, 4);
  return w;
}

// The same offset as Word, read as a float. Some passes store even flag words as floats, so the
// choice between the two differs from pass to pass.
float FloatWord(const FakeCommand& push, std::size_t i) {
  float v = 0;
  std::memcpy(&v, push.data.data() + 4 * i, 4);
  return v;
}

// Feeds the settings reader from a map instead of the process environment, so cases cannot affect
// each other. A name that is not in the map yields null, as an unset variable does. The strings
// handed out live in this function's own copy of the map and end with the call.
PathSettings Read(std::map<std::string, std::string> env) {
  return ReadPathSettings([&env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(PathSettings, EachSwitchParsesAndClamps) {
  struct Case {
    const char* name;
    const char* text;
    std::function<bool(const PathSettings&)> holds;
    const char* what;
  } cases[] = {
      {"HV_PATH_DIRECT_SAMPLES", "100", [](const PathSettings& s) { return s.directSamples == 16.0f; }, "16"},
      {"HV_PATH_DIRECT_SAMPLES", "2.7", [](const PathSettings& s) { return s.directSamples == 2.0f; }, "2"},
      {"HV_PATH_REACH", "abc", [](const PathSettings& s) { return s.reach == 0.5f; }, "0.5"},
      {"HV_PATH_FILL", "unshadowed", [](const PathSettings& s) { return s.fill; }, "on"},
      {"HV_PATH_FILL", "Unshadowed", [](const PathSettings& s) { return !s.fill; }, "off"},
      {"HV_PATH_FILL", "unshadowed ", [](const PathSettings& s) { return !s.fill; }, "off"},
      {"HV_PATH_BOUNCES", "0", [](const PathSettings& s) { return !s.IndirectOn(); }, "no indirect light"},
      {"HV_PATH_BOUNCES", "2.9", [](const PathSettings& s) { return s.bounces == 2.0f && s.IndirectOn(); }, "2"},
      {"HV_PATH_RESTIR", "0.5", [](const PathSettings& s) { return s.restir == 0.5f; }, "0.5"},
      {"HV_PATH_RESTIR", "0", [](const PathSettings& s) { return s.restir == 0.0f; }, "0"},
      {"HV_PATH_FILTER", "full", [](const PathSettings& s) { return s.fullFilter; }, "on"},
      {"HV_PATH_FILTER", "Full", [](const PathSettings& s) { return !s.fullFilter; }, "off"},
      {"HV_RR_PATHS", "1.4", [](const PathSettings& s) { return s.RrPathsWord() == 1.0f; }, "1.0"},
      {"HV_RR_PATHS", "1.6", [](const PathSettings& s) { return s.RrPathsWord() == 0.0f; }, "0.0"},
      {"HV_PATHTRACE_REFERENCE", "2", [](const PathSettings& s) { return s.reference == 2; }, "2"},
      {"HV_PATHTRACE_REFERENCE", "x", [](const PathSettings& s) { return s.reference == 0; }, "0"},
      {"HV_PATHTRACE_REFERENCE_BOUNCES", "40", [](const PathSettings& s) { return s.referenceBounces == 16.0f; },
       "16"},
      {"HV_PATH_MIRROR_LINEAR", "", [](const PathSettings& s) { return s.mirrorLinear; }, "on"},
  };
  // Each case sets one variable alone. Numbers are limited and cut to whole ones where that
  // applies: 100 direct samples become 16, and 2.7 become 2. Words must match exactly, so a
  // capital letter or a trailing space leaves the switch off. Text that is no number does not
  // bring back the default: "abc" gives a reach of 0.5, not 30.
  for (const Case& c : cases) {
    EXPECT_TRUE(c.holds(Read({{c.name, c.text}}))) << c.name << " \"" << c.text << "\" should give " << c.what;
  }
  // With nothing set the defaults hold. Later tests compare push words with these same numbers,
  // such as reach 30 and 4 bounces.
  const PathSettings d = Read({});
  EXPECT_EQ(d.directSamples, 4.0f);
  EXPECT_EQ(d.bounces, 4.0f);
  EXPECT_EQ(d.reach, 30.0f);
  EXPECT_EQ(d.reference, 0);
  EXPECT_FALSE(d.fill);
}

TEST(PathLayers, FlagsAndWhichLayersRun) {
  struct Case {
    PathLayerInputs in;
    std::uint32_t flags;
  } cases[] = {
      {{0, true, false, 0, false, false}, 1},  {{4, true, false, 0, false, false}, 0},
      {{5, true, false, 0, false, false}, 17}, {{6, false, false, 0, false, false}, 32},
      {{7, true, false, 0, false, false}, 48}, {{0, false, true, 2, false, false}, 8},
      {{0, false, true, 5, false, false}, 4},  {{0, false, true, 1, true, false}, 4},
      {{0, false, false, 5, true, false}, 0},  {{0, false, false, 0, false, true}, 2},
  };
  // The flags are bits that add up: x = 5 with the second input set gives 16 + 1 = 17. At x = 4
  // and x = 7 the 1 is dropped even though that input is set, so 7 gives 32 + 16 = 48. The 4 and 8
  // need the third input: without it, 5 and true give 0.
  for (const Case& c : cases) EXPECT_EQ(PathLayerFlags(c.in), c.flags) << c.in.x;
  // Rows X = 0..7, columns layers 0-2.
  const bool runs[8][3] = {{1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  // x = 1 to 3 takes the layers away from the last one down, until none runs at 3. From 4 on all
  // three run again.
  for (int x = 0; x < 8; ++x) {
    for (std::uint32_t l = 0; l < 3; ++l) EXPECT_EQ(PathLayerRuns(l, x), runs[x][l]) << x << " " << l;
  }
}

TEST(PathLightRemap, WordsAndTheRemapTable) {
  SceneLight plain;
  plain.castShadow = 1;
  plain.channelMask = 0x45;  // six bits kept: 5
  EXPECT_EQ(PathLightFactor(plain), 1.0f);
  // The mask sits from bit 25 up, so its six bits end at bit 30. 0x45 & 0x3F is 5, and the whole
  // word comes to 0x0B000080.
  EXPECT_EQ(PathLightWord(plain), 128u | (1u << 24) | (5u << 25));
  SceneLight excluded;
  excluded.viewExclusion = 1;
  // A factor of -1 marks a light that is left out; 1 is the ordinary case.
  EXPECT_EQ(PathLightFactor(excluded), -1.0f);
  // Just the four tags from kReflectLightTag on count as reflect lights. The tag right after them
  // is checked below, to pin the end of the range.
  for (std::uint64_t k = 0; k < 4; ++k) {
    SceneLight reflect;
    reflect.tag = kReflectLightTag + k;
    EXPECT_EQ(PathLightFactor(reflect), -1.0f) << k;
  }
  SceneLight reflect4;
  reflect4.tag = kReflectLightTag + 4;  // REFLECT4 is no reflect light
  EXPECT_EQ(PathLightFactor(reflect4), 1.0f);
  SceneLight mirror;
  mirror.tag = kMirrorLightTag;
  EXPECT_EQ(PathLightWord(mirror), 32u);

  const std::uint64_t a = 11, b = 22, c = 33;
  const std::vector<std::uint64_t> previous{a, b, c};
  const std::vector<std::uint64_t> now{c, a};
  // The table is indexed by a light's old position and gives its new one, or -1 when it is gone.
  // Here a moves from 0 to 1, b has left, and c moves from 2 to 0. Entry 3 lies past the old list
  // and is -1 as well.
  const auto remap = PathLightRemap(previous, now);
  EXPECT_EQ(remap[0], 1);
  EXPECT_EQ(remap[1], -1);
  EXPECT_EQ(remap[2], 0);
  EXPECT_EQ(remap[3], -1);

  // More lights than the 256 entries compared below: the first 256 must still map to themselves
  // when the lists run on past them.
  std::vector<std::uint64_t> many(300);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = 1000 + i;
  const auto all = PathLightRemap(many, many);
  for (std::int32_t j = 0; j < 256; ++j) EXPECT_EQ(all[static_cast<std::size_t>(j)], j);
}

// Holds one complete fake renderer with path tracing requested. Settings act while the scene
// starts, for instance on which pipelines exist, so a test that needs others calls Make again and
// gets a new device and scene instead of changing the running one.
class PathFrames : public ::testing::Test {
 protected:
  // The returned function keeps its own copy of the settings, so it does not depend on the
  // caller's object. RtFrames takes it at construction, which puts the override in place for the
  // scene's start-up.
  static std::function<void(SceneRenderer&)> Tuned(PathSettings s) {
    return [s](SceneRenderer& scene) { scene.pathSettingsOverride = s; };
  }
  // Replaces the whole fixture, so references taken from the earlier scene, Path() included, are
  // invalid afterwards. The new object is built before the old one is destroyed. A failed ASSERT
  // leaves just this function, not the test that called it.
  void Make(PathSettings s = PathSettings{}) {
    f = std::make_unique<RtFrames>(true, Tuned(s));
    ASSERT_TRUE(f->ok);
    ASSERT_NE(f->rt, nullptr);
    f->scene.options.rtFeatures.shadows = true;
    f->scene.options.rtFeatures.pathTraced = true;
  }
  // Each test starts with default settings; one that calls Make with its own drops this first
  // scene.
  void SetUp() override { Make(); }
  // Indexed by the kPath constants; a zero entry is a pipeline that was not made. It reads through
  // f, so it follows the scene that Make built last.
  const auto& Path() const { return f->scene.RayTraced().path; }
  // The pushes and dispatches made while `pipeline` was bound.
  std::vector<FakeCommand> PushesOf(const FakeCommandList& list, std::uint64_t pipeline) const {
    return list.FindWhileBound("PushConstants", pipeline);
  }
  std::vector<FakeCommand> DispatchesOf(const FakeCommandList& list, std::uint64_t pipeline) const {
    return list.FindWhileBound("Dispatch", pipeline);
  }
  std::unique_ptr<RtFrames> f;
};

TEST_F(PathFrames, RequiredPipelinesOnTheRayTracersLayoutAndNoReference) {
  // The loop relies on the order of the constants: the required passes come first, up to
  // kPathLayerOut, and the optional reference pair lies beyond them.
  for (std::uint32_t i = 0; i <= kPathLayerOut; ++i) EXPECT_NE(Path()[i], 0u) << i;
  EXPECT_EQ(Path()[kPathReference], 0u);
  EXPECT_EQ(Path()[kPathReferenceOut], 0u);
  std::vector<std::vector<std::uint8_t>> resolveBlends;
  for (const gpu::GraphicsPipelineDesc& d : f->device.graphicsDescs) {
    // The resolve shader is built twice, and the list compared below shows the pair differing in
    // blend modes, 6 first and then 3. The comparison also fixes the order in which they are made.
    if (d.fragmentShader != "hv_resolve.frag") continue;
    EXPECT_EQ(d.layout, test::FakeRayTracing::kLayout);
    EXPECT_EQ(d.vertexShader, "fullscreen.vert");
    EXPECT_EQ(d.colorFormats.size(), 2u);
    resolveBlends.push_back(d.blendModes);
  }
  EXPECT_EQ(resolveBlends, (std::vector<std::vector<std::uint8_t>>{{6, 6}, {3, 3}}));
  EXPECT_FALSE(f->scene.ReferenceActive());
}

TEST_F(PathFrames, TheReferencePairOnlyWithAWholeNumberOtherThanZero) {
  // Minus three counts as on: the test is for non-zero, not for a positive number. The capture is
  // opened before Make because the message belongs to start-up.
  for (const auto& [reference, made] : {std::pair{0L, false}, std::pair{1L, true}, std::pair{-3L, true}}) {
    PathSettings s;
    s.reference = reference;
    test::LogCapture log;
    Make(s);
    EXPECT_EQ(Path()[kPathReference] != 0, made) << reference;
    EXPECT_EQ(Path()[kPathReferenceOut] != 0, made) << reference;
    EXPECT_EQ(log.Contains("ray tracing: path traced reference mode (camera rays, accumulated while the camera "
                           "holds still, no denoiser)"),
              made);
  }
}

TEST(PathPasses, AnyMissingPassLeavesPathTracingOff) {
  // Each pass is made to fail alone, and every time the whole array must be zero, including the
  // handles of passes whose shaders did not fail. Nothing can then record with half a set. The
  // scene's Init still succeeds.
  for (const char* shader : {"hv_direct.comp", "hv_indirect.comp", "hv_filter.comp", "hv_layer.comp",
                             "hv_resolve.frag", "hv_layer_out.frag"}) {
    test::LogCapture log;
    test::FakeRayTracingFactory factory;
    test::FakeDevice device;
    device.info.rayTracing = true;
    device.failingShaders = {shader};
    Renderer renderer;
    renderer.UseDevice(&device, false, 0);
    TextureManager textures;
    ASSERT_TRUE(textures.Init(&device));
    SceneRenderer scene;
    factory.Attach(scene);
    ASSERT_TRUE(scene.Init(renderer, textures));
    EXPECT_TRUE(log.Contains("ray tracing: the path traced lighting's passes could not be created, it stays off"))
        << shader;
    const auto& path = scene.RayTraced().path;
    EXPECT_TRUE(std::all_of(path.begin(), path.end(), [](std::uint64_t p) { return p == 0; })) << shader;
    scene.options.rtFeatures.pathTraced = true;
    // The targets are made first, so that missing targets cannot be what keeps path tracing off
    // here.
    ASSERT_TRUE(scene.EnsureTargets({64, 64}, {64, 64}, false));
    scene.UpdateRayTracingFrame(0, scene.DefaultLighting());
    EXPECT_FALSE(scene.pathTracing) << shader;
    EXPECT_TRUE(device.misuse.empty());
    scene.Shutdown();
    textures.Release();
  }
}

// Traced hits reach their base texture by a non-uniform index, which a
// device without descriptor indexing refuses in a shader module: there the
// textured-hit passes take the shaders' constant-index compiles, and only
// they do.
TEST(PathPasses, TexturedHitPassesTakeTheConstantIndexShadersWithoutDescriptorIndexing) {
  const std::set<std::string> texturedHits = {"hv_direct.comp", "hv_indirect.comp", "hv_indirect_rr.comp",
                                              "hv_layer.comp", "hv_reference.comp", "rt_gi.comp", "rt_glossy.comp",
                                              "reflect_make_rt.frag", "light_full.frag"};
  for (const bool indexing : {true, false}) {
    test::FakeRayTracingFactory factory;
    test::FakeDevice device;
    device.info.rayTracing = true;
    device.info.descriptorIndexing = indexing;
    Renderer renderer;
    renderer.UseDevice(&device, false, 0);
    TextureManager textures;
    ASSERT_TRUE(textures.Init(&device));
    SceneRenderer scene;
    PathSettings tuning;
    // The reference pass is built just when this setting is non-zero. Without it hv_reference.comp
    // would not appear among the created pipelines and the sets could not match.
    tuning.reference = 1;
    scene.pathSettingsOverride = tuning;
    factory.Attach(scene);
    ASSERT_TRUE(scene.Init(renderer, textures));
    std::vector<std::string> names;
    for (const auto& c : device.computeDescs) names.push_back(c.shader);
    for (const auto& g : device.graphicsDescs) names.push_back(g.fragmentShader);
    std::set<std::string> expected;
    for (const auto& name : texturedHits) {
      const std::size_t dot = name.rfind('.');
      // The suffix goes before the extension: hv_layer.comp becomes hv_layer_ci.comp.
      expected.insert(indexing ? name : name.substr(0, dot) + "_ci" + name.substr(dot));
    }
    std::set<std::string> seen;
    for (const auto& name : names) {
      // Both kinds of name are collected, so the comparison catches two mistakes: a textured-hit
      // pass that kept the wrong variant, and a constant-index shader given to a pass outside the
      // list.
      const bool constantIndex = name.find("_ci.") != std::string::npos;
      if (constantIndex || texturedHits.count(name) != 0) seen.insert(name);
    }
    EXPECT_EQ(seen, expected) << "descriptor indexing " << indexing;
    EXPECT_TRUE(device.misuse.empty());
    scene.Shutdown();
    textures.Release();
  }
}

TEST_F(PathFrames, ImagesAtTheRenderAndHalfSizes) {
  test::LogCapture log;
  // Odd sizes show the rounding. Half of 1921 x 1081 is rounded up to 961 x 541, so the last
  // column and row are still covered.
  f->Prepare({1921, 1081});
  ASSERT_TRUE(f->scene.pathTracing);
  const auto& first = f->scene.RayTraced().pathFirst;
  const auto& second = f->scene.RayTraced().pathSecond;
  for (const auto& image : first) {
    EXPECT_EQ(image.width, 1921u);
    EXPECT_EQ(image.height, 1081u);
    EXPECT_EQ(image.format, gpu::Format::R32G32B32A32_SFLOAT);
  }
  for (std::size_t i = 0; i < second.size(); ++i) {
    // In the second group images 1 to 6 are half size, while 0 and 7 to 10 have the render size.
    const bool half = i >= 1 && i <= 6;
    EXPECT_EQ(second[i].width, half ? 961u : 1921u) << i;
    EXPECT_EQ(second[i].height, half ? 541u : 1081u) << i;
    EXPECT_EQ(second[i].format, gpu::Format::R16G16B16A16_SFLOAT) << i;
  }
  // The tracer must be given the views in the order the scene holds them; the last of each group
  // is compared to catch a shift.
  ASSERT_EQ(f->rt->pathImagesFirst.size(), 4u);
  ASSERT_EQ(f->rt->pathImagesSecond.size(), 11u);
  EXPECT_EQ(f->rt->pathImagesFirst[3], first[3].view);
  EXPECT_EQ(f->rt->pathImagesSecond[10], second[10].view);
  EXPECT_TRUE(log.Contains("ray tracing: path traced lighting images 1921x1081 (indirect light 961x541)"));
  // Every image is cleared once when made.
  std::size_t clears = 0;
  for (const FakeCommand& c : f->device.submitted) clears += c.op == "ClearColorImage" ? 1 : 0;
  // The two groups make 4 + 11 = 15 images. The count is a lower bound because clears of other
  // images are counted too.
  EXPECT_GE(clears, 15u);
}

TEST_F(PathFrames, AFailureBacksOffForFiveSecondsAtThatSizeOnly) {
  ASSERT_TRUE(f->scene.EnsureTargets({3840, 2160}, {3840, 2160}, false));
  // Exactly one creation fails, so a second attempt would succeed. The refusal checked further
  // down can therefore come just from the waiting time.
  f->device.failImageCreates = 1;
  test::LogCapture log;
  EXPECT_FALSE(f->scene.EnsurePathTargets());
  EXPECT_TRUE(log.Contains("ray tracing: the path traced lighting's images could not be made at 3840x2160"));
  EXPECT_TRUE(f->scene.RayTraced().pathFirst[0].Empty());
  // The clock is in nanoseconds, so this is 4.9 seconds, just short of the five.
  RtFrames::Now() += 4'900'000'000;
  const std::size_t images = f->device.imageDescs.size();
  EXPECT_FALSE(f->scene.EnsurePathTargets());
  // No new image description means that the call returned without trying at all.
  EXPECT_EQ(f->device.imageDescs.size(), images);
  ASSERT_TRUE(f->scene.EnsureTargets({1920, 1080}, {1920, 1080}, false));
  // Another size is tried at once, although the wait for 3840 x 2160 is still running.
  EXPECT_TRUE(f->scene.EnsurePathTargets());
  ASSERT_TRUE(f->scene.EnsureTargets({3840, 2160}, {3840, 2160}, false));
  // 4.9 + 0.2 = 5.1 seconds since the failure, so the first size may be tried again.
  RtFrames::Now() += 200'000'000;
  EXPECT_TRUE(f->scene.EnsurePathTargets());
}

TEST_F(PathFrames, RecordingGridsBarriersAndTimingPoints) {
  f->Prepare({1921, 1081});
  ASSERT_TRUE(f->scene.pathTracing);
  FakeCommandList list(&f->device);
  f->scene.RecordPathLighting(list, f->scene.CameraView());
  // Groups cover 8 x 8 pixels and are rounded up: 1921 / 8 = 240.125 gives 241 and 1081 / 8 =
  // 135.125 gives 136. At half size 961 gives 121 and 541 gives 68. Rounding down would leave the
  // right and bottom edges unlit.
  const std::vector<std::uint64_t> fullGrid{241, 136, 1}, halfGrid{121, 68, 1};
  const auto direct = DispatchesOf(list, Path()[kPathDirect]);
  ASSERT_EQ(direct.size(), 1u);  // no reuse pass by default
  EXPECT_EQ(direct[0].args, fullGrid);
  const auto indirect = DispatchesOf(list, Path()[kPathIndirect]);
  ASSERT_EQ(indirect.size(), 1u);
  EXPECT_EQ(indirect[0].args, halfGrid);
  const auto filter = DispatchesOf(list, Path()[kPathFilter]);
  ASSERT_EQ(filter.size(), 7u);
  for (const auto& d : filter) EXPECT_EQ(d.args, halfGrid);
  const auto layers = DispatchesOf(list, Path()[kPathLayer]);
  ASSERT_EQ(layers.size(), 3u);
  for (const auto& d : layers) EXPECT_EQ(d.args, fullGrid);
  // A barrier after every dispatch.
  for (std::size_t i = 0; i < list.commands.size(); ++i) {
    if (list.commands[i].op != "Dispatch") continue;
    // Keeps the next check from reading past the end when a dispatch is the last command.
    ASSERT_LT(i + 1, list.commands.size());
    EXPECT_EQ(list.commands[i + 1].op, "MemoryBarrier") << i;
  }
  std::vector<std::uint64_t> points;
  for (const auto& t : list.Find("WriteTimestamp")) points.push_back(t.args.at(1));
  EXPECT_EQ(points, (std::vector<std::uint64_t>{25, 26, 27, 28}));
  // Recording itself marks the history as valid. The pushes of this same recording still carry the
  // drop bit, checked below, because it was decided before there was a history.
  EXPECT_TRUE(f->scene.RayTraced().pathHistoryValid);
  // Filter pass indices 0-6 and the history word.
  const auto pushes = PushesOf(list, Path()[kPathFilter]);
  ASSERT_EQ(pushes.size(), 7u);
  for (std::uint32_t k = 0; k < 7; ++k) EXPECT_EQ(Word(pushes[k], 2), k);
  EXPECT_EQ(Word(pushes[0], 3) & 2u, 2u);  // the images were just made
  EXPECT_EQ(FloatWord(pushes[0], 6), 4.0f);  // sigma
}

TEST_F(PathFrames, PushBlocksOfEachPassKind) {
  f->Prepare({1921, 1081});
  FakeCommandList list(&f->device);
  const ViewSetup& view = f->scene.CameraView();
  f->scene.RecordPathLighting(list, view);
  const glm::mat4& matrix = f->scene.RayTraced().previousViewProjection;
  const auto direct = PushesOf(list, Path()[kPathDirect]);
  ASSERT_EQ(direct.size(), 1u);
  const FakeCommand& d = direct[0];
  // The block is 16 words followed by a 4 x 4 matrix at byte 64, which makes 64 + 64 = 128 bytes.
  ASSERT_EQ(d.data.size(), 128u);
  EXPECT_EQ(Word(d, 0), view.viewIndex);
  EXPECT_EQ(Word(d, 1), 1u);  // the lamp
  EXPECT_EQ(Word(d, 3), 0u);
  // The value is 24 at a height of 1080 and scales with the height, so 1081 lines give about
  // 24.02.
  EXPECT_EQ(FloatWord(d, 4), 1081.0f * 24.0f / 1080.0f);
  // Bit 0 is the ping-pong index and the 2 says that the history is to be dropped. The direct pass
  // takes the sum as a float in word 5, while the layer pass takes it as an integer in word 3.
  const std::uint32_t history = f->scene.RayTraced().historyIndex | 2u;
  EXPECT_EQ(FloatWord(d, 5), static_cast<float>(history));
  EXPECT_EQ(FloatWord(d, 6), 0.0f);
  EXPECT_EQ(FloatWord(d, 7), 0.0f);
  EXPECT_EQ(Word(d, 10), 0u);
  EXPECT_EQ(Word(d, 11), 0u);
  EXPECT_EQ(FloatWord(d, 12), 4.0f);
  EXPECT_EQ(FloatWord(d, 13), 1.0f);
  EXPECT_EQ(Word(d, 14), 0u);
  EXPECT_EQ(std::memcmp(d.data.data() + 64, &matrix, 64), 0);

  const FakeCommand n = PushesOf(list, Path()[kPathIndirect]).at(0);
  // Words 4 and 5 carry the default reach of 30 and the default 4 bounces.
  EXPECT_EQ(FloatWord(n, 4), 30.0f);
  EXPECT_EQ(FloatWord(n, 5), 4.0f);
  EXPECT_EQ(FloatWord(n, 6), 2.0f);
  EXPECT_EQ(FloatWord(n, 7), 8.0f);
  EXPECT_EQ(FloatWord(n, 8), 0.0f);
  EXPECT_EQ(Word(n, 9), 0u);
  EXPECT_EQ(std::memcmp(n.data.data() + 64, &matrix, 64), 0);

  const auto layers = PushesOf(list, Path()[kPathLayer]);
  ASSERT_EQ(layers.size(), 3u);
  for (std::uint32_t l = 0; l < 3; ++l) {
    EXPECT_EQ(Word(layers[l], 2), l);
    EXPECT_EQ(Word(layers[l], 3), history);
    EXPECT_EQ(FloatWord(layers[l], 5), 3.0f);
    // The low 24 bits of the frame counter are sent, so the value starts again from zero after
    // 16,777,216 frames.
    EXPECT_EQ(Word(layers[l], 6), static_cast<std::uint32_t>(f->scene.frameCounter & 0xFFFFFFu));
    EXPECT_EQ(FloatWord(layers[l], 8), 0.0f);
    EXPECT_EQ(FloatWord(layers[l], 9), 1.0f);
    EXPECT_EQ(std::memcmp(layers[l].data.data() + 64, &matrix, 64), 0);
  }
}

TEST_F(PathFrames, HistoryIsDroppedForNewImagesAMoveOverThreeMetresOrADroppedFullTierHistory) {
  f->Prepare();
  // Records a whole frame's passes and returns the drop bit of the first filter push. It is not a
  // plain query: each call also changes the history state, so the order of the calls below
  // matters.
  const auto historyBit = [&](const ViewSetup& view) {
    FakeCommandList list(&f->device);
    f->scene.RecordPathLighting(list, view);
    return Word(PushesOf(list, Path()[kPathFilter]).at(0), 3) & 2u;
  };
  EXPECT_EQ(historyBit(f->scene.CameraView()), 2u);  // images just made
  FakeCommandList resolve(&f->device);
  // Without this resolve the Full tier would have no history of its own, and the bit would stay
  // set however little the camera moved.
  f->scene.RecordFullTierLightResolve(resolve, f->scene.CameraView());  // the Full tier's history from here
  struct Case {
    float move;
    std::uint32_t bit;
  } cases[] = {{3.0f, 0u}, {3.01f, 2u}};
  const glm::vec3 start = f->scene.CameraView().eye;
  // Three metres exactly still keep the history; anything over that drops it. Both moves start
  // from the same point. The second lies just 0.01 from the first, so its expected 2 holds only if
  // recording with a moved view does not shift the point that distances are measured from.
  for (const Case& c : cases) {
    ViewSetup view = f->scene.CameraView();
    view.eye = start + glm::vec3(c.move, 0, 0);
    EXPECT_EQ(historyBit(view), c.bit) << c.move;
  }
  // The Full tier's history dropped (its images made again).
  f->scene.DestroyFullTargets();
  ASSERT_TRUE(f->scene.EnsureFullTargets());
  EXPECT_EQ(historyBit(f->scene.CameraView()), 2u);
}

TEST_F(PathFrames, SwitchesChangeThePasses) {
  struct Case {
    const char* what;
    std::function<void(PathSettings&)> set;
    std::size_t direct, indirect, filter;
    std::uint32_t firstFilterIndex;
  } cases[] = {
      {"defaults", [](PathSettings&) {}, 1, 1, 7, 0},
      {"reuse 0.5", [](PathSettings& s) { s.restir = 0.5f; }, 2, 1, 7, 0},
      {"no bounces", [](PathSettings& s) { s.bounces = 0.0f; }, 1, 0, 0, 0},
      {"full filter", [](PathSettings& s) { s.fullFilter = true; }, 1, 1, 0, 3},
  };
  // Reuse adds a second direct dispatch. Zero bounces remove the indirect pass and its filter
  // together. The full filter swaps the seven filter dispatches for the Full tier's own pipeline,
  // so the count on the path filter falls to 0.
  for (const Case& c : cases) {
    PathSettings s;
    c.set(s);
    Make(s);
    f->Prepare();
    FakeCommandList list(&f->device);
    f->scene.RecordPathLighting(list, f->scene.CameraView());
    EXPECT_EQ(DispatchesOf(list, Path()[kPathDirect]).size(), c.direct) << c.what;
    EXPECT_EQ(DispatchesOf(list, Path()[kPathIndirect]).size(), c.indirect) << c.what;
    EXPECT_EQ(DispatchesOf(list, Path()[kPathFilter]).size(), c.filter) << c.what;
    if (s.restir > 0.0f) {
      // The second direct dispatch is told apart by a 1 in word 3, which is 0 in the single pass
      // of the defaults.
      EXPECT_EQ(Word(PushesOf(list, Path()[kPathDirect]).at(1), 3), 1u);
    }
    if (s.fullFilter) {
      const auto pushes = PushesOf(list, f->scene.RayTraced().full[kFullFilter]);
      ASSERT_EQ(pushes.size(), 7u);
      // The Full tier's filter takes indices 3 to 9 for the same seven passes, where the path
      // filter counts from 0 to 6.
      for (std::uint32_t k = 0; k < 7; ++k) EXPECT_EQ(Word(pushes[k], 2), 3 + k);
      EXPECT_EQ(FloatWord(pushes[0], 6), 0.0f);
    }
    std::vector<std::uint64_t> points;
    for (const auto& t : list.Find("WriteTimestamp")) points.push_back(t.args.at(1));
    // All four timing points are written in each case, even when the indirect light between them
    // is skipped.
    EXPECT_EQ(points, (std::vector<std::uint64_t>{25, 26, 27, 28})) << c.what;
  }
}

TEST_F(PathFrames, LayerDiagnosticsPickTheLayers) {
  PathSettings s;
  s.layerDiagnostics = true;
  Make(s);
  f->Prepare();
  for (const auto& [x, runs] : {std::pair{0, 3u}, std::pair{1, 2u}, std::pair{2, 1u}, std::pair{3, 0u}}) {
    // Each step lasts 400 frames. For x = 3 the counter is 1200 + 3200 = 4400, and 4400 / 400 =
    // 11, which is 3 modulo 8. The extra 8 * 400 frames put the counter in the second round, so
    // the wrap is tested as well.
    f->scene.frameCounter = static_cast<std::uint64_t>(400 * x + 8 * 400);  // x modulo 8
    FakeCommandList list(&f->device);
    f->scene.RecordPathLighting(list, f->scene.CameraView());
    EXPECT_EQ(DispatchesOf(list, Path()[kPathLayer]).size(), runs) << x;
    EXPECT_EQ(f->scene.RayTraced().layerDiagnostic, x);
  }
}

TEST_F(PathFrames, TheReferenceAccumulatesWhileTheCameraHoldsStill) {
  PathSettings s;
  s.reference = 1;
  Make(s);
  f->Prepare();
  ASSERT_TRUE(f->scene.ReferenceActive());
  ViewSetup view = f->scene.CameraView();
  // Records one frame and returns word 3 of the reference push: 1 starts the sum over, 0 adds to
  // it. The 99 stands for a missing push and matches neither, so the test fails without reading an
  // empty list. Every call counts as a frame.
  const auto reset = [&](const ViewSetup& v) {
    FakeCommandList list(&f->device);
    f->scene.RecordPathLighting(list, v);
    const auto pushes = PushesOf(list, Path()[kPathReference]);
    EXPECT_EQ(pushes.size(), 1u);
    return pushes.empty() ? 99u : Word(pushes[0], 3);
  };
  EXPECT_EQ(reset(view), 1u);  // nothing stored yet
  EXPECT_EQ(reset(view), 0u);
  // A nudge of 5e-7 in all sixteen elements still counts as holding still, while 2e-6 in a single
  // element below does not. The tolerance therefore applies to each element and lies between the
  // two.
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) view.view[c][r] += 5e-7f;
  }
  EXPECT_EQ(reset(view), 0u);
  // Three recordings so far, none of which started over after the first.
  EXPECT_EQ(f->scene.RayTraced().referenceCount, 3u);
  view.view[3][0] += 2e-6f;
  EXPECT_EQ(reset(view), 1u);
  EXPECT_EQ(f->scene.RayTraced().referenceCount, 1u);

  test::LogCapture log;
  // The frame that started over was number 1, so 127 more bring the count to 128. At 4 samples per
  // frame, 64 frames make 256 samples and 128 make 512.
  for (int i = 1; i < 128; ++i) {
    FakeCommandList list(&f->device);
    f->scene.RecordPathLighting(list, view);
  }
  EXPECT_TRUE(log.Contains("ray tracing: path traced reference: 64 frames, 256 samples per pixel"));
  EXPECT_TRUE(log.Contains("ray tracing: path traced reference: 128 frames, 512 samples per pixel"));
  EXPECT_FALSE(log.Contains("ray tracing: path traced reference: 63 frames"));
}

// Images made again (a resize, an HDR switch) hold their "unset" clear, not
// the sum: the first reference frame on them starts over even though the
// camera has not moved.
TEST_F(PathFrames, TheReferenceStartsOverOnImagesMadeAgainWithTheCameraStill) {
  PathSettings s;
  s.reference = 1;
  Make(s);
  const auto reset = [&]() {
    FakeCommandList list(&f->device);
    f->scene.RecordPathLighting(list, f->scene.CameraView());
    const auto pushes = PushesOf(list, Path()[kPathReference]);
    EXPECT_EQ(pushes.size(), 1u);
    return pushes.empty() ? 99u : Word(pushes[0], 3);
  };
  // The changes are stored as functions and run inside the loop, after a sum has been built up for
  // them to interrupt.
  struct Case {
    const char* what;
    std::function<void()> remake;
  } cases[] = {
      {"a new render size", [&] { f->Prepare({80, 64}); }},
      {"an HDR output switch",
       [&] {
         f->scene.SetHdrOutput(!f->scene.HdrPostChain());
         f->Prepare({64, 64});
       }},
  };
  for (const Case& c : cases) {
    f->Prepare({64, 64});
    ASSERT_TRUE(f->scene.ReferenceActive());
    // The result is left unchecked: this call just makes sure that a sum exists, so the next one
    // must add to it.
    reset();
    EXPECT_EQ(reset(), 0u) << c.what;
    // Remembering the handle proves that the change really replaced the image. A restart on the
    // same image would have another cause.
    const std::uint64_t before = f->scene.RayTraced().pathFirst[2].image;
    c.remake();
    ASSERT_NE(f->scene.RayTraced().pathFirst[2].image, before) << c.what;  // made again
    EXPECT_EQ(reset(), 1u) << c.what;
    EXPECT_EQ(f->scene.RayTraced().referenceCount, 1u) << c.what;
    // The restart lasts one frame; the next one adds to the new sum.
    EXPECT_EQ(reset(), 0u) << c.what;
  }
}

TEST_F(PathFrames, TheLightRemapRewritesTheRecordsAndFlushesTheWholeBuffer) {
  gpu::BufferDesc desc;
  // 1024 bytes are the table's 256 entries of 4 bytes. The test supplies the buffer itself, and
  // before Prepare, because gathering the lights already writes to it.
  desc.size = 1024;
  desc.usage = 0x20;  // storage
  desc.upload = true;
  ASSERT_TRUE(f->device.CreateBuffer(desc, f->rt->lightRemap));
  ASSERT_NE(f->rt->lightRemap.mapped, nullptr);
  SceneLight second = f->lighting.lights[0];
  second.name = "second";
  // The tag makes the second light's word differ from the first one's, so swapped records would be
  // noticed.
  second.tag = kMirrorLightTag;
  f->lighting.lights.push_back(second);
  f->Prepare();
  ASSERT_TRUE(f->scene.pathTracing);
  ASSERT_EQ(f->scene.Lights().lights.size(), 2u);
  // Flushes from Prepare are removed, so that what is found below belongs to the direct call.
  f->device.flushes.clear();
  f->scene.UpdateLightRemap();
  const std::vector<std::uint8_t>& block = f->scene.FrameConstants();
  for (std::size_t i = 0; i < 2; ++i) {
    // Records follow the order of the gathered lights, so the expected values are taken from that
    // list and not from the one the test filled.
    const SceneLight& light = *f->scene.Lights().lights[i];
    std::uint32_t word = 0;
    float factor = 0;
    std::memcpy(&word, block.data() + kLightRecordsOffset + i * kLightRecordBytes + kLightRecordInfo, 4);
    // The factor is the fourth float of its group: three floats of 4 bytes put it 12 bytes in.
    std::memcpy(&factor, block.data() + kLightRecordsOffset + i * kLightRecordBytes + kLightRecordShadowCone + 12, 4);
    EXPECT_EQ(word, PathLightWord(light)) << i;
    EXPECT_EQ(factor, 1.0f) << i;
  }
  ASSERT_FALSE(f->device.flushes.empty());
  // The flush covers all 1024 bytes although just two lights exist, because the unused entries are
  // written too, as -1.
  EXPECT_EQ(f->device.flushes.back(), (std::pair<std::uint64_t, std::uint64_t>{0, 1024}));
  // The gathering ran the remap once already: both lights map to themselves.
  std::int32_t entries[256];
  std::memcpy(entries, f->rt->lightRemap.mapped, sizeof(entries));
  EXPECT_EQ(entries[0], 0);
  EXPECT_EQ(entries[1], 1);
  EXPECT_TRUE(std::all_of(entries + 2, std::end(entries), [](std::int32_t e) { return e == -1; }));
  // The test made this buffer, so it destroys it, and then clears the field so that the tracer
  // does not keep a dead handle.
  f->device.DestroyBuffer(f->rt->lightRemap);
  f->rt->lightRemap = {};
}

TEST_F(PathFrames, AFrameDrawsTheResolvesInOrder) {
  f->Prepare();
  const FakeCommandList list = f->Render();
  ASSERT_TRUE(f->scene.pathTracing);
  std::vector<std::string> labels(list.labels.begin(), list.labels.end());
  // A label that is absent gives the position one past the end, which would pass some of the order
  // checks by being large. The three asserts below rule that out for the path-traced labels first.
  const auto at = [&](const char* label) {
    return std::find(labels.begin(), labels.end(), std::string(label)) - labels.begin();
  };
  const auto n = static_cast<std::ptrdiff_t>(labels.size());
  ASSERT_LT(at("path traced indirect light"), n);
  ASSERT_LT(at("path traced layers"), n);
  ASSERT_LT(at("path traced direct light"), n);
  EXPECT_LT(at("path traced direct light"), at("path traced indirect light"));
  EXPECT_LT(at("path traced indirect light"), at("luminance"));
  EXPECT_LT(at("luminance"), at("path traced layers"));
  EXPECT_LT(at("path traced layers"), at("compose and forward"));
  // Resolve B for the direct and indirect light, A then B for the layers,
  // then the layer view inside the compose pass.
  std::vector<std::uint64_t> binds;
  // Other pipelines are bound in between, so just the three of interest are kept, in recording
  // order.
  for (const auto& b : list.Find("BindPipeline")) {
    const std::uint64_t p = b.args.at(1);
    if (p == Path()[kPathResolveA] || p == Path()[kPathResolveB] || p == Path()[kPathLayerOut]) binds.push_back(p);
  }
  EXPECT_EQ(binds, (std::vector<std::uint64_t>{Path()[kPathResolveB], Path()[kPathResolveB], Path()[kPathResolveA],
                                               Path()[kPathResolveB], Path()[kPathLayerOut]}));
  // Modes and values: B carries direct (0, value 4 while the ping-pong word
  // was 0), indirect (1) and the layers' second draw (3); A the layers' first
  // (2, the ping-pong word, 1 once the Full tier's resolve flipped it).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> b, a;
  for (const FakeCommand& c : PushesOf(list, Path()[kPathResolveB])) b.emplace_back(Word(c, 2), Word(c, 3));
  for (const FakeCommand& c : PushesOf(list, Path()[kPathResolveA])) a.emplace_back(Word(c, 2), Word(c, 3));
  EXPECT_EQ(b, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 4}, {1, 0}, {3, 0}}));
  EXPECT_EQ(a, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 1}}));
  const glm::mat4 identity(1.0f);
  for (const FakeCommand& c : PushesOf(list, Path()[kPathResolveB])) {
    // The resolves use words 2 and 3 alone; the rest of the first half must be zero, and the
    // matrix at byte 64 is the identity instead of the previous view's.
    for (std::size_t i = 4; i < 16; ++i) EXPECT_EQ(Word(c, i), 0u) << i;
    EXPECT_EQ(std::memcmp(c.data.data() + 64, &identity, 64), 0);
  }
  EXPECT_TRUE(f->device.misuse.empty());
}

// Each resolve draws into the Diffuse and Specular targets: they move to
// colour attachment before its pass and back to shader-read after it, even
// though the resolve also readies some forty path-traced and Full tier
// images, more than one TransitionImages call takes.
TEST_F(PathFrames, TheResolvesMoveTheirTargetsToAttachmentAndBack) {
  f->Prepare();
  const FakeCommandList list = f->Render();
  ASSERT_TRUE(f->scene.pathTracing);
  // No single call may exceed the limit, so a longer list has to be split. The checks below show
  // that the two targets are not lost in the splitting.
  for (std::size_t n : list.transitionSpans) EXPECT_LE(n, gpu::kMaxTransitionBarriers);
  const std::uint64_t diffuse = f->scene.Target(TargetId::Diffuse).image;
  const std::uint64_t specular = f->scene.Target(TargetId::Specular).image;
  ASSERT_NE(diffuse, 0u);
  ASSERT_NE(specular, 0u);
  for (const char* label : {"path traced direct light", "path traced indirect light", "path traced layers"}) {
    // The target transitions of the label's commands, before and after its pass.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> before, after;
    // The commands do not carry the label's text here; it is in a separate list. The nth
    // BeginLabel belongs to the nth text, so the index has to advance at every BeginLabel,
    // including nested ones and those outside the section looked for.
    std::size_t labelIndex = 0;
    int depth = 0;
    bool inside = false, passBegun = false, passEnded = false;
    for (const FakeCommand& c : list.commands) {
      if (c.op == "BeginLabel") {
        if (!inside && std::string(list.labels[labelIndex]) == label) {
          inside = true;
          depth = 0;
        }
        ++labelIndex;
        if (inside) ++depth;
        continue;
      }
      if (!inside) continue;
      // Nested labels raise the depth, so an inner EndLabel brings it from 2 back to 1 and the
      // scan goes on. It stops at the EndLabel that closes the section itself.
      if (c.op == "EndLabel" && --depth == 0) break;
      if (c.op == "BeginPass") passBegun = true;
      if (c.op == "EndRendering" && passBegun) passEnded = true;
      if (c.op != "Transition" || (c.args[0] != diffuse && c.args[0] != specular)) continue;
      // A move between the pass's begin and its end goes into neither list, so one recorded there
      // would show up as missing below.
      if (!passBegun) before.emplace_back(c.args[0], c.args[2]);
      if (passEnded) after.emplace_back(c.args[0], c.args[2]);
    }
    ASSERT_TRUE(passEnded) << label;
    using Moves = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // Comparing whole lists also rules out a repeated move: each target changes layout exactly
    // once before the pass and once after it, Diffuse first.
    EXPECT_EQ(before, (Moves{{diffuse, kImageLayoutColorAttachment}, {specular, kImageLayoutColorAttachment}}))
        << label;
    EXPECT_EQ(after, (Moves{{diffuse, kImageLayoutShaderRead}, {specular, kImageLayoutShaderRead}})) << label;
  }
}

TEST_F(PathFrames, NoBouncesNoIndirectResolve) {
  PathSettings s;
  s.bounces = 0.0f;
  Make(s);
  f->Prepare();
  const FakeCommandList list = f->Render();
  ASSERT_TRUE(f->scene.pathTracing);
  std::vector<std::string> labels(list.labels.begin(), list.labels.end());
  // Without bounces the indirect resolve disappears, but the layers still draw once. The checks on
  // the two pipelines show that the work is skipped from its first bind, not just its dispatches.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "path traced indirect light"), 0);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "path traced layers"), 1);
  EXPECT_EQ(f->Binds(list, Path()[kPathIndirect]), 0u);
  EXPECT_EQ(f->Binds(list, Path()[kPathFilter]), 0u);
}

}  // namespace
}  // namespace hv

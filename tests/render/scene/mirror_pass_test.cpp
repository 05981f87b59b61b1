// Mirror capture and mirror drawing: the switch bits of the draw flags, the
// flashlight's glare, the temporal history's reuse, and on the fake device
// the capture, the glass left out of its own view and the slot images.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/scene/fake_frames.h"
#include "render/scene/mirror_pass.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using test::FakeCommandList;

TEST(MirrorPass, SwitchBitsOfTheDrawFlags) {
  struct Case {
    const char* dirt;
    const char* raw;
    const char* linear;
    std::uint32_t bits;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 0},
      {"0", nullptr, nullptr, kMirrorDirt},
      {"3", nullptr, nullptr, kMirrorDirt | kMirrorDirtStrong},
      {"-1", nullptr, nullptr, 0},
      {"abc", nullptr, nullptr, 0},
      {"", nullptr, nullptr, 0},
      {nullptr, "", nullptr, kMirrorRawReflection},
      {nullptr, nullptr, "0", kMirrorLinearDirt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MirrorSwitchBits(ReadMirrorSwitches(c.dirt, c.raw, c.linear)), c.bits)
        << (c.dirt ? c.dirt : "(unset)");
  }
}

TEST(MirrorPass, BeamHitsTheGlassPlaneOrTheOriginWhenParallel) {
  // Glass at z = -3 facing the camera (third axis +z).
  const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, -3));
  EXPECT_EQ(MirrorBeamHit(world, glm::vec3(1, 2, 0), glm::vec3(0, 0, -1)), glm::vec3(1, 2, -3));
  const glm::vec3 slanted = MirrorBeamHit(world, glm::vec3(0, 0, 0), glm::vec3(0, 1, -1));
  EXPECT_NEAR(slanted.y, 3.0f, 1e-5f);
  EXPECT_NEAR(slanted.z, -3.0f, 1e-5f);
  EXPECT_EQ(MirrorBeamHit(world, glm::vec3(5, 5, 5), glm::vec3(1, 0, 0)), glm::vec3(0.0f));
}

TEST(MirrorPass, FlashlightGlareIsTheOnlyLightOfTheGlass) {
  const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -3));
  const glm::vec3 lo(-0.5f, -0.5f, 0.0f), hi(0.5f, 0.5f, 0.0f);
  SceneLight point;
  point.position = {0, 0, 0};
  point.direction = {0, 0, -1};
  SurfaceLighting record;
  EXPECT_EQ(MirrorFlashlightGlare(world, lo, hi, point, 4, record), 0xFFFF04u);
  EXPECT_EQ(record.lightWeights, 1023u);

  SceneLight spot = point;
  spot.spot = 1;
  spot.coneCosine = 0.9f;
  spot.coneScale = 10.0f;
  EXPECT_EQ(MirrorFlashlightGlare(world, lo, hi, spot, 0, record), 0xFFFF00u);
  EXPECT_EQ(record.lightWeights, 1023u);  // straight at the glass: c = 1
  // Aimed past the glass: the hit is clamped to its edge, off the beam.
  spot.direction = glm::normalize(glm::vec3(2, 0, -3));
  MirrorFlashlightGlare(world, lo, hi, spot, 0, record);
  const float c = glm::dot(spot.direction, glm::normalize(glm::vec3(0.5f, 0, -3)));
  const float t = std::clamp((c - 0.9f) * 10.0f, 0.0f, 1.0f);
  EXPECT_EQ(record.lightWeights, static_cast<std::uint32_t>(std::lround(std::pow(t, 2.7182817f) * 1023.0f)));
  EXPECT_LT(record.lightWeights, 1023u);
}

TEST(MirrorPass, HistoryIsUsableOnlyForTheSameMirrorAndSize) {
  MirrorHistory h;
  h.valid = true;
  h.size = 128;
  h.position = {1, 2, 3};
  EXPECT_TRUE(MirrorHistoryUsable(h, true, 128, {1.0005f, 2, 3}));
  EXPECT_FALSE(MirrorHistoryUsable(h, true, 128, {1.002f, 2, 3}));  // moved: restart
  EXPECT_FALSE(MirrorHistoryUsable(h, true, 512, {1, 2, 3}));
  EXPECT_FALSE(MirrorHistoryUsable(h, false, 128, {1, 2, 3}));
  h.valid = false;
  EXPECT_FALSE(MirrorHistoryUsable(h, true, 128, {1, 2, 3}));
}

// A glass (pass 3, kind 3) in front of the camera and another forward
// surface (pass 2, kind 2) beside it.
struct MirrorFrame : test::FakeFrames {
  MirrorFrame() {
    lighting.mirrorCapture = 1;
    camera.fieldOfView = 1.5f;
    glass.name = "/Assets/glass.fmdl";
    glass.boundsMin = {-0.5f, -0.5f, 0.0f};
    glass.boundsMax = {0.5f, 0.5f, 0.0f};
    SubMesh s;
    s.firstIndex = 300;
    s.indexCount = 6;
    s.pass = 3;
    s.kind = 3;
    glass.submeshes.push_back(s);
    shelf.name = "/Assets/shelf.fmdl";
    shelf.boundsMin = glm::vec3(-0.2f);
    shelf.boundsMax = glm::vec3(0.2f);
    s.firstIndex = 600;
    s.pass = 2;
    s.kind = 2;
    shelf.submeshes.push_back(s);
    DrawItem g;
    g.mesh = &glass;
    g.world = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -3));
    DrawItem other;
    other.mesh = &shelf;
    other.world = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0, -1.5f));
    items = {g, other};
    SceneMirror m;
    m.mesh = &glass;
    m.world = g.world;
    lighting.mirrors.push_back(m);
  }
  GpuMesh glass;
  GpuMesh shelf;
};

// The draw word of each forward draw of the commands in [from, to), with
// its submesh's first index.
std::vector<std::pair<std::uint64_t, std::uint32_t>> ForwardDraws(const FakeCommandList& list, std::size_t from,
                                                                  std::size_t to) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
  std::uint32_t word = 0;
  for (std::size_t i = from; i < to && i < list.commands.size(); ++i) {
    const auto& c = list.commands[i];
    if (c.op == "PushConstants" && c.data.size() >= 76) std::memcpy(&word, c.data.data() + 72, 4);
    if (c.op == "DrawIndexed" && (c.args.at(2) == 300 || c.args.at(2) == 600)) out.emplace_back(c.args.at(2), word);
  }
  return out;
}

// The command index of the n-th BeginLabel whose text is `text`.
std::size_t LabelAt(const FakeCommandList& list, const std::string& text) {
  std::size_t label = 0;
  for (std::size_t i = 0; i < list.commands.size(); ++i) {
    if (list.commands[i].op != "BeginLabel") continue;
    if (text == list.labels.at(label)) return i;
    ++label;
  }
  return list.commands.size();
}

TEST(MirrorRecording, CaptureLeavesItsGlassOutAndTheMainViewShowsIt) {
  test::LogCapture log;
  MirrorFrame f;
  ASSERT_TRUE(f.ok);
  const FakeCommandList list = f.Render();
  ASSERT_TRUE(f.scene.Mirror().CapturedThisFrame());
  const std::size_t capture = LabelAt(list, "mirror");
  const std::size_t main = LabelAt(list, "gbuffer");
  ASSERT_LT(capture, main);
  // In the capture only the other surface; in the main view both, the
  // glass with bit 0 (shows the capture) and bit 7 (main view).
  const auto captured = ForwardDraws(list, capture, main);
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].first, 600u);
  EXPECT_EQ(captured[0].second & kMirrorMainView, 0u);
  const auto shown = ForwardDraws(list, main, list.commands.size());
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& [first, word] : shown) {
    EXPECT_NE(word & kMirrorMainView, 0u) << first;
    EXPECT_EQ((word & kMirrorShowsCapture) != 0, first == 300) << first;
  }
  // The main view's surfaces are composited from the mirror layer.
  std::size_t composites = 0;
  for (const auto& c : list.Find("BindPipeline")) {
    composites += c.args.at(1) == f.scene.PipelineHandle(SceneRenderer::kVfxComposite) ? 1 : 0;
  }
  EXPECT_EQ(composites, 1u);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

TEST(MirrorRecording, SwitchingSlotsKeepsEachSlotsLastCapture) {
  MirrorFrame f;
  ASSERT_TRUE(f.ok);
  f.Render();  // slot 0 captured
  ASSERT_EQ(f.scene.Mirror().Record(0).valid, 1);
  const std::uint64_t mirror = f.scene.Target(TargetId::Mirror).image;
  const std::uint64_t small = f.scene.Target(TargetId::MirrorCacheSmall).image;
  const std::uint64_t large = f.scene.Target(TargetId::MirrorCacheLarge).image;
  const auto copiesBeforeCapture = [&](const FakeCommandList& list) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    const std::size_t end = LabelAt(list, "mirror");
    for (std::size_t i = 0; i < end; ++i) {
      if (list.commands[i].op == "CopyImage") out.emplace_back(list.commands[i].args[0], list.commands[i].args[2]);
    }
    return out;
  };
  using C = std::pair<std::uint64_t, std::uint64_t>;
  f.lighting.secondMirror = 1;
  FakeCommandList list = f.Render();
  // Slot 0's capture is stored; slot 1's record, chosen for this frame's
  // capture, brings its image along (the capture then draws over it).
  EXPECT_THAT(copiesBeforeCapture(list), ::testing::ElementsAre(C{mirror, small}, C{large, mirror}));
  EXPECT_EQ(f.scene.MirrorSlot(), 1u);
  ASSERT_EQ(f.scene.Mirror().Record(1).valid, 1);
  f.lighting.secondMirror = 0;
  list = f.Render();
  EXPECT_THAT(copiesBeforeCapture(list), ::testing::ElementsAre(C{mirror, large}, C{small, mirror}));
  // The same slot again copies nothing.
  list = f.Render();
  EXPECT_THAT(copiesBeforeCapture(list), ::testing::IsEmpty());
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

TEST(MirrorPass, TraceSwitches) {
  struct Case {
    const char* trace;
    const char* probe;
    bool on, every, probed;
  };
  const Case cases[] = {{nullptr, "1", false, false, false}, {"", nullptr, true, false, false},
                        {"every", "2", true, true, true},    {"1", "0", true, false, false},
                        {"1", "x", true, false, false},      {"Every", "-1", true, false, true}};
  for (const Case& c : cases) {
    const MirrorTraceSwitches s = ReadMirrorTraceSwitches(c.trace, c.probe);
    EXPECT_EQ(s.trace, c.on);
    EXPECT_EQ(s.every, c.every);
    EXPECT_EQ(s.probe, c.probed);
  }
}

TEST(MirrorPass, ProbeMeasuresTheTopLeftSquare) {
  // 4 x 2 bytes-per-channel image: the square of 2 holds 0, 255, 51, 0.
  std::vector<std::uint8_t> rgba(4 * 2 * 4, 0);
  rgba[(0 * 4 + 1) * 4 + 2] = 255;  // (1, 0) blue
  rgba[(1 * 4 + 0) * 4 + 0] = 51;   // (0, 1) red
  rgba[(0 * 4 + 3) * 4 + 1] = 255;  // (3, 0): outside the square
  MirrorProbeMeasure m = MeasureMirrorSquare(rgba.data(), rgba.size(), 4, 4, 2);
  EXPECT_NEAR(m.mean, (1.0 + 0.2) / 4.0, 1e-6);
  EXPECT_FLOAT_EQ(m.peak, 1.0f);
  EXPECT_EQ(m.lit, 2u);
  // Half floats; a square larger than the data reads the rest as 0.
  std::vector<std::uint8_t> half(2 * 2 * 8, 0);
  const std::uint16_t two = 0x4000;
  std::memcpy(half.data() + 8 + 2, &two, 2);
  m = MeasureMirrorSquare(half.data(), half.size(), 2, 8, 3);
  EXPECT_FLOAT_EQ(m.peak, 2.0f);
  EXPECT_EQ(m.lit, 1u);
  EXPECT_NEAR(m.mean, 2.0 / 9.0, 1e-6);
}

TEST(MirrorRecording, ProbeBuffersThatGrowAreRetiredNotDestroyed) {
  test::LogCapture log;
  MirrorFrame f;
  ASSERT_TRUE(f.ok);
  f.Render();
  ASSERT_TRUE(f.scene.Mirror().CapturedThisFrame());
  FakeCommandList cmd(&f.device);
  f.scene.TraceMirrorCapture(cmd, true);
  EXPECT_EQ(cmd.Find("CopyImageToBuffer").size(), 3u);
  EXPECT_EQ(log.LinesStartingWith("mirror trace: capture albedo ").size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("mirror trace: capture view ").size(), 1u);
  // Larger targets: the three buffers grow; the old ones stay alive while
  // a frame in flight may still copy into them.
  ASSERT_TRUE(f.scene.EnsureTargets({640, 360}, {640, 360}, false));
  const std::size_t afterTargets = f.device.LiveObjects();
  FakeCommandList again(&f.device);
  f.scene.TraceMirrorCapture(again, true);
  EXPECT_EQ(f.device.LiveObjects(), afterTargets + 3);
}

}  // namespace
}  // namespace hv

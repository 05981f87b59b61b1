// The mirror view choice: which mirror, from where, at what size, and the
// kept capture of a slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/scene/frame_constants.h"
#include "render/scene/mirror_view.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

// The camera sits at the origin looking down -z, and the glass is a unit square whose normal is
// +z. Mirrors point to this struct's glass and Inputs returns pointers to its lighting and
// frustum, so a Fixture must stay in place and outlive them.
struct Fixture {
  GpuMesh glass;
  SceneLighting lighting;
  Frustum frustum;
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(kFrameConstantsBytes, 0);
  Fixture() {
    glass.boundsMin = {-0.5f, -0.5f, 0.0f};
    glass.boundsMax = {0.5f, 0.5f, 0.0f};
    BuildFrustum(CameraProjection(1.5707964f, 1.0f, 0.1f), frustum);
    lighting.mirrorCapture = 1;
  }
  void AddMirror(glm::vec3 at) {
    SceneMirror m;
    m.mesh = &glass;
    m.world = glm::translate(glm::mat4(1.0f), at);
    lighting.mirrors.push_back(m);
  }
  MirrorFrameInputs Inputs(std::uint32_t w = 1280, std::uint32_t h = 720) {
    MirrorFrameInputs in;
    in.lighting = &lighting;
    in.cameraFrustum = &frustum;
    in.renderWidth = w;
    in.renderHeight = h;
    return in;
  }
};

TEST(MirrorView, NearestMirrorAndLimits) {
  struct Case {
    const char* what;
    std::vector<glm::vec3> mirrors;
    bool capture;
    float chosenX;
  };
  // The nearest mirror is listed second, so order alone can't win. In the tie both lie sqrt(10),
  // about 3.16 m, away, and x = 1 shows that the first was kept.
  const Case cases[] = {
      {"nearest", {{0.5f, 0, -5}, {0, 0, -3}}, true, 0.0f},
      {"tie: the earlier", {{1, 0, -3}, {-1, 0, -3}}, true, 1.0f},
      {"beyond 12 m", {{0, 0, -12.5f}}, false, 0.0f},
      {"within 12 m", {{0, 0, -11.5f}}, true, 0.0f},
      {"behind the camera", {{0, 0, 5}}, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    for (const glm::vec3& at : c.mirrors) f.AddMirror(at);
    MirrorCapture out;
    EXPECT_EQ(ChooseMirrorCapture(f.lighting, glm::vec3(0.0f), f.frustum, 1280, 720, out), c.capture);
    if (c.capture) {
      EXPECT_EQ(out.world[3].x, c.chosenX);
    }
  }
  // Camera in the mirror's plane: facing 0.
  Fixture edge;
  SceneMirror m;
  m.mesh = &edge.glass;
  // A quarter turn about y swings the normal from +z to x, so the offset to the camera, (0, 0, 3),
  // has practically no component along it.
  m.world = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -3)), 1.5707964f, glm::vec3(0, 1, 0));
  edge.lighting.mirrors.push_back(m);
  MirrorCapture out;
  EXPECT_FALSE(ChooseMirrorCapture(edge.lighting, glm::vec3(0.0f), edge.frustum, 1280, 720, out));
}

TEST(MirrorView, EyeNearAndSizeBySlot) {
  struct Case {
    std::uint8_t slot;
    std::uint32_t w, h;
    float distance;
    std::uint32_t size;
  };
  // The eye is the camera's mirror image, its distance behind the glass capped by slot: 3 m
  // becomes 0.5 in slot 0 but fits under 5.5 in slot 1. The size is 128 or 512 by slot, cut to the
  // shorter render side when that is smaller: 100 by 90 gives 90.
  const Case cases[] = {
      {0, 1280, 720, 0.5f, 128},
      {1, 1280, 720, 3.0f, 512},  // within 5.5 m: the reflected eye stays at 3 m
      {0, 100, 90, 0.5f, 90},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.lighting.secondMirror = c.slot;
    f.AddMirror({0, 0, -3});
    // Index 0 counts as taken, so the capture gets view 1 and Gather raises the count to 2.
    std::uint32_t views = 1;
    MirrorViews mirrors;
    mirrors.Gather(f.Inputs(c.w, c.h), f.block, views);
    ASSERT_TRUE(mirrors.CapturedThisFrame());
    EXPECT_EQ(views, 2u);
    const MirrorCapture& rec = mirrors.Record(c.slot);
    EXPECT_NEAR(rec.distance, c.distance, 1e-5f);
    EXPECT_NEAR(glm::length(rec.eye - glm::vec3(0, 0, -3)), c.distance, 1e-5f);
    EXPECT_LT(rec.eye.z, -3.0f);  // reflected behind the glass
    EXPECT_EQ(rec.size, c.size);
    // The near distance equals the eye's distance to the glass, so whatever stands behind the
    // mirror, between eye and glass, is cut away.
    EXPECT_EQ(rec.projection[3][2], rec.distance);
    EXPECT_EQ(ReadViewVec4(f.block, 1, kViewRecordProjectionScale).z, rec.distance);
    const float s = static_cast<float>(c.size);
    EXPECT_EQ(ReadViewVec4(f.block, 1, kViewRecordExtent), glm::vec4(s, s, 1 / s, 1 / s));
    glm::vec4 globals;
    std::memcpy(&globals, f.block.data() + 230528, sizeof globals);
    EXPECT_EQ(globals, glm::vec4(1, s, 0, 0));
    EXPECT_EQ(mirrors.Setup().viewMask, 2);
    EXPECT_EQ(mirrors.Captured().size(), 1u);
  }
}

TEST(MirrorView, TraceLines) {
  // The trace's summary and its kept-capture line are process-wide: a frame
  // of one mirror before this test's two makes the summary due, and the
  // kept line is said on this test's first run in the process only.
  static int runs = 0;
  // The static counter outlives the test body, so a repeated run in one process knows that the
  // kept line was already spent.
  const bool firstRun = runs++ == 0;
  {
    Fixture one;
    one.AddMirror({0, 0, -3});
    MirrorFrameInputs in = one.Inputs();
    in.trace = true;
    std::uint32_t views = 1;
    MirrorViews mirrors;
    mirrors.Gather(in, one.block, views);
  }
  test::LogCapture log;
  Fixture f;
  f.AddMirror({0, 0, -3});
  f.AddMirror({0, 0, -20});
  MirrorFrameInputs in = f.Inputs();
  in.trace = true;
  std::uint32_t views = 1;
  MirrorViews mirrors;
  mirrors.Gather(in, f.block, views);
  // Gather advances the count, so each simulated frame sets it back to 1; otherwise the capture
  // would land on view 2 and its line would differ.
  views = 1;
  mirrors.Gather(in, f.block, views);  // same pair: no second summary line
  f.lighting.mirrors[0].world[3] = glm::vec4(0, 0, -13, 1);  // too far: keeps the capture
  views = 1;
  mirrors.Gather(in, f.block, views);
  views = 1;
  mirrors.Gather(in, f.block, views);
  auto lines = log.LinesStartingWith("mirror trace:");
  const std::string kept = "mirror trace: no capture, the mirror keeps the last one (view 1 size 128)";
  if (!firstRun) {
    // Said once per process, so not again; the rest is as on the first run.
    ASSERT_EQ(std::count(lines.begin(), lines.end(), kept), 0);
    // Seven is 3 + 2 + 1 + 1: summary, candidate and capture, then candidate and capture, then one
    // candidate for each of the two far frames. The mirror at -20 adds no line. The size is
    // asserted first because the insert at index 6 needs at least six entries.
    ASSERT_EQ(lines.size(), 7u);
    lines.insert(lines.begin() + 6, kept);
  }
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "mirror trace: capture wanted 1 mirrors 2 toggles.mirrors true cam (0.000 0.000 0.000)");
  // The radius is half the diagonal of the unit square, sqrt(0.5) = 0.707; facing is the camera's
  // offset along the normal, 3.
  EXPECT_EQ(lines[1],
            "mirror trace: candidate at (0.000 0.000 -3.000) normal (0.000 0.000 1.000) distance 3.000 radius 0.707 "
            "facing 3.0000 in_planes true capture true");
  // The corner value is the eye's distance to a corner of the glass: sqrt(0.25 + 0.25 + 0.25) =
  // 0.866.
  EXPECT_EQ(lines[2], "mirror trace: capture on view 1 eye (0.000 0.000 -3.500) distance 0.500 corner 0.866 size 128");
  EXPECT_EQ(lines[3], lines[1]);
  EXPECT_EQ(lines[4], lines[2]);
  EXPECT_EQ(lines[5].rfind("mirror trace: candidate at (0.000 0.000 -13.000)", 0), 0u) << lines[5];
  EXPECT_NE(lines[5].find("capture false"), std::string::npos);
  // Once per process, however often the capture is kept.
  EXPECT_EQ(lines[6], kept);
  EXPECT_EQ(lines[7], lines[5]);
}

TEST(MirrorView, SlotOneLimitsTheEyeTo5Point5) {
  Fixture f;
  f.lighting.secondMirror = 1;
  // 8 m is within the 12 m capture limit but past the slot's eye limit, so the mirror is still
  // captured, with the eye pulled in to 5.5.
  f.AddMirror({0, 0, -8});
  std::uint32_t views = 1;
  MirrorViews mirrors;
  mirrors.Gather(f.Inputs(), f.block, views);
  ASSERT_TRUE(mirrors.CapturedThisFrame());
  EXPECT_NEAR(mirrors.Record(1).distance, 5.5f, 1e-5f);
}

TEST(MirrorView, GlassIsHiddenFromTheMirror) {
  Fixture f;
  f.AddMirror({0, 0, -3});
  GatheredDraw glassDraw;
  glassDraw.mesh = &f.glass;
  glassDraw.world = f.lighting.mirrors[0].world;
  GatheredDraw moved = glassDraw;
  // Same mesh, shifted by a millimetre: a surface counts as the mirror only if its transform
  // matches too.
  moved.world[3].x += 0.001f;
  std::vector<GatheredDraw> draws = {glassDraw, moved};
  HideMirrorSurfaces(draws, f.lighting);
  EXPECT_EQ(draws[0].hideMask, 2);
  EXPECT_EQ(draws[1].hideMask, 0);
  f.lighting.mirrorCapture = 0;
  // Cleared by hand so that the 2 from the first call can't pass for the second call's result.
  draws[0].hideMask = 0;
  HideMirrorSurfaces(draws, f.lighting);
  EXPECT_EQ(draws[0].hideMask, 0);
}

TEST(MirrorView, KeepsTheLastCapture) {
  Fixture f;
  f.AddMirror({0, 0, -3});
  MirrorViews mirrors;
  std::uint32_t views = 1;
  mirrors.Gather(f.Inputs(), f.block, views);
  ASSERT_TRUE(mirrors.CapturedThisFrame());
  // Saved before the block is zeroed, so the later match proves that Gather wrote the kept view
  // again rather than finding old bytes.
  const glm::mat4 vp = ReadViewMatrix(f.block, 1, kViewRecordViewProjection);

  // Next frame: the camera turned away from the mirror (not captured); the
  // record of the slot is written again, without jitter.
  std::fill(f.block.begin(), f.block.end(), 0);
  f.lighting.mirrorCapture = 0;
  // A different count than at capture time: the kept view goes to the next free index, 3, not back
  // to 1.
  views = 3;
  MirrorFrameInputs in = f.Inputs();
  in.temporal = true;
  in.upscalerPixelJitter = {0.5f, 0.5f};
  mirrors.Gather(in, f.block, views);
  EXPECT_FALSE(mirrors.CapturedThisFrame());
  EXPECT_TRUE(mirrors.KeptLastCapture());
  EXPECT_EQ(views, 4u);
  EXPECT_EQ(ReadViewMatrix(f.block, 3, kViewRecordViewProjection), vp);
  EXPECT_EQ(ReadViewVec4(f.block, 3, kViewRecordJitter), glm::vec4(0.0f));
  EXPECT_EQ(ReadViewVec4(f.block, 3, kViewRecordProjectionScale).z, 0.5f);

  // Views full: nothing is kept.
  views = kMaxViews;
  mirrors.Gather(f.Inputs(), f.block, views);
  EXPECT_FALSE(mirrors.KeptLastCapture());
  EXPECT_EQ(views, kMaxViews);

  // The switch off: neither.
  views = 1;
  MirrorFrameInputs off = f.Inputs();
  off.mirrorsToggle = false;
  mirrors.Gather(off, f.block, views);
  EXPECT_FALSE(mirrors.KeptLastCapture());
  EXPECT_EQ(views, 1u);
}

TEST(MirrorView, TemporalJitter) {
  Fixture f;
  f.AddMirror({0, 0, -3});
  MirrorViews mirrors;
  std::uint32_t views = 1;
  MirrorFrameInputs in = f.Inputs();
  in.temporal = true;
  in.upscalerPixelJitter = {0.5f, -0.25f};
  in.mainDither = {3, 1, -1, 1};
  mirrors.Gather(in, f.block, views);
  // Pixel jitter becomes 2 * jitter / size: 2 * 0.5 / 128 = 1/128 and 2 * -0.25 / 128 = -0.5/128.
  EXPECT_EQ(ReadViewVec4(f.block, 1, kViewRecordJitter), glm::vec4(1.0f / 128, -0.5f / 128, 0, 0));
  EXPECT_EQ(ReadViewVec4(f.block, 1, kViewRecordDither), in.mainDither);
  EXPECT_EQ(mirrors.Record(0).projection[2][0], 0.0f);  // the record keeps the unjittered projection
  in.temporal = false;
  // The assignment inside the argument resets the count, so this frame writes view 1 again.
  mirrors.Gather(in, f.block, views = 1);
  EXPECT_EQ(ReadViewVec4(f.block, 1, kViewRecordJitter), glm::vec4(0.0f));
}

}  // namespace
}  // namespace hv

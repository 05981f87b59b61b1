// Lens flares: loading and caching, the visibility state, the per-view
// evaluation (edges, fades, ghosts, distance scaling, rotation, the quad's
// fields and the group), the view terms, the precision reductions and the
// settings, and the runtime's per-tick and per-view steps that drive them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "display/scoped_env.h"
#include "effect_fixture.h"
#include "render/effects/effect_runtime.h"
#include "render/effects/lens_flare_eval.h"
#include "render/effects/lens_flare_settings.h"
#include "support/common/log_capture.h"
#include "support/effect/lens_flare_writer.h"

namespace hv::vfx {
namespace {

using test::FileStore;
using hv::test::FlareDesc;
using hv::test::FlareShapeDesc;

constexpr const char* kPath = "/Assets/qorv/effect/vfx_data/lensflare/fx_test.vfxlf";

// The settings as they are before any graphics settings apply.
void ResetFlareSettings() {
  SetFlareEnhanced(false);
  SetFlareStyle(0);
  SetFlareGhostScale(0.0f);
  SetFlareIntensity(1.0f, 1.0f);
  SetFlareUnquantised(false);
}

// A view at the origin looking down -z whose projection maps a point
// (x, y, -d) to ndc (x / d, y / d) with clip w = d.
EffectView TestView() {
  EffectView v;
  glm::mat4 m(0.0f);
  m[0][0] = 1.0f;
  m[1][1] = -1.0f;
  m[3][2] = 1.0f;
  m[2][3] = -1.0f;
  v.viewProjection = m;
  v.aspect = 1.0f;
  return v;
}

struct FlareRig {
  FileStore files;
  EffectRuntime rt;
  LensFlareDef ref;
  FlareState state;
  EffectView view = TestView();
  RenderList list;

  explicit FlareRig(const FlareDesc& desc = {}) {
    ResetFlareSettings();
    files.files[kPath] = hv::test::WriteLensFlareFile(desc);
    rt.fileReader = files.Reader();
    ref.name = "fx_test";
    state.visible = true;
  }
  // The flare point at ndc (x, y), `d` in front of the view.
  void At(float x, float y, float d = 10.0f) { ref.offsets = glm::vec4(x * d, y * d, -d, 0.0f); }
  void Evaluate(const glm::mat4& transform = glm::mat4(1.0f), const EffectRuntime::TextureLookup& textures = {}) {
    EvaluateLensFlare(rt, transform, ref, state, view, textures, list);
  }
};

FlareShapeDesc Shape(float alpha = 1.0f) {
  FlareShapeDesc s;
  s.baseColor = {1.0f, 1.0f, 1.0f, alpha};
  return s;
}

TEST(LensFlareLoad, PathCacheAndFailures) {
  FileStore files;
  files.files[kPath] = hv::test::WriteLensFlareFile({});
  files.files["/Assets/qorv/effect/vfx_data/lensflare/empty.vfxlf"] = hv::test::WriteLensFlareFile(FlareDesc{.shapes = {}});
  EffectRuntime rt;
  EXPECT_EQ(rt.LoadLensFlare("fx_test"), nullptr);  // no reader
  rt.fileReader = files.Reader();
  hv::test::LogCapture log;
  const LensFlareData* flare = rt.LoadLensFlare("fx_test");
  ASSERT_NE(flare, nullptr);
  EXPECT_EQ(flare->name, "fx_test");
  EXPECT_EQ(flare->shapes.size(), 1u);
  EXPECT_EQ(rt.LoadLensFlare("fx_test"), flare);
  EXPECT_EQ(files.calls[kPath], 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rt.LoadLensFlare("gone"), nullptr);
    EXPECT_EQ(rt.LoadLensFlare("empty"), nullptr);
  }
  EXPECT_EQ(log.Lines("warn"),
            (std::vector<std::string>{
                "vfx: lens flare /Assets/qorv/effect/vfx_data/lensflare/gone.vfxlf not found",
                "vfx: lens flare /Assets/qorv/effect/vfx_data/lensflare/empty.vfxlf has no shapes"}));
  EXPECT_EQ(files.calls["/Assets/qorv/effect/vfx_data/lensflare/gone.vfxlf"], 1);
  rt.ClearCaches();
  EXPECT_NE(rt.LoadLensFlare("fx_test"), nullptr);
  EXPECT_EQ(files.calls[kPath], 2);
}

// Each evaluated flare leaves its screen position, depth and strongest
// alpha in the list's flare records, with an entry that names it.
TEST(LensFlareList, AnEvaluatedFlareLeavesItsRecordAndEntry) {
  FlareRig rig(FlareDesc{.shapes = {Shape(0.25f), Shape(0.75f)}});
  rig.At(0.5f, 0.25f, 4.0f);
  rig.Evaluate();
  ASSERT_EQ(rig.list.flares.records.size(), 1u);
  const LensFlareRecord& r = rig.list.flares.records[0];
  EXPECT_FLOAT_EQ(r.x, 0.75f);
  EXPECT_FLOAT_EQ(r.y, 0.375f) << "y runs down the screen";
  EXPECT_FLOAT_EQ(r.depth, 4.0f);
  EXPECT_FLOAT_EQ(r.alpha, 0.75f);
  ASSERT_EQ(rig.list.flares.entries.size(), 1u);
  EXPECT_EQ(rig.list.flares.entries[0].kind, 1);
  EXPECT_EQ(rig.list.flares.entries[0].index, 0u);
  EXPECT_TRUE(rig.list.flares.entries[0].visible);
  // A flare behind the view draws nothing and leaves no record.
  rig.At(0.0f, 0.0f, -4.0f);
  rig.Evaluate();
  EXPECT_EQ(rig.list.flares.records.size(), 1u);
}

TEST(LensFlareState, CutsTestsAndHiding) {
  struct Case {
    const char* what;
    bool strict;         // the file's test flag
    glm::vec3 position;  // the flare point; the view looks down -z
    float cone;          // degrees
    bool visible;
    float toNextTest;
  };
  const Case cases[] = {
      {"in front, plain", false, {0, 0, -5}, 360.0f, true, 0.2f},
      {"in front, tested", true, {0, 0, -5}, 360.0f, true, 0.13333334f},
      {"at the view (depth 0)", false, {0, 0, 0}, 360.0f, true, 0.2f},
      {"behind", false, {0, 0, 5}, 360.0f, false, 0.2f},
      // The cone opens around local +z, towards the view: a cone of 0 has no inside.
      {"outside the cone, plain", false, {0, 0, -5}, 0.0f, true, 0.2f},
      {"outside the cone, tested", true, {0, 0, -5}, 0.0f, false, 0.13333334f},
  };
  for (const Case& c : cases) {
    FlareRig rig(FlareDesc{.needCollisionCheck = c.strict});
    rig.ref.offsets = glm::vec4(c.position, 0.0f);
    rig.ref.param430D5D92 = c.cone;
    EffectInstance inst;
    FlareState s;
    s.sinceHidden = 3.0f;
    UpdateFlareState(rig.rt, inst, rig.ref, s, 1.0f / 60.0f, rig.view, true);
    EXPECT_EQ(s.visible, c.visible) << c.what;
    EXPECT_EQ(s.sinceHidden, 100.0f) << c.what;
    EXPECT_EQ(s.sinceShown, 100.0f) << c.what;
    EXPECT_FLOAT_EQ(s.toNextTest, c.toNextTest) << c.what;
  }
}

TEST(LensFlareState, BehindHidesAtOnceConeAtTheNextTestAndShowingWaitsForATest) {
  constexpr float kDt = 1.0f / 60.0f;
  for (const bool strict : {false, true}) {
    FlareRig rig(FlareDesc{.needCollisionCheck = strict});
    EffectInstance inst;
    FlareState s;
    rig.ref.offsets = glm::vec4(0, 0, -5, 0);
    UpdateFlareState(rig.rt, inst, rig.ref, s, kDt, rig.view, true);
    ASSERT_TRUE(s.visible);
    UpdateFlareState(rig.rt, inst, rig.ref, s, kDt, rig.view, false);
    EXPECT_FLOAT_EQ(s.sinceShown, 100.0f + kDt);

    // Behind the view: hidden in the same tick.
    rig.ref.offsets = glm::vec4(0, 0, 5, 0);
    UpdateFlareState(rig.rt, inst, rig.ref, s, kDt, rig.view, false);
    EXPECT_FALSE(s.visible);
    EXPECT_FLOAT_EQ(s.sinceHidden, kDt);

    // In front again: shown at the next test, not before.
    rig.ref.offsets = glm::vec4(0, 0, -5, 0);
    s.toNextTest = 0.05f;
    UpdateFlareState(rig.rt, inst, rig.ref, s, kDt, rig.view, false);
    EXPECT_FALSE(s.visible);
    for (int i = 0; i < 3 && !s.visible; ++i) UpdateFlareState(rig.rt, inst, rig.ref, s, kDt, rig.view, false);
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.sinceShown, 0.0f);
    EXPECT_FLOAT_EQ(s.toNextTest, strict ? 0.13333334f : 0.2f);

    // Leaving the cone: hidden at the next test, and only with the test flag.
    rig.ref.param430D5D92 = 0.0f;
    UpdateFlareState(rig.rt, inst, rig.ref, s, kDt, rig.view, false);
    EXPECT_TRUE(s.visible) << strict;
    s.toNextTest = 0.0f;
    UpdateFlareState(rig.rt, inst, rig.ref, s, kDt, rig.view, false);
    EXPECT_EQ(s.visible, !strict) << strict;
  }
}

TEST(LensFlareEval, ScreenEdgeFade) {
  struct Case {
    float x;
    bool drawn;
    float alpha;
  };
  const Case cases[] = {{0.0f, true, 1.0f}, {1.0f, true, 1.0f}, {-1.0f, true, 1.0f},
                        {1.04f, true, 0.5f}, {1.08f, false, 0.0f}, {1.2f, false, 0.0f}};
  for (const Case& c : cases) {
    FlareRig rig;
    rig.At(c.x, 0.0f);
    rig.Evaluate();
    ASSERT_EQ(rig.list.quads.size(), c.drawn ? 1u : 0u) << c.x;
    if (c.drawn) { EXPECT_NEAR(rig.list.quads[0].colour.a, c.alpha, 1e-4) << c.x; }
  }
  // Vertically too.
  FlareRig rig;
  rig.At(0.0f, -1.04f);
  rig.Evaluate();
  ASSERT_EQ(rig.list.quads.size(), 1u);
  EXPECT_NEAR(rig.list.quads[0].colour.a, 0.5f, 1e-4);
}

TEST(LensFlareEval, NothingBehindOutsideTheConeOrWithoutIntensity) {
  {
    FlareRig rig;
    rig.ref.offsets = glm::vec4(0, 0, 5, 0);
    rig.Evaluate();
    EXPECT_TRUE(rig.list.quads.empty());
  }
  {
    FlareRig rig;
    rig.At(0.0f, 0.0f);
    rig.ref.param430D5D92 = 0.0f;
    rig.Evaluate();
    EXPECT_TRUE(rig.list.quads.empty());
  }
  {
    FlareRig rig;
    rig.At(0.0f, 0.0f);
    SetFlareIntensity(0.0f, 1.0f);
    rig.Evaluate();
    EXPECT_TRUE(rig.list.quads.empty());
    EXPECT_TRUE(rig.list.groups.empty());
  }
  {
    FlareRig rig;  // a lens flare that does not load
    rig.ref.name = "gone";
    rig.At(0.0f, 0.0f);
    rig.Evaluate();
    EXPECT_TRUE(rig.list.quads.empty());
  }
}

TEST(LensFlareEval, LightPositionOnAndOffScreen) {
  FlareRig rig;
  rig.At(0.5f, -0.5f);
  rig.Evaluate();
  ASSERT_EQ(rig.list.quads.size(), 1u);
  const Quad& on = rig.list.quads[0];
  EXPECT_FLOAT_EQ(on.softFactor, QuantizeUnorm8(0.75f));
  EXPECT_FLOAT_EQ(on.fadeNear, QuantizeUnorm8(0.75f));
  EXPECT_FLOAT_EQ(on.materialF, 0.75f);
  EXPECT_FLOAT_EQ(on.materialG, 0.75f);

  // Off screen the light's uv is clamped (and quantised); the unclamped one rides along.
  rig.list = {};
  rig.At(1.04f, 1.04f);
  rig.Evaluate();
  ASSERT_EQ(rig.list.quads.size(), 1u);
  const Quad& off = rig.list.quads[0];
  EXPECT_FLOAT_EQ(off.softFactor, 253.0f / 255.0f);
  EXPECT_FLOAT_EQ(off.fadeNear, 1.0f / 255.0f);
  EXPECT_NEAR(off.materialF, 1.02f, 1e-6);
  EXPECT_NEAR(off.materialG, -0.02f, 1e-6);
}

TEST(LensFlareEval, ShieldFadeOutAndBackIn) {
  FlareDesc desc;
  desc.shapes[0].fadeOutTime = 0.2f;
  desc.shapes[0].fadeInTime = 0.2f;
  FlareRig rig(desc);
  rig.At(0.0f, 0.0f);
  const auto alpha = [&](bool visible, float hidden, float shown) {
    rig.list = {};
    rig.state = FlareState{visible, hidden, shown, 0.0f};
    rig.Evaluate();
    return rig.list.quads.empty() ? -1.0f : rig.list.quads[0].colour.a;
  };
  EXPECT_NEAR(alpha(false, 0.05f, 100.0f), 0.75f, 1e-5);  // fading out
  EXPECT_NEAR(alpha(false, 0.15f, 100.0f), 0.25f, 1e-5);
  EXPECT_EQ(alpha(false, 0.2f, 100.0f), -1.0f);  // faded out: not drawn
  // Shown again after 0.1 s of hiding (level 0.5): in from 0.5, not from 0.
  EXPECT_NEAR(alpha(true, 0.1f, 0.0f), 0.5f, 1e-5);
  EXPECT_NEAR(alpha(true, 0.1f, 0.1f), 0.75f, 1e-5);
  EXPECT_NEAR(alpha(true, 0.1f, 0.2f), 1.0f, 1e-5);
  EXPECT_NEAR(alpha(true, 100.0f, 100.0f), 1.0f, 1e-5);
}

TEST(LensFlareEval, Ghosts) {
  FlareDesc desc;
  FlareShapeDesc ghost = Shape(0.8f);
  ghost.offsetType = 2;
  ghost.offsetScale = -0.5f;
  ghost.width = 2.0f;
  ghost.baseColor = {0.4f, 0.4f, 0.4f, 0.8f};
  FlareShapeDesc narrow = ghost;  // a negative scale but narrower: no ghost
  narrow.width = 1.5f;
  desc.shapes = {ghost, narrow};
  struct Case {
    bool enhanced;
    float ghostScale;
    std::size_t quads;
    float ghostAlpha;
    float ghostRed;
  };
  // The enhanced look without style 1 stays quantised as well: 0.4 gives 6/15 red.
  const float red = 6.0f / 15.0f;
  const Case cases[] = {
      {false, 0.0f, 1, 0.0f, 0.0f},
      {false, -1.0f, 1, 0.0f, 0.0f},
      {false, 0.5f, 2, 0.8f * 0.5f, red},
      {true, 0.5f, 2, 0.8f, red * 0.5f * 2.0f},
  };
  for (const Case& c : cases) {
    FlareRig rig(desc);
    SetFlareEnhanced(c.enhanced);
    SetFlareGhostScale(c.ghostScale);
    SetFlareIntensity(2.0f, 3.0f);
    rig.At(0.4f, 0.2f);
    rig.Evaluate();
    ASSERT_EQ(rig.list.quads.size(), c.quads) << c.enhanced << " " << c.ghostScale;
    const Quad& last = rig.list.quads.back();  // the narrow shape
    EXPECT_FLOAT_EQ(last.materialE.y, 0.0f);
    EXPECT_FLOAT_EQ(last.materialD, 2.0f);
    if (c.quads == 2) {
      const Quad& g = rig.list.quads[0];
      EXPECT_NEAR(g.colour.a, c.ghostAlpha, 1e-5);
      EXPECT_NEAR(g.colour.r, c.ghostRed, 1e-5);
      EXPECT_FLOAT_EQ(g.materialE.y, 1.0f);
      EXPECT_FLOAT_EQ(g.materialD, 6.0f);  // intensity x ghost intensity
      // At -0.5 x ndc: centred on (-0.2, -0.1) in NDC units.
      const glm::vec2 centre = (glm::vec2(g.corners[0]) + glm::vec2(g.corners[3])) * 0.5f;
      EXPECT_NEAR(centre.x, -0.2f, 1e-5);
      EXPECT_NEAR(centre.y, 0.1f, 1e-5);  // y flips into the target's rows
    }
  }
  {
    // HV_FLARE_GHOSTS is read once per process: here its absence leaves the setting in force.
    FlareRig rig(desc);
    SetFlareGhostScale(0.25f);
    rig.At(0.4f, 0.2f);
    rig.Evaluate();
    ASSERT_EQ(rig.list.quads.size(), 2u);
    EXPECT_NEAR(rig.list.quads[0].colour.a, 0.8f * 0.25f, 1e-5);
  }
}

TEST(LensFlareEval, DistanceScaling) {
  struct Case {
    const char* what;
    std::uint32_t mode;
    bool shapeLimit;
    float base;        // the reference's base distance
    float refLimit;    // the reference's limit distance
    float shapeLimitD; // the shape's limit distance
    float d;           // distance of the flare
    float size;        // expected factor on the half extents
    float alpha;       // expected alpha (0: not drawn)
  };
  const Case cases[] = {
      {"1: view terms' size", 1, false, 5, 100, 100, 10, 0.5f, 1},
      {"1: base / d", 1, true, 4, 100, 100, 10, 0.4f, 1},
      {"2: distance fade", 2, false, 5, 15, 100, 10, 1, 0.25f},
      {"2: limit, nearer than base", 2, true, 20, 100, 8, 10, 1, 0},
      {"2: limit, nearer than base and limit", 2, true, 20, 100, 30, 10, 1, 1},
      {"2: limit, between", 2, true, 5, 100, 20, 10, 1, 4.0f / 9.0f},
      {"2: limit past the distance", 2, true, 5, 100, 8, 10, 1, 0},
      {"2: base = limit, within", 2, true, 5, 100, 5, 5, 1, 1},
      {"2: base = limit, beyond", 2, true, 5, 100, 5, 10, 1, 0},
      {"3: base at least limit", 3, false, 30, 20, 100, 10, 2, 1},
      {"3: band, reference limit", 3, false, 5, 15, 100, 10, 0.25f, 1},
      {"3: band, shape limit", 3, true, 5, 100, 20, 10, 0.5f * (10.0f / 15.0f), 1},
      {"3: beyond the limit", 3, false, 5, 8, 100, 10, 0, 1},
      {"0: nothing", 0, true, 5, 100, 100, 10, 1, 1},
  };
  for (const Case& c : cases) {
    FlareDesc desc;
    desc.shapes[0].distanceScaling = c.mode;
    desc.shapes[0].limitDistance = c.shapeLimitD;
    FlareRig rig(desc);
    rig.ref.baseDistance = c.base;
    rig.ref.limitDistance = c.refLimit;
    rig.ref.param32CA14EC = c.shapeLimit ? 1 : 0;
    rig.At(0.0f, 0.0f, c.d);
    rig.Evaluate();
    if (c.alpha == 0.0f) {
      EXPECT_TRUE(rig.list.quads.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(rig.list.quads.size(), 1u) << c.what;
    const Quad& q = rig.list.quads[0];
    EXPECT_NEAR(q.colour.a, c.alpha, 1e-5) << c.what;
    // Width 1 at the centre: corner 3 lies at 2 x 0.25 x size x (cos, sin)(pi / 4).
    EXPECT_NEAR(q.corners[3].x, 0.5f * c.size * std::cos(0.7853982f), 1e-5) << c.what;
  }
}

TEST(LensFlareEval, RotationCornersAndQuadFields) {
  FlareDesc desc;
  desc.exposureBlend = 0.5f;
  FlareShapeDesc s;
  s.width = 2.0f;
  s.height = 1.0f;
  s.offsetType = 0;
  s.baseOffsetX = 0.3f;
  s.baseOffsetY = 0.4f;
  s.baseColor = {1.0f, 1.0f, 1.0f, 0.5f};
  desc.shapes = {s};
  for (const std::uint32_t rotate : {0u, 1u, 2u}) {
    desc.shapes[0].rotateType = rotate;
    FlareRig rig(desc);
    rig.view.aspect = 2.0f;
    rig.ref.paramF856246F = 0.0f;  // at least 0.001 in the quad
    rig.At(0.0f, 0.0f, 8.0f);
    rig.Evaluate(glm::mat4(1.0f), [](const std::string& name) { return name.empty() ? 0u : 7u; });
    ASSERT_EQ(rig.list.quads.size(), 1u);
    const Quad& q = rig.list.quads[0];
    const float r = rotate == 2 ? std::atan2(0.4f, 0.3f) : rotate == 1 ? -std::atan2(0.4f, 0.3f) : 0.0f;
    const glm::vec2 centre(0.5f + 0.15f, 0.5f - 0.2f);
    const glm::vec2 half(0.25f * 2.0f, 2.0f * 0.25f * 1.0f);
    const float phi[4] = {-2.3561945f, -0.7853982f, 2.3561945f, 0.7853982f};
    for (int k = 0; k < 4; ++k) {
      const glm::vec2 want = 2.0f * (centre + glm::vec2(std::cos(r + phi[k]), std::sin(r + phi[k])) * half) - 1.0f;
      EXPECT_NEAR(q.corners[k].x, want.x, 1e-5) << rotate << " " << k;
      EXPECT_NEAR(q.corners[k].y, want.y, 1e-5) << rotate << " " << k;
      EXPECT_EQ(q.corners[k].z, 0.0f);
      EXPECT_EQ(q.corners[k].w, 1.0f);
    }
    if (rotate != 0) continue;
    // The fields by byte offset.
    std::uint8_t bytes[sizeof(Quad)];
    std::memcpy(bytes, &q, sizeof bytes);
    const auto f32 = [&](std::size_t at) {
      float v;
      std::memcpy(&v, bytes + at, 4);
      return v;
    };
    const auto u32 = [&](std::size_t at) {
      std::uint32_t v;
      std::memcpy(&v, bytes + at, 4);
      return v;
    };
    const float uvs[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(f32(64 + 4 * k), uvs[k]) << k;
    EXPECT_FLOAT_EQ(f32(96), 1.0f);  // (1, 1, 1) quantised: (1, 1, 0.9333)
    EXPECT_NEAR(f32(104), 0.93333f, 1e-4);
    EXPECT_FLOAT_EQ(f32(108), 0.5f);
    EXPECT_FLOAT_EQ(f32(120), 8.0f);  // w
    EXPECT_FLOAT_EQ(f32(124), 0.001f);
    EXPECT_GT(f32(128), 0.0f);  // temperature red, from 5500 K at 10 lux
    EXPECT_GT(f32(132), f32(128));
    EXPECT_FLOAT_EQ(f32(136), 0.5f);
    EXPECT_FLOAT_EQ(f32(140), 1.0f);
    EXPECT_FLOAT_EQ(f32(144), 0.0f);
    EXPECT_FLOAT_EQ(f32(148), 0.0f);
    EXPECT_EQ(u32(160), 7u);
    EXPECT_EQ(u32(164), 0x40u);
    EXPECT_EQ(u32(168), 0xFFFFFFFFu);
    EXPECT_EQ(u32(172), 0u);
    for (std::size_t at = 176; at < sizeof(Quad); ++at) EXPECT_EQ(bytes[at], 0) << at;

    ASSERT_EQ(rig.list.groups.size(), 1u);
    const QuadGroup& g = rig.list.groups[0];
    EXPECT_EQ(g.space, kSpaceFlare);
    EXPECT_EQ(g.blendMode, 1);
    EXPECT_EQ(g.firstQuad, 0u);
    EXPECT_EQ(g.quadCount, 1u);
    EXPECT_EQ(g.depth, 0.0f);
    EXPECT_EQ(g.priority, 0);
  }
}

TEST(LensFlareEval, FlareModesAndColourPrecision) {
  struct Case {
    const char* what;
    bool enhanced;
    int style;
    bool unquantisedSwitch;
    bool hdrView;
    std::uint32_t mode;  // of the plain shape
    float blue;          // of colour (1, 1, 1)
  };
  const Case cases[] = {
      {"original", false, 0, false, false, 0, 0.93333f},
      {"original, HDR view", false, 0, false, true, 0, 1.0f},
      {"original, unquantised switch", false, 0, true, false, 1, 1.0f},
      {"enhanced, style 1", true, 1, false, false, 1, 1.0f},
      {"enhanced, style 0 ignores the switch", true, 0, true, false, 0, 0.93333f},
  };
  for (const Case& c : cases) {
    FlareRig rig;
    SetFlareEnhanced(c.enhanced);
    SetFlareStyle(c.style);
    SetFlareUnquantised(c.unquantisedSwitch);
    rig.view.hdrOutput = c.hdrView;
    rig.At(0.0f, 0.0f, 10.003f);
    rig.Evaluate();
    ASSERT_EQ(rig.list.quads.size(), 1u) << c.what;
    const Quad& q = rig.list.quads[0];
    EXPECT_EQ(q.unlitRedGreen, c.mode) << c.what;
    EXPECT_NEAR(q.colour.b, c.blue, 1e-4) << c.what;
    EXPECT_FLOAT_EQ(q.materialE.x, c.mode == 1 ? 0.025f : 0.0f) << c.what;
    // w keeps half precision unless unquantised.
    EXPECT_EQ(q.fadeFar, c.mode == 1 ? 10.003f : 10.0f) << c.what;
  }
}

TEST(LensFlareEval, LogLine) {
  FlareRig rig;
  hv::test::ScopedEnv env;
  env.Set("HV_FLARE_LOG", "1");
  // The switch is read once per process, so this test only checks the line
  // when it is the first to ask (as it is when run alone).
  hv::test::LogCapture log;
  rig.At(0.5f, 0.25f);
  rig.Evaluate();
  const auto lines = log.LinesStartingWith("flare: ");
  if (!lines.empty()) {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("flare:  fx_flare_test light (5.00 2.50 -10.00) d 11.46 ndc (0.500 0.250) w 10.00 "
                             "on_screen true cone 0.94 fade 0.87 visible true shape pos (0.500 0.250) size (1.00 "
                             "1.00) alpha 1.000",
                             0),
              0u)
        << lines[0];
  }
}

TEST(FlareViewTerms, Cases) {
  EffectView view;
  view.position = glm::vec3(0.0f);
  view.forward = glm::vec3(0.0f, 0.0f, -1.0f);
  LensFlareDef ref;
  FlareViewTerms t;

  // At the view position.
  FlareView(t, glm::mat4(1.0f), ref, view);
  EXPECT_FLOAT_EQ(t.distance, 0.001f);
  EXPECT_EQ(t.distanceFade, 0.0f);
  EXPECT_EQ(t.sizeScale, 0.0f);
  EXPECT_EQ(t.depth, 0.0f);
  // The direction falls back to -F = +z, the local axis: c = 1.
  EXPECT_FLOAT_EQ(t.coneFade, 1.0f);

  // Base = limit = 5.
  ref.baseDistance = 5.0f;
  ref.limitDistance = 5.0f;
  ref.offsets = glm::vec4(0, 0, -4, 0);
  EXPECT_FLOAT_EQ(FlareView(t, glm::mat4(1.0f), ref, view).distanceFade, 1.0f);
  EXPECT_FLOAT_EQ(t.sizeScale, 1.25f);
  EXPECT_FLOAT_EQ(t.depth, 4.0f);
  ref.offsets = glm::vec4(0, 0, -6, 0);
  EXPECT_EQ(FlareView(t, glm::mat4(1.0f), ref, view).distanceFade, 0.0f);

  // A cone of 0 fades to nothing, even on its axis; 360 gives (c + 1) / 2.
  ref.param430D5D92 = 0.0f;
  EXPECT_EQ(FlareView(t, glm::mat4(1.0f), ref, view).coneFade, 0.0f);
  ref.param430D5D92 = 360.0f;
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 1.0f, glm::vec3(0, 1, 0));
  ref.offsets = glm::vec4(0, 0, 0, 0);
  view.position = glm::vec3(0, 0, 6);
  FlareView(t, turned, ref, view);
  EXPECT_NEAR(t.coneFade, (std::cos(1.0f) + 1.0f) * 0.5f, 1e-5);
  // The offsets are in the instance's frame.
  ref.offsets = glm::vec4(0, 0, 1, 0);
  FlareView(t, glm::translate(glm::mat4(1.0f), glm::vec3(2, 0, 0)), ref, view);
  EXPECT_EQ(t.position, glm::vec3(2, 0, 1));
}

TEST(FlarePrecision, TruncateAndQuantize) {
  EXPECT_EQ(TruncateToHalfPrecision(1e-5f), 0.0f);
  EXPECT_FALSE(std::signbit(TruncateToHalfPrecision(1e-5f)));
  EXPECT_EQ(TruncateToHalfPrecision(-1e-5f), 0.0f);
  EXPECT_TRUE(std::signbit(TruncateToHalfPrecision(-1e-5f)));
  EXPECT_EQ(TruncateToHalfPrecision(200000.0f), 131008.0f);
  EXPECT_EQ(TruncateToHalfPrecision(-200000.0f), -131008.0f);
  EXPECT_EQ(TruncateToHalfPrecision(1.0009765625f), 1.0009765625f);
  EXPECT_EQ(TruncateToHalfPrecision(1.0004f), 1.0f);
  EXPECT_EQ(TruncateToHalfPrecision(std::ldexp(1.0f, -15)), std::ldexp(1.0f, -15));

  glm::vec3 out;
  QuantizeFlareColour(out, glm::vec3(1.0f));
  EXPECT_FLOAT_EQ(out.r, 1.0f);
  EXPECT_FLOAT_EQ(out.g, 1.0f);
  EXPECT_NEAR(out.b, 0.9333f, 1e-4);
  QuantizeFlareColour(out, glm::vec3(0.5f));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], 0.4667f, 1e-4) << i;
}

TEST(FlareSettingsTest, ValuesBeforeAnySettingAndTheUnquantisedRule) {
  // Each ctest case runs in a process of its own: nothing has set them yet.
  const FlareSettings before = LoadFlareSettings();
  EXPECT_FALSE(before.enhanced);
  EXPECT_EQ(before.style, 0);
  EXPECT_EQ(before.ghostScale, 0.0f);
  EXPECT_EQ(before.intensity, 1.0f);
  EXPECT_EQ(before.ghostIntensity, 1.0f);
  EXPECT_FALSE(before.unquantisedSwitch);

  struct Case {
    bool enhanced;
    int style;
    bool unquantisedSwitch;
    bool want;
  };
  const Case cases[] = {{false, 0, false, false}, {false, 1, false, false}, {false, 0, true, true},
                        {true, 1, false, true},   {true, 0, true, false},   {true, 2, true, false}};
  for (const Case& c : cases) {
    SetFlareEnhanced(c.enhanced);
    SetFlareStyle(c.style);
    SetFlareUnquantised(c.unquantisedSwitch);
    EXPECT_EQ(LoadFlareSettings().Unquantised(), c.want) << c.enhanced << c.style << c.unquantisedSwitch;
  }
  ResetFlareSettings();
}

// An effect with one lens-flare reference and no shapes.
std::vector<std::uint8_t> FlareEffect() {
  test::VfxWriter w;
  const auto graph = test::AddGraph(w);
  const auto node = w.AddNode("QuonLensFlareProgramEffectNode");
  w.String(node, "lensFlareName", "fx_test").Vector(node, "offsets", {0, 0, -10, 0});
  w.Connect(node, graph, 0);
  return w.Build();
}

TEST(LensFlareRuntime, TickStatesViewQuadsAndStoppedInstances) {
  ResetFlareSettings();
  FileStore files;
  files.files["fx/flare"] = FlareEffect();
  files.files[kPath] = hv::test::WriteLensFlareFile({});
  EffectRuntime rt;
  rt.fileReader = files.Reader();
  const InstanceKey key{1, 0};
  ASSERT_TRUE(rt.CreateInstance(key, "fx/flare", glm::mat4(1.0f), 0));
  ASSERT_EQ(rt.FindInstance(key)->flares.size(), 1u);
  EXPECT_FALSE(rt.FindInstance(key)->flares[0].visible);

  const EffectView view = TestView();
  rt.Update(1.0f / 60.0f, view);  // the first tick is a cut
  const FlareState& s = rt.FindInstance(key)->flares[0];
  EXPECT_TRUE(s.visible);
  EXPECT_FLOAT_EQ(s.toNextTest, 0.2f);

  RenderList list;
  std::vector<LightOut> lights;
  rt.PrepareInstances(view, [](const std::string&) { return 3u; }, {}, {}, list, lights, 1.0f);
  ASSERT_EQ(list.quads.size(), 1u);
  EXPECT_EQ(list.quads[0].texture, 3u);
  ASSERT_EQ(list.groups.size(), 1u);
  EXPECT_EQ(list.groups[0].space, kSpaceFlare);
  EXPECT_NE(rt.currentDef, nullptr);

  std::vector<std::string> textures;
  rt.PreloadTextures("fx/flare", [&](const std::string& name) { textures.push_back(name); }, {});
  EXPECT_EQ(textures, std::vector<std::string>{"/Assets/qorv/effect/vfx_pic/fx_flare_test"});

  // A stopped instance draws no flare, while its state still ticks.
  rt.StopInstance(key);
  list = {};
  rt.PrepareInstances(view, {}, {}, {}, list, lights, 1.0f);
  EXPECT_TRUE(list.quads.empty());
  EXPECT_TRUE(list.groups.empty());
}

TEST(LensFlareRuntime, TheSyntheticGamesFlareDrawsAheadOfItsEffect) {
  ResetFlareSettings();
  FileStore files;
  for (const hv::test::SyntheticFlareFile& f : hv::test::SyntheticFlareFiles("tex/label")) files.files[f.path] = f.bytes;
  EffectRuntime rt;
  rt.fileReader = files.Reader();
  ASSERT_TRUE(rt.CreateInstance({7, 0}, hv::test::kSyntheticFlareEffect, glm::mat4(1.0f), 0));
  const EffectView view = TestView();
  rt.Update(1.0f / 60.0f, view);
  RenderList list;
  std::vector<LightOut> lights;
  std::vector<std::string> asked;
  rt.PrepareInstances(view, [&](const std::string& name) { asked.push_back(name); return 1u; }, {}, {}, list, lights,
                      1.0f);
  ASSERT_EQ(list.quads.size(), 1u);
  EXPECT_EQ(asked, std::vector<std::string>{"tex/label"});
  // At the screen centre, half a unit wide.
  EXPECT_NEAR(list.quads[0].corners[3].x, 0.25f * std::cos(0.7853982f), 1e-5);
}

}  // namespace
}  // namespace hv::vfx

// The frame's decisions that need no GPU: the output constants, the
// ray-tracing flags, the ghost date's baseline and the VR trace's sampling.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/scene/frame_flags.h"

namespace hv {
namespace {

using ::testing::ElementsAre;

// Each case checks just the first of the returned vectors; the reflection values in the second are
// checked after the loop. In the table, y is peak over paper white once both are limited: 800 /
// 100 gives 8 for HDR.
TEST(OutputConstants, PeakWhiteBrightnessAndReflections) {
  struct Case {
    const char* name;
    OutputConstantInputs in;
    glm::vec4 first;
  };
  OutputConstantInputs sdr;
  // The expected z stays 1 here in spite of this reach, while the HDR case below turns a reach of
  // 5 into 3.
  sdr.reach = 2.0f;  // only HDR uses it
  OutputConstantInputs hdr;
  hdr.hdr = true;
  hdr.peakNits = 800.0f;
  hdr.paperWhiteNits = 100.0f;
  hdr.reach = 5.0f;
  OutputConstantInputs enhanced;
  enhanced.enhanced = true;
  // With the peak raised to 400, the white of 500 comes down to 400 as well, so the expected ratio
  // is 400 / 400 = 1.
  enhanced.peakNits = 100.0f;        // raised to 400
  enhanced.paperWhiteNits = 500.0f;  // the smaller of white and peak
  OutputConstantInputs broken;
  // A NaN peak must not reach the result: the expected ratio uses 1000 in its place, and 1000 / 80
  // = 12.5.
  broken.peakNits = std::numeric_limits<float>::quiet_NaN();
  broken.paperWhiteNits = 10.0f;  // raised to 80
  const Case cases[] = {
      {"sdr", sdr, {0.0f, 1000.0f / 200.0f, 1.0f, 0.0f}},
      {"hdr", hdr, {1.0f, 8.0f, 3.0f, 0.0f}},
      {"enhanced", enhanced, {0.0f, 1.0f, 1.0f, 0.0f}},
      {"non-finite peak", broken, {0.0f, 1000.0f / 80.0f, 1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const auto out = OutputConstants(c.in);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[0][i], c.first[i]) << c.name << " " << i;
  }
  OutputConstantInputs glass = hdr;
  glass.glassReflectionHdr = true;
  // Reflection strengths are given in percent and come out as factors: 150 becomes 1.5, with no
  // cap at 1, and 40 becomes 0.4. The softness of 0 must stay 0 and not turn into a default.
  glass.floorReflection = 150;
  glass.glassReflection = 40;
  glass.reflectionSoftness = 0;
  const auto out = OutputConstants(glass);
  EXPECT_FLOAT_EQ(out[1].x, 1.5f);
  EXPECT_FLOAT_EQ(out[1].y, 1.0f);
  EXPECT_FLOAT_EQ(out[1].z, 0.4f);
  EXPECT_FLOAT_EQ(out[1].w, 0.0f);
  glass.hdr = false;  // the glass flag needs HDR
  EXPECT_FLOAT_EQ(OutputConstants(glass)[1].y, 0.0f);
}

// The starting point for the flag tests: options, pipelines and targets of the ray-traced features
// are set, so a test can take one thing away and see what falls with it. Path tracing is left out
// of the options although its resources are there, because it would replace the full tier. The
// shadow, probe and local reflection switches keep their defaults, which the tests rely on being
// on.
RtFrameInputs AllThere() {
  RtFrameInputs in;
  in.ready = true;
  in.options.shadows = in.options.reflections = in.options.contactShadows = in.options.ambientOcclusion = true;
  in.options.full = in.options.fullShadows = in.options.bounceLight = in.options.glossyReflections = true;
  in.reflectionResources = in.contactPipeline = in.aoReady = in.fullLightPipeline = true;
  in.pathResources = in.fullTargets = in.pathTargets = true;
  return in;
}

TEST(RtFrameFlags, EachFeatureNeedsItsOptionSwitchAndResources) {
  RtFrameInputs none = AllThere();
  // Without ready, the options and resources count for nothing and the result equals a
  // default-made set of flags.
  none.ready = false;
  EXPECT_EQ(DecideRtFrameFlags(none), RtFrameFlags{});

  const RtFrameFlags all = DecideRtFrameFlags(AllThere());
  EXPECT_TRUE(all.shadows && all.reflections && all.ambientOcclusion && all.AnyFull());
  EXPECT_FALSE(all.contactShadows);  // every light's traced shadow replaces the contact shadows
  EXPECT_FALSE(all.pathTracing);

  RtFrameInputs noShadows = AllThere();
  // The frame's shadow switch takes down the three kinds of traced shadow together, but bounce
  // light belongs to the full tier without being a shadow and stays.
  noShadows.shadowsOn = false;
  const RtFrameFlags s = DecideRtFrameFlags(noShadows);
  EXPECT_FALSE(s.shadows || s.fullShadows || s.contactShadows);
  EXPECT_TRUE(s.bounceLight);

  RtFrameInputs noTargets = AllThere();
  noTargets.fullTargets = false;
  const RtFrameFlags t = DecideRtFrameFlags(noTargets);
  EXPECT_FALSE(t.AnyFull());
  EXPECT_TRUE(t.contactShadows);  // back, with no traced shadow from every light

  RtFrameInputs noProbes = AllThere();
  noProbes.probesOn = false;
  noProbes.localReflectionsOn = false;
  const RtFrameFlags p = DecideRtFrameFlags(noProbes);
  EXPECT_FALSE(p.ambientOcclusion || p.reflections);
}

TEST(RtFrameFlags, PathTracingReplacesTheFullTierButNeverInAnEye) {
  RtFrameInputs in = AllThere();
  in.options.pathTraced = true;
  const RtFrameFlags path = DecideRtFrameFlags(in);
  EXPECT_TRUE(path.pathTracing);
  EXPECT_FALSE(path.AnyFull() || path.contactShadows || path.ambientOcclusion);
  // The path tracing option stays set here, so this shows the fallback: an eye gets the full tier
  // instead of losing its traced light altogether.
  in.vrEye = true;
  const RtFrameFlags eye = DecideRtFrameFlags(in);
  EXPECT_FALSE(eye.pathTracing);
  EXPECT_TRUE(eye.AnyFull());
  // The eye is cleared again so that the missing path targets alone explain the last result.
  in.vrEye = false;
  in.pathTargets = false;
  EXPECT_FALSE(DecideRtFrameFlags(in).pathTracing);
}

TEST(RtFrameFlags, UpscalerDenoisingAndTheFsrInputCheck) {
  // A path-traced frame with an upscaler that can denoise it.
  RtFrameInputs in = AllThere();
  // The base for the cases below: DLSS with its targets, guides and FSR inputs all made. Each case
  // changes a copy of it.
  in.options.pathTraced = true;
  in.upscaling = in.backend = in.backendDenoises = in.backendGuides = in.denoiserTarget = true;
  in.guidesMade = in.fsrInputsMade = true;
  in.upscalerKind = kUpscalerDlss;
  RtFrameFlags f = DecideRtFrameFlags(in);
  EXPECT_TRUE(f.pathDenoising);
  EXPECT_FALSE(f.hybridDenoising);  // path tracing denoises on its own path
  EXPECT_FALSE(f.fsrInputCheck || f.stopDenoise);

  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing; one
    // that captured would not convert.
    void (*change)(RtFrameInputs&);
    bool pathDenoising;
    bool stopDenoise;
  };
  // In this table stopDenoise goes up just where FSR denoising was called for and its inputs are
  // missing. The other failures merely leave path denoising off.
  const Case cases[] = {
      {"no upscaling", [](RtFrameInputs& i) { i.upscaling = false; }, false, false},
      {"no backend", [](RtFrameInputs& i) { i.backend = false; }, false, false},
      {"no denoiser target", [](RtFrameInputs& i) { i.denoiserTarget = false; }, false, false},
      {"no guides", [](RtFrameInputs& i) { i.guidesMade = false; }, false, false},
      {"no path targets", [](RtFrameInputs& i) { i.pathTargets = false; }, false, false},
      {"FSR 4 without its inputs", [](RtFrameInputs& i) {
         i.upscalerKind = kUpscalerFsr4;
         i.fsrInputsMade = false;
       }, false, true},
      {"FSR 4 with its inputs", [](RtFrameInputs& i) { i.upscalerKind = kUpscalerFsr4; }, true, false},
      {"a backend that cannot denoise", [](RtFrameInputs& i) { i.backendDenoises = false; }, false, false},
      // The FSR input check stands in for the backend's own denoising.
      {"the FSR input check", [](RtFrameInputs& i) {
         i.backendDenoises = false;
         i.fsrInputCheckSet = i.d3d12 = true;
         i.upscalerKind = kUpscalerFsr3;
       }, true, false},
      {"the FSR input check without its inputs", [](RtFrameInputs& i) {
         // The backend can still denoise in this case, unlike the one before, yet the missing
         // inputs win and denoising stops.
         i.fsrInputCheckSet = i.d3d12 = true;
         i.upscalerKind = kUpscalerFsr3;
         i.fsrInputsMade = false;
       }, false, true},
  };
  for (const Case& c : cases) {
    RtFrameInputs changed = in;
    c.change(changed);
    const RtFrameFlags r = DecideRtFrameFlags(changed);
    EXPECT_EQ(r.pathDenoising, c.pathDenoising) << c.what;
    EXPECT_EQ(r.stopDenoise, c.stopDenoise) << c.what;
  }

  // The input check needs its switch, the DirectX 12 device and FSR 3.
  RtFrameInputs check = in;
  check.fsrInputCheckSet = check.d3d12 = true;
  check.upscalerKind = kUpscalerFsr3;
  EXPECT_TRUE(DecideRtFrameFlags(check).fsrInputCheck);
  check.d3d12 = false;
  EXPECT_FALSE(DecideRtFrameFlags(check).fsrInputCheck);
  // DirectX 12 is put back first, so the upscaler kind is the one condition that fails in the last
  // check.
  check.d3d12 = true;
  check.upscalerKind = kUpscalerFsr4;
  EXPECT_FALSE(DecideRtFrameFlags(check).fsrInputCheck);
}

// Path tracing stays off in these inputs, since a path-traced frame denoises on its own path and
// would hold the hybrid flag down.
TEST(RtFrameFlags, HybridDenoisingOnlyWithDlssTracedFeaturesAndNoEye) {
  RtFrameInputs in = AllThere();
  in.upscaling = in.backend = in.backendDenoises = in.backendGuides = in.guidesMade = true;
  in.upscalerKind = kUpscalerDlss;
  EXPECT_TRUE(DecideRtFrameFlags(in).hybridDenoising);
  // Applies one change to a copy and returns the hybrid flag, so the checks below do not build on
  // each other.
  const auto without = [&](void (*change)(RtFrameInputs&)) {
    RtFrameInputs c = in;
    change(c);
    return DecideRtFrameFlags(c).hybridDenoising;
  };
  EXPECT_FALSE(without([](RtFrameInputs& i) { i.upscalerKind = kUpscalerFsr3; }));
  EXPECT_FALSE(without([](RtFrameInputs& i) { i.vrEye = true; }));
  EXPECT_FALSE(without([](RtFrameInputs& i) { i.backendGuides = false; }));
  EXPECT_FALSE(without([](RtFrameInputs& i) { i.guidesMade = false; }));
  // Upscaler, backend and guides are all still there; with no traced feature left there is nothing
  // to denoise.
  EXPECT_FALSE(without([](RtFrameInputs& i) { i.ready = false; }));  // nothing traced
  // One traced feature is enough: ambient occlusion alone.
  RtFrameInputs ao = in;
  // Clears the options that AllThere set, while the resources stay, so that one feature has to
  // carry the flag.
  ao.options = RtFeatures{};
  ao.options.ambientOcclusion = true;
  EXPECT_TRUE(DecideRtFrameFlags(ao).hybridDenoising);
}

TEST(DateBaseline, OnlyTheExactZeroTurnsItOff) {
  // The text is compared whole and not read as a number: "00" and " 0" leave the baseline on, as
  // do an empty string and a null pointer.
  EXPECT_FALSE(DateBaselineOn("0"));
  for (const char* on : {"00", "1", "", " 0"}) EXPECT_TRUE(DateBaselineOn(on)) << on;
  EXPECT_TRUE(DateBaselineOn(nullptr));

  RtFeatures rt;
  // Both structs start away from the baseline, so the checks prove that it overwrites the user's
  // choices in both directions: these go off, while the shadow quality of 0 below rises to 3.
  rt.shadows = rt.softShadows = rt.reflections = rt.pathTraced = rt.full = true;
  GraphicsOptions graphics;
  graphics.shadow_quality = 0;
  graphics.ambient_occlusion = graphics.reflections = false;
  graphics.clarity = 0.7f;
  graphics.ray_quality = 4;
  ApplyDateBaseline(rt, graphics);
  EXPECT_FALSE(rt.shadows || rt.softShadows || rt.reflections || rt.pathTraced || rt.full || rt.contactShadows ||
               rt.ambientOcclusion);
  // The general full option ends up off while these three parts of the tier are on, so they have
  // to be set one by one.
  EXPECT_TRUE(rt.fullShadows && rt.bounceLight && rt.glossyReflections);
  EXPECT_EQ(graphics.shadow_quality, 3);
  EXPECT_TRUE(graphics.ambient_occlusion && graphics.reflections);
  EXPECT_EQ(graphics.clarity, 0.0f);
  EXPECT_EQ(graphics.ray_quality, 1);
}

TEST(VrTrace, EightSubmissionsThenTwoOfEvery120UpTo512Lines) {
  std::vector<std::uint64_t> logged;
  std::uint32_t written = 0;
  for (std::uint64_t n = 0; n < 400; ++n) {
    // The count goes up only when a line is logged, so the limit is on lines and not on
    // submissions: these 400 submissions use 14 of the 512.
    if (VrTraceLogs(n, written)) {
      logged.push_back(n);
      ++written;
    }
  }
  EXPECT_THAT(logged, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 120, 121, 240, 241, 360, 361));
  EXPECT_TRUE(VrTraceLogs(0, 511));
  // The limit comes before the sampling: even submission 0, which is otherwise logged, is dropped
  // once 512 lines are written.
  EXPECT_FALSE(VrTraceLogs(0, 512));
  // 122 is 2 past a multiple of 120 and so just outside the logged pair. Having no lines written
  // yet does not let it through, because the first eight go by submission number.
  EXPECT_FALSE(VrTraceLogs(122, 0));
}

}  // namespace
}  // namespace hv

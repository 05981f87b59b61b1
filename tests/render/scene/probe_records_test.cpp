// Probe records, the probe-at blend, the light-change trace and the
// atmosphere constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/scene/frame_constants.h"
#include "render/scene/probe_records.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using test::LogCapture;

// Pins the bytes that BuildProbeRecords and WriteAtmosphereConstants lay into the frame constants
// block, and the results and log lines of the probe blend and the light trace. The layout tests
// fill the block with 0xAA first, so a byte that still reads 0xAA was not written, and read values
// back through At, which copies from a byte offset without a bounds check. The index list from
// BuildProbeRecords is both the order of the records and the kind of order TraceProbeAt walks.
// LightChangeTrace remembers the previous call, so the scopes of its test depend on their
// sequence.
template <class T>
T At(const std::vector<std::uint8_t>& b, std::size_t offset) {
  T v;
  std::memcpy(&v, b.data() + offset, sizeof v);
  return v;
}

// The box spans -half to half on each axis, so worldToBox takes its faces to -1 and 1. The six
// fades differ from each other so that a swapped component shows in the layout checks.
SceneProbe Probe(const std::string& name, int priority, float half = 2.0f) {
  SceneProbe p;
  p.name = name;
  p.priority = priority;
  p.box = glm::scale(glm::mat4(1.0f), glm::vec3(half));
  p.worldToBox = glm::inverse(p.box);
  p.fades = {1, 2, 3, 4, 5, 6};
  p.weight = 1.0f;
  return p;
}

TEST(ProbeRecords, OrderLayoutAndCap) {
  SceneLighting l;
  // The highest priority comes first and equal priorities keep their scene order, which gives 2,
  // 0, 1. Probe "b" therefore lands in the third record.
  l.probes = {Probe("a", 1), Probe("b", 1), Probe("c", 5)};
  l.probes[1].sh[8] = {7, 8, 9};
  std::vector<std::uint8_t> block(kFrameConstantsBytes, 0xAA);
  std::vector<std::uint32_t> list;
  BuildProbeRecords(l, block, list);
  EXPECT_EQ(list, (std::vector<std::uint32_t>{2, 0, 1}));
  const std::size_t third = kProbeRecordsOffset + 2 * kProbeRecordBytes;
  EXPECT_EQ(At<glm::mat4>(block, third), l.probes[1].worldToBox);
  EXPECT_EQ(At<glm::vec4>(block, third + 64), glm::vec4(1, 2, 3, 1));
  EXPECT_EQ(At<glm::vec4>(block, third + 80), glm::vec4(4, 5, 6, 0));
  // The sh values start at byte 96 of a record and take 16 bytes each, padded with a zero, so
  // sh[8] sits at 96 + 128 = 224.
  EXPECT_EQ(At<glm::vec4>(block, third + 96 + 16 * 8), glm::vec4(7, 8, 9, 0));
  EXPECT_EQ(block[third + 2 * kProbeRecordBytes], 0xAA);  // past the end record

  SceneLighting many;
  // The 88 probes past the cap have the highest priority and are still dropped: the cap takes the
  // first 512 in scene order, and the sort sees just those. Hence the largest index is 511 and
  // index 0 leads.
  for (int i = 0; i < 600; ++i) many.probes.push_back(Probe("p" + std::to_string(i), i >= 512 ? 100 : 0));
  BuildProbeRecords(many, block, list);
  ASSERT_EQ(list.size(), 512u);
  EXPECT_EQ(*std::max_element(list.begin(), list.end()), 511u);
  EXPECT_EQ(list[0], 0u);
}

// After the last record comes the end record, zero but for the fourth
// float of the -fades vector (1.0), so that a reader without the count
// stops there; 512 records leave no room for it and the atmosphere
// constants after them stay as they were.
TEST(ProbeRecords, TheEndRecordFollowsTheLast) {
  // 511 is the largest count that still leaves room for the end record; 512 fills the array
  // exactly, and 600 is cut to the same 512.
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{511}, std::size_t{512},
                                  std::size_t{600}}) {
    SCOPED_TRACE(count);
    SceneLighting l;
    for (std::size_t i = 0; i < count; ++i) l.probes.push_back(Probe("p" + std::to_string(i), 0));
    std::vector<std::uint8_t> block(kFrameConstantsBytes, 0xAA);
    std::vector<std::uint32_t> list;
    BuildProbeRecords(l, block, list);
    ASSERT_EQ(list.size(), std::min<std::size_t>(count, kMaxProbes));
    for (std::size_t k = 0; k < list.size(); ++k) {
      ASSERT_EQ(At<glm::vec4>(block, kProbeRecordsOffset + k * kProbeRecordBytes + 80), glm::vec4(4, 5, 6, 0)) << k;
    }
    const std::size_t end = kProbeRecordsOffset + list.size() * kProbeRecordBytes;
    if (list.size() == kMaxProbes) {
      EXPECT_EQ(end, std::size_t{230400});
      EXPECT_EQ(block[end], 0xAA);
      continue;
    }
    std::vector<std::uint8_t> endRecord(kProbeRecordBytes, 0);
    const float one = 1.0f;
    // Byte 92 is the fourth float of the vector at 80. It reads 0 in a real record, which is what
    // tells the two apart.
    std::memcpy(endRecord.data() + 92, &one, 4);
    EXPECT_TRUE(std::equal(endRecord.begin(), endRecord.end(), block.begin() + static_cast<std::ptrdiff_t>(end)));
    EXPECT_EQ(block[end + kProbeRecordBytes], 0xAA);
  }

  // A shorter list after a longer one ends at its own length.
  SceneLighting three;
  for (int i = 0; i < 3; ++i) three.probes.push_back(Probe("p" + std::to_string(i), 0));
  std::vector<std::uint8_t> block(kFrameConstantsBytes, 0xAA);
  std::vector<std::uint32_t> list;
  BuildProbeRecords(three, block, list);
  // The block is not refilled between the builds, so the second record still holds a probe until
  // the end record replaces it.
  three.probes.resize(1);
  BuildProbeRecords(three, block, list);
  EXPECT_EQ(At<float>(block, kProbeRecordsOffset + kProbeRecordBytes + 92), 1.0f);
  EXPECT_EQ(At<float>(block, kProbeRecordsOffset + 92), 0.0f);
}

TEST(ProbeRecords, ProbeAtBlend) {
  SceneLighting l;
  l.probes = {Probe("low", 1), Probe("high", 5)};
  l.probes[0].sh[0] = {1, 1, 1};
  l.probes[1].sh[0] = {2, 2, 2};
  // The red irradiance facing up is 2 + 1 = 3. The normal is given with length 2, and 3 rather
  // than 4 shows that its length does not scale the result.
  l.probes[1].sh[2] = {1, 0, 0};  // y: facing up adds to red
  l.probes[1].weight = 0.5f;
  l.probes[1].fades = {100, 100, 100, 100, 100, 100};
  l.probes[0].fades = l.probes[1].fades;
  std::vector<std::uint32_t> list = {1, 0};  // priority order
  const ProbeAtPoint at = ParseProbeAt("0 0 0 0 2 0");
  EXPECT_EQ(at.normal, glm::vec3(0, 2, 0));
  LogCapture log;
  // 'high' first (weight 0.5, irradiance (3, 2, 2)), then 'low' (weight 1) over it.
  EXPECT_EQ(TraceProbeAt(l, list, at), glm::vec3(1, 1, 1));
  // Each probe is mixed over the sum so far by its weight, so the later entry wins: 'low' gives
  // (1, 1, 1), then 'high' at 0.5 gives red 0.5 * 3 + 0.5 * 1 = 2.
  const glm::vec3 reversed = TraceProbeAt(l, {0, 1}, at);
  EXPECT_EQ(reversed, glm::vec3(0.5f * 3 + 0.5f, 0.5f * 2 + 0.5f, 0.5f * 2 + 0.5f));
  // The number after # is the position in the list, not the index in the scene: 'high' is probe 1
  // but stands first in {1, 0}.
  EXPECT_TRUE(log.Contains("probe at: #0 high priority 5 box centre (0.00 0.00 0.00) q (0.00 0.00 0.00) weight 0.500 "
                           "irradiance (3.0000 2.0000 2.0000)"));

  // On a face with a finite fade: weight 0, skipped and not logged.
  LogCapture onFace;
  // With half 2, x = 2 lies on the face. Leaving out the last three numbers makes the normal point
  // up.
  const ProbeAtPoint face = ParseProbeAt("2 0 0");
  EXPECT_EQ(face.normal, glm::vec3(0, 1, 0));
  EXPECT_EQ(TraceProbeAt(l, {0}, face), glm::vec3(0.0f));
  EXPECT_FALSE(onFace.Contains("probe at: #0"));
  EXPECT_TRUE(onFace.Contains("probe at: blend (0.0000 0.0000 0.0000)"));
}

TEST(ProbeRecords, LightChangeTrace) {
  LightChangeTrace trace;
  std::map<std::string, std::string> shadowReasons{{"lamp", "too far"}};
  std::map<std::string, std::string> cullReasons;
  const glm::vec3 eye(1, 2, 3);
  {
    LogCapture log;
    trace.Trace({{"lamp", {1, 1.0f}}, {"bulb", {0, 0.5f}}}, 1, eye, shadowReasons, cullReasons);
    EXPECT_TRUE(log.Contains("light change: frame 1 eye (1.00 2.00 3.00) bulb ENTERS shadow 0 diffuse 0.500"));
    EXPECT_TRUE(log.Contains("lamp ENTERS shadow 1 diffuse 1.000"));
  }
  {
    LogCapture log;
    cullReasons["bulb"] = "box outside the camera view";
    trace.Trace({{"lamp", {0, 0.5f}}}, 2, eye, shadowReasons, cullReasons);
    EXPECT_TRUE(log.Contains("lamp shadow 1 -> 0 diffuse 0.500: too far"));
    EXPECT_FALSE(log.Contains("lamp diffuse"));  // only the shadow line
    EXPECT_TRUE(log.Contains("bulb LEAVES (shadow 0 diffuse 0.500): box outside the camera view"));
    // Trace empties the cull reasons it was handed, so they must be filled again before each frame
    // that needs them.
    EXPECT_TRUE(cullReasons.empty());
  }
  {
    LogCapture log;
    // A diffuse change must exceed 0.25 to be logged. The quiet step is remembered all the same,
    // as the next line starts from 0.750 and not 0.500.
    trace.Trace({{"lamp", {0, 0.75f}}}, 3, eye, {}, cullReasons);  // exactly 0.25
    EXPECT_FALSE(log.Contains("light change"));
    trace.Trace({{"lamp", {0, 1.5f}}}, 4, eye, {}, cullReasons);
    EXPECT_TRUE(log.Contains("lamp diffuse 0.750 -> 1.500"));
    trace.Trace({}, 5, eye, {}, cullReasons);
    EXPECT_TRUE(log.Contains("lamp LEAVES (shadow 0 diffuse 1.500): not in the scene's lights"));
  }
}

TEST(ProbeRecords, AtmosphereConstants) {
  SceneLighting l;
  l.fogDensity = 0.1f;
  l.fogFalloff = 0.2f;
  l.fogNear = 1.0f;
  l.fogFar = 5.0f;
  l.fogSelfIllumination = {1, 2, 3};
  l.mieScattering = {0.1f, 0.2f, 0.3f};
  l.mieAnisotropy = 0.7f;
  l.rayleighScattering = {4, 5, 6};
  // A 3-4-5 vector, so its length is exactly 5.
  l.moonRadiance = {0, 3, 4};
  l.moonDirection = {0, 1, 0};
  l.directionalLightGain = 2.0f;
  l.exposureOffsetValues = {1, 0, -1};
  l.exposureOffsetTargets = {0, -2, -4};
  std::vector<std::uint8_t> block(kFrameConstantsBytes, 0xAA);

  struct Case {
    float exposure;
    // The gain is 2^v times the exposure, with v interpolated over the EV: exposure 2 has v = 1
    // and gives 2 * 2 = 4.
    float gain;
  };
  // EV 1 > t0: v = a0 = 1; EV -1: between t0 and t1, v = 0.5; EV -3: v = -0.5;
  // EV -5: v = a2 = -1; exposure 0: gain 0.
  const Case cases[] = {{2.0f, 4.0f}, {0.5f, std::exp2(0.5f) * 0.5f}, {0.125f, std::exp2(-0.5f) * 0.125f},
                        {1.0f / 32, 0.5f / 32}, {0.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exposure);
    WriteAtmosphereConstants(block, l, c.exposure);
    EXPECT_EQ(At<glm::vec4>(block, 230400), glm::vec4(0.1f, 0.2f, 1.0f, 10.0f));
    const glm::vec4 colour = At<glm::vec4>(block, 230416);
    EXPECT_NEAR(colour.x, 1 * c.gain, 1e-5f);
    EXPECT_NEAR(colour.z, 3 * c.gain, 1e-5f);
    EXPECT_EQ(colour.w, 1.0f);
    EXPECT_EQ(At<glm::vec4>(block, 230432), glm::vec4(0.1f, 0.2f, 0.3f, 0.7f));
    const glm::vec4 rayleigh = At<glm::vec4>(block, 230448);
    // Length of the moon radiance times the gain times directionalLightGain: for exposure 2 that
    // is 5 * 4 * 2 = 40.
    EXPECT_NEAR(rayleigh.w, 5 * c.gain * 2, 1e-5f);
    EXPECT_EQ(At<glm::vec4>(block, 230464), glm::vec4(0.0f));
    EXPECT_EQ(At<glm::vec4>(block, 230512), glm::vec4(0, 1, 0, 0));
  }
  EXPECT_EQ(block[230528], 0xAA);  // the mirror globals are not touched
}

}  // namespace
}  // namespace hv

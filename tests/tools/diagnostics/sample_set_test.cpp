// Each frame's sample set: the lamp peak and paper level, the row texts,
// the fixed regions, the projected fixture points of the two hallway floors,
// the lens-flare regions, the region limit and frame mode's short form; and
// the inverse of the lens distortion the regions are placed through.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/output/renderer.h"
#include "render/scene/lens_distortion.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/d3d12/recording_device.h"
#include "tools/diagnostics/lamp_diagnostics.h"

namespace hv {
namespace {

using test::LogCapture;
using test::ScratchDir;

constexpr float kWide = 16.0f / 9.0f;
// The recorder finds its fixtures by these full light names. This pair belongs to the door on
// floor f030, and the hall name below to f040; on f010 none of them is looked for.
const char* kPrimary = "hv14_start|hv14_start_light|SL_wall0005";
const char* kSecondary = "hv14_start|hv14_start_light|SL_wall0004";
const char* kHall = "hv14_hallway|hv14_hallway_light_ID60|1SL_wall_front0000";

// The id goes into the light's tag, which the tests read back as the region's lightId. A lightId
// of 0 means no light, so the ids given here are never 0.
SceneLight Light(const std::string& name, glm::vec3 position, glm::vec3 colour, std::uint64_t id) {
  SceneLight l;
  l.name = name;
  l.position = position;
  l.colour = colour;
  l.tag = id;
  return l;
}

// The camera at the origin looking down -z.
Camera Ahead() {
  Camera c;
  // The field of view is in radians: 1.0 is printed as 57.30 degrees, and the projection scale is
  // 1 / tan(0.5), about 1.83.
  c.fieldOfView = 1.0f;
  c.nearPlane = 0.05f;
  return c;
}

// Reads only the first count entries; what lies in later slots is not part of the set.
std::vector<std::string> Names(const SampleSet& s) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < s.count; ++i) out.push_back(s.regions[i].name);
  return out;
}

// The pointer leads into the recorder's own set, so it is good only until the next update. Null
// means the region was dropped or never added.
const SampleRegion* Find(const SampleSet& s, const std::string& name) {
  for (std::uint32_t i = 0; i < s.count; ++i)
    if (s.regions[i].name == name) return &s.regions[i];
  return nullptr;
}

// Cuts off the scene seconds, which the tests check only for their number of decimals. Without a
// comma, find gives npos, npos + 1 wraps to 0 and the whole text comes back.
std::string AfterFirstField(const std::string& text) { return text.substr(text.find(',') + 1); }

// One recorder serves all the updates of a test, so state such as the fixture anchor carries over
// from one Update to the next; several tests rely on that.
class SampleSetTest : public testing::Test {
 protected:
  void Update(const std::string& floor, const Camera& camera, const vfx::LensFlareList& flares = {},
              bool lens = false) {
    // 77 is the tick. The two flags before the phase are menu open and paused, in that order.
    recorder.UpdateFrame(77, floor, camera, lighting, view, flares, kWide, lens, renderer, nullptr, false, false,
                         "gameplay");
  }
  // Members are built in the order they are declared, so the folder must stand before the recorder
  // that takes its path.
  ScratchDir dir;
  Renderer renderer;
  LampDiagnostics recorder{dir.path(), false};
  SceneLighting lighting;
  FrameViewRecord view;
};

struct PeakCase {
  float setting, display, peak;
};

TEST(LampPeak, SettingThenDisplayThen1000WithinItsRange) {
  const float inf = std::numeric_limits<float>::infinity();
  // The setting is used if it is positive and finite, else the display's value on the same terms,
  // else 1000; the result is then held within 400 to 4000. So 100 becomes 400 and 9000 becomes
  // 4000, but infinity counts as not set and falls through to 1000 instead of being cut to 4000.
  const PeakCase cases[] = {{1500, 0, 1500}, {0, 600, 600},   {0, 0, 1000},   {-3, -1, 1000}, {100, 0, 400},
                            {9000, 0, 4000}, {0, 5000, 4000}, {inf, 0, 1000}, {0, inf, 1000}, {0, 399, 400}};
  for (const PeakCase& c : cases) EXPECT_EQ(LampPeakNits(c.setting, c.display), c.peak) << c.setting << " " << c.display;
}

TEST_F(SampleSetTest, PaperLevelIsPaperWhiteOrWithTheEnhancedPipelineAtMostThePeak) {
  struct Case {
    bool enhanced;
    float paper;
    int setting;
    float display;
    float expected;
    bool d3d12 = false;  // the DirectX 12 output keeps both in the context as well
  };
  // In the second case the setting 200 is first raised to the lowest peak, 400, and paper white
  // 450 is then cut to 400. In the third the peak falls back to 1000, so 450 stands. The original
  // pipeline keeps its paper white even above the peak.
  const Case cases[] = {{false, 450, 200, 0, 450},      {true, 450, 200, 0, 400},       {true, 450, 0, 0, 450},
                        {true, 480, 0, 420, 420},       {false, 480, 0, 420, 480},      {true, 450, 200, 0, 400, true},
                        {true, 480, 0, 420, 420, true}, {false, 480, 0, 420, 480, true}};
  test::d3d12::RecordingD3d12Device device;
  // Were this value read in place of the context's, the setting 200 would be missed, the peak
  // would be 1000 and the second case would give 450.
  renderer.options.peak = 0;  // the start-up setting, changed since by the slider
  for (const Case& c : cases) {
    // Setting the device switches the renderer to DirectX 12, while the peak values still come
    // from the context that VulkanContext() returns.
    renderer.d3d12 = c.d3d12 ? &device : nullptr;
    renderer.pipelineMode = c.enhanced ? 1 : 0;
    renderer.paperWhiteNits = c.paper;
    renderer.VulkanContext().hdrPeakSetting = c.setting;
    renderer.VulkanContext().displayMaxNits = c.display;
    Update("f010", Ahead());
    EXPECT_EQ(recorder.samples().paperNits, c.expected)
        << c.enhanced << " " << c.paper << " " << c.setting << " " << c.display << (c.d3d12 ? " DirectX 12" : "");
    EXPECT_EQ(recorder.samples().aspect, kWide);
  }
  // The device is local to this test and is destroyed before the fixture's renderer, so the
  // pointer must not be left behind.
  renderer.d3d12 = nullptr;
}

TEST_F(SampleSetTest, TheRowPrefixAndTailOfOneFrame) {
  Camera camera;
  camera.position = {1.5f, 2.25f, -3.0f};
  camera.yaw = 0.5f;
  camera.pitch = -0.25f;
  camera.roll = 0.1f;
  camera.fieldOfView = 1.0f;
  // Light power is the sum of the colours' luminances: pure red gives 0.2126 and pure blue 0.0722,
  // together the 0.2848 in the prefix.
  lighting.lights = {Light("a", {0, 0, 0}, {1, 0, 0}, 1), Light("b", {0, 0, 0}, {0, 0, 1}, 2)};
  lighting.focusDistance = 2.5f;
  lighting.focalLength = 35.0f;
  lighting.aperture = 2.8f;
  lighting.depthOfField = 1;
  lighting.depthOfFieldFlags = 3;
  lighting.bloomSize = 2.0f;
  // In order: jitter x and y, ev, exposure and metered luminance. The values differ so that a swap
  // would show in the row.
  view = {0.25f, -0.5f, -2.5f, 0.125f, 0.75f};
  // Entries 0, 2, 4 and 5 come out at the end of the tail as enabled, strength and the two
  // offsets; entries 1 and 3 are not printed.
  const float grain[6] = {1.0f, 0.0f, 0.35f, 0.0f, 0.125f, 0.5f};
  std::copy(grain, grain + 6, renderer.grain);
  recorder.UpdateFrame(77, "f010", camera, lighting, view, {}, kWide, false, renderer, nullptr, false, true,
                       "gameplay");
  const SampleSet& s = recorder.samples();
  // The first update gets sequence 1, not 0, which fits the log blocks that start at 1.
  EXPECT_EQ(s.sequence, 1u);
  EXPECT_EQ(AfterFirstField(s.prefix),
            "77,f010,1.5000,2.2500,-3.0000,28.648,-14.324,57.30,-2.5000,0.125,2,0.2848,0.0000,0.2500,-0.5000,"
            "original,0,1,0.75");
  const std::string seconds = s.prefix.substr(0, s.prefix.find(','));
  // Size minus the position of the point minus 1 is the number of decimals: four in lamp mode.
  EXPECT_EQ(seconds.size() - seconds.find('.') - 1, 4u) << seconds;
  // The camera roll of 0.1 radians appears as 5.7296 degrees. The five zeros after it are the lens
  // flag, the two fixture flags and the two fixture powers, as neither light has a fixture's name.
  EXPECT_EQ(s.tail, "2.50000,35.0000,2.8000,1,3,2.0000,5.7296,0,0,0,0,0,1,0.35,0.12500,0.50000");
}

TEST_F(SampleSetTest, TheFourFixedRegions) {
  Update("f010", Ahead());
  const SampleSet& s = recorder.samples();
  ASSERT_EQ(Names(s), (std::vector<std::string>{"center", "left-wall", "right-wall", "upper-wall"}));
  // Positions are fractions of the screen with y growing downwards, so 0.32 lies above the middle.
  const float at[4][2] = {{0.5f, 0.5f}, {0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 0.32f}};
  for (int i = 0; i < 4; ++i) {
    const SampleRegion& r = s.regions[i];
    EXPECT_EQ(r.x, at[i][0]);
    EXPECT_EQ(r.y, at[i][1]);
    EXPECT_EQ(r.depth, 0.0f);
    EXPECT_EQ(r.alpha, 0.0f);
    EXPECT_EQ(r.lightId, 0u);
    EXPECT_EQ(r.side, -1);
    EXPECT_EQ(r.undistortedX, 0.0f);
    EXPECT_EQ(r.undistortedY, 0.0f);
  }
}

TEST_F(SampleSetTest, BothDoorLightsAnchorTheDoorRegionsAtTheirMidpoint) {
  // Two lights of the primary's name: the last one counts.
  lighting.lights = {Light(kPrimary, {5, 5, 5}, {1, 1, 1}, 0x11), Light(kSecondary, {-0.1f, 0, -3}, {0, 1, 0}, 0x22),
                     Light(kPrimary, {0.1f, 0, -3}, {1, 0, 0}, 0x33)};
  // The anchor is the midpoint of the two lights, (0, 0, -3), straight ahead at depth 3. Taking
  // the first primary at (5, 5, 5) would put the midpoint behind the camera and give no door
  // regions.
  Update("f030", Ahead());
  const SampleSet& s = recorder.samples();
  ASSERT_EQ(Names(s), (std::vector<std::string>{"center", "left-wall", "right-wall", "upper-wall", "door-tube",
                                                "door-halo", "door-wall"}));
  const SampleRegion& tube = s.regions[4];
  EXPECT_NEAR(tube.x, 0.5f, 1e-6);
  EXPECT_NEAR(tube.y, 0.5f, 1e-6);
  EXPECT_NEAR(tube.depth, 3.0f, 1e-6);
  EXPECT_EQ(tube.side, 0);
  EXPECT_EQ(tube.lightId, 0x33u);
  // The region carries the primary light's luminance, here pure red's, not the sum of the pair.
  EXPECT_FLOAT_EQ(tube.lightIntensity, 0.2126f);
  // f = 1 / tan(0.5): 0.075 and 0.16 above the midpoint, 3 ahead.
  const float f = 1.0f / std::tan(0.5f);
  // With f about 1.83, the halo moves up by 0.5 * 1.83 * 0.075 / 3, about 0.023, to y 0.477; the
  // wall point moves by about 0.049 to 0.451. Up on screen is a smaller y, hence the minus.
  EXPECT_NEAR(s.regions[5].y, 0.5f - 0.5f * f * 0.075f / 3.0f, 1e-5);
  EXPECT_NEAR(s.regions[6].y, 0.5f - 0.5f * f * 0.16f / 3.0f, 1e-5);
  EXPECT_EQ(s.regions[5].side, 1);
  EXPECT_EQ(s.regions[6].side, 2);
  EXPECT_EQ(s.regions[6].undistortedY, s.regions[6].y) << "without the lens the position is the undistorted one";
  EXPECT_EQ(s.tail.substr(s.tail.size() - std::string(",1,1,0.2126,0.7152,0,0,0.00000,0.00000").size()),
            ",1,1,0.2126,0.7152,0,0,0.00000,0.00000");

  // One light in a later frame: the earlier anchor serves.
  lighting.lights = {Light(kPrimary, {3, 0, -3}, {1, 0, 0}, 0x33)};
  // The primary now stands at x 3, so an anchor worked out again from it alone would leave the
  // centre. The region staying at 0.5 shows that the midpoint is renewed only when both lights are
  // present.
  Update("f030", Ahead());
  EXPECT_EQ(recorder.samples().count, 7u);
  EXPECT_NEAR(recorder.samples().regions[4].x, 0.5f, 1e-6);
  EXPECT_NE(recorder.samples().tail.find(",1,0,0.2126,0,"), std::string::npos) << recorder.samples().tail;
  lighting.lights = {Light(kSecondary, {3, 0, -3}, {0, 0, 1}, 0x22)};
  Update("f030", Ahead());
  EXPECT_EQ(recorder.samples().count, 7u);
  // Only the position is remembered. The light's id and the present flags come from the current
  // frame, so an absent primary reads as 0 although the door regions remain.
  EXPECT_EQ(recorder.samples().regions[4].lightId, 0u) << "no primary this frame";
  EXPECT_NE(recorder.samples().tail.find(",0,1,0,0.0722,"), std::string::npos) << recorder.samples().tail;

  // Another floor has no fixture and drops the anchor.
  Update("f010", Ahead());
  EXPECT_EQ(recorder.samples().count, 4u);
  EXPECT_FALSE(recorder.anchorValid());
  EXPECT_NE(recorder.samples().tail.find(",0,0,0,0,"), std::string::npos) << recorder.samples().tail;
  // The secondary light is still in the list, so this return to f030 shows that the old anchor was
  // dropped, not merely hidden, on the other floor.
  Update("f030", Ahead());
  EXPECT_EQ(recorder.samples().count, 4u) << "one light and no anchor: no door regions";
}

TEST_F(SampleSetTest, PointsBehindTheCameraOrAtItsNearDistanceAddNothing) {
  // 3 lies behind the camera, and -0.05 lies exactly at the near plane's 0.05, so a point's depth
  // must be greater than the near distance, not equal to it.
  for (const float z : {3.0f, -0.05f}) {
    lighting.lights = {Light(kPrimary, {0, 0, z}, {1, 0, 0}, 1), Light(kSecondary, {0, 0, z}, {1, 0, 0}, 2)};
    Update(z > 0 ? "f030" : "f010", Ahead());  // a floor change between the two drops the first anchor
    Update("f030", Ahead());
    // The anchor itself is accepted; it is the projection that turns the points away, which leaves
    // the four fixed regions.
    EXPECT_TRUE(recorder.anchorValid());
    EXPECT_EQ(recorder.samples().count, 4u) << "z " << z;
  }
}

TEST_F(SampleSetTest, TheHallwayLampAnchorsBehindItsGlassAndAbove) {
  SceneLight lamp = Light(kHall, {1, 1, -4}, {0, 1, 0}, 0x60);
  lamp.direction = {0, 0, 1};
  SceneLight again = Light(kHall, {9, 9, 9}, {1, 1, 1}, 0x61);
  // For this fixture the first light of the name counts, whereas for the door's primary it is the
  // last.
  lighting.lights = {lamp, again};
  Update("f040", Ahead());
  EXPECT_TRUE(recorder.anchorValid());
  const glm::vec3 anchor = recorder.anchor();
  EXPECT_FLOAT_EQ(anchor.x, 1.0f);
  // The anchor is the lamp's position raised by 0.02 and moved 0.05 against its direction: (1, 1,
  // -4) with direction +z gives (1, 1.02, -4.05).
  EXPECT_FLOAT_EQ(anchor.y, 1.02f);
  EXPECT_FLOAT_EQ(anchor.z, -4.05f);
  const SampleSet& s = recorder.samples();
  EXPECT_EQ(Names(s), (std::vector<std::string>{"center", "left-wall", "right-wall", "upper-wall", "hall-glass",
                                                "hall-halo", "hall-wall"}));
  EXPECT_EQ(s.regions[4].lightId, 0x60u) << "the first light of the name";
  EXPECT_NEAR(s.regions[4].depth, 4.05f, 1e-5);
  EXPECT_NE(s.tail.find(",1,0,0.7152,0,"), std::string::npos) << s.tail;
}

TEST_F(SampleSetTest, TheLensDistortionMovesProjectedPointsToWhereTheyAreShown) {
  // Both lights share one position, so the midpoint is that point. It is well off the screen's
  // centre, so that the distortion moves it by a measurable amount.
  lighting.lights = {Light(kPrimary, {1.0f, 0.5f, -3}, {1, 0, 0}, 1), Light(kSecondary, {1.0f, 0.5f, -3}, {1, 0, 0}, 2)};
  Update("f030", Ahead(), {}, true);
  const SampleRegion* tube = Find(recorder.samples(), "door-tube");
  ASSERT_NE(tube, nullptr);
  const glm::vec2 shown = LensDisplayedPosition({tube->undistortedX, tube->undistortedY}, kWide);
  // Exact equality is right here: the same function gets the same undistorted input that the
  // region keeps beside its shown position.
  EXPECT_EQ(tube->x, shown.x);
  EXPECT_EQ(tube->y, shown.y);
  // Without this the test would also pass if the lens moved nothing.
  EXPECT_GT(std::fabs(tube->x - tube->undistortedX), 1e-3f);
}

vfx::LensFlareList FlareList() {
  vfx::LensFlareList list;
  // Each record holds x, y, depth and alpha. An entry below holds the kind, the index of its
  // record and whether it is visible.
  list.records = {{0.5f, 0.5f, 4.0f, 0.6f}, {1.2f, 0.5f, 4.0f, 1.0f}, {0.5f, 0.5f, 3.0f, 0.9f},
                  {0.03f, 0.3f, 2.0f, 0.2f}, {0.7f, 0.7f, 2.0f, 0.3f}};
  // The first four entries fall out in turn: wrong kind, not visible, index 9 beyond the five
  // records, and x 1.2 off the screen. Record 0 becomes flare0. Record 2 lies at the same place
  // and is passed over, record 3 becomes flare1, and record 4 comes after the two flares allowed.
  list.entries = {{2, 0, true},  {1, 0, false}, {1, 9, true}, {1, 1, true},
                  {1, 0, true},  {1, 2, true},  {1, 3, true}, {1, 4, true}};
  return list;
}

TEST_F(SampleSetTest, TwoVisibleFlaresOfKindOneGiveFourRegionsEach) {
  LogCapture log;
  // The unnamed light sits exactly at the first flare's scene point (0, 0, -4) but is skipped for
  // want of a name. Of the others, "lamp" is 0.3 away and "far" 1.0, so "lamp" wins.
  lighting.lights = {Light("", {0, 0, -4}, {1, 1, 1}, 0x1), Light("lamp", {0.3f, 0, -4}, {0, 1, 0}, 0xabc),
                     Light("far", {1.0f, 0, -4}, {1, 0, 0}, 0xdef)};
  Update("f010", Ahead(), FlareList());
  const SampleSet& s = recorder.samples();
  // flare1-left is missing because 0.03 - 0.065 is below 0, off the left edge. A dropped region
  // leaves no gap, so flare1-right moves up into slot 9.
  EXPECT_EQ(Names(s), (std::vector<std::string>{"center", "left-wall", "right-wall", "upper-wall", "flare0",
                                                "flare0-left", "flare0-right", "flare0-below", "flare1",
                                                "flare1-right", "flare1-below"}));
  const SampleRegion& f0 = s.regions[4];
  EXPECT_EQ(f0.x, 0.5f);
  EXPECT_EQ(f0.y, 0.5f);
  EXPECT_EQ(f0.depth, 4.0f);
  EXPECT_EQ(f0.alpha, 0.6f);
  EXPECT_EQ(f0.lightId, 0xabcu) << "the nearest named light";
  EXPECT_FLOAT_EQ(f0.lightIntensity, 0.7152f);
  EXPECT_FLOAT_EQ(s.regions[5].x, 0.5f - 0.065f);
  EXPECT_FLOAT_EQ(s.regions[6].x, 0.5f + 0.065f);
  EXPECT_FLOAT_EQ(s.regions[7].y, 0.5f + 0.11f);
  EXPECT_EQ(s.regions[7].lightId, 0xabcu);
  EXPECT_EQ(s.regions[8].x, 0.03f);
  EXPECT_EQ(s.regions[8].lightId, 0u) << "no named light within 1.25";
  EXPECT_EQ(s.regions[8].undistortedX, 0.0f);
  // The same frame once more: the line that pairs an id with its light's name is logged once per
  // light, not once per frame. The id is written in hexadecimal without a prefix.
  Update("f010", Ahead(), FlareList());
  EXPECT_EQ(log.LinesStartingWith("lamp diagnostics: nearby scene light"),
            std::vector<std::string>{"lamp diagnostics: nearby scene light abc = lamp"});
}

TEST_F(SampleSetTest, AtMostFifteenRegionsTheFirstInOrder) {
  lighting.lights = {Light(kPrimary, {0.1f, 0, -3}, {1, 0, 0}, 1), Light(kSecondary, {-0.1f, 0, -3}, {1, 0, 0}, 2)};
  vfx::LensFlareList flares;
  flares.records = {{0.4f, 0.4f, 4.0f, 1.0f}, {0.6f, 0.6f, 4.0f, 1.0f}};
  flares.entries = {{1, 0, true}, {1, 1, true}};
  // Four fixed regions, three for the door and four for each of two flares make exactly 15, with
  // all of them on the screen.
  Update("f030", Ahead(), flares);
  EXPECT_EQ(recorder.samples().count, 15u);
  // This point is inside the screen, so only the limit can turn it away. The names must stay the
  // same: the newcomer replaces nothing.
  recorder.AddRegion("sixteenth", {0.5f, 0.5f}, 0.0f, 0.0f, nullptr, -1, {0.0f, 0.0f});
  const std::vector<std::string> names = Names(recorder.samples());
  EXPECT_EQ(names, (std::vector<std::string>{"center", "left-wall", "right-wall", "upper-wall", "door-tube",
                                             "door-halo", "door-wall", "flare0", "flare0-left", "flare0-right",
                                             "flare0-below", "flare1", "flare1-left", "flare1-right",
                                             "flare1-below"}));
}

TEST_F(SampleSetTest, RegionsOutsideTheScreenAreDropped) {
  Update("f010", Ahead());
  // Every comparison with NaN is false, so a check that rejects x < 0 or x > 1 would let it in;
  // the test has to be that the point lies inside.
  for (const glm::vec2 at : {glm::vec2(-0.001f, 0.5f), glm::vec2(0.5f, 1.001f), glm::vec2(std::nanf(""), 0.5f)})
    recorder.AddRegion("out", at, 0.0f, 0.0f, nullptr, -1, {0.0f, 0.0f});
  EXPECT_EQ(recorder.samples().count, 4u);
  recorder.AddRegion("corner", {1.0f, 0.0f}, 0.0f, 0.0f, nullptr, -1, {0.0f, 0.0f});
  EXPECT_EQ(recorder.samples().count, 5u) << "the ends are inside";
}

TEST(FrameSampleSet, TwelveRowsAndTheSevenFieldPrefixOnly) {
  ScratchDir dir;
  Renderer renderer;
  LampDiagnostics recorder(dir.path(), true);
  SceneLighting lighting;
  // Fixture lights and flares that would give regions in lamp mode are passed on purpose, to show
  // that frame mode uses neither.
  lighting.lights = {Light(kPrimary, {0.1f, 0, -3}, {1, 0, 0}, 1), Light(kSecondary, {-0.1f, 0, -3}, {1, 0, 0}, 2)};
  recorder.UpdateFrame(77, "f030", Ahead(), lighting, {}, FlareList(), kWide, false, renderer, nullptr, true, false,
                       "settings");
  const SampleSet& s = recorder.samples();
  // The count is fixed at 12 in this mode and does not come from regions, so code that walks the
  // regions up to count would find empty ones.
  EXPECT_EQ(s.count, 12u);
  // With the seconds cut off, six fields remain: tick, floor, phase, pipeline, menu open and
  // headroom. The paused flag has no column here.
  EXPECT_EQ(AfterFirstField(s.prefix), "77,f030,settings,original,1,0.000");
  const std::string seconds = s.prefix.substr(0, s.prefix.find(','));
  // The drawable log keeps six decimals of the seconds where the lamp log keeps four.
  EXPECT_EQ(seconds.size() - seconds.find('.') - 1, 6u) << seconds;
  EXPECT_EQ(s.tail, "");
  EXPECT_TRUE(s.regions[0].name.empty()) << "no region is built";
}

TEST(LensDisplayedPosition, TheLensShowsTheScenePointAtTheFoundPosition) {
  for (const float aspect : {16.0f / 9.0f, 4.0f / 3.0f}) {
    // 19 steps each way, from 0.05 to 0.95, cover the screen without its outermost edge, for both
    // a wide and a 4:3 picture.
    for (int i = 0; i <= 18; ++i) {
      for (int j = 0; j <= 18; ++j) {
        const glm::vec2 p(0.05f + 0.05f * static_cast<float>(i), 0.05f + 0.05f * static_cast<float>(j));
        const glm::vec2 shown = LensDisplayedPosition(p, aspect);
        // A round trip: the first call finds where a scene point is shown, and LensSceneSource
        // gives the scene point seen at that place. Getting p back within 1e-4 proves the inverse
        // without a table of expected values.
        const glm::vec2 seen = LensSceneSource(shown, aspect);
        EXPECT_NEAR(seen.x, p.x, 1e-4) << aspect << " " << p.x << " " << p.y;
        EXPECT_NEAR(seen.y, p.y, 1e-4) << aspect << " " << p.x << " " << p.y;
      }
    }
  }
}

}  // namespace
}  // namespace hv

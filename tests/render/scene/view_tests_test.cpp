// Light view tests, the legacy occluder test, occluder texts and draw
// occlusion, with the camera at the origin looking down -Z.
#include <gtest/gtest.h>

#include <vector>

#include "render/scene/view_record.h"
#include "render/scene/view_tests.h"

namespace hv {
namespace {

// Checks which boxes, lights and draws count as visible, and the texts that explain a rejection.
// One projection with an identity view feeds both the frustum planes and SelectOccluders, so the
// two kinds of test describe the same camera. Square walls serve as occluders: they go straight
// into the legacy test, or through SelectOccluders into a selection that the light, text and draw
// tests read. An empty reason means that the light passes.
glm::mat4 CameraViewProjection() { return CameraProjection(1.5707964f, 1.0f, 0.1f); }

ViewSetup CameraView() {
  ViewSetup v;
  BuildFrustum(CameraViewProjection(), v.frustum);
  return v;
}

// Corners run counter-clockwise as seen from +Z, so the normal points at the eye for a wall at
// negative z.
OccluderPolygon Wall(float z, float half, bool facingEye = true) {
  OccluderPolygon p;
  p.vertices[0] = {-half, -half, z};
  p.vertices[1] = {half, -half, z};
  p.vertices[2] = {half, half, z};
  p.vertices[3] = {-half, half, z};
  // Swapping two opposite corners reverses the winding and so the normal, while the outline stays
  // the same.
  if (!facingEye) std::swap(p.vertices[1], p.vertices[3]);
  p.count = 4;
  return p;
}

TEST(ViewTests, BoxInFrustumIgnoresTheNearPlane) {
  const ViewSetup v = CameraView();
  EXPECT_TRUE(BoxInFrustum({0, 0, -10}, {1, 1, 1}, v.frustum));
  // With a 90 degree field of view and aspect 1 the view reaches 10 to each side at distance 10,
  // far short of x = 30.
  EXPECT_FALSE(BoxInFrustum({30, 0, -10}, {1, 1, 1}, v.frustum));
  // Closer than the near plane yet inside the side planes: still in.
  EXPECT_TRUE(BoxInFrustum({0, 0, -0.05f}, {0.001f, 0.001f, 0.001f}, v.frustum));
  // The sphere test does use the near plane: 0.05 + 0.001 is still less than 0.1.
  EXPECT_FALSE(SphereInFrustum({0, 0, -0.05f}, 0.001f, v.frustum));
}

TEST(ViewTests, LegacyOccluderTest) {
  const LightBounds behind{{-0.5f, -0.5f, -11}, {0.5f, 0.5f, -10}};
  const glm::vec3 eye(0.0f);
  OccluderPolygon wall = Wall(-5, 2);
  // Seen from the eye, the wall covers 2 / 5 * 10 = 4 to each side at z = -10, and the box reaches
  // only 0.5.
  EXPECT_TRUE(OccluderHidesBoxLegacy(behind.min, behind.max, eye, wall));
  // This box stands between the eye and the wall, so it is not hidden although it lies within the
  // wall's outline.
  EXPECT_FALSE(OccluderHidesBoxLegacy({-0.5f, -0.5f, -4}, {0.5f, 0.5f, -3}, eye, wall));
  // One corner at x = 6, z = -10 crosses the wall's plane at x = 3, past its edge at 2. A box must
  // be covered completely to be hidden.
  EXPECT_FALSE(OccluderHidesBoxLegacy({-0.5f, -0.5f, -11}, {6, 0.5f, -10}, eye, wall));

  // The polygon lies in the plane x = 0, which contains the eye, so it covers no area on screen.
  OccluderPolygon edgeOn;
  edgeOn.vertices[0] = {0, -2, -3};
  edgeOn.vertices[1] = {0, -2, -7};
  edgeOn.vertices[2] = {0, 2, -7};
  edgeOn.vertices[3] = {0, 2, -3};
  edgeOn.count = 4;
  EXPECT_FALSE(OccluderHidesBoxLegacy(behind.min, behind.max, eye, edgeOn));

  // One-sided: hides from the side its normal faces (o > 0), not from the back.
  OccluderPolygon front = Wall(-5, 2, true);
  front.oneSided = 1;
  OccluderPolygon back = Wall(-5, 2, false);
  back.oneSided = 1;
  EXPECT_TRUE(OccluderHidesBoxLegacy(behind.min, behind.max, eye, front));
  EXPECT_FALSE(OccluderHidesBoxLegacy(behind.min, behind.max, eye, back));

  OccluderPolygon twoPoints = wall;
  // Two points span no plane, so a polygon this short must hide nothing.
  twoPoints.count = 2;
  EXPECT_FALSE(OccluderHidesBoxLegacy(behind.min, behind.max, eye, twoPoints));

  SceneLighting lighting;
  // The first wall stands behind the box and cannot hide it, so the search has to go on and report
  // index 1.
  lighting.occluders = {Wall(-50, 1), wall};
  const ViewSetup v = CameraView();
  EXPECT_EQ(LegacyLightTest(behind, false, lighting, v.frustum, eye, false), "an occluder hides its box");
  // The second argument selects the long text with index and coordinates; the reason itself is the
  // same.
  EXPECT_EQ(LegacyLightTest(behind, true, lighting, v.frustum, eye, false),
            "occluder 1 at (-2.00 -2.00 -5.00) hides box (-0.50 -0.50 -11.00)-(0.50 0.50 -10.00)");
  EXPECT_EQ(LegacyLightTest({{40, 0, -10}, {41, 1, -9}}, false, lighting, v.frustum, eye, false),
            "box outside the view planes");
  // With the last argument true even the hidden box passes.
  EXPECT_EQ(LegacyLightTest(behind, false, lighting, v.frustum, eye, true), "");
}

TEST(ViewTests, LightViewTestReasons) {
  SceneLighting lighting;
  lighting.occluders = {Wall(-4, 2)};
  const ViewSetup v = CameraView();
  OccluderSelection set;
  // Must run before the context is used, since LightViewTest reads the selected volumes through
  // it.
  SelectOccluders(set, lighting.occluders.data(), lighting.occluders.size(), CameraViewProjection(), glm::vec3(0.0f),
                  OccluderLimits{});
  ASSERT_EQ(set.volumes.size(), 1u);
  const LightGridSettings gridOff;
  const LightGridSettings gridOn = ParseLightGridSettings("0 0 0 4");
  // The context is given addresses of the locals above, which therefore have to outlive it.
  ViewTestContext ctx{&v, &set, "camera", &gridOff, CameraViewProjection(), &lighting};
  SceneLight light;
  light.outerRange = 0.5f;

  const LightBounds visible{{-0.5f, -0.5f, -3}, {0.5f, 0.5f, -2}};
  const LightBounds hidden{{-0.5f, -0.5f, -11}, {0.5f, 0.5f, -10}};
  const LightBounds outside{{40, 0, -11}, {41, 1, -10}};
  EXPECT_EQ(LightViewTest(visible, false, light, ctx), "");
  EXPECT_EQ(LightViewTest(hidden, false, light, ctx), "an occluder hides its box");
  // The area is in normalised device coordinates: half size 2 at distance 4 spans -0.5 to 0.5 on
  // both axes, giving 1.000.
  EXPECT_EQ(LightViewTest(hidden, true, light, ctx),
            "camera view occluder 0 at (-2.00 -2.00 -4.00) (area 1.000 distance 4.00) hides box (-0.50 -0.50 "
            "-11.00)-(0.50 0.50 -10.00)");
  EXPECT_EQ(LightViewTest(outside, false, light, ctx), "box outside the camera view");
  EXPECT_EQ(LightViewTest(outside, true, light, ctx),
            "box (40.00 0.00 -11.00)-(41.00 1.00 -10.00) outside the camera view (type 0 range 0.50 dimmer 0.00 cos "
            "-1.000 dir (0.00 -1.00 0.00) up (0.00 0.00 1.00) area 0)");
  // Only the grid settings change here; the same outside box is now reported as a grid box.
  ctx.grid = &gridOn;
  EXPECT_EQ(LightViewTest(outside, false, light, ctx), "grid box outside the camera view");
}

TEST(ViewTests, OccluderTexts) {
  SceneLighting lighting;
  // The second wall spans only 0.05 by 0.05 on screen, an area of 0.0025, and is dropped for it.
  lighting.occluders = {Wall(-4, 2), Wall(-4, 0.1f)};
  OccluderSelection set;
  SelectOccluders(set, lighting.occluders.data(), 2, CameraViewProjection(), glm::vec3(0.0f), OccluderLimits{});
  EXPECT_EQ(OccluderText(set, 0), "kept (area 1.000 distance 4.00 planes 5)");
  EXPECT_EQ(OccluderText(set, 1), "projected area too small");
  // An index past the occluders that were passed in gives a placeholder text.
  EXPECT_EQ(OccluderText(set, 7), "?");
}

TEST(ViewTests, DrawOcclusion) {
  SceneLighting lighting;
  lighting.occluders = {Wall(-4, 2)};
  OccluderSelection set;
  SelectOccluders(set, lighting.occluders.data(), 1, CameraViewProjection(), glm::vec3(0.0f), OccluderLimits{});
  GpuMesh mesh;
  mesh.boundsMin = glm::vec3(-0.5f);
  mesh.boundsMax = glm::vec3(0.5f);
  SubMesh plain;
  SubMesh kindFour;
  kindFour.kind = 4;
  mesh.submeshes = {plain, kindFour};

  auto make = [&](std::size_t sub, float z, std::uint8_t hide) {
    GatheredDraw d;
    d.mesh = &mesh;
    // Points into the mesh's vector, so submeshes must be filled before any draw is made and not
    // resized afterwards.
    d.submesh = &mesh.submeshes[sub];
    d.world[3] = glm::vec4(0, 0, z, 1);
    d.centre = {0, 0, z};
    d.radius = 0.5f;
    d.hideMask = hide;
    return d;
  };
  // In order: behind the wall, in front of it, behind it but masked out of the camera view, and
  // behind it with kind 4.
  std::vector<GatheredDraw> draws = {make(0, -10, 0), make(0, -3, 0), make(0, -10, 1), make(1, -10, 0)};
  EXPECT_EQ(OccludeDraws(draws, set, true, false), 1u);
  EXPECT_EQ(draws[0].occludedMask, 1);
  EXPECT_EQ(draws[1].occludedMask, 0);
  EXPECT_EQ(draws[2].occludedMask, 0);  // not drawn in the camera view: not tested
  EXPECT_EQ(draws[3].occludedMask, 0);  // kind 4 skips the sphere box

  // Masks are cleared between calls so that bits from the previous one cannot satisfy the next
  // checks.
  for (GatheredDraw& d : draws) d.occludedMask = 0;
  EXPECT_EQ(OccludeDraws(draws, set, true, true), 2u);  // kind 4 falls back to the mesh box
  EXPECT_EQ(draws[3].occludedMask, 1);

  for (GatheredDraw& d : draws) d.occludedMask = 0;
  // Without any selected volume nothing is hidden, even with both switches on.
  EXPECT_EQ(OccludeDraws(draws, OccluderSelection{}, true, true), 0u);
  for (const GatheredDraw& d : draws) EXPECT_EQ(d.occludedMask, 0);
}

TEST(ViewTests, Settings) {
  // Null for all three texts gives the defaults: legacy off, draw occlusion on and no tracing.
  const ViewTestSettings unset = ReadViewTestSettings(nullptr, nullptr, nullptr);
  EXPECT_FALSE(unset.legacy);
  EXPECT_TRUE(unset.drawOcclusion);
  EXPECT_FALSE(unset.TraceThisFrame(0));
  const ViewTestSettings set = ReadViewTestSettings("1", "0", "");
  EXPECT_TRUE(set.legacy);
  EXPECT_FALSE(set.drawOcclusion);
  // Tracing here is periodic, taking frame 120 but not 121, whereas "every" takes 121 too.
  EXPECT_TRUE(set.TraceThisFrame(120));
  EXPECT_FALSE(set.TraceThisFrame(121));
  EXPECT_TRUE(ReadViewTestSettings("true", "no", "every").TraceThisFrame(121));
  // The text "true" does not switch the legacy test on, though "1" does.
  EXPECT_FALSE(ReadViewTestSettings("true", "no", "every").legacy);
}

}  // namespace
}  // namespace hv

// The scene's mirrors from stage entities and the mirror light: the beam of
// the hand-held light reflected through the nearest mirror's light area.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "render/models/model_cache.h"
#include "game/scene_build/game_lights.h"
#include "game/scene_build/render_scene_builder.h"
#include "game/scene_build/stage_lights.h"
#include "scene_fixtures.h"
#include "support/common/log_capture.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using test::ExpectNear;

using test::AddStage;
using test::PlacedEntity;
using test::Zelk2Entity;
using test::Zelk2Writer;

// A mirror standing in the plane z = -3 and facing +Z (its world Z axis
// points into the wall), its light area a thin 2 x 2 box on the glass.
struct MirrorScene {
  // The half turn about Y sends the mirror's X axis to -X and its Z axis to -Z. The area matrix
  // scales a unit box centred on its origin, so the area covers x -1 to 1, y 0.5 to 2.5 and z -3.1
  // to -2.9.
  MirrorScene() {
    mesh.boundsMin = {-1.0f, -0.5f, -0.01f};
    mesh.boundsMax = {1.0f, 0.5f, 0.01f};
    // Points at this object's own member. A copied SceneMirror shares the mesh and is valid only
    // while this MirrorScene lives.
    mirror.mesh = &mesh;
    mirror.world = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.5f, -3.0f)) *
                   glm::rotate(glm::mat4(1.0f), 3.14159265f, glm::vec3(0.0f, 1.0f, 0.0f));
    mirror.lightArea = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.5f, -3.0f)), glm::vec3(2, 2, 0.2f));
    mirror.hasLightArea = 1;
    handy.tag = kHandyLightTag;
    handy.spot = 1;
    handy.position = {0.0f, 1.5f, 0.0f};
    handy.direction = {0.0f, 0.0f, -1.0f};
    handy.up = {0.0f, 1.0f, 0.0f};
    handy.colour = {1.0f, 2.0f, 3.0f};
    handy.sourceSize = 0.2f;
    handy.outerRange = 9.0f;
    // The cone scale is one over the gap between the inner and outer cosines, so 0.9 + 1 / 10 is
    // the inner cosine.
    handy.shadowConeCosine = 0.9f;
    handy.shadowConeScale = 10.0f;  // inner cosine 1.0
    handy.castShadow = 1;
    handy.held = 1;
  }

  // Runs AddMirrorLight on a new record that holds only the hand-held light. That light is at
  // index 0, so a mirror light shows up as a second entry at index 1, and a size of 1 means none
  // was added. The single mirror is used unless a test fills the list.
  SceneLighting Run(const GameLightOptions& options = {}) const {
    SceneLighting lighting;
    lighting.lights.push_back(handy);
    lighting.mirrors = mirrors.empty() ? std::vector<SceneMirror>{mirror} : mirrors;
    AddMirrorLight(camera, 60.0f, 30.0f, options, lighting);
    return lighting;
  }

  GpuMesh mesh;
  SceneMirror mirror;
  std::vector<SceneMirror> mirrors;
  SceneLight handy;
  Camera camera;
};

TEST(MirrorLightTest, ReflectsTheBeamThroughTheMirror) {
  const MirrorScene scene;
  const SceneLighting lighting = scene.Run();
  ASSERT_EQ(lighting.lights.size(), 2u);
  const SceneLight& l = lighting.lights[1];
  EXPECT_EQ(l.name, "MirrorLight");
  EXPECT_EQ(l.tag, 0x4D4952524F524C54ull);
  // The light at z 0 has its image at z -6 behind the plane z -3. From there the reflected beam
  // runs along +Z and enters the area box at its back face, z -3.1, which is the expected
  // position.
  ExpectNear(l.position, {0.0f, 1.5f, -3.1f}, 1e-5f);
  ExpectNear(l.direction, {0.0f, 0.0f, 1.0f}, 1e-6f);
  ExpectNear(l.up, {0.0f, 1.0f, 0.0f}, 1e-6f);
  // Against the hand-held light the colour is four times as strong and the source size half as
  // large, while the range grows from 9 to 11.
  ExpectNear(l.colour, {4.0f, 8.0f, 12.0f}, 1e-6f);
  EXPECT_FLOAT_EQ(l.sourceSize, 0.1f);
  EXPECT_FLOAT_EQ(l.outerRange, 11.0f);
  // The angles are full cone angles, so the outer cosine is cos 18 degrees, about 0.951. The
  // coneAngle field holds the same full 36 degrees in radians.
  EXPECT_FLOAT_EQ(l.coneCosine, HalfAngleCos(36.0f));
  EXPECT_FLOAT_EQ(l.coneScale, ConeScale(HalfAngleCos(30.0f), HalfAngleCos(36.0f)));
  EXPECT_NEAR(l.coneAngle, 36.0f * 3.14159265f / 180.0f, 1e-6f);
  // The shadow cone's outer edge narrows to the light's cone; its inner edge
  // stays where the hand-held light's was.
  EXPECT_FLOAT_EQ(l.shadowConeCosine, HalfAngleCos(36.0f));
  // Recovers the inner cosine from the scale. With the outer cosine raised from 0.9 to about
  // 0.951, the scale has to grow from 10 to about 20.4 for the inner cosine to stay at 1.
  EXPECT_NEAR(1.0f / l.shadowConeScale + l.shadowConeCosine, 1.0f, 1e-5f);
  EXPECT_EQ(l.castShadow, 1);
  EXPECT_EQ(l.shadowPriority, 0x40);
  EXPECT_EQ(l.held, 1);
  EXPECT_EQ(l.viewExclusion, 0);
  EXPECT_EQ(l.hasArea, 1);
  // Kind 2 is the clip made from the mesh's rectangle. Kind 1, the box used when that matrix
  // cannot be made, has its own test below.
  EXPECT_EQ(l.clipKind, 2);
}

TEST(MirrorLightTest, SwitchesChangeTheLight) {
  const MirrorScene scene;
  GameLightOptions options;
  options.mirrorShadowConeHandy = true;
  options.mirrorLightShadow = false;
  options.mirrorViewExclusion = 1;
  options.mirrorLightClip = false;
  const SceneLighting lighting = scene.Run(options);
  ASSERT_EQ(lighting.lights.size(), 2u);
  const SceneLight& l = lighting.lights[1];
  // With mirrorShadowConeHandy set, the hand-held light's outer cosine and scale are taken over as
  // they are, with no narrowing to the 36 degree cone.
  EXPECT_FLOAT_EQ(l.shadowConeScale, 10.0f);
  EXPECT_FLOAT_EQ(l.shadowConeCosine, 0.9f);
  EXPECT_EQ(l.castShadow, 0);
  EXPECT_EQ(l.viewExclusion, 1);
  EXPECT_EQ(l.hasArea, 0);

  // Starts again from the defaults so that the switches set above do not affect the second run.
  options = {};
  options.mirrorLightOff = true;
  options.mirrorTrace = true;
  test::LogCapture capture;
  EXPECT_EQ(scene.Run(options).lights.size(), 1u);
  // The trace still reports the finished reflection although no light was added. The expected text
  // starts after the position's x value, so x is not checked here.
  EXPECT_TRUE(capture.Contains("1.500 -3.100) dir (0.000 0.000 1.000) hit (0.000 1.500 -3.000) from_mirrored true"));
}

TEST(MirrorLightTest, NoLightWithoutAUsableBeam) {
  struct Case {
    const char* what;
    glm::vec3 position, direction;
    glm::vec3 areaCentre;
  };
  // The first beam points away from the glass, the second never meets its plane, and the third
  // hits the plane at x 0 while the area covers x 4 to 6.
  const Case cases[] = {
      {"along the mirror's normal", {0, 1.5f, 0}, {0, 0, 1}, {0, 1.5f, -3}},
      {"parallel to the plane", {0, 1.5f, 0}, {1, 0, 0}, {0, 1.5f, -3}},
      {"beam outside the area", {0, 1.5f, 0}, {0, 0, -1}, {5, 1.5f, -3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MirrorScene scene;
    scene.handy.position = c.position;
    scene.handy.direction = c.direction;
    // Only the translation column is replaced, so the area keeps its 2 x 2 x 0.2 size.
    scene.mirror.lightArea[3] = glm::vec4(c.areaCentre, 1.0f);
    EXPECT_EQ(scene.Run().lights.size(), 1u);
  }
  MirrorScene outside;
  outside.mirror.lightArea[3] = glm::vec4(5.0f, 1.5f, -3.0f, 1.0f);
  GameLightOptions trace;
  trace.mirrorTrace = true;
  test::LogCapture capture;
  outside.Run(trace);
  EXPECT_TRUE(capture.Contains("mirror trace: off (beam misses the area)"));
  // Area space divides by the box's size: x is (0 - 5) / 2 = -2.5 and the image's z is (-6 + 3) /
  // 0.2 = -15. The box ends at 0.5 on each side, so a hit at x -2.5 lies outside.
  EXPECT_TRUE(capture.Contains("local mirrored (-2.500 0.000 -15.000) local hit (-2.500 0.000 0.000)"));

  MirrorScene noArea;
  // The mirror is still found without an area, so the trace reports the mirror as true and only
  // the area as false.
  noArea.mirror.hasLightArea = 0;
  EXPECT_EQ(noArea.Run(trace).lights.size(), 1u);
  EXPECT_TRUE(capture.Contains("mirror trace: off (missing) handy true mirror true area false"));
  MirrorScene noHandy;
  // The hand-held light is recognised by its tag. The held flag is still 1 here, and that alone
  // does not make it a source for the mirror.
  noHandy.handy.tag = 1;
  EXPECT_EQ(noHandy.Run().lights.size(), 1u);
}

// The copy without a light area shows which mirror was picked: a second light appears only if the
// choice fell on the one with an area. The copy shares the same world matrix, so the two distances
// are exactly equal.
TEST(MirrorLightTest, EqualDistancesTakeTheFirstMirror) {
  MirrorScene scene;
  SceneMirror flat = scene.mirror;
  flat.hasLightArea = 0;
  // Both plane points 3 from the camera at the origin.
  scene.mirrors = {scene.mirror, flat};
  EXPECT_EQ(scene.Run().lights.size(), 2u);
  scene.mirrors = {flat, scene.mirror};
  // The choice is made before the area is looked at: when the picked mirror has none, the other
  // one is not tried.
  EXPECT_EQ(scene.Run().lights.size(), 1u);
  // A nearer mirror wins over the first.
  flat.world[3] = glm::vec4(0.0f, 1.5f, -2.0f, 1.0f);
  scene.mirrors = {scene.mirror, flat};
  EXPECT_EQ(scene.Run().lights.size(), 1u);
}

// Without a mesh the clip matrix cannot be made, and the light must carry a box instead. The box
// depends only on the mirror's normal n and plane point: column 0 is 15 n, column 1 is 15 times
// the unit vector along cross(n, Y), and the origin is 15 along n from the plane. In the second
// case n is almost vertical, so that cross product is only about 0.05 long before it is
// normalised.
TEST(MirrorLightTest, ClipBoxWhenTheClipMatrixFails) {
  struct Case {
    glm::vec3 n;
    glm::vec3 column1;
  };
  const Case cases[] = {
      {{0.6f, 0.0f, 0.8f}, {-12.0f, 0.0f, 9.0f}},
      {glm::normalize(glm::vec3(-0.05f, 0.999f, 0.0f)), {0.0f, 0.0f, -15.0f}},
  };
  for (const Case& c : cases) {
    MirrorScene scene;
    scene.mirror.mesh = nullptr;
    const glm::vec3 plane(0.0f, 1.5f, -3.0f);
    // Any frame whose Z axis is -n.
    const glm::vec3 z = -c.n;
    // The fixed vector is not parallel to either normal, so the cross product has a usable length.
    // The axes x, cross(z, x) and z then form a right-handed orthonormal frame, turned about the
    // normal by an angle the expected box must not depend on.
    const glm::vec3 x = glm::normalize(glm::cross(glm::vec3(0.3f, 0.5f, 0.7f), z));
    scene.mirror.world = glm::mat4(glm::vec4(x, 0), glm::vec4(glm::cross(z, x), 0), glm::vec4(z, 0), glm::vec4(plane, 1));
    scene.mirror.lightArea = glm::scale(glm::translate(glm::mat4(1.0f), plane), glm::vec3(10.0f));
    // The light stands 2 in front of the plane point and shines straight at it, so the beam meets
    // the middle of the area in both cases.
    scene.handy.position = plane + 2.0f * c.n;
    scene.handy.direction = -c.n;
    const SceneLighting lighting = scene.Run();
    ASSERT_EQ(lighting.lights.size(), 2u);
    const SceneLight& l = lighting.lights[1];
    EXPECT_EQ(l.clipKind, 1);
    ExpectNear(glm::vec3(l.areaToWorld[0]), 15.0f * c.n, 1e-4f);
    // The tolerance is wider here because the second case's normal lies close to Y, where small
    // errors in n turn this axis more.
    ExpectNear(glm::vec3(l.areaToWorld[1]), c.column1, 2e-2f);
    ExpectNear(glm::vec3(l.areaToWorld[3]), plane + 15.0f * c.n, 1e-4f);
    // The two matrices must be each other's inverse; the diagonal of their product is compared
    // with 1.
    const glm::mat4 product = l.worldToArea * l.areaToWorld;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(product[i][i], 1.0f, 1e-4f);
  }
  // The first case exactly as given.
  MirrorScene scene;
  // Uses a frame written out by hand and checks all four columns. With n = (0.6, 0, 0.8), 15 n is
  // (9, 0, 12), and the origin is (0, 1.5, -3) + (9, 0, 12) = (9, 1.5, 9).
  scene.mirror.mesh = nullptr;
  const glm::vec3 n(0.6f, 0.0f, 0.8f);
  scene.mirror.world = glm::mat4(glm::vec4(0.8f, 0, -0.6f, 0), glm::vec4(0, 1, 0, 0), glm::vec4(-n, 0),
                                 glm::vec4(0.0f, 1.5f, -3.0f, 1.0f));
  scene.mirror.lightArea = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.5f, -3.0f)), glm::vec3(10.0f));
  scene.handy.position = glm::vec3(0.0f, 1.5f, -3.0f) + 2.0f * n;
  scene.handy.direction = -n;
  const SceneLighting exact = scene.Run();
  // at() throws if no mirror light was added, so the checks below cannot read past the end of the
  // list.
  const SceneLight& l = exact.lights.at(1);
  ExpectNear(glm::vec3(l.areaToWorld[0]), {9, 0, 12}, 1e-5f);
  ExpectNear(glm::vec3(l.areaToWorld[1]), {-12, 0, 9}, 1e-5f);
  ExpectNear(glm::vec3(l.areaToWorld[2]), {0, -15, 0}, 1e-5f);
  ExpectNear(glm::vec3(l.areaToWorld[3]), {9, 1.5f, 9}, 1e-5f);
}

// The glass is 2 x 1 in world space, 3 in front of the light, and its edges must land on -0.5 and
// 0.5. Depth falls with distance: 3 / d - 0.5 fits the expected values, giving 0.5 on the glass
// and 0 at distance 6. The sides widen with distance, so at 6 the half width is 2, and the point x
// 2 still lands on the edge at -0.5.
TEST(MirrorClipMatrixTest, MapsTheRectangleSeenFromTheLight) {
  const MirrorScene scene;
  const glm::vec3 light(0.0f, 1.5f, -6.0f);
  glm::mat4 clip(0.0f);
  ASSERT_TRUE(MirrorClipMatrix(scene.mirror, light, {0, 0, 1}, clip));
  struct Case {
    glm::vec3 point;
    glm::vec3 ndc;
  };
  const Case cases[] = {
      {{1.0f, 2.0f, -3.0f}, {-0.5f, 0.5f, 0.5f}},   // a corner of the glass (its X axis is -X)
      {{-1.0f, 1.0f, -3.0f}, {0.5f, -0.5f, 0.5f}},  // the opposite corner
      {{0.0f, 1.5f, 0.0f}, {0.0f, 0.0f, 0.0f}},     // in the room, 6 from the light
      {{2.0f, 2.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}},    // on the pyramid's edge
  };
  for (const Case& c : cases) {
    // The matrix is a perspective one, so the point has to be divided by w before it is compared.
    const glm::vec4 p = clip * glm::vec4(c.point, 1.0f);
    ExpectNear(glm::vec3(p) / p.w, c.ndc, 1e-5f);
  }
  // Failures: no mesh, a light beyond the glass, a flat rectangle.
  SceneMirror noMesh = scene.mirror;
  noMesh.mesh = nullptr;
  EXPECT_FALSE(MirrorClipMatrix(noMesh, light, {0, 0, 1}, clip));
  // This light is on the room side looking along +Z, so the glass lies behind it.
  EXPECT_FALSE(MirrorClipMatrix(scene.mirror, {0.0f, 1.5f, 0.0f}, {0, 0, 1}, clip));
  GpuMesh line;
  // The bounds have width but no height, so the rectangle has no area to map onto the clip range.
  line.boundsMin = {-1.0f, 0.0f, 0.0f};
  line.boundsMax = {1.0f, 0.0f, 0.0f};
  SceneMirror flat = scene.mirror;
  flat.mesh = &line;
  EXPECT_FALSE(MirrorClipMatrix(flat, light, {0, 0, 1}, clip));
}

// The matrix scales a unit box centred on its origin, so this one covers x and y from -1 to 1 and
// z from -6 to -4. A ray that starts inside returns its own origin. The slanted ray leaves the x
// range at step 1 but reaches z -4 only at step 4, so it misses.
TEST(RayBoxEntryTest, EntersTheUnitBoxOrMisses) {
  const glm::mat4 box = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -5)), glm::vec3(2.0f));
  struct Case {
    const char* what;
    glm::vec3 origin, direction;
    bool hit;
    glm::vec3 point;
  };
  const Case cases[] = {
      {"head on", {0, 0, 0}, {0, 0, -1}, true, {0, 0, -4}},
      {"from inside", {0.5f, 0, -5}, {0, 0, -1}, true, {0.5f, 0, -5}},
      {"beside, parallel", {2, 0, 0}, {0, 0, -1}, false, {}},
      {"pointing away", {0, 0, 0}, {0, 0, 1}, false, {}},
      {"slanted past", {0, 0, 0}, {1, 0, -1}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glm::vec3 out(99.0f);
    EXPECT_EQ(RayBoxEntry(box, c.origin, c.direction, out), c.hit);
    // The point is compared only for a hit; what a miss leaves in it is not tested.
    if (c.hit) ExpectNear(out, c.point, 1e-5f);
  }
  glm::vec3 out(0.0f);
  // An all-zero matrix has no inverse, so there is no box space to test the ray in, and the call
  // must report a miss.
  EXPECT_FALSE(RayBoxEntry(glm::mat4(0.0f), {0, 0, 0}, {0, 0, -1}, out));
}

// Mirrors from stage entities: one record per visible placement of the
// mirror's model.
class AddMirrorsTest : public ::testing::Test {
 protected:
  // Builds a stage with one mirror entity that refers by address to its glass model (0x20) and its
  // area locator (0x30), then places the glass twice, at x 0 and x 4. The flags leave out the
  // model reference or the locator's size. Calling it again replaces the mesh and the glass
  // pointer, so values taken from an earlier call must not be kept.
  Stage& Load(bool withModelHandle, bool withSize) {
    Zelk2Writer w;
    Zelk2Entity& mirror = PlacedEntity(w, "Mirror", 0x10, "mirror");
    if (withModelHandle) mirror.staticProperties.push_back(w.Refs("staticModelHandle", {0x20}));
    mirror.staticProperties.push_back(w.Refs("lightAreaLocatorHandle", {0x30}));
    PlacedEntity(w, "StaticModel", 0x20, "glass");
    Zelk2Entity& locator = PlacedEntity(w, "Locator", 0x30, "area", {1, 2, 3, 0});
    if (withSize) locator.staticProperties.push_back(w.Values<float>("size", zelk2::kF32, {2.5f}));
    Stage& stage = AddStage(manager, "current", w);
    const StageContent* content = stage.contents[0].get();
    entry.mesh = std::make_unique<GpuMesh>();
    for (const zelk2::Entity& e : content->dataSet->entities) {
      // The switches and instances are keyed by the loaded entity, not the writer's, so its
      // address is looked up in the data set.
      if (e.className == "StaticModel") glass = &e;
    }
    for (float x : {0.0f, 4.0f}) {
      Stage::ModelInstance instance;
      instance.content = content;
      instance.entity = glass;
      instance.model = &entry;
      instance.transform = glm::translate(glm::mat4(1.0f), glm::vec3(x, 0, 0));
      stage.models.push_back(instance);
    }
    return stage;
  }

  // Calls AddMirrors directly, without the capture conditions that Build puts in front of it.
  SceneLighting Mirrors() {
    SceneLighting lighting;
    builder.AddMirrors(manager, lighting);
    return lighting;
  }

  Vfs vfs;
  // The manager is given a reference to vfs, so vfs has to be declared first: members are
  // constructed in order and destroyed in reverse.
  StageManager manager{vfs, nullptr};
  RenderSceneBuilder builder;
  ModelEntry entry;
  const zelk2::Entity* glass = nullptr;
};

TEST_F(AddMirrorsTest, OneRecordPerPlacement) {
  Stage& stage = Load(true, true);
  // Moves the stage after loading, so the records must pick up the placement when they are made.
  // Lifting by 10 takes the second glass to (4, 10, 0) and the area from y 2 to y 12.
  stage.placement = glm::translate(glm::mat4(1.0f), glm::vec3(0, 10, 0));
  const SceneLighting lighting = Mirrors();
  ASSERT_EQ(lighting.mirrors.size(), 2u);
  EXPECT_EQ(lighting.mirrors[0].mesh, entry.mesh.get());
  ExpectNear(glm::vec3(lighting.mirrors[1].world[3]), {4, 10, 0}, 0.0f);
  EXPECT_EQ(lighting.mirrors[0].hasLightArea, 1);
  ExpectNear(glm::vec3(lighting.mirrors[0].lightArea[3]), {1, 12, 3}, 1e-6f);
  ExpectNear(glm::vec3(lighting.mirrors[0].lightArea[0]), {2.5f, 0, 0}, 1e-6f);
}

TEST_F(AddMirrorsTest, UnitSizeWithoutSize) {
  Load(true, false);
  const SceneLighting lighting = Mirrors();
  ASSERT_EQ(lighting.mirrors.size(), 2u);
  // With no size on the locator, the area's axes have length 1.
  ExpectNear(glm::vec3(lighting.mirrors[0].lightArea[0]), {1, 0, 0}, 1e-6f);
  ExpectNear(glm::vec3(lighting.mirrors[0].lightArea[3]), {1, 2, 3}, 1e-6f);
}

TEST_F(AddMirrorsTest, NoModelHandleOrInvisibleAddsNothing) {
  Load(false, true);
  EXPECT_TRUE(Mirrors().mirrors.empty());
  // Destroys the first stage and with it the entity that glass points at; the next Load sets glass
  // again before it is used.
  manager.stages.clear();
  Stage& stage = Load(true, true);
  // The switch belongs to the glass, not to the mirror entity, and hiding the glass removes the
  // mirror records for both placements.
  stage.EntitySwitches(glass).visible = false;
  EXPECT_TRUE(Mirrors().mirrors.empty());
  stage.EntitySwitches(glass).visible = true;
  EXPECT_EQ(Mirrors().mirrors.size(), 2u);
}

// Mirrors are gathered when the capture is requested, the option allows it and the mirror bits are
// not zero. The same record goes through all three builds, so the later ones must also clear the
// mirrors that the first one left behind.
TEST_F(AddMirrorsTest, BuildAddsMirrorsOnlyWithTheCapture) {
  Load(true, true);
  Camera camera;
  SceneBuildInputs inputs;
  inputs.camera = &camera;
  inputs.mirrorCaptureRequested = true;
  inputs.mirrorBits = 3;
  SceneLighting lighting;
  builder.gameLightOptions = GameLightOptions{};
  builder.Build(manager, inputs, lighting);
  EXPECT_EQ(lighting.mirrors.size(), 2u);
  EXPECT_EQ(lighting.mirrorCapture, 1);
  EXPECT_EQ(lighting.secondMirror, 1);
  builder.gameLightOptions.mirrorCapture = false;
  builder.Build(manager, inputs, lighting);
  EXPECT_TRUE(lighting.mirrors.empty());
  EXPECT_EQ(lighting.mirrorCapture, 0);
  // This flag follows the mirror bits and not the option, so it stays set while the capture is
  // off.
  EXPECT_EQ(lighting.secondMirror, 1);
  builder.gameLightOptions.mirrorCapture = true;
  inputs.mirrorBits = 0;
  builder.Build(manager, inputs, lighting);
  EXPECT_TRUE(lighting.mirrors.empty());
}

}  // namespace
}  // namespace hv::game

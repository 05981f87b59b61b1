// The scene renderer's recording members and the frame upload on the fake
// device: the sets bound for each frame slot, the layout they push with and
// the upload into the slot's own buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <glm/gtc/matrix_transform.hpp>
#include <string>

#include "render/output/renderer.h"
#include "render/scene/frame_constants.h"
#include "render/scene/dumps.h"
#include "render/scene/gbuffer_pass.h"
#include "render/scene/light_volumes.h"
#include "render/scene/lighting_pass.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/view_record.h"
#include "render/textures/texture_manager.h"
#include "support/alloc/alloc_counter.h"
#include "support/formats/ftex_writer.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/gpu/fake_device.h"

namespace hv {
namespace {

using test::FakeCommandList;
using test::FakeDevice;

// Gives each test a fresh renderer, texture manager and scene on one fake device. The device is
// declared first, so it is destroyed last and outlives the objects that were created on it.
class SceneFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the renderer gets the device, the textures are initialised on it, and the
    // scene is then built from both. A failed assertion here skips the test body, but TearDown
    // still runs.
    renderer.UseDevice(&device, true, 0);
    ASSERT_TRUE(textures.Init(&device));
    ASSERT_TRUE(scene.Init(renderer, textures));
  }
  void TearDown() override {
    // The scene goes before the textures it was initialised with. The zero count makes every test
    // of this fixture a leak check as well, so a test that creates a device buffer of its own has
    // to destroy it before it ends.
    scene.Shutdown();
    textures.Release();
    EXPECT_EQ(device.LiveObjects(), 0u);
  }
  FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
};

TEST_F(SceneFrame, BindsTheMaterialAndFrameSets) {
  FakeCommandList cmd;
  scene.BindSceneSets(cmd, 1);
  // Flipped between the two calls so that the same frame slot is bound twice with a different last
  // set: the render set first, the output set second.
  scene.upscaledOutputSets = true;
  scene.BindSceneSets(cmd, 0);
  ASSERT_EQ(cmd.commands.size(), 2u);
  const std::uint64_t slot = renderer.slotIndex % SceneRenderer::kFrameSlots;
  // The recorded arguments are the bind point passed in, the pipeline layout, the first set number
  // 0, and then the two sets in order: textures at 0, the slot's own set at 1.
  EXPECT_EQ(cmd.commands[0].args, (std::vector<std::uint64_t>{1, scene.ScenePipelineLayout(), 0, textures.Set(),
                                                               scene.Slot(static_cast<std::uint32_t>(slot)).renderSet}));
  EXPECT_EQ(cmd.commands[1].args, (std::vector<std::uint64_t>{0, scene.ScenePipelineLayout(), 0, textures.Set(),
                                                               scene.Slot(static_cast<std::uint32_t>(slot)).outputSet}));
  EXPECT_NE(cmd.commands[0].args[4], cmd.commands[1].args[4]);

  std::array<std::uint8_t, 128> block{};
  scene.DrawFullscreen(cmd, scene.PipelineHandle(SceneRenderer::kCompose), block.data());
  // The two binds above take indices 0 and 1, so index 3 is the second command that DrawFullscreen
  // records. It has to push with the layout the sets were bound with, or the bound sets and the
  // constants would not belong together.
  EXPECT_EQ(cmd.commands[3].op, "PushConstants");
  EXPECT_EQ(cmd.commands[3].args[0], scene.ScenePipelineLayout());
}

TEST_F(SceneFrame, UploadGoesToTheSlotsOwnBuffers) {
  const SceneRenderer::FrameSlot& one = scene.Slot(1);
  const SceneRenderer::FrameSlot& zero = scene.Slot(0);
  ASSERT_NE(one.frameData.mapped, nullptr);
  ASSERT_NE(one.skinMatrices.mapped, nullptr);
  // Slot 0 gets a pattern that differs from the upload. If UploadFrameConstants(1) wrote to the
  // wrong slot, the first byte would no longer be 0x5A.
  std::memset(zero.frameData.mapped, 0x5A, zero.frameData.size);
  auto& cpu = scene.FrameConstants();
  ASSERT_EQ(cpu.size(), kFrameConstantsBytes);
  // The pattern and the later comparison cover the same 336 bytes, so the test says nothing about
  // what the upload does with the rest of the block beyond the flags read below.
  std::memset(cpu.data(), 0x11, 336);
  scene.Counts() = {1, 0, 0};
  scene.UploadFrameConstants(1);
  EXPECT_EQ(std::memcmp(one.frameData.mapped, cpu.data(), 336), 0);
  EXPECT_EQ(static_cast<std::uint8_t*>(zero.frameData.mapped)[0], 0x5A);
  glm::vec4 flags;
  // Copied out through a byte pointer, since the mapped memory is untyped and the offset is in
  // bytes. The first component follows Enhanced(), so the expectation holds in either mode.
  std::memcpy(&flags, static_cast<std::uint8_t*>(one.frameData.mapped) + 230576, sizeof flags);
  EXPECT_EQ(flags, glm::vec4(scene.Enhanced() ? 1.0f : 0.0f, 1.0f, 0.0f, 0.0f));
}

// A small scene along the negative z axis, seen from the origin: a lamp at -4, a crate at -5, a
// wall at -10, then a second crate at -20 and a second light at -30 behind the wall. The items
// point at the crate member, so a copied fixture would still refer to the original's mesh. Tests
// change the public members before they gather.
struct GatherFixture {
  GpuMesh crate;
  std::vector<DrawItem> items;
  SceneLighting lighting;
  GatherFixture() {
    crate.name = "/Assets/crate.fmdl";
    crate.boundsMin = glm::vec3(-0.5f);
    crate.boundsMax = glm::vec3(0.5f);
    // Two submeshes per crate, so the two items below come to four draws.
    crate.submeshes.resize(2);
    DrawItem item;
    item.mesh = &crate;
    // glm matrices are stored by column, so world[3] is the translation.
    item.world[3] = glm::vec4(0, 0, -5, 1);
    items.push_back(item);
    DrawItem behindWall = item;
    behindWall.world[3] = glm::vec4(0, 0, -20, 1);
    items.push_back(behindWall);
    SceneLight lamp;
    lamp.name = "lamp";
    lamp.position = {0, 0, -4};
    lamp.outerRange = 2.0f;
    lamp.colour = glm::vec3(1.0f);
    lighting.lights.push_back(lamp);
    SceneLight hidden = lamp;
    hidden.name = "hidden";
    hidden.position = {0, 0, -30};
    lighting.lights.push_back(hidden);
    lighting.probes.resize(3);
    OccluderPolygon wall;
    // A 16 by 16 square at z -10. From the origin it covers plus or minus 16 at z -20 and plus or
    // minus 24 at z -30, far more than the half unit of the crate or the range of 2 of the light
    // there.
    wall.vertices = {glm::vec3(-8, -8, -10), glm::vec3(8, -8, -10), glm::vec3(8, 8, -10), glm::vec3(-8, 8, -10)};
    wall.count = 4;
    lighting.occluders.push_back(wall);
  }
  // No occluders; "lamp" casts a shadow, and the second light becomes a
  // copy of it that only the mirror sees, behind a pane of glass the camera
  // looks at, captured this frame.
  void ShadowedLampAndMirror() {
    // Without this the wall would go on hiding whatever lies behind it. The second light is
    // overwritten rather than appended, so the list still has two entries, with the lamp at index
    // 0 and the mirror's light at index 1.
    lighting.occluders.clear();
    lighting.lights[0].castShadow = 1;
    SceneLight mirrorOnly = lighting.lights[0];
    mirrorOnly.name = "mirror only";
    mirrorOnly.position = {0, 0, -2};
    mirrorOnly.viewExclusion = 1;
    lighting.lights[1] = mirrorOnly;
    // The pane has no depth: both corners lie at z 0 of the mesh, and the mirror's world matrix
    // moves it to z -3, between the light at -2 and the lamp at -4.
    glass.boundsMin = {-0.5f, -0.5f, 0.0f};
    glass.boundsMax = {0.5f, 0.5f, 0.0f};
    SceneMirror m;
    m.mesh = &glass;
    m.world[3] = glm::vec4(0, 0, -3, 1);
    lighting.mirrors.push_back(m);
    lighting.mirrorCapture = 1;
  }
  GpuMesh glass;
};

TEST_F(SceneFrame, GathersViewsDrawsLightsAndProbes) {
  // The targets come first because gathering takes the aspect ratio from their extent, as the
  // projection of 320 / 180 expected below shows.
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  Camera camera;
  camera.fieldOfView = 1.2f;
  scene.GatherScene(camera, f.items, f.lighting);

  // Without upscaling, a mirror or shadows there are two view records: the camera, which is also
  // the output view, at 0 and the motion view at 1.
  EXPECT_EQ(scene.Counts().views, 2u);
  EXPECT_EQ(scene.OutputView(), 0u);
  EXPECT_EQ(scene.MotionView(), 1u);
  const auto& block = scene.FrameConstants();
  const glm::mat4 projection = CameraProjection(1.2f, 320.0f / 180.0f, camera.nearPlane);
  // Compared exactly, not within a tolerance, so the expected matrix has to be built by the same
  // calls and in the same order of multiplication as the gathered one.
  EXPECT_EQ(ReadViewMatrix(block, 0, kViewRecordViewProjection), projection * camera.ViewMatrix());
  EXPECT_EQ(ReadViewMatrix(block, 1, kViewRecordInverseForward), projection * camera.ViewMatrix());
  // The settled dominant light, straight down, in view space with weight 1.
  EXPECT_EQ(ReadViewVec4(block, 0, kViewRecordUp), glm::vec4(0, -1, 0, 1));

  // Four submeshes gathered; the far crate is behind the wall.
  ASSERT_EQ(scene.Stats().draws, 4u);
  const auto& draws = scene.DrawList().Draws();
  // Draws 0 and 1 are the near crate, 2 and 3 the far one. A hidden draw stays in the list and
  // gets bit 0 of its mask set, which is why the count above is still four.
  EXPECT_EQ(draws[0].occludedMask, 0);
  EXPECT_EQ(draws[2].occludedMask, 1);
  EXPECT_EQ(scene.CameraOccluders().volumes.size(), 1u);

  // The lamp is culled in, the light behind the wall is not.
  ASSERT_EQ(scene.Lights().lights.size(), 1u);
  EXPECT_EQ(scene.Lights().lights[0]->name, "lamp");
  EXPECT_EQ(scene.Counts().lightRecords, 1u);
  EXPECT_EQ(scene.Counts().probes, 3u);
  // Neither light of the fixture has castShadow set, so no shadow view is added.
  EXPECT_EQ(scene.Stats().shadowViews, 0u);
}

TEST_F(SceneFrame, UpscalingAddsTheOutputView) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  scene.upscaling = true;
  // The two components have different sizes and signs, so swapped axes or a lost sign would show
  // in the record.
  scene.upscalerJitter = {0.01f, -0.02f};
  scene.GatherScene(Camera{}, f.items, f.lighting);
  EXPECT_EQ(scene.Counts().views, 3u);
  EXPECT_EQ(scene.OutputView(), 2u);
  const auto& block = scene.FrameConstants();
  // The output view is drawn after upscaling has used the jitter, so its record has none and holds
  // the plain camera matrix. View 0 carries the jitter, so its matrix must differ from the plain
  // one.
  EXPECT_EQ(ReadViewVec4(block, 2, kViewRecordJitter), glm::vec4(0.0f));
  const glm::vec4 jitter = ReadViewVec4(block, 0, kViewRecordJitter);
  EXPECT_EQ(jitter.x, 0.01f);
  EXPECT_EQ(jitter.y, -0.02f);
  EXPECT_EQ(ReadViewMatrix(block, 2, kViewRecordViewProjection), scene.CameraViewProjection());
  EXPECT_NE(ReadViewMatrix(block, 0, kViewRecordViewProjection), scene.CameraViewProjection());
}

// The upscaler's moving objects take last frame's view-projection from the
// motion view while the camera blur is on; with it off (the motion view then
// holds this frame's) from a fourth record after the output view.
TEST_F(SceneFrame, UpscalingKeepsARecordOfLastFramesViewProjection) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  scene.upscaling = true;
  // A shift the current camera does not have, so that last frame's matrix can be told from this
  // frame's when the record is read back.
  scene.previousViewProjection = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.0f, 0.0f));
  for (const bool cameraBlur : {true, false}) {
    SCOPED_TRACE(cameraBlur);
    scene.options.graphics.camera_motion_blur = cameraBlur;
    scene.GatherScene(Camera{}, f.items, f.lighting);
    // Three views are camera, motion and output. With the blur off the extra record follows them
    // at index 3, so the output view stays at 2 in both cases.
    EXPECT_EQ(scene.Counts().views, cameraBlur ? 3u : 4u);
    EXPECT_EQ(scene.OutputView(), 2u);
    EXPECT_EQ(scene.UpscaleMotionView(), cameraBlur ? scene.MotionView() : 3u);
    EXPECT_EQ(ReadViewMatrix(scene.FrameConstants(), scene.UpscaleMotionView(), kViewRecordViewProjection),
              scene.previousViewProjection);
  }
}

TEST_F(SceneFrame, ShadowsInTheCameraAndTheMirror) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  f.ShadowedLampAndMirror();
  scene.GatherScene(Camera{}, f.items, f.lighting);
  ASSERT_TRUE(scene.Mirror().CapturedThisFrame());

  // One byte for each light before the mirror copies: the lamp at 0 is shadowed in the camera
  // view, and the mirror's light at 1 is not.
  ASSERT_EQ(scene.ShadowViewBytes().size(), 2u);
  EXPECT_EQ(scene.ShadowViewBytes()[0], 1);
  EXPECT_EQ(scene.ShadowViewBytes()[1], 0);
  // The index of the copy made for light 1. The originals fill records 0 and 1, so a copy starts
  // at 2 or later, and the light list grows along with the records.
  const std::int32_t copy = scene.MirrorRecordIndex()[1];
  ASSERT_GE(copy, 2);
  EXPECT_EQ(scene.Lights().lights.size(), scene.Counts().lightRecords);
  EXPECT_EQ(scene.Lights().lights[static_cast<std::size_t>(copy)]->name, "mirror only");
  const auto& block = scene.FrameConstants();
  glm::vec4 original, copied;
  // Record 1 is the mirror's light itself. Comparing its first 16 bytes with those of the copy
  // shows that both describe the same light.
  std::memcpy(&original, block.data() + kLightRecordsOffset + kLightRecordBytes, sizeof original);
  std::memcpy(&copied, block.data() + kLightRecordsOffset + static_cast<std::size_t>(copy) * kLightRecordBytes,
              sizeof copied);
  EXPECT_EQ(original, copied);
  // Point lights: two atlas views each, camera lamp and the mirror copy.
  EXPECT_GE(scene.Stats().shadowViews, 4u);
  // Shadow views are the last of the view records, so the first one's index is the total less the
  // number of shadow views.
  EXPECT_EQ(scene.ShadowViews()[0].viewIndex, scene.Counts().views - scene.Stats().shadowViews);
}

// More point lights than the atlas has pairs of tiles for: a caster the
// atlas has no room for is lit without a shadow, in the camera view and
// through its mirror copy, and every shadowed light has its views.
TEST_F(SceneFrame, CastersTheAtlasHasNoRoomForAreLitWithoutAShadow) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  f.ShadowedLampAndMirror();  // "lamp" is the dimmest caster in the camera view
  // Raises the selection limits, as the log lines in ShadowLimitLineOncePerChange show (3 and 8
  // become 10 and 15). Eight lights can then be selected, and the tiles run out before the limits
  // do.
  f.lighting.moreShadows = 1;
  for (int i = 0; i < 8; ++i) {
    SceneLight bright = f.lighting.lights[0];
    bright.name = "bright " + std::to_string(i);
    // Two rows of four close to the view axis: light 5, for example, is at x 0.2 * 1 - 0.3 = -0.1
    // and y 0.2. All of them are in view, so the choice between casters rests on brightness and
    // not on culling.
    bright.position = {0.2f * static_cast<float>(i % 4) - 0.3f, 0.2f * static_cast<float>(i / 4), -4.0f};
    bright.colour = glm::vec3(100.0f);
    bright.viewExclusion = 2;  // the camera's alone: the mirror's casters still get copies
    f.lighting.lights.push_back(bright);
  }
  scene.GatherScene(Camera{}, f.items, f.lighting);
  ASSERT_TRUE(scene.Mirror().CapturedThisFrame());

  // Looks for a shadow view that names the given light record. It takes a record index, so it
  // serves the originals and the mirror copies alike.
  const auto hasViews = [&](std::size_t record) {
    return std::any_of(scene.ShadowViews().begin(), scene.ShadowViews().end(),
                       [&](const ShadowView& v) { return v.lightIndex == record; });
  };
  const std::vector<std::uint8_t>& flags = scene.ShadowViewBytes();
  const std::vector<std::int32_t>& copies = scene.MirrorRecordIndex();
  // The lamp, the mirror's light and eight bright ones. The flags cover the originals alone;
  // mirror copies have records beyond them.
  ASSERT_EQ(flags.size(), 10u);
  // One past the end stands for "not found". The ASSERT_LT checks after the loop stop the test
  // before such an index could be used.
  std::size_t lamp = flags.size();
  std::size_t mirrored = flags.size();
  std::size_t shadowed = 0;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const std::string& name = scene.Lights().lights[i]->name;
    SCOPED_TRACE(name);
    if (name == "lamp") lamp = i;
    if (name == "mirror only") mirrored = i;
    // Holds in both directions: a flagged light without views would sample tiles that were never
    // drawn, and views without the flag would be drawn for nothing.
    EXPECT_EQ((flags[i] & 1) != 0, hasViews(i));
    shadowed += flags[i] & 1;
    // A negative entry means the light has no mirror copy. A copy that does exist must have its
    // own views, and it counts towards the atlas like an original.
    if (copies[i] >= 0) {
      EXPECT_TRUE(hasViews(static_cast<std::size_t>(copies[i])));
      ++shadowed;
    }
  }
  EXPECT_EQ(shadowed, 8u);  // the bright lights fill the sixteen tiles
  ASSERT_LT(lamp, flags.size());
  ASSERT_LT(mirrored, flags.size());
  EXPECT_EQ(flags[lamp], 0);
  // The mirror's light keeps its own record, but gets no shadowed copy, because the tiles are
  // already taken.
  EXPECT_EQ(copies[mirrored], -1);
  // Eight shadowed point lights with two views each, which is exactly the size of the atlas.
  EXPECT_EQ(scene.Stats().shadowViews, 16u);
}

// With ray traced shadows a casting light is marked in its record's info word, but gets no atlas
// rectangle and adds no view. The second half switches shadows off altogether.
TEST_F(SceneFrame, RayTracedShadowsWriteOnlyTheWord) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  f.lighting.lights[0].castShadow = 1;
  scene.rtShadows = true;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  EXPECT_TRUE(scene.ShadowViews().empty());
  EXPECT_EQ(scene.Counts().views, 2u);
  // A reference to the scene's own block, so the read after the second gather sees the new
  // contents.
  const auto& block = scene.FrameConstants();
  std::int32_t word = 0;
  // Only the lamp is culled in, so its record is the first and no record stride is added to the
  // offset. The expected word comes to 4096 + 1 + 65536 = 69633.
  std::memcpy(&word, block.data() + kLightRecordsOffset + kLightRecordInfo, sizeof word);
  EXPECT_EQ(word, 16 * 256 | 1 | 65536);
  glm::vec4 atlas;
  std::memcpy(&atlas, block.data() + kLightRecordsOffset + kLightRecordAtlas, sizeof atlas);
  EXPECT_EQ(atlas, glm::vec4(0.0f));

  scene.renderOptions.toggles.shadows = 0;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  // The light still casts and ray tracing is still on, but the shadow toggle overrides both: the
  // flag is 0 and the info word is -1.
  EXPECT_EQ(scene.ShadowViewBytes(), (std::vector<std::uint8_t>{0}));
  std::memcpy(&word, block.data() + kLightRecordsOffset + kLightRecordInfo, sizeof word);
  EXPECT_EQ(word, -1);
}

TEST_F(SceneFrame, ShadowLimitLineOncePerChange) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  test::LogCapture log;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  // A second gather with the same limits must stay silent. The third changes them, so two lines
  // are expected from three gathers. No light casts here, hence 0 of 0 candidates.
  scene.GatherScene(Camera{}, f.items, f.lighting);
  f.lighting.moreShadows = 1;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  EXPECT_EQ(log.LinesStartingWith("shadow selection: main view limits"),
            (std::vector<std::string>{"shadow selection: main view limits 3 and 8 (0 of 0 candidates shadowed)",
                                      "shadow selection: main view limits 10 and 15 (0 of 0 candidates shadowed)"}));
}

TEST_F(SceneFrame, DateResolveJitterAndDither) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  scene.dateView = true;
  // Chooses the jitter: counter 5 gives point 6. In base 2 that is 110, mirrored to 0.011 or 3/8;
  // in base 3 it is 20, mirrored to 0.02 or 2/9.
  scene.frameCounter = 5;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  ASSERT_TRUE(scene.DateResolveActive());
  EXPECT_FALSE(scene.DateCameraStill());
  // Halton point 6: (3/8, 2/9) less a half, over the extent, doubled.
  const glm::vec2 jitter = scene.DateJitter();
  // In numbers, x is 2 * -0.125 / 320 = -0.00078125 and y is 2 * -0.27778 / 180, about -0.00309.
  // Both stay within half a pixel of the centre.
  EXPECT_FLOAT_EQ(jitter.x, 2.0f * (0.375f - 0.5f) / 320.0f);
  EXPECT_FLOAT_EQ(jitter.y, 2.0f * (2.0f / 9.0f - 0.5f) / 180.0f);
  const auto& block = scene.FrameConstants();
  const glm::vec4 recorded = ReadViewVec4(block, 0, kViewRecordJitter);
  EXPECT_EQ(glm::vec2(recorded), jitter);
  // The dither parameters belong to the camera's record; the motion view's stay zero.
  EXPECT_EQ(ReadViewVec4(block, 0, kViewRecordDither), glm::vec4(3, -1, -1, 1));
  EXPECT_EQ(ReadViewVec4(block, 1, kViewRecordDither), glm::vec4(0.0f));

  // Suppressed while motion blur is on and the lighting asks.
  f.lighting.valid = 1;
  f.lighting.dateSuppress = 1;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  EXPECT_FALSE(scene.DateResolveActive());
  EXPECT_EQ(scene.DateJitter(), glm::vec2(0.0f));
  EXPECT_EQ(ReadViewVec4(block, 0, kViewRecordDither), glm::vec4(0.0f));
  // The lighting still asks for suppression, but with motion blur toggled off the request has no
  // effect and the resolve comes back.
  scene.renderOptions.toggles.motionblur = 0;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  EXPECT_TRUE(scene.DateResolveActive());
  // Eye 0 is a real eye and not "no eye": setting it ends the resolve, and the accumulated history
  // is no longer valid.
  scene.vrEye = 0;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  EXPECT_FALSE(scene.DateResolveActive());
  EXPECT_FALSE(scene.AccumulationValid());
}

TEST_F(SceneFrame, NearDrawsAreLoggedForADump) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  // Only the first crate is moved close. The far one was copied in the fixture's constructor, so
  // it keeps its own position and settings and must not appear in the log.
  f.items[0].world[3] = glm::vec4(0, 0, -1, 1);
  f.items[0].handy = 1;
  test::LogCapture log;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  EXPECT_TRUE(log.LinesStartingWith("near draw:").empty());
  // The lines are written while gathering, so the flag has to be set before the call; the gather
  // above, without it, logs nothing.
  scene.targetDumpPending = true;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  // One line for each submesh. The radius is half the diagonal of the unit crate, the square root
  // of 0.75 or about 0.87, and the distance runs from the camera at the origin to the centre at z
  // -1.
  EXPECT_EQ(log.LinesStartingWith("near draw:"),
            (std::vector<std::string>{
                "near draw: /Assets/crate.fmdl submesh 0 material 0 pass 0 kind 0 hidden 0x1000000 centre (0.00 0.00 "
                "-1.00) radius 0.87 distance 1.00",
                "near draw: /Assets/crate.fmdl submesh 1 material 0 pass 0 kind 0 hidden 0x1000000 centre (0.00 0.00 "
                "-1.00) radius 0.87 distance 1.00"}));
}

// Gathers a varied scene until its containers have grown, then requires one more frame to allocate
// nothing. New per-frame storage in GatherScene has to be kept and reused between frames, or this
// fails.
TEST_F(SceneFrame, GatheringAllocatesNothingOnceWarm) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  f.crate.skinned = true;
  std::vector<glm::mat4> bones(8, glm::mat4(1.0f));
  for (int i = 0; i < 40; ++i) {
    DrawItem item = f.items[0];
    item.world[3] = glm::vec4(static_cast<float>(i % 8) - 4.0f, 0, -3.0f - static_cast<float>(i / 8), 1);
    item.tag = static_cast<std::uint64_t>(i % 3);
    // Every fifth item is skinned, eight of the forty, and all of them point at the same matrices.
    // The vector must therefore not be resized while the items are in use.
    if (i % 5 == 0) {
      item.bones = bones.data();
      item.boneCount = 8;
    }
    f.items.push_back(item);
  }
  for (int i = 0; i < 24; ++i) {
    SceneLight l = f.lighting.lights[0];
    // Long enough not to fit a string's internal buffer in the common standard libraries, so that
    // copying a light or its name while gathering would count as an allocation.
    l.name = "a light with a long enough name " + std::to_string(i);
    l.position = {static_cast<float>(i % 6) * 3.0f - 9.0f, 0, -2.0f - static_cast<float>(i)};
    // Casting and spot shape vary independently: of the first six lights 1, 3 and 5 cast and 0 and
    // 3 are spots, so 3 is a casting spot and 1 a casting point light.
    l.castShadow = i % 2;
    l.spot = i % 3 == 0 ? 1 : 0;
    l.shadowConeAngle = 1.0f;
    f.lighting.lights.push_back(l);
  }
  Camera camera;
  for (int frame = 0; frame < 3; ++frame) {
    // The bones move from frame to frame, so the warm-up goes through changed matrices and not a
    // still pose.
    bones[0][3].x = static_cast<float>(frame) * 0.01f;
    ++scene.frameCounter;
    scene.GatherScene(camera, f.items, f.lighting);
  }
  // Makes sure that the shadow path was in use; without shadow views the zero below would not
  // cover it.
  ASSERT_GT(scene.Stats().shadowViews, 0u);
  bones[0][3].x = 0.5f;
  ++scene.frameCounter;
  // Counting spans the one call and stops before the result is compared, so allocations of the
  // test itself or of gtest stay out of it.
  test::StartCountingAllocations();
  scene.GatherScene(camera, f.items, f.lighting);
  EXPECT_EQ(test::StopCountingAllocations(), 0);
}

TEST_F(SceneFrame, GbufferDrawsOpaqueThenDecalsByLayer) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GpuMesh mesh;
  mesh.name = "/Assets/wall.fmdl";
  mesh.boundsMin = glm::vec3(-0.5f);
  mesh.boundsMax = glm::vec3(0.5f);
  struct Sub {
    std::uint8_t pass, kind, layer;
  };
  // Pass, kind and layer of each submesh. The layers are out of order and layer 1 appears twice,
  // which tests both the sorting and that equal layers keep their draw order.
  const Sub subs[] = {{1, 0, 2}, {0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 0, 1}, {2, 0, 0}};
  for (std::size_t i = 0; i < std::size(subs); ++i) {
    SubMesh s;
    // The first index doubles as a label: a recorded draw starting at 400 is submesh 4.
    s.firstIndex = static_cast<std::uint32_t>(i) * 100;
    s.indexCount = 3;
    s.pass = subs[i].pass;
    s.kind = subs[i].kind;
    s.layer = subs[i].layer;
    mesh.submeshes.push_back(s);
  }
  DrawItem item;
  item.mesh = &mesh;
  item.world[3] = glm::vec4(0, 0, -5, 1);
  SceneLighting lighting;
  // The braced item list ends with this call, while the mesh it points to lives until the end of
  // the test, past the recording.
  scene.GatherScene(Camera{}, {item}, lighting);
  scene.renderOptions.debugView = 2;
  FakeCommandList cmd;
  scene.RecordGbuffer(cmd, scene.CameraView());
  std::vector<std::uint64_t> firstIndices;
  std::vector<std::uint32_t> modes;
  for (const auto& c : cmd.commands) {
    if (c.op == "DrawIndexed") firstIndices.push_back(c.args[2]);
    if (c.op == "PushConstants") {
      std::uint32_t word = 0;
      // The mode is a 4 byte word at offset 72, so the pushed data must reach at least 76 bytes
      // before it can be read.
      ASSERT_GE(c.data.size(), 76u);
      std::memcpy(&word, c.data.data() + 72, 4);
      modes.push_back(word);
    }
  }
  // Opaque submesh 1; decals 2 and 4 (layer 1, draw order) then 0 (layer 2);
  // pass 1 kind 1 and the forward pass 2 nowhere.
  EXPECT_EQ(firstIndices, (std::vector<std::uint64_t>{100, 200, 400, 0}));
  EXPECT_EQ(modes, (std::vector<std::uint32_t>(4, 2u)));
  std::size_t pipelines = 0;
  for (const auto& c : cmd.commands) pipelines += c.op == "BindPipeline" ? 1 : 0;
  // One pipeline for the opaque draw and one for the three decals: it is bound when it changes and
  // not again for each draw.
  EXPECT_EQ(pipelines, 2u);
}

TEST(GbufferPass, DebugModesAndOcclusionBlock) {
  // Modes 2 and 3 pass through, while 5, a debug view handled elsewhere, leaves the pass at 0. The
  // second argument wins over the mode: 2 becomes 4.
  EXPECT_EQ(GbufferDebugMode(0, false), 0u);
  EXPECT_EQ(GbufferDebugMode(2, false), 2u);
  EXPECT_EQ(GbufferDebugMode(3, false), 3u);
  EXPECT_EQ(GbufferDebugMode(5, false), 0u);
  EXPECT_EQ(GbufferDebugMode(2, true), 4u);
  // Null stands for a setting that is not given and leaves the decal layers on; "0" turns them
  // off.
  EXPECT_TRUE(ReadGbufferSettings(nullptr, nullptr, nullptr).decalLayers);
  EXPECT_FALSE(ReadGbufferSettings(nullptr, nullptr, "0").decalLayers);
  EXPECT_TRUE(ReadGbufferSettings("", nullptr, "2").debugLod);

  const auto block = OcclusionBlock(3, 1000.0f, false);
  std::array<float, 16> words;
  std::memcpy(words.data(), block.data(), sizeof words);
  // The view index is stored as an integer, so it is copied out separately; the same bytes read
  // through the float array would not compare as 3.
  std::uint32_t view = 0;
  std::memcpy(&view, block.data(), 4);
  EXPECT_EQ(view, 3u);
  EXPECT_EQ(words[4], 3.0f);
  // A distance of 1000 comes out as 250 here, while the 40 of the blur block below is kept as it
  // is.
  EXPECT_EQ(words[14], 250.0f);
  EXPECT_EQ(words[15], 0.0066667f);
  const auto blur = OcclusionBlock(0, 40.0f, true);
  std::memcpy(words.data(), blur.data(), sizeof words);
  EXPECT_EQ(words[4], 0.45f);
  EXPECT_EQ(words[5], 0.0f);
  EXPECT_EQ(words[14], 40.0f);
  glm::mat4 m;
  // The 16 floats above take the first 64 bytes, and the matrix follows directly after them.
  std::memcpy(&m, blur.data() + 64, sizeof m);
  EXPECT_EQ(m, glm::mat4(1.0f));
}

TEST_F(SceneFrame, LightingDrawsProbesResolveAndLights) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  // With the wall gone the light at z -30 is culled in too, which gives the two lights asserted
  // below.
  f.lighting.occluders.clear();
  f.lighting.probes[0].weight = 1.0f;
  // This box reaches 50 or 25 units around the origin, depending on the unit box's size, so the
  // camera is inside it and the probe has to be drawn. The second probe's box lies at z 40, behind
  // the camera.
  f.lighting.probes[0].box = glm::scale(glm::mat4(1.0f), glm::vec3(50.0f));
  f.lighting.probes[1].weight = 1.0f;
  f.lighting.probes[1].box = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 40));  // behind the camera
  scene.GatherScene(Camera{}, f.items, f.lighting);
  ASSERT_EQ(scene.Lights().lights.size(), 2u);

  // Tells the draws apart by their vertex count: 36 is a box of twelve triangles, used for probes
  // and lights alike, and 3 is one triangle over the whole screen.
  const auto draws = [](const FakeCommandList& cmd, std::uint64_t vertices) {
    std::size_t n = 0;
    for (const auto& c : cmd.commands) n += c.op == "Draw" && c.args[0] == vertices ? 1 : 0;
    return n;
  };
  FakeCommandList cmd;
  scene.RecordLighting(cmd, scene.CameraView());
  EXPECT_EQ(draws(cmd, 36), 1u + 2u);  // one probe in view, two lights
  EXPECT_EQ(draws(cmd, 3), 1u);        // the probe resolve
  // The probe pass runs at half resolution.
  const auto passes = cmd.Find("BeginPass");
  ASSERT_EQ(passes.size(), 2u);
  const auto viewports = cmd.Find("SetViewport");
  EXPECT_EQ(viewports[0].args, (std::vector<std::uint64_t>{0, 0, 160, 90}));
  EXPECT_EQ(viewports[1].args, (std::vector<std::uint64_t>{0, 0, 320, 180}));

  // The debug view is read while recording, so no new gather is needed. The probe and its resolve
  // stay and the two light boxes drop out.
  scene.renderOptions.debugView = 12;  // ambient only
  FakeCommandList ambient;
  scene.RecordLighting(ambient, scene.CameraView());
  EXPECT_EQ(draws(ambient, 36), 1u);
  EXPECT_EQ(draws(ambient, 3), 1u);

  // Reset first, so that the missing light boxes below come from the empty light list and not from
  // the ambient view.
  scene.renderOptions.debugView = 0;
  f.lighting.lights.clear();
  scene.GatherScene(Camera{}, f.items, f.lighting);
  FakeCommandList dark;
  scene.RecordLighting(dark, scene.CameraView());
  EXPECT_EQ(draws(dark, 3), 1u);  // no culled light still resolves the probes
  EXPECT_EQ(draws(dark, 36), 1u);
}

TEST(LightingPass, ProbeExtentsAndVolumes) {
  struct Case {
    std::uint32_t w, h;
    bool full, legacy;
    ProbePassSize want;
  };
  const Case cases[] = {
      {3, 3, false, false, {2, 2, 1, 1}},
      {3, 3, false, true, {3, 3, 0, 2}},
      {320, 180, true, false, {320, 180, 0, 0}},
  };
  for (const Case& c : cases) {
    const ProbePassSize p = ProbePassExtent(c.w, c.h, c.full, c.legacy);
    EXPECT_EQ(p.width, c.want.width);
    EXPECT_EQ(p.height, c.want.height);
    EXPECT_EQ(p.half, c.want.half);
    EXPECT_EQ(p.resolveMode, c.want.resolveMode);
  }

  SceneLight point;
  point.position = {1, 2, 3};
  point.outerRange = 2.0f;
  // The range of 2 is enlarged a little: 1.02 * 2 + 0.05 = 2.09.
  const float s = 1.02f * 2.0f + 0.05f;
  LightVolume v = LightVolumeOf(point, true);
  EXPECT_EQ(v.matrix, glm::scale(glm::translate(glm::mat4(1.0f), point.position), glm::vec3(s)));
  EXPECT_FALSE(v.ownBox);
  // A smaller area box wins and is the light's own.
  point.hasArea = 1;
  point.areaToWorld = glm::scale(glm::mat4(1.0f), glm::vec3(0.5f));
  v = LightVolumeOf(point, true);
  EXPECT_EQ(v.matrix, point.areaToWorld);
  EXPECT_TRUE(v.ownBox);
  // A narrow spot's box is smaller still, but replaces an area box only of kind 1.
  SceneLight spot = point;
  spot.spot = 1;
  spot.direction = {0, 0, -1};
  // A half angle of about 8 degrees, so the box around the cone is much narrower than the cube of
  // 2.09.
  spot.coneCosine = 0.99f;
  spot.hasArea = 0;
  EXPECT_EQ(LightVolumeOf(spot, true).matrix, SpotLightBox(spot, s).matrix);
  EXPECT_NE(LightVolumeOf(spot, false).matrix, SpotLightBox(spot, s).matrix);
  spot.hasArea = 1;
  // 1.8 is below 2.09, so the area box still beats the range cube. Against the narrower cone box
  // clipKind decides: kind 2 keeps the area box, kind 1 gives way.
  spot.areaToWorld = glm::scale(glm::mat4(1.0f), glm::vec3(1.8f));
  spot.clipKind = 2;
  EXPECT_EQ(LightVolumeOf(spot, true).matrix, spot.areaToWorld);
  spot.clipKind = 1;
  EXPECT_EQ(LightVolumeOf(spot, true).matrix, SpotLightBox(spot, s).matrix);
}

TEST_F(SceneFrame, ReflectionTextureLoadsOncePerName) {
  test::MemoryTextureArchive archive;
  test::FtexDesc cube;
  cube.width = cube.height = 2;
  cube.flags = 4;  // six faces
  for (int f = 0; f < 6; ++f) cube.mips.push_back({std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(f))});
  archive.PutTexture("/t/sky", test::WriteFtex(cube));
  test::FtexDesc flat;
  flat.width = flat.height = 2;
  flat.mips.push_back({std::vector<std::uint8_t>(16, 7)});
  archive.PutTexture("/t/flat", test::WriteFtex(flat));

  test::LogCapture log;
  // The name is not remembered either: the same name loads normally once the resources are there.
  scene.SetReflectionTexture("/t/sky");  // no resource source yet: not taken
  EXPECT_TRUE(log.LinesStartingWith("scene renderer: reflection texture").empty());
  ASSERT_TRUE(scene.LoadResources(archive, nullptr));
  scene.SetReflectionTexture("/t/sky");
  // The name is already in use, so nothing is loaded again and the log has a single "loaded" line
  // for it.
  scene.SetReflectionTexture("/t/sky");
  EXPECT_EQ(scene.ReflectionCubeIndex(), static_cast<std::uint32_t>(textures.FindById(textures.Find("/t/sky"))));
  scene.SetReflectionTexture("");
  EXPECT_EQ(scene.ReflectionCubeIndex(), 0u);
  scene.SetReflectionTexture("/t/flat");
  // A texture that is not a cube and one that does not exist end the same way: index 0 and one log
  // line each.
  scene.SetReflectionTexture("/t/missing");
  EXPECT_EQ(scene.ReflectionCubeIndex(), 0u);
  EXPECT_EQ(log.LinesStartingWith("scene renderer: reflection texture"),
            (std::vector<std::string>{"scene renderer: reflection texture /t/sky loaded",
                                      "scene renderer: reflection texture /t/flat is not a loadable cube map",
                                      "scene renderer: reflection texture /t/missing is not a loadable cube map"}));
}

TEST_F(SceneFrame, LuminanceMeasurement) {
  FakeCommandList cmd;
  scene.MeasureLuminance(cmd);
  std::vector<std::string> ops;
  for (const auto& c : cmd.commands) ops.push_back(c.op);
  // The order is part of the contract: the dispatch needs the pipeline, sets and constants before
  // it, and the barrier after it makes the results available to whoever reads them next.
  EXPECT_EQ(ops, (std::vector<std::string>{"BindPipeline", "BindSets", "PushConstants", "Dispatch", "MemoryBarrier"}));
  EXPECT_EQ(cmd.commands[3].args, (std::vector<std::uint64_t>{2, 2, 1}));
  glm::mat4 m;
  std::memcpy(&m, cmd.commands[2].data.data() + 64, sizeof m);
  EXPECT_EQ(m, glm::mat4(1.0f));
  const std::uint32_t slot = renderer.slotIndex % SceneRenderer::kFrameSlots;
  EXPECT_EQ(scene.Slot(slot).luminanceSamples, 1024u);
}

TEST(TargetDump, NameFilter) {
  EXPECT_TRUE(ParseTargetNameFilter(nullptr).Passes("hdr"));
  EXPECT_TRUE(ParseTargetNameFilter("").Passes("hdr"));
  const TargetNameFilter two = ParseTargetNameFilter("depth,hdr");
  EXPECT_TRUE(two.Passes("depth"));
  EXPECT_TRUE(two.Passes("hdr"));
  EXPECT_FALSE(two.Passes("albedo"));
  EXPECT_FALSE(ParseTargetNameFilter("hdr ").Passes("hdr"));  // taken exactly as written
  // A list of nothing but commas is still a list and lets no name through, unlike a null one,
  // which passes them all.
  EXPECT_FALSE(ParseTargetNameFilter(",,").Passes("hdr"));
  EXPECT_EQ(BytesPerPixel(gpu::Format::R16G16B16A16_SFLOAT), 8u);
  EXPECT_EQ(BytesPerPixel(gpu::Format::D32_SFLOAT), 4u);
  // A format without a known size falls back to 4 bytes.
  EXPECT_EQ(BytesPerPixel(gpu::Format::UNDEFINED), 4u);
}

TEST_F(SceneFrame, TargetDumpWritesTheFilteredTargets) {
  ASSERT_TRUE(scene.EnsureTargets({32, 16}, {32, 16}, false));
  test::ScratchDir dir;
  const std::string prefix = (dir / "shot").string();
  ::setenv("HV_TARGET_DUMP_NAMES", "depth,hdr", 1);
  scene.targetDumpPending = true;
  // An expectation and not an assertion: an early return would leave the variable set for the
  // tests that follow.
  EXPECT_TRUE(scene.DumpTargets(prefix));
  ::unsetenv("HV_TARGET_DUMP_NAMES");
  // The request is used up by the dump, so the next frame does not write again.
  EXPECT_FALSE(scene.targetDumpPending);
  // Width times height times bytes per pixel, without row padding: 2048 bytes for depth and 4096
  // for hdr.
  EXPECT_EQ(std::filesystem::file_size(prefix + ".depth.bin"), 32u * 16 * 4);
  EXPECT_EQ(std::filesystem::file_size(prefix + ".hdr.bin"), 32u * 16 * 8);
  EXPECT_FALSE(std::filesystem::exists(prefix + ".albedo.bin"));
  // One line per written target: name, width, height and the number of its Vulkan format.
  EXPECT_EQ(test::ReadFileText(prefix + ".targets.txt"), "depth 32 16 126\nhdr 32 16 97\n");
}

// A dump whose copy did not run, or may still run, writes nothing of it. The
// staging buffer of a copy that never went in is freed; the one a copy may
// still write into never is.
TEST(TargetDumpCopy, ACopyThatDidNotFinishWritesNothing) {
  struct Case {
    const char* name;
    bool unknown;
    std::size_t kept;
    const char* error;
  };
  const Case cases[] = {
      {"not submitted", false, 0, "target dump: the copy did not run, nothing of it is written"},
      {"may still run", true, 1, "target dump: the copy may still run, its staging buffers are never freed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built here and not taken from the fixture, whose TearDown demands zero live objects: the
    // second case leaves one buffer behind on purpose.
    FakeDevice device;
    Renderer renderer;
    renderer.UseDevice(&device, true, 0);
    TextureManager textures;
    ASSERT_TRUE(textures.Init(&device));
    SceneRenderer scene;
    ASSERT_TRUE(scene.Init(renderer, textures));
    ASSERT_TRUE(scene.EnsureTargets({32, 16}, {32, 16}, false));
    test::ScratchDir dir;
    const std::string prefix = (dir / "shot").string();
    test::LogCapture log;
    ::setenv("HV_TARGET_DUMP_NAMES", "depth", 1);
    device.unknownSubmits = c.unknown;
    // Exactly one of the two failures is active in each case.
    device.failSubmits = !c.unknown;
    const std::size_t live = device.LiveObjects();
    // The dump reports true even though the copy failed; the failure shows in the log and in the
    // files that are absent.
    EXPECT_TRUE(scene.DumpTargets(prefix));
    // Reset before the shutdown below, so that the injected failure affects the dump alone.
    device.unknownSubmits = device.failSubmits = false;
    ::unsetenv("HV_TARGET_DUMP_NAMES");
    EXPECT_FALSE(std::filesystem::exists(prefix + ".depth.bin"));
    EXPECT_EQ(test::ReadFileText(prefix + ".targets.txt"), "");
    EXPECT_EQ(device.LiveObjects(), live + c.kept);
    EXPECT_EQ(log.Lines("error"), (std::vector<std::string>{c.error}));
    scene.Shutdown();
    textures.Release();
    EXPECT_EQ(device.LiveObjects(), c.kept) << "only a staging buffer the copy may still write is left";
  }
}

TEST_F(SceneFrame, DrawDumpWritesASharedMeshOnce) {
  GpuMesh crate;
  crate.name = "/Assets/crate.fmdl";
  crate.submeshes.resize(2);
  std::vector<DrawItem> items(3);
  items[0].mesh = &crate;
  // Same mesh as the first item, so it adds a draw but no second mesh. The item between them is
  // left out, which makes two draws from three items.
  items[2].mesh = &crate;  // the middle item has no mesh
  items[2].tag = 7;
  test::ScratchDir dir;
  const std::string path = (dir / "draws.bin").string();
  test::LogCapture log;
  scene.DumpDraws(items, path);
  const std::vector<unsigned char> bytes = test::ReadFileBytes(path);
  // One mesh (no buffers: counts 0), two submesh ranges, then two draws.
  const std::size_t meshBytes = 4 + crate.name.size() + 12 + 2 * 32;
  const std::size_t drawBytes = 4 + 64 + 8 + 16 + 32 + 16;
  ASSERT_EQ(bytes.size(), 4 + meshBytes + 4 + 2 * drawBytes);
  std::uint32_t meshes = 0;
  std::memcpy(&meshes, bytes.data(), 4);
  EXPECT_EQ(meshes, 1u);
  EXPECT_EQ(log.LinesStartingWith("draw dump:"),
            (std::vector<std::string>{"draw dump: 1 meshes, 2 draws in " + path}));
}

TEST_F(SceneFrame, ReadbackBufferGrowsAndRetiresTheOldOne) {
  ASSERT_TRUE(scene.EnsureTargets({32, 16}, {32, 16}, false));
  gpu::BufferResource buffer;
  gpu::BufferDesc small;
  // Far below the 32 * 16 * 8 = 4096 bytes that the hdr target needs, so the readback has to
  // replace the buffer.
  small.size = 16;
  small.usage = gpu::kUsageTransferDst;
  small.readback = true;
  ASSERT_TRUE(device.CreateBuffer(small, buffer));
  const std::size_t live = device.LiveObjects();
  FakeCommandList cmd;
  // The readback changes the target's layout for the copy and restores it, so it needs write
  // access, which Target() does not give.
  auto& hdr = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Hdr));
  const std::uint32_t layout = hdr.layout;
  ASSERT_TRUE(scene.RecordTargetReadback(cmd, hdr, buffer));
  EXPECT_EQ(buffer.size, 32u * 16 * 8);
  EXPECT_EQ(hdr.layout, layout);  // back where it was
  // The old buffer may still be in use by a frame in flight: not destroyed yet.
  EXPECT_EQ(device.LiveObjects(), live + 1);
  ASSERT_EQ(cmd.Find("CopyImageToBuffer").size(), 1u);
  // The new buffer belongs to the caller. The old one now belongs to the scene, whose shutdown in
  // TearDown frees it.
  device.DestroyBuffer(buffer);
}

// A grown readback buffer's old one is destroyed once the frames that were
// in flight when it retired are done, not kept until shutdown.
TEST_F(SceneFrame, ARetiredReadbackBufferIsDestroyedAfterTheFramesInFlight) {
  gpu::BufferResource buffer;
  FakeCommandList cmd;
  ASSERT_TRUE(scene.EnsureTargets({64, 64}, {64, 64}, false));
  // The buffer is still empty, so this call creates it with 64 * 64 * 8 = 32768 bytes; the one
  // after the resize needs 131072 and retires it.
  ASSERT_TRUE(scene.RecordTargetReadback(cmd, const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Hdr)), buffer));
  ASSERT_TRUE(scene.EnsureTargets({128, 128}, {128, 128}, false));
  ASSERT_TRUE(scene.RecordTargetReadback(cmd, const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Hdr)), buffer));
  EXPECT_EQ(buffer.size, 128u * 128 * 8);
  const std::size_t live = device.LiveObjects();  // the new buffer and the retired one
  // Each round plays one frame: the counter and the slot advance, then the release runs. With two
  // slots, for example, the old buffer survives round 1 and is gone in round 2; the extra round
  // shows that nothing more is destroyed.
  for (std::uint32_t frame = 1; frame <= SceneRenderer::kFrameSlots + 1; ++frame) {
    ++scene.frameCounter;
    renderer.slotIndex ^= 1u;
    scene.ReleaseRetiredBuffers(false);
    SCOPED_TRACE(frame);
    EXPECT_EQ(device.LiveObjects(), frame < SceneRenderer::kFrameSlots ? live : live - 1);
  }
  device.DestroyBuffer(buffer);
}

TEST_F(SceneFrame, DebugViewPassAndMotionBlurQuery) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  f.lighting.valid = 1;
  f.lighting.shutter = 0.008f;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  EXPECT_TRUE(scene.MotionBlurWanted());
  // The query reads the debug view directly, while the shutter takes effect through a gather; that
  // is why the scene is gathered again after the shutter changes below.
  scene.renderOptions.debugView = 5;
  EXPECT_FALSE(scene.MotionBlurWanted());
  scene.renderOptions.debugView = 12;
  EXPECT_TRUE(scene.MotionBlurWanted());
  // Too short a shutter for a visible blur, so the query says no although the debug view allows
  // it.
  f.lighting.shutter = 0.0005f;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  EXPECT_FALSE(scene.MotionBlurWanted());

  scene.renderOptions.debugView = 5;
  renderer.sceneColour.image = 77;  // a stand-in output image
  renderer.sceneColour.view = 78;
  FakeCommandList cmd;
  scene.RecordDebugView(cmd);
  // Cleared before teardown, since the fake device never created this image.
  renderer.sceneColour = gpu::RenderTarget{};
  const auto pushes = cmd.Find("PushConstants");
  ASSERT_EQ(pushes.size(), 1u);
  std::array<std::uint32_t, 2> words{};
  std::memcpy(words.data(), pushes[0].data.data(), 8);
  // The first two words are the debug view and the view record it reads; a float parameter follows
  // at byte 16.
  EXPECT_EQ(words, (std::array<std::uint32_t, 2>{5, scene.OutputView()}));
  float p0 = 0.0f;
  std::memcpy(&p0, pushes[0].data.data() + 16, 4);
  EXPECT_EQ(p0, 4.0f);
  const auto passes = cmd.Find("BeginPass");
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].args[0], 78u);
  EXPECT_EQ(cmd.Find("Draw").size(), 1u);
}

// Writes the slot's luminance readback as 1024 equal (value, weight) pairs.
float* FillLuminance(SceneRenderer& scene, std::uint32_t slot, float value, float weight) {
  auto* pairs = static_cast<float*>(scene.Slot(slot).luminance.mapped);
  // Null when the slot's readback is not mapped; callers assert on the result before they rely on
  // the values.
  if (pairs == nullptr) return nullptr;
  for (int i = 0; i < 1024; ++i) {
    pairs[2 * i] = value;
    pairs[2 * i + 1] = weight;
  }
  return pairs;
}

TEST_F(SceneFrame, SettlesTheExposureFromTheMeasuredLuminance) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  ASSERT_TRUE(scene.Enhanced());
  GatherFixture f;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  const std::uint32_t slot = renderer.slotIndex % SceneRenderer::kFrameSlots;
  // With the key value 0.18 the target is log2(0.18 / 0.72) = log2(0.25) = -2.
  float* pairs = FillLuminance(scene, slot, 0.72f, 1.0f);
  ASSERT_NE(pairs, nullptr);
  ExposureSettings settings;
  settings.keyValue = 0.18f;
  test::LogCapture log;
  scene.SettleExposure(settings);
  EXPECT_TRUE(scene.exposureSettled);
  EXPECT_FLOAT_EQ(scene.ev, -2.0f);
  const auto lines = log.LinesStartingWith("scene renderer: exposure settled at ev -2.00 (luminance 0.7200");
  EXPECT_EQ(lines.size(), 1u);
  // The new value goes into the constants that are already gathered, in the motion view's record
  // as well as the camera's, so the frame needs no second gather.
  EXPECT_EQ(ReadViewVec4(scene.FrameConstants(), 0, kViewRecordExposure).z, -2.0f);
  EXPECT_EQ(ReadViewVec4(scene.FrameConstants(), 1, kViewRecordExposure).x, scene.settledExposure);

  // Nothing usable measured: settled, EV kept, no line.
  FillLuminance(scene, slot, 0.72f, 0.0f);
  scene.ev = 0.5f;
  scene.exposureSettled = false;
  scene.SettleExposure(settings);
  EXPECT_TRUE(scene.exposureSettled);
  EXPECT_EQ(scene.ev, 0.5f);
  EXPECT_EQ(log.LinesStartingWith("scene renderer: exposure settled").size(), 1u);
}

TEST_F(SceneFrame, EyeAdaptationFromTheSlotsReadback) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  // The rate behind the expected -0.3 is the enhanced mode's, so the test makes sure of that mode
  // first.
  ASSERT_TRUE(scene.Enhanced());
  GatherFixture f;
  f.lighting.valid = 1;
  scene.GatherScene(Camera{}, f.items, f.lighting);
  const std::uint32_t slot = renderer.slotIndex % SceneRenderer::kFrameSlots;
  float* pairs = FillLuminance(scene, slot, 0.72f, 1.0f);
  ASSERT_NE(pairs, nullptr);
  ExposureSettings settings;
  settings.keyValue = 0.18f;
  const auto measure = [&] {
    FakeCommandList cmd;
    // The commands are thrown away; the values were written by FillLuminance and stay the same for
    // each case.
    scene.MeasureLuminance(cmd);  // marks the slot's luminance as pending
  };
  struct Case {
    const char* what;
    bool settled;
    float speed;
    float dt;
    float ev;
  };
  // From EV 0 towards the target -2: the enhanced rate 3 (downwards) moves
  // it linearly by 0.3 in 0.1 s.
  const Case cases[] = {
      {"adapts", true, 1.6f, 0.1f, -0.3f},
      {"not settled yet", false, 1.6f, 0.1f, 0.0f},
      {"speed 0", true, 0.0f, 0.1f, 0.0f},
      {"no valid frame time", true, 1.6f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again for each case, because the adapting ones move it.
    scene.ev = 0.0f;
    scene.exposureSettled = c.settled;
    settings.adaptationSpeed = c.speed;
    measure();
    scene.ReadFrameResults(slot, c.dt, settings);
    EXPECT_NEAR(scene.ev, c.ev, 1e-5f);
    // The luminance is read and the pending mark cleared even when the exposure does not move.
    EXPECT_FLOAT_EQ(scene.MeasuredLuminance(), 0.72f);
    EXPECT_EQ(scene.Slot(slot).luminancePending, 0);
  }
  // Nothing pending: nothing read.
  scene.ev = 0.0f;
  scene.exposureSettled = true;
  settings.adaptationSpeed = 1.6f;
  // The loop's last call cleared the mark, so this one finds nothing to read. Had it read the
  // values, ev would now be -0.3.
  scene.ReadFrameResults(slot, 0.1f, settings);
  EXPECT_EQ(scene.ev, 0.0f);

  // HV_EV_TRACE: one line per adaptation step.
  test::LogCapture log;
  scene.evTrace = true;
  measure();
  scene.ReadFrameResults(slot, 0.1f, settings);
  const auto lines = log.LinesStartingWith("ev trace: ");
  ASSERT_EQ(lines.size(), 1u);
  // A prefix comparison, because the line ends in a time that differs from run to run.
  EXPECT_EQ(lines[0].rfind("ev trace: measured 0.720000 raw 0.720000 sample_exposure 1.000000 target -2.00000 "
                           "ev -0.30000 dt 0.100000 time ",
                           0),
            0u)
      << lines[0];
}

}  // namespace
}  // namespace hv

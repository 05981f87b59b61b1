// Recording the shadow atlas pass on the recording command list: the render
// area, the per-view state, the caster choice and the empty cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/scene/gpu_mesh.h"
#include "render/scene/shadow_pass.h"
#include "support/gpu/fake_device.h"

namespace hv {
namespace {

using test::FakeCommandList;

// The inputs point into the fixture itself: lights holds the address of light, and each draw holds
// the address of mesh and of one submesh. A copied fixture would still refer to the first one's
// members, so use it in place.
struct Fixture {
  GpuMesh mesh;
  gpu::RenderTarget atlas;
  std::vector<GatheredDraw> draws;
  SceneLight light;
  std::vector<const SceneLight*> lights{&light};
  std::vector<ShadowView> views;

  Fixture() {
    mesh.name = "/Assets/qorv/chair.fmdl";
    mesh.submeshes.resize(1);
    mesh.submeshes[0].indexCount = 36;
    atlas.image = 1;
    atlas.view = 7;
    atlas.width = 2048;
    atlas.height = 2048;
    light.name = "lamp";
    ShadowView v;
    v.reach = 2.0f;
    v.tileWidth = v.tileHeight = 512;
    v.cullMode = 2;
    views.push_back(v);
  }
  // The returned reference is into draws, and the next call may reallocate that vector, so a test
  // changes the draw in the same statement. The draw also keeps a pointer into mesh.submeshes, so
  // any resize of those must come first.
  GatheredDraw& Draw(glm::vec3 centre, float radius) {
    GatheredDraw d;
    d.mesh = &mesh;
    d.submesh = &mesh.submeshes[0];
    d.centre = centre;
    d.radius = radius;
    draws.push_back(d);
    return draws.back();
  }
  // Each call records into a new command list, so counts never add up across calls. The fixture's
  // fields are read at the call, which lets a test change the light or the views and record again.
  FakeCommandList Record(const ShadowPassSettings& s = {}) {
    FakeCommandList cmd;
    ShadowPassInputs in;
    in.layout = 5;
    in.pipeline = 9;
    in.atlas = &atlas;
    in.views = views;
    in.draws = draws;
    in.lights = lights;
    RecordShadowPass(cmd, in, s);
    return cmd;
  }
};

std::size_t Count(const FakeCommandList& cmd, const std::string& op) {
  std::size_t n = 0;
  for (const auto& c : cmd.commands) n += c.op == op ? 1 : 0;
  return n;
}

TEST(ShadowPass, RenderAreaCoversTheTallestTile) {
  Fixture f;
  ShadowView second = f.views[0];
  second.tileX = 512;
  second.tileHeight = 1024;
  f.views.push_back(second);
  const FakeCommandList cmd = f.Record();
  std::size_t begin = 0;
  while (begin < cmd.commands.size() && cmd.commands[begin].op != "BeginPass") ++begin;
  // The next checks read two commands, so BeginPass must have been found and must not be the last
  // one.
  ASSERT_LT(begin + 1, cmd.commands.size());
  EXPECT_EQ(cmd.commands[begin].args, (std::vector<std::uint64_t>{7, 0, gpu::kLoadOpClear}));
  // The area keeps the atlas's full width of 2048, while its height is that of the taller tile:
  // 512 and 1024 give 1024.
  EXPECT_EQ(cmd.commands[begin + 1].args, (std::vector<std::uint64_t>{0, 0, 2048, 1024}));
  // The bias is set once per view, even though this fixture has no draws.
  EXPECT_EQ(Count(cmd, "SetDepthBias"), 2u);
  EXPECT_EQ(cmd.commands.back().op, "Transition");
  EXPECT_EQ(f.atlas.layout, 1000241001u);
}

TEST(ShadowPass, CasterChoice) {
  Fixture f;
  // Distance 3 equals reach 2 plus radius 1, so the limit itself still counts as touching; 3.01
  // does not.
  f.Draw({3, 0, 0}, 1.0f);                    // touches the reach: drawn
  f.Draw({3.01f, 0, 0}, 1.0f);                // beyond it
  f.Draw({0, 0, 0}, 1.0f).hideMask = 1;       // hidden from the view's casters
  f.views[0].casterMask = 1;
  f.Draw({0, 0, 0}, 1.0f).noShadow = 1;
  f.Draw({0, 0, 0}, 1.0f).handy = 1;          // drawn: the light is not the flashlight
  FakeCommandList cmd = f.Record();
  // Of the five draws only the first and the last remain.
  EXPECT_EQ(Count(cmd, "DrawIndexed"), 2u);
  EXPECT_EQ(Count(cmd, "BindVertexBuffers"), 1u);  // one mesh binds once

  // With this tag the light is the flashlight, so the handy draw drops out too and one is left.
  f.light.tag = kHandyLightTag;
  cmd = f.Record();
  EXPECT_EQ(Count(cmd, "DrawIndexed"), 1u);

  ShadowPassSettings exclude;
  exclude.excludeSet = true;  // an empty text excludes every draw: tiles are only cleared
  cmd = f.Record(exclude);
  EXPECT_EQ(Count(cmd, "DrawIndexed"), 0u);
  EXPECT_EQ(Count(cmd, "BeginPass"), 1u);
  // A text longer than the mesh name cannot match it, so nothing is excluded and the count is back
  // at one.
  exclude.exclude = "a much longer name than the mesh has";
  EXPECT_EQ(Count(f.Record(exclude), "DrawIndexed"), 1u);

  ShadowPassSettings skin;
  skin.skinOnly = true;
  EXPECT_EQ(Count(f.Record(skin), "DrawIndexed"), 0u);
}

// A mirror light leaves out the mirror casters (by mesh name, and the bath
// model by submesh) as its traced shadows do; other lights draw them all.
TEST(ShadowPass, MirrorLightLeavesOutTheMirrorCasters) {
  struct Case {
    const char* mesh;
    std::size_t submesh;
    std::uint64_t tag;
    std::size_t draws;
  } cases[] = {
      {"/Assets/qorv/qorvsb_clck001.fmdl", 0, kMirrorLightTag, 0},
      {"/Assets/qorv/qorvsb_bath001.fmdl", 2, kMirrorLightTag, 0},
      {"/Assets/qorv/qorvsb_bath001.fmdl", 1, kMirrorLightTag, 1},
      {"/Assets/qorv/chair.fmdl", 0, kMirrorLightTag, 1},
      {"/Assets/qorv/qorvsb_clck001.fmdl", 0, 0, 1},
      {"/Assets/qorv/qorvsb_bath001.fmdl", 2, 0, 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.mesh.name = c.mesh;
    // The resize must come before the submesh address is taken below; 11 entries cover the highest
    // index in the table.
    f.mesh.submeshes.resize(11);
    f.light.tag = c.tag;
    f.views[0].casterMask = 2;
    f.Draw({0, 0, 0}, 1.0f).submesh = &f.mesh.submeshes[c.submesh];
    EXPECT_EQ(Count(f.Record(), "DrawIndexed"), c.draws) << c.mesh << "#" << c.submesh << " tag " << std::hex << c.tag;
    // The predicate is asked directly as well, so it and the recorded pass must agree on every
    // case.
    EXPECT_EQ(CastsIntoShadowView(f.draws[0], f.views[0], f.light, {}), c.draws == 1) << c.mesh;
  }
}

TEST(ShadowPass, NothingToRecord) {
  Fixture f;
  f.Draw({0, 0, 0}, 1.0f);
  f.views.clear();
  EXPECT_TRUE(f.Record().commands.empty());
  // The views stay here, but no layout or pipeline is set. Missing draws alone would not give an
  // empty list, since tiles are cleared without any draw.
  Fixture noPipeline;
  FakeCommandList cmd;
  ShadowPassInputs in;
  in.atlas = &noPipeline.atlas;
  in.views = noPipeline.views;
  in.lights = noPipeline.lights;
  RecordShadowPass(cmd, in, {});
  EXPECT_TRUE(cmd.commands.empty());
}

}  // namespace
}  // namespace hv

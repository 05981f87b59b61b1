// The ray tracer's per-frame lists: ray masks per draw, the mirror caster
// exclusion, the effect triangle soup, and the build once per frame and
// slot with its fall-back when the slot cannot be traced.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "render/effects/render_list.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/rt_passes.h"
#include "rt_frames.h"

namespace hv {
namespace {

using test::FakeCommandList;
using test::RtFrames;

// One row of the mask table, filled by position, so the member order is part of every row. A row
// that stops after its features keeps expectedMask at -1 and so expects the draw to be left out,
// while 0 would ask for an instance with an empty mask.
struct DrawCase {
  const char* name;
  std::uint8_t pass = 0;
  std::uint8_t kind = 0;
  std::uint8_t casts = 1;
  std::uint8_t skinned = 0;
  std::uint8_t hide = 0;
  float radius = 1.0f;
  float lightDistance = 10.0f;  // from the draw's centre to the one light
  std::uint32_t flags = 0;
  RtListFeatures features;
  RtListSettings settings;
  int expectedMask = -1;  // -1: no instance
  std::uint8_t fitting = 0;
};

// Switches on one feature through a member pointer and leaves the others at their defaults, so a
// row's expected mask can be put down to that feature alone.
RtListFeatures Only(bool RtListFeatures::*member) {
  RtListFeatures f;
  f.*member = true;
  return f;
}

// Changes default settings in place inside a table row. The parameter is a plain function pointer,
// so only lambdas without captures fit.
RtListSettings With(void (*change)(RtListSettings&)) {
  RtListSettings s;
  change(s);
  return s;
}

TEST(RtInstances, RayMasksFollowTheFramesFeatures) {
  // The three bits a shadow caster gets together. Rows that exclude a draw from shadows spell the
  // bits out instead, because there the two shadow bits go and kRayMirrorCaster stays.
  constexpr int kShadows = kRayShadowCamera | kRayShadowMirror | kRayMirrorCaster;
  // Contact shadows stay off here, which is why no Full tier row expects kRayContact, even for an
  // opaque caster.
  RtListFeatures full;
  full.fullShadows = full.fullBounce = full.fullGlossy = true;
  RtListFeatures bounceOnly;
  bounceOnly.fullBounce = true;
  // Neighbouring rows mostly differ in one input, so a failure points at one rule. For example,
  // the same enclosing lamp (radius 0.3, light at 0.1) is an occluder and a fitting with the full
  // set, but gets kRayOcclusion alone when only bounce light is on.
  const std::vector<DrawCase> cases = {
      {"no shadow, hidden in the main view: no instance", 0, 0, 0, 0, 1, 1.0f, 10.0f, 0, Only(&RtListFeatures::contactShadows)},
      {"the same with path tracing: the mirror shadow bit", 0, 0, 0, 0, 1, 1.0f, 10.0f, 0,
       Only(&RtListFeatures::pathTracing), {}, kRayShadowMirror},
      {"contact only, opaque", 0, 0, 1, 0, 0, 1.0f, 10.0f, 0, Only(&RtListFeatures::contactShadows), {},
       kShadows | kRayContact},
      {"contact only, a forward draw gets no contact bit", 2, 0, 1, 0, 0, 1.0f, 10.0f, 0,
       Only(&RtListFeatures::contactShadows), {}, kShadows},
      {"ambient occlusion, opaque", 0, 0, 0, 0, 0, 1.0f, 10.0f, 0, Only(&RtListFeatures::ambientOcclusion), {},
       kRayOcclusion},
      {"reflections: a seen opaque draw", 0, 0, 0, 0, 0, 1.0f, 10.0f, 0, Only(&RtListFeatures::reflections), {},
       kRayReflect},
      {"reflections: a layer draw", 2, 1, 0, 0, 0, 1.0f, 10.0f, 0, Only(&RtListFeatures::reflections), {},
       kRayReflectLayer},
      {"reflections: a layer hidden only in the main view", 2, 1, 0, 0, 1, 1.0f, 10.0f, 0,
       Only(&RtListFeatures::reflections), {}, kRayReflectLayer},
      {"reflections: layers as opaque", 2, 1, 0, 0, 0, 1.0f, 10.0f, 0, Only(&RtListFeatures::reflections),
       With([](RtListSettings& s) { s.reflectLayersOpaque = true; }), kRayReflect},
      {"Full tier: an opaque occluder", 0, 0, 1, 0, 0, 1.0f, 10.0f, 0, full, {},
       kShadows | kRayReflect | kRayOcclusion | kRayOccluder},
      {"Full tier: a lamp enclosing its light is a fitting", 0, 0, 0, 0, 0, 0.3f, 0.1f, 0, full, {},
       kRayReflect | kRayOcclusion | kRayOccluder, 1},
      {"bounce light only: an enclosing lamp is no occluder", 0, 0, 0, 0, 0, 0.3f, 0.1f, 0, bounceOnly, {},
       kRayOcclusion},
      {"Full tier: a glow draw that is no fitting", 2, 1, 1, 0, 0, 1.0f, 10.0f, 0, full, {},
       kShadows | kRayReflectLayer},
      {"Full tier: a glow draw with a flags word is a fitting", 2, 1, 1, 0, 0, 1.0f, 10.0f, 9, full, {},
       kShadows | kRayReflectLayer | kRayOccluder, 1},
      {"path tracing: a lamp near its light is a fitting", 0, 0, 0, 0, 0, 0.3f, 0.25f, 0,
       Only(&RtListFeatures::pathTracing), {}, kRayReflect | kRayOcclusion | kRayOccluder, 1},
      {"path tracing: kind 3 is no occluder", 0, 3, 1, 0, 0, 1.0f, 10.0f, 0, Only(&RtListFeatures::pathTracing), {},
       kShadows},
      {"path tracing: occluder names excluded", 0, 0, 0, 0, 0, 1.0f, 10.0f, 0, Only(&RtListFeatures::pathTracing),
       With([](RtListSettings& s) {
         // The name matches part of the mesh name set below, "/Assets/crate.fmdl". It takes away
         // kRayOccluder only: the draw keeps its reflection and occlusion bits.
         s.occluderExcludeSet = true;
         s.occluderExclude = "crate";
       }),
       kRayReflect | kRayOcclusion},
      {"an empty shadow exclusion strips the shadow bits of every draw", 0, 0, 1, 0, 0, 1.0f, 10.0f, 0,
       Only(&RtListFeatures::contactShadows), With([](RtListSettings& s) { s.shadowExcludeSet = true; }),
       kRayMirrorCaster | kRayContact},
      {"skinned submeshes only", 0, 0, 1, 0, 0, 1.0f, 10.0f, 0, Only(&RtListFeatures::contactShadows),
       With([](RtListSettings& s) { s.skinOnly = true; }), kRayMirrorCaster | kRayContact},
      {"skinned draws left out", 0, 0, 1, 1, 0, 1.0f, 10.0f, 0, Only(&RtListFeatures::contactShadows),
       With([](RtListSettings& s) { s.skinned = false; })},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    GpuMesh mesh;
    mesh.name = "/Assets/crate.fmdl";
    // The draw uses the second of two submeshes, so the index expected below is 1 and cannot be
    // mistaken for a default of 0.
    mesh.submeshes.resize(2);
    SubMesh& sub = mesh.submeshes[1];
    sub.pass = c.pass;
    sub.kind = c.kind;
    sub.castsShadow = c.casts;
    sub.skinned = c.skinned;
    // The two double-sided values differ so that the result shows which one was taken: a caster
    // must report 5, a draw without shadow 4.
    sub.doubleSided = 4;
    sub.doubleSidedShadow = 5;
    GatheredDraw d;
    d.mesh = &mesh;
    d.submesh = &sub;
    d.hideMask = c.hide;
    d.radius = c.radius;
    // The centre differs from the translation in the world matrix. The light is placed from the
    // centre, so lightDistance is exact whatever the matrix says.
    d.centre = {0, 0, -5};
    d.flags = c.flags;
    d.paletteOffset = 12;
    d.world = glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, 0.0f, -5.0f));
    d.tint = {0.5f, 0.25f, 0.125f, 1.0f};
    d.emissive = 0.75f;
    SceneLight light;
    light.position = d.centre + glm::vec3(c.lightDistance, 0, 0);
    const SceneLight* lights[] = {&light};
    std::vector<RtInstance> out;
    // Null materials go with a count of 0, so no material record may be read for these draws.
    BuildRtInstances(std::span(&d, 1), lights, nullptr, 0, c.features, c.settings, out);
    // The row ends here when no instance is expected, since the checks below index out[0].
    if (c.expectedMask < 0) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].mask, c.expectedMask);
    EXPECT_EQ(out[0].nonOpaqueOverride, c.fitting);
    // The draw's flags word reaches the shader only on a fitting: the glow row with flags 9
    // expects 9, and any draw that is no fitting expects 0.
    EXPECT_EQ(out[0].shaderValue, c.fitting != 0 ? c.flags : 0u);
    EXPECT_EQ(out[0].submesh, 1u);
    // A skinned instance carries the draw's palette offset, 12 here, and the others carry -1 even
    // though the draw has an offset set.
    EXPECT_EQ(out[0].skin, c.skinned != 0 ? 12 : -1);
    // A skinned structure is built in the world already.
    EXPECT_EQ(out[0].transform, c.skinned != 0 ? glm::mat4(1.0f) : d.world);
    EXPECT_EQ(out[0].doubleSided, c.casts != 0 ? 5 : 4);
    EXPECT_EQ(out[0].shaderFlag, (c.hide & 2) != 0 ? 1 : 0);
    EXPECT_EQ(out[0].tint, (std::array<float, 3>{0.5f, 0.25f, 0.125f}));
    EXPECT_EQ(out[0].ownLight, 191);  // the draw's own light, 0.75 x 255
  }
}

// One list where draws of one submesh change hide mask, skinning, size and
// mesh from draw to draw: each instance is the one the draw gets alone.
TEST(RtInstances, EachDrawOfAMixedListGetsWhatItGetsAlone) {
  GpuMesh crate, bath;
  crate.name = "/Assets/crate.fmdl";
  bath.name = "/Assets/qorvsb_bath001.fmdl";
  // Both meshes get the same three kinds of submesh: a plain caster, a layer caster in pass 2 and
  // a skinned caster. Only the mesh name can then make crate and bath differ.
  for (GpuMesh* mesh : {&crate, &bath}) {
    mesh->submeshes.resize(3);
    mesh->submeshes[0].castsShadow = 1;
    mesh->submeshes[1].pass = 2;
    mesh->submeshes[1].kind = 1;
    mesh->submeshes[1].castsShadow = 1;
    mesh->submeshes[2].castsShadow = 1;
    mesh->submeshes[2].skinned = 1;
  }
  struct Item {
    GpuMesh* mesh;
    std::size_t submesh;
    std::uint8_t hide;
    std::int32_t palette;
    float radius;
    std::uint32_t flags;
  };
  // Consecutive items change as little as possible: item 1 differs from item 0 only in its hide
  // mask, and items 4 and 5 only in their flags. The last item repeats the first after all the
  // changes, so anything left over from the draws between would show.
  const std::vector<Item> items = {
      {&crate, 0, 0, -1, 1.0f, 0}, {&crate, 0, 1, -1, 1.0f, 0}, {&crate, 0, 0, -1, 0.3f, 0},
      {&crate, 0, 2, -1, 1.0f, 0}, {&crate, 1, 0, -1, 1.0f, 0}, {&crate, 1, 0, -1, 1.0f, 7},
      {&crate, 2, 0, 24, 1.0f, 0}, {&crate, 2, 0, -1, 1.0f, 0}, {&bath, 2, 0, 24, 1.0f, 0},
      {&bath, 0, 0, -1, 0.3f, 0},  {&crate, 0, 0, -1, 1.0f, 0},
  };
  std::vector<GatheredDraw> draws;
  for (const Item& item : items) {
    GatheredDraw d;
    d.mesh = item.mesh;
    d.submesh = &item.mesh->submeshes[item.submesh];
    d.hideMask = item.hide;
    d.paletteOffset = item.palette;
    d.radius = item.radius;
    d.flags = item.flags;
    d.centre = {0, 0, -5};
    draws.push_back(d);
  }
  SceneLight light;
  // The light is 0.1 from the common centre, inside both radii used, 0.3 and 1.0.
  light.position = glm::vec3(0.1f, 0, -5);
  const SceneLight* lights[] = {&light};
  RtListFeatures full;
  full.fullShadows = full.fullBounce = full.fullGlossy = full.contactShadows = true;
  for (const RtListFeatures& features : {full, Only(&RtListFeatures::pathTracing), Only(&RtListFeatures::contactShadows)}) {
    // With skinned draws left out the list gets shorter than the draws, so instances and draws no
    // longer share an index.
    for (const bool skinned : {true, false}) {
      RtListSettings settings;
      settings.skinned = skinned;
      std::vector<RtInstance> together;
      BuildRtInstances(draws, lights, nullptr, 0, features, settings, together);
      std::vector<RtInstance> alone;
      for (const GatheredDraw& d : draws) {
        std::vector<RtInstance> one;
        BuildRtInstances(std::span(&d, 1), lights, nullptr, 0, features, settings, one);
        // A draw that is left out adds nothing here, so comparing the sizes also checks that both
        // ways drop the same number of draws.
        alone.insert(alone.end(), one.begin(), one.end());
      }
      // A fatal check, because the loop below indexes both lists with one counter.
      ASSERT_EQ(together.size(), alone.size());
      for (std::size_t i = 0; i < alone.size(); ++i) {
        SCOPED_TRACE(i);
        const RtInstance& a = together[i];
        const RtInstance& b = alone[i];
        EXPECT_EQ(a.mesh, b.mesh);
        EXPECT_EQ(a.submesh, b.submesh);
        EXPECT_EQ(a.transform, b.transform);
        EXPECT_EQ(a.skin, b.skin);
        EXPECT_EQ(a.mask, b.mask);
        EXPECT_EQ(a.doubleSided, b.doubleSided);
        EXPECT_EQ(a.nonOpaqueOverride, b.nonOpaqueOverride);
        EXPECT_EQ(a.shaderValue, b.shaderValue);
        EXPECT_EQ(a.shaderFlag, b.shaderFlag);
      }
    }
  }
}

TEST(RtInstances, MaterialFlagIsBitZeroOfTheMaterialsFlags) {
  GpuMesh mesh;
  mesh.name = "m";
  mesh.submeshes.resize(1);
  std::vector<MaterialRecord> materials(3);
  materials[2].flags = 0x7;
  GatheredDraw d;
  d.mesh = &mesh;
  d.submesh = &mesh.submeshes[0];
  RtListFeatures f;
  f.contactShadows = true;
  // The list is reused for all three calls and must hold one instance after each, so
  // BuildRtInstances has to replace its contents, not append to them.
  std::vector<RtInstance> out;
  // Material 2 has flags 0x7, whose lowest bit is set, material 1 has default flags, and 9 lies
  // past the three records. The last must read as a clear bit without touching the array, while
  // the index itself is still passed on as 9.
  for (std::int32_t material : {2, 1, 9}) {
    d.material = material;
    BuildRtInstances(std::span(&d, 1), {}, materials.data(), materials.size(), f, RtListSettings{}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].nonOpaqueMaterial, material == 2 ? 1 : 0) << material;
    EXPECT_EQ(out[0].material, static_cast<std::uint32_t>(material));
  }
}

// Two separate rules are checked: one excludes whole meshes by name, the other excludes numbered
// submeshes of the bath mesh only.
TEST(RtInstances, MirrorCasterExclusionByNameAndBathSubmesh) {
  const RtListSettings defaults;
  // Lifts the exclusion by name, so the lens mesh casts again. The bath's submesh 2 stays excluded
  // even so.
  RtListSettings all;
  all.mirrorCastersAll = true;
  // The reader takes a lookup function, so the test needs no real environment variables. A list
  // given this way replaces the default one: submesh 3 becomes excluded and submesh 2 is no
  // longer.
  RtListSettings custom = ReadRtListSettings([](const char* name) -> const char* {
    return std::strcmp(name, "HV_MIRROR_SKIP_SUB") == 0 ? "3" : nullptr;
  });
  struct Case {
    const char* mesh;
    std::uint32_t submesh;
    const RtListSettings* settings;
    bool excluded;
  } cases[] = {
      {"/x/qorvsb_bath001.fmdl", 2, &defaults, true},   {"/x/qorvsb_bath001.fmdl", 10, &defaults, true},
      {"/x/qorvsb_bath001.fmdl", 1, &defaults, false},  {"/x/qorvsb_bath001.fmdl", 20, &defaults, false},
      {"/x/qorvsb_bath001.fmdl", 3, &custom, true},     {"/x/qorvsb_bath001.fmdl", 2, &custom, false},
      {"/x/handy_lens_a.fmdl", 0, &defaults, true},     {"/x/handy_lens_a.fmdl", 0, &all, false},
      {"/x/qorvsb_bath001.fmdl", 2, &all, true},        {"/x/qorvsb_clck001.fmdl", 0, &defaults, true},
      {"/x/crate.fmdl", 2, &defaults, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MirrorCasterExcluded(c.mesh, c.submesh, *c.settings), c.excluded) << c.mesh << "#" << c.submesh;
  }
}

// A textured square in the z = 0 plane that passes the filters at its default size. Corners run
// row by row, so corner 3 lies opposite corner 0, and the two uv entries are the texture
// coordinates of those two corners.
vfx::Quad Quad(float size = 1.0f) {
  vfx::Quad q;
  q.corners[0] = glm::vec4(0, 0, 0, 1);
  q.corners[1] = glm::vec4(size, 0, 0, 1);
  q.corners[2] = glm::vec4(0, size, 0, 1);
  q.corners[3] = glm::vec4(size, size, 0, 1);
  q.uv[0] = glm::vec2(0.1f, 0.2f);
  q.uv[1] = glm::vec2(0.9f, 0.8f);
  q.texture = 4;
  q.colour = {2.0f, 4.0f, 8.0f, 0.5f};
  return q;
}

// A batch over quadCount quads of the list's shared quad array, starting at firstQuad. Nothing
// ties the range to the array's size, and some tests let it overlap or overrun.
vfx::QuadGroup Group(std::uint8_t blendMode, std::uint32_t first, std::uint32_t count,
                     std::uint8_t space = vfx::kSpaceWorld) {
  vfx::QuadGroup g;
  g.space = space;
  g.blendMode = blendMode;
  g.firstQuad = first;
  g.quadCount = count;
  return g;
}

TEST(RtEffects, QuadsBecomeTwoTrianglesWithTheirCornersTexturesAndColour) {
  vfx::RenderList list;
  list.quads.push_back(Quad());
  vfx::Quad triangle = Quad();
  // With the triangle flag only three corners are used and each has its own uv entry, where a full
  // quad mixes its four from two.
  triangle.flags = vfx::kQuadTriangle | vfx::kQuadNoExposure | vfx::kQuadVertexFlag;
  triangle.uv[0] = glm::vec2(0.1f, 0.2f);
  triangle.uv[1] = glm::vec2(0.3f, 0.4f);
  triangle.uv[2] = glm::vec2(0.5f, 0.6f);
  list.quads.push_back(triangle);
  list.groups.push_back(Group(1, 0, 2));
  std::vector<RtEffectVertex> vertices;
  std::vector<std::uint32_t> indices;
  // The return value counts quads, not triangles: 2, although the quad gives two triangles and the
  // triangle one.
  EXPECT_EQ(BuildRtEffectGeometry(list, 2.0f, RtListSettings{}, vertices, indices), 2u);
  ASSERT_EQ(vertices.size(), 7u);
  // The second quad's indices start at 4, after the first one's four vertices. The order 0, 2, 1
  // winds opposite to the +z normal expected below.
  EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3, 4, 6, 5}));
  EXPECT_EQ(vertices[3].uv, (std::array<float, 2>{0.9f, 0.8f}));
  // Corners 1 and 2 mix the two uv entries: corner 1 takes u 0.9 from the second and v 0.2 from
  // the first, and corner 2 the reverse.
  EXPECT_EQ(vertices[1].uv, (std::array<float, 2>{0.9f, 0.2f}));
  EXPECT_EQ(vertices[2].uv, (std::array<float, 2>{0.1f, 0.8f}));
  EXPECT_EQ(vertices[0].colour, (std::array<float, 3>{1.0f, 2.0f, 4.0f}));  // divided by the exposure
  EXPECT_EQ(vertices[4].colour, (std::array<float, 3>{2.0f, 4.0f, 8.0f}));  // not exposure-scaled
  EXPECT_EQ(vertices[0].flags, 3u);
  // Both quads are in the same batch, so the extra 8 over the 3 above comes from the second quad's
  // own flags.
  EXPECT_EQ(vertices[4].flags, 11u);
  EXPECT_EQ(vertices[5].uv, (std::array<float, 2>{0.3f, 0.4f}));
  EXPECT_EQ(vertices[0].normal, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(vertices[0].tangent, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(vertices[0].texture, 4u);
  EXPECT_EQ(vertices[0].alpha, 0.5f);
}

TEST(RtEffects, QuadsLeftOut) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    vfx::Quad quad;
    bool taken;
  };
  // The least alpha depends on the batch's blend mode: 0.05 is too faint for mode 0 but is taken
  // in mode 1, where alpha 0 is still dropped.
  vfx::Quad faint = Quad();
  faint.colour.w = 0.05f;
  vfx::Quad notTraced = Quad();
  notTraced.flags = 0x40;
  vfx::Quad untextured = Quad();
  untextured.texture = vfx::kNoTexture;
  vfx::Quad clear = Quad();
  clear.colour.w = 0.0f;
  const std::vector<Case> cases = {
      {"faint quad of kind 0", 0, faint, false}, {"faint quad of kind 1", 1, faint, true},
      {"not traced", 0, notTraced, false},       {"no texture", 0, untextured, false},
      {"alpha 0", 1, clear, false},              {"too small", 0, Quad(0.003f), false},
      {"blend mode 2 groups", 2, Quad(), false},
  };
  for (const Case& c : cases) {
    vfx::RenderList list;
    list.quads.push_back(c.quad);
    list.groups.push_back(Group(c.kind, 0, 1));
    std::vector<RtEffectVertex> vertices;
    std::vector<std::uint32_t> indices;
    EXPECT_EQ(BuildRtEffectGeometry(list, 1.0f, RtListSettings{}, vertices, indices), c.taken ? 1u : 0u) << c.name;
  }
  vfx::RenderList skipped;
  skipped.quads.push_back(Quad());
  skipped.groups.push_back(Group(0, 0, 1, vfx::kSpaceScreen));  // screen-space quads are not traced
  skipped.groups.push_back(Group(0, 0, 5));  // runs past the quad list: only the one quad
  std::vector<RtEffectVertex> vertices;
  std::vector<std::uint32_t> indices;
  // Both groups start at the same quad, so 1 means that the screen group gave nothing and the
  // overlong one stopped at the end of the list.
  EXPECT_EQ(BuildRtEffectGeometry(skipped, 1.0f, RtListSettings{}, vertices, indices), 1u);
}

TEST(RtEffects, TheQuadAfterTheCapIsDropped) {
  vfx::RenderList list;
  // One quad more than the cap, each of which would be taken by itself. The build must stop at a
  // whole quad and report the number it kept, so the count and both list sizes agree.
  list.quads.assign(kMaxRtEffectQuads + 1, Quad());
  list.groups.push_back(Group(0, 0, kMaxRtEffectQuads + 1));
  std::vector<RtEffectVertex> vertices;
  std::vector<std::uint32_t> indices;
  EXPECT_EQ(BuildRtEffectGeometry(list, 1.0f, RtListSettings{}, vertices, indices), kMaxRtEffectQuads);
  EXPECT_EQ(vertices.size(), std::size_t{kMaxRtEffectQuads} * 4);
  EXPECT_EQ(indices.size(), std::size_t{kMaxRtEffectQuads} * 6);
}

// The lists are written in place over the last call's storage: batches that
// share quads give each quad once per batch, and a smaller list after a
// larger one leaves nothing of the larger one behind.
TEST(RtEffects, SharedQuadsAndReusedListsGiveExactlyTheTakenGeometry) {
  vfx::RenderList shared;
  shared.quads.assign(3, Quad());
  // The ranges cover quads 0 to 2 and 1 to 2. That makes 3 + 2 = 5 quads, hence 20 vertices and 30
  // indices.
  shared.groups.push_back(Group(0, 0, 3));
  shared.groups.push_back(Group(1, 1, 2));
  std::vector<RtEffectVertex> vertices;
  std::vector<std::uint32_t> indices;
  ASSERT_EQ(BuildRtEffectGeometry(shared, 1.0f, RtListSettings{}, vertices, indices), 5u);
  EXPECT_EQ(vertices.size(), 20u);
  ASSERT_EQ(indices.size(), 30u);
  // Each quad takes six indices, so entry 24 opens the fifth quad, whose vertices start at 4 x 4 =
  // 16.
  EXPECT_EQ(indices[24], 16u);  // the fifth quad's first triangle starts at its own corners
  EXPECT_EQ(vertices[16].flags, 3u);  // kind 1 batch

  vfx::RenderList one;
  one.quads.push_back(Quad());
  one.quads.back().flags = vfx::kQuadTriangle;
  one.groups.push_back(Group(0, 0, 1));
  // Uses the vectors that still hold 20 vertices and 30 indices. They must shrink to one triangle,
  // with indices counting from 0 again.
  ASSERT_EQ(BuildRtEffectGeometry(one, 1.0f, RtListSettings{}, vertices, indices), 1u);
  EXPECT_EQ(vertices.size(), 3u);
  EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 2, 1}));

  vfx::RenderList none;
  EXPECT_EQ(BuildRtEffectGeometry(none, 1.0f, RtListSettings{}, vertices, indices), 0u);
  EXPECT_TRUE(vertices.empty());
  EXPECT_TRUE(indices.empty());
}

TEST(RtEffects, LitQuadsTakeTheirLightSamplesAndExposureFade) {
  vfx::Quad lit = Quad();
  // The exposure flag keeps the result free of the exposure division, so only the lighting shapes
  // the colour.
  lit.flags = vfx::kQuadLit | vfx::kQuadNoExposure;
  lit.colour = glm::vec4(1.0f, 1.0f, 1.0f, 0.5f);
  lit.ambient = glm::vec3(0.5f);
  lit.pointRate = 2.0f;
  lit.lights[0] = glm::vec4(0.5f, 0.5f, 2.0f, 0.01f);  // 2 m from the centre, 1 / reach^4
  lit.lightColours[0] = glm::vec4(1.0f, 1.0f, 1.0f, 0.01f);
  vfx::Quad faded = Quad();
  faded.flags = vfx::kQuadExposureFade | vfx::kQuadNoExposure;
  faded.colour = glm::vec4(1.0f, 1.0f, 1.0f, 0.5f);
  faded.materialA = -2.0f;  // exposure range
  faded.materialB = 2.0f;
  faded.materialE = glm::vec2(0.0f, 1.0f);  // its two ends
  vfx::RenderList list;
  list.quads = {lit, faded};
  list.groups.push_back(Group(1, 0, 2));
  std::vector<RtEffectVertex> vertices;
  std::vector<std::uint32_t> indices;
  ASSERT_EQ(BuildRtEffectGeometry(list, 1.0f, RtListSettings{}, vertices, indices), 2u);
  // Inverse square falloff less a term that brings it to zero at the light's reach: with a squared
  // distance of 4 this is 0.25 - 0.04 = 0.21. Ambient 0.5 plus point rate 2 x 0.21 gives a colour
  // of 0.92.
  const float weight = 1.0f / 4.0f - 4.0f * 0.01f;
  EXPECT_NEAR(vertices[0].colour[0], 0.5f + 2.0f * weight, 1e-5f);
  EXPECT_EQ(vertices[0].flags, 5u);
  // Exposure 1: L = 0, halfway through the range.
  EXPECT_NEAR(vertices[4].colour[0], 0.5f, 1e-6f);
}

// Starts each test with a working fake frame and traced shadows asked for. These are only the
// options: a test must call Prepare or Render before the scene's per-frame flags follow them.
class ListFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.rt, nullptr);
    f.scene.options.rtFeatures.shadows = true;
    f.scene.options.rtFeatures.contactShadows = true;
  }
  RtFrames f;
};

TEST_F(ListFrames, ASecondCallInTheSameFrameAndSlotBuildsNothing) {
  f.Prepare();
  FakeCommandList list(&f.device);
  f.scene.BuildRayTracingLists(list);
  f.scene.BuildRayTracingLists(list);
  ASSERT_EQ(f.rt->builds.size(), 1u);
  ASSERT_EQ(f.rt->builds[0].size(), 1u);
  EXPECT_EQ(f.rt->builds[0][0].mesh, &f.crate);
  EXPECT_EQ(f.rt->builds[0][0].mask, kRayShadowCamera | kRayShadowMirror | kRayMirrorCaster | kRayContact);
  // The effect lists go first, and the scene sets are bound for compute.
  EXPECT_EQ(f.rt->calls, (std::vector<std::string>{"Init", "SetFrameLists", "Build"}));
  EXPECT_EQ(f.rt->effectMask, kRayReflectLayer);
  EXPECT_FALSE(list.Find("BindSets").empty());
  EXPECT_EQ(list.Find("BindSets")[0].args[0], 1u);
  // A new counter value alone makes the same slot count as unbuilt.
  ++f.scene.frameCounter;
  f.scene.BuildRayTracingLists(list);
  EXPECT_EQ(f.rt->builds.size(), 2u);
}

TEST_F(ListFrames, AFailedBuildOnASlotNotReadyTurnsEveryTracedFeatureOff) {
  f.Prepare();
  ASSERT_TRUE(f.scene.rtShadows);
  ASSERT_TRUE(f.scene.rtFrame.contactShadows);
  // A failed build by itself is not enough to give up tracing. What decides is whether the slot is
  // ready, so the first call keeps the features and the second, with ready false, drops them.
  f.rt->buildResult = false;
  f.rt->ready = true;
  FakeCommandList list(&f.device);
  f.scene.BuildRayTracingLists(list);
  EXPECT_TRUE(f.scene.rtShadows);  // the slot still holds a structure

  // Moves to a new frame so that the next call tries to build again and does not take the slot as
  // done.
  ++f.scene.frameCounter;
  f.rt->ready = false;
  f.scene.BuildRayTracingLists(list);
  EXPECT_FALSE(f.scene.rtShadows);
  EXPECT_FALSE(f.scene.rtFrame.contactShadows);
  EXPECT_FALSE(f.scene.rtFrame.ambientOcclusion);
  EXPECT_FALSE(f.scene.rtFrame.AnyFull());
}

TEST_F(ListFrames, AnAlreadyBuiltSlotThatIsNotReadyTurnsTheFeaturesOff) {
  f.Prepare();
  FakeCommandList list(&f.device);
  f.scene.BuildRayTracingLists(list);
  f.rt->ready = false;
  // The early way out for a slot already built must still look at its readiness: no second build
  // is made, yet the features go off.
  f.scene.BuildRayTracingLists(list);
  EXPECT_EQ(f.rt->builds.size(), 1u);
  EXPECT_FALSE(f.scene.rtShadows);
  EXPECT_FALSE(f.scene.rtFrame.contactShadows);
}

// The upscaler's denoising of traced light is a ray-tracing flag too: its
// guide pass traces the slot's structure, so it goes off with the rest,
// whether the build fails or the slot was built earlier in the frame.
TEST_F(ListFrames, ASlotNotReadyTurnsTheUpscalersDenoisingOff) {
  for (const bool builtBefore : {false, true}) {
    SCOPED_TRACE(builtBefore ? "already built" : "failed build");
    // A new counter value and a fresh Prepare undo what the first pass left: its slot stamp and
    // the features it turned off. The fake's two results are reset below for the same reason.
    ++f.scene.frameCounter;
    f.Prepare();
    f.rt->buildResult = true;
    f.rt->ready = true;
    // Set by hand after Prepare, since the fixture's options do not ask for denoising.
    f.scene.rtFlags.hybridDenoising = true;
    f.scene.rtFrame.pathDenoising = true;
    FakeCommandList list(&f.device);
    if (builtBefore) {
      // This build succeeds and marks the slot, so the call below takes the already built path. In
      // the other pass that call is the first one and its build fails.
      f.scene.BuildRayTracingLists(list);
    } else {
      f.rt->buildResult = false;
    }
    f.rt->ready = false;
    f.scene.BuildRayTracingLists(list);
    EXPECT_FALSE(f.scene.rtShadows);
    // The scene keeps these switches in both rtFlags and rtFrame, and both copies must be cleared
    // or a later pass could still trace the slot.
    EXPECT_FALSE(f.scene.rtFlags.shadows);
    EXPECT_FALSE(f.scene.rtFlags.hybridDenoising);
    EXPECT_FALSE(f.scene.rtFlags.pathDenoising);
    EXPECT_FALSE(f.scene.rtFrame.pathDenoising);
  }
}

// In VR an eye whose frame could not begin is skipped: the frame counter
// stays while the output's slots go on alternating, so the next pair's
// second eye lands on a slot stamped with the same counter. It builds anew
// all the same: each Render builds its slot once.
TEST_F(ListFrames, AnEyeAfterASkippedEyeStillBuildsItsSlot) {
  f.scene.vrEye = 0;
  f.Render();  // eye 0 on slot 0; its eye 1 cannot begin and leaves the slot
  f.Render();  // the next pair's eye 0 on slot 1, the same counter
  f.scene.vrEye = 1;
  // Slot 0 still bears the stamp of the first Render with this same counter. If that stamp
  // counted, this eye would trace the structure built for the first one.
  f.Render();  // its eye 1 on slot 0, still the same counter
  f.scene.vrEye = -1;
  EXPECT_EQ(f.rt->builds.size(), 3u);
  EXPECT_EQ(f.rt->buildSlots, (std::vector<std::uint32_t>{0, 1, 0}));
}

// A frame the output could not submit: the ray tracer hears which slot's
// Build never ran. A dropped frame that built nothing undoes nothing: the
// slot's earlier Build went in with its own frame.
TEST_F(ListFrames, AFrameThatNeverWentInIsForgottenByTheRayTracer) {
  ASSERT_TRUE(f.renderer.frameDropped);
  f.Prepare();
  FakeCommandList list(&f.device);
  f.scene.BuildRayTracingLists(list);
  // The slot passed in must be the one built in this frame, so this call leaves no entry and only
  // the next one does.
  f.renderer.frameDropped(1);  // slot 1 built nothing in this frame
  f.renderer.frameDropped(0);
  EXPECT_EQ(f.rt->forgottenSlots, (std::vector<std::uint32_t>{0}));
  // This is the renderer's own count, not the scene's frameCounter. With it moved on, slot 0's
  // build belongs to an earlier frame, and a second drop must not forget it again.
  ++f.renderer.frameCount;  // a later frame, without a scene
  f.renderer.frameDropped(0);
  EXPECT_EQ(f.rt->forgottenSlots, (std::vector<std::uint32_t>{0}));
  f.scene.Shutdown();
  // Shutdown has to take the callback back, or the renderer could call into a scene that is gone.
  EXPECT_FALSE(f.renderer.frameDropped);
}

TEST_F(ListFrames, AFrameBuildsOnceBeforeTheShadowsAndTracesTheEffectQuads) {
  vfx::RenderList effects;
  effects.quads.push_back(Quad());
  effects.groups.push_back(Group(1, 0, 1));
  // The scene is given a pointer, so the list has to outlive both Render calls below.
  f.scene.effectList = &effects;
  f.scene.options.rtFeatures.reflections = true;
  const FakeCommandList list = f.Render();
  ASSERT_EQ(f.rt->builds.size(), 1u);
  EXPECT_EQ(f.rt->effectVertices.size(), 4u);
  EXPECT_EQ(f.rt->effectIndices.size(), 6u);
  EXPECT_EQ(f.rt->effectMask, kRayReflectLayer);
  EXPECT_EQ(f.rt->builds[0].size(), 1u);
  EXPECT_NE(f.rt->builds[0][0].mask & kRayReflect, 0);
  // Traced shadows: no shadow atlas pass.
  for (const auto& c : list.Find("BeginPass")) {
    // Only passes recorded with three arguments are compared, their first argument being the view
    // drawn to.
    if (c.args.size() == 3) {
      EXPECT_NE(c.args[0], f.scene.ShadowAtlas().view);
    }
  }
  // The second frame lands on the other slot, which needs a structure of its own.
  f.Render();
  EXPECT_EQ(f.rt->builds.size(), 2u);
  EXPECT_EQ(f.rt->buildSlots, (std::vector<std::uint32_t>{0, 1}));
}

}  // namespace
}  // namespace hv

// The view preparation: quad layout, flags, geometry of every shape kind,
// texture coordinates, materials, lighting, sorting and the survival rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "effect_fixture.h"
#include "render/effects/effect_runtime.h"

namespace hv::vfx {
namespace {

using test::AddGraph;
using test::AddInterval;
using test::FileStore;

// One instance with one emitter, its shape's ports fed by constants or by
// each particle's own stored value (slot 0).
struct Node {
  // Filled by the helpers below and attached to inst in Prepare.
  std::shared_ptr<EffectDef> def = std::make_shared<EffectDef>();
  EffectInstance inst;
  EmitterState em;
  ShapeDef shape;
  EffectView view;
  RenderList list;
  std::vector<LightOut> lights;
  EffectRuntime rt;
  glm::mat4 transform{1.0f};

  Node() {
    def->name = "fx";
    def->allFrame = 600;
    view.position = glm::vec3(0.0f, 0.0f, 10.0f);  // looking down -z at the origin
  }
  // Feeds a port with one value for all particles. The program goes to the end of the list and the
  // port stores its index, so the indices held by other ports stay valid. In these tests port 0 is
  // the position, 1 the size, 2 the rotation, 3 the texture rectangle and 4 the colour.
  void Const(int port, glm::vec4 v) {
    VectorProgram p;
    p.opcode = kOpConst;
    p.a = v;
    def->programs.push_back(p);
    shape.programSlots[static_cast<std::size_t>(port)] = static_cast<std::int32_t>(def->programs.size() - 1);
  }
  // Port `port` reads each particle's slot-0 value.
  void PerParticle(int port) {
    // Must be called before Add: it raises stateSlotCount to 1, and Add stores a value only when
    // that count is above zero. Although the opcode is kOpRandom, the port yields the value stored
    // in slot 0, which lets a test place particles by hand.
    VectorProgram p;
    p.opcode = kOpRandom;
    p.stateSlot = 0;
    def->programs.push_back(p);
    def->stateSlotCount = 1;
    shape.programSlots[static_cast<std::size_t>(port)] = static_cast<std::int32_t>(def->programs.size() - 1);
  }
  // particles, frames and, with a state slot, values run in parallel, one entry per particle, so
  // they must grow together. Without an earlier PerParticle, `value` is dropped.
  void Add(glm::vec4 value = glm::vec4(0.0f), float age = 0.0f) {
    Particle p;
    p.age = age;
    p.life = 100.0f;
    em.particles.push_back(p);
    em.frames.emplace_back();
    if (def->stateSlotCount > 0) em.values.push_back(value);
  }
  // The defaults are empty functions: no textures, no cube maps and no lighting sampler. The view,
  // the shape and the runtime's hooks must be set before this call, which reads them to fill
  // `list`.
  void Prepare(const EffectRuntime::TextureLookup& textures = {}, const EffectRuntime::CubeLookup& cubes = {},
               const EffectRuntime::LightingSampler& sampler = {}) {
    inst.def = def;
    rt.PrepareNode(inst, transform, shape, em, view, textures, cubes, sampler, list, lights);
  }
};

TEST(EffectDraw, QuadLayoutIsFixedToTheByte) {
  // The last field starts at 300 and takes 4 bytes, so a size of 304 leaves no padding at the end.
  static_assert(sizeof(Quad) == 304);
  struct Field {
    const char* name;
    std::size_t offset;
    std::size_t expected;
  };
  // The offsets are running sums without gaps: four corners of 16 bytes end at 64, four uv of 8
  // bytes at 96, the colour at 112. Inserting or reordering a field shifts those behind it and
  // fails here by name.
  const Field fields[] = {
      {"corners", offsetof(Quad, corners), 0},          {"uv", offsetof(Quad, uv), 64},
      {"colour", offsetof(Quad, colour), 96},           {"soft", offsetof(Quad, softFactor), 112},
      {"fade near", offsetof(Quad, fadeNear), 116},     {"fade far", offsetof(Quad, fadeFar), 120},
      {"image blend", offsetof(Quad, imageBlend), 124}, {"a", offsetof(Quad, materialA), 128},
      {"b", offsetof(Quad, materialB), 132},            {"c", offsetof(Quad, materialC), 136},
      {"d", offsetof(Quad, materialD), 140},            {"e", offsetof(Quad, materialE), 144},
      {"f", offsetof(Quad, materialF), 152},            {"g", offsetof(Quad, materialG), 156},
      {"texture", offsetof(Quad, texture), 160},        {"flags", offsetof(Quad, flags), 164},
      {"second", offsetof(Quad, secondTexture), 168},   {"unlit rg", offsetof(Quad, unlitRedGreen), 172},
      {"swing b sin", offsetof(Quad, swingBSin), 176},  {"swing b cos", offsetof(Quad, swingBCos), 180},
      {"swing a sin", offsetof(Quad, swingASin), 184},  {"swing a cos", offsetof(Quad, swingACos), 188},
      {"lights", offsetof(Quad, lights), 192},          {"light colours", offsetof(Quad, lightColours), 240},
      {"ambient", offsetof(Quad, ambient), 288},        {"point rate", offsetof(Quad, pointRate), 300},
  };
  for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
  // Checks the stride inside the arrays as well: uv[3] lies at 64 + 3 * 8 = 88 and lights[2] at
  // 192 + 2 * 16 = 224.
  EXPECT_EQ(offsetof(Quad, uv) + 3 * sizeof(glm::vec2), 88u);
  EXPECT_EQ(offsetof(Quad, lights) + 2 * sizeof(glm::vec4), 224u);
}

// A screen sprite trades the plain material's 0x2 for 0x10, yet a liquid one keeps 0x8 beside
// 0x10. The case with both hnm and opaque checks the two added bits together, not which of them
// sets which.
TEST(EffectDraw, FlagBitsByMaterialAndShape) {
  struct Case {
    std::uint8_t shape;
    std::uint8_t material;
    std::uint8_t hnm;
    std::uint8_t opaque;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {kShapeSprite, kMaterialPlain, 0, 0, 0x2},
      {kShapeSprite2D, kMaterialPlain, 0, 0, 0x10},
      {kShapeSprite, kMaterialDynamicLuminance, 0, 0, 0x4},
      {kShapeSprite, kMaterialLightInfluence, 0, 0, 0x2},
      {kShapeSprite, kMaterialLiquid, 0, 0, 0x8},
      {kShapeSprite, kMaterialLiquid, 1, 1, 0x8 | 0x80 | 0x100},
      {kShapeSprite2D, kMaterialLiquid, 0, 0, 0x8 | 0x10},
      {kShapeSprite, kMaterialScroll, 0, 0, 0x2 | 0x400},
      {kShapeSpriteRot, 7, 0, 0, 0x0},  // an unknown material sets no material bit
  };
  for (const Case& c : cases) {
    Node n;
    n.shape.kind = c.shape;
    n.shape.materialKind = c.material;
    n.shape.liquidHnm = c.hnm;
    n.shape.opaque = c.opaque;
    n.Add();
    n.Prepare();
    ASSERT_EQ(n.list.quads.size(), 1u) << int(c.shape) << "/" << int(c.material);
    EXPECT_EQ(n.list.quads[0].flags, c.flags) << int(c.shape) << "/" << int(c.material);
  }
  // softFactor holds the reciprocal of the blend factor, 1 / 4 = 0.25. The 0x2 is that of the
  // plain material; the other two bits come from soft blending and flipbook blending together.
  Node soft;
  soft.shape.softBlend = 1;
  soft.shape.softBlendFactor = 4.0f;
  soft.shape.textureAnimeBlend = 1;
  soft.Add();
  soft.Prepare();
  EXPECT_EQ(soft.list.quads[0].flags, 0x1u | 0x2u | 0x20u);
  EXPECT_EQ(soft.list.quads[0].softFactor, 0.25f);
}

TEST(EffectDraw, EarlyExitsAppendNothingButAClearTextureBlendZeroNodeDraws) {
  // Returns handle 6 for any name. With it, a node of blend mode 5 and an hnm node append no group
  // at all, while a plain node draws with the handle as its texture. The blend mode 5 node of the
  // next test, prepared without a lookup, does draw, so it is the handle that stops this one.
  const auto stillDecoding = [](const std::string&) { return 6u; };
  Node empty;
  empty.Prepare(stillDecoding);
  EXPECT_TRUE(empty.list.groups.empty());

  Node opaque;
  opaque.shape.blendMode = 5;
  opaque.Add();
  opaque.Prepare(stillDecoding);
  EXPECT_TRUE(opaque.list.groups.empty());

  Node hnm;
  hnm.shape.liquidHnm = 1;
  hnm.Add();
  hnm.Prepare(stillDecoding);
  EXPECT_TRUE(hnm.list.groups.empty());

  Node plain;
  plain.Add();
  plain.Prepare(stillDecoding);
  ASSERT_EQ(plain.list.groups.size(), 1u);
  EXPECT_EQ(plain.list.quads[0].texture, 6u);

  Node model;  // no mesh in the cache
  model.shape.kind = kShapeModelPrimitive;
  model.shape.modelFile = 0x42;
  model.Add();
  model.Prepare();
  EXPECT_TRUE(model.list.groups.empty());
}

// A group may therefore hold no quads: code that walks the groups must go by quadCount and not
// take a group as proof of something to draw.
TEST(EffectDraw, AlphaZeroParticlesAreDroppedButTheirGroupStays) {
  Node n;
  n.Const(4, glm::vec4(1.0f, 1.0f, 1.0f, 0.0f));
  n.Add();
  n.Add();
  n.Prepare();
  ASSERT_EQ(n.list.groups.size(), 1u);
  EXPECT_EQ(n.list.groups[0].quadCount, 0u);
  EXPECT_TRUE(n.list.quads.empty());

  // Blend mode 5 ignores alpha, so the same colour that drops a particle above keeps its quad
  // here.
  Node opaque;
  opaque.shape.blendMode = 5;
  opaque.Const(4, glm::vec4(1.0f, 1.0f, 1.0f, 0.0f));
  opaque.Add();
  opaque.Prepare();
  ASSERT_EQ(opaque.list.groups.size(), 1u);
  EXPECT_EQ(opaque.list.groups[0].quadCount, 1u);
}

// Age 3.5 at rate 1 is flipbook position 3.5: image 3, blended by 0.5 with the next one, which
// wraps from 4 to 0 on the 2 x 2 sheet. Image 3 is column 1, row 1, hence (0.5, 0.5) to (1, 1).
// uv[0] and uv[1] bound the current image, uv[2] and uv[3] the next.
TEST(EffectDraw, FlipbookTakesTheCurrentAndNextImageAndTheirBlend) {
  Node n;
  n.shape.textureAnimeBlend = 1;
  n.shape.textureAnimeRate = 1.0f;
  n.shape.textureAnimeBlendWidth = 2;
  n.shape.textureAnimeBlendHeight = 2;
  n.Add(glm::vec4(0.0f), 3.5f);
  n.Add(glm::vec4(0.0f), std::numeric_limits<float>::quiet_NaN());
  n.Prepare();
  ASSERT_EQ(n.list.quads.size(), 2u);
  const Quad& q = n.list.quads[0];
  EXPECT_EQ(q.uv[0], glm::vec2(0.5f, 0.5f));  // image 3
  EXPECT_EQ(q.uv[1], glm::vec2(1.0f, 1.0f));
  EXPECT_EQ(q.uv[2], glm::vec2(0.0f, 0.0f));  // image 0
  EXPECT_EQ(q.uv[3], glm::vec2(0.5f, 0.5f));
  EXPECT_EQ(q.imageBlend, 0.5f);
  // A NaN age starts the flipbook at image 0.
  EXPECT_EQ(n.list.quads[1].uv[0], glm::vec2(0.0f, 0.0f));
  EXPECT_EQ(n.list.quads[1].imageBlend, 0.0f);
}

// Port 3 holds the origin in xy and the size in zw, so the far corner is (0.25 + 0.5, 0.5 + 0.25)
// = (0.75, 0.75). Without a flipbook the second pair of coordinates repeats the first.
TEST(EffectDraw, RectangleGivesTheUvWithoutFlipbook) {
  Node n;
  n.Const(3, glm::vec4(0.25f, 0.5f, 0.5f, 0.25f));
  n.Add();
  n.Prepare();
  const Quad& q = n.list.quads.at(0);
  EXPECT_EQ(q.uv[0], glm::vec2(0.25f, 0.5f));
  EXPECT_EQ(q.uv[1], glm::vec2(0.75f, 0.75f));
  EXPECT_EQ(q.uv[2], q.uv[0]);
  EXPECT_EQ(q.uv[3], q.uv[1]);
}

TEST(EffectDraw, SpriteFacesTheCameraAroundItsCentre) {
  Node n;
  n.Const(0, glm::vec4(1.0f, 2.0f, 3.0f, 0.0f));
  n.Const(1, glm::vec4(2.0f, 4.0f, 1.0f, 1.0f));
  n.Add();
  n.transform = glm::scale(glm::mat4(1.0f), glm::vec3(0.5f, 1.0f, 1.0f));
  n.shape.localSpace = 1;
  n.Prepare();
  const Quad& q = n.list.quads.at(0);
  // Position (0.5, 2, 3); size 2 x 0.5 = 1 wide, 4 high.
  EXPECT_EQ(q.corners[0], glm::vec4(0.0f, 4.0f, 3.0f, 1.0f));
  // The corner order is top left, top right, bottom left, bottom right: 0.5 ± 0.5 across and 2 ± 2
  // up. The other world-space quads follow the same order before they are turned.
  EXPECT_EQ(q.corners[1], glm::vec4(1.0f, 4.0f, 3.0f, 1.0f));
  EXPECT_EQ(q.corners[2], glm::vec4(0.0f, 0.0f, 3.0f, 1.0f));
  EXPECT_EQ(q.corners[3], glm::vec4(1.0f, 0.0f, 3.0f, 1.0f));
}

TEST(EffectDraw, RotatingSpriteTurnsInTheViewPlaneAndTheCameraOffsetMovesIt) {
  Node n;
  n.shape.kind = kShapeSpriteRot;
  n.shape.cameraZOffset = 2.0f;  // toward the far side, away from the camera at z 10
  // A quarter turn maps (x, y) to (-y, x), so the top left corner (-0.5, 0.5) lands on (-0.5,
  // -0.5). The float half pi is not exact, hence the tolerance in the checks below.
  n.Const(2, glm::vec4(0.0f, 0.0f, glm::half_pi<float>(), 0.0f));
  n.Add();
  n.Prepare();
  const Quad& q = n.list.quads.at(0);
  // Turned by 90 degrees: X' = up, Y' = -right; the centre moves to z = -2.
  EXPECT_NEAR(glm::distance(glm::vec3(q.corners[0]), glm::vec3(-0.5f, -0.5f, -2.0f)), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::distance(glm::vec3(q.corners[1]), glm::vec3(-0.5f, 0.5f, -2.0f)), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::distance(glm::vec3(q.corners[3]), glm::vec3(0.5f, 0.5f, -2.0f)), 0.0f, 1e-6f);
}

// A size of 1 scaled by 2 reaches 1 to either side of the centre. Corner 0, at (-1, 1, 0) before
// the turn, goes to (0, 1, 1) because X becomes -Z. With axisFix 2 the plane turns about its Y
// axis, as axis 2 does in RotationsMatchGlm.
TEST(EffectDraw, PlaneTurnsItsFacingAxisTowardTheCamera) {
  Node n;
  n.shape.kind = kShapePlaneRot;
  n.shape.axisFix = 2;
  n.shape.localSpace = 1;
  n.shape.baseSizeScale = 2.0f;
  n.view.position = glm::vec3(10.0f, 0.0f, 0.0f);  // on the plane's +X side
  n.Add();
  n.Prepare();
  const Quad& q = n.list.quads.at(0);
  // The local +Z faces +X: the plane's X axis becomes -Z, its Y stays Y.
  EXPECT_NEAR(glm::distance(glm::vec3(q.corners[0]), glm::vec3(0.0f, 1.0f, 1.0f)), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::distance(glm::vec3(q.corners[3]), glm::vec3(0.0f, -1.0f, -1.0f)), 0.0f, 1e-6f);
}

// The position is in pixels of a 1280 x 720 screen and gives the centre: 640 ± 640 becomes -1 and
// 1, as does 360 ± 360. Corner 0 has the lowest y here, whereas in a world sprite it has the
// highest.
TEST(EffectDraw, ScreenSpriteCoversTheReferenceScreen) {
  Node n;
  n.shape.kind = kShapeSprite2D;
  n.shape.firstSlotFollow = 1;
  n.Const(0, glm::vec4(640.0f, 360.0f, 0.0f, 0.0f));
  n.Const(1, glm::vec4(1280.0f, 720.0f, 1.0f, 1.0f));
  n.Add();
  n.Prepare();
  const Quad& q = n.list.quads.at(0);
  EXPECT_EQ(q.corners[0], glm::vec4(-1.0f, -1.0f, 0.0f, 1.0f));
  EXPECT_EQ(q.corners[3], glm::vec4(1.0f, 1.0f, 0.0f, 1.0f));
  EXPECT_EQ(n.list.groups.at(0).space, kSpaceScreen);
}

// A model effect whose mesh the runtime's cache holds.
struct ModelNode : Node {
  // The reader captures the address of `store` and the model lookup captures `this`, so a
  // ModelNode must stay where it was built; a copy's runtime would still call into the first
  // object.
  FileStore store;
  std::shared_ptr<ModelMesh> mesh = std::make_shared<ModelMesh>();
  ModelNode() {
    test::VfxWriter w;
    const auto graph = AddGraph(w);
    const auto node = w.AddNode("FxModelPrimitiveShapeNode");
    w.Int(node, "modelFile", 0x77);
    w.Connect(AddInterval(w, 1), node, 0).Connect(node, graph, 0);
    store.files["m.vfx"] = w.Build();
    rt.fileReader = store.Reader();
    // Hands out the mesh itself, so a test may change its contents before Load. The id 0x77 in the
    // file and in `shape` must agree, since the cache is filled under the one and searched by the
    // other.
    rt.modelLookup = [this](std::uint64_t) -> std::shared_ptr<const ModelMesh> { return mesh; };
    mesh->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    mesh->uvs = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}};  // the fourth vertex has none
    mesh->indices = {0, 1, 2, 1, 3, 2, 0};                    // the seventh is ignored
    shape.kind = kShapeModelPrimitive;
    shape.modelFile = 0x77;
  }
  // Must run before Prepare, which finds no mesh in the cache otherwise and appends nothing. It is
  // a function of its own because ASSERT_NE returns from the function it stands in and cannot be
  // used in a constructor. A failure leaves Load but not the test that called it.
  void Load() { ASSERT_NE(rt.LoadEffect("m.vfx"), nullptr); }
};

TEST(EffectDraw, ModelTrianglesTakeTheirVerticesAndTheParticlesDepth) {
  ModelNode n;
  n.Load();
  n.Const(0, glm::vec4(0.0f, 0.0f, -2.0f, 0.0f));
  n.Add();
  n.Prepare();
  // Seven indices make 7 / 3 = 2 whole triangles; the one left over is dropped.
  ASSERT_EQ(n.list.groups.at(0).quadCount, 2u);
  const Quad& a = n.list.quads[0];
  const Quad& b = n.list.quads[1];
  EXPECT_EQ(a.flags & kQuadTriangle, kQuadTriangle);
  // Triangle (0, 1, 2) as corners a, c, b, b.
  EXPECT_EQ(a.corners[0], glm::vec4(0, 0, -2, 1));
  EXPECT_EQ(a.corners[1], glm::vec4(0, 1, -2, 1));
  EXPECT_EQ(a.corners[2], glm::vec4(1, 0, -2, 1));
  // Repeating the last corner collapses half of the quad, so a triangle fits the same four-corner
  // layout. Texture coordinates follow the corner order too, which is why uv[1] below belongs to
  // vertex 2.
  EXPECT_EQ(a.corners[3], a.corners[2]);
  EXPECT_EQ(a.uv[1], glm::vec2(0.1f, 0.9f));
  // Triangle (1, 3, 2): vertex 3 has no texture coordinate.
  EXPECT_EQ(b.uv[2], glm::vec2(0.0f, 0.0f));
  EXPECT_EQ(b.uv[0], glm::vec2(0.9f, 0.1f));

  // Inverting swaps b and c and so reverses the winding. Port 3 is applied to the mesh's own
  // coordinates here, zw as scale and xy as offset: (0.1 * 2 + 0.5, 0.1 * 4 + 0.25) = (0.7, 0.65).
  ModelNode inverted;
  inverted.Load();
  inverted.shape.invertFace = 1;
  inverted.shape.param7241DEDA = 1;
  inverted.Const(3, glm::vec4(0.5f, 0.25f, 2.0f, 4.0f));
  inverted.Add();
  inverted.Prepare();
  ASSERT_EQ(inverted.list.quads.size(), 2u);
  EXPECT_EQ(inverted.list.quads[0].corners[1], glm::vec4(1, 0, 0, 1));  // b and c swapped
  EXPECT_EQ(inverted.list.quads[0].uv[0], glm::vec2(0.1f * 2.0f + 0.5f, 0.1f * 4.0f + 0.25f));
}

// Index 9 lies past the four positions. Just the triangle that uses it is left out; the valid one
// after it is still drawn.
TEST(EffectDraw, ModelIndicesPastThePositionsSkipTheirTriangle) {
  ModelNode n;
  n.mesh->indices = {0, 1, 9, 0, 1, 2};
  n.Load();
  n.Add();
  n.Add();
  n.Prepare();
  EXPECT_EQ(n.list.groups.at(0).quadCount, 2u);  // one per particle
}

// The value is scaled by 255, cut to an integer and reduced to its low byte: 1.5 gives 382, less
// 256 is 126, and -0.5 gives -127, plus 256 is 129. The last component, 3e8 * 255, is beyond a
// 32-bit integer and must still give 0.
TEST(EffectDraw, WrapUnorm8WrapsPastTheUnitRange) {
  EXPECT_EQ(WrapUnorm8(glm::vec4(1.5f, -0.5f, 1.0f, 3e8f)),
            glm::vec4(126.0f / 255.0f, 129.0f / 255.0f, 1.0f, 0.0f));
  ModelNode wrapped;
  wrapped.Load();
  wrapped.Const(4, glm::vec4(1.5f, -0.5f, 0.5f, 1.0f));
  wrapped.Add();
  wrapped.Prepare();
  EXPECT_EQ(wrapped.list.quads.at(0).colour.x, 126.0f / 255.0f);
  // With HDR output the colour is not wrapped: 1.5 passes unchanged, and a negative component
  // becomes 0 where it would otherwise wrap to 129 / 255.
  ModelNode hdr;
  hdr.Load();
  hdr.view.hdrOutput = true;
  hdr.Const(4, glm::vec4(1.5f, -0.5f, 0.5f, 1.0f));
  hdr.Add();
  hdr.Prepare();
  EXPECT_EQ(glm::vec3(hdr.list.quads.at(0).colour), glm::vec3(1.5f, 0.0f, 0.5f));
}

TEST(EffectDraw, SortedNodesGoFarToNearAndAdditiveOnesKeepTheirOrder) {
  // The particles are added in neither rising nor falling depth, so a list left as it was can't
  // pass for a sorted one. The camera stands at z 10, hence depth 10 - z.
  const auto make = [](Node& n) {
    n.PerParticle(0);
    n.Add(glm::vec4(0.0f, 0.0f, 5.0f, 0.0f));   // depth 5
    n.Add(glm::vec4(0.0f, 0.0f, -5.0f, 0.0f));  // depth 15
    n.Add(glm::vec4(0.0f, 0.0f, 0.0f, 0.0f));   // depth 10
  };
  Node sorted;
  make(sorted);
  sorted.shape.sortMode = 1;
  sorted.Prepare();
  ASSERT_EQ(sorted.list.quads.size(), 3u);
  EXPECT_EQ(sorted.list.quads[0].corners[0].z, -5.0f);
  EXPECT_EQ(sorted.list.quads[1].corners[0].z, 0.0f);
  EXPECT_EQ(sorted.list.quads[2].corners[0].z, 5.0f);

  Node additive;
  make(additive);
  additive.shape.sortMode = 1;
  additive.shape.blendMode = 1;
  additive.Prepare();
  EXPECT_EQ(additive.list.quads[0].corners[0].z, 5.0f);

  // The survival rule turns a named effect additive: unsorted.
  Node survival;
  // shape.blendMode is left at its default, so the sort must be decided by the blend mode after
  // the rule, not by the one in the shape. The daytime node has the same name without the survival
  // flag and stays at blend mode 0.
  make(survival);
  survival.def->name = "qorv_dstcomviw_a";
  survival.shape.sortMode = 1;
  survival.rt.survival = true;
  survival.Prepare();
  EXPECT_EQ(survival.list.groups.at(0).blendMode, 1);
  EXPECT_EQ(survival.list.quads[0].corners[0].z, 5.0f);
  Node daytime;
  make(daytime);
  daytime.def->name = "qorv_dstcomviw_a";
  daytime.Prepare();
  EXPECT_EQ(daytime.list.groups.at(0).blendMode, 0);
}

// A NaN compares false with any number, which breaks the ordering a sort relies on, so such a quad
// has to go before sorting.
TEST(EffectDraw, QuadsWithoutAFiniteDepthAreDroppedBeforeTheSort) {
  Node n;
  n.PerParticle(0);
  n.shape.sortMode = 1;
  n.Add(glm::vec4(0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f));
  n.Add(glm::vec4(0.0f));
  n.Prepare();
  EXPECT_EQ(n.list.groups.at(0).quadCount, 1u);

  // A singular frame on a plane facing the camera: no facing, no NaN.
  Node plane;
  plane.shape.kind = kShapePlaneRot;
  plane.shape.axisFix = 2;
  plane.shape.localSpace = 1;
  // With its axes all zero this matrix has no inverse, so a direction taken into the plane's own
  // space through one would be NaN. The quad must remain, with a usable corner.
  plane.transform = glm::mat4(0.0f);
  plane.transform[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  plane.Add();
  plane.Prepare();
  ASSERT_EQ(plane.list.quads.size(), 1u);
  EXPECT_FALSE(std::isnan(plane.list.quads[0].corners[0].x));
}

// The scale applies to red, green and blue, here 1, 0.5 and 0.25 times 0.6, and leaves alpha at
// 0.8. The second node has the same scale but the name "fx", and its colour is untouched.
TEST(EffectDraw, SmokeScaleDimsTheColourOfSmokeEffectsOnly) {
  Node smoke;
  smoke.def->name = "fire_smk01";
  smoke.rt.smokeScale = 0.6f;
  smoke.Const(4, glm::vec4(1.0f, 0.5f, 0.25f, 0.8f));
  smoke.Add();
  smoke.Prepare();
  EXPECT_EQ(smoke.list.quads.at(0).colour, glm::vec4(0.6f, 0.3f, 0.15f, 0.8f));
  Node other;
  other.rt.smokeScale = 0.6f;
  other.Const(4, glm::vec4(1.0f, 0.5f, 0.25f, 0.8f));
  other.Add();
  other.Prepare();
  EXPECT_EQ(other.list.quads.at(0).colour, glm::vec4(1.0f, 0.5f, 0.25f, 0.8f));
}

// All kinds get the same shape parameters, so the table shows which of them a kind reads and into
// which slot they go. The parameters mostly differ in value so that a mix-up shows.
TEST(EffectDraw, MaterialTermsByKind) {
  struct Case {
    std::uint8_t material;
    float a, b, c, d;
    glm::vec2 e;
    float f, g;
    std::uint32_t second;
    std::uint32_t unlit;
  };
  // Two half floats in one word: red of the port 4 colour in the low 16 bits, green in the high
  // 16. Only the liquid case expects it; the others leave the field 0.
  const std::uint32_t unlit = glm::packHalf1x16(0.5f) | (std::uint32_t{glm::packHalf1x16(0.25f)} << 16);
  const Case cases[] = {
      {kMaterialPlain, 0, 0, 0.4f, 0.1f, {0, 0}, 0.7f, 0, kNoTexture, 0},
      {kMaterialDynamicLuminance, -1.0f, 3.0f, 0.4f, 0.1f, {5.0f, 6.0f}, 0.7f, 0, kNoTexture, 0},
      {kMaterialLightInfluence, 0, 0, 0.4f, 0.1f, {0, 0}, 0.7f, 0, kNoTexture, 0},
      {kMaterialLiquid, 0.3f, 0.2126f * 0.5f + 0.7152f * 0.25f + 0.0722f * 1.0f, 0.4f, 0.2f, {0.2f, 0.3f}, 0.7f,
       1.0f, 9u, unlit},
      {kMaterialScroll, 2.0f, 3.0f, 2.5f, 3.5f, {0.125f, 0.375f}, std::sin(0.5f), std::cos(0.5f), 11u, 0},
  };
  // For the liquid, materialB is the luminance of the colour with the Rec. 709 weights: 0.1063 +
  // 0.1788 + 0.0722 = 0.3573. For scroll, c and d are half of 5 and 7, e is the emitter's scroll
  // position, and f and g are the sine and cosine of the angle 0.5.
  for (const Case& c : cases) {
    Node n;
    ShapeDef& s = n.shape;
    s.materialKind = c.material;
    s.minExposure = -1.0f;
    s.maxExposure = 3.0f;
    s.paramAB96FA51 = 5.0f;
    s.paramFC08FF2F = 6.0f;
    s.transparency = 0.3f;
    s.liquidParams = {0.1f, 0.2f, 0.3f, 0.4f};
    s.roughness = 0.7f;
    s.ambientRate = 1.0f;
    s.scroll99EA2F62 = 2.0f;
    s.scroll1F7E7CF7 = 3.0f;
    s.scroll332DD0CB = 5.0f;
    s.scrollEDA9BBFB = 7.0f;
    s.scroll495EBA72 = 0.5f;
    s.scrollTexture = "scroll.dds";
    s.liquidCubeMap = "cube";
    n.em.scrollU = 0.125f;
    n.em.scrollV = 0.375f;
    n.Const(4, glm::vec4(0.5f, 0.25f, 1.0f, 1.0f));
    n.Add();
    // The handles differ by source: 11 for the scroll texture, 3 for any other texture, 9 for the
    // cube map. So secondTexture shows which lookup filled it, and kinds without a second texture
    // keep kNoTexture.
    n.Prepare([](const std::string& name) { return name == "scroll.dds" ? 11u : 3u; },
              [](const std::string& name) { return name == "cube" ? 9u : kNoTexture; });
    const Quad& q = n.list.quads.at(0);
    const int m = c.material;
    EXPECT_FLOAT_EQ(q.materialA, c.a) << m;
    EXPECT_FLOAT_EQ(q.materialB, c.b) << m;
    EXPECT_FLOAT_EQ(q.materialC, c.c) << m;
    EXPECT_FLOAT_EQ(q.materialD, c.d) << m;
    EXPECT_EQ(q.materialE, c.e) << m;
    EXPECT_FLOAT_EQ(q.materialF, c.f) << m;
    EXPECT_FLOAT_EQ(q.materialG, c.g) << m;
    EXPECT_EQ(q.texture, 3u) << m;
    EXPECT_EQ(q.secondTexture, c.second) << m;
    EXPECT_EQ(q.unlitRedGreen, c.unlit) << m;
  }
}

// Without a lightBlockQuery the light is worked into the colour. The sampler is asked once for the
// ambient at the node's origin, then once per particle for the rest, which makes three calls for
// two particles.
TEST(EffectDraw, LightInfluenceWithoutBlocksSamplesTheAmbientOncePerNode) {
  Node n;
  n.shape.materialKind = kMaterialLightInfluence;
  n.shape.ambientRate = 1.0f;
  n.shape.directionalLightRate = 0.5f;
  n.shape.pointLightRate = 2.0f;
  n.transform = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 0.0f, 0.0f));
  n.shape.localSpace = 1;
  n.Add();
  n.Add();
  std::vector<std::pair<glm::vec3, bool>> calls;
  n.Prepare({}, {}, [&](const glm::vec3& at, bool ambient) {
    calls.emplace_back(at, ambient);
    LightingSample s;
    if (ambient) {
      s.ambient = glm::vec3(0.25f);
    } else {
      s.ambient = glm::vec3(100.0f);  // never used: the stored ambient is
      s.point = glm::vec3(0.5f);
      s.directional = glm::vec3(1.0f);
    }
    return s;
  });
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[0].second);
  EXPECT_EQ(calls[0].first, glm::vec3(3.0f, 0.0f, 0.0f));
  EXPECT_FALSE(calls[1].second);
  EXPECT_FALSE(calls[2].second);
  // Ambient 0.25 * 1, directional 1 * 0.5 and point 0.5 * 2 add up to 1.75. kQuadLit stays clear
  // because the colour already contains the light.
  EXPECT_EQ(glm::vec3(n.list.quads.at(1).colour), glm::vec3(0.25f + 0.5f + 1.0f));
  EXPECT_EQ(n.list.quads[1].flags & kQuadLit, 0u);
}

// Here the light travels in the quad instead: the colour stays 1, kQuadLit is set, and the lights
// are copied beside it with the inverse reach and the softening in their fourth components.
TEST(EffectDraw, LightBlocksGoIntoTheQuadsOfEachCluster) {
  LightBlock block;
  block.ambient = glm::vec3(0.5f);
  block.directional = glm::vec3(0.25f);
  block.lightCount = 3;
  for (int i = 0; i < 3; ++i) {
    block.lightPosition[i] = glm::vec3(static_cast<float>(i));
    block.lightColour[i] = glm::vec3(10.0f);
    block.lightInvReach4[i] = 0.1f;
    block.lightSoftening[i] = 0.2f;
  }
  std::vector<std::pair<glm::vec3, glm::vec3>> boxes;
  const auto make = [&](Node& n) {
    n.shape.materialKind = kMaterialLightInfluence;
    n.shape.ambientRate = 2.0f;
    n.shape.directionalLightRate = 1.0f;
    n.shape.pointLightRate = 3.0f;
    n.shape.lightInfluenceMode = 2;  // two of the block's three lights
    n.PerParticle(0);
    n.Add(glm::vec4(0.0f));
    n.Add(glm::vec4(4.0f, 0.0f, 0.0f, 0.0f));
    n.rt.lightBlockQuery = [&](const glm::vec3& centre, const glm::vec3& half) {
      boxes.emplace_back(centre, half);
      return block;
    };
  };
  Node n;
  make(n);
  n.Prepare();
  ASSERT_EQ(boxes.size(), 1u);  // one block for the node
  EXPECT_EQ(boxes[0].first, glm::vec3(2.0f, 0.0f, 0.0f));
  // Unit quads centred at x 0 and 4 span -0.5 to 4.5, so the box has centre 2 and half width 2.5.
  // Its half depth is 0 since both quads lie flat at z 0.
  EXPECT_EQ(boxes[0].second, glm::vec3(2.5f, 0.5f, 0.0f));
  const Quad& q = n.list.quads.at(1);
  EXPECT_EQ(q.flags & kQuadLit, kQuadLit);
  EXPECT_EQ(q.colour, glm::vec4(1.0f));
  // The block's ambient and directional light are merged with their rates: 0.5 * 2 + 0.25 * 1 =
  // 1.25. The point rate is passed on unapplied.
  EXPECT_EQ(q.ambient, glm::vec3(1.25f));
  EXPECT_EQ(q.pointRate, 3.0f);
  EXPECT_EQ(q.lights[1], glm::vec4(1.0f, 1.0f, 1.0f, 0.1f));
  EXPECT_EQ(q.lightColours[1], glm::vec4(10.0f, 10.0f, 10.0f, 0.2f));
  EXPECT_EQ(q.lights[2], glm::vec4(0.0f));  // past maxLights

  boxes.clear();
  Node per;
  make(per);
  // With this parameter set, the block is queried per cluster, so the second box surrounds the
  // second particle alone.
  per.shape.param94390DB1 = 1;
  per.Prepare();
  ASSERT_EQ(boxes.size(), 2u);  // one per cluster, over its own corners
  EXPECT_EQ(boxes[1].first, glm::vec3(4.0f, 0.0f, 0.0f));

  // A liquid takes the lights of the block but neither the lit flag, its ambient nor the
  // softening, whose component is 0 instead of 0.2.
  Node liquid;
  liquid.shape.materialKind = kMaterialLiquid;
  liquid.shape.pointLightRate = 3.0f;
  liquid.Const(4, glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
  liquid.Add();
  liquid.rt.lightBlockQuery = [&](const glm::vec3&, const glm::vec3&) { return block; };
  liquid.Prepare();
  const Quad& l = liquid.list.quads.at(0);
  EXPECT_EQ(l.flags & kQuadLit, 0u);
  EXPECT_EQ(l.ambient, glm::vec3(0.0f));
  EXPECT_EQ(l.lightColours[1], glm::vec4(10.0f, 10.0f, 10.0f, 0.0f));
  EXPECT_EQ(l.lights[2], glm::vec4(0.0f));
  EXPECT_EQ(glm::vec3(l.colour), glm::vec3(0.5f));  // no sampler: ambient 1, no point share
}

// Exact equality with GLM's products fixes the order of rotation. Applied to a column vector, the
// first matrix turns about X, then Y, then Z; the second about Z, then X, then Y.
TEST(EffectDraw, RotationsMatchGlm) {
  const glm::vec3 a(0.3f, -0.7f, 1.1f);
  const glm::mat4 one(1.0f);
  const glm::mat4 rx = glm::rotate(one, a.x, glm::vec3(1, 0, 0));
  const glm::mat4 ry = glm::rotate(one, a.y, glm::vec3(0, 1, 0));
  const glm::mat4 rz = glm::rotate(one, a.z, glm::vec3(0, 0, 1));
  EXPECT_EQ(EulerMatrixZYX(a), rz * ry * rx);
  EXPECT_EQ(YawPitchRollMatrix(a), glm::mat3(ry * rx * rz));
  struct Case {
    std::int32_t axis;
    glm::vec3 toCamera;
    glm::vec3 local;
  };
  // Each row gives the local axis that must end up pointing at the camera: +Z when turning about X
  // or Y, -Y when turning about Z. Axis 0 means no turn and gives the identity, whatever the
  // direction.
  const Case cases[] = {
      {1, glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f)},
      {2, glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f)},
      {3, glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, -1.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    const glm::vec3 turned = AxisFacingMatrix(c.axis, c.toCamera) * c.local;
    EXPECT_NEAR(glm::distance(turned, c.toCamera), 0.0f, 1e-6f) << c.axis;
  }
  EXPECT_EQ(AxisFacingMatrix(0, glm::vec3(1.0f)), glm::mat3(1.0f));
}

}  // namespace
}  // namespace hv::vfx

/*
 * Checks how a parsed effect graph becomes an EffectDef: which nodes survive, which defaults and
 * clamps apply, and where random seeds start. A test writes nodes, properties and edges into a
 * VfxWriter, has the result read back as a VfxFile, builds the def from it and compares fields; a
 * few drive detail::EffectBuilder directly to see its upstream walk. Seed ordinals run through
 * many tests: a shape's block starts at 65535 times its place in the shape count, and inside it
 * come the upstream lists A (emitters), B (life nodes), C (vector nodes) and D (the shape, then
 * its material). The later tests feed cycles, deep chains and repeated edges to pin the limits
 * that keep a build finite.
 */
#include "formats/effect/effect_def.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/effect/effect_builder.h"
#include "support/effect/vfx_writer.h"

namespace hv::vfx {
namespace {

using test::VfxWriter;

// Single precision is enough here, because the radian checks that use it allow an error of 1e-5.
constexpr float kPi = 3.14159265f;

// A failed read is reported with the reader's message but does not stop the test, since gtest's
// ASSERT macros cannot be used in a function that returns a value. The caller then goes on with
// whatever the reader left in the file.
VfxFile Read(const VfxWriter& w) {
  VfxFile file;
  std::string error;
  EXPECT_TRUE(ReadVfxFile(w.Build(), file, &error)) << error;
  return file;
}

// The parsed file is a temporary that is gone before the caller looks at the result, so these
// tests also rely on the def keeping no reference into it.
std::shared_ptr<EffectDef> Build(const VfxWriter& w) { return BuildEffectDef(Read(w), "fx_test.vfx"); }

// A shape of `className` on input port `port` of the graph, fed by a plain
// interval emitter; returns the shape's index.
std::uint32_t AddShape(VfxWriter& w, std::uint32_t graph, std::uint8_t port,
                       const char* className = "FxSpriteShapeNode") {
  // The shape is added before its emitter, so the emitter's index is the returned index plus one.
  // IntervalProbabilityEmitter relies on this to reach the emitter, so keep the order of the two
  // AddNode calls.
  const auto shape = w.AddNode(className);
  const auto emit = w.AddNode("FxIntervalProbabilityEmitNode");
  w.Connect(emit, shape, 0);
  w.Connect(shape, graph, port);
  return shape;
}

// The shape hangs off a life node instead of a module graph. It is complete in itself, yet nothing
// may be built from it, because children are reached through the module graph; the reason is left
// in the unsupported list.
TEST(EffectDefBuild, NoModuleGraphGivesOnlyTheNameAndDefaults) {
  VfxWriter w;
  AddShape(w, w.AddNode("FxInfinityLifeNode"), 0);
  const auto def = Build(w);
  EXPECT_EQ(def->name, "fx_test.vfx");
  EXPECT_EQ(def->allFrame, 1u);
  EXPECT_TRUE(def->shapes.empty());
  EXPECT_TRUE(def->emitters.empty());
  EXPECT_TRUE(def->programs.empty());
  EXPECT_EQ(def->unsupported, std::vector<std::string>{"no FxModuleGraph"});
}

// A sound call is a known child that adds no shape or emitter, so it must not show up as
// unsupported either. This sets it apart from a class the builder does not handle, such as the
// trail in the next test.
TEST(EffectDefBuild, SoundCallAndModuleGraphOnly) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  w.Int(graph, "allFrame", 0).Int(graph, "playMode", 2).Int(graph, "fadeInEndFrame", 10);
  w.Int(graph, "fadeOutStartFrame", 50).Int(graph, "updateType", 3);
  const auto sound = w.AddNode("FxSoundCallProgramEffectNode");
  w.String(sound, "soundEvent", "Play_x");
  w.Connect(sound, graph, 0);
  const auto def = Build(w);
  EXPECT_EQ(def->allFrame, 1u);  // 0 is stored as 1
  EXPECT_EQ(def->playMode, 2u);
  EXPECT_EQ(def->fadeInEndFrame, 10u);
  EXPECT_EQ(def->fadeOutStartFrame, 50u);
  EXPECT_EQ(def->updateType, 3u);
  EXPECT_TRUE(def->shapes.empty());
  EXPECT_TRUE(def->emitters.empty());
  EXPECT_TRUE(def->unsupported.empty());
}

TEST(EffectDefBuild, SeedBasesFollowTheShapeCounter) {
  // Sprites on ports 0 and 2 with a trail shape on port 1 between them: the
  // trail is unsupported but still advances the counter. Children are taken
  // in port order, whatever the edge order.
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  w.Int(graph, "allFrame", 90);
  AddShape(w, graph, 2);
  const auto trail = w.AddNode("FxTrailShapeNode");
  w.Connect(trail, graph, 1);
  AddShape(w, graph, 0);
  const auto def = Build(w);
  EXPECT_EQ(def->allFrame, 90u);
  ASSERT_EQ(def->shapes.size(), 2u);
  ASSERT_EQ(def->emitters.size(), 2u);
  EXPECT_EQ(def->emitters[0].seedOrdinal, 0u);
  // The sprite added last sits on port 0 and so comes first, with base 0. The trail on port 1 uses
  // up the second block, which leaves 2 * 65535 = 131070 for the sprite on port 2.
  EXPECT_EQ(def->emitters[1].seedOrdinal, 2u * 65535u);
  // Upstream of a bare sprite: [shape, emitter]; no material, so the
  // material ordinal is base + |A| + |D|.
  EXPECT_EQ(def->shapes[0].materialSeedOrdinal, 2u);
  // Both sprites have A = [emitter] and D = [shape], so the offset inside the block is 1 + 1 = 2
  // for each, and the bases alone make the difference.
  EXPECT_EQ(def->shapes[1].materialSeedOrdinal, 2u * 65535u + 2u);
  EXPECT_EQ(def->unsupported, std::vector<std::string>{"FxTrailShapeNode"});

  // The same two sprites without the trail between them: the second now starts one block after the
  // first, at 65535, which shows that the gap above came from the trail.
  VfxWriter two;
  const auto g2 = two.AddNode("FxModuleGraph");
  AddShape(two, g2, 0);
  AddShape(two, g2, 1);
  const auto def2 = Build(two);
  ASSERT_EQ(def2->emitters.size(), 2u);
  EXPECT_EQ(def2->emitters[0].seedOrdinal, 0u);
  EXPECT_EQ(def2->emitters[1].seedOrdinal, 65535u);
}

// Switching a shape off must not change the random numbers of the shapes after it, so it still
// takes its block of seeds. Being disabled is a normal state and leaves no entry in the
// unsupported list.
TEST(EffectDefBuild, DisabledShapeIsDroppedSilentlyButCounted) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto off = AddShape(w, graph, 0);
  w.Int(off, "enable", 0);
  AddShape(w, graph, 1);
  const auto def = Build(w);
  ASSERT_EQ(def->shapes.size(), 1u);
  ASSERT_EQ(def->emitters.size(), 1u);
  // Block 0 went to the disabled shape on port 0, so the remaining one starts at 65535 although it
  // is now shape 0 in the def.
  EXPECT_EQ(def->emitters[0].seedOrdinal, 65535u);
  EXPECT_TRUE(def->unsupported.empty());
}

// Two ways to lack an emitter. With nothing on port 0 the shape is dropped without a message; with
// an unsupported emitter class there, the emitter's class is named, not the shape's.
TEST(EffectDefBuild, ShapeWithoutUsableEmitterIsLeftOut) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto bare = w.AddNode("FxSpriteShapeNode");
  w.Connect(bare, graph, 0);
  const auto odd = w.AddNode("FxSpriteRotShapeNode");
  const auto graphEmit = w.AddNode("FxGraphEmitNode");
  w.Connect(graphEmit, odd, 0).Connect(odd, graph, 1);
  const auto def = Build(w);
  EXPECT_TRUE(def->shapes.empty());
  EXPECT_EQ(def->unsupported, std::vector<std::string>{"FxGraphEmitNode"});
}

TEST(EffectDefBuild, SpriteShapeFieldsAndMaterial) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto shape = AddShape(w, graph, 0, "FxModelPrimitiveShapeNode");
  w.Int(shape, "localSpace", 0).Float(shape, "sortOffset", -3.0f).Int(shape, "cullFace", 1);
  // The model file value needs 40 bits, so a cut to 32 bits on the way through the writer, reader
  // or builder would show. Properties can be addressed by name or by a raw 32-bit key, as with the
  // last one here.
  w.Int(shape, "modelFile", 0xABCDEF0123ull).Int(shape, "invertFace", 1).Int(shape, 0x7241DEDAu, 4);
  w.Int(shape, "numSimulatedMaxParticle", 32);
  const auto mat = w.AddNode("FxLightInfluenceMaterialNode");
  w.String(mat, "textureFile", "/Assets/tex/a.ftex").Int(mat, "shaderType", 1).Int(mat, "opaque", 1);
  w.Float(mat, "softBlendFactor", 0.5f).Float(mat, "cameraZOffset", 1.5f).Float(mat, "cameraFadeInNear", 2.0f);
  w.Float(mat, "cameraFadeInFar", 4.0f).Float(mat, "textureAnimeBlendFrame", 4.0f);
  w.Int(mat, "textureAnimeBlendWidth", 0).Int(mat, "textureAnimeBlendHeight", 3).Int(mat, "softBlend", 1);
  w.Int(mat, "textureAnimeBlend", 1).Float(mat, "ambientRate", 0.5f).Float(mat, "pointLightRate", 0.25f);
  w.Connect(mat, shape, 2);
  const auto def = Build(w);
  ASSERT_EQ(def->shapes.size(), 1u);
  const ShapeDef& s = def->shapes[0];
  EXPECT_EQ(s.kind, kShapeModelPrimitive);
  EXPECT_EQ(s.nodeIndex, shape);
  EXPECT_EQ(s.emitterIndex, 0);
  EXPECT_EQ(s.localSpace, 0);
  EXPECT_FLOAT_EQ(s.centerU, 0.5f);  // the class has no centre: defaults
  EXPECT_FLOAT_EQ(s.centerV, 0.5f);
  EXPECT_EQ(s.sortMode, 0u);
  EXPECT_FLOAT_EQ(s.sortOffset, -3.0f);
  EXPECT_FLOAT_EQ(s.baseSizeScale, 1.0f);
  EXPECT_EQ(s.cullFace, 1);
  EXPECT_EQ(s.modelFile, 0xABCDEF0123ull);
  EXPECT_EQ(s.invertFace, 1);
  // The file holds 4 and the def holds 1: the value is kept as a yes/no flag, not as the number
  // written.
  EXPECT_EQ(s.param7241DEDA, 1);
  EXPECT_EQ(s.numSimulatedMaxParticle, 32u);
  EXPECT_EQ(s.materialKind, kMaterialLightInfluence);
  EXPECT_EQ(s.materialNodeIndex, static_cast<std::int32_t>(mat));
  EXPECT_EQ(s.textureFile, "/Assets/tex/a.ftex");
  EXPECT_EQ(s.blendMode, 5);  // opaque
  // The shaderType of 1 written above becomes mode 2; the next test goes through the whole
  // mapping.
  EXPECT_EQ(s.lightInfluenceMode, 2u);
  EXPECT_FLOAT_EQ(s.softBlendFactor, 0.5f);
  EXPECT_EQ(s.softBlend, 1);
  EXPECT_FLOAT_EQ(s.cameraZOffset, 1.5f);
  EXPECT_FLOAT_EQ(s.cameraFadeInNear, 2.0f);
  EXPECT_FLOAT_EQ(s.cameraFadeInFar, 4.0f);
  // The property is a frame count and the field a rate per second at 60 frames: 60 / 4 = 15.
  EXPECT_FLOAT_EQ(s.textureAnimeRate, 15.0f);
  // A width of 0 is raised to 1, while the height of 3 passes unchanged.
  EXPECT_EQ(s.textureAnimeBlendWidth, 1u);
  EXPECT_EQ(s.textureAnimeBlendHeight, 3u);
  EXPECT_EQ(s.textureAnimeBlend, 1);
  EXPECT_FLOAT_EQ(s.ambientRate, 0.5f);
  // This rate was not written, so it shows the default of 0 between two neighbours that were set
  // to 0.5 and 0.25.
  EXPECT_FLOAT_EQ(s.directionalLightRate, 0.0f);
  EXPECT_FLOAT_EQ(s.pointLightRate, 0.25f);
  // Upstream [shape, emitter, material]: material is D[1].
  EXPECT_EQ(s.materialSeedOrdinal, 0u + 1u + 1u);
  EXPECT_TRUE(def->unsupported.empty());
}

TEST(EffectDefBuild, LightInfluenceShadingModeFromShaderType) {
  // Pairs of shaderType and expected mode. They fit a signed value held to 0..2 with 1 added: 7 is
  // cut to 2 and gives 3, while 0xFFFFFFFF reads as -1, is raised to 0 and gives 1. An unsigned
  // clamp would turn the last case into 3.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 2}, {2, 3}, {7, 3}, {0xFFFFFFFFu, 1}};
  for (const auto& [shaderType, mode] : cases) {
    VfxWriter w;
    const auto graph = w.AddNode("FxModuleGraph");
    const auto shape = AddShape(w, graph, 0);
    const auto mat = w.AddNode("FxLightInfluenceMaterialNode");
    w.Int(mat, "shaderType", shaderType).Connect(mat, shape, 2);
    const auto def = Build(w);
    ASSERT_EQ(def->shapes.size(), 1u);
    EXPECT_EQ(def->shapes[0].lightInfluenceMode, mode) << shaderType;
    // No opaque property was written, so the blend mode stays 0 instead of the 5 that opaque gives
    // in the test above.
    EXPECT_EQ(def->shapes[0].blendMode, 0);
  }
}

// An unsupported material does not cost the shape: its texture, fade and animation fields are
// still read and the kind falls back to plain. Ten shapes use the class so that a name repeated in
// the unsupported list would show.
TEST(EffectDefBuild, ConstantMaterialIsPlainAndListedOnce) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  for (std::uint8_t i = 0; i < 10; ++i) {
    const auto shape = AddShape(w, graph, i);
    const auto mat = w.AddNode("FxConstantMaterialNode");
    w.String(mat, "textureFile", "t" + std::to_string(i)).Float(mat, "cameraFadeInFar", 8.0f);
    w.Float(mat, "textureAnimeBlendFrame", 0.0f).Int(mat, "textureAnimeBlendWidth", 4);
    w.Connect(mat, shape, 2);
  }
  const auto def = Build(w);
  ASSERT_EQ(def->shapes.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    const ShapeDef& s = def->shapes[i];
    EXPECT_EQ(s.materialKind, kMaterialPlain);
    // The number in the texture name matches the port, so this also checks that shapes are stored
    // in port order and that no shape picks up a neighbour's material.
    EXPECT_EQ(s.textureFile, "t" + std::to_string(i));
    EXPECT_FLOAT_EQ(s.cameraFadeInFar, 8.0f);
    // A frame count of 0 was written. It gives the same rate as one frame, 60 / 1 = 60, instead of
    // a division by zero.
    EXPECT_FLOAT_EQ(s.textureAnimeRate, 60.0f);
    EXPECT_EQ(s.textureAnimeBlendWidth, 4u);
  }
  EXPECT_EQ(def->unsupported, std::vector<std::string>{"FxConstantMaterialNode"});
}

// Runs the two liquid classes through the same properties; they are told apart by the liquidHnm
// flag and by where the cube map comes from.
TEST(EffectDefBuild, LiquidMaterials) {
  for (const bool hnm : {false, true}) {
    VfxWriter w;
    const auto graph = w.AddNode("FxModuleGraph");
    const auto shape = AddShape(w, graph, 0);
    const auto mat = w.AddNode(hnm ? "QuonLiquidMaterial2HNMNode" : "QuonLiquidMaterial2Node");
    w.String(mat, "textureFile", "water.ftex").Float(mat, "transparency", 0.5f).Float(mat, "roughness", 0.3f);
    w.Float(mat, 0xF6B16443u, 1.0f).Float(mat, 0x62133294u, 4.0f);
    if (hnm) w.String(mat, 0x23E90E5Fu, "cube.ftex");
    w.Connect(mat, shape, 2);
    const auto def = Build(w);
    ASSERT_EQ(def->shapes.size(), 1u);
    const ShapeDef& s = def->shapes[0];
    EXPECT_EQ(s.materialKind, kMaterialLiquid);
    EXPECT_EQ(s.liquidHnm, hnm ? 1 : 0);
    // For liquids the textureFile property ends up in secondTexture, unlike the other materials in
    // these tests, where it fills textureFile.
    EXPECT_EQ(s.secondTexture, "water.ftex");
    EXPECT_FLOAT_EQ(s.transparency, 0.5f);
    EXPECT_FLOAT_EQ(s.roughness, 0.3f);
    EXPECT_FLOAT_EQ(s.ambientRate, 1.0f);
    // The two keys written above land in the first and last element and the two between them keep
    // 0. The extra parentheses are needed because the preprocessor would otherwise split the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ(s.liquidParams, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 4.0f}));
    EXPECT_EQ(s.liquidCubeMap, hnm ? "cube.ftex" : std::string(kDefaultLiquidCubeMap));
    // Spells the default path out as text, so that a change to kDefaultLiquidCubeMap fails here
    // even though the comparison above would still hold. The two sides are equal exactly when the
    // HNM variant, which has its own cube map, is not in use.
    EXPECT_EQ(s.liquidCubeMap == "/Assets/qorv/effect/gr_pic/gr_cub01_ks_cbm_nmp.ftex", !hnm);
  }
}

TEST(EffectDefBuild, ScrollAndDynamicLuminanceMaterials) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto a = AddShape(w, graph, 0);
  const auto scroll = w.AddNode("FxScrollAnimationMaterialNode");
  w.Int(scroll, "blendType", 9).Float(scroll, "softBlendFactor", 0.5f).String(scroll, 0xF77D9DEAu, "scroll.ftex");
  w.Float(scroll, 0x1364CE7Eu, 180.0f).Float(scroll, 0xF1A308EBu, 90.0f).Float(scroll, 0x495EBA72u, -45.0f);
  w.Float(scroll, "luminance", 3.0f).Connect(scroll, a, 2);
  const auto b = AddShape(w, graph, 1);
  const auto lum = w.AddNode("FxDynamicLuminanceMaterialNode");
  w.Int(lum, "blendType", 3).Int(lum, "shaderType", 2).Float(lum, "maxExposure", 4.0f).Connect(lum, b, 2);
  const auto c = AddShape(w, graph, 2);
  const auto scroll0 = w.AddNode("FxScrollAnimationMaterialNode");
  w.Connect(scroll0, c, 2);
  const auto def = Build(w);
  ASSERT_EQ(def->shapes.size(), 3u);
  const ShapeDef& s = def->shapes[0];
  EXPECT_EQ(s.materialKind, kMaterialScroll);
  // The blendType of 9 ends up as mode 5, while the 3 on the dynamic luminance material below
  // passes through unchanged.
  EXPECT_EQ(s.blendMode, 5);
  // No softBlend property was written: for this material a soft blend factor of 0.5 is enough to
  // turn soft blending on. The third shape at the end covers the opposite case.
  EXPECT_EQ(s.softBlend, 1);
  EXPECT_FLOAT_EQ(s.softBlendFactor, 0.5f);
  EXPECT_EQ(s.scrollTexture, "scroll.ftex");
  // The file holds degrees and the def radians: 180 becomes pi, 90 becomes pi / 2 and -45 becomes
  // -pi / 4.
  EXPECT_NEAR(s.scrollAnglesA[0], kPi, 1e-5);
  EXPECT_NEAR(s.scrollAnglesB[1], kPi / 2, 1e-5);
  EXPECT_NEAR(s.scroll495EBA72, -kPi / 4, 1e-5);
  EXPECT_FLOAT_EQ(s.scroll99EA2F62, 1.0f);
  EXPECT_FLOAT_EQ(s.luminance, 3.0f);
  const ShapeDef& d = def->shapes[1];
  EXPECT_EQ(d.materialKind, kMaterialDynamicLuminance);
  EXPECT_EQ(d.blendMode, 3);
  // Neither softBlend nor textureAnimeBlend was written for this material, yet both are expected
  // to be on, so here they come from the material's class.
  EXPECT_EQ(d.softBlend, 1);
  EXPECT_EQ(d.textureAnimeBlend, 1);
  EXPECT_FLOAT_EQ(d.minExposure, 0.0f);
  EXPECT_FLOAT_EQ(d.maxExposure, 4.0f);
  EXPECT_FLOAT_EQ(d.paramAB96FA51, 1.0f);
  // A scroll material without a soft blend factor has 0 and no soft blending.
  EXPECT_FLOAT_EQ(def->shapes[2].softBlendFactor, 0.0f);
  EXPECT_EQ(def->shapes[2].softBlend, 0);
}

TEST(EffectDefBuild, Sprite2DFields) {
  // setBlend tells a property that is absent from one written as 0, since the two give different
  // results; want is the blend mode expected in the def.
  struct Case {
    bool setBlend;
    std::uint32_t blend;
    std::uint8_t want;
  };
  // An absent blendMode acts like 1 and gives 0, not like a written 0, which gives 5. A value of 2
  // gives 1, and the unknown 7 falls back to 0.
  const Case cases[] = {{false, 0, 0}, {true, 2, 1}, {true, 0, 5}, {true, 1, 0}, {true, 7, 0}};
  for (const Case& c : cases) {
    VfxWriter w;
    const auto graph = w.AddNode("FxModuleGraph");
    const auto shape = AddShape(w, graph, 0, "FxSprite2DShapeNode");
    w.Int(shape, 0x32FF2253u, 0).String(shape, "textureFile", "ui.ftex").Int(shape, "priority", 6);
    if (c.setBlend) w.Int(shape, "blendMode", c.blend);
    const auto def = Build(w);
    ASSERT_EQ(def->shapes.size(), 1u);
    const ShapeDef& s = def->shapes[0];
    EXPECT_EQ(s.blendMode, c.want) << c.blend;
    // Written as 0 and stored as 1, while the next field was not written at all and shows its
    // default of 720.
    EXPECT_EQ(s.param32FF2253, 1u);
    EXPECT_EQ(s.param91365199, 720u);
    EXPECT_EQ(s.priority, 6u);
    EXPECT_EQ(s.textureFile, "ui.ftex");
    // This kind takes its texture from the shape node itself, so there is no material node to
    // point at.
    EXPECT_EQ(s.materialNodeIndex, -1);
  }
}

TEST(EffectDefBuild, LightShapeFields) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto spot = AddShape(w, graph, 0, "FxSpotLightShapeNode");
  w.Float(spot, "innerRange", 2.0f).Float(spot, "outerRange", 8.0f).Int(spot, "castShadow", 1);
  w.Int(spot, "hasSpecular", 0).Float(spot, "viewBias", 5.0f).Float(spot, "shadowBias", 2.0f);
  w.String(spot, 0xA07B1E26u, "cookie").Int(spot, "enableLightArea", 1);
  // Vectors are written with four components. The translation keeps the first three and drops the
  // 4, whereas the rotation needs all four.
  w.Vector(spot, "lightAreaTranslation", {1, 2, 3, 4}).Vector(spot, 0x733D3780u, {0.5f, 0.5f, 0.5f, 0.5f});
  const auto point = AddShape(w, graph, 1, "FxPointLightShapeNode");
  w.Vector(point, "lightAreaScale", {2, 3, 4, 5});
  const auto def = Build(w);
  ASSERT_EQ(def->shapes.size(), 2u);
  const ShapeDef& s = def->shapes[0];
  EXPECT_EQ(s.kind, kShapeSpotLight);
  EXPECT_FLOAT_EQ(s.innerRange, 2.0f);
  EXPECT_FLOAT_EQ(s.outerRange, 8.0f);
  EXPECT_FLOAT_EQ(s.attenuationExponent, 1.0f);
  EXPECT_EQ(s.castShadow, 1);
  // The file turns this off because the default is on, as the point light below shows; writing 1
  // would not prove that the property is read.
  EXPECT_EQ(s.hasSpecular, 0);
  // Both biases are stored as thousandths of the written number: 5 becomes 0.005 and 2 becomes
  // 0.002.
  EXPECT_FLOAT_EQ(s.viewBias, 0.005f);
  EXPECT_FLOAT_EQ(s.shadowBias, 0.002f);
  EXPECT_EQ(s.spotLightText, "cookie");
  EXPECT_EQ(s.enableLightArea, 1);
  EXPECT_EQ(s.lightAreaTranslation, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(s.lightAreaRotation, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(s.lightAreaScale, (std::array<float, 3>{1, 1, 1}));
  const ShapeDef& p = def->shapes[1];
  EXPECT_EQ(p.kind, kShapePointLight);
  EXPECT_FLOAT_EQ(p.innerRange, 0.0f);  // point lights have no ranges
  EXPECT_FLOAT_EQ(p.outerRange, 1.0f);
  EXPECT_EQ(p.hasSpecular, 1);
  EXPECT_EQ(p.lightAreaRotation, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(p.lightAreaScale, (std::array<float, 3>{2, 3, 4}));
}

// Every input port 2..7 of a shape gets a colour node whose colour is the
// port number; each program slot must come from the port of the table.
TEST(EffectDefBuild, ProgramSlotsComeFromEachKindsPorts) {
  // ports is indexed by program slot and holds the input port that feeds it, so the 5 at index 3
  // of the sprite row means that slot 3 reads port 5.
  struct Case {
    const char* cls;
    std::array<int, 6> ports;  // -1: the slot takes no input
  };
  // The order of ports does not always follow the order of slots: a spot light reads slot 4 from
  // port 5 and slot 5 from port 4. A new shape kind needs a row of its own.
  const Case cases[] = {
      {"FxSpriteShapeNode", {3, 4, -1, 5, 6, -1}},   {"FxSpriteRotShapeNode", {3, 4, 5, 6, 7, -1}},
      {"FxPlaneRotShapeNode", {3, 4, 5, 6, 7, -1}},  {"FxSprite2DShapeNode", {2, 3, -1, 4, 5, -1}},
      {"FxModelPrimitiveShapeNode", {3, 4, 5, 6, 7, -1}}, {"FxSpotLightShapeNode", {2, -1, 3, -1, 5, 4}},
      {"FxPointLightShapeNode", {2, 5, -1, -1, 3, 4}},
  };
  for (const Case& c : cases) {
    VfxWriter w;
    const auto graph = w.AddNode("FxModuleGraph");
    const auto shape = AddShape(w, graph, 0, c.cls);
    // Ports 2 to 7 are all connected, even those a kind ignores, so a slot wired to the wrong port
    // yields another number instead of staying empty.
    for (std::uint8_t port = 2; port <= 7; ++port) {
      const auto color = w.AddNode("FxColorVectorNode");
      w.Vector(color, "color", glm::vec4(port)).Connect(color, shape, port);
    }
    const auto def = Build(w);
    ASSERT_EQ(def->shapes.size(), 1u) << c.cls;
    const ShapeDef& s = def->shapes[0];
    for (std::size_t slot = 0; slot < 6; ++slot) {
      if (c.ports[slot] < 0) {
        EXPECT_EQ(s.programSlots[slot], -1) << c.cls << " slot " << slot;
        continue;
      }
      // This has to be an ASSERT, because a slot of -1 would be used as an index into programs on
      // the next line.
      ASSERT_GE(s.programSlots[slot], 0) << c.cls << " slot " << slot;
      EXPECT_EQ(def->programs[s.programSlots[slot]].a.x, c.ports[slot]) << c.cls << " slot " << slot;
    }
    // Kinds with a material read port 2 as one: a colour node there is an
    // unsupported material. The others take it as a program slot.
    EXPECT_EQ(s.materialKind, kMaterialPlain);
    // In this table a first slot on port 3 means that port 2 is kept for a material; the kinds
    // without a material start their slots at port 2.
    const bool hasMaterial = c.ports[0] == 3;
    EXPECT_EQ(s.materialNodeIndex >= 0, hasMaterial) << c.cls;
    EXPECT_EQ(def->unsupported, hasMaterial ? std::vector<std::string>{"FxColorVectorNode"}
                                            : std::vector<std::string>{})
        << c.cls;
  }
}

TEST(EffectDefBuild, IntervalProbabilityEmitter) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto shape = w.AddNode("FxSpriteShapeNode");
  const auto emit = w.AddNode("FxIntervalProbabilityEmitNode");
  // The values are out of range or in the wrong order on purpose. The probability is held to
  // 0..100, so 250 becomes 100, and the minimum of 8 and maximum of 3 trade places. The delay of
  // 70000 on the next line would come out as 4464 if it wrapped at 16 bits.
  w.Float(emit, "probability", 250.0f).Int(emit, "numMin", 8).Int(emit, "numMax", 3);
  w.Int(emit, "intervalFrame", 12).Int(emit, "delayFrame", 70000).Int(emit, "lifeFrame", 30);
  w.Float(emit, "fadeOutPosition", 0.5f).Int(emit, "fadeOutReverse", 1);
  w.Int(emit, "randomGatherSeedValue", 77).Int(emit, "randomGatherType", 2);
  w.Connect(emit, shape, 0).Connect(shape, graph, 0);
  const auto def = Build(w);
  ASSERT_EQ(def->emitters.size(), 1u);
  const EmitterDef& e = def->emitters[0];
  EXPECT_EQ(e.kind, kEmitIntervalProbability);
  EXPECT_FLOAT_EQ(e.probability, 100.0f);
  EXPECT_EQ(e.numMin, 3);
  EXPECT_EQ(e.numMax, 8);
  EXPECT_FLOAT_EQ(e.intervalFrame, 12.0f);
  EXPECT_EQ(e.delayFrame, 65535);  // saturated, not wrapped
  EXPECT_EQ(e.lifeFrame, 30);
  EXPECT_FLOAT_EQ(e.fadeOutPosition, 0.5f);
  EXPECT_EQ(e.fadeOutReverse, 1);
  EXPECT_EQ(e.randomGatherSeedValue, 77u);
  EXPECT_EQ(e.randomGatherType, 2);
  EXPECT_EQ(e.nodeIndex, emit);
  // An interval emitter wraps no other emitter, which is stored as a child of -1.
  EXPECT_EQ(e.child, -1);

  VfxWriter neg;
  const auto g2 = neg.AddNode("FxModuleGraph");
  const auto s2 = AddShape(neg, g2, 0);
  // s2 + 1 is the emitter that AddShape added straight after the shape. This covers the lower end
  // of the clamp, as the 250 above covers the upper end.
  neg.Float(s2 + 1, "probability", -5.0f);
  EXPECT_FLOAT_EQ(Build(neg)->emitters.at(0).probability, 0.0f);
}

// This emitter stores its times in seconds at 60 frames per second: 30 frames become 0.5, 15
// become 0.25 and 1 becomes 1/60. A life of exactly one frame is also recorded in a flag of its
// own, so it need not be recognised from a rounded float.
TEST(EffectDefBuild, DelayNumEmitter) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto shape = w.AddNode("FxSpriteShapeNode");
  const auto emit = w.AddNode("FxDelayNumEmitNode");
  w.Int(emit, "delayFrame", 30).Int(emit, "delayFrameRandomRange", 15).Int(emit, "lifeFrame", 1);
  w.Int(emit, "num", 5).Int(emit, "randomGatherSeedValue", 3);
  w.Connect(emit, shape, 0).Connect(shape, graph, 0);
  const auto def = Build(w);
  ASSERT_EQ(def->emitters.size(), 1u);
  const EmitterDef& e = def->emitters[0];
  EXPECT_EQ(e.kind, kEmitDelayNum);
  EXPECT_FLOAT_EQ(e.delaySeconds, 0.5f);
  EXPECT_FLOAT_EQ(e.delayRandomRangeSeconds, 0.25f);
  EXPECT_FLOAT_EQ(e.lifeSeconds, 1.0f / 60.0f);
  EXPECT_EQ(e.lifeIsOneFrame, 1);
  EXPECT_EQ(e.num, 5u);
  EXPECT_EQ(e.randomGatherSeedValue, 3u);
}

TEST(EffectDefBuild, WrapperEmittersCompileTheirChildFirst) {
  struct Case {
    bool setRate;
    float rate;
    float want;
  };
  // The rate is written as a percentage and stored as a fraction held to 0..1: 150 gives 1, -3
  // gives 0 and 40 gives 0.4. When it is absent the result is 1, not 0.
  const Case cases[] = {{false, 0, 1.0f}, {true, 150.0f, 1.0f}, {true, -3.0f, 0.0f}, {true, 40.0f, 0.4f}};
  for (const Case& c : cases) {
    VfxWriter w;
    const auto graph = w.AddNode("FxModuleGraph");
    const auto shape = w.AddNode("FxSpriteShapeNode");
    const auto lod = w.AddNode("FxNumLodEmitNode");
    w.Float(lod, "lodDistance", 20.0f).Int(lod, "inverse", 1);
    if (c.setRate) w.Float(lod, 0xFB5568AFu, c.rate);
    const auto first = w.AddNode("FxFirstLoopOnlyEmitNode");
    const auto inner = w.AddNode("FxIntervalProbabilityEmitNode");
    // The chain runs from the interval emitter through the first-loop wrapper and the lod wrapper
    // to the shape, so the shape is joined to the outermost wrapper only.
    w.Connect(inner, first, 0).Connect(first, lod, 0).Connect(lod, shape, 0).Connect(shape, graph, 0);
    const auto def = Build(w);
    ASSERT_EQ(def->emitters.size(), 3u);
    // A child is stored before its wrapper, so inner is 0, the first-loop wrapper 1 and the lod
    // wrapper 2, and a child index is smaller than its owner's. The shape refers to the outermost
    // one, index 2.
    EXPECT_EQ(def->emitters[0].nodeIndex, inner);
    EXPECT_EQ(def->emitters[1].kind, kEmitFirstLoopOnly);
    EXPECT_EQ(def->emitters[1].child, 0);
    EXPECT_FLOAT_EQ(def->emitters[1].lodRate, 1.0f);
    EXPECT_EQ(def->emitters[2].kind, kEmitNumLod);
    EXPECT_EQ(def->emitters[2].child, 1);
    EXPECT_FLOAT_EQ(def->emitters[2].lodDistance, 20.0f);
    EXPECT_EQ(def->emitters[2].inverse, 1);
    EXPECT_NEAR(def->emitters[2].lodRate, c.want, 1e-6) << c.rate;
    ASSERT_EQ(def->shapes.size(), 1u);
    EXPECT_EQ(def->shapes[0].emitterIndex, 2);
    // Upstream: [shape, lod, first, inner]; emitters take their A positions.
    EXPECT_EQ(def->emitters[2].seedOrdinal, 0u);
    // Seed order is the reverse of storage order: the upstream walk starts at the shape and meets
    // the outermost wrapper first, while compiling finishes the innermost emitter first.
    EXPECT_EQ(def->emitters[1].seedOrdinal, 1u);
    EXPECT_EQ(def->emitters[0].seedOrdinal, 2u);
  }
}

// A wrapper is of no use without a working emitter inside it, so the failure passes up the chain
// and the shape is dropped. No emitters from the failed attempt may stay behind in the def.
TEST(EffectDefBuild, WrapperWithoutChildOrInACycleFails) {
  {
    VfxWriter w;
    const auto graph = w.AddNode("FxModuleGraph");
    const auto shape = w.AddNode("FxSpriteShapeNode");
    const auto first = w.AddNode("FxFirstLoopOnlyEmitNode");
    w.Connect(first, shape, 0).Connect(shape, graph, 0);
    const auto def = Build(w);
    EXPECT_TRUE(def->shapes.empty());
    EXPECT_TRUE(def->emitters.empty());
  }
  {
    // first -> lod -> first: the loop closes; the shape is left out.
    VfxWriter w;
    const auto graph = w.AddNode("FxModuleGraph");
    const auto shape = w.AddNode("FxSpriteShapeNode");
    const auto first = w.AddNode("FxFirstLoopOnlyEmitNode");
    const auto lod = w.AddNode("FxNumLodEmitNode");
    w.Connect(lod, first, 0).Connect(first, lod, 0).Connect(first, shape, 0).Connect(shape, graph, 0);
    AddShape(w, graph, 1);
    const auto def = Build(w);
    ASSERT_EQ(def->shapes.size(), 1u);
    // Index 0 shows that the failed cycle left nothing in the emitter list before this shape was
    // built.
    EXPECT_EQ(def->shapes[0].emitterIndex, 0);
    EXPECT_EQ(def->emitters.size(), 1u);
  }
}

TEST(EffectDefBuild, LifeNodes) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto a = AddShape(w, graph, 0);
  const auto random = w.AddNode("FxRandomLifeNode");
  // The first number is the centre and the second the spread, both in frames: 120 - 30 = 90 frames
  // is 1.5 seconds, and 120 + 30 = 150 frames is 2.5 seconds.
  w.Int(random, 0x9B076750u, 120).Int(random, 0x8F88FA93u, 30).Int(random, "randomGatherSeedValue", 9);
  w.Connect(random, a, 1);
  const auto b = AddShape(w, graph, 1);
  const auto constant = w.AddNode("FxConstLifeNode");
  w.Int(constant, "lifeFrame", 90).Connect(constant, b, 1);
  const auto c = AddShape(w, graph, 2);
  const auto infinite = w.AddNode("FxInfinityLifeNode");
  const auto inner = w.AddNode("FxRandomLifeNode");
  w.Connect(inner, infinite, 0).Connect(infinite, c, 1);
  const auto d = AddShape(w, graph, 3);
  const auto loop = w.AddNode("FxInfinityLifeNode");
  // This infinite life node feeds itself. Following its input has to stop, and the shape keeps the
  // infinite flag with the default life of one second.
  w.Connect(loop, loop, 0).Connect(loop, d, 1);
  const auto e = AddShape(w, graph, 4);
  const auto odd = w.AddNode("FxReceiveLifeNode");
  w.Connect(odd, e, 1);
  const auto def = Build(w);
  ASSERT_EQ(def->shapes.size(), 5u);

  const LifeDef& r = def->shapes[0].life;
  EXPECT_FLOAT_EQ(r.minSeconds, 1.5f);
  EXPECT_FLOAT_EQ(r.maxSeconds, 2.5f);
  EXPECT_EQ(r.randomGatherSeedValue, 9u);
  EXPECT_EQ(r.nodeIndex, static_cast<std::int32_t>(random));
  // Upstream [shape, emitter, life]: |A| = 1, life at B[0].
  EXPECT_EQ(r.seedOrdinal, 1u);

  const LifeDef& k = def->shapes[1].life;
  EXPECT_FLOAT_EQ(k.minSeconds, 1.5f);
  EXPECT_FLOAT_EQ(k.maxSeconds, 1.5f);
  // A constant life draws no random number, so no node is recorded for it although its 90 frames
  // are used.
  EXPECT_EQ(k.nodeIndex, -1);
  EXPECT_EQ(k.infinite, 0);

  const LifeDef& i = def->shapes[2].life;
  // The infinite flag comes from the outer node, while the times, node index and seed come from
  // the random life node behind it.
  EXPECT_EQ(i.infinite, 1);
  EXPECT_FLOAT_EQ(i.minSeconds, 0.0f);  // defaults 60 - 60 and 60 + 60 frames
  EXPECT_FLOAT_EQ(i.maxSeconds, 2.0f);
  EXPECT_EQ(i.nodeIndex, static_cast<std::int32_t>(inner));
  EXPECT_EQ(i.seedOrdinal, 2u * 65535u + 1u + 1u);  // B = [infinite, inner]

  EXPECT_EQ(def->shapes[3].life.infinite, 1);
  EXPECT_FLOAT_EQ(def->shapes[3].life.minSeconds, 1.0f);
  // An unsupported life node does not drop the shape; it falls back to one second and the class is
  // reported.
  EXPECT_FLOAT_EQ(def->shapes[4].life.minSeconds, 1.0f);
  EXPECT_EQ(def->unsupported, std::vector<std::string>{"FxReceiveLifeNode"});
}

TEST(EffectDefBuild, LensFlares) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto plain = w.AddNode("QuonLensFlareProgramEffectNode");
  w.String(plain, "lensFlareName", "fx_sun").Float(plain, "lux", 3.0f).Vector(plain, "offsets", {1, 2, 3, 0});
  w.Int(plain, "drawPriority", 4).Int(plain, 0x32CA14ECu, 1).Float(plain, 0xF856246Fu, 0.5f);
  const auto special = w.AddNode("QuonLensFlareProgramEffectNode");
  w.String(special, "lensFlareName", "fx_qorv_lfrlgt02").Float(special, 0xF856246Fu, 0.5f);
  w.Connect(plain, graph, 0).Connect(special, graph, 1);
  AddShape(w, graph, 2);
  const auto def = Build(w);
  ASSERT_EQ(def->lensFlares.size(), 2u);
  const LensFlareDef& f = def->lensFlares[0];
  EXPECT_EQ(f.nodeIndex, plain);
  EXPECT_EQ(f.name, "fx_sun");
  EXPECT_FLOAT_EQ(f.lux, 3.0f);
  EXPECT_FLOAT_EQ(f.baseDistance, 5.0f);
  EXPECT_FLOAT_EQ(f.limitDistance, 100.0f);
  EXPECT_FLOAT_EQ(f.param2642E962, 5500.0f);
  EXPECT_EQ(f.offsets, glm::vec4(1, 2, 3, 0));
  EXPECT_EQ(f.drawPriority, 4u);
  EXPECT_FLOAT_EQ(f.param430D5D92, 360.0f);
  EXPECT_EQ(f.param32CA14EC, 1);
  EXPECT_FLOAT_EQ(f.paramF856246F, 0.5f);
  // Both flares were written with 0.5, but the value is kept for fx_sun and replaced by 1 for the
  // second flare. The two nodes are of the same class, so what sets them apart is the flare name.
  EXPECT_FLOAT_EQ(def->lensFlares[1].paramF856246F, 1.0f);
  // Lens flares do not count as shapes.
  ASSERT_EQ(def->emitters.size(), 1u);
  EXPECT_EQ(def->emitters[0].seedOrdinal, 0u);
}

TEST(EffectDefBuild, VectorProgramSeedsAndUvRandomness) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  AddShape(w, graph, 0);  // advances the counter: base 65535 below
  const auto shape = AddShape(w, graph, 1);
  const auto random = w.AddNode("FxRandomVectorNode");
  const auto uv = w.AddNode("FxUVAnimeIntervalVectorNode");
  w.Int(uv, "randomStart", 1);
  const auto color = w.AddNode("FxColorVectorNode");
  const auto life = w.AddNode("FxConstLifeNode");
  // On a sprite, ports 3, 4 and 5 feed slots 0, 1 and 3, because slot 2 takes no input for this
  // kind; the programs are fetched by those slots below.
  w.Connect(life, shape, 1).Connect(random, shape, 3).Connect(color, shape, 4).Connect(uv, shape, 5);
  const auto def = Build(w);
  ASSERT_EQ(def->shapes.size(), 2u);
  const ShapeDef& s = def->shapes[1];
  EXPECT_EQ(s.perParticleUvRandom, 1);
  EXPECT_EQ(def->shapes[0].perParticleUvRandom, 0);
  // The random and UV programs each need a state slot, numbered in order from 0. The colour
  // program needs none, so it has slot -1 and seed 0.
  EXPECT_EQ(def->stateSlotCount, 2u);
  // Upstream [shape, emit, life, random, color, uv]: A = 1, B = 1,
  // C = [random, color, uv].
  const VectorProgram& pr = def->programs[s.programSlots[0]];
  const VectorProgram& pc = def->programs[s.programSlots[1]];
  const VectorProgram& pu = def->programs[s.programSlots[3]];
  EXPECT_EQ(pr.stateSlot, 0);
  EXPECT_EQ(pu.stateSlot, 1);
  EXPECT_EQ(pc.stateSlot, -1);
  EXPECT_EQ(pr.seedOrdinal, 65535u + 2u + 0u);
  // The colour node still holds position 1 in C although it draws no seed, so the UV program gets
  // offset 2: 65535 + 2 + 2 = 65539.
  EXPECT_EQ(pu.seedOrdinal, 65535u + 2u + 2u);
  EXPECT_EQ(pc.seedOrdinal, 0u);
  // The material follows the other lists: |C| = 3, then one each for A, B and D = [shape], which
  // gives 65535 + 6 = 65541.
  EXPECT_EQ(s.materialSeedOrdinal, 65535u + 3u + 1u + 1u + 1u);
}

// A node is compiled once and reused by the second shape. Its seed therefore stays in the first
// shape's block; worked out again for the second shape it would be 65535 + 1 = 65536.
TEST(EffectDefBuild, ProgramsSharedByTwoShapesKeepTheirFirstSeed) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto a = AddShape(w, graph, 0);
  const auto b = AddShape(w, graph, 1);
  const auto random = w.AddNode("FxRandomVectorNode");
  w.Connect(random, a, 3).Connect(random, b, 3);
  const auto def = Build(w);
  ASSERT_EQ(def->shapes.size(), 2u);
  EXPECT_EQ(def->programs.size(), 1u);
  EXPECT_EQ(def->shapes[0].programSlots[0], 0);
  EXPECT_EQ(def->shapes[1].programSlots[0], 0);
  EXPECT_EQ(def->programs[0].seedOrdinal, 1u);  // base 0 + |A| + C position 0
}

TEST(EffectDefBuild, FirstSlotFollowFlag) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto shape = AddShape(w, graph, 0);
  // Port 3 feeds a sprite's first program slot, so the follow node sits exactly where the flag
  // looks for it.
  const auto follow = w.AddNode("FxCameraFollowVectorNode");
  w.Connect(follow, shape, 3);
  const auto def = Build(w);
  ASSERT_EQ(def->shapes.size(), 1u);
  EXPECT_EQ(def->shapes[0].firstSlotFollow, 1);
}

// --- bounded graph walks -----------------------------------------------------

TEST(EffectDefUpstream, CycleIsListedToTheDepthLimitAndEnds) {
  VfxWriter w;
  const auto shape = w.AddNode("FxSpriteShapeNode");
  const auto a = w.AddNode("FxMultiplyVectorNode");
  const auto b = w.AddNode("FxMultiplyVectorNode");
  w.Connect(a, shape, 3).Connect(b, a, 0).Connect(a, b, 0);
  const VfxFile file = Read(w);
  EffectDef def;
  detail::EffectBuilder builder(file, def);
  const auto list = builder.CollectUpstream(shape);
  // The walk does not skip nodes it has met before, so the cycle alternates until the depth limit:
  // the shape at position 0 and 65 levels after it. Node a falls on the odd positions and b on the
  // even ones, which is why 64 is b and 65 is a.
  ASSERT_EQ(list.size(), 66u);
  EXPECT_EQ(list[0], shape);
  EXPECT_EQ(list[1], a);
  EXPECT_EQ(list[2], b);
  EXPECT_EQ(list[64], b);
  EXPECT_EQ(list[65], a);
}

TEST(EffectDefUpstream, RepeatedEdgesAreCappedInsteadOfGrowingExponentially) {
  // A chain of 40 vector nodes, each fed twice by the next: 2^40 paths.
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto shape = AddShape(w, graph, 0);
  std::uint32_t prev = w.AddNode("FxMultiplyVectorNode");
  w.Connect(prev, shape, 3);
  for (int i = 0; i < 40; ++i) {
    const auto next = w.AddNode("FxMultiplyVectorNode");
    w.Connect(next, prev, 0).Connect(next, prev, 1);
    prev = next;
  }
  const VfxFile file = Read(w);
  EffectDef scratch;
  detail::EffectBuilder builder(file, scratch);
  // The list stops exactly at the cap, which shows that the walk was cut short and did not finish
  // by itself.
  EXPECT_EQ(builder.CollectUpstream(shape).size(), detail::kMaxUpstreamEntries);

  const auto def = BuildEffectDef(file, "chain");
  ASSERT_EQ(def->shapes.size(), 1u);
  // The first node plus the 40 added in the loop. Each is compiled once despite the doubled edges,
  // so the number of programs grows with nodes and not with paths.
  EXPECT_EQ(def->programs.size(), 41u);
  // Every ordinal stays inside the shape's block of 65535.
  for (const VectorProgram& p : def->programs) EXPECT_LE(p.seedOrdinal, 65535u);
  EXPECT_LE(def->shapes[0].materialSeedOrdinal, 65535u);
}

// A cycle among vector nodes is treated more gently than one among emitters: the closing input is
// set to -1 and both the programs and the shape are kept.
TEST(EffectDefUpstream, VectorCycleIsCut) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto shape = AddShape(w, graph, 0);
  const auto a = w.AddNode("FxMultiplyVectorNode");
  const auto b = w.AddNode("FxTimeScaleVectorNode");
  const auto self = w.AddNode("FxUniformVelocityVectorNode");
  w.Connect(a, shape, 3).Connect(b, a, 0).Connect(a, b, 0).Connect(self, self, 0).Connect(self, shape, 4);
  const auto def = Build(w);
  ASSERT_EQ(def->shapes.size(), 1u);
  const ShapeDef& s = def->shapes[0];
  const VectorProgram& pa = def->programs[s.programSlots[0]];
  EXPECT_EQ(pa.opcode, kOpMultiply);
  // Guards the next two lines, which use this input as an index into programs.
  ASSERT_GE(pa.inputA, 0);
  EXPECT_EQ(def->programs[pa.inputA].opcode, kOpTimeScale);
  EXPECT_EQ(def->programs[pa.inputA].inputA, -1);  // back to a: cut
  EXPECT_EQ(def->programs[s.programSlots[1]].inputA, -1);
}

TEST(EffectDefUpstream, DeepChainsAreCutWithoutExhaustingTheStack) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto shape = w.AddNode("FxSpriteShapeNode");
  w.Connect(shape, graph, 0);
  std::uint32_t prevEmit = w.AddNode("FxIntervalProbabilityEmitNode");
  std::uint32_t prevVec = w.AddNode("FxUniformVelocityVectorNode");
  // Both chains are built from the far end towards the shape, so prevEmit and prevVec finally hold
  // the nodes that are connected to it. At 3000 links, unlimited recursion over the inputs would
  // go that many calls deep.
  for (int i = 0; i < 3000; ++i) {
    const auto e = w.AddNode("FxFirstLoopOnlyEmitNode");
    w.Connect(prevEmit, e, 0);
    prevEmit = e;
    const auto v = w.AddNode("FxUniformVelocityVectorNode");
    w.Connect(prevVec, v, 0);
    prevVec = v;
  }
  w.Connect(prevEmit, shape, 0).Connect(prevVec, shape, 3);
  const auto def = Build(w);
  EXPECT_TRUE(def->shapes.empty());  // the emitter chain is too deep to use
  // This is an upper bound only, so it also holds if the dropped shape never gets its vector
  // programs compiled.
  EXPECT_LE(def->programs.size(), static_cast<std::size_t>(detail::kMaxCompileDepth) + 1);
}

// --- whole-effect budget ----------------------------------------------------

// One shape node joined to the module graph by `edges` edges on port 0: the
// builder builds it once per edge.
void JoinManyTimes(VfxWriter& w, std::uint32_t shape, std::uint32_t graph, int edges) {
  for (int i = 0; i < edges; ++i) w.Connect(shape, graph, 0);
}

TEST(EffectDefBudget, EmittersOfAShapeBuiltOverAndOverAreCapped) {
  // A chain of kMaxCompileDepth lod wrappers around one interval emitter
  // gives kMaxCompileDepth + 1 emitters per build of the shape; 300 builds
  // would ask for 77,100.
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto shape = w.AddNode("FxSpriteShapeNode");
  // Starting with prev at the shape makes the chain grow outwards: the first lod node feeds the
  // shape and the interval emitter ends up at the far end.
  std::uint32_t prev = shape;
  for (int i = 0; i < detail::kMaxCompileDepth; ++i) {
    const auto lod = w.AddNode("FxNumLodEmitNode");
    w.Connect(lod, prev, 0);
    prev = lod;
  }
  const auto inner = w.AddNode("FxIntervalProbabilityEmitNode");
  w.Connect(inner, prev, 0);
  JoinManyTimes(w, shape, graph, 300);
  // A child after the shapes is still read.
  const auto flare = w.AddNode("QuonLensFlareProgramEffectNode");
  w.String(flare, "lensFlareName", "fx_sun").Connect(flare, graph, 1);

  const auto def = Build(w);
  constexpr std::size_t kPerShape = detail::kMaxCompileDepth + 1;
  EXPECT_LE(def->emitters.size(), detail::kMaxEffectEmitters);
  // Shapes are built whole while their worst case fits: 255 * 257 = 65535.
  ASSERT_EQ(def->shapes.size(), detail::kMaxEffectEmitters / kPerShape);
  // An exact multiple means that no shape was left half built when the budget ran out: the next
  // one is refused before it adds an emitter.
  ASSERT_EQ(def->emitters.size(), def->shapes.size() * kPerShape);
  for (std::size_t k = 0; k < def->shapes.size(); ++k) {
    const ShapeDef& s = def->shapes[k];
    // The emitters of one build lie next to each other, innermost first. With 257 per shape, shape
    // 0 owns 0 to 256 and refers to 256, and shape 1 owns 257 to 513 and refers to 513.
    EXPECT_EQ(s.emitterIndex, static_cast<std::int32_t>((k + 1) * kPerShape - 1)) << k;
    // Upstream [shape, lod 1..256, inner] within the depth limit: the
    // outermost wrapper is A[0] of the shape's block.
    EXPECT_EQ(def->emitters[s.emitterIndex].seedOrdinal, k * 65535u) << k;
    EXPECT_EQ(def->emitters[k * kPerShape].nodeIndex, inner) << k;
  }
  // 300 - 255 = 45 builds are turned away, but the message appears once.
  EXPECT_EQ(def->unsupported, std::vector<std::string>{"effect too large"});
  ASSERT_EQ(def->lensFlares.size(), 1u);
  EXPECT_EQ(def->lensFlares[0].name, "fx_sun");
}

TEST(EffectDefBudget, UpstreamWalksOfAShapeBuiltOverAndOverAreCapped) {
  // 17 colour nodes in a chain, each fed twice by the next, on an input the
  // sprite does not use: 2^17 paths, so every upstream walk of the shape
  // lists the full kMaxUpstreamEntries. 100 builds would list 6.5 million.
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  const auto shape = w.AddNode("FxSpriteShapeNode");
  const auto emit = w.AddNode("FxIntervalProbabilityEmitNode");
  w.Connect(emit, shape, 0);
  std::uint32_t prev = w.AddNode("FxColorVectorNode");
  // Port 9 feeds no program slot of a sprite, so the colour chain adds no programs and loads the
  // upstream walk alone. The doubled edge here counts as well: 17 doubled steps give the 2^17
  // paths.
  w.Connect(prev, shape, 9).Connect(prev, shape, 9);
  for (int i = 0; i < 16; ++i) {
    const auto next = w.AddNode("FxColorVectorNode");
    w.Connect(next, prev, 0).Connect(next, prev, 0);
    prev = next;
  }
  JoinManyTimes(w, shape, graph, 100);

  // Uses the builder directly instead of Build(w), because the count of listed entries is a method
  // of the builder and not part of the def. The def is filled in place and is read after
  // builder.Build().
  const VfxFile file = Read(w);
  EffectDef def;
  def.name = "fx_test.vfx";
  detail::EffectBuilder builder(file, def);
  builder.Build();
  EXPECT_LE(builder.UpstreamEntriesListed(), detail::kMaxEffectUpstreamEntries);
  const std::size_t kept = detail::kMaxEffectUpstreamEntries / detail::kMaxUpstreamEntries;
  // The total is a whole number of full walks, so a shape turned away for lack of budget adds no
  // entries of its own.
  EXPECT_EQ(builder.UpstreamEntriesListed(), kept * detail::kMaxUpstreamEntries);
  ASSERT_EQ(def.shapes.size(), kept);
  // Each shape has a single emitter, so emitter k belongs to shape k. It keeps position A[0] of
  // its block even though the rest of the walk is cut at the cap.
  for (std::size_t k = 0; k < kept; ++k) EXPECT_EQ(def.emitters[k].seedOrdinal, k * 65535u) << k;
  EXPECT_EQ(def.unsupported, std::vector<std::string>{"effect too large"});
}

}  // namespace
}  // namespace hv::vfx

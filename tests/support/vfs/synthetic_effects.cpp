#include "support/vfs/synthetic_effects.h"

#include <cstdint>
#include <string>
#include <vector>

#include "support/audio/package_writer.h"
#include "support/effect/vfx_writer.h"
#include "support/formats/ftex_writer.h"

namespace hv::test {
namespace {

// A graph emitting one endless particle of `shapeClass` at its start; the
// shape node's index.
std::uint32_t OneEndlessParticle(VfxWriter& w, const char* shapeClass) {
  const auto graph = w.AddNode("FxModuleGraph");
  w.Int(graph, "allFrame", 600).Int(graph, "playMode", 1);
  const auto emit = w.AddNode("FxIntervalProbabilityEmitNode");
  w.Int(emit, "numMin", 1).Int(emit, "numMax", 1).Int(emit, "intervalFrame", 60000);
  w.Float(emit, "probability", 100.0f).Int(emit, "lifeFrame", 60000);
  const auto shape = w.AddNode(shapeClass);
  const auto life = w.AddNode("FxInfinityLifeNode");
  w.Connect(emit, shape, 0).Connect(life, shape, 1).Connect(shape, graph, 0);
  return shape;
}

std::uint32_t ConstVector(VfxWriter& w, const glm::vec4& v) {
  const auto node = w.AddNode("FxConstVectorNode");
  w.Vector(node, "vector", v).Float(node, "force", 1.0f);
  return node;
}

// Additive (blend type 1) with no exposure fade (minimum and maximum 0).
Bytes WhiteSprite(const std::string& texture) {
  VfxWriter w;
  const auto sprite = OneEndlessParticle(w, "FxSpriteShapeNode");
  const auto material = w.AddNode("FxDynamicLuminanceMaterialNode");
  w.String(material, "textureFile", texture).Int(material, "blendType", 1);
  w.Float(material, "minExposure", 0.0f).Float(material, "maxExposure", 0.0f);
  w.Connect(material, sprite, 2);
  // Size (input 4): half a unit square.
  w.Connect(ConstVector(w, {0.5f, 0.5f, 0.5f, 1.0f}), sprite, 4);
  return w.Build();
}

// The white sprite and, apart from its graph, the sound call node whose
// flag, time and curve (keys 0x37cd447c, 0xd2ecac68, 0xe3a9cada) ask for a
// stop by fade.
Bytes RingingSprite() {
  VfxWriter w;
  const auto sprite = OneEndlessParticle(w, "FxSpriteShapeNode");
  const auto material = w.AddNode("FxDynamicLuminanceMaterialNode");
  w.String(material, "textureFile", kWhiteEffectTexture).Int(material, "blendType", 1);
  w.Float(material, "minExposure", 0.0f).Float(material, "maxExposure", 0.0f);
  w.Connect(material, sprite, 2);
  w.Connect(ConstVector(w, {0.5f, 0.5f, 0.5f, 1.0f}), sprite, 4);
  const auto call = w.AddNode("FxSoundCallProgramEffectNode");
  w.String(call, "soundEvent", audio::kPhoneEventName).String(call, "soundStop", "");
  w.Int(call, 0x37CD447Cu, 1).Float(call, 0xD2ECAC68u, kRingingSpriteFadeSeconds).Int(call, 0xE3A9CADAu, 4);
  return w.Build();
}

// Light value inputs: colour (input 3) white, the temperature, tint and
// luminance (input 4) 6500 K and 400, the inner and outer range (input 5)
// 0.1 and 3.
Bytes PointLamp() {
  VfxWriter w;
  const auto lamp = OneEndlessParticle(w, "FxPointLightShapeNode");
  w.Connect(ConstVector(w, {0.1f, 3.0f, 0.0f, 0.0f}), lamp, 5);
  w.Connect(ConstVector(w, {1.0f, 1.0f, 1.0f, 1.0f}), lamp, 3);
  w.Connect(ConstVector(w, {6500.0f, 0.0f, 400.0f, 0.0f}), lamp, 4);
  return w.Build();
}

Bytes WhiteTexture() {
  FtexDesc d;
  d.format = 0;
  d.width = 2;
  d.height = 2;
  d.mipCount = 1;
  d.mips.push_back({std::vector<std::uint8_t>(16, 255)});
  return WriteFtex(d).main;
}

}  // namespace

void AddSyntheticEffects(SyntheticGame& game) {
  game.archiveFiles.push_back({kWhiteSpriteEffectPath, WhiteSprite(kWhiteEffectTexture)});
  game.archiveFiles.push_back({kUntexturedSpriteEffectPath, WhiteSprite(kMissingEffectTexture)});
  game.archiveFiles.push_back({kPointLampEffectPath, PointLamp()});
  game.archiveFiles.push_back({kRingingSpriteEffectPath, RingingSprite()});
  game.textures.push_back({kWhiteEffectTexture, WhiteTexture()});
}

}  // namespace hv::test

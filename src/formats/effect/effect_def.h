// Effect definitions: the ready-to-play form of one effect node file.
//
// BuildEffectDef walks the node graph from the module graph node: every
// program effect node connected to it becomes a shape (sprites, planes,
// models, lights) with its emitter, life, material and vector programs, or a
// lens flare reference. Classes that cannot be turned into anything are named
// once each in `unsupported`. Frame counts are frames of 60 per second; where
// a value is converted to seconds it is divided by 60. Angles given in degrees
// are converted with pi / 180.
//
// A definition is not changed after it is built and may be read from several
// threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "formats/effect/vector_program.h"
#include "formats/effect/vfx_file.h"

namespace hv::vfx {

enum EmitterKind : std::uint8_t {
  kEmitIntervalProbability = 0,  // FxIntervalProbabilityEmitNode
  kEmitDelayNum = 1,             // FxDelayNumEmitNode
  kEmitFirstLoopOnly = 2,        // FxFirstLoopOnlyEmitNode (wraps a child)
  kEmitNumLod = 3,               // FxNumLodEmitNode (wraps a child)
};

struct EmitterDef {
  std::uint8_t kind = kEmitIntervalProbability;
  std::int32_t child = -1;  // kinds 2 and 3: index of the wrapped emitter
  float intervalFrame = 1.0f;
  float probability = 100.0f;  // percent, 0..100
  float fadeOutPosition = 1.0f;
  std::uint8_t fadeOutReverse = 0;
  std::uint16_t numMin = 1;
  std::uint16_t numMax = 1;
  std::uint16_t delayFrame = 0;
  std::uint16_t delayFrameRandomRange = 0;
  std::uint16_t lifeFrame = 1;
  std::uint16_t lifeRandomRangeFrame = 0;
  std::uint32_t randomGatherSeedValue = 0;
  std::uint8_t randomGatherType = 0;
  std::uint32_t nodeIndex = 0;
  std::uint32_t seedOrdinal = 0;
  float delaySeconds = 0.0f;             // kind 1
  float delayRandomRangeSeconds = 0.0f;  // kind 1
  float lifeSeconds = 0.0f;              // kind 1
  std::uint32_t num = 1;                 // kind 1
  std::uint8_t lifeIsOneFrame = 0;       // kind 1
  float lodDistance = 0.0f;              // kinds 2 and 3
  float lodRate = 1.0f;                  // kinds 2 and 3, 0..1
  std::uint8_t inverse = 0;              // kinds 2 and 3
};

struct LifeDef {
  float minSeconds = 1.0f;
  float maxSeconds = 1.0f;
  std::uint8_t infinite = 0;
  std::uint32_t randomGatherSeedValue = 0;
  std::uint8_t randomGatherType = 0;
  std::int32_t nodeIndex = -1;
  std::uint32_t seedOrdinal = 0;
};

struct LensFlareDef {
  std::uint32_t nodeIndex = 0;
  std::string name;  // "lensFlareName"
  float lux = 10.0f;
  float baseDistance = 5.0f;
  float limitDistance = 100.0f;
  float param2642E962 = 5500.0f;
  glm::vec4 offsets{0.0f};
  std::uint32_t drawPriority = 0;
  float param430D5D92 = 360.0f;
  std::uint8_t param32CA14EC = 0;
  float paramF856246F = 0.0f;
};

enum ShapeKind : std::uint8_t {
  kShapeSprite = 0,          // FxSpriteShapeNode
  kShapeSpriteRot = 1,       // FxSpriteRotShapeNode
  kShapePlaneRot = 2,        // FxPlaneRotShapeNode
  kShapeSprite2D = 3,        // FxSprite2DShapeNode
  kShapeModelPrimitive = 4,  // FxModelPrimitiveShapeNode
  kShapeSpotLight = 5,       // FxSpotLightShapeNode
  kShapePointLight = 6,      // FxPointLightShapeNode
};

enum MaterialKind : std::uint8_t {
  kMaterialPlain = 0,             // none, or a class not listed here
  kMaterialDynamicLuminance = 1,  // FxDynamicLuminanceMaterialNode
  kMaterialLightInfluence = 2,    // FxLightInfluenceMaterialNode
  kMaterialLiquid = 3,            // QuonLiquidMaterial2Node, QuonLiquidMaterial2HNMNode
  kMaterialScroll = 4,            // FxScrollAnimationMaterialNode
};

inline constexpr std::string_view kDefaultLiquidCubeMap =
    "/Assets/qorv/effect/gr_pic/gr_cub01_ks_cbm_nmp.ftex";

struct ShapeDef {
  std::uint8_t kind = kShapeSprite;
  std::uint32_t nodeIndex = 0;
  std::int32_t emitterIndex = -1;
  LifeDef life;
  std::uint8_t materialKind = kMaterialPlain;
  std::uint8_t blendMode = 0;
  std::uint32_t shaderType = 0;
  std::string textureFile;
  std::string secondTexture;
  std::uint8_t softBlend = 0;
  float softBlendFactor = 1.0f;
  float cameraZOffset = 0.0f;
  float cameraFadeInNear = 0.0f;
  float cameraFadeInFar = 0.0f;
  std::uint8_t opaque = 0;
  float minExposure = 0.0f;
  float maxExposure = 1.0f;
  float paramAB96FA51 = 1.0f;
  float paramFC08FF2F = 1.0f;
  float ambientRate = 1.0f;
  float directionalLightRate = 0.0f;
  float pointLightRate = 0.0f;
  std::uint32_t lightInfluenceMode = 3;  // 1..3
  std::uint8_t textureAnimeBlend = 0;
  float textureAnimeRate = 60.0f;  // frames per second
  std::uint32_t textureAnimeBlendWidth = 1;
  std::uint32_t textureAnimeBlendHeight = 1;
  float transparency = 1.0f;
  float roughness = 0.0f;
  std::uint8_t liquidHnm = 0;  // QuonLiquidMaterial2HNMNode
  std::array<float, 4> liquidParams{};  // #F6B16443, #BD8530BE, #3B831F9F, #62133294
  std::string liquidCubeMap;
  std::int32_t materialNodeIndex = -1;
  std::uint32_t materialSeedOrdinal = 0;
  std::string scrollTexture;
  // Scroll material: #99EA2F62, #1F7E7CF7, (#1364CE7E, #6B880E78) and
  // (#ACB0CDBB, #F1A308EB) in radians, #27F25FE0, #FBFFDA19, #332DD0CB,
  // #EDA9BBFB, #495EBA72 in radians, "luminance".
  float scroll99EA2F62 = 1.0f;
  float scroll1F7E7CF7 = 1.0f;
  std::array<float, 2> scrollAnglesA{};
  std::array<float, 2> scrollAnglesB{};
  float scroll27F25FE0 = 0.0f;
  float scrollFBFFDA19 = 0.0f;
  float scroll332DD0CB = 1.0f;
  float scrollEDA9BBFB = 1.0f;
  float scroll495EBA72 = 0.0f;
  float luminance = 1.0f;
  std::array<std::int32_t, 6> programSlots{-1, -1, -1, -1, -1, -1};
  std::uint8_t firstSlotFollow = 0;
  std::uint8_t localSpace = 1;
  float centerU = 0.5f;
  float centerV = 0.5f;
  float baseSizeScale = 1.0f;
  std::uint32_t sortMode = 0;
  float sortOffset = 0.0f;
  std::uint8_t cullFace = 0;
  std::uint8_t invertFace = 0;
  std::uint8_t param7241DEDA = 0;
  std::uint64_t modelFile = 0;  // path code
  std::uint32_t axisFix = 0;
  std::uint8_t param94390DB1 = 0;
  std::uint32_t param32FF2253 = 1280;
  std::uint32_t param91365199 = 720;
  std::uint32_t priority = 0;
  float innerRange = 0.0f;
  float outerRange = 1.0f;
  float attenuationExponent = 1.0f;
  std::uint8_t castShadow = 0;
  std::uint8_t hasSpecular = 1;
  float viewBias = 0.0f;
  float shadowBias = 0.0f;
  float shadowUmbraAngleScale = 1.0f;
  float shadowPenumbraAngleScale = 1.0f;
  std::string spotLightText;  // #A07B1E26, spot lights only
  std::uint8_t enableLightArea = 0;
  std::array<float, 3> lightAreaTranslation{0.0f, 0.0f, 0.0f};
  std::array<float, 4> lightAreaRotation{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 3> lightAreaScale{1.0f, 1.0f, 1.0f};
  std::uint32_t numSimulatedMaxParticle = 0;
  std::uint8_t perParticleUvRandom = 0;
};

struct EffectDef {
  std::string name;
  std::uint32_t allFrame = 1;
  std::uint32_t playMode = 0;
  std::uint32_t fadeInEndFrame = 0;
  std::uint32_t fadeOutStartFrame = 0;
  std::uint32_t updateType = 0;
  std::vector<VectorProgram> programs;
  std::vector<EmitterDef> emitters;
  std::vector<ShapeDef> shapes;
  std::vector<LensFlareDef> lensFlares;
  std::uint32_t stateSlotCount = 0;
  // Class names, each once, "no FxModuleGraph" and "effect too large".
  std::vector<std::string> unsupported;
};

// Builds the definition of a read vfx file; `name` is the file name after the
// path's last "/". Never fails: what cannot be used is left out and named in
// `unsupported` (logged at debug level); a graph that loops back on itself is
// cut where it closes and logged as a warning. An effect whose shapes exceed
// the builder's budget keeps the shapes built so far; the rest are left out,
// noted as "effect too large" and logged as a warning.
std::shared_ptr<EffectDef> BuildEffectDef(const VfxFile& file, std::string_view name);

}  // namespace hv::vfx

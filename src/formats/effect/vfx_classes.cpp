// The node class table of effect node files. See vfx_classes.h.
//
// Parameters the program reads by name are written by name; their keys are
// computed once when the table is first used. Parameters nothing looks up by
// name are written by their 32-bit key.
#include "formats/effect/vfx_classes.h"

#include <initializer_list>

#include "core/name_hash.h"

namespace hv::vfx {

// Turns a parameter name into the 32-bit key by which the class table identifies parameters.
// BuildTable runs the names in its rows through this same function, so a caller that hashes
// "color" here gets exactly the key stored for the FxColorVectorNode parameter. The characters are
// the identity: a change of case or one letter gives, short of a hash collision, another key, and
// the mismatch shows up only as a failed lookup. Nothing here remembers earlier results, so each
// call hashes again.
std::uint32_t ParamKey(std::string_view name) { return HashName32(name); }

namespace {

// One parameter as typed into the table source. It has two forms, made by the helpers N and K
// below: with a name, where the key is still to be computed, or with a finished key and a null
// name. BuildTable resolves both into the same key and type pair, so the difference does not
// survive into the finished table.
struct ParamRow {
  // Also acts as the tag between the two forms: BuildTable tests only this pointer for null and
  // never compares the key with 0. An empty but non-null string would therefore still be hashed as
  // a name.
  const char* name;  // null when the row gives the key itself
  // Read only when the name is null. In a row made by N it holds a filler 0 that never reaches the
  // table.
  std::uint32_t key;
  // Given per row, not per name, so a parameter shared by many classes, such as "localSpace",
  // repeats its type in each of them. Nothing checks that the repeats agree, so a type change has
  // to be made in every row that lists the parameter.
  ParamType type;
};

// One class as typed into the table source. It exists only while BuildTable runs: the parameter
// list is a view of a temporary array that lives as long as the rows array in that function, so a
// ClassRow copied out of it would be left pointing at destroyed entries. That is why the data is
// moved over into NodeClass objects with their own storage.
struct ClassRow {
  // The value FindNodeClass compares against. It is written out by hand and is not computed from
  // the name beside it, so nothing here notices if the two stop belonging together. When adding a
  // class, both have to be entered as a matching pair.
  std::uint32_t id;
  // Carried along with the class but not used for lookup in this file. It points at a string
  // literal, which lives for the whole run, so it outlasts the row itself.
  const char* name;
  // Copying an initializer_list copies the view and not the entries behind it. It may be empty, as
  // for FxInfinityLifeNode, which describes a class that takes no parameters.
  std::initializer_list<ParamRow> params;
};

// These short aliases keep several parameters on one row line. They name the type of a value and
// say nothing about its range or how many values there are: a row has no field for a count, so
// "xTimes" and "xValues", whose data ends up in the float lists of a curve channel, carry the same
// kF as a single "scale".
constexpr ParamType kB = ParamType::kBool;
constexpr ParamType kU = ParamType::kUint;
constexpr ParamType kF = ParamType::kFloat;
constexpr ParamType kV = ParamType::kVector;
// Covers texture references as well: every "textureFile" row uses this type, unlike "modelFile",
// which uses kFile.
constexpr ParamType kS = ParamType::kString;
// Kept apart from kU so that a reader of the table can tell the two types apart. A single row uses
// it, the one for FxModuleGraph.
constexpr ParamType kCode = ParamType::kCode;
// Used by every "modelFile" row and by one keyed parameter of the lens flare class. Swapping it
// for kS because the name sounds like a path would change the type the table reports.
constexpr ParamType kFile = ParamType::kFileCode;

// Makes a row from a name and leaves the key at 0, because the hash is taken later in BuildTable.
// Use it for any parameter that code looks up by name. The spelling is part of the data:
// "xySquere" cannot be tidied up without changing the key it produces.
constexpr ParamRow N(const char* name, ParamType type) { return {name, 0, type}; }
// Makes a row from a finished key. The null name is what tells BuildTable to take the key as it
// stands, so K(0x9AA63A20, kF) ends up as exactly that number with the float type. A mistyped
// digit still compiles and simply describes a different parameter.
constexpr ParamRow K(std::uint32_t key, ParamType type) { return {nullptr, key, type}; }

// Expands the compact rows into the NodeClass list that the lookups use. Each row becomes one
// entry in the same order, with its parameters also in row order. For example, the
// FxColorVectorNode row becomes an entry with id 0x0F2A4E3C and one parameter, the hash of "color"
// with the vector type, while the FxDistanceEmitVectorNode row keeps 0x9AA63A20 unhashed. The rows
// are sorted by class name and not by id, so a binary search on the id would need a separate sort.
// Table is the only caller, and its result is kept for the rest of the run.
std::vector<NodeClass> BuildTable() {
  // clang-format off
  const ClassRow rows[] = {
      {0x8B05D065, "FxAddPoolVectorNode", {
          K(0xDD140AE7, kF), K(0xD791673F, kF), K(0x53C923A7, kF), K(0x430E9E8E, kU),
          K(0x25D54FF0, kS)
      }},
      {0xF51AC0B4, "FxApplyRandomVectorNode", {
          N("randomGatherSeedValue", kU), N("randomGatherType", kU)
      }},
      {0xFBDA7364, "FxBulletLineProgramEffectNode", {
          N("airResistanceRate", kF), K(0x9F412E57, kF), K(0x6A5FA950, kF), K(0xD310A646, kF),
          K(0xB4F75F03, kF), K(0xAB20DE36, kF), K(0x31985701, kF), K(0x094FB2B9, kF),
          K(0x0EB57E93, kF), K(0x2C62EB6A, kF), K(0x61A6E2F0, kF), N("baseColor", kV),
          N("blendType", kU), N("cameraFadeInFar", kF), N("cameraFadeInNear", kF),
          K(0xE6832126, kF), K(0x4111B159, kF), K(0x28AC37D4, kF), K(0xFA572C45, kF),
          K(0xEEE69CCA, kB), K(0xBE3BD61E, kB), K(0x7CA4AE7B, kB), K(0x39441A80, kB),
          K(0x612D357A, kU), N("lifeFrame", kU), K(0x8941E3B3, kU), K(0x5FEFA472, kU),
          K(0x3A9AC68E, kF), K(0x302CE9CF, kB), K(0xECCE68E7, kU), K(0x1B98FED9, kU),
          K(0xC8BC49E6, kV), K(0x8AB1CA2B, kF), K(0x38A73E2B, kF), N("luminance", kF),
          K(0x21738C2A, kS), K(0xE5ACF62A, kF), K(0xF1DDC1EE, kF), K(0x9BF77157, kF),
          N("maxExposure", kF), K(0xFC08FF2F, kF), N("minExposure", kF), K(0xAB96FA51, kF),
          K(0x4067A508, kB), N("opaque", kB), N("randomGatherSeedValue", kU),
          N("randomGatherType", kU), N("receiveName", kS), N("shaderType", kU), N("shapeType", kU),
          K(0x6739DFC3, kF), K(0x283A241E, kF), K(0xAD7105FB, kF), K(0x328263C6, kB),
          K(0xC5BFC21D, kF), K(0xD704532B, kF), K(0x77DEDF8D, kU), K(0x781AAC2C, kU),
          K(0xAE8F8BA3, kF), K(0x7127EB8E, kF), K(0xC00B4A79, kF), N("sortOffset", kF),
          K(0x5E28DEE9, kB), N("textureFile", kS), K(0xCFBDAC7B, kU), K(0xA74BE2E8, kF),
          K(0x1B7F9286, kF), K(0xF4DA0FEC, kF)
      }},
      {0x2BB07018, "FxCameraAngleVectorNode", {
          K(0x506F061C, kU), N("localCoordinate", kB)
      }},
      {0x5443A663, "FxCameraCorrectionMaterialNode", {
          N("blendType", kU), K(0x2435A351, kF), K(0xBDEBC3F4, kF), K(0x3C826A5C, kF),
          K(0x25EF42E3, kF), K(0x03ADA714, kF), K(0x779A8842, kF), K(0x75546309, kF),
          K(0x97E06A7B, kF), K(0xFB8F3EFF, kF), K(0x2296332E, kF), K(0xDE6A379F, kF),
          K(0x25C95427, kF), K(0x68E43C74, kF), K(0x6AA1ACFC, kF), K(0xFEB64AD5, kF),
          K(0x02ED8BF5, kF), K(0x1C9DB76F, kF), K(0x8FAFF419, kF), K(0x9DE24629, kF),
          K(0x164A2569, kF), N("cameraZOffset", kF), N("luminance", kF), K(0x7BF7756D, kF),
          N("shaderType", kU), N("softBlendFactor", kF), N("textureFile", kS)
      }},
      {0xE32798AB, "FxCameraCorrectionVectorNode", {
          K(0x3BF5868A, kF), K(0xE210591C, kU), K(0xBA7C713E, kF), K(0x22D34390, kB),
          K(0xB4A484CB, kF), K(0x56C2B781, kF), K(0x8C3C9820, kF), K(0x78176DC8, kF),
          K(0x3E251573, kF)
      }},
      {0x70795051, "FxCameraFollowVectorNode", {
          K(0x73D22AD2, kV), K(0x1ACEBD89, kB), K(0x849D3E0C, kB)
      }},
      {0x48590023, "FxCenterDistRateVectorNode", {
          K(0xC73B3191, kB), K(0xABD319EB, kB), K(0xE4D092DD, kB), K(0x2F51BCE2, kB),
          N("farDist", kV), N("farScale", kV), N("nearDist", kV), N("nearScale", kV),
          K(0x38B1A286, kS)
      }},
      {0x291D1C21, "FxCenterScrollVectorNode", {
          K(0xAA90B6B2, kB), K(0x40EB719E, kS), N("range", kV)
      }},
      {0x8146393E, "FxCheckLightInterceptionVectorNode", {
          K(0x4C8B8306, kB), K(0x25A4D811, kU), N("lightSize", kF), K(0x96CE333D, kB),
          K(0x654A17E9, kU)
      }},
      {0x542562FD, "FxChildEmitVectorNode", {
          K(0xE4B7906D, kS), K(0xF68E107E, kF), K(0x4DC95B4E, kS), K(0x6F37DB13, kS)
      }},
      {0xDBDA6620, "FxCloneShapeNode", {
          K(0x9E69F4A9, kV), K(0xA850262D, kU), N("enable", kB), K(0xB0A863CB, kB),
          N("localSpace", kB), K(0x8CC43F28, kV), K(0x3A424C45, kV), N("modelFile", kFile),
          N("numSimulatedMaxParticle", kU)
      }},
      {0xD9775FC7, "FxCollisionCheckVectorNode", {
          K(0x9BFBFF91, kS), K(0xBEDD7B1A, kU), K(0x4DC95B4E, kS), N("power", kF),
          K(0x6F37DB13, kS)
      }},
      {0x0F2A4E3C, "FxColorVectorNode", {
          N("color", kV)
      }},
      {0xF99DF5F2, "FxCompositionVectorNode", {
          N("maskValue", kF), N("secondMaskW", kB), N("secondMaskX", kB), N("secondMaskY", kB),
          N("secondMaskZ", kB)
      }},
      {0x8FADD256, "FxConstLifeNode", {
          N("lifeFrame", kU)
      }},
      {0x324EB321, "FxConstNumEmitNode", {
          N("count", kU)
      }},
      {0x1E050127, "FxConstScaleVectorNode", {
          N("maskW", kB), N("maskX", kB), N("maskY", kB), N("maskZ", kB), N("scale", kF)
      }},
      {0x2D07F4DA, "FxConstVectorNode", {
          N("force", kF), N("global", kB), N("vector", kV), N("vectorType", kU)
      }},
      {0x8B6ACF34, "FxConstantMaterialNode", {
          N("blendType", kU), N("cameraFadeInFar", kF), N("cameraFadeInNear", kF),
          K(0x1C9DB76F, kF), K(0x8FAFF419, kF), K(0x9DE24629, kF), K(0x164A2569, kF),
          N("cameraZOffset", kF), N("luminance", kF), N("opaque", kB), K(0x1364CE7E, kF),
          K(0xACB0CDBB, kF), K(0x6B880E78, kF), K(0xF1A308EB, kF), K(0x99EA2F62, kF),
          K(0x1F7E7CF7, kF), K(0x27F25FE0, kF), K(0xF77D9DEA, kS), K(0xFBFFDA19, kF),
          N("shaderType", kU), N("softBlendFactor", kF), N("textureAnimeBlendFrame", kF),
          N("textureAnimeBlendHeight", kU), N("textureAnimeBlendWidth", kU), K(0x99C0EF09, kB),
          K(0xBAF73B2F, kB), N("textureFile", kS)
      }},
      {0xBDF6F89B, "FxDecalShapeNode", {
          K(0x9E69F4A9, kV), N("baseSizeScale", kF), K(0xA850262D, kU), K(0x800A313F, kB),
          K(0x5AFF77F2, kB), K(0x4C8B8306, kB), N("enable", kB), K(0x999DC0F3, kS),
          N("localSpace", kB), K(0x8CC43F28, kV), K(0x3A424C45, kV), K(0x888E606F, kU),
          N("modelFile", kFile), K(0xD0343D4B, kF), K(0x2D058C6C, kS),
          N("numSimulatedMaxParticle", kU), K(0x88F0F0A9, kU), K(0xA35A373D, kF), K(0x44178224, kF),
          K(0xC31A37A7, kB), K(0xA28A6C30, kV), N("shaderType", kU), N("sortOffset", kF),
          K(0xC6CC8CEF, kS), N("textureFile", kS), K(0x7F916B75, kB)
      }},
      {0x15E2D2C8, "FxDelayNumEmitNode", {
          N("delayFrame", kU), N("delayFrameRandomRange", kU), N("lifeFrame", kU), N("num", kU),
          N("randomGatherSeedValue", kU), N("randomGatherType", kU)
      }},
      {0xB4118A12, "FxDistanceEmitVectorNode", {
          K(0x9AA63A20, kF)
      }},
      {0xD433376E, "FxDistanceNumEmitNode", {
          K(0x9AA63A20, kF), K(0x996A1E16, kU)
      }},
      {0xC7D3FA9A, "FxDistortionMaterialNode", {
          K(0x28AC37D4, kF), K(0xFA572C45, kF), N("softBlend", kB), N("softBlendFactor", kF),
          N("textureFile", kS)
      }},
      {0xE060B8C7, "FxDragTimeVectorNode", {
          N("drag", kF), N("method", kU), N("scale", kF)
      }},
      {0x774BE7BD, "FxDynamicLuminanceMaterialNode", {
          N("blendType", kU), N("cameraFadeInFar", kF), N("cameraFadeInNear", kF),
          N("cameraZOffset", kF), K(0x2BA9021F, kB), K(0xAAAD4DE6, kS), N("maxExposure", kF),
          K(0xFC08FF2F, kF), N("minExposure", kF), K(0xAB96FA51, kF), N("opaque", kB),
          N("shaderType", kU), N("softBlendFactor", kF), N("textureAnimeBlendFrame", kF),
          N("textureAnimeBlendHeight", kU), N("textureAnimeBlendWidth", kU), K(0x99C0EF09, kB),
          K(0xBAF73B2F, kB), N("textureFile", kS)
      }},
      {0x83DC871B, "FxEffectTimeScaleVectorNode", {
          N("endScale", kF), K(0xC7ABD8B2, kU), N("startScale", kF)
      }},
      {0xF0C46BDE, "FxFirstLoopOnlyEmitNode", {}},
      {0x8B959BCA, "FxGameTimeInterpolateVectorNode", {
          K(0x759B9632, kF), K(0xCA216724, kF), N("reverse", kB)
      }},
      {0x1A770F62, "FxGraphEmitNode", {
          K(0xA4842DF8, kF), K(0x69639E1F, kF), K(0x9C1E8FBF, kF), K(0x20ABC542, kF),
          K(0x2DA33043, kU), K(0x2A0357DD, kB), N("times", kF), N("values", kF)
      }},
      {0x83800B1F, "FxInfinityLifeNode", {}},
      {0xCEFD036F, "FxInputFilterVectorNode", {
          K(0xE3B399C2, kU), K(0xF7CBCFD2, kB)
      }},
      {0xE506E1D7, "FxInterpolateLineVectorNode", {
          N("beginPosition", kV), N("endPosition", kV), N("receiveName", kS)
      }},
      {0xC3ED2F6E, "FxIntervalProbabilityEmitNode", {
          N("delayFrame", kU), N("delayFrameRandomRange", kU), N("fadeOutPosition", kF),
          N("fadeOutReverse", kB), N("intervalFrame", kU), N("lifeFrame", kU),
          N("lifeRandomRangeFrame", kU), N("numMax", kU), N("numMin", kU), N("probability", kF),
          N("randomGatherSeedValue", kU), N("randomGatherType", kU), N("receiveName", kS)
      }},
      {0xD0FDDFE8, "FxKeyframeVectorNode", {
          K(0x261502A4, kU), K(0x4DBFDB86, kU), K(0x9B835C1F, kU), K(0x4078CFD1, kU),
          K(0x96237796, kU), N("operatorMethod", kU), N("timeRatio", kU), N("wTimes", kF),
          N("wValues", kF), N("xTimes", kF), N("xValues", kF), N("yTimes", kF), N("yValues", kF),
          N("zTimes", kF), N("zValues", kF)
      }},
      {0xCB565C60, "FxLightInfluenceMaterialNode", {
          N("ambientRate", kF), N("cameraFadeInFar", kF), N("cameraFadeInNear", kF),
          N("cameraZOffset", kF), N("directionalLightRate", kF), N("opaque", kB),
          N("pointLightRate", kF), K(0xAD94236D, kB), N("shaderType", kU), N("softBlend", kB),
          N("softBlendFactor", kF), N("textureAnimeBlend", kB), N("textureAnimeBlendFrame", kF),
          N("textureAnimeBlendHeight", kU), N("textureAnimeBlendWidth", kU), K(0x99C0EF09, kB),
          K(0xBAF73B2F, kB), N("textureFile", kS)
      }},
      {0xECA9424B, "FxLineShapeNode", {
          K(0x9E69F4A9, kV), K(0xA850262D, kU), N("enable", kB), K(0x43B4F24E, kB),
          N("localSpace", kB), K(0x8CC43F28, kV), K(0x3A424C45, kV),
          N("numSimulatedMaxParticle", kU), N("sortMode", kU), N("sortOffset", kF), N("width", kF)
      }},
      {0x2EBB4A00, "FxLocusBladeShapeNode", {
          K(0x9E69F4A9, kV), K(0xA850262D, kU), N("color", kV), N("distortion", kF),
          N("enable", kB), N("localSpace", kB), K(0x8CC43F28, kV), K(0x3A424C45, kV),
          K(0x8A0C7B2B, kS), N("numSimulatedMaxParticle", kU), K(0x4BAF9414, kF), K(0x0B7CC884, kF)
      }},
      {0x626249DE, "FxLodVectorNode", {
          K(0xDE057317, kF), K(0x29584B20, kF), K(0x907C9DEC, kF), K(0x106ECD47, kF),
          K(0x010EA99A, kF)
      }},
      {0xAC9A939B, "FxModelPrimitiveShapeNode", {
          K(0x9E69F4A9, kV), K(0xA850262D, kU), N("cullFace", kB), N("enable", kB),
          K(0xC80F79DB, kB), K(0x7241DEDA, kB), N("invertFace", kB), N("localSpace", kB),
          K(0x8CC43F28, kV), K(0x3A424C45, kV), N("modelFile", kFile),
          N("numSimulatedMaxParticle", kU), K(0x0E49C84B, kB), N("sortOffset", kF)
      }},
      {0xC2711730, "FxModelShapeNode", {
          K(0x9E69F4A9, kV), K(0xA850262D, kU), N("enable", kB), N("localSpace", kB),
          K(0x9C167551, kF), K(0x39ECAC08, kF), K(0x8CC43F28, kV), K(0x3A424C45, kV),
          N("modelFile", kFile), N("numSimulatedMaxParticle", kU)
      }},
      {0x5B06CA22, "FxModuleGraph", {
          N("allFrame", kU), K(0xD865337D, kV), K(0x4BA61406, kV), K(0xA850262D, kU),
          K(0xDFC9ED5B, kB), K(0x9BA4FB3B, kCode), K(0x42FAFE2B, kU), N("fadeInEndFrame", kU),
          N("fadeOutStartFrame", kU), N("playMode", kU), N("updateType", kU)
      }},
      {0x8B82F4F5, "FxMultipleVectorNode", {
          K(0xC44EE238, kV), N("global", kB), N("receiveName", kS), N("vectorType", kU)
      }},
      {0x3D852E1C, "FxMultiplyVectorNode", {
          N("maskValue", kF), N("secondMaskW", kB), N("secondMaskX", kB), N("secondMaskY", kB),
          N("secondMaskZ", kB)
      }},
      {0xE17CDA94, "FxNumLodEmitNode", {
          N("inverse", kB), K(0xCAB8CE1D, kF), K(0xBC2A4902, kF), K(0xDE057317, kF),
          K(0xFB5568AF, kF), N("lodDistance", kF), K(0x1F27A68D, kU)
      }},
      {0x880501EC, "FxOldVersionMaterialNode", {
          N("blendMode", kU), K(0x82839428, kV), K(0x1F14DF64, kF), K(0xF88C633C, kF),
          K(0x2642E962, kF), K(0xB13FD162, kV), N("shaderType", kU), N("softBlend", kB),
          N("softBlendFactor", kF), N("textureFile", kS)
      }},
      {0xD5926E22, "FxOrientationAnimeVectorNode", {
          K(0x6662D7FA, kU), K(0x8FD2A63F, kU), K(0xF0351193, kV), K(0xAA60D112, kV),
          K(0xCF8619C3, kB), N("rotateType", kU), K(0xF88410C1, kV), K(0xA4607F13, kV)
      }},
      {0xDE3A80A2, "FxOrientationVectorNode", {
          K(0xD7EEB2EE, kF), K(0xEA72A4BE, kF), K(0xFF8073A8, kF), K(0xD9563544, kU)
      }},
      {0xFCBD414E, "FxOscillateVector2Node", {
          K(0x35971A79, kB)
      }},
      {0xE60DFC67, "FxOscillateVectorNode", {
          K(0x3096A361, kV), K(0xDB2E8027, kF), N("randomGatherSeedValue", kU),
          N("randomGatherType", kU), K(0xA2EAD6CA, kB)
      }},
      {0x431C53EA, "FxPlaneRotShapeNode", {
          K(0x9E69F4A9, kV), N("axisFix", kU), K(0xAD7CD8F6, kS), K(0x51D15822, kV),
          N("baseSizeScale", kF), K(0xA850262D, kU), N("centerU", kF), N("centerV", kF),
          N("cullFace", kB), N("enable", kB), N("localSpace", kB), K(0x8CC43F28, kV),
          K(0x3A424C45, kV), N("numSimulatedMaxParticle", kU), K(0x3C0849CE, kB), K(0xC633B47F, kU),
          N("sortMode", kU), N("sortOffset", kF)
      }},
      {0x45C1F30A, "FxPlaneShapeNode", {
          K(0x9E69F4A9, kV), N("axisFix", kU), N("baseSizeScale", kF), K(0xA850262D, kU),
          N("centerU", kF), N("centerV", kF), N("cullFace", kB), N("enable", kB),
          N("localSpace", kB), K(0x8CC43F28, kV), K(0x3A424C45, kV),
          N("numSimulatedMaxParticle", kU), K(0x4E16168C, kV), K(0x3C0849CE, kB), N("sortMode", kU),
          N("sortOffset", kF)
      }},
      {0x63830DF5, "FxPointLightShapeNode", {
          K(0x9E69F4A9, kV), K(0x39DFDD9D, kB), K(0xA850262D, kU), N("castShadow", kB),
          N("dimmer", kF), N("enable", kB), N("enableLightArea", kB), N("hasSpecular", kB),
          K(0x733D3780, kV), N("lightAreaScale", kV), N("lightAreaTranslation", kV),
          N("localSpace", kB), N("lodFadeType", kU), K(0x9C167551, kF), K(0x39ECAC08, kF),
          N("lodRadiusLevel", kU), K(0x6446D9D8, kF), K(0x8CC43F28, kV), K(0x3A424C45, kV),
          N("numSimulatedMaxParticle", kU), N("receiveName", kS), N("shadowBias", kF)
      }},
      {0x027790B3, "FxPointLightShapeNodeOld", {
          K(0x9E69F4A9, kV), K(0xA850262D, kU), N("enable", kB), N("localSpace", kB),
          K(0x8CC43F28, kV), K(0x3A424C45, kV), N("numSimulatedMaxParticle", kU), K(0x5CB268C2, kB)
      }},
      {0xD3F362C5, "FxPoolVectorNode", {
          K(0x14DDEF6E, kB), K(0x3FF4A421, kB), K(0x25D54FF0, kS)
      }},
      {0x5AB35D73, "FxRandomGenerateVectorNode", {
          N("force", kF), N("randomGatherSeedValue", kU), N("randomGatherType", kU),
          N("randomMax", kV), N("randomMin", kV), N("vectorType", kU), N("xySquere", kB)
      }},
      {0xBC5662E9, "FxRandomLifeNode", {
          K(0x9B076750, kU), K(0x8F88FA93, kU), N("randomGatherSeedValue", kU),
          N("randomGatherType", kU)
      }},
      {0x6AB27693, "FxRandomVectorNode", {
          N("force", kF), N("global", kB), K(0xF62B0158, kB), N("randomGatherSeedValue", kU),
          N("randomGatherType", kU), N("randomMax", kV), N("randomMin", kV), N("vectorType", kU),
          N("xySquere", kB)
      }},
      {0xBB31D77F, "FxReceiveLifeNode", {
          K(0x9847E8C8, kU), K(0xC6B7DC60, kU), N("randomGatherSeedValue", kU),
          N("randomGatherType", kU), N("receiveName", kS)
      }},
      {0x31A54DEF, "FxReceiveNumEmitNode", {
          K(0xED6F8A58, kU), N("receiveName", kS)
      }},
      {0x7D3E83F4, "FxReceiveVectorNode", {
          K(0x9485498D, kB), N("defaultVector", kV), N("force", kF), K(0xFA4CEAA3, kB),
          K(0x026AC0BF, kB), K(0x9E0C7C62, kB), K(0xF393B0E0, kB), K(0xE0691301, kB),
          N("receiveName", kS)
      }},
      {0xC547836A, "FxRopeLineShapeNode", {
          K(0x9E69F4A9, kV), K(0xA850262D, kU), N("centerU", kF), N("centerV", kF), N("enable", kB),
          N("localSpace", kB), K(0x8CC43F28, kV), K(0x3A424C45, kV),
          N("numSimulatedMaxParticle", kU), K(0x12FB992D, kU), N("sortOffset", kF),
          K(0x4AF14F8F, kB)
      }},
      {0xEB8ABEE4, "FxScrollAnimationMaterialNode", {
          N("blendType", kU), N("cameraZOffset", kF), N("luminance", kF), K(0x1364CE7E, kF),
          K(0xACB0CDBB, kF), K(0x6B880E78, kF), K(0xF1A308EB, kF), K(0x99EA2F62, kF),
          K(0x1F7E7CF7, kF), K(0x27F25FE0, kF), K(0xF77D9DEA, kS), K(0xFBFFDA19, kF),
          N("shaderType", kU), N("softBlendFactor", kF), N("textureFile", kS), K(0x495EBA72, kF),
          K(0xEDA9BBFB, kF), K(0x332DD0CB, kF)
      }},
      {0x8E522023, "FxSoundCallProgramEffectNode", {
          K(0x37CD447C, kB), K(0x2B0AD013, kB), K(0x86B5F009, kB), K(0x4EF4B1E6, kB),
          K(0x10CA0B28, kB), K(0x119432AD, kB), K(0x6F15D5A0, kB), K(0xE3A9CADA, kU),
          K(0xD2ECAC68, kF), N("lodDistance", kF), K(0xC23372A6, kS), N("soundEvent", kS),
          N("soundStop", kS)
      }},
      {0x122E3868, "FxSoundCallShapeNode", {
          K(0x9E69F4A9, kV), K(0xA850262D, kU), N("enable", kB), N("localSpace", kB),
          K(0x8CC43F28, kV), K(0x3A424C45, kV), N("numSimulatedMaxParticle", kU), K(0xC23372A6, kS),
          K(0x2C691B64, kS)
      }},
      {0x955F7246, "FxSpotLightShapeNode", {
          N("attenuationExponent", kF), K(0x9E69F4A9, kV), K(0xA850262D, kU), N("castShadow", kB),
          N("dimmer", kF), N("enable", kB), N("enableLightArea", kB), N("hasSpecular", kB),
          N("innerRange", kF), K(0x733D3780, kV), N("lightAreaScale", kV),
          N("lightAreaTranslation", kV), N("localSpace", kB), N("lodFadeType", kU),
          K(0x9C167551, kF), K(0x39ECAC08, kF), N("lodRadiusLevel", kU), K(0x6446D9D8, kF),
          K(0x8CC43F28, kV), K(0x3A424C45, kV), N("numSimulatedMaxParticle", kU),
          N("outerRange", kF), K(0xA07B1E26, kS), N("receiveName", kS), K(0xC2809567, kF),
          N("shadowBias", kF), N("shadowPenumbraAngleScale", kF), N("shadowUmbraAngleScale", kF),
          N("viewBias", kF)
      }},
      {0x94779FF9, "FxSpreadVectorNode", {
          N("elevation", kF), N("force", kF), K(0xEF65426D, kF), N("forceType", kU),
          N("global", kB), K(0xD8F07EBD, kB), K(0xE6B68466, kB), N("randomGatherSeedValue", kU),
          N("randomGatherType", kU), N("rangeAngle", kF), K(0x05B462F3, kV)
      }},
      {0xF845A712, "FxSprite2DShapeNode", {
          K(0x9E69F4A9, kV), K(0x91365199, kU), K(0x32FF2253, kU), N("blendMode", kU),
          K(0xA850262D, kU), N("centerU", kF), N("centerV", kF), N("enable", kB), K(0x5A76071B, kB),
          N("localSpace", kB), K(0x8CC43F28, kV), K(0x3A424C45, kV),
          N("numSimulatedMaxParticle", kU), N("priority", kU), K(0x55389195, kB),
          N("textureFile", kS)
      }},
      {0xA51C93DC, "FxSpriteRotShapeNode", {
          K(0x9E69F4A9, kV), K(0xA850262D, kU), N("centerU", kF), N("centerV", kF), N("enable", kB),
          K(0x43B4F24E, kB), N("localSpace", kB), K(0x8CC43F28, kV), K(0x3A424C45, kV),
          N("numSimulatedMaxParticle", kU), K(0x94390DB1, kB), K(0xE5014C1B, kB), N("sortMode", kU),
          N("sortOffset", kF)
      }},
      {0xC31E5C16, "FxSpriteShapeNode", {
          K(0x9E69F4A9, kV), K(0xA850262D, kU), N("centerU", kF), N("centerV", kF), N("enable", kB),
          K(0x43B4F24E, kB), N("localSpace", kB), K(0x8CC43F28, kV), K(0x3A424C45, kV),
          N("numSimulatedMaxParticle", kU), N("sortMode", kU), N("sortOffset", kF)
      }},
      {0x46D32803, "FxSubtractionVectorNode", {
          N("maskValue", kF), N("secondMaskW", kB), N("secondMaskX", kB), N("secondMaskY", kB),
          N("secondMaskZ", kB)
      }},
      {0x0B18D6A3, "FxTimeCircleVectorNode", {
          K(0xB39DCF4C, kF)
      }},
      {0x64005093, "FxTimeCurveVectorNode", {
          K(0x7482C030, kU)
      }},
      {0xE08647E7, "FxTimeScaleVectorNode", {
          N("endScale", kF), N("maskW", kB), N("maskX", kB), N("maskY", kB), N("maskZ", kB),
          N("startScale", kF)
      }},
      {0xBC411D37, "FxTrailShapeNode", {
          K(0x6A15D311, kF), K(0x9A1C2468, kB), K(0x452BE79C, kF), K(0x008A47F0, kF),
          K(0xF9F26E77, kF), K(0xEB0DEA83, kU), K(0x9E69F4A9, kV), N("baseSizeScale", kF),
          K(0xA850262D, kU), N("enable", kB), K(0x715B1280, kU), K(0x612D357A, kU),
          N("localSpace", kB), K(0x8CC43F28, kV), K(0x3A424C45, kV), K(0xA82D6DEC, kU),
          N("numSimulatedMaxParticle", kU), K(0xB022DFE2, kB), N("sortOffset", kF),
          K(0xC156B9A0, kB), K(0xD8A202ED, kU), K(0x9DEA0CDB, kU)
      }},
      {0xB2105308, "FxUVAnimeIntervalVectorNode", {
          K(0xEBAF6352, kF), N("clamp", kB), K(0x9EC5A541, kU), K(0x1D121378, kU),
          K(0xAEADF7F1, kB), K(0x902AA0EB, kB), N("randomFlipU", kB), N("randomFlipV", kB),
          N("randomGatherSeedValue", kU), N("randomGatherType", kU), N("randomStart", kB)
      }},
      {0x4AE19F65, "FxUVMapRandomVectorNode", {
          N("randomDivisionHeightGrid", kU), N("randomDivisionWidthGrid", kU), N("randomFlipU", kB),
          N("randomFlipV", kB), N("randomGatherSeedValue", kU), N("randomGatherType", kU)
      }},
      {0x0680F7C8, "FxUVMapVectorNode", {
          K(0x9EC5A541, kU), K(0x1D121378, kU), K(0xAEADF7F1, kB), K(0x902AA0EB, kB),
          K(0x4296121B, kV)
      }},
      {0x6A621D6B, "FxUniformAccelTimeVectorNode", {}},
      {0xF7CB5A60, "FxUniformAccelVectorNode", {}},
      {0x29C60EBC, "FxUniformVelocityTimeVectorNode", {}},
      {0x09FD2AE8, "FxUniformVelocityVectorNode", {}},
      {0x76D36F96, "FxUpdateSleepControlNode", {
          K(0xE6335039, kF), K(0x03043315, kF), K(0xDE057317, kF), K(0xDE2DB1F0, kU),
          K(0xF69AD7BB, kB)
      }},
      {0x882CF671, "FxWindEmitNode", {
          N("sensitivity", kF), K(0xADC44F51, kF)
      }},
      {0x26917BE9, "FxWorldPosDeltaVectorNode", {
          K(0xECBB13BB, kF), K(0x8007000E, kF), N("scale", kF), K(0x51F86791, kB),
          K(0xBF8F71BC, kF)
      }},
      {0x76F8F884, "QorvScalableScrollAnimationMaterialNode", {
          N("blendType", kU), N("cameraFadeInFar", kF), N("cameraFadeInNear", kF),
          N("cameraZOffset", kF), N("luminance", kF), K(0x1364CE7E, kF), K(0xACB0CDBB, kF),
          K(0x6B880E78, kF), K(0xF1A308EB, kF), K(0x99EA2F62, kF), K(0x1F7E7CF7, kF),
          K(0x27F25FE0, kF), K(0xF77D9DEA, kS), K(0xFBFFDA19, kF), N("shaderType", kU),
          N("softBlendFactor", kF), N("textureFile", kS), K(0x495EBA72, kF), K(0xEDA9BBFB, kF),
          K(0x332DD0CB, kF)
      }},
      {0x5C205536, "QuonLensFlareProgramEffectNode", {
          N("baseDistance", kF), N("drawPriority", kU), K(0xA70631A0, kFile),
          N("lensFlareName", kS), N("limitDistance", kF), K(0x2642E962, kF), N("lux", kF),
          K(0x2BF87B1B, kU), N("offsets", kV), N("receiveName", kS), K(0x32CA14EC, kB),
          K(0x430D5D92, kF), K(0xF856246F, kF)
      }},
      {0x598FC1E5, "QuonLiquidMaterial2HNMNode", {
          N("ambientRate", kF), N("cameraFadeInFar", kF), N("cameraFadeInNear", kF),
          N("cameraZOffset", kF), K(0x23E90E5F, kS), N("directionalLightRate", kF),
          K(0xF6B16443, kF), N("opaque", kB), N("pointLightRate", kF), K(0xBD8530BE, kF),
          K(0x3B831F9F, kF), K(0x62133294, kF), N("roughness", kF), N("softBlend", kB),
          N("softBlendFactor", kF), N("textureAnimeBlendFrame", kF),
          N("textureAnimeBlendHeight", kU), N("textureAnimeBlendWidth", kU), K(0x99C0EF09, kB),
          K(0xBAF73B2F, kB), N("textureFile", kS), N("transparency", kF)
      }},
      {0x2E60BF85, "QuonLiquidMaterial2Node", {
          N("ambientRate", kF), N("cameraFadeInFar", kF), N("cameraFadeInNear", kF),
          N("cameraZOffset", kF), K(0x23E90E5F, kS), N("directionalLightRate", kF),
          K(0xF6B16443, kF), N("opaque", kB), N("pointLightRate", kF), K(0xBD8530BE, kF),
          K(0x3B831F9F, kF), K(0x62133294, kF), N("roughness", kF), N("softBlend", kB),
          N("softBlendFactor", kF), N("textureAnimeBlendFrame", kF),
          N("textureAnimeBlendHeight", kU), N("textureAnimeBlendWidth", kU), K(0x99C0EF09, kB),
          K(0xBAF73B2F, kB), N("textureFile", kS), N("transparency", kF)
      }},
      {0x0F8A4AA5, "QuonLiquidMaterialNode", {
          K(0x94CCCDD8, kV), K(0xE9BEF4AD, kF), K(0x522F0D83, kF), K(0xDC56DB8A, kF),
          K(0x6EA4260E, kF), K(0xF46F5FFF, kF), K(0x7D9E955B, kF), K(0x2599BDE5, kF),
          K(0x9AC5DD02, kF), K(0x067666C3, kF), N("opaque", kB), N("shadowed", kB),
          N("softBlend", kB), N("softBlendFactor", kF), K(0xB92B0B96, kF), K(0x86E71BA4, kF),
          N("textureAnimeBlendHeight", kU), K(0x8C9F7689, kF), N("textureAnimeBlendWidth", kU),
          K(0xBAF73B2F, kB), N("textureFile", kS)
      }},
      {0x23C4BE1D, "WindFxVectorNode", {
          N("airResistanceRate", kF), K(0x4067A508, kB), K(0xD614669B, kU)
      }},
      {0x5567C837, "WindFxWindFlowVectorNode", {
          N("airResistanceRate", kF), K(0xB5734710, kF), K(0x13226820, kB)
      }},
  };
  // clang-format on
  std::vector<NodeClass> table;
  // The row count is known, so the vector allocates once and the finished classes are not moved
  // again while it fills.
  table.reserve(std::size(rows));
  // Ids are not checked for duplicates here. If two rows had the same id, both would be stored,
  // and FindNodeClass would return only the earlier one.
  for (const ClassRow& row : rows) {
    // Created anew for each row, so no parameters of the previous class can carry over and the
    // object may be given away at the end of the pass.
    NodeClass cls;
    cls.id = row.id;
    cls.name = row.name;
    // For a class without parameters this reserves nothing and the loop below does not run. The
    // class still gets its entry, so "known, with no parameters" stays distinct from "unknown id".
    cls.params.reserve(row.params.size());
    // Parameters are not checked for repeated keys either: a key listed twice in one row would
    // appear twice in the class.
    for (const ParamRow& p : row.params) {
      // A non-null name wins and its hash becomes the key; otherwise the written key is taken.
      // From here on the two kinds cannot be told apart, so a parameter can move from K to N
      // without any change for readers of the table, provided the name hashes to the same key. A
      // name used by several classes is hashed once per row and gives the same key each time.
      cls.params.push_back({p.name ? ParamKey(p.name) : p.key, p.type});
    }
    // Moving hands the parameter storage over to the table instead of copying it. The local object
    // must not be read after this line.
    table.push_back(std::move(cls));
  }
  // The vector is returned by value, and at worst it is moved, so the entries are not copied on
  // the way to the static in Table.
  return table;
}

// The single access point to the class list, used by both public lookups. It has to keep returning
// a reference. If it returned a copy, both callers would still compile, but FindNodeClass would
// hand out a pointer and NodeClasses a span into a vector destroyed before the caller could use
// it.
const std::vector<NodeClass>& Table() {
  // Built on the first call and not at program start, so code that runs during static
  // initialisation elsewhere can already ask for the table. The language guarantees that
  // concurrent first calls wait for one initialisation. If building throws, for instance when
  // memory runs out, the static stays uninitialised and the next call tries again. Being const,
  // the vector never reallocates afterwards, which keeps pointers to its entries valid until
  // static objects are destroyed at exit.
  static const std::vector<NodeClass> table = BuildTable();
  return table;
}

}  // namespace

// Finds the description of a class by its id, or returns null when the table has no such id, so
// callers must check before using the result. The pointer refers to the shared table entry: do not
// delete it, and it stays valid between calls. A hit says only that the class and its parameters
// are listed. It does not promise a vector opcode: FxSubtractionVectorNode is found here, yet
// VectorOpcode has no entry for it.
const NodeClass* FindNodeClass(std::uint32_t id) {
  // A linear scan, needed because the entries are not ordered by id. An unknown id costs a pass
  // over the whole table, so code that resolves the same id often does better to keep the pointer.
  for (const NodeClass& cls : Table()) {
    // The loop variable is a reference, so this is the address of the entry inside the table. With
    // a by-value loop variable it would be the address of a local that is gone on return.
    if (cls.id == id) return &cls;
  }
  // Reached for an id that no row has. Id 0 gets no special treatment and also ends here, since no
  // row uses it.
  return nullptr;
}

// Gives read-only access to the whole list in row order, that is, sorted by class name. The span
// copies nothing and points at the same entries that FindNodeClass returns, so addresses from the
// two can be compared. Calling this first also triggers the one-time build of the table.
std::span<const NodeClass> NodeClasses() { return Table(); }

}  // namespace hv::vfx

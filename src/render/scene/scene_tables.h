// The scene renderer's tables by number: the pipelines of its main table,
// the frame sets of its passes and the built-in textures of the frame set
// (SceneRenderer names them Pipeline, PassSet and Builtin), and the push
// block every scene pipeline takes.
#pragma once

#include <cstdint>

namespace hv {

// The 128-byte push block every scene pipeline takes, for these stages.
inline constexpr std::uint32_t kScenePushBytes = 128;
inline constexpr std::uint32_t kScenePushStages = 0x31;  // vertex, fragment, compute

// The pipelines of the main table, in the order they are made.
enum ScenePipeline : std::uint32_t {
  kGbuffer, kGbufferDecal, kShadow, kProbe, kProbeResolve, kLight, kCompose, kForward, kForwardMaterial,
  kForwardNoDepthWrite, kLuminance, kReflectColour, kVelocity, kBright, kKawase, kKawaseAdditive, kKawaseSum,
  kGaussian, kTonemap, kFxaa, kDateResolve, kDateResolveHdr, kMirrorTemporal, kDofBlend, kDofMerge, kDofLayers,
  kDofGather, kDofRatio, kMbCompositeBlended, kMbComposite, kDofDown, kDofBlur, kMbVelocity, kMbTiles, kMbBake,
  kMotionBlur, kFsBlur, kBanding, kScreenFx, kDebugView, kSubliminal, kBackdrop, kSsao, kSsaoBlur, kReflectMake,
  kReflectBlend, kReflectLayer, kReflectTemporal, kVfxComposite, kVfxDepthDown,
  kPipelineCount
};

// Frame sets of the passes that draw into targets of the table: each
// shows white at the targets its pass draws into, so that no bound
// descriptor names an image in the attachment layout.
enum ScenePassSet : std::uint32_t {
  kGbufferPassSet,  // albedo, normal and material
  kOcclusionRawPassSet,  // occlusion_raw
  kOcclusionPassSet,     // occlusion
  kProbePassSet,    // probe_occlusion (the probe volumes)
  kLightPassSet,    // diffuse and specular
  kColourPassSet,   // the scene colour
  kPostAPassSet,    // post_a
  kPostBPassSet,    // post_b
  kSceneCopyPassSet,  // scene_copy
  kAccumAPassSet,   // accum_a
  kAccumBPassSet,   // accum_b
  kFlarePassSet,    // flare
  kBloomAPassSet,   // bloom_a
  kBloomBPassSet,   // bloom_b
  kBloomSumOnlyPassSet,  // bloom_sum
  kBloomSumPassSet,      // bloom_a and bloom_sum (the Kawase sum pass)
  kEffectsDepthPassSet,  // the scene colour and near_far_depth (effects depth down)
  kEffectsPassSet,       // the scene colour and both effects layers
  kMirrorPassSet,        // mirror (the capture's view)
  kMirrorResolvePassSet,  // mirror_resolve
  kMirrorLayerPassSet,   // particles, the scene colour and depth (the main view's mirror surfaces)
  kDofAPassSet, kDofBPassSet, kDofCPassSet, kDofDPassSet, kDofEPassSet,  // one depth-of-field image each
  kDofBCPassSet,  // dof_b and dof_c (the layers)
  kDofDEPassSet,  // dof_d and dof_e (the gather)
  // Motion blur: one image each.
  kMotionAPassSet, kMotionTile0PassSet, kMotionTile1PassSet, kMotionTile2PassSet, kMotionTile3PassSet,
  kMotionTile4PassSet, kMotionTileMaxPassSet, kMotionBPassSet, kMotionCPassSet, kMotionDPassSet, kMotionEPassSet,
  kRefmapPassSet,           // refmap (the reflection map)
  kReflectionLayerPassSet,  // reflection and reflection_history_a
  kReflectionHistoryBPassSet,  // reflection_history_b and the scene colour (the resolve into history 0)
  kReflectionSparePassSet,     // reflection_spare and the scene colour (the resolve into history 1)
  kMirrorSurfacesPassSet,      // mirror and depth (the capture view's mirror surfaces, writable depth)
  kUpscaleMotionPassSet,       // the upscaler's motion vectors
  kUpscaleDemodPassSet,        // the opaque colour and the hand-held light factor
  kNeuralInputPassSet,         // neural_input
  kPassSetCount
};

// The built-in textures of the frame set, in the order they are made.
enum SceneBuiltin : std::uint32_t {
  kWhite, kNoisePlaceholder, kFlarePlaceholder, kFresnel, kLobe, kDither, kMaterialTable, kLutCurrent,
  kLutPrevious, kBuiltinCount
};

}  // namespace hv

/*
 * Fills the shadow atlas for the frame from lists that were built earlier.
 * SceneRenderer::RecordShadows bundles the renderer's own views, draws, culled lights and frame
 * constants and hands them to RecordShadowPass, unless ray-traced shadows are on. That function
 * goes through the views and offers the whole draw list to CastsIntoShadowView for each one, so a
 * draw may be recorded once per view. A view finds its light by index, so the views and the light
 * list must come from the same culling.
 */
#include "render/scene/shadow_pass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "gpu/command_list.h"
#include "render/scene/frame_constants.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/image_layouts.h"
#include "render/scene/light_cull.h"
#include "render/scene/rt_passes.h"
#include "render/scene/scene_renderer.h"

namespace hv {
namespace {

constexpr std::uint8_t kFrontFaceCounterClockwise = 0;
constexpr std::uint8_t kPassKindShadow = 1;

}  // namespace

// Presence alone turns a switch on: the text "0" still sets skinOnly, noSkin, dump or trace.
ShadowPassSettings ReadShadowPassSettings(const char* exclude, const char* skinOnly, const char* noSkin,
                                          const char* dump, const char* trace) {
  ShadowPassSettings s;
  if (exclude != nullptr) {
    s.excludeSet = true;
    s.exclude = exclude;
  }
  s.skinOnly = skinOnly != nullptr;
  s.noSkin = noSkin != nullptr;
  s.dump = dump != nullptr;
  s.trace = trace != nullptr;
  return s;
}

const ShadowPassSettings& GetShadowPassSettings() {
  // The environment is read on the first call; later changes to it have no effect.
  static const ShadowPassSettings settings =
      ReadShadowPassSettings(std::getenv("HV_SHADOW_EXCLUDE"), std::getenv("HV_SHADOW_SKIN_ONLY"),
                             std::getenv("HV_SHADOW_NO_SKIN"), std::getenv("HV_SHADOW_PASS_DUMP"),
                             std::getenv("HV_SHADOW_PASS_TRACE"));
  return settings;
}

bool CastsIntoShadowView(const GatheredDraw& d, const ShadowView& view, const SceneLight& light,
                         const ShadowPassSettings& s) {
  // These checks come first because the tests below dereference both pointers. The submesh must be
  // an element of its mesh's own array, since its index is found by pointer subtraction.
  if (d.mesh == nullptr || d.submesh == nullptr) return false;
  const SubMesh& sub = *d.submesh;
  if (sub.castsShadow == 0 || d.noShadow != 0 || (d.hideMask & view.casterMask) != 0) return false;
  if (d.handy == 1 && light.tag == kHandyLightTag) return false;
  // A substring match: "wall" leaves out "old_wall_02" too.
  if (s.excludeSet && d.mesh->name.find(s.exclude) != std::string::npos) return false;
  // A mirror light ignores the casters its traced shadows leave out too.
  if (light.tag == kMirrorLightTag &&
      MirrorCasterExcluded(*d.mesh, static_cast<std::uint32_t>(d.submesh - d.mesh->submeshes.data()))) {
    return false;
  }
  if (s.skinOnly && sub.skinned == 0) return false;
  if (s.noSkin && sub.skinned != 0) return false;
  // Sphere against sphere: with reach 10 and radius 2, a draw 12 away is kept and one 12.5 away is
  // dropped.
  if (glm::length(d.centre - view.lightPosition) > view.reach + d.radius) return false;
  if (view.frustumTest == 1 && !SphereInFrustum(d.centre, d.radius, view.frustum)) return false;
  return true;
}

void RecordShadowPass(gpu::CommandList& cmd, const ShadowPassInputs& in, const ShadowPassSettings& s) {
  if (in.views.empty() || in.pipeline == 0 || in.atlas == nullptr || in.atlas->Empty()) return;
  std::int64_t height = 0;
  // The bottom edge of the lowest tile limits the pass to the rows in use: with 1024-high tiles in
  // rows 0 and 1 it is 2048. The sum is made in 64 bits because it mixes signed and unsigned
  // 32-bit values.
  for (const ShadowView& v : in.views) height = std::max<std::int64_t>(height, v.tileY + std::int64_t{v.tileHeight});

  gpu::ImageTransition to{in.atlas, kImageLayoutDepthAttachment};
  cmd.TransitionImages(std::span(&to, 1));
  cmd.BeginPass({0, 0, in.atlas->width, static_cast<std::uint32_t>(height)}, {}, in.atlas, false, gpu::kLoadOpClear);
  cmd.BindPipeline(0, in.pipeline);
  for (const ShadowView& view : in.views) {
    // A view without a light is skipped, and nothing is drawn into its tile.
    if (view.lightIndex >= in.lights.size() || in.lights[view.lightIndex] == nullptr) continue;
    const SceneLight& light = *in.lights[view.lightIndex];
    const bool mirrorLight = light.tag == kMirrorLightTag;
    cmd.SetViewport({view.tileX, view.tileY, view.tileWidth, view.tileHeight});
    cmd.SetDepthBias(view.depthBiasConstant, 0.0f, view.depthBiasSlope);
    DrawRecordingState state;
    std::uint32_t draws = 0;
    std::uint64_t indices = 0;
    for (const GatheredDraw& d : in.draws) {
      if (!CastsIntoShadowView(d, view, light, s)) continue;
      ++draws;
      indices += d.submesh->indexCount;
      if (s.dump && mirrorLight) {
        LogInfo("shadow draw: {}#{} {} verts-radius {:.2f} centre ({:.2f} {:.2f} {:.2f})", d.mesh->name,
                d.submesh - d.mesh->submeshes.data(), d.submesh->indexCount, d.radius, d.centre.x, d.centre.y,
                d.centre.z);
      }
      RecordSceneDraw(cmd, in.layout, state, d, view.viewIndex, 0, kFrontFaceCounterClockwise, nullptr,
                      static_cast<std::int32_t>(view.cullMode), kPassKindShadow);
    }
    if (s.trace) {
      glm::vec4 axis(0.0f);
      const std::size_t at = kLightRecordsOffset + std::size_t{view.lightIndex} * kLightRecordBytes +
                             kLightRecordDirection;
      // The axis comes from the light record in the frame constants, not from the SceneLight; it
      // stays zero when the record lies outside the block.
      if (at + sizeof axis <= in.frameConstants.size()) std::memcpy(&axis, in.frameConstants.data() + at, sizeof axis);
      LogInfo("shadow pass: {} casters {:#x} draws {} indices {} at ({:.6f} {:.6f} {:.6f}) axis ({:.8f} {:.8f} "
              "{:.8f}) near {:.6f} far {:.6f} fov {:.6f} bias {:.6f} view-bias {:.6f}",
              light.name, view.casterMask, draws, indices, view.lightPosition.x, view.lightPosition.y,
              view.lightPosition.z, axis.x, axis.y, axis.z, light.innerRange, light.outerRange,
              light.shadowConeAngle * 57.29578f, light.shadowBias, light.viewBias);
    }
  }
  cmd.EndRendering();
  // The atlas leaves the attachment layout only after the pass has ended, so that later passes can
  // read it.
  to.newLayout = kImageLayoutDepthReadOnly;
  cmd.TransitionImages(std::span(&to, 1));
}

void SceneRenderer::RecordShadows(gpu::CommandList& cmd) {
  if (rtShadows || rtReflections || pathTracing || rtFrame.ambientOcclusion || rtFrame.contactShadows ||
      rtFrame.AnyFull()) {
    // This has to precede the return below: ray-traced shadows need the lists although they skip
    // the atlas, and the other traced effects need them beside it.
    BuildRayTracingLists(cmd);
  }
  // Ray-traced shadows replace the atlas.
  if (rtShadows) return;
  ShadowPassInputs in;
  in.layout = sceneLayout_;
  in.pipeline = pipelines_[kShadow];
  in.atlas = &shadowAtlas_;
  in.views = shadowViews_;
  in.draws = drawList_.Draws();
  in.lights = culledLights_.lights;
  in.frameConstants = frameConstants_;
  RecordShadowPass(cmd, in, GetShadowPassSettings());
}

}  // namespace hv

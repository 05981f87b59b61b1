/*
 * Records the GPU commands that light one view. RecordLighting draws the probe volumes into their
 * own image, then opens the light pass, resolves the probes over the whole screen and draws one
 * box per culled light. LightVolumeOf picks that box, ProbePassExtent the probe resolution, and
 * MakeLightingBlock packs the constants for the draws. The culled lights and their records must be
 * filled beforehand, since a light's position in the list selects its record and its shadow byte.
 * Image transitions and query resets are placed between passes.
 */
#include "render/scene/lighting_pass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "gpu/command_list.h"
#include "render/output/renderer.h"
#include "render/scene/frame_constants.h"
#include "render/scene/image_layouts.h"
#include "render/scene/light_cull.h"
#include "render/scene/light_volumes.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/view_tests.h"

namespace hv {
namespace {

constexpr std::uint32_t kVolumeVertices = 36;

bool Contains(const std::string& name, const std::string& part) { return name.find(part) != std::string::npos; }

}  // namespace

LightingSettings ReadLightingSettings(const char* only, const char* noShadow, const char* spotBox,
                                      const char* contactCentre) {
  LightingSettings s;
  if (only != nullptr) {
    s.onlySet = true;
    s.only = only;
  }
  if (noShadow != nullptr) {
    s.noShadowSet = true;
    s.noShadow = noShadow;
  }
  // Spot boxes are on unless the text starts with '0', so an unset or empty variable leaves them
  // on.
  s.spotBox = spotBox == nullptr || spotBox[0] != '0';
  s.contactCentre = contactCentre != nullptr;
  return s;
}

const LightingSettings& GetLightingSettings() {
  static const LightingSettings settings =
      ReadLightingSettings(std::getenv("HV_LIGHT_DRAW_ONLY"), std::getenv("HV_LIGHT_DRAW_NO_SHADOW"),
                           std::getenv("HV_LIGHT_SPOT_BOX"), std::getenv("HV_RT_CONTACT_CENTRE"));
  return settings;
}

LightVolume LightVolumeOf(const SceneLight& light, bool spotBoxes) {
  // The cube holds every pixel the light shades, out to its reach.
  const float s = 1.02f * LightReach(light) + 0.05f;
  LightVolume v;
  v.matrix = glm::scale(glm::translate(glm::mat4(1.0f), light.position), glm::vec3(s));
  // The candidates are compared by the product of their half extents, and a smaller one replaces
  // the current choice. A reach of 10 scores about 1077; an area box with half sizes 4, 3 and 2
  // scores 24 and wins.
  float best = s * s * s;
  if (light.hasArea != 0) {
    const glm::mat4& a = light.areaToWorld;
    const float measure =
        glm::length(glm::vec3(a[0])) * glm::length(glm::vec3(a[1])) * glm::length(glm::vec3(a[2]));
    if (best > measure) {
      v.matrix = a;
      best = measure;
      v.ownBox = true;
    }
  }
  // Once the area box is chosen, the spot box is tried only for clipKind 1. ownBox means that the
  // matrix is the area box itself, so it goes back to false when the spot box wins; RecordLighting
  // relies on it when it sets the depth bounds.
  if (spotBoxes && light.spot != 0 && (!v.ownBox || light.clipKind == 1)) {
    const SpotBox box = SpotLightBox(light, s);
    if (box.volume > 0.0f && box.volume < best) {
      v.matrix = box.matrix;
      v.ownBox = false;
    }
  }
  return v;
}

ProbePassSize ProbePassExtent(std::uint32_t width, std::uint32_t height, bool fullResolution, bool legacy) {
  ProbePassSize p;
  const bool full = fullResolution || legacy;
  // Halving rounds up so that an odd last column or row is still covered: 1281 becomes 641.
  p.width = full ? width : (width + 1) / 2;
  p.height = full ? height : (height + 1) / 2;
  p.half = full ? 0 : 1;
  // The resolve mode is 2 for legacy, 1 for half resolution and 0 for full resolution.
  p.resolveMode = legacy ? 2 : p.half;
  return p;
}

std::string LightTimingLabel(const SceneLight& light, bool shadow, bool masked) {
  return fmt::format("{} {} r {:.2f}{}{}", light.name.empty() ? std::string("(effect)") : light.name,
                     light.spot != 0 ? "spot" : "point", light.outerRange, shadow ? " shadow" : "",
                     masked ? " mask" : "");
}

// The 16 words fill bytes 0 to 63 and the matrix bytes 64 to 127. RecordLighting later overwrites
// words 4 to 7 of a light's block.
LightingBlock MakeLightingBlock(const std::array<std::uint32_t, 16>& words, const glm::mat4& matrix) {
  LightingBlock block{};
  std::memcpy(block.data(), words.data(), 64);
  std::memcpy(block.data() + 64, &matrix, 64);
  return block;
}

void SceneRenderer::WriteTimingPoint(gpu::CommandList& cmd, std::uint32_t point) const {
  const std::uint32_t slot = output_ != nullptr ? output_->slotIndex % kFrameSlots : 0;
  if (slots_[slot].timestamps == 0) return;
  cmd.WriteTimestamp(slots_[slot].timestamps, point);
  // The bit notes that this slot's point was written. A point at or past kTimingPoints gets a
  // timestamp but no bit.
  if (point < kTimingPoints) slots_[slot].pointsWritten |= 1u << point;
}

void SceneRenderer::RecordLighting(gpu::CommandList& cmd, const ViewSetup& view) {
  const auto target = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget& albedo = target(TargetId::Albedo);
  gpu::RenderTarget& normal = target(TargetId::Normal);
  gpu::RenderTarget& material = target(TargetId::Material);
  gpu::RenderTarget& depth = target(TargetId::Depth);
  gpu::RenderTarget& probes = target(TargetId::ProbeOcclusion);
  gpu::RenderTarget& diffuse = target(TargetId::Diffuse);
  gpu::RenderTarget& specular = target(TargetId::Specular);
  const std::uint64_t probePipeline = pipelines_[kProbe];
  const std::uint64_t resolvePipeline = pipelines_[kProbeResolve];
  const std::uint64_t lightPipeline = pipelines_[kLight];
  // A failed rebuild leaves no pipeline; nothing is recorded then.
  if (probePipeline == 0 || resolvePipeline == 0 || lightPipeline == 0 || depth.Empty() || diffuse.Empty() ||
      specular.Empty() || probes.Empty()) {
    return;
  }
  const RendererToggles& toggles = renderOptions.toggles;
  const bool mainView = view.viewIndex == cameraView_.viewIndex;
  // Path tracing skips both the probes and the light draws, yet the pass below still runs and
  // clears diffuse and specular.
  const bool pathTraced = pathTracing && mainView && lightingActive_ && rtFrame.fullTierRecorded;
  const bool probesDrawn = !probeVolumes_.empty() && toggles.probes != 0 && !pathTraced;
  const bool lightsEnabled = renderOptions.debugView != 12 && toggles.lights != 0;
  // A mirrored view reverses the winding of triangles, so it needs the other cull mode: mirrored 0
  // gives 1, and mirrored 1 gives 2.
  const auto cullMode = static_cast<std::uint32_t>(view.mirrored + 1);
  const std::uint32_t width = view.width != 0 ? view.width : renderExtent_.width;
  const std::uint32_t height = view.height != 0 ? view.height : renderExtent_.height;
  const bool tracedOcclusion = TracedProbeOcclusion(mainView);
  const ProbePassSize probeSize =
      ProbePassExtent(width, height, (mainView && rtFrame.ambientOcclusionDrawn) || upscaling, ShResolveLegacy());
  const std::uint32_t slotIndex = output_ != nullptr ? output_->slotIndex % kFrameSlots : 0;

  if (probesDrawn) {
    const std::array<gpu::ImageTransition, 3> to{{{&normal, kImageLayoutShaderRead},
                                                  {&depth, kImageLayoutDepthReadOnly},
                                                  {&probes, kImageLayoutColorAttachment}}};
    cmd.TransitionImages(to);
    gpu::PassColorTarget colour{&probes, gpu::kLoadOpClear, {}};
    // Pixels that no probe volume writes keep this clear value, with an alpha of 1.
    colour.clear.float32[3] = 1.0f;
    cmd.BeginPass({0, 0, probeSize.width, probeSize.height}, std::span(&colour, 1), nullptr, false,
                  gpu::kLoadOpLoad);
    // The probe shaders read the depth and the normals from the table, which
    // also holds the probe image this pass draws into.
    BindPassSets(cmd, kProbePassSet);
    cmd.BindPipeline(0, tracedOcclusion ? rt_.probeAo : probePipeline);
    if (tracedOcclusion) BindRayTracingSet(cmd, 0);
    cmd.SetCullMode(cullMode);
    for (std::size_t k = 0; k < probeVolumes_.size(); ++k) {
      const ProbeVolume& probe = probeVolumes_[k];
      if (!(probe.weight > 0.0f)) continue;
      const glm::mat4& m = probe.box;
      const glm::vec3 centre(m[3]);
      // World half extents of the turned box, summed from its absolute axes. The starting 0.001
      // gives a flat box some thickness for the frustum test.
      glm::vec3 half(0.001f);
      for (int axis = 0; axis < 3; ++axis) {
        half[axis] += std::fabs(m[0][axis]) + std::fabs(m[1][axis]) + std::fabs(m[2][axis]);
      }
      if (!BoxInFrustum(centre, half, view.frustum)) continue;
      // The second word is the volume's position in probeVolumes_, so volumes that are skipped do
      // not shift the numbers of the others.
      const LightingBlock block = MakeLightingBlock(
          {view.viewIndex, static_cast<std::uint32_t>(k), probeSize.half, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, m);
      PushSceneConstants(cmd, block.data(), kScenePushBytes);
      cmd.Draw(kVolumeVertices, 1, 0, 0);
    }
    cmd.EndRendering();
    gpu::ImageTransition done{&probes, kImageLayoutShaderRead};
    cmd.TransitionImages(std::span(&done, 1));
  }

  const std::array<gpu::ImageTransition, 6> to{{{&albedo, kImageLayoutShaderRead},
                                                {&normal, kImageLayoutShaderRead},
                                                {&material, kImageLayoutShaderRead},
                                                {&depth, kImageLayoutDepthReadOnly},
                                                {&diffuse, kImageLayoutColorAttachment},
                                                {&specular, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(to);
  // The light timing pool is reset before the light pass: a query pool
  // reset is not allowed inside a render pass instance.
  const std::uint64_t lightTimer = slots_[slotIndex].lightTimestamps;
  // A null pointer here turns off all per-light timing below: other views and slots without a
  // query pool draw without timestamps.
  std::vector<std::string>* labels = lightTimer != 0 && mainView ? &rt_.lightLabels[slotIndex] : nullptr;
  if (labels != nullptr) {
    cmd.ResetQueries(lightTimer, 0, kLightTimestamps);
    labels->clear();
  }
  const std::array<gpu::PassColorTarget, 2> colours{{{&diffuse, gpu::kLoadOpClear, {}},
                                                     {&specular, gpu::kLoadOpClear, {}}}};
  cmd.BeginPass({0, 0, width, height}, colours, &depth, true, gpu::kLoadOpLoad);
  BindPassSets(cmd, kLightPassSet);
  if (probesDrawn) {
    const LightingBlock block = MakeLightingBlock(
        {probeSize.resolveMode, probeSize.width, probeSize.height, view.viewIndex, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        glm::mat4(1.0f));
    DrawFullscreen(cmd, resolvePipeline, block.data());
  }
  if (mainView) WriteTimingPoint(cmd, 15);

  // The Full tier's light pass draws into its two light images instead of
  // diffuse (specular stays the second target).
  const bool full = rtFrame.fullShadows && mainView && lightingActive_ && rtFrame.fullTierRecorded &&
                    rt_.full[kFullLight] != 0 && !rt_.fullImages[0].Empty();
  if (full) {
    // The targets cannot be exchanged inside a pass, so this one ends and a second begins. The
    // probes have to be resolved before this point, while diffuse is still a target. Specular is
    // loaded instead of cleared to keep what the resolve put there; the two light images start
    // cleared.
    cmd.EndRendering();
    const std::array<gpu::ImageTransition, 2> images{{{&rt_.fullImages[0], kImageLayoutColorAttachment},
                                                      {&rt_.fullImages[1], kImageLayoutColorAttachment}}};
    cmd.TransitionImages(images);
    const std::array<gpu::PassColorTarget, 3> fullColours{{{&rt_.fullImages[0], gpu::kLoadOpClear, {}},
                                                           {&specular, gpu::kLoadOpLoad, {}},
                                                           {&rt_.fullImages[1], gpu::kLoadOpClear, {}}}};
    cmd.BeginPass({0, 0, width, height}, fullColours, &depth, true, gpu::kLoadOpLoad);
  }
  const bool contact = rtFrame.contactShadows && !full && mainView && rt_.lightContact != 0;

  // One index walks both lists, so the shorter one sets the limit. In a mirror view
  // mirrorRecordIndex_ is read with the same index and must have an entry for each of these
  // lights.
  const std::size_t culled = std::min(culledLights_.lights.size(), shadowViewBytes_.size());
  if (lightsEnabled && !pathTraced && culled > 0) {
    const LightingSettings& settings = GetLightingSettings();
    const bool alternate = LightDepthBoundsAlternate() && (frameCounter & 1u) != 0;
    const bool traced = full || contact || (rtShadows && rt_.lightRt != 0);
    if (traced) {
      // The Full tier goes before traced shadows, and those before the contact-only pipeline. When
      // contact shadows and traced shadows are both on, the contact values still reach the chosen
      // pipeline through the constants.
      cmd.BindPipeline(0, full ? rt_.full[kFullLight] : rtShadows && rt_.lightRt != 0 ? rt_.lightRt : rt_.lightContact);
      BindRayTracingSet(cmd, 0);
    } else {
      cmd.BindPipeline(0, lightPipeline);
    }
    cmd.SetCullMode(cullMode);
    const std::span<const std::uint8_t> block(frameConstants_);
    const std::span<const std::uint8_t> viewRecord =
        block.subspan(std::size_t{view.viewIndex} * kViewRecordBytes, kViewRecordBytes);
    const float contactRays = contact && !settings.contactCentre && rtShadows && softShadows ? ContactShadowRays() : 0.0f;
    for (std::size_t i = 0; i < culled; ++i) {
      const SceneLight& light = *culledLights_.lights[i];
      if (settings.onlySet && !Contains(light.name, settings.only)) continue;
      if ((light.viewExclusion & view.viewMask) != 0) continue;
      const LightVolume volume = LightVolumeOf(light, settings.spotBox && !alternate);
      std::uint32_t record = static_cast<std::uint32_t>(i);
      // A negative entry means the light has no separate record for the mirror view, which then
      // uses the main one.
      if (view.viewMask == 2 && mirrorRecordIndex_[i] >= 0) record = static_cast<std::uint32_t>(mirrorRecordIndex_[i]);
      std::int32_t recordShadow = -1;
      std::int32_t maskIndex = -1;
      std::int32_t maskCount = 0;
      const std::size_t recordAt = kLightRecordsOffset + std::size_t{record} * kLightRecordBytes + kLightRecordInfo;
      // If the record lies outside the block, the defaults above stand: no shadow index and no
      // mask.
      if (std::size_t{record} < kMaxLightRecords && recordAt + 16 <= block.size()) {
        std::memcpy(&recordShadow, block.data() + recordAt, 4);
        std::memcpy(&maskIndex, block.data() + recordAt + 4, 4);
        std::memcpy(&maskCount, block.data() + recordAt + 12, 4);
      }
      // The source of the answer depends on the pass. The Full tier goes by the record's shadow
      // index, a mirror view by whether the light has its own mirror record, and other views by
      // their bit in the shadow byte: with view mask 1, byte 3 means shadow and byte 2 means none.
      bool shadow = toggles.shadows != 0 &&
                    (full ? recordShadow >= 0
                          : view.viewMask == 2 ? mirrorRecordIndex_[i] >= 0 : (shadowViewBytes_[i] & view.viewMask) != 0);
      if (settings.noShadowSet && Contains(light.name, settings.noShadow)) shadow = false;
      const float reach = contact ? renderOptions.contactReach : 0.0f;
      const float legacy = contact && renderOptions.contactLegacy != 0 ? 1.0f : 0.0f;
      const float fullWord = full ? 0.0015f : 0.0f;
      LightingBlock constants = MakeLightingBlock(
          {view.viewIndex, record, shadow ? 1u : 0u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, volume.matrix);
      // Words 4 to 7 carry floats while MakeLightingBlock takes integers, so the raw bits are
      // copied over the zeros passed above. Passing the floats as integers would convert their
      // values, turning 0.0015 into 0.
      std::memcpy(constants.data() + 16, &reach, 4);
      std::memcpy(constants.data() + 20, &legacy, 4);
      std::memcpy(constants.data() + 24, &contactRays, 4);
      std::memcpy(constants.data() + 28, &fullWord, 4);
      PushSceneConstants(cmd, constants.data(), kScenePushBytes);
      if (lightDepthBounds_) {
        // The bounds are set for each light, even to the full range, because the command list
        // would otherwise keep those of the light before. Odd frames of the alternate switch use
        // the full range.
        glm::vec2 bounds(0.0f, 1.0f);
        if (!alternate && std::size_t{record} < kMaxLightRecords) {
          const auto lightRecord =
              block.subspan(kLightRecordsOffset + std::size_t{record} * kLightRecordBytes, kLightRecordBytes);
          // When the matrix is an area box with a clipKind other than 1, it does not narrow the
          // depth range; the light's reach alone decides.
          const bool own = volume.ownBox && light.clipKind != 1;
          bounds = ::hv::LightDepthBounds(lightRecord, viewRecord, own ? nullptr : &volume.matrix);
        }
        cmd.SetDepthBounds(bounds.x, bounds.y);
      }
      // Label k belongs to queries 2k and 2k + 1, so half the pool's size is the limit. Lights
      // past it are still drawn, only without timing.
      if (labels != nullptr && labels->size() < kLightTimestamps / 2) {
        const auto k = static_cast<std::uint32_t>(labels->size());
        labels->push_back(LightTimingLabel(light, shadow, maskIndex >= 0 || maskCount > 0));
        cmd.WriteTimestamp(lightTimer, 2 * k);
        cmd.Draw(kVolumeVertices, 1, 0, 0);
        cmd.WriteTimestamp(lightTimer, 2 * k + 1);
      } else {
        cmd.Draw(kVolumeVertices, 1, 0, 0);
      }
    }
  }
  cmd.EndRendering();
  if (labels != nullptr) rt_.labelsWritten[slotIndex] = labels->empty() ? 0 : 1;
  // The light pass bound its own sets, so the general scene sets are bound again for what is
  // recorded next.
  BindSceneSets(cmd, 0);
  if (mainView) {
    WriteTimingPoint(cmd, 16);
    // Points 16 and 21 are written back to back, so the time from 21 to 22 covers just the Full
    // tier's resolve, if one is recorded.
    WriteTimingPoint(cmd, 21);
    if ((rtFrame.AnyFull() || pathTracing) && lightingActive_ && rtFrame.fullTierRecorded) {
      RecordFullTierLightResolve(cmd, view);
    }
    WriteTimingPoint(cmd, 22);
  }
  const std::array<gpu::ImageTransition, 2> done{{{&diffuse, kImageLayoutShaderRead},
                                                  {&specular, kImageLayoutShaderRead}}};
  cmd.TransitionImages(done);
}

}  // namespace hv

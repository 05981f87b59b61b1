// Scene gathering: the camera views, the draw list, the mirror view, the
// occluder sets and draw occlusion, the culled lights and the probe
// records of one frame, in that order.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glm/matrix.hpp>

#include "app/core/log.h"
#include "render/output/renderer.h"
#include "render/scene/frame_constants.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/view_record.h"
#include "render/scene/view_tests.h"

namespace hv {
namespace {

struct GatherSwitches {
  bool meshOcclusion = false;  // HV_MESH_OCCLUSION is "1"
  bool shadowRotate = false;   // HV_SHADOW_ROTATE set
  glm::vec2 jitterScale{1.0f};  // HV_JITTER_SHADER_SCALE
};

const GatherSwitches& Switches() {
  static const GatherSwitches s = [] {
    GatherSwitches out;
    const char* mesh = std::getenv("HV_MESH_OCCLUSION");
    out.meshOcclusion = mesh != nullptr && std::strcmp(mesh, "1") == 0;
    out.shadowRotate = std::getenv("HV_SHADOW_ROTATE") != nullptr;
    if (const char* scale = std::getenv("HV_JITTER_SHADER_SCALE")) {
      (void)std::sscanf(scale, "%f %f", &out.jitterScale.x, &out.jitterScale.y);
    }
    return out;
  }();
  return s;
}

float Positive(std::uint32_t v) { return v > 0 ? static_cast<float>(v) : 1.0f; }

}  // namespace

void SceneRenderer::UpdateDominantLight(const Camera& camera, const SceneLighting& lighting, float seconds) {
  ::hv::UpdateDominantLight(dominant_, camera, lighting, seconds, frameCounter, DominantLightLogging());
}

void SceneRenderer::WriteAtmosphereConstants(const SceneLighting& lighting) {
  ::hv::WriteAtmosphereConstants(frameConstants_, lighting, output_ != nullptr ? output_->exposure : 1.0f);
}

void SceneRenderer::GatherScene(const Camera& camera, const std::vector<DrawItem>& items,
                                const SceneLighting& lighting) {
  camera_ = camera;
  counts_ = {};
  culledLights_.Clear();
  std::span<std::uint8_t> block(frameConstants_);
  const GatherSwitches& sw = Switches();

  // Projection and the frame-wide record values.
  const float aspect = Positive(outputExtent_.width) / Positive(outputExtent_.height);
  const glm::mat4 projection = CameraProjection(camera.fieldOfView, aspect, camera.nearPlane);
  glm::mat4 jittered = projection;
  if (upscaling) {
    jittered[2][0] -= upscalerJitter.x;
    jittered[2][1] -= upscalerJitter.y;
  }
  const glm::mat4 view = camera.ViewMatrix();
  ViewFrameValues frame;
  frame.nearPlane = camera.nearPlane;
  frame.exposure = output_ != nullptr ? output_->exposure : 1.0f;
  frame.ev = std::log2(std::max(1e-12f, frame.exposure));
  frame.time = static_cast<float>(frameCounter) / 60.0f;
  frame.renderWidth = Positive(renderExtent_.width);
  frame.renderHeight = Positive(renderExtent_.height);
  ViewJitterInputs jitterIn;
  jitterIn.upscaling = upscaling;
  jitterIn.upscalerJitter = upscalerJitter;
  jitterIn.shadowRotate = sw.shadowRotate;
  jitterIn.shaderScale = sw.jitterScale;
  jitterIn.textureDetail = options.graphics.texture_detail;
  frame.jitter = ViewJitter(jitterIn);

  const auto appendView = [&](const glm::mat4& p, const ViewFrameValues& values) {
    const std::uint32_t index = counts_.views;
    if (WriteViewRecord(block, index, p, view, camera.position, glm::vec4(0.0f), values)) ++counts_.views;
    return index;
  };

  // Main view.
  cameraView_ = ViewSetup{};
  cameraView_.viewIndex = appendView(jittered, frame);
  cameraView_.view = view;
  cameraView_.projection = jittered;
  cameraView_.eye = camera.position;
  BuildFrustum(ReadViewMatrix(block, cameraView_.viewIndex, kViewRecordViewProjection), cameraView_.frustum);
  cameraViewProjection_ = projection * view;

  // The dominant light in view space replaces the up vector of the camera views.
  const glm::mat4 forwardView = ReadViewMatrix(block, cameraView_.viewIndex, kViewRecordForwardView);
  const glm::vec4 dominant(glm::vec3(forwardView * glm::vec4(glm::vec3(dominant_.output), 0.0f)), dominant_.output.w);
  WriteViewVec4(block, cameraView_.viewIndex, kViewRecordUp, dominant);
  if (DominantLightLogging()) {
    LogInfo("dominant light: view space ({:.4f} {:.4f} {:.4f} {:.4f})", dominant.x, dominant.y, dominant.z,
            dominant.w);
  }

  // Motion view.
  motionView_ = appendView(jittered, frame);
  WriteViewVec4(block, motionView_, kViewRecordUp, dominant);
  WriteViewMatrix(block, motionView_, kViewRecordViewProjection,
                  options.graphics.camera_motion_blur ? previousViewProjection : cameraViewProjection_);
  WriteViewMatrix(block, motionView_, kViewRecordInverseForward, cameraViewProjection_);

  // Output view: the main one, or an unjittered third record when upscaling.
  outputView_ = cameraView_.viewIndex;
  if (upscaling) {
    ViewFrameValues unjittered = frame;
    unjittered.jitter = glm::vec4(0.0f);
    outputView_ = appendView(projection, unjittered);
    const float w = Positive(outputExtent_.width);
    const float h = Positive(outputExtent_.height);
    WriteViewVec4(block, outputView_, kViewRecordExtent, glm::vec4(w, h, 1.0f / w, 1.0f / h));
    WriteViewVec4(block, outputView_, kViewRecordUp, dominant);
  }

  // Draw list and the mirror.
  drawList_.Build(items, historyValid, f100Save, GetDrawExclusions());
  HideMirrorSurfaces(drawList_.Draws(), lighting);
  MirrorFrameInputs mirrorIn;
  mirrorIn.lighting = &lighting;
  mirrorIn.cameraPosition = camera.position;
  mirrorIn.cameraFrustum = &cameraView_.frustum;
  mirrorIn.renderWidth = renderExtent_.width;
  mirrorIn.renderHeight = renderExtent_.height;
  mirrorIn.mirrorsToggle = mirrorsToggle;
  mirrorIn.pathTracing = pathTracing;
  mirrorIn.temporal = upscaling && std::getenv("HV_MIRROR_TEMPORAL_OFF") == nullptr;
  mirrorIn.upscalerPixelJitter = upscalerPixelJitter;
  mirrorIn.mainDither = ReadViewVec4(block, cameraView_.viewIndex, kViewRecordDither);
  mirrorIn.frame = frame;
  mirror_.Gather(mirrorIn, block, counts_.views);
  const bool mirrorCaptured = mirror_.CapturedThisFrame();

  // Occluder sets and draw occlusion.
  const ViewTestSettings& tests = GetViewTestSettings();
  const bool trace = tests.TraceThisFrame(frameCounter);
  cameraOccluders_ = OccluderSelection{};
  mirrorOccluders_ = OccluderSelection{};
  if (!tests.legacy) {
    const OccluderLimits& limits = GetOccluderLimits();
    SelectOccluders(cameraOccluders_, lighting.occluders.data(), lighting.occluders.size(), cameraViewProjection_,
                    camera.position, limits);
    if (mirrorCaptured) {
      SelectOccluders(mirrorOccluders_, lighting.occluders.data(), lighting.occluders.size(),
                      mirror_.ViewProjection(), mirror_.Setup().eye, limits);
    }
    if (trace) {
      for (std::uint32_t i = 0; i < lighting.occluders.size(); ++i) {
        const glm::vec3& at = lighting.occluders[i].vertices[0];
        LogInfo("light cull: occluder {} at ({:.2f} {:.2f} {:.2f}) {}{}", i, at.x, at.y, at.z,
                OccluderText(cameraOccluders_, i),
                mirrorCaptured ? " mirror view " + OccluderText(mirrorOccluders_, i) : std::string());
      }
    }
    const std::uint32_t hidden = OccludeDraws(drawList_.Draws(), cameraOccluders_,
                                              drawOcclusionToggle && tests.drawOcclusion, sw.meshOcclusion);
    if (trace) {
      LogInfo("light cull: occluders hide {} of {} draws in the camera view", hidden, drawList_.Draws().size());
    }
  }

  // Culled lights and their records.
  const LightCullSettings& lightSettings = GetLightCullSettings();
  const LightGridSettings& grid = GetLightGridSettings();
  const ViewTestContext cameraCtx{&cameraView_, &cameraOccluders_, "camera", &grid, cameraViewProjection_, &lighting};
  const ViewTestContext mirrorCtx{&mirror_.Setup(), &mirrorOccluders_, "mirror", &grid, mirror_.ViewProjection(),
                                  &lighting};
  const bool detailed = trace || lightSettings.changes;
  LightCullInputs lightIn;
  lightIn.lighting = &lighting;
  lightIn.cameraPosition = camera.position;
  lightIn.cameraForward = camera.Forward();
  lightIn.projectionScale = projection[0][0];
  lightIn.exposure = frame.exposure;
  lightIn.frameCounter = frameCounter;
  lightIn.trace = trace;
  lightIn.rtReflections = rtReflections;
  lightIn.mirrorCaptured = mirrorCaptured;
  lightIn.pathTracing = pathTracing;
  lightIn.viewTest = [&](int which, const SceneLight& light, const LightBounds& box) -> std::string {
    if (tests.legacy) {
      return which == 0 ? LegacyLightTest(box, detailed, lighting, cameraView_.frustum, camera.position,
                                          mirrorCaptured)
                        : std::string();
    }
    return LightViewTest(box, detailed, light, which == 0 ? cameraCtx : mirrorCtx);
  };
  CullLights(lightIn, lightSettings, block, culledLights_);
  counts_.lightRecords = static_cast<std::uint32_t>(culledLights_.lights.size());

  // Probes.
  BuildProbeRecords(lighting, block, probeList_);
  counts_.probes = static_cast<std::uint32_t>(probeList_.size());
  if (GetProbeAt().set) TraceProbeAt(lighting, probeList_, GetProbeAt());

  // Light changes: no shadow views are gathered yet, so every shadow bit is 0.
  if (lightSettings.changes) {
    std::vector<std::pair<std::string, LightChangeTrace::State>> now;
    for (std::size_t i = 0; i < culledLights_.lights.size(); ++i) {
      float diffuse = 0.0f;
      const std::size_t at = kLightRecordsOffset + i * kLightRecordBytes + kLightRecordScales + 4;
      if (at + sizeof diffuse <= block.size()) std::memcpy(&diffuse, block.data() + at, sizeof diffuse);
      now.push_back({culledLights_.lights[i]->name, {0, diffuse}});
    }
    lightChanges_.Trace(now, frameCounter, camera.position, {}, culledLights_.reasons);
  }

  stats_.draws = static_cast<std::uint32_t>(drawList_.Draws().size());
  stats_.lights = counts_.lightRecords;
  stats_.probes = counts_.probes;
  stats_.shadowViews = 0;
}

}  // namespace hv

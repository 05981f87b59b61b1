// Scene gathering: the camera views, the draw list, the mirror view, the
// occluder sets and draw occlusion, the culled lights and the probe
// records of one frame, in that order.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glm/matrix.hpp>

#include "core/log.h"
#include "render/output/renderer.h"
#include "render/scene/frame_constants.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/view_record.h"
#include "render/scene/view_tests.h"
#include "upscale/selection/upscale_selection.h"

namespace hv {
namespace {

// Prepares one frame on the CPU: views, draws, occlusion, lights, probes and shadows. GatherScene
// writes binary records into frameConstants_ and keeps their numbers in counts_, from which
// UploadFrameConstants later sends them. View records come first, because the frustum, the
// dominant light and the mirror are built from them; culling then fills culledLights_, and
// SelectShadows works on that list and may lengthen it with mirror copies. Environment switches
// are gathered once in this struct.
struct GatherSwitches {
  bool meshOcclusion = false;  // HV_MESH_OCCLUSION is "1"
  bool shadowRotate = false;   // HV_SHADOW_ROTATE set
  glm::vec2 jitterScale{1.0f};  // HV_JITTER_SHADER_SCALE
  bool dateResolveOff = false;  // HV_DATE_RESOLVE is "0"
  bool fixedDither = false;     // HV_UPSCALE_FIXED_DITHER set
  bool mirrorTrace = false;     // HV_MIRROR_TRACE set
};

// The static is filled on the first call, so a variable changed later in the process has no
// effect.
const GatherSwitches& Switches() {
  static const GatherSwitches s = [] {
    GatherSwitches out;
    const char* mesh = std::getenv("HV_MESH_OCCLUSION");
    out.meshOcclusion = mesh != nullptr && std::strcmp(mesh, "1") == 0;
    out.shadowRotate = std::getenv("HV_SHADOW_ROTATE") != nullptr;
    const char* date = std::getenv("HV_DATE_RESOLVE");
    out.dateResolveOff = date != nullptr && std::strcmp(date, "0") == 0;
    out.fixedDither = std::getenv("HV_UPSCALE_FIXED_DITHER") != nullptr;
    out.mirrorTrace = std::getenv("HV_MIRROR_TRACE") != nullptr;
    // A number that cannot be parsed leaves its component at 1: the text "0.5" alone sets x and
    // keeps y.
    if (const char* scale = std::getenv("HV_JITTER_SHADER_SCALE")) {
      (void)std::sscanf(scale, "%f %f", &out.jitterScale.x, &out.jitterScale.y);
    }
    return out;
  }();
  return s;
}

// Turns a zero size into 1, so an extent that is not set yet can still be divided by.
float Positive(std::uint32_t v) { return v > 0 ? static_cast<float>(v) : 1.0f; }

}  // namespace

void SceneRenderer::UpdateDominantLight(const Camera& camera, const SceneLighting& lighting, float seconds) {
  ::hv::UpdateDominantLight(dominant_, camera, lighting, seconds, frameCounter, DominantLightLogging());
}

void SceneRenderer::WriteAtmosphereConstants(const SceneLighting& lighting) {
  ::hv::WriteAtmosphereConstants(frameConstants_, lighting, frameExposure_);
}

// Builds the frame's records from the caller's camera, items and lighting. It uses the value
// UpdateDominantLight last left in dominant_, so that call belongs before this one.
void SceneRenderer::GatherScene(const Camera& camera, const std::vector<DrawItem>& items,
                                const SceneLighting& lighting) {
  camera_ = camera;
  lightingActive_ = lighting.valid == 1;
  lightingMotionBlur_ = lighting.valid == 1 && lighting.motionBlur != 0 && lighting.shutter >= 0.001f;
  // View indices are handed out from this count, so clearing it makes the main view record 0
  // again.
  counts_ = {};
  culledLights_.Clear();
  std::span<std::uint8_t> block(frameConstants_);
  const GatherSwitches& sw = Switches();

  // Projection and the frame-wide record values.
  const float aspect = Positive(outputExtent_.width) / Positive(outputExtent_.height);
  const glm::mat4 projection = CameraProjection(camera.fieldOfView, aspect, camera.nearPlane);
  glm::mat4 jittered = projection;
  if (upscaling) {
    // Column 2 is multiplied by the view-space depth, which the perspective divide cancels, so the
    // whole image shifts by the same amount at any distance.
    jittered[2][0] -= upscalerJitter.x;
    jittered[2][1] -= upscalerJitter.y;
  }
  const glm::mat4 view = camera.ViewMatrix();

  // Date resolve: the ghost date accumulates over frames when nothing
  // upscales; its jitter walks a Halton sequence.
  const bool wasActive = dateResolveActive_;
  dateResolveActive_ = false;
  dateCameraStill_ = false;
  dateJitter_ = glm::vec2(0.0f);
  const bool dateTargets = !Target(TargetId::AccumA).Empty() && !Target(TargetId::AccumB).Empty();
  if (dateView && !sw.dateResolveOff && vrEye < 0 && pipelines_[kDateResolve] != 0 &&
      pipelines_[kDateResolveHdr] != 0 && dateTargets) {
    // Motion blur's street and HDR modes gather through the accumulation
    // images: the average would take this frame's blur for its history.
    const bool suppressed =
        (renderOptions.toggles.motionblur != 0 && lighting.valid == 1 && lighting.dateSuppress == 1) ||
        MotionBlurUsesAccumulation(lighting);
    // When suppressed the images belong to motion blur for this frame, and the history is marked
    // invalid below so that the average restarts afterwards.
    dateResolveActive_ = !suppressed;
    // A frame that does not follow the previous rendered one (a headless
    // run renders only the frames it shows) starts the average afresh: the
    // frame rendered long before may show another light, and a still
    // camera's slow average would keep it in the picture.
    if (suppressed || !wasActive || !motion_.history) accumulationValid_ = false;
    if (dateResolveActive_ && !upscaling) {
      // Runs from 1 to 16, since the Halton sequence is 0 in both bases at index 0. For k = 2 the
      // values 1/4 and 2/3 give the offset (-0.25, 0.167) in pixels.
      const auto k = static_cast<std::uint32_t>(frameCounter % 16) + 1;
      const glm::vec2 point(Halton(k, 2) - 0.5f, Halton(k, 3) - 0.5f);
      // Clip space is two units wide, hence the factor 2: a quarter pixel at width 1920 is 0.5 /
      // 1920.
      dateJitter_ = 2.0f * point / glm::vec2(Positive(renderExtent_.width), Positive(renderExtent_.height));
      jittered[2][0] -= dateJitter_.x;
      jittered[2][1] -= dateJitter_.y;
    }
    const glm::mat4 dateViewProjection = projection * view;
    // Compared without jitter, which would otherwise make a resting camera look moved. The test is
    // for exact equality, so the smallest movement ends the still state.
    dateCameraStill_ = dateResolveActive_ && accumulationValid_ && dateViewProjection == dateViewProjection_;
    dateViewProjection_ = dateViewProjection;
  } else {
    // A frame without the resolve breaks the chain, and the next one that resolves must start from
    // nothing.
    accumulationValid_ = false;
  }

  ViewFrameValues frame;
  frame.nearPlane = camera.nearPlane;
  frame.exposure = renderingFrame_ ? frameExposure_ : output_ != nullptr ? output_->exposure : 1.0f;
  frame.ev = std::log2(std::max(1e-12f, frame.exposure));
  // Time follows the frame count and not the wall clock: frame 120 is 2.0 s however long it took.
  frame.time = static_cast<float>(frameCounter) / 60.0f;
  frame.renderWidth = Positive(renderExtent_.width);
  frame.renderHeight = Positive(renderExtent_.height);
  ViewJitterInputs jitterIn;
  jitterIn.upscaling = upscaling;
  jitterIn.upscalerJitter = upscalerJitter;
  jitterIn.shadowRotate = sw.shadowRotate;
  jitterIn.shaderScale = sw.jitterScale;
  jitterIn.textureDetail = options.graphics.texture_detail;
  jitterIn.upscalerMipBias = upscale_.mipBias;
  jitterIn.dateResolveActive = dateResolveActive_;
  jitterIn.dateJitter = dateJitter_;
  frame.jitter = ViewJitter(jitterIn);

  // Returns the index it tried, and the count grows only when WriteViewRecord accepted the record.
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
  // Taken from the matrix just written to the record, so the frustum includes the jitter the
  // geometry is drawn with.
  BuildFrustum(ReadViewMatrix(block, cameraView_.viewIndex, kViewRecordViewProjection), cameraView_.frustum);
  // Kept without jitter for occluder selection and motion, so neither shifts with the sampling
  // pattern.
  cameraViewProjection_ = projection * view;

  // The dominant light in view space replaces the up vector of the camera views.
  const glm::mat4 forwardView = ReadViewMatrix(block, cameraView_.viewIndex, kViewRecordForwardView);
  // A w of 0 makes the matrix treat the vector as a direction and ignore the camera's position;
  // the fourth component is carried over as it is.
  const glm::vec4 dominant(glm::vec3(forwardView * glm::vec4(glm::vec3(dominant_.output), 0.0f)), dominant_.output.w);
  WriteViewVec4(block, cameraView_.viewIndex, kViewRecordUp, dominant);
  if (DominantLightLogging()) {
    LogInfo("dominant light: view space ({:.4f} {:.4f} {:.4f} {:.4f})", dominant.x, dominant.y, dominant.z,
            dominant.w);
  }

  if ((upscaling || dateResolveActive_) && !sw.fixedDither) {
    static constexpr std::array<glm::vec2, 4> kSigns{{{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}};
    const glm::vec2 sign = kSigns[frameCounter % 4];
    // 39 is odd, so the offsets pass through all 64 values before repeating: 0, 39, 14, 53 and so
    // on. The sign pair changes in a cycle of four frames.
    WriteViewVec4(block, cameraView_.viewIndex, kViewRecordDither,
                  glm::vec4(static_cast<float>((frameCounter * 39) % 64), sign.x, sign.y, 1.0f));
  }

  // Motion view.
  motionView_ = appendView(jittered, frame);
  WriteViewVec4(block, motionView_, kViewRecordUp, dominant);
  // This record pairs two matrices: the earlier frame's in the view-projection field and the
  // current one in the inverse-forward field. With camera motion blur off both are the same, so
  // the camera adds no motion.
  WriteViewMatrix(block, motionView_, kViewRecordViewProjection,
                  options.graphics.camera_motion_blur ? previousViewProjection : cameraViewProjection_);
  WriteViewMatrix(block, motionView_, kViewRecordInverseForward, cameraViewProjection_);

  // Output view: the main one, or an unjittered third record when upscaling.
  outputView_ = cameraView_.viewIndex;
  if (upscaling) {
    ViewFrameValues unjittered = frame;
    // The output view draws after upscaling, where the jitter has been resolved; keeping it would
    // make the picture shake.
    unjittered.jitter = glm::vec4(0.0f);
    outputView_ = appendView(projection, unjittered);
    const float w = Positive(outputExtent_.width);
    const float h = Positive(outputExtent_.height);
    // Replaces the render size with the output size, followed by the reciprocals: 1920 and 1080
    // give 1/1920 and 1/1080 in z and w.
    WriteViewVec4(block, outputView_, kViewRecordExtent, glm::vec4(w, h, 1.0f / w, 1.0f / h));
    WriteViewVec4(block, outputView_, kViewRecordUp, dominant);
  }

  // The upscaler's moving objects need last frame's view-projection
  // whatever the camera blur setting: the motion view holds it only while
  // that setting is on, else they get a record of their own.
  upscaleMotionView_ = motionView_;
  if (upscaling && !options.graphics.camera_motion_blur) {
    upscaleMotionView_ = appendView(jittered, frame);
    WriteViewVec4(block, upscaleMotionView_, kViewRecordUp, dominant);
    WriteViewMatrix(block, upscaleMotionView_, kViewRecordViewProjection, previousViewProjection);
    WriteViewMatrix(block, upscaleMotionView_, kViewRecordInverseForward, cameraViewProjection_);
  }

  // Draw list and the mirror.
  drawList_.Build(items, historyValid, f100Save, GetDrawExclusions());
  if (targetDumpPending) {
    for (const GatheredDraw& d : drawList_.Draws()) {
      const float distance = glm::length(d.centre - camera.position);
      // Keeps draws whose bounding sphere reaches within 0.3 of the camera; a distance that is NaN
      // is skipped too.
      if (!(distance < d.radius + 0.3f) || d.mesh == nullptr || d.submesh == nullptr) continue;
      const auto submesh = d.submesh - d.mesh->submeshes.data();
      // Four masks are packed a byte apart for the log: a hide mask of 1 and an occluded mask of 2
      // print as 0x201.
      const std::uint32_t hidden = d.hideMask | (static_cast<std::uint32_t>(d.occludedMask) << 8) |
                                   (static_cast<std::uint32_t>(d.reserved) << 16) |
                                   (static_cast<std::uint32_t>(d.handy) << 24);
      LogInfo("near draw: {} submesh {} material {} pass {} kind {} hidden {:#x} centre ({:.2f} {:.2f} {:.2f}) radius "
              "{:.2f} distance {:.2f}",
              d.mesh->name, submesh, d.material, d.submesh->pass, d.submesh->kind, hidden, d.centre.x, d.centre.y,
              d.centre.z, d.radius, distance);
    }
  }
  HideMirrorSurfaces(drawList_.Draws(), lighting);
  MirrorFrameInputs mirrorIn;
  mirrorIn.lighting = &lighting;
  mirrorIn.cameraPosition = camera.position;
  mirrorIn.cameraFrustum = &cameraView_.frustum;
  mirrorIn.renderWidth = renderExtent_.width;
  mirrorIn.renderHeight = renderExtent_.height;
  mirrorIn.mirrorsToggle = renderOptions.toggles.mirrors != 0;
  mirrorIn.pathTracing = pathTracing;
  // Unlike the values in Switches, this variable is looked up afresh on each call.
  mirrorIn.temporal = upscaling && std::getenv("HV_MIRROR_TEMPORAL_OFF") == nullptr;
  mirrorTemporal_ = mirrorIn.temporal;
  // Copied into a member, so the probes stay available after the caller's lighting is gone.
  frameProbes_.assign(lighting.probes.begin(), lighting.probes.end());
  mirrorIn.upscalerPixelJitter = upscalerPixelJitter;
  // Read back from the record, so it must follow the dither write above.
  mirrorIn.mainDither = ReadViewVec4(block, cameraView_.viewIndex, kViewRecordDither);
  mirrorIn.frame = frame;
  mirrorIn.trace = sw.mirrorTrace;
  mirror_.Gather(mirrorIn, block, counts_.views);
  // Has an answer for this frame only after Gather has run.
  const bool mirrorCaptured = mirror_.CapturedThisFrame();

  // Occluder sets and draw occlusion.
  const ViewTestSettings& tests = GetViewTestSettings();
  const bool trace = tests.TraceThisFrame(frameCounter);
  // Emptied before the legacy test: a legacy frame selects no occluders and would otherwise go on
  // with those of an earlier frame.
  cameraOccluders_.volumes.clear();
  cameraOccluders_.outcomes.clear();
  mirrorOccluders_.volumes.clear();
  mirrorOccluders_.outcomes.clear();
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
    // Works with the camera's occluders alone; the mirror's are left to the light tests below.
    const std::uint32_t hidden = OccludeDraws(drawList_.Draws(), cameraOccluders_,
                                              drawOcclusionToggle && tests.drawOcclusion, sw.meshOcclusion);
    if (trace) {
      LogInfo("light cull: occluders hide {} of {} draws in the camera view", hidden, drawList_.Draws().size());
    }
  }

  // Culled lights and their records.
  const LightCullSettings& lightSettings = GetLightCullSettings();
  const LightGridSettings& grid = GetLightGridSettings();
  // Both contexts hold pointers to locals and members, so they are good for the length of this
  // call and must not be stored.
  const ViewTestContext cameraCtx{&cameraView_, &cameraOccluders_, "camera", &grid, cameraViewProjection_, &lighting};
  const ViewTestContext mirrorCtx{&mirror_.Setup(), &mirrorOccluders_, "mirror", &grid, mirror_.ViewProjection(),
                                  &lighting};
  const bool detailed = trace || lightSettings.changes;
  LightCullInputs lightIn;
  lightIn.lighting = &lighting;
  lightIn.cameraPosition = camera.position;
  lightIn.cameraForward = camera.Forward();
  // Taken from the projection without jitter, though the jitter touches column 2 and would not
  // change this element.
  lightIn.projectionScale = projection[0][0];
  lightIn.exposure = frame.exposure;
  lightIn.frameCounter = frameCounter;
  lightIn.trace = trace;
  lightIn.rtReflections = rtReflections;
  lightIn.mirrorCaptured = mirrorCaptured;
  lightIn.pathTracing = pathTracing;
  // One pointer in the capture keeps the function object off the heap.
  struct ViewTestState {
    const ViewTestSettings* tests;
    bool detailed;
    const SceneLighting* lighting;
    const Frustum* frustum;
    glm::vec3 eye;
    bool mirrorCaptured;
    const ViewTestContext* camera;
    const ViewTestContext* mirror;
  };
  const ViewTestState testState{&tests,          detailed,   &lighting, &cameraView_.frustum,
                                camera.position, mirrorCaptured, &cameraCtx, &mirrorCtx};
  const ViewTestState* state = &testState;
  // View 0 is the camera and any other number the mirror. In legacy mode a mirror query returns at
  // once and leaves the reason text as it came in.
  lightIn.viewTest = [state](int which, const SceneLight& light, const LightBounds& box, std::string& reason) {
    if (state->tests->legacy) {
      if (which == 0) {
        LegacyLightTest(box, state->detailed, *state->lighting, *state->frustum, state->eye, state->mirrorCaptured,
                        reason);
      }
      return;
    }
    LightViewTest(box, state->detailed, light, which == 0 ? *state->camera : *state->mirror, reason);
  };
  CullLights(lightIn, lightSettings, block, culledLights_);
  // SelectShadows may raise this count again when it appends records for the mirror.
  counts_.lightRecords = static_cast<std::uint32_t>(culledLights_.lights.size());

  // Probes.
  BuildProbeRecords(lighting, block, probeList_);
  counts_.probes = static_cast<std::uint32_t>(probeList_.size());
  probeVolumes_.clear();
  // Entry i belongs to probeList_[i], which is itself an index into lighting.probes.
  for (const std::uint32_t p : probeList_) probeVolumes_.push_back({lighting.probes[p].box, lighting.probes[p].weight});
  if (GetProbeAt().set) TraceProbeAt(lighting, probeList_, GetProbeAt());

  // Needs the culled lights and their written records. It can add light records, so the statistics
  // are taken after it.
  SelectShadows(lighting, camera);
  WriteFullTierLightFlags();

  if (lightSettings.changes) {
    lightStates_.resize(culledLights_.lights.size());
    for (std::size_t i = 0; i < culledLights_.lights.size(); ++i) {
      float diffuse = 0.0f;
      // Skips one float in the scales vector to reach the second. The check on the next line
      // leaves 0 when the record would end beyond the block.
      const std::size_t at = kLightRecordsOffset + i * kLightRecordBytes + kLightRecordScales + 4;
      if (at + sizeof diffuse <= block.size()) std::memcpy(&diffuse, block.data() + at, sizeof diffuse);
      // The list of lights may have grown by mirror copies that have no entry in shadowViewBytes_;
      // those count as unshadowed here.
      const int shadow = i < shadowViewBytes_.size() ? shadowViewBytes_[i] & 1 : 0;
      lightStates_[i] = {culledLights_.lights[i]->name, {shadow, diffuse}};
    }
    lightChanges_.Trace(lightStates_, frameCounter, camera.position, shadowReasons_, culledLights_.reasons);
  }

  stats_.draws = static_cast<std::uint32_t>(drawList_.Draws().size());
  stats_.lights = counts_.lightRecords;
  stats_.probes = counts_.probes;
  stats_.shadowViews = static_cast<std::uint32_t>(shadowViews_.size());
}

// Chooses which culled lights cast shadows, for the camera first and then for a captured mirror,
// and either writes a ray tracing word into their records or places them in the atlas. The four
// index tables it fills share the numbering of culledLights_, so the list must not be reordered
// afterwards.
void SceneRenderer::SelectShadows(const SceneLighting& lighting, const Camera& camera) {
  std::span<std::uint8_t> block(frameConstants_);
  const std::size_t culled = culledLights_.lights.size();
  shadowViews_.clear();
  shadowReasons_.clear();
  // Starts from the culled lights alone; the mirror copies are counted on top one by one.
  counts_.lightRecords = static_cast<std::uint32_t>(culled);
  shadowViewBytes_.assign(culled, 0);
  mirrorRecordIndex_.assign(culled, -1);
  selectedShadows_.clear();
  cameraCandidates_.clear();
  // The lists are already cleared, so with shadows switched off later code sees no shadowed light
  // instead of the previous frame's.
  if (renderOptions.toggles.shadows == 0) return;

  const ViewTestSettings& tests = GetViewTestSettings();
  const ShadowSettings& settings = GetShadowSettings();
  const ShadowLimits limits = CameraShadowLimits(lighting.moreShadows != 0, tests.legacy);
  const std::uint32_t normal = limits.normal;
  const std::uint32_t total = limits.total;

  // The shadowed names of the previous frame give the legacy bonus.
  std::swap(previousShadowed_, shadowedNames_);
  // The swapped list can be longer than the names in use, since entries are kept for their string
  // memory. Cutting it to the old count removes leftovers: with 12 strings and a count of 8, the
  // last 4 go.
  previousShadowed_.resize(shadowedCount_);
  shadowedCount_ = 0;

  // Reasons are only read by the light-change trace; keeping them costs a
  // map insertion per light and frame.
  const bool keepReasons = GetLightCullSettings().changes;
  const LightGridSettings& grid = GetLightGridSettings();
  ShadowCasterInputs in;
  in.lights = &culledLights_;
  in.frameConstants = block;
  in.lighting = &lighting;
  in.view = &cameraView_;
  in.occluders = &cameraOccluders_;
  in.grid = &grid;
  in.viewProjection = cameraViewProjection_;
  in.legacy = tests.legacy;
  in.previousShadowed = &previousShadowed_;
  in.reasons = keepReasons ? &shadowReasons_ : nullptr;
  // The ranked candidates, chosen or not, are kept for the log and the periodic trace below.
  in.sortedOut = &cameraCandidates_;
  SelectShadowCasters(in, normal, total, selectedShadows_);

  // Logs when the limit changes and not each frame.
  if (normal != loggedShadowLimit_) {
    loggedShadowLimit_ = normal;
    LogInfo("shadow selection: main view limits {} and {} ({} of {} candidates shadowed)", normal, total,
            selectedShadows_.size(), cameraCandidates_.size());
  }
  for (const ShadowCandidate& c : selectedShadows_) {
    // Bit 0 means shadowed in the camera view; it is taken back at the end if the atlas has no
    // room.
    shadowViewBytes_[c.light] |= 1;
    if (shadowedCount_ < shadowedNames_.size()) {
      // Assigning into an existing string reuses its memory, so a steady scene need not allocate
      // here.
      shadowedNames_[shadowedCount_].assign(culledLights_.lights[c.light]->name);
    } else {
      shadowedNames_.push_back(culledLights_.lights[c.light]->name);
    }
    ++shadowedCount_;
  }

  // Lights shadowed in the mirror view get a copy of their record for it.
  if (mirror_.CapturedThisFrame()) {
    // The inputs are reused with the mirror's view, occluders and matrix; the legacy setting and
    // the previous names stay as set for the camera.
    in.view = &mirror_.Setup();
    in.occluders = &mirrorOccluders_;
    in.viewProjection = mirror_.ViewProjection();
    in.reasons = nullptr;
    // Left null so that the camera's candidate list is not overwritten before the trace reads it.
    in.sortedOut = nullptr;
    SelectShadowCasters(in, kMirrorShadowLimits.normal, kMirrorShadowLimits.total, mirrorShadows_);
    // Taken by value because its light index is changed below, while mirrorShadows_ keeps the
    // original one.
    for (ShadowCandidate m : mirrorShadows_) {
      // When the record table is full the remaining mirror casters get no copy, and their
      // mirrorRecordIndex_ stays -1.
      if (counts_.lightRecords > kMaxLightRecords - 1) break;
      // The copy takes the next free record: with 40 culled lights the first one is record 40. A
      // separate record lets one light have different shadow data in the two views.
      const std::uint32_t c = counts_.lightRecords++;
      const std::size_t from = kLightRecordsOffset + static_cast<std::size_t>(m.light) * kLightRecordBytes;
      const std::size_t to = kLightRecordsOffset + static_cast<std::size_t>(c) * kLightRecordBytes;
      if (to + kLightRecordBytes <= block.size()) std::memmove(block.data() + to, block.data() + from, kLightRecordBytes);
      mirrorRecordIndex_[m.light] = static_cast<std::int32_t>(c);
      // Lights and bounds grow together with the record count, so index c means the same light in
      // the lists and in the block.
      culledLights_.lights.push_back(culledLights_.lights[m.light]);
      culledLights_.bounds.push_back(culledLights_.bounds[m.light]);
      m.light = c;
      selectedShadows_.push_back(m);
    }
  }

  // A period of 60 traces each sixtieth selection; at 0 the counter does not move.
  if (settings.tracePeriod != 0 && ++shadowSelections_ % settings.tracePeriod == 0) {
    LogInfo("shadow selection: eye ({:.3f} {:.3f} {:.3f}) RT {}", camera.position.x, camera.position.y,
            camera.position.z, rtShadows);
    for (const ShadowCandidate& c : cameraCandidates_) {
      float strength = 0.0f;
      const std::size_t at = kLightRecordsOffset + static_cast<std::size_t>(c.light) * kLightRecordBytes +
                             kLightRecordScales + 8;
      if (at + sizeof strength <= block.size()) std::memcpy(&strength, block.data() + at, sizeof strength);
      // Compares record indices, so a light chosen just for the mirror reads as not selected: its
      // copy has a number of its own.
      const bool chosen = std::any_of(selectedShadows_.begin(), selectedShadows_.end(),
                                      [&](const ShadowCandidate& s) { return s.light == c.light; });
      LogInfo("shadow selection: {} priority {} score {:.5f} strength {:.3f} selected {}",
              culledLights_.lights[c.light]->name, c.priority, c.score, strength, chosen);
    }
  }

  if (rtShadows) {
    for (const ShadowCandidate& c : selectedShadows_) {
      // Lights with the mirror tag get the fixed mask 32, the others the mask their selection gave
      // them.
      const std::uint8_t mask = culledLights_.lights[c.light]->tag == kMirrorLightTag ? 32 : c.viewMask;
      const std::int32_t word = RayTracedShadowWord(static_cast<std::uint32_t>(renderOptions.rtCull), mask, softShadows, softShadowLevel);
      const std::size_t at = kLightRecordsOffset + static_cast<std::size_t>(c.light) * kLightRecordBytes +
                             kLightRecordInfo;
      if (at + sizeof word <= block.size()) std::memcpy(block.data() + at, &word, sizeof word);
    }
    // Ray traced shadows need no atlas, so shadowViews_ stays empty and no selected light is taken
    // out again.
    return;
  }

  ShadowAtlasInputs atlas;
  atlas.frameConstants = block;
  atlas.lights = &culledLights_;
  // Before the atlas image exists its width is taken as four tiles: tiles of 1024 give 4096.
  atlas.atlasSize = shadowAtlas_.width != 0 ? shadowAtlas_.width : 4 * atlasTileSize;
  atlas.legacy = settings.legacy;
  // New shadow views are numbered from counts_.views on, behind the camera and mirror records. The
  // selection is changed in place, and what it still holds afterwards is what was placed.
  PlaceShadowViews(atlas, selectedShadows_, counts_.views, shadowViews_);

  // A caster the atlas had no room for is lit unshadowed, in the camera view
  // and through its mirror copy alike.
  const auto placed = [&](std::size_t record) {
    return std::any_of(selectedShadows_.begin(), selectedShadows_.end(),
                       [&](const ShadowCandidate& s) { return s.light == record; });
  };
  // Runs over the original lights only; a mirror copy is reached through mirrorRecordIndex_ of its
  // source. The two tests are separate because a light can lose its place in one view and keep it
  // in the other.
  for (std::size_t i = 0; i < culled; ++i) {
    if ((shadowViewBytes_[i] & 1) != 0 && !placed(i)) shadowViewBytes_[i] &= ~1;
    if (mirrorRecordIndex_[i] >= 0 && !placed(static_cast<std::size_t>(mirrorRecordIndex_[i]))) {
      mirrorRecordIndex_[i] = -1;
    }
  }
}

}  // namespace hv

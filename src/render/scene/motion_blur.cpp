/*
 * Turns camera movement and the shutter into blur parameters, then records the passes that smear
 * the post image along its motion. TrackCamera first settles the previous camera, the frame times
 * and the matrix for camera motion; PlanMotionBlur derives mode, scale and limit from those;
 * RecordMotionBlur or RecordMotionBlurEnhanced then draws. Both recorders share
 * RecordMotionVectors for velocity, tile maxima and bake, and so depend on tracking having run for
 * the frame. `current` names the post target holding the image, and it flips when the result lands
 * in the other one.
 */
#include "render/scene/motion_blur.h"

#include <algorithm>
#include <cmath>

#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "gpu/command_list.h"
#include "render/output/renderer.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"

namespace hv {

bool IsCameraCut(const Camera& current, const Camera& previous) {
  const float distance = glm::length(current.position - previous.position);
  const float cosine = glm::dot(glm::normalize(current.Forward()), glm::normalize(previous.Forward()));
  // Written as negated comparisons so that a NaN distance or angle counts as a cut. The cosine
  // limit is a turn of 45 degrees.
  return !(distance <= 3.0f) || !(cosine >= 0.7071f);
}

const char* MotionBlurModeName(MotionBlurMode mode) {
  switch (mode) {
    case MotionBlurMode::Street: return "street";
    case MotionBlurMode::Hdr: return "hdr";
    case MotionBlurMode::Original: break;
  }
  return "original";
}

// Works on its inputs alone. The early returns leave `run` as a default plan has it, and callers
// look at `run` before anything else.
MotionBlurPlan PlanMotionBlur(const MotionBlurInputs& in) {
  MotionBlurPlan plan;
  // The negated form also turns away a NaN shutter.
  if (!(in.shutter >= 0.001f)) return plan;
  // Street wins over Hdr, and sdrSwitch sends an Hdr chain back to Original.
  plan.mode = in.street                          ? MotionBlurMode::Street
              : in.hdrPostChain && !in.sdrSwitch ? MotionBlurMode::Hdr
                                                 : MotionBlurMode::Original;
  const bool street = plan.mode == MotionBlurMode::Street;
  const float f = street ? static_cast<float>(in.smoothedSeconds) : in.consoleSeconds;
  // The period counted in steps of 33.37 ms, so 16.68 ms gives 0.5.
  const float g = f / 0.03336666666666667f;
  plan.period = f;
  float a = 0.0f;
  if (in.shutter60 && plan.mode != MotionBlurMode::Hdr) {
    a = in.shutter * 60.0f / (street ? 1.0f : std::max(0.001f, g));
  } else {
    // The share of the period the shutter is open: a shutter of 0.01 over 0.02 s gives 0.5, and at
    // full strength a scale of 0.25. A zero period makes this infinite, which the isfinite test at
    // the end catches.
    a = in.shutter / f;
  }
  const float strength = static_cast<float>(std::clamp(in.strengthPercent, 0, 100)) * 0.01f;
  if (strength <= 0.001f) return plan;
  plan.scale = a * 0.5f * strength;
  if (street) {
    // Grows with frame time up to 1: at 1/60 s and full strength it is 0.5, at half strength 0.25.
    // From 1/30 s on, only the strength lowers it.
    plan.limit = std::min(30.0f * static_cast<float>(in.smoothedSeconds), 1.0f) * strength;
    plan.objects = 1.0f;
  } else {
    plan.limit = std::min(g, 1.0f) * strength;
    // Stretches object movement from one rendered frame to the console period: 33.3 ms over 11.1
    // ms gives 3. It never shrinks movement.
    plan.objects = std::max(in.consoleSeconds / std::max(0.0001f, in.frameSeconds), 1.0f);
  }
  plan.run = std::isfinite(plan.scale);
  return plan;
}

// Calls 0, 120, 240 and so on.
bool MotionBlurTraceDue(std::uint64_t call) { return call % 120 == 0; }

// Clip z is the near plane and w the distance along the view, so depth is 1 at the near plane and
// falls towards 0 with no far plane. The negative y scale flips the image vertically. A 90 degree
// field of view gives f = 1.
glm::mat4 MotionViewProjection(const Camera& camera, float aspect) {
  const float f = 1.0f / std::tan(camera.fieldOfView * 0.5f);
  glm::mat4 p(0.0f);
  p[0][0] = f / aspect;
  p[1][1] = -f;
  p[2][3] = -1.0f;
  p[3][2] = camera.nearPlane;
  return p * camera.ViewMatrix();
}

// The previous camera comes either from a reference handed over by SetMotionCamera, which brings
// its own time step and continuity, or from the last call. A pending reference serves one call
// only.
void TrackCamera(MotionTracking& m, const Camera& c, float t, bool enhanced, bool street, float aspect) {
  const bool pending = m.pending;
  Camera p = c;
  if (pending) {
    p = m.reference;
    t = m.tickSeconds;
    m.history = m.continuity;
  } else {
    // Must be read before lastValid is set below, so the first frame reports no history and
    // compares the camera with itself.
    m.history = m.lastValid;
    if (m.lastValid) p = m.last;
  }
  m.pending = false;
  m.last = c;
  m.lastValid = true;
  m.cut = false;
  m.upscalerHistoryReset = false;

  // On a cut the camera is compared with itself, which gives zero camera motion. Only enhanced
  // drops the history here; otherwise `history` can stay true while `cut` is set.
  if (IsCameraCut(c, p)) {
    p = c;
    m.upscalerHistoryReset = true;
    if (enhanced) m.history = false;
    m.cut = true;
  }
  if (!m.history) {
    // Matters for a pending reference without continuity: enhanced ignores that reference, the
    // other path still uses it.
    if (enhanced) p = c;
    m.upscalerHistoryReset = true;
  }
  m.previousViewProjection = MotionViewProjection(p, aspect);

  // NaN is tested first because clamp would pass it through.
  const float s = std::isnan(t) ? 0.0001f : std::clamp(t, 0.0001f, 1.0f);
  m.frameSeconds = s;
  if (pending || enhanced) {
    m.smoothedSeconds = s;
  } else {
    // A running average with a weight of about 1/60: from 16 ms, a single 76 ms frame moves it
    // only to 17 ms. Pending and enhanced frames take the step directly.
    m.smoothedSeconds = m.smoothedSeconds * 0.9833333333333333 + static_cast<double>(s) * 0.016666668;
  }

  if (!pending && street) {
    constexpr float kTwoPi = 6.283185307179586f;
    CameraVelocity rates;
    // After a cut the rates stay at their defaults, so the jump does not enter the filtered
    // velocity.
    if (!m.cut) {
      // The remainder takes the short way round: from 3.1 to -3.1 is a turn of +0.083, not -6.2.
      // Pitch is not wrapped.
      rates.yaw = std::remainder(c.yaw - p.yaw, kTwoPi) / s;
      rates.pitch = (c.pitch - p.pitch) / s;
      rates.roll = std::remainder(c.roll - p.roll, kTwoPi) / s;
      rates.position = (c.position - p.position) / s;
    }
    CameraVelocity& v = m.velocity;
    if (m.history && v.valid) {
      // The weight follows the step length, so the easing takes the same time at different frame
      // rates: at 1/60 s it is 0.39, at 1/30 s 0.63.
      const float w = 1.0f - std::exp(-30.0f * s);
      v.yaw += (rates.yaw - v.yaw) * w;
      v.pitch += (rates.pitch - v.pitch) * w;
      v.roll += (rates.roll - v.roll) * w;
      v.position += (rates.position - v.position) * w;
      v.extra += (0.0f - v.extra) * w;
    } else {
      // Without history or an earlier velocity there is nothing to ease from, so the measured
      // rates are taken whole.
      v = rates;
      v.extra = 0.0f;
    }
    v.valid = true;
    const float back = static_cast<float>(m.smoothedSeconds);
    Camera moved = c;
    // Builds an artificial previous camera: the current one moved back along the filtered velocity
    // for the smoothed frame time. Velocity shaders then see steady motion instead of the raw
    // frame-to-frame difference.
    moved.position = c.position - v.position * back;
    moved.yaw = c.yaw - v.yaw * back;
    moved.pitch = c.pitch - v.pitch * back;
    moved.roll = c.roll - v.roll * back;
    m.cameraMotion = MotionViewProjection(moved, aspect);
  } else {
    m.cameraMotion = m.previousViewProjection;
    // Makes the next street frame start its filter afresh instead of easing from an old velocity.
    m.velocity.valid = false;
  }
}

namespace {

// The post constant block: four integer words, p0..p2 and a matrix.
struct MotionBlock {
  // In the passes below: one or two source slots (0 when unused), a variant number for the shader,
  // and the output view index.
  std::array<std::int32_t, 4> words{};
  // p0 is p[0] to p[3], p1 is p[4] to p[7] and p2 is p[8] to p[11].
  std::array<float, 12> p{};
  glm::mat4 matrix{1.0f};

  // Words at byte 0, p at 16, the matrix at 64: 128 bytes in all, so kScenePushBytes must not be
  // smaller.
  std::array<std::uint8_t, kScenePushBytes> Bytes() const {
    std::array<std::uint8_t, kScenePushBytes> out{};
    std::memcpy(out.data(), words.data(), 16);
    std::memcpy(out.data() + 16, p.data(), 48);
    std::memcpy(out.data() + 64, &matrix, 64);
    return out;
  }
};

}  // namespace

bool MotionBlurTraceSwitch() {
  // Read on the first call; later changes to the environment have no effect.
  static const bool set = std::getenv("HV_TRACE_MOTION_BLUR") != nullptr;
  return set;
}

// Has to come before the frame's TrackCameraMotion, which consumes it. A second call before that
// replaces the first.
void SceneRenderer::SetMotionCamera(const Camera& reference, float tickSeconds, bool continuity) {
  motion_.reference = reference;
  motion_.tickSeconds = tickSeconds;
  motion_.continuity = continuity;
  motion_.pending = true;
}

void SceneRenderer::TrackCameraMotion(const Camera& camera, float frameSeconds) {
  const gpu::Extent2D out = output_ != nullptr ? output_->outputExtent() : outputExtent_;
  // Zero sizes are caught twice: height 0 divides by 1, and width 0 would give aspect 0, which is
  // replaced by 1 because the projection divides by it.
  const float aspect = static_cast<float>(out.width) / static_cast<float>(out.height != 0 ? out.height : 1);
  TrackCamera(motion_, camera, frameSeconds, enhanced_, motionStreet_, aspect != 0.0f ? aspect : 1.0f);
  previousViewProjection = motion_.previousViewProjection;
  historyValid = motion_.history;
}

// One check for all variants: a single missing target or pipeline turns every mode off, even one
// that would not use it.
bool SceneRenderer::MotionBlurTargetsMade() const {
  for (TargetId id : {TargetId::MotionA, TargetId::Velocity, TargetId::MotionTile0, TargetId::MotionTile1,
                      TargetId::MotionTile2, TargetId::MotionTile3, TargetId::MotionTile4, TargetId::MotionTileMax,
                      TargetId::MotionB, TargetId::MotionC, TargetId::MotionD, TargetId::MotionE, TargetId::AccumA,
                      TargetId::AccumB, TargetId::PostA, TargetId::PostB, TargetId::Depth}) {
    if (targets_[static_cast<std::size_t>(id)].Empty()) return false;
  }
  for (Pipeline p : {kMbVelocity, kMbTiles, kMbBake, kMotionBlur, kMbComposite, kMbCompositeBlended}) {
    if (pipelines_[p] == 0) return false;
  }
  return true;
}

// The velocity, tile, neighbourhood and bake passes both variants share;
// the bake goes into `bake`.
void SceneRenderer::RecordMotionVectors(gpu::CommandList& cmd, const std::array<float, 4>& velocityP0,
                                        const std::array<float, 4>& velocityP1, float scale, gpu::RenderTarget& bake) {
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  const auto slot = [](TargetId id) { return TargetInfo(id).slot; };
  const std::int32_t view = static_cast<std::int32_t>(outputView_);
  const auto draw = [&](gpu::RenderTarget& target, Pipeline p, const MotionBlock& block) {
    const auto bytes = block.Bytes();
    DrawToTarget(cmd, target, pipelines_[p], bytes.data());
  };
  gpu::ImageTransition depthRead{&image(TargetId::Depth), kImageLayoutDepthReadOnly};
  gpu::ImageTransition velocityRead{&image(TargetId::Velocity), kImageLayoutShaderRead};
  cmd.TransitionImages(std::span(&depthRead, 1));
  cmd.TransitionImages(std::span(&velocityRead, 1));

  MotionBlock velocity;
  velocity.words = {slot(TargetId::Velocity), 0, 0, view};
  std::copy(velocityP0.begin(), velocityP0.end(), velocity.p.begin());
  std::copy(velocityP1.begin(), velocityP1.end(), velocity.p.begin() + 4);
  velocity.matrix = motion_.cameraMotion;
  draw(image(TargetId::MotionA), kMbVelocity, velocity);

  static constexpr std::array<std::pair<TargetId, TargetId>, 5> kLevels{{{TargetId::MotionA, TargetId::MotionTile0},
                                                                         {TargetId::MotionTile0, TargetId::MotionTile1},
                                                                         {TargetId::MotionTile1, TargetId::MotionTile2},
                                                                         {TargetId::MotionTile2, TargetId::MotionTile3},
                                                                         {TargetId::MotionTile3, TargetId::MotionTile4}}};
  MotionBlock tile;
  // Each level reads the one written just before, so the order is fixed. The texel size passed is
  // that of the target, not the source.
  for (const auto& [from, into] : kLevels) {
    gpu::RenderTarget& target = image(into);
    tile.words = {slot(from), 0, 0, view};
    tile.p = {};
    tile.p[0] = 1.0f / static_cast<float>(std::max(1u, target.width));
    tile.p[1] = 1.0f / static_cast<float>(std::max(1u, target.height));
    draw(target, kMbTiles, tile);
  }
  // Variant 1 of the tile shader. tile.p still holds the texel size of MotionTile4 from the last
  // loop step, and MotionTile4 is now the source.
  tile.words = {slot(TargetId::MotionTile4), 0, 1, view};
  draw(image(TargetId::MotionTileMax), kMbTiles, tile);

  MotionBlock baked;
  baked.words = {slot(TargetId::MotionA), slot(TargetId::MotionTileMax), 0, view};
  baked.p[0] = 0.5f;
  baked.p[1] = 0.5f;
  baked.p[2] = 1.0f;
  baked.p[3] = scale;
  draw(bake, kMbBake, baked);
}

// Both the accumulation query and the recording plan through here, so they agree as long as
// motion_ and the options do not change in between.
MotionBlurPlan SceneRenderer::PlanFrameMotionBlur(const SceneLighting& lighting) const {
  if (!(lighting.shutter >= 0.001f) || output_ == nullptr || !MotionBlurTargetsMade()) return MotionBlurPlan{};
  MotionBlurInputs in;
  in.shutter = lighting.shutter;
  in.street = lighting.streetMode != 0;
  in.shutter60 = lighting.shutter60 != 0;
  in.hdrPostChain = hdrPostChain_;
  in.sdrSwitch = motion_.sdrSwitch;
  in.strengthPercent = options.graphics.motion_blur_strength;
  in.smoothedSeconds = motion_.smoothedSeconds;
  in.frameSeconds = motion_.frameSeconds;
  in.consoleSeconds = motion_.consoleSeconds;
  return PlanMotionBlur(in);
}

// Street and Hdr are the modes that go through AccumA and AccumB; Original works in the Motion
// targets.
bool SceneRenderer::MotionBlurUsesAccumulation(const SceneLighting& lighting) const {
  if (enhanced_ || renderOptions.toggles.motionblur == 0 || lighting.valid != 1 || lighting.motionBlur == 0) {
    return false;
  }
  const MotionBlurPlan plan = PlanFrameMotionBlur(lighting);
  return plan.run && plan.mode != MotionBlurMode::Original;
}

// False means nothing was recorded. `current` changes only in Hdr mode, so the caller must read it
// again afterwards.
bool SceneRenderer::RecordMotionBlur(gpu::CommandList& cmd, const SceneLighting& lighting, int& current) {
  const MotionBlurPlan plan = PlanFrameMotionBlur(lighting);
  if (!plan.run) return false;
  if (motion_.trace && MotionBlurTraceDue(motion_.traceCalls++)) {
    LogInfo("motion blur: {} passes, frame {:.2f} ms, movement over {:.2f} ms, scale {:.3f}, limit {:.3f} of 128 px, "
            "objects x{:.2f}",
            MotionBlurModeName(plan.mode), motion_.frameSeconds * 1000.0f, plan.period * 1000.0f, plan.scale,
            plan.limit, plan.objects);
  }

  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  const auto slot = [](TargetId id) { return TargetInfo(id).slot; };
  const std::int32_t view = static_cast<std::int32_t>(outputView_);
  gpu::RenderTarget* posts[2] = {&image(TargetId::PostA), &image(TargetId::PostB)};
  const std::int32_t cur = slot(current == 0 ? TargetId::PostA : TargetId::PostB);
  const auto draw = [&](gpu::RenderTarget& target, Pipeline p, const MotionBlock& block) {
    const auto bytes = block.Bytes();
    // The gather pipeline is chosen by words[0], so the source slot has to be in the block before
    // the draw.
    DrawToTarget(cmd, target, p == kMotionBlur ? MotionGather(block.words[0]) : pipelines_[p], bytes.data());
  };
  const bool hdrMode = plan.mode == MotionBlurMode::Hdr;
  // Here 1 leaves the camera's motion out, the reverse of the enhanced path.
  const float cameraOff = options.graphics.camera_motion_blur ? 0.0f : 1.0f;
  RecordMotionVectors(cmd, {15.0f, 8.4375f, plan.limit, cameraOff},
                      {hdrMode && motion_.cut ? 1.0f : 0.0f, plan.objects, 0.0f, 0.0f}, plan.scale,
                      image(plan.mode == MotionBlurMode::Original ? TargetId::MotionC : TargetId::MotionB));

  MotionBlock gather;
  gather.p[0] = 0.5f;
  gather.p[1] = 0.5f;
  gather.p[2] = 1.0f;
  gather.p[3] = plan.scale;
  MotionBlock second = gather;
  // The second gather runs over the first one's result with p0.z at 1/6 instead of 1.
  second.p[2] = 1.0f / 6.0f;
  MotionBlock composite;
  composite.p[2] = 1.0f;
  composite.p[3] = 1.0f;
  gpu::ImageTransition postRead{posts[current], kImageLayoutShaderRead};
  cmd.TransitionImages(std::span(&postRead, 1));
  // Post image to MotionD, then MotionE, then blended back over the same post target, so `current`
  // stays.
  if (plan.mode == MotionBlurMode::Original) {
    gather.words = {cur, slot(TargetId::MotionC), 0, view};
    draw(image(TargetId::MotionD), kMotionBlur, gather);
    second.words = {slot(TargetId::MotionD), slot(TargetId::MotionC), 0, view};
    draw(image(TargetId::MotionE), kMotionBlur, second);
    composite.words = {slot(TargetId::MotionE), 0, 0, view};
    draw(*posts[current], kMbCompositeBlended, composite);
    return true;
  }

  float brightness = 1.0f;
  // An enhanced HDR output or brightnessOff keeps brightness at 1, which makes c 2.2. Otherwise a
  // positive override goes before the normal setting; a brightness of 2 gives 1.1.
  if (!(enhanced_ && output_->hdrMode != 0) && output_->brightnessOff == 0) {
    const float chosen = output_->brightnessOverride > 0.0f ? output_->brightnessOverride
                                                                   : output_->brightness;
    brightness = std::clamp(chosen, 0.1f, 4.0f);
  }
  const float c = 2.2f / brightness;
  MotionBlock resolve = composite;
  resolve.words = {cur, 0, 0, view};
  // The same c goes with the resolve as p1.y and with the closing composite as p1.z in Hdr or p1.x
  // in Street.
  resolve.p[5] = c;
  draw(image(TargetId::AccumB), kMbComposite, resolve);
  gather.words = {slot(TargetId::AccumB), slot(TargetId::MotionB), hdrMode ? 2 : 1, view};
  draw(image(TargetId::AccumA), kMotionBlur, gather);
  if (hdrMode) {
    MotionBlock into = composite;
    into.words = {slot(TargetId::AccumA), cur, 0, view};
    into.p[6] = c;
    // This composite also reads the current post image, so it must write to the other target, and
    // `current` follows.
    draw(*posts[1 - current], kMbComposite, into);
    current = 1 - current;
    return true;
  }
  second.words = {slot(TargetId::AccumA), slot(TargetId::MotionB), 1, view};
  // Overwrites the resolved image in AccumB, which the first gather has already consumed.
  draw(image(TargetId::AccumB), kMotionBlur, second);
  MotionBlock over = composite;
  over.words = {slot(TargetId::AccumB), 0, 0, view};
  over.p[4] = c;
  draw(*posts[current], kMbCompositeBlended, over);
  return true;
}

// False only for a shutter that is below 0.001 or NaN. With no output or with targets missing it
// returns true, records nothing and leaves `current` alone.
bool SceneRenderer::RecordMotionBlurEnhanced(gpu::CommandList& cmd, const SceneLighting& lighting, int& current) {
  if (!(lighting.shutter >= 0.001f)) return false;
  if (output_ == nullptr || !MotionBlurTargetsMade()) return true;
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  const auto slot = [](TargetId id) { return TargetInfo(id).slot; };
  const std::int32_t view = static_cast<std::int32_t>(outputView_);
  gpu::RenderTarget* posts[2] = {&image(TargetId::PostA), &image(TargetId::PostB)};
  const std::int32_t cur = slot(current == 0 ? TargetId::PostA : TargetId::PostB);
  const auto draw = [&](gpu::RenderTarget& target, Pipeline p, const MotionBlock& block) {
    const auto bytes = block.Bytes();
    DrawToTarget(cmd, target, p == kMotionBlur ? MotionGather(block.words[0]) : pipelines_[p], bytes.data());
  };
  const float s = static_cast<float>(motion_.smoothedSeconds);
  float scale = 0.5f * lighting.shutter / std::clamp(s, 0.0001f, 1.0f);
  // An infinite shutter or an unusable frame time gives scale 0; the passes still run and
  // `current` still flips. A shutter of 1/120 s at 1/60 s gives 0.25.
  if (std::isinf(lighting.shutter) || !(s > 0.0f) || !std::isfinite(s)) scale = 0.0f;
  const float limit = std::isfinite(s) ? std::min(30.0f * s, 1.0f) : 1.0f;
  // Here p0.w = 1 takes the camera's motion in; the objects' factor p1.y
  // left at 0 is what tells the velocity shader so.
  RecordMotionVectors(cmd, {15.0f, 8.4375f, limit, options.graphics.camera_motion_blur ? 1.0f : 0.0f}, {}, scale,
                      image(TargetId::MotionC));

  gpu::ImageTransition postRead{posts[current], kImageLayoutShaderRead};
  cmd.TransitionImages(std::span(&postRead, 1));
  MotionBlock resolve;
  resolve.words = {cur, 0, 0, view};
  resolve.p = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  draw(image(TargetId::MotionE), kMbComposite, resolve);
  MotionBlock gather;
  gather.words = {slot(TargetId::MotionE), slot(TargetId::MotionC), 1, view};
  gather.p = {0.5f, 0.5f, 1.0f, scale};
  draw(image(TargetId::MotionD), kMotionBlur, gather);
  // MotionE is source first and target second, which works because the first gather has moved the
  // image to MotionD. The scale in p[3] carries over.
  gather.words = {slot(TargetId::MotionD), slot(TargetId::MotionC), 1, view};
  gather.p[2] = 1.0f / 6.0f;
  draw(image(TargetId::MotionE), kMotionBlur, gather);
  MotionBlock composite;
  composite.words = {slot(TargetId::MotionE), cur, 0, view};
  composite.p = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 2.0f, 0.0f};
  // Reads the blurred image and the current post target together, hence the write to the other
  // one.
  draw(*posts[1 - current], kMbComposite, composite);
  current = 1 - current;
  return true;
}

// Gives each source slot its own pipeline, with the slot baked in as specialization constant 0,
// made on first use and then found in motionGathers_. Slot 0 or below, or no device, gets the
// shared pipeline.
std::uint64_t SceneRenderer::MotionGather(std::int32_t source) {
  const std::uint64_t shared = pipelines_[kMotionBlur];
  if (shared == 0 || device_ == nullptr || source <= 0) return shared;
  for (const auto& [slot, pipeline] : motionGathers_) {
    if (slot == source) return pipeline;
  }
  gpu::GraphicsPipelineDesc desc = MainPipelineTable()[kMotionBlur].graphics;
  desc.specialization = {{0, static_cast<std::uint32_t>(source)}};
  const std::uint64_t pipeline = device_->CreateGraphicsPipeline(desc);
  // A failure is not stored, so the next call for this slot tries again.
  if (pipeline == 0) return shared;
  motionGathers_.emplace_back(source, pipeline);
  return pipeline;
}

bool SceneRenderer::IsMotionGather(std::uint64_t pipeline) const {
  // The shared pipeline is itself 0 until it is made, so without this test 0 would match it.
  if (pipeline == 0) return false;
  return pipeline == pipelines_[kMotionBlur] ||
         std::any_of(motionGathers_.begin(), motionGathers_.end(), [&](const auto& g) { return g.second == pipeline; });
}

}  // namespace hv

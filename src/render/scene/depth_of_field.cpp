// Depth of field of the pipeline "original": a blur ratio in the alpha of
// the post image, then either two layers gathered and merged (HDR post
// chain) or a downsampled separable blur blended back.
#include "render/scene/depth_of_field.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/mat4x4.hpp>

#include "gpu/command_list.h"
#include "render/output/renderer.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"

namespace hv {

// Decides whether depth of field runs, turns the lens values into blur terms, and records the
// passes. Both recorders write a blur ratio into the current post image's alpha, build blurred
// layers in the smaller DoF targets, combine them into the other post image and flip `current` so
// that later passes read the result. All their checks come before the first command, so a false
// return leaves `current` and the command list untouched. The enhanced variant has stricter lens
// checks and one path where the other has an HDR and an SDR one.
bool DepthOfFieldRuns(float aperture, std::uint32_t flags) {
  if ((flags & kDofOutOfRange) != 0) return true;
  return aperture != 0.0f && aperture < 100.0f;
}

DepthOfFieldTerms MakeDepthOfFieldTerms(float focusDistance, float focalLengthMm, float aperture,
                                        std::uint32_t flags) {
  DepthOfFieldTerms t;
  t.focus = std::max(0.00001f, focusDistance);
  // Converts millimetres to the unit of the focus distance, so that the two can be subtracted.
  const float m = focalLengthMm * 0.001f;
  // The inner floor keeps the divisor positive when the focus lies within the focal length. Focus
  // 5, 50 mm and aperture 2 give 0.0025 / 2 / 4.95 x 26666.666 = 6.73. An aperture of 0, let in by
  // the out-of-range flag, makes this infinite for a non-zero focal length, and the caps below
  // bring the other terms back to finite values.
  t.k = std::max(0.0f, m * m / aperture / std::max(0.00001f, t.focus - m)) * 26666.666f;
  t.kc = std::min(10.0f, t.k);
  // The focus cancels out, leaving 99 x k capped at 20. For k = 6.73 the cap applies and the ratio
  // below is 0.337; under the cap the ratio stays at 1/99.
  t.r = std::min(20.0f, t.k * (t.focus - 0.01f * t.focus) / (0.01f * t.focus));
  t.ratio = std::min(1.0f, t.k / t.r);  // 0 / 0 keeps 1
  t.near = (flags & kDofNoNearBlur) == 0;
  return t;
}

bool DepthOfFieldEnhancedRuns(float aperture, std::uint32_t flags) {
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  // Here the flag admits apertures of 100 and above but cannot rescue an unusable one.
  if (!(aperture > 0.0f) || !std::isfinite(aperture)) return false;
  return aperture < 100.0f || (flags & kDofOutOfRange) != 0;
}

bool MakeDepthOfFieldTermsEnhanced(float focusDistance, float focalLengthMm, float aperture, std::uint32_t flags,
                                   DepthOfFieldTerms& t) {
  t = {};
  t.focus = std::max(0.00001f, focusDistance);
  const float m = focalLengthMm * 0.001f;
  t.k = std::max(0.0f, m * m / aperture / std::max(0.00001f, t.focus - m)) * 26666.666f;
  // Stops before the division below could meet a zero or infinite k. The terms are then only
  // partly filled, so a caller must not use them after false.
  if (!std::isfinite(t.k) || t.k <= 0.000001f) return false;
  t.kc = std::min(10.0f, t.k);
  t.r = std::min(20.0f, 99.0f * t.k);
  t.ratio = std::min(1.0f, t.k / t.r);
  t.near = (flags & kDofNoNearBlur) == 0;
  return true;
}

namespace {

// The push block handed to the DoF shaders: four integers at byte 0, twelve floats at byte 16 and
// an identity matrix at byte 64, 128 bytes in total. The copies in Bytes use fixed offsets, so
// changing an array's length means changing them too.
struct DofBlock {
  std::array<std::int32_t, 4> words{};
  std::array<float, 12> p{};

  std::array<std::uint8_t, kScenePushBytes> Bytes() const {
    std::array<std::uint8_t, kScenePushBytes> out{};
    std::memcpy(out.data(), words.data(), 16);
    std::memcpy(out.data() + 16, p.data(), 48);
    const glm::mat4 identity(1.0f);
    std::memcpy(out.data() + 64, &identity, 64);
    return out;
  }
};

std::array<float, 4> Dims(const gpu::RenderTarget& t) {
  // The floor of 1 keeps the reciprocals finite for an empty target. A 960 x 540 target gives
  // (960, 540, 1/960, 1/540).
  const float w = static_cast<float>(std::max(1u, t.width));
  const float h = static_cast<float>(std::max(1u, t.height));
  return {w, h, 1.0f / w, 1.0f / h};
}

}  // namespace

// Draws one full-screen pass into two colour targets and leaves both ready for sampling, so a
// following pass can read them without transitions of its own.
void SceneRenderer::DrawToTwoTargets(gpu::CommandList& cmd, std::uint64_t pipeline, gpu::RenderTarget& first,
                                     gpu::RenderTarget& second, const void* block128,
                                     std::span<gpu::RenderTarget* const> inputs, PassSet set) {
  for (gpu::RenderTarget* input : inputs) {
    gpu::ImageTransition read{input, kImageLayoutShaderRead};
    cmd.TransitionImages(std::span(&read, 1));
  }
  std::array<gpu::ImageTransition, 2> to{{{&first, kImageLayoutColorAttachment},
                                          {&second, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(to);
  const std::array<gpu::PassColorTarget, 2> colours{{{&first, gpu::kLoadOpLoad, {}}, {&second, gpu::kLoadOpLoad, {}}}};
  // The render area comes from the first target, so the second must be at least as large. Both are
  // loaded, not cleared.
  cmd.BeginPass({0, 0, first.width, first.height}, colours, nullptr, false, gpu::kLoadOpLoad);
  BindPassSets(cmd, set);
  DrawFullscreen(cmd, pipeline, block128);
  cmd.EndRendering();
  // Puts the scene's sets back after the pass's own, for the draws that follow.
  BindSceneSets(cmd, 0);
  to[0].newLayout = to[1].newLayout = kImageLayoutShaderRead;
  cmd.TransitionImages(to);
}

bool SceneRenderer::RecordDepthOfField(gpu::CommandList& cmd, const SceneLighting& lighting, int& current) {
  if (!DepthOfFieldRuns(lighting.aperture, lighting.depthOfFieldFlags)) return false;
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget* posts[2] = {&image(TargetId::PostA), &image(TargetId::PostB)};
  gpu::RenderTarget& a = image(TargetId::DofA);
  gpu::RenderTarget& b = image(TargetId::DofB);
  gpu::RenderTarget& c = image(TargetId::DofC);
  gpu::RenderTarget& d = image(TargetId::DofD);
  gpu::RenderTarget& e = image(TargetId::DofE);
  const bool hdr = hdrPostChain_;
  // DofA is used by the SDR path alone, so its absence does not stop the HDR one.
  if (b.Empty() || c.Empty() || d.Empty() || e.Empty() || (!hdr && a.Empty())) return false;
  static constexpr std::array<Pipeline, 4> kHdrPipelines{kDofRatio, kDofLayers, kDofGather, kDofMerge};
  static constexpr std::array<Pipeline, 4> kSdrPipelines{kDofRatio, kDofDown, kDofBlur, kDofBlend};
  for (const Pipeline p : hdr ? kHdrPipelines : kSdrPipelines) {
    if (pipelines_[p] == 0) return false;
  }
  const DepthOfFieldTerms t =
      MakeDepthOfFieldTerms(lighting.focusDistance, lighting.focalLength, lighting.aperture, lighting.depthOfFieldFlags);
  // Blur reaches are tuned in pixels at 1080 rows; an output of 2160 rows doubles them.
  const float s =
      static_cast<float>(output_ != nullptr ? output_->outputExtent().height : outputExtent_.height) / 1080.0f;
  const std::int32_t view = static_cast<std::int32_t>(outputView_);
  // Taken before `current` flips: later passes read the image that received the ratio.
  const std::int32_t cur = TargetInfo(current == 0 ? TargetId::PostA : TargetId::PostB).slot;
  const auto draw = [&](gpu::RenderTarget& target, Pipeline p, DofBlock block) {
    block.words[3] = view;
    const auto bytes = block.Bytes();
    DrawToTarget(cmd, target, pipelines_[p], bytes.data());
  };
  const auto words = [&](std::int32_t w0, std::int32_t w1, std::int32_t w2) {
    DofBlock block;
    block.words = {w0, w1, w2, view};
    return block;
  };

  // The blur ratio into the alpha of the current post image.
  gpu::ImageTransition depthRead{&image(TargetId::Depth), kImageLayoutDepthReadOnly};
  cmd.TransitionImages(std::span(&depthRead, 1));
  DofBlock ratio = words(0, 0, 0);
  ratio.p[0] = t.focus;
  ratio.p[1] = t.r;
  ratio.p[2] = t.ratio;
  ratio.p[3] = 1.0f;
  draw(*posts[current], kDofRatio, ratio);

  gpu::RenderTarget& other = *posts[1 - current];
  if (hdr) {
    DofBlock layers = words(cur, 0, 0);
    gpu::RenderTarget* input = posts[current];
    auto bytes = layers.Bytes();
    DrawToTwoTargets(cmd, pipelines_[kDofLayers], b, c, bytes.data(), std::span(&input, 1), kDofBCPassSet);
    // Lies between 4 and 10, so the divisions by f below are bounded. At 4 the third parameter is
    // capped at 0.95, at 10 it is 0.4.
    const float f = std::max(t.kc, 4.0f);
    DofBlock gather = words(TargetInfo(TargetId::DofB).slot, TargetInfo(TargetId::DofC).slot, 0);
    gather.p[0] = 0.25f * f * s;
    gather.p[1] = t.near ? 0.2f * t.r * s : 0.0f;
    gather.p[2] = std::min(0.95f, 4.0f / f);
    gather.p[3] = t.r / 8.0f;
    bytes = gather.Bytes();
    // No inputs are listed because the layer pass above already left DofB and DofC readable.
    DrawToTwoTargets(cmd, pipelines_[kDofGather], d, e, bytes.data(), {}, kDofDEPassSet);
    DofBlock merge = words(cur, TargetInfo(TargetId::DofD).slot, TargetInfo(TargetId::DofE).slot);
    merge.p[0] = std::max(1.0f, t.kc / 4.0f);
    merge.p[1] = std::min(1.0f, t.k / 4.0f);
    merge.p[2] = t.near ? std::min(1.0f, t.r / 8.0f) : 0.0f;
    draw(other, kDofMerge, merge);
    current = 1 - current;
    return true;
  }

  const auto down = [&](gpu::RenderTarget& target, std::int32_t w0, std::int32_t w2) {
    DofBlock block = words(w0, 0, w2);
    const auto dims = Dims(target);
    std::copy(dims.begin(), dims.end(), block.p.begin() + 8);
    draw(target, kDofDown, block);
  };
  // Each step reads the result of the one before it, from the post image to A, A to B and B to D,
  // so the order is fixed.
  down(a, cur, 0);
  down(b, TargetInfo(TargetId::DofA).slot, 1);
  down(d, TargetInfo(TargetId::DofB).slot, 1);
  const auto blur = [&](const gpu::RenderTarget& sized, std::array<float, 3> p1) {
    DofBlock block;
    const auto dims = Dims(sized);
    block.p = {dims[2], dims[3], 0, 0, p1[0], p1[1], p1[2], 0, dims[0], dims[1], dims[2], dims[3]};
    return block;
  };
  const float f = std::max(t.kc, 4.0f);
  // The last term is f / (f - 4), guarded against division by zero at f = 4. It falls from 40000
  // there to 1.67 at f = 10.
  DofBlock far = blur(b, {f / 8.0f, 4.0f / f, std::max(1.0f, f / std::max(f - 4.0f, 0.0001f))});
  far.words = {TargetInfo(TargetId::DofB).slot, cur, 0, view};
  // The far blur goes from B to C and back to B, so its result ends in B and C is free again.
  draw(c, kDofBlur, far);
  far.words[0] = TargetInfo(TargetId::DofC).slot;
  draw(b, kDofBlur, far);
  if (t.near) {
    DofBlock nearBlur = blur(d, {1.0f, 8.0f / t.r, std::max(1.0f, t.r / std::max(t.r - 8.0f, 0.0001f))});
    nearBlur.words = {TargetInfo(TargetId::DofD).slot, cur, 1, view};
    draw(e, kDofBlur, nearBlur);
    nearBlur.words[0] = TargetInfo(TargetId::DofE).slot;
    draw(d, kDofBlur, nearBlur);
    // Overwrites C, so it must come after the far blur has finished with it. When near blur is
    // off, C keeps an intermediate image and the zero near weight in the blend goes with it.
    down(c, TargetInfo(TargetId::DofD).slot, 2);
  }
  DofBlock blend = words(cur, TargetInfo(TargetId::DofC).slot, TargetInfo(TargetId::DofB).slot);
  blend.p[0] = std::max(1.0f, t.kc / 4.0f);
  // Not capped, unlike the fourth parameter: with r = 20 this is 2.5 while the other stays at 1.
  blend.p[1] = t.near ? t.r / 8.0f : 0.0f;
  blend.p[2] = std::min(1.0f, t.k / 4.0f);
  blend.p[3] = std::min(1.0f, t.r / 8.0f);
  const auto dims = Dims(other);
  std::copy(dims.begin(), dims.end(), blend.p.begin() + 8);
  draw(other, kDofBlend, blend);
  current = 1 - current;
  return true;
}

bool SceneRenderer::RecordDepthOfFieldEnhanced(gpu::CommandList& cmd, const SceneLighting& lighting, int& current) {
  if (!DepthOfFieldEnhancedRuns(lighting.aperture, lighting.depthOfFieldFlags)) return false;
  DepthOfFieldTerms t;
  // Also rejects lens values whose blur is not finite or practically zero, in which case the post
  // image passes through unchanged.
  if (!MakeDepthOfFieldTermsEnhanced(lighting.focusDistance, lighting.focalLength, lighting.aperture,
                                     lighting.depthOfFieldFlags, t)) {
    return false;
  }
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget* posts[2] = {&image(TargetId::PostA), &image(TargetId::PostB)};
  gpu::RenderTarget& b = image(TargetId::DofB);
  gpu::RenderTarget& c = image(TargetId::DofC);
  gpu::RenderTarget& d = image(TargetId::DofD);
  gpu::RenderTarget& e = image(TargetId::DofE);
  if (b.Empty() || c.Empty() || d.Empty() || e.Empty()) return false;
  for (const Pipeline p : {kDofRatio, kDofDown, kDofBlur, kDofBlend}) {
    if (pipelines_[p] == 0) return false;
  }
  const float s =
      static_cast<float>(output_ != nullptr ? output_->outputExtent().height : outputExtent_.height) / 1080.0f;
  const std::int32_t view = static_cast<std::int32_t>(outputView_);
  const std::int32_t cur = TargetInfo(current == 0 ? TargetId::PostA : TargetId::PostB).slot;
  const auto draw = [&](gpu::RenderTarget& target, Pipeline p, std::array<std::int32_t, 3> w, DofBlock block) {
    block.words = {w[0], w[1], w[2], view};
    const auto bytes = block.Bytes();
    DrawToTarget(cmd, target, pipelines_[p], bytes.data());
  };

  gpu::ImageTransition depthRead{&image(TargetId::Depth), kImageLayoutDepthReadOnly};
  cmd.TransitionImages(std::span(&depthRead, 1));
  DofBlock ratio;
  ratio.p[0] = t.focus;
  ratio.p[1] = t.r;
  ratio.p[2] = t.ratio;
  ratio.p[3] = 1.0f;
  draw(*posts[current], kDofRatio, {0, 0, 0}, ratio);

  // The far reach in output pixels: kc = 6.73 at 1080 rows gives 2.92, and the cap of 10 on kc
  // limits it to 4.33. The near reach below tops out at 6.93.
  const float a = t.kc * 0.4330127f * s;
  const float bReach = 0.3464102f * t.r * s;
  const auto dims = Dims(b);
  DofBlock far;
  far.p[0] = a;
  std::copy(dims.begin(), dims.end(), far.p.begin() + 8);
  draw(b, kDofDown, {cur, 0, 0}, far);
  draw(c, kDofBlur, {TargetInfo(TargetId::DofB).slot, 0, 0}, far);
  // Copied from the far block to keep DofB's dimensions; just the reach differs. The near passes
  // are drawn even when near blur is off, and the blend's second parameter then carries 0.
  DofBlock nearBlock = far;
  nearBlock.p[0] = bReach;
  draw(d, kDofDown, {cur, 0, 1}, nearBlock);
  draw(e, kDofBlur, {TargetInfo(TargetId::DofD).slot, 0, 1}, nearBlock);
  DofBlock blend;
  blend.p[0] = 2.0f * a;
  blend.p[1] = t.near ? 1.0f : 0.0f;
  // Reads the near layer from E and the far layer from C, the targets of the two blur passes, and
  // writes to the post image that is not being read.
  draw(*posts[1 - current], kDofBlend, {cur, TargetInfo(TargetId::DofE).slot, TargetInfo(TargetId::DofC).slot}, blend);
  current = 1 - current;
  return true;
}

}  // namespace hv

// The post chain of the pipeline "original": tone map, FXAA, colour grading,
// accumulation, persistence blur, banding and the final screen effects into
// the output image. Each pass is one full-screen triangle that reads the
// current post image and writes the other one ("flip").
#include "render/scene/post_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glm/mat4x4.hpp>

#include "gpu/command_list.h"
#include "render/output/renderer.h"
#include "render/scene/image_layouts.h"
#include "render/scene/lens_distortion.h"
#include "render/scene/scene_renderer.h"

namespace hv {

// Returns the weight of the new frame in the running average. Mode 1 is used while the date camera
// is still and averages over up to 64 frames; the other mode never goes below 1/8, so new frames
// keep showing through.
float AccumulationWeight(int mode, AccumulationCounters& counters) {
  if (mode == 1) {
    // The still count starts from the frames already averaged while moving, at most 8 because that
    // average holds no more. After three moving calls (weights 1, 1/2, 1/3) the still ones
    // continue with 1/4, 1/5 and so on.
    const std::uint32_t n = (counters.second != 0 ? counters.second : std::min(counters.first, 8u)) + 1;
    counters.second = n;
    return 1.0f / static_cast<float>(std::min(n, 64u));
  }
  // Clearing the still count makes the next still phase start from the moving count again.
  counters.second = 0;
  ++counters.first;
  return std::max(0.125f, 1.0f / static_cast<float>(std::min(counters.first, 1000u)));
}

// Expresses the frame time in units of 1/30 second: 1 at 30 Hz, 0.5 at 60 Hz. The clamp covers
// frames from 1/600 to 1/15 second, and a time that is not finite gives the lower end.
float BlurExponent(float frameSeconds) {
  const float k = frameSeconds * 30.0f;
  return std::isfinite(k) ? std::clamp(k, 0.05f, 2.0f) : 0.05f;
}

// Only the exact text "1" turns the order on; an unset variable, "01" or "true" does not.
bool NativeAaOrder(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

namespace {

// The post constant block: four integer words, p0..p2 and a matrix.
struct PostBlock {
  // Apart from the subliminal draw, words[0] carries the slot of the image a pass reads and
  // words[3] a view index. The meaning of the others changes from pass to pass.
  std::array<std::int32_t, 4> words{};
  std::array<float, 12> p{};
  glm::mat4 matrix{1.0f};

  // Packs the block at the byte offsets 0, 16 and 64, which makes 128 bytes in all. Changing the
  // size or order of a member means changing these offsets and the shaders' block with them.
  std::array<std::uint8_t, kScenePushBytes> Bytes() const {
    std::array<std::uint8_t, kScenePushBytes> out{};
    std::memcpy(out.data(), words.data(), 16);
    std::memcpy(out.data() + 16, p.data(), 48);
    std::memcpy(out.data() + 64, &matrix, 64);
    return out;
  }
};

// The variable only has to exist, whatever its value, and is looked up once per process.
bool TonemapTest() {
  static const bool set = std::getenv("HV_TONEMAP_TEST") != nullptr;
  return set;
}

}  // namespace

// Recognises a target by its address within targets_, so a copy of a target or the frame's output
// image gives no set.
std::optional<SceneRenderer::PassSet> SceneRenderer::PassSetOf(const gpu::RenderTarget& target) const {
  // The length must match the list. With a larger number the surplus pairs would be zero-filled
  // and could match a target that has no business there.
  static constexpr std::array<std::pair<TargetId, PassSet>, 26> kSets{{{TargetId::Hdr, kColourPassSet},
                                                                       {TargetId::Mirror, kMirrorPassSet},
                                                                       {TargetId::DofA, kDofAPassSet},
                                                                       {TargetId::DofB, kDofBPassSet},
                                                                       {TargetId::DofC, kDofCPassSet},
                                                                       {TargetId::DofD, kDofDPassSet},
                                                                       {TargetId::DofE, kDofEPassSet},
                                                                      {TargetId::PostA, kPostAPassSet},
                                                                      {TargetId::PostB, kPostBPassSet},
                                                                      {TargetId::SceneCopy, kSceneCopyPassSet},
                                                                      {TargetId::AccumA, kAccumAPassSet},
                                                                      {TargetId::AccumB, kAccumBPassSet},
                                                                      {TargetId::Flare, kFlarePassSet},
                                                                      {TargetId::Occlusion, kOcclusionPassSet},
                                                                      {TargetId::MotionA, kMotionAPassSet},
                                                                      {TargetId::MotionTile0, kMotionTile0PassSet},
                                                                      {TargetId::MotionTile1, kMotionTile1PassSet},
                                                                      {TargetId::MotionTile2, kMotionTile2PassSet},
                                                                      {TargetId::MotionTile3, kMotionTile3PassSet},
                                                                      {TargetId::MotionTile4, kMotionTile4PassSet},
                                                                      {TargetId::MotionTileMax, kMotionTileMaxPassSet},
                                                                      {TargetId::MotionB, kMotionBPassSet},
                                                                      {TargetId::MotionC, kMotionCPassSet},
                                                                      {TargetId::MotionD, kMotionDPassSet},
                                                                      {TargetId::MotionE, kMotionEPassSet},
                                                                      {TargetId::Refmap, kRefmapPassSet}}};
  for (const auto& [id, set] : kSets) {
    if (&targets_[static_cast<std::size_t>(id)] == &target) return set;
  }
  return std::nullopt;
}

// Draws one full-screen pass into a target and leaves it in the shader-read layout, so the next
// pass can sample it without a transition of its own. The image the pass reads must already be in
// a readable layout.
void SceneRenderer::DrawToTarget(gpu::CommandList& cmd, gpu::RenderTarget& target, std::uint64_t pipeline,
                                 const void* block128) {
  gpu::ImageTransition to{&target, kImageLayoutColorAttachment};
  cmd.TransitionImages(std::span(&to, 1));
  gpu::PassColorTarget colour{&target, gpu::kLoadOpLoad, {}};
  cmd.BeginPass({0, 0, target.width, target.height}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
  const std::optional<PassSet> set = PassSetOf(target);
  NotePostDraw(target, {0, 0, target.width, target.height}, set);
  if (set) BindPassSets(cmd, *set);
  DrawFullscreen(cmd, pipeline, block128);
  cmd.EndRendering();
  // Puts the scene's sets back after a pass set was bound; a target without one never replaced
  // them.
  if (set) BindSceneSets(cmd, 0);
  // The same transition object is used again with only the layout changed.
  to.newLayout = kImageLayoutShaderRead;
  cmd.TransitionImages(std::span(&to, 1));
}

// Gathers what the filter callback gets for a phase. The colour view is post_a by default, which
// the enhanced chain replaces for phase 2.
SceneFilterContext SceneRenderer::MakeFilterContext(gpu::CommandList& cmd, std::uint32_t phase) const {
  const auto image = [&](TargetId id) -> const gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  SceneFilterContext c;
  c.commandList = &cmd;
  c.width = outputExtent_.width;
  c.height = outputExtent_.height;
  c.colourView = image(TargetId::PostA).view;
  // The effects' own depth is preferred when that image exists; otherwise the scene depth stands
  // in.
  c.depthView = !image(TargetId::VfxDepth).Empty() ? image(TargetId::VfxDepth).view : image(TargetId::Depth).view;
  c.exposure = frameExposure_;
  c.frameSlot = output_ != nullptr ? output_->slotIndex % kFrameSlots : 0;
  c.phase = phase;
  return c;
}

// Both branches end in RecordPostChain with a flag equal to enhanced_. The chain relies on that,
// as some of its steps ask the flag and others the member.
void SceneRenderer::RecordPost(gpu::CommandList& cmd, const SceneLighting& lighting, float frameSeconds) {
  if (enhanced_) {
    RecordPostEnhanced(cmd, lighting, frameSeconds);
    return;
  }
  RecordPostChain(cmd, lighting, frameSeconds, false);
}

void SceneRenderer::RecordPostEnhanced(gpu::CommandList& cmd, const SceneLighting& lighting, float frameSeconds) {
  RecordPostChain(cmd, lighting, frameSeconds, true);
}

// Both chains: the enhanced one differs in the constants named where they
// are written, in an always-drawn flare layer and in asking no phase
// predicate.
void SceneRenderer::RecordPostChain(gpu::CommandList& cmd, const SceneLighting& lighting, float frameSeconds,
                                    bool enhancedChain) {
  if (output_ == nullptr) return;
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget& out = output_->sceneColour;
  gpu::RenderTarget& hdr = image(TargetId::Hdr);
  // These four images are required, and without them nothing is recorded. Optional images are
  // tested at the pass that uses them.
  if (out.Empty() || hdr.Empty() || image(TargetId::PostA).Empty() || image(TargetId::PostB).Empty()) return;
  const RendererToggles& toggles = renderOptions.toggles;
  const GraphicsOptions& graphics = options.graphics;
  // Without valid lighting the picture still goes through tone map, FXAA, grading and the final
  // draw, while the passes driven by lighting values are skipped.
  const bool active = lighting.valid == 1;
  const auto outputView = static_cast<std::int32_t>(outputView_);
  const auto mainView = static_cast<std::int32_t>(cameraView_.viewIndex);
  const std::int32_t postSlots[2] = {TargetInfo(TargetId::PostA).slot, TargetInfo(TargetId::PostB).slot};
  gpu::RenderTarget* posts[2] = {&image(TargetId::PostA), &image(TargetId::PostB)};
  int current = 0;
  // Draws into the post image that is not current and then makes it the current one. The block
  // must be filled with postSlots[current] before the call: with current at 0 it reads post_a,
  // writes post_b and leaves current at 1.
  const auto flip = [&](std::uint64_t pipeline, const PostBlock& block) {
    const auto bytes = block.Bytes();
    DrawToTarget(cmd, *posts[1 - current], pipeline, bytes.data());
    current = 1 - current;
  };

  MarkPostPass(cmd, PostPass::Other);
  postDraws_.clear();
  recordingPost_ = true;
  // Used by several passes in turn, so a value that one pass does not rewrite is still there for
  // the next. Passes that must not leave anything behind use a block of their own or a copy.
  PostBlock shared;
  shared.words[3] = outputView;
  gpu::ImageTransition hdrRead{&hdr, kImageLayoutShaderRead};
  cmd.TransitionImages(std::span(&hdrRead, 1));

  // Anti-aliasing before the bloom, in two steps through scene_copy (half
  // float, whatever the post chain's format).
  bool antiAliased = false;
  // The variable is read at each recording. The half-float pipeline is requested only when this
  // order applies, and if it is 0, the normal FXAA after the tone map runs instead.
  const std::uint64_t earlyFxaa =
      toggles.fxaa != 0 && !upscaling && NativeAaOrder(std::getenv("HV_AA_NATIVE_ORDER")) ? FxaaHalfFloat() : 0;
  if (earlyFxaa != 0 && !image(TargetId::SceneCopy).Empty()) {
    MarkPostPass(cmd, PostPass::Fxaa);
    PostBlock first;
    first.words = {TargetInfo(TargetId::Hdr).slot, 1, 0, outputView};
    DrawToTarget(cmd, image(TargetId::SceneCopy), earlyFxaa, first.Bytes().data());
    // The second step writes back into the scene colour, so bloom and tone map read the smoothed
    // picture from the usual slot.
    PostBlock second;
    second.words = {TargetInfo(TargetId::SceneCopy).slot, 2, 0, outputView};
    DrawToTarget(cmd, hdr, earlyFxaa, second.Bytes().data());
    antiAliased = true;
  }
  // Bloom, when the lighting asks for it; without it the tone map adds none.
  bool bloomRan = false;
  // The sign of the size does not matter here, only that it is not practically zero.
  if (toggles.bloom != 0 && active && std::fabs(lighting.bloomSize) >= 0.00001f) {
    MarkPostPass(cmd, PostPass::Bloom);
    bloomRan = RecordBloom(cmd, lighting, outputView);
  }
  WriteTimingPoint(cmd, 11);
  MarkPostPass(cmd, PostPass::Other);

  // The flare layer: cleared, then drawn by the filter callback's phase 1.
  // HDR output (and the enhanced chain) records it every frame.
  const bool filterHere = static_cast<bool>(filterEffects) && vrEye < 0;
  // With no predicate installed, each phase counts as wanted.
  const auto phaseWanted = [&](unsigned phase) { return enhancedChain || !effectsPhase || effectsPhase(phase); };
  bool flareDrawn = false;
  gpu::RenderTarget& flare = image(TargetId::Flare);
  if ((enhancedChain || output_->hdrMode != 0 || (filterHere && phaseWanted(1))) && !flare.Empty()) {
    const std::array<gpu::ImageTransition, 2> to{{{&flare, kImageLayoutColorAttachment},
                                                  {&image(TargetId::Depth), kImageLayoutDepthReadOnly}}};
    cmd.TransitionImages(to);
    gpu::PassColorTarget colour{&flare, gpu::kLoadOpClear, {}};
    cmd.BeginPass({0, 0, out.width, out.height}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
    // Without a callback the pass still runs for its clear, which leaves an empty layer instead of
    // last frame's.
    if (filterHere) {
      BindPassSets(cmd, kFlarePassSet);
      filterEffects(MakeFilterContext(cmd, 1));
      BindSceneSets(cmd, 0);
    }
    cmd.EndRendering();
    gpu::ImageTransition done{&flare, kImageLayoutShaderRead};
    cmd.TransitionImages(std::span(&done, 1));
    flareDrawn = true;
  }

  // Tone map from the scene colour into post_a.
  const float lutBlend = std::clamp(lighting.grading.tableBlend, 0.0f, 1.0f);
  // The original chain turns a percentage into a factor, 50 becoming 0.5, while the enhanced one
  // has a factor already. Bloom that did not run counts as 0, so an old bloom image is not added.
  const float bloomAmount =
      !bloomRan ? 0.0f : enhancedChain ? graphics.bloomFactor : static_cast<float>(graphics.bloomPercent) * 0.01f;
  const float hdrWord = enhancedHdr_ ? 1.0f : 0.0f;  // the enhanced chain's HDR constant
  const float debandWord = graphics.deband ? 1.0f : 0.0f;
  // The tone map's p1, which the enhanced grading pass takes as well.
  const std::array<float, 4> tonemapP1 =
      enhancedChain ? std::array<float, 4>{enhancedHdr_ ? 0.0f : debandWord, hdrWord,
                                           static_cast<float>(graphics.lut_sampling), 0.0f}
                    : std::array<float, 4>{debandWord, 0.0f, 0.0f, 0.0f};
  // The test switch takes bloom and the LUT blend out of the tone map.
  shared.p[0] = TonemapTest() ? 0.0f : bloomAmount;
  shared.p[1] = TonemapTest() ? 0.0f : lutBlend;
  // The output's own exposure is used only when no lighting is active.
  shared.p[2] = active ? 1.0f : output_->exposure;
  shared.p[3] = 0.0f;
  {
    MarkPostPass(cmd, PostPass::Tonemap);
    // A copy, so that the tone map's slot, flare word and p1 do not carry over into the passes
    // that use the shared block later.
    PostBlock tonemap = shared;
    tonemap.words[0] = TargetInfo(TargetId::Hdr).slot;
    tonemap.words[1] = 0;
    // The enhanced chain records the flare layer too but passes 0 here.
    tonemap.words[2] = flareDrawn && !enhancedChain ? 1 : 0;
    std::copy(tonemapP1.begin(), tonemapP1.end(), tonemap.p.begin() + 4);
    const auto bytes = tonemap.Bytes();
    // This first pass reads the scene colour, not a post image, so it names post_a directly and
    // starts the alternation there instead of flipping.
    DrawToTarget(cmd, *posts[0], pipelines_[kTonemap], bytes.data());
    current = 0;
  }

  if (toggles.fxaa != 0 && !antiAliased && !upscaling) {
    MarkPostPass(cmd, PostPass::Fxaa);
    // Word 1 is still 0 in the shared block, which sets this single pass apart from the early
    // steps with 1 and 2.
    shared.words[0] = postSlots[current];
    flip(pipelines_[kFxaa], shared);
  }

  // Depth of field on the tone-mapped picture.
  if (toggles.dof != 0 && active && lighting.depthOfField != 0) {
    MarkPostPass(cmd, PostPass::DepthOfField);
    if (enhanced_) {
      RecordDepthOfFieldEnhanced(cmd, lighting, current);
    } else {
      RecordDepthOfField(cmd, lighting, current);
    }
  }
  // Motion blur, before the grading unless the lighting holds it back (the
  // enhanced chain never does).
  const bool motionBlur = toggles.motionblur != 0 && active && lighting.motionBlur != 0;
  // The two places for motion blur exclude each other through this flag, so it is recorded at most
  // once per frame.
  const bool motionAfterGrading = !enhanced_ && lighting.motionBlurAfterGrading != 0;
  if (motionBlur && !motionAfterGrading) {
    MarkPostPass(cmd, PostPass::MotionBlur);
    if (enhanced_) {
      RecordMotionBlurEnhanced(cmd, lighting, current);
    } else {
      RecordMotionBlur(cmd, lighting, current);
    }
  }

  // The subliminal string over the picture; it needs no active lighting.
  const auto widthOverHeight = [&](float whenFlat) {
    // An output without height would divide by zero, so the caller names the ratio to use then.
    return outputExtent_.height != 0
               ? static_cast<float>(outputExtent_.width) / static_cast<float>(outputExtent_.height)
               : whenFlat;
  };
  if (subliminal.strength > 0.0f && pipelines_[kSubliminal] != 0) {
    MarkPostPass(cmd, PostPass::Other);
    PostBlock text;
    text.words = {subliminal.slot, postSlots[current], 0, 0};
    // The fourth value is the aspect relative to 16:9: 1 for 1920 x 1080 and about 1.344 for 3440
    // x 1440.
    text.p = {subliminal.x, subliminal.y, subliminal.strength,
              outputExtent_.height != 0 ? widthOverHeight(1.0f) / 1.7777778f : 1.0f,
              enhancedChain ? graphics.bloomFactor : (TonemapTest() ? 0.0f : bloomAmount),
              shared.p[2], enhancedChain ? hdrWord : 0.0f, 0.0f,
              subliminal.size, 0.0f, 0.0f, 0.0f};
    flip(pipelines_[kSubliminal], text);
  }

  // Colour grading through the two LUTs.
  if (toggles.lut != 0) {
    MarkPostPass(cmd, PostPass::Grading);
    PostBlock grade;
    // Grading runs on the tone map's pipeline; a 1 in word 1 selects it, where the tone map passes
    // 0.
    grade.words = {postSlots[current], 1, 0, outputView};
    grade.p = {0.0f, lutBlend, 1.0f, 1.0f, tonemapP1[0], tonemapP1[1], tonemapP1[2], tonemapP1[3],
               lighting.grading.lifts[0], lighting.grading.lifts[1], lighting.grading.lifts[2], 0.0f};
    // The enhanced chain grades without the lighting's lifts.
    if (enhancedChain) grade.p[8] = grade.p[9] = grade.p[10] = 0.0f;
    flip(pipelines_[kTonemap], grade);
  }
  if (motionBlur && motionAfterGrading) {
    MarkPostPass(cmd, PostPass::MotionBlur);
    RecordMotionBlur(cmd, lighting, current);
  }

  // The backdrop behind the scene, where nothing was drawn.
  if (backdrop.values[0] > 0.0f && backdrop.slot != 0 && pipelines_[kBackdrop] != 0) {
    MarkPostPass(cmd, PostPass::Other);
    gpu::ImageTransition depthRead{&image(TargetId::Depth), kImageLayoutDepthReadOnly};
    // The pass reads the scene depth, so the image has to be in its read-only layout first.
    cmd.TransitionImages(std::span(&depthRead, 1));
    PostBlock back;
    // Passes that look at the depth, this one and the banding canceller, take the main camera's
    // view index instead of the output view's.
    back.words = {postSlots[current], backdrop.slot, 0, mainView};
    std::copy(backdrop.values.begin(), backdrop.values.begin() + 8, back.p.begin());
    back.p[8] = widthOverHeight(1.7777778f);
    back.p[9] = enhancedChain ? hdrWord : 0.0f;
    back.matrix = glm::mat4(0.0f);
    // The first eight values fill p0 and p1; the last four travel in the matrix's first column,
    // with value 8 moved to the end.
    back.matrix[0] = glm::vec4(backdrop.values[9], backdrop.values[10], backdrop.values[11], backdrop.values[8]);
    flip(pipelines_[kBackdrop], back);
  }

  // Accumulation of the ghost date: a running average between accum_a and
  // accum_b, then resolved into the post chain.
  if (dateResolveActive_ && !image(TargetId::AccumA).Empty() && !image(TargetId::AccumB).Empty()) {
    MarkPostPass(cmd, PostPass::Accumulation);
    // Fresh counters make the first weight 1 in either mode, so whatever the accumulation images
    // held before is fully replaced.
    if (!accumulationValid_) accumulationCounters_ = {};
    const int mode = dateCameraStill_ ? 1 : 0;
    const float weight = AccumulationWeight(mode, accumulationCounters_);
    // k names the image with the average so far; the new average goes into the other one, because
    // a pass can't read the image it writes.
    const int k = accumulationIndex_;
    gpu::RenderTarget* accum[2] = {&image(TargetId::AccumA), &image(TargetId::AccumB)};
    gpu::ImageTransition read{accum[k], kImageLayoutShaderRead};
    cmd.TransitionImages(std::span(&read, 1));
    PostBlock resolve;
    // Adding k to accum_a's slot reaches accum_b only while the two slots are neighbours, in this
    // order.
    resolve.words = {postSlots[current], TargetInfo(TargetId::AccumA).slot + k, 0, outputView};
    resolve.p[0] = weight;
    resolve.p[1] = mode == 1 ? 0.0f : 1.0f;
    DrawToTarget(cmd, *accum[1 - k], pipelines_[kDateResolveHdr], resolve.Bytes().data());
    PostBlock into;
    // Reads the average just written, then the roles swap for the next frame.
    into.words = {TargetInfo(TargetId::AccumA).slot + 1 - k, 0, 1, outputView};
    flip(pipelines_[kDateResolve], into);
    accumulationIndex_ = 1 - k;
    accumulationValid_ = true;
  }

  // Persistence blur against the blur history.
  gpu::RenderTarget& history = image(TargetId::BlurHistory);
  if (toggles.blur != 0 && active && lighting.blur != 0 && !history.Empty()) {
    MarkPostPass(cmd, PostPass::PersistenceBlur);
    // Takes both images to the transfer layouts and back to shader read, since the source is still
    // the current post image and the history is sampled by the blur.
    const auto copyToHistory = [&](gpu::RenderTarget& source) {
      const std::array<gpu::ImageTransition, 2> to{{{&source, kImageLayoutTransferSrc},
                                                    {&history, kImageLayoutTransferDst}}};
      cmd.TransitionImages(to);
      CopyToBlurHistory(cmd, source);
      const std::array<gpu::ImageTransition, 2> back{{{&source, kImageLayoutShaderRead},
                                                      {&history, kImageLayoutShaderRead}}};
      cmd.TransitionImages(back);
    };
    // After a gap the history is stale, so it is seeded with the current picture. The first
    // blurred frame then mixes the picture with itself instead of with an old scene.
    if (!blurHistoryValid_) copyToHistory(*posts[current]);
    const float k = BlurExponent(frameSeconds);
    shared.words[0] = postSlots[current];
    shared.words[1] = TargetInfo(TargetId::BlurHistory).slot;
    shared.p[0] = std::sqrt(k) * lighting.blurBand;
    // Raising the blend to the power k makes the fade depend on time, not on the number of frames:
    // 0.81 becomes 0.9 at 60 Hz, and two such frames multiply back to 0.81. The upper clamp keeps
    // the history from lasting forever.
    shared.p[1] = std::pow(std::clamp(lighting.blurBlend, 0.0f, 0.999f), k);
    shared.p[2] = shared.p[3] = 0.0f;
    flip(pipelines_[kFsBlur], shared);
    // The blurred result becomes the next history, so older frames live on in it and fade step by
    // step.
    copyToHistory(*posts[current]);
    blurHistoryValid_ = true;
  } else {
    // A frame without the blur breaks the history, which makes the next blurred frame seed it
    // again.
    blurHistoryValid_ = false;
  }

  // The colour banding canceller, which keeps to surfaces by the depth.
  if (active && lighting.banding != 0) {
    MarkPostPass(cmd, PostPass::Banding);
    gpu::ImageTransition depthRead{&image(TargetId::Depth), kImageLayoutDepthReadOnly};
    cmd.TransitionImages(std::span(&depthRead, 1));
    shared.words = {postSlots[current], 0, 0, mainView};
    if (enhancedChain) shared.p[6] = hdrWord;
    flip(pipelines_[kBanding], shared);
  }

  // The final screen effects into the output image.
  const bool grain = toggles.grain != 0 && active && lighting.filmGrain != 0;
  const bool distortion = toggles.distortion != 0 && active && lighting.distortion != 0;
  // With sharpening on the HDR post chain, the original pipeline gives the distortion a draw of
  // its own ahead of the final one.
  const bool split = !enhancedChain && hdrPostChain_ && graphics.clarity > 0.0f;
  MarkPostPass(cmd, PostPass::ScreenEffects);
  // The lens distortion's constants ride in the matrix of both screen
  // effect draws (lens_distortion.h); only a draw with word 4 at 1 uses them.
  const std::array<float, 8> lens = LensDistortionBlock(widthOverHeight(1.0f));
  shared.matrix[0] = glm::vec4(lens[0], lens[1], lens[2], lens[3]);
  shared.matrix[1] = glm::vec4(lens[4], lens[5], lens[6], lens[7]);
  // This extra draw distorts and does nothing else: all other effect values are 0, and the final
  // draw then leaves the distortion off.
  if (distortion && split) {
    shared.words = {postSlots[current], 0, 0, outputView};
    shared.p[0] = 1.0f;
    shared.p[1] = shared.p[2] = shared.p[3] = 0.0f;
    shared.p[4] = shared.p[5] = shared.p[6] = shared.p[7] = 0.0f;
    flip(pipelines_[kScreenFx], shared);
  }
  const std::array<gpu::ImageTransition, 2> to{{{&out, kImageLayoutColorAttachment},
                                                {&image(TargetId::Depth), kImageLayoutDepthReadOnly}}};
  // This pass is opened by hand rather than through DrawToTarget because the filter callback's
  // phase 2 has to draw inside it. The output stays in the colour attachment layout at the end.
  cmd.TransitionImages(to);
  gpu::PassColorTarget colour{&out, gpu::kLoadOpLoad, {}};
  const gpu::Extent2D extent = output_->outputExtent();
  cmd.BeginPass({0, 0, extent.width, extent.height}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
  shared.words = {postSlots[current], 0, 0, outputView};
  // Off when the extra draw has already distorted the picture, which would otherwise be bent
  // twice.
  shared.p[0] = distortion && !split ? 1.0f : 0.0f;
  shared.p[1] = shared.p[2] = shared.p[3] = 0.0f;
  if (enhancedChain) {
    // The sharpening type decides where the clarity goes: type 0 uses it in this draw, type 1
    // hands it on through grain[3], and other types use it in neither place.
    shared.p[4] = graphics.sharpening_type == 0 ? graphics.clarity : 0.0f;
    shared.p[5] = graphics.deband && enhancedHdr_ ? 1.0f : 0.0f;
    shared.p[6] = hdrWord;
  } else {
    shared.p[4] = graphics.clarity;
    shared.p[5] = debandWord;
    // Follows the split condition alone, so it is 1 even when the distortion is off and no extra
    // draw was made.
    shared.p[6] = split ? 1.0f : 0.0f;
  }
  shared.p[7] = 0.0f;
  const auto bytes = shared.Bytes();
  NotePostDraw(out, {0, 0, extent.width, extent.height}, std::nullopt);
  // Cleared after the last draw is noted and before it is recorded.
  recordingPost_ = false;
  DrawFullscreen(cmd, pipelines_[kScreenFx], bytes.data());
  const float ending = lighting.endingFloor != 0 ? 1.0f : 0.0f;
  // The grain is not drawn here; its values are stored on the frame's output.
  output_->grain[0] = grain ? 1.0f : 0.0f;
  // The enhanced chain packs two switches into one number: 1 for the ending floor plus 2 for grain
  // type 1, so 3 means both. The original chain sends the grain type through grain[3] instead.
  output_->grain[1] = enhancedChain ? ending + (graphics.film_grain_type == 1 ? 2.0f : 0.0f) : ending;
  output_->grain[2] = lighting.grainStrength * graphics.film_grain;
  output_->grain[3] = enhancedChain ? (graphics.sharpening_type == 1 ? graphics.clarity : 0.0f)
                                         : static_cast<float>(graphics.film_grain_type);
  output_->grain[4] = lighting.grainValues[0];
  output_->grain[5] = lighting.grainValues[1];
  // Phase 2 of the filter callback draws over the frame output in this pass.
  if (filterHere && phaseWanted(2)) {
    SceneFilterContext context = MakeFilterContext(cmd, 2);
    const bool halfFloat = output_->hdrMode != 0 || enhancedChain;
    context.colourFormat = halfFloat ? 97u : 37u;
    // After an unknown number of flips the finished picture may be in either post image, so the
    // current one is handed over.
    if (enhancedChain) context.colourView = posts[current]->view;
    filterEffects(context);
    BindSceneSets(cmd, 0);
  }
  cmd.EndRendering();
  EndPostMarks(cmd);
}

// Starts a timing span for a pass by writing one timestamp; the span lasts until the next mark.
// Frame slots without a timestamp pool record nothing.
void SceneRenderer::MarkPostPass(gpu::CommandList& cmd, PostPass pass) {
  FrameSlot& slot = slots_[output_ != nullptr ? output_->slotIndex % kFrameSlots : 0];
  if (slot.timestamps == 0) return;
  // A repeated mark continues the open span, so callers can mark freely without using up points.
  if (slot.postMarks > 0 && slot.postPasses[slot.postMarks - 1] == pass) return;
  // Once the points run out, later passes are counted in the last span that was opened. With 8
  // points, 7 passes could be marked.
  if (slot.postMarks + 1 >= kPostMarks) return;  // the last point ends the last span
  // The post marks lie behind the fixed timing points in the same pool.
  cmd.WriteTimestamp(slot.timestamps, kTimingPoints + slot.postMarks);
  slot.postPasses[slot.postMarks++] = pass;
}

void SceneRenderer::EndPostMarks(gpu::CommandList& cmd) {
  const FrameSlot& slot = slots_[output_ != nullptr ? output_->slotIndex % kFrameSlots : 0];
  // Closes the last span without counting a new mark: three marks use points 0 to 2 for their
  // starts and point 3 for the end.
  if (slot.timestamps != 0 && slot.postMarks > 0) cmd.WriteTimestamp(slot.timestamps, kTimingPoints + slot.postMarks);
}

// Gives an FXAA pipeline that can draw into half-float images, since a pipeline is tied to its
// colour format. If the post chain already has that format, the normal one serves.
std::uint64_t SceneRenderer::FxaaHalfFloat() {
  if (postFormat_ == gpu::Format::R16G16B16A16_SFLOAT) return pipelines_[kFxaa];
  // Built on first need and then kept. A result of 0 is not remembered as a failure, so the next
  // call tries again.
  if (fxaaHalfFloat_ == 0 && pipelines_[kFxaa] != 0) {
    gpu::GraphicsPipelineDesc desc = MainPipelineTable()[kFxaa].graphics;
    desc.colorFormats = {gpu::Format::R16G16B16A16_SFLOAT};
    fxaaHalfFloat_ = device_->CreateGraphicsPipeline(desc);
  }
  return fxaaHalfFloat_;
}

// Leaves both images in the transfer layouts, so the caller has to move them on before a shader
// samples either.
void SceneRenderer::CopyIntoSceneCopy(gpu::CommandList& cmd, gpu::RenderTarget& target) {
  gpu::RenderTarget& copy = targets_[static_cast<std::size_t>(TargetId::SceneCopy)];
  const std::array<gpu::ImageTransition, 2> to{{{&target, kImageLayoutTransferSrc}, {&copy, kImageLayoutTransferDst}}};
  cmd.TransitionImages(to);
  gpu::ImageCopy region;
  region.srcSubresource = {kImageAspectColour, 0, 0, 1};
  region.dstSubresource = {kImageAspectColour, 0, 0, 1};
  // The copy doesn't scale; it takes the top-left part of the render area that fits into the
  // destination.
  region.extent = {std::min(renderExtent_.width, copy.width), std::min(renderExtent_.height, copy.height), 1};
  cmd.CopyImage(target, kImageLayoutTransferSrc, copy, kImageLayoutTransferDst, std::span(&region, 1));
}

// Expects the source and the history in their transfer layouts already, unlike CopyIntoSceneCopy.
// If the sizes differ, only the common top-left area is copied.
void SceneRenderer::CopyToBlurHistory(gpu::CommandList& cmd, const gpu::RenderTarget& source) {
  const gpu::RenderTarget& history = targets_[static_cast<std::size_t>(TargetId::BlurHistory)];
  gpu::ImageCopy region;
  region.srcSubresource = {kImageAspectColour, 0, 0, 1};
  region.dstSubresource = {kImageAspectColour, 0, 0, 1};
  region.extent = {std::min(source.width, history.width), std::min(source.height, history.height), 1};
  cmd.CopyImage(source, kImageLayoutTransferSrc, history, kImageLayoutTransferDst, std::span(&region, 1));
}

}  // namespace hv

// The bloom chain's layout (PlanBloom) and its recording into the post
// chain's images.
#include "render/scene/bloom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/command_list.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"

namespace hv {

// Splits a level between two neighbouring entries of four, so the weights add up to 1. A level of
// 2.25 has floor 2 and fraction 0.25, which gives {0, 0.75, 0.25, 0}.
std::array<float, 4> BloomLevelWeights(float level) {
  std::array<float, 4> w{};
  // The upper bound stays just under 4 so that the floor is at most 3 and `i + 1` stays inside the
  // array. NaN and both infinities become level 1, since clamp would let NaN through to the
  // integer cast.
  const float l = std::isfinite(level) ? std::clamp(level, 1.0f, 3.99999f) : 1.0f;
  const float a = std::floor(l);
  const float f = l - a;
  const auto i = static_cast<std::size_t>(a) - 1;  // 0..2
  w[i] = 1.0f - f;
  w[i + 1] = f;
  return w;
}

bool BloomGaussian(float type) { return type >= 0.1f && type < 0.2f; }

// Tenths of `type` are the pass count, from 1 to 64: 0.35 gives 3. The cap is tested on the float,
// so a huge value never reaches the integer cast.
int BloomPassCount(float type) {
  const float n = std::floor(type * 10.0f);
  if (!(n >= 2.0f)) return 1;  // also NaN
  return n >= 64.0f ? 64 : static_cast<int>(n);
}

// Only the variable's presence counts; set to an empty string or to "0" it still turns the
// separate passes on.
bool BloomSeparateAddFrom(const char* value) { return value != nullptr; }

// The environment is read on the first call and the answer kept, so later changes to the variable
// have no effect.
bool BloomSeparateAdd() {
  static const bool set = BloomSeparateAddFrom(std::getenv("HV_BLOOM_SEPARATE_ADD"));
  return set;
}

namespace {

constexpr std::int32_t kSlotA = 7;
constexpr std::int32_t kSlotB = 8;

// Appends passes that share the running p1 of the post block: a sum pass
// sets it, the passes after it carry it on.
struct Planner {
  std::vector<BloomPass> passes;
  glm::vec4 p1{1.0f, 0.0f, 0.0f, 0.0f};

  void Add(BloomPipeline pipeline, std::int32_t source, BloomImage target, bool clearTarget, bool clearSum,
           glm::vec4 p0) {
    passes.push_back({pipeline, source, target, clearTarget, clearSum, p0, p1});
  }
  // The recorder gives a KawaseSum pass two targets: image A, which the next step reads, and the
  // sum image. `step` then stays in p1 for later passes until the next Sum.
  void Sum(std::int32_t source, bool clearSum, glm::vec4 p0, float step) {
    p1 = {step, 0.0f, 0.0f, 0.0f};
    Add(BloomPipeline::KawaseSum, source, BloomImage::A, false, clearSum, p0);
  }
  void GaussianPair() {
    Add(BloomPipeline::Gaussian, kSlotA, BloomImage::B, false, false, {1.0f, 0.0f, 0.0f, 0.0f});
    Add(BloomPipeline::Gaussian, kSlotB, BloomImage::Sum, false, false, {0.0f, 1.0f, 0.0f, 0.0f});
  }
  // The Kawase chain that sums every step; `scale` turns the step number
  // into the tap offset.
  void KawaseSumChain(int n, float d, float scale, bool separateAdd) {
    // With n = 3, d = 0.6 and scale 1 the step is 0.2 and the offsets are 0.5, 1.5 and 2.5.
    const float step = d / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
      const float offset = (static_cast<float>(i) + 0.5f) * scale;
      // The strength goes in on the first step only. Each later step reads the A its predecessor
      // wrote, so repeating `d` would apply it again.
      const float e = i == 0 ? d : 1.0f;
      const glm::vec4 p0{offset, e, 1.0f, 0.0f};
      Add(BloomPipeline::Kawase, kSlotA, BloomImage::B, false, false, p0);
      // The joined form takes two passes a step, the separate one three. The sum image is the
      // second target in one and the main target in the other, so its first-step clear moves from
      // clearSum to clearTarget.
      if (!separateAdd) {
        Sum(kSlotB, i == 0, p0, step);
      } else {
        Add(BloomPipeline::Kawase, kSlotB, BloomImage::A, false, false, p0);
        Add(BloomPipeline::KawaseAdditive, kSlotA, BloomImage::Sum, i == 0, false, {0.0f, step, 0.0f, 0.0f});
      }
    }
  }
};

}  // namespace

// Depends on its inputs alone. The bright pass fills image A, then one branch blurs it between A
// and B and ends with a pass into the sum image. The pass count is at least 1, so no branch comes
// out empty.
std::vector<BloomPass> PlanBloom(const BloomInputs& in) {
  Planner plan;
  const std::array<float, 4> levels = BloomLevelWeights(in.brightLevel);
  plan.Add(BloomPipeline::Bright, 0, BloomImage::A, false, false, {levels[0], levels[1], levels[2], levels[3]});
  const bool gaussian = BloomGaussian(in.type);
  const int n = BloomPassCount(in.type);
  const float d = in.strength;
  if (in.enhanced) {
    if (in.bloomType == 1) {
      // The Gaussian range of `type` lies below 0.2, where n is 1, so its weight is 1. Otherwise d
      // = 0.5 and n = 5 give 0.125 / 5 = 0.025 a step.
      const float w = (gaussian ? 1.0f : d * d * d) / static_cast<float>(n);
      for (int i = 0; i < n; ++i) {
        // The floor of 0.5 only matters for the first step: the offsets run 0.5, 0.75, 1.25.
        const float offset = std::max((static_cast<float>(i) + 0.5f) * 0.5f, 0.5f);
        plan.Add(BloomPipeline::Gaussian, kSlotA, BloomImage::B, false, false, {offset, 0.0f, 0.0f, 0.0f});
        // Writing back to A makes the blurs build on each other, and the additive pass below adds
        // each stage to the sum.
        plan.Add(BloomPipeline::Gaussian, kSlotB, BloomImage::A, false, false, {0.0f, offset, 0.0f, 0.0f});
        plan.Add(BloomPipeline::KawaseAdditive, kSlotA, BloomImage::Sum, i == 0, false, {0.0f, w, 0.0f, 0.0f});
      }
    } else if (gaussian) {
      plan.GaussianPair();
    } else {
      plan.KawaseSumChain(n, d, 1.0f, in.separateAdd);
    }
  } else if (gaussian) {
    plan.GaussianPair();
  } else if (in.hdrOutput) {
    const float step = d / static_cast<float>(n);
    // The first step stands outside the loop because it alone carries `d` and clears the sum.
    plan.Add(BloomPipeline::Kawase, kSlotA, BloomImage::B, false, false, {1.0f, d, 0.0f, 1.0f});
    plan.Sum(kSlotB, true, {1.0f, d, 0.0f, 2.0f}, step);
    for (int i = 1; i < n; ++i) {
      const auto fi = static_cast<float>(i);
      // Gives 2.236 for i = 1 and 3.606 for i = 2; i = 0 would give the 1 used by the first step.
      const float e = std::sqrt(fi * fi + (fi + 1.0f) * (fi + 1.0f));
      plan.Add(BloomPipeline::Kawase, kSlotA, BloomImage::B, false, false, {e, 1.0f, 0.0f, 1.0f});
      plan.Sum(kSlotB, false, {e, 1.0f, 0.0f, 2.0f}, step);
    }
  } else {
    plan.KawaseSumChain(n, d, in.rowScale, in.separateAdd);
  }
  // A returned member is not moved implicitly, so without the move the vector would be copied.
  return std::move(plan.passes);
}

// Both false returns come before the first command is recorded, so a failure leaves the command
// list untouched.
bool SceneRenderer::RecordBloom(gpu::CommandList& cmd, const SceneLighting& lighting, std::int32_t outputView) {
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  // Indexed by the value of BloomImage, so the order here must match that enum; index 2 is also
  // used directly as the sum image.
  gpu::RenderTarget* images[3] = {&image(TargetId::BloomA), &image(TargetId::BloomB), &image(TargetId::BloomSum)};
  for (const gpu::RenderTarget* t : images) {
    if (t->Empty()) return false;
  }
  BloomInputs in;
  in.type = lighting.bloomSize;
  in.strength = lighting.bloomWeight;
  in.brightLevel = lighting.bloomBrightnessExtraction;
  in.hdrOutput = hdrPostChain_;
  in.enhanced = enhanced_;
  in.bloomType = options.graphics.bloom_type;
  in.separateAdd = BloomSeparateAdd();
  // Scales the tap offsets with the image height: 540 rows give 2. Only the plan that is neither
  // enhanced, Gaussian nor HDR reads it.
  in.rowScale = static_cast<float>(images[0]->height) / 270.0f;
  const std::vector<BloomPass> passes = PlanBloom(in);

  const auto pipelineOf = [&](BloomPipeline p) {
    switch (p) {
      case BloomPipeline::Bright: return pipelines_[kBright];
      case BloomPipeline::Kawase: return pipelines_[kKawase];
      case BloomPipeline::KawaseAdditive: return pipelines_[kKawaseAdditive];
      case BloomPipeline::KawaseSum: return pipelines_[kKawaseSum];
      case BloomPipeline::Gaussian: return pipelines_[kGaussian];
    }
    return std::uint64_t{0};
  };
  for (const BloomPass& pass : passes) {
    if (pipelineOf(pass.pipeline) == 0) return false;
  }

  // The images the previous pass drew into, moved back to shader-read in
  // the same barrier that readies the next pass's targets: a software device
  // waits for all its work at every barrier, and the chain runs some forty
  // passes at a size that does not follow the output's.
  std::array<gpu::ImageTransition, 4> barrier{};
  // How many leading entries of `barrier` hold images still to be moved back to shader-read.
  std::size_t drawn = 0;
  for (const BloomPass& pass : passes) {
    gpu::RenderTarget& target = *images[static_cast<std::size_t>(pass.target)];
    const bool both = pass.pipeline == BloomPipeline::KawaseSum;
    // Every image of the chain that is not drawn into stays shader-read, so
    // the table the pass binds names none in another layout.
    const std::array<gpu::ImageTransition, 2> to{{{&target, kImageLayoutColorAttachment},
                                                  {images[2], kImageLayoutColorAttachment}}};
    // An image drawn into by two passes in a row goes back to shader-read
    // in a barrier of its own first, as every pass hands its targets on.
    bool drawnAgain = false;
    for (std::size_t i = 0; i < drawn; ++i) {
      drawnAgain = drawnAgain || barrier[i].target == to[0].target || (both && barrier[i].target == to[1].target);
    }
    if (drawnAgain) {
      cmd.TransitionImages(std::span(barrier.data(), drawn));
      drawn = 0;
    }
    std::size_t count = drawn;
    // At most two images going back and two new targets, which is the array's size of four.
    for (std::size_t i = 0; i < (both ? 2u : 1u); ++i) barrier[count++] = to[i];
    cmd.TransitionImages(std::span(barrier.data(), count));
    std::array<gpu::PassColorTarget, 2> colours{{{&target, pass.clearTarget ? gpu::kLoadOpClear : gpu::kLoadOpLoad, {}},
                                                 {images[2], pass.clearSum ? gpu::kLoadOpClear : gpu::kLoadOpLoad, {}}}};
    cmd.BeginPass({0, 0, target.width, target.height}, std::span(colours.data(), both ? 2 : 1), nullptr, false,
                  gpu::kLoadOpLoad);
    PassSet set = kBloomAPassSet;
    // Tested first because a two-target pass also has A as its target and would otherwise keep the
    // set for A alone.
    if (both) {
      set = kBloomSumPassSet;
    } else if (pass.target == BloomImage::B) {
      set = kBloomBPassSet;
    } else if (pass.target == BloomImage::Sum) {
      set = kBloomSumOnlyPassSet;
    }
    BindPassSets(cmd, set);
    NotePostDraw(target, {0, 0, target.width, target.height}, set);
    std::array<std::uint8_t, kScenePushBytes> block{};
    const std::array<std::int32_t, 4> words{pass.source, 0, 0, outputView};
    const std::array<float, 8> p{pass.p0.x, pass.p0.y, pass.p0.z, pass.p0.w,
                                 pass.p1.x, pass.p1.y, pass.p1.z, pass.p1.w};
    // Block layout: the four integers at byte 0, p0 and p1 at 16, zeros from 48, the matrix at 64.
    // The block therefore needs at least 128 bytes.
    std::memcpy(block.data(), words.data(), sizeof words);
    std::memcpy(block.data() + 16, p.data(), sizeof p);
    const glm::mat4 identity(1.0f);
    std::memcpy(block.data() + 64, &identity, sizeof identity);
    DrawFullscreen(cmd, pipelineOf(pass.pipeline), block.data());
    cmd.EndRendering();
    drawn = both ? 2 : 1;
    for (std::size_t i = 0; i < drawn; ++i) barrier[i] = {to[i].target, kImageLayoutShaderRead};
  }
  // The last pass has no successor to hand its targets on, so they go back to shader-read here.
  if (drawn > 0) cmd.TransitionImages(std::span(barrier.data(), drawn));
  // The passes bound their own sets, so the scene's are bound again for whatever is recorded next.
  BindSceneSets(cmd, 0);
  return true;
}

}  // namespace hv

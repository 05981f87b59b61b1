/*
 * Averages GPU timings per layer variant and hands a captured frame's stage images to the lamp
 * diagnostics. RequestedLayerVariant derives a variant from the frame counter, and
 * LayerDiagnostics::Update sums timings for as long as the requested variant stays the same. A
 * change of variant logs the means and starts over.
 */
#include "render/scene/layer_diagnostics.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "core/log.h"
#include "render/output/renderer.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"

namespace hv {

const char* LayerDiagnostics::VariantName(int variant) {
  static constexpr std::array<const char*, 8> kNames{"all of it",     "no filter",   "no history, no filter",
                                                     "nothing",       "no floor coat", "no glass",
                                                     "no mirror",     "no coat, glass or mirror"};
  return variant >= 0 && variant < 8 ? kNames[static_cast<std::size_t>(variant)] : "";
}

void LayerDiagnostics::Update(int requested, const PassTimings& timings, std::size_t effectQuads) {
  // An off request leaves the sums and the warm-up as they are, so the same variant carries on
  // when it is asked for again.
  if (requested < 0) return;
  if (requested == current_) {
    if (warmUp_ > 0) {
      --warmUp_;
      return;
    }
    sums_[0] += timings.ptLayers;
    sums_[1] += timings.ptDirect;
    sums_[2] += timings.ptIndirect;
    sums_[3] += timings.gpu;
    ++frames_;
    return;
  }
  // Nothing is logged for the first variant or for one left during its warm-up; this also keeps n
  // above zero.
  if (current_ >= 0 && frames_ > 0) {
    const double n = frames_;
    LogInfo("layer diag: variant {} ({}): layers {:.2f} ms, direct {:.2f}, indirect {:.2f}, gpu {:.2f} ms over {} "
            "frames, {} effect quads",
            current_, VariantName(current_), sums_[0] / n, sums_[1] / n, sums_[2] / n, sums_[3] / n, frames_,
            effectQuads);
  }
  // The frame that brings the change is not summed. With one call per frame, a 400-frame turn has
  // 1 change, 80 warm-up and 319 measured frames.
  current_ = requested;
  warmUp_ = kWarmUp;
  frames_ = 0;
  sums_ = {};
}

void SceneRenderer::FeedLampDiagnostics(LampDiagnosticsHooks& lamps) {
  if (!lampCaptureFrame || output_ == nullptr || d3d12_) return;
  const auto image = [&](TargetId id) -> const gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  LampDiagnosticsHooks::Stages stages{};
  stages[0] = image(TargetId::Diffuse);
  stages[1] = image(TargetId::Hdr);
  // No upscaler on this system: its two images stay empty.
  if (renderOptions.toggles.bloom != 0 && std::fabs(frameBloomStrength_) >= 0.00001f) {
    // Slot 4 stays empty when bloom is off or its strength is practically zero.
    stages[4] = image(TargetId::BloomSum);
  }
  stages[5] = image(TargetId::Flare);
  stages[6] = output_->sceneColour;
  // The layout and aspect are set on the copy in stages, not on the output's own record.
  stages[6].layout = kImageLayoutColorAttachment;
  stages[6].aspectMask = kImageAspectColour;
  lamps.CaptureStages(*output_, stages);
}

int RequestedLayerVariant(std::uint64_t frameCounter, bool on) {
  // Frames 0 to 399 give variant 0, frame 400 gives 1, and frame 3200 wraps back to 0.
  return on ? static_cast<int>((frameCounter / 400) % 8) : -1;
}

bool LayerDiagnosticsOn() {
  static const bool set = std::getenv("HV_LAYER_DIAG") != nullptr;
  return set;
}

}  // namespace hv

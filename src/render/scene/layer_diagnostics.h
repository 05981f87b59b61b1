// Diagnostics of the renderer: the layer diagnostics that average the GPU
// timings of each path-traced layer variant, and the stage images handed
// to the lamp diagnostics.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <volk.h>

#include "gpu/types.h"
#include "render/scene/frame_timing.h"

namespace hv {

class Renderer;
namespace vk {
class Context;
}

// One variant measured at a time: 80 frames of warm-up after each change,
// then the timings summed until the next change logs their means.
class LayerDiagnostics {
 public:
  static constexpr int kWarmUp = 80;
  // The variant's name (0..7); "" for others.
  static const char* VariantName(int variant);
  // One frame's timings with the variant the pass set-up asked for (-1
  // off); `effectQuads` is the layers' effect-quad count for the log line.
  void Update(int requested, const PassTimings& timings, std::size_t effectQuads);
  int Current() const { return current_; }
  std::uint32_t Frames() const { return frames_; }

 private:
  int current_ = -1;
  int warmUp_ = 0;
  std::uint32_t frames_ = 0;
  std::array<double, 4> sums_{};
};

// The variant the path-traced pass set-up asks for at `frameCounter`: each
// of the eight for 400 frames while HV_LAYER_DIAG is set (`on`), else -1.
int RequestedLayerVariant(std::uint64_t frameCounter, bool on);
// HV_LAYER_DIAG is set (read once).
bool LayerDiagnosticsOn();

// The renderer's hooks into the lamp and frame diagnostics
// (tools/diagnostics implements them): what the renderer tells the recorder
// of each frame goes to the virtual calls below, which do nothing here. The
// plain object keeps the stage images it is handed (the scene renderer's
// tests read them).
class LampDiagnosticsHooks {
 public:
  virtual ~LampDiagnosticsHooks() = default;
  // The frame of `slot` begins, right after the wait for the slot's fence.
  virtual void FrameBegins(vk::Context& context, std::uint32_t slot) {
    (void)context;
    (void)slot;
  }
  // A picture for the window was recorded into `commands`: the image, its
  // format and size, the slot, whether the frame is a generated one, its
  // kind ("rendered", "generated", "repeat") and the layout the image is in
  // (colour attachment, or transfer destination when a copy filled it).
  virtual void DrawableRecorded(vk::Context& context, VkCommandBuffer commands, VkImage image, VkFormat format,
                                VkExtent2D extent, std::uint32_t slot, bool generated, std::string_view kind,
                                VkImageLayout layout) {
    (void)context, (void)commands, (void)image, (void)format, (void)extent, (void)slot, (void)generated, (void)kind,
        (void)layout;
  }
  // The commands of the frame of `slot` (with `generated`, of its generated
  // frame) were recorded but never reached the GPU: they could not be ended
  // or submitted, and nothing recorded into them ran.
  virtual void FrameNotSubmitted(std::uint32_t slot, bool generated) { (void)slot, (void)generated; }
  // A present was queued: its number, the swapchain image index, the kind,
  // the log clock's seconds read just before it and the present's result.
  virtual void Presented(vk::Context& context, std::uint32_t number, std::uint32_t imageIndex, std::string_view kind,
                         double seconds, VkResult result) {
    (void)context, (void)number, (void)imageIndex, (void)kind, (void)seconds, (void)result;
  }
  // A past presentation timing the driver reported.
  virtual void PastPresentation(vk::Context& context, const VkPastPresentationTimingGOOGLE& timing) {
    (void)context;
    (void)timing;
  }
  // The renderer shuts down; the device is idle.
  virtual void Finish(vk::Context& context) { (void)context; }

  // Seven records: diffuse, hdr, the upscaler's reactive and output
  // colour images, bloom_sum, flare, the output image (empty ones allowed).
  using Stages = std::array<gpu::RenderTarget, 7>;
  // The frame's stage images, after the scene renderer recorded a frame it
  // marked for capture.
  virtual void CaptureStages(Renderer& output, const Stages& stages) {
    (void)output;
    captured.push_back(stages);
  }
  std::vector<Stages> captured;
};

}  // namespace hv

// The frame generations, the neural backend and MetalFX on Vulkan as the
// upscale host makes them, and what XeSS Frame Generation asks of the device.
//
// The upscalers are their own files: DLSS through NGX dlss_backend.h, XeSS
// xess_backend.h, FSR fsr_backend.h; so are FSR frame generation,
// fsr_frame_generation.h, XeSS Frame Generation, xefg_frame_generation.h,
// and DLSS 5 neural rendering, neural_backend_vk.h. MetalFX is Apple's and
// none is made here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/vulkan/context.h"
#include "upscale/backend/upscale_backend.h"

namespace hv {

// One image handed to the neural backend: the native Vulkan image and view,
// the format in Vulkan's numbering and the size.
struct NeuralImage {
  std::uint64_t image = 0;
  std::uint64_t view = 0;
  std::uint32_t format = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What the scene renderer's neural pass hands to Evaluate.
struct NeuralInputs {
  std::uint64_t commandBuffer = 0;  // the native command buffer the transform is recorded on
  NeuralImage colour;
  NeuralImage output;
  NeuralImage depth;
  NeuralImage motionVectors;
  NeuralImage controlMask;
  bool depthInverted = false;
  float motionScaleX = 1.0f;
  float motionScaleY = 1.0f;
  float scalingRatio = 1.0f;
  bool reset = false;
  std::uint32_t style = 0;  // NeuralStyle's value
  float intensity = 1.0f;
  bool controlMaskPresent = false;
};

// DLSS 5 neural rendering: redraws the finished picture before the UI and the
// grain. Calling order: Init (for the settings page and before use), then
// Configure whenever the render size or the network changes, IsReady and
// Evaluate every frame, Release before the device goes.
class NeuralBackend {
 public:
  virtual ~NeuralBackend() = default;
  // Starts the backend with the runtime the player named (the
  // upscaling.neural_runtime setting: nvngx_dlssnr.dll or its folder; empty
  // for the file next to the program). The status stays valid until the
  // next Init; the same request again answers the stored status.
  virtual const NeuralStatus& Init(std::string_view runtimeRequest) = 0;
  // (Re)creates the feature for a render size and style; `smallNetwork`
  // picks the small network over the large one.
  virtual bool Configure(std::uint64_t commandBuffer, std::uint32_t renderWidth, std::uint32_t renderHeight,
                         NeuralStyle style, float intensity, float scalingRatio, bool smallNetwork) = 0;
  // A feature exists.
  virtual bool IsReady() = 0;
  // Records the transform of `inputs.colour` into `inputs.output`; false when
  // nothing was recorded.
  virtual bool Evaluate(const NeuralInputs& inputs) = 0;
  virtual void Release() = 0;
  virtual float ScalingRatio() = 0;
};

// One frame-generation queue: family, index in it and the queue. An unset
// family is 0xFFFFFFFF.
struct FrameGenerationQueue {
  std::uint32_t family = 0xFFFFFFFFu;
  std::uint32_t index = 0;
  VkQueue queue = VK_NULL_HANDLE;
};

// MetalFX is Apple's: none here.
std::unique_ptr<UpscaleBackend> MakeMetalfxBackend(vk::Context& context);

// What XeSS Frame Generation asks of the upscale host; an empty one answers no.
struct XefgHostQueries {
  std::function<bool(std::string_view name)> deviceExtensionEnabled;
  std::function<bool()> streamlineLoaded;
  // Set by the frame loop while a menu or pause shows.
  std::function<bool()> generationPaused;
};

// Frame generations (DLSS Frame Generation is the upscale host's).
// XeSS Frame Generation (xefg_frame_generation.h) on `context` (not owned),
// asking the host through `host`; nothing is opened or loaded until
// CheckAvailable.
std::unique_ptr<FrameGeneration> MakeXefgFrameGeneration(vk::Context& context, XefgHostQueries host);
// FSR frame generation (fsr_frame_generation.h) on `context` (not owned) with
// the three queues the upscale host reserved; nothing is loaded until
// CheckAvailable.
std::unique_ptr<FrameGeneration> MakeFsrFrameGeneration(vk::Context& context, const FrameGenerationQueue& present,
                                                        const FrameGenerationQueue& imageAcquisition,
                                                        const FrameGenerationQueue& compute);
std::unique_ptr<FrameGeneration> MakeMetalfxFrameGeneration(vk::Context& context);  // none here
// DLSS 5 on `context` (not owned): neural_backend_vk.h.
std::unique_ptr<NeuralBackend> CreateNeuralBackendVk(vk::Context& context);

// Device extensions of XeSS Frame Generation.
std::vector<std::string> XefgDeviceExtensions();

}  // namespace hv

// The frame generations, the neural backend and MetalFX on Vulkan as the
// upscale host makes them, and what XeSS Frame Generation asks of the device.
//
// The upscalers are their own files: DLSS through NGX dlss_backend.h, XeSS
// xess_backend.h, FSR fsr_backend.h; so is FSR frame generation,
// fsr_frame_generation.h. None of the other frame-generation runtimes is
// built into this executable: every frame generation made here answers its
// check with "not built into this executable" (it looks for no runtime file),
// so the host records it as unavailable with that reason and the game runs on
// without it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/vulkan/context.h"
#include "upscale/backend/upscale_backend.h"

namespace hv {

// DLSS 5 neural rendering after the upscaler.
class NeuralBackend {
 public:
  virtual ~NeuralBackend() = default;
  // Starts the backend with the runtime the player named (the
  // upscaling.neural_runtime setting: nvngx_dlssnr.dll or its folder; empty
  // for the file next to the program). The status stays valid until the
  // next Init; the same request again answers the stored status.
  virtual const NeuralStatus& Init(std::string_view runtimeRequest) = 0;
  // (Re)creates the feature for a render size and style.
  virtual bool Configure(std::uint64_t commandBuffer, std::uint32_t renderWidth, std::uint32_t renderHeight,
                         NeuralStyle style, float intensity, float scale, bool option) = 0;
  virtual bool IsReady() = 0;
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

// Frame generations (DLSS Frame Generation is the upscale host's).
std::unique_ptr<FrameGeneration> XefgFrameGeneration(vk::Context& context);
// FSR frame generation (fsr_frame_generation.h) on `context` (not owned) with
// the three queues the upscale host reserved; nothing is loaded until
// CheckAvailable.
std::unique_ptr<FrameGeneration> MakeFsrFrameGeneration(vk::Context& context, const FrameGenerationQueue& present,
                                                        const FrameGenerationQueue& imageAcquisition,
                                                        const FrameGenerationQueue& compute);
std::unique_ptr<FrameGeneration> MakeMetalfxFrameGeneration(vk::Context& context);  // none here
std::unique_ptr<NeuralBackend> NeuralBackendVk(vk::Context& context);

// Device extensions of XeSS Frame Generation.
std::vector<std::string> XefgDeviceExtensions();

}  // namespace hv

/*
 * Answers both MetalFX factories with null and names the two Win32 sharing extensions XeSS Frame
 * Generation asks for.
 */
#include "upscale/vendors/vendor_backends.h"

namespace hv {

std::unique_ptr<UpscaleBackend> MakeMetalfxBackend(vk::Context&) { return nullptr; }

std::unique_ptr<FrameGeneration> MakeMetalfxFrameGeneration(vk::Context&) { return nullptr; }

std::vector<std::string> XefgDeviceExtensions() {
  return {"VK_KHR_external_memory_win32", "VK_KHR_external_semaphore_win32"};
}

}  // namespace hv

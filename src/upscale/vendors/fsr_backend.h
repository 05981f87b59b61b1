// AMD FSR upscaling on the Vulkan renderer through the FidelityFX API
// library: FSR 3 (upscaler kind 1) or FSR 4 (kind 5).
//
// The backend loads amd_fidelityfx_vk.dll from the program's folder (for FSR
// 4 amd_fidelityfx_loader_vk.dll first, when that file exists), lists the
// upscaler providers the library offers, lets `ChooseFsrProvider` pick the
// newest of the wanted major and creates its context pinned to that provider.
// FSR 4 is proven after creation: a context whose provider reports another
// major is destroyed, and FSR 4 stays withdrawn until the program ends. FSR
// sees no quality mode, only the render and output sizes.
//
// The first `Init` (or FSR 4's `CheckSupported`) decides once; later calls
// repeat its outcome without a library call. The library is freed only after
// its context, in the destructor. Everything runs on the thread that records
// rendering.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "gpu/vulkan/context.h"
#include "upscale/backend/upscale_backend.h"

namespace hv {

inline constexpr const char* kFfxVulkanLibrary = "amd_fidelityfx_vk.dll";
inline constexpr const char* kFfxVulkanLoaderLibrary = "amd_fidelityfx_loader_vk.dll";

// The FidelityFX surface format of a Vulkan format; 0 (none) for a format
// the table does not hold.
std::uint32_t VkFormatToFfx(VkFormat format);

// The FSR backend of `fsrVersion` (4 for FSR 4, anything else FSR 3) on
// `context` (not owned). `waitIdle` waits for the GPU before a context goes;
// empty: vkDeviceWaitIdle on the context's device.
std::unique_ptr<UpscaleBackend> CreateFsrBackend(vk::Context& context, int fsrVersion,
                                                 std::function<void()> waitIdle = {});

}  // namespace hv

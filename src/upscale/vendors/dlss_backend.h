// DLSS on Vulkan through NVIDIA NGX: the DLSS backend (super resolution,
// feature 1, or Ray Reconstruction, feature 13) and the NGX questions the
// upscale host asks around the Vulkan context's creation (the extensions DLSS
// needs, DLSS Frame Generation's requirements, hardware-accelerated GPU
// scheduling).
//
// The backend reaches NGX only through the installed table (upscale/vendors/
// ngx.h); this build installs none, so on an NVIDIA GPU with the runtime file
// next to the program its start ends with "NGX did not initialise (driver
// without DLSS support?)". Its checks come before any file or NGX call: a GPU of
// another vendor is refused first.
//
// All of it runs on the thread that records rendering.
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

// Whether an extension is among those the host enabled at the device's
// (`device`) or the instance's creation.
using EnabledExtensionQuery = std::function<bool(std::string_view name, bool device)>;

// The DLSS backend for `context` (not owned), asking `enabled` about the
// extensions. `waitIdle` waits for the GPU before a feature or NGX goes;
// empty: vkDeviceWaitIdle on the context's device.
std::unique_ptr<UpscaleBackend> CreateDlssBackend(vk::Context& context, EnabledExtensionQuery enabled,
                                                  std::function<void()> waitIdle = {});

// A driver fault while NGX started keeps DLSS off for the rest of the
// process, over every backend object; tests start each case without one.
void ForgetDlssDriverFaultForTests();

// The NGX perf-quality value of a quality mode: native 5 (DLAA), quality 2,
// balanced 1, performance 0, ultra performance 3; custom and others 2.
std::int32_t DlssPerfQualityValue(UpscaleQuality quality);
// The auto-exposure switch as HV_DLSS_AUTO_EXPOSURE reads: unset (null) on,
// set on unless its integer value is 0.
bool DlssAutoExposureFrom(const char* value);

// The instance extensions DLSS asks for: with DLSS chosen, NGX's list for
// super resolution appended (nothing when NGX cannot be asked); otherwise
// the list becomes VK_KHR_get_physical_device_properties2 alone.
void DlssInstanceExtensions(bool dlssChosen, std::vector<std::string>& list);
// The device extensions DLSS asks for: nothing off NVIDIA (0x10DE); on
// NVIDIA NGX's list appended with DLSS chosen, else the list becomes the
// four that the backend's check needs.
void DlssDeviceExtensions(bool dlssChosen, VkInstance instance, VkPhysicalDevice physicalDevice,
                          std::vector<std::string>& list);
// The same for a GPU of `vendorId`, without asking the physical device.
void DlssDeviceExtensionsForVendor(bool dlssChosen, std::uint32_t vendorId, VkInstance instance,
                                   VkPhysicalDevice physicalDevice, std::vector<std::string>& list);

// DLSS Frame Generation's requirements on this GPU as NGX tells them (feature
// 11): true with NGX's support bits (0 supported; 2 driver too old; 4 adapter
// unsupported; other bits other reasons) and "NGX support bits {:#x},
// minimum architecture {:#x}, minimum OS {}"; false with "query failed
// {:#x}" and `supportBits` untouched when the query fails or NGX is absent.
bool NgxFrameGenerationRequirements(VkInstance instance, VkPhysicalDevice physicalDevice, std::uint32_t& supportBits,
                                    std::string& text);

// 1 when hardware-accelerated GPU scheduling is on for the adapter with this
// LUID, 0 when off, -1 when it cannot be told (always here: the display
// kernel's adapter queries are Windows').
int HardwareSchedulingEnabled(std::uint64_t adapterLuid);

}  // namespace hv

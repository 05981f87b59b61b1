// Intel XeSS super resolution on the Vulkan renderer (upscaler kind 3), and
// what XeSS needs of the Vulkan device before it exists.
//
// libxess.dll is looked for in the program's folder only and loaded by its
// full path. One process-wide record holds the loaded module and its entry
// points: the first successful load fills it, the device-creation query and
// every backend object share it, and it stays until the process ends. A file
// lacking one of the eight required entry points is unloaded again and the
// record stays empty; xessSetLoggingCallback is optional.
//
// Calling order: `XessDeviceRequirements` while the host assembles the
// device; then the backend's `CheckSupported` or `Init` (which makes the
// XeSS context), `Configure` per size and quality (remaking the context after
// `Release`), `Evaluate` per frame while configured, `Release`.
//
// Everything runs on the thread that records rendering; the process-wide
// record is written only there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gpu/vulkan/context.h"
#include "upscale/backend/upscale_backend.h"

namespace hv {

inline constexpr const char* kXessLibrary = "libxess.dll";

// XeSS's quality setting for a quality mode: native 106 (anti-aliasing only),
// quality 104, balanced 103, performance 102, ultra performance 100; custom
// (and anything past it) the setting of the ratio output width / render width
// (a render width of 0 counts as 1) nearest among 1.0: 106, 1.3: 105,
// 1.5: 104, 1.7: 103, 2.0: 102, 2.3: 101, 3.0: 100, the lower ratio winning
// a tie.
std::int32_t XessQualitySetting(UpscaleQuality quality, std::uint32_t renderWidth, std::uint32_t outputWidth);

// Loads libxess.dll into the process-wide record; true at once when it is
// loaded already, false when the file is missing, cannot be loaded or lacks a
// required entry point.
bool XessLoadVulkanLibrary();
// Tests only: unloads the record's module and empties it.
void ForgetXessLibraryForTests();

// Merges XeSS's required-feature chain into `out`: a features-2 structure's
// core booleans, the Vulkan 1.1, 1.2, 1.3 and mutable-descriptor structures
// whole (their chain links cleared); any other structure is warned about
// ("xess: unhandled required feature struct {}") and marks
// `needsUnknownStructure`.
void XessMergeFeatures(const void* chain, vk::DeviceRequirements& out);

// Asks the loaded library for its device extensions (appended to
// `out.extensions`) and features (merged). True when the features query
// succeeded; false when the library cannot be loaded or either query failed.
bool XessQueryRequirements(VkInstance instance, VkPhysicalDevice physicalDevice, vk::DeviceRequirements& out);

// What XeSS needs of the device: nothing written without libxess.dll in the
// program's folder; with XeSS chosen and the library's query answering, its
// answer; otherwise the fixed set (VK_EXT_mutable_descriptor_type,
// shaderStorageImageWriteWithoutFormat, shaderInt8, scalarBlockLayout,
// shaderIntegerDotProduct, mutableDescriptorType).
void XessDeviceRequirements(bool xessSelected, VkInstance instance, VkPhysicalDevice physicalDevice,
                            vk::DeviceRequirements& out);

// What the backend asks of the upscale host about the created device.
struct XessHostQueries {
  // Whether a device extension was enabled at creation.
  std::function<bool(std::string_view name)> deviceExtensionEnabled;
  // Empty when the device has everything `needs` lists, else what it lacks.
  std::function<std::string(const vk::DeviceRequirements& needs)> missingRequirement;
};

// The XeSS backend on `context` (not owned). `waitIdle` waits for the GPU
// before the context is initialised again or destroyed; empty:
// vkDeviceWaitIdle on the context's device.
std::unique_ptr<UpscaleBackend> CreateXessBackend(vk::Context& context, XessHostQueries host,
                                                  std::function<void()> waitIdle = {});

}  // namespace hv

// The tests' OpenXR runtime: a shared library of ours that answers as the
// test scripts it and records what it was asked.
//
// Built twice from one source: hv_fake_xr_runtime is a runtime for the real
// loader (it exports xrNegotiateLoaderRuntimeInterface and is named by a
// runtime manifest, see xr_test_rig.h); hv_fake_xr_loader exports
// xrGetInstanceProcAddr itself and stands in place of the loader, for the
// cases the real loader hides (its trampolines answer every core function).
//
// A test reaches the state by loading the same file and calling the exported
// HvFakeXrRuntime; the state lives as long as any handle to the library. Its
// Vulkan functions go through the vkGetInstanceProcAddr they are handed.
// Without a test to script it (a program run) it answers with the defaults:
// runtime "Fake" 1.2.3 with one stereo headset.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#ifndef XR_NO_PROTOTYPES
#define XR_NO_PROTOTYPES 1
#endif
#include <openxr/openxr.h>

namespace hv::test::xr {

struct FakeRuntimeScript {
  // A function named here returns this result and does nothing else.
  std::map<std::string, XrResult> results;
  // Functions the runtime does not offer.
  std::set<std::string> missing;
  std::vector<std::string> extensions{"XR_KHR_vulkan_enable2", "XR_KHR_D3D12_enable"};
  std::string runtimeName = "Fake";
  XrVersion runtimeVersion = XR_MAKE_VERSION(1, 2, 3);
  XrSystemId systemId = 0x5157;
  std::uint32_t vendorId = 0x2a;
  std::string systemName = "Fake Headset";
  bool orientationTracking = true;
  bool positionTracking = false;
  std::uint32_t viewCount = 2;
  std::uint32_t recommendedWidth = 1440;
  std::uint32_t recommendedHeight = 1600;
  std::uint32_t maxWidth = 2880;
  std::uint32_t maxHeight = 3200;
  std::vector<XrEnvironmentBlendMode> blendModes{XR_ENVIRONMENT_BLEND_MODE_OPAQUE};
  XrVersion vulkanMin = XR_MAKE_VERSION(1, 1, 0);
  XrVersion vulkanMax = XR_MAKE_VERSION(1, 3, 0);
  std::uint32_t luidLow = 1;
  std::int32_t luidHigh = 2;
  std::int32_t featureLevel = 0xb000;
};

// One Vulkan call the runtime made for the application.
struct FakeVulkanCall {
  std::string function;  // "xrCreateVulkanInstanceKHR", ...
  XrSystemId systemId = 0;
  std::uint64_t createFlags = 0;
  bool getInstanceProcAddr = false;  // a vkGetInstanceProcAddr was given
  bool allocator = false;            // an allocator was given
  // The Vulkan create info's API version and extensions (instance), or
  // queue count and extensions (device).
  std::uint32_t apiVersion = 0;
  std::uint32_t queueCreateInfos = 0;
  std::vector<std::string> extensions;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkInstance vulkanInstance = VK_NULL_HANDLE;
  VkResult result = VK_SUCCESS;
};

struct FakeRuntimeRecord {
  std::vector<std::string> calls;  // every function called, in order
  std::string applicationName;
  std::uint32_t applicationVersion = 0;
  std::string engineName;
  std::uint32_t engineVersion = 0;
  XrVersion apiVersion = 0;
  std::vector<std::string> enabledExtensions;
  std::vector<FakeVulkanCall> vulkan;
};

struct FakeRuntime {
  FakeRuntimeScript script;
  FakeRuntimeRecord record;
  // The Vulkan entry the application gave and what was made with it.
  PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
  VkInstance vulkanInstance = VK_NULL_HANDLE;
  XrInstance instance = XR_NULL_HANDLE;  // the live one
  std::uint64_t nextHandle = 1;
  // Back to the defaults; handles stay unique across resets.
  void Reset() {
    const std::uint64_t next = nextHandle;
    *this = FakeRuntime{};
    nextHandle = next;
  }
};

using GetFakeRuntime = FakeRuntime* (*)();
inline constexpr const char* kGetFakeRuntimeSymbol = "HvFakeXrRuntime";

}  // namespace hv::test::xr

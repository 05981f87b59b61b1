// The FidelityFX frame-generation descriptors as FSR frame generation fills
// them: the generation context's creation, configure and prepare, the
// library's frame-generation swapchain (its creation, its replacement
// functions, the UI registration and the wait for presents), and the records
// of the two callbacks the library calls back with. The generation records
// serve Vulkan and DirectX 12 alike; the DirectX 12 swapchain has its own
// creation record, and its UI registration and wait for presents are the
// Vulkan records under the DirectX 12 types.
//
// Only plain C and Vulkan types appear here (DirectX 12 objects as untyped
// pointers), so the tests' fake library can share the records.
#pragma once

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

#include <cstdint>

#include "upscale/vendors/ffx_upscale.h"

namespace hv {

inline constexpr std::uint64_t kFfxDescCreateFrameGeneration = 0x20001u;
inline constexpr std::uint64_t kFfxDescConfigureFrameGeneration = 0x20002u;
inline constexpr std::uint64_t kFfxDescDispatchFrameGeneration = 0x20003u;  // the library's, to its callback
inline constexpr std::uint64_t kFfxDescPrepareFrameGeneration = 0x20004u;
inline constexpr std::uint64_t kFfxDescHudlessFormat = 0x20009u;
inline constexpr std::uint64_t kFfxDescPrepareCamera = 0x2000Au;
inline constexpr std::uint64_t kFfxDescCreateSwapchainVk = 0x40001u;
inline constexpr std::uint64_t kFfxDescConfigureUiResource = 0x40002u;
inline constexpr std::uint64_t kFfxDescSwapchainFunctions = 0x40005u;
inline constexpr std::uint64_t kFfxDescWaitForPresents = 0x40007u;
inline constexpr std::uint64_t kFfxDescConfigureUiResourceD3d12 = 0x30002u;
inline constexpr std::uint64_t kFfxDescCreateSwapchainD3d12 = 0x30006u;
inline constexpr std::uint64_t kFfxDescWaitForPresentsD3d12 = 0x30007u;

// Creation flags: inverted depth, infinite far plane, debug checking.
inline constexpr std::uint32_t kFfxFgDepthInverted = 8;
inline constexpr std::uint32_t kFfxFgDepthInfinite = 16;
inline constexpr std::uint32_t kFfxFgDebugChecking = 64;
// The library's debug drawing (tear lines and the debug view).
inline constexpr std::uint32_t kFfxFgDebugDrawing = 1 | 16;
// UI registration flags: premultiplied alpha, the library's own UI double
// buffering.
inline constexpr std::uint32_t kFfxUiPremultipliedAlpha = 1;
inline constexpr std::uint32_t kFfxUiDoubleBuffer = 2;

// Resource usages and states of frame generation.
inline constexpr std::uint32_t kFfxUsageReadOnly = 0;
inline constexpr std::uint32_t kFfxUsageRenderTarget = 1;
inline constexpr std::uint32_t kFfxStatePixelComputeRead = 12;

struct FfxRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct FfxCreateFrameGenerationDesc {
  FfxDescHeader header{kFfxDescCreateFrameGeneration, nullptr};
  std::uint32_t flags = 0;
  FfxDimensions displaySize;
  FfxDimensions maxRenderSize;
  std::uint32_t backBufferFormat = 0;  // FidelityFX surface format
};

struct FfxHudlessFormatDesc {
  FfxDescHeader header{kFfxDescHudlessFormat, nullptr};
  std::uint32_t hudlessBackBufferFormat = 0;
};

// What the library hands the frame-generation callback: the generation work
// of one frame, dispatched back on the generation context.
struct FfxDispatchFrameGenerationDesc {
  FfxDescHeader header{kFfxDescDispatchFrameGeneration, nullptr};
  void* commandList = nullptr;  // VkCommandBuffer
  FfxResource presentColor;
  FfxResource output;
  bool reset = false;
  FfxRect generationRect;
  std::uint64_t frameId = 0;
};

// What the library hands the present callback: the images of one present.
struct FfxPresentCallbackDesc {
  void* commandList = nullptr;  // VkCommandBuffer the copy is recorded into
  FfxResource currentBackBuffer;
  FfxResource currentUi;  // all zero without a UI layer
  FfxResource outputSwapchainBuffer;
  bool isGeneratedFrame = false;
  std::uint64_t frameId = 0;
};

using FfxFrameGenerationCallback = std::uint32_t (*)(FfxDispatchFrameGenerationDesc* desc, void* user);
using FfxPresentCallback = std::uint32_t (*)(const FfxPresentCallbackDesc* desc, void* user);

struct FfxConfigureFrameGenerationDesc {
  FfxDescHeader header{kFfxDescConfigureFrameGeneration, nullptr};
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;  // on DirectX 12 the IDXGISwapChain4
  FfxPresentCallback presentCallback = nullptr;
  void* presentCallbackUser = nullptr;
  FfxFrameGenerationCallback frameGenerationCallback = nullptr;
  void* frameGenerationCallbackUser = nullptr;
  bool frameGenerationEnabled = false;
  bool allowAsyncWorkloads = false;
  FfxResource hudlessColor;  // all zero when none
  std::uint32_t flags = 0;
  bool onlyPresentGenerated = false;
  FfxRect generationRect;
  std::uint64_t frameId = 0;
};

struct FfxPrepareFrameGenerationDesc {
  FfxDescHeader header{kFfxDescPrepareFrameGeneration, nullptr};
  std::uint64_t frameId = 0;
  std::uint32_t flags = 0;
  void* commandList = nullptr;  // VkCommandBuffer
  FfxDimensions renderSize;
  FfxFloatCoords jitterOffset;
  FfxFloatCoords motionVectorScale;
  float frameTimeDelta = 0.0f;  // milliseconds
  bool reset = false;           // left false: resets go through the callback
  float cameraNear = 0.0f;
  float cameraFar = 0.0f;
  float cameraFovAngleVertical = 0.0f;
  float viewSpaceToMetersFactor = 0.0f;
  FfxResource depth;
  FfxResource motionVectors;
};

struct FfxPrepareCameraDesc {
  FfxDescHeader header{kFfxDescPrepareCamera, nullptr};
  float cameraPosition[3] = {};
  float cameraUp[3] = {};
  float cameraRight[3] = {};
  float cameraForward[3] = {};
};

// One queue handed to the library's swapchain; the submit function, when
// set, is what the library submits to that queue with.
using FfxQueueSubmitFunction = VkResult(VKAPI_PTR*)(std::uint32_t count, const VkSubmitInfo* submits, VkFence fence);
struct FfxQueueInfo {
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t familyIndex = 0;
  FfxQueueSubmitFunction submit = nullptr;
};

struct FfxCreateSwapchainVkDesc {
  FfxDescHeader header{kFfxDescCreateSwapchainVk, nullptr};
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkSwapchainKHR* swapchain = nullptr;
  const VkAllocationCallbacks* allocator = nullptr;
  VkSwapchainCreateInfoKHR createInfo{};
  FfxQueueInfo gameQueue;
  FfxQueueInfo asyncComputeQueue;
  FfxQueueInfo presentQueue;
  FfxQueueInfo imageAcquireQueue;
};

// The frame-generation swapchain of a window on DirectX 12: the library
// makes it through the factory for the window on the game queue and fills
// the pointer with it (one reference for the caller).
struct FfxCreateSwapchainD3d12Desc {
  FfxDescHeader header{kFfxDescCreateSwapchainD3d12, nullptr};
  void** swapchain = nullptr;             // IDXGISwapChain4* to fill
  void* window = nullptr;                 // HWND
  const void* desc = nullptr;             // DXGI_SWAP_CHAIN_DESC1
  const void* fullscreenDesc = nullptr;   // DXGI_SWAP_CHAIN_FULLSCREEN_DESC
  void* factory = nullptr;                // IDXGIFactory
  void* gameQueue = nullptr;              // ID3D12CommandQueue
};

struct FfxConfigureUiResourceDesc {
  FfxDescHeader header{kFfxDescConfigureUiResource, nullptr};
  FfxResource uiResource;  // all zero withdraws the UI
  std::uint32_t flags = 0;
};

// The swapchain's replacement functions; each takes the swapchain context
// where the plain Vulkan function has none.
using PfnFfxCreateSwapchain = VkResult(VKAPI_PTR*)(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                                   const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchain,
                                                   void** swapchainContext);
using PfnFfxDestroySwapchain = void(VKAPI_PTR*)(VkDevice device, VkSwapchainKHR swapchain,
                                                const VkAllocationCallbacks* allocator, void** swapchainContext);
using PfnFfxLastPresentCount = std::uint64_t(VKAPI_PTR*)(VkSwapchainKHR swapchain);

struct FfxSwapchainFunctionsDesc {
  FfxDescHeader header{kFfxDescSwapchainFunctions, nullptr};
  PfnFfxCreateSwapchain createSwapchain = nullptr;
  PfnFfxDestroySwapchain destroySwapchain = nullptr;
  PFN_vkGetSwapchainImagesKHR getSwapchainImages = nullptr;
  PFN_vkAcquireNextImageKHR acquireNextImage = nullptr;
  PFN_vkQueuePresentKHR queuePresent = nullptr;
  PFN_vkSetHdrMetadataEXT setHdrMetadata = nullptr;
  PfnFfxLastPresentCount lastPresentCount = nullptr;
};

struct FfxWaitForPresentsDesc {
  FfxDescHeader header{kFfxDescWaitForPresents, nullptr};
};

}  // namespace hv

// Intel XeSS on Vulkan as the XeSS backend calls it: the result codes, the
// records handed to libxess.dll and the nine entry points' shapes.
//
// Every call returns a signed 32-bit result, 0 for success; -1 is "this
// device is not supported" and -2 "the driver is too old". Callers log other
// results as signed decimals. A context is an opaque handle, null when none.
// The requirement queries answer with arrays and structure chains that the
// library owns; they are read at once and never kept.
//
// Only plain C types and Vulkan's own types appear here, so the tests' fake
// runtime can share the records.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace hv {

using XessResult = std::int32_t;
inline constexpr XessResult kXessOk = 0;
inline constexpr XessResult kXessUnsupportedDevice = -1;
inline constexpr XessResult kXessUnsupportedDriver = -2;

using XessContext = void*;

struct XessVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t patch = 0;
  std::uint16_t reserved = 0;
};

struct XessCoord {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

// Init flags: depth is inverted (near = 1) and a responsive-pixel mask is
// handed with every frame.
inline constexpr std::uint32_t kXessInitInvertedDepth = 1u << 1;
inline constexpr std::uint32_t kXessInitResponsivePixelMask = 1u << 3;

struct XessVkInitParams {
  XessCoord outputResolution;
  std::int32_t qualitySetting = 0;
  std::uint32_t initFlags = 0;
  std::uint32_t creationNodeMask = 0;
  std::uint32_t visibleNodeMask = 0;
  VkDeviceMemory tempBufferHeap = VK_NULL_HANDLE;
  std::uint64_t bufferHeapOffset = 0;
  VkDeviceMemory tempTextureHeap = VK_NULL_HANDLE;
  std::uint64_t textureHeapOffset = 0;
  VkPipelineCache pipelineCache = VK_NULL_HANDLE;
};

// One image as XeSS reads it.
struct XessVkImageView {
  VkImageView imageView = VK_NULL_HANDLE;
  VkImage image = VK_NULL_HANDLE;
  VkImageSubresourceRange subresourceRange{};
  VkFormat format = VK_FORMAT_UNDEFINED;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct XessVkExecuteParams {
  XessVkImageView colorTexture;
  XessVkImageView velocityTexture;
  XessVkImageView depthTexture;
  XessVkImageView exposureScaleTexture;
  XessVkImageView responsivePixelMaskTexture;
  XessVkImageView outputTexture;
  float jitterOffsetX = 0.0f;
  float jitterOffsetY = 0.0f;
  float exposureScale = 0.0f;
  std::uint32_t resetHistory = 0;
  std::uint32_t inputWidth = 0;
  std::uint32_t inputHeight = 0;
  XessCoord inputColorBase;
  XessCoord inputMotionVectorBase;
  XessCoord inputDepthBase;
  XessCoord inputResponsiveMaskBase;
  XessCoord reserved0;
  XessCoord outputColorBase;
};

// Message levels of the logging callback: 0 debug, 1 info, 2 warning,
// 3 error.
using XessLoggingCallback = void (*)(const char* message, std::int32_t level);

using PfnXessGetVersion = XessResult (*)(XessVersion* version);
using PfnXessVkGetRequiredDeviceExtensions = XessResult (*)(VkInstance instance, VkPhysicalDevice physicalDevice,
                                                            std::uint32_t* count, const char* const** names);
// `features` receives the head of a feature-structure chain.
using PfnXessVkGetRequiredDeviceFeatures = XessResult (*)(VkInstance instance, VkPhysicalDevice physicalDevice,
                                                          void** features);
using PfnXessVkCreateContext = XessResult (*)(VkInstance instance, VkPhysicalDevice physicalDevice, VkDevice device,
                                              XessContext* context);
using PfnXessVkInit = XessResult (*)(XessContext context, const XessVkInitParams* params);
using PfnXessVkExecute = XessResult (*)(XessContext context, VkCommandBuffer commandBuffer,
                                        const XessVkExecuteParams* params);
using PfnXessDestroyContext = XessResult (*)(XessContext context);
using PfnXessSetVelocityScale = XessResult (*)(XessContext context, float x, float y);
using PfnXessSetLoggingCallback = XessResult (*)(XessContext context, std::int32_t level,
                                                 XessLoggingCallback callback);

}  // namespace hv

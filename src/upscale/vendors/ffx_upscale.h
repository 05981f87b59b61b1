// The FidelityFX upscale effect's descriptors as the FSR backends fill them:
// the create descriptor (type 0x10000) and the dispatch descriptor (type
// 0x10001), the resource record they carry and the message callback.
//
// Every descriptor begins with the shared header (64-bit type, address of the
// next descriptor; null ends a chain). Only plain C types appear here, so the
// tests' fake runtime can share the records.
#pragma once

#include <cstdint>

namespace hv {

struct FfxDescHeader {
  std::uint64_t type = 0;
  FfxDescHeader* next = nullptr;
};

inline constexpr std::uint64_t kFfxDescCreateUpscale = 0x10000u;
inline constexpr std::uint64_t kFfxDescDispatchUpscale = 0x10001u;
// The upscale API version the caller was built against (DirectX 12 chains).
inline constexpr std::uint64_t kFfxDescUpscaleVersion = 0x1000Bu;
inline constexpr std::uint32_t kFfxUpscaleApiVersion = 0x1001001u;

// Create flags: high dynamic range colour, inverted depth, infinite far
// plane; debug checking while HV_UPSCALE_CHECK is set.
inline constexpr std::uint32_t kFfxUpscaleHighDynamicRange = 1u << 0;
inline constexpr std::uint32_t kFfxUpscaleDepthInverted = 1u << 3;
inline constexpr std::uint32_t kFfxUpscaleDepthInfinite = 1u << 4;
inline constexpr std::uint32_t kFfxUpscaleDebugChecking = 1u << 7;
// Dispatch flag: draw the debug view.
inline constexpr std::uint32_t kFfxUpscaleDrawDebugView = 1u << 0;

// Resource usage and states.
inline constexpr std::uint32_t kFfxUsageUav = 2;
inline constexpr std::uint32_t kFfxUsageDepthTarget = 4;
inline constexpr std::uint32_t kFfxStateUav = 2;
inline constexpr std::uint32_t kFfxStateComputeRead = 4;
inline constexpr std::uint32_t kFfxResourceTexture2d = 2;

// A message of the library: type 0 is an error, anything else a warning.
using FfxMessageCallback = void (*)(std::uint32_t type, const wchar_t* message);

struct FfxDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct FfxFloatCoords {
  float x = 0.0f;
  float y = 0.0f;
};

struct FfxResourceDescription {
  std::uint32_t type = 0;
  std::uint32_t format = 0;  // FidelityFX surface format, 0 for none
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 0;
  std::uint32_t mipCount = 0;
  std::uint32_t flags = 0;
  std::uint32_t usage = 0;
};

struct FfxResource {
  void* resource = nullptr;  // VkImage on Vulkan, ID3D12Resource on DirectX 12
  FfxResourceDescription description;
  std::uint32_t state = 0;
};

struct FfxCreateUpscaleDesc {
  FfxDescHeader header{kFfxDescCreateUpscale, nullptr};
  std::uint32_t flags = 0;
  FfxDimensions maxRenderSize;
  FfxDimensions maxUpscaleSize;
  FfxMessageCallback message = nullptr;
};

struct FfxUpscaleVersionDesc {
  FfxDescHeader header{kFfxDescUpscaleVersion, nullptr};
  std::uint32_t version = kFfxUpscaleApiVersion;
};

struct FfxDispatchUpscaleDesc {
  FfxDescHeader header{kFfxDescDispatchUpscale, nullptr};
  void* commandList = nullptr;  // VkCommandBuffer on Vulkan, ID3D12GraphicsCommandList on DirectX 12
  FfxResource color;
  FfxResource depth;
  FfxResource motionVectors;
  FfxResource exposure;
  FfxResource reactive;
  FfxResource transparencyAndComposition;
  FfxResource output;
  FfxFloatCoords jitterOffset;
  FfxFloatCoords motionVectorScale;
  FfxDimensions renderSize;
  FfxDimensions upscaleSize;
  bool enableSharpening = false;
  float sharpness = 0.0f;
  float frameTimeDelta = 0.0f;  // milliseconds
  float preExposure = 0.0f;
  bool reset = false;
  float cameraNear = 0.0f;
  float cameraFar = 0.0f;
  float cameraFovAngleVertical = 0.0f;
  float viewSpaceToMetersFactor = 0.0f;
  std::uint32_t flags = 0;
};

}  // namespace hv

// The FidelityFX ray-regeneration (denoiser) effect's descriptors as the
// DirectX 12 FSR backend fills them: create (0x50001), dispatch (0x50041)
// with its four signal descriptors, the defaults and memory queries, and
// the global message descriptor of ffxConfigure.
//
// A create chain: create -> DirectX 12 backend (type 2) -> version override
// (type 5). A dispatch chain: dispatch -> direct diffuse (0x50044) -> direct
// specular (0x50045) -> indirect diffuse (0x50047) -> indirect specular
// (0x50048). Only plain C types appear here, so the tests' fake runtime can
// share the records.
#pragma once

#include <cstdint>

#include "upscale/vendors/ffx_upscale.h"

namespace hv {

inline constexpr std::uint64_t kFfxDescGlobalMessage = 7;
inline constexpr std::uint64_t kFfxEffectDenoiser = 0x50000u;
inline constexpr std::uint64_t kFfxDescCreateDenoiser = 0x50001u;
inline constexpr std::uint64_t kFfxDescDispatchDenoiser = 0x50041u;
inline constexpr std::uint64_t kFfxDescSignalDirectDiffuse = 0x50044u;
inline constexpr std::uint64_t kFfxDescSignalDirectSpecular = 0x50045u;
inline constexpr std::uint64_t kFfxDescSignalIndirectDiffuse = 0x50047u;
inline constexpr std::uint64_t kFfxDescSignalIndirectSpecular = 0x50048u;
inline constexpr std::uint64_t kFfxDescQueryDenoiserDefault = 0x50081u;
inline constexpr std::uint64_t kFfxDescQueryDenoiserMemory = 0x50082u;

// The denoiser API version this program is built against, its mode (four
// radiance signals) and its validation flags.
inline constexpr std::uint32_t kFfxDenoiserApiVersion = 0x402000u;
inline constexpr std::uint32_t kFfxDenoiserMode = 0x36u;
inline constexpr std::uint32_t kFfxDenoiserValidation = 2u;
// Every debug level of the global message descriptor (28 bits).
inline constexpr std::uint32_t kFfxMessageAllLevels = 0xFFFFFFFu;

// Dispatch flags: the history continues (2), or is dropped as well (3).
inline constexpr std::uint32_t kFfxDenoiserContinue = 2u;
inline constexpr std::uint32_t kFfxDenoiserReset = 3u;

struct FfxCreateDenoiserDesc {
  FfxDescHeader header{kFfxDescCreateDenoiser, nullptr};
  std::uint32_t version = kFfxDenoiserApiVersion;
  FfxDimensions maxRenderSize;  // width in the low half of the 64-bit pair
  std::uint32_t mode = kFfxDenoiserMode;
  std::uint32_t reserved = 0;
  std::uint32_t validationFlags = kFfxDenoiserValidation;
};

struct FfxConfigureGlobalMessageDesc {
  FfxDescHeader header{kFfxDescGlobalMessage, nullptr};
  std::uint64_t effect = kFfxEffectDenoiser;
  FfxMessageCallback message = nullptr;
  std::uint32_t debugLevel = kFfxMessageAllLevels;
};

struct FfxDispatchDenoiserDesc {
  FfxDescHeader header{kFfxDescDispatchDenoiser, nullptr};
  void* commandList = nullptr;  // ID3D12GraphicsCommandList
  FfxResource linearDepth;
  FfxResource motionVectors;
  FfxResource normals;
  FfxResource specularAlbedo;
  FfxResource diffuseAlbedo;
  float motionVectorScale[3] = {1.0f, 1.0f, 1.0f};
  FfxFloatCoords jitter;
  float cameraPositionDelta[3] = {0.0f, 0.0f, 0.0f};
  float view[16] = {};
  float projection[16] = {};
  float depthNear = 0.0f;
  float depthFar = 0.0f;
  FfxDimensions renderSize;
  std::uint32_t frameIndex = 0;
  std::uint32_t flags = 0;
};

// One radiance signal: the noisy input and the denoised output.
struct FfxDenoiserSignalDesc {
  FfxDescHeader header{kFfxDescSignalDirectDiffuse, nullptr};
  FfxResource input;
  FfxResource output;
};

// One of AMD's tuning values of a context (keys 1 to 6).
struct FfxQueryDenoiserDefaultDesc {
  FfxDescHeader header{kFfxDescQueryDenoiserDefault, nullptr};
  std::uint32_t key = 0;
  std::uint32_t count = 1;
  float* value = nullptr;
};

struct FfxDenoiserMemory {
  std::uint64_t totalBytes = 0;
  std::uint64_t aliasableBytes = 0;
};

struct FfxQueryDenoiserMemoryDesc {
  FfxDescHeader header{kFfxDescQueryDenoiserMemory, nullptr};
  void* device = nullptr;  // ID3D12Device
  FfxDimensions maxRenderSize;
  std::uint32_t mode = kFfxDenoiserMode;
  std::uint32_t reserved = 0;
  std::uint32_t validationFlags = kFfxDenoiserValidation;
  FfxDenoiserMemory* memory = nullptr;
};

}  // namespace hv

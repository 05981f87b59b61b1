// AMD's FidelityFX API libraries as the FSR backends call them: the
// descriptor chains, the five entry points of one loaded library, the
// version list and the context's destruction.
//
// A descriptor begins with its 64-bit type and the address of the next
// descriptor; a null address ends the chain. The shared types:
//
//   2  DirectX 12 backend    ID3D12Device
//   3  Vulkan backend        VkDevice, VkPhysicalDevice, vkGetDeviceProcAddr
//   4  version list          create type, device (null on Vulkan), count
//                            address, id array, name array
//   5  version override      64-bit id; last in a create chain
//   6  provider (out)        64-bit id, name of a created context's provider
//
// Every call returns a 32-bit code, 0 for success; callers log others in
// decimal. A library is looked for in the program's folder only and loaded by
// its full path; one that lacks an entry point its user needs is unusable.
// Nothing here is safe against concurrent use of one library object.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <volk.h>

#include "platform/module_loader.h"
#include "upscale/vendors/ffx_upscale.h"

namespace hv {

inline constexpr std::uint64_t kFfxDescBackendD3d12 = 2;
inline constexpr std::uint64_t kFfxDescBackendVulkan = 3;
inline constexpr std::uint64_t kFfxDescQueryVersions = 4;
inline constexpr std::uint64_t kFfxDescOverrideVersion = 5;
inline constexpr std::uint64_t kFfxDescProvider = 6;

using FfxReturnCode = std::uint32_t;
inline constexpr FfxReturnCode kFfxOk = 0;
using FfxContext = void*;  // opaque; null when none

struct FfxDescBackendD3d12 {
  FfxDescHeader header{kFfxDescBackendD3d12, nullptr};
  void* device = nullptr;  // ID3D12Device
};

struct FfxDescBackendVulkan {
  FfxDescHeader header{kFfxDescBackendVulkan, nullptr};
  VkDevice device = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  PFN_vkGetDeviceProcAddr getDeviceProcAddr = nullptr;
};

struct FfxDescQueryVersions {
  FfxDescHeader header{kFfxDescQueryVersions, nullptr};
  std::uint64_t createType = 0;  // the effect's create descriptor type
  void* device = nullptr;        // ID3D12Device; null on Vulkan
  std::uint64_t* count = nullptr;
  std::uint64_t* ids = nullptr;
  const char** names = nullptr;
};

struct FfxDescOverrideVersion {
  FfxDescHeader header{kFfxDescOverrideVersion, nullptr};
  std::uint64_t id = 0;
};

struct FfxDescProvider {
  FfxDescHeader header{kFfxDescProvider, nullptr};
  std::uint64_t id = 0;
  const char* name = nullptr;
};

// The entry points' shapes.
using PfnFfxCreateContext = FfxReturnCode (*)(FfxContext* context, FfxDescHeader* desc, const void* allocator);
using PfnFfxDestroyContext = FfxReturnCode (*)(FfxContext* context, const void* allocator);
using PfnFfxConfigure = FfxReturnCode (*)(FfxContext* context, const FfxDescHeader* desc);
using PfnFfxQuery = FfxReturnCode (*)(FfxContext* context, FfxDescHeader* desc);
using PfnFfxDispatch = FfxReturnCode (*)(FfxContext* context, const FfxDescHeader* desc);

// Links descriptors into one chain in the order given, the last one's next
// null; the first descriptor (null for an empty list).
FfxDescHeader* FfxChain(std::initializer_list<FfxDescHeader*> descriptors);

// The entry points one user of a library needs.
enum FfxEntry : std::uint32_t {
  kFfxEntryCreateContext = 1u << 0,
  kFfxEntryDestroyContext = 1u << 1,
  kFfxEntryConfigure = 1u << 2,
  kFfxEntryQuery = 1u << 3,
  kFfxEntryDispatch = 1u << 4,
  kFfxEntryAll = 0x1Fu,
};

// One loaded FidelityFX library with its resolved entry points. The module
// stays loaded for the object's life: destroy every context made through it
// first.
class FfxLibrary {
 public:
  FfxLibrary() = default;
  FfxLibrary(FfxLibrary&&) = default;
  FfxLibrary& operator=(FfxLibrary&&) = default;

  // Loads `fileName` from the program's folder by full path and resolves the
  // five entry points; false with the reason when the file is missing ("{} is
  // missing next to hv", the program's own file name), cannot be loaded, or
  // lacks one of `needed` ("{} has no {}"). On false the object is empty;
  // `errorNumber`, when given, holds the system error number of a failed load
  // (0 for a refused file or any other failure).
  bool Load(const char* fileName, std::uint32_t needed, std::string& reason, int* errorNumber = nullptr);
  bool Loaded() const { return static_cast<bool>(module_); }
  // The loaded module's handle (null when none), for rewriting its imports.
  void* ModuleHandle() const { return module_.handle(); }
  // Unloads the library; its contexts must be gone.
  void Unload();

  // The entry points; null when the library lacks one that was not needed.
  PfnFfxCreateContext createContext = nullptr;
  PfnFfxDestroyContext destroyContext = nullptr;
  PfnFfxConfigure configure = nullptr;
  PfnFfxQuery query = nullptr;
  PfnFfxDispatch dispatch = nullptr;

 private:
  LoadedModule module_;
};

// One provider of an effect that a library offers.
struct FfxVersion {
  std::uint64_t id = 0;
  std::string name;
};

// The providers the library offers for the effect of `createType`: first
// ffxQuery with null arrays for the count, then, when that succeeded with a
// count of 1 to 255, a second query into arrays of that size. The code of
// the failing query (kFfxOk otherwise); `out` holds what the second query
// filled, empty for any other count; `reportedCount`, when given, the count
// the first query answered (0 when it failed).
FfxReturnCode FfxQueryVersions(const FfxLibrary& library, std::uint64_t createType, void* d3d12Device,
                               std::vector<FfxVersion>& out, std::uint64_t* reportedCount = nullptr);

// The major of a version name: its leading decimal number, before the first
// point; -1 when the name does not begin with a digit.
int FfxVersionMajor(const std::string& name);

// Destroys `context` through the library after `waitIdle` (the GPU must be
// done with it) and clears the handle; nothing for a null handle. The code
// ffxDestroyContext returned (kFfxOk for none).
FfxReturnCode FfxDestroy(const FfxLibrary& library, FfxContext& context, const std::function<void()>& waitIdle);

}  // namespace hv

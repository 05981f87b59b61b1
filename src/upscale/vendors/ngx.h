// NVIDIA NGX as the DLSS backends call it: its result codes, the records the
// program hands to the NGX core, the core's entry points as one table per
// graphics API (Vulkan and DirectX 12), and the fault guard around the
// core's start.
//
// The NGX core is part of NVIDIA's driver and reaches the program through
// NVIDIA's SDK; this build links no such SDK, so no table is installed and
// every caller takes its "NGX is not there" path. Tests install tables of
// their own (`UseNgxVulkan`, `UseNgxD3d12`) that record the calls and answer
// as scripted.
//
// Calling order (Vulkan): Init, GetCapabilityParameters, read availability,
// write creation values and CreateFeature1, per frame write evaluation values
// and EvaluateFeature, ReleaseFeature (device idle first), DestroyParameters,
// Shutdown1 (device idle first). The three extension and requirement queries
// need no Init. DirectX 12 follows the same order with its device and
// command list in place of Vulkan's handles, and has CreateFeature only.
//
// Everything here runs on the thread that records rendering; the data folder
// and the search path are made once per process in a thread-safe way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <volk.h>

#include "core/wide_text.h"

struct ID3D12Device;
struct ID3D12GraphicsCommandList;
struct ID3D12Resource;

namespace hv {

// A 32-bit NGX result: a failure exactly when its top 12 bits are 0xBAD.
using NgxResult = std::uint32_t;
inline constexpr NgxResult kNgxResultSuccess = 0x1u;
inline constexpr NgxResult kNgxResultFail = 0xBAD00000u;
constexpr bool NgxFailed(NgxResult result) { return (result >> 20) == 0xBADu; }

// Feature ids.
inline constexpr std::uint32_t kNgxFeatureSuperSampling = 1;
inline constexpr std::uint32_t kNgxFeatureFrameGeneration = 11;
inline constexpr std::uint32_t kNgxFeatureRayReconstruction = 13;
inline constexpr std::uint32_t kNgxFeatureNeuralRendering = 18;

inline constexpr std::uint32_t kNgxSdkVersion = 0x15;
inline constexpr std::int32_t kNgxEngineType = 0;  // the program's own engine
inline constexpr const char* kNgxEngineVersion = "1.0";
// The program's NGX project id, fixed for every build.
inline constexpr const char* kNgxProjectId = "4c1f6e0a-93b2-4d87-a5e1-7f20b8c9d364";

// Where NGX looks for its feature libraries, and how much it logs.
struct NgxCommonInfo {
  const wchar_t* const* searchPaths = nullptr;
  std::uint32_t searchPathCount = 0;
  void* logCallback = nullptr;  // the program hands none
  std::int32_t loggingLevel = 0;  // 0 off, 1 on
};

// What the extension and requirement queries are asked about.
struct NgxDiscoveryInfo {
  std::uint32_t sdkVersion = kNgxSdkVersion;
  std::uint32_t featureId = kNgxFeatureSuperSampling;
  std::uint32_t identifierType = 1;  // 1: identified by project id
  const char* projectId = kNgxProjectId;
  std::int32_t engineType = kNgxEngineType;
  const char* engineVersion = kNgxEngineVersion;
  const wchar_t* dataPath = nullptr;
  const NgxCommonInfo* commonInfo = nullptr;
};

// A feature's requirements on a GPU: NGX's support bits (0 supported), the
// lowest GPU architecture and the lowest OS version.
struct NgxFeatureRequirement {
  std::uint32_t supportBits = 0;
  std::uint32_t minimumArchitecture = 0;
  char minimumOs[255] = {};
};

// One image handed to NGX on Vulkan, as a parameter's pointer value.
struct NgxVkImageView {
  VkImageView view = VK_NULL_HANDLE;
  VkImage image = VK_NULL_HANDLE;
  VkImageSubresourceRange range{};
  VkFormat format = VK_FORMAT_UNDEFINED;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct NgxVkResource {
  NgxVkImageView imageView;
  std::uint32_t type = 0;  // 0: image view
  bool readWrite = false;
};

// One whole image (mip 0, layer 0) as NGX's Vulkan resource description:
// the depth aspect for a depth image, read-write for an output.
NgxVkResource NgxImageResource(std::uint64_t image, std::uint64_t view, std::uint32_t format, std::uint32_t width,
                               std::uint32_t height, bool depth, bool readWrite);

// NGX's opaque objects.
struct NgxParameter;
struct NgxHandle;

// The NGX core's Vulkan entry points. Every member is set in an installed
// table. Parameter values are named; `get*` leave the value untouched when
// the name is missing, so callers zero it first.
struct NgxVulkanApi {
  NgxResult (*init)(const char* projectId, std::int32_t engineType, const char* engineVersion,
                    const wchar_t* dataPath, VkInstance instance, VkPhysicalDevice physicalDevice, VkDevice device,
                    PFN_vkGetInstanceProcAddr getInstanceProcAddr, PFN_vkGetDeviceProcAddr getDeviceProcAddr,
                    const NgxCommonInfo* commonInfo, std::uint32_t sdkVersion) = nullptr;
  NgxResult (*getCapabilityParameters)(NgxParameter** out) = nullptr;
  NgxResult (*createFeature1)(VkDevice device, VkCommandBuffer commandBuffer, std::uint32_t feature,
                              NgxParameter* parameters, NgxHandle** out) = nullptr;
  NgxResult (*createFeature)(VkCommandBuffer commandBuffer, std::uint32_t feature, NgxParameter* parameters,
                             NgxHandle** out) = nullptr;
  NgxResult (*evaluateFeature)(VkCommandBuffer commandBuffer, const NgxHandle* feature,
                               const NgxParameter* parameters, void* progressCallback) = nullptr;
  NgxResult (*releaseFeature)(NgxHandle* feature) = nullptr;
  NgxResult (*destroyParameters)(NgxParameter* parameters) = nullptr;
  NgxResult (*shutdown1)(VkDevice device) = nullptr;
  // Count-and-array queries: the array belongs to NGX.
  NgxResult (*getFeatureInstanceExtensionRequirements)(const NgxDiscoveryInfo* info, std::uint32_t* count,
                                                       VkExtensionProperties** extensions) = nullptr;
  NgxResult (*getFeatureDeviceExtensionRequirements)(VkInstance instance, VkPhysicalDevice physicalDevice,
                                                     const NgxDiscoveryInfo* info, std::uint32_t* count,
                                                     VkExtensionProperties** extensions) = nullptr;
  NgxResult (*getFeatureRequirements)(VkInstance instance, VkPhysicalDevice physicalDevice,
                                      const NgxDiscoveryInfo* info, NgxFeatureRequirement* out) = nullptr;

  void (*setInt)(NgxParameter* parameters, const char* name, std::int32_t value) = nullptr;
  void (*setUnsigned)(NgxParameter* parameters, const char* name, std::uint32_t value) = nullptr;
  void (*setFloat)(NgxParameter* parameters, const char* name, float value) = nullptr;
  void (*setPointer)(NgxParameter* parameters, const char* name, void* value) = nullptr;
  NgxResult (*getInt)(const NgxParameter* parameters, const char* name, std::int32_t* value) = nullptr;
  NgxResult (*getUnsigned)(const NgxParameter* parameters, const char* name, std::uint32_t* value) = nullptr;
};

// The installed Vulkan table; null in this build unless a test installed one.
const NgxVulkanApi* NgxVulkan();
// Installs `api` (not owned; null removes it).
void UseNgxVulkan(const NgxVulkanApi* api);

// Runs `call(data)` so that a processor fault inside it comes back as its
// exception code instead of ending the program; 0 when it returned normally.
// Structured exceptions exist only on Windows: here the default guard runs
// the call plainly. Tests install a guard that reports a fault code.
using NgxFaultGuard = std::uint32_t (*)(void (*call)(void*), void* data);
NgxFaultGuard NgxGuard();
// Installs `guard`; null restores the default.
void UseNgxGuard(NgxFaultGuard guard);

// The NGX core's DirectX 12 entry points (NVSDK_NGX_D3D12_*), set whole in an
// installed table like the Vulkan one. Images are handed as the
// ID3D12Resource itself (`setResource`); matrices through `setPointer`.
struct NgxD3d12Api {
  NgxResult (*init)(const char* projectId, std::int32_t engineType, const char* engineVersion,
                    const wchar_t* dataPath, ID3D12Device* device, const NgxCommonInfo* commonInfo,
                    std::uint32_t sdkVersion) = nullptr;
  NgxResult (*getCapabilityParameters)(NgxParameter** out) = nullptr;
  NgxResult (*createFeature)(ID3D12GraphicsCommandList* commandList, std::uint32_t feature,
                             NgxParameter* parameters, NgxHandle** out) = nullptr;
  NgxResult (*evaluateFeature)(ID3D12GraphicsCommandList* commandList, const NgxHandle* feature,
                               const NgxParameter* parameters, void* progressCallback) = nullptr;
  NgxResult (*releaseFeature)(NgxHandle* feature) = nullptr;
  NgxResult (*destroyParameters)(NgxParameter* parameters) = nullptr;
  NgxResult (*shutdown1)(ID3D12Device* device) = nullptr;

  void (*setInt)(NgxParameter* parameters, const char* name, std::int32_t value) = nullptr;
  void (*setUnsigned)(NgxParameter* parameters, const char* name, std::uint32_t value) = nullptr;
  void (*setFloat)(NgxParameter* parameters, const char* name, float value) = nullptr;
  void (*setResource)(NgxParameter* parameters, const char* name, ID3D12Resource* value) = nullptr;
  void (*setPointer)(NgxParameter* parameters, const char* name, void* value) = nullptr;
  NgxResult (*getInt)(const NgxParameter* parameters, const char* name, std::int32_t* value) = nullptr;
  NgxResult (*getUnsigned)(const NgxParameter* parameters, const char* name, std::uint32_t* value) = nullptr;
};

// The installed DirectX 12 table; null in this build unless a test installed
// one.
const NgxD3d12Api* NgxD3d12();
// Installs `api` (not owned; null removes it).
void UseNgxD3d12(const NgxD3d12Api* api);

// A parameter's value, 0 when it is missing (or without a table).
std::int32_t NgxReadInt(const NgxVulkanApi& api, const NgxParameter* parameters, const char* name);
std::uint32_t NgxReadUnsigned(const NgxVulkanApi& api, const NgxParameter* parameters, const char* name);
std::int32_t NgxReadInt(const NgxD3d12Api& api, const NgxParameter* parameters, const char* name);
std::uint32_t NgxReadUnsigned(const NgxD3d12Api& api, const NgxParameter* parameters, const char* name);

// Whether NGX's capability parameters offer DLSS super resolution; if not,
// `reason` says why (a driver too old, with the version DLSS needs, or a GPU
// without it). Cleared when it is offered.
bool NgxSuperSamplingAvailable(const NgxVulkanApi& api, const NgxParameter* parameters, std::string& reason);
bool NgxSuperSamplingAvailable(const NgxD3d12Api& api, const NgxParameter* parameters, std::string& reason);

// NGX's data folder: "hv-port-ngx" in the user's temporary folder
// (UserTemporaryFolder), created with its parents and mode 0700. It is
// checked before use: what stands at the name is taken only when it is a
// private folder of this user (MakePrivateFolder); otherwise a fresh
// "hv-port-ngx-XXXXXX" there is used, with a warning that says why.
// Creation errors are not fatal. Computed on the first call and kept for
// the process.
const std::filesystem::path& NgxDataFolder();
// The same folder under `temporaryFolder`, made and checked the same way;
// not kept.
std::filesystem::path MakeNgxDataFolder(const std::filesystem::path& temporaryFolder);
// NgxDataFolder() as NGX's wide text.
const wchar_t* NgxDataPath();

// The common info: the program's folder as the one search path (taken on
// first use and kept), logging level 1 while HV_UPSCALE_CHECK is set.
NgxCommonInfo MakeNgxCommonInfo();
// The discovery info of a feature over `common`, which must outlive it.
NgxDiscoveryInfo MakeNgxDiscoveryInfo(std::uint32_t featureId, const NgxCommonInfo& common);

// The names NGX lists for a feature's instance (`device` false) or device
// extensions. False, `out` untouched, without a table or when the query
// fails; a null list or a count of 0 gives true with nothing added.
bool NgxFeatureExtensions(bool device, VkInstance instance, VkPhysicalDevice physicalDevice, std::uint32_t featureId,
                          std::vector<std::string>& out);

}  // namespace hv

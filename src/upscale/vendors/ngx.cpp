/*
 * Holds the installed NGX tables and the fault guard as process-wide pointers, fills the records
 * NGX is given and reads its answers back. Vulkan and DirectX 12 go through shared templates
 * behind thin overloads, so both get the same zero defaults and the same refusal texts. The
 * extension query takes the installed table, builds the common info and the discovery info over
 * it, then copies NGX's list into strings. The data folder, its wide text and the search path live
 * in function statics, because the records carry bare pointers to them.
 */
#include "upscale/vendors/ngx.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/wide_text.h"
#include "platform/env.h"
#include "platform/files.h"

namespace hv {
namespace {

// Borrowed tables: whoever installs one keeps it alive until it is replaced or removed. There is
// no lock, so installing and reading belong on the same thread.
const NgxVulkanApi* gVulkan = nullptr;
const NgxD3d12Api* gD3d12 = nullptr;

// Both tables read parameters the same way.
template <class Api>
std::int32_t ReadInt(const Api& api, const NgxParameter* parameters, const char* name) {
  // The getter's result code is dropped, so a caller cannot tell a missing parameter from one that
  // holds 0.
  std::int32_t value = 0;
  if (api.getInt != nullptr && parameters != nullptr) api.getInt(parameters, name, &value);
  return value;
}

template <class Api>
std::uint32_t ReadUnsigned(const Api& api, const NgxParameter* parameters, const char* name) {
  std::uint32_t value = 0;
  if (api.getUnsigned != nullptr && parameters != nullptr) api.getUnsigned(parameters, name, &value);
  return value;
}

// The default guard catches nothing: its 0 only says that the call came back.
std::uint32_t PlainCall(void (*call)(void*), void* data) {
  call(data);
  return 0;
}
NgxFaultGuard gGuard = PlainCall;

struct DataFolder {
  std::filesystem::path path;
  std::wstring wide;
};

// Path and wide text are made together on the first call and never change, so the pointer
// NgxDataPath takes from the string stays valid for the process.
const DataFolder& SharedDataFolder() {
  static const DataFolder folder = [] {
    DataFolder f;
    f.path = MakeNgxDataFolder(UserTemporaryFolder());
    f.wide = PathToWide(f.path);
    return f;
  }();
  return folder;
}

}  // namespace

const NgxVulkanApi* NgxVulkan() { return gVulkan; }
void UseNgxVulkan(const NgxVulkanApi* api) { gVulkan = api; }
const NgxD3d12Api* NgxD3d12() { return gD3d12; }
void UseNgxD3d12(const NgxD3d12Api* api) { gD3d12 = api; }

NgxFaultGuard NgxGuard() { return gGuard; }
// Null becomes PlainCall, so NgxGuard never returns null and its result can be called unchecked.
void UseNgxGuard(NgxFaultGuard guard) { gGuard = guard != nullptr ? guard : PlainCall; }

std::int32_t NgxReadInt(const NgxVulkanApi& api, const NgxParameter* parameters, const char* name) {
  return ReadInt(api, parameters, name);
}
std::uint32_t NgxReadUnsigned(const NgxVulkanApi& api, const NgxParameter* parameters, const char* name) {
  return ReadUnsigned(api, parameters, name);
}
std::int32_t NgxReadInt(const NgxD3d12Api& api, const NgxParameter* parameters, const char* name) {
  return ReadInt(api, parameters, name);
}
std::uint32_t NgxReadUnsigned(const NgxD3d12Api& api, const NgxParameter* parameters, const char* name) {
  return ReadUnsigned(api, parameters, name);
}

namespace {

// Availability is read first and wins over the driver flag. Parameters that are missing read as 0,
// so an empty set ends in the GPU message. With NeedsUpdatedDriver 1, major 500 and minor 10, the
// reason asks for "500.10 or newer".
template <typename Api>
bool SuperSamplingAvailable(const Api& api, const NgxParameter* parameters, std::string& reason) {
  if (NgxReadInt(api, parameters, "SuperSampling.Available") != 0) {
    reason.clear();
    return true;
  }
  if (NgxReadInt(api, parameters, "SuperSampling.NeedsUpdatedDriver") != 0) {
    reason = fmt::format("driver too old, DLSS needs {}.{} or newer",
                         NgxReadUnsigned(api, parameters, "SuperSampling.MinDriverVersionMajor"),
                         NgxReadUnsigned(api, parameters, "SuperSampling.MinDriverVersionMinor"));
  } else {
    reason = "DLSS is not supported on this GPU";
  }
  return false;
}

}  // namespace

bool NgxSuperSamplingAvailable(const NgxVulkanApi& api, const NgxParameter* parameters, std::string& reason) {
  return SuperSamplingAvailable(api, parameters, reason);
}

bool NgxSuperSamplingAvailable(const NgxD3d12Api& api, const NgxParameter* parameters, std::string& reason) {
  return SuperSamplingAvailable(api, parameters, reason);
}

std::filesystem::path MakeNgxDataFolder(const std::filesystem::path& temporaryFolder) {
  // NGX writes its logs and other files here, so the folder must be this
  // user's alone: in a shared temporary folder anyone could have put a link
  // or a folder of their own at the name first.
  PrivateFolder folder = MakePrivateFolder(temporaryFolder, "hv-port-ngx");
  const std::filesystem::path named = temporaryFolder / "hv-port-ngx";
  if (folder.refused.empty()) return std::move(folder.path);
  // After a refusal, a path still equal to the wanted name counts as no folder made, yet it is
  // returned all the same. Any other path is the replacement, and an empty one is logged as
  // "none".
  if (folder.path == named) {
    LogWarn("ngx: no data folder can be made in {} ({})", PathUtf8(temporaryFolder), folder.refused);
  } else {
    LogWarn("ngx: {} is not used as the data folder ({}); using {}", PathUtf8(named), folder.refused,
            folder.path.empty() ? std::string("none") : PathUtf8(folder.path));
  }
  // A member of a local is not moved implicitly on return, hence the explicit move; the warnings
  // above read the path before it is emptied.
  return std::move(folder.path);
}

const std::filesystem::path& NgxDataFolder() { return SharedDataFolder().path; }
const wchar_t* NgxDataPath() { return SharedDataFolder().wide.c_str(); }

NgxVkResource NgxImageResource(std::uint64_t image, std::uint64_t view, std::uint32_t format, std::uint32_t width,
                               std::uint32_t height, bool depth, bool readWrite) {
  NgxVkResource r;
  r.imageView.view = reinterpret_cast<VkImageView>(view);
  r.imageView.image = reinterpret_cast<VkImage>(image);
  // One aspect only: a combined depth-stencil image is described by its depth part.
  r.imageView.range.aspectMask = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  r.imageView.range.baseMipLevel = 0;
  r.imageView.range.levelCount = 1;
  r.imageView.range.baseArrayLayer = 0;
  r.imageView.range.layerCount = 1;
  r.imageView.format = static_cast<VkFormat>(format);
  r.imageView.width = width;
  r.imageView.height = height;
  r.type = 0;
  r.readWrite = readWrite;
  return r;
}

NgxCommonInfo MakeNgxCommonInfo() {
  // Both statics must outlast the call, since the returned record points to the array and the
  // array to the string's text.
  static const std::wstring searchPath = PathToWide(ProgramFolder());
  static const wchar_t* const paths[] = {searchPath.c_str()};
  NgxCommonInfo info;
  info.searchPaths = paths;
  info.searchPathCount = 1;
  // Only the presence of the variable counts: HV_UPSCALE_CHECK=0 turns logging on too.
  info.loggingLevel = std::getenv("HV_UPSCALE_CHECK") != nullptr ? 1 : 0;
  return info;
}

NgxDiscoveryInfo MakeNgxDiscoveryInfo(std::uint32_t featureId, const NgxCommonInfo& common) {
  NgxDiscoveryInfo info;
  info.featureId = featureId;
  info.dataPath = NgxDataPath();
  info.commonInfo = &common;
  return info;
}

bool NgxFeatureExtensions(bool device, VkInstance instance, VkPhysicalDevice physicalDevice, std::uint32_t featureId,
                          std::vector<std::string>& out) {
  const NgxVulkanApi* api = NgxVulkan();
  if (api == nullptr) return false;
  // Kept as a named local because `info` stores its address, which has to stay valid through the
  // query.
  const NgxCommonInfo common = MakeNgxCommonInfo();
  const NgxDiscoveryInfo info = MakeNgxDiscoveryInfo(featureId, common);
  std::uint32_t count = 0;
  VkExtensionProperties* extensions = nullptr;
  const NgxResult result =
      device ? api->getFeatureDeviceExtensionRequirements(instance, physicalDevice, &info, &count, &extensions)
             : api->getFeatureInstanceExtensionRequirements(&info, &count, &extensions);
  if (NgxFailed(result)) return false;
  // Tested after the failure check, so a null list counts as "nothing needed" whatever the count
  // says.
  if (extensions == nullptr) return true;
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* name = extensions[i].extensionName;
    // A name fills at most its array; one without a terminator is cut there.
    std::size_t length = 0;
    while (length < VK_MAX_EXTENSION_NAME_SIZE && name[length] != 0) ++length;
    // Names are appended as copies: entries already in `out` stay, duplicates are not filtered,
    // and nothing refers to NGX's array afterwards.
    out.emplace_back(name, length);
  }
  return true;
}


}  // namespace hv

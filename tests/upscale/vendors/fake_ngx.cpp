/*
 * Records what a caller does through the NGX entry-point table and answers from values a test sets
 * beforehand. The constructor fills the table with captureless lambdas that reach the object
 * through one file-wide pointer, so Install() must run before any entry is called. Setters write
 * into maps, and evaluation copies the described images and matrices out of those maps while the
 * caller's pointers are still good. The guard sits in front of the calls and can replace any of
 * them with a fault code.
 */
#include "fake_ngx.h"

#include <algorithm>
#include <cstring>

namespace hv::test {
namespace {

// The fake that the table entries and the guard act on. The entries use it without a null check,
// so it has to be set for as long as the table is in use.
FakeNgx* gFake = nullptr;
// Only the addresses of these two tokens matter: they serve as distinct, non-null opaque handles,
// and the fake never reads through them.
int gParameterToken = 0;
int gFeatureToken = 0;

NgxParameter* Parameters() { return reinterpret_cast<NgxParameter*>(&gParameterToken); }
NgxHandle* Feature() { return reinterpret_cast<NgxHandle*>(&gFeatureToken); }

std::string FeatureCall(const char* what, std::uint32_t feature) { return std::string(what) + " " + std::to_string(feature); }

// Copies the contents, not the pointers, because the caller's structures may be gone once
// evaluation returns. A name that was never set, or was set to null, gets no entry, so a test can
// tell "not handed" by its absence. Both maps are emptied first and thus describe the latest
// evaluation only.
void Snapshot(FakeNgx& f) {
  static const char* const kResources[] = {
      "Color", "Output", "Depth", "MotionVectors", "ExposureTexture", "DLSS.Input.Bias.Current.Color.Mask",
      "DLSS.Input.DiffuseAlbedo", "DLSS.Input.SpecularAlbedo", "GBuffer.Normals", "DLSSD.SpecularHitDistance",
      "DLSSD.ColorBeforeTransparency", "DLSSNR.Color", "DLSSNR.Output", "DLSSNR.Depth", "DLSSNR.MVec",
      "DLSSNR.ControlMask"};
  f.evaluated.clear();
  f.matrices.clear();
  for (const char* name : kResources) {
    auto it = f.pointers.find(name);
    if (it != f.pointers.end() && it->second != nullptr) {
      f.evaluated[name] = *static_cast<const NgxVkResource*>(it->second);
    }
  }
  for (const char* name : {"WorldToViewMatrix", "ViewToClipMatrix"}) {
    auto it = f.pointers.find(name);
    if (it != f.pointers.end() && it->second != nullptr) {
      std::array<float, 16> m{};
      std::memcpy(m.data(), it->second, sizeof(m));
      f.matrices[name] = m;
    }
  }
}

// The array handed out belongs to the fake and is shared by the instance and device queries, so
// the next query of either kind overwrites it. The count is still the number of names when the
// list is scripted as null.
NgxResult ExtensionAnswer(FakeNgx& f, const std::vector<std::string>& names, std::uint32_t* count,
                          VkExtensionProperties** out) {
  f.list.assign(names.size(), VkExtensionProperties{});
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The entry was zeroed above and at most the size minus one is copied, so even an overlong
    // name stays null-terminated.
    std::strncpy(f.list[i].extensionName, names[i].c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
  }
  *count = static_cast<std::uint32_t>(names.size());
  *out = f.extensionListNull ? nullptr : f.list.data();
  return f.extensionResult;
}

// Converts the path to an owned string during the query, so a test can compare it after the
// caller's buffer is gone.
void KeepDiscovery(FakeNgx& f, const NgxDiscoveryInfo* info) {
  f.discovery = *info;
  f.discoveryDataPath = WideToUtf8(info->dataPath);
}

// With a scripted fault the call never runs, so it leaves no record in calls. Zero means the call
// ran to its end.
std::uint32_t FakeGuard(void (*call)(void*), void* data) {
  if (gFake != nullptr && gFake->fault != 0) return gFake->fault;
  call(data);
  return 0;
}

}  // namespace

FakeNgx::FakeNgx() {
  table.init = [](const char* projectId, std::int32_t, const char*, const wchar_t* dataPath, VkInstance,
                  VkPhysicalDevice, VkDevice device, PFN_vkGetInstanceProcAddr, PFN_vkGetDeviceProcAddr,
                  const NgxCommonInfo* common, std::uint32_t sdk) {
    FakeNgx& f = *gFake;
    f.calls.push_back("init");
    f.projectId = projectId != nullptr ? projectId : "";
    f.dataPath = WideToUtf8(dataPath);
    f.sdkVersion = sdk;
    f.initDevice = device;
    f.searchPathCount = common->searchPathCount;
    // Index 0 is read only when the count is above zero; with no paths the text is empty.
    f.searchPath = common->searchPathCount > 0 ? WideToUtf8(common->searchPaths[0]) : "";
    f.searchPaths.clear();
    for (std::uint32_t i = 0; i < common->searchPathCount; ++i) f.searchPaths.push_back(WideToUtf8(common->searchPaths[i]));
    f.loggingLevel = common->loggingLevel;
    f.logCallback = common->logCallback != nullptr;
    return f.initResult;
  };
  // The null pointer and the result are scripted separately, so success together with a null
  // parameter block can be tested.
  table.getCapabilityParameters = [](NgxParameter** out) {
    FakeNgx& f = *gFake;
    f.calls.push_back("capability");
    *out = f.capabilityNull ? nullptr : Parameters();
    return f.capabilityResult;
  };
  // A failing createResult also yields a null handle. The record keeps the name apart from the
  // older form below: feature 1 gives "create1 1" here and "create 1" there.
  table.createFeature1 = [](VkDevice, VkCommandBuffer, std::uint32_t feature, NgxParameter*, NgxHandle** out) {
    FakeNgx& f = *gFake;
    f.calls.push_back(FeatureCall("create1", feature));
    *out = NgxFailed(f.createResult) ? nullptr : Feature();
    return f.createResult;
  };
  table.createFeature = [](VkCommandBuffer, std::uint32_t feature, NgxParameter*, NgxHandle** out) {
    FakeNgx& f = *gFake;
    f.calls.push_back(FeatureCall("create", feature));
    *out = NgxFailed(f.createResult) ? nullptr : Feature();
    return f.createResult;
  };
  table.evaluateFeature = [](VkCommandBuffer, const NgxHandle*, const NgxParameter*, void*) {
    FakeNgx& f = *gFake;
    f.calls.push_back("evaluate");
    Snapshot(f);
    return f.evaluateResult;
  };
  table.releaseFeature = [](NgxHandle*) {
    gFake->calls.push_back("release");
    return kNgxResultSuccess;
  };
  table.destroyParameters = [](NgxParameter*) {
    gFake->calls.push_back("destroy");
    return kNgxResultSuccess;
  };
  table.shutdown1 = [](VkDevice) {
    gFake->calls.push_back("shutdown");
    return kNgxResultSuccess;
  };
  table.getFeatureInstanceExtensionRequirements = [](const NgxDiscoveryInfo* info, std::uint32_t* count,
                                                     VkExtensionProperties** out) {
    FakeNgx& f = *gFake;
    f.calls.push_back(FeatureCall("instance extensions", info->featureId));
    KeepDiscovery(f, info);
    return ExtensionAnswer(f, f.instanceExtensions, count, out);
  };
  table.getFeatureDeviceExtensionRequirements = [](VkInstance, VkPhysicalDevice, const NgxDiscoveryInfo* info,
                                                   std::uint32_t* count, VkExtensionProperties** out) {
    FakeNgx& f = *gFake;
    f.calls.push_back(FeatureCall("device extensions", info->featureId));
    KeepDiscovery(f, info);
    return ExtensionAnswer(f, f.deviceExtensions, count, out);
  };
  table.getFeatureRequirements = [](VkInstance, VkPhysicalDevice, const NgxDiscoveryInfo* info,
                                    NgxFeatureRequirement* out) {
    FakeNgx& f = *gFake;
    f.calls.push_back(FeatureCall("requirements", info->featureId));
    KeepDiscovery(f, info);
    *out = f.requirement;
    return f.requirementResult;
  };
  // Every number is kept as a double, which holds any 32-bit integer exactly. A float is widened:
  // 0.1f is stored as about 0.100000001, so compare it with 0.1f and not 0.1.
  table.setInt = [](NgxParameter*, const char* name, std::int32_t v) { gFake->values[name] = v; };
  table.setUnsigned = [](NgxParameter*, const char* name, std::uint32_t v) { gFake->values[name] = v; };
  table.setFloat = [](NgxParameter*, const char* name, float v) { gFake->values[name] = v; };
  // A null is stored too, as value 0 and a null pointer, which replaces an earlier non-null one
  // under the same name.
  table.setPointer = [](NgxParameter*, const char* name, void* v) {
    gFake->values[name] = v != nullptr ? 1 : 0;
    gFake->pointers[name] = v;
  };
  // Reads the scripted answers, not what the setters stored. An unknown name fails and leaves the
  // output untouched; an answer of 0xFFFFFFFF reads as -1.
  table.getInt = [](const NgxParameter*, const char* name, std::int32_t* v) {
    auto it = gFake->answers.find(name);
    if (it == gFake->answers.end()) return kNgxResultFail;
    *v = static_cast<std::int32_t>(it->second);
    return kNgxResultSuccess;
  };
  table.getUnsigned = [](const NgxParameter*, const char* name, std::uint32_t* v) {
    auto it = gFake->answers.find(name);
    if (it == gFake->answers.end()) return kNgxResultFail;
    *v = it->second;
    return kNgxResultSuccess;
  };
}

// Uninstalls only if this object is still the installed one, so destroying an older fake does not
// disturb a newer one. The table is a member and must be withdrawn before it dies.
FakeNgx::~FakeNgx() {
  if (gFake == this) {
    UseNgxVulkan(nullptr);
    UseNgxGuard(nullptr);
    gFake = nullptr;
  }
}

// Hands out the address of a member, so the object must outlive its use. A later Install() on
// another fake takes over.
void FakeNgx::Install() {
  gFake = this;
  UseNgxVulkan(&table);
  UseNgxGuard(FakeGuard);
}

// Matches whole strings: "create" does not count "create 1".
int FakeNgx::Count(const std::string& name) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// Leaves the script and what init and the discovery queries captured as they are.
void FakeNgx::Clear() {
  calls.clear();
  values.clear();
  pointers.clear();
  evaluated.clear();
  matrices.clear();
}

}  // namespace hv::test

/*
 * Owns the upscaling, frame generation and neural objects for a graphics device and makes each on
 * first request through replaceable maker functions. Before device creation, the context hooks
 * extend the caller's extension, feature and queue lists and record what was enabled.
 * DeviceCreated then stores the context, fetches the extra queues and runs the frame generation
 * gate, after which the Vulkan getters can make objects. Results, good or bad, are remembered
 * until Shutdown. Backends query the same record of extensions and features, so it must be
 * complete before one is made.
 */
#include "upscale/host/upscale_host.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "platform/env.h"
#include "upscale/streamline/streamline.h"

namespace hv {
namespace {

// Where the flags of a chained feature structure end: just past its last
// member, never the structure's size, whose tail padding is no flag (and
// holds whatever the memory a structure was copied from held).
template <class T>
struct FeatureFlags;
template <>
struct FeatureFlags<VkPhysicalDeviceVulkan11Features> {
  // The count is written by hand and checked against the offsets in Bools. With 8-byte pointers
  // the flags start at 16, so 12 flags of 4 bytes end at 64.
  static constexpr std::size_t end =
      offsetof(VkPhysicalDeviceVulkan11Features, shaderDrawParameters) + sizeof(VkBool32);
  static constexpr std::size_t count = 12;
};
template <>
struct FeatureFlags<VkPhysicalDeviceVulkan12Features> {
  // Here the difference from the structure's size matters: 16 + 47 * 4 = 204, while the 8-byte
  // alignment of the pointer rounds the size up to 208.
  static constexpr std::size_t end =
      offsetof(VkPhysicalDeviceVulkan12Features, subgroupBroadcastDynamicId) + sizeof(VkBool32);
  static constexpr std::size_t count = 47;
};
template <>
struct FeatureFlags<VkPhysicalDeviceVulkan13Features> {
  static constexpr std::size_t end = offsetof(VkPhysicalDeviceVulkan13Features, maintenance4) + sizeof(VkBool32);
  static constexpr std::size_t count = 15;
};
template <>
struct FeatureFlags<VkPhysicalDeviceMutableDescriptorTypeFeaturesEXT> {
  static constexpr std::size_t end =
      offsetof(VkPhysicalDeviceMutableDescriptorTypeFeaturesEXT, mutableDescriptorType) + sizeof(VkBool32);
  static constexpr std::size_t count = 1;
};

// The VkBool32 members of a feature structure as one array: everything from
// the chain link to the last flag (all of VkPhysicalDeviceFeatures).
template <class T>
std::span<VkBool32> Bools(T& s) {
  constexpr std::size_t offset = offsetof(T, pNext) + sizeof(void*);
  constexpr std::size_t count = (FeatureFlags<T>::end - offset) / sizeof(VkBool32);
  // Stops the build when the hand-written count and the layout disagree, for instance after naming
  // the wrong last member.
  static_assert(count == FeatureFlags<T>::count, "the flags run from the chain link to the last member");
  return {reinterpret_cast<VkBool32*>(reinterpret_cast<char*>(&s) + offset), count};
}
// This structure has no `sType` or `pNext`, so the flags start at offset zero. As a non-template
// it is preferred over the template above, also when the const version calls it.
std::span<VkBool32> Bools(VkPhysicalDeviceFeatures& s) {
  return {reinterpret_cast<VkBool32*>(&s), sizeof(s) / sizeof(VkBool32)};
}
template <class T>
std::span<const VkBool32> Bools(const T& s) {
  // The cast only reuses the mutable overload; the span handed back is const again, so callers
  // cannot write through it.
  return Bools(const_cast<T&>(s));
}

// Sets in `target` every member `needed` asks for that `supported` has;
// true when one was set here.
template <class T>
bool SwitchOn(T& target, const T& needed, const T& supported) {
  auto t = Bools(target);
  auto n = Bools(needed);
  auto s = Bools(supported);
  bool any = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (n[i] && s[i]) {
      t[i] = VK_TRUE;
      any = true;
    }
  }
  return any;
}

// Whether every member `needed` asks for is set in `enabled`.
template <class T>
bool Covers(const T& enabled, const T& needed) {
  auto e = Bools(enabled);
  auto n = Bools(needed);
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (n[i] && !e[i]) return false;
  }
  return true;
}

template <class T>
T Unlinked(const T& s) {
  T copy = s;
  // The copy outlives the chain it was taken from, so it must not keep a pointer into it.
  copy.pNext = nullptr;
  return copy;
}

// Inserts at the front: head -> A -> B becomes head -> structure -> A -> B. The structure's own
// `pNext` is overwritten, and the structure must stay alive for as long as the chain is read.
void LinkBehindHead(VkPhysicalDeviceFeatures2& head, void* structure) {
  auto* s = static_cast<VkBaseOutStructure*>(structure);
  s->pNext = static_cast<VkBaseOutStructure*>(head.pNext);
  head.pNext = structure;
}

bool Listed(const std::vector<const char*>& list, std::string_view name) {
  // Comparing a string_view with a `const char*` compares the text, not the pointer.
  return std::any_of(list.begin(), list.end(), [&](const char* n) { return name == n; });
}

std::size_t Index(UpscalerKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

// Fills in the defaults that reach Streamline, the system clock, the Vulkan loader and the file
// system. Being function members, they can be replaced one by one without touching the host's
// logic.
UpscaleMakers::UpscaleMakers()
    : streamlineLoaded(streamline::Loaded),
      streamlineLoadedForD3d12(streamline::LoadedForD3d12),
      frameGenerationSupported([](std::string* reason) { return streamline::FrameGenerationSupported(reason); }),
      reportDeviceSupport([](VkInstance i, VkPhysicalDevice p, VkDevice d) { streamline::ReportDeviceSupport(i, p, d); }),
      streamlineShutdown(streamline::Shutdown),
      clock([] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
      }),
      deviceLuid([](VkPhysicalDevice physicalDevice, std::uint64_t& luid) {
        // False means that no LUID is known, and the gate then skips its scheduling check instead
        // of refusing.
        if (physicalDevice == VK_NULL_HANDLE) return false;
        VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
        VkPhysicalDeviceProperties2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        query.pNext = &id;
        vkGetPhysicalDeviceProperties2(physicalDevice, &query);
        if (id.deviceLUIDValid != VK_TRUE) return false;
        // Vulkan gives the LUID as 8 raw bytes, which fill the 64-bit integer exactly. Copying
        // avoids any assumption about alignment.
        std::memcpy(&luid, id.deviceLUID, sizeof(luid));
        return true;
      }),
      // The runtime files are the program's own: they lie next to the
      // executable, where the Streamline loader takes them from, never in a
      // working folder that can be pointed anywhere.
      runtimeFileExists([](const std::string& file) {
        // With the error_code overload a file system error does not throw; it counts as a missing
        // file.
        std::error_code ec;
        return std::filesystem::exists(ProgramFolder() / file, ec) && !ec;
      }),
      offeredDeviceExtensions([](VkPhysicalDevice physicalDevice) {
        std::uint32_t count = 0;
        vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr);
        std::vector<VkExtensionProperties> offered(count, VkExtensionProperties{});
        vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, offered.data());
        // The second call may report fewer entries than the first, and the unused tail would
        // otherwise remain as empty names.
        offered.resize(count);
        return offered;
      }) {}

// The makers and the queries they pass on capture `this`, so the host must stay at its address and
// outlive the backends that use them. The queries are answered when asked, not when the backend is
// made, so they see the current state.
UpscaleHost::UpscaleHost() {
  makers.dlss = [this](vk::Context& context) {
    return CreateDlssBackend(context,
                             [this](std::string_view name, bool device) { return ExtensionEnabled(name, device); });
  };
  makers.xess = [this](vk::Context& context) {
    XessHostQueries queries;
    queries.deviceExtensionEnabled = [this](std::string_view name) { return ExtensionEnabled(name, true); };
    queries.missingRequirement = [this](const vk::DeviceRequirements& needs) { return MissingRequirement(needs); };
    return CreateXessBackend(context, std::move(queries));
  };
  makers.dlssFrameGeneration = [this](vk::Context& context) { return DlssFrameGenerationFor(context, *this); };
  makers.xefg = [this](vk::Context& context) {
    XefgHostQueries queries;
    queries.deviceExtensionEnabled = [this](std::string_view name) { return ExtensionEnabled(name, true); };
    queries.streamlineLoaded = [this] { return StreamlineLoaded(); };
    // Read at each call, so a pause set after the object was made still reaches it.
    queries.generationPaused = [this] { return generationPaused; };
    return MakeXefgFrameGeneration(context, std::move(queries));
  };
}

UpscaleHost& UpscaleHost::Instance() {
  // Constructed on first use; the language guarantees that concurrent first calls make only one.
  static UpscaleHost host;
  return host;
}

// ------------------------------------------------------------------ backends

bool UpscaleHost::EnsureBackend(UpscalerKind kind, std::string& reason, bool init) {
  const std::size_t k = Index(kind);
  // Off and Spatial need no backend object and are always available, even without a device. An
  // index out of range is unavailable with an empty reason.
  if (kind == UpscalerKind::Off || kind == UpscalerKind::Spatial || k >= kKinds) {
    reason.clear();
    return k < kKinds;
  }
  KindState& state = kinds_[k];
  std::unique_ptr<UpscaleBackend>& backend = backends_[k];
  const char* name = UpscalerDisplayName(kind);

  // A DirectX 12 device takes precedence over a Vulkan context. The factory gets the kind as its
  // plain index.
  if (d3d12Device != nullptr) {
    if (!state.tried && backend == nullptr) {
      if (d3d12BackendFactory != nullptr) backend = d3d12BackendFactory(static_cast<int>(k), *d3d12Device);
      if (backend == nullptr) {
        state.tried = true;
        state.available = false;
        state.reason = kind == UpscalerKind::MetalFx ? "macOS only (Apple MetalFX)"
                                                      : "not built into this executable for DirectX 12";
        LogInfo("upscale: {} unavailable on DirectX 12: {}", name, state.reason);
      }
    }
  } else if (context_ == nullptr) {
    // Returned without marking the kind as tried, so the same question can succeed once a device
    // exists.
    reason = "no Vulkan device";
    return false;
  } else if (!state.tried && backend == nullptr) {
    switch (kind) {
      case UpscalerKind::Fsr3: backend = makers.fsr(*context_, 3); break;
      // The choice is made once, when the backend is first created, and holds until Shutdown.
      case UpscalerKind::Dlss: backend = StreamlineLoaded() ? makers.slDlss(*context_) : makers.dlss(*context_); break;
      case UpscalerKind::Xess: backend = makers.xess(*context_); break;
      case UpscalerKind::Fsr4: backend = makers.fsr(*context_, 4); break;
      case UpscalerKind::MetalFx: backend = makers.metalfx(*context_); break;
      default: break;
    }
    if (backend == nullptr) {
      state.tried = true;
      state.available = false;
      state.reason = "not built into this executable";
      LogInfo("upscale: {} unavailable: {}", name, state.reason);
    }
  }

  // An untried kind surely has a backend here, since each branch above that failed to make one set
  // `tried` or returned.
  if (!state.tried) {
    // A mere question neither runs Init nor fixes the result. The object stays in its slot, and a
    // later call with `init` set initializes that same one.
    if (!init) return backend->CheckSupported(reason);
    state.tried = true;
    state.available = backend->Init(state.reason);
    if (state.available) {
      state.reason.clear();
      LogInfo("upscale: {} available", name);
    } else {
      // A failed backend is dropped at once, and `tried` keeps later calls from making another, so
      // the failure is logged once and its reason reused.
      backend.reset();
      LogInfo("upscale: {} unavailable: {}", name, state.reason);
    }
  } else if (state.available && backend != nullptr) {
    // A backend can withdraw after Init (FSR 4 whose context cannot stand):
    // once it has, the kind stays off. The object is kept: the renderer may
    // still hold it and releases it itself.
    std::string why;
    if (backend->Withdrawn(why)) {
      state.available = false;
      state.reason = std::move(why);
      LogInfo("upscale: {} unavailable: {}", name, state.reason);
    }
  }
  reason = state.reason;
  return state.available;
}

// Answers without running Init. It may still create the backend object, and after an Init it
// returns the remembered result.
bool UpscalerAvailable(UpscalerKind kind, std::string& reason, UpscaleHost* host) {
  return (host != nullptr ? *host : UpscaleHost::Instance()).EnsureBackend(kind, reason, false);
}

UpscaleBackend* UpscaleHost::GetBackend(UpscalerKind kind) {
  const std::size_t k = Index(kind);
  if (k < 1 || k >= kKinds) return nullptr;
  if (d3d12Device == nullptr && context_ == nullptr) return nullptr;
  std::string scratch;
  // Spatial passes EnsureBackend as available but has no object, so the caller gets null for it as
  // well.
  return EnsureBackend(kind, scratch, true) ? backends_[k].get() : nullptr;
}

FrameGeneration* UpscaleHost::Get(Tried<FrameGeneration>& slot, const UpscaleMakers::FrameGenerationMaker& maker) {
  // Without a Vulkan context nothing is marked as tried, so an early call returns null and a later
  // one can still succeed. With a context the maker runs once, and a null result stays until
  // Shutdown.
  if (!slot.tried && context_ != nullptr) {
    slot.tried = true;
    if (maker) slot.object = maker(*context_);
  }
  return slot.object.get();
}

FrameGeneration* UpscaleHost::GetDlssFrameGeneration() { return Get(dlssFg_, makers.dlssFrameGeneration); }
FrameGeneration* UpscaleHost::GetXefgFrameGeneration() { return Get(xefgFg_, makers.xefg); }
FrameGeneration* UpscaleHost::GetMetalfxFrameGeneration() { return Get(metalfxFg_, makers.metalfxFrameGeneration); }

// Separate from Get because this maker also takes the three extra queues, which DeviceCreated must
// have fetched first. A queue that found no family is passed on unset.
FrameGeneration* UpscaleHost::GetFsrFrameGeneration() {
  if (!fsrFg_.tried && context_ != nullptr) {
    fsrFg_.tried = true;
    if (makers.fsrFrameGeneration) {
      fsrFg_.object = makers.fsrFrameGeneration(*context_, present_, imageAcquisition_, compute_);
    }
  }
  return fsrFg_.object.get();
}

// Looks only at objects that already exist, so asking never creates one.
bool UpscaleHost::AnyFrameGenerationActive() {
  for (Tried<FrameGeneration>* slot : {&fsrFg_, &xefgFg_, &metalfxFg_, &dlssFg_}) {
    if (slot->object != nullptr && slot->object->IsActive()) return true;
  }
  return false;
}

NeuralBackend* UpscaleHost::GetNeuralBackend() {
  if (!neural_.tried && context_ != nullptr) {
    neural_.tried = true;
    if (makers.neural) neural_.object = makers.neural(*context_);
  }
  return neural_.object.get();
}

// ------------------------------------------------------------------ pacing and shutdown

void UpscaleHost::SampleFramePacing() {
  // A negative value means the environment has not been read yet. The variable only has to exist:
  // HV_FRAME_STATS=0 turns sampling on too.
  if (pacingSwitch_ < 0) pacingSwitch_ = std::getenv("HV_FRAME_STATS") != nullptr ? 1 : 0;
  if (pacingSwitch_ == 0) return;
  const std::int64_t now = makers.clock();
  // The first call has no predecessor and only stores its time. The clock counts nanoseconds, so
  // 16,600,000 between two calls becomes 16.6 ms.
  if (previousSample_ != 0) samples_.push_back(static_cast<float>(static_cast<double>(now - previousSample_) / 1e6));
  previousSample_ = now;
}

void UpscaleHost::Shutdown() {
  // The first 60 intervals are left out as start-up noise, and at least 61 remain for the figures.
  if (samples_.size() > 120) {
    std::vector<float> kept(samples_.begin() + 60, samples_.end());
    std::sort(kept.begin(), kept.end());
    const std::size_t n = kept.size();
    double sum = 0.0;
    for (float s : kept) sum += s;
    const double mean = sum / static_cast<double>(n);
    // In the sorted list the indices give the figures directly: 200 samples keep 140, so the
    // median is entry 70, p99 is entry 138 and the maximum is entry 139.
    LogInfo("frame pacing: {} frames, interval mean {:.2f} ms ({:.1f} fps), median {:.2f} ms, p99 {:.2f} ms, "
            "max {:.2f} ms",
            n, mean, 1000.0 / mean, kept[n / 2], kept[n * 99 / 100], kept.back());
  }
  samples_.clear();

  // Frame generation is stopped before its object is destroyed, and all of it goes before the
  // upscaling backends. Clearing `tried` lets a later device build everything anew.
  for (Tried<FrameGeneration>* slot : {&fsrFg_, &dlssFg_, &xefgFg_, &metalfxFg_}) {
    if (slot->object != nullptr) slot->object->Stop();
    slot->object.reset();
    slot->tried = false;
  }
  neural_.object.reset();
  neural_.tried = false;
  for (std::unique_ptr<UpscaleBackend>& backend : backends_) {
    if (backend != nullptr) backend->Release();
    backend.reset();
  }
  // Cleared after the objects are gone; from here the getters return null until a device is set
  // again.
  context_ = nullptr;
  d3d12Device = nullptr;
  for (KindState& state : kinds_) {
    state.tried = false;
    state.available = false;
  }
}

// ------------------------------------------------------------------ context hooks

bool UpscaleHost::AddExtension(std::string_view name, std::span<const VkExtensionProperties> available,
                               std::vector<const char*>& list) {
  const bool offered = std::any_of(available.begin(), available.end(),
                                   [&](const VkExtensionProperties& p) { return name == p.extensionName; });
  // An extension that is not offered gives false even if the caller had already listed it.
  if (!offered) return false;
  if (Listed(list, name)) return true;
  // The list holds bare pointers, so the text is stored in `addedNames_`, whose strings must keep
  // their addresses while it grows and live until the instance or device has been created.
  list.push_back(addedNames_.emplace_back(name).c_str());
  return true;
}

void UpscaleHost::AddInstanceExtensions(VkInstanceCreateInfo&, std::vector<const char*>& extensions) {
  std::uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  availableInstance_.assign(count, VkExtensionProperties{});
  vkEnumerateInstanceExtensionProperties(nullptr, &count, availableInstance_.data());
  availableInstance_.resize(count);

  std::vector<std::string> dlss;
  DlssInstanceExtensions(upscalerKind == UpscalerKind::Dlss, dlss);
  for (const std::string& name : dlss) {
    if (!AddExtension(name, availableInstance_, extensions)) LogInfo("upscale: instance extension {} unavailable", name);
  }
  // Records the whole list as strings, the caller's own entries included, so that ExtensionEnabled
  // does not depend on the caller's pointers.
  instanceExtensions_.assign(extensions.begin(), extensions.end());
}

void UpscaleHost::AddDeviceExtensionNames(std::span<const VkExtensionProperties> available, std::uint32_t vendorId,
                                          bool streamlineLoaded, const vk::DeviceRequirements& xess,
                                          std::vector<const char*>& extensions, VkInstance instance,
                                          VkPhysicalDevice physicalDevice) {
  // The results of these two are ignored: a device without them simply goes on.
  AddExtension("VK_KHR_get_memory_requirements2", available, extensions);
  AddExtension("VK_KHR_dedicated_allocation", available, extensions);
  std::vector<std::string> dlss;
  DlssDeviceExtensionsForVendor(upscalerKind == UpscalerKind::Dlss, vendorId, instance, physicalDevice, dlss);
  for (const std::string& name : dlss) {
    if (!AddExtension(name, available, extensions)) LogInfo("upscale: device extension {} (DLSS) unavailable", name);
  }
  for (const std::string& name : xess.extensions) {
    if (!AddExtension(name, available, extensions)) LogInfo("upscale: device extension {} (XeSS) unavailable", name);
  }
  presentIdAdded_ = false;
  // Presentation extensions make sense only with a swapchain, which VK_KHR_present_id requires.
  // The flag is cleared first so that an earlier device's answer does not carry over.
  if (Listed(extensions, "VK_KHR_swapchain")) {
    if (streamlineLoaded) presentIdAdded_ = AddExtension("VK_KHR_present_id", available, extensions);
    for (const std::string& name : XefgDeviceExtensions()) {
      if (!AddExtension(name, available, extensions)) {
        LogInfo("upscale: device extension {} (XeSS Frame Generation) unavailable", name);
      }
    }
  }
  // Must come after the last addition and before EnableFeatures, which reads this record through
  // ExtensionEnabled.
  deviceExtensions_.assign(extensions.begin(), extensions.end());
}

void UpscaleHost::EnableFeatures(const vk::DeviceRequirements& supported, const vk::DeviceRequirements& xess,
                                 bool streamlineLoaded, VkPhysicalDeviceFeatures2& features) {
  // Goes through the features in three steps: switch on flags in the structures the caller linked,
  // link the host's own where one is absent, then record the final chain. Only supported flags are
  // added; an unmet need is left for MissingRequirement to report.
  SwitchOn(features.features, xess.core, supported.core);
  bool hasVulkan11 = false;
  bool hasMutable = false;
  for (auto* s = static_cast<VkBaseOutStructure*>(features.pNext); s != nullptr; s = s->pNext) {
    switch (s->sType) {
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES:
        SwitchOn(*reinterpret_cast<VkPhysicalDeviceVulkan11Features*>(s), xess.vulkan11, supported.vulkan11);
        hasVulkan11 = true;
        break;
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES: {
        auto& f = *reinterpret_cast<VkPhysicalDeviceVulkan12Features*>(s);
        // These two are enabled whenever the device has them, whatever `xess` asks for; SwitchOn
        // then adds the rest.
        if (supported.vulkan12.shaderFloat16) f.shaderFloat16 = VK_TRUE;
        if (supported.vulkan12.shaderStorageBufferArrayNonUniformIndexing) {
          f.shaderStorageBufferArrayNonUniformIndexing = VK_TRUE;
        }
        SwitchOn(f, xess.vulkan12, supported.vulkan12);
        break;
      }
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES: {
        auto& f = *reinterpret_cast<VkPhysicalDeviceVulkan13Features*>(s);
        if (supported.vulkan13.subgroupSizeControl) f.subgroupSizeControl = VK_TRUE;
        if (supported.vulkan13.computeFullSubgroups) f.computeFullSubgroups = VK_TRUE;
        // Private data is enabled for Streamline only, so without it the flag stays as the caller
        // set it.
        if (streamlineLoaded && supported.vulkan13.privateData) f.privateData = VK_TRUE;
        SwitchOn(f, xess.vulkan13, supported.vulkan13);
        break;
      }
      // Only noted, because Vulkan does not allow two structures of the same type in one chain.
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MUTABLE_DESCRIPTOR_TYPE_FEATURES_EXT: hasMutable = true; break;
      default: break;
    }
  }
  if (!hasVulkan11) {
    // The structure is a member because the chain is read at device creation, after this function
    // has returned. It is linked only if a flag was set in it.
    ownVulkan11_ = VkPhysicalDeviceVulkan11Features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    if (SwitchOn(ownVulkan11_, xess.vulkan11, supported.vulkan11)) LinkBehindHead(features, &ownVulkan11_);
  }
  // The extension alone is not enough: its feature must be enabled too before present ids may be
  // used.
  if (presentIdAdded_) {
    ownPresentId_ = VkPhysicalDevicePresentIdFeaturesKHR{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
    ownPresentId_.presentId = VK_TRUE;
    LinkBehindHead(features, &ownPresentId_);
  }
  if (ExtensionEnabled("VK_EXT_mutable_descriptor_type", true) && !hasMutable) {
    ownMutable_ = VkPhysicalDeviceMutableDescriptorTypeFeaturesEXT{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MUTABLE_DESCRIPTOR_TYPE_FEATURES_EXT};
    if (SwitchOn(ownMutable_, xess.mutableDescriptor, supported.mutableDescriptor)) {
      LinkBehindHead(features, &ownMutable_);
    }
  }

  // Taken after all linking, so the host's own structures are recorded along with the caller's.
  enabled_ = vk::DeviceRequirements{};
  enabled_.extensions = deviceExtensions_;
  enabled_.core = features.features;
  for (auto* s = static_cast<VkBaseOutStructure*>(features.pNext); s != nullptr; s = s->pNext) {
    switch (s->sType) {
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES:
        enabled_.vulkan11 = Unlinked(*reinterpret_cast<VkPhysicalDeviceVulkan11Features*>(s));
        break;
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES:
        enabled_.vulkan12 = Unlinked(*reinterpret_cast<VkPhysicalDeviceVulkan12Features*>(s));
        break;
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES:
        enabled_.vulkan13 = Unlinked(*reinterpret_cast<VkPhysicalDeviceVulkan13Features*>(s));
        break;
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MUTABLE_DESCRIPTOR_TYPE_FEATURES_EXT:
        enabled_.mutableDescriptor = Unlinked(*reinterpret_cast<VkPhysicalDeviceMutableDescriptorTypeFeaturesEXT*>(s));
        break;
      default: break;
    }
  }
}

void UpscaleHost::AddDeviceExtensions(VkInstance instance, VkPhysicalDevice physicalDevice,
                                      std::vector<const char*>& extensions, VkPhysicalDeviceFeatures2& features) {
  availableDevice_ = makers.offeredDeviceExtensions ? makers.offeredDeviceExtensions(physicalDevice)
                                                    : std::vector<VkExtensionProperties>{};

  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(physicalDevice, &properties);
  vk::DeviceRequirements xess;
  XessDeviceRequirements(upscalerKind == UpscalerKind::Xess, instance, physicalDevice, xess);
  const bool streamlineLoaded = StreamlineLoaded();
  AddDeviceExtensionNames(availableDevice_, properties.vendorID, streamlineLoaded, xess, extensions, instance,
                          physicalDevice);

  // What the device supports.
  vk::DeviceRequirements supported;
  VkPhysicalDeviceFeatures2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  // Chains the structures of `supported` to each other so that one query fills them all. These
  // links point into this local object, so only its flags may be used further on.
  query.pNext = &supported.vulkan11;
  supported.vulkan11.pNext = &supported.vulkan12;
  supported.vulkan12.pNext = &supported.vulkan13;
  // The structure may be queried only when its extension is there, which is why the extension
  // names are settled first.
  if (ExtensionEnabled("VK_EXT_mutable_descriptor_type", true)) supported.vulkan13.pNext = &supported.mutableDescriptor;
  vkGetPhysicalDeviceFeatures2(physicalDevice, &query);
  supported.core = query.features;
  EnableFeatures(supported, xess, streamlineLoaded, features);
}

void UpscaleHost::PickQueues(std::span<const VkQueueFamilyProperties> families, const std::vector<bool>& canPresent,
                             std::vector<VkDeviceQueueCreateInfo>& queues) {
  // Starts from the queues already requested, so the extra ones never share an index with them.
  std::vector<std::uint32_t> used(families.size(), 0);
  for (const VkDeviceQueueCreateInfo& q : queues) {
    if (q.queueFamilyIndex < used.size()) used[q.queueFamilyIndex] += q.queueCount;
  }
  const auto take = [&](FrameGenerationQueue& out, auto&& fits) {
    for (std::uint32_t f = 0; f < families.size(); ++f) {
      if (used[f] < families[f].queueCount && fits(f, families[f].queueFlags)) {
        out.family = f;
        // The next free index is the count so far. If family 0 has 16 queues and one is requested,
        // the first queue taken there is 0.1.
        out.index = used[f]++;
        return true;
      }
    }
    return false;
  };
  constexpr VkQueueFlags kKindBits = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
  const auto presents = [&](std::uint32_t f) { return f < canPresent.size() && canPresent[f]; };
  // Prefers a family that presents and has both graphics and compute, then a compute family
  // without graphics. If neither has a free queue, `present_` stays unset.
  if (!take(present_, [&](std::uint32_t f, VkQueueFlags flags) {
        return presents(f) && (flags & VK_QUEUE_GRAPHICS_BIT) && (flags & VK_QUEUE_COMPUTE_BIT);
      })) {
    take(present_, [&](std::uint32_t f, VkQueueFlags flags) {
      return presents(f) && (flags & VK_QUEUE_COMPUTE_BIT) && !(flags & VK_QUEUE_GRAPHICS_BIT);
    });
  }
  if (!take(imageAcquisition_,
            [](std::uint32_t, VkQueueFlags flags) { return (flags & kKindBits) == VK_QUEUE_TRANSFER_BIT; })) {
    take(imageAcquisition_, [](std::uint32_t, VkQueueFlags flags) { return !(flags & VK_QUEUE_GRAPHICS_BIT); });
  }
  // Chosen last, so the fallback above may already have used the only free queue of a compute
  // family; `compute_` then stays unset.
  take(compute_, [](std::uint32_t, VkQueueFlags flags) {
    return (flags & VK_QUEUE_COMPUTE_BIT) && !(flags & VK_QUEUE_GRAPHICS_BIT);
  });

  // One array sized for the largest count serves every family, and it replaces the caller's
  // priorities with 1.0. As a member it stays valid until the device is created.
  priorities_.assign(used.empty() ? 0 : *std::max_element(used.begin(), used.end()), 1.0f);
  for (std::uint32_t f = 0; f < used.size(); ++f) {
    if (used[f] == 0) continue;
    auto entry = std::find_if(queues.begin(), queues.end(),
                              [&](const VkDeviceQueueCreateInfo& q) { return q.queueFamilyIndex == f; });
    if (entry == queues.end()) {
      VkDeviceQueueCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
      info.queueFamilyIndex = f;
      // Inserting can move the vector's storage, so `entry` is taken from the result.
      entry = queues.insert(queues.end(), info);
    }
    entry->queueCount = used[f];
    entry->pQueuePriorities = priorities_.data();
  }
}

void UpscaleHost::AddQueues(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, std::uint32_t,
                            std::vector<VkDeviceQueueCreateInfo>& queues) {
  // Reset first, so that leaving early or finding no free queue does not keep indices from an
  // earlier device.
  present_ = imageAcquisition_ = compute_ = FrameGenerationQueue{};
  if (surface == VK_NULL_HANDLE || queues.empty()) return;
  std::uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, families.data());
  std::vector<bool> canPresent(count, false);
  for (std::uint32_t f = 0; f < count; ++f) {
    VkBool32 supported = VK_FALSE;
    // A family whose query fails counts as unable to present.
    if (vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, f, surface, &supported) == VK_SUCCESS) {
      canPresent[f] = supported == VK_TRUE;
    }
  }
  PickQueues(families, canPresent, queues);
}

void UpscaleHost::DeviceCreated(vk::Context& context) {
  // Set before the probe at the end, which does nothing without a context.
  context_ = &context;
  for (FrameGenerationQueue* q : {&present_, &imageAcquisition_, &compute_}) {
    // The value 0xFFFFFFFF marks a queue that PickQueues could not place; it has no handle to
    // fetch.
    if (q->family != 0xFFFFFFFFu) vkGetDeviceQueue(context.device, q->family, q->index, &q->queue);
  }
  if (present_.family != 0xFFFFFFFFu) {
    LogInfo("frame generation queues: present {}.{}, image acquisition {}.{}, compute {}.{}", present_.family,
            present_.index, imageAcquisition_.family, imageAcquisition_.index, compute_.family, compute_.index);
  }
  if (StreamlineLoaded()) {
    if (makers.reportDeviceSupport) makers.reportDeviceSupport(context.instance, context.physicalDevice, context.device);
    // Copies the shutdown function into the hook, so the hook does not need the host to be alive
    // when it runs.
    context.releaseBeforeDevice = [shutdown = makers.streamlineShutdown] {
      if (shutdown) shutdown();
    };
  }
  // Comes after the report to Streamline, since the probe may ask Streamline whether frame
  // generation is supported.
  ProbeDlssFrameGeneration();
}

bool UpscaleHost::ExtensionEnabled(std::string_view name, bool device) const {
  const std::vector<std::string>& list = device ? deviceExtensions_ : instanceExtensions_;
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Returns the first gap as text for a reason, or an empty string when all needs are met.
// Extensions come first because they can be named exactly, while a missing flag gives only a
// general text.
std::string UpscaleHost::MissingRequirement(const vk::DeviceRequirements& needs) const {
  for (const std::string& name : needs.extensions) {
    if (!ExtensionEnabled(name, true)) return name;
  }
  // A structure the record has no place for cannot be compared, so it counts as missing.
  if (needs.needsUnknownStructure) return "a Vulkan feature this build does not enable";
  if (!Covers(enabled_.core, needs.core) || !Covers(enabled_.vulkan11, needs.vulkan11) ||
      !Covers(enabled_.vulkan12, needs.vulkan12) || !Covers(enabled_.vulkan13, needs.vulkan13) ||
      !Covers(enabled_.mutableDescriptor, needs.mutableDescriptor)) {
    return "a Vulkan device feature";
  }
  return {};
}

}  // namespace hv

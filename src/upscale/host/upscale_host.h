// The process's one owner of everything that upscales or generates frames:
// the upscaler backends by kind, the four frame-generation objects, the
// neural backend, the DLSS Frame Generation gate, the optional frame-pacing
// statistics, and its part in the Vulkan context's creation (instance and
// device extensions, feature switches, frame-generation queues).
//
// Backends are made lazily, one try per kind: the outcome and its reason are
// remembered until `Shutdown`, which returns the host to its start-up state
// (factory and selected upscaler kept) so a later context tries every kind
// again. Everything runs on the main thread; only `Instance`'s first
// construction is safe against concurrent use.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/vulkan/context.h"
#include "upscale/backend/upscale_backend.h"
#include "upscale/dlss/sl_dlss_backend.h"
#include "upscale/selection/upscale_selection.h"
#include "upscale/vendors/dlss_backend.h"
#include "upscale/vendors/fsr_backend.h"
#include "upscale/vendors/vendor_backends.h"
#include "upscale/vendors/xess_backend.h"

namespace hv {

namespace gpu::d3d12 {
class D3D12Device;
}

// Makes the DirectX 12 upscaler backend of a kind (the `UpscalerKind`
// numbers) on the device, or none for a kind without one.
using D3d12UpscaleBackendFactory = std::unique_ptr<UpscaleBackend> (*)(int kind, gpu::d3d12::D3D12Device& device);

class UpscaleHost;

// DLSS Frame Generation through Streamline's swapchain hooks
// (dlss_frame_generation.cpp): none unless Streamline is loaded. It asks
// `host` for the pause flag and FSR frame generation and marks DLSS Frame
// Generation failed there; the first form uses the process's host.
std::unique_ptr<FrameGeneration> DlssFrameGeneration(vk::Context& context);
std::unique_ptr<FrameGeneration> DlssFrameGenerationFor(vk::Context& context, UpscaleHost& host);

// What the host makes its objects with and the Streamline calls it uses;
// the defaults are the real ones, tests hand in fakes.
struct UpscaleMakers {
  using BackendMaker = std::function<std::unique_ptr<UpscaleBackend>(vk::Context&)>;
  using FrameGenerationMaker = std::function<std::unique_ptr<FrameGeneration>(vk::Context&)>;
  BackendMaker dlss;  // the NGX backend, bound to the host that makes it
  BackendMaker slDlss = SlDlssBackend;
  BackendMaker xess;  // the XeSS backend, bound to the host that makes it
  std::function<std::unique_ptr<UpscaleBackend>(vk::Context&, int fsrVersion)> fsr =
      [](vk::Context& context, int fsrVersion) { return CreateFsrBackend(context, fsrVersion); };
  BackendMaker metalfx = MakeMetalfxBackend;
  FrameGenerationMaker dlssFrameGeneration = DlssFrameGeneration;
  FrameGenerationMaker xefg;  // XeSS Frame Generation, bound to the host that makes it
  std::function<std::unique_ptr<FrameGeneration>(vk::Context&, const FrameGenerationQueue&,
                                                 const FrameGenerationQueue&, const FrameGenerationQueue&)>
      fsrFrameGeneration = MakeFsrFrameGeneration;
  FrameGenerationMaker metalfxFrameGeneration = MakeMetalfxFrameGeneration;
  std::function<std::unique_ptr<NeuralBackend>(vk::Context&)> neural = CreateNeuralBackendVk;

  std::function<bool()> streamlineLoaded;
  std::function<bool()> streamlineLoadedForD3d12;
  // Streamline's frame-generation verdict; false with its status text.
  std::function<bool(std::string* reason)> frameGenerationSupported;
  std::function<void(VkInstance, VkPhysicalDevice, VkDevice)> reportDeviceSupport;
  std::function<void()> streamlineShutdown;
  // Steady clock in nanoseconds, for the frame-pacing samples.
  std::function<std::int64_t()> clock;

  // What the DLSS Frame Generation gate asks of NGX, of the display kernel,
  // of the physical device (its LUID, when it reports a valid one) and of the
  // program's folder (whether a runtime file lies there).
  std::function<bool(VkInstance, VkPhysicalDevice, std::uint32_t& flags, std::string& detail)>
      ngxFrameGenerationSupport = NgxFrameGenerationRequirements;
  std::function<int(std::uint64_t luid)> hardwareScheduling = HardwareSchedulingEnabled;
  std::function<bool(VkPhysicalDevice, std::uint64_t& luid)> deviceLuid;
  std::function<bool(const std::string& file)> runtimeFileExists;
  // The device extensions the physical device offers.
  std::function<std::vector<VkExtensionProperties>(VkPhysicalDevice)> offeredDeviceExtensions;

  UpscaleMakers();
};

// Whether DLSS Frame Generation can be offered, as the last probe found.
struct DlssFrameGenerationStatus {
  bool probed = false;
  bool supported = false;     // every check up to Streamline's verdict passed
  bool filesPresent = false;  // the runtime files lie next to the program
  std::string reason;         // why it is unavailable; empty when available
  std::string noteKey;        // the settings page's note; empty when available

  bool Available() const { return supported && filesPresent; }
};

// The DirectX 12 adapter the last DirectX 12 probe ran for.
struct D3d12AdapterIdentity {
  bool known = false;
  std::uint32_t vendorId = 0;
  std::uint32_t deviceId = 0;
  std::uint64_t luid = 0;
};

inline constexpr std::uint32_t kPciVendorNvidia = 0x10DEu;
// The first PCI device id of NVIDIA's GeForce RTX 40 series (Ada).
inline constexpr std::uint32_t kFirstAdaDeviceId = 0x2600u;

class UpscaleHost final : public vk::ContextHooks {
 public:
  static constexpr std::size_t kKinds = 7;

  // The process's host, made on first use and destroyed at process exit.
  static UpscaleHost& Instance();

  // Its DLSS Frame Generation maker is bound to this host.
  UpscaleHost();
  ~UpscaleHost() override = default;
  UpscaleHost(const UpscaleHost&) = delete;
  UpscaleHost& operator=(const UpscaleHost&) = delete;

  UpscaleMakers makers;

  // Set once at start-up.
  D3d12UpscaleBackendFactory d3d12BackendFactory = nullptr;
  bool d3d12 = false;                             // set up for DirectX 12
  UpscalerKind upscalerKind = UpscalerKind::Off;  // the selected upscaler
  // The DirectX 12 device the scene renderer renders through; not owned.
  gpu::d3d12::D3D12Device* d3d12Device = nullptr;

  // DLSS Frame Generation failed to start (at an earlier start or with a
  // refused swapchain) and stays off; set through SetDlssFrameGenerationFailed.
  bool dlssgFailedAtStart = false;
  // The last DLSS Frame Generation probe.
  DlssFrameGenerationStatus dlssgStatus;
  // Known after the first DirectX 12 probe; kept for probing again.
  D3d12AdapterIdentity d3d12Adapter;
  // Written by the frame loop every frame: true while a menu or pause shows.
  bool generationPaused = false;

  // Makes the backend of a kind when needed and, with `init`, starts it
  // once. True when the kind can be used (kinds 0 and 4 need no backend);
  // false with the reason.
  bool EnsureBackend(UpscalerKind kind, std::string& reason, bool init);
  // The started, available backend of a kind, or null.
  UpscaleBackend* GetBackend(UpscalerKind kind);

  // Frame-generation objects and the neural backend: tried once a Vulkan
  // context is attached, then the stored object (null after a failure).
  FrameGeneration* GetDlssFrameGeneration();
  FrameGeneration* GetXefgFrameGeneration();
  FrameGeneration* GetFsrFrameGeneration();
  FrameGeneration* GetMetalfxFrameGeneration();
  NeuralBackend* GetNeuralBackend();
  // Whether any of the FSR, XeSS, MetalFX or DLSS frame-generation objects
  // that exist reports itself active; none is made here.
  bool AnyFrameGenerationActive();

  // One frame-interval sample while HV_FRAME_STATS is set.
  void SampleFramePacing();
  // Writes the pacing summary and releases every backend and frame
  // generation; reasons, the DLSS Frame Generation status, the failed mark
  // and the paused flag stay.
  void Shutdown();

  // Decides again whether DLSS Frame Generation can run on the attached
  // Vulkan context's GPU (nothing without one) and logs the outcome once.
  void ProbeDlssFrameGeneration();
  // The same on DirectX 12 for the adapter given, which is stored.
  void ProbeDlssFrameGenerationD3d12(std::uint32_t vendorId, std::uint32_t deviceId, std::uint64_t adapterLuid);
  // Stores the failed mark and probes again: the Vulkan form when a context
  // is attached, else the DirectX 12 form for the stored adapter, else
  // nothing.
  void SetDlssFrameGenerationFailed(bool failed);

  // Whether a name is among the enabled device (`device`) or instance
  // extensions.
  bool ExtensionEnabled(std::string_view name, bool device) const;
  // Empty when the device was created with everything `needs` lists, else
  // what is missing.
  std::string MissingRequirement(const vk::DeviceRequirements& needs) const;

  vk::Context* VulkanContext() const { return context_; }
  const FrameGenerationQueue& PresentQueue() const { return present_; }
  const FrameGenerationQueue& ImageAcquisitionQueue() const { return imageAcquisition_; }
  const FrameGenerationQueue& ComputeQueue() const { return compute_; }
  // What the device was created with.
  const vk::DeviceRequirements& EnabledFeatures() const { return enabled_; }

  // vk::ContextHooks.
  void AddInstanceExtensions(VkInstanceCreateInfo& info, std::vector<const char*>& extensions) override;
  void AddDeviceExtensions(VkInstance instance, VkPhysicalDevice physicalDevice, std::vector<const char*>& extensions,
                           VkPhysicalDeviceFeatures2& features) override;
  void AddQueues(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, std::uint32_t graphicsFamily,
                 std::vector<VkDeviceQueueCreateInfo>& queues) override;
  void DeviceCreated(vk::Context& context) override;

  // The device hooks' steps over what was read from the device, for callers
  // that have no device. `available` lists the device's extensions; NGX is
  // asked about `instance` and `physicalDevice` when DLSS is chosen.
  void AddDeviceExtensionNames(std::span<const VkExtensionProperties> available, std::uint32_t vendorId,
                               bool streamlineLoaded, const vk::DeviceRequirements& xess,
                               std::vector<const char*>& extensions, VkInstance instance = VK_NULL_HANDLE,
                               VkPhysicalDevice physicalDevice = VK_NULL_HANDLE);
  // Switches on what the device supports of the fixed wishes and of `xess`'s
  // needs in the chain headed by `features`, links the host's own structures
  // in where needed and records what the device will be created with.
  void EnableFeatures(const vk::DeviceRequirements& supported, const vk::DeviceRequirements& xess,
                      bool streamlineLoaded, VkPhysicalDeviceFeatures2& features);
  // Picks the frame-generation queues among `families` (`canPresent` per
  // family) and grows the queue requests for them.
  void PickQueues(std::span<const VkQueueFamilyProperties> families, const std::vector<bool>& canPresent,
                  std::vector<VkDeviceQueueCreateInfo>& queues);

 private:
  struct KindState {
    bool tried = false;
    bool available = false;
    std::string reason;
  };
  template <class T>
  struct Tried {
    std::unique_ptr<T> object;
    bool tried = false;
  };

  bool AddExtension(std::string_view name, std::span<const VkExtensionProperties> available,
                    std::vector<const char*>& list);
  bool StreamlineLoaded() const { return makers.streamlineLoaded && makers.streamlineLoaded(); }
  // The probes' shared steps: Streamline's verdict (true when it stopped the
  // probe), the files step and the one log line.
  bool StreamlineRefuses(bool loaded);
  void CheckRuntimeFiles(std::initializer_list<const char*> files);
  FrameGeneration* Get(Tried<FrameGeneration>& slot, const UpscaleMakers::FrameGenerationMaker& maker);

  vk::Context* context_ = nullptr;
  std::array<std::unique_ptr<UpscaleBackend>, kKinds> backends_;
  std::array<KindState, kKinds> kinds_;

  Tried<FrameGeneration> fsrFg_, dlssFg_, xefgFg_, metalfxFg_;
  Tried<NeuralBackend> neural_;

  // Extension bookkeeping: what the driver offers, what was finally asked,
  // and the names the host added (the context's lists point into these).
  std::vector<VkExtensionProperties> availableInstance_, availableDevice_;
  std::vector<std::string> instanceExtensions_, deviceExtensions_;
  std::deque<std::string> addedNames_;
  bool presentIdAdded_ = false;

  std::vector<float> priorities_;
  FrameGenerationQueue present_, imageAcquisition_, compute_;
  vk::DeviceRequirements enabled_;
  VkPhysicalDeviceVulkan11Features ownVulkan11_{};
  VkPhysicalDeviceMutableDescriptorTypeFeaturesEXT ownMutable_{};
  VkPhysicalDevicePresentIdFeaturesKHR ownPresentId_{};

  int pacingSwitch_ = -1;  // -1 not read yet, 0 off, 1 on
  std::int64_t previousSample_ = 0;
  std::vector<float> samples_;
};

// Whether an upscaler kind can run, for the settings pages and the developer
// panel: asks `host` (the process's host by default) without loading or
// starting a backend that was not started yet; `reason` is the host's text.
bool UpscalerAvailable(UpscalerKind kind, std::string& reason, UpscaleHost* host = nullptr);

}  // namespace hv

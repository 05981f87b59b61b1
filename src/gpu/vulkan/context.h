// The Vulkan back end's root object: instance, chosen adapter, logical device
// and its graphics queue, GPU memory with its accounting, the command pool of
// one-time and deferred submissions, the window surface and swapchain, the
// pipeline cache and the diagnostic extensions.
//
// The renderer holds one context, fills its inputs (hooks, VR creator, the
// ray-query wish, the Streamline interposer's entry point, the pipeline-cache
// folder, the present-timing flag, the HDR settings), calls Create, and calls
// Destroy when it shuts down; Destroy is also what cleans up after a failed
// Create. The fields are public: the device, the renderer and the upscalers
// read them directly.
//
// Files: context_create.cpp (creation), context_memory.cpp (buffers, images
// and the memory bookkeeping), context_swapchain.cpp (swapchain, present and
// HDR), context_submit.cpp (submissions, device loss and teardown).
//
// Threads: creation, swapchain work, submissions and teardown run on the main
// thread. Buffer and image creation and destruction may come from any thread
// (the allocator is thread-safe; `allocationMutex` guards the bookkeeping).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <volk.h>

#include "gpu/types.h"
#include "gpu/vk/pipeline_cache_file.h"
#include "gpu/vk/pipeline_saver.h"
#include "gpu/vulkan/memory_allocator.h"

struct SDL_Window;

namespace hv::vk {

class Context;

// How upscalers and frame generation take part in instance and device
// creation. Not owned by the context.
class ContextHooks {
 public:
  virtual ~ContextHooks();
  // May append instance extensions (and touch the create info) before the
  // instance is made.
  virtual void AddInstanceExtensions(VkInstanceCreateInfo& info, std::vector<const char*>& extensions) = 0;
  // May append device extensions and chain feature records into `features`.
  virtual void AddDeviceExtensions(VkInstance instance, VkPhysicalDevice physicalDevice,
                                   std::vector<const char*>& extensions, VkPhysicalDeviceFeatures2& features) = 0;
  // May add queue requests.
  virtual void AddQueues(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, std::uint32_t graphicsFamily,
                         std::vector<VkDeviceQueueCreateInfo>& queues) = 0;
  // The device, the memory allocator and the command pool exist.
  virtual void DeviceCreated(Context& context) = 0;
};

// What an upscaler or frame generation needs of the device: extensions and
// feature switches, each feature structure with its type set and no chain
// link. `needsUnknownStructure` marks a need for a feature structure that is
// not among these, which this build never enables.
struct DeviceRequirements {
  std::vector<std::string> extensions;
  VkPhysicalDeviceFeatures core{};
  VkPhysicalDeviceVulkan11Features vulkan11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
  VkPhysicalDeviceVulkan12Features vulkan12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  VkPhysicalDeviceVulkan13Features vulkan13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  VkPhysicalDeviceMutableDescriptorTypeFeaturesEXT mutableDescriptor{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MUTABLE_DESCRIPTOR_TYPE_FEATURES_EXT};
  bool needsUnknownStructure = false;
};

// How a VR runtime creates the instance and the device itself.
class ContextCreator {
 public:
  virtual ~ContextCreator();
  virtual VkResult CreateInstance(const VkInstanceCreateInfo& info, VkInstance& instance) = 0;
  // The adapter the runtime needs, or null for no preference.
  virtual VkPhysicalDevice PickPhysicalDevice(VkInstance instance) = 0;
  virtual VkResult CreateDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo& info,
                                VkDevice& device) = 0;
};

// Stand-ins for the swapchain entry points, installed by frame generation.
class SwapchainHooks {
 public:
  virtual ~SwapchainHooks();
  virtual VkResult CreateSwapchain(const VkSwapchainCreateInfoKHR& info, VkSwapchainKHR& swapchain) = 0;
  virtual void DestroySwapchain(VkSwapchainKHR swapchain) = 0;
  // With a null array: the count; else fills up to `count` images.
  virtual VkResult GetSwapchainImages(VkSwapchainKHR swapchain, std::uint32_t& count, VkImage* images) = 0;
  virtual VkResult AcquireNextImage(VkSwapchainKHR swapchain, VkSemaphore semaphore, std::uint32_t& index) = 0;
  virtual VkResult QueuePresent(VkQueue queue, const VkPresentInfoKHR& info) = 0;
  // A number each implementation reports; the context never asks it.
  virtual int HookConstant() const = 0;
};

// A buffer made through the context. An empty record is all zero.
struct Buffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation* allocation = nullptr;
  void* mapped = nullptr;  // the persistent mapping of a host-visible buffer
  std::uint64_t size = 0;  // as asked for
};

// An image with its memory and one view. An empty record is all zero except
// one mip and one layer.
struct Image {
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  Allocation* allocation = nullptr;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkExtent3D extent{0, 0, 0};
  std::uint32_t mipLevels = 1;
  std::uint32_t arrayLayers = 1;
  VkImageUsageFlags usage = 0;
};

// One live allocation in the context's bookkeeping.
struct AllocationRecord {
  const char* label = nullptr;  // the thread's allocation label at creation
  std::uint64_t size = 0;       // bytes, as the allocator reports
  std::uint32_t memoryType = 0;
};

// Work submitted without waiting, with the staging buffer it reads.
struct DeferredSubmission {
  VkFence fence = VK_NULL_HANDLE;
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  Buffer staging;  // released at retirement; may be empty
};

// Records commands into a command buffer that is in the recording state.
using CommandRecorder = std::function<void(VkCommandBuffer)>;

// Staging bytes that deferred submissions may hold in flight.
inline constexpr std::uint64_t kMaxInFlightStaging = 128ull * 1024 * 1024;
// Vendor fault data read from a lost device at most.
inline constexpr std::uint64_t kMaxVendorFaultData = 64ull * 1024 * 1024;

// Published after device creation: vkCmdSetCheckpointNV is loaded and the
// checkpoint extension is on, so command-list labels also set checkpoints.
bool CheckpointsUsable();

class Context {
 public:
  Context();
  // Releases only memory of its own; Vulkan objects go with Destroy.
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // ---------------------------------------------------------------- creation
  // Creates everything the context holds; true when usable. The inputs are
  // read during the call. After false the owner calls Destroy.
  bool Create(SDL_Window* window, bool validation, bool hdr);

  // ------------------------------------------------- buffers, images, memory
  // A buffer of `size` bytes (more than 0); host-visible buffers are mapped
  // for their whole life. False, with the record empty, on failure.
  bool CreateBuffer(Buffer& out, std::uint64_t size, VkBufferUsageFlags usage, bool hostVisible);
  // Releases and empties the record; an empty record is only emptied again.
  void DestroyBuffer(Buffer& buffer);
  // An image (3D when the depth is 2 or more) with one view over all mips
  // and layers; a cube view when `cube`; no view when the usage allows none
  // (transfer only). False, with the record empty, on failure.
  bool CreateImage(Image& out, VkFormat format, VkExtent3D extent, VkImageUsageFlags usage, std::uint32_t mipLevels,
                   std::uint32_t arrayLayers, VkImageAspectFlags aspect, bool cube);
  Image CreateImage(VkFormat format, VkExtent3D extent, VkImageUsageFlags usage, std::uint32_t mipLevels,
                    std::uint32_t arrayLayers, VkImageAspectFlags aspect, bool cube);
  // Releases view, image and memory and empties the record.
  void DestroyImage(Image& image);

  // The allocation-failure test switch: "" or "0" off; "<n>" fails the n-th
  // creation from now, "<n>+" it and every later one; a decimal number in
  // (0, 1] fails each creation with that probability. True when understood.
  bool SetAllocationFailureInjection(std::string_view text);
  // Counts one creation and says whether it must fail on purpose (after
  // its warning).
  bool InjectAllocationFailure(const char* operation);
  // The rate-limited failure line and, at most every 10 s, the memory report.
  void ReportAllocationFailure(const char* operation, VkResult result, const std::string& description);
  // One info line: device-local use and budget, and the live allocations by
  // label. Nothing without an allocator.
  void LogVideoMemory(std::string_view reason);
  // Bytes used and budget over the device-local heaps; both 0 without an
  // allocator.
  void VideoMemoryUsage(double& used, double& budget) const;
  // The largest device-local heap in bytes; 0 without one or an allocator.
  std::uint64_t LargestDeviceLocalHeap() const;
  void TrackAllocation(const Allocation* allocation);
  void ForgetAllocation(const Allocation* allocation);
  // Monotonic nanoseconds from `clock`, or from the steady clock.
  std::int64_t NowNs() const;

  // ------------------------------------------------------------ swapchain
  // Creates or replaces the swapchain. False before the driver was asked
  // keeps the old one; once it was asked (it retires the old one even when
  // it refuses), or when the new one's images, views or semaphores could not
  // be had, there is none after a false. AcquireNextImage without one gives
  // VK_ERROR_OUT_OF_DATE_KHR.
  bool CreateSwapchain(std::uint32_t width, std::uint32_t height, bool vsync, bool hdr);
  void DestroySwapchain();
  VkResult AcquireNextImage(VkSemaphore semaphore, std::uint32_t& index);
  VkResult QueuePresent(const VkPresentInfoKHR& info, std::uint32_t presentId);
  void SetHdrMetadata();
  float HdrPeakNits() const;

  // ---------------------------------------------------------- submissions
  // Records, submits and waits for the GPU. Done once its fence was waited
  // for, or, after a failed fence wait, the whole device; Unknown when the
  // device wait failed too: the work may still run, its command buffer and
  // fence are never reused, and what it reads or writes must be kept as
  // well. NotSubmitted when the work could not be recorded or submitted.
  gpu::SubmitOutcome SubmitOneTimeWithOutcome(const CommandRecorder& record);
  // SubmitOneTimeWithOutcome; true when Done.
  bool SubmitOneTime(const CommandRecorder& record);
  // Records and submits without waiting; `staging` is released once the
  // GPU is done with it. Waits first while more than 128 MiB of staging
  // data would be in flight. When the submission fails, earlier work may
  // still read `staging`: it is released once the device is idle, and never
  // when the device wait fails too (this is logged).
  void SubmitDeferred(const CommandRecorder& record, Buffer staging);
  // Releases finished deferred submissions in order (all, after waiting,
  // with `wait`).
  void RetireDeferred(bool wait);
  // Copies `size` bytes into `destination` at offset 0 through a staging
  // buffer and waits for the GPU. Above 16 MiB the bytes go in 8 MiB pieces
  // whose GPU copies overlap the writing of the next piece. False when the
  // bytes do not fit the destination, when the staging buffer cannot be made
  // (destination untouched), when a submission failed or when the copies
  // could be waited for neither by fence nor by device (the staging buffer
  // is then never freed).
  bool Upload(const Buffer& destination, const void* data, std::uint64_t size);
  // For VK_ERROR_DEVICE_LOST: reports everything the driver says about the
  // fault and ends the process with exit code 3. Other results: nothing.
  void ReportDeviceLost(VkResult result, std::string_view place);
  // Releases everything; safe after a failed or partial creation.
  void Destroy();

  // ------------------------------------------------------------ fields
  bool presentTiming = false;
  std::int32_t testVramBudgetMb = 0;
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT validationMessenger = VK_NULL_HANDLE;
  bool debugUtils = false;
  VkDebugUtilsMessengerEXT addressMessenger = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties{};
  bool intelDriverTooOld = false;
  std::string driverVersionText;
  VkDevice device = VK_NULL_HANDLE;
  VkPipelineCache pipelineCache = VK_NULL_HANDLE;
  std::filesystem::path pipelineCacheFolder;  // input; empty: no cache file
  bool pipelineCacheCold = false;
  PipelineCacheSaver pipelineCacheSaver;
  std::uint32_t graphicsFamily = 0;
  VkQueue queue = VK_NULL_HANDLE;
  std::unique_ptr<MemoryAllocator> allocator;

  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat swapchainFormat = VK_FORMAT_UNDEFINED;
  VkColorSpaceKHR swapchainColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  VkExtent2D swapchainExtent{0, 0};
  VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
  std::vector<VkImage> swapchainImages;
  std::vector<VkImageView> swapchainViews;
  std::vector<VkSemaphore> presentSemaphores;
  std::uint32_t swapchainImageCount = 0;
  std::uint32_t swapchainNumber = 0;  // counts the swapchains made; 0 before the first

  ContextHooks* contextHooks = nullptr;           // input; not owned
  SwapchainHooks* frameGenerationHooks = nullptr;  // installed by frame generation
  // The layout presented images must be in while the live swapchain was made
  // through frame generation's hooks; whoever installs hooks that want
  // another sets it.
  VkImageLayout frameGenerationPresentLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  ContextCreator* contextCreator = nullptr;        // input; not owned
  PFN_vkGetInstanceProcAddr interposerGetInstanceProcAddr = nullptr;  // input
  std::function<void()> releaseBeforeDevice;  // runs just before the device is destroyed
  // Frame generation's requirement that the swapchain presents without
  // v-sync (DLSS Frame Generation may ask for it); read by CreateSwapchain.
  bool frameGenerationVsyncOff = false;
  bool swapchainRefused = false;
  bool rayQueriesWanted = false;  // input
  bool rayQueriesSupported = false;
  bool depthBoundsSupported = false;
  bool storageImageWithoutFormat = false;
  bool rayQueriesEnabled = false;
  std::string rayQueryMissing;
  std::uint64_t scratchAlignment = 1;
  bool memoryBudgetExt = false;
  bool deviceFaultExt = false;
  bool checkpointsExt = false;
  bool addressBindingReportExt = false;
  bool hdrMetadataExt = false;
  // Checked features and what follows from them.
  bool independentBlendSupported = false;
  bool bufferDeviceAddressEnabled = false;
  bool descriptorIndexing = false;      // the descriptor-indexing features are on
  std::string descriptorIndexingMissing;  // the missing ones, ", "-joined
  bool displayTimingExt = false;          // VK_GOOGLE_display_timing, for presentTiming

  std::int32_t hdrPeakSetting = 0;  // nits; 0 or less: the display's
  float displayMaxNits = 0.0f;
  float paperWhiteNits = 200.0f;  // kept within 80..500 by the renderer
  float displayMinNits = 0.0f;

  mutable std::mutex allocationMutex;
  std::unordered_map<const Allocation*, AllocationRecord> allocationMap;
  std::uint64_t allocationCalls = 0;
  std::uint64_t failAtCall = 0;  // 0: none
  bool failEveryLater = false;
  double failProbability = 0.0;  // 0: off
  std::uint64_t failRandomState = 15;
  std::int64_t lastMemoryReportNs = 0;
  std::int64_t lastFailureLineNs = 0;
  std::uint64_t failureCount = 0;
  std::uint64_t failuresSuppressed = 0;
  std::function<std::int64_t()> clock;  // monotonic ns for the rate limits; empty: steady clock

  bool warnedHdrOffInWindows = false;
  SDL_Window* window = nullptr;
  VkCommandPool commandPool = VK_NULL_HANDLE;
  // Command buffers and fences of finished one-time, deferred and upload
  // submissions, kept for the next ones rather than freed (see
  // RecordAndSubmit). Their number is the most that were in flight at once.
  std::vector<VkCommandBuffer> spareCommandBuffers;
  std::vector<VkFence> spareFences;
  std::vector<DeferredSubmission> deferredSubmissions;
  std::uint64_t inFlightStagingBytes = 0;
  SwapchainHooks* activeSwapchainHooks = nullptr;

  // The cache file of creation, for the save at shutdown.
  std::filesystem::path pipelineCachePath;
  PipelineCacheIdentity pipelineCacheIdentity;

 private:
  bool CreateDeviceAndQueues(bool hasSurface);
  void CreatePipelineCache();
  bool CreateAllocator();
  void RunAddressSelfTest();
  VkResult RecordAndSubmit(const CommandRecorder& record, VkCommandBuffer& commandBuffer, VkFence& fence);
  // Hands a finished (or never submitted) submission's command buffer and
  // fence back for reuse; either may be null.
  void Recycle(VkCommandBuffer commandBuffer, VkFence fence);
  void Retire(DeferredSubmission& submission);
  // After a fence wait that failed (not for a lost device): waits for the
  // whole device. False when that fails too; the work may then still run,
  // and what it uses must never be freed (this is logged).
  bool WaitIdleAfterFailedWait(std::string_view place);
  void SavePipelineCacheAtShutdown();
};

// ---------------------------------------------------------------- creation
// Functions creation uses, open for tests.

// The instance offers the extension (exact name).
bool InstanceExtensionAvailable(const char* name);
// The loader lists "VK_LAYER_KHRONOS_validation".
bool ValidationLayerAvailable();
// HV_VK_ADDRESS_REPORT unset, or set to a non-zero integer; read once.
bool AddressReportWanted();
// The same rule for a given value (null: unset).
bool AddressReportWantedFrom(const char* value);
// Whether the adapter has everything ray queries need; `missing` names the
// first missing piece (empty on success).
bool QueryRayQuerySupport(VkPhysicalDevice physicalDevice, std::string& missing);

// One adapter as the choice sees it.
struct AdapterCandidate {
  std::string name;
  std::uint32_t apiVersion = 0;
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  bool usable = false;            // a family with graphics (and present, with a surface)
  std::uint32_t graphicsFamily = 0;
};
// The chosen index, or -1: the first discrete GPU among the usable Vulkan
// 1.3 devices, else the first usable one. Logs each device passed over for
// its Vulkan version.
int ChooseAdapter(std::span<const AdapterCandidate> candidates);

// Device type as the log names it: "integrated", "discrete", "virtual",
// "CPU", "other".
const char* DeviceTypeName(VkPhysicalDeviceType type);

// The features creation enables, each checked against the device.
struct FeatureOffer {
  VkPhysicalDeviceFeatures core{};
  VkPhysicalDeviceVulkan12Features v12{};
  VkPhysicalDeviceVulkan13Features v13{};
};
struct FeaturePlan {
  VkPhysicalDeviceFeatures core{};
  VkPhysicalDeviceVulkan12Features v12{};  // sType set, pNext null
  VkPhysicalDeviceVulkan13Features v13{};  // sType set, pNext null
  std::vector<std::string> missingRequired;  // features the game cannot run without
  std::vector<std::string> missingIndexing;  // descriptor-indexing features the device lacks
  bool descriptorIndexing = false;
  bool depthBounds = false;
  bool independentBlend = false;
  bool storageImageWithoutFormat = false;
  bool bufferDeviceAddress = false;
};
// Enables the always-on features the device offers (naming the missing
// ones), the descriptor-indexing set only when the device offers all of it,
// and the optional ones the device offers. `bufferDeviceAddress` asks for
// that feature (ray queries or the address self-test).
FeaturePlan PlanDeviceFeatures(const FeatureOffer& offer, bool bufferDeviceAddress);
// Takes every descriptor-indexing feature out of an offer (the switch
// HV_VK_NO_DESCRIPTOR_INDEXING, for testing the path of devices without it).
void HideDescriptorIndexing(FeatureOffer& offer);

// The debug messenger callbacks.
VKAPI_ATTR VkBool32 VKAPI_CALL ValidationMessageCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                         VkDebugUtilsMessageTypeFlagsEXT types,
                                                         const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                         void* user);
VKAPI_ATTR VkBool32 VKAPI_CALL AddressBindingCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                      VkDebugUtilsMessageTypeFlagsEXT types,
                                                      const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);

// ------------------------------------------------------------------ images

// The view of an image: cube when `cube`, else 3D for a depth above 1, else
// 2D for one layer and 2D-array for more.
VkImageViewType ViewTypeFor(std::uint32_t depth, std::uint32_t layers, bool cube);

// ------------------------------------------------------------- submissions

// Retires, in order, every submission that `finished` reports done, and
// keeps the others in their order. `retire` releases one.
void RetireFinished(std::vector<DeferredSubmission>& submissions,
                    const std::function<bool(const DeferredSubmission&)>& finished,
                    const std::function<void(DeferredSubmission&)>& retire);

// Whether a deferred submission of `adding` staging bytes must first wait
// for the oldest one: some are pending and the bytes in flight plus these
// would pass 128 MiB.
bool MustWaitForStaging(std::uint64_t inFlight, std::uint64_t adding, std::size_t pending);

// The name of a device-fault address type, "unknown kind" past the known ones.
const char* FaultAddressTypeName(std::uint32_t type);

// The vendor fault data file name: "hv-gpu-fault-<build>-<yyyymmdd>-<hhmmss>.bin".
std::string FaultDataFileName(const std::string& build, const std::tm& localTime);

}  // namespace hv::vk

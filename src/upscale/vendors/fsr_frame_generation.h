// FSR 3 frame generation on the Vulkan renderer through the FidelityFX API
// library amd_fidelityfx_vk.dll.
//
// The library's frame-generation swapchain takes the place of the game's:
// once `Start` asked for it, the Vulkan context makes, acquires from,
// presents and destroys its swapchain through this object's
// `vk::SwapchainHooks`, which go to the library's replacement functions. The
// renderer draws into the images the library hands out and leaves each
// presented image in layout 5 (shader read); the library generates one frame
// between two rendered ones and presents both from its own queue and thread.
//
// Around the library this sets up the guards of upscale/fsr_guards (five of
// its imports rewritten, the filtering submit of its present queue, the
// program's vkDeviceWaitIdle waiting for its presents first) and paces
// presents with a fence: at most one present is in flight beyond the
// graphics queue.
//
// Switches: HV_FG_DEBUG (the library's debug drawing), HV_FG_ONLY_GENERATED,
// HV_FG_CAPTURE ("folder[,count]": once an entry named "go" appears in the
// folder, up to count presented frames, count / 2 + 1 motion-vector images
// and the UI layers are read back and written at Stop), HV_FG_PRESENT_MODE
// ("immediate", "mailbox", else FIFO), HV_FG_UI_LAYER ("0" turns the separate
// UI targets off), HV_UPSCALE_CHECK (the library's debug checking).
//
// Threads: everything runs on the render thread except the present callback,
// which the library calls from its present thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/vulkan/context.h"
#include "upscale/backend/upscale_backend.h"
#include "upscale/fsr_guards/fsr_guards.h"
#include "upscale/vendors/ffx_api.h"
#include "upscale/vendors/ffx_frame_generation.h"
#include "upscale/vendors/vendor_backends.h"

namespace hv {

// What the object does through seams; the defaults are the real ones.
struct FsrFrameGenerationSeams {
  // Rewrites one import of the loaded library (PatchLibraryImport).
  std::function<bool(void* module, std::string_view name, void* wrapper, void** previous)> patchImport =
      PatchLibraryImport;
  // Steady-clock nanoseconds; empty: the steady clock.
  std::function<std::int64_t()> clock;
  // Sleeps for the nanoseconds given; empty: the thread sleeps.
  std::function<void(std::uint64_t ns)> sleep;
  // The longest wait for the present fence.
  std::uint64_t presentFenceWaitNs = 10'000'000'000ull;
  // UI-layer targets: -1 asks FgUiLayerEnabled, 0 off, 1 on.
  int uiLayer = -1;
};

// HV_FG_CAPTURE read: the folder (empty when unset) and the count.
struct FsrCaptureSetting {
  std::string folder;
  std::uint32_t count = 0;
};
FsrCaptureSetting ParseFsrCapture(const char* text);
// HV_FG_PRESENT_MODE read: immediate, mailbox, else FIFO.
VkPresentModeKHR FsrPresentMode(const char* text);
// HV_FG_UI_LAYER read: unset on; set on when its integer value is not 0.
bool FgUiLayerSwitch(const char* text);
// FgUiLayerSwitch of HV_FG_UI_LAYER, read once per process.
bool FgUiLayerEnabled();

// The image layout of a FidelityFX resource state in the present callback.
VkImageLayout FsrStateToLayout(std::uint32_t state);

// The statistics of frame intervals (milliseconds); all 0 for none.
struct FsrIntervalStatistics {
  double mean = 0.0;
  float median = 0.0f;
  float p99 = 0.0f;
  float max = 0.0f;
};
FsrIntervalStatistics SummariseFsrIntervals(std::vector<float> intervals);

// One image read back for the capture.
struct FsrCaptureRecord {
  vk::Buffer buffer;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool generated = false;
  std::uint64_t frameId = 0;  // for a UI layer: the index of its present
  double timeMs = 0.0;        // 0 for motion vectors and UI layers
};

class FsrFrameGeneration final : public FrameGeneration, public vk::SwapchainHooks {
 public:
  FsrFrameGeneration(vk::Context& context, const FrameGenerationQueue& present,
                     const FrameGenerationQueue& imageAcquisition, const FrameGenerationQueue& compute,
                     FsrFrameGenerationSeams seams);
  ~FsrFrameGeneration() override;
  FsrFrameGeneration(const FsrFrameGeneration&) = delete;
  FsrFrameGeneration& operator=(const FsrFrameGeneration&) = delete;

  // FrameGeneration
  bool CheckAvailable(std::string& reason) override;
  bool Start(bool want) override;
  bool IsActive() override { return active_; }
  void SetInputs(const FrameGenerationInputs& inputs) override;
  const UpscaleImage* HudlessImage(std::uint32_t index) override;
  const UpscaleImage* UiImage(std::uint32_t index) override;
  bool SeparateUi() override { return true; }
  void Stop() override;
  bool OwesRelease() override;

  // vk::SwapchainHooks
  VkResult CreateSwapchain(const VkSwapchainCreateInfoKHR& info, VkSwapchainKHR& swapchain) override;
  void DestroySwapchain(VkSwapchainKHR swapchain) override;
  VkResult GetSwapchainImages(VkSwapchainKHR swapchain, std::uint32_t& count, VkImage* images) override;
  VkResult AcquireNextImage(VkSwapchainKHR swapchain, VkSemaphore semaphore, std::uint32_t& index) override;
  VkResult QueuePresent(VkQueue queue, const VkPresentInfoKHR& info) override;
  int HookConstant() const override { return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL; }

  // The library's callbacks (`user` is the object).
  static std::uint32_t DispatchCallback(FfxDispatchFrameGenerationDesc* desc, void* user);
  static std::uint32_t PresentCallback(const FfxPresentCallbackDesc* desc, void* user);

  // What tests look at.
  VkFence PresentFence() const { return presentFence_; }
  std::uint64_t AcquireWaits() const { return acquireWaits_; }
  bool Capturing() const { return capturing_.load(); }
  std::size_t CapturedPresents() const { return presents_.size(); }
  std::size_t CapturedMotion() const { return motion_.size(); }
  std::size_t CapturedUi() const { return uiLayers_.size(); }

 private:
  class Waiter final : public FsrPresentsWaiter {
   public:
    explicit Waiter(FsrFrameGeneration& owner) : owner_(owner) {}
    void WaitForPendingPresents() override { owner_.WaitForPresents(); }

   private:
    FsrFrameGeneration& owner_;
  };

  bool RunChecks();
  bool Ours() const;
  bool Requested() const;
  void BuildGenerationContext();
  void DestroyGenerationContext();
  void DestroySwapchainContext();
  void DestroyPresentFence();
  void LogStatistics();
  void WaitForPresents();
  void WithdrawUi();
  bool UiLayerWanted() const;
  void SwapchainFailed(bool recreating, VkResult result);
  void WriteCapture();
  std::int64_t Now() const;
  [[noreturn]] void FenceFatal(VkResult result, const char* place, const char* what);

  bool hdrWarningWritten_ = false;
  vk::Context& context_;
  FrameGenerationQueue present_;
  FrameGenerationQueue imageAcquisition_;
  FrameGenerationQueue compute_;
  FsrFrameGenerationSeams seams_;
  Waiter waiter_{*this};

  FfxLibrary library_;
  FfxContext swapchainContext_ = nullptr;
  FfxContext generationContext_ = nullptr;
  FfxSwapchainFunctionsDesc functions_;

  std::vector<vk::Image> hudless_;
  std::vector<vk::Image> ui_;
  UpscaleImage hudlessOut_;
  UpscaleImage uiOut_;
  bool uiRegistered_ = false;
  bool uiFailureLogged_ = false;

  std::uint32_t contextWidth_ = 0;
  std::uint32_t contextHeight_ = 0;
  VkFormat contextFormat_ = VK_FORMAT_UNDEFINED;
  // The build for contextWidth_ x contextHeight_, contextFormat_ and this many
  // swapchain images failed: not tried again (each try stalls the device and
  // logs) until one of them changes.
  bool buildFailed_ = false;
  std::size_t failedImageCount_ = 0;
  std::uint64_t frameCounter_ = 0;

  std::atomic<std::uint64_t> generatedFrames_{0};
  std::uint64_t acquireWaits_ = 0;
  float longestAcquireWaitMs_ = 0.0f;
  std::uint32_t acquireWaitLines_ = 0;  // since the last statistics line
  std::int32_t acquireErrorLines_ = 0;
  std::int32_t presentErrorLines_ = 0;

  VkFence presentFence_ = VK_NULL_HANDLE;
  std::uint32_t debugFlags_ = 0;
  bool onlyPresentGenerated_ = false;

  bool checked_ = false;
  bool available_ = false;
  std::string reason_;

  bool active_ = false;
  bool inputsPrepared_ = false;
  std::atomic<bool> resetPending_{true};
  bool prepareFailureLogged_ = false;
  bool renderSizeWarned_ = false;
  bool swapchainLive_ = false;
  std::int64_t lastConfigureNs_ = 0;
  std::vector<float> intervals_;

  std::string captureFolder_;
  std::uint32_t captureCount_ = 0;
  // Set on the render thread, read by the present callback on the
  // library's thread.
  std::atomic<bool> capturing_{false};
  std::vector<FsrCaptureRecord> presents_;
  std::vector<FsrCaptureRecord> motion_;
  std::vector<FsrCaptureRecord> uiLayers_;
};

// MakeFsrFrameGeneration (vendor_backends.h) with the seams given.
std::unique_ptr<FsrFrameGeneration> MakeFsrFrameGenerationWith(vk::Context& context,
                                                               const FrameGenerationQueue& present,
                                                               const FrameGenerationQueue& imageAcquisition,
                                                               const FrameGenerationQueue& compute,
                                                               FsrFrameGenerationSeams seams);

}  // namespace hv

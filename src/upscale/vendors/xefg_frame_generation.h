// XeSS Frame Generation on the Vulkan renderer, through a bridge to
// DirectX 12 (XeSS-FG exists only there).
//
// The object opens a DirectX 12 context of its own on the Vulkan device's
// adapter (matched by LUID), makes the XeSS frame-generation presenter on it
// (upscale/xefg) and stands in for the Vulkan swapchain through the
// context's `vk::SwapchainHooks`: the images the renderer draws into are
// D3D12 textures imported into Vulkan memory, and a present hands its image
// to the D3D12 queue through a D3D12 fence imported as a timeline semaphore.
// Depth (through one staging buffer) and motion vectors are copied into
// shared images on the renderer's command buffer; the D3D12 side copies the
// frame into the XeSS-FG swapchain, tags the inputs and presents.
//
// Presented images are left in VK_IMAGE_LAYOUT_GENERAL (`HookConstant`) and
// released to VK_QUEUE_FAMILY_EXTERNAL at every present. Every failure of
// the bridge's start or of a swapchain turns XeSS-FG off for the rest of the
// run, with a reason the settings page shows ("could not start and was
// turned off (...)").
//
// The Win32 half (the Windows build, the window's Win32 handle, the Vulkan
// imports of D3D12 handles) goes through `XefgBridgeSeams`; on this system
// there is no Windows build, so the checks end there.
//
// Switch: HV_FG_UI_LAYER (read once, FgUiLayerEnabled: "0" keeps the UI in
// the frame, no separate UI layer).
//
// Threads: the render thread only; nothing is locked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <wrl/client.h>

#include "gpu/d3d12/context.h"
#include "gpu/vulkan/context.h"
#include "upscale/backend/frame_generation_matrices.h"
#include "upscale/backend/upscale_backend.h"
#include "upscale/vendors/vendor_backends.h"
#include "upscale/xefg/xefg_presenter.h"

namespace hv {

// The Win32 half of the bridge; an empty member takes this system's answer.
struct XefgBridgeSeams {
  // The Windows build (empty: hv::WindowsBuild, 0 here).
  std::function<std::uint32_t()> windowsBuild;
  // The Win32 handle of the game's window (empty: FindWin32Window, none
  // here).
  std::function<void*()> window;
  // Whether the driver can import D3D12 textures of the four shareable
  // formats and a D3D12 fence as a timeline semaphore; false with the reason
  // (empty: the driver's answers).
  std::function<bool(std::string& reason)> sharingSupported;
  // The adapter's LUID; false when the device reports none (empty: the
  // device-ID properties).
  std::function<bool(std::uint64_t& luid)> adapterLuid;
  // Makes the Vulkan image (image, view, format, extent, usage) over the
  // D3D12 texture behind `handle`, with the imported memory in `memory`
  // (empty: the Win32 import, which this system lacks).
  std::function<VkResult(void* handle, VkFormat format, VkExtent2D extent, vk::Image& image, VkDeviceMemory& memory)>
      importImage;
  // Imports the D3D12 fence behind `handle` into the timeline semaphore
  // (empty: the Win32 import, which this system lacks).
  std::function<VkResult(void* handle, VkSemaphore semaphore)> importFence;
  // Closes an NT handle of a shared object (empty: this system has none to
  // close).
  std::function<void(void* handle)> closeHandle;
  // The longest CPU wait for an image the D3D12 queue still holds.
  std::uint32_t acquireWaitMs = 2000;
  // UI-layer images: -1 asks FgUiLayerEnabled, 0 off, 1 on.
  int uiLayer = -1;
};

// One image both APIs see. An empty record has no resource, no memory and
// an empty image.
struct XefgSharedImage {
  Microsoft::WRL::ComPtr<ID3D12Resource> resource;
  VkDeviceMemory memory = VK_NULL_HANDLE;  // none when the image's allocation holds the memory
  vk::Image image;
  bool Empty() const { return resource == nullptr && image.image == VK_NULL_HANDLE; }
};

// One image of the bridge's swapchain.
struct XefgBridgeImage {
  XefgSharedImage frame;    // the swapchain's format, "hv frame {}"
  XefgSharedImage hudless;  // the swapchain's format, "hv hud-less {}"
  XefgSharedImage ui;       // R16G16B16A16 float, "hv ui layer {}"; only with the UI layer on
  bool uiUsed = false;
  XefgSharedImage depth;   // R32 float, "hv depth {}"
  XefgSharedImage motion;  // R16G16 float, "hv motion {}"
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  std::uint64_t presentFenceValue = 0;
  bool hudlessValid = false;
  bool inputsValid = false;
};

class XefgFrameGeneration final : public FrameGeneration, public vk::SwapchainHooks {
 public:
  static constexpr std::uint32_t kNoImage = 0xFFFFFFFFu;
  static constexpr std::uint32_t kMinimumBuild = 19043;

  // The frame constants as the presenter receives them.
  struct FrameConstants {
    std::array<float, 16> view{};
    std::array<float, 16> projection{};
    float jitterX = 0.0f;
    float jitterY = 0.0f;
    float motionScaleX = 1.0f;
    float motionScaleY = 1.0f;
    std::uint32_t reset = 0;
    float frameTimeMs = 0.0f;
  };

  XefgFrameGeneration(vk::Context& context, XefgHostQueries host, XefgBridgeSeams seams);
  ~XefgFrameGeneration() override;
  XefgFrameGeneration(const XefgFrameGeneration&) = delete;
  XefgFrameGeneration& operator=(const XefgFrameGeneration&) = delete;

  // FrameGeneration
  bool CheckAvailable(std::string& reason) override;
  bool Start(bool want) override;
  bool IsActive() override { return active_; }
  void SetInputs(const FrameGenerationInputs& inputs) override;
  const UpscaleImage* HudlessImage(std::uint32_t index) override;
  const UpscaleImage* UiImage(std::uint32_t index) override;
  void Stop() override;
  FrameStartAction SetEnabled(bool swapchainChanging) override;

  // vk::SwapchainHooks; the swapchain handle handed out is the object.
  VkResult CreateSwapchain(const VkSwapchainCreateInfoKHR& info, VkSwapchainKHR& swapchain) override;
  void DestroySwapchain(VkSwapchainKHR swapchain) override;
  VkResult GetSwapchainImages(VkSwapchainKHR swapchain, std::uint32_t& count, VkImage* images) override;
  VkResult AcquireNextImage(VkSwapchainKHR swapchain, VkSemaphore semaphore, std::uint32_t& index) override;
  VkResult QueuePresent(VkQueue queue, const VkPresentInfoKHR& info) override;
  int HookConstant() const override { return VK_IMAGE_LAYOUT_GENERAL; }

  // What tests look at.
  const std::vector<XefgBridgeImage>& BridgeImages() const { return bridge_; }
  const d3d12::XefgPresenter* Presenter() const { return presenter_.get(); }
  d3d12::Context& D3d12Context() { return d3d12_; }
  ID3D12Fence* SharedFence() const { return sharedFence_.Get(); }
  VkSemaphore TimelineSemaphore() const { return timeline_; }
  std::uint64_t TimelineValue() const { return timelineValue_; }
  std::uint32_t FrameNumber() const { return frameNumber_; }
  std::uint32_t CurrentImage() const { return currentImage_; }
  VkExtent2D SharedExtent() const { return sharedExtent_; }
  const vk::Buffer& DepthStaging() const { return staging_; }
  const FrameConstants& Constants() const { return constants_; }
  bool BridgeStarted() const { return bridgeStarted_; }


 private:
  bool RunChecks();
  bool DriverSharing(std::string& reason);
  bool ReadAdapterLuid(std::uint64_t& luid);
  bool Bound() const;
  bool Requested() const;
  bool UiLayerWanted() const;
  void* Window() const;
  void CloseHandle(void* handle) const;
  VkResult TurnOff(const std::string& reason);
  VkResult StartBridge();
  bool Import(VkFormat format, VkExtent2D extent, const std::string& name, XefgSharedImage& out);
  void Release(XefgSharedImage& image);
  bool MakeSharedDepthAndMotion(VkExtent2D extent);
  void ReleaseSharedDepthAndMotion();
  void ReleaseBridgeImages();
  void Sleep();

  vk::Context& context_;
  d3d12::Context d3d12_;
  std::unique_ptr<d3d12::XefgPresenter> presenter_;
  Microsoft::WRL::ComPtr<ID3D12Fence> sharedFence_;
  VkSemaphore timeline_ = VK_NULL_HANDLE;
  std::uint64_t timelineValue_ = 0;
  VkCommandPool commandPool_ = VK_NULL_HANDLE;
  vk::Buffer staging_;
  std::vector<XefgBridgeImage> bridge_;
  VkExtent2D sharedExtent_{0, 0};
  std::uint32_t nextImage_ = 0;
  std::uint32_t currentImage_ = kNoImage;
  std::uint32_t frameNumber_ = 0;
  FrameConstants constants_;

  bool checked_ = false;
  bool available_ = false;
  std::string reason_;

  bool bridgeStarted_ = false;
  bool active_ = false;
  bool inputsGiven_ = false;
  bool slept_ = false;
  bool resetPending_ = true;
  bool hdrWarningWritten_ = false;
  bool inputsWarningWritten_ = false;
  bool remakeOwed_ = false;  // turned off while bound: Start(false) remakes the swapchain
  std::uint32_t acquireTimeoutLines_ = 0;

  XefgHostQueries host_;
  XefgBridgeSeams seams_;
  UpscaleImage hudlessOut_;
  UpscaleImage uiOut_;
};

// The object with the seams given (tests); MakeXefgFrameGeneration
// (vendor_backends.h) makes it with this system's.
std::unique_ptr<XefgFrameGeneration> MakeXefgFrameGenerationWith(vk::Context& context, XefgHostQueries host,
                                                                 XefgBridgeSeams seams);

}  // namespace hv

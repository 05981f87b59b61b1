// The FSR 3 frame-generation presenter on DirectX 12: a SwapchainOwner whose
// swapchain is made by the FidelityFX library amd_fidelityfx_dx12.dll as its
// frame-generation swapchain, which interpolates one generated frame
// between two rendered frames and presents both.
//
// Each Present copies the frame image (or, with the UI laid over separately,
// the hud-less image) into the current back buffer on the context's direct
// queue (a ring of buffer count + 1 lists, reused once the present fence
// passes a slot's last use), records the library's prepare step with depth,
// motion vectors and camera while generation is on and the inputs are
// there, registers or withdraws the UI layer, configures the frame and
// presents. There is no resize: every Configure starts from scratch. The
// library, the present fence and the ring outlive swapchains: Destroy
// releases the two contexts, the swapchain and its back buffers only.
//
// Users: the DirectX 12 device's frame-generation attachment, which asks
// FsrFgAvailable, makes the presenter with MakeFsrFgPresenter and configures
// it with the separate-UI flag set.
//
// Log lines begin with "fsr fg d3d12: ". Prepare and configure failures
// share one line per presenter, UI registration failures have one of their
// own, present failures at most 8. Statistics are written every 5 s, on
// LogStats and when the swapchain is destroyed, on the context runtime's
// steady clock.
//
// Environment: HV_FG_DEBUG (set: the library's debug drawing in every
// prepare and configure), HV_FG_ONLY_GENERATED (set: only generated frames
// are shown), both read when the presenter is made; HV_UPSCALE_CHECK (set:
// the library's debug checking) at each Configure; HV_FSR_FG_ALLOW_UNSUPPORTED
// (set: the gate lets a GCN GPU pass) at each gate.
//
// Threads: the thread that renders and presents. The library may call the
// frame-generation callback from a thread of its own; the callback touches
// only the reset flag and the generated-frame count, which are atomic.
#pragma once

#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12/context.h"
#include "gpu/d3d12/swapchain_owner.h"
#include "upscale/vendors/ffx_api.h"
#include "upscale/vendors/ffx_frame_generation.h"

namespace hv::gpu::d3d12 {

inline constexpr const char* kFfxFrameGenerationD3d12 = "amd_fidelityfx_dx12.dll";

// Debug flags of the prepare and configure descriptors while HV_FG_DEBUG is
// set: the library's debug drawing.
inline constexpr std::uint32_t kFsrFgDebugFlags = kFfxFgDebugDrawing;
// Creation flags of the generation context: reversed, infinite depth.
inline constexpr std::uint32_t kFsrFgCreateFlags = kFfxFgDepthInverted | kFfxFgDepthInfinite;

// The FidelityFX surface format of a DXGI format for frame generation: the
// FSR upscaler's table without DXGI_FORMAT_R8_SNORM; 0 for a format not in it.
std::uint32_t DxgiFormatToFfx(std::uint32_t dxgiFormat);

// The FidelityFX resource of a native resource, always in the common state
// (1): its description by the FSR upscaler's rules without extra usage, the
// format by DxgiFormatToFfx. A null resource gives a null resource, an
// all-zero description and state 1.
FfxResource FsrFgResourceD3D12(ID3D12Resource* resource);

// Whether FSR frame generation may run on the context's GPU: the library
// must lie in the program's folder ("{} is missing next to {program}"), and
// an AMD GPU whose waves are 64 lanes wide at both ends (GCN) is refused
// unless HV_FSR_FG_ALLOW_UNSUPPORTED is set. The reason is emptied on true.
bool FsrFgAvailable(hv::d3d12::Context& context, std::string& reason);

// One window of the presentation statistics.
struct FsrFgStats {
  std::uint64_t renderedPresented = 0;
  std::uint64_t withGenerationInputs = 0;
  std::uint64_t generated = 0;
  std::uint64_t occluded = 0;
  std::uint64_t startNs = 0;
};

class FsrFgPresenter final : public hv::d3d12::SwapchainOwner {
 public:
  // `context` must outlive the presenter. Reads HV_FG_DEBUG and
  // HV_FG_ONLY_GENERATED; the statistics window starts now.
  explicit FsrFgPresenter(hv::d3d12::Context& context);
  ~FsrFgPresenter() override;
  FsrFgPresenter(const FsrFgPresenter&) = delete;
  FsrFgPresenter& operator=(const FsrFgPresenter&) = delete;

  // Loads the library by full path, resolves the five entry points and asks
  // for the frame-generation versions; true at once when it is loaded
  // already. False with the reason otherwise (the library is unloaded).
  bool LoadLibrary(std::string& reason);

  bool Configure(const hv::d3d12::SwapchainConfig& config, std::string& error) override;
  void Destroy() override;
  bool HasSwapchain() const override { return swapchain_ != nullptr; }
  void LatencySleep(std::uint32_t) override {}
  void LatencyMarker(std::uint32_t, std::uint32_t) override {}
  std::uint32_t CurrentBackBufferIndex() const override;
  hv::d3d12::PresentResult Present(const hv::d3d12::PresentRequest& request, std::uint64_t& presentFenceValue) override;
  ID3D12Fence* PresentFence() const override { return presentFence_.Get(); }
  D3D12_RESOURCE_STATES SourceImageState() const override { return D3D12_RESOURCE_STATE_COMMON; }
  // True generates, false pauses.
  void SetGenerationPaused(bool generate) override;
  void LogStats(const char* label) override;

  // The library's frame-generation callback: carries a pending reset into
  // the library's dispatch, counts a generated frame and dispatches it on
  // the generation context. `user` is the presenter.
  static std::uint32_t DispatchCallback(FfxDispatchFrameGenerationDesc* desc, void* user);

  // For the owners' reports and tests.
  bool LibraryLoaded() const { return library_.Loaded(); }
  bool HasSwapchainContext() const { return swapchainContext_ != nullptr; }
  bool HasGenerationContext() const { return generationContext_ != nullptr; }
  bool GenerationOn() const { return generationOn_; }
  bool ResetPending() const { return resetPending_.load(); }
  bool UiRegistered() const { return uiRegistered_; }
  std::uint64_t FrameId() const { return frameId_; }
  std::uint32_t SwapchainFlags() const { return swapchainFlags_; }
  FsrFgStats Stats() const;
  const hv::d3d12::SwapchainConfig& Config() const { return config_; }
  const std::vector<hv::d3d12::PresentSlot>& Ring() const { return slots_; }
  ID3D12Resource* BackBuffer(std::size_t index) const {
    return index < backBuffers_.size() ? backBuffers_[index].Get() : nullptr;
  }
  hv::dxgi::SwapChain4* Swapchain() const { return swapchain_.Get(); }

 private:
  bool CreateSwapchain(const hv::d3d12::SwapchainConfig& config, std::string& error);
  bool CreateGenerationContext(std::string& error);
  bool ResizeSlots(std::string& error);
  // Registers `ui` (null withdraws) on the swapchain context.
  void ConfigureUi(ID3D12Resource* ui);
  void RestartStats();
  std::uint64_t Now() const;

  hv::d3d12::Context& context_;
  FfxLibrary library_;
  FfxContext swapchainContext_ = nullptr;
  FfxContext generationContext_ = nullptr;
  Microsoft::WRL::ComPtr<hv::dxgi::SwapChain4> swapchain_;
  std::vector<Microsoft::WRL::ComPtr<ID3D12Resource>> backBuffers_;
  std::vector<hv::d3d12::PresentSlot> slots_;
  std::uint64_t ringIndex_ = 0;
  Microsoft::WRL::ComPtr<ID3D12Fence> presentFence_;
  std::uint64_t fenceValue_ = 0;
  hv::d3d12::SwapchainConfig config_;
  std::uint32_t swapchainFlags_ = 0;
  std::uint64_t frameId_ = 1;
  std::uint32_t debugFlags_ = 0;
  bool onlyPresentGenerated_ = false;
  bool generationOn_ = true;
  std::atomic<bool> resetPending_{true};
  bool uiRegistered_ = false;
  bool prepareOrConfigureLogged_ = false;
  bool uiFailureLogged_ = false;
  bool copyFormatLogged_ = false;
  std::uint32_t presentFailureLines_ = 0;
  std::uint64_t renderedPresented_ = 0;
  std::uint64_t withGenerationInputs_ = 0;
  std::atomic<std::uint64_t> generated_{0};
  std::uint64_t occluded_ = 0;
  std::uint64_t statsStartNs_ = 0;
};

// The presenter with its library loaded; null with the reason when the
// library cannot be loaded or offers no frame generation.
std::unique_ptr<FsrFgPresenter> MakeFsrFgPresenter(hv::d3d12::Context& context, std::string& reason);

}  // namespace hv::gpu::d3d12

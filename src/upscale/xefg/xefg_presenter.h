// The XeSS frame-generation presenter on DirectX 12: a SwapchainOwner whose
// swapchain is made by Intel XeSS Frame Generation (libxess_fg.dll) from a
// DXGI description, with Intel XeLL (libxell.dll) pacing each frame's start
// and receiving the latency markers. XeSS-FG inserts generated frames
// between the frames presented here.
//
// Each Present copies the frame image into the current back buffer on the
// context's direct queue (a ring of buffer count + 1 lists, reused once the
// present fence passes a slot's last use), tags depth, motion vectors, the
// hud-less and UI images and the frame constants while generation is on and
// the inputs are there, and presents between XeLL's present markers. The
// libraries, the present fence and the ring outlive swapchains: Destroy
// releases the contexts, the swapchain and its back buffers only. Once
// loaded, the libraries are never unloaded.
//
// Users: the DirectX 12 device's frame-generation attachment, on the
// device's own context, and the Vulkan renderer's XeSS frame-generation
// bridge, on a context of its own.
//
// Log lines begin with "xefg: " (the libraries' own messages with "xefg: "
// or "xell: "). The budgets never reset: at most 10 tagging-failure lines,
// at most 20 tagging-failure and generation-result lines together, at most
// 8 present-failure lines. Statistics are written every 5 s and when the
// presenter is destroyed, on the context runtime's steady clock.
//
// Environment: HV_XEFG_LOG (the libraries' log level: "debug", "info",
// "error"; anything else or unset: warnings), HV_XEFG_DEBUG (set: generated
// frames are marked), HV_XEFG_ONLY_GENERATED (set: only generated frames are
// shown), read at each full Configure.
//
// Threads: the thread that renders and presents; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wrl/client.h>

#include "gpu/d3d12/context.h"
#include "gpu/d3d12/swapchain_owner.h"
#include "upscale/xefg/xefg_api.h"

namespace hv::d3d12 {

// One window of the presentation statistics.
struct XefgStats {
  std::uint64_t renderedPresented = 0;
  std::uint64_t framesShown = 0;
  std::uint64_t withGeneratedFrame = 0;
  std::uint64_t occluded = 0;
  std::uint64_t withGenerationInputs = 0;
  std::uint32_t lastPresentCount = 0;
  bool presentCountValid = false;
  std::uint64_t startNs = 0;
};

class XefgPresenter;

// True when libxess_fg.dll and libxell.dll lie in the program's folder;
// otherwise "{file} is missing next to {kProgramFileName}" for the first one missing
// (libxess_fg.dll is looked for first).
bool XefgLibrariesPresent(std::string& reason);
// Loads both libraries by full path and resolves the 22 entry points into
// the presenter's api; true at once when it is loaded already. False with
// the reason otherwise (the libraries stay loaded even when they lack an
// entry point).
bool LoadXefgApi(XefgPresenter& presenter, std::string& reason);

// The name of an XeSS-FG result ("unknown error" for unknown codes) and
// "{name} ({code})".
const char* XefgResultName(XefgResult code);
std::string XefgResultText(XefgResult code);
// The libraries' log level from HV_XEFG_LOG: "debug" 0, "info" 1, "error" 3,
// anything else or unset 2.
std::int32_t XefgLogLevel();
// The libraries' messages into the log: error from level 3, warn at 2, info
// below.
void XefgLogCallback(const char* message, std::int32_t level, void* userData);
void XellLogCallback(const char* message, std::int32_t level);

class XefgPresenter final : public SwapchainOwner {
 public:
  // `context` must outlive the presenter.
  explicit XefgPresenter(Context& context);
  ~XefgPresenter() override;
  XefgPresenter(const XefgPresenter&) = delete;
  XefgPresenter& operator=(const XefgPresenter&) = delete;

  bool Configure(const SwapchainConfig& config, std::string& error) override;
  void Destroy() override;
  bool HasSwapchain() const override { return swapchain_ != nullptr; }
  void LatencySleep(std::uint32_t frameId) override;
  void LatencyMarker(std::uint32_t kind, std::uint32_t frameId) override;
  std::uint32_t CurrentBackBufferIndex() const override;
  PresentResult Present(const PresentRequest& request, std::uint64_t& presentFenceValue) override;
  ID3D12Fence* PresentFence() const override { return presentFence_.Get(); }
  D3D12_RESOURCE_STATES SourceImageState() const override { return D3D12_RESOURCE_STATE_COMMON; }
  // True generates, false pauses.
  void SetGenerationPaused(bool generate) override;
  void LogStats(const char* label) override;

  // For the loader, the owners' reports and tests.
  const XefgApi* Api() const { return api_.get(); }
  bool GenerationEnabled() const { return generationEnabled_; }
  std::uint32_t MaxGeneratedFrames() const { return maxGeneratedFrames_; }
  bool HasXefgContext() const { return xefg_ != nullptr; }
  bool HasXellContext() const { return xell_ != nullptr; }
  const XefgStats& Stats() const { return stats_; }
  const SwapchainConfig& Config() const { return config_; }
  const std::vector<PresentSlot>& Ring() const { return ring_; }
  ID3D12Resource* BackBuffer(std::size_t index) const {
    return index < backBuffers_.size() ? backBuffers_[index].Get() : nullptr;
  }

 private:
  friend bool LoadXefgApi(XefgPresenter& presenter, std::string& reason);

  // Both contexts and their settings; the handles made before a failure
  // stay for Destroy.
  bool CreateContexts(std::string& error);
  bool Create(const SwapchainConfig& config, std::string& error);
  bool Resize(const SwapchainConfig& config, std::string& error);
  bool ReadBackBuffers(std::string& error);
  bool ResizeRing(std::string& error);
  void Tag(ID3D12GraphicsCommandList* list, std::uint32_t frameNumber, std::uint32_t type, ID3D12Resource* resource,
           std::uint32_t width, std::uint32_t height);
  void ReadPresentStatus(std::uint32_t frameNumber);
  void RestartStats();
  std::uint64_t Now() const;

  Context& context_;
  std::unique_ptr<XefgApi> api_;
  XefgHandle xefg_ = nullptr;
  XellHandle xell_ = nullptr;
  Microsoft::WRL::ComPtr<dxgi::SwapChain4> swapchain_;
  std::vector<Microsoft::WRL::ComPtr<ID3D12Resource>> backBuffers_;
  std::vector<PresentSlot> ring_;
  std::size_t ringIndex_ = 0;
  Microsoft::WRL::ComPtr<ID3D12Fence> presentFence_;
  std::uint64_t fenceValue_ = 0;
  SwapchainConfig config_;
  std::uint32_t swapchainFlags_ = 0;
  bool generationEnabled_ = false;
  std::uint32_t maxGeneratedFrames_ = 0;
  XefgStats stats_;
  XefgResult lastGenerationResult_ = 0;
  std::uint32_t logBudget_ = 0;
  std::uint32_t presentFailures_ = 0;
  bool copyFormatLogged_ = false;
};

}  // namespace hv::d3d12

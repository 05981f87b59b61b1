// The plain presenter of the DirectX 12 device: a DXGI flip-model swapchain
// for the game window, into whose current back buffer each frame image is
// copied on the context's direct queue before it is presented with v-sync
// or, where the system allows it, with tearing. The device embeds one and
// presents through it whenever no frame generation runs.
//
// Each present records one small copy list from a ring of back-buffer count
// + 1 lists ("hv present copy"); a list is reused once the present fence has
// passed its last use, so the CPU waits only when the GPU is a whole ring
// behind. The ring and the present fence are made by the first Configure and
// live as long as the presenter; Destroy releases only the swapchain and its
// back buffers. Colour spaces: standard range, scRGB and HDR10 (with HDR10
// mastering metadata from the configured peak and frame-average nits).
//
// Log lines begin with "dxgi: ". Each change of the presentation status is
// logged, up to 32 lines in the presenter's life; Present failures are
// logged up to eight times.
//
// Threads: the thread that records and submits frames; the waits share the
// context's one event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wrl/client.h>

#include "gpu/d3d12/context.h"
#include "gpu/d3d12/dxgi_layer.h"
#include "gpu/d3d12/swapchain_owner.h"

namespace hv::d3d12 {

class DxgiPresenter final : public SwapchainOwner {
 public:
  // `context` must outlive the presenter.
  explicit DxgiPresenter(Context& context) : context_(context) {}
  ~DxgiPresenter() override;
  DxgiPresenter(const DxgiPresenter&) = delete;
  DxgiPresenter& operator=(const DxgiPresenter&) = delete;

  bool Configure(const SwapchainConfig& config, std::string& error) override;
  void Destroy() override;
  bool HasSwapchain() const override { return swapchain_ != nullptr; }
  void LatencySleep(std::uint32_t) override {}
  void LatencyMarker(std::uint32_t, std::uint32_t) override {}
  std::uint32_t CurrentBackBufferIndex() const override;
  PresentResult Present(const PresentRequest& request, std::uint64_t& presentFenceValue) override;
  ID3D12Fence* PresentFence() const override { return presentFence_.Get(); }
  D3D12_RESOURCE_STATES SourceImageState() const override { return D3D12_RESOURCE_STATE_COMMON; }
  void SetGenerationPaused(bool) override {}
  void LogStats(const char* label) override;

  // Statistics, for the device's reports and tests.
  std::uint64_t Presents() const { return presents_; }
  std::uint64_t OccludedPresents() const { return occluded_; }
  std::int32_t FailedPresents() const { return failed_; }
  const std::vector<PresentSlot>& Ring() const { return ring_; }
  const SwapchainConfig& Config() const { return config_; }
  ID3D12Resource* BackBuffer(std::size_t index) const {
    return index < backBuffers_.size() ? backBuffers_[index].Get() : nullptr;
  }

 private:
  bool Resize(const SwapchainConfig& config, UINT flags, std::string& error);
  bool Create(const SwapchainConfig& config, UINT flags, std::string& error);
  bool ReadBackBuffers(std::string& error);
  void ApplyColourSpace();
  bool GrowRing(std::string& error);
  void LogStatus(HRESULT status, std::uint32_t frameNumber);

  Context& context_;
  Microsoft::WRL::ComPtr<dxgi::SwapChain3> swapchain_;
  std::vector<Microsoft::WRL::ComPtr<ID3D12Resource>> backBuffers_;
  std::vector<PresentSlot> ring_;
  std::uint64_t ringIndex_ = 0;
  Microsoft::WRL::ComPtr<ID3D12Fence> presentFence_;
  std::uint64_t fenceValue_ = 0;
  SwapchainConfig config_;
  UINT flags_ = 0;
  std::uint64_t presents_ = 0;
  std::uint64_t occluded_ = 0;
  std::int32_t failed_ = 0;
  HRESULT lastStatus_ = S_OK;
  bool statusSeen_ = false;
  std::uint32_t statusLines_ = 0;
  bool copyFormatLogged_ = false;
};

}  // namespace hv::d3d12

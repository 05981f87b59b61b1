// A recording presenter for the DirectX 12 device's frame loop: each call
// is appended to `calls` as text ("LatencyMarker 2 1"), the last Configure
// config and Present request are kept, and the answers are fields the test
// sets; onDestroy, when set, runs at each Destroy (to place it among another
// record's calls).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/d3d12/swapchain_owner.h"

namespace hv::test::d3d12 {

class FakePresenter final : public hv::d3d12::SwapchainOwner {
 public:
  // ---- script
  bool hasSwapchain = true;
  bool configureFails = false;
  std::string configureError = "the swapchain could not be made";
  hv::d3d12::PresentResult presentResult = hv::d3d12::PresentResult::Presented;
  D3D12_RESOURCE_STATES sourceState = D3D12_RESOURCE_STATE_COMMON;
  std::function<void()> onDestroy;

  // ---- observations
  std::vector<std::string> calls;
  hv::d3d12::SwapchainConfig config;
  hv::d3d12::PresentRequest request;

  bool Configure(const hv::d3d12::SwapchainConfig& made, std::string& error) override {
    calls.push_back("Configure");
    config = made;
    if (configureFails) {
      error = configureError;
      hasSwapchain = false;
      return false;
    }
    hasSwapchain = true;
    return true;
  }
  void Destroy() override {
    calls.push_back("Destroy");
    hasSwapchain = false;
    if (onDestroy) onDestroy();
  }
  bool HasSwapchain() const override { return hasSwapchain; }
  void LatencySleep(std::uint32_t frameId) override { calls.push_back(fmt::format("LatencySleep {}", frameId)); }
  void LatencyMarker(std::uint32_t kind, std::uint32_t frameId) override {
    calls.push_back(fmt::format("LatencyMarker {} {}", kind, frameId));
  }
  std::uint32_t CurrentBackBufferIndex() const override { return 0; }
  hv::d3d12::PresentResult Present(const hv::d3d12::PresentRequest& made, std::uint64_t& presentFenceValue) override {
    calls.push_back("Present");
    request = made;
    presentFenceValue = 0;
    return presentResult;
  }
  ID3D12Fence* PresentFence() const override { return nullptr; }
  D3D12_RESOURCE_STATES SourceImageState() const override { return sourceState; }
  void SetGenerationPaused(bool generate) override { calls.push_back(fmt::format("SetGenerationPaused {}", generate)); }
  void LogStats(const char* label) override { calls.push_back(fmt::format("LogStats {}", label)); }
};

}  // namespace hv::test::d3d12

// The DLSS Frame Generation presenter on DirectX 12: a SwapchainOwner whose
// swapchain is made through a DXGI factory of its own that Streamline has
// upgraded to its proxy, so that every Present reaches Streamline's DLSS-G,
// which generates and paces the extra frames.
//
// Each Present tags the frame's depth, motion vectors, HUD-less colour and
// (unless HV_DLSSG_UI_TAG starts with "0") UI image for the current frame
// token, keeps DLSS-G's options (mode and multiplier) in step with what the
// frame allows, handing them over only when they change, copies the frame
// image into the current back buffer on the context's direct queue (a ring
// of buffer count + 1 lists, reused once the present fence passes a slot's
// last use), presents between the present latency markers and counts the
// frames DLSS-G reports as shown. A bad DLSS-G status turns generation off
// until the next swapchain is made. Configure for the window that has a
// swapchain resizes it; any other Configure starts from scratch. The present
// fence, the ring and the statistics outlive swapchains.
//
// Streamline is loaded and initialised at the start that selected DLSS
// Frame Generation; the presenter only uses it. DlssgAvailable is the check
// Configure repeats first.
//
// Users: the DirectX 12 device's frame-generation attachment.
//
// Log lines begin with "frame generation: ". A refused options change is
// logged once per presenter, failed presents at most 8 times.
//
// Environment: HV_DLSSG_UI_TAG (the UI image is tagged) and
// HV_DLSSG_UI_RECOMPOSITION (DLSS-G lays the UI over generated frames), each
// on unless its value starts with "0", both read once per process at the
// first tagging.
//
// Threads: the thread that renders and presents.
#pragma once

#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/d3d12/context.h"
#include "gpu/d3d12/swapchain_owner.h"

namespace hv::d3d12 {

// What DLSS-G is told to do; handed to Streamline only when it changes.
struct DlssgOptions {
  bool mode = false;            // on: generate
  std::int32_t multiplier = 2;  // frames shown per rendered frame
  std::uint32_t outputWidth = 0;
  std::uint32_t outputHeight = 0;
  std::uint32_t renderWidth = 0;
  std::uint32_t renderHeight = 0;
  // DXGI formats, 0 for none.
  std::uint32_t colourFormat = 0;
  std::uint32_t hudlessFormat = 0;
  std::uint32_t uiFormat = 0;
  std::uint32_t motionFormat = 0;
  std::uint32_t depthFormat = 0;
  bool uiRecomposition = false;

  bool operator==(const DlssgOptions&) const = default;
};

struct SlDlssgStats {
  std::uint64_t presents = 0;
  std::uint64_t presentsWithGeneration = 0;
  std::uint64_t framesShown = 0;
  std::uint64_t occluded = 0;
  // The current window of the periodic ratio line.
  std::uint64_t windowPresents = 0;
  std::uint64_t windowFramesShown = 0;
  std::uint32_t failedPresents = 0;
};

// Whether DLSS Frame Generation can present on DirectX 12 in this process:
// Streamline must be loaded for DirectX 12 and accept DLSS-G on the device
// it was given. False with the reason otherwise; the reason is emptied on
// true.
bool DlssgAvailable(std::string& reason);

class SlDlssgPresenter final : public SwapchainOwner {
 public:
  // `context` must outlive the presenter.
  explicit SlDlssgPresenter(Context& context);
  ~SlDlssgPresenter() override;
  SlDlssgPresenter(const SlDlssgPresenter&) = delete;
  SlDlssgPresenter& operator=(const SlDlssgPresenter&) = delete;

  bool Configure(const SwapchainConfig& config, std::string& error) override;
  void Destroy() override;
  bool HasSwapchain() const override { return swapchain_ != nullptr; }
  // Streamline's new frame token, Reflex sleep and simulation-start marker.
  void LatencySleep(std::uint32_t frameId) override;
  // Kinds 0, 1 and 2 set Streamline's markers 1, 2 and 3; others nothing.
  void LatencyMarker(std::uint32_t kind, std::uint32_t frameId) override;
  std::uint32_t CurrentBackBufferIndex() const override;
  PresentResult Present(const PresentRequest& request, std::uint64_t& presentFenceValue) override;
  ID3D12Fence* PresentFence() const override { return presentFence_.Get(); }
  D3D12_RESOURCE_STATES SourceImageState() const override { return D3D12_RESOURCE_STATE_COMMON; }
  // True generates, false pauses; taken up at the next present.
  void SetGenerationPaused(bool generate) override;
  void LogStats(const char* label) override;

  // For the owners' reports and tests.
  const DlssgOptions& Options() const { return options_; }
  bool GenerationEnabled() const { return generationEnabled_; }
  bool TurnedOff() const { return turnedOff_; }
  const SlDlssgStats& Stats() const { return stats_; }
  const SwapchainConfig& Config() const { return config_; }
  std::uint32_t SwapchainFlags() const { return swapchainFlags_; }
  std::uint64_t PresentCount() const { return presentCount_; }
  dxgi::Factory4* Factory() const { return factory_.Get(); }
  const std::vector<PresentSlot>& Ring() const { return slots_; }
  ID3D12Resource* BackBuffer(std::size_t index) const {
    return index < backBuffers_.size() ? backBuffers_[index].Get() : nullptr;
  }

 private:
  bool Create(const SwapchainConfig& config, std::uint32_t flags, std::string& error);
  bool Resize(const SwapchainConfig& config, std::string& error);
  bool ReadBackBuffers(std::string& error);
  bool ApplyColourSpace(std::string& error);
  bool ResizeSlots(std::string& error);
  // Hands the candidate to DLSS-G when it differs from the options in force.
  bool ApplyOptions(const DlssgOptions& candidate);
  void SwitchGenerationOff();
  // Tags the request's inputs and fills the candidate's sizes and formats;
  // false when the tags were refused.
  bool Tag(const PresentRequest& request, ID3D12GraphicsCommandList* list, DlssgOptions& candidate);

  Context& context_;
  Microsoft::WRL::ComPtr<dxgi::Factory4> factory_;
  Microsoft::WRL::ComPtr<dxgi::SwapChain3> swapchain_;
  std::vector<Microsoft::WRL::ComPtr<ID3D12Resource>> backBuffers_;
  std::vector<PresentSlot> slots_;
  std::uint64_t nextSlot_ = 0;
  Microsoft::WRL::ComPtr<ID3D12Fence> presentFence_;
  std::uint64_t presentCount_ = 0;
  SwapchainConfig config_;
  std::uint32_t swapchainFlags_ = 0;
  DlssgOptions options_;
  bool generationEnabled_ = false;
  bool turnedOff_ = false;
  bool optionsFailureReported_ = false;
  bool inputsLogged_ = false;
  bool copyFormatLogged_ = false;
  SlDlssgStats stats_;
};

}  // namespace hv::d3d12

// The DXGI presenter: swapchain creation and resizing, colour space and HDR
// metadata, the copy ring and the present with its status lines.
#include "gpu/d3d12/dxgi_presenter.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/d3d12/frame_copy.h"
#include "gpu/d3d12/present_list.h"

namespace hv::d3d12 {
namespace {

using Microsoft::WRL::ComPtr;

// Upper bound in milliseconds for the CPU waits here: the idle waits before buffers are released
// and Present's wait for a ring slot.
constexpr std::uint32_t kWaitMs = 5000;
constexpr std::uint32_t kStatusLineLimit = 32;
constexpr std::int32_t kFailureLineLimit = 8;
// Picks only the name in the HDR log line; another non-zero space is logged as HDR10.
constexpr UINT kColourSpaceScRgb = 1;

// BT.2020 primaries and the D65 white point, in units of 0.00002.
constexpr std::uint16_t kRed[2] = {35400, 14600};
constexpr std::uint16_t kGreen[2] = {8500, 39850};
constexpr std::uint16_t kBlue[2] = {6550, 2300};
// Times 0.00002 this gives x 0.3127, y 0.3290.
constexpr std::uint16_t kWhite[2] = {15635, 16450};

const char* OnOff(bool on) { return on ? "on" : "off"; }

// Nits as the metadata's whole numbers; nothing below zero.
UINT WholeNits(float nits) { return nits > 0.0f ? static_cast<UINT>(nits) : 0u; }

}  // namespace

// Destroy goes first because its idle wait must come before the fence and the ring's command lists
// are released.
DxgiPresenter::~DxgiPresenter() {
  Destroy();
  presentFence_.Reset();
  ring_.clear();
  backBuffers_.clear();
  swapchain_.Reset();
}

// Resizes in place while a swapchain exists for the same window; a new window, or an earlier
// failure that dropped the swapchain, leads to Create.
bool DxgiPresenter::Configure(const SwapchainConfig& config, std::string& error) {
  const UINT flags = context_.TearingSupported() ? dxgi::kSwapChainFlagAllowTearing : 0u;
  if (swapchain_ && config.window == config_.window) return Resize(config, flags, error);
  return Create(config, flags, error);
}

// On failure the swapchain is destroyed, so the next Configure call builds a new one. The present
// and occlusion counts run on across a resize.
bool DxgiPresenter::Resize(const SwapchainConfig& config, UINT flags, std::string& error) {
  context_.WaitIdle(kWaitMs);
  // ResizeBuffers fails while references to the old buffers remain, and they may be dropped only
  // once the GPU has finished with them, hence the wait first.
  backBuffers_.clear();
  const HRESULT hr = swapchain_->ResizeBuffers(config.bufferCount, config.width, config.height,
                                               static_cast<DXGI_FORMAT>(config.format), flags);
  if (FAILED(hr)) {
    error = fmt::format("ResizeBuffers failed ({})", HresultText(hr));
    Destroy();
    return false;
  }
  // Must precede ReadBackBuffers and ApplyColourSpace, which take the buffer count and colour
  // space from config_.
  config_ = config;
  if (!ReadBackBuffers(error)) {
    Destroy();
    return false;
  }
  ApplyColourSpace();
  LogInfo("dxgi: swapchain resized to {}x{}, {} buffers, v-sync {}", config_.width, config_.height,
          config_.bufferCount, OnOff(config_.vsync));
  return true;
}

bool DxgiPresenter::Create(const SwapchainConfig& config, UINT flags, std::string& error) {
  // A window can hold only one flip-model swapchain, so the old one must go before the new one is
  // made. This also logs the old counts before they are reset below.
  Destroy();
  dxgi::Factory4* factory = context_.Factory();
  dxgi::SwapChainDesc1 desc{};
  desc.Width = config.width;
  desc.Height = config.height;
  desc.Format = static_cast<DXGI_FORMAT>(config.format);
  desc.Stereo = FALSE;
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = dxgi::kUsageRenderTargetOutput;
  desc.BufferCount = config.bufferCount;
  desc.Scaling = dxgi::kScalingStretch;
  desc.SwapEffect = dxgi::kSwapEffectFlipDiscard;
  desc.AlphaMode = dxgi::kAlphaModeUnspecified;
  desc.Flags = flags;
  ComPtr<dxgi::SwapChain1> made;
  // Stays in place when there is no factory, so that case takes the common failure path with an
  // error code to report.
  HRESULT hr = E_FAIL;
  if (factory != nullptr) {
    hr = factory->CreateSwapChainForHwnd(context_.Queue(), config.window, &desc, nullptr, nullptr,
                                         made.GetAddressOf());
  }
  // A swapchain made without IDXGISwapChain3 is reported with the query's
  // result: the creation's own would read as success.
  if (SUCCEEDED(hr) && !made) hr = E_POINTER;
  if (SUCCEEDED(hr)) {
    hr = made->QueryInterface(__uuidof(dxgi::SwapChain3), reinterpret_cast<void**>(swapchain_.GetAddressOf()));
    if (SUCCEEDED(hr) && !swapchain_) hr = E_NOINTERFACE;
  }
  if (FAILED(hr) || !swapchain_) {
    error = fmt::format("the DXGI swapchain could not be created ({})", HresultText(hr));
    // With the pointer already empty, Destroy skips its idle wait and the statistics line for a
    // swapchain that never presented.
    swapchain_.Reset();
    Destroy();
    return false;
  }
  // Keeps DXGI from acting on window changes and Alt+Enter itself. The factory cannot be null
  // here, as that case has already returned.
  factory->MakeWindowAssociation(config.window, dxgi::kMwaNoWindowChanges | dxgi::kMwaNoAltEnter);
  config_ = config;
  // Present reads these flags to decide whether it may ask for tearing.
  flags_ = flags;
  if (!ReadBackBuffers(error)) {
    Destroy();
    return false;
  }
  ApplyColourSpace();

  if (!MakePresentFence(context_.Device(), presentFence_)) {
    error = "the present fence could not be created";
    Destroy();
    return false;
  }
  if (!GrowRing(error)) {
    Destroy();
    return false;
  }
  presents_ = 0;
  occluded_ = 0;
  LogInfo("dxgi: swapchain {}x{}, {} buffers, format {}, v-sync {}, tearing {}", config_.width, config_.height,
          config_.bufferCount, config_.format, OnOff(config_.vsync), flags_ != 0 ? "allowed" : "off");
  return true;
}

// Needs config_ to match the swapchain. After a failure the list may be partly filled; both
// callers then call Destroy, which empties it.
bool DxgiPresenter::ReadBackBuffers(std::string& error) {
  backBuffers_.clear();
  backBuffers_.resize(config_.bufferCount);
  for (UINT index = 0; index < config_.bufferCount; ++index) {
    ComPtr<ID3D12Resource>& buffer = backBuffers_[index];
    if (FAILED(swapchain_->GetBuffer(index, __uuidof(ID3D12Resource), reinterpret_cast<void**>(buffer.GetAddressOf()))) ||
        !buffer) {
      buffer.Reset();
      error = "the swapchain's back buffers could not be read";
      return false;
    }
    buffer->SetName(L"hv back buffer");
  }
  return true;
}

// Best effort: a missing interface or an unsupported space leaves the swapchain usable and is not
// passed to the caller as an error.
void DxgiPresenter::ApplyColourSpace() {
  ComPtr<dxgi::SwapChain4> swapchain4;
  if (FAILED(swapchain_->QueryInterface(__uuidof(dxgi::SwapChain4), reinterpret_cast<void**>(swapchain4.GetAddressOf()))) ||
      !swapchain4) {
    return;
  }
  const UINT space = config_.colourSpace;
  UINT support = 0;
  if (FAILED(swapchain4->CheckColorSpaceSupport(space, &support)) ||
      (support & dxgi::kColourSpaceSupportPresent) == 0) {
    LogWarn("dxgi: colour space {} not supported for presentation", space);
    return;
  }
  swapchain4->SetColorSpace1(space);
  if (space == 0) return;
  dxgi::HdrMetadataHdr10 metadata{};
  std::copy(std::begin(kRed), std::end(kRed), metadata.RedPrimary);
  std::copy(std::begin(kGreen), std::end(kGreen), metadata.GreenPrimary);
  std::copy(std::begin(kBlue), std::end(kBlue), metadata.BluePrimary);
  std::copy(std::begin(kWhite), std::end(kWhite), metadata.WhitePoint);
  metadata.MaxMasteringLuminance = WholeNits(config_.hdrPeakNits);
  metadata.MinMasteringLuminance = 1;  // 0.0001 nits
  // WholeNits drops the fraction, so a peak of 1000.7 is sent as 1000.
  metadata.MaxContentLightLevel = static_cast<std::uint16_t>(WholeNits(config_.hdrPeakNits));
  metadata.MaxFrameAverageLightLevel = static_cast<std::uint16_t>(WholeNits(config_.hdrFrameAverageNits));
  // Without a positive peak no metadata is sent, though the colour space set above stays.
  if (config_.hdrPeakNits > 0.0f) {
    swapchain4->SetHDRMetaData(dxgi::kHdrMetadataTypeHdr10, sizeof(metadata), &metadata);
  }
  LogInfo("dxgi: HDR colour space {}, metadata peak {:.0f} nits", space == kColourSpaceScRgb ? "scRGB" : "HDR10",
          config_.hdrPeakNits);
}

// Keeps one slot more than there are back buffers, so 3 buffers give 4 slots. The ring never
// shrinks.
bool DxgiPresenter::GrowRing(std::string& error) {
  const std::size_t wanted = std::size_t{config_.bufferCount} + 1;
  if (ring_.size() < wanted) ring_.resize(wanted);
  if (MakePresentLists(context_.Device(), ring_, L"hv present copy")) return true;
  error = "the present command lists could not be created";
  return false;
}

std::uint32_t DxgiPresenter::CurrentBackBufferIndex() const {
  return swapchain_ ? swapchain_->GetCurrentBackBufferIndex() : 0u;
}

PresentResult DxgiPresenter::Present(const PresentRequest& request, std::uint64_t& presentFenceValue) {
  // Set before any early return, so a failed call hands back the last value signalled rather than
  // one that no submission will reach.
  presentFenceValue = fenceValue_;
  if (!swapchain_ || request.frameImage == nullptr || ring_.empty() || !presentFence_) return PresentResult::Failed;
  ID3D12CommandQueue* queue = context_.Queue();
  // The wait is queued on the GPU and does not block the CPU; the copy submitted below starts only
  // after the fence reaches this value.
  if (request.waitFence != nullptr) queue->Wait(request.waitFence, request.waitValue);

  PresentSlot& slot = ring_[ringIndex_ % ring_.size()];
  ringIndex_ = (ringIndex_ + 1) % ring_.size();
  // A slot's command list may be recorded again only after the GPU has finished its previous use.
  // With 4 slots, the fifth present waits for the first.
  if (!context_.WaitFence(presentFence_.Get(), slot.fenceValue, kWaitMs)) {
    LogError("dxgi: the present command list of {} frames ago never finished", ring_.size());
    return PresentResult::DeviceLost;
  }

  if (const auto failed = OpenPresentList(context_, slot, "dxgi")) return *failed;
  const UINT index = swapchain_->GetCurrentBackBufferIndex();
  if (index < backBuffers_.size() && backBuffers_[index]) {
    RecordPresentCopy(slot.list.Get(), backBuffers_[index].Get(), D3D12_RESOURCE_STATE_PRESENT, request.frameImage,
                      "dxgi", copyFormatLogged_);
  }
  if (const auto failed = ClosePresentList(context_, slot, "dxgi")) return *failed;
  ID3D12CommandList* lists[] = {slot.list.Get()};
  queue->ExecuteCommandLists(1, lists);

  // Signalled after the list on the same queue, so reaching this value means the copy is done. The
  // caller receives it even if the swapchain's Present then fails.
  ++fenceValue_;
  queue->Signal(presentFence_.Get(), fenceValue_);
  slot.fenceValue = fenceValue_;
  presentFenceValue = fenceValue_;

  UINT interval = 0;
  UINT presentFlags = 0;
  if (config_.vsync) {
    // DXGI accepts the tearing flag only with interval 0 and on a swapchain created with tearing
    // allowed, so v-sync takes precedence.
    interval = 1;
  } else if ((flags_ & dxgi::kSwapChainFlagAllowTearing) != 0) {
    presentFlags = dxgi::kPresentAllowTearing;
  }
  const HRESULT status = swapchain_->Present(interval, presentFlags);
  LogStatus(status, request.frameNumber);
  context_.DrainDebugMessages();
  ++presents_;

  if (status == S_OK) return PresentResult::Presented;
  // Occlusion is a success code, so it is told apart here and not counted as a failure.
  if (status == dxgi::kStatusOccluded) {
    ++occluded_;
    return PresentResult::Occluded;
  }
  ++failed_;
  if (failed_ <= kFailureLineLimit) LogWarn("dxgi: Present returned {}", HresultText(status));
  return PresentFailure(context_, status);
}

// Logs changes only: S_OK, S_OK, occluded, S_OK gives three lines. After 32 lines a single notice
// follows, which moves the counter past the limit and silences the rest.
void DxgiPresenter::LogStatus(HRESULT status, std::uint32_t frameNumber) {
  if (statusSeen_ && status == lastStatus_) return;
  statusSeen_ = true;
  lastStatus_ = status;
  if (statusLines_ < kStatusLineLimit) {
    ++statusLines_;
    LogInfo("dxgi: presentation status {} at submitted frame {}, {}x{}, format {}{}", HresultText(status),
            frameNumber, config_.width, config_.height, config_.format,
            status == dxgi::kStatusOccluded ? " (occluded)" : "");
  } else if (statusLines_ == kStatusLineLimit) {
    ++statusLines_;
    LogInfo("dxgi: presentation status detail limit reached");
  }
}

// Can be called repeatedly; without a swapchain it neither waits nor logs. The ring, fence and
// config_ are kept, and back buffers are released before their swapchain.
void DxgiPresenter::Destroy() {
  if (swapchain_) {
    context_.WaitIdle(kWaitMs);
    LogStats("destroyed");
  }
  backBuffers_.clear();
  swapchain_.Reset();
}

void DxgiPresenter::LogStats(const char* label) {
  LogInfo("dxgi: {} presents, {} occluded ({})", presents_, occluded_, label);
}

}  // namespace hv::d3d12

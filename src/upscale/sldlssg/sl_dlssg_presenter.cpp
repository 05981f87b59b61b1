// The DLSS Frame Generation presenter: availability, the swapchain through
// Streamline's proxy with its resize and colour space, the copy ring, the
// input tags, the DLSS-G options and state, the present and the statistics.
#include "upscale/sldlssg/sl_dlssg_presenter.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/log.h"
#include "gpu/d3d12/frame_copy.h"
#include "gpu/d3d12/present_list.h"
#include "platform/env.h"
#include "upscale/streamline/streamline.h"

namespace hv::d3d12 {
namespace {

using Microsoft::WRL::ComPtr;

// Bounds both the idle waits before a resize or teardown and the wait for a present slot; only the
// slot wait turns a timeout into a lost device.
constexpr std::uint32_t kWaitMs = 5000;
// Failed presents past this count are still added to the statistics but no longer logged, so a
// persistent failure cannot flood the log.
constexpr std::uint32_t kPresentFailureLines = 8;
// Counts only presents made with generation on. At 2x, a window of 120 presents that shows 240
// frames logs 2.00x and starts again from zero.
constexpr std::uint64_t kRatioWindowPresents = 120;
constexpr std::uint32_t kColourSpaceHdr10 = 12;
constexpr std::uint32_t kFormatR10G10B10A2 = 24;
// The present latency markers (PCL's present start and end).
constexpr std::uint32_t kMarkerPresentStart = 4;
constexpr std::uint32_t kMarkerPresentEnd = 5;
// What the present copy's and present list's lines begin with.
constexpr const char* kPrefix = "frame generation: DLSS Frame Generation (DirectX 12)";

// BT.2020 primaries and the D65 white point, in units of 0.00002.
constexpr std::uint16_t kRed[2] = {35400, 14600};
// Each pair is x then y: 8500 x 0.00002 = 0.170 and 39850 x 0.00002 = 0.797.
constexpr std::uint16_t kGreen[2] = {8500, 39850};
constexpr std::uint16_t kBlue[2] = {6550, 2300};
constexpr std::uint16_t kWhite[2] = {15635, 16450};

const char* OnOff(bool on) { return on ? "on" : "off"; }

// Nits as the metadata's whole numbers; nothing below zero.
UINT WholeNits(float nits) { return nits > 0.0f ? static_cast<UINT>(nits) : 0u; }

// A switch that is on unless its value starts with "0".
bool SwitchOn(const char* name) {
  // Only a leading "0" switches off: "0" and "01" are off, while an unset variable, an empty value
  // and even "off" leave the switch on.
  if (!EnvIsSet(name)) return true;
  const std::string value = GetEnv(name);
  return value.empty() || value.front() != '0';
}

// Recomposition counts only while tagging is on: without the tag, Tag has no UI image to recompose
// and clears the option.
struct UiSwitches {
  bool tag = true;
  bool recomposition = true;
};

// Read at the first tagging of the process.
const UiSwitches& UiSwitchesOnce() {
  // The static is initialised once, so changing either variable later in the process has no
  // effect.
  static const UiSwitches switches{SwitchOn("HV_DLSSG_UI_TAG"), SwitchOn("HV_DLSSG_UI_RECOMPOSITION")};
  return switches;
}

// A missing image gives format 0, which is also what the options carry for a UI image that was not
// tagged.
std::uint32_t FormatOf(ID3D12Resource* resource) {
  return resource != nullptr ? static_cast<std::uint32_t>(resource->GetDesc().Format) : 0u;
}

}  // namespace

// Two gates in order: Streamline must have been loaded for DirectX 12, then it must report support
// for frame generation. The reason is emptied first, so after true it holds no text from an
// earlier failure.
bool DlssgAvailable(std::string& reason) {
  reason.clear();
  if (!streamline::LoadedForD3d12()) {
    reason = "Streamline loads at the start that has DLSS Frame Generation selected; restart to use it";
    return false;
  }
  std::string status;
  if (!streamline::FrameGenerationSupported(&status)) {
    reason = fmt::format("Streamline: {}", status);
    return false;
  }
  return true;
}

SlDlssgPresenter::SlDlssgPresenter(Context& context) : context_(context) {}

SlDlssgPresenter::~SlDlssgPresenter() {
  // Destroy comes first because it switches generation off and waits for the GPU while the
  // swapchain still exists. It leaves the fence and the command-list slots alone, so they are
  // dropped here, after that wait.
  Destroy();
  presentFence_.Reset();
  slots_.clear();
  backBuffers_.clear();
  swapchain_.Reset();
  factory_.Reset();
}

// Both refusals come before the swapchain is touched, so a rejected configuration leaves the
// current one in place. The same window is resized in place; a new window, or no swapchain, goes
// through Create.
bool SlDlssgPresenter::Configure(const SwapchainConfig& config, std::string& error) {
  if (!DlssgAvailable(error)) return false;
  // Colour space 0 passes with any format, but 12 passes only together with format 24; every other
  // pairing is refused.
  if (config.colourSpace != 0 && !(config.colourSpace == kColourSpaceHdr10 && config.format == kFormatR10G10B10A2)) {
    error = "DLSS Frame Generation HDR needs an HDR10/PQ swapchain; scRGB is unsupported";
    return false;
  }
  // Used only when creating. A resize passes the flags stored at creation instead, since DXGI does
  // not let ResizeBuffers add or remove the tearing flag.
  const std::uint32_t flags = context_.TearingSupported() ? dxgi::kSwapChainFlagAllowTearing : 0u;
  if (swapchain_ && config.window == config_.window) return Resize(config, error);
  return Create(config, flags, error);
}

bool SlDlssgPresenter::Resize(const SwapchainConfig& config, std::string& error) {
  SwitchGenerationOff();
  context_.WaitIdle(kWaitMs);
  // ResizeBuffers fails while any reference to a back buffer remains, so generation is turned off,
  // the GPU is idled and the references are dropped, in that order.
  backBuffers_.clear();
  const HRESULT hr = swapchain_->ResizeBuffers(config.bufferCount, config.width, config.height,
                                               static_cast<DXGI_FORMAT>(config.format), swapchainFlags_);
  if (FAILED(hr)) {
    error = fmt::format("ResizeBuffers on the DLSS Frame Generation swapchain failed ({})", HresultText(hr));
    // Leaves no swapchain behind, so the next Configure takes the Create path rather than resizing
    // a broken one.
    Destroy();
    return false;
  }
  // Must be stored before the next two calls: they take the buffer count, colour space and HDR
  // levels from config_, not from the argument.
  config_ = config;
  if (!ReadBackBuffers(error) || !ApplyColourSpace(error)) {
    Destroy();
    return false;
  }
  LogInfo("frame generation: DLSS Frame Generation (DirectX 12) swapchain resized to {}x{}", config_.width,
          config_.height);
  return true;
}

bool SlDlssgPresenter::Create(const SwapchainConfig& config, std::uint32_t flags, std::string& error) {
  // The old swapchain has to be gone first, because a window can carry only one flip-model
  // swapchain at a time.
  Destroy();
  // For failures from the swapchain creation onwards: Destroy undoes whatever part was already
  // built. The two earlier failures have only the factory to release.
  const auto fail = [&](std::string sentence) {
    error = std::move(sentence);
    Destroy();
    return false;
  };
  if (!context_.RecreateFactory(factory_)) {
    factory_.Reset();
    error = "a DXGI factory for DLSS Frame Generation could not be made";
    return false;
  }
  // On success the pointer is Streamline's proxy, which holds the factory.
  if (!streamline::UpgradeInterface(reinterpret_cast<void**>(factory_.GetAddressOf()))) {
    factory_.Reset();
    error = "Streamline could not upgrade the DXGI factory to its proxy";
    return false;
  }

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
  HRESULT hr =
      factory_->CreateSwapChainForHwnd(context_.Queue(), config.window, &desc, nullptr, nullptr, made.GetAddressOf());
  // A swapchain without IDXGISwapChain3 is reported with the query's result:
  // the creation's own would read as success.
  if (SUCCEEDED(hr) && !made) hr = E_POINTER;
  if (SUCCEEDED(hr)) {
    // The member is filled here, and from then on Destroy does its full teardown, since it tests
    // swapchain_.
    hr = made->QueryInterface(__uuidof(dxgi::SwapChain3), reinterpret_cast<void**>(swapchain_.GetAddressOf()));
    if (SUCCEEDED(hr) && !swapchain_) hr = E_NOINTERFACE;
  }
  if (FAILED(hr)) {
    swapchain_.Reset();
    return fail(fmt::format("Streamline's DXGI proxy could not make the swapchain ({})", HresultText(hr)));
  }
  // Stops DXGI from watching the window and from switching to full screen by itself on Alt+Enter.
  factory_->MakeWindowAssociation(config.window, dxgi::kMwaNoWindowChanges | dxgi::kMwaNoAltEnter);

  config_ = config;
  swapchainFlags_ = flags;
  std::string step;
  if (!ReadBackBuffers(step) || !ApplyColourSpace(step)) return fail(std::move(step));
  if (!MakePresentFence(context_.Device(), presentFence_)) return fail("the DLSS Frame Generation present fence could not be created");
  if (!ResizeSlots(step)) return fail(std::move(step));

  // A new swapchain starts with no options recorded, a fresh chance for generation after an
  // earlier shutdown by status, and one new line describing the inputs.
  options_ = DlssgOptions{};
  turnedOff_ = false;
  inputsLogged_ = false;
  // Paired with the call in Destroy that turns Reflex off again.
  streamline::SetD3d12Reflex(true);
  LogInfo(
      "frame generation: DLSS Frame Generation (DirectX 12) swapchain {}x{} through Streamline's proxy, {} buffers, "
      "v-sync {}",
      config_.width, config_.height, config_.bufferCount, OnOff(config_.vsync));
  return true;
}

bool SlDlssgPresenter::ReadBackBuffers(std::string& error) {
  backBuffers_.clear();
  backBuffers_.resize(config_.bufferCount);
  // Stored by swapchain index, so Present can look up the current buffer directly. One failure
  // empties the whole list, leaving no partly filled set.
  for (UINT index = 0; index < config_.bufferCount; ++index) {
    ComPtr<ID3D12Resource>& buffer = backBuffers_[index];
    if (FAILED(
            swapchain_->GetBuffer(index, __uuidof(ID3D12Resource), reinterpret_cast<void**>(buffer.GetAddressOf()))) ||
        !buffer) {
      backBuffers_.clear();
      error = "the DLSS Frame Generation swapchain's back buffers could not be read";
      return false;
    }
    buffer->SetName(L"hv dlss-g back buffer");
  }
  return true;
}

// Runs after creation and after every resize, for colour space 0 too, so a swapchain resized from
// HDR10 back to SDR does not keep the HDR10 space. HDR metadata follows only for HDR10.
bool SlDlssgPresenter::ApplyColourSpace(std::string& error) {
  ComPtr<dxgi::SwapChain4> swapchain4;
  if (FAILED(swapchain_->QueryInterface(__uuidof(dxgi::SwapChain4),
                                        reinterpret_cast<void**>(swapchain4.GetAddressOf()))) ||
      !swapchain4) {
    error = "the DLSS Frame Generation swapchain has no colour space interface";
    return false;
  }
  const UINT space = config_.colourSpace;
  UINT support = 0;
  if (FAILED(swapchain4->CheckColorSpaceSupport(space, &support)) ||
      (support & dxgi::kColourSpaceSupportPresent) == 0 || FAILED(swapchain4->SetColorSpace1(space))) {
    error = fmt::format("the DLSS Frame Generation swapchain could not present colour space {}", space);
    return false;
  }
  if (space != kColourSpaceHdr10) return true;
  dxgi::HdrMetadataHdr10 metadata{};
  std::copy(std::begin(kRed), std::end(kRed), metadata.RedPrimary);
  std::copy(std::begin(kGreen), std::end(kGreen), metadata.GreenPrimary);
  std::copy(std::begin(kBlue), std::end(kBlue), metadata.BluePrimary);
  std::copy(std::begin(kWhite), std::end(kWhite), metadata.WhitePoint);
  metadata.MaxMasteringLuminance = WholeNits(config_.hdrPeakNits);
  metadata.MinMasteringLuminance = 1;  // 0.0001 nits
  metadata.MaxContentLightLevel = static_cast<std::uint16_t>(WholeNits(config_.hdrPeakNits));
  metadata.MaxFrameAverageLightLevel = static_cast<std::uint16_t>(WholeNits(config_.hdrFrameAverageNits));
  // A peak of zero or less means the display's levels are not given: the colour space stays HDR10
  // and no metadata is sent.
  if (config_.hdrPeakNits > 0.0f &&
      FAILED(swapchain4->SetHDRMetaData(dxgi::kHdrMetadataTypeHdr10, sizeof(metadata), &metadata))) {
    error = "the DLSS Frame Generation swapchain could not set its HDR10 metadata";
    return false;
  }
  LogInfo("frame generation: DLSS Frame Generation (DirectX 12) HDR10 colour space, metadata peak {:.0f} nits",
          config_.hdrPeakNits);
  return true;
}

bool SlDlssgPresenter::ResizeSlots(std::string& error) {
  // One slot more than there are back buffers, so 3 buffers give 4 slots. Create calls this after
  // Destroy has waited for the GPU, so slots cut off by a smaller count are no longer meant to be
  // in use.
  slots_.resize(std::size_t{config_.bufferCount} + 1);
  ID3D12Device* device = context_.Device();
  for (PresentSlot& slot : slots_) {
    // Slots that survived an earlier swapchain keep their allocator and list. The allocator alone
    // marks a slot as complete, which is why a failure below has to clear it.
    if (slot.allocator) continue;
    bool made =
        device != nullptr &&
        SUCCEEDED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                                 reinterpret_cast<void**>(slot.allocator.GetAddressOf()))) &&
        slot.allocator;
    made = made &&
           SUCCEEDED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, slot.allocator.Get(), nullptr,
                                               __uuidof(ID3D12GraphicsCommandList),
                                               reinterpret_cast<void**>(slot.list.GetAddressOf()))) &&
           slot.list;
    if (!made) {
      // Both go, so that the next creation makes the slot again.
      slot.list.Reset();
      slot.allocator.Reset();
      error = "the DLSS Frame Generation command lists could not be created";
      return false;
    }
    slot.list->SetName(L"hv dlss-g present");
    slot.list->Close();  // made open; each present resets it
  }
  return true;
}

std::uint32_t SlDlssgPresenter::CurrentBackBufferIndex() const {
  return swapchain_ ? swapchain_->GetCurrentBackBufferIndex() : 0u;
}

// Ignores the frame number. The frame begun here is the one Present ends through EndD3d12Frame.
void SlDlssgPresenter::LatencySleep(std::uint32_t) { streamline::BeginFrame(); }

void SlDlssgPresenter::LatencyMarker(std::uint32_t kind, std::uint32_t) {
  // Kinds 0, 1 and 2 become markers 1, 2 and 3; anything higher is dropped. Present sets markers 4
  // and 5 itself.
  if (kind <= 2) streamline::SetMarker(kind + 1);
}

// True allows generation and false holds it back, whatever the method's name suggests. Nothing
// changes until the next Present reads the flag.
void SlDlssgPresenter::SetGenerationPaused(bool generate) { generationEnabled_ = generate; }

// Sends options to Streamline only when they differ from the last accepted set, which options_
// holds. A failure leaves options_ unchanged, so the next present sees the difference again and
// retries, while the error is logged once for the presenter's lifetime.
bool SlDlssgPresenter::ApplyOptions(const DlssgOptions& candidate) {
  if (candidate == options_) return true;
  streamline::D3d12FrameGenerationOptions o;
  o.mode = candidate.mode ? 1 : 0;
  // Streamline counts generated frames, not shown ones: a multiplier of 4 becomes 3, and 1 or less
  // becomes 0.
  o.generatedFrames = candidate.multiplier > 1 ? static_cast<std::uint32_t>(candidate.multiplier - 1) : 0u;
  o.backBufferCount = config_.bufferCount;
  o.outputWidth = candidate.outputWidth;
  o.outputHeight = candidate.outputHeight;
  o.colourFormat = candidate.colourFormat;
  o.hudlessFormat = candidate.hudlessFormat;
  o.uiFormat = candidate.uiFormat;
  o.inputWidth = candidate.renderWidth;
  o.inputHeight = candidate.renderHeight;
  o.motionFormat = candidate.motionFormat;
  o.depthFormat = candidate.depthFormat;
  o.uiRecomposition = candidate.uiRecomposition ? 1 : 0;
  std::string reason;
  if (!streamline::SetD3d12FrameGenerationOptions(o, &reason)) {
    if (!optionsFailureReported_) {
      optionsFailureReported_ = true;
      LogError(
          "frame generation: DLSS Frame Generation (DirectX 12) slDLSSGSetOptions({}) failed: {}; the previous mode "
          "remains",
          OnOff(candidate.mode), reason);
    }
    return false;
  }
  // Also restarts the ratio window, so that frames shown at the old multiplier do not blur the
  // ratio logged for the new one.
  if (candidate.multiplier != options_.multiplier || (candidate.mode && !options_.mode)) {
    LogInfo("frame generation: DLSS Frame Generation (DirectX 12) multiplier {}x ({} generated per rendered frame)",
            candidate.multiplier, candidate.multiplier - 1);
    stats_.windowPresents = 0;
    stats_.windowFramesShown = 0;
  }
  if (candidate.mode != options_.mode) {
    LogInfo("frame generation: DLSS Frame Generation (DirectX 12) mode {}", OnOff(candidate.mode));
  }
  options_ = candidate;
  return true;
}

void SlDlssgPresenter::SwitchGenerationOff() {
  // Copies the accepted options and changes only the mode, so sizes and formats stay as they were.
  // When generation is already off the copy equals options_ and ApplyOptions returns without a
  // call.
  DlssgOptions off = options_;
  off.mode = false;
  ApplyOptions(off);
}

// Records the input tags into the still open present list and then describes the same images in
// the candidate options, so tags and options agree on sizes and formats.
bool SlDlssgPresenter::Tag(const PresentRequest& request, ID3D12GraphicsCommandList* list, DlssgOptions& candidate) {
  const UiSwitches& switches = UiSwitchesOnce();
  ID3D12Resource* ui = switches.tag ? request.ui : nullptr;
  streamline::D3d12FrameGenerationInputs inputs;
  inputs.depth = request.depth;
  inputs.motionVectors = request.motionVectors;
  inputs.hudlessColour = request.hudless;
  inputs.uiColourAndAlpha = ui;
  inputs.inputWidth = request.renderWidth;
  inputs.inputHeight = request.renderHeight;
  inputs.outputWidth = config_.width;
  inputs.outputHeight = config_.height;
  inputs.resourceState = 0;
  inputs.commandList = list;
  // Returns before the candidate is touched. Present then only clears its mode, and the sizes and
  // formats last accepted remain.
  if (!streamline::TagD3d12FrameGenerationInputs(inputs)) return false;

  candidate.outputWidth = config_.width;
  candidate.outputHeight = config_.height;
  candidate.renderWidth = request.renderWidth;
  candidate.renderHeight = request.renderHeight;
  candidate.colourFormat = config_.format;
  candidate.hudlessFormat = FormatOf(request.hudless);
  candidate.uiFormat = FormatOf(ui);
  candidate.motionFormat = FormatOf(request.motionVectors);
  candidate.depthFormat = FormatOf(request.depth);
  candidate.uiRecomposition = ui != nullptr && switches.recomposition;
  // Set again by Create alone, so a resize does not repeat this line.
  if (!inputsLogged_) {
    inputsLogged_ = true;
    LogInfo(
        "frame generation: DLSS Frame Generation (DirectX 12) inputs {}x{} (depth format {}, motion {}), output {}x{} "
        "(colour {}, HUD-less {}, UI {}{})",
        candidate.renderWidth, candidate.renderHeight, candidate.depthFormat, candidate.motionFormat,
        candidate.outputWidth, candidate.outputHeight, candidate.colourFormat, candidate.hudlessFormat,
        candidate.uiFormat, candidate.uiRecomposition ? ", recomposed" : (ui != nullptr ? ", tagged" : ", not tagged"));
  }
  return true;
}

// Copies the frame image into the current back buffer on a pooled command list, tags the
// generation inputs in that list, applies the options and presents through the proxy. Every
// attempt that reaches the swapchain's Present signals a new fence value, which the caller
// receives.
PresentResult SlDlssgPresenter::Present(const PresentRequest& request, std::uint64_t& presentFenceValue) {
  // An early return hands back the value of the last signalled present, so a caller waiting on it
  // never waits for a signal that will not come.
  presentFenceValue = presentCount_;
  if (!swapchain_ || request.frameImage == nullptr || slots_.empty() || !presentFence_) return PresentResult::Failed;
  ID3D12CommandQueue* queue = context_.Queue();
  // A wait on the GPU queue, not on this thread: the copy submitted below cannot start before the
  // renderer's fence reaches its value.
  if (request.waitFence != nullptr) queue->Wait(request.waitFence, request.waitValue);

  const std::size_t index = static_cast<std::size_t>(nextSlot_ % slots_.size());
  nextSlot_ = (index + 1) % slots_.size();
  PresentSlot& slot = slots_[index];
  // An allocator may be reset only after the GPU has finished its commands. With 4 slots, the
  // fifth present reuses the first one's slot and waits here for that present's fence value.
  if (!context_.WaitFence(presentFence_.Get(), slot.fenceValue, kWaitMs)) {
    LogError("frame generation: the DLSS Frame Generation present list of {} frames ago never finished", slots_.size());
    return PresentResult::DeviceLost;
  }
  // A frame whose list failed to reset or close is not presented: nothing
  // is tagged into a list that did not reset, the options stay, no present
  // markers are set, and the frame begun is still ended so that its token
  // and constants do not carry over into the next one.
  const auto listFailed = [](PresentResult result) {
    streamline::EndD3d12Frame();
    return result;
  };
  if (const auto failed = OpenPresentList(context_, slot, kPrefix)) return listFailed(*failed);
  ID3D12GraphicsCommandList* list = slot.list.Get();

  // Generation needs all three images, a frame token and constants for this frame, the caller's
  // permission and no earlier shutdown. When one is missing the frame is still presented, just
  // without generated frames.
  const bool wanted = request.depth != nullptr && request.motionVectors != nullptr && request.hudless != nullptr &&
                      streamline::FrameToken() != nullptr && streamline::ConstantsSet() && generationEnabled_ &&
                      !turnedOff_;
  DlssgOptions candidate = options_;
  candidate.mode = wanted;
  // Taken each frame even when generation is not wanted, so a changed multiplier reaches
  // Streamline at the next present without a new swapchain.
  candidate.multiplier = static_cast<std::int32_t>(streamline::EffectiveDlssgMultiplier());
  if (wanted && !Tag(request, list, candidate)) candidate.mode = false;

  const UINT backBuffer = swapchain_->GetCurrentBackBufferIndex();
  // If the index has no stored buffer the copy is skipped, but the list is still closed and
  // submitted.
  if (backBuffer < backBuffers_.size() && backBuffers_[backBuffer]) {
    RecordPresentCopy(list, backBuffers_[backBuffer].Get(), D3D12_RESOURCE_STATE_COMMON, request.frameImage,
                      kPrefix, copyFormatLogged_);
  }
  if (const auto failed = ClosePresentList(context_, slot, kPrefix)) return listFailed(*failed);
  ID3D12CommandList* lists[] = {list};
  queue->ExecuteCommandLists(1, lists);

  // Placed after the tags are submitted and before Present, because the proxy's Present acts on
  // the options in force at that moment.
  ApplyOptions(candidate);

  streamline::SetMarker(kMarkerPresentStart);
  UINT interval = 0;
  UINT presentFlags = 0;
  // Tearing is allowed only with a sync interval of 0 and a swapchain created with the matching
  // flag; DXGI rejects the present flag otherwise.
  if (config_.vsync) {
    interval = 1;
  } else if ((swapchainFlags_ & dxgi::kSwapChainFlagAllowTearing) != 0) {
    presentFlags = dxgi::kPresentAllowTearing;
  }
  const HRESULT status = swapchain_->Present(interval, presentFlags);
  streamline::SetMarker(kMarkerPresentEnd);
  streamline::EndD3d12Frame();

  ++presentCount_;
  // Signalled even when Present failed, since the command list was already submitted and its slot
  // must become reusable.
  queue->Signal(presentFence_.Get(), presentCount_);
  slot.fenceValue = presentCount_;
  presentFenceValue = presentCount_;
  context_.DrainDebugMessages();
  ++stats_.presents;

  // Tests the accepted options, not this frame's candidate: if the change was refused, the
  // previous mode is the one that was in force for this present.
  if (options_.mode) {
    ++stats_.presentsWithGeneration;
    ++stats_.windowPresents;
    streamline::DlssgState state;
    if (streamline::QueryD3d12FrameGenerationState(state)) {
      stats_.framesShown += state.framesPresented;
      stats_.windowFramesShown += state.framesPresented;
      if (state.status != 0) {
        LogError("frame generation: DLSS Frame Generation (DirectX 12) status {:#x}, turned off for this session",
                 state.status);
        // Keeps later presents from asking for generation again. It survives a resize and is
        // cleared by Create.
        turnedOff_ = true;
        SwitchGenerationOff();
      }
    }
    if (stats_.windowPresents >= kRatioWindowPresents) {
      LogInfo("frame generation: DLSS Frame Generation (DirectX 12) {} frames shown for {} rendered ({:.2f}x)",
              stats_.windowFramesShown, stats_.windowPresents,
              static_cast<double>(stats_.windowFramesShown) / static_cast<double>(stats_.windowPresents));
      stats_.windowPresents = 0;
      stats_.windowFramesShown = 0;
    }
  }

  // Compared with S_OK exactly because the occluded status is also a success code, so a plain
  // success test would count a hidden window as presented.
  if (status == S_OK) return PresentResult::Presented;
  if (status == dxgi::kStatusOccluded) {
    ++stats_.occluded;
    return PresentResult::Occluded;
  }
  ++stats_.failedPresents;
  if (stats_.failedPresents <= kPresentFailureLines) {
    LogWarn("frame generation: DLSS Frame Generation (DirectX 12) Present returned {}", HresultText(status));
  }
  return PresentFailure(context_, status);
}

void SlDlssgPresenter::LogStats(const char* label) {
  // Averages over presents with generation only: 600 of them showing 1200 frames give 2.00x. With
  // none, the ratio is 0 rather than a division by zero.
  const double ratio = stats_.presentsWithGeneration == 0 ? 0.0
                                                          : static_cast<double>(stats_.framesShown) /
                                                                static_cast<double>(stats_.presentsWithGeneration);
  LogInfo(
      "frame generation: DLSS Frame Generation (DirectX 12) {} presents, {} with generation, {} frames shown "
      "({:.2f}x), "
      "{} occluded ({})",
      stats_.presents, stats_.presentsWithGeneration, stats_.framesShown, ratio, stats_.occluded,
      label != nullptr ? label : "");
}

// May be called repeatedly: without a swapchain only the resets at the end run. With one,
// generation is switched off and the GPU idled before Streamline's resources are freed, and Reflex
// goes off last.
void SlDlssgPresenter::Destroy() {
  if (swapchain_) {
    SwitchGenerationOff();
    context_.WaitIdle(kWaitMs);
    streamline::FreeD3d12FrameGeneration();
    streamline::EndD3d12Frame();
    streamline::SetD3d12Reflex(false);
    LogStats("destroyed");
  }
  // References to the back buffers go before the swapchain, and the swapchain before the factory
  // that made it.
  backBuffers_.clear();
  swapchain_.Reset();
  factory_.Reset();
  // Forgets the accepted options, so the first present on a new swapchain compares against
  // defaults instead of settings made for the old one.
  options_ = DlssgOptions{};
}

}  // namespace hv::d3d12

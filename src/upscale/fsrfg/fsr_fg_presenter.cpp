// The FSR frame-generation presenter: the gate, the library's loading, the
// swapchain and generation contexts, the copy ring, the prepare dispatch,
// the UI layer, the frame configure and present, pausing and statistics.
#include "upscale/fsrfg/fsr_fg_presenter.h"

#include <fmt/format.h>

#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "gpu/d3d12/frame_copy.h"
#include "gpu/d3d12/present_list.h"
#include "platform/env.h"
#include "upscale/d3d12/ffx_d3d12.h"
#include "upscale/gates/fsr_frame_generation_gate.h"

namespace hv::gpu::d3d12 {
namespace {

using hv::d3d12::MakePresentFence;
using hv::d3d12::PresentRequest;
using hv::d3d12::PresentResult;
using hv::d3d12::PresentSlot;
using hv::d3d12::SwapchainConfig;
using Microsoft::WRL::ComPtr;

// Limits both the wait for a ring slot's fence and the wait for an idle device in Destroy.
constexpr std::uint32_t kWaitMs = 5000;
constexpr std::uint64_t kStatsWindowNs = 5'000'000'000;
// Counted over the life of the presenter; Destroy does not start it again.
constexpr std::uint32_t kPresentFailureLines = 8;
constexpr std::uint32_t kFfxStateCommon = 1;
constexpr std::uint32_t kDxgiFormatR8Snorm = 63;

const char* OnOff(bool on) { return on ? "on" : "off"; }

std::string MissingReason() {
  return fmt::format("{} is missing next to {}", kFfxFrameGenerationD3d12, kProgramFileName);
}

}  // namespace

std::uint32_t DxgiFormatToFfx(std::uint32_t dxgiFormat) {
  // This one format is answered with 0 here and does not reach the general conversion.
  if (dxgiFormat == kDxgiFormatR8Snorm) return 0;
  return DxgiToFfxFormat(static_cast<DXGI_FORMAT>(dxgiFormat));
}

FfxResource FsrFgResourceD3D12(ID3D12Resource* resource) {
  FfxResource r;
  // Each resource is declared to be in the common state, so callers must hand over images that are
  // in it when the library's commands run. A null image gives an otherwise empty resource.
  r.state = kFfxStateCommon;
  if (resource == nullptr) return r;
  const D3D12_RESOURCE_DESC desc = resource->GetDesc();
  r.resource = resource;
  r.description = FfxDescriptionOf(desc, 0);
  // Replaces the format that the description helper filled in, so that the special case in
  // DxgiFormatToFfx applies here too.
  r.description.format = DxgiFormatToFfx(static_cast<std::uint32_t>(desc.Format));
  return r;
}

bool FsrFgAvailable(hv::d3d12::Context& context, std::string& reason) {
  std::error_code ec;
  // The overload with an error code does not throw, and a path that cannot be examined counts as
  // missing.
  if (!std::filesystem::is_regular_file(ProgramFolder() / kFfxFrameGenerationD3d12, ec) || ec) {
    reason = MissingReason();
    return false;
  }
  hv::dxgi::Adapter1* adapter = context.Adapter();
  ID3D12Device* device = context.Device();
  hv::dxgi::AdapterDesc1 desc{};
  // Only an AMD adapter is looked at more closely. When the adapter, the device or its description
  // is not to be had, the gate lets the presenter through.
  if (adapter != nullptr && device != nullptr && SUCCEEDED(adapter->GetDesc1(&desc)) &&
      desc.VendorId == kPciVendorAmd) {
    D3D12_FEATURE_DATA_D3D12_OPTIONS1 options{};
    // CheckFeatureSupport refuses a structure of another size, and a refused query would skip the
    // GCN test below.
    static_assert(sizeof options == 24);
    if (SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS1, &options, sizeof options)) &&
        IsAmdGcn(desc.VendorId, options.WaveLaneCountMin, options.WaveLaneCountMax) &&
        !EnvIsSet("HV_FSR_FG_ALLOW_UNSUPPORTED")) {
      reason = fmt::format(
          "needs an AMD Radeon RX 5000 series or newer GPU ({} is GCN: wave size {} to {}, PCI device {:#06x})",
          context.AdapterName(), options.WaveLaneCountMin, options.WaveLaneCountMax, desc.DeviceId);
      return false;
    }
  }
  reason.clear();
  return true;
}

// ------------------------------------------------------------------ presenter

FsrFgPresenter::FsrFgPresenter(hv::d3d12::Context& context)
    : context_(context),
      debugFlags_(EnvIsSet("HV_FG_DEBUG") ? kFsrFgDebugFlags : 0u),
      onlyPresentGenerated_(EnvIsSet("HV_FG_ONLY_GENERATED")) {
  statsStartNs_ = Now();
}

FsrFgPresenter::~FsrFgPresenter() {
  // Destroy calls into the library, so it must run before Unload. It keeps the fence and the ring
  // slots, which are released here.
  Destroy();
  library_.Unload();
  presentFence_.Reset();
  slots_.clear();
  backBuffers_.clear();
  swapchain_.Reset();
}

std::uint64_t FsrFgPresenter::Now() const { return context_.RuntimeInUse().SteadyNanoseconds(); }

bool FsrFgPresenter::LoadLibrary(std::string& reason) {
  // Configure calls this each time, so a loaded library is kept. The failures below unload it
  // again, which lets a later call start afresh.
  if (library_.Loaded()) return true;
  std::string why;
  // Every entry point is checked here, for one reason whichever is missing.
  if (!library_.Load(kFfxFrameGenerationD3d12, 0, why)) {
    reason = MissingReason();
    return false;
  }
  if (library_.createContext == nullptr || library_.destroyContext == nullptr || library_.configure == nullptr ||
      library_.query == nullptr || library_.dispatch == nullptr) {
    library_.Unload();
    reason = fmt::format("{} has no FidelityFX API exports", kFfxFrameGenerationD3d12);
    return false;
  }
  std::vector<FfxVersion> versions;
  std::uint64_t count = 0;
  FfxQueryVersions(library_, kFfxDescCreateFrameGeneration, context_.Device(), versions, &count);
  // The count decides, not the list: a library that reports versions but gives no names is
  // accepted and merely not logged.
  if (count == 0) {
    library_.Unload();
    reason = fmt::format("no FSR frame generation in {}", kFfxFrameGenerationD3d12);
    return false;
  }
  if (!versions.empty()) {
    const std::string& name = versions.front().name;
    LogInfo("fsr fg d3d12: {} frame generation {}", kFfxFrameGenerationD3d12, name.empty() ? "?" : name);
  }
  return true;
}

bool FsrFgPresenter::Configure(const SwapchainConfig& config, std::string& error) {
  // The old swapchain goes first because the new one may be for the same window.
  Destroy();
  if (!LoadLibrary(error)) return false;
  // For failures after the swapchain exists: Destroy takes down whatever was made by then.
  // CreateSwapchain cleans up after itself and is returned from directly.
  const auto fail = [&](std::string sentence) {
    error = std::move(sentence);
    Destroy();
    return false;
  };
  if (!CreateSwapchain(config, error)) return false;

  backBuffers_.clear();
  backBuffers_.resize(config_.bufferCount);
  for (UINT index = 0; index < config_.bufferCount; ++index) {
    // Each buffer is held by a counted reference that Destroy has to drop before it releases the
    // swapchain.
    ComPtr<ID3D12Resource>& buffer = backBuffers_[index];
    const HRESULT hr =
        swapchain_->GetBuffer(index, __uuidof(ID3D12Resource), reinterpret_cast<void**>(buffer.GetAddressOf()));
    if (FAILED(hr) || !buffer) {
      return fail(fmt::format("the FSR frame generation swapchain gave no back buffer {}", index));
    }
  }

  std::string step;
  if (!CreateGenerationContext(step)) return fail(std::move(step));
  if (!MakePresentFence(context_.Device(), presentFence_)) return fail("the present fence could not be created");
  if (!ResizeSlots(step)) return fail(std::move(step));

  // New contexts have no earlier frames to build on, so the first generated frame is marked as a
  // reset.
  resetPending_ = true;
  LogInfo("fsr fg d3d12: FSR 3 frame generation swapchain {}x{}, {} buffers, format {}, v-sync {}, tearing {}, {}",
          config_.width, config_.height, config_.bufferCount, config_.format, OnOff(config_.vsync),
          swapchainFlags_ != 0 ? "allowed" : "off",
          config_.separateUi ? "film grain and UI laid over every frame" : "UI taken from the HUD-less difference");
  return true;
}

bool FsrFgPresenter::CreateSwapchain(const SwapchainConfig& config, std::string& error) {
  // Kept in swapchainFlags_ as well, because Present may ask for tearing only on a swapchain that
  // was created with this flag.
  const std::uint32_t flags = context_.TearingSupported() ? hv::dxgi::kSwapChainFlagAllowTearing : 0u;
  hv::dxgi::SwapChainDesc1 desc{};
  desc.Width = config.width;
  desc.Height = config.height;
  desc.Format = static_cast<DXGI_FORMAT>(config.format);
  desc.Stereo = FALSE;
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = hv::dxgi::kUsageRenderTargetOutput;
  desc.BufferCount = config.bufferCount;
  desc.Scaling = hv::dxgi::kScalingStretch;
  desc.SwapEffect = hv::dxgi::kSwapEffectFlipDiscard;
  desc.AlphaMode = hv::dxgi::kAlphaModeUnspecified;
  desc.Flags = flags;
  hv::dxgi::SwapChainFullscreenDesc fullscreen{};
  fullscreen.RefreshRateNumerator = 0;
  fullscreen.RefreshRateDenominator = 0;
  fullscreen.ScanlineOrdering = 0;  // unspecified
  fullscreen.Scaling = 0;           // unspecified
  fullscreen.Windowed = TRUE;

  hv::dxgi::SwapChain4* made = nullptr;
  FfxCreateSwapchainD3d12Desc create;
  create.swapchain = reinterpret_cast<void**>(&made);
  create.window = config.window;
  create.desc = &desc;
  create.fullscreenDesc = &fullscreen;
  create.factory = static_cast<hv::dxgi::Factory2*>(context_.Factory());
  // The same queue that Present submits its command lists to.
  create.gameQueue = context_.Queue();
  const FfxReturnCode code = library_.createContext(&swapchainContext_, FfxChain({&create.header}), nullptr);
  ComPtr<hv::dxgi::SwapChain4> swapchain;
  // Attach takes over the reference the library gave, without adding one. It comes before the
  // check so that a swapchain is released on the failure path too.
  swapchain.Attach(made);
  if (code != kFfxOk || !swapchain) {
    // A context made without a swapchain is of no use: it goes again.
    if (code == kFfxOk && swapchainContext_ != nullptr) library_.destroyContext(&swapchainContext_, nullptr);
    swapchainContext_ = nullptr;
    error = fmt::format("the FSR frame generation swapchain could not be created ({})", code);
    return false;
  }
  swapchain_ = std::move(swapchain);
  if (hv::dxgi::Factory4* factory = context_.Factory(); factory != nullptr) {
    // Keeps DXGI from watching the window's messages and from switching to full screen on
    // Alt+Enter.
    factory->MakeWindowAssociation(config.window, hv::dxgi::kMwaNoWindowChanges | hv::dxgi::kMwaNoAltEnter);
  }
  // Colour space and HDR values are kept with the rest, not applied.
  config_ = config;
  swapchainFlags_ = flags;
  return true;
}

bool FsrFgPresenter::CreateGenerationContext(std::string& error) {
  const std::uint32_t format = DxgiFormatToFfx(config_.format);
  FfxCreateFrameGenerationDesc create;
  create.flags = kFsrFgCreateFlags | (EnvIsSet("HV_UPSCALE_CHECK") ? kFfxFgDebugChecking : 0u);
  create.displaySize = {config_.width, config_.height};
  // The render size may grow up to the display size. Present relies on this and gives no
  // generation inputs for a larger one.
  create.maxRenderSize = {config_.width, config_.height};
  create.backBufferFormat = format;
  FfxDescBackendD3d12 backend;
  backend.device = context_.Device();
  FfxHudlessFormatDesc hudless;
  hudless.hudlessBackBufferFormat = format;
  // The three structures go in as one chain, with the creation description at its head. The
  // HUD-less image is declared with the back buffer's format.
  const FfxReturnCode code = library_.createContext(
      &generationContext_, FfxChain({&create.header, &backend.header, &hudless.header}), nullptr);
  if (code != kFfxOk) {
    generationContext_ = nullptr;
    error = fmt::format("the FSR frame generation context could not be created ({})", code);
    return false;
  }
  return true;
}

bool FsrFgPresenter::ResizeSlots(std::string& error) {
  // One list more than there are back buffers: with 3 buffers the ring has 4 slots, and a frame
  // reuses the list of the frame 4 before it.
  slots_.resize(std::size_t{config_.bufferCount} + 1);
  if (MakePresentLists(context_.Device(), slots_, nullptr)) return true;
  error = "the present command lists could not be created";
  return false;
}

std::uint32_t FsrFgPresenter::CurrentBackBufferIndex() const {
  return swapchain_ ? swapchain_->GetCurrentBackBufferIndex() : 0u;
}

void FsrFgPresenter::ConfigureUi(ID3D12Resource* ui) {
  FfxConfigureUiResourceDesc desc;
  desc.header.type = kFfxDescConfigureUiResourceD3d12;
  // Without a UI image the resource stays all zero: that withdraws the UI.
  if (ui != nullptr) {
    desc.uiResource = FsrFgResourceD3D12(ui);
    desc.flags = kFfxUiPremultipliedAlpha | kFfxUiDoubleBuffer;
  }
  const FfxReturnCode code = library_.configure(&swapchainContext_, FfxChain({&desc.header}));
  if (code != kFfxOk && !uiFailureLogged_) {
    uiFailureLogged_ = true;
    LogError("fsr fg d3d12: UI resource registration failed ({})", code);
  }
  // True only while the library holds a UI image it accepted. Present and Destroy use it to tell
  // whether one has to be withdrawn.
  uiRegistered_ = ui != nullptr && code == kFfxOk;
}

// Copies the picture into the back buffer, records the generation inputs in the same list, submits
// it, then sets up the UI and the generation for this frame and presents. The library calls
// DispatchCallback for the frames it generates.
PresentResult FsrFgPresenter::Present(const PresentRequest& request, std::uint64_t& presentFenceValue) {
  // Set first, so that an early return reports the last value signalled before this call.
  presentFenceValue = fenceValue_;
  if (!swapchain_ || request.frameImage == nullptr || slots_.empty() || !presentFence_) return PresentResult::Failed;
  ID3D12CommandQueue* queue = context_.Queue();
  // A wait on the GPU's queue, not on this thread. It must precede ExecuteCommandLists, so that
  // the copy runs after the frame has been rendered.
  if (request.waitFence != nullptr) queue->Wait(request.waitFence, request.waitValue);

  const std::size_t index = static_cast<std::size_t>(ringIndex_ % slots_.size());
  // With 4 slots the index runs 0, 1, 2, 3, 0. It moves on even when this frame fails below.
  ringIndex_ = (index + 1) % slots_.size();
  PresentSlot& slot = slots_[index];
  // The slot's list may be reset only once the GPU has finished it. A wait that runs out is
  // treated as a lost device.
  if (!context_.WaitFence(presentFence_.Get(), slot.fenceValue, kWaitMs)) {
    LogError("fsr fg d3d12: the present command list of {} frames ago never finished", slots_.size());
    return PresentResult::DeviceLost;
  }
  // A list that did not reset takes no prepare, and a frame whose list
  // failed is neither configured nor presented. Its generation inputs never
  // ran, so the next generated frame starts from fresh history.
  if (const auto failed = hv::d3d12::OpenPresentList(context_, slot, "fsr fg d3d12")) {
    resetPending_ = true;
    return *failed;
  }
  ID3D12GraphicsCommandList* list = slot.list.Get();

  // All inputs must be there, and the render size must fit the maximum given at creation. A
  // 1920x1080 swapchain takes 1280x720 but not 2560x1440; such a frame is shown without
  // generation.
  const bool inputs = generationOn_ && request.depth != nullptr && request.motionVectors != nullptr &&
                      request.hudless != nullptr && request.renderWidth != 0 && request.renderHeight != 0 &&
                      request.renderWidth <= config_.width && request.renderHeight <= config_.height;
  const bool separateUi = inputs && request.ui != nullptr && config_.separateUi;

  const UINT backBuffer = swapchain_->GetCurrentBackBufferIndex();
  if (backBuffer < backBuffers_.size() && backBuffers_[backBuffer]) {
    // With a separate UI the back buffer receives the picture without it, and the library lays the
    // UI over afterwards. Otherwise the finished frame is copied.
    hv::d3d12::RecordPresentCopy(list, backBuffers_[backBuffer].Get(), D3D12_RESOURCE_STATE_PRESENT,
                                 separateUi ? request.hudless : request.frameImage, "fsr fg d3d12", copyFormatLogged_);
  }

  bool prepared = false;
  if (inputs) {
    FfxPrepareFrameGenerationDesc prepare;
    prepare.frameId = frameId_;
    prepare.flags = debugFlags_;
    prepare.commandList = list;
    prepare.renderSize = {request.renderWidth, request.renderHeight};
    prepare.jitterOffset = {request.jitterX, request.jitterY};
    prepare.motionVectorScale = {request.motionScaleX, request.motionScaleY};
    prepare.frameTimeDelta = request.frameTimeMs;
    // The reset is not given here: resetPending_ carries it to DispatchCallback, which sets it on
    // the next generated frame.
    prepare.reset = false;
    // Reversed, infinite depth: the near plane lies at the far end.
    prepare.cameraNear = std::numeric_limits<float>::max();
    prepare.cameraFar = request.camera[0];
    prepare.cameraFovAngleVertical = request.camera[1];
    prepare.viewSpaceToMetersFactor = 1.0f;
    prepare.depth = FsrFgResourceD3D12(request.depth);
    prepare.depth.description.usage = kFfxUsageDepthTarget;
    // Stated outright, replacing what the conversion from the image's own format gave.
    prepare.depth.description.format = kFfxFormatR32Float;
    prepare.motionVectors = FsrFgResourceD3D12(request.motionVectors);
    FfxPrepareCameraDesc camera;
    for (int i = 0; i < 3; ++i) {
      // The camera array holds the position from index 2, up from 5, right from 8 and forward from
      // 11, three floats each.
      camera.cameraPosition[i] = request.camera[2 + i];
      camera.cameraUp[i] = request.camera[5 + i];
      camera.cameraRight[i] = request.camera[8 + i];
      camera.cameraForward[i] = request.camera[11 + i];
    }
    // Records into the open list, so it has to come before ClosePresentList. A failure costs only
    // the generation; the copied frame is still presented.
    const FfxReturnCode code = library_.dispatch(&generationContext_, FfxChain({&prepare.header, &camera.header}));
    prepared = code == kFfxOk;
    if (!prepared && !prepareOrConfigureLogged_) {
      prepareOrConfigureLogged_ = true;
      LogError("fsr fg d3d12: prepare failed ({})", code);
    }
    if (request.reset == 1) resetPending_ = true;
  }

  if (const auto failed = hv::d3d12::ClosePresentList(context_, slot, "fsr fg d3d12")) {
    resetPending_ = true;
    return *failed;
  }
  ID3D12CommandList* lists[] = {list};
  queue->ExecuteCommandLists(1, lists);
  // Signalled after the list: if the value was 41, the queue reaches 42 once this list is done,
  // and the slot waits for 42 before it is used again.
  ++fenceValue_;
  queue->Signal(presentFence_.Get(), fenceValue_);
  slot.fenceValue = fenceValue_;
  presentFenceValue = fenceValue_;

  const bool generating = inputs && prepared;
  if (swapchainContext_ != nullptr) {
    // The back buffer holds the hud-less picture whenever the UI is separate,
    // so the UI is laid over it even when the prepare failed: the frame is
    // then shown without generation but with its UI.
    if (separateUi) {
      ConfigureUi(request.ui);
    } else if (uiRegistered_) {
      // This frame already contains its UI, so an image registered earlier is withdrawn, or it
      // would be laid over a second time.
      ConfigureUi(nullptr);
    }
  }

  FfxConfigureFrameGenerationDesc configure;
  // The field is declared with the Vulkan handle type; here it carries the DXGI swapchain's
  // pointer.
  configure.swapchain = reinterpret_cast<VkSwapchainKHR>(swapchain_.Get());
  configure.presentCallback = nullptr;
  configure.presentCallbackUser = nullptr;
  configure.frameGenerationCallback = &FsrFgPresenter::DispatchCallback;
  // The library keeps this pointer, so the presenter must stay at its address until the generation
  // context is destroyed.
  configure.frameGenerationCallbackUser = this;
  // Configured for each submitted frame, also to switch generation off when the inputs are missing
  // or the prepare failed.
  configure.frameGenerationEnabled = generating;
  configure.allowAsyncWorkloads = false;
  // Given only when the back buffer includes the UI, which the library then finds as the
  // difference between the two pictures.
  if (generating && !separateUi) configure.hudlessColor = FsrFgResourceD3D12(request.hudless);
  configure.flags = debugFlags_;
  configure.onlyPresentGenerated = onlyPresentGenerated_;
  configure.generationRect = {0, 0, static_cast<std::int32_t>(config_.width),
                              static_cast<std::int32_t>(config_.height)};
  // Must equal the id given to the prepare above, as it ties the two together; it is raised only
  // after both calls.
  configure.frameId = frameId_;
  const FfxReturnCode configured = library_.configure(&generationContext_, FfxChain({&configure.header}));
  if (configured != kFfxOk && !prepareOrConfigureLogged_) {
    prepareOrConfigureLogged_ = true;
    LogError("fsr fg d3d12: configure failed ({})", configured);
  }
  // A frame without generation breaks the sequence, so the next generated one must not build on
  // older frames.
  if (!generating) resetPending_ = true;
  ++frameId_;

  UINT interval = 0;
  UINT presentFlags = 0;
  if (config_.vsync) {
    interval = 1;
  } else if ((swapchainFlags_ & hv::dxgi::kSwapChainFlagAllowTearing) != 0) {
    // DXGI accepts the tearing flag only with an interval of 0, so it is never combined with
    // v-sync.
    presentFlags = hv::dxgi::kPresentAllowTearing;
  }
  const HRESULT status = swapchain_->Present(interval, presentFlags);
  context_.DrainDebugMessages();
  ++renderedPresented_;
  if (generating) ++withGenerationInputs_;
  // Checked only here, so a window closes with the first present after the 5 seconds and can last
  // longer when frames are rare.
  if (Now() - statsStartNs_ > kStatsWindowNs) LogStats("last 5 s");

  // Only S_OK counts as presented. Apart from the occluded status below, any other code, a success
  // code included, goes to PresentFailure.
  if (status == S_OK) return PresentResult::Presented;
  if (status == hv::dxgi::kStatusOccluded) {
    ++occluded_;
    return PresentResult::Occluded;
  }
  if (presentFailureLines_ < kPresentFailureLines) {
    ++presentFailureLines_;
    LogWarn("fsr fg d3d12: Present returned {}", hv::d3d12::HresultText(status));
  }
  return hv::d3d12::PresentFailure(context_, status);
}

std::uint32_t FsrFgPresenter::DispatchCallback(FfxDispatchFrameGenerationDesc* desc, void* user) {
  auto* self = static_cast<FsrFgPresenter*>(user);
  // Read and cleared in one step, so one request resets one generated frame. A reset the library
  // itself asked for stays set.
  if (self->resetPending_.exchange(false)) desc->reset = true;
  // Atomic, like resetPending_, because the callback is the library's to call, while Stats and
  // Present run on the presenter's side.
  ++self->generated_;
  return self->library_.dispatch(&self->generationContext_, &desc->header);
}

void FsrFgPresenter::SetGenerationPaused(bool generate) {
  // `generate` is true for running and false for paused. Present reads the flag, so a change takes
  // effect with the next frame.
  if (generate == generationOn_) return;
  LogInfo("fsr fg d3d12: frame generation {}", generate ? "on" : "paused (menu)");
  generationOn_ = generate;
}

FsrFgStats FsrFgPresenter::Stats() const {
  return {renderedPresented_, withGenerationInputs_, generated_.load(), occluded_, statsStartNs_};
}

void FsrFgPresenter::RestartStats() {
  renderedPresented_ = 0;
  withGenerationInputs_ = 0;
  generated_ = 0;
  occluded_ = 0;
  statsStartNs_ = Now();
}

void FsrFgPresenter::LogStats(const char* label) {
  if (renderedPresented_ > 0) {
    LogInfo("fsr fg d3d12: {}: {} rendered frames presented, {} with generation inputs, {} generated, {} occluded",
            label != nullptr ? label : "", renderedPresented_, withGenerationInputs_, generated_.load(), occluded_);
  }
  // Starts a new window even when nothing was presented and no line was logged.
  RestartStats();
}

void FsrFgPresenter::Destroy() {
  // Makes repeated calls harmless: Configure, its failure path and the destructor all come through
  // here.
  if (swapchainContext_ == nullptr && generationContext_ == nullptr) return;
  LogStats("destroyed");
  if (swapchainContext_ != nullptr) {
    FfxWaitForPresentsDesc wait;
    wait.header.type = kFfxDescWaitForPresentsD3d12;
    // The pending presents must finish while both contexts still exist, since the callback
    // dispatches on the generation context.
    library_.dispatch(&swapchainContext_, FfxChain({&wait.header}));
  }
  context_.WaitIdle(kWaitMs);
  if (generationContext_ != nullptr) {
    library_.destroyContext(&generationContext_, nullptr);
    generationContext_ = nullptr;
  }
  // Withdrawn while the swapchain context can still be configured and after the GPU wait, so that
  // no running frame loses its UI image.
  if (swapchainContext_ != nullptr && uiRegistered_) ConfigureUi(nullptr);
  uiRegistered_ = false;
  // DXGI needs the references to its buffers gone before the swapchain can be freed, and this
  // presenter's own reference goes before the library's context.
  backBuffers_.clear();
  swapchain_.Reset();
  if (swapchainContext_ != nullptr) {
    library_.destroyContext(&swapchainContext_, nullptr);
    swapchainContext_ = nullptr;
  }
  uiRegistered_ = false;
}

std::unique_ptr<FsrFgPresenter> MakeFsrFgPresenter(hv::d3d12::Context& context, std::string& reason) {
  auto presenter = std::make_unique<FsrFgPresenter>(context);
  // On failure the presenter is freed on return, and `reason` holds the sentence from LoadLibrary.
  if (!presenter->LoadLibrary(reason)) return nullptr;
  return presenter;
}

}  // namespace hv::gpu::d3d12

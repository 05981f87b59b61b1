// The XeSS frame-generation presenter: the libraries' loader, the two
// contexts, the swapchain's creation and resizing, the copy ring, tagging,
// the present with its generation results, pausing and the statistics.
#include "upscale/xefg/xefg_presenter.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/d3d12/frame_copy.h"
#include "gpu/d3d12/present_list.h"
#include "platform/env.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"

namespace hv::d3d12 {
namespace {

using Microsoft::WRL::ComPtr;

// Upper bound in milliseconds on each CPU wait for the GPU, both for a single list's fence value
// and for a full idle.
constexpr std::uint32_t kWaitMs = 5000;
// Five seconds in nanoseconds. The label "last 5 s" in Present is written out by hand, so the two
// have to change together.
constexpr std::uint64_t kStatsWindowNs = 5'000'000'000;
// The shared budget: tagging failures are logged while it is at most 9,
// generation results while it is at most 19.
constexpr std::uint32_t kTagLineBudget = 9;
// Both kinds of line raise the same counter, logBudget_, but tagging warnings stop sooner. Once
// ten of them have taken it from 0 to 10, generation results may still log at 10 to 19, which is
// ten more lines.
constexpr std::uint32_t kResultLineBudget = 19;
// Counted apart from the shared budget, in presentFailures_.
constexpr std::uint32_t kPresentFailureLines = 8;

const char* OnOff(bool on) { return on ? "on" : "off"; }

// The error_code overload keeps a missing or unreadable path from throwing; either one simply
// counts as absent.
bool FileInProgramFolder(const char* name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(ProgramFolder() / name, ec) && !ec;
}

// Looks up one export and stores it in the slot, whose type supplies the cast. The slot is written
// even when the export is missing, so it then holds null.
template <class T>
bool Resolve(void* module, const char* name, T& slot) {
  // The compiler cannot check that the export has the slot's signature: a name paired with the
  // wrong field would build and then fail when called.
  slot = reinterpret_cast<T>(FindModuleExport(module, name));
  return slot != nullptr;
}

// A library's message at the log level its SDK level maps to.
void LogLibraryMessage(const char* prefix, const char* message, std::int32_t level) {
  // The libraries may pass a null text, which must not reach the formatter. Levels below 2 all end
  // up as info lines, so debug output is not told apart from info.
  const char* text = message != nullptr ? message : "";
  if (level >= 3) {
    LogError("{}: {}", prefix, text);
  } else if (level == 2) {
    LogWarn("{}: {}", prefix, text);
  } else {
    LogInfo("{}: {}", prefix, text);
  }
}

}  // namespace

// Stops at the first missing library, so the reason names one file even when both are absent. The
// reason is left untouched on success.
bool XefgLibrariesPresent(std::string& reason) {
  for (const char* name : {kXefgLibrary, kXellLibrary}) {
    if (!FileInProgramFolder(name)) {
      reason = fmt::format("{} is missing next to {}", name, kProgramFileName);
      return false;
    }
  }
  return true;
}

// Loads the pair once per presenter; later calls return at once. The table is built in a local and
// moved into api_ only when it is complete, so a non-null api_ means that all entry points can be
// called. After a failure api_ stays null and a later call tries again.
bool LoadXefgApi(XefgPresenter& presenter, std::string& reason) {
  if (presenter.api_) return true;
  if (!XefgLibrariesPresent(reason)) return false;
  const std::filesystem::path& folder = ProgramFolder();
  std::string why;
  int xellError = 0;
  int xefgError = 0;
  LoadedModule xellModule = LoadModuleByPath(folder / kXellLibrary, why, &xellError);
  LoadedModule xefgModule = LoadModuleByPath(folder / kXefgLibrary, why, &xefgError);
  // Whatever loaded stays loaded for the process, also after a failure.
  void* const xell = xellModule.Release();
  void* const xefg = xefgModule.Release();
  // Both loads have been attempted by now. If both failed, the message carries the XeSS-FG
  // library's error code; XeLL's is used only when XeSS-FG itself loaded.
  if (xell == nullptr || xefg == nullptr) {
    reason = fmt::format("{} or {} could not be loaded (error {})", kXefgLibrary, kXellLibrary,
                         xefg == nullptr ? xefgError : xellError);
    return false;
  }

  auto api = std::make_unique<XefgApi>();
  api->xefgModule = xefg;
  api->xellModule = xell;
  // The &= does not short-circuit, so every name is looked up even after a miss, and a single miss
  // is enough to leave this false.
  bool all = true;
  all &= Resolve(xefg, "xefgSwapChainD3D12CreateContext", api->createContext);
  all &= Resolve(xefg, "xefgSwapChainD3D12InitFromSwapChainDesc", api->initFromSwapChainDesc);
  all &= Resolve(xefg, "xefgSwapChainD3D12GetSwapChainPtr", api->getSwapChainPtr);
  all &= Resolve(xefg, "xefgSwapChainD3D12TagFrameResource", api->tagFrameResource);
  all &= Resolve(xefg, "xefgSwapChainTagFrameConstants", api->tagFrameConstants);
  all &= Resolve(xefg, "xefgSwapChainSetEnabled", api->setEnabled);
  all &= Resolve(xefg, "xefgSwapChainSetPresentId", api->setPresentId);
  all &= Resolve(xefg, "xefgSwapChainGetLastPresentStatus", api->getLastPresentStatus);
  all &= Resolve(xefg, "xefgSwapChainSetLoggingCallback", api->setLoggingCallback);
  all &= Resolve(xefg, "xefgSwapChainDestroy", api->destroy);
  all &= Resolve(xefg, "xefgSwapChainSetLatencyReduction", api->setLatencyReduction);
  all &= Resolve(xefg, "xefgSwapChainGetVersion", api->getVersion);
  all &= Resolve(xefg, "xefgSwapChainGetProperties", api->getProperties);
  all &= Resolve(xefg, "xefgSwapChainSetUiCompositionState", api->setUiCompositionState);
  all &= Resolve(xefg, "xefgSwapChainEnableDebugFeature", api->enableDebugFeature);
  all &= Resolve(xell, "xellD3D12CreateContext", api->xellCreateContext);
  all &= Resolve(xell, "xellDestroyContext", api->xellDestroyContext);
  all &= Resolve(xell, "xellSetSleepMode", api->xellSetSleepMode);
  all &= Resolve(xell, "xellSleep", api->xellSleep);
  all &= Resolve(xell, "xellAddMarkerData", api->xellAddMarkerData);
  all &= Resolve(xell, "xellGetVersion", api->xellGetVersion);
  all &= Resolve(xell, "xellSetLoggingCallback", api->xellSetLoggingCallback);
  if (!all) {
    reason = fmt::format("{} or {} lacks the XeSS SDK 3 entry points", kXefgLibrary, kXellLibrary);
    return false;
  }

  // Zero-initialized, so a version call that writes nothing is logged as 0.0.0.
  XefgVersion xefgVersion;
  XefgVersion xellVersion;
  api->getVersion(&xefgVersion);
  api->xellGetVersion(&xellVersion);
  LogInfo("xefg: {} {}.{}.{}, {} {}.{}.{}", kXefgLibrary, xefgVersion.major, xefgVersion.minor, xefgVersion.patch,
          kXellLibrary, xellVersion.major, xellVersion.minor, xellVersion.patch);
  presenter.api_ = std::move(api);
  return true;
}

// Returns string literals, which the caller neither frees nor copies. Codes outside the table
// share the text of code 1.
const char* XefgResultName(XefgResult code) {
  switch (code) {
    case -21: return "wrong call order";
    case -20: return "invalid descriptor heap";
    case -19: return "pointer still in use";
    case -18: return "DXGI invalid call";
    case -17: return "HRESULT failure";
    case -16: return "latency reduction function missing";
    case -15: return "latency reduction unsupported";
    case -14: return "incorrect input resources";
    case -13: return "incorrect output resources";
    case -12: return "mismatched input resources";
    case -11: return "cannot load library";
    case -10: return "unsupported";
    case -9: return "operation in progress";
    case -8: return "invalid context";
    case -7: return "not implemented";
    case -6: return "device error";
    case -5: return "out of device memory";
    case -4: return "invalid argument";
    case -3: return "uninitialized";
    case -2: return "unsupported driver";
    case -1: return "unsupported device";
    case 0: return "success";
    case 1: return "unknown error";
    case 2: return "warning: old driver";
    case 3: return "warning: too few frames";
    case 4: return "warning: frame id mismatch";
    case 5: return "warning: missing present status";
    case 6: return "warning: resource sizes mismatch";
    default: return "unknown error";
  }
}

// Keeps the number beside the name: -4 gives "invalid argument (-4)", and an unlisted 42 gives
// "unknown error (42)", which stays distinct from code 1.
std::string XefgResultText(XefgResult code) { return fmt::format("{} ({})", XefgResultName(code), code); }

// Picks the level that both libraries are given when their contexts are made. The comparison is
// exact and case-sensitive, so an unset variable, "warning" or "DEBUG" all yield 2.
std::int32_t XefgLogLevel() {
  if (!EnvIsSet("HV_XEFG_LOG")) return 2;
  const std::string value = GetEnv("HV_XEFG_LOG");
  if (value == "debug") return 0;
  if (value == "info") return 1;
  if (value == "error") return 3;
  return 2;
}

void XefgLogCallback(const char* message, std::int32_t level, void*) { LogLibraryMessage("xefg", message, level); }

void XellLogCallback(const char* message, std::int32_t level) { LogLibraryMessage("xell", message, level); }

// ------------------------------------------------------------------ presenter

XefgPresenter::XefgPresenter(Context& context) : context_(context) {}

// Destroy calls through api_ and waits for the GPU, so it has to run before the table, the fence
// and the command lists are released.
XefgPresenter::~XefgPresenter() {
  Destroy();
  api_.reset();
  presentFence_.Reset();
  ring_.clear();
  backBuffers_.clear();
  swapchain_.Reset();
}

std::uint64_t XefgPresenter::Now() const { return context_.RuntimeInUse().SteadyNanoseconds(); }

// Resizing keeps the contexts, the fence and the ring, and works only for the window the swapchain
// was made for. A first call, another window, or a call after a failure that destroyed the
// swapchain goes through full creation.
bool XefgPresenter::Configure(const SwapchainConfig& config, std::string& error) {
  if (swapchain_ && config.window == config_.window) return Resize(config, error);
  return Create(config, error);
}

// Makes XeLL first because XeSS-FG is handed its context below. A failure can leave one or both
// handles set; Create's failure path then releases them through Destroy.
bool XefgPresenter::CreateContexts(std::string& error) {
  ID3D12Device* device = context_.Device();
  const std::int32_t level = XefgLogLevel();

  XellHandle xell = nullptr;
  const XellResult xellResult = api_->xellCreateContext(device, &xell);
  // Any non-zero XeLL code is an error, while the XeSS-FG checks below test for negative codes so
  // that warnings pass.
  if (xellResult != 0 || xell == nullptr) {
    error = fmt::format("XeLL context creation failed ({})", xellResult);
    return false;
  }
  // Stored before the next step, so that Destroy can release it if anything later fails.
  xell_ = xell;
  api_->xellSetLoggingCallback(xell_, level, XellLogCallback);
  XellSleepParams sleep;
  sleep.minimumIntervalUs = 0;
  sleep.lowLatencyMode = 1;
  const XellResult sleepResult = api_->xellSetSleepMode(xell_, &sleep);
  // A refused sleep mode costs only the latency gain, so creation goes on. A refused link between
  // the two contexts, below, ends it.
  if (sleepResult != 0) LogWarn("xell: low latency mode refused ({})", sleepResult);

  XefgHandle xefg = nullptr;
  const XefgResult created = api_->createContext(device, &xefg);
  if (created < 0 || xefg == nullptr) {
    error = "XeSS-FG context creation failed: " + XefgResultText(created);
    return false;
  }
  xefg_ = xefg;
  api_->setLoggingCallback(xefg_, level, XefgLogCallback, nullptr);
  const XefgResult latency = api_->setLatencyReduction(xefg_, xell_);
  if (latency < 0) {
    error = "XeSS-FG refused XeLL: " + XefgResultText(latency);
    return false;
  }
  XefgProperties properties{};
  // Not fatal: the value is printed in Create's log line, while the number of generated frames
  // requested there is fixed at 1.
  if (api_->getProperties(xefg_, &properties) >= 0) maxGeneratedFrames_ = properties.maxSupportedInterpolations;
  return true;
}

// Builds everything anew: contexts, swapchain, back buffers, fence and command lists. The
// libraries are loaded before the old swapchain is destroyed, so a loading failure leaves a
// running presenter as it was. Any later failure leaves it without contexts or swapchain.
bool XefgPresenter::Create(const SwapchainConfig& config, std::string& error) {
  if (!LoadXefgApi(*this, error)) return false;
  const std::uint32_t flags = context_.TearingSupported() ? dxgi::kSwapChainFlagAllowTearing : 0u;
  // A window can carry only one flip-model swapchain at a time, so the old one must be gone before
  // the new one is made.
  Destroy();
  // Kept because ResizeBuffers must be given the same tearing flag as at creation, and because
  // Present reads it to decide whether it may tear.
  swapchainFlags_ = flags;
  // The shared exit for every failure after this point: it hands over the message, releases
  // whatever has been made so far and returns false.
  const auto fail = [&](std::string sentence) {
    error = std::move(sentence);
    Destroy();
    return false;
  };
  std::string contextError;
  if (!CreateContexts(contextError)) return fail(std::move(contextError));

  dxgi::SwapChainDesc1 desc{};
  desc.Width = config.width;
  desc.Height = config.height;
  desc.Format = static_cast<DXGI_FORMAT>(config.format);
  desc.Stereo = FALSE;
  // Flip-model swapchains do not accept multisampled back buffers, so the sample count has to be
  // 1.
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = dxgi::kUsageRenderTargetOutput;
  desc.BufferCount = config.bufferCount;
  desc.Scaling = dxgi::kScalingStretch;
  desc.SwapEffect = dxgi::kSwapEffectFlipDiscard;
  desc.AlphaMode = dxgi::kAlphaModeUnspecified;
  desc.Flags = swapchainFlags_;
  XefgInitParams params;
  // The renderer's projection keeps reversed depth; one generated frame per
  // rendered frame.
  params.initFlags = kXefgInitInvertedDepth;
  params.maxInterpolatedFrames = 1;
  // The mode is fixed when the swapchain is initialized; Present then tags a UI image whenever the
  // request has one.
  params.uiMode = config.separateUi ? kXefgUiModeTexture : kXefgUiModeBackBuffer;
  dxgi::Factory4* factory = context_.Factory();
  // The queue given here is the one Present submits its copy to, which puts the copy ahead of the
  // present on the GPU. The null argument means there is no fullscreen description.
  const XefgResult init =
      api_->initFromSwapChainDesc(xefg_, config.window, &desc, nullptr, context_.Queue(), factory, &params);
  if (init < 0) return fail("the XeSS-FG swapchain could not be created: " + XefgResultText(init));

  const XefgResult got =
      api_->getSwapChainPtr(xefg_, __uuidof(dxgi::SwapChain4), reinterpret_cast<void**>(swapchain_.GetAddressOf()));
  // The pointer is tested as well as the code, since a warning or success without a swapchain is
  // of no use.
  if (got < 0 || !swapchain_) {
    swapchain_.Reset();
    return fail("XeSS-FG gave no swapchain: " + XefgResultText(got));
  }
  if (factory != nullptr) {
    factory->MakeWindowAssociation(config.window, dxgi::kMwaNoWindowChanges | dxgi::kMwaNoAltEnter);
  }
  const XefgResult ui = api_->setUiCompositionState(xefg_, 1);
  if (ui < 0) LogWarn("xefg: UI composition refused: {}", XefgResultText(ui));
  if (EnvIsSet("HV_XEFG_DEBUG")) api_->enableDebugFeature(xefg_, kXefgDebugTagInterpolatedFrames, 1, nullptr);
  if (EnvIsSet("HV_XEFG_ONLY_GENERATED")) {
    api_->enableDebugFeature(xefg_, kXefgDebugShowOnlyInterpolation, 1, nullptr);
  }

  // Must come before the next steps: ReadBackBuffers and ResizeRing both take the buffer count
  // from config_.
  config_ = config;
  std::string step;
  if (!ReadBackBuffers(step)) return fail(std::move(step));
  if (!MakePresentFence(context_.Device(), presentFence_)) return fail("the present fence could not be created");
  if (!ResizeRing(step)) return fail(std::move(step));

  // SetGenerationPaused returns early when the state already matches, so the flag is cleared first
  // to make sure the library is really told to enable. If it refuses, the flag stays false and
  // Present tags nothing.
  generationEnabled_ = false;
  SetGenerationPaused(true);
  RestartStats();
  // A new swapchain counts its presents afresh, so a difference from the old one's count would
  // mean nothing. The first log only records a baseline.
  stats_.presentCountValid = false;
  LogInfo(
      "xefg: XeSS Frame Generation swapchain {}x{}, {} buffers, format {}, v-sync {}, tearing {}, up to {} generated "
      "frame{} (1 used), {}",
      config_.width, config_.height, config_.bufferCount, config_.format, OnOff(config_.vsync),
      swapchainFlags_ != 0 ? "allowed" : "off", maxGeneratedFrames_, maxGeneratedFrames_ == 1 ? "" : "s",
      config_.separateUi ? "film grain and UI laid over the generated frames" : "UI composited from the back buffer");
  return true;
}

// Resizes in place. On failure the swapchain and both contexts are destroyed, so the next
// Configure takes the Create path.
bool XefgPresenter::Resize(const SwapchainConfig& config, std::string& error) {
  context_.WaitIdle(kWaitMs);
  // DXGI refuses to resize while a back buffer is still referenced, so these go first, and only
  // after the GPU has finished with them.
  backBuffers_.clear();
  const HRESULT hr = swapchain_->ResizeBuffers(config.bufferCount, config.width, config.height,
                                               static_cast<DXGI_FORMAT>(config.format), swapchainFlags_);
  if (FAILED(hr)) {
    error = fmt::format("ResizeBuffers on the XeSS-FG swapchain failed ({})", HresultText(hr));
    Destroy();
    return false;
  }
  // Updated only after the resize has succeeded, and before ReadBackBuffers, which needs the new
  // count.
  config_ = config;
  if (!ReadBackBuffers(error)) {
    Destroy();
    return false;
  }
  LogInfo("xefg: swapchain resized to {}x{}, {} buffers, v-sync {}", config_.width, config_.height,
          config_.bufferCount, OnOff(config_.vsync));
  return true;
}

// Fetches one reference per buffer, all or none: a failure partway drops those already fetched.
// These references must be cleared before the swapchain is resized or released.
bool XefgPresenter::ReadBackBuffers(std::string& error) {
  backBuffers_.clear();
  backBuffers_.resize(config_.bufferCount);
  for (UINT index = 0; index < config_.bufferCount; ++index) {
    ComPtr<ID3D12Resource>& buffer = backBuffers_[index];
    HRESULT hr =
        swapchain_->GetBuffer(index, __uuidof(ID3D12Resource), reinterpret_cast<void**>(buffer.GetAddressOf()));
    // Turns a success that delivered no buffer into an error, so that one path handles both cases.
    if (SUCCEEDED(hr) && !buffer) hr = E_POINTER;
    if (FAILED(hr)) {
      error = fmt::format("the XeSS-FG swapchain gave no back buffer {} ({})", index, HresultText(hr));
      backBuffers_.clear();
      return false;
    }
  }
  return true;
}

bool XefgPresenter::ResizeRing(std::string& error) {
  // One list more than there are buffers: 3 buffers give 4 slots, so Present waits only for the
  // list it submitted four presents earlier.
  ring_.resize(std::size_t{config_.bufferCount} + 1);
  if (MakePresentLists(context_.Device(), ring_, nullptr)) return true;
  error = "the present command lists could not be created";
  return false;
}

// Without a swapchain the answer is 0, which looks the same as the first buffer.
std::uint32_t XefgPresenter::CurrentBackBufferIndex() const {
  return swapchain_ ? swapchain_->GetCurrentBackBufferIndex() : 0u;
}

// Opens a frame for XeLL. The marker follows the sleep, so the wait is not counted as simulation
// time. The same id has to be used for the frame's later markers and as the request's frame
// number, because Present adds the last two markers under that number.
void XefgPresenter::LatencySleep(std::uint32_t frameId) {
  if (xell_ == nullptr) return;
  api_->xellSleep(xell_, frameId);
  api_->xellAddMarkerData(xell_, frameId, kXellSimulationStart);
}

// Maps 0 to simulation end, 1 to render submit start and any other value, 2 or 7 alike, to render
// submit end.
void XefgPresenter::LatencyMarker(std::uint32_t kind, std::uint32_t frameId) {
  if (xell_ == nullptr) return;
  const std::uint32_t marker = kind == 0   ? kXellSimulationEnd
                               : kind == 1 ? kXellRenderSubmitStart
                                           : kXellRenderSubmitEnd;
  api_->xellAddMarkerData(xell_, frameId, marker);
}

// Announces one image of the frame to XeSS-FG. It takes the open command list, so it belongs
// between opening and closing that list in Present. A null image is skipped, which makes the
// hud-less and UI images optional. A failure is logged within the budget but does not stop the
// frame.
void XefgPresenter::Tag(ID3D12GraphicsCommandList* list, std::uint32_t frameNumber, std::uint32_t type,
                        ID3D12Resource* resource, std::uint32_t width, std::uint32_t height) {
  if (resource == nullptr) return;
  XefgResourceData data;
  data.type = type;
  data.validity = 1;
  data.base = {0, 0};
  data.size = {width, height};
  data.resource = resource;
  // Declares the state the image is in when the list reaches this point, so callers have to hand
  // over their images in the common state.
  data.incomingState = D3D12_RESOURCE_STATE_COMMON;
  const XefgResult result = api_->tagFrameResource(xefg_, list, frameNumber, &data);
  if (result < 0 && logBudget_ <= kTagLineBudget) {
    LogWarn("xefg: tagging resource {} failed: {}", type, XefgResultText(result));
    ++logBudget_;
  }
}

// Copies the finished frame into the back buffer, gives XeSS-FG its inputs and presents. Tags,
// constants, markers and present id all carry request.frameNumber, which is how the libraries
// match them up.
PresentResult XefgPresenter::Present(const PresentRequest& request, std::uint64_t& presentFenceValue) {
  // Set at once, so an early return still gives the value of the last submitted work rather than
  // one that would never be signaled.
  presentFenceValue = fenceValue_;
  if (!swapchain_ || request.frameImage == nullptr || ring_.empty() || !presentFence_) return PresentResult::Failed;
  ID3D12CommandQueue* queue = context_.Queue();
  // The wait happens on the GPU queue; the CPU does not block here. It holds the copy back until
  // the work behind that fence is done.
  if (request.waitFence != nullptr) queue->Wait(request.waitFence, request.waitValue);

  // Slots are taken in turn: with 4 slots, 3 is followed by 0. The modulo also keeps the index in
  // range if the ring has been made smaller.
  const std::size_t index = ringIndex_ % ring_.size();
  ringIndex_ = (index + 1) % ring_.size();
  PresentSlot& slot = ring_[index];
  // A list's memory must not be reset while the GPU still reads it, so the slot's last submission
  // has to finish first. Running out of time is treated as a lost device.
  if (!context_.WaitFence(presentFence_.Get(), slot.fenceValue, kWaitMs)) {
    LogError("xefg: the present command list of {} frames ago never finished", ring_.size());
    return PresentResult::DeviceLost;
  }
  // A list that failed to reset or close ends the present before anything
  // runs: no tags go into a list that did not reset, and a frame that never
  // ran gets no constants, markers or present id.
  if (const auto failed = OpenPresentList(context_, slot, "xefg")) return *failed;
  ID3D12GraphicsCommandList* list = slot.list.Get();

  const UINT backBuffer = swapchain_->GetCurrentBackBufferIndex();
  if (backBuffer < backBuffers_.size() && backBuffers_[backBuffer]) {
    RecordPresentCopy(list, backBuffers_[backBuffer].Get(), D3D12_RESOURCE_STATE_PRESENT, request.frameImage, "xefg",
                      copyFormatLogged_);
  }

  // Generation needs depth, motion vectors and a non-empty render size. This one flag governs the
  // tags, the statistic and the constants, so a frame gets all of them or none; while generation
  // is paused it gets none.
  const bool tagged = request.depth != nullptr && request.motionVectors != nullptr && request.renderWidth != 0 &&
                      request.renderHeight != 0 && generationEnabled_;
  if (tagged) {
    // Depth and motion vectors are tagged at render size, the hud-less and UI images at swapchain
    // size. Rendering at 1280x720 for a 2560x1440 window gives two tags of each size.
    Tag(list, request.frameNumber, kXefgResourceDepth, request.depth, request.renderWidth, request.renderHeight);
    Tag(list, request.frameNumber, kXefgResourceMotionVectors, request.motionVectors, request.renderWidth,
        request.renderHeight);
    Tag(list, request.frameNumber, kXefgResourceHudless, request.hudless, config_.width, config_.height);
    Tag(list, request.frameNumber, kXefgResourceUi, request.ui, config_.width, config_.height);
  }

  if (const auto failed = ClosePresentList(context_, slot, "xefg")) return *failed;
  if (tagged) ++stats_.withGenerationInputs;
  ID3D12CommandList* lists[] = {list};
  queue->ExecuteCommandLists(1, lists);
  // The value rises before it is signaled, so each submission has its own. From 41, this list
  // signals 42, the slot waits for 42 before its next use, and the caller receives 42 to know when
  // the copy is done.
  ++fenceValue_;
  queue->Signal(presentFence_.Get(), fenceValue_);
  slot.fenceValue = fenceValue_;
  presentFenceValue = fenceValue_;

  if (tagged) {
    XefgFrameConstants constants;
    std::copy(std::begin(request.view), std::end(request.view), constants.viewMatrix);
    std::copy(std::begin(request.projection), std::end(request.projection), constants.projectionMatrix);
    constants.jitterOffsetX = request.jitterX;
    constants.jitterOffsetY = request.jitterY;
    constants.motionVectorScaleX = request.motionScaleX;
    constants.motionVectorScaleY = request.motionScaleY;
    constants.resetHistory = request.reset;
    constants.frameRenderTime = request.frameTimeMs;
    api_->tagFrameConstants(xefg_, request.frameNumber, &constants);
  }

  if (xell_ != nullptr) api_->xellAddMarkerData(xell_, request.frameNumber, kXellPresentStart);
  // Ties the coming Present to the tags and constants sent under this id, so it has to be set
  // before that call.
  api_->setPresentId(xefg_, request.frameNumber);
  UINT interval = 0;
  UINT presentFlags = 0;
  // DXGI accepts the tearing flag only with interval 0 and on a swapchain created with tearing
  // allowed, hence the either-or.
  if (config_.vsync) {
    interval = 1;
  } else if ((swapchainFlags_ & dxgi::kSwapChainFlagAllowTearing) != 0) {
    presentFlags = dxgi::kPresentAllowTearing;
  }
  const HRESULT status = swapchain_->Present(interval, presentFlags);
  if (xell_ != nullptr) api_->xellAddMarkerData(xell_, request.frameNumber, kXellPresentEnd);
  context_.DrainDebugMessages();

  ReadPresentStatus(request.frameNumber);
  // The window is checked only here, so it closes at the first present after five seconds, not on
  // a timer.
  if (Now() - stats_.startNs > kStatsWindowNs) LogStats("last 5 s");

  // Occlusion is a success code in DXGI, so a SUCCEEDED test would hide it; that is why the exact
  // values are compared.
  if (status == S_OK) return PresentResult::Presented;
  if (status == dxgi::kStatusOccluded) {
    ++stats_.occluded;
    return PresentResult::Occluded;
  }
  if (presentFailures_ < kPresentFailureLines) {
    ++presentFailures_;
    LogWarn("xefg: Present returned {}", HresultText(status));
  }
  return PresentFailure(context_, status);
}

// Asks XeSS-FG what the last present really showed and adds it to the statistics. If the query
// fails, the frame is left out of these counters.
void XefgPresenter::ReadPresentStatus(std::uint32_t frameNumber) {
  XefgPresentStatus status{};
  if (api_->getLastPresentStatus(xefg_, &status) < 0) return;
  ++stats_.renderedPresented;
  stats_.framesShown += status.frameCount;
  // One frame is the rendered one alone; two or more mean that a generated frame was shown with
  // it.
  if (status.frameCount >= 2) ++stats_.withGeneratedFrame;
  // Logs changes only: after a last result of 0, the sequence 0, 3, 3, 0 gives two lines, one for
  // the first 3 and one for the return to 0.
  if (status.result != lastGenerationResult_ && logBudget_ <= kResultLineBudget) {
    ++logBudget_;
    LogInfo("xefg: generation result {} (frame {}, {} frame{} queued, generation {})", XefgResultText(status.result),
            frameNumber, status.frameCount, status.frameCount == 1 ? "" : "s", OnOff(status.generationOn != 0));
  }
  lastGenerationResult_ = status.result;
}

// True turns generation on and false pauses it. The flag follows only once the library has
// accepted the change, so a refused call is tried again the next time, while a repeated state
// costs nothing.
void XefgPresenter::SetGenerationPaused(bool generate) {
  if (xefg_ == nullptr || generate == generationEnabled_) return;
  const XefgResult result = api_->setEnabled(xefg_, generate ? 1u : 0u);
  if (result < 0) {
    LogWarn("xefg: {} frame generation failed: {}", generate ? "enabling" : "pausing", XefgResultText(result));
    return;
  }
  generationEnabled_ = generate;
  LogInfo("xefg: frame generation {}", generate ? "on" : "paused (menu)");
}

// Leaves the DXGI present count and its valid flag alone, so the next log can report the
// difference across the restart.
void XefgPresenter::RestartStats() {
  stats_.renderedPresented = 0;
  stats_.framesShown = 0;
  stats_.withGeneratedFrame = 0;
  stats_.occluded = 0;
  stats_.withGenerationInputs = 0;
  stats_.startNs = Now();
}

// Writes one line for the window and starts a new one. A window without presented frames writes
// nothing but is restarted all the same.
void XefgPresenter::LogStats(const char* label) {
  const std::uint64_t now = Now();
  // The guard keeps the unsigned subtraction from wrapping, and the test below keeps the rates
  // from dividing by zero.
  const double seconds = now > stats_.startNs ? static_cast<double>(now - stats_.startNs) / 1e9 : 0.0;
  if (stats_.renderedPresented > 0 && seconds > 0.0) {
    std::string suffix;
    dxgi::FrameStatistics frameStats{};
    if (swapchain_ && SUCCEEDED(swapchain_->GetFrameStatistics(&frameStats))) {
      if (stats_.presentCountValid) {
        // Unsigned 32-bit arithmetic keeps the difference right when the counter wraps: from
        // 4294967290 to 4 gives 10.
        suffix = fmt::format(", DXGI present count +{}",
                             static_cast<std::uint32_t>(frameStats.PresentCount - stats_.lastPresentCount));
      }
      stats_.lastPresentCount = frameStats.PresentCount;
      stats_.presentCountValid = true;
    }
    const double rendered = static_cast<double>(stats_.renderedPresented);
    const double shown = static_cast<double>(stats_.framesShown);
    // For example, 300 rendered and 600 shown frames in 5 seconds read as 2.00 per rendered frame,
    // 60.0 fps rendered and 120.0 fps shown.
    LogInfo(
        "xefg: {}: {} rendered frames presented, {} frames shown ({:.2f} per rendered frame, {} with a generated "
        "frame); {:.1f} fps rendered, {:.1f} fps shown{}; {} with generation inputs, {} occluded",
        label != nullptr ? label : "", stats_.renderedPresented, stats_.framesShown, shown / rendered,
        stats_.withGeneratedFrame, rendered / seconds, shown / seconds, suffix, stats_.withGenerationInputs,
        stats_.occluded);
  }
  RestartStats();
}

// Releases the swapchain and both contexts but keeps the loaded table, so Create can start again
// without loading. Calling it twice does no harm, as the handles are cleared.
void XefgPresenter::Destroy() {
  // Contexts and swapchain are made only after the table is loaded, so without it there is nothing
  // to release.
  if (!api_) return;
  if (xefg_ != nullptr || swapchain_) {
    context_.WaitIdle(kWaitMs);
    // Logged while the swapchain still exists, because the line may include its frame statistics.
    LogStats("destroyed");
  }
  // The order matters: buffers before their swapchain, the swapchain before the context that
  // supplied it, and XeSS-FG before XeLL, whose context it was given.
  backBuffers_.clear();
  swapchain_.Reset();
  if (xefg_ != nullptr) {
    const XefgResult result = api_->destroy(xefg_);
    if (result < 0) LogWarn("xefg: context destruction returned {}", XefgResultText(result));
    xefg_ = nullptr;
  }
  if (xell_ != nullptr) {
    api_->xellDestroyContext(xell_);
    xell_ = nullptr;
  }
  generationEnabled_ = false;
}

}  // namespace hv::d3d12

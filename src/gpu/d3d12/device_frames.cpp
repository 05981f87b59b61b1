// The work flow of the DirectX 12 device on the GPU: every list goes to the
// one direct queue followed by its own signal of the frame fence, so fence
// values rise in submission order and one value covers all earlier work.
// Blocking submissions reuse a pool of one-time contexts; deferred ones get
// a context of their own that lives until the fence passes it. Frames cycle
// through the frame contexts, and the frame's wait on its context bounds the
// frames in flight. Every CPU wait has a time limit: a fence that does not
// get there within 10 s (and 100 polls of 100 ms after that) is a device loss.
#include <algorithm>
#include <iterator>
#include <utility>

#include "core/log.h"
#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/formats.h"

namespace hv::gpu::d3d12 {
namespace {

constexpr std::uint64_t kFenceWaitMs = 10000;
constexpr int kLatePolls = 100;
constexpr std::uint32_t kLatePollMs = 100;
constexpr std::uint32_t kIdleWaitMs = 5000;

CommandListImpl& ListOf(FrameContext& context) { return static_cast<CommandListImpl&>(*context.commandList); }

// Ready for a new recording: allocator, native list and the list object.
// The refusal of the allocator or the list, with the error logged, when
// either does not reset: nothing may be recorded into the list then, and
// the caller tells a removed device from it.
HRESULT ResetForRecording(FrameContext& context) {
  HRESULT hr = context.allocator->Reset();
  if (SUCCEEDED(hr)) hr = context.list->Reset(context.allocator.Get(), nullptr);
  if (FAILED(hr)) {
    LogError("d3d12 backend: a command list could not be reset for recording ({:#010x})",
             static_cast<std::uint32_t>(hr));
    return hr;
  }
  ListOf(context).Reset();
  return S_OK;
}

// The length two spans [a0, a1) and [b0, b1) share, at least 0.
std::int64_t Overlap(LONG a0, LONG a1, LONG b0, LONG b1) {
  return std::max<std::int64_t>(0, std::int64_t{std::min(a1, b1)} - std::max(a0, b0));
}

// The render target's native image, or null.
Image* ImageRecord(const RenderTarget* target) {
  if (target == nullptr || target->image == 0) return nullptr;
  return ImageOf(target->image);
}

}  // namespace

std::uint64_t DeviceImpl::ExecuteAndSignal(FrameContext& context, bool* executed) {
  // A list that does not close is not executed; the signal still comes, so
  // the fence keeps rising and every wait on this value ends.
  const HRESULT closed = context.list->Close();
  if (FAILED(closed)) {
    LogError("d3d12 backend: a command list did not close ({:#010x}); its commands are dropped",
             static_cast<std::uint32_t>(closed));
  }
  if (executed != nullptr) *executed = SUCCEEDED(closed);
  if (context.commandList) {
    // None of a dropped list's transitions happen.
    if (FAILED(closed)) ListOf(context).RollBackStates();
    ListRecording(&ListOf(context), false);
  }
  ID3D12CommandList* lists[] = {context.list.Get()};
  ID3D12CommandQueue* queue = context_.Queue();
  if (queue != nullptr && SUCCEEDED(closed)) queue->ExecuteCommandLists(1, lists);

  std::lock_guard lock(submitMutex_);
  if (SUCCEEDED(closed)) ++stats_.listsExecuted;
  ++frameFenceValue_;
  if (queue != nullptr && frameFence_) queue->Signal(frameFence_.Get(), frameFenceValue_);
  context.fenceValue = frameFenceValue_;
  if (context.commandList) {
    for (RetainedStaging& staging : ListOf(context).TakeRetainedStaging()) {
      PendingRelease entry;
      entry.fenceValue = frameFenceValue_;
      entry.resource = std::move(staging.resource);
      entry.allocation = staging.allocation;
      staging.allocation = nullptr;
      pending_.push_back(std::move(entry));
    }
  }
  return frameFenceValue_;
}

void DeviceImpl::ListRecording(CommandListImpl* list, bool recording) {
  std::erase(recording_, list);
  if (recording) recording_.push_back(list);
}

void DeviceImpl::ForgetRecordedState(D3D12_RESOURCE_STATES* state) {
  for (CommandListImpl* list : recording_) list->ForgetState(state);
}

void DeviceImpl::ForgetRecordedUpload(Buffer* buffer) {
  for (CommandListImpl* list : recording_) list->ForgetUpload(buffer);
}

bool DeviceImpl::SignalledByRemoval(std::uint64_t completed) {
  return completed == UINT64_MAX && context_.DeviceRemoved();
}

void DeviceImpl::WaitForFence(std::uint64_t value) {
  if (!frameFence_ || frameEvent_ == nullptr) return;
  if (const std::uint64_t completed = frameFence_->GetCompletedValue(); completed >= value) {
    if (SignalledByRemoval(completed)) ReportDeviceLost("a frame fence wait");
    return;
  }
  hv::d3d12::Runtime& runtime = context_.RuntimeInUse();
  const std::uint64_t start = runtime.TickCount64();
  bool endedByTest = false;
  bool unarmed = false;
  for (;;) {
    const std::uint64_t elapsed = runtime.TickCount64() - start;
    if (elapsed >= kFenceWaitMs) break;
    runtime.ResetWaitEvent(frameEvent_);
    if (const HRESULT armed = frameFence_->SetEventOnCompletion(value, frameEvent_); FAILED(armed)) {
      // An event that is never set would only run the wait out: the polls
      // below tell a removed device from a late one at once.
      LogError("d3d12 backend: the wait for fence value {} could not set its event: {}", value,
               hv::d3d12::HresultText(armed));
      unarmed = true;
      break;
    }
    if (testLateFence_ > 0 && --testLateFence_ == 0) {
      LogWarn("d3d12: test: the wait for fence value {} ends as one that ran out (HV_D3D12_TEST_LATE_FENCE)", value);
      endedByTest = true;
      break;
    }
    const hv::d3d12::WaitResult result =
        runtime.WaitForEvent(frameEvent_, static_cast<std::uint32_t>(kFenceWaitMs - elapsed));
    if (result != hv::d3d12::WaitResult::kSignalled) break;
    if (frameFence_->GetCompletedValue() >= value) break;
  }
  ++stats_.fenceWaits;
  stats_.fenceWaitMs += static_cast<double>(runtime.TickCount64() - start);

  if (frameFence_->GetCompletedValue() < value) {
    bool removed = context_.DeviceRemoved();
    if (!removed) {
      if (!endedByTest && !unarmed) {
        LogError("d3d12 backend: the GPU did not reach fence value {} within 10 s (completed {})", value,
                 frameFence_->GetCompletedValue());
      }
      for (int poll = 0; poll < kLatePolls; ++poll) {
        removed = context_.DeviceRemoved();
        if (removed || frameFence_->GetCompletedValue() >= value) break;
        runtime.Sleep(kLatePollMs);
      }
    }
    if (removed || frameFence_->GetCompletedValue() < value) {
      fenceTimeout_ = !removed;
      ReportDeviceLost("a frame fence wait");
    } else {
      LogWarn("d3d12 backend: fence value {} was reached late, the device is not removed", value);
    }
  } else if (SignalledByRemoval(frameFence_->GetCompletedValue())) {
    // The removal came during the wait and woke it.
    ReportDeviceLost("a frame fence wait");
  }
  context_.DrainDebugMessages();
}

bool DeviceImpl::Submit(const RecordFunction& record) {
  FrameContext context;
  bool pooled = false;
  {
    std::lock_guard lock(submitMutex_);
    if (!oneTime_.empty()) {
      context = std::move(oneTime_.back());
      oneTime_.pop_back();
      pooled = true;
    }
  }
  if (!pooled && !CreateFrameContext(context, L"hv one-time list")) {
    LogError("d3d12 backend: no command list for a submission");
    return false;
  }
  // A context that does not reset is dropped: a pooled one went to the pool
  // only once the GPU had finished it.
  if (const HRESULT hr = ResetForRecording(context); FAILED(hr)) {
    CheckDeviceLost(hr, "a command list reset");
    return false;
  }
  record(*context.commandList);
  ++stats_.blockingSubmissions;
  bool executed = false;
  const bool recordingFailed = ListOf(context).RecordingFailed();
  const std::uint64_t value = ExecuteAndSignal(context, &executed);
  WaitForFence(value);
  // A removed device passes every fence value without running the list.
  const std::uint64_t completed = frameFence_ ? frameFence_->GetCompletedValue() : 0;
  const bool done = frameFence_ && completed >= value && !SignalledByRemoval(completed);
  RetireFinished();
  std::lock_guard lock(submitMutex_);
  if (done) {
    oneTime_.push_back(std::move(context));
  } else {
    // The GPU may still run the list: the context waits with the deferred
    // submissions until the fence passes it, rather than being reset by the
    // next submission.
    DeferredSubmission parked;
    parked.fenceValue = value;
    parked.context = std::move(context);
    deferred_.push_back(std::move(parked));
  }
  // A list that dropped a command whole ran without it: the caller must not
  // take the work as done.
  return done && executed && !recordingFailed;
}

void DeviceImpl::SubmitDeferred(const RecordFunction& record, BufferResource buffer) {
  DeferredSubmission submission;
  if (!CreateFrameContext(submission.context, L"hv deferred list")) {
    LogError("d3d12 backend: no command list for a deferred submission");
    // The caller handed the buffer over: with nothing submitted no GPU work
    // reads it, so it goes now rather than leaking.
    DestroyBuffer(buffer);
    return;
  }
  if (const HRESULT hr = ResetForRecording(submission.context); FAILED(hr)) {
    DestroyBuffer(buffer);
    CheckDeviceLost(hr, "a command list reset");
    return;
  }
  record(*submission.context.commandList);
  submission.fenceValue = ExecuteAndSignal(submission.context);
  submission.buffer = buffer;
  deferred_.push_back(std::move(submission));
  RetireDeferred(false);
}

void DeviceImpl::RetireDeferred(bool wait) {
  std::vector<DeferredSubmission> kept;
  for (DeferredSubmission& submission : deferred_) {
    if (wait) WaitForFence(submission.fenceValue);
    if (frameFence_ && frameFence_->GetCompletedValue() < submission.fenceValue) {
      kept.push_back(std::move(submission));
    } else {
      DestroyBuffer(submission.buffer);
    }
  }
  deferred_ = std::move(kept);
  RetireFinished();
}

void DeviceImpl::WaitIdle() {
  if (RecordsBackendCalls()) context_.RuntimeInUse().BackendCall("DeviceImpl::WaitIdle", {});
  WaitForFence(frameFenceValue_);
  context_.WaitIdle(kIdleWaitMs);
  RetireFinished();
}

CommandList* DeviceImpl::BeginFrame(std::uint32_t frameIndex) {
  framesBegun_ = true;
  if (testRemoveFrame_ != 0 && ++beginFrames_ == testRemoveFrame_) {
    ComPtr<ID3D12Device5> device5;
    if (context_.Device() != nullptr &&
        SUCCEEDED(context_.Device()->QueryInterface(__uuidof(ID3D12Device5),
                                                    reinterpret_cast<void**>(device5.GetAddressOf())))) {
      LogWarn("d3d12: test device removal at frame {} (HV_D3D12_TEST_REMOVE)", testRemoveFrame_);
      device5->RemoveDevice();
    }
  }
  const auto count = static_cast<std::uint32_t>(frames_.size());
  const std::uint32_t index = frameIndex < count ? frameIndex : frameIndex % count;
  FrameContext& frame = frames_[index];
  WaitForFence(frame.fenceValue);
  RetireFinished();
  // EndFrame, the frame's other loss check, is not reached without a list,
  // so a removed device must be told here.
  if (const HRESULT hr = ResetForRecording(frame); FAILED(hr)) {
    CheckDeviceLost(hr, "a command list reset");
    return nullptr;
  }
  StampPassMarkers(frameIndex, ListOf(frame));
  if (presenter_ != nullptr && presenter_->HasSwapchain()) {
    const std::uint32_t number = latencyFrame_ + 1;
    presenter_->LatencySleep(number);
    presenter_->LatencyMarker(0, number);
    presenter_->LatencyMarker(1, number);
  }
  return frame.commandList.get();
}

bool DeviceImpl::EndFrame(std::uint32_t frameIndex, RenderTarget* present, std::uint32_t) {
  const auto count = static_cast<std::uint32_t>(frames_.size());
  FrameContext& frame = frames_[frameIndex < count ? frameIndex : frameIndex % count];
  CommandListImpl& list = ListOf(frame);
  Image* image = ImageRecord(present);
  const bool hasSwapchain = presenter_ != nullptr && presenter_->HasSwapchain();

  hv::d3d12::PresentRequest request;
  if (image != nullptr && hasSwapchain) {
    const D3D12_RESOURCE_STATES source = presenter_->SourceImageState();
    auto hand_over = [&](RenderTarget* target) -> ID3D12Resource* {
      Image* record = ImageRecord(target);
      if (record == nullptr) return nullptr;
      list.TransitionImage(*record, source);
      target->layout = 0;
      return record->resource.Get();
    };
    request.frameImage = hand_over(present);
    if (constantsSet_ && presenter_ != dxgiPresenter_.get()) {
      request.hudless = hand_over(constants_.hudless);
      request.ui = hand_over(constants_.ui);
      request.depth = hand_over(constants_.depth);
      request.motionVectors = hand_over(constants_.motionVectors);
      request.renderWidth = constants_.renderWidth;
      request.renderHeight = constants_.renderHeight;
      std::copy(std::begin(constants_.view), std::end(constants_.view), request.view);
      std::copy(std::begin(constants_.projection), std::end(constants_.projection), request.projection);
      request.jitterX = constants_.jitterX;
      request.jitterY = constants_.jitterY;
      request.motionScaleX = constants_.motionScaleX;
      request.motionScaleY = constants_.motionScaleY;
      request.reset = constants_.reset;
      request.frameTimeMs = constants_.frameTimeMs;
      std::copy(std::begin(constants_.presenter), std::end(constants_.presenter), request.camera);
    }
  }
  constantsSet_ = false;

  bool executed = false;
  const std::uint64_t value = ExecuteAndSignal(frame, &executed);
  frameExecuted_ = executed;
  UpdateFrameStats();
  if (!executed || image == nullptr || !hasSwapchain) {
    if (context_.DeviceRemoved()) ReportDeviceLost("frame submission");
    // A frame whose list was dropped is not presented.
    return executed;
  }
  request.waitFence = frameFence_.Get();
  request.waitValue = value;
  request.frameNumber = ++latencyFrame_;
  presenter_->LatencyMarker(2, request.frameNumber);
  std::uint64_t presentValue = 0;
  const hv::d3d12::PresentResult result = presenter_->Present(request, presentValue);
  if (result == hv::d3d12::PresentResult::DeviceLost) ReportDeviceLost("present");
  if (context_.DeviceRemoved()) ReportDeviceLost("frame submission");
  return result == hv::d3d12::PresentResult::Presented || result == hv::d3d12::PresentResult::Occluded;
}

void DeviceImpl::SetEmbeddedPresenter(std::unique_ptr<hv::d3d12::SwapchainOwner> presenter) {
  const bool wasCurrent = presenter_ == nullptr || presenter_ == dxgiPresenter_.get();
  dxgiPresenter_ = std::move(presenter);
  if (wasCurrent) presenter_ = dxgiPresenter_.get();
}

void DeviceImpl::MakePresenterCurrent(hv::d3d12::SwapchainOwner* presenter, FrameGenerationKind kind) {
  presenter_ = presenter;
  activeKind_ = kind;
}

bool DeviceImpl::AttachFrameGenerationSwapchain(void* window, std::uint32_t width, std::uint32_t height,
                                                std::uint32_t format, bool vsync, std::string& error,
                                                float peakNits) {
  hv::d3d12::SwapchainConfig config;
  config.window = window;
  config.width = width;
  config.height = height;
  config.format = static_cast<std::uint32_t>(ToDxgiFormat(format));
  config.bufferCount = 3;
  config.vsync = vsync;
  config.separateUi = false;
  config.colourSpace = format == 97 ? 1u : format == 64 ? 12u : 0u;
  config.hdrPeakNits = peakNits;
  config.hdrFrameAverageNits = peakNits * 0.5f;
  context_.LogPresentingEnvironment(window);

  bool made = false;
  if (selectedKind_ != FrameGenerationKind::None) {
    if (frameGenerationLink_.create) {
      made = frameGenerationLink_.create(*this, config, error);
    } else {
      error = kNoFrameGenerationPresenters;
    }
    if (!made) {
      LogError("d3d12 backend: frame generation swapchain: {}", error);
      error.clear();
    }
  }
  if (!made) {
    MakePresenterCurrent(dxgiPresenter_.get(), FrameGenerationKind::None);
    if (dxgiPresenter_ == nullptr) {
      error = "the device has no DXGI presenter";
      return false;
    }
    if (!dxgiPresenter_->Configure(config, error)) return false;
  }
  swapchainFormat_ = format;
  swapchainSize_ = Extent2D{width, height};
  swapchainMade_ = true;
  return true;
}

bool DeviceImpl::FindWindowOutput(void* window, float& peakNits) {
  peakNits = 0.0f;
  RECT windowRect{};
  if (!context_.RuntimeInUse().WindowRect(window, windowRect)) return false;
  hv::dxgi::Adapter1* adapter = context_.Adapter();
  if (adapter == nullptr) return false;
  // The output that shows most of the window; the first one when none
  // shows any of it, the earlier one of a tie.
  ComPtr<hv::dxgi::Output> best;
  std::int64_t bestArea = -1;
  for (UINT index = 0;; ++index) {
    ComPtr<hv::dxgi::Output> output;
    if (FAILED(adapter->EnumOutputs(index, output.GetAddressOf())) || !output) break;
    hv::dxgi::OutputDesc desc{};
    if (FAILED(output->GetDesc(&desc))) continue;
    const RECT& d = desc.DesktopCoordinates;
    const RECT& w = windowRect;
    const std::int64_t width = Overlap(w.left, w.right, d.left, d.right);
    const std::int64_t height = Overlap(w.top, w.bottom, d.top, d.bottom);
    if (width * height > bestArea) {
      bestArea = width * height;
      best = output;
    }
  }
  if (!best) return false;
  ComPtr<hv::dxgi::Output6> output6;
  if (FAILED(best->QueryInterface(__uuidof(hv::dxgi::Output6), reinterpret_cast<void**>(output6.GetAddressOf()))) ||
      !output6) {
    return false;
  }
  hv::dxgi::OutputDesc1 desc1{};
  if (FAILED(output6->GetDesc1(&desc1))) return false;
  peakNits = desc1.MaxLuminance;
  return desc1.ColorSpace == 12;  // DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020
}

void DeviceImpl::RestoreDxgiPresenter() {
  if (presenter_ != nullptr) presenter_->Destroy();
  if (dxgiPresenter_ != nullptr) dxgiPresenter_->Destroy();
  MakePresenterCurrent(dxgiPresenter_.get(), FrameGenerationKind::None);
}

void DeviceImpl::SetFrameConstants(const FrameConstants& constants) {
  constants_ = constants;
  constantsSet_ = true;
}

void DeviceImpl::ReleaseSubmissions() {
  for (DeferredSubmission& submission : deferred_) DestroyBuffer(submission.buffer);
  deferred_.clear();
  oneTime_.clear();
  if (presenter_ != nullptr) presenter_->Destroy();
  if (dxgiPresenter_ != nullptr && presenter_ != dxgiPresenter_.get()) dxgiPresenter_->Destroy();
  presenter_ = nullptr;
  dxgiPresenter_.reset();
  // The cached frame-generation presenters go while the context and
  // Streamline they run on still exist.
  for (std::unique_ptr<hv::d3d12::SwapchainOwner>& cached : frameGenerationPresenters_) cached.reset();
  activeKind_ = FrameGenerationKind::None;
}

}  // namespace hv::gpu::d3d12

// Opening and closing the DirectX 12 environment, the adapter choice and the
// waits on the queue.
#include "gpu/d3d12/context.h"

#include <climits>

#include <fmt/format.h>

#include "core/env_number.h"
#include "core/log.h"
#include "core/wide_text.h"
#include "platform/env.h"

namespace hv::d3d12 {
namespace {

// Debug-layer message identifiers kept out of the info queue: 820 and 821
// say that a render-target or depth-stencil clear differs from the
// resource's optimized clear value, which the renderer does on purpose.
constexpr D3D12_MESSAGE_ID kDeniedMessages[] = {static_cast<D3D12_MESSAGE_ID>(820),
                                                static_cast<D3D12_MESSAGE_ID>(821),
                                                static_cast<D3D12_MESSAGE_ID>(679)};

// Packs a LUID into one 64-bit key, high part on top: HighPart 1 with LowPart 0x2a gives
// 0x10000002a. LuidOf is the exact inverse, so a key taken from one adapter finds the same adapter
// again.
std::uint64_t LuidBits(const LUID& luid) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(luid.HighPart)) << 32) | luid.LowPart;
}

LUID LuidOf(std::uint64_t bits) {
  LUID luid;
  luid.LowPart = static_cast<std::uint32_t>(bits);
  luid.HighPart = static_cast<LONG>(static_cast<std::uint32_t>(bits >> 32));
  return luid;
}

// GetEnv gives an empty string as well as a set value, so both are tested before the first
// character is read. Only that character counts: "0", "0x1" and "01" all answer true.
bool StartsWithZero(const char* name) {
  const std::string value = GetEnv(name);
  return !value.empty() && value[0] == '0';
}

}  // namespace

Context::~Context() { Close(); }

// The common way out of a failed Open: it stores the sentence, then closes whatever was already
// made, so callers can return its result directly.
bool Context::Fail(std::string& error, std::string sentence) {
  error = std::move(sentence);
  Close();
  return false;
}

// The options point at the by-value parameter. That holds because Open reads the LUID only while
// it runs and keeps no pointer to it.
bool Context::OpenForLuid(std::uint64_t luid, std::string& error) {
  ContextOptions options;
  options.adapterLuid = &luid;
  options.featureLevel = kFeatureLevel12_0;
  options.queueName = L"hv present queue";
  return Open(options, error);
}

// Builds the environment in a fixed order: entry points, debug layer and DRED, factory, adapter,
// device, queue with fence and wait event. Debug layer and DRED settings only affect devices
// created afterwards, so both blocks must stay ahead of createDevice and of the trial creations in
// ChooseAdapter.
bool Context::Open(const ContextOptions& options, std::string& error) {
  // Closing comes before runtime_ is replaced, because Close hands the old wait event back through
  // the runtime that made it.
  Close();
  runtime_ = &CurrentRuntime();
  if (!runtime_->Load(entry_, error)) {
    entry_ = {};
    Close();
    return false;
  }
  loaded_ = true;
  // Only these two entry points are required. getDebugInterface may be null, in which case the
  // debug and DRED blocks are skipped.
  if (!entry_.createDxgiFactory2 || !entry_.createDevice) {
    return Fail(error, "d3d12.dll or dxgi.dll lacks its entry points");
  }

  // This stays true even if the debug layer turns out to be absent, so the factory and info queue
  // steps below must each cope with a missing layer.
  const bool debugRequested = options.forceDebugLayer || EnvIsSet("HV_D3D12_DEBUG");
  if (debugRequested && entry_.getDebugInterface) {
    ComPtr<ID3D12Debug> debug;
    const HRESULT hr = entry_.getDebugInterface(__uuidof(ID3D12Debug), reinterpret_cast<void**>(debug.GetAddressOf()));
    if (FAILED(hr)) {
      LogWarn(
          "d3d12: HV_D3D12_DEBUG set but the debug layer is not installed (Windows optional feature Graphics "
          "Tools, or d3d12SDKLayers.dll next to the Agility SDK's D3D12Core.dll): {}",
          HresultText(hr));
    } else {
      debug->EnableDebugLayer();
      std::string suffix;
      if (EnvIsSet("HV_D3D12_GPU_VALIDATION")) {
        ComPtr<ID3D12Debug1> debug1;
        // GPU-based validation needs the newer ID3D12Debug1 interface. Without it the plain debug
        // layer stays on and the log line says so.
        if (SUCCEEDED(debug.As(&debug1))) {
          debug1->SetEnableGPUBasedValidation(TRUE);
          suffix = ", GPU-based validation on";
        } else {
          suffix = ", GPU-based validation unavailable";
        }
      }
      LogInfo("d3d12: debug layer on{}", suffix);
    }
  }

  // A leading "0" skips the whole block and so also beats forceDredBreadcrumbs. With the variable
  // unset and nothing forced, page fault reports are forced on while breadcrumbs stay under system
  // control.
  if (!StartsWithZero("HV_D3D12_DRED")) {
    dredBreadcrumbsForced_ = EnvIsSet("HV_D3D12_DRED") || options.forceDredBreadcrumbs;
    if (entry_.getDebugInterface) {
      ComPtr<ID3D12DeviceRemovedExtendedDataSettings> dred;
      if (FAILED(entry_.getDebugInterface(__uuidof(ID3D12DeviceRemovedExtendedDataSettings),
                                          reinterpret_cast<void**>(dred.GetAddressOf())))) {
        LogWarn("d3d12: DRED could not be enabled");
      } else {
        dred->SetAutoBreadcrumbsEnablement(dredBreadcrumbsForced_ ? D3D12_DRED_ENABLEMENT_FORCED_ON
                                                                  : D3D12_DRED_ENABLEMENT_SYSTEM_CONTROLLED);
        dred->SetPageFaultEnablement(D3D12_DRED_ENABLEMENT_FORCED_ON);
        // ReportDred relies on this flag and stays silent unless the settings were really applied.
        dredSetUp_ = true;
      }
    }
  }

  HRESULT hr = entry_.createDxgiFactory2(debugRequested ? dxgi::kCreateFactoryDebug : 0, __uuidof(dxgi::Factory4),
                                         reinterpret_cast<void**>(factory_.ReleaseAndGetAddressOf()));
  // The debug factory flag fails where the debug components are not installed, so a second try
  // without it keeps a debug request from preventing the start.
  if (FAILED(hr) && debugRequested) {
    hr = entry_.createDxgiFactory2(0, __uuidof(dxgi::Factory4),
                                   reinterpret_cast<void**>(factory_.ReleaseAndGetAddressOf()));
  }
  if (FAILED(hr) || !factory_) return Fail(error, fmt::format("CreateDXGIFactory2 failed ({})", HresultText(hr)));

  // ChooseAdapter has already gone through Fail on every false return, so the error text is set
  // and the context is closed here.
  if (!ChooseAdapter(options, error)) return false;
  dxgi::AdapterDesc1 desc{};
  if (SUCCEEDED(adapter_->GetDesc1(&desc))) {
    // Forces a terminator into the last element, so the conversion cannot run past the fixed-size
    // array.
    desc.Description[std::size(desc.Description) - 1] = 0;
    adapterLuid_ = LuidBits(desc.AdapterLuid);
    adapterName_ = WideToUtf8(desc.Description);
  }

  hr = entry_.createDevice(adapter_.Get(), static_cast<D3D_FEATURE_LEVEL>(options.featureLevel),
                           __uuidof(ID3D12Device), reinterpret_cast<void**>(device_.GetAddressOf()));
  if (FAILED(hr) || !device_) {
    if (options.featureLevel == kFeatureLevel12_0) {
      return Fail(error, fmt::format("{} has no DirectX 12 device at feature level 12_0 ({})", adapterName_,
                                     HresultText(hr)));
    }
    return Fail(error, fmt::format("{} has no DirectX 12 device at feature level {:#x} ({})", adapterName_,
                                   options.featureLevel, HresultText(hr)));
  }
  // The LUID passed is the one read from the adapter actually opened, also when the context chose
  // it itself. The pointer refers to a member that Close sets back to 0.
  if (options.onDeviceCreated) options.onDeviceCreated(device_.Get(), &adapterLuid_);

  // The device offers the info queue only with the debug layer active. Otherwise infoQueue_ stays
  // empty and DrainDebugMessages returns 0 at once.
  if (debugRequested && SUCCEEDED(device_.As(&infoQueue_))) {
    D3D12_INFO_QUEUE_FILTER filter{};
    filter.DenyList.NumIDs = static_cast<UINT>(std::size(kDeniedMessages));
    filter.DenyList.pIDList = const_cast<D3D12_MESSAGE_ID*>(kDeniedMessages);
    // A storage filter drops the denied messages before they are stored, so they reach neither the
    // log nor the warning counts.
    infoQueue_->AddStorageFilterEntries(&filter);
  }

  D3D12_COMMAND_QUEUE_DESC queueDesc{};
  queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  queueDesc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
  queueDesc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
  queueDesc.NodeMask = 0;
  hr = device_->CreateCommandQueue(&queueDesc, __uuidof(ID3D12CommandQueue),
                                   reinterpret_cast<void**>(queue_.GetAddressOf()));
  // One result code is carried through queue, fence and event, so the fence is tried only after
  // the queue succeeded and a single check covers all three.
  if (SUCCEEDED(hr)) {
    hr = device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                              reinterpret_cast<void**>(queueFence_.GetAddressOf()));
  }
  waitEvent_ = runtime_->CreateWaitEvent();
  // A missing event sets no HRESULT of its own. E_FAIL keeps the error text from showing a success
  // code.
  if (SUCCEEDED(hr) && waitEvent_ == nullptr) hr = E_FAIL;
  if (FAILED(hr) || !queue_ || !queueFence_) {
    return Fail(error, fmt::format("the DirectX 12 queue or fence could not be created ({})", HresultText(hr)));
  }
  queue_->SetName(options.queueName.c_str());

  // Tearing is optional: a missing Factory5 or a failed query just leaves it unsupported, and Open
  // still succeeds.
  tearingSupported_ = false;
  ComPtr<dxgi::Factory5> factory5;
  if (SUCCEEDED(factory_.As(&factory5))) {
    BOOL allow = FALSE;
    if (SUCCEEDED(factory5->CheckFeatureSupport(dxgi::kFeaturePresentAllowTearing, &allow, sizeof(allow)))) {
      tearingSupported_ = allow != FALSE;
    }
  }

  const char* dredSuffix = !dredSetUp_ ? "" : dredBreadcrumbsForced_ ? ", DRED on" : ", DRED page faults on";
  LogInfo("d3d12: device on {} (LUID {:08x}:{:08x}), tearing {}{}", adapterName_,
          static_cast<std::uint32_t>(adapterLuid_ >> 32), static_cast<std::uint32_t>(adapterLuid_),
          tearingSupported_ ? "supported" : "unsupported", dredSuffix);
  return true;
}

// A given LUID is binding: that adapter or failure, with no filter and no fallback. Otherwise the
// adapters are walked in order, by high-performance preference where Factory6 exists and in plain
// DXGI order where it does not.
bool Context::ChooseAdapter(const ContextOptions& options, std::string& error) {
  if (options.adapterLuid != nullptr) {
    const HRESULT hr = factory_->EnumAdapterByLuid(LuidOf(*options.adapterLuid), __uuidof(dxgi::Adapter1),
                                                   reinterpret_cast<void**>(adapter_.ReleaseAndGetAddressOf()));
    if (FAILED(hr) || !adapter_) {
      return Fail(error, fmt::format("no DXGI adapter has the Vulkan device's LUID ({})", HresultText(hr)));
    }
    return true;
  }
  ComPtr<dxgi::Factory6> factory6;
  if (FAILED(factory_.As(&factory6))) factory6.Reset();
  long long wanted = -1;
  // The index counts suitable adapters, not enumerated ones. With a software adapter at 0 and
  // suitable hardware at 1 and 2, the value 1 skips 0, counts 1 as suitable number 0 and takes 2.
  // An index past the last suitable adapter ends in Fail.
  if (EnvIsSet("HV_D3D12_ADAPTER")) wanted = DecimalPrefixValue(GetEnv("HV_D3D12_ADAPTER").c_str());
  long long suitable = 0;
  for (UINT j = 0;; ++j) {
    ComPtr<dxgi::Adapter1> candidate;
    const HRESULT hr =
        factory6 ? factory6->EnumAdapterByGpuPreference(j, dxgi::kGpuPreferenceHighPerformance,
                                                        __uuidof(dxgi::Adapter1),
                                                        reinterpret_cast<void**>(candidate.GetAddressOf()))
                 : factory_->EnumAdapters1(j, candidate.GetAddressOf());
    // Enumeration reports its end as a failure, so this is the normal exit from the loop. Problems
    // with a single candidate use continue instead, so later adapters still get their turn.
    if (FAILED(hr) || !candidate) break;
    dxgi::AdapterDesc1 desc{};
    if (FAILED(candidate->GetDesc1(&desc))) continue;
    if ((desc.Flags & dxgi::kAdapterFlagSoftware) != 0 || desc.VendorId == 0x1414) continue;
    // With a null output pointer the call only tests whether a device could be created, and makes
    // none.
    if (FAILED(entry_.createDevice(candidate.Get(), static_cast<D3D_FEATURE_LEVEL>(options.featureLevel),
                                   __uuidof(ID3D12Device), nullptr))) {
      continue;
    }
    if (wanted < 0 || suitable == wanted) {
      adapter_ = candidate;
      return true;
    }
    ++suitable;
  }
  return Fail(error,
              fmt::format("no hardware adapter has a DirectX 12 device at feature level {:#x}", options.featureLevel));
}

// The order matters: the GPU must be done with its work before the queue and device go, and the
// messages must be drained while the info queue still exists. The drain also completes the warning
// counts that the loop reports.
void Context::Close() {
  if (device_ && queue_) WaitIdle(5000);
  DrainDebugMessages();
  for (const auto& [id, count] : warningCounts_) {
    // The 5 must match kWarningLines in context_debug.cpp, which decides how many warnings of one
    // identifier were logged in full.
    if (count > 5) LogWarn("d3d12 debug: warning {} came {} times in all (the first 5 are above)", id, count);
  }
  warningCounts_.clear();
  infoQueue_.Reset();
  queueFence_.Reset();
  queue_.Reset();
  device_.Reset();
  adapter_.Reset();
  factory_.Reset();
  if (waitEvent_ != nullptr) {
    RuntimeInUse().CloseWaitEvent(waitEvent_);
    waitEvent_ = nullptr;
  }
  // The next Open makes a fence that starts at 0, so the counter has to start there too.
  fenceValue_ = 0;
  tearingSupported_ = false;
  dredSetUp_ = false;
  dredBreadcrumbsForced_ = false;
  adapterLuid_ = 0;
  adapterName_.clear();
  entry_ = {};
  loaded_ = false;
}

// Signals a fresh, higher value behind all work submitted so far and waits for it: the first call
// uses 1, the second 2. A reused value would already be reached and the wait would end too early.
bool Context::WaitIdle(std::uint32_t milliseconds) {
  if (!queue_ || !queueFence_) return true;
  ++fenceValue_;
  if (FAILED(queue_->Signal(queueFence_.Get(), fenceValue_))) return false;
  if (!WaitFence(queueFence_.Get(), fenceValue_, milliseconds)) {
    LogWarn("d3d12: the present queue did not go idle within {} ms", milliseconds);
    return false;
  }
  return true;
}

// Waits against one deadline, however often the event wakes it. Once the device is removed, its
// fences report the highest 64-bit value, so the wait then returns true without the work having
// finished; DeviceRemoved tells the two cases apart.
bool Context::WaitFence(ID3D12Fence* fence, std::uint64_t value, std::uint32_t milliseconds) {
  if (fence == nullptr || fence->GetCompletedValue() >= value) return true;
  // Without the wait event there is nothing to wait on: the answer is the
  // fence's state now (a null event would block the runtime unbounded).
  if (waitEvent_ == nullptr) return false;
  Runtime& runtime = RuntimeInUse();
  const std::uint64_t start = runtime.TickCount64();
  for (;;) {
    const std::uint64_t elapsed = runtime.TickCount64() - start;
    // With 0 milliseconds this returns on the first pass, which makes the call a plain poll. It
    // also keeps the subtraction below positive: at 30 of 100 ms, the wait gets 70.
    if (elapsed >= milliseconds) return fence->GetCompletedValue() >= value;
    // An earlier wait that timed out may still set this shared event later. Resetting first clears
    // such a leftover signal before the new registration.
    runtime.ResetWaitEvent(waitEvent_);
    if (FAILED(fence->SetEventOnCompletion(value, waitEvent_))) return false;
    const WaitResult result = runtime.WaitForEvent(waitEvent_, static_cast<std::uint32_t>(milliseconds - elapsed));
    // The fence decides, not the event: a late signal for an older value leads to another round
    // with the remaining time, while a time-out or failed wait ends in false.
    if (fence->GetCompletedValue() >= value) return true;
    if (result != WaitResult::kSignalled) return false;
  }
}

}  // namespace hv::d3d12

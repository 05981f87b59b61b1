// The DirectX 12 environment: the runtime loaded at run time (through the
// seam of runtime.h), the DXGI factory and the chosen adapter, the device
// with the one direct queue that rendering and presentation share, the debug
// layer, GPU-based validation and DRED when asked, the debug layer's stored
// messages as log lines, whether and why the device was removed, and shared
// textures and fences for work with Vulkan.
//
// Two owners open one: the DirectX 12 device (queue "hv direct queue") and
// the XeSS frame generation of the Vulkan renderer (OpenForLuid, queue
// "hv present queue"). Open opens everything or nothing: a failure leaves
// the context closed with one sentence in the error text, which the owner
// logs or shows. The runtime libraries are never unloaded.
//
// Environment switches, read at Open: HV_D3D12_DEBUG (set: debug layer),
// HV_D3D12_GPU_VALIDATION (set: GPU-based validation with the debug layer),
// HV_D3D12_DRED (unset: page faults only; beginning with "0": off; any other
// value: breadcrumbs too), HV_D3D12_ADAPTER (the index among the suitable
// adapters, as atoi reads it; negative or unset: the first).
//
// Threads: one thread at a time (the one that records and submits). The one
// wait event serves WaitIdle and WaitFence, so waits must not overlap.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <wrl/client.h>

#include "gpu/d3d12/dxgi_layer.h"
#include "gpu/d3d12/native.h"
#include "gpu/d3d12/runtime.h"

namespace hv::d3d12 {

using Microsoft::WRL::ComPtr;

inline constexpr std::uint32_t kFeatureLevel12_0 = 0xc000;

struct ContextOptions {
  // The adapter to open (low part in the low 32 bits); none: the context
  // chooses.
  const std::uint64_t* adapterLuid = nullptr;
  bool forceDebugLayer = false;       // as if HV_D3D12_DEBUG were set
  bool forceDredBreadcrumbs = false;  // as if HV_D3D12_DRED were set (its "0..." still wins)
  std::uint32_t featureLevel = kFeatureLevel12_0;
  std::wstring queueName;
  // Called with the new device and the adapter LUID before the queue exists.
  std::function<void(ID3D12Device* device, const std::uint64_t* adapterLuid)> onDeviceCreated;
};

// "{:#010x}" of a result code, as every result in the back end's texts.
std::string HresultText(HRESULT result);
// The name of seven DXGI removal codes; null for any other code.
const char* RemovedReasonName(HRESULT result);
// The Windows build as the current runtime tells it (0 on this system; see
// platform/windows_services.h).
std::uint32_t WindowsBuild();

class Context {
 public:
  Context() = default;
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool Open(const ContextOptions& options, std::string& error);
  // Open on the adapter with this LUID at 12_0, queue "hv present queue".
  bool OpenForLuid(std::uint64_t luid, std::string& error);
  // Waits for the queue (5000 ms), drains and reports the debug messages and
  // releases everything; safe on a closed context.
  void Close();

  // True once the queue has finished all work submitted so far; true at once
  // without a queue. Logs "the present queue did not go idle" on a time-out.
  bool WaitIdle(std::uint32_t milliseconds);
  // True once the fence has reached the value; true at once without a fence.
  bool WaitFence(ID3D12Fence* fence, std::uint64_t value, std::uint32_t milliseconds);

  // Logs the debug layer's stored messages and clears them; the number of
  // error and corruption messages among them (0 without the debug layer).
  // Pipelines are made on several threads, and each creation drains: one
  // drain runs at a time.
  std::uint32_t DrainDebugMessages();
  // True when the device reports a removal reason; `reason` then holds
  // "the DirectX 12 device was removed (0x..., NAME)".
  bool DeviceRemoved(std::string* reason = nullptr);
  // Logs DRED's breadcrumbs and page fault, when DRED was set up.
  void ReportDred();
  // One line on the presenting environment, once per new window.
  void LogPresentingEnvironment(void* window);
  // `shaderModel` as the D3D_SHADER_MODEL number (0x66 for 6.6).
  bool SupportsShaderModel(std::uint32_t shaderModel);

  // A render-target texture in a shared default heap with a shared handle;
  // on failure both outputs are empty (after an error line).
  bool CreateSharedTexture(DXGI_FORMAT format, UINT width, UINT height, const wchar_t* name,
                           ID3D12Resource** resource, HANDLE* handle);
  // A shared fence (initial value 0) with a shared handle; on failure both
  // outputs are empty (after an error line).
  bool CreateSharedFence(ID3D12Fence** fence, HANDLE* handle);
  // Releases the holder's factory and makes a new one (flags 0).
  bool RecreateFactory(ComPtr<dxgi::Factory4>& holder);

  bool IsOpen() const { return device_ != nullptr; }
  std::uint64_t AdapterLuid() const { return adapterLuid_; }
  dxgi::Factory4* Factory() const { return factory_.Get(); }
  dxgi::Adapter1* Adapter() const { return adapter_.Get(); }
  ID3D12Device* Device() const { return device_.Get(); }
  ID3D12CommandQueue* Queue() const { return queue_.Get(); }
  bool TearingSupported() const { return tearingSupported_; }
  const std::string& AdapterName() const { return adapterName_; }
  // Error and corruption messages drained since the context was made.
  std::uint32_t DebugErrorTotal() const { return errorTotal_; }
  // The runtime's entry points while open (empty when closed).
  const EntryPoints& Entry() const { return entry_; }
  // The runtime the context was opened on (the current one while closed).
  Runtime& RuntimeInUse() const { return runtime_ != nullptr ? *runtime_ : CurrentRuntime(); }

 private:
  bool ChooseAdapter(const ContextOptions& options, std::string& error);
  bool Fail(std::string& error, std::string sentence);

  Runtime* runtime_ = nullptr;
  bool loaded_ = false;
  EntryPoints entry_;
  std::uint64_t adapterLuid_ = 0;
  ComPtr<dxgi::Factory4> factory_;
  ComPtr<dxgi::Adapter1> adapter_;
  void* lastWindow_ = nullptr;
  ComPtr<ID3D12Device> device_;
  ComPtr<ID3D12CommandQueue> queue_;
  ComPtr<ID3D12Fence> queueFence_;
  ComPtr<ID3D12InfoQueue> infoQueue_;
  std::uint64_t fenceValue_ = 0;
  std::mutex drainMutex_;
  std::uint32_t errorTotal_ = 0;
  std::map<std::int32_t, std::int32_t> warningCounts_;
  HANDLE waitEvent_ = nullptr;
  bool tearingSupported_ = false;
  bool dredSetUp_ = false;
  bool dredBreadcrumbsForced_ = false;
  std::string adapterName_;
};

}  // namespace hv::d3d12

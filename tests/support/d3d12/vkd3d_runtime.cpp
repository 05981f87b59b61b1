// vkd3d as a runtime of the tests: its entry points behind the bridge, its
// events, and the one-adapter DXGI stand-in with its windowless swapchain.
#include "support/d3d12/vkd3d_runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <wrl/client.h>

#include "gpu/d3d12/dxgi_layer.h"
#include "support/d3d12/vkd3d_bridge.h"

namespace hv::test::d3d12 {
namespace {

using Microsoft::WRL::ComPtr;

// IUnknown of the stand-in's objects.
template <class I>
class StandIn : public I {
 public:
  // `own` lists the interfaces answered besides IUnknown. The new object already holds one
  // reference, which belongs to whoever made it.
  explicit StandIn(std::initializer_list<GUID> own) : own_(own) {}
  virtual ~StandIn() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    bool answers = SameIid(iid, __uuidof(IUnknown));
    for (const GUID& g : own_) answers = answers || SameIid(iid, g);
    if (!answers) return E_NOINTERFACE;
    // The reference handed out is the caller's own. Code that made the object just to query it
    // still has to release the first one.
    AddRef();
    *out = static_cast<I*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because the member is gone after `delete this`. The atomic
    // decrement lets just one of several releasing threads see zero.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
  std::vector<GUID> own_;
};

class StandInAdapter final : public StandIn<hv::dxgi::Adapter1> {
 public:
  explicit StandInAdapter(const Vkd3dAdapterFacts& facts)
      : StandIn({__uuidof(hv::dxgi::Adapter1)}), facts_(facts) {}
  // Not found at index 0 already tells a caller's enumeration loop that the adapter has no
  // outputs.
  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT, hv::dxgi::Output** output) override {
    *output = nullptr;
    return hv::dxgi::kErrorNotFound;
  }
  HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID, std::int64_t*) override {
    return hv::dxgi::kErrorUnsupported;
  }
  HRESULT STDMETHODCALLTYPE GetDesc1(hv::dxgi::AdapterDesc1* desc) override {
    *desc = {};
    // One element is held back for the terminating zero, which the cleared structure already
    // contains: an array of 128 would take at most 127 characters.
    const std::size_t n = std::min(facts_.name.size(), std::size(desc->Description) - 1);
    // The cast keeps bytes above 0x7F positive where char is signed: 0xE9 stays 0xE9 instead of
    // being sign-extended into a different wide character.
    for (std::size_t i = 0; i < n; ++i) desc->Description[i] = static_cast<unsigned char>(facts_.name[i]);
    desc->VendorId = facts_.vendorId;
    desc->DeviceId = facts_.deviceId;
    desc->DedicatedVideoMemory = facts_.localMemory;
    desc->AdapterLuid.LowPart = static_cast<DWORD>(facts_.luid);
    desc->AdapterLuid.HighPart = static_cast<LONG>(static_cast<std::uint32_t>(facts_.luid >> 32));
    desc->Flags = 0;
    return S_OK;
  }

 private:
  // A copy, so an adapter stays usable after the factory or runtime that made it is gone.
  Vkd3dAdapterFacts facts_;
};

// A flip-model swapchain without a window: its back buffers are committed
// textures of the queue's device, in the common (present) state, so what a
// presenter copied into one can be read back. Present moves the back-buffer
// index on and shows nothing.
class StandInSwapchain final : public StandIn<hv::dxgi::SwapChain4> {
 public:
  StandInSwapchain(ID3D12Device* device, const hv::dxgi::SwapChainDesc1& desc)
      : StandIn({__uuidof(hv::dxgi::SwapChain1), __uuidof(hv::dxgi::SwapChain3), __uuidof(hv::dxgi::SwapChain4)}),
        device_(device),
        desc_(desc) {}

  // Makes all back buffers or none: after a failure the list is empty, Present leaves the index
  // alone and GetBuffer refuses each index. It has to run before the swapchain is handed out,
  // since the constructor makes no buffers.
  HRESULT MakeBuffers() {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC texture{};
    texture.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    texture.Width = desc_.Width;
    texture.Height = desc_.Height;
    texture.DepthOrArraySize = 1;
    texture.MipLevels = 1;
    texture.Format = desc_.Format;
    texture.SampleDesc = {1, 0};
    texture.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    // Lets a presenter draw into a back buffer as a render target as well as copy to it.
    texture.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    buffers_.clear();
    buffers_.resize(desc_.BufferCount);
    for (ComPtr<ID3D12Resource>& buffer : buffers_) {
      const HRESULT hr =
          device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &texture, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                           __uuidof(ID3D12Resource), reinterpret_cast<void**>(buffer.GetAddressOf()));
      if (FAILED(hr)) {
        buffers_.clear();
        return hr;
      }
    }
    // New buffers start again at index 0, wherever the old set had got to.
    current_ = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Present(UINT, UINT) override {
    // Three buffers give the indices 0, 1, 2, 0. The test for an empty list keeps the modulo from
    // dividing by zero.
    if (!buffers_.empty()) current_ = (current_ + 1) % static_cast<UINT>(buffers_.size());
    // Runs on across ResizeBuffers, which resets the buffer index but not this count.
    ++presentCount_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrameStatistics(hv::dxgi::FrameStatistics* statistics) override {
    if (statistics == nullptr) return E_POINTER;
    *statistics = {};
    statistics->PresentCount = presentCount_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID iid, void** surface) override {
    if (surface == nullptr) return E_POINTER;
    *surface = nullptr;
    if (buffer >= buffers_.size()) return hv::dxgi::kErrorInvalidCall;
    // The caller gets a reference of its own and must release it before ResizeBuffers, which
    // counts it.
    return buffers_[buffer]->QueryInterface(iid, surface);
  }
  // DXGI's rule: no back buffer may be referenced outside the swapchain.
  HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                          UINT flags) override {
    for (ComPtr<ID3D12Resource>& buffer : buffers_) {
      // COM has no call that reads a reference count, so a reference is added and dropped and the
      // value Release returns is used. The swapchain's own pointer accounts for 1; a caller still
      // holding the buffer makes it 2. Nothing has been changed by this point, so a refused resize
      // leaves the swapchain as it was.
      buffer->AddRef();
      if (buffer->Release() > 1) return hv::dxgi::kErrorInvalidCall;
    }
    // Zero keeps the present count, as DXGI_FORMAT_UNKNOWN keeps the present format: a call with
    // count 0 on a three-buffer swapchain makes three new buffers.
    if (count != 0) desc_.BufferCount = count;
    desc_.Width = width;
    desc_.Height = height;
    if (format != DXGI_FORMAT_UNKNOWN) desc_.Format = format;
    desc_.Flags = flags;
    // This releases the old textures before making new ones, so their contents are lost and
    // callers must fetch the buffers again with GetBuffer.
    return MakeBuffers();
  }
  UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() override { return current_; }
  // Standard range only.
  HRESULT STDMETHODCALLTYPE CheckColorSpaceSupport(UINT colourSpace, UINT* support) override {
    if (support == nullptr) return E_POINTER;
    *support = colourSpace == 0 ? 1u : 0u;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetColorSpace1(UINT colourSpace) override {
    // Accepts exactly the colour space that CheckColorSpaceSupport reports, so the two answers
    // agree. Nothing is stored, as there is no display to switch.
    return colourSpace == 0 ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE SetHDRMetaData(UINT, UINT, void*) override { return E_INVALIDARG; }

 private:
  // An owning reference, because ResizeBuffers makes textures on this device long after the
  // swapchain was created.
  ComPtr<ID3D12Device> device_;
  hv::dxgi::SwapChainDesc1 desc_;
  std::vector<ComPtr<ID3D12Resource>> buffers_;
  UINT current_ = 0;
  UINT presentCount_ = 0;
};

class StandInFactory final : public StandIn<hv::dxgi::Factory6> {
 public:
  explicit StandInFactory(const Vkd3dAdapterFacts& facts)
      : StandIn({__uuidof(hv::dxgi::Factory2), __uuidof(hv::dxgi::Factory4), __uuidof(hv::dxgi::Factory5),
                 __uuidof(hv::dxgi::Factory6)}),
        facts_(facts) {}
  // Index 0 is the one adapter and index 1 ends the enumeration. Each call makes a new object,
  // whose first reference goes straight to the caller.
  HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, hv::dxgi::Adapter1** adapter) override {
    *adapter = nullptr;
    if (index > 0) return hv::dxgi::kErrorNotFound;
    *adapter = new StandInAdapter(facts_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID luid, REFIID iid, void** adapter) override {
    *adapter = nullptr;
    // Packs the LUID as the runtime's constructor does, so the AdapterLuid a caller read from
    // GetDesc1 comes back to the same 64 bits and finds this adapter.
    const std::uint64_t bits =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(luid.HighPart)) << 32) | luid.LowPart;
    if (bits != facts_.luid) return hv::dxgi::kErrorNotFound;
    return Hand(iid, adapter);
  }
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(UINT feature, void* data, UINT size) override {
    // The tearing query with a BOOL-sized buffer is the one question answered, and the answer is
    // FALSE. Anything else is refused before `data` is written.
    if (feature != hv::dxgi::kFeaturePresentAllowTearing || size != sizeof(BOOL)) return E_INVALIDARG;
    *static_cast<BOOL*>(data) = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumAdapterByGpuPreference(UINT index, UINT, REFIID iid, void** adapter) override {
    *adapter = nullptr;
    // The preference is ignored: with one adapter, each order of preference gives the same list.
    if (index > 0) return hv::dxgi::kErrorNotFound;
    return Hand(iid, adapter);
  }
  HRESULT STDMETHODCALLTYPE MakeWindowAssociation(void*, UINT) override { return S_OK; }
  // `device` is the queue the swapchain presents on; its device makes the
  // back buffers. No window is needed.
  HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* device, void*, const hv::dxgi::SwapChainDesc1* desc,
                                                   const void*, hv::dxgi::Output*,
                                                   hv::dxgi::SwapChain1** swapchain) override {
    if (swapchain == nullptr) return E_POINTER;
    *swapchain = nullptr;
    if (device == nullptr || desc == nullptr || desc->BufferCount == 0) return hv::dxgi::kErrorInvalidCall;
    ComPtr<ID3D12CommandQueue> queue;
    ComPtr<ID3D12Device> owner;
    // The queue is tested first and the || stops there on failure, so GetDevice is not called on a
    // null queue. Passing a device instead of a queue ends here as an invalid call.
    if (FAILED(device->QueryInterface(__uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(queue.GetAddressOf()))) ||
        FAILED(queue->GetDevice(__uuidof(ID3D12Device), reinterpret_cast<void**>(owner.GetAddressOf())))) {
      return hv::dxgi::kErrorInvalidCall;
    }
    auto* made = new StandInSwapchain(owner.Get(), *desc);
    // Buffer creation can fail and a constructor cannot return an HRESULT, so it is a second step.
    // On failure the release drops the sole reference, which deletes the object, and `*swapchain`
    // stays null.
    const HRESULT hr = made->MakeBuffers();
    if (FAILED(hr)) {
      made->Release();
      return hr;
    }
    *swapchain = made;
    return S_OK;
  }

 private:
  // Makes an adapter and hands it out as `iid`. On success the count goes 1, 2, 1 and the caller
  // is the sole owner. If the interface is refused it goes from 1 to 0, which deletes the adapter,
  // and `*adapter` stays null.
  HRESULT Hand(REFIID iid, void** adapter) {
    auto* made = new StandInAdapter(facts_);
    const HRESULT hr = made->QueryInterface(iid, adapter);
    made->Release();
    return hr;
  }
  Vkd3dAdapterFacts facts_;
};

// The validation messages of every device the runtime made.
vkd3d::ValidationSink* gSink = nullptr;

}  // namespace

// Probes the driver with a throwaway device and keeps what it learned in adapter_. A failure does
// not throw: available_ stays false and Load later reports the reason. The environment variable
// has to be set before the probe, because the Vulkan loader reads it when an instance is created.
Vkd3dRuntime::Vkd3dRuntime(bool validation) : validation_(validation) {
  if (validation) {
    // The loader enables the layer in every instance vkd3d makes; errors
    // reach the messenger that CreateDeviceOnOwnInstance puts on the instance.
    ::setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    // Made once and then shared by later runtimes in the process, so the errors of all their
    // devices collect in one record.
    if (gSink == nullptr) gSink = vkd3d::NewValidationSink();
  }
  // One device tells what the stand-in adapter is.
  void* device = nullptr;
  // Stands for the Vulkan instance made for this device alone; it has to be released separately
  // from the device.
  void* keeper = nullptr;
  const GUID iid = __uuidof(ID3D12Device);
  const HRESULT hr = vkd3d::CreateDeviceOnOwnInstance(0xb000, &iid, &device, validation ? gSink : nullptr, &keeper);
  if (FAILED(hr) || device == nullptr) {
    unavailable_ = "vkd3d made no device at feature level 11_0 on the tests' Vulkan driver";
    return;
  }
  vkd3d::VulkanDeviceFacts facts;
  // If the description fails, the name stays empty and the numbers 0, but the runtime still counts
  // as available: the facts are not needed to make devices.
  if (vkd3d::DescribeVulkanDevice(device, facts)) {
    adapter_.name = facts.name;
    adapter_.vendorId = facts.vendorId;
    adapter_.deviceId = facts.deviceId;
    adapter_.localMemory = facts.localMemory;
  }
  LUID luid{};
  vkd3d::Device_GetAdapterLuid(device, &luid);
  // HighPart 2 and LowPart 1 become 0x200000001, which GetDesc1 splits into the same two halves
  // again.
  adapter_.luid = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(luid.HighPart)) << 32) | luid.LowPart;
  // The device goes first, as it lives on the instance that the next call releases.
  vkd3d::Unknown_Release(device);
  vkd3d::ReleaseOwnInstance(keeper);
  available_ = true;
}

Vkd3dRuntime::~Vkd3dRuntime() = default;

std::string Vkd3dRuntime::ValidationMessages() const {
  return gSink != nullptr ? vkd3d::ValidationErrors(gSink) : std::string();
}

bool Vkd3dRuntime::ValidationWorksOn(ID3D12Device* device) const {
  // The bridge works on vkd3d's own object, so the wrapper that createDevice put around it is
  // taken off first.
  return gSink != nullptr && vkd3d::ValidationReachesSink(Inner(device), gSink);
}

bool Vkd3dRuntime::Load(hv::d3d12::EntryPoints& out, std::string& error) {
  // Cleared before the availability check, so a failed Load leaves no entry points from an earlier
  // one.
  out = {};
  if (!available_) {
    error = unavailable_;
    return false;
  }
  // This function and createDevice capture the runtime itself, so it must outlive the entry points
  // it handed out. References are passed on as in StandInFactory::Hand.
  out.createDxgiFactory2 = [this](UINT, REFIID iid, void** factory) -> HRESULT {
    if (factory == nullptr) return E_POINTER;
    auto* made = new StandInFactory(adapter_);
    const HRESULT hr = made->QueryInterface(iid, factory);
    made->Release();
    return hr;
  };
  out.createDevice = [this](IUnknown*, D3D_FEATURE_LEVEL level, REFIID iid, void** device) -> HRESULT {
    // vkd3d takes the first Vulkan device whatever the adapter: the stand-in
    // has only that one.
    if (device == nullptr) return vkd3d::CreateDevice(static_cast<unsigned>(level), &iid, nullptr);
    *device = nullptr;
    // The inner device is asked for as plain ID3D12Device whatever the caller wants; the wrapper's
    // QueryInterface then decides whether it can answer `iid`.
    const GUID base = __uuidof(ID3D12Device);
    void* inner = nullptr;
    void* keeper = nullptr;
    const HRESULT hr =
        vkd3d::CreateDeviceOnOwnInstance(static_cast<unsigned>(level), &base, &inner, validation_ ? gSink : nullptr, &keeper);
    // A success code without a device becomes E_FAIL, so success here means that there is an
    // object to wrap.
    if (FAILED(hr) || inner == nullptr) return FAILED(hr) ? hr : E_FAIL;
    // The wrapper receives the instance's keeper along with the device, and nothing in this
    // function releases either of them afterwards.
    auto* wrapped = new VkdDevice(inner, keeper);
    const HRESULT q = wrapped->QueryInterface(iid, device);
    wrapped->Release();
    return q;
  };
  // A failure passes through and a success is turned into E_NOINTERFACE, so callers have to manage
  // without the debug interface.
  out.getDebugInterface = [](REFIID iid, void** debug) -> HRESULT {
    const HRESULT hr = vkd3d::GetDebugInterface(&iid, debug);
    if (SUCCEEDED(hr) && debug != nullptr && *debug != nullptr) {
      // The bridge has no debug-layer objects to hand this out as.
      vkd3d::Unknown_Release(*debug);
      *debug = nullptr;
      return E_NOINTERFACE;
    }
    return hr;
  };
  out.serializeVersionedRootSignature = Vkd3dSerializeRootSignature;
  return true;
}

HRESULT Vkd3dSerializeRootSignature(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc, ID3DBlob** blob,
                                    ID3DBlob** errorBlob) {
  void* innerBlob = nullptr;
  void* innerError = nullptr;
  // The error text is requested just when the caller has a place for it; otherwise there would be
  // a blob that nobody releases.
  const HRESULT hr = vkd3d::SerializeVersionedRootSignature(desc, &innerBlob, errorBlob != nullptr ? &innerError : nullptr);
  // Both outputs are set whatever `hr` says, since a failed serialization can still bring an error
  // text. A blob that was not made is given as null.
  if (blob != nullptr) *blob = innerBlob != nullptr ? new VkdBlob(innerBlob) : nullptr;
  if (errorBlob != nullptr) *errorBlob = innerError != nullptr ? new VkdBlob(innerError) : nullptr;
  return hr;
}

HRESULT Vkd3dDeserializeRootSignature(const void* data, SIZE_T size,
                                      ID3D12VersionedRootSignatureDeserializer** deserializer) {
  if (deserializer == nullptr) return E_POINTER;
  *deserializer = nullptr;
  void* inner = nullptr;
  const GUID iid = __uuidof(ID3D12VersionedRootSignatureDeserializer);
  const HRESULT hr = vkd3d::CreateVersionedRootSignatureDeserializer(data, size, &iid, &inner);
  // S_OK without an object counts as a failure, so a caller that sees success can use
  // `*deserializer` unchecked.
  if (FAILED(hr) || inner == nullptr) return FAILED(hr) ? hr : E_FAIL;
  *deserializer = new VkdDeserializer(inner);
  return S_OK;
}

// The handle is vkd3d's own event and no operating-system handle: wait on it, reset it and close
// it through this runtime.
HANDLE Vkd3dRuntime::CreateWaitEvent() { return vkd3d::CreateEvent(); }

void Vkd3dRuntime::ResetWaitEvent(HANDLE event) {
  // vkd3d's events reset when a wait takes them: a wait of no time takes a
  // signal left over.
  if (event != nullptr) vkd3d::WaitEvent(event, 0);
}

hv::d3d12::WaitResult Vkd3dRuntime::WaitForEvent(HANDLE event, std::uint32_t milliseconds) {
  if (event == nullptr) return hv::d3d12::WaitResult::kFailed;
  // A wait that returns kSignalled has also used the signal up, so a second wait needs a new one.
  // A result other than 0 or 1 counts as failed.
  switch (vkd3d::WaitEvent(event, milliseconds)) {
    case 0: return hv::d3d12::WaitResult::kSignalled;
    case 1: return hv::d3d12::WaitResult::kTimedOut;
    default: return hv::d3d12::WaitResult::kFailed;
  }
}

void Vkd3dRuntime::CloseWaitEvent(HANDLE event) {
  if (event != nullptr) vkd3d::DestroyEvent(event);
}

std::uint64_t Vkd3dRuntime::TickCount64() {
  // Counted from the steady clock's own starting point, so just differences between two calls mean
  // anything. Fractions are cut off: 1.9 ms gives 1. testClockNs has no effect here.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::uint64_t Vkd3dRuntime::SteadyNanoseconds() {
  // Zero means that no test clock is set, so a test that wants a fixed time has to start from at
  // least 1.
  return testClockNs != 0 ? testClockNs : hv::d3d12::Runtime::SteadyNanoseconds();
}

void Vkd3dRuntime::Sleep(std::uint32_t milliseconds) {
  // Really waits, even under a test clock, and does not move testClockNs on; a test has to do that
  // itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::wstring Vkd3dRuntime::LoadedModulePath(std::wstring_view) { return {}; }

}  // namespace hv::test::d3d12

// The DXGI objects of the recording fake runtime.
#include <cstring>

#include <fmt/format.h>
#include <wrl/client.h>

#include "support/d3d12/fake_objects.h"

namespace hv::test::d3d12 {

using Microsoft::WRL::ComPtr;

// Registers only the Output IID with the base class; the Output6 IID is decided per script in
// Answers.
FakeOutput::FakeOutput(FakeRuntime& runtime, const FakeOutputScript& script)
    : FakeUnknown(runtime, {__uuidof(hv::dxgi::Output)}), script_(script) {}

HRESULT FakeOutput::GetDesc(hv::dxgi::OutputDesc* desc) {
  const HRESULT hr = runtime_.Result("IDXGIOutput::GetDesc");
  if (FAILED(hr)) return hr;
  *desc = {};
  desc->AttachedToDesktop = TRUE;
  desc->Monitor = script_.monitor;
  desc->DesktopCoordinates = script_.desktop;
  return S_OK;
}

// Output6 is answered only when this output's script allows it, so one adapter can expose outputs
// with and without it. The other IIDs go to the base class.
bool FakeOutput::Answers(const GUID& iid) const {
  if (SameGuid(iid, __uuidof(hv::dxgi::Output6))) return script_.output6;
  return FakeUnknown::Answers(iid);
}

HRESULT FakeOutput::GetDesc1(hv::dxgi::OutputDesc1* desc) {
  const HRESULT hr = runtime_.Result("IDXGIOutput6::GetDesc1");
  if (FAILED(hr)) return hr;
  // A second way to fail: the runtime's result covers the call by name, while desc1 belongs to
  // this one output, so a single display can fail while its neighbours succeed.
  if (FAILED(script_.desc1)) return script_.desc1;
  desc->ColorSpace = script_.colourSpace;
  desc->MaxLuminance = script_.maxLuminance;
  return S_OK;
}

// Keeps the position in runtime_.adapters rather than the script itself. Each method looks the
// script up again, so script edits made after creation are seen, and at() throws if the list has
// become too short.
FakeAdapter::FakeAdapter(FakeRuntime& runtime, std::size_t index)
    : FakeUnknown(runtime, {__uuidof(hv::dxgi::Adapter1)}), index_(index) {}

HRESULT FakeAdapter::EnumOutputs(UINT index, hv::dxgi::Output** output) {
  *output = nullptr;
  const HRESULT hr = runtime_.Result("IDXGIAdapter1::EnumOutputs", {}, fmt::format("{}", index));
  if (FAILED(hr)) return hr;
  const FakeAdapterScript& script = runtime_.adapters.at(index_);
  // Running past the end is how a caller's enumeration loop stops: with two outputs, indices 0 and
  // 1 succeed and 2 gives kErrorNotFound. The output pointer is already null by then.
  if (index >= script.outputs.size()) return hv::dxgi::kErrorNotFound;
  *output = new FakeOutput(runtime_, script.outputs[index]);
  return S_OK;
}

HRESULT FakeAdapter::CheckInterfaceSupport(REFGUID iid, std::int64_t* umdVersion) {
  const HRESULT hr = runtime_.Result("IDXGIAdapter1::CheckInterfaceSupport");
  if (FAILED(hr)) return hr;
  const FakeAdapterScript& script = runtime_.adapters.at(index_);
  // Support is reported for the Device IID alone, and only if the script holds a driver version.
  // The version pointer is optional, so a caller may ask just for the yes or no.
  if (!SameGuid(iid, __uuidof(hv::dxgi::Device)) || !script.umdVersion) return hv::dxgi::kErrorUnsupported;
  if (umdVersion != nullptr) *umdVersion = *script.umdVersion;
  return S_OK;
}

HRESULT FakeAdapter::GetDesc1(hv::dxgi::AdapterDesc1* desc) {
  const HRESULT hr = runtime_.Result("IDXGIAdapter1::GetDesc1", {}, fmt::format("{}", index_));
  if (FAILED(hr)) return hr;
  const FakeAdapterScript& script = runtime_.adapters.at(index_);
  *desc = {};
  // Copies at most one element less than the array holds. As the struct was zeroed above, the last
  // element stays zero and a long name is cut but still terminated; with a 128-element array, a
  // 200-character name keeps 127.
  const std::size_t n = std::min(script.name.size(), std::size(desc->Description) - 1);
  std::copy_n(script.name.begin(), n, desc->Description);
  desc->VendorId = script.vendorId;
  desc->DeviceId = script.deviceId;
  desc->DedicatedVideoMemory = script.dedicatedVideoMemory;
  // Splits the 64-bit script value into the two LUID halves: 0x0000000100000002 becomes LowPart 2
  // and HighPart 1. EnumAdapterByLuid joins them the same way round, so the two must change
  // together.
  desc->AdapterLuid.LowPart = static_cast<DWORD>(script.luid);
  desc->AdapterLuid.HighPart = static_cast<LONG>(static_cast<std::uint32_t>(script.luid >> 32));
  desc->Flags = script.flags;
  return S_OK;
}

// Passes no IIDs to the base because Answers below decides every case itself and never falls back
// to it.
FakeFactory::FakeFactory(FakeRuntime& runtime, UINT flags) : FakeUnknown(runtime, {}), flags_(flags) {}

bool FakeFactory::Answers(const GUID& iid) const {
  if (SameGuid(iid, __uuidof(IUnknown)) || SameGuid(iid, __uuidof(hv::dxgi::Factory2)) ||
      SameGuid(iid, __uuidof(hv::dxgi::Factory4))) {
    return true;
  }
  // Factory5 and Factory6 depend on runtime switches, which lets a test present an older factory
  // and exercise the caller's fallback path.
  if (SameGuid(iid, __uuidof(hv::dxgi::Factory5))) return runtime_.factory5;
  if (SameGuid(iid, __uuidof(hv::dxgi::Factory6))) return runtime_.factory6;
  return false;
}

HRESULT FakeFactory::EnumAdapters1(UINT index, hv::dxgi::Adapter1** adapter) {
  *adapter = nullptr;
  const HRESULT hr = runtime_.Result("IDXGIFactory1::EnumAdapters1", {}, fmt::format("{}", index));
  if (FAILED(hr)) return hr;
  if (index >= runtime_.adapters.size()) return hv::dxgi::kErrorNotFound;
  *adapter = new FakeAdapter(runtime_, index);
  return S_OK;
}

HRESULT FakeFactory::EnumAdapterByLuid(LUID luid, REFIID iid, void** adapter) {
  *adapter = nullptr;
  // Rebuilds the script's 64-bit form, so HighPart 1 and LowPart 2 give 0000000100000002 in the
  // log text and in the comparison below.
  const std::uint64_t bits =
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(luid.HighPart)) << 32) | luid.LowPart;
  const HRESULT hr = runtime_.Result("IDXGIFactory4::EnumAdapterByLuid", {}, fmt::format("{:016x}", bits));
  if (FAILED(hr)) return hr;
  for (std::size_t i = 0; i < runtime_.adapters.size(); ++i) {
    // If two scripts share a LUID, the first one in the list wins.
    if (runtime_.adapters[i].luid != bits) continue;
    auto* made = new FakeAdapter(runtime_, i);
    const HRESULT q = made->QueryInterface(iid, adapter);
    // QueryInterface took its own reference for the caller, so the creation reference is dropped
    // here. If the query failed, this release is what frees the adapter.
    made->Release();
    return q;
  }
  return hv::dxgi::kErrorNotFound;
}

HRESULT FakeFactory::CheckFeatureSupport(UINT feature, void* data, UINT size) {
  const HRESULT hr = runtime_.Result("IDXGIFactory5::CheckFeatureSupport", {}, fmt::format("{}", feature));
  if (FAILED(hr)) return hr;
  // Only the tearing query is known, and the size must match BOOL exactly because the answer is
  // written through a BOOL pointer.
  if (feature != hv::dxgi::kFeaturePresentAllowTearing || size != sizeof(BOOL)) return E_INVALIDARG;
  *static_cast<BOOL*>(data) = runtime_.tearing ? TRUE : FALSE;
  return S_OK;
}

HRESULT FakeFactory::EnumAdapterByGpuPreference(UINT index, UINT preference, REFIID iid, void** adapter) {
  *adapter = nullptr;
  const HRESULT hr = runtime_.Result("IDXGIFactory6::EnumAdapterByGpuPreference", {},
                                     fmt::format("{} preference {}", index, preference));
  if (FAILED(hr)) return hr;
  if (index >= runtime_.adapters.size()) return hv::dxgi::kErrorNotFound;
  auto* made = new FakeAdapter(runtime_, index);
  const HRESULT q = made->QueryInterface(iid, adapter);
  made->Release();
  return q;
}

HRESULT FakeFactory::MakeWindowAssociation(void*, UINT flags) {
  return runtime_.Result("IDXGIFactory::MakeWindowAssociation", {}, fmt::format("flags {}", flags));
}

HRESULT FakeFactory::CreateSwapChainForHwnd(IUnknown* device, void* window, const hv::dxgi::SwapChainDesc1* desc,
                                            const void* fullscreenDesc, hv::dxgi::Output* restrictToOutput,
                                            hv::dxgi::SwapChain1** swapchain) {
  *swapchain = nullptr;
  // The description and window are stored before the result is checked, so rejected attempts
  // appear in these lists too. They count attempts, not living swap chains.
  runtime_.swapchains.descs.push_back(*desc);
  runtime_.swapchains.windows.push_back(window);
  const HRESULT hr = runtime_.Result(
      "IDXGIFactory2::CreateSwapChainForHwnd", {},
      fmt::format("fullscreen {} output {}", fullscreenDesc != nullptr, restrictToOutput != nullptr));
  if (FAILED(hr)) return hr;
  ComPtr<ID3D12CommandQueue> queue;
  ComPtr<ID3D12Device> owner;
  // In D3D12 the device argument is the command queue, so the real device is reached through it.
  // The tests run left to right: queue is used only after its query succeeded. Passing a device
  // instead of a queue ends in kErrorInvalidCall.
  if (device == nullptr ||
      FAILED(device->QueryInterface(__uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(queue.GetAddressOf()))) ||
      FAILED(queue->GetDevice(__uuidof(ID3D12Device), reinterpret_cast<void**>(owner.GetAddressOf())))) {
    return hv::dxgi::kErrorInvalidCall;
  }
  *swapchain = new FakeSwapchain(runtime_, owner.Get(), *desc);
  return S_OK;
}

FakeSwapchain::FakeSwapchain(FakeRuntime& runtime, ID3D12Device* device, const hv::dxgi::SwapChainDesc1& desc)
    : FakeUnknown(runtime, {__uuidof(hv::dxgi::SwapChain1)}), device_(device), desc_(desc) {
  // The caller's ComPtr lets go of the device when creation returns, so the swap chain takes its
  // own reference, given back in the destructor.
  device_->AddRef();
  runtime_.swapchains.live = this;
  MakeBuffers();
}

// Buffers go before the device they were made with.
FakeSwapchain::~FakeSwapchain() {
  runtime_.Record("IDXGISwapChain::Release");
  ReleaseBuffers();
  device_->Release();
  // A newer swap chain may have taken over live. If A and then B are created, destroying A must
  // leave live pointing at B.
  if (runtime_.swapchains.live == this) runtime_.swapchains.live = nullptr;
}

bool FakeSwapchain::Answers(const GUID& iid) const {
  if (SameGuid(iid, __uuidof(hv::dxgi::SwapChain3))) return runtime_.swapchain.swapchain3;
  if (SameGuid(iid, __uuidof(hv::dxgi::SwapChain4))) return runtime_.swapchain.swapchain4;
  return FakeUnknown::Answers(iid);
}

// Appends to buffers_, so the list must be empty on entry; the constructor and ResizeBuffers both
// ensure that.
void FakeSwapchain::MakeBuffers() {
  D3D12_RESOURCE_DESC texture{};
  texture.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  texture.Width = desc_.Width;
  texture.Height = desc_.Height;
  texture.DepthOrArraySize = 1;
  texture.MipLevels = 1;
  texture.Format = desc_.Format;
  texture.SampleDesc = {1, 0};
  texture.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  for (UINT i = 0; i < desc_.BufferCount; ++i) {
    buffers_.push_back(new FakeResource(runtime_, device_, texture, heap, D3D12_HEAP_FLAG_NONE,
                                        D3D12_RESOURCE_STATE_COMMON));
    // A running total that is never lowered here: two buffers followed by a resize to three gives
    // five.
    ++runtime_.swapchains.backBuffersMade;
  }
  // New buffers start again at index 0, while presentCount_ carries on across a resize.
  current_ = 0;
}

// Gives up the swap chain's one reference to each buffer, then empties the list so no stale
// pointer can be used or released twice.
void FakeSwapchain::ReleaseBuffers() {
  for (ID3D12Resource* buffer : buffers_) buffer->Release();
  buffers_.clear();
}

HRESULT FakeSwapchain::Present(UINT syncInterval, UINT flags) {
  runtime_.Record("IDXGISwapChain::Present", fmt::format("interval {} flags {:#x}", syncInterval, flags));
  HRESULT hr = S_OK;
  // Scripted results are used up one per call, in order; once the queue is empty, presents
  // succeed.
  if (!runtime_.swapchain.presentResults.empty()) {
    hr = runtime_.swapchain.presentResults.front();
    runtime_.swapchain.presentResults.pop_front();
  }
  // A failed present moves neither the index nor the count. On success the index wraps: with three
  // buffers, 2 goes to 0. Success codes other than S_OK also advance it.
  if (SUCCEEDED(hr) && !buffers_.empty()) current_ = (current_ + 1) % static_cast<UINT>(buffers_.size());
  if (SUCCEEDED(hr)) ++presentCount_;
  return hr;
}

HRESULT FakeSwapchain::GetFrameStatistics(hv::dxgi::FrameStatistics* statistics) {
  const HRESULT hr = runtime_.Result("IDXGISwapChain::GetFrameStatistics");
  if (FAILED(hr)) return hr;
  *statistics = {};
  statistics->PresentCount = presentCount_;
  return S_OK;
}

HRESULT FakeSwapchain::GetBuffer(UINT buffer, REFIID iid, void** surface) {
  *surface = nullptr;
  const HRESULT hr = runtime_.Result("IDXGISwapChain::GetBuffer", {}, fmt::format("{}", buffer));
  if (FAILED(hr)) return hr;
  if (buffer >= buffers_.size()) return hv::dxgi::kErrorInvalidCall;
  // The caller receives its own reference, which must be released before ResizeBuffers can
  // succeed.
  return buffers_[buffer]->QueryInterface(iid, surface);
}

HRESULT FakeSwapchain::ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) {
  const HRESULT hr = runtime_.Result("IDXGISwapChain::ResizeBuffers", {},
                                     fmt::format("{} {}x{} format {} flags {:#x}", count, width, height,
                                                 static_cast<int>(format), flags));
  if (FAILED(hr)) return hr;
  for (ID3D12Resource* buffer : buffers_) {
    // The swap chain holds one reference itself, so a count above one means someone else still
    // uses the buffer. Checking all buffers before releasing any leaves the old buffers and
    // description intact on refusal.
    if (FakeOf<FakeResource>(buffer)->References() > 1) return hv::dxgi::kErrorInvalidCall;
  }
  ReleaseBuffers();
  // A count of zero keeps the present buffer count, and an unknown format keeps the present
  // format. Width, height and flags are always replaced.
  if (count != 0) desc_.BufferCount = count;
  desc_.Width = width;
  desc_.Height = height;
  if (format != DXGI_FORMAT_UNKNOWN) desc_.Format = format;
  desc_.Flags = flags;
  MakeBuffers();
  return S_OK;
}

UINT FakeSwapchain::GetCurrentBackBufferIndex() {
  // A scripted index overrides the tracked one, and Present does not change it.
  return runtime_.swapchain.backBufferIndex ? *runtime_.swapchain.backBufferIndex : current_;
}

HRESULT FakeSwapchain::CheckColorSpaceSupport(UINT colourSpace, UINT* support) {
  *support = 0;
  const HRESULT hr = runtime_.Result("IDXGISwapChain3::CheckColorSpaceSupport", {}, fmt::format("{}", colourSpace));
  if (FAILED(hr)) return hr;
  const auto found = runtime_.swapchain.colourSupport.find(colourSpace);
  // A colour space missing from the script is not an error: the call succeeds with support 0.
  if (found != runtime_.swapchain.colourSupport.end()) *support = found->second;
  return S_OK;
}

HRESULT FakeSwapchain::SetColorSpace1(UINT colourSpace) {
  const HRESULT hr = runtime_.Result("IDXGISwapChain3::SetColorSpace1", {}, fmt::format("{}", colourSpace));
  // The last accepted colour space is kept; a failed call leaves the earlier one in place.
  if (SUCCEEDED(hr)) colourSpace_ = colourSpace;
  return hr;
}

HRESULT FakeSwapchain::SetHDRMetaData(UINT type, UINT size, void* metadata) {
  const HRESULT hr = runtime_.Result("IDXGISwapChain4::SetHDRMetaData", {}, fmt::format("type {} size {}", type, size));
  if (FAILED(hr)) return hr;
  hv::dxgi::HdrMetadataHdr10 copy{};
  // Copies no more than the struct holds, so an oversized claim cannot overrun it, and a short one
  // leaves the rest zero. Null metadata is still recorded, as an all-zero entry.
  if (metadata != nullptr) std::memcpy(&copy, metadata, std::min<std::size_t>(size, sizeof(copy)));
  runtime_.swapchains.hdrMetadata.push_back(copy);
  // Stores the size as the caller gave it, not the clamped one, at the same position as its
  // metadata entry.
  runtime_.swapchains.hdrMetadataSizes.push_back(size);
  return S_OK;
}

}  // namespace hv::test::d3d12

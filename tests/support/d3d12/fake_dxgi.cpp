// The DXGI objects of the recording fake runtime.
#include <cstring>

#include <fmt/format.h>

#include "support/d3d12/fake_objects.h"

namespace hv::test::d3d12 {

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

bool FakeOutput::Answers(const GUID& iid) const {
  if (SameGuid(iid, __uuidof(hv::dxgi::Output6))) return script_.output6;
  return FakeUnknown::Answers(iid);
}

HRESULT FakeOutput::GetDesc1(hv::dxgi::OutputDesc1* desc) {
  const HRESULT hr = runtime_.Result("IDXGIOutput6::GetDesc1");
  if (FAILED(hr)) return hr;
  if (FAILED(script_.desc1)) return script_.desc1;
  desc->ColorSpace = script_.colourSpace;
  desc->MaxLuminance = script_.maxLuminance;
  return S_OK;
}

FakeAdapter::FakeAdapter(FakeRuntime& runtime, std::size_t index)
    : FakeUnknown(runtime, {__uuidof(hv::dxgi::Adapter1)}), index_(index) {}

HRESULT FakeAdapter::EnumOutputs(UINT index, hv::dxgi::Output** output) {
  *output = nullptr;
  const HRESULT hr = runtime_.Result("IDXGIAdapter1::EnumOutputs", {}, fmt::format("{}", index));
  if (FAILED(hr)) return hr;
  const FakeAdapterScript& script = runtime_.adapters.at(index_);
  if (index >= script.outputs.size()) return hv::dxgi::kErrorNotFound;
  *output = new FakeOutput(runtime_, script.outputs[index]);
  return S_OK;
}

HRESULT FakeAdapter::CheckInterfaceSupport(REFGUID iid, std::int64_t* umdVersion) {
  const HRESULT hr = runtime_.Result("IDXGIAdapter1::CheckInterfaceSupport");
  if (FAILED(hr)) return hr;
  const FakeAdapterScript& script = runtime_.adapters.at(index_);
  if (!SameGuid(iid, __uuidof(hv::dxgi::Device)) || !script.umdVersion) return hv::dxgi::kErrorUnsupported;
  if (umdVersion != nullptr) *umdVersion = *script.umdVersion;
  return S_OK;
}

HRESULT FakeAdapter::GetDesc1(hv::dxgi::AdapterDesc1* desc) {
  const HRESULT hr = runtime_.Result("IDXGIAdapter1::GetDesc1", {}, fmt::format("{}", index_));
  if (FAILED(hr)) return hr;
  const FakeAdapterScript& script = runtime_.adapters.at(index_);
  *desc = {};
  const std::size_t n = std::min(script.name.size(), std::size(desc->Description) - 1);
  std::copy_n(script.name.begin(), n, desc->Description);
  desc->VendorId = script.vendorId;
  desc->DeviceId = script.deviceId;
  desc->DedicatedVideoMemory = script.dedicatedVideoMemory;
  desc->AdapterLuid.LowPart = static_cast<DWORD>(script.luid);
  desc->AdapterLuid.HighPart = static_cast<LONG>(static_cast<std::uint32_t>(script.luid >> 32));
  desc->Flags = script.flags;
  return S_OK;
}

FakeFactory::FakeFactory(FakeRuntime& runtime, UINT flags) : FakeUnknown(runtime, {}), flags_(flags) {}

bool FakeFactory::Answers(const GUID& iid) const {
  if (SameGuid(iid, __uuidof(IUnknown)) || SameGuid(iid, __uuidof(hv::dxgi::Factory4))) return true;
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
  const std::uint64_t bits =
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(luid.HighPart)) << 32) | luid.LowPart;
  const HRESULT hr = runtime_.Result("IDXGIFactory4::EnumAdapterByLuid", {}, fmt::format("{:016x}", bits));
  if (FAILED(hr)) return hr;
  for (std::size_t i = 0; i < runtime_.adapters.size(); ++i) {
    if (runtime_.adapters[i].luid != bits) continue;
    auto* made = new FakeAdapter(runtime_, i);
    const HRESULT q = made->QueryInterface(iid, adapter);
    made->Release();
    return q;
  }
  return hv::dxgi::kErrorNotFound;
}

HRESULT FakeFactory::CheckFeatureSupport(UINT feature, void* data, UINT size) {
  const HRESULT hr = runtime_.Result("IDXGIFactory5::CheckFeatureSupport", {}, fmt::format("{}", feature));
  if (FAILED(hr)) return hr;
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

}  // namespace hv::test::d3d12

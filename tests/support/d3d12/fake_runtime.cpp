// The recording fake Direct3D 12 runtime: script, call log, entry points,
// events and clock.
#include "support/d3d12/fake_runtime.h"

#include <fmt/format.h>

#include "support/d3d12/fake_objects.h"

namespace hv::test::d3d12 {

// The live count behind LiveObjects() moves by one here and back in the destructor, which still
// calls the runtime through the stored reference.
FakeLife::FakeLife(FakeRuntime& runtime) : runtime_(runtime) { runtime_.Born(); }
FakeLife::~FakeLife() { runtime_.Died(); }

// Keeps one character per wchar_t, so the length never changes: a code unit of 0x80 or more
// becomes one '?', and a character stored as a surrogate pair gives two.
std::string NarrowName(const std::wstring& name) {
  std::string out;
  for (wchar_t c : name) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

FakeRuntime::FakeRuntime() = default;
FakeRuntime::~FakeRuntime() = default;

// Replaces an earlier script of the same name together with its remaining counts. With skip 1 and
// times 2, the first call answers S_OK, the second and third answer the result, and later ones
// answer S_OK again.
void FakeRuntime::FailCall(const std::string& name, HRESULT result, int skip, int times) {
  scripts_[name] = Script{result, skip, times};
}

int FakeRuntime::Count(std::string_view name) const {
  int n = 0;
  for (const FakeCall& c : calls) n += c.name == name ? 1 : 0;
  return n;
}

std::vector<std::string> FakeRuntime::ArgsOf(std::string_view name) const {
  std::vector<std::string> out;
  for (const FakeCall& c : calls) {
    if (c.name == name) out.push_back(c.args);
  }
  return out;
}

void FakeRuntime::Record(std::string name, std::string args) { calls.push_back({std::move(name), std::move(args)}); }

void RecordRelease(FakeRuntime& runtime, const std::wstring& name) { runtime.Record("released", NarrowName(name)); }

// The call is recorded before its script is looked up, so failed calls appear in the log too. An
// answer is nullopt only when the key has no script; a script that is still skipping, or used up,
// answers S_OK.
HRESULT FakeRuntime::Result(std::string_view name, std::string_view detail, std::string args) {
  Record(std::string(name), std::move(args));
  auto answer = [&](const std::string& key) -> std::optional<HRESULT> {
    auto it = scripts_.find(key);
    if (it == scripts_.end()) return std::nullopt;
    Script& s = it->second;
    if (s.skip > 0) {
      --s.skip;
      return S_OK;
    }
    if (s.times == 0) return S_OK;
    // A negative count is never lowered, which is how -1 keeps failing for good.
    if (s.times > 0) --s.times;
    return s.result;
  };
  // A script for "name:detail" ends the search whatever it answers, so the plain name's script
  // neither applies to that call nor has its skip and times counts moved.
  if (!detail.empty()) {
    if (auto r = answer(fmt::format("{}:{}", name, detail))) return *r;
  }
  if (auto r = answer(std::string(name))) return *r;
  return S_OK;
}

// Spends the count as it answers: 2 gives true twice and then false, while a negative count stays
// as it is. Nothing is recorded here.
bool FakeRuntime::FailsAllocation(std::string_view name) {
  const auto it = failAllocations.find(name);
  if (it == failAllocations.end() || it->second == 0) return false;
  if (it->second > 0) --it->second;
  return true;
}

HRESULT FakeRuntime::Unimplemented(const char* name) {
  Record(name, "unimplemented");
  return E_NOTIMPL;
}

// Entry points marked as lacking keep their default value from the reset of `out`, and Load still
// succeeds. The others capture this runtime, so they must not be called after it is gone.
bool FakeRuntime::Load(hv::d3d12::EntryPoints& out, std::string& error) {
  Record("LoadLibraryW");
  out = {};
  if (loadFails) {
    error = "d3d12.dll or dxgi.dll could not be loaded";
    return false;
  }
  if (!lacksCreateFactory) {
    out.createDxgiFactory2 = [this](UINT flags, REFIID iid, void** factory) -> HRESULT {
      if (factory == nullptr) return E_POINTER;
      *factory = nullptr;
      const HRESULT hr = Result("CreateDXGIFactory2", {}, fmt::format("flags {}", flags));
      if (FAILED(hr)) return hr;
      // The new object starts with one reference and QueryInterface adds the caller's. Releasing
      // the first leaves the caller as sole owner, or destroys the object when the interface was
      // refused.
      auto* made = new FakeFactory(*this, flags);
      const HRESULT q = made->QueryInterface(iid, factory);
      made->Release();
      return q;
    };
  }
  if (!lacksCreateDevice) {
    out.createDevice = [this](IUnknown* adapter, D3D_FEATURE_LEVEL level, REFIID iid, void** device) -> HRESULT {
      // The casts are unchecked, so a non-null adapter has to be one of this fake's, passed as the
      // IUnknown of its Adapter1. Null selects adapter 0.
      auto* fake = static_cast<FakeAdapter*>(static_cast<hv::dxgi::Adapter1*>(adapter));
      const std::size_t index = fake != nullptr ? fake->Index() : 0;
      const std::string args = fmt::format("adapter {} level {:#x}{}", index, static_cast<unsigned>(level),
                                           device == nullptr ? " probe" : "");
      // A script for the call name wins over the adapter's own fields, which are read only once
      // the index is known to be in range.
      HRESULT hr = Result("D3D12CreateDevice", {}, args);
      if (FAILED(hr)) return hr;
      if (index >= adapters.size()) return E_INVALIDARG;
      const FakeAdapterScript& script = adapters[index];
      if (FAILED(script.createDevice)) return script.createDevice;
      if (static_cast<std::uint32_t>(level) > script.maxFeatureLevel) return E_INVALIDARG;
      // A null output pointer only asks whether a device could be made. S_FALSE passes SUCCEEDED,
      // and no device is created.
      if (device == nullptr) return S_FALSE;
      *device = nullptr;
      auto* made = new FakeDevice(*this, index, level);
      hr = made->QueryInterface(iid, device);
      made->Release();
      return hr;
    };
  }
  if (!lacksDebugInterface) {
    out.getDebugInterface = [this](REFIID iid, void** debug) -> HRESULT {
      if (debug == nullptr) return E_POINTER;
      *debug = nullptr;
      // Both interfaces are recorded under the same text; QueryInterface on the made object then
      // decides whether the one asked for is answered.
      if (SameGuid(iid, __uuidof(ID3D12Debug)) || SameGuid(iid, __uuidof(ID3D12Debug1))) {
        const HRESULT hr = Result("D3D12GetDebugInterface", {}, "ID3D12Debug");
        if (FAILED(hr)) return hr;
        if (!debugLayer) return static_cast<HRESULT>(0x887A002D);  // DXGI_ERROR_SDK_COMPONENT_MISSING
        auto* made = new FakeDebug(*this);
        const HRESULT q = made->QueryInterface(iid, debug);
        made->Release();
        return q;
      }
      if (SameGuid(iid, __uuidof(ID3D12DeviceRemovedExtendedDataSettings))) {
        const HRESULT hr = Result("D3D12GetDebugInterface", {}, "DRED settings");
        if (FAILED(hr)) return hr;
        if (!dredSettings) return E_NOINTERFACE;
        *debug = static_cast<ID3D12DeviceRemovedExtendedDataSettings*>(new FakeDredSettings(*this));
        return S_OK;
      }
      Record("D3D12GetDebugInterface", "other");
      return E_NOINTERFACE;
    };
  }
  if (!lacksSerializer) {
    out.serializeVersionedRootSignature = [this](const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc, ID3DBlob** blob,
                                                 ID3DBlob** errorBlob) -> HRESULT {
      if (blob != nullptr) *blob = nullptr;
      if (errorBlob != nullptr) *errorBlob = nullptr;
      // The description is a union selected by Version, so the 1.1 member is read only for version
      // 1.1. Other versions, and a null description, are recorded with 0 parameters.
      const UINT parameters = desc != nullptr && desc->Version == D3D_ROOT_SIGNATURE_VERSION_1_1
                                  ? desc->Desc_1_1.NumParameters
                                  : 0;
      const HRESULT hr = Result("D3D12SerializeVersionedRootSignature", {},
                                fmt::format("version {:#x}, {} parameters", desc != nullptr ? desc->Version : 0,
                                            parameters));
      if (FAILED(hr)) {
        if (errorBlob != nullptr && !serializerErrorBlob.empty()) *errorBlob = new FakeBlob(*this, serializerErrorBlob);
        return hr;
      }
      if (blob == nullptr) return E_POINTER;
      if (serializer) return serializer(desc, blob, errorBlob);
      *blob = new FakeBlob(*this, fmt::format("root signature of {} parameters", parameters));
      return S_OK;
    };
  }
  return true;
}

// An open event counts among the live objects, so one that is never closed shows up in
// LiveObjects(). A scripted failure returns null and counts nothing.
HANDLE FakeRuntime::CreateWaitEvent() {
  if (FAILED(Result("CreateEventW"))) return nullptr;
  Born();
  Event* event = new Event;
  events_.insert(event);
  return event;
}

void FakeRuntime::ResetWaitEvent(HANDLE event) {
  Record("ResetEvent");
  if (event != nullptr && EventAlive(event)) EventOf(event)->signalled = false;
}

// Tries three outcomes in order: an event already signalled, the next scripted wake, then a
// timeout. A satisfied wait resets the event and costs 1 ms of fake time; a timeout of 500 ms
// moves the clock from 1000 to 1500.
hv::d3d12::WaitResult FakeRuntime::WaitForEvent(HANDLE handle, std::uint32_t milliseconds) {
  Record("WaitForSingleObject", fmt::format("{} ms", milliseconds));
  if (handle == nullptr || !EventAlive(handle)) return hv::d3d12::WaitResult::kFailed;
  Event* event = EventOf(handle);
  if (event->signalled) {
    event->signalled = false;
    ++nowMs;
    return hv::d3d12::WaitResult::kSignalled;
  }
  // A wake is taken only for an event armed with a fence. The wait succeeds even if the scripted
  // value is below the one waited for, so callers have to read the fence's completed value again.
  if (!fenceWakes.empty() && event->fence != nullptr) {
    const std::uint64_t value = fenceWakes.front();
    fenceWakes.pop_front();
    static_cast<FakeFence*>(event->fence)->Complete(value);
    // Cleared after Complete, so that a signal raised by the completion itself cannot satisfy the
    // next wait as well.
    event->signalled = false;
    ++nowMs;
    return hv::d3d12::WaitResult::kSignalled;
  }
  nowMs += milliseconds;
  return hv::d3d12::WaitResult::kTimedOut;
}

void FakeRuntime::CloseWaitEvent(HANDLE event) {
  Record("CloseHandle");
  if (event == nullptr || !EventAlive(event)) return;
  // Leaves the set before it is deleted: EventAlive compares only the pointer, so a handle still
  // held by a fence can be checked without reading freed memory.
  events_.erase(EventOf(event));
  delete EventOf(event);
  Died();
}

void FakeRuntime::Sleep(std::uint32_t milliseconds) {
  Record("Sleep", fmt::format("{} ms", milliseconds));
  sleptMs += milliseconds;
  nowMs += milliseconds;
  if (onSleep) onSleep();
}

bool FakeRuntime::WindowRect(void*, RECT& out) {
  Record("GetWindowRect");
  out = windowRect.value_or(RECT{});
  return windowRect.has_value();
}

// upper_bound finds the first buffer starting beyond the address, so the one before it is the only
// candidate. In a buffer of 0x100 bytes at 0x1000, address 0x10f0 has offset 0xf0: 0x10 bytes fit
// and 0x11 give null. Comparing the size with the remaining bytes avoids an overflowing sum.
std::uint8_t* FakeRuntime::BufferBytes(std::uint64_t address, std::size_t size) const {
  auto* at = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
  auto it = buffers_.upper_bound(at);
  if (it == buffers_.begin()) return nullptr;
  --it;
  const auto offset = static_cast<std::size_t>(at - it->first);
  return offset <= it->second && size <= it->second - offset ? at : nullptr;
}

std::wstring FakeRuntime::LoadedModulePath(std::wstring_view fileName) {
  auto it = loadedModules.find(std::wstring(fileName));
  return it == loadedModules.end() ? std::wstring() : it->second;
}

}  // namespace hv::test::d3d12

// The runtime seam of the DirectX 12 back end: what hv::d3d12::Context::Open
// loads (d3d12.dll and dxgi.dll with their four entry points), the wait
// events that fences signal, the millisecond clock and sleep of the waits,
// the nanosecond clock of the frame statistics, the module lookup that
// tells which Direct3D 12 core was loaded, and the Windows build.
//
// The program's seam on this system has no Direct3D 12: Load fails with
// "DirectX 12 exists only on Windows", so every Open fails with that
// sentence. Tests put a runtime of their own in place (the recording fake or
// vkd3d over the tests' Vulkan driver, tests/support/d3d12).
//
// Threads: UseRuntime is for test set-up, before any context opens; the
// runtime itself is used from the thread that owns a context.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gpu/d3d12/native.h"

namespace hv::d3d12 {

// The entry points of d3d12.dll and dxgi.dll; an empty one is missing.
struct EntryPoints {
  std::function<HRESULT(UINT flags, REFIID iid, void** factory)> createDxgiFactory2;
  // D3D12CreateDevice; `device` may be null to ask only whether it could be made.
  std::function<HRESULT(IUnknown* adapter, D3D_FEATURE_LEVEL level, REFIID iid, void** device)> createDevice;
  std::function<HRESULT(REFIID iid, void** debug)> getDebugInterface;
  std::function<HRESULT(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc, ID3DBlob** blob, ID3DBlob** errorBlob)>
      serializeVersionedRootSignature;
};

enum class WaitResult { kSignalled, kTimedOut, kFailed };

class Runtime {
 public:
  virtual ~Runtime();

  // Loads both libraries (they stay loaded for the process's life) and
  // fills `out`; false with one sentence in `error` when they cannot be
  // loaded. Entry points the libraries lack stay empty.
  virtual bool Load(EntryPoints& out, std::string& error) = 0;

  // An auto-reset event, created non-signalled, that fences can signal
  // (SetEventOnCompletion); null when it cannot be made.
  virtual HANDLE CreateWaitEvent() = 0;
  virtual void ResetWaitEvent(HANDLE event) = 0;
  // Waits up to `milliseconds` for the event.
  virtual WaitResult WaitForEvent(HANDLE event, std::uint32_t milliseconds) = 0;
  virtual void CloseWaitEvent(HANDLE event) = 0;

  // Milliseconds of a monotonic clock (GetTickCount64).
  virtual std::uint64_t TickCount64() = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  // Nanoseconds of a monotonic clock (the frame statistics' window); the
  // process's steady clock unless a test runtime keeps time of its own.
  virtual std::uint64_t SteadyNanoseconds();

  // The window's rectangle in desktop coordinates (GetWindowRect); false
  // when it cannot be read (always on a system without windows of its own).
  virtual bool WindowRect(void* window, RECT& out) {
    (void)window;
    out = {};
    return false;
  }

  // The full path of the loaded module with this file name
  // (GetModuleFileNameW), empty when no such module is loaded.
  virtual std::wstring LoadedModulePath(std::wstring_view fileName) = 0;

  // The Windows build number (hv::WindowsBuild: 0 on this system); test
  // runtimes may answer another.
  virtual std::uint32_t WindowsBuild();

  // Tests: whether the device also tells this runtime of its own
  // operations (set writes, buffer creation, deferred releases, idle waits)
  // through BackendCall; the program's seam says no, so the device formats
  // nothing.
  virtual bool RecordsBackendCalls() { return false; }
  // One such operation ("DeviceImpl::UpdateSets") with a text of its
  // arguments.
  virtual void BackendCall(std::string name, std::string args) {
    (void)name;
    (void)args;
  }
  // Tests: a buffer allocation of this name (the device's name of it,
  // "unnamed" for none) that fails as a driver out of video memory would;
  // the program's seam fails none.
  virtual bool FailsAllocation(std::string_view name) {
    (void)name;
    return false;
  }
};

// The runtime that contexts open from now on.
Runtime& CurrentRuntime();
// Tests: makes `runtime` current (not owned; it must outlive every context
// opened on it); null puts the program's seam back.
void UseRuntime(Runtime* runtime);

// The program's seam on this system (see the file comment).
Runtime& SystemRuntime();

}  // namespace hv::d3d12

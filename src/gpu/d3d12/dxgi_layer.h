// The DXGI layer of the DirectX 12 back end: the factory, adapter and output
// calls the back end makes, and their result codes, as COM interfaces of our
// own. A Windows runtime seam puts the system's DXGI objects behind them;
// the tests' runtimes implement them directly. Each interface answers
// QueryInterface for its own identifier (the one the system interface of the
// same name has) and those of the interfaces it extends, so "query
// IDXGIFactory6" reads as it does against the system.
//
// Only calls that the back end makes are here; records hold only the fields
// it reads.
#pragma once

#include <cstdint>

#include "gpu/d3d12/native.h"

namespace hv::dxgi {

// CreateDXGIFactory2 flag.
inline constexpr UINT kCreateFactoryDebug = 0x1;
// DXGI_ADAPTER_FLAG_SOFTWARE.
inline constexpr UINT kAdapterFlagSoftware = 0x2;
// DXGI_FEATURE_PRESENT_ALLOW_TEARING.
inline constexpr UINT kFeaturePresentAllowTearing = 0;
// DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE.
inline constexpr UINT kGpuPreferenceHighPerformance = 2;

// Result codes.
inline constexpr HRESULT kErrorInvalidCall = static_cast<HRESULT>(0x887A0001);
inline constexpr HRESULT kErrorNotFound = static_cast<HRESULT>(0x887A0002);
inline constexpr HRESULT kErrorUnsupported = static_cast<HRESULT>(0x887A0004);
inline constexpr HRESULT kErrorDeviceRemoved = static_cast<HRESULT>(0x887A0005);
inline constexpr HRESULT kErrorDeviceHung = static_cast<HRESULT>(0x887A0006);
inline constexpr HRESULT kErrorDeviceReset = static_cast<HRESULT>(0x887A0007);
inline constexpr HRESULT kErrorDriverInternalError = static_cast<HRESULT>(0x887A0020);
inline constexpr HRESULT kErrorAccessLost = static_cast<HRESULT>(0x887A0026);
inline constexpr HRESULT kErrorAccessDenied = static_cast<HRESULT>(0x887A002B);

// DXGI_ADAPTER_DESC1.
struct AdapterDesc1 {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
  UINT Flags;
};

// DXGI_OUTPUT_DESC: the part the back end reads.
struct OutputDesc {
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  void* Monitor;  // HMONITOR
};

// IDXGIOutput.
struct Output : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDesc(OutputDesc* desc) = 0;
};

// DXGI_OUTPUT_DESC1: the part the back end reads.
struct OutputDesc1 {
  UINT ColorSpace;     // DXGI_COLOR_SPACE_TYPE
  float MaxLuminance;  // nits
};

// IDXGIOutput6: the output's colour space and luminance.
struct Output6 : Output {
  virtual HRESULT STDMETHODCALLTYPE GetDesc1(OutputDesc1* desc) = 0;
};

// IDXGIAdapter1.
struct Adapter1 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, Output** output) = 0;
  // S_OK when the adapter has a user-mode driver for the interface; its
  // version then goes to `umdVersion` (LARGE_INTEGER as 64 bits).
  virtual HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID iid, std::int64_t* umdVersion) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc1(AdapterDesc1* desc) = 0;
};

// IDXGIFactory4.
struct Factory4 : IUnknown {
  // DXGI_ERROR_NOT_FOUND past the last adapter.
  virtual HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, Adapter1** adapter) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID luid, REFIID iid, void** adapter) = 0;
};

// IDXGIFactory5.
struct Factory5 : Factory4 {
  virtual HRESULT STDMETHODCALLTYPE CheckFeatureSupport(UINT feature, void* data, UINT size) = 0;
};

// IDXGIFactory6.
struct Factory6 : Factory5 {
  virtual HRESULT STDMETHODCALLTYPE EnumAdapterByGpuPreference(UINT index, UINT preference, REFIID iid,
                                                               void** adapter) = 0;
};

// IDXGIDevice: only its identifier, which CheckInterfaceSupport is asked for.
struct Device : IUnknown {};

}  // namespace hv::dxgi

__CRT_UUID_DECL(hv::dxgi::Output, 0xae02eedb, 0xc735, 0x4690, 0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02, 0x13, 0xaa)
__CRT_UUID_DECL(hv::dxgi::Output6, 0x068346e8, 0xaaec, 0x4b84, 0xad, 0xd7, 0x13, 0x7f, 0x51, 0x3f, 0x77, 0xa1)
__CRT_UUID_DECL(hv::dxgi::Adapter1, 0x29038f61, 0x3839, 0x4626, 0x91, 0xfd, 0x08, 0x68, 0x79, 0x01, 0x1a, 0x05)
__CRT_UUID_DECL(hv::dxgi::Factory4, 0x1bc6ea02, 0xef36, 0x464f, 0xbf, 0x0c, 0x21, 0xca, 0x39, 0xe5, 0x16, 0x8a)
__CRT_UUID_DECL(hv::dxgi::Factory5, 0x7632e1f5, 0xee65, 0x4dca, 0x87, 0xfd, 0x84, 0xcd, 0x75, 0xf8, 0x83, 0x8d)
__CRT_UUID_DECL(hv::dxgi::Factory6, 0xc1b6694f, 0xff09, 0x44a9, 0xb0, 0x3c, 0x77, 0x90, 0x0a, 0x0a, 0x1d, 0x17)
__CRT_UUID_DECL(hv::dxgi::Device, 0x54ec77fa, 0x1377, 0x44e6, 0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c)

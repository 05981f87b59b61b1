// The DXGI layer of the DirectX 12 back end: the factory, adapter, output
// and swapchain calls the back end makes, and their result codes, as COM
// interfaces of our own. A Windows runtime seam puts the system's DXGI
// objects behind them; the tests' runtimes implement them directly. Each
// interface answers QueryInterface for its own identifier (the one the
// system interface of the same name has) and those of the interfaces it
// extends, so "query IDXGIFactory6" reads as it does against the system.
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
// DXGI_USAGE_RENDER_TARGET_OUTPUT.
inline constexpr UINT kUsageRenderTargetOutput = 0x20;
// DXGI_SCALING_STRETCH.
inline constexpr UINT kScalingStretch = 0;
// DXGI_SWAP_EFFECT_FLIP_DISCARD.
inline constexpr UINT kSwapEffectFlipDiscard = 4;
// DXGI_ALPHA_MODE_UNSPECIFIED.
inline constexpr UINT kAlphaModeUnspecified = 0;
// DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING.
inline constexpr UINT kSwapChainFlagAllowTearing = 0x800;
// MakeWindowAssociation flags: DXGI_MWA_NO_WINDOW_CHANGES, DXGI_MWA_NO_ALT_ENTER.
inline constexpr UINT kMwaNoWindowChanges = 0x1;
inline constexpr UINT kMwaNoAltEnter = 0x2;
// Present flag DXGI_PRESENT_ALLOW_TEARING.
inline constexpr UINT kPresentAllowTearing = 0x200;
// DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT.
inline constexpr UINT kColourSpaceSupportPresent = 0x1;
// DXGI_HDR_METADATA_TYPE_HDR10.
inline constexpr UINT kHdrMetadataTypeHdr10 = 1;

// Result codes. DXGI_STATUS_OCCLUDED is a success code: the window is hidden.
inline constexpr HRESULT kStatusOccluded = static_cast<HRESULT>(0x087A0001);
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

// DXGI_SWAP_CHAIN_DESC1.
struct SwapChainDesc1 {
  UINT Width;
  UINT Height;
  DXGI_FORMAT Format;
  BOOL Stereo;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT BufferUsage;
  UINT BufferCount;
  UINT Scaling;     // DXGI_SCALING
  UINT SwapEffect;  // DXGI_SWAP_EFFECT
  UINT AlphaMode;   // DXGI_ALPHA_MODE
  UINT Flags;       // DXGI_SWAP_CHAIN_FLAG
};

// DXGI_SWAP_CHAIN_FULLSCREEN_DESC.
struct SwapChainFullscreenDesc {
  UINT RefreshRateNumerator;    // DXGI_RATIONAL
  UINT RefreshRateDenominator;
  UINT ScanlineOrdering;  // DXGI_MODE_SCANLINE_ORDER
  UINT Scaling;           // DXGI_MODE_SCALING
  BOOL Windowed;
};

// DXGI_HDR_METADATA_HDR10: chromaticities in units of 0.00002, mastering
// luminance in nits (max) and 0.0001 nits (min), light levels in nits.
struct HdrMetadataHdr10 {
  std::uint16_t RedPrimary[2];
  std::uint16_t GreenPrimary[2];
  std::uint16_t BluePrimary[2];
  std::uint16_t WhitePoint[2];
  UINT MaxMasteringLuminance;
  UINT MinMasteringLuminance;
  std::uint16_t MaxContentLightLevel;
  std::uint16_t MaxFrameAverageLightLevel;
};
static_assert(sizeof(HdrMetadataHdr10) == 28);

// DXGI_FRAME_STATISTICS.
struct FrameStatistics {
  UINT PresentCount;
  UINT PresentRefreshCount;
  UINT SyncRefreshCount;
  std::int64_t SyncQPCTime;  // LARGE_INTEGER
  std::int64_t SyncGPUTime;
};

// IDXGISwapChain1: the calls of a flip-model swapchain.
struct SwapChain1 : IUnknown {
  // A success code other than S_OK (DXGI_STATUS_OCCLUDED) is no failure.
  virtual HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID iid, void** surface) = 0;
  // Every reference to the old buffers must be gone first.
  virtual HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                                  UINT flags) = 0;
  // The presentation counts (IDXGISwapChain::GetFrameStatistics); fails
  // until the swapchain has presented on an output.
  virtual HRESULT STDMETHODCALLTYPE GetFrameStatistics(FrameStatistics* statistics) = 0;
};

// IDXGISwapChain3.
struct SwapChain3 : SwapChain1 {
  virtual UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() = 0;
  // `support` receives DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG bits.
  virtual HRESULT STDMETHODCALLTYPE CheckColorSpaceSupport(UINT colourSpace, UINT* support) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColorSpace1(UINT colourSpace) = 0;
};

// IDXGISwapChain4.
struct SwapChain4 : SwapChain3 {
  virtual HRESULT STDMETHODCALLTYPE SetHDRMetaData(UINT type, UINT size, void* metadata) = 0;
};

// IDXGIFactory2, with MakeWindowAssociation of IDXGIFactory.
struct Factory2 : IUnknown {
  // `window` is an HWND; `flags` are DXGI_MWA bits.
  virtual HRESULT STDMETHODCALLTYPE MakeWindowAssociation(void* window, UINT flags) = 0;
  // `device` is the command queue the swapchain presents on; the full-screen
  // description and the output restriction may be null.
  virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* device, void* window, const SwapChainDesc1* desc,
                                                           const void* fullscreenDesc, Output* restrictToOutput,
                                                           SwapChain1** swapchain) = 0;
};

// IDXGIFactory4.
struct Factory4 : Factory2 {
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
__CRT_UUID_DECL(hv::dxgi::SwapChain1, 0x790a45f7, 0x0d42, 0x4876, 0x98, 0x3a, 0x0a, 0x55, 0xcf, 0xe6, 0xf4, 0xaa)
__CRT_UUID_DECL(hv::dxgi::SwapChain3, 0x94d99bdb, 0xf1f8, 0x4ab0, 0xb2, 0x36, 0x7d, 0xa0, 0x17, 0x0e, 0xda, 0xb1)
__CRT_UUID_DECL(hv::dxgi::SwapChain4, 0x3d585d5a, 0xbd4a, 0x489e, 0xb1, 0xf4, 0x3d, 0xbc, 0xb6, 0x45, 0x2f, 0xfb)
__CRT_UUID_DECL(hv::dxgi::Factory2, 0x50c83a1c, 0xe072, 0x4c48, 0x87, 0xb0, 0x36, 0x30, 0xfa, 0x36, 0xa6, 0xd0)
__CRT_UUID_DECL(hv::dxgi::Factory4, 0x1bc6ea02, 0xef36, 0x464f, 0xbf, 0x0c, 0x21, 0xca, 0x39, 0xe5, 0x16, 0x8a)
__CRT_UUID_DECL(hv::dxgi::Factory5, 0x7632e1f5, 0xee65, 0x4dca, 0x87, 0xfd, 0x84, 0xcd, 0x75, 0xf8, 0x83, 0x8d)
__CRT_UUID_DECL(hv::dxgi::Factory6, 0xc1b6694f, 0xff09, 0x44a9, 0xb0, 0x3c, 0x77, 0x90, 0x0a, 0x0a, 0x1d, 0x17)
__CRT_UUID_DECL(hv::dxgi::Device, 0x54ec77fa, 0x1377, 0x44e6, 0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c)

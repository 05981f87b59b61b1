// Intel XeSS Frame Generation (libxess_fg.dll) and Intel XeLL (libxell.dll)
// as the XeSS frame-generation presenter calls them: the records handed to
// the two libraries, their entry points' shapes, and `XefgApi`, the loaded
// pair with its 22 entry points in the order the loader resolves them.
//
// Results of both libraries are 32-bit signed: XeSS-FG's negative codes are
// errors and its positive ones warnings; XeLL's non-zero codes are errors.
//
// Direct3D 12 and DXGI objects appear only as pointers to their declared
// interfaces, so the tests' fake libraries can share the records.
#pragma once

#include <cstdint>

#include "gpu/d3d12/dxgi_layer.h"
#include "gpu/d3d12/native.h"

namespace hv::d3d12 {

using XefgResult = std::int32_t;
using XellResult = std::int32_t;
using XefgHandle = void*;
using XellHandle = void*;

// xefg_swapchain_version_t and xell_version_t.
struct XefgVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t patch = 0;
  std::uint16_t reserved = 0;
};

// xefg_swapchain_d3d12_init_params_t.
struct XefgInitParams {
  dxgi::SwapChain1* applicationSwapChain = nullptr;
  std::uint32_t initFlags = 0;
  std::uint32_t maxInterpolatedFrames = 0;
  std::uint32_t creationNodeMask = 0;
  std::uint32_t visibleNodeMask = 0;
  ID3D12Heap* tempBufferHeap = nullptr;
  std::uint64_t bufferHeapOffset = 0;
  ID3D12Heap* tempTextureHeap = nullptr;
  std::uint64_t textureHeapOffset = 0;
  ID3D12PipelineLibrary* pipelineLibrary = nullptr;
  std::uint32_t uiMode = 0;
};

// Init flag: the depth buffer holds reversed depth (1 near, 0 far).
inline constexpr std::uint32_t kXefgInitInvertedDepth = 1;
// UI modes: the UI image is laid over every frame (3), or XeSS-FG takes the
// UI from the difference of the back buffer and the hud-less image (4).
inline constexpr std::uint32_t kXefgUiModeTexture = 3;
inline constexpr std::uint32_t kXefgUiModeBackBuffer = 4;

// Resource types of xefgSwapChainD3D12TagFrameResource.
inline constexpr std::uint32_t kXefgResourceHudless = 0;
inline constexpr std::uint32_t kXefgResourceDepth = 1;
inline constexpr std::uint32_t kXefgResourceMotionVectors = 2;
inline constexpr std::uint32_t kXefgResourceUi = 3;

// xefg_swapchain_2d_t.
struct XefgCoord {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

// xefg_swapchain_d3d12_resource_data_t.
struct XefgResourceData {
  std::uint32_t type = 0;
  std::uint32_t validity = 0;  // 1: valid until the present
  XefgCoord base;
  XefgCoord size;
  ID3D12Resource* resource = nullptr;
  std::uint32_t incomingState = 0;  // D3D12_RESOURCE_STATES
};

// xefg_swapchain_frame_constant_data_t.
struct XefgFrameConstants {
  float viewMatrix[16] = {};
  float projectionMatrix[16] = {};
  float jitterOffsetX = 0.0f;
  float jitterOffsetY = 0.0f;
  float motionVectorScaleX = 0.0f;
  float motionVectorScaleY = 0.0f;
  std::uint32_t resetHistory = 0;
  float frameRenderTime = 0.0f;
};

// xefg_swapchain_present_status_t.
struct XefgPresentStatus {
  std::uint32_t frameCount = 0;  // frames shown by the last present
  XefgResult result = 0;
  std::uint32_t generationOn = 0;
};

// xefg_swapchain_properties_t.
struct XefgProperties {
  std::uint32_t maxSupportedInterpolations = 0;
  std::uint64_t tempBufferHeapSize = 0;
  std::uint64_t tempTextureHeapSize = 0;
  std::uint32_t tempBufferHeapAlignment = 0;
  std::uint32_t tempTextureHeapAlignment = 0;
};

// Debug features of xefgSwapChainEnableDebugFeature.
inline constexpr std::uint32_t kXefgDebugShowOnlyInterpolation = 0;
inline constexpr std::uint32_t kXefgDebugTagInterpolatedFrames = 1;

// xell_sleep_params_t.
struct XellSleepParams {
  std::uint32_t minimumIntervalUs = 0;
  std::uint32_t lowLatencyMode = 0;
  std::uint32_t lowLatencyBoost = 0;
};

// XeLL markers: simulation start and end, render submit start and end,
// present start and end.
inline constexpr std::uint32_t kXellSimulationStart = 0;
inline constexpr std::uint32_t kXellSimulationEnd = 1;
inline constexpr std::uint32_t kXellRenderSubmitStart = 2;
inline constexpr std::uint32_t kXellRenderSubmitEnd = 3;
inline constexpr std::uint32_t kXellPresentStart = 4;
inline constexpr std::uint32_t kXellPresentEnd = 5;

// The libraries' log callbacks: the text (possibly null) and its level
// (0 debug, 1 info, 2 warning, 3 error).
using XefgLogFunction = void (*)(const char* message, std::int32_t level, void* userData);
using XellLogFunction = void (*)(const char* message, std::int32_t level);

// libxess_fg.dll.
using PfnXefgD3d12CreateContext = XefgResult (*)(ID3D12Device* device, XefgHandle* context);
using PfnXefgD3d12InitFromSwapChainDesc = XefgResult (*)(XefgHandle context, void* window,
                                                         const dxgi::SwapChainDesc1* desc,
                                                         const void* fullscreenDesc, ID3D12CommandQueue* queue,
                                                         dxgi::Factory2* factory, const XefgInitParams* params);
using PfnXefgD3d12GetSwapChainPtr = XefgResult (*)(XefgHandle context, REFIID iid, void** swapchain);
using PfnXefgD3d12TagFrameResource = XefgResult (*)(XefgHandle context, ID3D12CommandList* list,
                                                    std::uint32_t frameId, const XefgResourceData* data);
using PfnXefgTagFrameConstants = XefgResult (*)(XefgHandle context, std::uint32_t frameId,
                                                const XefgFrameConstants* constants);
using PfnXefgSetEnabled = XefgResult (*)(XefgHandle context, std::uint32_t enable);
using PfnXefgSetPresentId = XefgResult (*)(XefgHandle context, std::uint32_t presentId);
using PfnXefgGetLastPresentStatus = XefgResult (*)(XefgHandle context, XefgPresentStatus* status);
using PfnXefgSetLoggingCallback = XefgResult (*)(XefgHandle context, std::int32_t level, XefgLogFunction callback,
                                                 void* userData);
using PfnXefgDestroy = XefgResult (*)(XefgHandle context);
using PfnXefgSetLatencyReduction = XefgResult (*)(XefgHandle context, XellHandle xell);
using PfnXefgGetVersion = XefgResult (*)(XefgVersion* version);
using PfnXefgGetProperties = XefgResult (*)(XefgHandle context, XefgProperties* properties);
using PfnXefgSetUiCompositionState = XefgResult (*)(XefgHandle context, std::uint32_t enabled);
using PfnXefgEnableDebugFeature = XefgResult (*)(XefgHandle context, std::uint32_t feature, std::uint32_t enable,
                                                 void* argument);

// libxell.dll.
using PfnXellD3d12CreateContext = XellResult (*)(ID3D12Device* device, XellHandle* context);
using PfnXellDestroyContext = XellResult (*)(XellHandle context);
using PfnXellSetSleepMode = XellResult (*)(XellHandle context, const XellSleepParams* params);
using PfnXellSleep = XellResult (*)(XellHandle context, std::uint32_t frameId);
using PfnXellAddMarkerData = XellResult (*)(XellHandle context, std::uint32_t frameId, std::uint32_t marker);
using PfnXellGetVersion = XellResult (*)(XefgVersion* version);
using PfnXellSetLoggingCallback = XellResult (*)(XellHandle context, std::int32_t level, XellLogFunction callback);

inline constexpr const char* kXefgLibrary = "libxess_fg.dll";
inline constexpr const char* kXellLibrary = "libxell.dll";

// The loaded libraries. The module handles are not owned: once loaded, the
// libraries stay for the rest of the process.
struct XefgApi {
  void* xefgModule = nullptr;
  void* xellModule = nullptr;
  PfnXefgD3d12CreateContext createContext = nullptr;
  PfnXefgD3d12InitFromSwapChainDesc initFromSwapChainDesc = nullptr;
  PfnXefgD3d12GetSwapChainPtr getSwapChainPtr = nullptr;
  PfnXefgD3d12TagFrameResource tagFrameResource = nullptr;
  PfnXefgTagFrameConstants tagFrameConstants = nullptr;
  PfnXefgSetEnabled setEnabled = nullptr;
  PfnXefgSetPresentId setPresentId = nullptr;
  PfnXefgGetLastPresentStatus getLastPresentStatus = nullptr;
  PfnXefgSetLoggingCallback setLoggingCallback = nullptr;
  PfnXefgDestroy destroy = nullptr;
  PfnXefgSetLatencyReduction setLatencyReduction = nullptr;
  PfnXefgGetVersion getVersion = nullptr;
  PfnXefgGetProperties getProperties = nullptr;
  PfnXefgSetUiCompositionState setUiCompositionState = nullptr;
  PfnXefgEnableDebugFeature enableDebugFeature = nullptr;
  PfnXellD3d12CreateContext xellCreateContext = nullptr;
  PfnXellDestroyContext xellDestroyContext = nullptr;
  PfnXellSetSleepMode xellSetSleepMode = nullptr;
  PfnXellSleep xellSleep = nullptr;
  PfnXellAddMarkerData xellAddMarkerData = nullptr;
  PfnXellGetVersion xellGetVersion = nullptr;
  PfnXellSetLoggingCallback xellSetLoggingCallback = nullptr;
};

}  // namespace hv::d3d12

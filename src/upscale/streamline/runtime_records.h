// The records and entry points through which the program talks to the
// Streamline runtime (the interposer "sl.interposer.dll" and its plug-ins).
//
// Only what the program passes and reads is laid out here: each record starts
// with its kind and structure version; fields the program never sets stay at
// their zero value. The runtime is entered through fifteen exports, resolved
// by name at load (`EntryTable`), and through feature functions that
// `slGetFeatureFunction` hands out by name at the moment of use.
//
// Nothing here is called without a loaded runtime; on systems without one the
// table stays empty.
#pragma once

#include <cstdint>

struct VkInstance_T;
struct VkPhysicalDevice_T;
struct VkDevice_T;

namespace hv::streamline {

using Result = std::int32_t;  // 0 ok; the texts are ResultName's

inline constexpr Result kResultOk = 0;
inline constexpr Result kResultNotInitialized = 23;  // "slInit not called"
inline constexpr Result kResultFeatureMissing = 31;  // "feature missing"

enum Feature : std::uint32_t {
  kFeatureDlss = 0,
  kFeatureReflex = 3,
  kFeaturePcl = 4,
  kFeatureDlssg = 1000,
  kFeatureDlssRayReconstruction = 1001,
};

// Which record a header starts.
enum class RecordKind : std::uint32_t {
  kPreferences = 1,
  kAdapterInfo,
  kFeatureRequirements,
  kReflexOptions,
  kConstants,
  kViewportHandle,
  kDlssgOptions,
  kDlssgState,
  kResource,
  kResourceTag,
  kDlssOptions,
  kDlssOptimalSettings,
  kDlssdOptions,
};

struct RecordHeader {
  RecordKind kind;
  std::uint32_t version;
  const void* next = nullptr;
};

// A flag that can also be "not given".
enum class TriState : std::uint8_t { kFalse = 0, kTrue = 1, kInvalid = 2 };

// The runtime's log callback: message type (1 warn, 2 error, else info) and text.
using LogCallback = void (*)(std::uint32_t type, const char* text);

enum RenderApi : std::uint32_t { kRenderApiD3d12 = 1, kRenderApiVulkan = 2 };

struct Preferences {
  RecordHeader header{RecordKind::kPreferences, 1};
  bool showConsole = false;
  std::uint32_t logLevel = 1;  // 1 default, 2 verbose
  const wchar_t* const* pluginPaths = nullptr;
  std::uint32_t pluginPathCount = 0;
  const wchar_t* logsAndData = nullptr;
  void* allocateCallback = nullptr;
  void* releaseCallback = nullptr;
  LogCallback logCallback = nullptr;
  std::uint64_t flags = 0;
  const Feature* features = nullptr;
  std::uint32_t featureCount = 0;
  std::uint32_t applicationId = 0;
  std::uint32_t engine = 0;  // custom
  const char* engineVersion = nullptr;
  const char* projectId = nullptr;
  std::uint32_t renderApi = 0;
};

// Preference bits.
inline constexpr std::uint64_t kPreferNoCommandListStateTracking = 1u << 0;
inline constexpr std::uint64_t kPreferManualHooking = 1u << 2;
inline constexpr std::uint64_t kPreferAllowDownloads = 1u << 3;  // never set: downloaded code is not verified
inline constexpr std::uint64_t kPreferFrameBasedTagging = 1u << 7;

struct AdapterInfo {
  RecordHeader header{RecordKind::kAdapterInfo, 1};
  const void* luid = nullptr;  // DirectX 12: the adapter's 8-byte LUID
  std::uint32_t luidSize = 0;
  VkPhysicalDevice_T* physicalDevice = nullptr;  // Vulkan
};

struct FeatureRequirements {
  RecordHeader header{RecordKind::kFeatureRequirements, 2};
  std::uint32_t flags = 0;
};
inline constexpr std::uint32_t kRequiresVsyncOff = 1u << 3;

struct ReflexOptions {
  RecordHeader header{RecordKind::kReflexOptions, 1};
  std::uint32_t mode = 0;  // 0 off, 1 low latency
  std::uint32_t frameLimitUs = 0;
  bool useMarkersToOptimize = false;
  std::uint16_t virtualKey = 0;
  std::uint32_t threadId = 0;
};

struct Constants {
  RecordHeader header{RecordKind::kConstants, 2};
  float cameraViewToClip[16];
  float clipToCameraView[16];
  float clipToLensClip[16];
  float clipToPrevClip[16];
  float prevClipToClip[16];
  float jitterOffset[2];
  float motionVectorScale[2];
  float cameraPinholeOffset[2];
  float cameraPosition[3];
  float cameraUp[3];
  float cameraRight[3];
  float cameraForward[3];
  float cameraNear;
  float cameraFar;
  float cameraFieldOfView;
  float cameraAspectRatio;
  float motionVectorsInvalidValue;
  TriState depthInverted;
  TriState cameraMotionIncluded;
  TriState motionVectors3d;
  TriState reset;
  TriState orthographicProjection;
  TriState motionVectorsDilated;
  TriState motionVectorsJittered;
  float minRelativeLinearDepthObjectSeparation;
};

// A camera record with nothing given: every float and matrix element at the
// largest finite float, every flag invalid.
Constants UnsetConstants();

struct ViewportHandle {
  RecordHeader header{RecordKind::kViewportHandle, 1};
  std::uint32_t value = 0;
};

enum ResourceType : std::uint32_t { kResourceTex2d = 0 };

struct Resource {
  RecordHeader header{RecordKind::kResource, 1};
  std::uint32_t type = kResourceTex2d;
  void* native = nullptr;
  void* memory = nullptr;
  void* view = nullptr;
  std::uint32_t state = 0;  // DirectX 12: a resource state; Vulkan: an image layout
  // Vulkan only: what the runtime cannot read from the image itself.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t nativeFormat = 0;  // a VkFormat value
  std::uint32_t mipLevels = 0;
  std::uint32_t arrayLayers = 0;
  std::uint64_t gpuVirtualAddress = 0;
  std::uint32_t flags = 0;
  std::uint32_t usage = 0;  // VkImageUsageFlags
};

struct Extent {
  std::uint32_t top = 0;
  std::uint32_t left = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Buffer types of tags.
inline constexpr std::uint32_t kBufferDepth = 0;
inline constexpr std::uint32_t kBufferMotionVectors = 1;
inline constexpr std::uint32_t kBufferHudlessColour = 2;
inline constexpr std::uint32_t kBufferScalingInputColour = 3;
inline constexpr std::uint32_t kBufferScalingOutputColour = 4;
inline constexpr std::uint32_t kBufferAlbedo = 7;
inline constexpr std::uint32_t kBufferSpecularAlbedo = 8;
inline constexpr std::uint32_t kBufferExposure = 13;
inline constexpr std::uint32_t kBufferNormalRoughness = 14;
inline constexpr std::uint32_t kBufferUiColourAndAlpha = 23;
inline constexpr std::uint32_t kBufferColourBeforeTransparency = 40;
inline constexpr std::uint32_t kBufferSpecularHitDistance = 42;
inline constexpr std::uint32_t kLifecycleValidUntilPresent = 1;
inline constexpr std::uint32_t kLifecycleValidUntilEvaluate = 2;

struct ResourceTag {
  RecordHeader header{RecordKind::kResourceTag, 1};
  Resource* resource = nullptr;
  std::uint32_t bufferType = 0;
  std::uint32_t lifecycle = 0;
  Extent extent;
};

// DLSS super resolution. The SDK's modes: 0 off, 1 maximum performance,
// 2 balanced, 3 maximum quality, 4 ultra performance, 6 DLAA.
inline constexpr std::uint32_t kDlssModeOff = 0;
inline constexpr std::uint32_t kDlssInvalidSize = 0xFFFFFFFFu;

// The fields DLSS super resolution and ray reconstruction share.
struct DlssCommonOptions {
  std::uint32_t mode = kDlssModeOff;
  std::uint32_t outputWidth = kDlssInvalidSize;
  std::uint32_t outputHeight = kDlssInvalidSize;
  float sharpness = 0.0f;
  float preExposure = 1.0f;
  float exposureScale = 1.0f;
  TriState colourBuffersHdr = TriState::kTrue;
  TriState indicatorInvertAxisX = TriState::kFalse;
  TriState indicatorInvertAxisY = TriState::kFalse;
  // Render presets by mode: DLAA, quality, balanced, performance, ultra
  // performance, ultra quality; 0 the runtime's default.
  std::uint32_t presets[6] = {0, 0, 0, 0, 0, 0};
  TriState useAutoExposure = TriState::kFalse;
  TriState alphaUpscaling = TriState::kFalse;
};

struct DlssOptions {
  RecordHeader header{RecordKind::kDlssOptions, 3};
  DlssCommonOptions common;
};

struct DlssOptimalSettings {
  RecordHeader header{RecordKind::kDlssOptimalSettings, 1};
  std::uint32_t optimalRenderWidth = 0;
  std::uint32_t optimalRenderHeight = 0;
  float optimalSharpness = 0.0f;
  std::uint32_t renderWidthMin = 0;
  std::uint32_t renderHeightMin = 0;
  std::uint32_t renderWidthMax = 0;
  std::uint32_t renderHeightMax = 0;
};

// DLSS Ray Reconstruction: the shared fields, how normals and roughness
// arrive (0 separate, 1 packed in one image) and the camera matrices, which
// start at the largest finite float ("not given").
struct DlssdOptions {
  RecordHeader header{RecordKind::kDlssdOptions, 3};
  DlssCommonOptions common;
  std::uint32_t normalRoughnessMode = 0;
  float worldToCameraView[16];
  float cameraViewToWorld[16];
};

// The DLSS-G present-error callback: the code the present or acquire gave.
using PresentErrorCallback = void (*)(const std::int32_t* code);

struct DlssgOptions {
  RecordHeader header{RecordKind::kDlssgOptions, 5};
  std::uint32_t mode = 0;  // 0 off, 1 on
  std::uint32_t framesToGenerate = 0;
  std::uint32_t flags = 0;
  std::uint32_t dynamicResolutionWidth = 0;
  std::uint32_t dynamicResolutionHeight = 0;
  std::uint32_t backBufferCount = 0;
  std::uint32_t motionDepthWidth = 0;
  std::uint32_t motionDepthHeight = 0;
  std::uint32_t colourWidth = 0;
  std::uint32_t colourHeight = 0;
  std::uint32_t colourFormat = 0;
  std::uint32_t motionFormat = 0;
  std::uint32_t depthFormat = 0;
  std::uint32_t hudlessFormat = 0;
  std::uint32_t uiFormat = 0;
  PresentErrorCallback onError = nullptr;
  TriState afterCallback = TriState::kFalse;
  bool uiRecomposition = false;
};
inline constexpr std::uint32_t kDlssgRetainResourcesWhenOff = 8;

struct DlssgStateRecord {
  RecordHeader header{RecordKind::kDlssgState, 4};
  std::uint32_t status = 0;
  std::uint32_t framesPresented = 0;
  std::uint32_t maxFramesToGenerate = 0;
};

struct RuntimeFrameToken;  // the runtime's per-frame handle, opaque

using InstanceProcGetter = void (*(*)(VkInstance_T*, const char*))();

// The interposer's exports, resolved by these names.
struct EntryTable {
  Result (*slInit)(const Preferences* preferences, std::uint64_t sdkVersion) = nullptr;
  Result (*slShutdown)() = nullptr;
  Result (*slIsFeatureSupported)(Feature feature, const AdapterInfo* adapter) = nullptr;
  Result (*slIsFeatureLoaded)(Feature feature, bool* loaded) = nullptr;
  Result (*slSetFeatureLoaded)(Feature feature, bool loaded) = nullptr;
  Result (*slEvaluateFeature)(Feature feature, const RuntimeFrameToken* token, const RecordHeader** inputs,
                              std::uint32_t count, void* commandBuffer) = nullptr;
  Result (*slSetTagForFrame)(const RuntimeFrameToken* token, const ViewportHandle* viewport, const ResourceTag* tags,
                             std::uint32_t count, void* commandBuffer) = nullptr;
  Result (*slGetFeatureRequirements)(Feature feature, FeatureRequirements* requirements) = nullptr;
  Result (*slSetConstants)(const Constants* constants, const RuntimeFrameToken* token,
                           const ViewportHandle* viewport) = nullptr;
  Result (*slGetFeatureFunction)(Feature feature, const char* name, void** function) = nullptr;
  Result (*slGetNewFrameToken)(RuntimeFrameToken** token, const std::uint32_t* frameIndex) = nullptr;
  Result (*slFreeResources)(Feature feature, const ViewportHandle* viewport) = nullptr;
  Result (*slSetD3DDevice)(void* device) = nullptr;
  Result (*slUpgradeInterface)(void** baseInterface) = nullptr;
  InstanceProcGetter vkGetInstanceProcAddr = nullptr;
};

// Feature functions, fetched by name through slGetFeatureFunction.
using ReflexSetOptionsFn = Result (*)(const ReflexOptions* options);
using ReflexSleepFn = Result (*)(const RuntimeFrameToken* token);
using PclSetMarkerFn = Result (*)(std::uint32_t marker, const RuntimeFrameToken* token);
using DlssgGetStateFn = Result (*)(const ViewportHandle* viewport, DlssgStateRecord* state,
                                   const DlssgOptions* options);
using DlssgSetOptionsFn = Result (*)(const ViewportHandle* viewport, const DlssgOptions* options);
using DlssSetOptionsFn = Result (*)(const ViewportHandle* viewport, const DlssOptions* options);
using DlssGetOptimalSettingsFn = Result (*)(const DlssOptions* options, DlssOptimalSettings* settings);
using DlssdSetOptionsFn = Result (*)(const ViewportHandle* viewport, const DlssdOptions* options);

// The SDK version handed to slInit: 2.14.1 in the upper fields, the
// runtime's check value in the low 16 bits (the runtime's own number belongs
// there; none is known to this build, which never reaches a runtime).
inline constexpr std::uint64_t kSdkVersionMajor = 2;
inline constexpr std::uint64_t kSdkVersionMinor = 14;
inline constexpr std::uint64_t kSdkVersionPatch = 1;
inline constexpr std::uint64_t kSdkVersionMagic = 0;
inline constexpr std::uint64_t kSdkVersion =
    (kSdkVersionMajor << 48) | (kSdkVersionMinor << 32) | (kSdkVersionPatch << 16) | kSdkVersionMagic;

}  // namespace hv::streamline

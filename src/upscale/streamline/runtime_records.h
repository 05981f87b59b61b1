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
  std::uint32_t state = 0;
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
inline constexpr std::uint32_t kBufferUiColourAndAlpha = 23;
inline constexpr std::uint32_t kLifecycleValidUntilPresent = 1;

struct ResourceTag {
  RecordHeader header{RecordKind::kResourceTag, 1};
  Resource* resource = nullptr;
  std::uint32_t bufferType = 0;
  std::uint32_t lifecycle = 0;
  Extent extent;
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

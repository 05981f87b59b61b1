// The tests' OpenXR runtime: a shared library of ours that answers as the
// test scripts it and records what it was asked.
//
// Built twice from one source: hv_fake_xr_runtime is a runtime for the real
// loader (it exports xrNegotiateLoaderRuntimeInterface and is named by a
// runtime manifest, see xr_test_rig.h); hv_fake_xr_loader exports
// xrGetInstanceProcAddr itself and stands in place of the loader, for the
// cases the real loader hides (its trampolines answer every core function).
//
// A test reaches the state by loading the same file and calling the exported
// HvFakeXrRuntime; the state lives as long as any handle to the library. Its
// Vulkan functions go through the vkGetInstanceProcAddr they are handed.
// Without a test to script it (a program run) it answers with the defaults:
// runtime "Fake" 1.2.3 with one stereo headset.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#ifndef XR_NO_PROTOTYPES
#define XR_NO_PROTOTYPES 1
#endif
#include <openxr/openxr.h>

namespace hv::test::xr {

struct FakeRuntimeScript {
  // A function named here returns this result and does nothing else.
  std::map<std::string, XrResult> results;
  // Functions the runtime does not offer.
  std::set<std::string> missing;
  std::vector<std::string> extensions{"XR_KHR_vulkan_enable2", "XR_KHR_D3D12_enable"};
  std::string runtimeName = "Fake";
  XrVersion runtimeVersion = XR_MAKE_VERSION(1, 2, 3);
  XrSystemId systemId = 0x5157;
  std::uint32_t vendorId = 0x2a;
  std::string systemName = "Fake Headset";
  bool orientationTracking = true;
  bool positionTracking = false;
  std::uint32_t viewCount = 2;
  std::uint32_t recommendedWidth = 1440;
  std::uint32_t recommendedHeight = 1600;
  std::uint32_t maxWidth = 2880;
  std::uint32_t maxHeight = 3200;
  std::vector<XrEnvironmentBlendMode> blendModes{XR_ENVIRONMENT_BLEND_MODE_OPAQUE};
  XrVersion vulkanMin = XR_MAKE_VERSION(1, 1, 0);
  XrVersion vulkanMax = XR_MAKE_VERSION(1, 3, 0);
  std::uint32_t luidLow = 1;
  std::int32_t luidHigh = 2;
  std::int32_t featureLevel = 0xb000;

  // The session. Keys of `results` also name one case of a call:
  // "xrCreateReferenceSpace STAGE", "xrCreateAction aim",
  // "xrSuggestInteractionProfileBindings {profile}", "xrCreateSwapchain #2"
  // (the third swapchain), "xrGetActionStateBoolean menu".
  std::vector<XrReferenceSpaceType> referenceSpaces{XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL,
                                                    XR_REFERENCE_SPACE_TYPE_STAGE};
  std::vector<std::int64_t> swapchainFormats{43, 50, 37, 44};
  std::uint32_t swapchainImages = 3;
  // xrRequestExitSession queues STOPPING (and EXITING after xrEndSession).
  bool stopOnExitRequest = true;
  // Per wait (the last repeats): the display period and should-render.
  std::vector<XrDuration> displayPeriods{11111111};
  std::vector<bool> shouldRender{true};
  XrResult beginFrameResult = XR_SUCCESS;
  // xrLocateViews.
  std::uint32_t locatedViews = 2;
  XrViewStateFlags viewStateFlags = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                                    XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT;
  std::array<XrPosef, 2> eyePoses{{{{0, 0, 0, 1}, {-0.032f, 0, 0}}, {{0, 0, 0, 1}, {0.032f, 0, 0}}}};
  std::array<XrFovf, 2> eyeFovs{{{-0.8f, 0.7f, 0.75f, -0.85f}, {-0.7f, 0.8f, 0.75f, -0.85f}}};
  // xrLocateSpace by "{space} in {base}" ("VIEW in STAGE", "left in LOCAL"
  // for the hand spaces); a pair not listed is located with no flags.
  struct Location {
    XrSpaceLocationFlags flags = 0;
    XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
  };
  std::map<std::string, Location> locations;
  // Action states by action name (poses: "aim left", "aim right").
  struct ActionState {
    bool active = false;
    bool held = false;
    float x = 0.0f;
    float y = 0.0f;
  };
  std::map<std::string, ActionState> actionStates;
  // The current profile by hand path ("" for none); the bound sources by
  // action name.
  std::map<std::string, std::string> currentProfiles;
  std::map<std::string, std::vector<std::string>> boundSources;
};

struct FakeAction {
  std::string name;
  std::string localizedName;
  XrActionType type = XR_ACTION_TYPE_BOOLEAN_INPUT;
  std::vector<std::string> subactionPaths;
};

struct FakeHaptic {
  std::string action;
  std::string subactionPath;
  float amplitude = 0.0f;
  XrDuration duration = 0;
  float frequency = -1.0f;
};

struct FakeSwapchain {
  std::uint64_t handle = 0;
  std::uint64_t createFlags = 0;
  std::uint64_t usage = 0;
  std::int64_t format = 0;
  std::uint32_t sampleCount = 0, width = 0, height = 0, faceCount = 0, arraySize = 0, mipCount = 0;
  std::vector<VkImage> images;
  std::vector<VkDeviceMemory> memory;
  // On a DirectX 12 session: stand-ins for the ID3D12Resource pointers
  // (distinct, never dereferenced).
  std::vector<void*> d3d12Resources;
  std::int64_t lastReleased = -1;  // the image index last released
  // The image held (acquired, not released); the runtime lends one at a
  // time, so a second acquire before the release is refused.
  std::int64_t acquired = -1;
  std::vector<std::int64_t> waited;  // the image index of every good wait
};

struct FakeSubImage {
  std::int64_t swapchain = -1;  // index into the record's swapchains
  XrRect2Di rect{};
  std::uint32_t arrayIndex = 0;
  std::int64_t image = -1;  // the image index last released
  // With a PNG folder: the image as written, RGBA rows top down.
  std::vector<std::uint8_t> rgba;
};

struct FakeLayer {
  XrStructureType type = XR_TYPE_UNKNOWN;
  std::string space;
  XrCompositionLayerFlags flags = 0;
  XrEyeVisibility eyeVisibility = XR_EYE_VISIBILITY_BOTH;
  std::vector<FakeSubImage> images;
  std::vector<XrPosef> poses;
  std::vector<XrFovf> fovs;
  XrExtent2Df size{};
};

struct FakeFrame {
  XrTime displayTime = 0;
  XrEnvironmentBlendMode blendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  std::vector<FakeLayer> layers;
};

// One Vulkan call the runtime made for the application.
struct FakeVulkanCall {
  std::string function;  // "xrCreateVulkanInstanceKHR", ...
  XrSystemId systemId = 0;
  std::uint64_t createFlags = 0;
  bool getInstanceProcAddr = false;  // a vkGetInstanceProcAddr was given
  bool allocator = false;            // an allocator was given
  // The Vulkan create info's API version and extensions (instance), or
  // queue count and extensions (device).
  std::uint32_t apiVersion = 0;
  std::uint32_t queueCreateInfos = 0;
  std::vector<std::string> extensions;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkInstance vulkanInstance = VK_NULL_HANDLE;
  VkResult result = VK_SUCCESS;
};

struct FakeRuntimeRecord {
  std::vector<std::string> calls;  // every function called, in order
  std::string applicationName;
  std::uint32_t applicationVersion = 0;
  std::string engineName;
  std::uint32_t engineVersion = 0;
  XrVersion apiVersion = 0;
  std::vector<std::string> enabledExtensions;
  std::vector<FakeVulkanCall> vulkan;

  std::string actionSetName, actionSetLocalizedName;
  std::uint32_t actionSetPriority = 0;
  std::vector<FakeAction> actions;
  // Profile path and its (action name, binding path) pairs, in call order.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> suggested;
  std::vector<std::string> referenceSpaces;  // "LOCAL", ... as created
  std::vector<FakeHaptic> haptics;
  std::vector<FakeSwapchain> swapchains;
  std::vector<FakeFrame> frames;  // every xrEndFrame
  std::uint32_t waits = 0;
  // Objects made and destroyed, by kind ("session", "space", "swapchain",
  // "action set", "action").
  std::map<std::string, int> created;
  std::map<std::string, int> destroyed;
};

struct FakeRuntime {
  FakeRuntimeScript script;
  FakeRuntimeRecord record;
  // The Vulkan entry the application gave and what was made with it.
  PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
  VkInstance vulkanInstance = VK_NULL_HANDLE;
  XrInstance instance = XR_NULL_HANDLE;  // the live one
  std::uint64_t nextHandle = 1;
  // The session and what it was bound to.
  XrSession session = XR_NULL_HANDLE;
  XrSessionState state = XR_SESSION_STATE_UNKNOWN;
  bool begun = false;
  bool exitRequested = false;
  VkInstance boundInstance = VK_NULL_HANDLE;
  VkPhysicalDevice boundPhysicalDevice = VK_NULL_HANDLE;
  VkDevice boundDevice = VK_NULL_HANDLE;
  std::uint32_t boundQueueFamily = 0;
  // A DirectX 12 binding's device and queue (ID3D12Device*,
  // ID3D12CommandQueue*), as given; a session made with one has no Vulkan
  // images.
  bool d3d12Session = false;
  void* boundD3D12Device = nullptr;
  void* boundD3D12Queue = nullptr;
  // Events waiting for xrPollEvent.
  std::deque<XrEventDataBuffer> events;
  // Paths: index + 1 is the path.
  std::vector<std::string> paths;
  // Live handles and what they are: spaces by kind ("LOCAL", "left", ...),
  // actions by name.
  std::map<std::uint64_t, std::string> spaces;
  std::map<std::uint64_t, std::string> actions;
  XrActionSet actionSet = XR_NULL_HANDLE;  // the last one made
  // Where xrEndFrame writes each layer image as PNG ("{frame}-{layer}-{image}.png");
  // empty: nowhere.
  std::string pngFolder;
  // Only this frame's images are written (-1: every frame's).
  std::int64_t pngFrame = -1;
  // A program run, which no test scripts, sets these through the
  // environment when the library loads (tests leave the variables unset):
  // HV_FAKE_XR_SESSION (any value) runs the session as a runtime would,
  // READY, SYNCHRONIZED, VISIBLE and FOCUSED once it is made;
  // HV_FAKE_XR_EXIT_AFTER ends it after that many xrEndFrame calls
  // (VISIBLE, SYNCHRONIZED, STOPPING, EXITING); HV_FAKE_XR_PNG_FOLDER and
  // HV_FAKE_XR_PNG_FRAME are the two above; HV_FAKE_XR_RECORD names a text
  // file that gets one line per xrEndFrame: "frame {n}:" and a word per
  // layer, "projection {w}x{h}" (the first view's image) or
  // "quad {w}x{h}" (its size in metres, three decimals).
  bool autoSession = false;
  std::int64_t exitAfterFrames = -1;
  std::string recordFile;

  void QueueState(XrSessionState next) {
    XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
    auto& e = reinterpret_cast<XrEventDataSessionStateChanged&>(buffer);
    e.type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
    e.session = session;
    e.state = next;
    e.time = 1;
    events.push_back(buffer);
  }
  void QueueEvent(XrStructureType type) {
    XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
    buffer.type = type;
    if (type == XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING) {
      auto& e = reinterpret_cast<XrEventDataReferenceSpaceChangePending&>(buffer);
      e.session = session;
      e.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
      e.poseValid = XR_FALSE;
      e.poseInPreviousSpace = {{0, 0, 0, 1}, {0, 0, 0}};
    } else if (type == XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED) {
      reinterpret_cast<XrEventDataInteractionProfileChanged&>(buffer).session = session;
    } else if (type == XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING) {
      reinterpret_cast<XrEventDataInstanceLossPending&>(buffer).lossTime = 1;
    }
    events.push_back(buffer);
  }
  // A pending change of `space` that takes effect at `changeTime`.
  void QueueSpaceChange(XrReferenceSpaceType space, XrTime changeTime) {
    QueueEvent(XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING);
    auto& e = reinterpret_cast<XrEventDataReferenceSpaceChangePending&>(events.back());
    e.referenceSpaceType = space;
    e.changeTime = changeTime;
  }
  // Back to the defaults; handles stay unique across resets.
  void Reset() {
    const std::uint64_t next = nextHandle;
    *this = FakeRuntime{};
    nextHandle = next;
  }
};

using GetFakeRuntime = FakeRuntime* (*)();
inline constexpr const char* kGetFakeRuntimeSymbol = "HvFakeXrRuntime";

}  // namespace hv::test::xr

// One headset frame of the VR host's calls through Debian's OpenXR loader
// to the tests' runtime (validation layer off): wait, begin, locate the
// views, the floor and the head, sync the input with both hands located,
// three images acquired and released, and the frame ended with the
// projection and the HUD quad. The reference makes the same OpenXR calls
// straight, through the same entry points of the loader, with the same
// arguments, in the same run; BM_HostFrame prints the ratio of its time per
// frame to the reference's as x_reference, timing as many straight frames
// as it ran host frames right after its own loop, so each run's ratio comes
// from its own reference whatever the repetitions or the order of the runs.
//
// Both check every frame: each call's result, the runtime's record of the
// frame's calls (the same list, in the same order, for both) and the
// submitted frame with its two layers.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/log.h"
#include "gpu/vulkan/context.h"
#include "support/common/test_driver.h"
#include "support/xr/xr_test_rig.h"
#include "xr/host/xr_entry_points.h"
#include "xr/host/xr_host.h"

namespace {

using hv::test::xr::FakeRuntime;

// The session both benchmarks run on, made once: the host's session on a
// Vulkan device the runtime made, focused, and the loader's entry points
// and the runtime's handles for the straight calls.
struct Setup {
  bool ok = false;
  std::string why;
  hv::test::xr::XrRig rig{hv::test::xr::RigLoader::kReal, true, false};
  hv::xr::Host host;
  hv::vk::Context context;
  hv::xr::EntryPoints entries;
  XrSession session = XR_NULL_HANDLE;
  XrSpace local = XR_NULL_HANDLE, view = XR_NULL_HANDLE, stage = XR_NULL_HANDLE;
  std::array<XrSpace, 2> handSpaces{};
  std::array<XrPath, 2> handPaths{};
  XrActionSet actionSet = XR_NULL_HANDLE;
  std::array<XrAction, 2> vectors{};
  std::vector<XrAction> buttons;
  XrAction aim = XR_NULL_HANDLE;
  std::array<XrSwapchain, 3> swapchains{};
  std::array<std::int32_t, 3> widths{}, heights{};
  // The runtime's record of one frame of the host's.
  std::vector<std::string> frameCalls;

  FakeRuntime& runtime() { return rig.runtime(); }
};

constexpr XrSpaceLocationFlags kLocated = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT |
                                          XR_SPACE_LOCATION_POSITION_VALID_BIT |
                                          XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT |
                                          XR_SPACE_LOCATION_POSITION_TRACKED_BIT;

hv::xr::FrameLayers Layers(const hv::xr::Host& host) {
  hv::xr::FrameLayers layers;
  layers.projection = true;
  layers.eyes = {host.views[0], host.views[1]};
  layers.hud = true;
  layers.hudPosition = {0.0f, 1.5f, -1.5f};
  return layers;
}

// One frame of the host's; false when a step fails.
bool HostFrame(hv::xr::Host& host) {
  if (!host.WaitFrame() || !host.BeginFrame()) return false;
  host.LocateViews();
  host.SyncInput();
  if (!host.viewsValid || !host.floorKnown || !host.hands[0].valid || !host.hands[1].valid) return false;
  std::array<hv::xr::VrTarget, 3> targets;
  const std::uint64_t before = host.framesSubmitted;
  bool acquired = true;
  for (int i = 0; i < 3; ++i) {
    acquired = host.AcquireTarget(host.swapchains[i], {0.0f, 0.0f, 1.0f, 1.0f}, targets[i]) && acquired;
  }
  for (int i = 0; i < 3; ++i) host.ReleaseImage(host.swapchains[i]);
  host.EndFrame(Layers(host));
  return acquired && targets[0].view != VK_NULL_HANDLE && host.framesSubmitted == before + 1;
}

// The same calls straight through the loader's entry points; false when
// one fails.
bool StraightFrame(Setup& s) {
  const hv::xr::EntryPoints& f = s.entries;
  XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
  XrFrameState frame{XR_TYPE_FRAME_STATE};
  if (f.xrWaitFrame(s.session, &waitInfo, &frame) != XR_SUCCESS) return false;
  XrFrameBeginInfo beginInfo{XR_TYPE_FRAME_BEGIN_INFO};
  if (f.xrBeginFrame(s.session, &beginInfo) != XR_SUCCESS) return false;

  XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO};
  locate.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  locate.displayTime = frame.predictedDisplayTime;
  locate.space = s.local;
  XrViewState viewState{XR_TYPE_VIEW_STATE};
  std::array<XrView, 2> views{{{XR_TYPE_VIEW}, {XR_TYPE_VIEW}}};
  std::uint32_t count = 0;
  if (f.xrLocateViews(s.session, &locate, &viewState, 2, &count, views.data()) != XR_SUCCESS || count != 2 ||
      (viewState.viewStateFlags & XR_VIEW_STATE_ORIENTATION_VALID_BIT) == 0) {
    return false;
  }
  XrSpaceLocation floor{XR_TYPE_SPACE_LOCATION};
  if (f.xrLocateSpace(s.view, s.stage, frame.predictedDisplayTime, &floor) != XR_SUCCESS ||
      (floor.locationFlags & XR_SPACE_LOCATION_POSITION_TRACKED_BIT) == 0) {
    return false;
  }
  XrSpaceLocation head{XR_TYPE_SPACE_LOCATION};
  if (f.xrLocateSpace(s.view, s.local, frame.predictedDisplayTime, &head) != XR_SUCCESS ||
      (head.locationFlags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT) == 0) {
    return false;
  }

  XrActiveActionSet active{s.actionSet, XR_NULL_PATH};
  XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
  sync.countActiveActionSets = 1;
  sync.activeActionSets = &active;
  if (f.xrSyncActions(s.session, &sync) != XR_SUCCESS) return false;
  for (XrAction action : s.vectors) {
    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.action = action;
    XrActionStateVector2f state{XR_TYPE_ACTION_STATE_VECTOR2F};
    if (f.xrGetActionStateVector2f(s.session, &get, &state) != XR_SUCCESS) return false;
  }
  for (XrAction action : s.buttons) {
    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.action = action;
    XrActionStateBoolean state{XR_TYPE_ACTION_STATE_BOOLEAN};
    if (f.xrGetActionStateBoolean(s.session, &get, &state) != XR_SUCCESS) return false;
  }
  for (int h = 0; h < 2; ++h) {
    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.action = s.aim;
    get.subactionPath = s.handPaths[h];
    XrActionStatePose pose{XR_TYPE_ACTION_STATE_POSE};
    if (f.xrGetActionStatePose(s.session, &get, &pose) != XR_SUCCESS || pose.isActive != XR_TRUE) return false;
    XrSpaceLocation hand{XR_TYPE_SPACE_LOCATION};
    if (f.xrLocateSpace(s.handSpaces[h], s.local, frame.predictedDisplayTime, &hand) != XR_SUCCESS ||
        (hand.locationFlags & kLocated) != kLocated) {
      return false;
    }
  }

  for (XrSwapchain chain : s.swapchains) {
    XrSwapchainImageAcquireInfo acquire{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
    std::uint32_t index = 0;
    if (f.xrAcquireSwapchainImage(chain, &acquire, &index) != XR_SUCCESS) return false;
    XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    wait.timeout = XR_INFINITE_DURATION;
    if (f.xrWaitSwapchainImage(chain, &wait) != XR_SUCCESS) return false;
  }
  for (XrSwapchain chain : s.swapchains) {
    XrSwapchainImageReleaseInfo release{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
    if (f.xrReleaseSwapchainImage(chain, &release) != XR_SUCCESS) return false;
  }

  const auto whole = [&s](int i) {
    XrSwapchainSubImage sub{};
    sub.swapchain = s.swapchains[i];
    sub.imageRect = {{0, 0}, {s.widths[i], s.heights[i]}};
    return sub;
  };
  std::array<XrCompositionLayerProjectionView, 2> projectionViews{
      {{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}, {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}}};
  for (int eye = 0; eye < 2; ++eye) {
    projectionViews[eye].pose = views[eye].pose;
    projectionViews[eye].fov = views[eye].fov;
    projectionViews[eye].subImage = whole(eye);
  }
  XrCompositionLayerProjection projection{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
  projection.space = s.local;
  projection.viewCount = 2;
  projection.views = projectionViews.data();
  XrCompositionLayerQuad hud{XR_TYPE_COMPOSITION_LAYER_QUAD};
  hud.layerFlags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT;
  hud.space = s.local;
  hud.eyeVisibility = XR_EYE_VISIBILITY_BOTH;
  hud.subImage = whole(2);
  hud.pose = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.5f, -1.5f}};
  hud.size = {1.6f, 0.9f};
  const std::array<const XrCompositionLayerBaseHeader*, 2> layers{
      reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projection),
      reinterpret_cast<const XrCompositionLayerBaseHeader*>(&hud)};
  XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
  end.displayTime = frame.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  end.layerCount = 2;
  end.layers = layers.data();
  return f.xrEndFrame(s.session, &end) == XR_SUCCESS;
}

// The runtime's record of the frame just made: the expected calls and one
// frame of two layers. Cleared for the next frame, so that both benchmarks
// pay the runtime's recording alike and the record does not grow.
bool TakeFrameRecord(FakeRuntime& runtime, const std::vector<std::string>& expected) {
  const bool same = runtime.record.calls == expected && runtime.record.frames.size() == 1 &&
                    runtime.record.frames[0].layers.size() == 2;
  runtime.record.calls.clear();
  runtime.record.frames.clear();
  return same;
}

bool Fail(Setup& s, std::string why) {
  s.why = std::move(why);
  return false;
}

// The session start, the lookups and one host frame whose calls become the
// expected list; the straight frame must make the same list.
bool Start(Setup& s) {
  FakeRuntime& runtime = s.runtime();
  auto& script = runtime.script;
  script.recommendedWidth = 64;
  script.recommendedHeight = 48;
  script.positionTracking = true;
  script.actionStates["aim left"] = {true, false, 0.0f, 0.0f};
  script.actionStates["aim right"] = {true, false, 0.0f, 0.0f};
  script.locations["VIEW in STAGE"] = {kLocated, {{0, 0, 0, 1}, {0.0f, 1.6f, 0.0f}}};
  script.locations["VIEW in LOCAL"] = {kLocated, {{0, 0, 0, 1}, {0.0f, 0.0f, 0.0f}}};
  script.locations["left in LOCAL"] = {kLocated, {{0, 0, 0, 1}, {-0.2f, -0.3f, -0.3f}}};
  script.locations["right in LOCAL"] = {kLocated, {{0, 0, 0, 1}, {0.2f, -0.3f, -0.3f}}};
  if (!s.host.Init("Halvane (hv-port)", false)) return Fail(s, "Init: " + s.host.ErrorText());
  s.context.contextCreator = &s.host;
  if (!s.context.Create(nullptr, false, false)) return Fail(s, "no Vulkan context through the runtime");
  if (!s.host.BeginSessionVulkan(s.context, 1.0f)) return Fail(s, "session: " + s.host.ErrorText());
  for (XrSessionState state : {XR_SESSION_STATE_READY, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE,
                               XR_SESSION_STATE_FOCUSED}) {
    runtime.QueueState(state);
  }
  s.host.PollEvents();
  if (!s.host.IsSessionRunning() || !s.host.IsFocused()) return Fail(s, "the session is not focused");

  // The loader the host loaded, and its entry points for the runtime's
  // instance, as the host looks them up.
  const std::string loader = (s.rig.folder() / hv::xr::kLoaderFileName).string();
  void* library = ::dlopen(loader.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return Fail(s, "the loader is not loaded");
  s.entries.xrGetInstanceProcAddr =
      reinterpret_cast<PFN_xrGetInstanceProcAddr>(::dlsym(library, "xrGetInstanceProcAddr"));
  if (s.entries.xrGetInstanceProcAddr == nullptr) return Fail(s, "the loader has no xrGetInstanceProcAddr");
  hv::xr::LookUpEntryPoints(s.entries, runtime.instance);
  if (const char* missing = hv::xr::FirstMissingEntryPoint(s.entries, false)) {
    return Fail(s, std::string("no entry point ") + missing);
  }

  // The runtime's handles of the host's objects.
  s.session = runtime.session;
  std::map<std::string, XrSpace> spaces;
  for (const auto& [handle, kind] : runtime.spaces) spaces[kind] = reinterpret_cast<XrSpace>(handle);
  s.local = spaces["LOCAL"];
  s.view = spaces["VIEW"];
  s.stage = spaces["STAGE"];
  s.handSpaces = {spaces["left"], spaces["right"]};
  std::map<std::string, XrAction> actions;
  for (const auto& [handle, name] : runtime.actions) actions[name] = reinterpret_cast<XrAction>(handle);
  s.actionSet = runtime.actionSet;
  s.vectors = {actions["move"], actions["turn"]};
  for (const char* name : {"interact", "back", "menu", "zoom", "gouge", "triangle", "settings"}) {
    s.buttons.push_back(actions[name]);
  }
  s.aim = actions["aim"];
  if (s.entries.xrStringToPath(runtime.instance, "/user/hand/left", &s.handPaths[0]) != XR_SUCCESS ||
      s.entries.xrStringToPath(runtime.instance, "/user/hand/right", &s.handPaths[1]) != XR_SUCCESS) {
    return Fail(s, "no hand paths");
  }
  for (int i = 0; i < 3; ++i) {
    s.swapchains[i] = reinterpret_cast<XrSwapchain>(s.host.swapchains[i].handle);
    s.widths[i] = static_cast<std::int32_t>(s.host.swapchains[i].width);
    s.heights[i] = static_cast<std::int32_t>(s.host.swapchains[i].height);
  }

  runtime.record.calls.clear();
  runtime.record.frames.clear();
  if (!HostFrame(s.host)) return Fail(s, "the host's frame failed");
  s.frameCalls = runtime.record.calls;
  if (!TakeFrameRecord(runtime, s.frameCalls)) return Fail(s, "the host's frame was not submitted");
  if (!StraightFrame(s)) return Fail(s, "the straight frame failed");
  if (!TakeFrameRecord(runtime, s.frameCalls)) return Fail(s, "the straight frame made other calls than the host");
  return true;
}

Setup& Shared() {
  static Setup* setup = [] {
    hv::test::UseTestVulkanDriver();
    hv::OpenLog("/dev/null");
    auto* s = new Setup;  // kept until the process ends
    s->ok = Start(*s);
    return s;
  }();
  return *setup;
}

double Nanoseconds(std::chrono::steady_clock::duration d) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

void BM_Reference_StraightFrame(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.ok) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  FakeRuntime& runtime = s.runtime();
  for (auto _ : state) {
    if (!StraightFrame(s) || !TakeFrameRecord(runtime, s.frameCalls)) {
      state.SkipWithError("a straight frame failed or made other calls");
      return;
    }
  }
  state.counters["calls"] = static_cast<double>(s.frameCalls.size());
}
BENCHMARK(BM_Reference_StraightFrame)->Unit(benchmark::kMicrosecond);

void BM_HostFrame(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.ok) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  FakeRuntime& runtime = s.runtime();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!HostFrame(s.host) || !TakeFrameRecord(runtime, s.frameCalls)) {
      state.SkipWithError("a host frame failed or made other calls");
      return;
    }
  }
  const auto hostEnd = std::chrono::steady_clock::now();
  const double frames = static_cast<double>(state.iterations());
  const double frameNs = Nanoseconds(hostEnd - start) / frames;
  // This run's own reference: the same number of frames made straight.
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    if (!StraightFrame(s) || !TakeFrameRecord(runtime, s.frameCalls)) {
      state.SkipWithError("a straight frame failed or made other calls");
      return;
    }
  }
  const double referenceFrameNs = Nanoseconds(std::chrono::steady_clock::now() - hostEnd) / frames;
  state.counters["calls"] = static_cast<double>(s.frameCalls.size());
  if (referenceFrameNs > 0.0) state.counters["x_reference"] = frameNs / referenceFrameNs;
}
BENCHMARK(BM_HostFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// An XeSS Frame Generation runtime for tests (libxess_fg.dll): the fifteen
// DirectX 12 swapchain entry points (xefgSwapChainEnableDebugFeature left out
// with HV_FAKE_XEFG_WITHOUT_DEBUG_FEATURE). Each call is recorded as one line
// of text, kept in the fake's log and handed to the sink the test installed
// (so that the test can put the line among the calls of its fake Direct3D 12
// runtime); results are scripted by name through HvFakeXefgSet.
//
// The swapchain is made through the DXGI factory handed to
// xefgSwapChainD3D12InitFromSwapChainDesc, on the queue handed with it, so
// that a test's fake runtime makes it and its back buffers can be read. The
// fake holds one reference on it until xefgSwapChainDestroy.
//
// Call lines:
//   xefgSwapChainD3D12CreateContext device=<set|null>
//   xefgSwapChainSetLoggingCallback level=<n> callback=<set|null> user=<set|null>
//   xefgSwapChainSetLatencyReduction xell=<set|null>
//   xefgSwapChainGetProperties
//   xefgSwapChainD3D12InitFromSwapChainDesc window=<set|null> fullscreen=<set|null> queue=<set|null> factory=<set|null>
//   xefgSwapChainD3D12GetSwapChainPtr
//   xefgSwapChainSetUiCompositionState <n>
//   xefgSwapChainEnableDebugFeature feature=<n> enable=<n> argument=<set|null>
//   xefgSwapChainSetEnabled <n>
//   xefgSwapChainD3D12TagFrameResource frame=<n> type=<n> valid=<n> base=<x>,<y> size=<w>x<h> state=<n> list=<set|null>
//   xefgSwapChainTagFrameConstants frame=<n>
//   xefgSwapChainSetPresentId <n>
//   xefgSwapChainGetLastPresentStatus
//   xefgSwapChainDestroy
//   xefgSwapChainGetVersion
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "upscale/xefg/xefg_api.h"

namespace {

using hv::d3d12::XefgResult;

std::string gLog;
void (*gSink)(const char*) = nullptr;
std::map<std::string, XefgResult> gResults;
bool gNullContext = false;
bool gNullSwapchain = false;
hv::d3d12::XefgVersion gVersion{3, 0, 4, 0};
std::uint32_t gMaxInterpolations = 1;
bool gEnabled = false;
std::deque<hv::d3d12::XefgPresentStatus> gStatuses;
hv::dxgi::SwapChain1* gSwapchain = nullptr;  // referenced
hv::d3d12::XefgLogFunction gCallback = nullptr;
void* gUserData = nullptr;
hv::dxgi::SwapChainDesc1 gLastDesc{};
hv::d3d12::XefgInitParams gLastInit;
hv::d3d12::XefgFrameConstants gLastConstants;
std::vector<hv::d3d12::XefgResourceData> gTags;
int gContextToken = 0;

const char* Set(const void* p) { return p != nullptr ? "set" : "null"; }

void Line(const std::string& line) {
  gLog += line;
  gLog += '\n';
  if (gSink != nullptr) gSink(line.c_str());
}

XefgResult ResultOf(const char* key) {
  const auto found = gResults.find(key);
  return found != gResults.end() ? found->second : 0;
}

void DropSwapchain() {
  if (gSwapchain != nullptr) gSwapchain->Release();
  gSwapchain = nullptr;
}

}  // namespace

#define HV_EXPORT extern "C" __attribute__((visibility("default")))

// Forgets every script and record (a swapchain still held is let go of
// without a Release: its runtime may be gone).
HV_EXPORT void HvFakeXefgReset() {
  gLog.clear();
  gSink = nullptr;
  gResults.clear();
  gNullContext = gNullSwapchain = false;
  gVersion = {3, 0, 4, 0};
  gMaxInterpolations = 1;
  gEnabled = false;
  gStatuses.clear();
  gSwapchain = nullptr;
  gCallback = nullptr;
  gUserData = nullptr;
  gLastDesc = {};
  gLastInit = {};
  gLastConstants = {};
  gTags.clear();
}

// Scripts one switch: an entry point's result by its key ("create", "init",
// "swapchain", "tag", "constants", "enable", "status", "destroy", "latency",
// "properties", "ui", "debug"), or "null context", "null swapchain" (success
// without a handle), "max generated" (the properties' maximum), "version"
// (major * 10000 + minor * 100 + patch).
HV_EXPORT void HvFakeXefgSet(const char* key, std::int64_t value) {
  const std::string k = key;
  if (k == "null context") {
    gNullContext = value != 0;
  } else if (k == "null swapchain") {
    gNullSwapchain = value != 0;
  } else if (k == "max generated") {
    gMaxInterpolations = static_cast<std::uint32_t>(value);
  } else if (k == "version") {
    gVersion.major = static_cast<std::uint16_t>(value / 10000);
    gVersion.minor = static_cast<std::uint16_t>(value / 100 % 100);
    gVersion.patch = static_cast<std::uint16_t>(value % 100);
  } else {
    gResults[k] = static_cast<XefgResult>(value);
  }
}

// The next present statuses; with none queued a status says one frame
// (two while generation is on), result 0.
HV_EXPORT void HvFakeXefgQueueStatus(std::uint32_t frames, std::int32_t result, std::uint32_t on) {
  gStatuses.push_back({frames, result, on});
}

HV_EXPORT void HvFakeXefgSetSink(void (*sink)(const char*)) { gSink = sink; }

// Calls the logging callback with its user data; false when none was set.
HV_EXPORT bool HvFakeXefgEmit(std::int32_t level, const char* text) {
  if (gCallback == nullptr) return false;
  gCallback(text, level, gUserData);
  return true;
}

HV_EXPORT const char* HvFakeXefgLog() { return gLog.c_str(); }
HV_EXPORT const hv::dxgi::SwapChainDesc1* HvFakeXefgLastDesc() { return &gLastDesc; }
HV_EXPORT const hv::d3d12::XefgInitParams* HvFakeXefgLastInit() { return &gLastInit; }
HV_EXPORT const hv::d3d12::XefgFrameConstants* HvFakeXefgLastConstants() { return &gLastConstants; }
HV_EXPORT std::size_t HvFakeXefgTagCount() { return gTags.size(); }
HV_EXPORT const hv::d3d12::XefgResourceData* HvFakeXefgTag(std::size_t index) {
  return index < gTags.size() ? &gTags[index] : nullptr;
}
HV_EXPORT bool HvFakeXefgHoldsSwapchain() { return gSwapchain != nullptr; }

HV_EXPORT XefgResult xefgSwapChainD3D12CreateContext(ID3D12Device* device, hv::d3d12::XefgHandle* context) {
  Line(std::string("xefgSwapChainD3D12CreateContext device=") + Set(device));
  *context = nullptr;
  const XefgResult r = ResultOf("create");
  if (r < 0) return r;
  if (!gNullContext) *context = &gContextToken;
  return r;
}

HV_EXPORT XefgResult xefgSwapChainSetLoggingCallback(hv::d3d12::XefgHandle, std::int32_t level,
                                                     hv::d3d12::XefgLogFunction callback, void* userData) {
  Line("xefgSwapChainSetLoggingCallback level=" + std::to_string(level) + " callback=" + Set(
      reinterpret_cast<const void*>(callback)) + " user=" + Set(userData));
  gCallback = callback;
  gUserData = userData;
  return 0;
}

HV_EXPORT XefgResult xefgSwapChainSetLatencyReduction(hv::d3d12::XefgHandle, hv::d3d12::XellHandle xell) {
  Line(std::string("xefgSwapChainSetLatencyReduction xell=") + Set(xell));
  return ResultOf("latency");
}

HV_EXPORT XefgResult xefgSwapChainGetProperties(hv::d3d12::XefgHandle, hv::d3d12::XefgProperties* properties) {
  Line("xefgSwapChainGetProperties");
  const XefgResult r = ResultOf("properties");
  if (r < 0) {
    properties->maxSupportedInterpolations = 99;  // what a failed call may leave behind
    return r;
  }
  properties->maxSupportedInterpolations = gMaxInterpolations;
  return r;
}

HV_EXPORT XefgResult xefgSwapChainD3D12InitFromSwapChainDesc(hv::d3d12::XefgHandle, void* window,
                                                             const hv::dxgi::SwapChainDesc1* desc,
                                                             const void* fullscreenDesc, ID3D12CommandQueue* queue,
                                                             hv::dxgi::Factory2* factory,
                                                             const hv::d3d12::XefgInitParams* params) {
  Line(std::string("xefgSwapChainD3D12InitFromSwapChainDesc window=") + Set(window) +
       " fullscreen=" + Set(fullscreenDesc) + " queue=" + Set(queue) + " factory=" + Set(factory));
  gLastDesc = *desc;
  gLastInit = *params;
  const XefgResult r = ResultOf("init");
  if (r < 0) return r;
  if (factory == nullptr) return -4;
  DropSwapchain();
  if (FAILED(factory->CreateSwapChainForHwnd(queue, window, desc, fullscreenDesc, nullptr, &gSwapchain))) {
    gSwapchain = nullptr;
    return -17;
  }
  return r;
}

HV_EXPORT XefgResult xefgSwapChainD3D12GetSwapChainPtr(hv::d3d12::XefgHandle, REFIID iid, void** swapchain) {
  Line("xefgSwapChainD3D12GetSwapChainPtr");
  *swapchain = nullptr;
  const XefgResult r = ResultOf("swapchain");
  if (r < 0 || gNullSwapchain) return r;
  if (gSwapchain == nullptr) return -21;
  if (FAILED(gSwapchain->QueryInterface(iid, swapchain))) return -17;
  return r;
}

HV_EXPORT XefgResult xefgSwapChainSetUiCompositionState(hv::d3d12::XefgHandle, std::uint32_t enabled) {
  Line("xefgSwapChainSetUiCompositionState " + std::to_string(enabled));
  return ResultOf("ui");
}

#ifndef HV_FAKE_XEFG_WITHOUT_DEBUG_FEATURE
HV_EXPORT XefgResult xefgSwapChainEnableDebugFeature(hv::d3d12::XefgHandle, std::uint32_t feature,
                                                     std::uint32_t enable, void* argument) {
  Line("xefgSwapChainEnableDebugFeature feature=" + std::to_string(feature) + " enable=" + std::to_string(enable) +
       " argument=" + Set(argument));
  return ResultOf("debug");
}
#endif

HV_EXPORT XefgResult xefgSwapChainSetEnabled(hv::d3d12::XefgHandle, std::uint32_t enable) {
  Line("xefgSwapChainSetEnabled " + std::to_string(enable));
  const XefgResult r = ResultOf("enable");
  if (r >= 0) gEnabled = enable != 0;
  return r;
}

HV_EXPORT XefgResult xefgSwapChainD3D12TagFrameResource(hv::d3d12::XefgHandle, ID3D12CommandList* list,
                                                        std::uint32_t frameId,
                                                        const hv::d3d12::XefgResourceData* data) {
  Line("xefgSwapChainD3D12TagFrameResource frame=" + std::to_string(frameId) + " type=" + std::to_string(data->type) +
       " valid=" + std::to_string(data->validity) + " base=" + std::to_string(data->base.x) + "," +
       std::to_string(data->base.y) + " size=" + std::to_string(data->size.x) + "x" + std::to_string(data->size.y) +
       " state=" + std::to_string(data->incomingState) + " list=" + Set(list));
  gTags.push_back(*data);
  return ResultOf("tag");
}

HV_EXPORT XefgResult xefgSwapChainTagFrameConstants(hv::d3d12::XefgHandle, std::uint32_t frameId,
                                                    const hv::d3d12::XefgFrameConstants* constants) {
  Line("xefgSwapChainTagFrameConstants frame=" + std::to_string(frameId));
  gLastConstants = *constants;
  return ResultOf("constants");
}

HV_EXPORT XefgResult xefgSwapChainSetPresentId(hv::d3d12::XefgHandle, std::uint32_t presentId) {
  Line("xefgSwapChainSetPresentId " + std::to_string(presentId));
  return 0;
}

HV_EXPORT XefgResult xefgSwapChainGetLastPresentStatus(hv::d3d12::XefgHandle,
                                                       hv::d3d12::XefgPresentStatus* status) {
  Line("xefgSwapChainGetLastPresentStatus");
  const XefgResult r = ResultOf("status");
  if (r < 0) {
    *status = {3, 6, 1};  // what a failed call may leave behind
    return r;
  }
  if (!gStatuses.empty()) {
    *status = gStatuses.front();
    gStatuses.pop_front();
  } else {
    *status = {gEnabled ? 2u : 1u, 0, gEnabled ? 1u : 0u};
  }
  return r;
}

HV_EXPORT XefgResult xefgSwapChainDestroy(hv::d3d12::XefgHandle) {
  Line("xefgSwapChainDestroy");
  DropSwapchain();
  gEnabled = false;
  return ResultOf("destroy");
}

HV_EXPORT XefgResult xefgSwapChainGetVersion(hv::d3d12::XefgVersion* version) {
  Line("xefgSwapChainGetVersion");
  *version = gVersion;
  return 0;
}

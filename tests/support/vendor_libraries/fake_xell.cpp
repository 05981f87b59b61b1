// An XeLL runtime for tests (libxell.dll): the seven entry points of its
// DirectX 12 interface (xellAddMarkerData left out with
// HV_FAKE_XELL_WITHOUT_MARKERS). Like the XeSS-FG fake, each call is one line
// of text, kept in the fake's log and handed to the test's sink; results are
// scripted by name through HvFakeXellSet.
//
// Call lines:
//   xellD3D12CreateContext device=<set|null>
//   xellSetLoggingCallback level=<n> callback=<set|null>
//   xellSetSleepMode first=<n> second=<n> third=<n>
//   xellSleep frame=<n>
//   xellAddMarkerData frame=<n> marker=<n>
//   xellDestroyContext
//   xellGetVersion
#include <cstdint>
#include <map>
#include <string>

#include "upscale/xefg/xefg_api.h"

namespace {

using hv::d3d12::XellResult;

std::string gLog;
void (*gSink)(const char*) = nullptr;
std::map<std::string, XellResult> gResults;
bool gNullContext = false;
hv::d3d12::XefgVersion gVersion{1, 2, 0, 0};
hv::d3d12::XellLogFunction gCallback = nullptr;
int gContextToken = 0;

const char* Set(const void* p) { return p != nullptr ? "set" : "null"; }

void Line(const std::string& line) {
  gLog += line;
  gLog += '\n';
  if (gSink != nullptr) gSink(line.c_str());
}

XellResult ResultOf(const char* key) {
  const auto found = gResults.find(key);
  return found != gResults.end() ? found->second : 0;
}

}  // namespace

#define HV_EXPORT extern "C" __attribute__((visibility("default")))

HV_EXPORT void HvFakeXellReset() {
  gLog.clear();
  gSink = nullptr;
  gResults.clear();
  gNullContext = false;
  gVersion = {1, 2, 0, 0};
  gCallback = nullptr;
}

// Scripts one switch: an entry point's result by its key ("create", "sleep
// mode", "sleep", "marker", "destroy"), or "null context" (success without a
// handle), "version" (major * 10000 + minor * 100 + patch).
HV_EXPORT void HvFakeXellSet(const char* key, std::int64_t value) {
  const std::string k = key;
  if (k == "null context") {
    gNullContext = value != 0;
  } else if (k == "version") {
    gVersion.major = static_cast<std::uint16_t>(value / 10000);
    gVersion.minor = static_cast<std::uint16_t>(value / 100 % 100);
    gVersion.patch = static_cast<std::uint16_t>(value % 100);
  } else {
    gResults[k] = static_cast<XellResult>(value);
  }
}

HV_EXPORT void HvFakeXellSetSink(void (*sink)(const char*)) { gSink = sink; }

// Calls the logging callback; false when none was set.
HV_EXPORT bool HvFakeXellEmit(std::int32_t level, const char* text) {
  if (gCallback == nullptr) return false;
  gCallback(text, level);
  return true;
}

HV_EXPORT const char* HvFakeXellLog() { return gLog.c_str(); }

HV_EXPORT XellResult xellD3D12CreateContext(ID3D12Device* device, hv::d3d12::XellHandle* context) {
  Line(std::string("xellD3D12CreateContext device=") + Set(device));
  *context = nullptr;
  const XellResult r = ResultOf("create");
  if (r != 0) return r;
  if (!gNullContext) *context = &gContextToken;
  return r;
}

HV_EXPORT XellResult xellDestroyContext(hv::d3d12::XellHandle) {
  Line("xellDestroyContext");
  return ResultOf("destroy");
}

HV_EXPORT XellResult xellSetSleepMode(hv::d3d12::XellHandle, const hv::d3d12::XellSleepParams* params) {
  Line("xellSetSleepMode first=" + std::to_string(params->minimumIntervalUs) +
       " second=" + std::to_string(params->lowLatencyMode) + " third=" + std::to_string(params->lowLatencyBoost));
  return ResultOf("sleep mode");
}

HV_EXPORT XellResult xellSleep(hv::d3d12::XellHandle, std::uint32_t frameId) {
  Line("xellSleep frame=" + std::to_string(frameId));
  return ResultOf("sleep");
}

#ifndef HV_FAKE_XELL_WITHOUT_MARKERS
HV_EXPORT XellResult xellAddMarkerData(hv::d3d12::XellHandle, std::uint32_t frameId, std::uint32_t marker) {
  Line("xellAddMarkerData frame=" + std::to_string(frameId) + " marker=" + std::to_string(marker));
  return ResultOf("marker");
}
#endif

HV_EXPORT XellResult xellGetVersion(hv::d3d12::XefgVersion* version) {
  Line("xellGetVersion");
  *version = gVersion;
  return 0;
}

HV_EXPORT XellResult xellSetLoggingCallback(hv::d3d12::XellHandle, std::int32_t level,
                                            hv::d3d12::XellLogFunction callback) {
  Line("xellSetLoggingCallback level=" + std::to_string(level) +
       " callback=" + Set(reinterpret_cast<const void*>(callback)));
  gCallback = callback;
  return 0;
}

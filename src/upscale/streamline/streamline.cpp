/*
 * Finds the Streamline interposer in the program's folder, checks and loads it, and puts a guarded
 * function in front of each runtime call. Everything hangs off the one State returned by Get: Load
 * fills its entry table and sets `loaded`, and the other operations test that flag before they
 * touch the table. After Load, ReportDeviceSupport (Vulkan) or SetD3d12Device (DirectX 12) records
 * what the adapter supports. Each frame then starts with BeginFrame, whose token SetMarker,
 * SetConstants and TagForFrame need. Shutdown clears `loaded` and the per-run values but leaves
 * the module in memory, so Load can run again.
 */
#include "upscale/streamline/streamline.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glm/glm.hpp>

#include "core/log.h"
#include "core/wide_text.h"
#include "platform/env.h"
#include "upscale/streamline/state.h"

namespace hv::streamline {
namespace detail {

// The first caller constructs the State, and the language serializes concurrent first calls, which
// matters because OnLog may arrive on a runtime thread. The address stays the same even through
// UseRuntime, which rebuilds the object in place.
State& Get() {
  // Made once and never freed: the runtime may call back until the process ends.
  static State* state = new State();
  return *state;
}

}  // namespace detail

using detail::Get;
using detail::State;

namespace {

constexpr const char* kInterposer = "sl.interposer.dll";
// The program's own file, which the runtime files must sit beside.
constexpr const char* kProgramFile = kProgramFileName;
// The product's project id for the runtime's records.
constexpr const char* kProjectId = "5f0b7a3c-2d4e-4a61-9c8f-1e6b3d7a9f20";

// An empty override in the seams means the program's real folder. The result is a reference that
// may point into `s.seams`, so Load copies it before it goes on.
const std::filesystem::path& Folder(const State& s) {
  return s.seams.programFolder.empty() ? ProgramFolder() : s.seams.programFolder;
}

// Constants, tags and freed resources must name the same viewport to belong together, so they all
// take the default handle from here.
ViewportHandle Viewport0() { return ViewportHandle{}; }

// `out` is overwritten on failure too: a missing export or an unset findExport leaves a null
// entry, not a pointer from an earlier Load.
template <class Fn>
bool Resolve(const State& s, const char* name, Fn& out) {
  void* address = s.seams.findExport ? s.seams.findExport(name) : nullptr;
  out = reinterpret_cast<Fn>(address);
  return address != nullptr;
}

// Fills the table for one API and tells whether that API has what it needs. A false answer can
// leave the table partly filled, so Load resets it in that case.
bool ResolveTable(State& s, bool d3d12) {
  EntryTable& t = s.table;
  // The twelve core exports in order, stopping at the first missing one.
  const bool core =
      Resolve(s, "slInit", t.slInit) && Resolve(s, "slShutdown", t.slShutdown) &&
      Resolve(s, "slIsFeatureSupported", t.slIsFeatureSupported) &&
      Resolve(s, "slIsFeatureLoaded", t.slIsFeatureLoaded) && Resolve(s, "slSetFeatureLoaded", t.slSetFeatureLoaded) &&
      Resolve(s, "slEvaluateFeature", t.slEvaluateFeature) && Resolve(s, "slSetTagForFrame", t.slSetTagForFrame) &&
      Resolve(s, "slGetFeatureRequirements", t.slGetFeatureRequirements) &&
      Resolve(s, "slSetConstants", t.slSetConstants) && Resolve(s, "slGetFeatureFunction", t.slGetFeatureFunction) &&
      Resolve(s, "slGetNewFrameToken", t.slGetNewFrameToken) && Resolve(s, "slFreeResources", t.slFreeResources);
  // Looked up for both APIs but counted only for Vulkan: on DirectX 12 a missing
  // vkGetInstanceProcAddr does not fail the load.
  const bool vulkan = Resolve(s, "vkGetInstanceProcAddr", t.vkGetInstanceProcAddr);
  bool direct = true;
  if (d3d12) {
    direct = Resolve(s, "slSetD3DDevice", t.slSetD3DDevice) && Resolve(s, "slUpgradeInterface", t.slUpgradeInterface);
  }
  return core && (d3d12 ? direct : vulkan);
}

// u8string yields char8_t text, which the logger's narrow format strings do not take, so the bytes
// are copied unchanged into a std::string.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool Exists(const State& s, const std::filesystem::path& path) { return s.seams.exists && s.seams.exists(path); }

// The support answers shared by both device reports: frame generation needs
// DLSS-G, Reflex and PCL; its status names the first that is missing.
void TakeFrameGenerationSupport(State& s, Result dlssg, Result reflex, Result pcl) {
  // All three must answer ok. The chain below reports one cause in a fixed order: with DLSS-G ok
  // and both Reflex and PCL refused, the status is "Reflex is not supported" and PCL goes
  // unmentioned there.
  s.frameGenerationSupported = dlssg == kResultOk && reflex == kResultOk && pcl == kResultOk;
  if (dlssg != kResultOk) {
    s.frameGenerationStatus = std::string(ResultName(dlssg));
  } else if (reflex != kResultOk) {
    s.frameGenerationStatus = "Reflex is not supported";
  } else if (pcl != kResultOk) {
    s.frameGenerationStatus = "PCL is not supported";
  } else {
    s.frameGenerationStatus.clear();
  }
}

// Must run after TakeFrameGenerationSupport, whose answer it reads. The flag is written only when
// the requirements query succeeds; otherwise it keeps its earlier value, which is why
// SetD3d12Device clears it first.
void TakeVsyncRequirement(State& s) {
  if (!s.frameGenerationSupported) return;
  FeatureRequirements requirements;
  if (s.table.slGetFeatureRequirements(kFeatureDlssg, &requirements) == kResultOk) {
    s.needsVsyncOff = (requirements.flags & kRequiresVsyncOff) != 0;
  }
}

const char* VsyncSuffix(const State& s) { return s.needsVsyncOff ? ", frame generation needs v-sync off" : ""; }

// Row-major reading of a column-major float matrix into glm's column order.
glm::dmat4 ToDouble(const float (&m)[16]) {
  // Element order is unchanged: m[13] is column 3, row 1, and lands in out[3][1]. The widening
  // lets SetConstants do its inverses and products in double precision.
  glm::dmat4 out;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) out[c][r] = static_cast<double>(m[c * 4 + r]);
  }
  return out;
}

void Store(const glm::dmat4& m, float (&out)[16]) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) out[c * 4 + r] = static_cast<float>(m[c][r]);
  }
}

}  // namespace

// Gives every number the largest float and every switch kInvalid, so a field nobody fills is
// recognisable as unset instead of passing for a real zero. SetConstants starts from this record;
// a field added to Constants needs an entry here as well.
Constants UnsetConstants() {
  Constants c;
  const float invalid = std::numeric_limits<float>::max();
  for (float* block : {c.cameraViewToClip, c.clipToCameraView, c.clipToLensClip, c.clipToPrevClip, c.prevClipToClip}) {
    std::fill(block, block + 16, invalid);
  }
  for (float* pair : {c.jitterOffset, c.motionVectorScale, c.cameraPinholeOffset}) std::fill(pair, pair + 2, invalid);
  for (float* v : {c.cameraPosition, c.cameraUp, c.cameraRight, c.cameraForward}) std::fill(v, v + 3, invalid);
  c.cameraNear = c.cameraFar = c.cameraFieldOfView = c.cameraAspectRatio = invalid;
  c.motionVectorsInvalidValue = c.minRelativeLinearDepthObjectSeparation = invalid;
  c.depthInverted = c.cameraMotionIncluded = c.motionVectors3d = c.reset = TriState::kInvalid;
  c.orthographicProjection = c.motionVectorsDilated = c.motionVectorsJittered = TriState::kInvalid;
  return c;
}

// ---------------------------------------------------------------- queries

bool Loaded() { return Get().loaded; }
bool LoadedForD3d12() { return Get().loaded && Get().d3d12; }

// The table may hold this pointer on DirectX 12 as well, since ResolveTable looks it up for both
// APIs, so the API is tested here and not just the pointer.
InstanceProcGetter InstanceProcAddr() {
  const State& s = Get();
  return s.loaded && !s.d3d12 ? s.table.vkGetInstanceProcAddr : nullptr;
}

bool DlssSupported() { return Get().loaded && Get().dlssSupported; }

// Between a Vulkan Load and ReportDeviceSupport the answer is false with the reason "not checked",
// provided both plug-in files were found.
bool RayReconstructionSupported(std::string* reason) {
  const State& s = Get();
  const bool supported = s.loaded && s.rayReconstructionSupported;
  if (reason != nullptr) *reason = supported ? std::string() : s.rayReconstructionStatus;
  return supported;
}

bool FrameGenerationSupported(std::string* reason) {
  const State& s = Get();
  const bool supported = s.loaded && s.frameGenerationSupported;
  if (reason != nullptr) *reason = supported ? std::string() : s.frameGenerationStatus;
  return supported;
}

bool FrameGenerationNeedsVsyncOff() { return Get().needsVsyncOff; }

bool FrameGenerationLoaded(bool& loaded) {
  const State& s = Get();
  if (!s.loaded) return false;
  // The runtime writes to a local, so the caller's `loaded` stays untouched even if a failing
  // query stored something.
  bool answer = false;
  if (s.table.slIsFeatureLoaded(kFeatureDlssg, &answer) != kResultOk) return false;
  loaded = answer;
  return true;
}

const RuntimeFrameToken* FrameToken() { return Get().token; }
bool ConstantsSet() { return Get().constantsSet; }

// The views point at string literals, so callers may keep them. A code outside the table, such as
// 5, gives "error", which is why Load prints the number next to the text.
std::string_view ResultName(Result code) {
  struct Name {
    Result code;
    std::string_view text;
  };
  static constexpr Name kNames[] = {
      {0, "ok"},
      {2, "driver out of date"},
      {3, "Windows out of date"},
      {4, "hardware-accelerated GPU scheduling is off"},
      {6, "no supported adapter"},
      {7, "adapter not supported"},
      {8, "no plugins"},
      {15, "NGX failed"},
      {23, "slInit not called"},
      {31, "feature missing"},
      {32, "feature not supported"},
      {34, "feature failed to load"},
  };
  for (const Name& name : kNames) {
    if (name.code == code) return name.text;
  }
  return "error";
}

// ---------------------------------------------------------------- seams

RuntimeSeams DefaultRuntimeSeams() {
  RuntimeSeams seams;
  seams.exists = [](const std::filesystem::path& path) {
    // The error_code overload does not throw: a path that cannot be queried counts as absent.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
  };
  // The detailed cause goes to the debug log only; Load gives its caller a fixed signature reason.
  seams.verify = [](const std::filesystem::path& file, CheckedFile& out) {
    std::string why;
    if (VerifyPublisherSignature(file, "NVIDIA Corporation", out, why)) return true;
    LogDebug("streamline: {}: {}", Utf8(file), why);
    return false;
  };
  // The module handle lives as long as the process: the runtime is never unloaded.
  static void* module = nullptr;
  // `module` is a static, so the lambdas use it without a capture and all copies of these seams
  // share one handle: findExport searches whatever loadModule stored last.
  seams.loadModule = [](const CheckedFile& file) {
    std::string why;
    module = LoadCheckedModule(file, why);
    if (module == nullptr) LogDebug("streamline: {}: {}", Utf8(file.path()), why);
    return module != nullptr;
  };
  seams.findExport = [](const char* name) { return FindModuleExport(module, name); };
  return seams;
}

// Fills the gaps in the given seams with the defaults, then starts from a fresh State. It does not
// call slShutdown and forgets `loaded` and `moduleLoaded`, so it belongs before Load, while no
// runtime thread can be inside OnLog.
void UseRuntime(RuntimeSeams seams) {
  const RuntimeSeams fallback = DefaultRuntimeSeams();
  if (!seams.exists) seams.exists = fallback.exists;
  if (!seams.verify) seams.verify = fallback.verify;
  if (!seams.loadModule) seams.loadModule = fallback.loadModule;
  if (!seams.findExport) seams.findExport = fallback.findExport;
  State& s = Get();
  // State holds atomics and so cannot be assigned; destroying and rebuilding it in place resets
  // every field while references from Get keep their address.
  s.~State();
  new (&s) State();
  s.seams = std::move(seams);
}

// ---------------------------------------------------------------- life cycle

void OnLog(std::uint32_t type, const char* text) {
  // Null text becomes an empty message. Trailing breaks are cut one character at a time, so
  // "ready\r\n" is logged as "ready".
  std::string_view message = text != nullptr ? std::string_view(text) : std::string_view();
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) message.remove_suffix(1);
  if (type == 1) {
    LogWarn("streamline: {}", message);
  } else if (type == 2) {
    // Types other than 1 and 2 are logged only in verbose mode. The flag is atomic because this
    // may run on a runtime thread; relaxed order is enough, as the flag guards no other data.
    LogError("streamline: {}", message);
  } else if (Get().verbose.load(std::memory_order_relaxed)) {
    LogInfo("streamline: {}", message);
  }
}

bool Load(const std::filesystem::path& logFolder, std::string& reason, bool d3d12) {
  State& s = Get();
  // A second call returns before it looks at `d3d12` or `reason`: a runtime loaded for Vulkan
  // stays on Vulkan until Shutdown.
  if (s.loaded) return true;
  // `exists` serves as the mark for seams that were never set, since UseRuntime always fills it.
  if (!s.seams.exists) s.seams = DefaultRuntimeSeams();

  // Only the executable's own folder: the working folder can be pointed
  // anywhere, and a file planted there must never be loaded.
  const std::filesystem::path folder = Folder(s);
  const std::filesystem::path candidate = folder / kInterposer;
  if (!Exists(s, candidate)) {
    reason = fmt::format("{} is missing next to {}", kInterposer, kProgramFile);
    return false;
  }
  CheckedFile checked;
  if (!s.seams.verify || !s.seams.verify(candidate, checked)) {
    reason = "sl.interposer.dll does not carry NVIDIA's signature";
    return false;
  }
  // A retry after Shutdown, or after failed exports or a failed slInit, reuses the module already
  // in the process. The presence and signature tests above still run each time.
  if (!s.moduleLoaded) {
    // The checked file itself is what loads.
    if (!s.seams.loadModule || !s.seams.loadModule(checked)) {
      reason = "sl.interposer.dll could not be loaded";
      return false;
    }
    s.moduleLoaded = true;
  }
  if (!ResolveTable(s, d3d12)) {
    s.table = EntryTable{};
    reason = "sl.interposer.dll has not the Streamline exports";
    return false;
  }

  s.logFolder = logFolder;
  s.programFolder = folder;

  std::vector<Feature> features;
  if (d3d12) {
    // Neither DLSS nor ray reconstruction is requested on DirectX 12. This text is what
    // RayReconstructionSupported then gives as its reason.
    s.rayReconstructionStatus = "runs through NGX on DirectX 12";
    features = {kFeatureDlssg, kFeatureReflex, kFeaturePcl};
  } else {
    features = {kFeatureDlss, kFeatureDlssg, kFeatureReflex, kFeaturePcl};
    if (Exists(s, folder / "sl.dlss_d.dll") && Exists(s, folder / "nvngx_dlssd.dll")) {
      // This exact text is also a marker: ReportDeviceSupport asks about ray reconstruction only
      // while the status equals it, so both places must change together.
      s.rayReconstructionStatus = "not checked";
      features.push_back(kFeatureDlssRayReconstruction);
    } else {
      s.rayReconstructionStatus = fmt::format("sl.dlss_d.dll or nvngx_dlssd.dll is missing next to {}", kProgramFile);
    }
  }

  // Set before slInit because OnLog reads it and may be called while the runtime starts.
  s.verbose = EnvIsSet("HV_SL_VERBOSE");
  // Preferences holds raw pointers into these strings, the path array and `features`, so all of
  // them must stay alive and unmodified through the slInit call.
  const std::wstring pluginPath = PathToWide(folder);
  const std::wstring logPath = PathToWide(logFolder);
  const wchar_t* const pluginPaths[] = {pluginPath.c_str()};
  Preferences preferences;
  preferences.showConsole = false;
  preferences.logLevel = s.verbose ? 2 : 1;
  preferences.pluginPaths = pluginPaths;
  preferences.pluginPathCount = 1;
  preferences.logsAndData = logPath.c_str();
  preferences.logCallback = &OnLog;
  // Over-the-air updates stay off on both APIs: the runtime would fetch and
  // run plug-ins whose signature nobody here checked.
  preferences.flags = kPreferNoCommandListStateTracking | kPreferFrameBasedTagging | (d3d12 ? kPreferManualHooking : 0);
  preferences.features = features.data();
  preferences.featureCount = static_cast<std::uint32_t>(features.size());
  preferences.applicationId = 0;
  preferences.engine = 0;
  preferences.engineVersion = "1.0";
  preferences.projectId = kProjectId;
  preferences.renderApi = d3d12 ? kRenderApiD3d12 : kRenderApiVulkan;
  // On failure the table is emptied and `loaded` stays false, so later operations never reach a
  // runtime that did not start. Result 8, for example, gives "slInit failed: no plugins (8)".
  const Result r = s.table.slInit(&preferences, kSdkVersion);
  if (r != kResultOk) {
    s.table = EntryTable{};
    reason = fmt::format("slInit failed: {} ({})", ResultName(r), r);
    return false;
  }
  s.loaded = true;
  s.d3d12 = d3d12;
  LogInfo("streamline: 2.14.1 loaded for {} from {}, log in {}", d3d12 ? "DirectX 12 (manual hooking)" : "Vulkan",
          Utf8(folder), Utf8(logFolder));
  return true;
}

// Only the physical device is used: it identifies the adapter in the support questions.
void ReportDeviceSupport(VkInstance_T*, VkPhysicalDevice_T* physicalDevice, VkDevice_T*) {
  State& s = Get();
  if (!s.loaded) return;
  AdapterInfo adapter;
  adapter.physicalDevice = physicalDevice;
  const Result dlss = s.table.slIsFeatureSupported(kFeatureDlss, &adapter);
  const Result dlssg = s.table.slIsFeatureSupported(kFeatureDlssg, &adapter);
  const Result reflex = s.table.slIsFeatureSupported(kFeatureReflex, &adapter);
  const Result pcl = s.table.slIsFeatureSupported(kFeaturePcl, &adapter);
  s.dlssSupported = dlss == kResultOk;
  // True only if Load requested the feature. The answer replaces the marker text, so a second
  // device report does not ask again.
  if (s.rayReconstructionStatus == "not checked") {
    const Result rr = s.table.slIsFeatureSupported(kFeatureDlssRayReconstruction, &adapter);
    s.rayReconstructionSupported = rr == kResultOk;
    s.rayReconstructionStatus = s.rayReconstructionSupported ? std::string() : std::string(ResultName(rr));
    LogInfo("streamline: DLSS Ray Reconstruction {}", ResultName(rr));
  }
  TakeFrameGenerationSupport(s, dlssg, reflex, pcl);
  TakeVsyncRequirement(s);
  LogInfo("streamline: DLSS {}, DLSS Frame Generation {}, Reflex {}, PCL {}{}", ResultName(dlss), ResultName(dlssg),
          ResultName(reflex), ResultName(pcl), VsyncSuffix(s));
  ReportDlssgCapability();
  if (reflex == kResultOk) {
    (void)detail::SetReflexOptions(1, 0);
    // Matches the limit of 0 just sent, so SetFrameLimit(0) has nothing to do. Without Reflex the
    // value stays -1, which no unsigned limit can equal.
    s.frameLimit = 0;
  }
}

void SetD3d12Device(void* device, const void* adapterLuid) {
  State& s = Get();
  s.d3d12Device = device;
  // Copies exactly eight bytes, so the caller's LUID must be at least that long. With a null
  // pointer the stored LUID stays as it was.
  if (adapterLuid != nullptr) std::memcpy(s.luid.data(), adapterLuid, s.luid.size());
  if (!s.loaded || !s.d3d12) return;
  // The device goes to the runtime before any support question. If it is refused, the questions
  // are skipped and the status keeps the failure text.
  const Result set = s.table.slSetD3DDevice(device);
  if (set != kResultOk) {
    s.frameGenerationSupported = false;
    s.frameGenerationStatus = fmt::format("slSetD3DDevice failed: {}", ResultName(set));
    LogError("streamline: {}", s.frameGenerationStatus);
    return;
  }
  AdapterInfo adapter;
  // Points into the State, not at the caller's memory, so it stays valid for all three queries.
  adapter.luid = s.luid.data();
  adapter.luidSize = static_cast<std::uint32_t>(s.luid.size());
  const Result dlssg = s.table.slIsFeatureSupported(kFeatureDlssg, &adapter);
  const Result reflex = s.table.slIsFeatureSupported(kFeatureReflex, &adapter);
  const Result pcl = s.table.slIsFeatureSupported(kFeaturePcl, &adapter);
  TakeFrameGenerationSupport(s, dlssg, reflex, pcl);
  s.dlssSupported = false;
  s.needsVsyncOff = false;
  TakeVsyncRequirement(s);
  LogInfo("streamline: DirectX 12 device set; DLSS Frame Generation {}, Reflex {}, PCL {}{}", ResultName(dlssg),
          ResultName(reflex), ResultName(pcl), VsyncSuffix(s));
  ReportDlssgCapability();
}

void Shutdown() {
  State& s = Get();
  if (!s.loaded) return;
  const Result r = s.table.slShutdown();
  LogInfo("streamline: shut down ({})", ResultName(r));
  // The table keeps its old pointers; this flag is what stops the other operations from calling
  // through them until Load resolves the exports again.
  s.loaded = false;
  s.token = nullptr;
  s.constantsSet = false;
  s.dlssSupported = false;
  s.rayReconstructionSupported = false;
  s.frameGenerationSupported = false;
  s.runtimeMaximum = 1;
  s.samples = 0;
  s.framesPresented = 0;
  s.d3d12Reflex = false;
  // Back to "none applied", so the first limit after a new Load is sent even if it is 0.
  s.frameLimit = -1;
  // The kept feature functions belong to this runtime's plug-ins: a later
  // Load fetches them anew.
  s.keptFunctions.clear();
}

// ---------------------------------------------------------------- per frame

namespace detail {

// Sends the whole options record, so mode and limit always travel together: a caller that changes
// only the limit must repeat the mode. A failed fetch returns its own code and nothing is sent.
Result SetReflexOptions(std::uint32_t mode, std::uint32_t frameLimitUs) {
  ReflexSetOptionsFn setOptions = nullptr;
  const Result fetched = Fetch(kFeatureReflex, "slReflexSetOptions", setOptions);
  if (fetched != kResultOk) return fetched;
  ReflexOptions options;
  options.mode = mode;
  options.frameLimitUs = frameLimitUs;
  options.useMarkersToOptimize = false;
  options.virtualKey = 0;
  options.threadId = 0;
  return setOptions(&options);
}

}  // namespace detail

void BeginFrame() {
  State& s = Get();
  if (!s.loaded) return;
  // The old token is dropped before the new one is requested. If the request fails, the frame has
  // no token, and SetMarker, SetConstants and TagForFrame decline instead of using last frame's.
  s.token = nullptr;
  s.constantsSet = false;
  RuntimeFrameToken* token = nullptr;
  // No frame index: the runtime counts frames itself.
  if (s.table.slGetNewFrameToken(&token, nullptr) != kResultOk || token == nullptr) return;
  s.token = token;
  ReflexSleepFn sleep = nullptr;
  // The sleep comes before marker 0, so the wait is over when the start of the frame is marked. A
  // failed fetch skips the sleep but not the marker.
  if (detail::Fetch(kFeatureReflex, "slReflexSleep", sleep) == kResultOk) (void)sleep(token);
  SetMarker(0);
}

void SetMarker(std::uint32_t marker) {
  const State& s = Get();
  if (!s.loaded || s.token == nullptr) return;
  PclSetMarkerFn setMarker = nullptr;
  if (detail::Fetch(kFeaturePcl, "slPCLSetMarker", setMarker) == kResultOk) (void)setMarker(marker, s.token);
}

void SetConstants(const FrameConstants& in) {
  State& s = Get();
  if (!s.loaded || s.token == nullptr) return;
  Constants c = UnsetConstants();
  std::memcpy(c.cameraViewToClip, in.viewToClip, sizeof(c.cameraViewToClip));
  Store(glm::inverse(ToDouble(in.viewToClip)), c.clipToCameraView);
  Store(glm::dmat4(1.0), c.clipToLensClip);
  // glm applies the right factor first: this frame's clip space goes back to world space, then
  // forward into the previous frame's clip space. With a camera that did not move the two cancel
  // to the identity, and double precision keeps the rounding residue small.
  const glm::dmat4 clipToPrevious = ToDouble(in.previousWorldToClip) * glm::inverse(ToDouble(in.worldToClip));
  Store(clipToPrevious, c.clipToPrevClip);
  Store(glm::inverse(clipToPrevious), c.prevClipToClip);
  std::memcpy(c.jitterOffset, in.jitter, sizeof(c.jitterOffset));
  std::memcpy(c.motionVectorScale, in.motionVectorScale, sizeof(c.motionVectorScale));
  c.cameraPinholeOffset[0] = c.cameraPinholeOffset[1] = 0.0f;
  std::memcpy(c.cameraPosition, in.position, sizeof(c.cameraPosition));
  std::memcpy(c.cameraUp, in.up, sizeof(c.cameraUp));
  std::memcpy(c.cameraRight, in.right, sizeof(c.cameraRight));
  std::memcpy(c.cameraForward, in.forward, sizeof(c.cameraForward));
  c.cameraNear = in.nearPlane;
  c.cameraFar = 100000.0f;
  c.cameraFieldOfView = in.verticalFieldOfView;
  c.cameraAspectRatio = in.aspectRatio;
  c.motionVectorsInvalidValue = 0.0f;
  c.depthInverted = TriState::kTrue;
  c.cameraMotionIncluded = TriState::kTrue;
  c.motionVectors3d = TriState::kFalse;
  // Only the exact value 1 counts as a camera cut; 0 or 2 gives kFalse.
  c.reset = in.reset == 1 ? TriState::kTrue : TriState::kFalse;
  c.orthographicProjection = TriState::kFalse;
  c.motionVectorsDilated = TriState::kFalse;
  c.motionVectorsJittered = TriState::kFalse;
  c.minRelativeLinearDepthObjectSeparation = 40.0f;
  const ViewportHandle viewport = Viewport0();
  // The flag is raised only when the runtime accepts the record, and BeginFrame lowers it, so
  // ConstantsSet answers for the current token.
  if (s.table.slSetConstants(&c, s.token, &viewport) == kResultOk) s.constantsSet = true;
}

void SetFrameLimit(std::uint32_t microseconds) {
  State& s = Get();
  // The limit is widened to 64 bits so that it compares correctly with the -1 mark. Asking for
  // 8333 in every frame sends it once; later calls end here.
  if (!s.loaded || static_cast<std::int64_t>(microseconds) == s.frameLimit) return;
  // The call below always sends mode 1, so without this test a frame limit would switch Reflex on
  // while SetD3d12Reflex has it off.
  if (s.d3d12 && !s.d3d12Reflex) return;
  // A refused limit is not remembered: the next frame tries again.
  if (detail::SetReflexOptions(1, microseconds) == kResultOk) s.frameLimit = microseconds;
}

void SetD3d12Reflex(bool on) {
  State& s = Get();
  if (!s.loaded || !s.d3d12) return;
  const Result r = detail::SetReflexOptions(on ? 1 : 0, 0);
  // Switching the mode also sends a limit of 0. Recording that makes the next SetFrameLimit(8333)
  // count as a change, so the limit is applied again.
  s.frameLimit = 0;
  s.d3d12Reflex = on;
  LogInfo("streamline: Reflex {} for DLSS Frame Generation on DirectX 12 ({})", on ? "low latency" : "off",
          ResultName(r));
}

// ---------------------------------------------------------------- thin calls

Result Evaluate(Feature feature, const RuntimeFrameToken* token, const RecordHeader** inputs, std::uint32_t count,
                void* commandBuffer) {
  // Unlike TagForFrame this uses the token the caller passes, so the State's own token is not
  // tested.
  const State& s = Get();
  if (!s.loaded) return kResultNotInitialized;
  return s.table.slEvaluateFeature(feature, token, inputs, count, commandBuffer);
}

Result TagForFrame(const ResourceTag* tags, std::uint32_t count, void* commandBuffer) {
  const State& s = Get();
  // A missing token gives the same code as an unloaded runtime, 23, so callers cannot tell the two
  // apart by the result.
  if (!s.loaded || s.token == nullptr) return kResultNotInitialized;
  const ViewportHandle viewport = Viewport0();
  return s.table.slSetTagForFrame(s.token, &viewport, tags, count, commandBuffer);
}

Result SetFeatureLoaded(Feature feature, bool on) {
  const State& s = Get();
  if (!s.loaded) return kResultNotInitialized;
  return s.table.slSetFeatureLoaded(feature, on);
}

void FreeResources(Feature feature) {
  const State& s = Get();
  if (!s.loaded) return;
  const ViewportHandle viewport = Viewport0();
  (void)s.table.slFreeResources(feature, &viewport);
}

Result GetFeatureFunction(Feature feature, const char* name, void** function) {
  const State& s = Get();
  if (!s.loaded) return kResultNotInitialized;
  return s.table.slGetFeatureFunction(feature, name, function);
}

// Searches the kept list first and asks the runtime only on a miss. `*function` is written only on
// success. Callers must not hold the pointer past Shutdown, which empties the list.
Result KeptFeatureFunction(Feature feature, const char* name, void** function) {
  State& s = Get();
  for (const State::KeptFunction& kept : s.keptFunctions) {
    // `kept.name` is a std::string, so names are compared by content and equal text at different
    // addresses still matches.
    if (kept.feature == feature && kept.name == name) {
      *function = kept.function;
      return kResultOk;
    }
  }
  void* fetched = nullptr;
  const Result r = GetFeatureFunction(feature, name, &fetched);
  if (r != kResultOk) return r;
  if (fetched == nullptr) return kResultFeatureMissing;
  s.keptFunctions.push_back({feature, name, fetched});
  *function = fetched;
  return kResultOk;
}

bool UnloadFrameGeneration() {
  State& s = Get();
  if (!s.loaded || !s.frameGenerationSupported) return false;
  const Result r = s.table.slSetFeatureLoaded(kFeatureDlssg, false);
  // Cleared whatever the runtime answered, so FrameGenerationSupported is false from here on and a
  // second call returns false without asking again.
  s.frameGenerationSupported = false;
  return r == kResultOk;
}

bool UpgradeInterface(void** baseInterface) {
  const State& s = Get();
  // Both the slot and the interface in it must be non-null, because the runtime reads the
  // interface and writes its replacement through the same pointer.
  if (!s.loaded || !s.d3d12 || baseInterface == nullptr || *baseInterface == nullptr) return false;
  const Result r = s.table.slUpgradeInterface(baseInterface);
  if (r != kResultOk) {
    LogError("streamline: slUpgradeInterface failed: {}", ResultName(r));
    return false;
  }
  return true;
}

}  // namespace hv::streamline

/*
 * Denoises four radiance signals per frame with AMD's denoiser. Probe searches for a provider
 * once, CreateContext builds a context of a given render size for it, and Dispatch records one
 * frame, using the last successful frame's number and camera position to decide whether the
 * history is kept. A failed creation, a failed dispatch or Abandon sets failed_ and puts the cause
 * in status_; nothing here clears the flag, so Probe, CreateContext and Dispatch refuse from then
 * on. AMD's messages pass through one sink for the whole process, which drops repeats.
 */
#include "upscale/d3d12/fsr_ray_regeneration.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/wide_text.h"
#include "gpu/d3d12/resources.h"
#include "gpu/device.h"
#include "platform/env.h"
#include "platform/file_version.h"
#include "upscale/backend/amd_inference_switch.h"
#include "upscale/d3d12/ffx_d3d12.h"
#include "upscale/vendors/ffx_denoiser.h"

namespace hv::gpu::d3d12 {
namespace {

constexpr std::uint32_t kAmdVendor = 0x1002;
// The far depth bound of every dispatch; the near one comes from the inputs.
constexpr float kDepthFar = 200.0f;
// The longest camera move between two frames that keeps the history.
constexpr float kContinuousMove = 2.0f;

constexpr const char* kNeedsAmd = "FSR Ray Regeneration needs an AMD Radeon GPU with DirectX 12";
constexpr const char* kNoDriverOffer =
    "AMD's driver offers no FSR Ray Regeneration for this GPU (AMD lists the Radeon RX 9000 series and Windows 11)";

bool InProgramFolder(const char* file) {
  std::error_code ec;
  return std::filesystem::exists(ProgramFolder() / file, ec) && !ec;
}

AmdMessageSink& ProcessSink() {
  // Made on first use and shared by all denoiser objects, so a text logged for one of them is not
  // logged again for another.
  static AmdMessageSink sink;
  return sink;
}

std::string FormatText(std::uint32_t format) {
  if (format == kFfxFormatR32Float) return "R32F";
  if (format == kFfxFormatRgba16Float) return "RGBA16F";
  return fmt::format("format {}", format);
}

void LogInput(const char* name, const FfxResource& r, const UpscaleImage& image) {
  if (r.resource == nullptr) {
    LogWarn("fsr rr: input {}: missing", name);
    return;
  }
  // Reached only with a native resource, which FsrResourceD3D12 gives only for an image that is
  // not null. The raw state is read again so that the log shows it beside the translated one.
  const auto d3d12State = static_cast<std::uint32_t>(ResourceStateOf(HandleOf(image.d3d12Image)));
  LogInfo("fsr rr: input {}: {}x{} {} (ffx state {:#x}, d3d12 state {:#x}, usage {:#x})", name, r.description.width,
          r.description.height, FormatText(r.description.format), r.state, d3d12State, r.description.usage);
}

}  // namespace

// ------------------------------------------------------------------ messages

bool AmdMessageSink::Take(std::uint32_t type, const wchar_t* text) {
  // Converted before the lock is taken, to keep the locked part short.
  const std::string utf8 = WideToUtf8(text);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once kLimit different texts are held, new ones are dropped as well as repeats, which bounds
    // the memory and the log. The insert under the lock also decides which thread logs a text that
    // arrives twice at once.
    if (seen_.size() >= kLimit || !seen_.insert(utf8).second) return false;
  }
  if (type == 0) {
    LogError("fsr rr: AMD: {}", utf8);
  } else {
    LogWarn("fsr rr: AMD: {}", utf8);
  }
  return true;
}

std::size_t AmdMessageSink::Size() const {
  // Messages may be arriving on other threads while the set is counted.
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_.size();
}

// The callback carries no user pointer, so it cannot reach a particular object and has to use the
// shared sink.
void OnAmdMessage(std::uint32_t type, const wchar_t* text) { ProcessSink().Take(type, text); }

void LogModuleVersion(const char* dll, bool loaded) {
  // With `loaded` true the log says that the module is not loaded, which is what CreateContext
  // reports for two DLL names. With false the version is read from the file in the program's
  // folder.
  if (loaded) {
    // No module of a Windows driver is ever loaded into this process.
    LogInfo("fsr rr: {} not loaded", dll);
    return;
  }
  const std::filesystem::path path = ProgramFolder() / dll;
  LogInfo("fsr rr: {} version {} at {}", dll, FileVersionString(path), path.string());
}

// ------------------------------------------------------------------ object

FsrRayRegeneration::FsrRayRegeneration(gpu::Device& device) : device_(device) {}

// The context is destroyed through a function of the library, so it must go before the unload.
FsrRayRegeneration::~FsrRayRegeneration() {
  DestroyContext();
  library_.Unload();
}

bool FsrRayRegeneration::Probe(std::string& reason) {
  // The search runs once, and its result stands even if files or drivers change later. After a
  // later failure available_ stays true, but failed_ turns the answer to false and status_ holds
  // the new cause.
  if (!probed_) RunProbe();
  reason = status_;
  return available_ && !failed_;
}

void FsrRayRegeneration::RunProbe() {
  probed_ = true;
  // status_ is set ahead of the steps to the reason that holds if one of them returns early.
  status_ = kNeedsAmd;
  const DeviceInfo* info = device_.Capabilities();
  const std::uint32_t vendor = info != nullptr ? info->vendorId : 0;
  // The lambda lets each failed step return early and still reach the log line at the end.
  [&] {
    // The inference switch lets a GPU of another vendor go on to the provider search.
    if (vendor != kAmdVendor && !AmdInferenceSwitch()) return;
    // Stays as the answer for the returns below that set no text of their own: missing exports, no
    // providers, a failed query or more than 255 entries.
    status_ = kNoDriverOffer;
    if (!InProgramFolder(kFfxDenoiserD3d12)) {
      status_ = fmt::format("{} is missing next to {}", kFfxDenoiserD3d12, kProgramFileName);
      return;
    }
    if (!InProgramFolder(kFfxLoaderD3d12)) {
      status_ = fmt::format("{} is missing next to {}", kFfxLoaderD3d12, kProgramFileName);
      return;
    }
    std::string why;
    int error = 0;
    if (!library_.Load(kFfxLoaderD3d12, 0, why, &error)) {
      status_ = fmt::format("FSR Ray Regeneration loader failed ({})", error);
      return;
    }
    // ffxConfigure only connects AMD's messages: it may be absent.
    if (library_.createContext == nullptr || library_.destroyContext == nullptr || library_.query == nullptr ||
        library_.dispatch == nullptr) {
      return;
    }
    LogInfo("fsr rr: {} (vendor {:04x} device {:04x})", info != nullptr ? info->adapterName : std::string(), vendor,
            info != nullptr ? info->deviceId : 0);
    LogModuleVersion(kFfxLoaderD3d12, false);
    LogModuleVersion(kFfxDenoiserD3d12, false);

    std::vector<FfxVersion> versions;
    std::uint64_t count = 0;
    const FfxReturnCode code =
        FfxQueryVersions(library_, kFfxDescCreateDenoiser, NativeDeviceOfAny(device_), versions, &count);
    // A failed first query leaves the count 0.
    if (count == 0) {
      LogInfo("fsr rr: {} providers for this GPU: none (query {})", kFfxDenoiserD3d12, code);
      return;
    }
    // Past 255 entries no arrays were sized; a failed second query names none.
    if (count > 255 || code != kFfxOk || versions.empty()) return;
    std::string names;
    for (std::size_t i = 0; i < versions.size(); ++i) {
      if (i > 0) names += ", ";
      names += versions[i].name.empty() ? "?" : versions[i].name;
    }
    LogInfo("fsr rr: {} providers for this GPU: {}", kFfxDenoiserD3d12, names);
    // The first listed provider is taken; the others are only named in the log. CreateContext pins
    // this id. The name serves log lines only, so its fallback does not affect which provider
    // runs.
    providerId_ = versions[0].id;
    providerName_ = versions[0].name.empty() ? "1.2.0" : versions[0].name;
    available_ = true;
    status_.clear();
  }();
  LogInfo("fsr rr: {}", available_ ? std::string("provider available, checked again at context creation") : status_);
}

bool FsrRayRegeneration::CreateContext(std::uint32_t width, std::uint32_t height) {
  // Runs before the probe, so a refusal leaves no old context of another size behind.
  DestroyContext();
  std::string reason;
  if (!Probe(reason)) return false;

  FfxCreateDenoiserDesc create;
  create.maxRenderSize = {width, height};
  const char* validate = std::getenv("HV_FSR_RR_VALIDATE");
  // Validation is on unless the value starts with '0': unset, empty and "1" keep it on, "0" turns
  // it off.
  const bool validation = validate == nullptr || validate[0] != '0';
  create.validationFlags = validation ? kFfxDenoiserValidation : 0;

  // Connecting the messages is optional: without the export, or when the call fails, only AMD's
  // texts are lost and creation goes on. The null context makes the setting global.
  if (library_.configure != nullptr) {
    FfxConfigureGlobalMessageDesc message;
    message.message = OnAmdMessage;
    const FfxReturnCode code = library_.configure(nullptr, &message.header);
    if (code != kFfxOk) LogWarn("fsr rr: AMD's messages not connected ({})", code);
  }

  // The backend and version records are locals linked behind the create record, so they must stay
  // in scope until createContext returns.
  FfxDescBackendD3d12 backend;
  backend.device = NativeDeviceOfAny(device_);
  // Asks for the provider that the probe found, so the library does not choose another by itself.
  FfxDescOverrideVersion version;
  version.id = providerId_;
  FfxContext made = nullptr;
  const FfxReturnCode code =
      library_.createContext(&made, FfxChain({&create.header, &backend.header, &version.header}), nullptr);
  // A success code without a context counts as a failure too. failed_ makes it final: a later call
  // with another size is refused by Probe.
  if (code != kFfxOk || made == nullptr) {
    status_ = fmt::format("FSR Ray Regeneration context creation failed ({})", code);
    failed_ = true;
    // Nothing was recorded with a context handed out on failure: no wait.
    if (made != nullptr) library_.destroyContext(&made, nullptr);
    context_ = nullptr;
    LogWarn("fsr rr: {}; reverting to the port denoiser", status_);
    return false;
  }
  context_ = made;
  // Makes the first dispatch on the new context reset the history and log its inputs.
  firstDispatchDone_ = false;
  LogInfo("fsr rr: Ray Regeneration {} (id {:#x}, built against {:#x}) created at {}x{}, four radiance signals, "
          "validation {}",
          providerName_, providerId_, kFfxDenoiserApiVersion, width, height, validation ? "on" : "off");
  LogModuleVersion("amdxc64.dll", true);
  LogModuleVersion("amdxcffx64.dll", true);

  struct Key {
    std::uint32_t key;
    const char* label;
  };
  // Listed in the order of the log line, not by key. The queries only feed the log, and a failed
  // one is written in place of its value.
  static constexpr Key kKeys[] = {{3, "max radiance"},          {4, "radiance clip k"}, {2, "stability bias"},
                                  {6, "disocclusion threshold"}, {1, "normal strength"}, {5, "kernel relaxation"}};
  std::string defaults;
  bool first = true;
  for (const Key& k : kKeys) {
    float value = 0.0f;
    FfxQueryDenoiserDefaultDesc ask;
    ask.key = k.key;
    ask.value = &value;
    const FfxReturnCode got = library_.query(&context_, &ask.header);
    defaults += fmt::format("{}{} ", first ? "" : ", ", k.label);
    defaults += got == kFfxOk ? fmt::format("{}", value) : fmt::format("query failed ({})", got);
    first = false;
  }
  LogInfo("fsr rr: AMD's defaults: {}", defaults);

  FfxDenoiserMemory memory;
  FfxQueryDenoiserMemoryDesc ask;
  // The device, size and validation flags repeat those of the creation, so the figures describe
  // this context. If the query fails, the line is simply left out.
  ask.device = backend.device;
  ask.maxRenderSize = {width, height};
  ask.validationFlags = create.validationFlags;
  ask.memory = &memory;
  if (library_.query(&context_, &ask.header) == kFfxOk) {
    // The shift by 20 turns bytes into whole megabytes, rounding down: 209715200 bytes are logged
    // as 200 MB.
    LogInfo("fsr rr: AMD's video memory {} MB, {} MB of it aliasable", memory.totalBytes >> 20,
            memory.aliasableBytes >> 20);
  }
  return true;
}

void FsrRayRegeneration::DestroyContext() {
  FfxDestroy(library_, context_, [this] { device_.WaitIdle(); });
  // The history went with the context, so the next dispatch must not continue from it.
  firstDispatchDone_ = false;
}

bool FsrRayRegeneration::Dispatch(const RayRegenerationInputs& inputs) {
  // These refusals come before anything is recorded, so the caller's list is untouched.
  if (context_ == nullptr || inputs.commandList == nullptr || failed_) return false;
  ID3D12GraphicsCommandList* native = NativeListOf(inputs.commandList);
  // A list of another kind has no native list to record into.
  if (native == nullptr) return false;

  using R = RayRegenerationInputs;
  FfxDispatchDenoiserDesc d;
  d.commandList = native;
  // The final false reports copy states as 1 instead of 16 or 32, here and for all images below.
  d.linearDepth = FsrResourceD3D12(inputs.guides[R::kLinearDepth], 0, false);
  d.motionVectors = FsrResourceD3D12(inputs.guides[R::kMotionVectors], 0, false);
  d.normals = FsrResourceD3D12(inputs.guides[R::kNormals], 0, false);
  d.specularAlbedo = FsrResourceD3D12(inputs.guides[R::kSpecularAlbedo], 0, false);
  d.diffuseAlbedo = FsrResourceD3D12(inputs.guides[R::kDiffuseAlbedo], 0, false);
  d.jitter = {inputs.jitter[0], inputs.jitter[1]};
  // Copied element by element in the same order, without transposing.
  for (int i = 0; i < 16; ++i) {
    d.view[i] = inputs.view[static_cast<std::size_t>(i)];
    d.projection[i] = inputs.projection[static_cast<std::size_t>(i)];
  }
  d.depthNear = inputs.nearPlane;
  d.depthFar = kDepthFar;
  d.renderSize = {inputs.renderWidth, inputs.renderHeight};
  d.frameIndex = inputs.frameIndex;

  const float dx = inputs.cameraPosition[0] - previousCamera_[0];
  const float dy = inputs.cameraPosition[1] - previousCamera_[1];
  const float dz = inputs.cameraPosition[2] - previousCamera_[2];
  // The history is kept only if no reset is asked for, this context has already denoised a frame,
  // the frame number is the next one and the camera moved at most 2 units. After frame 41, frame
  // 42 with a move of (1, 1, 1), about 1.73, continues; a move of (2, 1, 0), about 2.24, resets,
  // and so does frame 43.
  const bool continuous = !inputs.reset && firstDispatchDone_ && inputs.frameIndex == previousFrame_ + 1 &&
                          std::sqrt(dx * dx + dy * dy + dz * dz) <= kContinuousMove;
  if (continuous) {
    d.flags = kFfxDenoiserContinue;
    for (int i = 0; i < 3; ++i) {
      // Previous minus current, the opposite sign of dx, dy and dz above: a camera going from x =
      // 5 to x = 6 gives -1.
      d.cameraPositionDelta[i] =
          previousCamera_[static_cast<std::size_t>(i)] - inputs.cameraPosition[static_cast<std::size_t>(i)];
    }
  } else {
    d.flags = kFfxDenoiserReset;
  }

  // The order must match the indices of `noisy` and `denoised` and of kSignalNames below; a swap
  // would hand a signal to the denoiser as another kind.
  static constexpr std::uint64_t kSignalTypes[R::kSignals] = {kFfxDescSignalDirectDiffuse, kFfxDescSignalDirectSpecular,
                                                             kFfxDescSignalIndirectDiffuse,
                                                             kFfxDescSignalIndirectSpecular};
  FfxDenoiserSignalDesc signals[R::kSignals];
  for (std::uint32_t s = 0; s < R::kSignals; ++s) {
    signals[s].header.type = kSignalTypes[s];
    signals[s].input = FsrResourceD3D12(inputs.noisy[s], 0, false);
    signals[s].output = FsrResourceD3D12(inputs.denoised[s], kFfxUsageUav, false);
  }
  // The dispatch gets only d.header and finds the signals through this chain, so `signals` must
  // live until the call returns.
  FfxChain({&d.header, &signals[0].header, &signals[1].header, &signals[2].header, &signals[3].header});

  // Logged before the call, so the inputs are on record even if this first dispatch fails.
  if (!firstDispatchDone_) {
    LogInput("linear depth", d.linearDepth, inputs.guides[R::kLinearDepth]);
    LogInput("motion vectors", d.motionVectors, inputs.guides[R::kMotionVectors]);
    LogInput("normals", d.normals, inputs.guides[R::kNormals]);
    LogInput("diffuse albedo", d.diffuseAlbedo, inputs.guides[R::kDiffuseAlbedo]);
    LogInput("specular albedo", d.specularAlbedo, inputs.guides[R::kSpecularAlbedo]);
    static constexpr const char* kSignalNames[R::kSignals] = {"direct diffuse", "direct specular", "indirect diffuse",
                                                              "indirect specular"};
    for (std::uint32_t s = 0; s < R::kSignals; ++s) {
      LogInput(fmt::format("{} signal", kSignalNames[s]).c_str(), signals[s].input, inputs.noisy[s]);
      LogInput(fmt::format("{} output", kSignalNames[s]).c_str(), signals[s].output, inputs.denoised[s]);
    }
    LogInfo("fsr rr: dispatch render {}x{}, jitter {} {}, depth bounds {} to {}, motion scale {} {} {}, flags {:#x}, "
            "frame {}",
            d.renderSize.width, d.renderSize.height, d.jitter.x, d.jitter.y, d.depthNear, d.depthFar,
            d.motionVectorScale[0], d.motionVectorScale[1], d.motionVectorScale[2], d.flags, d.frameIndex);
    LogInfo("fsr rr: projection x {} y {} z {} {} w {}, view forward {} {} {}", d.projection[0], d.projection[5],
            d.projection[10], d.projection[14], d.projection[11], d.view[2], d.view[6], d.view[10]);
  }

  const FfxReturnCode code = library_.dispatch(&context_, &d.header);
  // AMD recorded into the list with its own heaps and root signatures.
  RestoreListState(*inputs.commandList);
  // The list has its own bindings back by now, so the caller can go on recording. The context is
  // not destroyed here; failed_ alone stops further dispatches until DestroyContext frees it.
  if (code != kFfxOk) {
    failed_ = true;
    status_ = fmt::format("FSR Ray Regeneration dispatch failed ({})", code);
    LogError("fsr rr: {}; next frame uses the port denoiser", status_);
    return false;
  }
  if (!firstDispatchDone_) {
    LogInfo("fsr rr: first denoising dispatch succeeded");
    firstDispatchDone_ = true;
  }
  // Stored only after a success, so the next frame is compared with the last one that was really
  // denoised.
  previousCamera_ = inputs.cameraPosition;
  previousFrame_ = inputs.frameIndex;
  return true;
}

// Only sets the flag and the reason; the context stays until DestroyContext, so this needs no wait
// for the GPU.
void FsrRayRegeneration::Abandon(const std::string& reason) {
  failed_ = true;
  status_ = reason;
  LogWarn("fsr rr: {}; reverting to the port denoiser", status_);
}

}  // namespace hv::gpu::d3d12

/*
 * Upscales frames with FSR through a loader DLL opened at run time. The first Init runs Start,
 * which picks a provider and stores its id or a reason; Configure then builds the contexts from
 * that choice, and Evaluate records one dispatch and restores the list's bindings. A zero
 * providerId_ means that no provider is usable, and both Init and FilesPresent rely on it.
 * Denoising calls go to rayRegeneration_, which keeps its own library and context. Contexts must
 * be destroyed before the library is unloaded.
 */
#include "upscale/d3d12/fsr_d3d12.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/wide_text.h"
#include "gpu/d3d12/resources.h"
#include "gpu/device.h"
#include "platform/env.h"
#include "upscale/backend/amd_inference_switch.h"
#include "upscale/backend/fsr_provider.h"
#include "upscale/d3d12/ffx_d3d12.h"
#include "upscale/d3d12/fsr_ray_regeneration.h"
#include "upscale/vendors/ffx_api.h"
#include "upscale/vendors/ffx_upscale.h"
#include "upscale/vendors/fsr_upscaler_context.h"

namespace hv::gpu::d3d12 {
namespace {

constexpr std::uint32_t kAmdVendor = 0x1002;

bool InProgramFolder(const char* file) {
  std::error_code ec;
  // The error_code overload does not throw on a file system error; such a file counts as absent.
  return std::filesystem::exists(ProgramFolder() / file, ec) && !ec;
}

// The library's messages, from any of its threads: the log is thread-safe.
void FfxMessage(std::uint32_t type, const wchar_t* message) {
  const std::string text = WideToUtf8(message);
  // Type 0 is logged as an error, any other type as a warning.
  if (type == 0) {
    LogError("fsr d3d12: {}", text);
  } else {
    LogWarn("fsr d3d12: {}", text);
  }
}

class FsrD3D12 final : public UpscaleBackend {
 public:
  // Any major other than 4 becomes 3, so the rest of the class only has to compare with 4.
  FsrD3D12(gpu::Device& device, int major) : device_(device), rayRegeneration_(device), major_(major == 4 ? 4 : 3) {}

  // The denoiser's context goes here, but its own library is unloaded by the destructor of
  // rayRegeneration_, which runs after this body.
  ~FsrD3D12() override {
    rayRegeneration_.DestroyContext();
    DestroyUpscaler();
    library_.Unload();  // only after the context is gone
  }

  UpscalerKind Kind() const override { return major_ == 4 ? UpscalerKind::Fsr4 : UpscalerKind::Fsr3; }

  // True only once WithdrawFsr4 has run during context creation. A failed Init does not count as
  // withdrawn.
  bool Withdrawn(std::string& reason) override {
    if (!withdrawn_) return false;
    reason = reason_;
    return true;
  }

  bool CheckSupported(std::string& reason) override {
    // The vendor decides only until Init has tried. After that the outcome stored by Start
    // answers, through FilesPresent.
    if (major_ == 4 && !tried_ && Vendor() != kAmdVendor) {
      reason = std::string(kFsr4NeedsAmd);
      return false;
    }
    return FilesPresent(reason);
  }

  // A failed start is not repeated: FilesPresent then returns false with the stored reason. With
  // both files present the vendor is not tested here but handed to ChooseFsrProvider by Start.
  bool Init(std::string& reason) override {
    if (!FilesPresent(reason)) {
      // Without the files the GPU's vendor is the first reason, as
      // CheckSupported gives it: no file makes FSR 4 run off AMD.
      if (major_ == 4 && !tried_ && Vendor() != kAmdVendor) reason = std::string(kFsr4NeedsAmd);
      return false;
    }
    if (!tried_) {
      tried_ = true;
      Start();
    }
    reason = reason_;
    return providerId_ != 0;
  }

  // Both old contexts go before anything new is made, so a refused configuration leaves the
  // backend without a context and Evaluate returns false.
  bool Configure(const UpscaleConfig& config) override {
    rayRegeneration_.DestroyContext();
    DestroyUpscaler();
    // The inference switch asks for the denoiser even when the configuration does not.
    if (config.rayReconstruction || AmdInferenceSwitch()) {
      // A configuration without its denoiser is refused whole: no upscaler
      // context is made.
      if (!rayRegeneration_.CreateContext(config.renderWidth, config.renderHeight)) return false;
    }
    if (!CreateUpscaler(config)) {
      // A failed configuration leaves no context of either kind behind.
      rayRegeneration_.DestroyContext();
      return false;
    }
    return true;
  }

  bool Evaluate(const UpscaleFrame& frame) override {
    ID3D12GraphicsCommandList* native = NativeListOf(frame.commandList);
    // Refused before anything is recorded: a list of another kind, or no context because Configure
    // has not succeeded or Release has run.
    if (native == nullptr || upscaler_ == nullptr) return false;
    FfxDispatchUpscaleDesc d;
    d.commandList = native;
    d.color = FsrResourceD3D12(frame.colour, 0);
    // The depth usage is added by hand because the native format may not reveal that the image
    // holds depth.
    d.depth = FsrResourceD3D12(frame.depth, kFfxUsageDepthTarget);
    d.motionVectors = FsrResourceD3D12(frame.motionVectors, 0);
    d.exposure = FsrResourceD3D12(frame.exposure, 0);
    d.reactive = FsrResourceD3D12(frame.reactiveMask, 0);
    d.transparencyAndComposition = FsrResourceD3D12(frame.transparencyMask, 0);
    d.output = FsrResourceD3D12(frame.output, kFfxUsageUav);
    d.jitterOffset = {frame.jitterX, frame.jitterY};
    d.motionVectorScale = {frame.motionScaleX, frame.motionScaleY};
    d.renderSize = {frame.renderWidth, frame.renderHeight};
    d.upscaleSize = {frame.outputWidth, frame.outputHeight};
    // Sharpening follows the strength: 0 turns it off, 0.3 turns it on with that value.
    d.enableSharpening = frame.sharpness > 0.0f;
    d.sharpness = frame.sharpness;
    d.frameTimeDelta = frame.frameTimeMs;
    d.preExposure = frame.preExposure;
    d.reset = frame.reset != 0;
    // Reversed depth with an infinite far plane: the near plane lies at the
    // largest finite float, the far one at the camera's near distance.
    d.cameraNear = 3.4028235e38f;
    d.cameraFar = frame.nearPlane;
    d.cameraFovAngleVertical = frame.verticalFov;
    d.viewSpaceToMetersFactor = 1.0f;
    // Read again for each frame. The variable only has to exist, so a value of "0" also draws the
    // debug view.
    d.flags = std::getenv("HV_UPSCALE_DEBUG") != nullptr ? kFfxUpscaleDrawDebugView : 0;
    const FfxReturnCode code = library_.dispatch(&upscaler_, &d.header);
    // AMD recorded with its own heaps and root signatures.
    RestoreListState(*frame.commandList);
    // The list's bindings are restored before this test, so a failed dispatch leaves them usable
    // too. The flag is not reset by Configure, so one object logs this failure once.
    if (code != kFfxOk && !dispatchFailureLogged_) {
      dispatchFailureLogged_ = true;
      LogError("fsr d3d12: ffxDispatch failed ({})", code);
    }
    return code == kFfxOk;
  }

  // Keeps the loaded library and the provider choice, so a later Configure can build new contexts
  // without another Init.
  void Release() override {
    rayRegeneration_.DestroyContext();
    DestroyUpscaler();
  }

  bool EvaluateDenoise(const RayRegenerationInputs* inputs) override {
    return inputs != nullptr && rayRegeneration_.Dispatch(*inputs);
  }

  void StopDenoise(const std::string& reason) override { rayRegeneration_.Abandon(reason); }

  // FSR 3 answers false and leaves `reason` untouched. For FSR 4 the first call can load the
  // denoiser's library, as Probe does its search on demand.
  bool DenoiserSupported(std::string& reason) override {
    if (major_ != 4) return false;
    return rayRegeneration_.Probe(reason);
  }

 private:
  std::uint32_t Vendor() const {
    // Without capabilities the vendor is 0, which is not AMD's id, so FSR 4 is refused before
    // Init.
    const DeviceInfo* info = device_.Capabilities();
    return info != nullptr ? info->vendorId : 0;
  }

  // Both files must lie next to the program; once tried without a provider
  // the stored reason stands.
  bool FilesPresent(std::string& reason) {
    // The files are looked for on every call, also after a successful start. The loader comes
    // first, so it is the one named when both are missing.
    for (const char* file : {kFfxLoaderD3d12, kFfxUpscalerD3d12}) {
      if (!InProgramFolder(file)) {
        reason = fmt::format("{} is missing next to {}", file, kProgramFileName);
        return false;
      }
    }
    if (tried_ && providerId_ == 0) {
      reason = reason_;
      return false;
    }
    reason.clear();
    return true;
  }

  // Init's one decision: loader, providers, choice. The reason is stored.
  void Start() {
    // Every early return leaves providerId_ at 0 and a text in reason_; Init turns that pair into
    // its answer.
    std::string why;
    int error = 0;
    if (!library_.Load(kFfxLoaderD3d12, 0, why, &error)) {
      reason_ = fmt::format("{} cannot be loaded (error {})", kFfxLoaderD3d12, error);
      return;
    }
    // Checked once here, so that Evaluate can call library_.dispatch without testing the pointer.
    if (library_.createContext == nullptr || library_.destroyContext == nullptr || library_.configure == nullptr ||
        library_.query == nullptr || library_.dispatch == nullptr) {
      // The module stays loaded until the destructor.
      reason_ = fmt::format("{} has no FidelityFX API exports", kFfxLoaderD3d12);
      return;
    }

    FsrProviderQuery query;
    query.wantedMajor = major_;
    query.vulkan = 0;
    query.vendor = Vendor();
    query.loaderLibrary = false;
    std::vector<FfxVersion> versions;
    std::uint64_t count = 0;
    const FfxReturnCode code =
        FfxQueryVersions(library_, kFfxDescCreateUpscale, NativeDeviceOfAny(device_), versions, &count);
    // A count past 255 sized no arrays: the library's answer is not usable.
    query.querySucceeded = code == kFfxOk && count <= 255;
    // The names are moved out, so `versions` must not be read for them afterwards.
    for (FfxVersion& v : versions) query.providers.push_back({v.id, std::move(v.name)});
    const FsrProviderChoice choice = ChooseFsrProvider(query);
    LogInfo("fsr d3d12: {} upscalers for this GPU (vendor 0x{:04x}): {}", kFfxUpscalerD3d12, query.vendor,
            choice.offered);

    if (choice.available) {
      providerId_ = choice.provider;
      providerName_ = choice.providerName;
      if (major_ == 4) LogInfo("fsr d3d12: FSR 4 offered with upscaler provider {}", providerName_);
      reason_.clear();
      return;
    }
    // FSR 4 passes on the reason of the choice. FSR 3 tells two cases apart: the library listed
    // providers but none that fits, or the query failed or listed nothing.
    providerId_ = 0;
    if (major_ == 4) {
      reason_ = choice.reason;
      LogInfo("fsr d3d12: FSR 4 not offered: {}", reason_);
    } else if (query.querySucceeded && !query.providers.empty()) {
      reason_ = "the AMD FSR API lists no FSR 3 upscaler for this GPU";
    } else {
      reason_ = "the AMD FSR API lists no upscaler for this GPU";
    }
  }

  bool CreateUpscaler(const UpscaleConfig& config) {
    // A local record: the settings below only point at its header, so it has to live until
    // CreateFsrUpscaler returns.
    FfxDescBackendD3d12 backend;
    backend.device = NativeDeviceOfAny(device_);
    return CreateFsrUpscaler(library_,
                             {.logPrefix = "fsr d3d12",
                              .message = FfxMessage,
                              .backend = &backend.header,
                              .chainApiVersion = true,
                              .providerId = providerId_,
                              .providerName = providerName_,
                              .fsr4 = major_ == 4,
                              .withdrawFsr4 = [this] { WithdrawFsr4(); }},
                             config, upscaler_);
  }

  // A created FSR 4 context failed or ran another major: FSR 4 stays off.
  void WithdrawFsr4() {
    // Once Init has run, the zero id makes FilesPresent and Init refuse with this reason, and
    // nothing sets the id again because Start is not repeated.
    providerId_ = 0;
    withdrawn_ = true;
    reason_ = std::string(kFsr4NoDriverOffer);
    LogWarn("fsr d3d12: FSR 4 not offered: {}", reason_);
  }

  // The wait is handed over as a callback so that the GPU can finish with the context's resources
  // before they are freed.
  void DestroyUpscaler() { FfxDestroy(library_, upscaler_, [this] { device_.WaitIdle(); }); }

  gpu::Device& device_;
  FsrRayRegeneration rayRegeneration_;
  const int major_;
  // Set before Start runs and not cleared afterwards, so a failed start also counts as the one
  // try.
  bool tried_ = false;
  bool withdrawn_ = false;  // FSR 4 taken back after Init
  std::string reason_;
  // 0 while no provider is chosen, and again after FSR 4 is withdrawn.
  std::uint64_t providerId_ = 0;
  std::string providerName_;
  FfxLibrary library_;
  FfxContext upscaler_ = nullptr;
  bool dispatchFailureLogged_ = false;
};

}  // namespace

std::unique_ptr<UpscaleBackend> CreateFsrD3D12(gpu::Device& device, int major) {
  return std::make_unique<FsrD3D12>(device, major);
}

}  // namespace hv::gpu::d3d12

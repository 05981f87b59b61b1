/*
 * Runs DLSS super resolution or ray reconstruction on DirectX 12 by calling NGX directly. `Init`
 * starts NGX and obtains one parameter block, `Configure` creates a single feature from it, and
 * `Evaluate` rewrites the block for each frame and records the feature into the caller's command
 * list. Whichever feature was created last decides the evaluation path. Teardown runs the other
 * way: feature, parameters, NGX, then the device reference. A driver fault during the NGX start is
 * remembered for the whole process, so later objects refuse to try again.
 */
#include "upscale/d3d12/dlss_d3d12.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <wrl/client.h>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/d3d12/device.h"
#include "gpu/d3d12/resources.h"
#include "platform/env.h"
#include "upscale/streamline/streamline.h"
#include "upscale/vendors/dlss_backend.h"
#include "upscale/vendors/dlss_parameters.h"
#include "upscale/vendors/ngx.h"

namespace hv::gpu::d3d12 {
namespace {

using Microsoft::WRL::ComPtr;

constexpr std::uint32_t kVendorNvidia = 0x10DEu;
constexpr const char* kRuntime = "nvngx_dlss.dll";
constexpr const char* kRayReconstructionRuntime = "nvngx_dlssd.dll";
constexpr const char* kNgxInitName = "NVSDK_NGX_D3D12_Init_with_ProjectID";

// The fault code of a driver that faulted while NGX started on DirectX 12, 0
// for none. It outlives the backend object: the host makes new ones (a new
// device, a Streamline reload), and the player was told that DLSS stays off
// until the game starts again.
std::atomic<std::uint32_t> gDriverFault{0};

// The error_code overload keeps a file system error from throwing; such an error counts as the
// file being absent.
bool InProgramFolder(const char* file) {
  std::error_code ec;
  return std::filesystem::exists(ProgramFolder() / file, ec) && !ec;
}

std::string MissingNextToProgram(const char* file) {
  return fmt::format("{} is missing next to {}", file, kProgramFileName);
}

// The code is printed in hexadecimal with its prefix, so 0xC0000005 reads "0xc0000005".
std::string FaultReason(std::uint32_t code) {
  return fmt::format("the NVIDIA driver faulted while DLSS started ({:#x}); DLSS is off until the game starts again",
                     code);
}

// The native resource of an image; null when the slot holds none.
ID3D12Resource* ResourceOf(const UpscaleImage& image) {
  // A null result is useful to the callers: writing it to the parameter block clears what an
  // earlier frame left under that name.
  return image.d3d12Image != nullptr ? NativeResourceOf(HandleOf(image.d3d12Image)) : nullptr;
}

class DlssD3D12 final : public UpscaleBackend {
 public:
  // The environment variable is read once here, so changing it later affects only backends made
  // afterwards.
  explicit DlssD3D12(D3D12Device& device)
      : device_(device), autoExposure_(DlssAutoExposureFrom(std::getenv("HV_DLSS_AUTO_EXPOSURE"))) {}

  ~DlssD3D12() override {
    Release();
    // Parameters can exist without a feature, for example when `Init` failed after NGX started, so
    // they are freed separately from `Release`.
    if (api_ != nullptr && parameters_ != nullptr) api_->destroyParameters(parameters_);
    parameters_ = nullptr;
    if (ngxUp_) {
      // `Release` waits only when it had a feature, so the GPU is brought to idle again before NGX
      // itself may go.
      device_.WaitIdle();
      // Streamline's frame generation relies on the same NGX, and shutting it down here would take
      // it away while still in use.
      if (streamline::LoadedForD3d12()) {
        LogInfo("dlss d3d12: NGX stays up for Streamline's DLSS Frame Generation (slShutdown ends it)");
      } else {
        api_->shutdown1(ngxDevice_.Get());
      }
      ngxUp_ = false;
    }
    // Dropped last because `shutdown1` is still given this device.
    ngxDevice_.Reset();
  }

  UpscalerKind Kind() const override { return UpscalerKind::Dlss; }

  // Looks only at the adapter and the program folder, so it can answer before `Init` and without
  // starting NGX.
  bool CheckSupported(std::string& reason) override {
    if (Vendor() != kVendorNvidia) {
      reason = "needs an NVIDIA RTX GPU";
      return false;
    }
    if (!InProgramFolder(kRuntime)) {
      reason = MissingNextToProgram(kRuntime);
      return false;
    }
    reason.clear();
    return true;
  }

  bool Init(std::string& reason) override {
    if (!CheckSupported(reason) || !StartNgx(reason)) return false;
    // A false return from here on leaves NGX up and the parameters held; the destructor cleans up
    // both.
    if (!NgxSuperSamplingAvailable(*api_, parameters_, reason)) return false;
    ProbeRayReconstruction();
    return true;
  }

  bool Configure(const UpscaleConfig& config) override {
    // The old feature goes before anything is checked, so a failed `Configure` leaves none, and
    // `Evaluate` returns false until a later one succeeds.
    if (feature_ != nullptr) Release();
    rayReconstructionActive_ = false;
    ComPtr<ID3D12GraphicsCommandList> list = NativeListOf(config.commandList);
    if (parameters_ == nullptr || list == nullptr) return false;
    const bool created = CreateFeature(list.Get(), config);
    // NGX may have recorded into the list with its own heaps and root
    // signatures; the list gets its own back whatever came of it.
    RestoreListState(*config.commandList);
    return created;
  }

  bool Evaluate(const UpscaleFrame& frame) override {
    ComPtr<ID3D12GraphicsCommandList> list = NativeListOf(frame.commandList);
    if (list == nullptr || feature_ == nullptr) return false;
    // Chosen by the feature that was created, not by anything in the frame: the two read different
    // inputs from the block.
    const bool evaluated =
        rayReconstructionActive_ ? EvaluateRayReconstruction(list.Get(), frame) : EvaluateSuperResolution(list.Get(), frame);
    RestoreListState(*frame.commandList);
    return evaluated;
  }

  void Release() override {
    if (feature_ != nullptr) {
      // Command lists already submitted may still use the feature's resources, so the GPU must
      // finish before the handle is freed.
      device_.WaitIdle();
      api_->releaseFeature(feature_);
      feature_ = nullptr;
    }
    rayReconstructionActive_ = false;
  }

  // The reason is "not checked" until `Init` has reached its probe, and empty once ray
  // reconstruction is available.
  bool DenoiserSupported(std::string& reason) override {
    reason = rayReconstructionReason_;
    return rayReconstructionAvailable_;
  }

 private:
  // Without device capabilities the id is 0, which matches no vendor, so DLSS is refused.
  std::uint32_t Vendor() const {
    const DeviceInfo* info = device_.Capabilities();
    return info != nullptr ? info->vendorId : 0;
  }

  // NGX's start: once per object. NGX that is up but gave no parameters is
  // only asked for them again; it is never initialised twice.
  bool StartNgx(std::string& reason) {
    if (ngxUp_ && parameters_ != nullptr) return true;
    if (Vendor() != kVendorNvidia) {
      reason = "needs an NVIDIA RTX GPU";
      return false;
    }
    // Checked before NGX is touched: a fault met by an earlier backend object stops this one from
    // entering the driver again.
    if (const std::uint32_t fault = gDriverFault.load(); fault != 0) {
      reason = FaultReason(fault);
      return false;
    }
    if (!ngxUp_) {
      api_ = NgxD3d12();
      NgxResult result = kNgxResultFail;
      if (api_ != nullptr) {
        ngxDevice_ = device_.NativeDevice();
        const NgxCommonInfo common = MakeNgxCommonInfo();
        // The guarded lambda captures nothing, so its arguments and its result travel through this
        // record behind a void pointer.
        struct Start {
          const NgxD3d12Api* api;
          ID3D12Device* device;
          const NgxCommonInfo* common;
          NgxResult result;
        } start{api_, ngxDevice_.Get(), &common, kNgxResultFail};
        // The guard returns 0 when the call came back normally, otherwise the exception code. Only
        // in the first case does `start.result` hold what NGX answered.
        const std::uint32_t fault = NgxGuard()(
            [](void* data) {
              auto& s = *static_cast<Start*>(data);
              s.result = s.api->init(kNgxProjectId, kNgxEngineType, kNgxEngineVersion, NgxDataPath(), s.device,
                                     s.common, kNgxSdkVersion);
            },
            &start);
        if (fault != 0) {
          gDriverFault.store(fault);
          reason = FaultReason(fault);
          LogError("dlss d3d12: the NVIDIA driver faulted inside {} (exception {:#x}); DLSS stays off for this "
                   "session, the other upscalers work",
                   kNgxInitName, fault);
          return false;
        }
        result = start.result;
      }
      // Also reached when there was no function table: `result` then still holds its initial
      // failure value.
      if (NgxFailed(result)) {
        reason = "NGX did not initialise (driver without DLSS support?)";
        LogWarn("dlss d3d12: {} failed ({:#x})", kNgxInitName, result);
        return false;
      }
      // Set before the parameters are requested, so if that request fails the destructor still
      // shuts NGX down and a retry skips the initialisation.
      ngxUp_ = true;
    }
    NgxParameter* parameters = nullptr;
    if (NgxFailed(api_->getCapabilityParameters(&parameters)) || parameters == nullptr) {
      reason = "NGX capability query failed";
      return false;
    }
    parameters_ = parameters;
    LogInfo("dlss d3d12: NGX initialised");
    return true;
  }

  // Reads no driver values and logs nothing: the reason is what the
  // settings page shows.
  void ProbeRayReconstruction() {
    // Needs `parameters_`, hence its place at the end of `Init`. The file is checked first, so a
    // missing runtime is reported as such and not as an unsupported GPU. Failing here does not
    // fail `Init`; super resolution still works.
    rayReconstructionAvailable_ = false;
    if (!InProgramFolder(kRayReconstructionRuntime)) {
      rayReconstructionReason_ = MissingNextToProgram(kRayReconstructionRuntime);
      return;
    }
    if (NgxReadInt(*api_, parameters_, "SuperSamplingDenoising.Available") != 0) {
      rayReconstructionReason_.clear();
      rayReconstructionAvailable_ = true;
      return;
    }
    rayReconstructionReason_ = "DLSS Ray Reconstruction is not supported on this GPU";
  }

  bool CreateFeature(ID3D12GraphicsCommandList* list, const UpscaleConfig& config) {
    const bool rayReconstruction = config.rayReconstruction;
    // Refused rather than replaced by super resolution, and before the parameter block is changed.
    if (rayReconstruction && !rayReconstructionAvailable_) return false;
    const DlssCreation creation = WriteDlssCreationValues(*api_, parameters_, config, autoExposure_);
    const std::uint32_t featureId = rayReconstruction ? kNgxFeatureRayReconstruction : kNgxFeatureSuperSampling;
    NgxHandle* handle = nullptr;
    const NgxResult result = api_->createFeature(list, featureId, parameters_, &handle);
    // Success without a handle counts as failure too, and a handle returned alongside an error is
    // released so that it does not leak.
    if (NgxFailed(result) || handle == nullptr) {
      if (handle != nullptr) api_->releaseFeature(handle);
      if (rayReconstruction) {
        LogError("dlss d3d12: ray reconstruction creation failed ({:#x})", result);
      } else {
        LogError("dlss d3d12: feature creation failed ({:#x}) for {}x{} -> {}x{}", result, config.renderWidth,
                 config.renderHeight, config.outputWidth, config.outputHeight);
      }
      return false;
    }
    // The handle and its kind are stored together, only on success, because `Evaluate` relies on
    // both agreeing.
    feature_ = handle;
    rayReconstructionActive_ = rayReconstruction;
    if (rayReconstruction) {
      LogInfo("dlss d3d12: ray reconstruction created for {}x{} -> {}x{}", config.renderWidth, config.renderHeight,
              config.outputWidth, config.outputHeight);
    } else {
      LogInfo("dlss d3d12: super resolution created for {}x{} -> {}x{}, quality value {}, model {} (render preset "
              "hint {})",
              config.renderWidth, config.renderHeight, config.outputWidth, config.outputHeight, creation.quality,
              DlssModelLogName(config.model), creation.preset);
    }
    return true;
  }

  template <class Log>
  void LogFirstFailure(Log&& log) {
    // A failing evaluation would otherwise log every frame. The three callers share this flag and
    // nothing resets it, so one object logs one evaluation failure, even across a new `Configure`.
    if (failureLogged_) return;
    failureLogged_ = true;
    log();
  }

  // The images and values both features share.
  void WriteShared(const UpscaleFrame& frame) {
    api_->setResource(parameters_, "Color", ResourceOf(frame.colour));
    api_->setResource(parameters_, "Output", ResourceOf(frame.output));
    api_->setResource(parameters_, "Depth", ResourceOf(frame.depth));
    api_->setResource(parameters_, "MotionVectors", ResourceOf(frame.motionVectors));
    api_->setResource(parameters_, "ExposureTexture", ResourceOf(frame.exposure));
    WriteDlssFrameValues(*api_, parameters_, frame);
  }

  bool EvaluateSuperResolution(ID3D12GraphicsCommandList* list, const UpscaleFrame& frame) {
    WriteShared(frame);
    api_->setResource(parameters_, "DLSS.Input.Bias.Current.Color.Mask", ResourceOf(frame.reactiveMask));
    api_->setFloat(parameters_, "Sharpness", 0.0f);
    // The block outlives the frame and the feature, so inputs this feature does not use are set to
    // null explicitly.
    for (const char* name : kDlssUnusedSuperResolutionInputs) api_->setResource(parameters_, name, nullptr);
    WriteDlssSubrectBases(*api_, parameters_);
    const NgxResult result = api_->evaluateFeature(list, feature_, parameters_, nullptr);
    if (NgxFailed(result)) {
      LogFirstFailure([&] { LogError("dlss d3d12: evaluate failed ({:#x})", result); });
      return false;
    }
    return true;
  }

  bool EvaluateRayReconstruction(ID3D12GraphicsCommandList* list, const UpscaleFrame& frame) {
    // These three guides are required, and are tested before the block is written. Specular hit
    // distance and colour before transparency may be absent and are then passed as null.
    if (!frame.diffuseAlbedo.Present() || !frame.specularAlbedo.Present() || !frame.normalsRoughness.Present()) {
      LogFirstFailure([] { LogError("dlss d3d12: ray reconstruction has no guide buffers this frame"); });
      return false;
    }
    // NGX reads the matrices during the call only; copies keep the record const.
    std::array<float, 16> worldToView = frame.worldToView;
    std::array<float, 16> viewToClip = frame.viewToClip;
    WriteShared(frame);
    api_->setResource(parameters_, "DLSS.Input.DiffuseAlbedo", ResourceOf(frame.diffuseAlbedo));
    api_->setResource(parameters_, "DLSS.Input.SpecularAlbedo", ResourceOf(frame.specularAlbedo));
    api_->setResource(parameters_, "GBuffer.Normals", ResourceOf(frame.normalsRoughness));
    api_->setResource(parameters_, "DLSSD.SpecularHitDistance", ResourceOf(frame.specularHitDistance));
    api_->setResource(parameters_, "DLSSD.ColorBeforeTransparency", ResourceOf(frame.colourBeforeTransparency));
    // The block receives only the address, so both arrays must stay alive until `evaluateFeature`
    // returns.
    api_->setPointer(parameters_, "WorldToViewMatrix", worldToView.data());
    api_->setPointer(parameters_, "ViewToClipMatrix", viewToClip.data());
    for (const char* name : kDlssUnusedRayReconstructionInputs) api_->setResource(parameters_, name, nullptr);
    WriteDlssSubrectBases(*api_, parameters_);
    const NgxResult result = api_->evaluateFeature(list, feature_, parameters_, nullptr);
    if (NgxFailed(result)) {
      LogFirstFailure([&] { LogError("dlss d3d12: ray reconstruction evaluate failed ({:#x})", result); });
      return false;
    }
    return true;
  }

  D3D12Device& device_;
  const bool autoExposure_;
  const NgxD3d12Api* api_ = nullptr;  // the table NGX was started through
  ComPtr<ID3D12Device> ngxDevice_;    // the device handed to NGX

  bool ngxUp_ = false;
  // Owned by this object: obtained in `StartNgx`, reused by every creation and evaluation,
  // destroyed in the destructor.
  NgxParameter* parameters_ = nullptr;
  NgxHandle* feature_ = nullptr;
  bool rayReconstructionActive_ = false;
  bool rayReconstructionAvailable_ = false;
  std::string rayReconstructionReason_ = "not checked";
  bool failureLogged_ = false;
};

}  // namespace

std::unique_ptr<UpscaleBackend> CreateDlssD3D12(D3D12Device& device) { return std::make_unique<DlssD3D12>(device); }

// Clears the process-wide fault so that the next `StartNgx` enters the driver again.
void ForgetDlssD3d12DriverFaultForTests() { gDriverFault.store(0); }

}  // namespace hv::gpu::d3d12

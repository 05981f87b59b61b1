/*
 * Runs DLSS through a table of NGX function pointers and one NGX parameter block that creation and
 * evaluation share. Init starts NGX and obtains the block, Configure writes the creation values
 * into it and makes a feature, and Evaluate refills it for a frame before recording the work into
 * the caller's command buffer. Configure gives up without the block and Evaluate without a
 * feature; teardown goes backwards, from feature to block to NGX. A fault code kept for the whole
 * process blocks later starts. The free functions after the class answer extension and requirement
 * questions without a backend object.
 */
#include "upscale/vendors/dlss_backend.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/env.h"
#include "upscale/dlss/dlss_render_preset.h"
#include "upscale/vendors/dlss_parameters.h"
#include "upscale/vendors/ngx.h"

namespace hv {
namespace {

constexpr std::uint32_t kVendorNvidia = 0x10DEu;
constexpr const char* kRuntime = "nvngx_dlss.dll";
constexpr const char* kRayReconstructionRuntime = "nvngx_dlssd.dll";
// Used in two places that have to agree: CheckSupported refuses a device on which one of these is
// not enabled, and DlssDeviceExtensionsForVendor requests the same names while DLSS is not chosen.
// A device made that way can therefore still pass the check when the player switches to DLSS
// later.
constexpr const char* kDeviceExtensions[] = {"VK_NVX_binary_import", "VK_NVX_image_view_handle",
                                             "VK_KHR_buffer_device_address", "VK_KHR_push_descriptor"};
// Only names the call in log lines; the call itself goes through the table's init entry.
constexpr const char* kNgxInitName = "NVSDK_NGX_VULKAN_Init_with_ProjectID";

// Calls counted while HV_DLSS_TRACE is set, over every backend object.
std::uint64_t gTraceCalls = 0;

// The fault code of a driver that faulted while NGX started, 0 for none. It
// outlives the backend object: the host makes a new one for a new device,
// and the player was told that DLSS stays off until the game starts again.
std::atomic<std::uint32_t> gDriverFault{0};

// The error_code overload keeps a file system error from throwing; such an error counts as a
// missing file.
bool InProgramFolder(const char* file) {
  std::error_code ec;
  return std::filesystem::exists(ProgramFolder() / file, ec) && !ec;
}

std::string MissingNextToProgram(const char* file) {
  return fmt::format("{} is missing next to {}", file, kProgramFileName);
}

// Shared by the start that faults and by the later starts that are refused because of it, so the
// player reads the same reason each time.
std::string FaultReason(std::uint32_t code) {
  return fmt::format("the NVIDIA driver faulted while DLSS started ({:#x}); DLSS is off until the game starts again",
                     code);
}

// One image as NGX's Vulkan resource description.
NgxVkResource Resource(const UpscaleImage& image, bool depth, bool readWrite) {
  return NgxImageResource(image.image, image.view, image.format, image.width, image.height, depth, readWrite);
}

}  // namespace

// Spelled out case by case because the values do not follow the order of the modes: from native
// down to ultra performance they run 5, 2, 1, 0, 3.
std::int32_t DlssPerfQualityValue(UpscaleQuality quality) {
  switch (quality) {
    case UpscaleQuality::Native: return 5;
    case UpscaleQuality::Quality: return 2;
    case UpscaleQuality::Balanced: return 1;
    case UpscaleQuality::Performance: return 0;
    case UpscaleQuality::UltraPerformance: return 3;
    default: return 2;
  }
}

// atoi gives 0 for text that does not start with a number, so such text counts as off, while "2"
// counts as on. The null test has to come first because atoi must not be given a null pointer.
bool DlssAutoExposureFrom(const char* value) { return value == nullptr || std::atoi(value) != 0; }

// Holds at most one NGX feature at a time, either super resolution or ray reconstruction. The
// context is kept by reference and its device is used as late as the destructor, so the context
// and its device must outlive this object.
class DlssBackend final : public UpscaleBackend {
 public:
  // Makes no NGX call. The auto-exposure variable is read once here, so changing it later affects
  // only backends made afterwards.
  DlssBackend(vk::Context& context, EnabledExtensionQuery enabled, std::function<void()> waitIdle)
      : context_(context),
        enabled_(std::move(enabled)),
        waitIdle_(std::move(waitIdle)),
        autoExposure_(DlssAutoExposureFrom(std::getenv("HV_DLSS_AUTO_EXPOSURE"))) {}

  ~DlssBackend() override {
    // The feature goes first, after a wait for the GPU, while the parameter block and NGX are
    // still there.
    Release();
    if (api_ != nullptr && parameters_ != nullptr) api_->destroyParameters(parameters_);
    parameters_ = nullptr;
    // Also covers an Init that returned false after NGX had started. ngxUp_ is set only after a
    // successful start through api_, so api_ cannot be null here.
    if (ngxUp_) {
      WaitIdle();
      api_->shutdown1(context_.device);
      ngxUp_ = false;
    }
  }

  UpscalerKind Kind() const override { return UpscalerKind::Dlss; }

  // Stops at the first failed check and leaves its text in `reason`; success clears it. No NGX
  // call is made, so this can be asked before Init.
  bool CheckSupported(std::string& reason) override {
    if (context_.properties.vendorID != kVendorNvidia) {
      reason = "needs an NVIDIA RTX GPU";
      return false;
    }
    if (!InProgramFolder(kRuntime)) {
      reason = MissingNextToProgram(kRuntime);
      return false;
    }
    for (const char* name : kDeviceExtensions) {
      // An empty extension query counts as "not enabled", so a backend made without one fails here
      // on the first name.
      if (!Enabled(name, true)) {
        reason = fmt::format("the driver has no {}", name);
        return false;
      }
    }
    reason.clear();
    return true;
  }

  // Returning false does not undo the steps already taken: NGX may be running and the block may be
  // held. The destructor cleans up both.
  bool Init(std::string& reason) override {
    if (!CheckSupported(reason)) return false;
    // Checked before the table is fetched, so that no backend enters the driver again after a
    // fault in this process.
    if (const std::uint32_t fault = gDriverFault.load(); fault != 0) {
      reason = FaultReason(fault);
      return false;
    }
    api_ = NgxVulkan();
    // Starts as a failure so that a null table ends in the same message and return as an init call
    // that failed.
    NgxResult result = kNgxResultFail;
    if (api_ != nullptr) {
      const NgxCommonInfo common = MakeNgxCommonInfo();
      // The guard takes a function and one data pointer, so the lambda cannot capture anything.
      // This struct carries the arguments in and the result back out.
      struct Start {
        const NgxVulkanApi* api;
        vk::Context* context;
        const NgxCommonInfo* common;
        NgxResult result;
      } start{api_, &context_, &common, kNgxResultFail};
      // The guard's return value tells whether the call faulted, and start.result tells what NGX
      // answered. The second is meaningful only when the first is 0, which is why the fault is
      // handled first.
      const std::uint32_t fault = NgxGuard()(
          [](void* data) {
            auto& s = *static_cast<Start*>(data);
            s.result = s.api->init(kNgxProjectId, kNgxEngineType, kNgxEngineVersion, NgxDataPath(),
                                   s.context->instance, s.context->physicalDevice, s.context->device,
                                   vkGetInstanceProcAddr, vkGetDeviceProcAddr, s.common, kNgxSdkVersion);
          },
          &start);
      if (fault != 0) {
        // Stored before returning so that every later Init in the process sees it. ngxUp_ is still
        // false, so the destructor will not call shutdown on an NGX whose start faulted.
        gDriverFault.store(fault);
        reason = FaultReason(fault);
        LogError("dlss: the NVIDIA driver faulted inside {} (exception {:#x}); DLSS stays off for this session, the "
                 "other upscalers work",
                 kNgxInitName, fault);
        return false;
      }
      result = start.result;
    }
    if (NgxFailed(result)) {
      reason = "NGX did not initialise (driver without DLSS support?)";
      LogWarn("dlss: {} failed ({:#x})", kNgxInitName, result);
      return false;
    }
    // Set right after the start and before the remaining checks, because each of them can return
    // false and NGX must still be shut down by the destructor.
    ngxUp_ = true;

    // NGX names what it needs once it runs; the device was made before, so a
    // missing name takes a restart (the host asks NGX at the next creation).
    for (const bool device : {false, true}) {
      // A fresh list for each pass: the first holds instance extensions, the second device
      // extensions, and each name is checked against the matching set.
      std::vector<std::string> names;
      NgxFeatureExtensions(device, context_.instance, context_.physicalDevice, kNgxFeatureSuperSampling, names);
      for (const std::string& name : names) {
        if (!Enabled(name, device)) {
          reason = fmt::format("restart the game to use DLSS (needs {})", name);
          return false;
        }
      }
    }

    NgxParameter* parameters = nullptr;
    if (NgxFailed(api_->getCapabilityParameters(&parameters)) || parameters == nullptr) {
      reason = "NGX capability query failed";
      return false;
    }
    // Kept before the availability check so that the destructor destroys the block even when super
    // resolution turns out to be unavailable.
    parameters_ = parameters;
    if (!NgxSuperSamplingAvailable(*api_, parameters_, reason)) return false;
    // Ray reconstruction is optional: its result is only recorded for DenoiserSupported and
    // Configure and does not make Init fail.
    ProbeRayReconstruction();
    return true;
  }

  // Replaces the current feature. The old one is released before anything else is checked, so
  // after a false return there is no feature and Evaluate returns false until a later Configure
  // succeeds.
  bool Configure(const UpscaleConfig& config) override {
    if (feature_ != nullptr) Release();
    rayReconstructionActive_ = false;
    if (parameters_ == nullptr) return false;
    const bool rayReconstruction = config.rayReconstruction;
    if (rayReconstruction && !rayReconstructionAvailable_) return false;

    // Has to come before the creation call, which reads size, quality, flags and preset from the
    // block.
    const DlssCreation creation = WriteDlssCreationValues(*api_, parameters_, config, autoExposure_);
    const std::int32_t quality = creation.quality;
    const std::uint32_t preset = creation.preset;

    const std::uint32_t featureId = rayReconstruction ? kNgxFeatureRayReconstruction : kNgxFeatureSuperSampling;
    const auto commandBuffer = reinterpret_cast<VkCommandBuffer>(config.commandBuffer);
    NgxHandle* handle = nullptr;
    // The entry that takes a device is used when the context has one; the other finds its device
    // without being told.
    const NgxResult result =
        context_.device != VK_NULL_HANDLE
            ? api_->createFeature1(context_.device, commandBuffer, featureId, parameters_, &handle)
            : api_->createFeature(commandBuffer, featureId, parameters_, &handle);
    // Success without a handle counts as failure, and a handle that comes with a failure code is
    // released so that it does not leak.
    if (NgxFailed(result) || handle == nullptr) {
      if (handle != nullptr) api_->releaseFeature(handle);
      if (rayReconstruction) {
        LogError("dlss: ray reconstruction creation failed ({:#x}) for {}x{} -> {}x{}", result, config.renderWidth,
                 config.renderHeight, config.outputWidth, config.outputHeight);
      } else {
        LogError("dlss: feature creation failed ({:#x}) for {}x{} -> {}x{}", result, config.renderWidth,
                 config.renderHeight, config.outputWidth, config.outputHeight);
      }
      return false;
    }
    // Both members change only after success, so the flag matches the kind of feature the handle
    // stands for.
    feature_ = handle;
    rayReconstructionActive_ = rayReconstruction;
    if (rayReconstruction) {
      LogInfo("dlss: ray reconstruction created for {}x{} -> {}x{}, quality value {}", config.renderWidth,
              config.renderHeight, config.outputWidth, config.outputHeight, quality);
    } else {
      LogInfo("dlss: super resolution created for {}x{} -> {}x{}, quality value {}, model {} (render preset hint {})",
              config.renderWidth, config.renderHeight, config.outputWidth, config.outputHeight, quality,
              DlssModelLogName(config.model), preset);
    }
    return true;
  }

  // Must follow a successful Configure. The feature that was created decides the path, not the
  // contents of the frame.
  bool Evaluate(const UpscaleFrame& frame) override {
    if (feature_ == nullptr) return false;
    if (rayReconstructionActive_) return EvaluateRayReconstruction(frame);

    // These descriptions are locals whose addresses go into the parameter block, so they must stay
    // in scope until evaluateFeature returns.
    NgxVkResource colour = Resource(frame.colour, false, false);
    NgxVkResource depth = Resource(frame.depth, true, false);
    NgxVkResource motion = Resource(frame.motionVectors, false, false);
    NgxVkResource exposure = Resource(frame.exposure, false, false);
    NgxVkResource output = Resource(frame.output, false, true);
    const bool hasMask = frame.reactiveMask.Present();
    NgxVkResource mask = Resource(frame.reactiveMask, false, false);
    // The variable is tested first, so the counter moves only while tracing is on: a line appears
    // at counted calls 60, 120 and so on. Ray reconstruction frames have left the function by now
    // and are not counted.
    if (std::getenv("HV_DLSS_TRACE") != nullptr && ++gTraceCalls % 60 == 0) {
      LogInfo("dlss eval: reset {} jitter ({:.4f} {:.4f}) frame_ms {:.4f} mask {}", frame.reset != 0, frame.jitterX,
              frame.jitterY, frame.frameTimeMs, hasMask);
    }
    SetShared(frame, colour, depth, motion, exposure, output);
    // Null is written explicitly when there is no mask; otherwise the block would still hold the
    // address from an earlier frame that had one.
    api_->setPointer(parameters_, "DLSS.Input.Bias.Current.Color.Mask", hasMask ? &mask : nullptr);
    api_->setFloat(parameters_, "Sharpness", 0.0f);
    for (const char* name : kDlssUnusedSuperResolutionInputs) api_->setPointer(parameters_, name, nullptr);
    WriteDlssSubrectBases(*api_, parameters_);

    const NgxResult result =
        api_->evaluateFeature(reinterpret_cast<VkCommandBuffer>(frame.commandBuffer), feature_, parameters_, nullptr);
    if (NgxFailed(result)) {
      LogFirstFailure([&] { LogError("dlss: evaluate failed ({:#x})", result); });
      return false;
    }
    return true;
  }

  // Waits first because submitted command buffers may still use the feature. NGX and the block
  // stay up, so Configure can follow; a second call finds no handle and does not wait.
  void Release() override {
    if (feature_ != nullptr) {
      WaitIdle();
      api_->releaseFeature(feature_);
      feature_ = nullptr;
    }
    rayReconstructionActive_ = false;
  }

  // Before Init has reached the probe this answers false with "not checked"; when ray
  // reconstruction is available the reason is empty.
  bool DenoiserSupported(std::string& reason) override {
    reason = rayReconstructionReason_;
    return rayReconstructionAvailable_;
  }

 private:
  bool Enabled(std::string_view name, bool device) const { return enabled_ && enabled_(name, device); }

  // The host's own wait takes precedence. With neither a callback nor a device there is nothing to
  // wait on and this returns at once.
  void WaitIdle() {
    if (waitIdle_) {
      waitIdle_();
    } else if (context_.device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(context_.device);
    }
  }

  // Takes a callable so that the message is formatted only when it is logged. Both evaluation
  // paths share the flag and Configure does not reset it, so a backend logs one evaluation failure
  // in its lifetime instead of one per frame.
  template <class Log>
  void LogFirstFailure(Log&& log) {
    if (failureLogged_) return;
    failureLogged_ = true;
    log();
  }

  // Needs parameters_ to be set, since the answers are read from the capability block. A missing
  // runtime file settles the matter before NGX's values are read.
  void ProbeRayReconstruction() {
    rayReconstructionAvailable_ = false;
    if (!InProgramFolder(kRayReconstructionRuntime)) {
      rayReconstructionReason_ = MissingNextToProgram(kRayReconstructionRuntime);
      return;
    }
    if (NgxReadInt(*api_, parameters_, "SuperSamplingDenoising.Available") != 0) {
      rayReconstructionReason_.clear();
      rayReconstructionAvailable_ = true;
      LogInfo("dlss: ray reconstruction available");
      return;
    }
    // Separates a cause the player can cure by updating the driver from a GPU that lacks support.
    if (NgxReadInt(*api_, parameters_, "SuperSamplingDenoising.NeedsUpdatedDriver") != 0) {
      rayReconstructionReason_ =
          fmt::format("driver too old, DLSS Ray Reconstruction needs {}.{} or newer",
                      NgxReadUnsigned(*api_, parameters_, "SuperSamplingDenoising.MinDriverVersionMajor"),
                      NgxReadUnsigned(*api_, parameters_, "SuperSamplingDenoising.MinDriverVersionMinor"));
    } else {
      rayReconstructionReason_ = "DLSS Ray Reconstruction is not supported on this GPU";
    }
    LogInfo("dlss: ray reconstruction unavailable: {}", rayReconstructionReason_);
  }

  // The evaluation values both features share.
  void SetShared(const UpscaleFrame& frame, NgxVkResource& colour, NgxVkResource& depth, NgxVkResource& motion,
                 NgxVkResource& exposure, NgxVkResource& output) {
    api_->setPointer(parameters_, "Color", &colour);
    api_->setPointer(parameters_, "Output", &output);
    api_->setPointer(parameters_, "Depth", &depth);
    api_->setPointer(parameters_, "MotionVectors", &motion);
    api_->setPointer(parameters_, "ExposureTexture", &exposure);
    WriteDlssFrameValues(*api_, parameters_, frame);
  }

  // Albedo, specular albedo and normals are required; hit distance and colour before transparency
  // are optional and are handed as null when absent. The required ones are tested before the block
  // is touched.
  bool EvaluateRayReconstruction(const UpscaleFrame& frame) {
    if (!frame.diffuseAlbedo.Present() || !frame.specularAlbedo.Present() || !frame.normalsRoughness.Present()) {
      LogFirstFailure([] { LogError("dlss: ray reconstruction has no guide buffers this frame"); });
      return false;
    }
    NgxVkResource colour = Resource(frame.colour, false, false);
    NgxVkResource depth = Resource(frame.depth, true, false);
    NgxVkResource motion = Resource(frame.motionVectors, false, false);
    NgxVkResource exposure = Resource(frame.exposure, false, false);
    NgxVkResource output = Resource(frame.output, false, true);
    NgxVkResource diffuse = Resource(frame.diffuseAlbedo, false, false);
    NgxVkResource specular = Resource(frame.specularAlbedo, false, false);
    NgxVkResource normals = Resource(frame.normalsRoughness, false, false);
    NgxVkResource hitDistance = Resource(frame.specularHitDistance, false, false);
    NgxVkResource beforeTransparency = Resource(frame.colourBeforeTransparency, false, false);
    // NGX reads the matrices during the call only; copies keep the record const.
    std::array<float, 16> worldToView = frame.worldToView;
    std::array<float, 16> viewToClip = frame.viewToClip;

    SetShared(frame, colour, depth, motion, exposure, output);
    api_->setPointer(parameters_, "DLSS.Input.DiffuseAlbedo", &diffuse);
    api_->setPointer(parameters_, "DLSS.Input.SpecularAlbedo", &specular);
    api_->setPointer(parameters_, "GBuffer.Normals", &normals);
    api_->setPointer(parameters_, "DLSSD.SpecularHitDistance",
                     frame.specularHitDistance.Present() ? &hitDistance : nullptr);
    api_->setPointer(parameters_, "DLSSD.ColorBeforeTransparency",
                     frame.colourBeforeTransparency.Present() ? &beforeTransparency : nullptr);
    api_->setPointer(parameters_, "WorldToViewMatrix", worldToView.data());
    api_->setPointer(parameters_, "ViewToClipMatrix", viewToClip.data());
    for (const char* name : kDlssUnusedRayReconstructionInputs) api_->setPointer(parameters_, name, nullptr);
    WriteDlssSubrectBases(*api_, parameters_);

    const NgxResult result =
        api_->evaluateFeature(reinterpret_cast<VkCommandBuffer>(frame.commandBuffer), feature_, parameters_, nullptr);
    if (NgxFailed(result)) {
      LogFirstFailure([&] { LogError("dlss: ray reconstruction evaluate failed ({:#x})", result); });
      return false;
    }
    return true;
  }

  vk::Context& context_;
  EnabledExtensionQuery enabled_;
  std::function<void()> waitIdle_;
  const bool autoExposure_;
  const NgxVulkanApi* api_ = nullptr;  // the table NGX was started through

  // True while a shutdown is owed to NGX.
  bool ngxUp_ = false;
  NgxParameter* parameters_ = nullptr;
  // Null means there is nothing to evaluate or release.
  NgxHandle* feature_ = nullptr;
  bool rayReconstructionActive_ = false;
  bool rayReconstructionAvailable_ = false;
  std::string rayReconstructionReason_ = "not checked";
  bool failureLogged_ = false;
};

void ForgetDlssDriverFaultForTests() { gDriverFault.store(0); }

std::unique_ptr<UpscaleBackend> CreateDlssBackend(vk::Context& context, EnabledExtensionQuery enabled,
                                                  std::function<void()> waitIdle) {
  return std::make_unique<DlssBackend>(context, std::move(enabled), std::move(waitIdle));
}

void DlssInstanceExtensions(bool dlssChosen, std::vector<std::string>& list) {
  if (dlssChosen) {
    // Null handles, because this list is needed before an instance exists.
    NgxFeatureExtensions(false, VK_NULL_HANDLE, VK_NULL_HANDLE, kNgxFeatureSuperSampling, list);
    return;
  }
  list = {"VK_KHR_get_physical_device_properties2"};
}

void DlssDeviceExtensionsForVendor(bool dlssChosen, std::uint32_t vendorId, VkInstance instance,
                                   VkPhysicalDevice physicalDevice, std::vector<std::string>& list) {
  // Returns with the list as the caller passed it, not emptied.
  if (vendorId != kVendorNvidia) return;
  if (dlssChosen) {
    NgxFeatureExtensions(true, instance, physicalDevice, kNgxFeatureSuperSampling, list);
    return;
  }
  list.assign(std::begin(kDeviceExtensions), std::end(kDeviceExtensions));
}

void DlssDeviceExtensions(bool dlssChosen, VkInstance instance, VkPhysicalDevice physicalDevice,
                          std::vector<std::string>& list) {
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(physicalDevice, &properties);
  DlssDeviceExtensionsForVendor(dlssChosen, properties.vendorID, instance, physicalDevice, list);
}

bool NgxFrameGenerationRequirements(VkInstance instance, VkPhysicalDevice physicalDevice, std::uint32_t& supportBits,
                                    std::string& text) {
  const NgxVulkanApi* api = NgxVulkan();
  // Read only after the query succeeded; on failure just `text` is written.
  NgxFeatureRequirement requirement;
  NgxResult result = kNgxResultFail;
  if (api != nullptr) {
    const NgxCommonInfo common = MakeNgxCommonInfo();
    const NgxDiscoveryInfo info = MakeNgxDiscoveryInfo(kNgxFeatureFrameGeneration, common);
    result = api->getFeatureRequirements(instance, physicalDevice, &info, &requirement);
  }
  if (NgxFailed(result)) {
    text = fmt::format("query failed {:#x}", result);
    return false;
  }
  supportBits = requirement.supportBits;
  // Bounded by the array size, so a name that fills the whole array without a terminating zero is
  // not read past its end.
  const std::size_t osLength = ::strnlen(requirement.minimumOs, sizeof(requirement.minimumOs));
  text = fmt::format("NGX support bits {:#x}, minimum architecture {:#x}, minimum OS {}", requirement.supportBits,
                     requirement.minimumArchitecture, std::string_view(requirement.minimumOs, osLength));
  return true;
}

int HardwareSchedulingEnabled(std::uint64_t) { return -1; }

}  // namespace hv

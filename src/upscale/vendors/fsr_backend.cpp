/*
 * Drives AMD's FidelityFX upscaler on Vulkan behind the UpscaleBackend interface, as FSR 3 or FSR
 * 4. Init loads a library and picks a provider once, Configure creates the upscaler context with
 * that provider, and Evaluate records one dispatch per frame into the caller's command buffer.
 * Init must come before Configure, since it fills the library's entry points and the provider id.
 * A failure while creating an FSR 4 context can withdraw the choice, after which the support
 * checks answer false with the stored reason. Contexts are destroyed only after a GPU wait, and
 * before the library is unloaded.
 */
#include "upscale/vendors/fsr_backend.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/env.h"
#include "upscale/backend/fsr_provider.h"
#include "upscale/vendors/ffx_api.h"
#include "upscale/vendors/ffx_upscale.h"
#include "upscale/vendors/fsr_upscaler_context.h"
#include "upscale/vendors/ngx.h"

namespace hv {
namespace {

// The error code overload keeps a file system error from throwing; such an error counts as an
// absent file.
bool InProgramFolder(const char* file) {
  std::error_code ec;
  return std::filesystem::exists(ProgramFolder() / file, ec) && !ec;
}

std::string MissingReason() { return fmt::format("{} is missing next to {}", kFfxVulkanLibrary, kProgramFileName); }

// The library's messages, from any of its threads: the log is thread-safe.
void FfxMessage(std::uint32_t type, const wchar_t* message) {
  const std::string text = WideToUtf8(message);
  if (type == 0) {
    LogError("fsr: {}", text);
  } else {
    LogWarn("fsr: {}", text);
  }
}

// One image as a FidelityFX resource; all zero when there is none.
FfxResource Resource(const UpscaleImage& image, std::uint32_t usage, std::uint32_t state) {
  // The record starts all zero, so an optional image that is absent, such as the exposure, goes to
  // the library as a null resource.
  FfxResource r;
  if (!image.Present()) return r;
  r.resource = reinterpret_cast<void*>(static_cast<std::uintptr_t>(image.image));
  r.description.type = kFfxResourceTexture2d;
  r.description.format = VkFormatToFfx(static_cast<VkFormat>(image.format));
  r.description.width = image.width;
  r.description.height = image.height;
  r.description.depth = 1;
  r.description.mipCount = 1;
  r.description.flags = 0;
  r.description.usage = usage;
  // The state only tells the library how the image stands. No barrier is recorded here, so the
  // caller must have brought the image to the matching layout.
  r.state = state;
  return r;
}

class FsrBackend final : public UpscaleBackend {
 public:
  // Any version other than 4 becomes 3, so major_ holds one of two values. The context is kept by
  // reference and must outlive the backend.
  FsrBackend(vk::Context& context, int major, std::function<void()> waitIdle)
      : context_(context), major_(major == 4 ? 4 : 3), waitIdle_(std::move(waitIdle)) {}

  ~FsrBackend() override {
    Release();
    library_.Unload();  // only after the context is gone
  }

  UpscalerKind Kind() const override { return major_ == 4 ? UpscalerKind::Fsr4 : UpscalerKind::Fsr3; }

  // True only after WithdrawFsr4; a provider that Init never found is reported by Init and
  // CheckSupported instead.
  bool Withdrawn(std::string& reason) override {
    if (!withdrawn_) return false;
    reason = reason_;
    return true;
  }

  // For FSR 3 this looks only for the file, so Init can still fail after a true answer. For FSR 4
  // the first call runs the whole Init, because only the library's provider list can tell; later
  // calls read the stored outcome. The main library must be present even where FSR 4 would load
  // the loader library.
  bool CheckSupported(std::string& reason) override {
    if (!InProgramFolder(kFfxVulkanLibrary)) {
      reason = MissingReason();
      return false;
    }
    if (major_ == 4) {
      if (!tried_) return Init(reason);
      if (providerId_ == 0) {
        reason = reason_;
        return false;
      }
    }
    reason.clear();
    return true;
  }

  // The decision is made once per object: a failed start is not retried, and repeated calls return
  // the stored result. After a withdrawal the provider id is 0, so this turns false as well.
  bool Init(std::string& reason) override {
    if (tried_) {
      reason = reason_;
      return providerId_ != 0;
    }
    tried_ = true;
    const bool ok = Start();
    reason = reason_;
    return ok;
  }

  bool Configure(const UpscaleConfig& config) override {
    // The old context may still be in use by submitted frames, hence the wait inside FfxDestroy
    // before a new one is made.
    if (upscaler_ != nullptr) FfxDestroy(library_, upscaler_, [this] { WaitIdle(); });
    FfxDescBackendVulkan backend;
    backend.device = context_.device;
    backend.physicalDevice = context_.physicalDevice;
    backend.getDeviceProcAddr = vkGetDeviceProcAddr;
    if (!CreateFsrUpscaler(library_,
                           {.logPrefix = "fsr",
                            .message = FfxMessage,
                            .backend = &backend.header,
                            .providerId = providerId_,
                            .providerName = providerName_,
                            .fsr4 = major_ == 4,
                            .withdrawFsr4 = [this] { WithdrawFsr4(); }},
                           config, upscaler_)) {
      return false;
    }
    debugView_ = std::getenv("HV_UPSCALE_DEBUG") != nullptr;
    return true;
  }

  bool Evaluate(const UpscaleFrame& frame) override {
    if (upscaler_ == nullptr) return false;
    FfxDispatchUpscaleDesc d;
    d.commandList = reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame.commandBuffer));
    d.color = Resource(frame.colour, 0, kFfxStateComputeRead);
    d.depth = Resource(frame.depth, kFfxUsageDepthTarget, kFfxStateComputeRead);
    d.motionVectors = Resource(frame.motionVectors, 0, kFfxStateComputeRead);
    d.exposure = Resource(frame.exposure, 0, kFfxStateComputeRead);
    d.reactive = Resource(frame.reactiveMask, 0, kFfxStateComputeRead);
    d.transparencyAndComposition = Resource(frame.transparencyMask, 0, kFfxStateComputeRead);
    d.output = Resource(frame.output, kFfxUsageUav, kFfxStateUav);
    d.jitterOffset = {frame.jitterX, frame.jitterY};
    d.motionVectorScale = {frame.motionScaleX, frame.motionScaleY};
    d.renderSize = {frame.renderWidth, frame.renderHeight};
    d.upscaleSize = {frame.outputWidth, frame.outputHeight};
    // Zero sharpness switches the sharpening pass off; 0.3, for example, switches it on at that
    // strength.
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
    d.flags = debugView_ ? kFfxUpscaleDrawDebugView : 0;
    const FfxReturnCode code = library_.dispatch(&upscaler_, &d.header);
    if (code != kFfxOk && !dispatchFailureLogged_) {
      // Logged once per backend object, even across a new Configure, so a failure repeated each
      // frame does not flood the log. Later failures show only in the return value.
      dispatchFailureLogged_ = true;
      LogError("fsr: ffxDispatch failed ({})", code);
    }
    return code == kFfxOk;
  }

  // Does nothing without a context, so repeated calls and the destructor's call are harmless. The
  // library and the provider choice stay, and Configure can follow.
  void Release() override { FfxDestroy(library_, upscaler_, [this] { WaitIdle(); }); }

 private:
  // Init's one decision: library, providers, choice. The reason is stored.
  bool Start() {
    // Only FSR 4 tries the loader library; if it is absent or fails to load, the main library
    // below takes its place.
    if (major_ == 4 && !library_.Loaded() && InProgramFolder(kFfxVulkanLoaderLibrary)) {
      std::string why;
      int error = 0;
      // With 0 as the needed set, a missing entry point does not fail the load. The check further
      // down tests all five and gives its own reason.
      if (library_.Load(kFfxVulkanLoaderLibrary, 0, why, &error)) {
        loaderInUse_ = true;
        LogInfo("fsr: FSR 4 uses {}", kFfxVulkanLoaderLibrary);
      } else {
        LogWarn("fsr: {} is present but cannot be loaded (error {}); FSR 4 uses {}", kFfxVulkanLoaderLibrary, error,
                kFfxVulkanLibrary);
      }
    }
    if (!library_.Loaded()) {
      std::string why;
      if (!library_.Load(kFfxVulkanLibrary, 0, why)) {
        reason_ = MissingReason();
        return false;
      }
    }
    const char* name = loaderInUse_ ? kFfxVulkanLoaderLibrary : kFfxVulkanLibrary;
    if (library_.createContext == nullptr || library_.destroyContext == nullptr || library_.configure == nullptr ||
        library_.query == nullptr || library_.dispatch == nullptr) {
      // The module stays loaded until the destructor.
      reason_ = fmt::format("{} has no FidelityFX API exports", name);
      return false;
    }

    FsrProviderQuery query;
    query.wantedMajor = major_;
    query.vulkan = 1;
    query.vendor = context_.properties.vendorID;
    query.loaderLibrary = loaderInUse_;
    std::vector<FfxVersion> versions;
    std::uint64_t count = 0;
    // The null device marks a Vulkan query. An answer of 300 leaves the code at kFfxOk but the
    // list empty, so the count must be tested too.
    const FfxReturnCode code = FfxQueryVersions(library_, kFfxDescCreateUpscale, nullptr, versions, &count);
    // A count past 255 sized no arrays: the library's answer is not usable.
    query.querySucceeded = code == kFfxOk && count <= 255;
    for (FfxVersion& v : versions) query.providers.push_back({v.id, std::move(v.name)});
    const FsrProviderChoice choice = ChooseFsrProvider(query);
    LogInfo("fsr: {} upscalers: {}", name, choice.offered);

    if (choice.available) {
      providerId_ = choice.provider;
      providerName_ = choice.providerName;
      if (major_ == 4) LogInfo("fsr: FSR 4 offered with upscaler provider {}", providerName_);
      reason_.clear();
      return true;
    }
    providerId_ = 0;
    // FSR 4 passes on the chooser's reason. For FSR 3, a list without a match names the major,
    // while a failed query or an empty list says there is no upscaler at all.
    if (major_ == 4) {
      reason_ = choice.reason;
      LogInfo("fsr: FSR 4 not offered: {}", reason_);
    } else if (query.querySucceeded && !query.providers.empty()) {
      reason_ = fmt::format("no FSR {} upscaler in {}", major_, name);
    } else {
      reason_ = fmt::format("no FSR upscaler in {}", name);
    }
    return false;
  }

  // A created FSR 4 context failed or ran another major: FSR 4 stays off.
  void WithdrawFsr4() {
    providerId_ = 0;
    withdrawn_ = true;
    reason_ = std::string(kFsr4NoDriverOffer);
    LogWarn("fsr: FSR 4 not offered: {}", reason_);
  }

  // The caller's own wait takes precedence; without one the whole device is drained, provided it
  // exists.
  void WaitIdle() {
    if (waitIdle_) {
      waitIdle_();
    } else if (context_.device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(context_.device);
    }
  }

  vk::Context& context_;
  const int major_;
  std::function<void()> waitIdle_;
  bool tried_ = false;
  bool withdrawn_ = false;  // FSR 4 taken back after Init
  std::string reason_;
  // 0 means no provider is chosen, which Init and CheckSupported read as unavailable.
  std::uint64_t providerId_ = 0;
  std::string providerName_;
  FfxLibrary library_;
  FfxContext upscaler_ = nullptr;
  bool debugView_ = false;
  bool loaderInUse_ = false;
  bool dispatchFailureLogged_ = false;
};

}  // namespace

// Translates to FidelityFX surface format numbers. Several Vulkan formats share one: depth formats
// take the number of a single-channel format, so D32_SFLOAT and D32_SFLOAT_S8_UINT both give 28,
// like R32_SFLOAT. Channel order and sRGB stay distinct: R8G8B8A8_UNORM is 10, B8G8R8A8_UNORM 14.
// A format not listed gives 0, which means none, and no error is raised here.
std::uint32_t VkFormatToFfx(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8_UNORM: return 25;
    case VK_FORMAT_R8_UINT:
    case VK_FORMAT_S8_UINT: return 7;
    case VK_FORMAT_R8G8_UNORM: return 26;
    case VK_FORMAT_R8G8_UINT: return 27;
    case VK_FORMAT_R8G8B8A8_UNORM: return 10;
    case VK_FORMAT_R8G8B8A8_SNORM: return 11;
    case VK_FORMAT_R8G8B8A8_SRGB: return 12;
    case VK_FORMAT_B8G8R8A8_UNORM: return 14;
    case VK_FORMAT_B8G8R8A8_SRGB: return 15;
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32: return 17;
    case VK_FORMAT_R16_UNORM:
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_D16_UNORM_S8_UINT: return 23;
    case VK_FORMAT_R16_SNORM: return 24;
    case VK_FORMAT_R16_UINT: return 22;
    case VK_FORMAT_R16_SFLOAT: return 21;
    case VK_FORMAT_R16G16_UINT: return 19;
    case VK_FORMAT_R16G16_SINT: return 20;
    case VK_FORMAT_R16G16_SFLOAT: return 18;
    case VK_FORMAT_R16G16B16A16_SFLOAT: return 4;
    case VK_FORMAT_R32_UINT:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D24_UNORM_S8_UINT: return 8;
    case VK_FORMAT_R32_SFLOAT:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT: return 28;
    case VK_FORMAT_R32G32_SFLOAT: return 6;
    case VK_FORMAT_R32G32B32_SFLOAT: return 5;
    case VK_FORMAT_R32G32B32A32_UINT: return 2;
    case VK_FORMAT_R32G32B32A32_SFLOAT: return 3;
    case VK_FORMAT_B10G11R11_UFLOAT_PACK32: return 16;
    case VK_FORMAT_E5B9G9R9_UFLOAT_PACK32: return 29;
    default: return 0;
  }
}

// Loads nothing yet; the library is first touched by Init, or by CheckSupported for FSR 4.
std::unique_ptr<UpscaleBackend> CreateFsrBackend(vk::Context& context, int fsrVersion,
                                                 std::function<void()> waitIdle) {
  return std::make_unique<FsrBackend>(context, fsrVersion, std::move(waitIdle));
}

}  // namespace hv

/*
 * Runs NVIDIA's neural rendering feature through NGX on the Vulkan device. Init finds and hashes
 * the runtime file, starts NGX and reads from its capability parameters whether the feature is
 * available. Configure then creates the feature for one size, and Evaluate records one frame with
 * it. All three share a single parameter object, so a value written by one call stays set for the
 * next until it is overwritten. Init must report the feature available before Configure can work,
 * and Evaluate needs a successful Configure.
 */
#include "upscale/vendors/neural_backend_vk.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/openssl/openssl_start.h"
#include "core/wide_text.h"
#include "platform/env.h"
#include "platform/files.h"
#include "update/crypto/hex.h"
#include "upscale/vendors/ngx.h"
#include "upscale/vendors/vendor_backends.h"

namespace hv {
namespace {

constexpr std::uint32_t kVendorNvidia = 0x10DE;
constexpr const char* kInitName = "NVSDK_NGX_VULKAN_Init_with_ProjectID";
// The render-preset hint of the two networks.
constexpr std::uint32_t kSmallNetworkPreset = 0x80000000u;
constexpr std::uint32_t kLargeNetworkPreset = 1u;

// Lets a unique_ptr free the digest context on every return path of FileSha256Hex.
struct MdContextFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The error_code overload keeps a missing or unreadable path from throwing; an error counts as
// "not a regular file".
bool IsRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && !ec;
}

// Neither a failed size query nor a failed hash rejects the file: they show up as size 0 and
// "unread" in the record, and the runtime is still used.
std::optional<FoundFile> Found(const std::filesystem::path& path, const char* where) {
  FoundFile file;
  file.path = path;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  file.size = ec ? 0 : static_cast<std::uint64_t>(size);
  file.sha256 = FileSha256Hex(path);
  if (file.sha256.empty()) file.sha256 = "unread";
  file.where = where;
  return file;
}

// Applied by both Configure and Evaluate, so 1.4 reaches NGX as 1.0 and -0.2 as 0.0.
float ClampIntensity(float intensity) { return std::clamp(intensity, 0.0f, 1.0f); }

// One image as NGX's Vulkan resource description.
NgxVkResource Resource(const NeuralImage& image, bool depth, bool readWrite) {
  return NgxImageResource(image.image, image.view, image.format, image.width, image.height, depth, readWrite);
}

// Holds the feature handle and the NGX parameter object, and only borrows the Vulkan context,
// which must outlive it because the destructor still uses the device. `feature_` is non-null only
// between a successful Configure and the next Release.
class NeuralBackendVk final : public NeuralBackend {
 public:
  NeuralBackendVk(vk::Context& context, std::function<void()> waitIdle)
      : context_(context), waitIdle_(std::move(waitIdle)) {}

  // Tears down in reverse order of creation: the feature, the parameter object, then NGX itself.
  // The second wait matters when no feature existed, since Release then returns without waiting.
  ~NeuralBackendVk() override {
    Release();
    if (api_ != nullptr && parameters_ != nullptr) api_->destroyParameters(parameters_);
    parameters_ = nullptr;
    if (ngxUp_) {
      WaitIdle();
      api_->shutdown1(context_.device);
      ngxUp_ = false;
    }
  }

  const NeuralStatus& Init(std::string_view request) override {
    // A repeated request returns the stored status, failures included, so a runtime file added
    // later is noticed only once the request text changes. The flag is needed because a first
    // request may be empty and would equal the default `request_`.
    if (initialised_ && request == request_) return status_;
    initialised_ = true;
    request_ = std::string(request);
    status_ = NeuralStatus{};

    // Checked first so that on other GPUs no file is searched for or hashed and NGX is not
    // started.
    if (context_.properties.vendorID != kVendorNvidia) {
      return Unavailable("needs an NVIDIA GeForce RTX GPU", "pc_note_nr_gpu");
    }
    std::optional<FoundFile> runtime = FindNeuralRuntime(request, ProgramFolder());
    if (!runtime) {
      return Unavailable(fmt::format("{} was not found: put it next to {} or set upscaling.neural_runtime in hv.ini",
                                     kNeuralRuntimeFile, kProgramFileName),
                         "pc_note_nr_runtime");
    }
    // Stored before NGX starts, so a later failure still reports which file was found. The
    // reference below stays valid because Unavailable changes only the other fields of the status.
    status_.runtime = std::move(runtime);
    const FoundFile& file = *status_.runtime;
    LogInfo("neural rendering: runtime {} ({} bytes, sha256 {}, from {})", PathUtf8(file.path), file.size,
            file.sha256, file.where);

    // After one successful start, a new request does not start NGX again, and the search paths
    // stay those of that first start. A failed start leaves `ngxUp_` false, so a different request
    // tries again.
    if (!ngxUp_) StartNgx(file.path.parent_path());
    if (!ngxUp_ || parameters_ == nullptr) {
      // NGX running without a parameter object is reported as code 1; otherwise the code is the
      // one the failed start left.
      const NgxResult code = ngxUp_ ? 1u : startCode_;
      Unavailable(fmt::format("NGX did not initialise with this runtime (code {:#x})", code), "pc_note_nr_create");
      status_.code = code;
      return status_;
    }

    if (NgxReadInt(*api_, parameters_, "DLSSNR.Available") != 0) {
      status_.available = true;
      LogInfo("neural rendering: DLSS 5 available (runtime {})", PathUtf8(file.path));
      return status_;
    }
    const std::int32_t needsDriver = NgxReadInt(*api_, parameters_, "DLSSNR.NeedsUpdatedDriver");
    const std::uint32_t major = NgxReadUnsigned(*api_, parameters_, "DLSSNR.MinDriverVersionMajor");
    const std::uint32_t minor = NgxReadUnsigned(*api_, parameters_, "DLSSNR.MinDriverVersionMinor");
    // The driver message needs a known minimum version: a flag of 1 with 570.0 reads "needs 570.0
    // or newer", while 1 with 0.0 falls through to the general message.
    if (needsDriver != 0 && (major != 0 || minor != 0)) {
      Unavailable(fmt::format("the NVIDIA driver is too old for DLSS 5 (needs {}.{} or newer)", major, minor),
                  "pc_note_nr_driver");
    } else {
      Unavailable(
          "NVIDIA's NGX core will not run DLSS 5 here (this GPU or driver, or a runtime its signature and "
          "architecture checks reject). The port does not bypass those checks",
          "pc_note_nr_create");
    }
    LogInfo("neural rendering: DLSSNR.Available 0 (needs_driver {}, min {}.{})", needsDriver, major, minor);
    return status_;
  }

  // Any earlier feature is dropped first, which waits for the device, so a change of size or style
  // through this method stalls the GPU. After a false return no feature is left and IsReady
  // reports false.
  bool Configure(std::uint64_t commandBuffer, std::uint32_t width, std::uint32_t height, NeuralStyle style,
                 float intensity, float scalingRatio, bool smallNetwork) override {
    Release();
    if (parameters_ == nullptr || !status_.available) return false;
    // Creation takes its settings from the shared parameter object. Evaluate rewrites most of them
    // for each frame, but the preset hint and the auto-mask switch are set only here.
    api_->setUnsigned(parameters_, "DLSSNR.Width", width);
    api_->setUnsigned(parameters_, "DLSSNR.Height", height);
    api_->setFloat(parameters_, "DLSSNR.ScalingRatio", scalingRatio);
    api_->setUnsigned(parameters_, "DLSSNR.Hint.Render.Preset", smallNetwork ? kSmallNetworkPreset : kLargeNetworkPreset);
    api_->setInt(parameters_, "DLSSNR.Style", static_cast<std::int32_t>(style));
    api_->setFloat(parameters_, "DLSSNR.Intensity", ClampIntensity(intensity));
    api_->setInt(parameters_, "DLSSNR.UseAutoMask", 0);
    api_->setInt(parameters_, "DLSSNR.DepthInverted", 1);
    // The command-buffer form: the feature is made while the caller records.
    NgxHandle* handle = nullptr;
    const NgxResult result = api_->createFeature(reinterpret_cast<VkCommandBuffer>(commandBuffer),
                                                 kNgxFeatureNeuralRendering, parameters_, &handle);
    // A success code without a handle counts as a failure too, and a handle that came with a
    // failure code is released so it does not leak.
    if (NgxFailed(result) || handle == nullptr) {
      if (handle != nullptr) api_->releaseFeature(handle);
      LogError("neural rendering: feature 18 create failed ({:#x}) for {}x{}", result, width, height);
      // `available` stays true, so the caller may call Configure again, for example with another
      // size.
      status_.code = result;
      return false;
    }
    feature_ = handle;
    width_ = width;
    height_ = height;
    LogInfo("neural rendering: feature 18 created for {}x{}, style {}, intensity {:.2f}, scaling ratio {:.3f}, {} network",
            width, height, static_cast<std::uint32_t>(style), intensity, scalingRatio, smallNetwork ? "small" : "large");
    return true;
  }

  bool IsReady() override { return feature_ != nullptr; }

  bool Evaluate(const NeuralInputs& in) override {
    if (feature_ == nullptr || parameters_ == nullptr) return false;
    // The parameter object is given the addresses of these five locals, so they must stay in scope
    // until evaluateFeature returns.
    NgxVkResource colour = Resource(in.colour, false, false);
    NgxVkResource output = Resource(in.output, false, true);
    NgxVkResource depth = Resource(in.depth, true, false);
    NgxVkResource motion = Resource(in.motionVectors, false, false);
    NgxVkResource mask = Resource(in.controlMask, false, false);
    const bool hasMask = in.controlMaskPresent && in.controlMask.image != 0;
    api_->setPointer(parameters_, "DLSSNR.Color", &colour);
    api_->setPointer(parameters_, "DLSSNR.Output", &output);
    api_->setPointer(parameters_, "DLSSNR.Depth", &depth);
    api_->setPointer(parameters_, "DLSSNR.MVec", &motion);
    // Cleared when absent: the parameter object outlives this call, and a
    // mask of an earlier frame would point at a description long gone.
    api_->setPointer(parameters_, "DLSSNR.ControlMask", hasMask ? &mask : nullptr);
    // The size comes from this call's colour image, not from what Configure was given.
    api_->setUnsigned(parameters_, "DLSSNR.Width", in.colour.width);
    api_->setUnsigned(parameters_, "DLSSNR.Height", in.colour.height);
    api_->setInt(parameters_, "DLSSNR.DepthInverted", in.depthInverted ? 1 : 0);
    api_->setFloat(parameters_, "DLSSNR.MVecScaleX", in.motionScaleX);
    api_->setFloat(parameters_, "DLSSNR.MVecScaleY", in.motionScaleY);
    api_->setFloat(parameters_, "DLSSNR.ScalingRatio", in.scalingRatio);
    // Written on every call, so a reset asked for in one frame does not carry over into the next.
    api_->setInt(parameters_, "DLSSNR.Reset", in.reset ? 1 : 0);
    api_->setInt(parameters_, "DLSSNR.Style", static_cast<std::int32_t>(in.style));
    api_->setFloat(parameters_, "DLSSNR.Intensity", ClampIntensity(in.intensity));
    const NgxResult result =
        api_->evaluateFeature(reinterpret_cast<VkCommandBuffer>(in.commandBuffer), feature_, parameters_, nullptr);
    if (NgxFailed(result)) {
      // A feature that fails every frame logs one line; Release clears the flag, so the next
      // configured feature can report its own failure.
      if (!failureLogged_) LogError("neural rendering: evaluate failed ({:#x})", result);
      failureLogged_ = true;
      return false;
    }
    return true;
  }

  // The flag is cleared before the early return, so Configure resets it even when there was no
  // feature. Submitted command buffers may still use the feature, hence the wait before it is
  // freed. A second call finds a null handle and does not wait.
  void Release() override {
    failureLogged_ = false;
    if (feature_ == nullptr) return;
    WaitIdle();
    api_->releaseFeature(feature_);
    feature_ = nullptr;
  }

  // No operation sets the ratio; it stays 0.
  float ScalingRatio() override { return scalingRatio_; }

 private:
  // Fills in the failure fields and returns the status, so Init can end in one statement;
  // `runtime` and `code` are left as they were.
  const NeuralStatus& Unavailable(std::string reason, const char* noteKey) {
    status_.available = false;
    status_.reason = std::move(reason);
    status_.noteKey = noteKey;
    return status_;
  }

  // Starts NGX with the runtime's folder and the program's as search paths
  // (the program's alone when they are the same folder).
  void StartNgx(const std::filesystem::path& runtimeFolder) {
    api_ = NgxVulkan();
    runtimeFolder_ = PathToWide(runtimeFolder);
    programFolder_ = PathToWide(ProgramFolder());
    // The list holds raw pointers into the two strings above, so it is rebuilt only after both are
    // assigned. A runtime in another folder gives two entries, its own folder first.
    searchPaths_.clear();
    if (runtimeFolder_ != programFolder_) searchPaths_.push_back(runtimeFolder_.c_str());
    searchPaths_.push_back(programFolder_.c_str());
    NgxCommonInfo common;
    common.searchPaths = searchPaths_.data();
    common.searchPathCount = static_cast<std::uint32_t>(searchPaths_.size());
    common.loggingLevel = std::getenv("HV_UPSCALE_CHECK") != nullptr ? 1 : 0;

    const NgxResult result =
        api_ != nullptr ? api_->init(kNgxProjectId, kNgxEngineType, kNgxEngineVersion, NgxDataPath(),
                                     context_.instance, context_.physicalDevice, context_.device,
                                     vkGetInstanceProcAddr, vkGetDeviceProcAddr, &common, kNgxSdkVersion)
                        : kNgxResultFail;
    if (NgxFailed(result)) {
      startCode_ = result;
      LogWarn("neural rendering: {} failed ({:#x})", kInitName, result);
      return;
    }
    // Set before the capability query, so the destructor still shuts NGX down when that query
    // fails.
    ngxUp_ = true;
    NgxParameter* parameters = nullptr;
    if (NgxFailed(api_->getCapabilityParameters(&parameters)) || parameters == nullptr) {
      startCode_ = 1;
      LogWarn("neural rendering: NGX capability query failed");
      return;
    }
    parameters_ = parameters;
  }

  // A wait function from the caller replaces vkDeviceWaitIdle. Vulkan requires that no other
  // thread uses the device's queues during vkDeviceWaitIdle, so a program that submits from
  // several threads needs its own function here.
  void WaitIdle() {
    if (waitIdle_) {
      waitIdle_();
    } else if (context_.device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(context_.device);
    }
  }

  vk::Context& context_;
  std::function<void()> waitIdle_;
  const NgxVulkanApi* api_ = nullptr;
  NgxParameter* parameters_ = nullptr;
  NgxHandle* feature_ = nullptr;
  bool ngxUp_ = false;
  bool initialised_ = false;
  bool failureLogged_ = false;
  std::string request_;
  NeuralStatus status_;
  NgxResult startCode_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  float scalingRatio_ = 0.0f;
  // These strings are members because `searchPaths_` points into them; changing either one alone
  // would leave stale pointers in the list.
  std::wstring runtimeFolder_;
  std::wstring programFolder_;
  std::vector<const wchar_t*> searchPaths_;
};

}  // namespace

// Hashes in blocks of 1 MiB, so a large runtime is never held in memory whole. An empty result
// means that opening, reading or hashing failed; an empty file still gets a digest.
std::string FileSha256Hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  StartOpenSsl();
  const std::unique_ptr<EVP_MD_CTX, MdContextFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  std::vector<char> block(1u << 20);
  while (in) {
    // The last, short read sets the stream's fail state, so its bytes must be hashed before the
    // loop condition is tested again. A file of 2.5 MiB takes three rounds, the last with 0.5 MiB.
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize got = in.gcount();
    if (got > 0 && EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(got)) != 1) return {};
  }
  // Reaching the end also sets failbit, so only badbit tells a real read error from a normal
  // finish.
  if (in.bad()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return {};
  return crypto::HexEncode(digest, length);
}

// The requested path, either the file or a folder holding it, wins over the program's folder. When
// it leads to no regular file the search goes on without a message, and `where` tells which place
// supplied the result.
std::optional<FoundFile> FindNeuralRuntime(std::string_view request, const std::filesystem::path& programFolder) {
  if (!request.empty()) {
    std::filesystem::path named{std::string(request)};  // the setting's UTF-8 is the native form here
    std::error_code ec;
    if (std::filesystem::is_directory(named, ec)) named /= kNeuralRuntimeFile;
    if (IsRegularFile(named)) return Found(named, "upscaling.neural_runtime");
  }
  const std::filesystem::path beside = programFolder / kNeuralRuntimeFile;
  if (IsRegularFile(beside)) return Found(beside, "the program's folder");
  return std::nullopt;
}

// The empty function makes WaitIdle fall back to vkDeviceWaitIdle.
std::unique_ptr<NeuralBackend> CreateNeuralBackendVk(vk::Context& context) {
  return CreateNeuralBackendVk(context, {});
}

std::unique_ptr<NeuralBackend> CreateNeuralBackendVk(vk::Context& context, std::function<void()> waitIdle) {
  return std::make_unique<NeuralBackendVk>(context, std::move(waitIdle));
}

}  // namespace hv

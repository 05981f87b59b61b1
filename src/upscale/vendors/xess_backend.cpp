/*
 * Drives XeSS super resolution through entry points looked up at run time and kept in one
 * process-wide record that the device query and the backends share. Before the device exists, the
 * library's own extension and feature lists, or a fixed set, are gathered for its creation; a
 * backend later holds the library's lists against the device it got. The backend then makes a
 * context, initialises it for an output size and quality, and records one upscale per frame into
 * the caller's command buffer. A failed initialisation leaves it unconfigured, and frames are
 * refused until a later one succeeds.
 */
#include "upscale/vendors/xess_backend.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/env.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "upscale/vendors/xess_api.h"

namespace hv {
namespace {

// The process's one loaded libxess.dll and its entry points.
struct XessLibrary {
  // Set only together with the eight required pointers, so a loaded module means that those can be
  // called without a null check.
  LoadedModule module;
  PfnXessGetVersion getVersion = nullptr;
  PfnXessVkGetRequiredDeviceExtensions getRequiredDeviceExtensions = nullptr;
  PfnXessVkGetRequiredDeviceFeatures getRequiredDeviceFeatures = nullptr;
  PfnXessVkCreateContext createContext = nullptr;
  PfnXessVkInit init = nullptr;
  PfnXessVkExecute execute = nullptr;
  PfnXessDestroyContext destroyContext = nullptr;
  PfnXessSetVelocityScale setVelocityScale = nullptr;
  PfnXessSetLoggingCallback setLoggingCallback = nullptr;  // optional
};

XessLibrary& Library() {
  static XessLibrary library;
  return library;
}

bool LibraryFileExists() {
  std::error_code ec;
  // The error-code overload does not throw; a path that cannot be examined counts as a missing
  // file.
  return std::filesystem::is_regular_file(ProgramFolder() / kXessLibrary, ec) && !ec;
}

std::string MissingReason() { return fmt::format("{} is missing next to {}", kXessLibrary, kProgramFileName); }

template <class T>
void Resolve(void* module, const char* name, T& slot) {
  // A missing export has to end up as null here, because the loader decides by null slots whether
  // the file is usable.
  slot = reinterpret_cast<T>(FindModuleExport(module, name));
}

// XeSS's messages: errors from level 3, warnings at 2, the rest dropped.
void XessMessage(const char* message, std::int32_t level) {
  // A null C string cannot be formatted, so it is logged as an empty message.
  if (message == nullptr) message = "";
  if (level >= 3) {
    LogError("xess: {}", message);
  } else if (level == 2) {
    LogWarn("xess: {}", message);
  }
}

// Copies a whole feature structure of the library's chain over the record's
// own, keeping the record's type and no chain link.
template <class T>
void CopyWhole(const void* source, T& target) {
  // The assignment below overwrites the type with the source's, so it is saved first. The link is
  // cleared because it points into a chain the library owns, which must not be followed later.
  const VkStructureType type = target.sType;
  target = *static_cast<const T*>(source);
  target.sType = type;
  target.pNext = nullptr;
}

constexpr std::uint32_t kAspectColour = VK_IMAGE_ASPECT_COLOR_BIT;

// Describes the first mip level and first array layer of an image. The aspect comes from the
// caller because the image record is not asked whether it holds depth or colour.
XessVkImageView View(const UpscaleImage& image, VkImageAspectFlags aspect) {
  XessVkImageView v;
  v.imageView = reinterpret_cast<VkImageView>(image.view);
  v.image = reinterpret_cast<VkImage>(image.image);
  v.subresourceRange.aspectMask = aspect;
  v.subresourceRange.baseMipLevel = 0;
  v.subresourceRange.levelCount = 1;
  v.subresourceRange.baseArrayLayer = 0;
  v.subresourceRange.layerCount = 1;
  v.format = static_cast<VkFormat>(image.format);
  v.width = image.width;
  v.height = image.height;
  return v;
}

class XessBackend final : public UpscaleBackend {
 public:
  XessBackend(vk::Context& context, XessHostQueries host, std::function<void()> waitIdle)
      : context_(context), host_(std::move(host)), waitIdle_(std::move(waitIdle)) {}
  ~XessBackend() override { Release(); }

  UpscalerKind Kind() const override { return UpscalerKind::Xess; }

  // Checks the file and one extension without loading the library, so success here does not
  // promise that Init succeeds. A host without the extension callback counts as lacking the
  // extension.
  bool CheckSupported(std::string& reason) override {
    if (!LibraryFileExists()) {
      reason = MissingReason();
      return false;
    }
    if (!host_.deviceExtensionEnabled || !host_.deviceExtensionEnabled("VK_EXT_mutable_descriptor_type")) {
      reason = "the driver has no VK_EXT_mutable_descriptor_type";
      return false;
    }
    reason.clear();
    return true;
  }

  bool Init(std::string& reason) override {
    if (!CheckSupported(reason)) return false;
    if (!XessLoadVulkanLibrary()) {
      reason = "libxess.dll has no XeSS Vulkan exports";
      return false;
    }
    vk::DeviceRequirements needs;
    if (!XessQueryRequirements(context_.instance, context_.physicalDevice, needs)) {
      reason = "XeSS does not support this GPU";
      return false;
    }
    // The device was created earlier, perhaps from the fixed set, so it can lack something the
    // library now lists. Only a new device can add it, hence the restart in the message. Without a
    // callback nothing counts as missing.
    const std::string missing = host_.missingRequirement ? host_.missingRequirement(needs) : std::string();
    if (!missing.empty()) {
      reason = fmt::format("restart the game to use XeSS (needs {})", missing);
      return false;
    }
    // A context left from an earlier Init is reused; making another would lose the handle of the
    // first.
    if (xess_ == nullptr) {
      const XessResult result = CreateContext();
      // Success with a null handle is also a failure. Result -2 gives the driver message; -1 and
      // other results give the GPU message.
      if (result != kXessOk || xess_ == nullptr) {
        reason = result == kXessUnsupportedDriver ? "the driver is too old for XeSS" : "XeSS does not support this GPU";
        LogWarn("xess: xessVKCreateContext failed ({})", result);
        xess_ = nullptr;
        return false;
      }
    }
    SetLogging();
    XessVersion version;
    Library().getVersion(&version);
    LogInfo("xess: XeSS {}.{}.{}", version.major, version.minor, version.patch);
    reason.clear();
    return true;
  }

  bool Configure(const UpscaleConfig& config) override {
    XessLibrary& lib = Library();
    // Init normally loads the library. One null test covers the other required entry points too,
    // since they are filled in together.
    if (lib.createContext == nullptr) return false;
    if (xess_ == nullptr) {
      const XessResult result = CreateContext();
      if (result != kXessOk || xess_ == nullptr) {
        LogError("xess: xessVKCreateContext failed ({}) while recreating super resolution", result);
        xess_ = nullptr;
        return false;
      }
      SetLogging();
    }
    // Cleared before the attempt, so that if xessVKInit fails Evaluate refuses frames instead of
    // running with the previous size. The context itself is kept for the next try.
    configured_ = false;
    // Frames already submitted may still use the context's resources, which initialising again
    // replaces.
    WaitIdle();
    XessVkInitParams params;
    params.outputResolution = {config.outputWidth, config.outputHeight};
    params.qualitySetting = XessQualitySetting(config.quality, config.renderWidth, config.outputWidth);
    params.initFlags = kXessInitInvertedDepth | kXessInitResponsivePixelMask;
    const XessResult result = lib.init(xess_, &params);
    if (result != kXessOk) {
      LogError("xess: xessVKInit failed ({}) for {}x{} -> {}x{}", result, config.renderWidth, config.renderHeight,
               config.outputWidth, config.outputHeight);
      return false;
    }
    // Motion vectors are multiplied by the render size: at a render width of 1280, a horizontal
    // value of 0.01 becomes 12.8 pixels. The scale must be set again whenever the render size
    // changes.
    lib.setVelocityScale(xess_, static_cast<float>(config.renderWidth), static_cast<float>(config.renderHeight));
    LogInfo("xess: super resolution for {}x{} -> {}x{}, quality setting {}", config.renderWidth, config.renderHeight,
            config.outputWidth, config.outputHeight, params.qualitySetting);
    configured_ = true;
    return true;
  }

  bool Evaluate(const UpscaleFrame& frame) override {
    if (xess_ == nullptr || !configured_) return false;
    // Fields not assigned below keep their defaults: no exposure texture, and input and output
    // regions that start at the origin.
    XessVkExecuteParams params;
    params.colorTexture = View(frame.colour, kAspectColour);
    params.velocityTexture = View(frame.motionVectors, kAspectColour);
    // The one image viewed through the depth aspect; the others are colour images, the mask
    // included.
    params.depthTexture = View(frame.depth, VK_IMAGE_ASPECT_DEPTH_BIT);
    params.responsivePixelMaskTexture = View(frame.reactiveMask, kAspectColour);
    params.outputTexture = View(frame.output, kAspectColour);
    params.jitterOffsetX = frame.jitterX;
    params.jitterOffsetY = frame.jitterY;
    params.exposureScale = 1.0f;
    params.resetHistory = frame.reset;
    params.inputWidth = frame.renderWidth;
    params.inputHeight = frame.renderHeight;
    const XessResult result =
        Library().execute(xess_, reinterpret_cast<VkCommandBuffer>(frame.commandBuffer), &params);
    // A failure can repeat every frame, so only the first one of this backend object is logged.
    // The flag is not cleared by Configure or Release.
    if (result != kXessOk && !executeFailureLogged_) {
      executeFailureLogged_ = true;
      LogError("xess: xessVKExecute failed ({})", result);
    }
    return result == kXessOk;
  }

  // Can be called repeatedly, and the destructor calls it too. Afterwards Configure makes a new
  // context by itself, without another Init.
  void Release() override {
    if (xess_ != nullptr) {
      WaitIdle();
      Library().destroyContext(xess_);
      xess_ = nullptr;
    }
    configured_ = false;
  }

 private:
  // Leaves xess_ null on a failure result, but can return success with a null handle, so callers
  // test both.
  XessResult CreateContext() {
    xess_ = nullptr;
    const XessResult result =
        Library().createContext(context_.instance, context_.physicalDevice, context_.device, &xess_);
    // A context handed out with a failure is still XeSS's to free.
    if (result != kXessOk && xess_ != nullptr) {
      Library().destroyContext(xess_);
      xess_ = nullptr;
    }
    return result;
  }

  void SetLogging() {
    // Level 2 asks for warnings and errors. The callback belongs to a context, so it is set again
    // after each new one is made.
    if (Library().setLoggingCallback != nullptr) Library().setLoggingCallback(xess_, 2, XessMessage);
  }

  void WaitIdle() {
    if (waitIdle_) {
      waitIdle_();
    } else if (context_.device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(context_.device);
    }
  }

  vk::Context& context_;
  XessHostQueries host_;
  std::function<void()> waitIdle_;
  XessContext xess_ = nullptr;
  // True from a successful xessVKInit until the next Configure attempt or Release.
  bool configured_ = false;
  bool executeFailureLogged_ = false;
};

}  // namespace

std::int32_t XessQualitySetting(UpscaleQuality quality, std::uint32_t renderWidth, std::uint32_t outputWidth) {
  switch (quality) {
    case UpscaleQuality::Native: return 106;
    case UpscaleQuality::Quality: return 104;
    case UpscaleQuality::Balanced: return 103;
    case UpscaleQuality::Performance: return 102;
    case UpscaleQuality::UltraPerformance: return 100;
    default: break;
  }
  // The ratio output / render against entries held in hundredths, compared
  // exactly in integers: |output * 100 - entry * render|, so that a ratio
  // halfway between two entries is a tie the lower entry wins.
  struct Entry {
    std::int64_t hundredths;
    std::int32_t setting;
  };
  // Must stay in ascending order, because the tie rule depends on it. For 1280 to 1920, scaled is
  // 192000 and entry 150 gives 150 * 1280 = 192000, distance 0, so the setting is 104.
  constexpr Entry kEntries[] = {{100, 106}, {130, 105}, {150, 104}, {170, 103}, {200, 102}, {230, 101}, {300, 100}};
  const std::int64_t render = renderWidth <= 1 ? 1 : renderWidth;
  const std::int64_t scaled = static_cast<std::int64_t>(outputWidth) * 100;
  std::int64_t best = -1;
  std::int32_t setting = kEntries[0].setting;
  for (const Entry& e : kEntries) {
    const std::int64_t difference = scaled - e.hundredths * render;
    const std::int64_t distance = difference < 0 ? -difference : difference;
    // A negative best means no entry has been compared yet. The strict comparison keeps the
    // earlier entry on a tie: 100 to 115 is 1500 away from both 100 and 130, and gives 106.
    if (best < 0 || distance < best) {
      best = distance;
      setting = e.setting;
    }
  }
  return setting;
}

bool XessLoadVulkanLibrary() {
  XessLibrary& lib = Library();
  if (lib.module) return true;
  // A failed load is not remembered, so each later call tries again.
  if (!LibraryFileExists()) return false;
  std::string reason;
  LoadedModule module = LoadModuleByPath(ProgramFolder() / kXessLibrary, reason);
  if (!module) {
    LogWarn("xess: {}", reason);
    return false;
  }
  // Filled aside and moved over only when complete, so a file lacking an entry point never leaves
  // half a record for other callers.
  XessLibrary loaded;
  void* h = module.handle();
  Resolve(h, "xessGetVersion", loaded.getVersion);
  Resolve(h, "xessVKGetRequiredDeviceExtensions", loaded.getRequiredDeviceExtensions);
  Resolve(h, "xessVKGetRequiredDeviceFeatures", loaded.getRequiredDeviceFeatures);
  Resolve(h, "xessVKCreateContext", loaded.createContext);
  Resolve(h, "xessVKInit", loaded.init);
  Resolve(h, "xessVKExecute", loaded.execute);
  Resolve(h, "xessDestroyContext", loaded.destroyContext);
  Resolve(h, "xessSetVelocityScale", loaded.setVelocityScale);
  Resolve(h, "xessSetLoggingCallback", loaded.setLoggingCallback);
  if (loaded.getVersion == nullptr || loaded.getRequiredDeviceExtensions == nullptr ||
      loaded.getRequiredDeviceFeatures == nullptr || loaded.createContext == nullptr || loaded.init == nullptr ||
      loaded.execute == nullptr || loaded.destroyContext == nullptr || loaded.setVelocityScale == nullptr) {
    return false;  // `module` unloads the file on the way out
  }
  loaded.module = std::move(module);
  lib = std::move(loaded);
  return true;
}

// Backends must be released first: their Release calls destroyContext through this record, and the
// pointer is null afterwards.
void ForgetXessLibraryForTests() { Library() = XessLibrary{}; }

void XessMergeFeatures(const void* chain, vk::DeviceRequirements& out) {
  // A chain longer than any real one is a loop in the library's answer.
  int walked = 0;
  // A null chain leaves the record untouched. Each known structure replaces its part of the record
  // instead of being combined with it, so of two with the same type the later one counts.
  for (auto* s = static_cast<const VkBaseInStructure*>(chain); s != nullptr && walked < 64; s = s->pNext, ++walked) {
    switch (s->sType) {
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2:
        out.core = reinterpret_cast<const VkPhysicalDeviceFeatures2*>(s)->features;
        break;
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES: CopyWhole(s, out.vulkan11); break;
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES: CopyWhole(s, out.vulkan12); break;
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES: CopyWhole(s, out.vulkan13); break;
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MUTABLE_DESCRIPTOR_TYPE_FEATURES_EXT:
        CopyWhole(s, out.mutableDescriptor);
        break;
      default:
        LogWarn("xess: unhandled required feature struct {}", static_cast<std::int64_t>(s->sType));
        out.needsUnknownStructure = true;
        break;
    }
  }
}

bool XessQueryRequirements(VkInstance instance, VkPhysicalDevice physicalDevice, vk::DeviceRequirements& out) {
  if (!XessLoadVulkanLibrary()) return false;
  XessLibrary& lib = Library();
  std::uint32_t count = 0;
  const char* const* names = nullptr;
  const XessResult extensions = lib.getRequiredDeviceExtensions(instance, physicalDevice, &count, &names);
  if (extensions == kXessOk && names != nullptr) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (names[i] != nullptr) out.extensions.emplace_back(names[i]);
    }
  }
  void* chain = nullptr;
  // Asked even when the extension query failed, so a false return can leave the record partly
  // filled.
  const XessResult features = lib.getRequiredDeviceFeatures(instance, physicalDevice, &chain);
  if (features == kXessOk) XessMergeFeatures(chain, out);
  return extensions == kXessOk && features == kXessOk;
}

void XessDeviceRequirements(bool xessSelected, VkInstance instance, VkPhysicalDevice physicalDevice,
                            vk::DeviceRequirements& out) {
  if (!LibraryFileExists()) return;
  if (xessSelected) {
    // Collected in a separate record, so a half-answered query is dropped and the fixed set below
    // starts clean.
    vk::DeviceRequirements asked;
    if (XessQueryRequirements(instance, physicalDevice, asked)) {
      out = std::move(asked);
      return;
    }
  }
  out = vk::DeviceRequirements{};
  // The same extension CheckSupported looks for, so a device created with it lets XeSS be chosen
  // later in the run, if Init then finds nothing else missing.
  out.extensions = {"VK_EXT_mutable_descriptor_type"};
  out.core.shaderStorageImageWriteWithoutFormat = VK_TRUE;
  out.vulkan12.shaderInt8 = VK_TRUE;
  out.vulkan12.scalarBlockLayout = VK_TRUE;
  out.vulkan13.shaderIntegerDotProduct = VK_TRUE;
  out.mutableDescriptor.mutableDescriptorType = VK_TRUE;
}

std::unique_ptr<UpscaleBackend> CreateXessBackend(vk::Context& context, XessHostQueries host,
                                                  std::function<void()> waitIdle) {
  return std::make_unique<XessBackend>(context, std::move(host), std::move(waitIdle));
}

}  // namespace hv

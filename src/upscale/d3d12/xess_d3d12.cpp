/*
 * Upscales frames with XeSS, each backend object holding its own context while the library's entry
 * points sit in one record shared across the process. Init loads the library and makes the
 * context, Configure initialises that context for a size and quality, and Evaluate records one
 * execution into the frame's command list. Evaluate refuses until a Configure has succeeded.
 * Release returns the object to having no context, from which Configure can make a new one.
 */
#include "upscale/d3d12/xess_d3d12.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/d3d12/device.h"
#include "gpu/d3d12/resources.h"
#include "platform/env.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "upscale/d3d12/xess_d3d12_api.h"
#include "upscale/vendors/xess_backend.h"

namespace hv::gpu::d3d12 {
namespace {

// The process's libxess.dll for DirectX 12 and its entry points.
struct XessD3d12Library {
  LoadedModule module;
  PfnXessGetVersion getVersion = nullptr;
  PfnXessD3d12CreateContext createContext = nullptr;
  PfnXessD3d12Init init = nullptr;
  PfnXessD3d12Execute execute = nullptr;
  PfnXessDestroyContext destroyContext = nullptr;
  PfnXessSetVelocityScale setVelocityScale = nullptr;
  PfnXessSetLoggingCallback setLoggingCallback = nullptr;  // optional
};

// A function-local static, so the record is built on first use and not during static
// initialisation.
XessD3d12Library& Library() {
  static XessD3d12Library library;
  return library;
}

// The error code overload keeps a file system error from throwing; such an error counts as a
// missing file.
bool LibraryFileExists() {
  std::error_code ec;
  return std::filesystem::is_regular_file(ProgramFolder() / kXessLibrary, ec) && !ec;
}

// The export is cast to the slot's own type with no check, so the field's declaration must match
// the real signature.
template <class T>
void Resolve(void* module, const char* name, T& slot) {
  slot = reinterpret_cast<T>(FindModuleExport(module, name));
}

// Loads the library once for the process; false (nothing kept) when it
// cannot be loaded or lacks a required entry point.
bool LoadLibraryD3d12() {
  XessD3d12Library& lib = Library();
  // The record is filled only after every required entry point was found, so a held module means
  // those pointers can be called.
  if (lib.module) return true;
  std::string reason;
  LoadedModule module = LoadModuleByPath(ProgramFolder() / kXessLibrary, reason);
  if (!module) {
    LogWarn("xess d3d12: {}", reason);
    return false;
  }
  // Entry points are gathered in a local record first, so a failure part way leaves the shared one
  // untouched.
  XessD3d12Library loaded;
  void* h = module.handle();
  Resolve(h, "xessGetVersion", loaded.getVersion);
  Resolve(h, "xessD3D12CreateContext", loaded.createContext);
  Resolve(h, "xessD3D12Init", loaded.init);
  Resolve(h, "xessD3D12Execute", loaded.execute);
  Resolve(h, "xessDestroyContext", loaded.destroyContext);
  Resolve(h, "xessSetVelocityScale", loaded.setVelocityScale);
  Resolve(h, "xessSetLoggingCallback", loaded.setLoggingCallback);
  if (loaded.getVersion == nullptr || loaded.createContext == nullptr || loaded.init == nullptr ||
      loaded.execute == nullptr || loaded.destroyContext == nullptr || loaded.setVelocityScale == nullptr) {
    return false;  // `module` unloads the file on the way out
  }
  // The module moves together with its pointers, which are valid only while it stays loaded.
  loaded.module = std::move(module);
  lib = std::move(loaded);
  return true;
}

// XeSS's messages: errors from level 3, warnings at 2, the rest dropped.
void XessMessage(const char* message, std::int32_t level) {
  // fmt cannot format a null C string, so a null message is logged as an empty one.
  if (message == nullptr) message = "";
  if (level >= 3) {
    LogError("xess d3d12: {}", message);
  } else if (level == 2) {
    LogWarn("xess d3d12: {}", message);
  }
}

// An image without a DirectX 12 handle gives null, and Evaluate passes that null on to XeSS.
ID3D12Resource* ResourceOf(const UpscaleImage& image) {
  return image.d3d12Image != nullptr ? NativeResourceOf(HandleOf(image.d3d12Image)) : nullptr;
}

class XessD3D12 final : public UpscaleBackend {
 public:
  explicit XessD3D12(D3D12Device& device) : device_(device) {}
  // The class is final, so this virtual call reaches the body below; the device must still exist
  // for its wait.
  ~XessD3D12() override { Release(); }

  UpscalerKind Kind() const override { return UpscalerKind::Xess; }

  // True promises little: Init can still fail on a missing entry point or a refused context.
  bool CheckSupported(std::string& reason) override {
    if (!LibraryFileExists()) {
      reason = fmt::format("{} is missing next to {}", kXessLibrary, kProgramFileName);
      return false;
    }
    reason.clear();
    return true;
  }

  bool Init(std::string& reason) override {
    if (!CheckSupported(reason)) return false;
    if (!LoadLibraryD3d12()) {
      reason = fmt::format("{} has no XeSS DirectX 12 exports", kXessLibrary);
      return false;
    }
    // A repeated Init keeps the existing context, and with it the configured size.
    if (xess_ == nullptr) {
      if (!CreateContext(reason)) return false;
    }
    XessVersion version;
    Library().getVersion(&version);
    LogInfo("xess d3d12: XeSS {}.{}.{}", version.major, version.minor, version.patch);
    reason.clear();
    return true;
  }

  bool Configure(const UpscaleConfig& config) override {
    XessD3d12Library& lib = Library();
    if (!lib.module) return false;  // never initialised
    // Cleared up front, so that a failure below makes Evaluate refuse instead of running on a
    // half-made setup.
    configured_ = false;
    if (xess_ == nullptr) {
      std::string reason;
      if (!CreateContext(reason)) {
        LogError("xess d3d12: {}", reason);
        return false;
      }
    }
    // Frames already submitted may still use the context's resources, which the new initialisation
    // can replace.
    device_.WaitIdle();
    XessD3d12InitParams params;
    params.outputResolution = {config.outputWidth, config.outputHeight};
    params.qualitySetting = XessQualitySetting(config.quality, config.renderWidth, config.outputWidth);
    // These flags fix what Evaluate must deliver: depth with larger values nearer the camera, and
    // a responsive pixel mask, taken from the reactive mask.
    params.initFlags = kXessInitInvertedDepth | kXessInitResponsivePixelMask;
    const XessResult result = lib.init(xess_, &params);
    if (result != kXessOk) {
      LogError("xess d3d12: xessD3D12Init failed ({}) for {}x{} -> {}x{}", result, config.renderWidth,
               config.renderHeight, config.outputWidth, config.outputHeight);
      return false;
    }
    // XeSS multiplies motion vectors by this scale to get pixels, so they are expected as
    // fractions of the render size: 0.01 across a width of 1280 means 12.8 pixels.
    lib.setVelocityScale(xess_, static_cast<float>(config.renderWidth), static_cast<float>(config.renderHeight));
    LogInfo("xess d3d12: super resolution for {}x{} -> {}x{}, quality setting {}", config.renderWidth,
            config.renderHeight, config.outputWidth, config.outputHeight, params.qualitySetting);
    configured_ = true;
    return true;
  }

  // Records work only; the GPU runs it once the list is submitted. The early false returns leave
  // the list unchanged.
  bool Evaluate(const UpscaleFrame& frame) override {
    if (xess_ == nullptr || !configured_) return false;
    ID3D12GraphicsCommandList* native = NativeListOf(frame.commandList);
    if (native == nullptr) return false;
    XessD3d12ExecuteParams params;
    params.colorTexture = ResourceOf(frame.colour);
    params.velocityTexture = ResourceOf(frame.motionVectors);
    params.depthTexture = ResourceOf(frame.depth);
    params.responsivePixelMaskTexture = ResourceOf(frame.reactiveMask);
    params.outputTexture = ResourceOf(frame.output);
    params.jitterOffsetX = frame.jitterX;
    params.jitterOffsetY = frame.jitterY;
    // No exposure texture is passed, and the record's default scale is 0, so 1 is set to leave the
    // colour's brightness as it is.
    params.exposureScale = 1.0f;
    params.resetHistory = frame.reset;
    params.inputWidth = frame.renderWidth;
    params.inputHeight = frame.renderHeight;
    // The list's state is restored before the result is looked at, since a failed call may already
    // have changed bindings.
    const XessResult result = Library().execute(xess_, native, &params);
    // XeSS recorded with its own heaps and root signatures.
    RestoreListState(*frame.commandList);
    // A failure tends to repeat every frame, so it is logged once for the object's life, even
    // across reconfigurations.
    if (result != kXessOk && !executeFailureLogged_) {
      executeFailureLogged_ = true;
      LogError("xess d3d12: xessD3D12Execute failed ({})", result);
    }
    return result == kXessOk;
  }

  // The wait must precede the destruction, or the GPU could still be using what is freed. A second
  // call finds no context and destroys nothing.
  void Release() override {
    if (xess_ != nullptr) {
      device_.WaitIdle();
      Library().destroyContext(xess_);
      xess_ = nullptr;
    }
    configured_ = false;
  }

 private:
  // A new context on the native device, with XeSS's messages routed to the
  // log; false with the player's reason (and the warning) when XeSS refuses.
  bool CreateContext(std::string& reason) {
    XessD3d12Library& lib = Library();
    xess_ = nullptr;
    const XessResult result = lib.createContext(device_.NativeDevice(), &xess_);
    // A success code with a null handle is also treated as a refusal and gets the unsupported GPU
    // text.
    if (result != kXessOk || xess_ == nullptr) {
      reason = result == kXessUnsupportedDriver ? "the driver is too old for XeSS" : "XeSS does not support this GPU";
      LogWarn("xess d3d12: xessD3D12CreateContext failed ({})", result);
      // A context handed out with a failure is still XeSS's to free.
      if (xess_ != nullptr) lib.destroyContext(xess_);
      xess_ = nullptr;
      return false;
    }
    // Level 2 is the lowest level XessMessage logs, so quieter messages need not be sent at all.
    if (lib.setLoggingCallback != nullptr) lib.setLoggingCallback(xess_, 2, XessMessage);
    return true;
  }

  D3D12Device& device_;
  XessContext xess_ = nullptr;
  bool configured_ = false;
  bool executeFailureLogged_ = false;
};

}  // namespace

std::unique_ptr<UpscaleBackend> CreateXessD3D12(D3D12Device& device) { return std::make_unique<XessD3D12>(device); }

// Assigning an empty record drops the module and clears the pointers. Release backends that hold a
// context first, because their Release calls through this record.
void ForgetXessD3d12LibraryForTests() { Library() = XessD3d12Library{}; }

}  // namespace hv::gpu::d3d12

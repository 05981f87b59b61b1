/*
 * Upscales through Streamline in one of two modes: DLSS super resolution, or DLSS ray
 * reconstruction, which denoises as well. Configure releases the former setup and hands Streamline
 * fresh options for the chosen mode. Each Evaluate then refreshes those options with the frame's
 * values, tags the frame's images and records the feature into the frame's command buffer. It
 * depends on a frame token and constants that must already be set in the Streamline layer. One
 * flag remembers the live mode, so that Evaluate and Release address the feature Configure set up.
 */
#include "upscale/dlss/sl_dlss_backend.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glm/glm.hpp>

#include "core/log.h"
#include "upscale/dlss/dlss_render_preset.h"
#include "upscale/selection/upscale_selection.h"
#include "upscale/streamline/streamline.h"

namespace hv {
namespace {

namespace sl = streamline;

// These layouts are reported to Streamline, not applied: no barrier is recorded here, so the
// inputs must already be readable by shaders and the output in the general layout when the
// evaluation runs.
constexpr std::uint32_t kLayoutGeneral = 1;         // VK_IMAGE_LAYOUT_GENERAL
constexpr std::uint32_t kLayoutShaderReadOnly = 5;  // VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL

// The SDK's DLSS mode for a quality index: native is DLAA; custom ratios
// and anything beyond take maximum quality.
std::uint32_t DlssMode(UpscaleQuality quality) {
  switch (quality) {
    case UpscaleQuality::Native: return 6;
    case UpscaleQuality::Quality: return 3;
    case UpscaleQuality::Balanced: return 2;
    case UpscaleQuality::Performance: return 1;
    case UpscaleQuality::UltraPerformance: return 4;
    default: return 3;
  }
}

// The part of the options both modes share. Automatic exposure is off because Evaluate tags an
// exposure image every frame, and colour is declared as HDR.
sl::DlssCommonOptions StartOptions(const UpscaleConfig& config) {
  sl::DlssCommonOptions o;
  o.mode = DlssMode(config.quality);
  o.outputWidth = config.outputWidth;
  o.outputHeight = config.outputHeight;
  o.colourBuffersHdr = sl::TriState::kTrue;
  o.useAutoExposure = sl::TriState::kFalse;
  return o;
}

// Both matrices start out at the largest float instead of a plausible zero or identity; Evaluate
// overwrites them before each ray reconstruction evaluation.
sl::DlssdOptions InitialRayReconstructionOptions() {
  sl::DlssdOptions o;
  std::fill(std::begin(o.worldToCameraView), std::end(o.worldToCameraView), std::numeric_limits<float>::max());
  std::fill(std::begin(o.cameraViewToWorld), std::end(o.cameraViewToWorld), std::numeric_limits<float>::max());
  return o;
}

// The inverse of a column-major 4x4 matrix, computed in doubles.
void Invert(const std::array<float, 16>& m, float (&out)[16]) {
  glm::dmat4 d;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) d[c][r] = static_cast<double>(m[static_cast<std::size_t>(c * 4 + r)]);
  }
  const glm::dmat4 inverse = glm::inverse(d);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) out[c * 4 + r] = static_cast<float>(inverse[c][r]);
  }
}

// The images of one evaluation as Streamline resources and their tags.
class TagList {
 public:
  // The capacity must cover every later Add. Growing past it would move the resources and leave
  // the pointers in earlier tags dangling.
  explicit TagList(std::size_t capacity) {
    resources_.reserve(capacity);
    tags_.reserve(capacity);
  }
  void Add(const UpscaleImage& image, std::uint32_t bufferType, std::uint32_t layout, std::uint32_t width,
           std::uint32_t height) {
    // The resource describes the whole image while the tag's extent gives the part in use from its
    // top left corner: a 1920x1080 image rendered at 1280x720 keeps its full size here and gets a
    // 1280x720 extent.
    sl::Resource& r = resources_.emplace_back();
    r.type = sl::kResourceTex2d;
    r.native = reinterpret_cast<void*>(static_cast<std::uintptr_t>(image.image));
    r.memory = nullptr;
    r.view = reinterpret_cast<void*>(static_cast<std::uintptr_t>(image.view));
    r.state = layout;
    r.width = image.width;
    r.height = image.height;
    r.nativeFormat = image.format;
    r.usage = image.usage;
    r.mipLevels = 1;
    r.arrayLayers = 1;
    r.gpuVirtualAddress = 0;
    r.flags = 0;
    sl::ResourceTag& tag = tags_.emplace_back();
    tag.resource = &r;
    tag.bufferType = bufferType;
    // Streamline may rely on the image's content only up to the evaluation, so later passes are
    // free to overwrite it.
    tag.lifecycle = sl::kLifecycleValidUntilEvaluate;
    tag.extent = sl::Extent{0, 0, width, height};
  }
  // The viewport handle followed by every tag.
  std::vector<const sl::RecordHeader*> Inputs(const sl::ViewportHandle& viewport) const {
    std::vector<const sl::RecordHeader*> inputs{&viewport.header};
    for (const sl::ResourceTag& tag : tags_) inputs.push_back(&tag.header);
    return inputs;
  }

 private:
  std::vector<sl::Resource> resources_;  // reserved: the tags point into it
  std::vector<sl::ResourceTag> tags_;
};

// Before a successful Configure and after Release, `configured_` is false and Evaluate records
// nothing. Both options records persist between frames because Evaluate changes only their
// per-frame fields and sends them again.
class SlDlss final : public UpscaleBackend {
 public:
  SlDlss(vk::Context& context, std::function<void()> waitIdle)
      : context_(context), waitIdle_(std::move(waitIdle)), rrOptions_(InitialRayReconstructionOptions()) {}
  // The context, and whatever a supplied wait function uses, must still be alive here, since
  // Release may wait for the GPU.
  ~SlDlss() override { Release(); }

  UpscalerKind Kind() const override { return UpscalerKind::Dlss; }

  bool CheckSupported(std::string& reason) override {
    if (!sl::DlssSupported()) {
      reason = "Streamline's DLSS is not supported on this GPU";
      return false;
    }
    reason.clear();
    return true;
  }
  // Nothing is allocated at this point; the first options reach Streamline in Configure.
  bool Init(std::string& reason) override { return CheckSupported(reason); }

  bool Configure(const UpscaleConfig& config) override {
    // The old feature is released under its own mode before the new mode is chosen. If the new
    // configuration then fails, the object stays unconfigured and does not fall back to the old
    // one.
    Release();
    return config.rayReconstruction ? ConfigureRayReconstruction(config) : ConfigureSuperResolution(config);
  }

  // Returns true only when Streamline accepted the evaluation. The early failures leave the
  // command buffer untouched, and the caller has to supply an image by other means.
  bool Evaluate(const UpscaleFrame& frame) override {
    const sl::RuntimeFrameToken* token = sl::FrameToken();
    if (token == nullptr || !configured_ || !sl::ConstantsSet()) {
      ErrorOnce("dlss (streamline): missing frame token or constants");
      return false;
    }
    const std::uint32_t rw = frame.renderWidth, rh = frame.renderHeight;
    // Ten is the exact maximum: five images for both modes, three required guides and two optional
    // images for ray reconstruction.
    TagList tags(10);
    tags.Add(frame.colour, sl::kBufferScalingInputColour, kLayoutShaderReadOnly, rw, rh);
    tags.Add(frame.output, sl::kBufferScalingOutputColour, kLayoutGeneral, frame.outputWidth, frame.outputHeight);
    tags.Add(frame.depth, sl::kBufferDepth, kLayoutShaderReadOnly, rw, rh);
    tags.Add(frame.motionVectors, sl::kBufferMotionVectors, kLayoutShaderReadOnly, rw, rh);
    // Exposure is a single value, so its extent is one pixel whatever the render size.
    tags.Add(frame.exposure, sl::kBufferExposure, kLayoutShaderReadOnly, 1, 1);

    sl::Feature feature = sl::kFeatureDlss;
    if (!rayReconstruction_) {
      options_.common.preExposure = frame.preExposure;
      options_.common.exposureScale = 1.0f;
      // The result is ignored here, so the evaluation goes ahead even when this update is refused;
      // only Configure treats a refusal as a failure.
      if (sl::DlssSetOptionsFn set = FetchDlssSetOptions(); set != nullptr) (void)set(&viewport_, &options_);
    } else {
      // Ray reconstruction cannot run without these three guides, so the frame is given up before
      // any option is sent. The hit distance and the colour before transparency are tagged only
      // when present.
      if (!frame.diffuseAlbedo.Present() || !frame.specularAlbedo.Present() || !frame.normalsRoughness.Present()) {
        ErrorOnce("dlss (streamline): ray reconstruction has no guide buffers this frame");
        return false;
      }
      rrOptions_.common.preExposure = frame.preExposure;
      rrOptions_.common.exposureScale = 1.0f;
      // Streamline wants both directions of the camera transform; the frame brings only world to
      // view, so the other is derived from it.
      std::copy(frame.worldToView.begin(), frame.worldToView.end(), std::begin(rrOptions_.worldToCameraView));
      Invert(frame.worldToView, rrOptions_.cameraViewToWorld);
      if (sl::DlssdSetOptionsFn set = FetchDlssdSetOptions(); set != nullptr) (void)set(&viewport_, &rrOptions_);
      tags.Add(frame.diffuseAlbedo, sl::kBufferAlbedo, kLayoutShaderReadOnly, rw, rh);
      tags.Add(frame.specularAlbedo, sl::kBufferSpecularAlbedo, kLayoutShaderReadOnly, rw, rh);
      tags.Add(frame.normalsRoughness, sl::kBufferNormalRoughness, kLayoutShaderReadOnly, rw, rh);
      if (frame.specularHitDistance.Present()) {
        tags.Add(frame.specularHitDistance, sl::kBufferSpecularHitDistance, kLayoutShaderReadOnly, rw, rh);
      }
      if (frame.colourBeforeTransparency.Present()) {
        tags.Add(frame.colourBeforeTransparency, sl::kBufferColourBeforeTransparency, kLayoutShaderReadOnly, rw, rh);
      }
      feature = sl::kFeatureDlssRayReconstruction;
    }

    // The viewport comes first and the tags follow, so super resolution passes 6 inputs and ray
    // reconstruction 9 to 11.
    std::vector<const sl::RecordHeader*> inputs = tags.Inputs(viewport_);
    const sl::Result r = sl::Evaluate(feature, token, inputs.data(), static_cast<std::uint32_t>(inputs.size()),
                                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame.commandBuffer)));
    // A failed evaluation leaves the object configured, so the next frame tries again.
    if (r != sl::kResultOk) {
      ErrorOnce(fmt::format("dlss (streamline): {}slEvaluateFeature failed ({})",
                            rayReconstruction_ ? "ray reconstruction " : "", r));
    }
    return r == sl::kResultOk;
  }

  // The order matters: the GPU finishes first, then the mode is set to off, and only then are the
  // feature's resources freed. Without a configured feature the call returns at once, so repeating
  // it does no harm.
  void Release() override {
    if (!configured_) return;
    // A supplied wait function replaces the wait on the Vulkan device; with neither a function nor
    // a device there is no wait.
    if (waitIdle_) {
      waitIdle_();
    } else if (context_.device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(context_.device);
    }
    if (rayReconstruction_) {
      rrOptions_.common.mode = sl::kDlssModeOff;
      if (sl::DlssdSetOptionsFn set = FetchDlssdSetOptions(); set != nullptr) (void)set(&viewport_, &rrOptions_);
      sl::FreeResources(sl::kFeatureDlssRayReconstruction);
    } else {
      options_.common.mode = sl::kDlssModeOff;
      if (sl::DlssSetOptionsFn set = FetchDlssSetOptions(); set != nullptr) (void)set(&viewport_, &options_);
      sl::FreeResources(sl::kFeatureDlss);
    }
    configured_ = false;
    // Reset last, because the branch above needs it to pick the feature to free.
    rayReconstruction_ = false;
  }

  bool DenoiserSupported(std::string& reason) override { return sl::RayReconstructionSupported(&reason); }

 private:
  // Returns null when Streamline reports an error. The caller can ask for the result code to put
  // it in its log line.
  template <class Fn>
  static Fn Fetch(sl::Feature feature, const char* name, sl::Result* result = nullptr) {
    void* function = nullptr;
    const sl::Result r = sl::KeptFeatureFunction(feature, name, &function);
    if (result != nullptr) *result = r;
    return r == sl::kResultOk ? reinterpret_cast<Fn>(function) : nullptr;
  }
  static sl::DlssSetOptionsFn FetchDlssSetOptions(sl::Result* result = nullptr) {
    return Fetch<sl::DlssSetOptionsFn>(sl::kFeatureDlss, "slDLSSSetOptions", result);
  }
  static sl::DlssdSetOptionsFn FetchDlssdSetOptions(sl::Result* result = nullptr) {
    return Fetch<sl::DlssdSetOptionsFn>(sl::kFeatureDlssRayReconstruction, "slDLSSDSetOptions", result);
  }

  bool ConfigureSuperResolution(const UpscaleConfig& config) {
    const auto model = static_cast<std::uint32_t>(config.model);
    const std::uint32_t preset = DlssRenderPreset(model);
    // Starting from a fresh record drops what the previous setup left behind, such as the off mode
    // written by Release.
    options_ = sl::DlssOptions{};
    options_.common = StartOptions(config);
    // The preset goes into every quality slot, so the chosen model applies whichever mode is
    // active: model 2 puts 12 in all of them.
    std::fill(std::begin(options_.common.presets), std::end(options_.common.presets), preset);

    sl::Result r = sl::kResultOk;
    const sl::DlssSetOptionsFn set = FetchDlssSetOptions(&r);
    if (set == nullptr) {
      LogError("dlss (streamline): slDLSSSetOptions failed ({})", r);
      return false;
    }
    r = set(&viewport_, &options_);
    if (r != sl::kResultOk) {
      LogError("dlss (streamline): slDLSSSetOptions failed ({})", r);
      return false;
    }
    // Asked only for the log line. A missing function, a failed query or a render size outside the
    // range does not fail the configuration.
    const auto optimal =
        Fetch<sl::DlssGetOptimalSettingsFn>(sl::kFeatureDlss, "slDLSSGetOptimalSettings");
    if (optimal != nullptr) {
      sl::DlssOptimalSettings s;
      if (optimal(&options_, &s) == sl::kResultOk) {
        // The limits themselves count as inside, and one axis beyond them is enough: with a
        // minimum of 960x540, a 960x500 render size is reported as outside.
        const bool outside = config.renderWidth < s.renderWidthMin || config.renderWidth > s.renderWidthMax ||
                             config.renderHeight < s.renderHeightMin || config.renderHeight > s.renderHeightMax;
        LogInfo("dlss (streamline): SR {}x{} -> {}x{}, mode {}, model {} (preset {}), optimal render {}x{} (range "
                "{}x{} to {}x{}){}",
                config.renderWidth, config.renderHeight, config.outputWidth, config.outputHeight,
                options_.common.mode, DlssModelName(model), preset, s.optimalRenderWidth, s.optimalRenderHeight,
                s.renderWidthMin, s.renderHeightMin, s.renderWidthMax, s.renderHeightMax,
                outside ? ", the render size is outside it" : "");
      }
    }
    configured_ = true;
    rayReconstruction_ = false;
    return true;
  }

  // Unlike super resolution, this ignores `config.model` and leaves the presets at their defaults.
  // An unsupported GPU gives false without a log line.
  bool ConfigureRayReconstruction(const UpscaleConfig& config) {
    if (!sl::RayReconstructionSupported()) return false;
    rrOptions_ = InitialRayReconstructionOptions();
    rrOptions_.common = StartOptions(config);
    rrOptions_.normalRoughnessMode = 1;  // packed in one image

    sl::Result r = sl::kResultOk;
    const sl::DlssdSetOptionsFn set = FetchDlssdSetOptions(&r);
    if (set == nullptr) {
      LogError("dlss (streamline): slDLSSDSetOptions failed ({})", r);
      return false;
    }
    r = set(&viewport_, &rrOptions_);
    if (r != sl::kResultOk) {
      LogError("dlss (streamline): slDLSSDSetOptions failed ({})", r);
      return false;
    }
    LogInfo("dlss (streamline): ray reconstruction {}x{} -> {}x{}, mode {}", config.renderWidth, config.renderHeight,
            config.outputWidth, config.outputHeight, rrOptions_.common.mode);
    // Set only once Streamline has accepted the options, so Release never frees a feature that was
    // not set up.
    configured_ = true;
    rayReconstruction_ = true;
    return true;
  }

  // One flag serves all messages, so after the first error any different one stays silent too, for
  // the object's whole life.
  void ErrorOnce(const std::string& line) {
    if (errorLogged_) return;
    LogError("{}", line);
    errorLogged_ = true;
  }

  vk::Context& context_;  // not owned; its device is what Release waits for
  std::function<void()> waitIdle_;  // empty: wait for the context's device
  // Options and evaluations must name the same viewport, so this one constant handle is used for
  // both.
  const sl::ViewportHandle viewport_{};  // viewport 0
  sl::DlssOptions options_;
  sl::DlssdOptions rrOptions_;
  bool rayReconstruction_ = false;
  bool configured_ = false;
  bool errorLogged_ = false;
};

}  // namespace

std::unique_ptr<UpscaleBackend> SlDlssBackendWithWait(vk::Context& context, std::function<void()> waitIdle) {
  return std::make_unique<SlDlss>(context, std::move(waitIdle));
}

// The empty function makes Release fall back to waiting for the context's device.
std::unique_ptr<UpscaleBackend> SlDlssBackend(vk::Context& context) { return SlDlssBackendWithWait(context, {}); }

}  // namespace hv

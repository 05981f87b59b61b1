// The upscaling set-up the player chose: the enumerations of upscaler,
// quality, DLSS model, frame generation and the DLSS 5 neural-rendering
// switch and look, their stored names (hv.ini's [upscaling] words), display
// names and parsers, the selection record, and the pure rules every upscaling
// user shares: the render-size ratio of a quality mode, the render size, the
// number of jitter phases and the sub-pixel jitter of a frame.
//
// The enumeration values are stored in menus and records: keep them. Note
// that frame generation orders MetalFX before XeSS, unlike the upscalers.
#pragma once

#include <cstdint>
#include <string_view>

namespace hv {

struct Settings;

enum class UpscalerKind : std::uint32_t { Off = 0, Fsr3 = 1, Dlss = 2, Xess = 3, Spatial = 4, Fsr4 = 5, MetalFx = 6 };

// The quality modes; the ratio of output to render size per axis is in
// brackets: native (1.0, anti-aliasing only), quality (1.5), balanced (1.7),
// performance (2.0), ultra performance (3.0), custom (from the render scale).
enum class UpscaleQuality : std::uint32_t {
  Native = 0,
  Quality = 1,
  Balanced = 2,
  Performance = 3,
  UltraPerformance = 4,
  Custom = 5
};

// The DLSS model preset; auto leaves the choice to the runtime.
enum class DlssModel : std::uint32_t { Auto = 0, K = 1, L = 2, M = 3 };

enum class FrameGenerationKind : std::uint32_t { Off = 0, Fsr3 = 1, Dlss = 2, MetalFx = 3, Xess = 4 };

// The DLSS 5 neural-rendering switch ("upscaling.neural_rendering") and look
// ("upscaling.neural_style").
enum class NeuralMode : std::uint32_t { Off = 0, Dlss5 = 1 };
enum class NeuralStyle : std::uint32_t { Default = 0, Natural = 1, Cinematic = 2 };

// The player's upscaling set-up. The reader and writer keep the multiplier
// within 2..4 and never keep the spatial test upscaler in hv.ini.
struct UpscaleSelection {
  UpscalerKind upscaler = UpscalerKind::Off;
  UpscaleQuality quality = UpscaleQuality::Quality;
  float scale = 0.667f;  // render size per axis as a fraction of the output, with custom quality
  float sharpness = 0.0f;
  DlssModel dlssModel = DlssModel::Auto;
  FrameGenerationKind frameGeneration = FrameGenerationKind::Off;
  std::int32_t frameMultiplier = 2;  // frames shown per rendered frame with DLSS Frame Generation
  bool rayReconstruction = true;

  // The selection of the settings' [upscaling] texts and numbers: a word that
  // does not parse keeps the field's default (a stored "spatial" reads as
  // off), the multiplier is held within 2..4, and when HV_RR is set ray
  // reconstruction is on exactly when its decimal value is not 0.
  static UpscaleSelection LoadFrom(const Settings& settings);

  // Writes the selection into the settings' [upscaling] texts and numbers.
  // The spatial test upscaler is written as "off" and the multiplier is held
  // within 2..4.
  void SaveTo(Settings& settings) const;

  bool operator==(const UpscaleSelection&) const = default;
};

// The neural-rendering options the scene renderer's neural pass reads beside
// the selection: the switch, the look, its strength, the network (the option
// flag: the small one), then the pass's tuning values at their defaults.
struct NeuralOptions {
  NeuralMode mode = NeuralMode::Off;
  NeuralStyle style = NeuralStyle::Default;
  float intensity = 1.0f;
  bool optionFlag = false;  // the small network (NeuralSmallNetwork)
  float tuning = 1.0f;
  std::int32_t passes = 1;
  std::uint8_t flags = 0;
  float inputScale = 1.0f;  // the encode pass's scale, at least 0.0001 when used

  // The options of the settings' [upscaling] section: the switch from
  // "neural_rendering" (then HV_NEURAL_RENDERING when it is set), the look
  // from "neural_style", the strength from "neural_intensity" and the
  // network from "neural_model".
  static NeuralOptions LoadFrom(const Settings& settings);

  bool operator==(const NeuralOptions&) const = default;
};

// Whether hv.ini's "upscaling.neural_model" text asks for the small network
// (exactly "small"; any other text is the large one): the neural options'
// option flag, at start and after every DLSS 5 choice.
bool NeuralSmallNetwork(std::string_view neuralModel);

// Names by enumeration value; a value past the table gives the fallback named.
const char* UpscalerName(std::uint32_t value);                // "off"
const char* UpscalerDisplayName(std::uint32_t value);         // "?"
const char* UpscaleQualityName(std::uint32_t value);          // "quality"
const char* UpscaleQualityDisplayName(std::uint32_t value);   // "?"
const char* DlssModelName(std::uint32_t value);               // "auto"
const char* FrameGenerationName(std::uint32_t value);         // "off"
const char* NeuralModeName(std::uint32_t value);              // "off"
const char* NeuralStyleName(std::uint32_t value);             // "default"

inline const char* UpscalerName(UpscalerKind v) { return UpscalerName(static_cast<std::uint32_t>(v)); }
inline const char* UpscalerDisplayName(UpscalerKind v) { return UpscalerDisplayName(static_cast<std::uint32_t>(v)); }
inline const char* UpscaleQualityName(UpscaleQuality v) { return UpscaleQualityName(static_cast<std::uint32_t>(v)); }
inline const char* UpscaleQualityDisplayName(UpscaleQuality v) {
  return UpscaleQualityDisplayName(static_cast<std::uint32_t>(v));
}
inline const char* DlssModelName(DlssModel v) { return DlssModelName(static_cast<std::uint32_t>(v)); }
inline const char* FrameGenerationName(FrameGenerationKind v) {
  return FrameGenerationName(static_cast<std::uint32_t>(v));
}
inline const char* NeuralModeName(NeuralMode v) { return NeuralModeName(static_cast<std::uint32_t>(v)); }
inline const char* NeuralStyleName(NeuralStyle v) { return NeuralStyleName(static_cast<std::uint32_t>(v)); }

// Parsers of the stored words and their older spellings. The text is compared
// whole after turning ASCII capitals to lower case (no trimming):
//   upscaler:   off; fsr3, fsr, fsr31; dlss, dlaa; xess; spatial; fsr4; metalfx
//   quality:    native, dlaa, nativeaa, native_aa; quality; balanced;
//               performance; ultra_performance; custom
//   DLSS model: auto, default; k; l; m; each also behind "preset_"
//   frame generation: off, 0, false, no, the empty text; fsr3, fsr, on, yes,
//               true, 1; dlss, dlssg, dlss_g; metalfx; xess
// On success they write the value and answer true; on failure they answer
// false and leave `out` as it was, so the caller's default stands.
bool ParseUpscaler(std::string_view text, UpscalerKind& out);
bool ParseUpscaleQuality(std::string_view text, UpscaleQuality& out);
bool ParseDlssModel(std::string_view text, DlssModel& out);
bool ParseFrameGeneration(std::string_view text, FrameGenerationKind& out);
// The same for the neural switch (off, dlss5) and look (default, natural,
// cinematic), but a failure writes 0 (off, default) and answers false.
bool ParseNeuralMode(std::string_view text, NeuralMode& out);
bool ParseNeuralStyle(std::string_view text, NeuralStyle& out);

// The ratio of output to render size per axis. Custom: 1 / max(0.25, scale),
// and 1 for a scale above 1; a quality past the table gives 1.
float UpscaleRatio(UpscaleQuality quality, float scale);

struct UpscaleSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const UpscaleSize&) const = default;
};

// The render size for an output size: each axis divided by the ratio, rounded
// to nearest (halves away from zero), held within 1 and the output extent.
UpscaleSize UpscaleRenderSize(UpscaleSize output, UpscaleQuality quality, float scale);

// The jitter sequence's length: 8 x (output width / render width)^2, truncated.
std::int32_t JitterPhaseCount(std::uint32_t renderWidth, std::uint32_t outputWidth);

struct JitterXY {
  float x = 0.0f;
  float y = 0.0f;
};

// The sub-pixel projection offset of a frame, each axis in -0.5..0.5 pixel:
// Halton bases 2 and 3 at index (frame mod count) + 1; a count below 2 always
// uses index 1.
JitterXY JitterOffset(std::uint32_t frameIndex, std::int32_t phaseCount);

// The radical inverse of `index` in `base`, in 0..1.
float Halton(std::uint32_t index, std::uint32_t base);

// Whether a PCI vendor id is NVIDIA's (0x10DE).
bool IsNvidiaVendor(std::uint32_t vendorId);

}  // namespace hv

/*
 * Turns upscaling settings into typed values and back, and does the arithmetic that follows from
 * them. Loading looks the option texts up in tables of spellings without regard to case and lets
 * environment variables override some results; saving writes one canonical name per value, which
 * the matching parser accepts again. A quality gives a ratio, the ratio a render size, and the
 * render and output widths a phase count that sets how soon the jitter sequence repeats. Nothing
 * mutable is kept here, so results depend only on the arguments and, in the two loaders, the
 * environment.
 */
#include "upscale/selection/upscale_selection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/env_number.h"
#include "settings/settings.h"

namespace hv {
namespace {

// N is deduced from the table, so the bound follows its length; a value past the end gives the
// fallback instead of an out-of-range read.
template <std::size_t N>
const char* NameAt(const char* const (&names)[N], std::uint32_t value, const char* fallback) {
  return value < N ? names[value] : fallback;
}

// Indexed by the UpscalerKind number, so entries must keep the enum's order. SaveTo stores these
// texts, so each one must also be a spelling ParseUpscaler knows.
constexpr const char* kUpscalerNames[] = {"off", "fsr3", "dlss", "xess", "spatial", "fsr4", "metalfx"};
constexpr const char* kUpscalerDisplayNames[] = {"Off",        "AMD FSR 3", "NVIDIA DLSS",  "Intel XeSS",
                                                 "Spatial (test)", "AMD FSR 4", "Apple MetalFX"};
constexpr const char* kDlssModelNames[] = {"auto", "k", "l", "m"};
constexpr const char* kFrameGenerationNames[] = {"off", "fsr3", "dlss", "metalfx", "xess"};
constexpr const char* kNeuralModeNames[] = {"off", "dlss5"};
constexpr const char* kNeuralStyleNames[] = {"default", "natural", "cinematic"};

// One row per UpscaleQuality number. The ratio is output extent over render extent on each axis,
// so 2.0 renders a quarter of the pixels.
struct QualityRow {
  const char* displayName;
  const char* name;
  float ratio;
};
// The Custom row's 1.0 is not what UpscaleRatio returns for Custom; that case is computed from the
// scale before the table is read.
constexpr QualityRow kQualities[] = {{"Native AA", "native", 1.0f},
                                     {"Quality", "quality", 1.5f},
                                     {"Balanced", "balanced", 1.7f},
                                     {"Performance", "performance", 2.0f},
                                     {"Ultra performance", "ultra_performance", 3.0f},
                                     {"Custom", "custom", 1.0f}};
constexpr std::uint32_t kQualityCount = sizeof(kQualities) / sizeof(kQualities[0]);

// ASCII capitals to lower case, every other byte as it is.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

template <typename Enum>
using Spelling = std::pair<std::string_view, Enum>;

// On a miss `out` stays untouched, which lets LoadFrom keep a default when a text is unknown. Only
// the input is lowered, so table spellings must be lower case to match.
template <typename Enum>
bool Lookup(std::string_view lowered, std::initializer_list<Spelling<Enum>> table, Enum& out) {
  for (const Spelling<Enum>& s : table) {
    if (s.first == lowered) {
      out = s.second;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* UpscalerName(std::uint32_t value) { return NameAt(kUpscalerNames, value, "off"); }
const char* UpscalerDisplayName(std::uint32_t value) { return NameAt(kUpscalerDisplayNames, value, "?"); }
const char* UpscaleQualityName(std::uint32_t value) {
  return value < kQualityCount ? kQualities[value].name : "quality";
}
const char* UpscaleQualityDisplayName(std::uint32_t value) {
  return value < kQualityCount ? kQualities[value].displayName : "?";
}
const char* DlssModelName(std::uint32_t value) { return NameAt(kDlssModelNames, value, "auto"); }
const char* FrameGenerationName(std::uint32_t value) { return NameAt(kFrameGenerationNames, value, "off"); }
const char* NeuralModeName(std::uint32_t value) { return NameAt(kNeuralModeNames, value, "off"); }
const char* NeuralStyleName(std::uint32_t value) { return NameAt(kNeuralStyleNames, value, "default"); }

bool ParseUpscaler(std::string_view text, UpscalerKind& out) {
  using K = UpscalerKind;
  // "dlaa" selects DLSS here and Native in ParseUpscaleQuality; neither parser sets the other's
  // value.
  return Lookup<K>(Lower(text),
                   {{"off", K::Off},
                    {"fsr3", K::Fsr3},
                    {"fsr", K::Fsr3},
                    {"fsr31", K::Fsr3},
                    {"dlss", K::Dlss},
                    {"dlaa", K::Dlss},
                    {"xess", K::Xess},
                    {"spatial", K::Spatial},
                    {"fsr4", K::Fsr4},
                    {"metalfx", K::MetalFx}},
                   out);
}

bool ParseUpscaleQuality(std::string_view text, UpscaleQuality& out) {
  using Q = UpscaleQuality;
  return Lookup<Q>(Lower(text),
                   {{"native", Q::Native},
                    {"dlaa", Q::Native},
                    {"nativeaa", Q::Native},
                    {"native_aa", Q::Native},
                    {"quality", Q::Quality},
                    {"balanced", Q::Balanced},
                    {"performance", Q::Performance},
                    {"ultra_performance", Q::UltraPerformance},
                    {"custom", Q::Custom}},
                   out);
}

bool ParseDlssModel(std::string_view text, DlssModel& out) {
  std::string lowered = Lower(text);
  // "preset_k" reads as "k"; "preset_" alone leaves nothing, which fails.
  constexpr std::string_view kPrefix = "preset_";
  if (lowered.size() > 6 && lowered.compare(0, kPrefix.size(), kPrefix) == 0) lowered.erase(0, kPrefix.size());
  using M = DlssModel;
  return Lookup<M>(lowered, {{"auto", M::Auto}, {"default", M::Auto}, {"k", M::K}, {"l", M::L}, {"m", M::M}}, out);
}

// Also takes switch-like words: the affirmative ones pick FSR 3, and an empty text succeeds as Off
// rather than failing.
bool ParseFrameGeneration(std::string_view text, FrameGenerationKind& out) {
  using F = FrameGenerationKind;
  return Lookup<F>(Lower(text),
                   {{"off", F::Off},
                    {"0", F::Off},
                    {"false", F::Off},
                    {"no", F::Off},
                    {"", F::Off},
                    {"fsr3", F::Fsr3},
                    {"fsr", F::Fsr3},
                    {"on", F::Fsr3},
                    {"yes", F::Fsr3},
                    {"true", F::Fsr3},
                    {"1", F::Fsr3},
                    {"dlss", F::Dlss},
                    {"dlssg", F::Dlss},
                    {"dlss_g", F::Dlss},
                    {"metalfx", F::MetalFx},
                    {"xess", F::Xess}},
                   out);
}

// Unlike the parsers above, a failure overwrites `out` with Off, so an unknown text never leaves
// an earlier mode standing.
bool ParseNeuralMode(std::string_view text, NeuralMode& out) {
  if (Lookup<NeuralMode>(Lower(text), {{"off", NeuralMode::Off}, {"dlss5", NeuralMode::Dlss5}}, out)) return true;
  out = NeuralMode::Off;
  return false;
}

bool ParseNeuralStyle(std::string_view text, NeuralStyle& out) {
  using S = NeuralStyle;
  if (Lookup<S>(Lower(text), {{"default", S::Default}, {"natural", S::Natural}, {"cinematic", S::Cinematic}}, out)) {
    return true;
  }
  out = S::Default;
  return false;
}

float UpscaleRatio(UpscaleQuality quality, float scale) {
  const auto value = static_cast<std::uint32_t>(quality);
  // The result stays between 1 and 4: scale 0.5 gives 2, 0.1 is raised to 0.25 and gives 4, and
  // 1.5 gives 1. The floor also keeps zero or negative scales out of the division.
  if (quality == UpscaleQuality::Custom) return scale > 1.0f ? 1.0f : 1.0f / std::max(0.25f, scale);
  return value < kQualityCount ? kQualities[value].ratio : 1.0f;
}

// Each axis is rounded on its own: 1920x1080 at Balanced (1.7) gives 1129x635.
UpscaleSize UpscaleRenderSize(UpscaleSize output, UpscaleQuality quality, float scale) {
  const double ratio = static_cast<double>(UpscaleRatio(quality, scale));
  auto axis = [ratio](std::uint32_t extent) -> std::uint32_t {
    if (extent == 0) return 0;
    const double rounded = std::round(static_cast<double>(extent) / ratio);
    // A tiny extent would round to nothing, as 1 / 3.0 does; only a zero output may give a zero
    // size.
    if (rounded < 1.0) return 1;
    // Past the extent (a ratio below 1 cannot come from the table) keeps the extent.
    if (!(rounded < static_cast<double>(extent))) return extent;
    return static_cast<std::uint32_t>(rounded);
  };
  return {axis(output.width), axis(output.height)};
}

// Eight phases at native size, growing with the square of the width ratio and cut to a whole
// number: 1280 to 1920 is 1.5, so 18 phases. A zero render width counts as 1 to avoid dividing by
// zero.
std::int32_t JitterPhaseCount(std::uint32_t renderWidth, std::uint32_t outputWidth) {
  const float x = static_cast<float>(outputWidth) / static_cast<float>(std::max<std::uint32_t>(renderWidth, 1));
  const float count = 8.0f * x * x;
  // Far beyond any real upscale; held so the conversion stays defined.
  return count >= 2147483520.0f ? 2147483520 : static_cast<std::int32_t>(count);
}

// Mirrors the index's digits in the given base behind the point: index 6 in base 2 is 110, read
// from the low digit as 0 + 0.25 + 0.125 = 0.375.
float Halton(std::uint32_t index, std::uint32_t base) {
  // Base 0 would divide by zero, and base 1 would never shrink the index, so the loop would not
  // end.
  if (base < 2) return 0.0f;
  float factor = 1.0f;
  float result = 0.0f;
  while (index > 0) {
    factor /= static_cast<float>(base);
    result += static_cast<float>(index % base) * factor;
    index /= base;
  }
  return result;
}

JitterXY JitterOffset(std::uint32_t frameIndex, std::int32_t phaseCount) {
  const std::uint32_t divisor = phaseCount >= 2 ? static_cast<std::uint32_t>(phaseCount) : 1u;
  // Indices run from 1 to the phase count, skipping 0, where both bases give 0 and the offset
  // would be the corner (-0.5, -0.5). Frame 0 gives 0 and about -0.167. Counts below 2, negatives
  // included, repeat that one offset.
  const std::uint32_t index = frameIndex % divisor + 1;
  return {Halton(index, 2) - 0.5f, Halton(index, 3) - 0.5f};
}

bool IsNvidiaVendor(std::uint32_t vendorId) { return vendorId == 0x10DE; }

UpscaleSelection UpscaleSelection::LoadFrom(const Settings& settings) {
  const Settings::Upscaling& u = settings.upscaling;
  UpscaleSelection s;
  // Spatial can be parsed but is not accepted from settings; it becomes Off, as does an unknown
  // name.
  if (!ParseUpscaler(u.upscaler, s.upscaler) || s.upscaler == UpscalerKind::Spatial) s.upscaler = UpscalerKind::Off;
  // The result is ignored on purpose here and for the model and frame generation below: an unknown
  // text leaves the member's default.
  ParseUpscaleQuality(u.quality, s.quality);
  s.scale = u.scale;
  s.sharpness = u.sharpness;
  ParseDlssModel(u.dlss_model, s.dlssModel);
  ParseFrameGeneration(u.frame_generation, s.frameGeneration);
  s.frameMultiplier = std::clamp(u.dlssg_multiplier, 2, 4);
  s.rayReconstruction = u.ray_reconstruction;
  // When set, HV_RR wins over the setting in both directions: "0" switches it off, "1" on.
  if (const char* rr = std::getenv("HV_RR")) s.rayReconstruction = DecimalPrefixValue(rr) != 0;
  return s;
}

void UpscaleSelection::SaveTo(Settings& settings) const {
  Settings::Upscaling& u = settings.upscaling;
  // Aliases are not kept: a setting read as "fsr" is written back as "fsr3". Spatial is stored as
  // "off", matching what LoadFrom would make of it.
  u.upscaler = UpscalerName(upscaler == UpscalerKind::Spatial ? UpscalerKind::Off : upscaler);
  u.quality = UpscaleQualityName(quality);
  u.scale = scale;
  u.sharpness = sharpness;
  u.dlss_model = DlssModelName(dlssModel);
  u.frame_generation = FrameGenerationName(frameGeneration);
  u.dlssg_multiplier = std::clamp(frameMultiplier, 2, 4);
  u.ray_reconstruction = rayReconstruction;
}

// An exact, case-sensitive comparison, unlike the parsers; every other text means false.
bool NeuralSmallNetwork(std::string_view neuralModel) { return neuralModel == "small"; }

NeuralOptions NeuralOptions::LoadFrom(const Settings& settings) {
  const Settings::Upscaling& u = settings.upscaling;
  NeuralOptions n;
  ParseNeuralMode(u.neural_rendering, n.mode);
  // Parsed after the setting so that it wins; an unrecognised value switches the mode to Off even
  // when the setting had enabled it.
  if (const char* env = std::getenv("HV_NEURAL_RENDERING")) ParseNeuralMode(env, n.mode);
  ParseNeuralStyle(u.neural_style, n.style);
  n.intensity = u.neural_intensity;
  n.optionFlag = NeuralSmallNetwork(u.neural_model);
  return n;
}

}  // namespace hv

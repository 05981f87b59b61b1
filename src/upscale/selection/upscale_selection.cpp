#include "upscale/selection/upscale_selection.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

#include "settings/settings.h"

namespace hv {
namespace {

template <std::size_t N>
const char* NameAt(const char* const (&names)[N], unsigned index, const char* fallback) {
  return index < N ? names[index] : fallback;
}

constexpr const char* kUpscalerNames[] = {"off", "fsr3", "dlss", "xess", "spatial", "fsr4", "metalfx"};
constexpr const char* kQualityNames[] = {"native", "quality", "balanced", "performance", "ultra_performance", "custom"};
constexpr const char* kDlssModelNames[] = {"auto", "k", "l", "m"};
constexpr const char* kFrameGenerationNames[] = {"off", "fsr3", "dlss", "metalfx", "xess"};

constexpr int kSpatialUpscaler = 4;

// Lower case byte by byte, ASCII letters only (the C locale's rule).
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

using Spelling = std::pair<std::string_view, int>;

std::optional<int> Lookup(std::string_view lowered, std::initializer_list<Spelling> table) {
  for (const Spelling& s : table) {
    if (s.first == lowered) return s.second;
  }
  return std::nullopt;
}

unsigned AsIndex(int value) { return value < 0 ? ~0u : static_cast<unsigned>(value); }

}  // namespace

const char* UpscalerSettingName(unsigned index) { return NameAt(kUpscalerNames, index, "off"); }
const char* UpscaleQualitySettingName(unsigned index) { return NameAt(kQualityNames, index, "quality"); }
const char* DlssModelSettingName(unsigned index) { return NameAt(kDlssModelNames, index, "auto"); }
const char* FrameGenerationSettingName(unsigned index) { return NameAt(kFrameGenerationNames, index, "off"); }

std::optional<int> ParseUpscalerName(std::string_view text) {
  return Lookup(Lower(text), {{"off", 0},
                              {"fsr", 1},
                              {"fsr3", 1},
                              {"fsr31", 1},
                              {"dlss", 2},
                              {"dlaa", 2},
                              {"xess", 3},
                              {"spatial", 4},
                              {"fsr4", 5},
                              {"metalfx", 6}});
}

std::optional<int> ParseUpscaleQualityName(std::string_view text) {
  return Lookup(Lower(text), {{"dlaa", 0},
                              {"native", 0},
                              {"nativeaa", 0},
                              {"native_aa", 0},
                              {"quality", 1},
                              {"balanced", 2},
                              {"performance", 3},
                              {"ultra_performance", 4},
                              {"custom", 5}});
}

std::optional<int> ParseDlssModelName(std::string_view text) {
  std::string lowered = Lower(text);
  constexpr std::string_view kPrefix = "preset_";
  if (lowered.compare(0, kPrefix.size(), kPrefix) == 0) lowered.erase(0, kPrefix.size());
  return Lookup(lowered, {{"default", 0}, {"auto", 0}, {"k", 1}, {"l", 2}, {"m", 3}});
}

std::optional<int> ParseFrameGenerationName(std::string_view text) {
  return Lookup(Lower(text), {{"0", 0},
                              {"off", 0},
                              {"false", 0},
                              {"no", 0},
                              {"", 0},
                              {"1", 1},
                              {"on", 1},
                              {"yes", 1},
                              {"true", 1},
                              {"fsr", 1},
                              {"fsr3", 1},
                              {"dlss", 2},
                              {"dlssg", 2},
                              {"dlss_g", 2},
                              {"metalfx", 3},
                              {"xess", 4}});
}

void UpscaleSelection::SaveTo(Settings& settings) const {
  const int storedUpscaler = upscaler == kSpatialUpscaler ? 0 : upscaler;
  settings.upscaling.upscaler = UpscalerSettingName(AsIndex(storedUpscaler));
  settings.upscaling.quality = UpscaleQualitySettingName(AsIndex(quality));
  settings.upscaling.scale = scale;
  settings.upscaling.sharpness = sharpness;
  settings.upscaling.dlss_model = DlssModelSettingName(AsIndex(dlssModel));
  settings.upscaling.frame_generation = FrameGenerationSettingName(AsIndex(frameGeneration));
  settings.upscaling.dlssg_multiplier = std::clamp(frameMultiplier, 2, 4);
  settings.upscaling.ray_reconstruction = rayReconstruction;
}

}  // namespace hv

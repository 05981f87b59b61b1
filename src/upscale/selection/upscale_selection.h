// The upscaling set-up the player chose, and the names its values have in
// hv.ini's [upscaling] section.
//
// Index tables (the positions are stored in menus and records, keep them):
//   upscaler:          0 off, 1 AMD FSR 3, 2 NVIDIA DLSS, 3 Intel XeSS,
//                      4 the spatial test upscaler, 5 AMD FSR 4, 6 Apple MetalFX
//   quality:           0 native, 1 quality, 2 balanced, 3 performance,
//                      4 ultra performance, 5 custom
//   DLSS model:        0 auto, 1 k, 2 l, 3 m
//   frame generation:  0 off, 1 AMD FSR 3, 2 NVIDIA DLSS Frame Generation,
//                      3 Apple MetalFX, 4 Intel XeSS
#pragma once

#include <optional>
#include <string_view>

namespace hv {

struct Settings;

struct UpscaleSelection {
  int upscaler = 0;
  int quality = 1;
  float scale = 0.667f;
  float sharpness = 0.0f;
  int dlssModel = 0;
  int frameGeneration = 0;
  int frameMultiplier = 2;
  bool rayReconstruction = true;

  // Writes the selection into the settings' [upscaling] texts and numbers.
  // The spatial test upscaler is never stored (it is written as "off"), and
  // the multiplier is clamped to 2..4.
  void SaveTo(Settings& settings) const;
};

// The upscaling configuration of the scene renderer, as the start-up derives
// it from the settings. The upscaler is never the spatial test upscaler here.
struct UpscaleConfig {
  int upscaler = 0;
  int quality = 1;
  float renderScale = 0.667f;
  float sharpness = 0.0f;
  int dlssModel = 0;
  int frameGeneration = 0;
  int frameMultiplier = 2;  // 2..4
  bool rayReconstruction = true;
};

// hv.ini names by index; an index past the table gives the fallback named.
const char* UpscalerSettingName(unsigned index);         // fallback "off"
const char* UpscaleQualitySettingName(unsigned index);   // fallback "quality"
const char* DlssModelSettingName(unsigned index);        // fallback "auto"
const char* FrameGenerationSettingName(unsigned index);  // fallback "off"

// hv.ini texts to indices, compared lower-cased; older and alternative
// spellings are accepted. Empty for a text outside the table: the caller
// then keeps its own default.
//   upscaler:  off; fsr, fsr3, fsr31; dlss, dlaa; xess; spatial; fsr4; metalfx
//   quality:   dlaa, native, nativeaa, native_aa; quality; balanced;
//              performance; ultra_performance; custom
//   DLSS model (a "preset_" prefix is dropped first): default, auto; k; l; m
//   frame generation: 0, off, false, no, the empty text; 1, on, yes, true,
//              fsr, fsr3; dlss, dlssg, dlss_g; metalfx; xess
std::optional<int> ParseUpscalerName(std::string_view text);
std::optional<int> ParseUpscaleQualityName(std::string_view text);
std::optional<int> ParseDlssModelName(std::string_view text);
std::optional<int> ParseFrameGenerationName(std::string_view text);

}  // namespace hv

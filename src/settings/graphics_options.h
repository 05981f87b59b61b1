// The graphics option block that hv.ini holds once per rendering pipeline:
// [graphics] for the original pipeline and [enhanced_graphics] for the
// enhanced one, and the preset table that recognises and upgrades the values
// of older files.
//
// The same key name means different things in the two sections:
// [graphics] bloom_strength, flare_strength and ghost_strength are integer
// percentages (0..200) held in bloomPercent, flarePercent and ghostPercent;
// in [enhanced_graphics] they are factors (0..2) held in bloomFactor,
// flareFactor and ghostFactor. ray_quality in the program: 0 balanced, 1 high,
// 2 the older Ultra, 3 ultra, 4 path traced; in [graphics] the file writes the
// older Ultra as 5 and reads its 2 as 3.
#pragma once

#include <cstdint>
#include <string>

#include "settings/ini.h"

namespace hv {

struct Settings;

struct GraphicsOptions {
  std::int32_t anisotropy = 0;
  std::int32_t shadow_quality = 3;
  bool ambient_occlusion = true;
  bool reflections = true;
  bool bloom = true;
  bool depth_of_field = true;
  bool motion_blur = true;
  bool lens_distortion = true;
  bool lens_ghosts = true;
  std::int32_t bloomPercent = 100;
  std::int32_t flarePercent = 100;
  std::int32_t ghostPercent = 100;
  bool camera_motion_blur = true;
  std::int32_t motion_blur_strength = 100;
  std::int32_t hv_floor_reflection = 100;
  std::int32_t hv_glass_reflection = 100;
  std::int32_t hv_reflection_softness = 50;
  std::int32_t film_grain_type = 0;
  bool deband = false;
  float film_grain = 1.0f;
  std::int32_t bloom_type = 1;
  std::int32_t flare_type = 1;
  std::int32_t lut_sampling = 1;
  std::int32_t post_sampling = 1;
  std::int32_t sharpening_type = 1;
  float bloomFactor = 1.0f;
  float flareFactor = 0.75f;
  float ghostFactor = 1.0f;
  float clarity = 0.0f;
  std::int32_t texture_detail = 1;
  std::int32_t ray_quality = 1;

  // Field by field; floats compare exactly, so a block holding a NaN equals nothing.
  bool operator==(const GraphicsOptions&) const = default;
};

// The graphics quality presets 0 low, 1 original, 2 high and 3 ultra. The
// table belongs to the PC settings pages; the settings loader only consults
// it, through this interface, to upgrade files of older versions.
class GraphicsPresets {
 public:
  virtual ~GraphicsPresets() = default;

  // Writes preset 0..3 into the record's active `graphics` block and its
  // [raytracing] fields, for the record's pipeline in use. `rayTracing` turns
  // ultra into its ray-traced variant.
  virtual void Apply(Settings& settings, int preset, bool rayTracing) const = 0;

  // Turns a record that holds the current definition of `preset` into the
  // older definition that files without graphics.flare_strength may hold.
  // False when the preset has no older definition.
  virtual bool ApplyOlder(Settings& settings, int preset) const = 0;
};

// The keys of both sections are described in settings_keys.cpp; these
// functions walk those descriptions.

// Reads the 23 [graphics] keys into `block` and applies the limits marked to
// apply on reading (motion_blur_strength); the others come with LimitGraphics.
void ReadGraphics(const IniValues& values, GraphicsOptions& block);

// The limits and the anisotropy snapping of [graphics] that the load applies
// after every section has been read. Logs the ray-quality upgrade note.
void LimitGraphics(GraphicsOptions& block);

// Reads the 24 [enhanced_graphics] keys into `block` and limits them.
void ReadEnhancedGraphics(const IniValues& values, GraphicsOptions& block);

// Appends the [graphics] section (with its comments) of `block`.
void WriteGraphics(std::string& out, const GraphicsOptions& block);
// Appends the [enhanced_graphics] section of `block`.
void WriteEnhancedGraphics(std::string& out, const GraphicsOptions& block);

}  // namespace hv

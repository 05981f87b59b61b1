/*
 * Applies numbered quality presets to a Settings object and prints Settings in test failures.
 * Apply rebuilds the graphics and ray tracing groups from their defaults, while ApplyOlder
 * overwrites a few graphics fields in place, so it has to run second when both are used.
 */
#include "settings_fixtures.h"

namespace hv::test {

void QualityPresets::Apply(Settings& s, int preset, bool rayTracing) const {
  if (preset < 0 || preset > 3) return;
  GraphicsOptions g;  // the base every preset starts from
  Settings::RayTracing rt;
  // The mode picks which fields carry the strength: flare is 0.5 as a factor or 50 as a
  // percentage.
  const bool enhanced = s.pipelineMode == 1;
  switch (preset) {
    case 0:
      g.shadow_quality = 1;
      g.ambient_occlusion = g.reflections = g.bloom = g.depth_of_field = false;
      g.motion_blur = g.lens_distortion = g.lens_ghosts = false;
      g.deband = true;
      g.film_grain = 0.25f;
      g.texture_detail = 0;
      if (enhanced) g.bloomFactor = g.ghostFactor = 0.0f;
      break;
    case 1:
      break;
    case 2:
    case 3:
      g.anisotropy = 16;
      g.motion_blur = preset == 3;
      g.deband = true;
      g.film_grain = 0.5f;
      g.film_grain_type = 1;
      g.clarity = preset == 2 ? 0.25f : 0.4f;
      g.texture_detail = 2;
      if (preset == 3) g.ray_quality = 3;
      if (enhanced) {
        g.lens_ghosts = true;
        g.flareFactor = 0.5f;
        g.ghostFactor = 0.25f;
      } else {
        g.flarePercent = 50;
        g.ghostPercent = 25;
      }
      if (preset == 3 && rayTracing) {
        g.ray_quality = 4;
        rt.shadows = 2;
        rt.ambient_occlusion = rt.contact_shadows = rt.reflections = true;
      }
      break;
  }
  // Both groups are replaced whole, so earlier changes in them are lost; preset 1 is the plain
  // defaults.
  s.graphics = g;
  s.raytracing = rt;
}

bool QualityPresets::ApplyOlder(Settings& s, int preset) const {
  if (preset != 2 && preset != 3) return false;
  s.graphics.flarePercent = 100;
  s.graphics.ghostPercent = 100;
  s.graphics.film_grain_type = 0;
  s.graphics.lens_ghosts = false;
  s.graphics.film_grain = preset == 2 ? 0.25f : 1.0f;
  return true;
}

}  // namespace hv::test

namespace hv {
// GoogleTest finds PrintTo through the argument's namespace, so it sits in hv and not in hv::test.
void PrintTo(const Settings& settings, std::ostream* os) { *os << "\n" << ComposeSettingsText(settings); }
}  // namespace hv

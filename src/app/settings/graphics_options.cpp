/*
 * Moves two groups of graphics options between the parsed ini values, a GraphicsOptions and the
 * text of the settings file. The [graphics] section is read by ReadGraphics and brought into range
 * later by LimitGraphics, so a caller can work on the values in between; the [enhanced_graphics]
 * section is read and limited in a single call. Both use the same struct but not the same fields:
 * the strengths are whole percents in one and float factors in the other. A key has to be spelled
 * alike in the read and the write function, or its value is lost at the next load.
 */
#include "app/settings/graphics_options.h"

#include "app/core/log.h"
#include "app/settings/ini_writer.h"
#include "app/settings/limits.h"

namespace hv {
namespace {

// Reads of one section: the full key is the section, ".", and the key.
class SectionReads {
 public:
  // Keeps a reference to the values, so the map must outlive this object; the section name is
  // copied into the prefix.
  SectionReads(const IniValues& values, std::string_view section) : values_(values), prefix_(section) {
    prefix_.push_back('.');
  }
  void Int(std::string_view key, std::int32_t& dest) { ReadInt(values_, Full(key), dest); }
  void Float(std::string_view key, float& dest) { ReadFloat(values_, Full(key), dest); }
  void Bool(std::string_view key, bool& dest) { ReadBool(values_, Full(key), dest); }

 private:
  // Builds the key in one reused buffer, so the returned reference holds just until the next call.
  // With the section "graphics", the key "bloom" gives "graphics.bloom".
  const std::string& Full(std::string_view key) {
    full_.assign(prefix_).append(key);
    return full_;
  }
  const IniValues& values_;
  std::string prefix_;
  std::string full_;
};

}  // namespace

// Leaves nearly all values as read; LimitGraphics has to follow before they are used.
void ReadGraphics(const IniValues& values, GraphicsOptions& g) {
  SectionReads r(values, "graphics");
  r.Int("anisotropy", g.anisotropy);
  r.Int("shadow_quality", g.shadow_quality);
  r.Bool("ambient_occlusion", g.ambient_occlusion);
  r.Bool("reflections", g.reflections);
  r.Bool("bloom", g.bloom);
  r.Bool("depth_of_field", g.depth_of_field);
  r.Bool("motion_blur", g.motion_blur);
  r.Bool("lens_distortion", g.lens_distortion);
  r.Bool("lens_ghosts", g.lens_ghosts);
  // These three are whole percents under the same key names that [enhanced_graphics] uses for
  // float factors: 150 here corresponds to 1.5 there.
  r.Int("bloom_strength", g.bloomPercent);
  r.Int("flare_strength", g.flarePercent);
  r.Int("ghost_strength", g.ghostPercent);
  r.Bool("camera_motion_blur", g.camera_motion_blur);
  r.Int("motion_blur_strength", g.motion_blur_strength);
  r.Int("film_grain_type", g.film_grain_type);
  r.Int("hv_floor_reflection", g.hv_floor_reflection);
  r.Int("hv_glass_reflection", g.hv_glass_reflection);
  r.Int("hv_reflection_softness", g.hv_reflection_softness);
  r.Bool("deband", g.deband);
  r.Float("film_grain", g.film_grain);
  r.Float("clarity", g.clarity);
  r.Int("texture_detail", g.texture_detail);
  r.Int("ray_quality", g.ray_quality);
  // Limited here and not in LimitGraphics, so the value is already in range when the load compares
  // the options with the presets.
  limit::Range(g.motion_blur_strength, 10, 100);
}

// Run this once per read. The ray quality step is not repeatable: a 5 from the file becomes 2, and
// a second run would turn that 2 into 3.
void LimitGraphics(GraphicsOptions& g) {
  limit::Range(g.shadow_quality, 0, 3);
  limit::Range(g.texture_detail, 0, 2);
  // Must be tested before the range limit, which would otherwise pull 5 down to 4, the path traced
  // mode. In memory the older Ultra is held as 2, and WriteGraphics turns it back into 5.
  if (g.ray_quality == 5) {
    g.ray_quality = 2;
  } else {
    limit::Range(g.ray_quality, 0, 4);
    // Reached just for a number that came from the file as 2, since the 5 handled above skips this
    // branch. So 2 gives 3, 5 gives 2, 7 gives 4 and -1 gives 0.
    if (g.ray_quality == 2) {
      g.ray_quality = 3;
      LogInfo(
          "settings: ray quality Ultra from an older version is now Ultra with every light's traced shadows, "
          "bounce light and glossy reflections");
    }
  }
  // The last argument is the value taken when the number is not finite: full grain here, no
  // clarity below.
  limit::Finite(g.film_grain, 0.0f, 1.0f, 1.0f);
  limit::Finite(g.clarity, 0.0f, 1.0f, 0.0f);
  limit::Range(g.bloomPercent, 0, 200);
  limit::Range(g.flarePercent, 0, 200);
  limit::Range(g.ghostPercent, 0, 200);
  limit::Range(g.hv_floor_reflection, 0, 200);
  limit::Range(g.hv_glass_reflection, 0, 200);
  limit::Range(g.hv_reflection_softness, 0, 100);
  limit::OneWhenPositive(g.film_grain_type);
  // Anisotropic filtering exists at 2, 4, 8 and 16 samples; 0 is the original's trilinear filtering.
  const std::int32_t a = g.anisotropy;
  // Rounds down to the next supported sample count: 12 gives 8, 3 gives 2, 100 gives 16, while 1
  // and negative numbers give 0.
  g.anisotropy = a > 15 ? 16 : a > 7 ? 8 : a > 3 ? 4 : a >= 2 ? 2 : 0;
}

// Needs no later limit call. The numbers keep their plain meaning here: a ray quality of 2 stays
// 2, and anisotropy is bounded but not rounded to a sample count, so 5 stays 5.
void ReadEnhancedGraphics(const IniValues& values, GraphicsOptions& g) {
  SectionReads r(values, "enhanced_graphics");
  r.Int("anisotropy", g.anisotropy);
  r.Int("shadow_quality", g.shadow_quality);
  r.Bool("ambient_occlusion", g.ambient_occlusion);
  r.Bool("reflections", g.reflections);
  r.Bool("bloom", g.bloom);
  r.Bool("depth_of_field", g.depth_of_field);
  r.Bool("motion_blur", g.motion_blur);
  r.Bool("camera_motion_blur", g.camera_motion_blur);
  r.Bool("lens_distortion", g.lens_distortion);
  r.Bool("lens_ghosts", g.lens_ghosts);
  r.Bool("deband", g.deband);
  r.Float("film_grain", g.film_grain);
  r.Int("film_grain_type", g.film_grain_type);
  r.Int("bloom_type", g.bloom_type);
  r.Int("flare_type", g.flare_type);
  r.Int("lut_sampling", g.lut_sampling);
  r.Int("post_sampling", g.post_sampling);
  r.Int("sharpening_type", g.sharpening_type);
  r.Float("bloom_strength", g.bloomFactor);
  r.Float("flare_strength", g.flareFactor);
  r.Float("ghost_strength", g.ghostFactor);
  r.Float("clarity", g.clarity);
  r.Int("texture_detail", g.texture_detail);
  r.Int("ray_quality", g.ray_quality);

  limit::Range(g.anisotropy, 0, 16);
  limit::Range(g.shadow_quality, 0, 3);
  limit::Range(g.texture_detail, 0, 2);
  limit::Range(g.ray_quality, 0, 4);
  limit::OneWhenPositive(g.film_grain_type);
  limit::OneWhenPositive(g.bloom_type);
  limit::OneWhenPositive(g.flare_type);
  limit::OneWhenPositive(g.lut_sampling);
  limit::OneWhenPositive(g.post_sampling);
  limit::OneWhenPositive(g.sharpening_type);
  limit::Finite(g.film_grain, 0.0f, 1.0f, 1.0f);
  limit::Finite(g.clarity, 0.0f, 1.0f, 0.0f);
  limit::Finite(g.bloomFactor, 0.0f, 2.0f, 1.0f);
  // The fallback for a flare strength that is not finite is 0.75, unlike the 1.0 of bloom and
  // ghosts.
  limit::Finite(g.flareFactor, 0.0f, 2.0f, 0.75f);
  limit::Finite(g.ghostFactor, 0.0f, 2.0f, 1.0f);
}

// Appends to whatever `out` already holds; the leading newline sets the section off from the text
// before it. The lines that start with ";" end up in the user's file as its documentation, so they
// have to change along with the limits they describe.
void WriteGraphics(std::string& out, const GraphicsOptions& g) {
  using namespace ini;
  out.append("\n[graphics]\n");
  AppendLine(out, "; not in the original; 0 keeps the original's look");
  AppendLine(out, "; anisotropic filtering of the textures: 0 (the original's trilinear filtering), 2, 4, 8 or 16");
  AppendInt(out, "anisotropy", g.anisotropy);
  AppendInt(out, "shadow_quality", g.shadow_quality);
  AppendBool(out, "ambient_occlusion", g.ambient_occlusion);
  AppendBool(out, "reflections", g.reflections);
  AppendBool(out, "bloom", g.bloom);
  AppendBool(out, "depth_of_field", g.depth_of_field);
  AppendBool(out, "motion_blur", g.motion_blur);
  AppendBool(out, "lens_distortion", g.lens_distortion);
  AppendLine(out,
             "; the lens flares' large reflections across the screen near a lamp, as in the original; 0 leaves "
             "them out");
  // Writing this key, flare_strength and deband also marks the section as current: the load runs
  // its upgrade steps for a key of these three that is absent.
  AppendBool(out, "lens_ghosts", g.lens_ghosts);
  AppendLine(out,
             "; the strength of the bloom, the lens flares and the full screen ghosts in percent, 0 to 200, 100 "
             "the original's");
  AppendInt(out, "bloom_strength", g.bloomPercent);
  AppendInt(out, "flare_strength", g.flarePercent);
  AppendInt(out, "ghost_strength", g.ghostPercent);
  AppendLine(out, "; 1 the motion blur takes the camera's movement too, 0 only what moves in the picture");
  AppendBool(out, "camera_motion_blur", g.camera_motion_blur);
  AppendInt(out, "motion_blur_strength", g.motion_blur_strength);
  AppendLine(out, "; the film grain: 0 the original's, 1 fine");
  AppendInt(out, "film_grain_type", g.film_grain_type);
  AppendLine(out,
             "; Path traced: how strongly floors and glass reflect in percent (0 to 200, 100 the original's "
             "strength), how soft it is (0 to 100)");
  AppendInt(out, "hv_floor_reflection", g.hv_floor_reflection);
  AppendInt(out, "hv_glass_reflection", g.hv_glass_reflection);
  AppendInt(out, "hv_reflection_softness", g.hv_reflection_softness);
  AppendLine(out,
             "; the sub-LSB dither at the tonemap, the colour grading and the final image, against banding in a "
             "lamp's glow; 0 is the original's (PS4) output");
  AppendBool(out, "deband", g.deband);
  AppendFloat(out, "film_grain", g.film_grain);
  AppendFloat(out, "clarity", g.clarity);
  AppendInt(out, "texture_detail", g.texture_detail);
  AppendLine(out,
             "; ray quality: 0 balanced (2 rays for the soft shadows and the traced ambient occlusion), 1 high "
             "(4), 3 ultra (8 rays,");
  AppendLine(out,
             "; traced shadows from every light, bounce light and glossy reflections, the [raytracing] full_* "
             "parts), 4 path traced");
  AppendLine(out,
             "; (the lights sampled per pixel with traced shadows, bounces of light in place of the probe "
             "ambient; no preset uses it);");
  AppendLine(out, "; 2 reads as 3; 5 is the older Ultra (8 rays alone), for comparisons only");
  // Undoes the mapping of LimitGraphics. A 2 in memory came from a 5 in the file, and written as 2
  // it would be read back as 3 at the next load.
  AppendInt(out, "ray_quality", g.ray_quality == 2 ? 5 : g.ray_quality);
}

// Mirrors ReadEnhancedGraphics, with the strengths as factors. The ray quality goes out unchanged
// because that reader does not remap it.
void WriteEnhancedGraphics(std::string& out, const GraphicsOptions& g) {
  using namespace ini;
  out.append("\n[enhanced_graphics]\n");
  AppendInt(out, "anisotropy", g.anisotropy);
  AppendInt(out, "shadow_quality", g.shadow_quality);
  AppendBool(out, "ambient_occlusion", g.ambient_occlusion);
  AppendBool(out, "reflections", g.reflections);
  AppendBool(out, "bloom", g.bloom);
  AppendBool(out, "depth_of_field", g.depth_of_field);
  AppendBool(out, "motion_blur", g.motion_blur);
  AppendBool(out, "camera_motion_blur", g.camera_motion_blur);
  AppendBool(out, "lens_distortion", g.lens_distortion);
  AppendBool(out, "lens_ghosts", g.lens_ghosts);
  AppendBool(out, "deband", g.deband);
  AppendFloat(out, "film_grain", g.film_grain);
  AppendInt(out, "film_grain_type", g.film_grain_type);
  AppendInt(out, "bloom_type", g.bloom_type);
  AppendInt(out, "flare_type", g.flare_type);
  AppendInt(out, "lut_sampling", g.lut_sampling);
  AppendInt(out, "post_sampling", g.post_sampling);
  AppendInt(out, "sharpening_type", g.sharpening_type);
  AppendFloat(out, "bloom_strength", g.bloomFactor);
  AppendFloat(out, "flare_strength", g.flareFactor);
  AppendFloat(out, "ghost_strength", g.ghostFactor);
  AppendFloat(out, "clarity", g.clarity);
  AppendInt(out, "texture_detail", g.texture_detail);
  AppendInt(out, "ray_quality", g.ray_quality);
}

}  // namespace hv

// The graphics pages: the preset table, page 1 (the preset row over every
// graphics section), page 3 (lighting), page 4 (textures) and page 5 (image
// effects and image detail), and the handlers of their rows.
//
// Every value, note and optional row follows from the settings record and
// the capability answers of the seam at build time; nothing of a built page
// is kept. A traced key stored on a device without ray tracing stays stored
// but shows as off.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "settings/settings.h"
#include "ui/pc_settings/pc_settings.h"
#include "ui/pc_settings/pc_settings_graphics.h"

namespace hv {
namespace {

using Item = game::PcSettingsSource::Item;
using Page = game::PcSettingsSource::Page;

// Index of the custom entry, one past the last real preset (0 to 3). GraphicsPresetTable::Apply
// ignores it.
constexpr std::int32_t kCustom = 4;

// Position is the preset number: 0 low, 1 original, 2 high, 3 ultra, 4 custom. The switch in
// ApplyPresetValues and kPresetNotes count the same way, so a preset moved or inserted here has to
// move in all three.
constexpr const char* kPresetChoices[] = {"pc_preset_low", "pc_preset_original", "pc_preset_high", "pc_preset_ultra",
                                          "pc_preset_custom"};
constexpr const char* kPresetNotes[] = {"pc_note_preset_low", "pc_note_preset_original", "pc_note_preset_high",
                                        "pc_note_preset_ultra", "pc_note_preset_custom"};
// Row 46 indexes this list when a choice is stored, and BuildTexturesSection turns the stored
// level back into that index. Both must keep the same five steps: choice 3 stores 8, and 8 shows
// as choice 3.
constexpr std::array<std::int32_t, 5> kAnisotropyChoices = {0, 2, 4, 8, 16};
// Stored value for each choice of row 56. The value 2 is skipped, yet a stored 2 still shows as
// the third choice, the one that stores 3.
constexpr std::array<std::int32_t, 4> kRayQualities = {0, 1, 3, 4};

Item ChoiceRow(std::int32_t id, std::string_view label, std::vector<std::string> choices, std::int32_t value,
               std::string_view note, bool wraps = true, bool enabled = true) {
  Item item(id, std::string(label), std::move(choices), value, std::string(note));
  item.wraps = wraps;
  item.enabled = enabled;
  return item;
}

std::vector<std::string> OffOn() {
  std::vector<std::string> out;
  OffOnChoices(out);
  return out;
}

// The table row of a stored float in fixed steps: value × scale + 0.5,
// truncated, within 0..last; a NaN shows 0.
std::int32_t StepOf(float value, float scale, std::int32_t last) {
  // Adding 0.5 before truncation rounds to the nearest step. A film grain of 0.25 with scale 4
  // gives 1.5, which is row 1, or 25%.
  const float shown = value * scale + 0.5f;
  // The comparison is written negated because a NaN fails every comparison, so NaN and negative
  // results both leave here with 0.
  if (!(shown >= 0.0f)) return 0;
  // Tested while still a float: converting a float too large for the integer type would be
  // undefined.
  if (shown >= static_cast<float>(last)) return last;
  return static_cast<std::int32_t>(shown);
}

// What the lighting rows read, worked out once per build.
struct Lighting {
  // `supported` means the device can trace rays and `running` that tracing is active now. A traced
  // effect that is chosen while `running` is false gets the restart note.
  bool supported = false;
  bool running = false;
  std::int32_t tracedShadows = 0;  // 0 off, 1 sharp, 2 soft; 0 without support
  bool tracedAo = false;
  bool tracedReflections = false;
  bool contact = false;
  bool pathTraced = false;
};

Lighting ReadLighting(const Settings& s, PcAppServices& app) {
  Lighting l;
  l.supported = app.RayTracingSupported();
  l.running = app.RayTracingRunning();
  // Without support the remaining fields keep their off defaults, so the section's builders need
  // no device test of their own before trusting them. The stored keys are only read, which is how
  // a traced choice survives a visit on such a device.
  if (!l.supported) return l;
  // A stored value other than 1 or 2 counts as off, which keeps the index later built from it
  // (value + 3) inside the six shadow choices.
  l.tracedShadows = s.raytracing.shadows == 1 || s.raytracing.shadows == 2 ? s.raytracing.shadows : 0;
  l.tracedAo = s.raytracing.ambient_occlusion;
  l.tracedReflections = s.raytracing.reflections;
  l.contact = s.raytracing.contact_shadows;
  // Path tracing has no switch of its own; it is the top ray quality, 4 and up. Because this is
  // reached only with support, a stored 4 on another device does not lock the lighting rows.
  l.pathTraced = s.graphics.ray_quality >= 4;
  return l;
}

// The note of rows 53, 54 and 55: covered by path tracing, waiting for the
// next start, or the row's own.
std::string_view TracedRowNote(const Lighting& l, bool tracedOn, std::string_view own) {
  // The order matters: path tracing replaces these effects, so its note wins even when a restart
  // is also pending.
  if (l.pathTraced) return "pc_note_in_path_tracing";
  if (tracedOn && !l.running) return "pc_note_restart";
  return own;
}

// Rows 54 and 55: off, the screen-space effect, and the traced one where
// the device can trace rays.
Item ScreenOrTracedRow(std::int32_t id, std::string_view label, bool screen, bool traced, const Lighting& l,
                       std::string_view note) {
  std::vector<std::string> choices = {"pc_off", "pc_standard"};
  // The third choice exists only with support. `traced` comes from ReadLighting, which leaves it
  // false without support, so value 2 cannot point past a two-entry list.
  if (l.supported) choices.emplace_back("pc_ray_traced");
  return ChoiceRow(id, label, std::move(choices), traced ? 2 : (screen ? 1 : 0), TracedRowNote(l, traced, note),
                   false, !l.pathTraced);
}

void AddEntryRow(std::int32_t rowId, const Settings& settings, Page& section) {
  // An id without an entry in the row table adds nothing, so the section simply comes out one row
  // shorter.
  if (const RowEntry* entry = FindRowEntry(rowId)) section.items.push_back(RowItem(*entry, settings));
}

// ----- the preset table

void ApplyPresetValues(Settings& s, int preset, bool rayTracing) {
  GraphicsOptions& g = s.graphics;
  // Both groups are reset whole before the switch, so a preset gives the same result whatever was
  // stored before, and options that no case mentions return to their defaults. A new graphics
  // option therefore joins every preset through its default alone.
  g = GraphicsOptions{};
  s.raytracing = Settings::RayTracing{};
  // The pipeline mode decides which strengths a preset writes: the enhanced pipeline reads factors
  // such as 0.5, the other whole percentages such as 50. Only one set is written; the other stays
  // at its default.
  const bool enhanced = s.pipelineMode == 1;
  switch (preset) {
    case 0:
      g.shadow_quality = 1;
      g.ambient_occlusion = g.reflections = g.bloom = g.depth_of_field = g.motion_blur = false;
      g.lens_distortion = g.lens_ghosts = false;
      g.film_grain = 0.25f;
      g.texture_detail = 0;
      g.deband = true;
      if (enhanced) {
        g.bloomFactor = 0.0f;
        g.ghostFactor = 0.0f;
      }
      return;
    // Original is the defaults themselves, so the reset above is already the whole preset.
    case 1: return;
    case 2:
    case 3:
      g.anisotropy = 16;
      g.clarity = preset == 2 ? 0.25f : 0.4f;
      g.texture_detail = 2;
      g.deband = true;
      g.film_grain = 0.5f;
      g.film_grain_type = 1;
      if (preset == 2) g.motion_blur = false;
      if (preset == 3) {
        // Ultra stores 3 on a device without ray tracing and 4, path tracing, with it. The same
        // preset thus yields different records on two devices, which is why matching and applying
        // both take the ray tracing flag.
        g.ray_quality = 3;
        if (rayTracing) {
          g.ray_quality = 4;
          s.raytracing.shadows = 2;
          s.raytracing.ambient_occlusion = true;
          s.raytracing.contact_shadows = true;
          s.raytracing.reflections = true;
        }
      }
      if (enhanced) {
        g.lens_ghosts = true;
        g.flareFactor = 0.5f;
        g.ghostFactor = 0.25f;
      } else {
        g.flarePercent = 50;
        g.ghostPercent = 25;
      }
      return;
    default: return;
  }
}

}  // namespace

void GraphicsPresetTable::Apply(Settings& settings, int preset, bool rayTracing) const {
  // The range is checked before the call because ApplyPresetValues resets the settings ahead of
  // its switch. Without this, custom (4) would wipe the player's own values instead of leaving
  // them alone.
  if (preset < 0 || preset > 3) return;
  ApplyPresetValues(settings, preset, rayTracing);
}

bool GraphicsPresetTable::ApplyOlder(Settings& settings, int preset) const {
  // Low and original have no older form: false is returned and nothing is touched.
  if (preset != 2 && preset != 3) return false;
  // Unlike Apply this resets nothing. It overwrites five fields and leaves the rest as the caller
  // passed them, so the result is a full older preset only if the caller has already filled in
  // high or ultra.
  GraphicsOptions& g = settings.graphics;
  g.flarePercent = 100;
  g.ghostPercent = 100;
  g.film_grain_type = 0;
  g.lens_ghosts = false;
  g.film_grain = preset == 2 ? 0.25f : 1.0f;
  return true;
}

const GraphicsPresets& BuiltInGraphicsPresets() {
  // Built on the first call and then shared, so it can be used during start-up without depending
  // on the order in which globals are constructed.
  static const GraphicsPresetTable table;
  return table;
}

// ----- row makers and the textures section

Item MakeStrengthRow(std::int32_t rowId, std::string_view label, std::int32_t strength, bool on,
                     std::string_view note) {
  std::vector<std::string> choices = {"pc_off"};
  for (std::int32_t percent = 5; percent <= 200; percent += 5) choices.push_back(fmt::format("{}%", percent));
  // Each choice is 5 percent wide with off at index 0, so a strength of 100 shows as index 20. A
  // value between steps rounds down (33 gives 6, or 30%), and anything above 200 shows as the last
  // choice.
  const std::int32_t value = on ? std::clamp(strength / 5, 0, 40) : 0;
  return ChoiceRow(rowId, label, std::move(choices), value, note, false);
}

void BuildTexturesSection(const Settings& settings, std::vector<Page>& out) {
  Page section;
  section.title = "pc_section_textures";
  const std::int32_t a = settings.graphics.anisotropy;
  // Picks the highest level not above the stored one, so a hand-edited 6 shows as 4x (index 2).
  // The stored value changes only when a choice is made.
  const std::int32_t shown = a >= 16 ? 4 : a >= 8 ? 3 : a >= 4 ? 2 : a >= 2 ? 1 : 0;
  section.items.push_back(ChoiceRow(46, "pc_anisotropy", {"pc_off", "2x", "4x", "8x", "16x"}, shown,
                                    "pc_note_anisotropy", false));
  AddEntryRow(57, settings, section);
  out.push_back(std::move(section));
}

// ----- the pages

void PcSettings::BuildGraphicsPage(std::vector<Page>& out) {
  const Settings& settings = app_.AppSettings();
  Page quality;
  quality.title = "pc_graphics_quality";
  // The preset is not stored but found by comparing the settings with the table. Changing one
  // option on any page can therefore turn this row to custom at the next build.
  const int preset = Settings::MatchGraphicsPreset(settings, app_.RayTracingSupported(), BuiltInGraphicsPresets());
  std::vector<std::string> choices(std::begin(kPresetChoices), std::end(kPresetChoices));
  quality.items.push_back(
      ChoiceRow(48, "pc_graphics_preset", std::move(choices), preset, kPresetNotes[std::clamp(preset, 0, 4)], false));
  out.push_back(std::move(quality));
  BuildLightingSection(out);
  BuildTexturesSection(out);
  // Has to stay the last call: the line after it takes out.back() to be the image section and
  // moves it to the left column.
  BuildEffectsSections(out);
  // One left column of five sections.
  out.back().column = 0;
}

void PcSettings::BuildLightingSection(std::vector<Page>& out) {
  const Settings& s = app_.AppSettings();
  const Lighting l = ReadLighting(s, app_);
  Page section;
  section.title = "pc_graphics_lighting";

  std::vector<std::string> shadowChoices = {"pc_off", "pc_preset_low", "pc_preset_medium", "pc_preset_original"};
  if (l.supported) {
    shadowChoices.emplace_back("pc_rt_sharp_long");
    shadowChoices.emplace_back("pc_rt_soft_long");
  }
  // Choices 0 to 3 are the shadow map qualities, and 4 and 5 the traced kinds: traced 2 (soft)
  // shows as 5. Tracing takes precedence over the stored quality. ApplyGraphicsValueRow undoes
  // this with v - 3.
  const std::int32_t shadowValue =
      l.tracedShadows > 0 ? l.tracedShadows + 3 : std::clamp(s.graphics.shadow_quality, 0, 3);
  section.items.push_back(ChoiceRow(53, "pc_shadows", std::move(shadowChoices), shadowValue,
                                    TracedRowNote(l, l.tracedShadows > 0, "pc_note_shadows"), false, !l.pathTraced));

  std::string_view contactNote = "pc_note_rt_contact";
  // The first reason that applies is shown: covered by path tracing, then no support, then waiting
  // for a restart. The first two also disable the row; a pending restart does not.
  if (l.pathTraced) {
    contactNote = "pc_note_in_path_tracing";
  } else if (!l.supported) {
    contactNote = "pc_note_rt_unsupported";
  } else if (l.contact && !l.running) {
    contactNote = "pc_note_restart";
  }
  section.items.push_back(
      ChoiceRow(44, "pc_rt_contact", OffOn(), l.contact ? 1 : 0, contactNote, true, l.supported && !l.pathTraced));

  section.items.push_back(
      ScreenOrTracedRow(54, "pc_rt_ao", s.graphics.ambient_occlusion, l.tracedAo, l, "pc_note_ao"));
  section.items.push_back(
      ScreenOrTracedRow(55, "pc_reflections", s.graphics.reflections, l.tracedReflections, l, "pc_note_reflections"));

  // These strength rows exist only while path tracing is chosen, so changing row 56 changes the
  // number of rows on the page.
  if (l.pathTraced) {
    for (const std::int32_t row : {166, 167, 168}) AddEntryRow(row, s, section);
  }

  std::vector<std::string> rayChoices = {"pc_ray_balanced", "pc_preset_high", "pc_preset_ultra"};
  if (l.supported) rayChoices.emplace_back("pc_ray_path_traced");
  const std::int32_t q = s.graphics.ray_quality;
  // The inverse of kRayQualities: 4 and up is index 3, 2 and 3 are index 2, and a negative value
  // shows as 0.
  std::int32_t rayValue = q >= 4 ? 3 : q >= 2 ? 2 : std::max(q, 0);
  // Without support the list has three entries, so a stored 4 is shown as ultra, its last one.
  if (!l.supported) rayValue = std::min(rayValue, 2);
  // Contact shadows are left out on purpose of this test: on their own they do not enable the ray
  // quality row, though they do bring up the reconstruction row below.
  const bool anyTraced = l.tracedShadows > 0 || l.tracedAo || l.tracedReflections;
  section.items.push_back(ChoiceRow(56, "pc_ray_quality", std::move(rayChoices), rayValue, "pc_note_ray_quality", true,
                                    l.supported && (anyTraced || l.pathTraced)));

  if (l.supported && (anyTraced || q >= 3 || l.contact)) {
    const bool denoiser = app_.DenoiserAvailable();
    const bool fsr4 = app_.SelectedUpscaler() == 5;
    std::string_view note = "pc_note_rr_unavailable";
    if (fsr4) {
      note = "pc_note_fsr_rr";
    } else if (denoiser) {
      note = "pc_note_ray_reconstruction";
    }
    // One row id serves both upscaler families; only label and note differ. Without a denoiser the
    // row shows off and is disabled, whatever the app reports as chosen.
    section.items.push_back(ChoiceRow(19, fsr4 ? "pc_fsr_ray_regeneration" : "pc_ray_reconstruction", OffOn(),
                                      denoiser && app_.RayReconstruction() ? 1 : 0, note, true, denoiser));
  }
  out.push_back(std::move(section));
}

// The hv:: qualifier is required: inside the class the plain name finds this member, which hides
// the free function.
void PcSettings::BuildTexturesSection(std::vector<Page>& out) { hv::BuildTexturesSection(app_.AppSettings(), out); }

void PcSettings::BuildEffectsSections(std::vector<Page>& out) {
  const GraphicsOptions& g = app_.AppSettings().graphics;
  const Settings& s = app_.AppSettings();

  Page effects;
  effects.title = "pc_graphics_effects";
  AddEntryRow(61, s, effects);
  // Two stored flags make three choices. The camera flag counts only while motion blur is on, so a
  // stored camera flag with blur off still shows off.
  const std::int32_t blur = !g.motion_blur ? 2 : (g.camera_motion_blur ? 0 : 1);
  effects.items.push_back(ChoiceRow(62, "pc_motion_blur",
                                    {"pc_motion_blur_all", "pc_motion_blur_object", "pc_off"}, blur,
                                    "pc_note_motion_blur_modes"));
  std::vector<std::string> strengths;
  for (std::int32_t percent = 10; percent <= 100; percent += 10) strengths.push_back(fmt::format("{}%", percent));
  const std::int32_t mbs = g.motion_blur_strength;
  // Choices run from 10% to 100%, so index = (strength - 10) / 10: 50 gives 4 and 55 also gives 4.
  // The two outer tests keep the index within 0 to 9.
  const std::int32_t strength = mbs <= 0 ? 0 : mbs >= 110 ? 9 : (mbs - 10) / 10;
  effects.items.push_back(ChoiceRow(63, "pc_motion_blur_strength", std::move(strengths), strength,
                                    "pc_note_motion_blur_strength", false, g.motion_blur));
  effects.items.push_back(MakeStrengthRow(58, "pc_bloom", g.bloomPercent, g.bloom, "pc_note_bloom_strength"));
  // Lens flare has no separate switch, so `on` is always true and a strength of 0 is what shows as
  // off. Bloom and ghosts pass their switch instead.
  effects.items.push_back(MakeStrengthRow(59, "pc_lens_flare", g.flarePercent, true, "pc_note_lens_flare"));
  effects.items.push_back(
      MakeStrengthRow(60, "pc_lens_ghosts", g.ghostPercent, g.lens_ghosts, "pc_note_ghost_strength"));
  out.push_back(std::move(effects));

  Page image;
  image.title = "pc_graphics_image";
  // The right column holds when the effects sections stand alone; BuildGraphicsPage sets it back
  // to 0 after the call.
  image.column = 1;
  image.items.push_back(ChoiceRow(64, "pc_film_grain", {"pc_off", "25%", "50%", "75%", "100%"},
                                  StepOf(g.film_grain, 4.0f, 4), "pc_note_film_grain"));
  AddEntryRow(65, s, image);
  AddEntryRow(67, s, image);
  std::vector<std::string> clarity;
  ZeroToTenChoices(clarity);
  image.items.push_back(ChoiceRow(66, "pc_clarity", std::move(clarity), StepOf(g.clarity, 10.0f, 10), "pc_note_clarity"));
  AddEntryRow(68, s, image);
  out.push_back(std::move(image));
}

// ----- choosing

std::optional<PcSettings::ValueChange> PcSettings::ApplyGraphicsValueRow(std::int32_t rowId, std::int32_t v) {
  // Indices are limited per row before they are stored or used to look up a table. An id without a
  // case returns nullopt with the settings untouched, as happens for rows that AddEntryRow
  // supplies.
  Settings& s = app_.AppSettings();
  GraphicsOptions& g = s.graphics;
  switch (rowId) {
    case 48: {
      const std::int32_t preset = std::clamp(v, 0, kCustom);
      Settings::ApplyGraphicsPreset(s, preset, app_.RayTracingSupported(), BuiltInGraphicsPresets());
      // Every choice rebuilds the samplers, whether or not the level changed.
      app_.SetAnisotropy(g.anisotropy);
      return ValueChange::Common;
    }
    case 53:
      // A traced choice (4 or 5) stores quality 3 as well, so a device that cannot trace falls
      // back to the best shadow maps. Choice 5 stores quality 3 and traced 2; choice 2 stores
      // quality 2 and traced 0.
      g.shadow_quality = std::clamp(v, 0, 3);
      s.raytracing.shadows = v < 4 ? 0 : std::min(v, 5) - 3;
      return ValueChange::Common;
    case 44: s.raytracing.contact_shadows = v == 1; return ValueChange::Common;
    case 54:
      // Choosing the traced effect also turns the screen-space one on, so that without ray tracing
      // the row shows standard and not off.
      g.ambient_occlusion = v >= 1;
      s.raytracing.ambient_occlusion = v >= 2;
      return ValueChange::Common;
    case 55:
      g.reflections = v >= 1;
      s.raytracing.reflections = v >= 2;
      return ValueChange::Common;
    case 56: g.ray_quality = kRayQualities[static_cast<std::size_t>(std::clamp(v, 0, 3))]; return ValueChange::Common;
    case 19: app_.SetRayReconstruction(v == 1); return ValueChange::Common;
    case 46:
      g.anisotropy = kAnisotropyChoices[static_cast<std::size_t>(std::clamp(v, 0, 4))];
      app_.SetAnisotropy(g.anisotropy);
      return ValueChange::Common;
    case 62: {
      const std::int32_t mode = std::clamp(v, 0, 2);
      // Choice 0 sets both flags, 1 only the object blur, 2 clears both.
      g.motion_blur = mode < 2;
      g.camera_motion_blur = mode == 0;
      return ValueChange::Common;
    }
    case 63: g.motion_blur_strength = std::clamp(v, 0, 9) * 10 + 10; return ValueChange::Common;
    case 58:
      // The switch and the strength are written together. Off stores 0 percent too, so the earlier
      // strength is not remembered.
      g.bloom = v > 0;
      g.bloomPercent = std::clamp(v, 0, 40) * 5;
      return ValueChange::Common;
    case 59: g.flarePercent = std::clamp(v, 0, 40) * 5; return ValueChange::Common;
    case 60:
      g.ghostPercent = std::clamp(v, 0, 40) * 5;
      g.lens_ghosts = v > 0;
      return ValueChange::Common;
    // Divided rather than multiplied by the step, so that a choice stores the
    // same float as the preset that gives it (0.4 is ultra's clarity).
    case 64: g.film_grain = static_cast<float>(std::clamp(v, 0, 4)) / 4.0f; return ValueChange::Common;
    case 66: g.clarity = static_cast<float>(std::clamp(v, 0, 10)) / 10.0f; return ValueChange::Common;
    default: return std::nullopt;
  }
}

}  // namespace hv

// hv.ini load: the sections in a fixed order (warnings appear in this order),
// the upgrades of files from older versions, then the limits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

#include "app/core/log.h"
#include "app/settings/limits.h"
#include "app/settings/settings.h"

namespace hv {
namespace {

// hv.ini is a few kilobytes; anything far larger is not a settings file.
constexpr std::uint64_t kMaxSettingsFileBytes = 64ull << 20;

// Reads keys of a current section that can be switched, so one object serves the whole load. The
// section stays in force until the next Section call; a forgotten switch makes the following keys
// look in the wrong section.
class SectionReads {
 public:
  SectionReads(const IniValues& values, std::string_view section) : values_(values) { Section(section); }
  void Section(std::string_view section) {
    prefix_.assign(section);
    prefix_.push_back('.');
  }
  bool Has(std::string_view key) { return values_.find(Full(key)) != values_.end(); }
  void Int(std::string_view key, std::int32_t& dest) { ReadInt(values_, Full(key), dest); }
  void Float(std::string_view key, float& dest) { ReadFloat(values_, Full(key), dest); }
  void Bool(std::string_view key, bool& dest) { ReadBool(values_, Full(key), dest); }
  void String(std::string_view key, std::string& dest) { ReadString(values_, Full(key), dest); }
  // The result points into a shared buffer that the next read or Full call overwrites; copy it to
  // keep it longer.
  const std::string& Full(std::string_view key) {
    full_.assign(prefix_).append(key);
    return full_;
  }

 private:
  const IniValues& values_;
  std::string prefix_;
  std::string full_;
};

// Reads the whole regular file at `path`. False when it cannot be opened, is
// not a regular file, is implausibly large or cannot be read.
bool ReadSettingsFile(const std::filesystem::path& path, std::string& text) {
  // O_CLOEXEC keeps the descriptor from leaking into a program started while the file is open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The check goes through the open descriptor and not the path, so it describes the same file
  // that is read below, even if the path is replaced meanwhile.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && static_cast<std::uint64_t>(st.st_size) > kMaxSettingsFileBytes) {
    LogWarn("settings: {} is {} bytes, too large for a settings file; not read", path,
            static_cast<std::uint64_t>(st.st_size));
    ok = false;
  }
  if (ok) {
    // The reported size is just the first guess for the buffer; `done` counts the bytes that
    // really arrived.
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // The file may grow or shrink while it is read; read until the end either way.
    for (;;) {
      // A full buffer needs room before the next read, because a read of zero bytes returns 0 and
      // would look like the end of the file. A file of 5000 bytes fills the buffer, which grows to
      // 9096; the next read returns 0 and the text is cut back to 5000. An empty file takes the
      // same path from size 0.
      if (done == text.size()) {
        // Bounds the memory used for a file that keeps growing during the read.
        if (text.size() >= kMaxSettingsFileBytes) break;
        text.resize(text.size() + 4096);
      }
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        // A signal interrupted the call before any byte was read, so it is repeated at the same
        // position.
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Drops the zero bytes that resize put behind the last byte read; without this they would
    // reach the ini parser as text.
    text.resize(done);
  }
  ::close(fd);
  return ok;
}

// Collects the keys of the form gyro_bias.<name>, whose names are not known in advance. The map is
// sorted, so they lie next to each other: lower_bound finds the first and the loop ends at the
// first key without the prefix. A bad entry is logged and skipped, and the others still load.
void ReadGyroBias(const IniValues& values, Settings::Accessibility& a) {
  constexpr std::string_view prefix = "gyro_bias.";
  for (auto it = values.lower_bound(prefix); it != values.end() && it->first.starts_with(prefix); ++it) {
    std::istringstream in(it->second);
    // The classic locale fixes the decimal point as ".", whatever locale the process has set.
    in.imbue(std::locale::classic());
    Settings::GyroOffset o;
    in >> o.x >> o.y >> o.z;
    // Each axis must be finite and below 0.35 in size. "0.01 -0.02 0.003" is taken, "0.4 0 0" is
    // refused as a whole.
    const auto fits = [](float v) { return std::isfinite(v) && std::fabs(v) < 0.35f; };
    // Tests fail() and not good(), since reading the last number up to the end of the text sets
    // the end flag without being an error. With fewer than three numbers the extraction fails.
    if (!in.fail() && fits(o.x) && fits(o.y) && fits(o.z)) {
      a.gyro_bias.insert_or_assign(it->first.substr(prefix.size()), o);
    } else {
      LogWarn("settings: {} = '{}' is not a gyro offset", it->first, it->second);
    }
  }
}

// Walks the two sections with free key names in the same way as the gyro offsets. Entries are
// added or replaced; those already in the settings without a key in the file stay.
void ReadModsAndKeys(const IniValues& values, Settings& s) {
  constexpr std::string_view mods = "mods.";
  for (auto it = values.lower_bound(mods); it != values.end() && it->first.starts_with(mods); ++it) {
    s.mods.insert_or_assign(it->first.substr(mods.size()), ParseIniBool(it->second));
  }
  constexpr std::string_view keys = "keys.";
  for (auto it = values.lower_bound(keys); it != values.end() && it->first.starts_with(keys); ++it) {
    // An empty value is skipped, so it does not overwrite a binding that the settings already
    // hold.
    if (!it->second.empty()) s.keys.insert_or_assign(it->first.substr(keys.size()), it->second);
  }
}

// Leaves the reader on "display", so the caller has to choose its next section. Width, height,
// rates and several HDR values are still unchecked on return; ApplyRemainingLimits handles them.
void ReadDisplay(SectionReads& r, Settings::Display& d) {
  r.Section("display");
  r.Int("width", d.width);
  r.Int("height", d.height);
  r.Int("fullscreen", d.fullscreen);
  r.Float("refresh_rate", d.refresh_rate);
  r.Bool("vsync", d.vsync);
  r.Int("fps_limit", d.fps_limit);
  r.Bool("hdr", d.hdr);
  r.String("rendering_pipeline", d.rendering_pipeline);
  r.Bool("hdr_menu_preview", d.hdr_menu_preview);
  r.Int("hdr_ui_brightness", d.hdr_ui_brightness);
  r.Int("hdr_sdr_eotf", d.hdr_sdr_eotf);
  r.Int("hdr_paper_white", d.hdr_paper_white);
  r.Int("hdr_peak", d.hdr_peak);

  r.Section("hdr_color");
  Settings::HdrColor& c = d.hdr_color;
  r.Float("exposure", c.exposure);
  r.Float("contrast", c.contrast);
  r.Float("highlights", c.highlights);
  r.Float("shadows", c.shadows);
  r.Float("saturation", c.saturation);
  r.Float("highlight_saturation", c.highlight_saturation);
  r.Bool("wide_gamut", c.wide_gamut);
  r.Float("blowout", c.blowout);
  ClampHdrColor(c);
  limit::Range(d.hdr_ui_brightness, 80, 500);
  limit::Range(d.hdr_sdr_eotf, 0, 2);

  // Back to "display" after the colour block; without this the next key would be looked up as
  // "hdr_color.hdr_ui_white".
  r.Section("display");
  r.Int("hdr_ui_white", d.hdr_ui_white);
  r.Int("hdr_reach", d.hdr_reach);
  r.Int("hdr_gamma", d.hdr_gamma);
  r.Bool("hdr_keep_hue", d.hdr_keep_hue);
  r.Int("hdr_colour_range", d.hdr_colour_range);
  r.Int("hdr_exposure", d.hdr_exposure);
  r.Int("hdr_contrast", d.hdr_contrast);
  r.Int("hdr_highlights", d.hdr_highlights);
  r.Int("hdr_shadows", d.hdr_shadows);
  r.Int("hdr_saturation", d.hdr_saturation);
  r.Int("hdr_highlight_saturation", d.hdr_highlight_saturation);
  r.Int("hdr_blowout", d.hdr_blowout);
  r.Bool("hdr_see_through", d.hdr_see_through);
  r.Bool("hdr_windows_switch", d.hdr_windows_switch);
  r.Bool("hdr_windows_held", d.hdr_windows_held);
  r.Int("letterbox", d.letterbox);
  r.Float("subtitle_scale", d.subtitle_scale);
  r.String("rendering_api", d.rendering_api);
  r.Bool("rendering_api_asked", d.rendering_api_asked);
  r.Int("d3d12_crashed", d.d3d12_crashed);
  r.Int("d3d12_interrupted", d.d3d12_interrupted);
  r.Bool("d3d12_auto_fallback", d.d3d12_auto_fallback);
  r.Int("vulkan_implicit_layers", d.vulkan_implicit_layers);
  r.Float("render_scale", d.render_scale);
}

// Takes the map as well as the reader because the model upgrade has to know whether a key is
// present, which the string read into the field cannot tell.
void ReadUpscaling(SectionReads& r, const IniValues& values, Settings::Upscaling& u) {
  r.Section("upscaling");
  r.String("upscaler", u.upscaler);
  r.String("quality", u.quality);
  r.Float("scale", u.scale);
  r.Float("sharpness", u.sharpness);
  r.String("dlss_model", u.dlss_model);
  r.String("frame_generation", u.frame_generation);
  r.Int("dlssg_multiplier", u.dlssg_multiplier);
  r.Int("dlssg_interrupted", u.dlssg_interrupted);
  limit::Range(u.dlssg_multiplier, 2, 4);
  r.Bool("ray_reconstruction", u.ray_reconstruction);
  r.String("neural_rendering", u.neural_rendering);
  r.String("neural_style", u.neural_style);
  r.String("neural_quality", u.neural_quality);
  r.String("neural_model", u.neural_model);
  // "balanced" quality of older versions meant the large network.
  if (u.neural_quality == "balanced" && values.find(std::string_view("upscaling.neural_model")) == values.end()) {
    u.neural_model = "large";
  }
  // Unknown names fall back instead of failing: the model to "small", the quality on the next line
  // to "quality".
  if (u.neural_model != "small" && u.neural_model != "large") u.neural_model = "small";
  if (u.neural_quality != "ultra" && u.neural_quality != "performance") u.neural_quality = "quality";
  r.Float("neural_intensity", u.neural_intensity);
  r.String("neural_runtime", u.neural_runtime);
}

// Upgrades of [graphics] sections written before lens_ghosts, deband and the
// flare strengths existed: their values are recognised by the presets.
void UpgradeOldGraphics(const IniValues& values, Settings& s, const GraphicsPresets& presets) {
  const auto has = [&](std::string_view key) { return values.find(key) != values.end(); };
  if (!has("graphics.lens_ghosts")) {
    // The match works on whole settings, so the assumed value is tried in a copy and `s` changes
    // only with the final answer.
    Settings copy = s;
    copy.graphics.lens_ghosts = true;
    const int p0 = Settings::MatchGraphicsPreset(copy, false, presets);
    const int p1 = Settings::MatchGraphicsPreset(copy, true, presets);
    // With ghost_strength in the file, a match with any preset, with or without ray tracing, turns
    // the ghosts on; 4 means no match. Without that key, just preset 1 does. Custom values that
    // match nothing leave them off in both cases.
    if (has("graphics.ghost_strength")) {
      s.graphics.lens_ghosts = p0 != 4 || p1 != 4;
    } else {
      s.graphics.lens_ghosts = p0 == 1 || p1 == 1;
    }
  }
  if (!has("graphics.deband")) {
    // Tries the options with the dither off: if they then equal preset 1, deband stays off to keep
    // that preset intact, otherwise it is turned on.
    Settings copy = s;
    copy.graphics.deband = false;
    const bool original = Settings::MatchGraphicsPreset(copy, false, presets) == 1 ||
                          Settings::MatchGraphicsPreset(copy, true, presets) == 1;
    s.graphics.deband = !original;
  }
  if (!has("graphics.flare_strength")) Settings::UpgradeOldPresetValues(s, presets);
}

// The limits that the section reads have not applied yet.
void ApplyRemainingLimits(Settings& s) {
  Settings::Display& d = s.display;
  limit::Range(d.width, 320, 16384);
  limit::Range(d.height, 240, 16384);
  limit::Range(d.fullscreen, 0, 2);
  // Zero lies outside the allowed range and is kept as a value of its own, so it has to be split
  // off before the clamp, which would lift it to 20. A rate of -5 or NaN gives 0, 15 gives 20.
  if (!std::isfinite(d.refresh_rate) || d.refresh_rate <= 0.0f) {
    d.refresh_rate = 0.0f;
  } else {
    d.refresh_rate = std::clamp(d.refresh_rate, 20.0f, 1000.0f);
  }
  // Same pattern as the refresh rate: zero and below become 0, 10 becomes 20, 5000 becomes 1000.
  if (d.fps_limit <= 0) {
    d.fps_limit = 0;
  } else {
    limit::Range(d.fps_limit, 20, 1000);
  }
  limit::Range(d.hdr_colour_range, 0, 2);
  limit::Range(d.hdr_exposure, -30, 30);
  limit::Range(d.hdr_contrast, 0, 200);
  limit::Range(d.hdr_highlights, 0, 200);
  limit::Range(d.hdr_shadows, 0, 200);
  limit::Range(d.hdr_saturation, 0, 200);
  limit::Range(d.hdr_highlight_saturation, 0, 200);
  limit::Range(d.hdr_blowout, 0, 100);
  limit::Range(d.letterbox, 0, 2);
  limit::Finite(d.subtitle_scale, 1.0f, 2.0f, 1.0f);
  // NaN needs the explicit test, since both comparisons are false for it and it would pass
  // through. 1.5 gives 1, 0.1 gives 0.25, and a value that is not finite gives 1.
  d.render_scale = (!std::isfinite(d.render_scale) || d.render_scale > 1.0f) ? 1.0f
                   : d.render_scale < 0.25f                                  ? 0.25f
                                                                             : d.render_scale;

  // A NaN read from the file (the text "nan") would pass the comparisons of
  // these limits and reach the input and mixing code; such a value takes the
  // key's default instead.
  Settings::Input& in = s.input;
  limit::Finite(in.mouse_sensitivity, 0.05f, 20.0f, 1.0f);
  limit::Finite(in.gamepad_sensitivity, 0.25f, 4.0f, 1.0f);
  // The fallback is about 0.102, well inside the range.
  limit::Finite(in.gamepad_dead_zone, 0.0f, 0.9f, 26.0f / 255.0f);
  limit::OneWhenPositive(in.rumble_profile);
  limit::Range(in.prompt_style, 0, 4);
  limit::Finite(s.camera.roll, 0.0f, 1.0f, 1.0f);
  limit::Finite(s.audio.volume, 0.0f, 2.0f, 1.0f);
  limit::Finite(s.audio.controller_speaker_volume, 0.0f, 1.0f, 0.5f);
  limit::Finite(s.upscaling.scale, 0.25f, 1.0f, 0.667f);
  limit::Finite(s.upscaling.sharpness, 0.0f, 1.0f, 0.0f);
  limit::Finite(s.upscaling.neural_intensity, 0.25f, 3.0f, 1.0f);
  limit::Range(s.raytracing.shadows, 0, 2);

  Settings::Vr& vr = s.vr;
  limit::OneWhenPositive(vr.flashlight);
  limit::OneWhenPositive(vr.flashlight_hand);
  limit::OneWhenPositive(vr.turn);
  limit::Finite(vr.snap_degrees, 10.0f, 90.0f, 30.0f);
  limit::Finite(vr.smooth_speed, 20.0f, 360.0f, 90.0f);
  limit::Finite(vr.resolution_scale, 0.5f, 2.0f, 1.0f);
  limit::Finite(vr.height_offset, -0.5f, 0.5f, 0.0f);
  limit::Finite(vr.world_size, 0.5f, 2.0f, 1.0f);
}

}  // namespace

// Both option groups share one struct type, so a default meant for the enhanced group alone is set
// here and not in the struct.
Settings::Settings() { enhancedGraphics.film_grain_type = 1; }

// Also called by ReadDisplay right after the colour keys are read. A value that is not finite
// becomes 0 for exposure and blowout and 1 for the others.
void ClampHdrColor(Settings::HdrColor& c) {
  limit::Finite(c.exposure, -4.0f, 4.0f, 0.0f);
  limit::Finite(c.contrast, 0.0f, 2.0f, 1.0f);
  limit::Finite(c.highlights, 0.0f, 2.0f, 1.0f);
  limit::Finite(c.shadows, 0.0f, 2.0f, 1.0f);
  limit::Finite(c.saturation, 0.0f, 2.0f, 1.0f);
  limit::Finite(c.highlight_saturation, 0.0f, 2.0f, 1.0f);
  limit::Finite(c.blowout, 0.0f, 1.0f, 0.0f);
}

// Fills the settings from parsed values, section by section through one reader. Some limits follow
// their section directly, the rest come at the end. With null presets the upgrade of old graphics
// sections is skipped and the other reads go on as usual.
void ApplyIniValues(const IniValues& values, Settings& s, const GraphicsPresets* presets) {
  SectionReads r(values, "display");
  ReadDisplay(r, s.display);

  r.Section("input");
  r.Float("mouse_sensitivity", s.input.mouse_sensitivity);
  r.Float("gamepad_sensitivity", s.input.gamepad_sensitivity);
  r.Float("gamepad_dead_zone", s.input.gamepad_dead_zone);
  r.Bool("rumble", s.input.rumble);
  r.Int("rumble_profile", s.input.rumble_profile);
  r.Int("prompt_style", s.input.prompt_style);

  r.Section("network");
  r.Bool("check_updates", s.network.check_updates);
  r.Bool("discord_presence", s.network.discord_presence);

  r.Section("camera");
  r.Float("roll", s.camera.roll);
  r.Bool("third_person", s.camera.third_person);

  r.Section("game");
  r.Bool("game_plus", s.game.game_plus);
  r.Int("survival_best_wave", s.game.survival_best_wave);
  r.Int("survival_difficulty", s.game.survival_difficulty);
  limit::Range(s.game.survival_difficulty, 0, 4);
  r.String("survival_profile", s.game.survival_profile);

  r.Section("crosshair");
  Settings::Crosshair& x = s.crosshair;
  r.Int("shape", x.shape);
  r.Int("color", x.color);
  r.Int("length", x.length);
  r.Int("thickness", x.thickness);
  r.Int("gap", x.gap);
  r.Bool("dynamic", x.dynamic);
  r.Bool("dot", x.dot);
  r.Bool("outline", x.outline);
  r.Int("opacity", x.opacity);
  r.Bool("hit_marker", x.hit_marker);
  r.Bool("behind_sights", x.behind_sights);
  limit::Range(x.shape, 0, 6);
  limit::Range(x.color, 0, 6);
  limit::Range(x.length, 1, 20);
  limit::Range(x.thickness, 1, 10);
  limit::Range(x.gap, 0, 20);
  limit::Range(x.opacity, 1, 10);

  r.Section("audio");
  r.Float("volume", s.audio.volume);
  r.Bool("surround", s.audio.surround);
  r.Bool("spatial", s.audio.spatial);
  r.Bool("controller_speaker", s.audio.controller_speaker);
  r.Float("controller_speaker_volume", s.audio.controller_speaker_volume);
  r.String("output_device", s.audio.output_device);

  r.Section("voice");
  r.Bool("microphone_enabled", s.voice.microphone_enabled);
  r.String("device", s.voice.device);
  r.String("key", s.voice.key);

  ReadUpscaling(r, values, s.upscaling);

  r.Section("raytracing");
  Settings::RayTracing& rt = s.raytracing;
  r.Int("shadows", rt.shadows);
  r.Bool("ambient_occlusion", rt.ambient_occlusion);
  r.Bool("contact_shadows", rt.contact_shadows);
  r.Bool("reflections", rt.reflections);
  r.Bool("full_shadows", rt.full_shadows);
  r.Bool("bounce_light", rt.bounce_light);
  r.Bool("glossy_reflections", rt.glossy_reflections);

  ReadGraphics(values, s.graphics);
  // Must stay between the [graphics] read and LimitGraphics, and before the copy into
  // originalGraphics, so that upgraded values are limited and copied too.
  if (presets != nullptr) UpgradeOldGraphics(values, s, *presets);

  r.Section("vr");
  Settings::Vr& vr = s.vr;
  r.Bool("enabled", vr.enabled);
  r.Int("flashlight", vr.flashlight);
  r.Int("flashlight_hand", vr.flashlight_hand);
  r.Int("turn", vr.turn);
  r.Float("snap_degrees", vr.snap_degrees);
  r.Float("smooth_speed", vr.smooth_speed);
  r.Float("resolution_scale", vr.resolution_scale);
  r.Float("height_offset", vr.height_offset);
  r.Float("world_size", vr.world_size);
  const auto worldScale = values.find(std::string_view("vr.world_scale"));
  // The old key has no effect beyond this message, which is left out once the file has the new key
  // as well.
  if (worldScale != values.end() && values.find(std::string_view("vr.world_size")) == values.end()) {
    LogInfo(
        "settings: vr.world_scale = {} from an older version is not used; the VR world takes its size from the "
        "headset (vr.world_size = 1)",
        worldScale->second);
  }

  r.Section("progress");
  // Read as text first because the number is hexadecimal. If it is empty or does not parse, the
  // loops already in the settings stay.
  std::string loops;
  r.String("loops_reached", loops);
  if (!loops.empty()) {
    if (const auto v = ParseHex32(loops)) {
      s.progress.loops_reached = *v;
    } else {
      LogWarn("settings: progress.loops_reached = '{}' is not a hex number", loops);
    }
  }
  r.Bool("game_finished", s.progress.game_finished);
  r.Bool("night_unlocked", s.progress.night_unlocked);
  r.Bool("survival_announced", s.progress.survival_announced);
  r.String("archive", s.progress.archive);
  r.Int("archive_backfill", s.progress.archive_backfill);

  r.Section("extras");
  r.Bool("fast_walk", s.extras.fast_walk);

  r.Section("accessibility");
  Settings::Accessibility& a = s.accessibility;
  r.Bool("sound_captions", a.sound_captions);
  r.Int("gyro", a.gyro);
  r.Float("gyro_sensitivity", a.gyro_sensitivity);
  r.Float("gyro_tightening", a.gyro_tightening);
  r.Bool("fps_counter", a.fps_counter);
  r.Int("subtitle_size", a.subtitle_size);
  r.Int("subtitle_bg", a.subtitle_bg);
  r.Bool("reduced_flashing", a.reduced_flashing);
  r.Bool("house_sprint", a.house_sprint);
  r.Bool("sprint_toggle", a.sprint_toggle);
  r.Bool("zoom_toggle", a.zoom_toggle);
  r.Int("field_of_view", a.field_of_view);
  limit::Range(a.subtitle_size, 0, 2);
  limit::Range(a.subtitle_bg, 0, 2);
  limit::Finite(a.gyro_tightening, 0.0f, 10.0f, 4.0f);
  ReadGyroBias(values, a);
  limit::Range(a.field_of_view, -20, 40);
  limit::Range(a.gyro, 0, 2);
  limit::Finite(a.gyro_sensitivity, 0.25f, 4.0f, 1.0f);

  r.Section("ui");
  r.Bool("support_prompts", s.ui.support_prompts);
  r.String("last_version", s.ui.last_version);

  // A second visit to "extras"; fast_walk was read further up. Merging the two would change the
  // order in which warnings appear.
  r.Section("extras");
  Settings::Extras& e = s.extras;
  r.Int("speedrun", e.speedrun);
  r.Bool("livesplit", e.livesplit);
  r.String("livesplit_host", e.livesplit_host);
  r.Int("livesplit_zeda", e.livesplit_zeda);
  limit::Range(e.speedrun, 0, 2);
  // A number out of range is replaced, not clamped: 0 and 70000 both give 16834.
  if (e.livesplit_zeda < 1 || e.livesplit_zeda > 65535) e.livesplit_zeda = 16834;

  ReadModsAndKeys(values, s);

  ApplyRemainingLimits(s);
  // Comes before the copy below, so graphics and originalGraphics start out equal and in range.
  LimitGraphics(s.graphics);
  s.originalGraphics = s.graphics;
  ReadEnhancedGraphics(values, s.enhancedGraphics);
  s.pipelineMode = 0;
  // Any text other than exactly "enhanced" selects the original pipeline, including an empty or
  // misspelled one.
  if (s.display.rendering_pipeline != "enhanced") s.display.rendering_pipeline = "original";
}

// If the file cannot be read, returns false before `settings` is touched. True means that the file
// was read, not that each value in it was accepted: bad ones are replaced or logged on the way.
bool LoadSettings(const std::filesystem::path& path, Settings& settings, const GraphicsPresets* presets) {
  std::string text;
  if (!ReadSettingsFile(path, text)) return false;
  IniValues values;
  ReadIniText(values, text);
  ApplyIniValues(values, settings, presets);
  return true;
}

// Returns the first preset from 0 to 3 whose graphics and ray tracing options both equal the given
// ones, or 4 when none does. One differing field is enough to miss, so a field added to either
// group takes part in the match as soon as its == covers it.
int Settings::MatchGraphicsPreset(const Settings& settings, bool rayTracing, const GraphicsPresets& presets) {
  for (int preset = 0; preset < 4; ++preset) {
    // Starts from fresh defaults in each round, so nothing that one preset set can carry over into
    // the next comparison.
    Settings candidate;
    candidate.pipelineMode = settings.pipelineMode;
    presets.Apply(candidate, preset, rayTracing);
    if (candidate.graphics == settings.graphics && candidate.raytracing == settings.raytracing) return preset;
  }
  return 4;
}

// Recognises graphics options that still hold the older values of preset 2 or 3 and replaces them
// with the current ones. Options the user has changed equal no older preset and stay as they are.
void Settings::UpgradeOldPresetValues(Settings& settings, const GraphicsPresets& presets) {
  for (const bool rayTracing : {false, true}) {
    for (const int preset : {2, 3}) {
      Settings current;
      presets.Apply(current, preset, rayTracing);
      // Builds the older form on top of the current preset, so ApplyOlder needs to set just what
      // differs. When it returns false for a preset, that one is skipped.
      Settings older = current;
      if (!presets.ApplyOlder(older, preset)) continue;
      if (older.graphics == settings.graphics && older.raytracing == settings.raytracing) {
        settings.graphics = current.graphics;
        // Stops at the first match; going on would compare the freshly replaced values with
        // further older presets.
        return;
      }
    }
  }
}

}  // namespace hv

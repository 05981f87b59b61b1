// hv.ini save: the whole file is composed from a fixed, commented template and
// replaces the old file through a flushed temporary file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/core/log.h"
#include "app/settings/ini_writer.h"
#include "app/settings/settings.h"

namespace hv {
namespace {

// Turns a Settings value into the text of hv.ini and puts that text on disk. One string is passed
// by reference through a run of composing functions, each appending its sections in file order, so
// the order of calls is the layout of the file and an entry belongs to whichever section was
// opened last. Values that come from outside are checked for line breaks before they are appended,
// and names from outside are also checked as keys. Saving composes the whole text first, then
// resolves links, writes and flushes a neighbouring temporary file, and renames it over the
// target. Only a failed rename leads to writing the target directly.
bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A name that reads back as the same key of its section: not empty, no "=" or
// line break, no blank at either end (the reader trims them), and not starting
// like a comment or a section header.
bool IsWritableKeyName(std::string_view name) {
  // The empty test has to come first, because front() below is undefined on an empty view. An "="
  // inside the name would move the split between key and value: a folder called "a=b" would read
  // back as key "a" with a value starting at "b".
  if (name.empty() || HasLineBreak(name) || name.find('=') != std::string_view::npos) return false;
  const char first = name.front();
  if (first == '#' || first == ';' || first == '[') return false;
  // Comparing lengths is enough, since trimming can only remove characters at the ends. " pad" has
  // 4 characters and trims to 3, so it is refused, while "my mod" keeps its inner blank and passes
  // with 6 against 6.
  return TrimSpaceView(name).size() == name.size();
}

// Appends hv.ini lines to a string owned by the caller. It keeps no text of its own, only a
// reference to that string and the name of the section opened last, so the string must outlive it
// and other code may append to the same string between its calls.
class Composer {
 public:
  explicit Composer(std::string& out) : out_(out) {}

  // Opens a section without a blank line before it; the composing functions place those with
  // Blank(). The name is kept as a view and not copied, so it must stay valid until the next
  // Section() call, which the string literals passed here do.
  void Section(std::string_view name) {
    section_ = name;
    out_.push_back('[');
    out_.append(name);
    out_.append("]\n");
  }
  // The text goes out as it is given, so it has to bring its own leading ";". A long explanation
  // is split over several calls, and each of them needs the ";" again because each call makes a
  // separate line of the file.
  void Comment(std::string_view text) { ini::AppendLine(out_, text); }
  void Blank() { out_.push_back('\n'); }
  void Int(std::string_view key, std::int64_t v) { ini::AppendInt(out_, key, v); }
  void Bool(std::string_view key, bool v) { ini::AppendBool(out_, key, v); }
  void Float(std::string_view key, float v) { ini::AppendFloat(out_, key, v); }

  // Outside text with a line break would start a line of its own when read
  // back (a forged key or section), so such a value is saved empty.
  void Text(std::string_view key, std::string_view value, bool quoted = false) {
    // The key is still written when its value is refused, unlike the entries of open sections,
    // which are left out entirely. The whole value is dropped and not just cut at the break, and
    // the warning names the section and key without showing the value.
    if (HasLineBreak(value)) {
      LogWarn("settings: {}.{} is not saved: its value holds a line break", section_, key);
      value = {};
    }
    ini::AppendKeyPrefix(out_, key);
    // Quotation marks are put around the value after the line break check, so a quoted value that
    // was cleared still leaves an empty pair of them behind the key.
    if (quoted) out_.push_back('"');
    out_.append(value);
    if (quoted) out_.push_back('"');
    out_.push_back('\n');
  }

  // An entry of an open section whose name comes from outside (a controller
  // GUID, a mod folder, an action). False, with a warning, when the name or
  // value cannot be written without changing the file's structure.
  bool CheckEntry(std::string_view name, std::string_view value) {
    // Nothing is written here: the caller appends the entry itself after a true result and skips
    // just that entry after a false one, so one bad name does not cost the others. Fixed keys from
    // the template do not pass through this check.
    if (!IsWritableKeyName(name)) {
      LogWarn("settings: {}.{} is not saved: the name cannot be an hv.ini key", section_, name);
      return false;
    }
    if (HasLineBreak(value)) {
      LogWarn("settings: {}.{} is not saved: its value holds a line break", section_, name);
      return false;
    }
    return true;
  }

  // Gives direct access for values the methods above have no form for, such as hex numbers or
  // three floats on a line. Text added this way skips the line break check and lands in the
  // section opened last.
  std::string& out() { return out_; }

 private:
  std::string& out_;
  // Used only to name the place in warnings. Code that appends a section header straight to the
  // string does not update it, so Section() has to be called again before the next checked value.
  std::string_view section_;
};

// Writes the values as they are held in memory. The ranges named in the comment lines inform
// whoever edits the file and are not enforced here. The section closes with a blank line, so the
// next one can start with its header directly.
void ComposeDisplay(Composer& c, const Settings::Display& d) {
  c.Section("display");
  c.Int("width", d.width);
  c.Int("height", d.height);
  c.Comment("; 0 window, 1 borderless fullscreen, 2 exclusive fullscreen at a mode of the display (Alt+Enter toggles)");
  c.Int("fullscreen", d.fullscreen);
  c.Comment(
      "; the exclusive fullscreen mode's refresh rate in Hz, 0 for the highest the resolution offers (window and "
      "borderless");
  c.Comment("; follow the desktop's)");
  // A float, so that a display rate such as 59.94 Hz can be stored and not only whole numbers.
  c.Float("refresh_rate", d.refresh_rate);
  c.Bool("vsync", d.vsync);
  c.Comment("; frames per second at most, 0 for no limit (menus and the paused game stay at 60 or less either way)");
  c.Int("fps_limit", d.fps_limit);
  c.Bool("hdr", d.hdr);
  c.Comment("; rendering pipeline for the next start: original or enhanced (desktop Mac)");
  // This names the pipeline of the next start. Which set of graphics values goes to which section
  // is decided by pipelineMode in ComposeSettingsText, not by this text.
  c.Text("rendering_pipeline", d.rendering_pipeline);
  c.Int("hdr_ui_brightness", d.hdr_ui_brightness);
  c.Int("hdr_sdr_eotf", d.hdr_sdr_eotf);
  c.Bool("hdr_menu_preview", d.hdr_menu_preview);
  c.Comment(
      "; HDR output levels in nits: paper white (80 to 500) is the picture's white and the menus, the peak (400 to "
      "4000) is how bright");
  c.Comment(
      "; the lamps, the flashlight and the glow around them go; a peak of 0 takes the display's own, 1000 where "
      "Windows does not tell it");
  c.Int("hdr_paper_white", d.hdr_paper_white);
  c.Int("hdr_peak", d.hdr_peak);
  c.Comment("; the menus, subtitles and notices on an HDR output, in nits (80 to 500); 0 takes paper white");
  // A 0 is stored as 0 and not replaced by the level it stands for. With paper white at 200 the
  // file still says 0 here, so the menus keep following paper white when that is changed later.
  c.Int("hdr_ui_white", d.hdr_ui_white);
  c.Comment(
      "; how far the highlights reach on an HDR output, in percent: 100 Natural (the game's own curve), 150 Bright, "
      "200 Intense");
  c.Int("hdr_reach", d.hdr_reach);
  c.Comment(
      "; the HDR picture: the gamma below paper white (0 2.2, 1 sRGB, 2 2.4), the highlights' colour kept by the "
      "curve (0 or 1)");
  c.Comment(
      "; and the colour range (0 the game's, 2 wide: colours may leave it, held inside Display P3, 1 extended toward "
      "Display P3)");
  c.Int("hdr_gamma", d.hdr_gamma);
  c.Bool("hdr_keep_hue", d.hdr_keep_hue);
  c.Int("hdr_colour_range", d.hdr_colour_range);
  c.Comment(
      "; the HDR colour grading: exposure in tenths of a stop (-30 to 30), the rest in percent (0 to 200, 100 "
      "neutral), blowout 0 to 100");
  // Whole numbers in the units the comment above gives: -15 is one and a half stops down, and a
  // contrast of 100 leaves the picture as it is. The [hdr_color] section holds a separate set of
  // floats with similar names.
  c.Int("hdr_exposure", d.hdr_exposure);
  c.Int("hdr_contrast", d.hdr_contrast);
  c.Int("hdr_highlights", d.hdr_highlights);
  c.Int("hdr_shadows", d.hdr_shadows);
  c.Int("hdr_saturation", d.hdr_saturation);
  c.Int("hdr_highlight_saturation", d.hdr_highlight_saturation);
  c.Int("hdr_blowout", d.hdr_blowout);
  c.Comment("; 1 the graphics and HDR pages show the game behind them on an HDR output");
  c.Bool("hdr_see_through", d.hdr_see_through);
  c.Comment(
      "; 1 the game turns Windows HDR on for its display while it runs with HDR on, and off again when it closes");
  c.Bool("hdr_windows_switch", d.hdr_windows_switch);
  c.Bool("hdr_windows_held", d.hdr_windows_held);
  c.Comment(
      "; black bars over and under the picture in play and in the cutscenes, not in the original: 0 off, 1 2.39:1, "
      "2 1.85:1");
  c.Int("letterbox", d.letterbox);
  c.Comment("; subtitle size relative to the original, 1 to 2");
  c.Float("subtitle_scale", d.subtitle_scale);
  c.Comment("; the graphics API the game draws with at the next start: vulkan, or d3d12 (DirectX 12, Windows)");
  c.Text("rendering_api", d.rendering_api);
  c.Bool("rendering_api_asked", d.rendering_api_asked);
  c.Comment(
      "; an earlier start died while DirectX 12 was starting (1 its check, 2 its device, 3 its first frames): "
      "DirectX 12 stays");
  c.Comment(
      "; off until the player chooses DirectX 12 in the settings or a start with --backend d3d12 draws its first "
      "frames; 0 never");
  c.Int("d3d12_crashed", d.d3d12_crashed);
  c.Comment(
      "; starts that ended while DirectX 12 started with no sign of a crash (closed or ended from outside): one is "
      "retried");
  c.Int("d3d12_interrupted", d.d3d12_interrupted);
  c.Comment(
      "; 1: the game moved rendering_api to vulkan after a DirectX 12 crash; it returns to d3d12 once DirectX 12 runs "
      "again");
  c.Bool("d3d12_auto_fallback", d.d3d12_auto_fallback);
  c.Comment(
      "; 0 keeps the implicit Vulkan layers of other programs (overlays, recorders) out of the game; the game sets 0 "
      "when a start");
  c.Comment("; died inside the Vulkan loader and the next one worked without them; 1 loads them");
  c.Int("vulkan_implicit_layers", d.vulkan_implicit_layers);
  c.Blank();
  c.Comment("; the 3D view's size against the screen's pixels, 0.25 to 1 (below 1 for phones and slower GPUs)");
  c.Float("render_scale", d.render_scale);
  c.Blank();
}

// Three short sections from three different groups of the settings, each ended by its own blank
// line.
void ComposeInputCameraGame(Composer& c, const Settings& s) {
  const Settings::Input& in = s.input;
  c.Section("input");
  c.Float("mouse_sensitivity", in.mouse_sensitivity);
  c.Comment("; gamepad turn speed after the original stick response, 1 keeps the original");
  c.Float("gamepad_sensitivity", in.gamepad_sensitivity);
  c.Comment("; per stick axis, as the original reads its pads (0.102 is the DualShock 4 dead zone)");
  c.Float("gamepad_dead_zone", in.gamepad_dead_zone);
  c.Comment("; pad vibration from the game's motion sounds, 0 turns it off");
  c.Bool("rumble", in.rumble);
  c.Comment("; 0 original motor rumble only, 1 also enables supported trigger rumble and DualSense USB cry haptics");
  c.Int("rumble_profile", in.rumble_profile);
  c.Comment("; controller button prompts: 0 follow the pad in use, 1 PlayStation, 2 Xbox, 3 Nintendo, 4 Steam");
  c.Int("prompt_style", in.prompt_style);
  c.Blank();

  c.Section("camera");
  c.Comment(
      "; share of the head's roll the camera takes: 1 as the original (it leans with the walk, most when strafing "
      "right), 0 keeps it level");
  c.Float("roll", s.camera.roll);
  c.Comment(
      "; experimental third person view (Extras), not in the original: the camera behind the shoulder in free play, "
      "first");
  c.Comment("; person for the zoom and the cutscenes; 0 keeps the original's first person view");
  c.Bool("third_person", s.camera.third_person);
  c.Blank();

  c.Section("game");
  c.Comment(
      "; Game+, shown in the options after the first finished game: 1 plays the content the finishes unlocked, 0 "
      "plays the original");
  c.Comment("; game (the finishes and the tier stay saved); a change applies from the next loop");
  c.Bool("game_plus", s.game.game_plus);
  c.Comment("; the vudodede devev's furthest wave (Game+ tier 4)");
  c.Int("survival_best_wave", s.game.survival_best_wave);
  c.Comment(
      "; its difficulty: 0 easy (weaker, fewer enemies, more drops), 1 normal, 2 hard (stronger, more of them, fewer "
      "drops)");
  c.Int("survival_difficulty", s.game.survival_difficulty);
  c.Comment(
      "; the night's own record: the checkpoints to take a night up again from (the loop browser's night page), the "
      "best scores,");
  c.Comment("; the day's night, what it has unlocked and the looks chosen from it");
  // A line break anywhere in this text would make Text() save it empty and lose the whole night
  // record, so whoever builds the profile has to keep it on a single line.
  c.Text("survival_profile", s.game.survival_profile, true);
  c.Blank();
}

// Each of these four sections ends with a blank line, as the ones before them do, so the upscaling
// section that follows needs none in front.
void ComposeCrosshairAudioNetworkVoice(Composer& c, const Settings& s) {
  const Settings::Crosshair& x = s.crosshair;
  c.Section("crosshair");
  c.Comment(
      "; the vudodede devev's crosshair: shape 0 ticks, 1 cross, 2 T, 3 circle, 4 circle and dot, 5 dot, 6 none; "
      "color 0 white,");
  c.Comment(
      "; 1 green, 2 yellow, 3 cyan, 4 magenta, 5 red, 6 orange; length 1 to 20 and gap 0 to 20 (pixels at 720 lines);");
  c.Comment(
      "; thickness 1 to 10 half pixels; dynamic: the gap opens with the shot's spread; opacity 1 to 10 tenths; "
      "behind_sights: shown");
  c.Comment("; while aiming down the first person sights too");
  c.Int("shape", x.shape);
  c.Int("color", x.color);
  c.Int("length", x.length);
  // By the units in the comment above, a thickness of 3 is one and a half pixels, and an opacity
  // of 7 is seven tenths. The steps are stored as whole numbers and not converted here.
  c.Int("thickness", x.thickness);
  c.Int("gap", x.gap);
  c.Bool("dynamic", x.dynamic);
  c.Bool("dot", x.dot);
  c.Bool("outline", x.outline);
  c.Int("opacity", x.opacity);
  c.Bool("hit_marker", x.hit_marker);
  c.Bool("behind_sights", x.behind_sights);
  c.Blank();

  const Settings::Audio& a = s.audio;
  c.Section("audio");
  c.Float("volume", a.volume);
  c.Bool("surround", a.surround);
  c.Comment(
      "; 1: the 7.1 mix through Windows spatial sound (Windows Sonic, Dolby Atmos, DTS:X) when Windows has one on for "
      "the device");
  c.Bool("spatial", a.spatial);
  c.Blank();
  c.Comment("; DualSense speaker toggle; DualShock 4 Bluetooth speaker starts automatically");
  c.Bool("controller_speaker", a.controller_speaker);
  c.Comment("; separate controller-speaker level, 0 to 1; does not change game volume or DualSense haptics");
  c.Float("controller_speaker_volume", a.controller_speaker_volume);
  c.Comment("; the playback device of the game's sound by its name as the game lists it, empty for the system default");
  // A device name is free text from outside this code, so it relies on the line break check in
  // Text(). An empty name is a valid value meaning the system default, which is also what a
  // refused name turns into.
  c.Text("output_device", a.output_device, true);
  c.Blank();

  c.Section("network");
  c.Comment(
      "; at start, ask the release page whether a newer version exists (a small note in the PC settings); 0 sends "
      "nothing");
  c.Bool("check_updates", s.network.check_updates);
  c.Comment(
      "; show the loop you are in on your Discord profile (Rich Presence, through the Discord app on this PC); 0 off");
  c.Bool("discord_presence", s.network.discord_presence);
  c.Blank();

  c.Section("voice");
  c.Comment("; the microphone listens only where the original game does (f160)");
  c.Comment("; 0 disables microphone input and its test; the optional key/controller trigger still works");
  c.Bool("microphone_enabled", s.voice.microphone_enabled);
  c.Comment("; part of the recording device name, empty for the system default");
  c.Text("device", s.voice.device, true);
  c.Comment("; optional key name (SDL scancode name, e.g. J) that stands in for saying the word, empty to disable");
  c.Text("key", s.voice.key, true);
  c.Blank();
}

// From here on the spacing changes sides: this function leaves no blank line after its last entry,
// and the composing functions called after it put one before each of their headers. Keep that in
// mind when moving sections, or two of them run together or gain a double gap.
void ComposeUpscalingRayTracing(Composer& c, const Settings& s) {
  const Settings::Upscaling& u = s.upscaling;
  c.Section("upscaling");
  c.Comment(
      "; off, fsr3 (AMD FSR 3; fsr reads as fsr3), fsr4 (AMD FSR 4, needs a FidelityFX Vulkan build with FSR 4), dlss "
      "(NVIDIA DLSS,");
  c.Comment(
      "; RTX GPUs), xess (Intel XeSS), metalfx (Apple MetalFX, macOS only); off renders at the display resolution like "
      "the");
  c.Comment("; original");
  c.Text("upscaler", u.upscaler);
  c.Comment(
      "; native (anti-aliasing only: FSR native AA, DLAA, XeSS AA), quality, balanced, performance, ultra_performance, "
      "custom");
  c.Text("quality", u.quality);
  c.Comment("; render scale per axis for quality = custom (0.25 to 1.0)");
  c.Float("scale", u.scale);
  c.Comment("; 0 to 1, FSR sharpening (RCAS) after the upscaler");
  c.Float("sharpness", u.sharpness);
  c.Comment(
      "; DLSS model: auto (NVIDIA's default for each quality), k, l or m (l and m cost about twice as much on RTX 20 "
      "and 30)");
  c.Text("dlss_model", u.dlss_model);
  c.Comment(
      "; frame generation, a generated frame between two rendered frames (needs an upscaler, any quality): off, fsr3 "
      "(AMD FSR 3),");
  c.Comment("; dlss (NVIDIA DLSS Frame Generation, experimental: RTX 40 or newer, starts with the next launch),");
  c.Comment("; metalfx (Apple MetalFX, macOS 26 or newer, always with v-sync); 1 reads as fsr3");
  c.Text("frame_generation", u.frame_generation);
  c.Comment("; DLSS frame multiplier: 2, 3 or 4; limited to the current runtime capability");
  // The multiplier is held to 2 to 4 on its way into the file: 0 is written as 2, 7 as 4, and 3
  // stays 3. Only the written number changes, the settings in memory keep theirs, so after such a
  // save the two can differ until the file is read again.
  c.Int("dlssg_multiplier", std::clamp(u.dlssg_multiplier, 2, 4));
  c.Comment("; starts that ended in DLSS Frame Generation's first frames with no sign of a crash: one is retried");
  c.Int("dlssg_interrupted", u.dlssg_interrupted);
  c.Comment(
      "; NVIDIA DLSS Ray Reconstruction with the Path traced ray quality and dlss (RTX GPUs): 1 it denoises and "
      "upscales the path");
  c.Comment("; traced light, 0 the port's denoiser and DLSS Super Resolution");
  c.Bool("ray_reconstruction", u.ray_reconstruction);
  c.Comment("; neural rendering: off, or dlss5 (NVIDIA DLSS 5 Neural Rendering, with dlss as the upscaler)");
  c.Comment(
      "; neural_style: default, natural or cinematic; neural_intensity: 0.25 to 3 (above 1 amplifies the neural "
      "change)");
  c.Text("neural_rendering", u.neural_rendering);
  c.Text("neural_style", u.neural_style);
  c.Float("neural_intensity", u.neural_intensity);
  c.Comment("; neural rendering quality: performance, quality or ultra; every rendered frame");
  c.Text("neural_quality", u.neural_quality);
  c.Comment("; independently chosen network: small or large; no automatic model downgrade");
  c.Text("neural_model", u.neural_model);
  c.Comment(
      "; a path to the player's nvngx_dlssnr.dll (a file or its folder) when it is not next to hv.exe; never shipped");
  // A path typed or chosen by the player. It is written without quotation marks and is checked
  // only for line breaks; whether the file exists plays no part in saving.
  c.Text("neural_runtime", u.neural_runtime);

  const Settings::RayTracing& rt = s.raytracing;
  c.Blank();
  c.Section("raytracing");
  c.Comment(
      "; ray traced shadows in place of the shadow maps, not in the original: 0 off, 1 sharp (as the shadow maps), 2 "
      "soft");
  c.Comment("; (penumbrae from each light's size); needs a GPU with Vulkan ray queries");
  c.Comment("; changes apply during play on supported devices");
  c.Int("shadows", rt.shadows);
  c.Comment(
      "; ray traced ambient occlusion: the probe ambient darkened in corners, under and behind objects (same rules)");
  c.Bool("ambient_occlusion", rt.ambient_occlusion);
  c.Comment(
      "; ray traced contact shadows: what touches or nearly touches a surface shadows it, for every light (same "
      "rules)");
  c.Bool("contact_shadows", rt.contact_shadows);
  c.Comment(
      "; experiment: the floors' local reflections traced against the scene, so they also show what is off screen "
      "(same rules)");
  c.Bool("reflections", rt.reflections);
  c.Comment(
      "; the parts of the Ultra ray quality ([graphics] ray_quality = 3), each 0 or 1: traced shadows from every "
      "light, not only");
  c.Comment(
      "; the ones the original shadows; one bounce of the lights' diffuse light; traced reflections on glossy walls "
      "and props");
  c.Bool("full_shadows", rt.full_shadows);
  c.Bool("bounce_light", rt.bounce_light);
  c.Bool("glossy_reflections", rt.glossy_reflections);
}

// The first Section() call here also matters for warnings, because the graphics sections before it
// are appended without going through the Composer.
void ComposeHdrColorVrProgress(Composer& c, const Settings& s) {
  // These values live inside the display group in memory but get a section of their own in the
  // file, so a change to the struct's nesting does not have to move the keys.
  const Settings::HdrColor& h = s.display.hdr_color;
  c.Blank();
  c.Section("hdr_color");
  c.Float("exposure", h.exposure);
  c.Float("contrast", h.contrast);
  c.Float("highlights", h.highlights);
  c.Float("shadows", h.shadows);
  c.Float("saturation", h.saturation);
  c.Float("highlight_saturation", h.highlight_saturation);
  c.Bool("wide_gamut", h.wide_gamut);
  c.Float("blowout", h.blowout);

  const Settings::Vr& vr = s.vr;
  c.Blank();
  c.Section("vr");
  c.Comment(
      "; experimental, untested on a real headset (docs/vr.md); needs an OpenXR runtime; applies at the next start");
  c.Bool("enabled", vr.enabled);
  c.Comment("; the flashlight: 0 follows the head, 1 the controller (flashlight_hand: 0 left, 1 right)");
  c.Int("flashlight", vr.flashlight);
  c.Int("flashlight_hand", vr.flashlight_hand);
  c.Comment("; turning with the right stick: 0 snap turns of snap_degrees, 1 smooth at smooth_speed degrees a second");
  c.Int("turn", vr.turn);
  c.Float("snap_degrees", vr.snap_degrees);
  c.Float("smooth_speed", vr.smooth_speed);
  c.Comment("; the eye images' size against the headset's recommendation (0.5 to 2)");
  c.Float("resolution_scale", vr.resolution_scale);
  c.Comment("; the eye anchor moved up or down, metres (-0.5 to 0.5)");
  c.Float("height_offset", vr.height_offset);
  c.Comment(
      "; the world's size: 1 as the headset measures the player (the eye above its floor), 2 twice as large, 0.5 half");
  c.Float("world_size", vr.world_size);

  const Settings::Progress& p = s.progress;
  c.Blank();
  c.Section("progress");
  c.Comment(
      "; the loop browser's unlocks (release builds): the entries reached in play (hex bits) and the game finished "
      "once");
  // The bits go out in hex, which Int() does not offer, so the line is built by hand from the key
  // prefix, the digits and the line end. There is no 0x in front: 10 becomes "a" and 255 becomes
  // "ff", and a reader has to take the text as base 16. It must stay after the Section() call
  // above to land in [progress].
  ini::AppendKeyPrefix(c.out(), "loops_reached");
  fmt::format_to(std::back_inserter(c.out()), "{:x}\n", p.loops_reached);
  c.Bool("game_finished", p.game_finished);
  c.Comment("; the vudodede devev's loop browser entry: 1 once New Game+ 4 is reached or the night is unlocked");
  c.Bool("night_unlocked", p.night_unlocked);
  c.Comment("; 1 once the one-time 1.1 menu banner for Dudevir ara Zuzir was shown");
  c.Bool("survival_announced", p.survival_announced);
  c.Comment(
      "; the Archive's unlocks (release builds): what play reached, by the entries' unlock keys (src/game/archive)");
  // The unlock keys share one line, so a line break in the text would save the archive as empty.
  // Keep any separator used in it to a character other than a line break.
  c.Text("archive", p.archive);
  c.Comment("; 1: a finished profile was given the museum's keys every finished game reaches (done once)");
  c.Int("archive_backfill", p.archive_backfill);
}

// Covers three sections, each with a blank line in front. The calibrated gyro offsets also belong
// to the accessibility group but are written later, since they form a list with as many entries as
// there are controllers.
void ComposeAccessibilityExtrasUi(Composer& c, const Settings& s) {
  const Settings::Accessibility& a = s.accessibility;
  c.Blank();
  c.Section("accessibility");
  c.Comment("; not in the original; 0 keeps the original game");
  c.Comment(
      "; a caption for the sounds you need to hear (a baby laughing, a phone ringing, steps behind you), with a side "
      "hint and a short");
  c.Comment("; rumble where vibration is on; the game's own subtitles are the options screen's");
  c.Bool("sound_captions", a.sound_captions);
  c.Bool("fps_counter", a.fps_counter);
  c.Comment("; subtitle scale: 0 normal, 1 large, 2 extra large; background plate: 0 off, 1 subtle, 2 dark");
  c.Int("subtitle_size", a.subtitle_size);
  c.Int("subtitle_bg", a.subtitle_bg);
  c.Comment("; 1 softens rapid screen flashes (accusations, glitches)");
  c.Bool("reduced_flashing", a.reduced_flashing);
  c.Comment("; 1 allows sprinting inside the house hallway with Sprint / L3 (0 keeps the original Halvane walk pace)");
  c.Bool("house_sprint", a.house_sprint);
  c.Comment("; 1 toggles sprint or zoom/aim on press instead of requiring hold");
  c.Bool("sprint_toggle", a.sprint_toggle);
  c.Bool("zoom_toggle", a.zoom_toggle);
  c.Comment(
      "; the controller's motion sensor (DualSense, DualShock 4, Switch Pro): 0 off, 1 turns the camera, 2 aims the "
      "flashlight apart");
  c.Comment("; from the view (it comes back to the middle when the pad is still or L3 is pressed)");
  c.Int("gyro", a.gyro);
  c.Comment("; 0.25 to 4, 1 turns the view or the light as far as the controller turns");
  c.Float("gyro_sensitivity", a.gyro_sensitivity);
  c.Comment(
      "; the gyro tightening, 0 to 10: a turn slower than this many degrees a second is scaled down by its share of "
      "it, so a resting");
  c.Comment(
      "; controller's last jitter fades out; 0 is off. The gyro also learns its resting offset by itself while the "
      "controller rests");
  c.Float("gyro_tightening", a.gyro_tightening);
  c.Comment(
      "; degrees added to the vertical angle of the view while you walk (the original's is 54.9, about 85 across at "
      "16:9): -20 to 40;");
  c.Comment(
      "; the menu offers -10, 0, 10, 20 and 30. The zoom, cutscenes, the peephole, photo mode, third person and VR "
      "keep their own view");
  c.Int("field_of_view", a.field_of_view);

  const Settings::Extras& e = s.extras;
  c.Blank();
  c.Section("extras");
  c.Comment("; not in the original; 0 keeps the original game");
  c.Comment("; hold either Shift or the gamepad's bottom face button to walk 1.5x faster; game time is unchanged");
  c.Bool("fast_walk", e.fast_walk);
  c.Comment(
      "; speedrun timer: 0 off, 1 real time (everything counts), 2 game time (no pauses, no loads); records in this "
      "folder");
  c.Int("speedrun", e.speedrun);
  c.Comment("; LiveSplit: send the start, the splits and the game time to its TCP server (Control > Start TCP Server)");
  c.Bool("livesplit", e.livesplit);
  // The host is plain text and passes the line break check, while the number after it goes through
  // Int() and cannot disturb the file's structure.
  c.Text("livesplit_host", e.livesplit_host);
  c.Int("livesplit_zeda", e.livesplit_zeda);

  c.Blank();
  c.Section("ui");
  c.Comment(
      "; the Support on Patreon button on the start screen, the pause menu, the Museum, the loop browser and the "
      "credits: 1 shown, 0 hidden");
  c.Bool("support_prompts", s.ui.support_prompts);
  c.Comment("; the version the last start ran (a new version thanks you for the update once)");
  c.Text("last_version", s.ui.last_version);
}

// Writes the sections whose keys are not fixed but come from maps in the settings. An empty map
// leaves out its header and comment too. When a map has entries but all are refused, the header
// and comment remain with nothing under them.
void ComposeOpenSections(Composer& c, const Settings& s) {
  std::string& out = c.out();
  if (!s.accessibility.gyro_bias.empty()) {
    c.Blank();
    c.Section("gyro_bias");
    c.Comment(
        "; the resting offset (rad/s, x y z) of each controller calibrated in Accessibility > Calibrate gyro, by SDL "
        "joystick GUID");
    for (const auto& [guid, o] : s.accessibility.gyro_bias) {
      // The value passed is empty because the three numbers formatted below cannot contain a line
      // break; only the GUID needs checking.
      if (!c.CheckEntry(guid, {})) continue;
      ini::AppendKeyPrefix(out, guid);
      // The g format keeps six significant digits and drops trailing zeros, so 0.0125, -0.003 and
      // 0 give "0.0125 -0.003 0", and 0.00001 becomes "1e-05". The order x, y, z and the single
      // blanks between them are the format of the entry, and a finer offset is rounded when saved.
      fmt::format_to(std::back_inserter(out), "{:g} {:g} {:g}\n", o.x, o.y, o.z);
    }
  }
  if (!s.mods.empty()) {
    c.Blank();
    c.Section("mods");
    c.Comment("; a folder in mods/ = 1 on, 0 off; applies at the next start");
    for (const auto& [name, on] : s.mods) {
      // A folder named "[old]" or "a=b" is reported and left out, so its on or off choice is not
      // kept, while the remaining folders are still written.
      if (c.CheckEntry(name, {})) c.Bool(name, on);
    }
  }
  if (!s.keys.empty()) {
    c.Blank();
    c.Section("keys");
    c.Comment(
        "; custom keyboard/mouse bindings (action = key:NAME or mouse:1|2|3); remove a line to restore its default");
    for (const auto& [action, binding] : s.keys) {
      // The empty test stands first so that an action without a binding is skipped silently, with
      // no warning and no line. A missing line is what brings the default back, as the comment
      // written above the list says. Here both name and binding come from outside, so both are
      // checked.
      if (!binding.empty() && c.CheckEntry(action, binding)) ini::AppendText(out, action, binding);
    }
  }
}

// Takes the number as an argument instead of reading errno, so a caller can store the error, do
// other work that may change errno, and still report the right cause.
std::string ErrnoText(int error) { return std::generic_category().message(error); }

// Follows a chain of symbolic links to the file it ends at (which need not
// exist yet). Relative targets are taken from the folder of their link.
std::filesystem::path FinalLinkTarget(std::filesystem::path path) {
  // The limit ends a circle of links, such as a to b and b back to a, which would otherwise never
  // finish. After 40 steps the path reached so far is returned.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // symlink_status looks at the link itself, where status would follow it and never report one.
    // A path that is missing or cannot be examined does not count as a link, so it is returned and
    // the later write shows the real error.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return path;
    // A link /home/u/hv.ini that points to ../cfg/hv.ini gives /home/u/../cfg/hv.ini. Joining it
    // to the link's own folder matters because a relative target would otherwise be taken from the
    // working directory of the process. The result may be another link, so the loop looks again.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// Writes `text` into `path`, created or truncated, and flushes it to disk.
// `mode` is the permission set of a new file. Returns 0 or the errno value.
int WriteAndSync(const std::filesystem::path& path, std::string_view text, mode_t mode) {
  // O_TRUNC empties an existing file at once, so its old content is gone even if the first write
  // fails; this is why a save aims at the temporary file first. The mode counts only when the file
  // is created and is reduced by the umask. O_CLOEXEC keeps the descriptor out of programs started
  // meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  int error = 0;
  std::size_t done = 0;
  while (done < text.size()) {
    // write() may take fewer bytes than offered, so the loop moves on by what was accepted: of
    // 10000 bytes with 4096 taken, the next call offers the remaining 5904. Empty text skips the
    // loop and leaves an empty file.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      // A signal interrupted the call before it wrote anything, so the same range is offered
      // again. Other errors end the loop.
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The flush comes before the caller's rename. Without it, a power loss could leave the new name
  // on a file whose content had not reached the disk. After a failed write it is skipped, as the
  // text is incomplete anyway.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // The file is closed on every path past a successful open, so no descriptor is leaked. An error
  // from close counts too, since some file systems report a failed write only then, but it does
  // not replace an earlier one that tells more about the cause.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

// Builds the full text without touching the disk, so the result can be inspected or compared
// without a save.
std::string ComposeSettingsText(const Settings& s) {
  std::string out;
  // Room set aside to spare repeated growth while thousands of characters are appended. It is no
  // limit: longer text still makes the string grow.
  out.reserve(16 * 1024);
  Composer c(out);
  c.Comment(
      "; Halvane port settings. The in-game options (brightness, subtitles, camera inversion) live in the save data.");
  c.Blank();
  ComposeDisplay(c, s.display);
  ComposeInputCameraGame(c, s);
  ComposeCrosshairAudioNetworkVoice(c, s);
  ComposeUpscalingRayTracing(c, s);
  // s.graphics holds the values of the pipeline in use, and the other pipeline's set waits in its
  // own member. With pipelineMode 0, s.graphics is written here and enhancedGraphics below; with
  // 1, originalGraphics is written here and s.graphics below. Both sets are therefore kept in the
  // file, and these two conditions have to change together.
  WriteGraphics(out, s.pipelineMode == 0 ? s.graphics : s.originalGraphics);
  WriteEnhancedGraphics(out, s.pipelineMode == 1 ? s.graphics : s.enhancedGraphics);
  ComposeHdrColorVrProgress(c, s);
  ComposeAccessibilityExtrasUi(c, s);
  ComposeOpenSections(c, s);
  return out;
}

// Writes straight into the file, with no temporary copy, so a failure can leave it empty or cut
// short. It creates no folders, and it reduces the error to false without logging it. The
// permissions apply only to a file that does not exist yet.
bool WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  return WriteAndSync(path, text, 0644) == 0;
}

// Returns true once the complete text is in the target, whether by rename or by the direct write.
// Failures are logged here, so a caller needs the result only to decide what to do next.
bool SaveSettings(const std::filesystem::path& path, const Settings& settings) {
  // Composed before anything on disk changes, so the existing file is still untouched while the
  // text is being built.
  const std::string text = ComposeSettingsText(settings);
  std::error_code ec;
  // A bare "hv.ini" has no parent folder, and there is nothing to create for it. The error is not
  // examined here: if the folder is still missing, opening the temporary file fails below and that
  // error is logged.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);

  // A link keeps pointing where it points: the file at its end is replaced.
  const std::filesystem::path target = FinalLinkTarget(path);
  // The temporary file is named after the end of the link chain, not after the link. rename()
  // works only within one file system, and a link may lead to another one, so the two files have
  // to sit in the same folder.
  std::filesystem::path temp = target;
  temp += ".tmp";

  // The new file keeps the permissions of the one it replaces.
  mode_t mode = 0644;
  struct stat st {};
  // st_mode also holds the file type, and the mask leaves just the permission bits: 0100600
  // becomes 0600. Only a regular file passes its permissions on; with no file there, or something
  // else under that name, 0644 stays.
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

  // Up to this point only the temporary file has been written, so removing it is all the cleanup
  // needed and the old settings remain complete. The result of the removal is not checked, as the
  // save has failed either way.
  if (const int error = WriteAndSync(temp, text, mode); error != 0) {
    std::filesystem::remove(temp, ec);
    LogWarn("settings: cannot write {} ({}); {} is left as it was", temp, ErrnoText(error), target);
    return false;
  }
  // open() applies the umask to a new file; the old file's permissions win.
  ::chmod(temp.c_str(), mode);
  // rename() swaps the file in one step, so another program opening hv.ini finds either the old
  // text or the new one, never a half-written one. Content and permissions have to be final before
  // this call.
  if (::rename(temp.c_str(), target.c_str()) == 0) return true;

  // Stored at once, because the logging and the removal that follow may themselves change errno.
  const int error = errno;
  LogWarn("settings: {} could not replace hv.ini ({}), written in place", temp, ErrnoText(error));
  std::filesystem::remove(temp, ec);
  // The last resort when the folder does not allow a replacement but the file itself can still be
  // written. This truncates the target before writing, so a false result from here, unlike the one
  // above, does not promise that the old text survived. An existing file keeps its permissions,
  // since the mode applies only to a new one.
  if (WriteAndSync(target, text, mode) == 0) return true;
  LogWarn("settings: cannot write {}", target);
  return false;
}

}  // namespace hv

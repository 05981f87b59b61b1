// The descriptions of every hv.ini key, in the order of the file.
//
// A line reads: section, key, field, load step, limit, then the comment lines
// written above the key, then any special written form and any rule for
// files of older versions. Limits apply at the end of the load unless marked
// AtRead(); "FiniteRange" falls back to the key's default for inf and nan.
#include "settings/settings_keys.h"

#include <algorithm>
#include <array>

#include "core/log.h"

namespace hv {
namespace {

using S = Settings;
using G = GraphicsOptions;
using enum LoadStep;

// neural_model: "balanced" neural quality of older versions meant the large
// network when the file names no model. (The quality itself then reads as
// "quality" through its limit, which therefore waits for this rule.)
void OlderBalancedNeuralQuality(const IniValues& values, const SettingKey& model, Settings& s) {
  // The quality is compared before it has been limited. neural_quality accepts the words
  // "quality", "ultra" and "performance", and its limit has no AtRead(), so the file's "balanced"
  // is still in the record at this point. Adding AtRead() to that key would replace the word
  // first, and this test would never hold. neural_quality also has to stay before neural_model in
  // kKeys with the same load step, so that kLoadOrder has the quality read by the time the model
  // is. A file with neural_quality = balanced and no neural_model gives "large"; with neural_model
  // = small beside it, the player's choice of "small" stays.
  if (s.upscaling.neural_quality == "balanced" && !IsInFile(values, model)) s.upscaling.neural_model = "large";
}

// world_size: the world_scale key of older versions is no longer used; the
// player is told when the file has it and no world_size.
void OlderVrWorldScale(const IniValues& values, const SettingKey& worldSize, Settings&) {
  // The key is looked up by its full text, section and name joined with a dot, because world_scale
  // has no entry in kKeys and so no SettingKey to pass to IsInFile. That is also why nothing else
  // in the load picks it up: a name without a description has no field to go to. If the literal
  // were misspelt nothing would fail to build, and the notice would just never appear, so keep it
  // exactly as the older files spell it.
  const auto old = values.find(std::string_view("vr.world_scale"));
  // Both halves are needed. The first makes sure there is an entry to read before old->second is
  // used below, since reading through end() is undefined. The second keeps quiet when the file
  // already sets world_size, because the player then has the current key and the old one has no
  // bearing on the result. A file with world_scale = 1.2 alone gives the notice; one with
  // world_scale = 1.2 and world_size = 1 does not. The presence of world_size is tested rather
  // than its value, so a file that spells out the default 1 counts as up to date.
  if (old != values.end() && !IsInFile(values, worldSize)) {
    // The old number is reported, not converted. The record parameter has no name because this
    // rule changes no field: world_size keeps the value it has, which is 1 in a fresh record,
    // whatever world_scale said. The text logged is the value as the file holds it, so a malformed
    // number is shown as written and is never parsed here. A save writes the file from the record,
    // which has no field for world_scale, so the old line is gone afterwards and the notice with
    // it.
    LogInfo(
        "settings: vr.world_scale = {} from an older version is not used; the VR world takes its size from the "
        "headset (vr.world_size = 1)",
        old->second);
  }
}

// save_progress_taken: a file of older versions held a taken finish only as
// game_finished (or as the museum's backfill, which only a finished profile
// gets); such a file counts as having taken it.
void OlderSaveProgressTaken(const IniValues& values, const SettingKey& taken, Settings& s) {
  // The absence of the key is tested first, because false in the record can mean either "the file
  // says 0" or "the file says nothing", and just the second marks an older file. A file with
  // save_progress_taken = 0 and game_finished = 1 therefore keeps 0. The backfill is asked as well
  // because locking the loop browser clears game_finished: with game_finished = 0 and
  // archive_backfill = 1 the finish was still taken once. Both fields stand before this key in
  // kKeys and share its Progress step, so kLoadOrder puts them ahead of it. Keep that order, or
  // this test would see values from before the file was read.
  if (!IsInFile(values, taken) && (s.progress.game_finished || s.progress.archive_backfill > 0)) {
    // The rule can just raise the flag, never clear it. When neither sign of a finish is there,
    // the field keeps what it had, false in a fresh record, and the save's finish can still be
    // taken later. Without this line a finished profile from an older file whose browser was
    // locked would look as if its finish had not been taken, and the save could open the browser
    // again.
    s.progress.save_progress_taken = true;
  }
}

// An entry's place here decides two things: where the key is written in the file, and its turn
// among keys of the same load step. A comment often covers the keys after it too (the one on
// hdr_paper_white also explains hdr_peak), so move such keys together. Comment texts are built
// from adjacent literals that the compiler joins, so each file line needs its own "; " and closing
// "\n"; a literal that ends without "\n" runs on into the next. Entries that end early leave the
// remaining members at SettingKey's defaults. A new key needs a field in Settings or
// GraphicsOptions and one entry here.
constexpr SettingKey kKeys[] = {
    // clang-format off
    {"display", "width", InSettings<&S::display, &S::Display::width>(), DisplayHead, Range(320, 16384)},
    {"display", "height", InSettings<&S::display, &S::Display::height>(), DisplayHead, Range(240, 16384)},
    {"display", "fullscreen", InSettings<&S::display, &S::Display::fullscreen>(), DisplayHead, Range(0, 2),
     "; 0 window, 1 borderless fullscreen, 2 exclusive fullscreen at a mode of the display (Alt+Enter toggles)\n"},
    {"display", "refresh_rate", InSettings<&S::display, &S::Display::refresh_rate>(), DisplayHead,
     ZeroOrRange(20, 1000),
     "; the exclusive fullscreen mode's refresh rate in Hz, 0 for the highest the resolution offers (window and "
     "borderless\n"
     "; follow the desktop's)\n"},
    {"display", "vsync", InSettings<&S::display, &S::Display::vsync>(), DisplayHead},
    {"display", "fps_limit", InSettings<&S::display, &S::Display::fps_limit>(), DisplayHead, ZeroOrRange(20, 1000),
     "; frames per second at most, 0 for no limit (menus and the paused game stay at 60 or less either way)\n"},
    {"display", "hdr", InSettings<&S::display, &S::Display::hdr>(), DisplayHead},
    {"display", "rendering_pipeline", InSettings<&S::display, &S::Display::rendering_pipeline>(), DisplayHead,
     Words("original enhanced"),
     "; rendering pipeline for the next start: original or enhanced (desktop Mac)\n"},
    {"display", "hdr_ui_brightness", InSettings<&S::display, &S::Display::hdr_ui_brightness>(), DisplayHead,
     Range(80, 500).AtRead()},
    {"display", "hdr_sdr_eotf", InSettings<&S::display, &S::Display::hdr_sdr_eotf>(), DisplayHead,
     Range(0, 2).AtRead()},
    {"display", "hdr_menu_preview", InSettings<&S::display, &S::Display::hdr_menu_preview>(), DisplayHead},
    {"display", "hdr_paper_white", InSettings<&S::display, &S::Display::hdr_paper_white>(), DisplayHead, kNoLimit,
     "; HDR output levels in nits: paper white (80 to 500) is the picture's white and the menus, the peak (400 to "
     "4000) is how bright\n"
     "; the lamps, the flashlight and the glow around them go; a peak of 0 takes the display's own, 1000 where "
     "Windows does not tell it\n"},
    {"display", "hdr_peak", InSettings<&S::display, &S::Display::hdr_peak>(), DisplayHead},
    {"display", "hdr_ui_white", InSettings<&S::display, &S::Display::hdr_ui_white>(), DisplayTail, kNoLimit,
     "; the menus, subtitles and notices on an HDR output, in nits (80 to 500); 0 takes paper white\n"},
    {"display", "hdr_reach", InSettings<&S::display, &S::Display::hdr_reach>(), DisplayTail, kNoLimit,
     "; how far the highlights reach on an HDR output, in percent: 100 Natural (the game's own curve), 150 Bright, "
     "200 Intense\n"},
    {"display", "hdr_gamma", InSettings<&S::display, &S::Display::hdr_gamma>(), DisplayTail, kNoLimit,
     "; the HDR picture: the gamma below paper white (0 2.2, 1 sRGB, 2 2.4), the highlights' colour kept by the "
     "curve (0 or 1)\n"
     "; and the colour range (0 the game's, 2 wide: colours may leave it, held inside Display P3, 1 extended toward "
     "Display P3)\n"},
    {"display", "hdr_keep_hue", InSettings<&S::display, &S::Display::hdr_keep_hue>(), DisplayTail},
    {"display", "hdr_colour_range", InSettings<&S::display, &S::Display::hdr_colour_range>(), DisplayTail, Range(0, 2)},
    {"display", "hdr_exposure", InSettings<&S::display, &S::Display::hdr_exposure>(), DisplayTail, Range(-30, 30),
     "; the HDR colour grading: exposure in tenths of a stop (-30 to 30), the rest in percent (0 to 200, 100 "
     "neutral), blowout 0 to 100\n"},
    {"display", "hdr_contrast", InSettings<&S::display, &S::Display::hdr_contrast>(), DisplayTail, Range(0, 200)},
    {"display", "hdr_highlights", InSettings<&S::display, &S::Display::hdr_highlights>(), DisplayTail, Range(0, 200)},
    {"display", "hdr_shadows", InSettings<&S::display, &S::Display::hdr_shadows>(), DisplayTail, Range(0, 200)},
    {"display", "hdr_saturation", InSettings<&S::display, &S::Display::hdr_saturation>(), DisplayTail, Range(0, 200)},
    {"display", "hdr_highlight_saturation", InSettings<&S::display, &S::Display::hdr_highlight_saturation>(),
     DisplayTail,
     Range(0, 200)},
    {"display", "hdr_blowout", InSettings<&S::display, &S::Display::hdr_blowout>(), DisplayTail, Range(0, 100)},
    {"display", "hdr_see_through", InSettings<&S::display, &S::Display::hdr_see_through>(), DisplayTail, kNoLimit,
     "; 1 the graphics and HDR pages show the game behind them on an HDR output\n"},
    {"display", "hdr_windows_switch", InSettings<&S::display, &S::Display::hdr_windows_switch>(), DisplayTail, kNoLimit,
     "; 1 the game turns Windows HDR on for its display while it runs with HDR on, and off again when it closes\n"},
    {"display", "hdr_windows_held", InSettings<&S::display, &S::Display::hdr_windows_held>(), DisplayTail},
    {"display", "letterbox", InSettings<&S::display, &S::Display::letterbox>(), DisplayTail, Range(0, 2),
     "; black bars over and under the picture in play and in the cutscenes, not in the original: 0 off, 1 2.39:1, "
     "2 1.85:1\n"},
    {"display", "subtitle_scale", InSettings<&S::display, &S::Display::subtitle_scale>(), DisplayTail,
     FiniteRange(1, 2),
     "; subtitle size relative to the original, 1 to 2\n"},
    {"display", "rendering_api", InSettings<&S::display, &S::Display::rendering_api>(), DisplayTail, kNoLimit,
     "; the graphics API the game draws with at the next start: vulkan, or d3d12 (DirectX 12, Windows)\n"},
    {"display", "rendering_api_asked", InSettings<&S::display, &S::Display::rendering_api_asked>(), DisplayTail},
    {"display", "d3d12_crashed", InSettings<&S::display, &S::Display::d3d12_crashed>(), DisplayTail, kNoLimit,
     "; an earlier start died while DirectX 12 was starting (1 its check, 2 its device, 3 its first frames): "
     "DirectX 12 stays\n"
     "; off until the player chooses DirectX 12 in the settings or a start with --backend d3d12 draws its first "
     "frames; 0 never\n"},
    {"display", "d3d12_interrupted", InSettings<&S::display, &S::Display::d3d12_interrupted>(), DisplayTail, kNoLimit,
     "; starts that ended while DirectX 12 started with no sign of a crash (closed or ended from outside): one is "
     "retried\n"},
    {"display", "d3d12_auto_fallback", InSettings<&S::display, &S::Display::d3d12_auto_fallback>(), DisplayTail,
     kNoLimit,
     "; 1: the game moved rendering_api to vulkan after a DirectX 12 crash; it returns to d3d12 once DirectX 12 runs "
     "again\n"},
    {"display", "vulkan_implicit_layers", InSettings<&S::display, &S::Display::vulkan_implicit_layers>(), DisplayTail,
     kNoLimit,
     "; 0 keeps the implicit Vulkan layers of other programs (overlays, recorders) out of the game; the game sets 0 "
     "when a start\n"
     "; died inside the Vulkan loader and the next one worked without them; 1 loads them\n"},
    {"display", "render_scale", InSettings<&S::display, &S::Display::render_scale>(), DisplayTail, FiniteRange(0.25, 1),
     "\n"
     "; the 3D view's size against the screen's pixels, 0.25 to 1 (below 1 for phones and slower GPUs)\n"},

    {"input", "mouse_sensitivity", InSettings<&S::input, &S::Input::mouse_sensitivity>(), Input, FiniteRange(0.05, 20)},
    {"input", "gamepad_sensitivity", InSettings<&S::input, &S::Input::gamepad_sensitivity>(), Input,
     FiniteRange(0.25, 4),
     "; gamepad turn speed after the original stick response, 1 keeps the original\n"},
    {"input", "gamepad_dead_zone", InSettings<&S::input, &S::Input::gamepad_dead_zone>(), Input, FiniteRange(0, 0.9),
     "; per stick axis, as the original reads its pads (0.102 is the DualShock 4 dead zone)\n"},
    {"input", "rumble", InSettings<&S::input, &S::Input::rumble>(), Input, kNoLimit,
     "; pad vibration from the game's motion sounds, 0 turns it off\n"},
    {"input", "rumble_profile", InSettings<&S::input, &S::Input::rumble_profile>(), Input, kOneWhenPositive,
     "; 0 original motor rumble only, 1 also enables supported trigger rumble and DualSense USB cry haptics\n"},
    {"input", "prompt_style", InSettings<&S::input, &S::Input::prompt_style>(), Input, Range(0, 4),
     "; controller button prompts: 0 follow the pad in use, 1 PlayStation, 2 Xbox, 3 Nintendo, 4 Steam\n"},

    {"camera", "roll", InSettings<&S::camera, &S::Camera::roll>(), Camera, FiniteRange(0, 1),
     "; share of the head's roll the camera takes: 1 as the original (it leans with the walk, most when strafing "
     "right), 0 keeps it level\n"},
    {"camera", "third_person", InSettings<&S::camera, &S::Camera::third_person>(), Camera, kNoLimit,
     "; experimental third person view (Extras), not in the original: the camera behind the shoulder in free play, "
     "first\n"
     "; person for the zoom and the cutscenes; 0 keeps the original's first person view\n"},

    {"game", "game_plus", InSettings<&S::game, &S::Game::game_plus>(), Game, kNoLimit,
     "; Game+, shown in the options after the first finished game: 1 plays the content the finishes unlocked, 0 "
     "plays the original\n"
     "; game (the finishes and the tier stay saved); a change applies from the next loop\n"},
    {"game", "survival_best_wave", InSettings<&S::game, &S::Game::survival_best_wave>(), Game, kNoLimit,
     "; the vudodede devev's furthest wave (Game+ tier 4)\n"},
    {"game", "survival_difficulty", InSettings<&S::game, &S::Game::survival_difficulty>(), Game, Range(0, 4).AtRead(),
     "; its difficulty: 0 easy (weaker, fewer enemies, more drops), 1 normal, 2 hard (stronger, more of them, fewer "
     "drops),\n"
     "; 3 nightmare, 4 insanity\n"},
    {"game", "survival_profile", InSettings<&S::game, &S::Game::survival_profile>(), Game, kNoLimit,
     "; the night's own record: the checkpoints to take a night up again from (the loop browser's night page), the "
     "best scores,\n"
     "; the day's night, what it has unlocked and the looks chosen from it\n",
     WriteForm::Quoted},

    {"crosshair", "shape", InSettings<&S::crosshair, &S::Crosshair::shape>(), Crosshair, Range(0, 6).AtRead(),
     "; the vudodede devev's crosshair: shape 0 ticks, 1 cross, 2 T, 3 circle, 4 circle and dot, 5 dot, 6 none; "
     "color 0 white,\n"
     "; 1 green, 2 yellow, 3 cyan, 4 magenta, 5 red, 6 orange; length 1 to 20 and gap 0 to 20 (pixels at 720 "
     "lines);\n"
     "; thickness 1 to 10 half pixels; dynamic: the gap opens with the shot's spread; opacity 1 to 10 tenths; "
     "behind_sights: shown\n"
     "; while aiming down the first person sights too\n"},
    {"crosshair", "color", InSettings<&S::crosshair, &S::Crosshair::color>(), Crosshair, Range(0, 6).AtRead()},
    {"crosshair", "length", InSettings<&S::crosshair, &S::Crosshair::length>(), Crosshair, Range(1, 20).AtRead()},
    {"crosshair", "thickness", InSettings<&S::crosshair, &S::Crosshair::thickness>(), Crosshair, Range(1, 10).AtRead()},
    {"crosshair", "gap", InSettings<&S::crosshair, &S::Crosshair::gap>(), Crosshair, Range(0, 20).AtRead()},
    {"crosshair", "dynamic", InSettings<&S::crosshair, &S::Crosshair::dynamic>(), Crosshair},
    {"crosshair", "dot", InSettings<&S::crosshair, &S::Crosshair::dot>(), Crosshair},
    {"crosshair", "outline", InSettings<&S::crosshair, &S::Crosshair::outline>(), Crosshair},
    {"crosshair", "opacity", InSettings<&S::crosshair, &S::Crosshair::opacity>(), Crosshair, Range(1, 10).AtRead()},
    {"crosshair", "hit_marker", InSettings<&S::crosshair, &S::Crosshair::hit_marker>(), Crosshair},
    {"crosshair", "behind_sights", InSettings<&S::crosshair, &S::Crosshair::behind_sights>(), Crosshair},

    {"audio", "volume", InSettings<&S::audio, &S::Audio::volume>(), Audio, FiniteRange(0, 2)},
    {"audio", "surround", InSettings<&S::audio, &S::Audio::surround>(), Audio},
    {"audio", "spatial", InSettings<&S::audio, &S::Audio::spatial>(), Audio, kNoLimit,
     "; 1: the 7.1 mix through Windows spatial sound (Windows Sonic, Dolby Atmos, DTS:X) when Windows has one on for "
     "the device\n"},
    {"audio", "controller_speaker", InSettings<&S::audio, &S::Audio::controller_speaker>(), Audio, kNoLimit,
     "\n"
     "; DualSense speaker toggle; DualShock 4 Bluetooth speaker starts automatically\n"},
    {"audio", "controller_speaker_volume", InSettings<&S::audio, &S::Audio::controller_speaker_volume>(), Audio,
     FiniteRange(0, 1),
     "; separate controller-speaker level, 0 to 1; does not change game volume or DualSense haptics\n"},
    {"audio", "output_device", InSettings<&S::audio, &S::Audio::output_device>(), Audio, kNoLimit,
     "; the playback device of the game's sound by its name as the game lists it, empty for the system default\n",
     WriteForm::Quoted},

    {"network", "check_updates", InSettings<&S::network, &S::Network::check_updates>(), Network, kNoLimit,
     "; at start, ask the release page whether a newer version exists (a small note in the PC settings); 0 sends "
     "nothing\n"},
    {"network", "discord_presence", InSettings<&S::network, &S::Network::discord_presence>(), Network, kNoLimit,
     "; show the loop you are in on your Discord profile (Rich Presence, through the Discord app on this PC); 0 "
     "off\n"},
    {"network", "discord_client_id", InSettings<&S::network, &S::Network::discord_client_id>(), Network, kNoLimit,
     "; the Discord application the profile shows the game as; HV_DISCORD_CLIENT_ID replaces it for one run\n",
     WriteForm::Quoted},

    {"voice", "microphone_enabled", InSettings<&S::voice, &S::Voice::microphone_enabled>(), Voice, kNoLimit,
     "; the microphone listens only where the original game does (f160)\n"
     "; 0 disables microphone input and its test; the optional key/controller trigger still works\n"},
    {"voice", "device", InSettings<&S::voice, &S::Voice::device>(), Voice, kNoLimit,
     "; part of the recording device name, empty for the system default\n",
     WriteForm::Quoted},
    {"voice", "key", InSettings<&S::voice, &S::Voice::key>(), Voice, kNoLimit,
     "; optional key name (SDL scancode name, e.g. J) that stands in for saying the word, empty to disable\n",
     WriteForm::Quoted},

    {"upscaling", "upscaler", InSettings<&S::upscaling, &S::Upscaling::upscaler>(), Upscaling, kNoLimit,
     "; off, fsr3 (AMD FSR 3; fsr reads as fsr3), fsr4 (AMD FSR 4, needs a FidelityFX Vulkan build with FSR 4), dlss "
     "(NVIDIA DLSS,\n"
     "; RTX GPUs), xess (Intel XeSS), metalfx (Apple MetalFX, macOS only); off renders at the display resolution "
     "like the\n"
     "; original\n"},
    {"upscaling", "quality", InSettings<&S::upscaling, &S::Upscaling::quality>(), Upscaling, kNoLimit,
     "; native (anti-aliasing only: FSR native AA, DLAA, XeSS AA), quality, balanced, performance, "
     "ultra_performance, custom\n"},
    {"upscaling", "scale", InSettings<&S::upscaling, &S::Upscaling::scale>(), Upscaling, FiniteRange(0.25, 1),
     "; render scale per axis for quality = custom (0.25 to 1.0)\n"},
    {"upscaling", "sharpness", InSettings<&S::upscaling, &S::Upscaling::sharpness>(), Upscaling, FiniteRange(0, 1),
     "; 0 to 1, FSR sharpening (RCAS) after the upscaler\n"},
    {"upscaling", "dlss_model", InSettings<&S::upscaling, &S::Upscaling::dlss_model>(), Upscaling, kNoLimit,
     "; DLSS model: auto (NVIDIA's default for each quality), k, l or m (l and m cost about twice as much on RTX 20 "
     "and 30)\n"},
    {"upscaling", "frame_generation", InSettings<&S::upscaling, &S::Upscaling::frame_generation>(), Upscaling, kNoLimit,
     "; frame generation, a generated frame between two rendered frames (needs an upscaler, any quality): off, fsr3 "
     "(AMD FSR 3),\n"
     "; dlss (NVIDIA DLSS Frame Generation, experimental: RTX 40 or newer, starts with the next launch),\n"
     "; metalfx (Apple MetalFX, macOS 26 or newer, always with v-sync); 1 reads as fsr3\n"},
    {"upscaling", "dlssg_multiplier", InSettings<&S::upscaling, &S::Upscaling::dlssg_multiplier>(), Upscaling,
     Range(2, 4).AtRead(),
     "; DLSS frame multiplier: 2, 3 or 4; limited to the current runtime capability\n",
     WriteForm::Limited},
    {"upscaling", "dlssg_interrupted", InSettings<&S::upscaling, &S::Upscaling::dlssg_interrupted>(), Upscaling,
     kNoLimit,
     "; starts that ended in DLSS Frame Generation's first frames with no sign of a crash: one is retried\n"},
    {"upscaling", "ray_reconstruction", InSettings<&S::upscaling, &S::Upscaling::ray_reconstruction>(), Upscaling,
     kNoLimit,
     "; NVIDIA DLSS Ray Reconstruction with the Path traced ray quality and dlss (RTX GPUs): 1 it denoises and "
     "upscales the path\n"
     "; traced light, 0 the port's denoiser and DLSS Super Resolution\n"},
    {"upscaling", "neural_rendering", InSettings<&S::upscaling, &S::Upscaling::neural_rendering>(), Upscaling, kNoLimit,
     "; neural rendering: off, or dlss5 (NVIDIA DLSS 5 Neural Rendering, with dlss as the upscaler)\n"
     "; neural_style: default, natural or cinematic; neural_intensity: 0.25 to 3 (above 1 amplifies the neural "
     "change)\n"},
    {"upscaling", "neural_style", InSettings<&S::upscaling, &S::Upscaling::neural_style>(), Upscaling},
    {"upscaling", "neural_intensity", InSettings<&S::upscaling, &S::Upscaling::neural_intensity>(), Upscaling,
     FiniteRange(0.25, 3)},
    {"upscaling", "neural_quality", InSettings<&S::upscaling, &S::Upscaling::neural_quality>(), Upscaling,
     Words("quality ultra performance"),
     "; neural rendering quality: performance, quality or ultra; every rendered frame\n"},
    {"upscaling", "neural_model", InSettings<&S::upscaling, &S::Upscaling::neural_model>(), Upscaling,
     Words("small large").AtRead(),
     "; independently chosen network: small or large; no automatic model downgrade\n",
     WriteForm::Plain, OlderBalancedNeuralQuality},
    {"upscaling", "neural_runtime", InSettings<&S::upscaling, &S::Upscaling::neural_runtime>(), Upscaling, kNoLimit,
     "; a path to the player's nvngx_dlssnr.dll (a file or its folder) when it is not next to hv.exe; never "
     "shipped\n"},

    {"raytracing", "shadows", InSettings<&S::raytracing, &S::RayTracing::shadows>(), RayTracing, Range(0, 2),
     "; ray traced shadows in place of the shadow maps, not in the original: 0 off, 1 sharp (as the shadow maps), 2 "
     "soft\n"
     "; (penumbrae from each light's size); needs a GPU with Vulkan ray queries\n"
     "; changes apply during play on supported devices\n"},
    {"raytracing", "ambient_occlusion", InSettings<&S::raytracing, &S::RayTracing::ambient_occlusion>(), RayTracing,
     kNoLimit,
     "; ray traced ambient occlusion: the probe ambient darkened in corners, under and behind objects (same "
     "rules)\n"},
    {"raytracing", "contact_shadows", InSettings<&S::raytracing, &S::RayTracing::contact_shadows>(), RayTracing,
     kNoLimit,
     "; ray traced contact shadows: what touches or nearly touches a surface shadows it, for every light (same "
     "rules)\n"},
    {"raytracing", "reflections", InSettings<&S::raytracing, &S::RayTracing::reflections>(), RayTracing, kNoLimit,
     "; experiment: the floors' local reflections traced against the scene, so they also show what is off screen "
     "(same rules)\n"},
    {"raytracing", "full_shadows", InSettings<&S::raytracing, &S::RayTracing::full_shadows>(), RayTracing, kNoLimit,
     "; the parts of the Ultra ray quality ([graphics] ray_quality = 3), each 0 or 1: traced shadows from every "
     "light, not only\n"
     "; the ones the original shadows; one bounce of the lights' diffuse light; traced reflections on glossy walls "
     "and props\n"},
    {"raytracing", "bounce_light", InSettings<&S::raytracing, &S::RayTracing::bounce_light>(), RayTracing},
    {"raytracing", "glossy_reflections", InSettings<&S::raytracing, &S::RayTracing::glossy_reflections>(), RayTracing},

    // [graphics]: the original pipeline's block. bloom_strength, flare_strength
    // and ghost_strength are percentages here and factors in [enhanced_graphics].
    {"graphics", "anisotropy", InOriginalBlock<&G::anisotropy>(), Graphics, kAnisotropyLevels,
     "; not in the original; 0 keeps the original's look\n"
     "; anisotropic filtering of the textures: 0 (the original's trilinear filtering), 2, 4, 8 or 16\n"},
    {"graphics", "shadow_quality", InOriginalBlock<&G::shadow_quality>(), Graphics, Range(0, 3)},
    {"graphics", "ambient_occlusion", InOriginalBlock<&G::ambient_occlusion>(), Graphics},
    {"graphics", "reflections", InOriginalBlock<&G::reflections>(), Graphics},
    {"graphics", "bloom", InOriginalBlock<&G::bloom>(), Graphics},
    {"graphics", "depth_of_field", InOriginalBlock<&G::depth_of_field>(), Graphics},
    {"graphics", "motion_blur", InOriginalBlock<&G::motion_blur>(), Graphics},
    {"graphics", "lens_distortion", InOriginalBlock<&G::lens_distortion>(), Graphics},
    {"graphics", "lens_ghosts", InOriginalBlock<&G::lens_ghosts>(), Graphics, kNoLimit,
     "; the lens flares' large reflections across the screen near a lamp, as in the original; 0 leaves them out\n"},
    {"graphics", "bloom_strength", InOriginalBlock<&G::bloomPercent>(), Graphics, Range(0, 200),
     "; the strength of the bloom, the lens flares and the full screen ghosts in percent, 0 to 200, 100 the "
     "original's\n"},
    {"graphics", "flare_strength", InOriginalBlock<&G::flarePercent>(), Graphics, Range(0, 200)},
    {"graphics", "ghost_strength", InOriginalBlock<&G::ghostPercent>(), Graphics, Range(0, 200)},
    {"graphics", "camera_motion_blur", InOriginalBlock<&G::camera_motion_blur>(), Graphics, kNoLimit,
     "; 1 the motion blur takes the camera's movement too, 0 only what moves in the picture\n"},
    {"graphics", "motion_blur_strength", InOriginalBlock<&G::motion_blur_strength>(), Graphics,
     Range(10, 100).AtRead()},
    {"graphics", "film_grain_type", InOriginalBlock<&G::film_grain_type>(), Graphics, kOneWhenPositive,
     "; the film grain: 0 the original's, 1 fine\n"},
    {"graphics", "hv_floor_reflection", InOriginalBlock<&G::hv_floor_reflection>(), Graphics, Range(0, 200),
     "; Path traced: how strongly floors and glass reflect in percent (0 to 200, 100 the original's strength), how "
     "soft it is (0 to 100)\n"},
    {"graphics", "hv_glass_reflection", InOriginalBlock<&G::hv_glass_reflection>(), Graphics, Range(0, 200)},
    {"graphics", "hv_reflection_softness", InOriginalBlock<&G::hv_reflection_softness>(), Graphics, Range(0, 100)},
    {"graphics", "deband", InOriginalBlock<&G::deband>(), Graphics, kNoLimit,
     "; the sub-LSB dither at the tonemap, the colour grading and the final image, against banding in a lamp's "
     "glow; 0 is the original's (PS4) output\n"},
    {"graphics", "film_grain", InOriginalBlock<&G::film_grain>(), Graphics, FiniteRange(0, 1)},
    {"graphics", "clarity", InOriginalBlock<&G::clarity>(), Graphics, FiniteRange(0, 1)},
    {"graphics", "texture_detail", InOriginalBlock<&G::texture_detail>(), Graphics, Range(0, 2)},
    {"graphics", "ray_quality", InOriginalBlock<&G::ray_quality>(), Graphics, kOlderUltra,
     "; ray quality: 0 balanced (2 rays for the soft shadows and the traced ambient occlusion), 1 high (4), 3 ultra "
     "(8 rays,\n"
     "; traced shadows from every light, bounce light and glossy reflections, the [raytracing] full_* parts), 4 path "
     "traced\n"
     "; (the lights sampled per pixel with traced shadows, bounces of light in place of the probe ambient; no preset "
     "uses it);\n"
     "; 2 reads as 3; 5 is the older Ultra (8 rays alone), for comparisons only\n",
     WriteForm::OlderUltraAsFive},

    // [enhanced_graphics]: the enhanced pipeline's block, read after the late
    // limits and limited as it is read.
    {"enhanced_graphics", "anisotropy", InEnhancedBlock<&G::anisotropy>(), EnhancedGraphics, Range(0, 16).AtRead()},
    {"enhanced_graphics", "shadow_quality", InEnhancedBlock<&G::shadow_quality>(), EnhancedGraphics,
     Range(0, 3).AtRead()},
    {"enhanced_graphics", "ambient_occlusion", InEnhancedBlock<&G::ambient_occlusion>(), EnhancedGraphics},
    {"enhanced_graphics", "reflections", InEnhancedBlock<&G::reflections>(), EnhancedGraphics},
    {"enhanced_graphics", "bloom", InEnhancedBlock<&G::bloom>(), EnhancedGraphics},
    {"enhanced_graphics", "depth_of_field", InEnhancedBlock<&G::depth_of_field>(), EnhancedGraphics},
    {"enhanced_graphics", "motion_blur", InEnhancedBlock<&G::motion_blur>(), EnhancedGraphics},
    {"enhanced_graphics", "camera_motion_blur", InEnhancedBlock<&G::camera_motion_blur>(), EnhancedGraphics},
    {"enhanced_graphics", "lens_distortion", InEnhancedBlock<&G::lens_distortion>(), EnhancedGraphics},
    {"enhanced_graphics", "lens_ghosts", InEnhancedBlock<&G::lens_ghosts>(), EnhancedGraphics},
    {"enhanced_graphics", "deband", InEnhancedBlock<&G::deband>(), EnhancedGraphics},
    {"enhanced_graphics", "film_grain", InEnhancedBlock<&G::film_grain>(), EnhancedGraphics,
     FiniteRange(0, 1).AtRead()},
    {"enhanced_graphics", "film_grain_type", InEnhancedBlock<&G::film_grain_type>(), EnhancedGraphics,
     kOneWhenPositive.AtRead()},
    {"enhanced_graphics", "bloom_type", InEnhancedBlock<&G::bloom_type>(), EnhancedGraphics, kOneWhenPositive.AtRead()},
    {"enhanced_graphics", "flare_type", InEnhancedBlock<&G::flare_type>(), EnhancedGraphics, kOneWhenPositive.AtRead()},
    {"enhanced_graphics", "lut_sampling", InEnhancedBlock<&G::lut_sampling>(), EnhancedGraphics,
     kOneWhenPositive.AtRead()},
    {"enhanced_graphics", "post_sampling", InEnhancedBlock<&G::post_sampling>(), EnhancedGraphics,
     kOneWhenPositive.AtRead()},
    {"enhanced_graphics", "sharpening_type", InEnhancedBlock<&G::sharpening_type>(), EnhancedGraphics,
     kOneWhenPositive.AtRead()},
    {"enhanced_graphics", "bloom_strength", InEnhancedBlock<&G::bloomFactor>(), EnhancedGraphics,
     FiniteRange(0, 2).AtRead()},
    {"enhanced_graphics", "flare_strength", InEnhancedBlock<&G::flareFactor>(), EnhancedGraphics,
     FiniteRange(0, 2).AtRead()},
    {"enhanced_graphics", "ghost_strength", InEnhancedBlock<&G::ghostFactor>(), EnhancedGraphics,
     FiniteRange(0, 2).AtRead()},
    {"enhanced_graphics", "clarity", InEnhancedBlock<&G::clarity>(), EnhancedGraphics, FiniteRange(0, 1).AtRead()},
    {"enhanced_graphics", "texture_detail", InEnhancedBlock<&G::texture_detail>(), EnhancedGraphics,
     Range(0, 2).AtRead()},
    {"enhanced_graphics", "ray_quality", InEnhancedBlock<&G::ray_quality>(), EnhancedGraphics, Range(0, 4).AtRead()},

    {"hdr_color", "exposure", InHdrColor<&S::HdrColor::exposure>(), HdrColor, FiniteRange(-4, 4).AtRead()},
    {"hdr_color", "contrast", InHdrColor<&S::HdrColor::contrast>(), HdrColor, FiniteRange(0, 2).AtRead()},
    {"hdr_color", "highlights", InHdrColor<&S::HdrColor::highlights>(), HdrColor, FiniteRange(0, 2).AtRead()},
    {"hdr_color", "shadows", InHdrColor<&S::HdrColor::shadows>(), HdrColor, FiniteRange(0, 2).AtRead()},
    {"hdr_color", "saturation", InHdrColor<&S::HdrColor::saturation>(), HdrColor, FiniteRange(0, 2).AtRead()},
    {"hdr_color", "highlight_saturation", InHdrColor<&S::HdrColor::highlight_saturation>(), HdrColor,
     FiniteRange(0, 2).AtRead()},
    {"hdr_color", "wide_gamut", InHdrColor<&S::HdrColor::wide_gamut>(), HdrColor},
    {"hdr_color", "blowout", InHdrColor<&S::HdrColor::blowout>(), HdrColor, FiniteRange(0, 1).AtRead()},

    {"vr", "enabled", InSettings<&S::vr, &S::Vr::enabled>(), Vr, kNoLimit,
     "; experimental, untested on a real headset (docs/vr.md); needs an OpenXR runtime; applies at the next start\n"},
    {"vr", "flashlight", InSettings<&S::vr, &S::Vr::flashlight>(), Vr, kOneWhenPositive,
     "; the flashlight: 0 follows the head, 1 the controller (flashlight_hand: 0 left, 1 right)\n"},
    {"vr", "flashlight_hand", InSettings<&S::vr, &S::Vr::flashlight_hand>(), Vr, kOneWhenPositive},
    {"vr", "turn", InSettings<&S::vr, &S::Vr::turn>(), Vr, kOneWhenPositive,
     "; turning with the right stick: 0 snap turns of snap_degrees, 1 smooth at smooth_speed degrees a second\n"},
    {"vr", "snap_degrees", InSettings<&S::vr, &S::Vr::snap_degrees>(), Vr, FiniteRange(10, 90)},
    {"vr", "smooth_speed", InSettings<&S::vr, &S::Vr::smooth_speed>(), Vr, FiniteRange(20, 360)},
    {"vr", "resolution_scale", InSettings<&S::vr, &S::Vr::resolution_scale>(), Vr, FiniteRange(0.5, 2),
     "; the eye images' size against the headset's recommendation (0.5 to 2)\n"},
    {"vr", "height_offset", InSettings<&S::vr, &S::Vr::height_offset>(), Vr, FiniteRange(-0.5, 0.5),
     "; the eye anchor moved up or down, metres (-0.5 to 0.5)\n"},
    {"vr", "world_size", InSettings<&S::vr, &S::Vr::world_size>(), Vr, FiniteRange(0.5, 2),
     "; the world's size: 1 as the headset measures the player (the eye above its floor), 2 twice as large, 0.5 "
     "half\n",
     WriteForm::Plain, OlderVrWorldScale},

    {"progress", "loops_reached", InSettings<&S::progress, &S::Progress::loops_reached>(), Progress, kNoLimit,
     "; the loop browser's unlocks (release builds): the entries reached in play (hex bits) and the game finished "
     "once\n"},
    {"progress", "game_finished", InSettings<&S::progress, &S::Progress::game_finished>(), Progress},
    {"progress", "night_unlocked", InSettings<&S::progress, &S::Progress::night_unlocked>(), Progress, kNoLimit,
     "; the vudodede devev's loop browser entry: 1 once New Game+ 4 is reached or the night is unlocked\n"},
    {"progress", "survival_announced", InSettings<&S::progress, &S::Progress::survival_announced>(), Progress, kNoLimit,
     "; 1 once the one-time 1.1 menu banner for Dudevir ara Zuzir was shown\n"},
    {"progress", "archive", InSettings<&S::progress, &S::Progress::archive>(), Progress, kNoLimit,
     "; the Archive's unlocks (release builds): what play reached, by the entries' unlock keys "
     "(src/game/archive)\n"},
    {"progress", "archive_backfill", InSettings<&S::progress, &S::Progress::archive_backfill>(), Progress, kNoLimit,
     "; 1: a finished profile was given the museum's keys every finished game reaches (done once)\n"},
    {"progress", "save_progress_taken", InSettings<&S::progress, &S::Progress::save_progress_taken>(), Progress,
     kNoLimit,
     "; 1: the save's finish was taken into this profile (done once; locking the loop browser keeps it, so the "
     "save does not reopen it)\n",
     WriteForm::Plain, OlderSaveProgressTaken},
    {"progress", "reset_since_finish", InSettings<&S::progress, &S::Progress::reset_since_finish>(), Progress,
     kNoLimit,
     "; 1: the progress was reset since the game was last finished (an f120 save is then not taken for a finish "
     "whose save was missed)\n"},

    {"accessibility", "sound_captions", InSettings<&S::accessibility, &S::Accessibility::sound_captions>(),
     Accessibility, kNoLimit,
     "; not in the original; 0 keeps the original game\n"
     "; a caption for the sounds you need to hear (a baby laughing, a phone ringing, steps behind you), with a side "
     "hint and a short\n"
     "; rumble where vibration is on; the game's own subtitles are the options screen's\n"},
    {"accessibility", "fps_counter", InSettings<&S::accessibility, &S::Accessibility::fps_counter>(), Accessibility},
    {"accessibility", "subtitle_size", InSettings<&S::accessibility, &S::Accessibility::subtitle_size>(), Accessibility,
     Range(0, 2).AtRead(),
     "; subtitle scale: 0 normal, 1 large, 2 extra large; background plate: 0 off, 1 subtle, 2 dark\n"},
    {"accessibility", "subtitle_bg", InSettings<&S::accessibility, &S::Accessibility::subtitle_bg>(), Accessibility,
     Range(0, 2).AtRead()},
    {"accessibility", "reduced_flashing", InSettings<&S::accessibility, &S::Accessibility::reduced_flashing>(),
     Accessibility, kNoLimit,
     "; 1 softens rapid screen flashes (accusations, glitches)\n"},
    {"accessibility", "house_sprint", InSettings<&S::accessibility, &S::Accessibility::house_sprint>(), Accessibility,
     kNoLimit,
     "; 1 allows sprinting inside the house hallway with Sprint / L3 (0 keeps the original Halvane walk pace)\n"},
    {"accessibility", "sprint_toggle", InSettings<&S::accessibility, &S::Accessibility::sprint_toggle>(), Accessibility,
     kNoLimit,
     "; 1 toggles sprint or zoom/aim on press instead of requiring hold\n"},
    {"accessibility", "zoom_toggle", InSettings<&S::accessibility, &S::Accessibility::zoom_toggle>(), Accessibility},
    {"accessibility", "gyro", InSettings<&S::accessibility, &S::Accessibility::gyro>(), AccessibilityGyro,
     Range(0, 2).AtRead(),
     "; the controller's motion sensor (DualSense, DualShock 4, Switch Pro): 0 off, 1 turns the camera, 2 aims the "
     "flashlight apart\n"
     "; from the view (it comes back to the middle when the pad is still or L3 is pressed)\n"},
    {"accessibility", "gyro_sensitivity", InSettings<&S::accessibility, &S::Accessibility::gyro_sensitivity>(),
     AccessibilityGyro, FiniteRange(0.25, 4).AtRead(),
     "; 0.25 to 4, 1 turns the view or the light as far as the controller turns\n"},
    {"accessibility", "gyro_tightening", InSettings<&S::accessibility, &S::Accessibility::gyro_tightening>(),
     AccessibilityGyro,
     FiniteRange(0, 10).AtRead(),
     "; the gyro tightening, 0 to 10: a turn slower than this many degrees a second is scaled down by its share of "
     "it, so a resting\n"
     "; controller's last jitter fades out; 0 is off. The gyro also learns its resting offset by itself while the "
     "controller rests\n"},
    {"accessibility", "field_of_view", InSettings<&S::accessibility, &S::Accessibility::field_of_view>(), Accessibility,
     Range(-20, 40).AtRead(),
     "; degrees added to the vertical angle of the view while you walk (the original's is 54.9, about 85 across at "
     "16:9): -20 to 40;\n"
     "; the menu offers -10, 0, 10, 20 and 30. The zoom, cutscenes, the peephole, photo mode, third person and VR "
     "keep their own view\n"},

    {"extras", "fast_walk", InSettings<&S::extras, &S::Extras::fast_walk>(), FastWalk, kNoLimit,
     "; not in the original; 0 keeps the original game\n"
     "; hold either Shift or the gamepad's bottom face button to walk 1.5x faster; game time is unchanged\n"},
    {"extras", "speedrun", InSettings<&S::extras, &S::Extras::speedrun>(), Extras, Range(0, 2).AtRead(),
     "; speedrun timer: 0 off, 1 real time (everything counts), 2 game time (no pauses, no loads); records in this "
     "folder\n"},
    {"extras", "livesplit", InSettings<&S::extras, &S::Extras::livesplit>(), Extras, kNoLimit,
     "; LiveSplit: send the start, the splits and the game time to its TCP server (Control > Start TCP Server)\n"},
    {"extras", "livesplit_host", InSettings<&S::extras, &S::Extras::livesplit_host>(), Extras},
    {"extras", "livesplit_zeda", InSettings<&S::extras, &S::Extras::livesplit_zeda>(), Extras,
     InRangeOrDefault(1, 65535).AtRead()},

    {"ui", "support_prompts", InSettings<&S::ui, &S::Ui::support_prompts>(), Ui, kNoLimit,
     "; the Support on Patreon button on the start screen, the pause menu, the Museum, the loop browser and the "
     "credits: 1 shown, 0 hidden\n"},
    {"ui", "last_version", InSettings<&S::ui, &S::Ui::last_version>(), Ui, kNoLimit,
     "; the version the last start ran (a new version thanks you for the update once)\n"},

    // Open sections: their names come from the file; written only when they hold an entry.
    {"gyro_bias", "", InSettings<&S::accessibility, &S::Accessibility::gyro_bias>(), GyroBias, kNoLimit,
     "; the resting offset (rad/s, x y z) of each controller calibrated in Accessibility > Calibrate gyro, by SDL "
     "joystick GUID\n"},
    {"mods", "", InSettings<&S::mods>(), Mods, kNoLimit,
     "; a folder in mods/ = 1 on, 0 off; applies at the next start\n"},
    {"keys", "", InSettings<&S::keys>(), Keys, kNoLimit,
     "; custom keyboard/mouse bindings (action = key:NAME or mouse:1|2|3); remove a line to restore its default\n"},
    // clang-format on
};

// The count is taken from the array itself, so adding or removing an entry also resizes the load
// order below and moves the bound of its loop. It must be a constant expression because it is a
// template argument of std::array there. Positions are stored as 16-bit numbers, which leaves room
// for 65536 entries; a larger table would need a wider element type in kLoadOrder and in
// SettingsKeysLoadOrder.
constexpr std::size_t kKeyCount = std::size(kKeys);

// The length rule is checked while compiling, so an entry that is too long stops the build instead
// of showing up when a file is read or written. This works because kKeys is constexpr and the
// section and name lengths are known to the compiler. The lambda takes the entry by reference and
// looks at each one in the table, open sections included. When the check fails after a new key was
// added, either shorten the name or raise kMaxFullKeyLength where it is declared, having looked at
// what relies on it.
static_assert(std::ranges::all_of(kKeys, [](const SettingKey& k) {
  // The 1 stands for the dot between section and name, as in "vr.world_scale". The longest full
  // name in the table at present is enhanced_graphics.camera_motion_blur: 17 + 1 + 18 = 36
  // characters, so the limit cannot go below 36. No terminating zero is counted. An open section
  // has an empty name, so [gyro_bias] counts as 9 + 1 + 0 = 10; the names of its entries come from
  // the file or from the running game and are not covered by this check.
  return k.section.size() + 1 + k.name.size() <= kMaxFullKeyLength;
}));

// Indices into kKeys in the order the load reads them.
constexpr auto kLoadOrder = [] {
  // The braces fill the array with zeros, which a constant expression needs before elements are
  // read or the array is copied out. Zero is also a valid index, that of display.width, so a slot
  // left unfilled would not look empty: it would name display.width once more. The loops below
  // must therefore fill all kKeyCount slots, which they do as long as each entry's load step lies
  // in the range they walk.
  std::array<std::uint16_t, kKeyCount> order{};
  // The next free slot, and also the number of entries placed so far. It is kept outside both
  // loops because it has to run on from one step to the next; set back to 0 for each step, later
  // steps would overwrite earlier ones. An entry has one load step and so matches in one pass at
  // most, which keeps n from going past kKeyCount. Should that ever break, the write outside the
  // array would be a compile error, since the whole lambda is evaluated for a constexpr variable.
  std::size_t n = 0;
  // The steps are walked by number, so the order of the LoadStep enumerators is the order of the
  // load, whatever the order of the table. EnhancedGraphics is taken as the last step, and the
  // bound includes it: with < in place of <=, the 24 keys of [enhanced_graphics] would be left out
  // and the last 24 slots would stay 0. A step added after EnhancedGraphics needs this bound
  // moved, or its keys would be missing in the same way. The enumerators must also start at 0 or
  // above, and gaps between their numbers do no harm.
  for (int step = 0; step <= static_cast<int>(LoadStep::EnhancedGraphics); ++step) {
    // The whole table is gone through again for each step, since the keys of one step need not
    // stand together in it: field_of_view follows the gyro keys in the file but belongs to the
    // Accessibility step, while they belong to AccessibilityGyro. Going upward in i keeps keys of
    // the same step in table order, and the rules for older files depend on that: neural_quality
    // comes before neural_model, and game_finished and archive_backfill before
    // save_progress_taken. The repeated passes cost nothing at run time, because the result is a
    // compile-time constant.
    for (std::size_t i = 0; i < kKeyCount; ++i) {
      // What is stored is the entry's position, not its step, and n moves on just when an entry
      // matches. In the DisplayHead pass the entries 0 (width) to 12 (hdr_peak) match and take 13
      // slots in a row; entry 13, hdr_ui_white, is passed over there and waits for the DisplayTail
      // pass. One section can be split over several steps this way without changing where its keys
      // are written. The cast makes the narrowing from size_t explicit and loses nothing while the
      // table has at most 65536 entries.
      if (static_cast<int>(kKeys[i].load) == step) order[n++] = static_cast<std::uint16_t>(i);
    }
  }
  // The array is returned by value and becomes the constant itself, so no building is left for the
  // start of the program. n is not compared with kKeyCount here: a key with a step outside the
  // walked range would still compile and leave zeros at the end. Check the bound of the step loop
  // when changing LoadStep.
  return order;
}();

}  // namespace

// The span refers to kKeys itself, nothing is copied. The table is a constant with static storage,
// so the span and pointers to its entries stay valid until the program ends, and it can be used
// from another file's static initialisers without waiting for this one. Entries come in file
// order, which is the order for writing. For reading, use SettingsKeysLoadOrder() instead, because
// going through this span directly would ignore the load steps.
std::span<const SettingKey> SettingsKeys() { return kKeys; }

// The elements are positions in SettingsKeys(), not keys: the key to read next is
// SettingsKeys()[i] for each i in turn. Both spans have the same length, and each position occurs
// once while the load steps stay in the range kLoadOrder walks. A reader must keep to this order,
// since [enhanced_graphics] has to follow the late limits and the rules for older files look at
// fields read before their own key. The span points at a constant and stays valid until the
// program ends.
std::span<const std::uint16_t> SettingsKeysLoadOrder() { return kLoadOrder; }

// Finds a key's description by its two names and gives a pointer into kKeys, which the caller does
// not own and may keep for as long as the program runs. Subtracting SettingsKeys().data() from it
// gives the position used in the load order. An open section is found by its own name and an empty
// key name: ("mods", "") gives the entry of [mods], while ("mods", "some_folder") gives null, so a
// caller that handles file entries has to ask for the open section separately.
const SettingKey* FindSettingKey(std::string_view section, std::string_view name) {
  // The loop variable has to be a reference, as its address is returned: with a copy the pointer
  // would dangle once the loop moved on. The search is linear and compares text, which suits an
  // occasional lookup in a small table; code that handles every key does better to walk
  // SettingsKeys() once than to call this for each name.
  for (const SettingKey& key : kKeys) {
    // Section and name must both match, because names repeat between sections: ambient_occlusion
    // is a key of [raytracing], [graphics] and [enhanced_graphics], with a different field behind
    // each. The comparison is exact, so upper and lower case differ and spaces are not trimmed;
    // the caller passes the names in the form the table has. If two entries had the same section
    // and name, the first in the table would be returned and the second could not be reached from
    // here.
    if (key.section == section && key.name == name) return &key;
  }
  // Null is an ordinary answer and callers must test for it. It comes back for names the program
  // does not know, for keys it no longer has such as ("vr", "world_scale"), for an entry inside an
  // open section, and for an empty name in a section that is not open, such as ("display", "").
  return nullptr;
}

}  // namespace hv

// The settings record: every key of hv.ini in a typed field with its default,
// plus the three open-ended tables (per-controller gyro offsets, mods switched
// on or off, custom key bindings).
//
// Fields are grouped by section and named after their keys (display.width is
// the key width of [display]). The record is the only copy of the settings at
// run time: hv.ini is read once into it and written back whole from it, so
// keys the program does not know and hand-written comments do not survive a
// save. The record is a plain value; copies compare field by field.
//
// The member initialisers are the only defaults. How each key is read,
// limited and written is described once per key in settings_keys.h/.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "platform/durable_write.h"
#include "settings/graphics_options.h"
#include "settings/ini.h"

namespace hv {

struct Settings {
  // The HDR colour grading of [hdr_color].
  struct HdrColor {
    float exposure = 0.0f;
    float contrast = 1.0f;
    float highlights = 1.0f;
    float shadows = 1.0f;
    float saturation = 1.0f;
    float highlight_saturation = 1.0f;
    bool wide_gamut = true;
    float blowout = 0.0f;
    bool operator==(const HdrColor&) const = default;
  };

  struct Display {
    std::int32_t width = 1600;
    std::int32_t height = 900;
    std::int32_t fullscreen = 0;  // 0 window, 1 borderless fullscreen, 2 exclusive fullscreen
    float refresh_rate = 0.0f;    // 0: the highest rate the resolution offers
    bool vsync = true;
    std::int32_t fps_limit = 0;  // 0: no limit
    bool hdr = false;
    std::string rendering_pipeline = "original";  // "original" or "enhanced"
    bool hdr_menu_preview = true;
    std::int32_t hdr_ui_brightness = 200;
    std::int32_t hdr_sdr_eotf = 1;
    HdrColor hdr_color;
    std::int32_t hdr_paper_white = 200;
    std::int32_t hdr_peak = 0;
    std::int32_t hdr_ui_white = 0;
    std::int32_t hdr_reach = 100;
    std::int32_t hdr_gamma = 0;
    bool hdr_keep_hue = false;
    std::int32_t hdr_colour_range = 2;
    std::int32_t hdr_exposure = 0;
    std::int32_t hdr_contrast = 100;
    std::int32_t hdr_highlights = 100;
    std::int32_t hdr_shadows = 100;
    std::int32_t hdr_saturation = 100;
    std::int32_t hdr_highlight_saturation = 100;
    std::int32_t hdr_blowout = 0;
    bool hdr_see_through = true;
    bool hdr_windows_switch = false;
    bool hdr_windows_held = false;
    std::int32_t letterbox = 0;
    float subtitle_scale = 1.0f;
    std::string rendering_api = "vulkan";
    bool rendering_api_asked = false;
    std::int32_t d3d12_crashed = 0;
    std::int32_t d3d12_interrupted = 0;
    bool d3d12_auto_fallback = false;
    std::int32_t vulkan_implicit_layers = 1;
    float render_scale = 1.0f;
    bool operator==(const Display&) const = default;
  };

  struct Input {
    float mouse_sensitivity = 1.0f;
    float gamepad_sensitivity = 1.0f;
    float gamepad_dead_zone = 26.0f / 255.0f;
    bool rumble = true;
    std::int32_t rumble_profile = 0;
    std::int32_t prompt_style = 0;  // 0 follow the pad, 1 PlayStation, 2 Xbox, 3 Nintendo, 4 Steam
    bool operator==(const Input&) const = default;
  };

  struct Camera {
    float roll = 1.0f;
    bool third_person = false;
    bool operator==(const Camera&) const = default;
  };

  struct Audio {
    float volume = 1.0f;
    bool surround = false;
    bool spatial = false;
    bool controller_speaker = false;
    float controller_speaker_volume = 0.5f;
    std::string output_device;
    bool operator==(const Audio&) const = default;
  };

  struct Network {
    bool check_updates = true;
    bool discord_presence = true;
    // The Discord application that rich presence shows the game as (its
    // name and picture); empty keeps presence off. Not logged.
    std::string discord_client_id = "1325517395463778325";
    bool operator==(const Network&) const = default;
  };

  struct Voice {
    bool microphone_enabled = true;
    std::string device;
    std::string key;
    bool operator==(const Voice&) const = default;
  };

  struct Upscaling {
    std::string upscaler = "off";
    std::string quality = "quality";
    float scale = 0.667f;
    float sharpness = 0.0f;
    std::string dlss_model = "auto";
    std::string frame_generation = "off";
    std::int32_t dlssg_multiplier = 2;
    std::int32_t dlssg_interrupted = 0;
    bool ray_reconstruction = true;
    std::string neural_rendering = "off";
    std::string neural_style = "default";
    std::string neural_quality = "quality";
    std::string neural_model = "small";
    float neural_intensity = 1.0f;
    std::string neural_runtime;
    bool operator==(const Upscaling&) const = default;
  };

  struct RayTracing {
    std::int32_t shadows = 0;  // 0 off, 1 sharp, 2 soft
    bool ambient_occlusion = false;
    bool contact_shadows = false;
    bool reflections = false;
    bool full_shadows = true;
    bool bounce_light = true;
    bool glossy_reflections = true;
    bool operator==(const RayTracing&) const = default;
  };

  struct Game {
    bool game_plus = true;
    std::int32_t survival_best_wave = 0;
    std::int32_t survival_difficulty = 1;
    std::string survival_profile;
    bool operator==(const Game&) const = default;
  };

  struct Crosshair {
    std::int32_t shape = 0;
    std::int32_t color = 0;
    std::int32_t length = 7;
    std::int32_t thickness = 3;
    std::int32_t gap = 3;
    bool dynamic = true;
    bool dot = true;
    bool outline = true;
    std::int32_t opacity = 8;
    bool hit_marker = true;
    bool behind_sights = false;
    bool operator==(const Crosshair&) const = default;
  };

  struct Extras {
    bool fast_walk = false;
    std::int32_t speedrun = 0;  // 0 off, 1 real time, 2 game time
    bool livesplit = false;
    std::string livesplit_host = "127.0.0.1";
    std::int32_t livesplit_zeda = 16834;
    bool operator==(const Extras&) const = default;
  };

  // A controller's resting offset in rad/s.
  struct GyroOffset {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    bool operator==(const GyroOffset&) const = default;
  };

  struct Accessibility {
    bool sound_captions = false;
    std::int32_t gyro = 0;  // 0 off, 1 turns the camera, 2 aims the flashlight
    float gyro_sensitivity = 1.0f;
    float gyro_tightening = 4.0f;
    std::map<std::string, GyroOffset> gyro_bias;  // SDL joystick GUID text -> offset
    std::int32_t field_of_view = 0;               // degrees added to the vertical view angle
    bool fps_counter = false;
    std::int32_t subtitle_size = 0;
    std::int32_t subtitle_bg = 0;
    bool reduced_flashing = false;
    bool house_sprint = false;
    bool sprint_toggle = false;
    bool zoom_toggle = false;
    bool operator==(const Accessibility&) const = default;
  };

  struct Ui {
    bool support_prompts = true;
    std::string last_version;
    bool operator==(const Ui&) const = default;
  };

  struct Vr {
    bool enabled = false;
    std::int32_t flashlight = 0;
    std::int32_t flashlight_hand = 0;
    std::int32_t turn = 0;
    float snap_degrees = 30.0f;
    float smooth_speed = 90.0f;
    float resolution_scale = 1.0f;
    float height_offset = 0.0f;
    float world_size = 1.0f;
    bool operator==(const Vr&) const = default;
  };

  struct Progress {
    std::uint32_t loops_reached = 0;  // a bit set, written in hexadecimal
    bool game_finished = false;
    bool night_unlocked = false;
    bool survival_announced = false;
    std::string archive;
    std::int32_t archive_backfill = 0;
    // The save's finish was taken into this profile once. Kept apart from
    // game_finished, which locking the loop browser clears: a save that still
    // says finished then does not unlock the browser again.
    bool save_progress_taken = false;
    // The progress was reset since the game was last finished: a save then is
    // the fresh run's, never a finish that missed its save.
    bool reset_since_finish = false;
    bool operator==(const Progress&) const = default;
  };

  Settings();

  Display display;
  Input input;
  Camera camera;
  Audio audio;
  Network network;
  Voice voice;
  Upscaling upscaling;
  RayTracing raytracing;
  // The block the renderer and the PC pages read: the values of the pipeline in use.
  GraphicsOptions graphics;
  // 0 the original pipeline is in use, 1 the enhanced one. With 0, `graphics`
  // holds the original pipeline's values and `enhancedGraphics` the enhanced
  // pipeline's; with 1, `graphics` holds the enhanced pipeline's values and
  // `originalGraphics` the original's. A load always ends with 0.
  std::int32_t pipelineMode = 0;
  GraphicsOptions originalGraphics;
  GraphicsOptions enhancedGraphics;
  Game game;
  Crosshair crosshair;
  Extras extras;
  Accessibility accessibility;
  std::map<std::string, std::string> keys;  // action -> binding ("key:NAME", "mouse:1".."mouse:3")
  Ui ui;
  Vr vr;
  std::map<std::string, bool> mods;  // mod folder name -> on
  Progress progress;

  bool operator==(const Settings&) const = default;

  // The first preset 0..3 whose graphics block and [raytracing] fields equal
  // the record's current ones, 4 when none does. Pure.
  static int MatchGraphicsPreset(const Settings& settings, bool rayTracing, const GraphicsPresets& presets);

  // Writes preset 0..3 of the table into the record's graphics block and
  // [raytracing] fields for the record's pipeline in use; `rayTracing` is
  // whether the device can trace rays (only ultra reads it). 4 (custom) and
  // any other number change nothing.
  static void ApplyGraphicsPreset(Settings& settings, int preset, bool rayTracing, const GraphicsPresets& presets);

  // When the record's graphics block and [raytracing] fields equal the older
  // definition of high or ultra (asked with ray tracing off, then on), the
  // graphics block becomes that preset's current one; otherwise nothing changes.
  static void UpgradeOldGraphicsPresets(Settings& settings, const GraphicsPresets& presets);
};

// Applies the [hdr_color] limits.
void ClampHdrColor(Settings::HdrColor& color);

// Reads hv.ini at `path` into `settings`. False when the file cannot be opened
// or read, and the record is then left exactly as it was. `presets` lets the
// load upgrade [graphics] sections written by older versions; without it the
// values of such a section are taken as they are. A read remembers the
// record as read and the file's stamp for the next SaveSettings of `path`.
bool LoadSettings(const std::filesystem::path& path, Settings& settings, const GraphicsPresets* presets = nullptr);

// The load of `values`, one read of the file, into `settings`.
void ApplyIniValues(const IniValues& values, Settings& settings, const GraphicsPresets* presets = nullptr);

// The whole hv.ini text of `settings`. Outside texts that would change the
// file's structure (line breaks in values; names that cannot be keys) are left
// out with a warning.
std::string ComposeSettingsText(const Settings& settings);

// Writes `settings` to hv.ini at `path`. Another process (a second copy of the
// game) may have written the file since this one last read or wrote it: its
// stamp has moved then, and the file is read again and merged key by key
// (an open section entry by entry) into `settings` first. A key this process
// left as it last read or wrote it takes the file's value; a key it changed
// since keeps its own. `settings` then holds what was written. Without
// another writer nothing is merged and the text is exactly `settings`'s. The
// last read or write is remembered per path for the life of the process.
//
// The text goes to a temporary
// "<path>.tmp-<pid>-<n>" of this save's own (platform/durable_write.h), which
// is flushed to disk and then replaces the file. A symbolic link keeps
// pointing at its target, whose file is replaced. When the temporary file
// cannot be written the old file stays as it was and the result is false.
// When the temporary cannot replace the file (a bind-mounted hv.ini), the
// file is overwritten in place instead, cut to the new length only once all
// of it is written. True when the file holds the new text. `calls` makes the
// system calls of both writes (tests replace them to fail one).
bool SaveSettings(const std::filesystem::path& path, Settings& settings, FileCalls& calls = SystemFileCalls());

// Creates or overwrites `path` with `text` (cut to its length once all is
// written), flushes it to disk and closes it. False on any failure.
bool WriteTextFile(const std::filesystem::path& path, const std::string& text);

}  // namespace hv

// The row table's entries and the mappings between a stored value and the
// index of a choice.
#include "ui/pc_settings/pc_settings_row_table.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "settings/settings.h"
#include "ui/pc_settings/pc_settings.h"
#include "ui/pc_settings/pc_settings_access.h"

namespace hv {
namespace {

// Describes settings rows as data and converts between a stored value and the index of the choice
// shown. The constexpr builders fill RowEntry records, and each record's map selects the
// conversion: ShownIndex reads a setting through it and StoreRowChoice writes one back, so a
// change to one needs its counterpart in the other. Both find the setting by section and name.
// RowItem joins texts and current index into a menu item. The effect functions pass settings on to
// the running game; they read the settings themselves, so the choice has to be stored before they
// run.
constexpr std::string_view kOffOn[] = {"pc_off", "pc_on"};

// ----- crosshair page (21)
constexpr std::string_view kCrosshairShapes[] = {"pc_crosshair_ticks",  "pc_crosshair_cross",      "pc_crosshair_tee",
                                                 "pc_crosshair_circle", "pc_crosshair_circle_dot", "pc_crosshair_dot",
                                                 "pc_crosshair_none"};
// The setting stores the position in this list, and the presets further down use it too: colour 3
// is cyan, 6 is orange. Reordering would recolour both.
constexpr std::string_view kCrosshairColours[] = {"pc_color_white",   "pc_color_green", "pc_color_yellow",
                                                  "pc_color_cyan",    "pc_color_magenta", "pc_color_red",
                                                  "pc_color_orange"};

// Index 0 is off and 1 is on, which the OnOff mapping relies on. Fields not set here keep the
// defaults of RowEntry.
constexpr RowEntry OnOffRow(std::int32_t id, std::string_view label, std::string_view note, std::string_view section,
                            std::string_view name, RowEnd end) {
  RowEntry e;
  e.id = id;
  e.label = label;
  e.map = RowMap::OnOff;
  e.choiceKeys = kOffOn;
  e.note = note;
  e.section = section;
  e.name = name;
  e.end = end;
  return e;
}

// The setting stores a number tied to the position in keys, so new choices belong at the end;
// inserting one in the middle changes what saved values mean.
constexpr RowEntry IndexRow(std::int32_t id, std::string_view label, std::span<const std::string_view> keys,
                            std::string_view note, std::string_view section, std::string_view name, RowEnd end,
                            bool wraps = true) {
  RowEntry e;
  e.wraps = wraps;
  e.id = id;
  e.label = label;
  e.map = RowMap::Index;
  e.choiceKeys = keys;
  e.note = note;
  e.section = section;
  e.name = name;
  e.end = end;
  return e;
}

// `count` numbers from `numberFirst` by `numberStep`, stored as first + index.
constexpr RowEntry NumberRow(std::int32_t id, std::string_view label, std::int32_t count, double numberFirst,
                             double numberStep, NumberFormat format, std::int32_t first, std::string_view note,
                             std::string_view section, std::string_view name, bool wraps, RowEnd end) {
  // The number shown and the number stored are separate. Crosshair thickness shows 0.5 + 2 * 0.5 =
  // 1.5 for choice 2 but stores 1 + 2 = 3.
  RowEntry e;
  e.id = id;
  e.label = label;
  e.map = RowMap::Index;
  e.count = count;
  e.numberFirst = numberFirst;
  e.numberStep = numberStep;
  e.numberFormat = format;
  e.first = first;
  e.note = note;
  e.section = section;
  e.name = name;
  e.wraps = wraps;
  e.end = end;
  return e;
}

constexpr RowEnd kCross = RowEnd::Crosshair;

// ----- VR (12) and accessibility (14) pages
constexpr std::string_view kVrFlashlight[] = {"pc_vr_head", "pc_vr_controller"};
constexpr std::string_view kVrTurn[] = {"pc_vr_snap", "pc_vr_smooth"};
constexpr std::string_view kSubtitleSizes[] = {"pc_subtitle_size_normal", "pc_subtitle_size_large",
                                               "pc_subtitle_size_xlarge"};
constexpr std::string_view kSubtitleBacks[] = {"pc_off", "pc_subtitle_bg_subtle", "pc_subtitle_bg_dark"};
// Takes the place of off and on for the sprint and zoom rows: false reads as hold, true as toggle.
constexpr std::string_view kHoldToggle[] = {"pc_input_hold", "pc_input_toggle"};
constexpr std::string_view kGyroModes[] = {"pc_off", "pc_gyro_camera", "pc_gyro_flashlight"};
constexpr std::string_view kGyroSensitivityTexts[] = {"0.25", "0.50", "0.75", "1.00", "1.25",
                                                      "1.50", "2.00", "2.50", "3.00", "4.00"};
// Paired by position with the texts above, so both lists need the same length and order.
constexpr double kGyroSensitivities[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 2.5, 3.0, 4.0};
// The step 0 reads "Original".
constexpr std::string_view kFieldOfViewTexts[] = {"-10", "pc_rumble_original", "+10", "+20", "+30"};
// Degrees are not converted: the value stored is the offset itself, and 0 is the choice labelled
// as original.
constexpr double kFieldsOfView[] = {-10, 0, 10, 20, 30};

// ----- controls section (17): the value tables, their choice texts ("{:.2f}",
// the sensitivities with one trailing "0" dropped) and the live effects.
constexpr double kMouseSensitivities[] = {0.25, 0.35, 0.5, 0.7, 1.0, 1.4, 2.0, 2.8, 4.0, 5.0};
// Each text labels the value at the same position in the list above. The menu counts its choices
// from the texts while the stored value comes from the other list, so they have to grow together.
constexpr std::string_view kMouseTexts[] = {"0.25", "0.35", "0.5", "0.7", "1.0", "1.4", "2.0", "2.8", "4.0", "5.0"};
// Nine values, matched one to one by the texts below.
constexpr double kPadSensitivities[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 2.5, 3.0, 4.0};
constexpr std::string_view kPadTexts[] = {"0.5", "0.75", "1.0", "1.25", "1.5", "2.0", "2.5", "3.0", "4.0"};
// 26/255 is the DualShock 4's own dead zone, the default.
constexpr double kDeadZones[] = {0.0, 0.05, 26.0 / 255.0, 0.15, 0.2, 0.25, 0.3};
// The third value, 26/255, is about 0.102 and is shown as "0.10". A stored 0.10 also finds this
// choice, since the nearest value is taken.
constexpr std::string_view kDeadZoneTexts[] = {"0.00", "0.05", "0.10", "0.15", "0.20", "0.25", "0.30"};
constexpr std::string_view kPromptStyles[] = {"pc_prompt_auto", "PlayStation", "Xbox", "Nintendo", "Steam"};
constexpr std::string_view kRumbleProfiles[] = {"pc_rumble_original", "pc_rumble_enhanced"};

// For uneven steps: the texts are shown and the value at the same index is stored. The effect is a
// required argument here, unlike in the other general builders.
constexpr RowEntry TableRow(std::int32_t id, std::string_view label, std::span<const std::string_view> texts,
                            std::span<const double> values, std::string_view note, std::string_view section,
                            std::string_view name, bool wraps, void (*effect)(PcSettings&)) {
  RowEntry e;
  e.id = id;
  e.label = label;
  e.map = RowMap::Table;
  e.choiceKeys = texts;
  e.values = values;
  e.note = note;
  e.section = section;
  e.name = name;
  e.wraps = wraps;
  e.effect = effect;
  return e;
}

// Works on a copy and returns it, so it can be wrapped around any builder inside the constant
// table.
constexpr RowEntry WithEffect(RowEntry e, void (*effect)(PcSettings&)) {
  e.effect = effect;
  return e;
}

// Changes the texts and leaves the mapping alone. The new list must keep the order of the old one,
// with the "on" meaning at index 1 for an OnOff row.
constexpr RowEntry WithChoices(RowEntry e, std::span<const std::string_view> keys) {
  e.choiceKeys = keys;
  return e;
}

// `count` steps shown as numberFirst + i * numberStep; choice `originChoice`
// stores stepOrigin and each choice after it stepSize more.
constexpr RowEntry StepsRow(std::int32_t id, std::string_view label, std::int32_t count, double numberFirst,
                            double numberStep, NumberFormat format, std::int32_t originChoice, double stepOrigin,
                            double stepSize, std::string_view note, std::string_view section, std::string_view name) {
  // VR height has 21 steps from -50 by 5 with choice 10 as origin: choice 12 shows -50 + 12 * 5 =
  // +10 cm and stores 0.0 + (12 - 10) * 0.05 = 0.10. Shown and stored steps are given separately
  // and have to agree.
  RowEntry e;
  e.id = id;
  e.label = label;
  e.map = RowMap::Steps;
  e.count = count;
  e.numberFirst = numberFirst;
  e.numberStep = numberStep;
  e.numberFormat = format;
  e.first = originChoice;
  e.stepOrigin = stepOrigin;
  e.stepSize = stepSize;
  e.note = note;
  // A scale has two ends, so stepping past the last value does not jump to the first.
  e.wraps = false;
  e.section = section;
  e.name = name;
  return e;
}

constexpr RowEnd kEnd = RowEnd::Common;

// Refers to the settings in use rather than a copy, so an effect sees the value stored just before
// it.
const Settings::Input& InputOf(PcSettings& model) { return model.AppServices().AppSettings().input; }

// Trigger rumble is on exactly when the enhanced profile and vibration are.
bool TriggerRumbleOn(const Settings::Input& input) { return input.rumble_profile == 1 && input.rumble; }

void MouseSensitivityEffect(PcSettings& model) {
  // The setting is a multiplier on a base factor: 2.0 gives 0.003.
  model.PadServices().SetMouseTurnFactor(0.0015f * InputOf(model).mouse_sensitivity);
}
void PadSensitivityEffect(PcSettings& model) {
  model.PadServices().SetPadLookSensitivity(InputOf(model).gamepad_sensitivity);
}
void DeadZoneEffect(PcSettings& model) { model.PadServices().SetStickDeadZone(InputOf(model).gamepad_dead_zone); }
void CameraRollEffect(PcSettings& model) {
  model.GameServices().SetCameraRollShare(model.AppServices().AppSettings().camera.roll);
}
void PromptStyleEffect(PcSettings& model) { model.PadServices().SetPromptStyle(InputOf(model).prompt_style); }
// Vibration also decides trigger rumble, so both switches are passed on here, although the row
// stores just one of them.
void VibrationEffect(PcSettings& model) {
  const Settings::Input& input = InputOf(model);
  PcPadServices& pads = model.PadServices();
  pads.SetVibrationEnabled(input.rumble);
  pads.SetTriggerRumbleEnabled(TriggerRumbleOn(input));
  // The zeroing below is for switching off; with vibration on, a rumble in progress is left alone.
  if (input.rumble) return;
  // Off stops the motors and triggers of a pad that vibrates now.
  pads.SetRumble(0, 0);
  pads.SetTriggerRumble(0, 0);
}
// With vibration off, choosing the enhanced profile still leaves trigger rumble disabled, because
// TriggerRumbleOn needs both.
void RumbleProfileEffect(PcSettings& model) {
  const bool on = TriggerRumbleOn(InputOf(model));
  model.PadServices().SetTriggerRumbleEnabled(on);
  if (!on) model.PadServices().SetTriggerRumble(0, 0);
}

// ----- HDR page (19)
constexpr std::string_view kHdrGammas[] = {"pc_hdr_gamma_22", "pc_hdr_gamma_srgb", "pc_hdr_gamma_24"};
constexpr std::string_view kHdrHues[] = {"pc_hdr_hue_game", "pc_hdr_hue_keep"};

// A bool shown through two choices of its own: index 1 is on.
constexpr RowEntry OffOnLikeRow(std::int32_t id, std::string_view label, std::span<const std::string_view> keys,
                                std::string_view note, std::string_view section, std::string_view name, bool wraps) {
  // Built on OnOffRow, so the OnOff mapping stays and just the texts and the wrapping differ. The
  // second text has to be the one for true.
  RowEntry e = OnOffRow(id, label, note, section, name, RowEnd::Common);
  e.choiceKeys = keys;
  e.wraps = wraps;
  return e;
}

// ----- graphics pages (1, 3, 4, 5)
constexpr std::string_view kSpeedrunModes[] = {"pc_off", "pc_speedrun_real_time", "pc_speedrun_game_time"};
// While the game is played (controller step 15) a run starts at once.
void SpeedrunModeEffect(PcSettings& model) {
  PcGameServices& game = model.GameServices();
  // The new mode is set before a run is started below.
  game.SetSpeedrunMode(model.AppServices().AppSettings().extras.speedrun);
  if (game.ControllerStep() == 15) game.StartSpeedrunRun();
}

// Game+ is chosen now and takes effect from the next loop.
void GamePlusEffect(PcSettings& model) {
  model.GameServices().SetGamePlus(model.AppServices().AppSettings().game.game_plus, false);
}

void FastWalkEffect(PcSettings& model) {
  const bool on = model.AppServices().AppSettings().extras.fast_walk;
  model.GameServices().SetFastWalk(on);
  LogInfo("fast walk: {} (PC settings)", on ? "on" : "off");
}

// Passes the whole settings record, not just the switch, to the game services.
void LiveSplitEffect(PcSettings& model) { model.GameServices().ApplyLiveSplit(model.AppServices().AppSettings()); }

constexpr std::string_view kTextureDetail[] = {"pc_detail_reduced", "pc_preset_original", "pc_detail_fine"};
constexpr std::string_view kGrainTypes[] = {"pc_film_grain_original", "pc_film_grain_fine"};
constexpr std::string_view kLetterbox[] = {"pc_off", "2.39:1", "1.85:1"};

// The path-traced reflection strengths: 0% to `maximum`% in steps of 5,
// stored as the percentage.
constexpr RowEntry ReflectionRow(std::int32_t id, std::string_view label, std::int32_t maximum, std::string_view note,
                                 std::string_view name) {
  // A maximum of 200 gives 200 / 5 + 1 = 41 choices, both ends included. The maximum has to be a
  // multiple of 5, or the list ends below it.
  RowEntry e = NumberRow(id, label, maximum / 5 + 1, 0, 5, NumberFormat::Percent, 0, note, "graphics", name, false,
                         RowEnd::Common);
  // Without the stride choice 7 would show 35% but store 7; with it, 7 * 5 = 35 is stored and read
  // back as 7.
  e.stride = 5;
  return e;
}

// ----- sound page (13)
// `count` percents from 0 by `step`, stored as fractions of 1.
constexpr RowEntry PercentRow(std::int32_t id, std::string_view label, std::int32_t count, double step,
                              std::string_view note, std::string_view section, std::string_view name) {
  // The volume row has 21 choices by 10, so it runs from 0% to 200%, and choice 10 stores 1.0. The
  // speaker row has 21 by 5 and ends at 100%.
  RowEntry e = NumberRow(id, label, count, 0, step, NumberFormat::Percent, 0, note, section, name, false,
                         RowEnd::Common);
  // Replaces the Index mapping set by NumberRow, which would store the index instead of the
  // fraction.
  e.map = RowMap::Percent;
  return e;
}

// Microphone input off ends the microphone test and its monitoring at once.
void EndMicrophoneTestWhenOff(PcSettings& model) {
  // The effect runs for both choices, so it has to check the stored value; switching on leaves the
  // test alone.
  if (!model.AppServices().AppSettings().voice.microphone_enabled) model.AppServices().StopMicrophoneTest();
}

// ----- upscaling page (16): the DLSS 5 rows 138 to 141; each choice
// refreshes the running DLSS 5 state before the common end.
constexpr std::string_view kNeuralStyles[] = {"pc_nr_style_default", "pc_nr_style_natural", "pc_nr_style_cinematic"};
// The setting stores these words, not the index. Each word belongs to the label at the same
// position above, so the two lists have to be changed together, along with the row's unknownWord
// index.
constexpr std::string_view kNeuralStyleWords[] = {"default", "natural", "cinematic"};
constexpr std::string_view kNeuralModels[] = {"pc_nr_model_small", "pc_nr_model_large"};
// "large" at index 1 is also the row's unknownWord, so moving it means changing that number in the
// table.
constexpr std::string_view kNeuralModelWords[] = {"small", "large"};
constexpr std::string_view kNeuralQualities[] = {"pc_quality_performance", "pc_quality_quality", "pc_preset_ultra"};
constexpr std::string_view kNeuralQualityWords[] = {"performance", "quality", "ultra"};

void NeuralStateEffect(PcSettings& model) { model.RefreshNeuralState(); }

// unknownWord is the index shown when the stored text matches no word, and anyCase makes the
// comparison ignore letter case. Section and effect are fixed, so this builder suits rows of the
// upscaling section alone.
constexpr RowEntry WordsRow(std::int32_t id, std::string_view label, std::span<const std::string_view> keys,
                            std::span<const std::string_view> words, std::int32_t unknownWord, bool anyCase,
                            std::string_view note, std::string_view name, bool wraps) {
  RowEntry e;
  e.id = id;
  e.label = label;
  e.map = RowMap::Words;
  e.choiceKeys = keys;
  e.words = words;
  e.unknownWord = unknownWord;
  e.wordsAnyCase = anyCase;
  e.note = note;
  e.section = "upscaling";
  e.name = name;
  e.wraps = wraps;
  e.effect = NeuralStateEffect;
  return e;
}

// Affects storing alone. For row 139 an index of -1 then stores the word at unknownWord, "large",
// where plain clamping would store "small".
constexpr RowEntry OutsideIsUnknown(RowEntry e) {
  e.outsideIsUnknown = true;
  return e;
}

// In row id order.
constexpr RowEntry kRows[] = {
    // ----- sound page (13): row 12
    PercentRow(12, "pc_controller_speaker_volume", 21, 5, "pc_note_controller_speaker_volume", "audio",
               "controller_speaker_volume"),
    // ----- controls section (17): rows 13 and 14
    WithEffect(IndexRow(13, "pc_rumble_profile", kRumbleProfiles, "pc_note_rumble_profile", "input", "rumble_profile",
                        RowEnd::Common),
               RumbleProfileEffect),
    WithEffect(IndexRow(14, "pc_prompt_style", kPromptStyles, "pc_note_prompt_style", "input", "prompt_style",
                        RowEnd::Common),
               PromptStyleEffect),
    // ----- sound page (13): rows 22 and 23
    PercentRow(22, "pc_volume", 21, 10, "", "audio", "volume"),
    [] {
      RowEntry e = OnOffRow(23, "pc_microphone_enabled", "pc_note_microphone_enabled", "voice", "microphone_enabled",
                            RowEnd::Common);
      e.effect = EndMicrophoneTestWhenOff;
      return e;
    }(),
    // ----- controls section (17): rows 32 to 36
    TableRow(32, "pc_mouse", kMouseTexts, kMouseSensitivities, "", "input", "mouse_sensitivity", false,
             MouseSensitivityEffect),
    TableRow(33, "pc_gamepad_sensitivity", kPadTexts, kPadSensitivities, "pc_note_gamepad_sensitivity", "input",
             "gamepad_sensitivity", false, PadSensitivityEffect),
    WithEffect(OnOffRow(34, "pc_camera_tilt", "pc_note_camera_tilt", "camera", "roll", RowEnd::Common),
               CameraRollEffect),
    WithEffect(OnOffRow(35, "pc_vibration", "", "input", "rumble", RowEnd::Common), VibrationEffect),
    TableRow(36, "pc_dead_zone", kDeadZoneTexts, kDeadZones, "pc_note_dead_zone", "input", "gamepad_dead_zone", false,
             DeadZoneEffect),
    // ----- graphics pages (1, 3, 4, 5)
    IndexRow(57, "pc_texture_detail", kTextureDetail, "pc_note_texture_detail", "graphics", "texture_detail",
             RowEnd::Common),
    OnOffRow(61, "pc_dof", "pc_note_dof", "graphics", "depth_of_field", RowEnd::Common),
    IndexRow(65, "pc_film_grain_type", kGrainTypes, "pc_note_film_grain_type", "graphics", "film_grain_type",
             RowEnd::Common),
    OnOffRow(67, "pc_lens_distortion", "pc_note_lens_distortion", "graphics", "lens_distortion", RowEnd::Common),
    IndexRow(68, "pc_photo_letterbox", kLetterbox, "pc_note_letterbox", "display", "letterbox", RowEnd::Common),
    // ----- extras page (8)
    WithEffect(OnOffRow(105, "pc_game_plus", "pc_note_game_plus", "game", "game_plus", RowEnd::Common),
               GamePlusEffect),
    WithEffect(IndexRow(107, "pc_speedrun", kSpeedrunModes, "pc_note_speedrun", "extras", "speedrun", RowEnd::SaveOnly),
               SpeedrunModeEffect),
    WithEffect(OnOffRow(108, "pc_livesplit", "pc_note_livesplit", "extras", "livesplit", RowEnd::SaveOnly),
               LiveSplitEffect),
    // ----- VR page (12)
    WithEffect(OnOffRow(116, "pc_vr_mode", "pc_note_vr_mode", "vr", "enabled", kEnd), access_effects::VrMode),
    IndexRow(117, "pc_vr_flashlight", kVrFlashlight, "pc_note_vr_flashlight", "vr", "flashlight", kEnd),
    IndexRow(118, "pc_vr_turn", kVrTurn, "pc_note_vr_turn", "vr", "turn", kEnd),
    StepsRow(119, "pc_vr_height", 21, -50, 5, NumberFormat::SignedCentimetres, 10, 0.0, 0.05, "pc_note_vr_height",
             "vr", "height_offset"),
    StepsRow(120, "pc_vr_world_scale", 31, 50, 5, NumberFormat::Percent, 0, 0.5, 0.05, "pc_note_vr_world_scale", "vr",
             "world_size"),
    // ----- extras page (8): row 121
    WithEffect(OnOffRow(121, "pc_fast_walk", "pc_note_fast_walk", "extras", "fast_walk", RowEnd::SaveOnly),
               FastWalkEffect),
    // ----- accessibility page (14); 134 is an action of its own
    WithEffect(OnOffRow(123, "pc_sound_captions", "pc_note_sound_captions", "accessibility", "sound_captions", kEnd),
               access_effects::SoundCaptions),
    IndexRow(124, "pc_subtitle_size", kSubtitleSizes, "pc_note_subtitle_size", "accessibility", "subtitle_size", kEnd),
    IndexRow(125, "pc_subtitle_bg", kSubtitleBacks, "pc_note_subtitle_bg", "accessibility", "subtitle_bg", kEnd),
    OnOffRow(126, "pc_reduced_flashing", "pc_note_reduced_flashing", "accessibility", "reduced_flashing", kEnd),
    WithEffect(OnOffRow(127, "pc_house_sprint", "pc_note_house_sprint", "accessibility", "house_sprint", kEnd),
               access_effects::HouseSprint),
    WithEffect(WithChoices(OnOffRow(128, "pc_sprint_mode", "pc_note_sprint_mode", "accessibility", "sprint_toggle",
                                    kEnd),
                           kHoldToggle),
               access_effects::ToggleModes),
    WithEffect(WithChoices(OnOffRow(129, "pc_zoom_mode", "pc_note_zoom_mode", "accessibility", "zoom_toggle", kEnd),
                           kHoldToggle),
               access_effects::ToggleModes),
    OnOffRow(130, "pc_fps_counter", "pc_note_fps_counter", "accessibility", "fps_counter", kEnd),
    WithEffect(OnOffRow(131, "pc_support_prompts", "pc_note_support_prompts", "ui", "support_prompts", kEnd),
               access_effects::SupportPrompts),
    WithEffect(IndexRow(132, "pc_gyro", kGyroModes, "pc_note_gyro", "accessibility", "gyro", kEnd),
               access_effects::GyroMode),
    TableRow(133, "pc_gyro_sensitivity", kGyroSensitivityTexts, kGyroSensitivities, "pc_note_gyro_sensitivity",
             "accessibility", "gyro_sensitivity", false, access_effects::GyroSensitivity),
    TableRow(135, "pc_fov", kFieldOfViewTexts, kFieldsOfView, "pc_note_fov", "accessibility", "field_of_view", false,
             access_effects::FieldOfView),
    // ----- upscaling page (16): DLSS 5 style, network, quality and strength
    WordsRow(138, "pc_neural_style", kNeuralStyles, kNeuralStyleWords, 0, true, "pc_note_neural_style",
             "neural_style", true),
    // Any index but 0 is the large network.
    OutsideIsUnknown(WordsRow(139, "pc_neural_model", kNeuralModels, kNeuralModelWords, 1, false,
                              "pc_note_neural_model", "neural_model", true)),
    WordsRow(140, "pc_neural_quality", kNeuralQualities, kNeuralQualityWords, 1, false, "pc_note_neural_quality",
             "neural_quality", false),
    WithEffect(StepsRow(141, "pc_neural_intensity", 12, 25, 25, NumberFormat::Percent, 0, 0.25, 0.25,
                        "pc_note_neural_intensity", "upscaling", "neural_intensity"),
               NeuralStateEffect),
    // ----- HDR page (19); the common end regrades after 151 and 153
    IndexRow(151, "pc_hdr_gamma", kHdrGammas, "pc_note_hdr_gamma", "display", "hdr_gamma", RowEnd::Common, false),
    OffOnLikeRow(153, "pc_hdr_hue", kHdrHues, "pc_note_hdr_hue", "display", "hdr_keep_hue", false),
    OnOffRow(164, "pc_hdr_see_through", "pc_note_hdr_see_through", "display", "hdr_see_through", RowEnd::Common),
    // ----- display page (15)
    OnOffRow(165, "pc_hdr_windows_switch", "pc_note_hdr_windows_switch", "display", "hdr_windows_switch",
             RowEnd::Common),
    // ----- graphics pages (1, 3, 4, 5): the path-traced reflection strengths
    ReflectionRow(166, "pc_hv_floor", 200, "pc_note_hv_floor", "hv_floor_reflection"),
    ReflectionRow(167, "pc_hv_glass", 200, "pc_note_hv_glass", "hv_glass_reflection"),
    ReflectionRow(168, "pc_hv_softness", 100, "pc_note_hv_softness", "hv_reflection_softness"),
    // ----- crosshair page (21); 171 and 183 have handlers of their own
    IndexRow(172, "pc_crosshair_shape", kCrosshairShapes, "pc_note_crosshair_shape", "crosshair", "shape", kCross),
    IndexRow(173, "pc_crosshair_color", kCrosshairColours, "pc_note_crosshair_color", "crosshair", "color", kCross),
    NumberRow(174, "pc_crosshair_length", 20, 1, 1, NumberFormat::Integer, 1, "pc_note_crosshair_length", "crosshair",
              "length", false, kCross),
    NumberRow(175, "pc_crosshair_thickness", 10, 0.5, 0.5, NumberFormat::OneDecimal, 1, "pc_note_crosshair_thickness",
              "crosshair", "thickness", false, kCross),
    NumberRow(176, "pc_crosshair_gap", 21, 0, 1, NumberFormat::Integer, 0, "pc_note_crosshair_gap", "crosshair", "gap",
              false, kCross),
    OnOffRow(177, "pc_crosshair_dynamic", "pc_note_crosshair_dynamic", "crosshair", "dynamic", kCross),
    OnOffRow(178, "pc_crosshair_dot_row", "pc_note_crosshair_dot", "crosshair", "dot", kCross),
    OnOffRow(179, "pc_crosshair_outline", "pc_note_crosshair_outline", "crosshair", "outline", kCross),
    NumberRow(180, "pc_crosshair_opacity", 10, 10, 10, NumberFormat::Percent, 1, "pc_note_crosshair_opacity",
              "crosshair", "opacity", false, kCross),
    OnOffRow(181, "pc_crosshair_hit_marker", "pc_note_crosshair_hit_marker", "crosshair", "hit_marker", kCross),
    OnOffRow(182, "pc_crosshair_sights", "pc_note_crosshair_sights", "crosshair", "behind_sights", kCross),
};

// FindRowEntry searches the table by halves: its ids must rise.
static_assert(
    [] {
      // Equal neighbours fail as well, so a row id used twice stops the build. The search would
      // otherwise find one of the two and hide the other.
      for (std::size_t i = 1; i < std::size(kRows); ++i)
        if (kRows[i - 1].id >= kRows[i].id) return false;
      return true;
    }(),
    "the row table must be in rising row id order");

// The record that holds the key's live value: the block in use for the
// graphics sections (the one the save writes).
void* LiveRecord(Settings& settings, KeyRecord record) {
  // The cast removes a const that SaveRecord adds; the settings passed in here are themselves not
  // const, so writing through the result is allowed.
  return const_cast<void*>(SaveRecord(settings, record));
}
const void* LiveRecord(const Settings& settings, KeyRecord record) { return SaveRecord(settings, record); }

// The inner max keeps the upper bound from falling to -1 for a row without choices, which
// std::clamp does not permit; such a row gives 0.
std::int32_t ClampIndex(const RowEntry& entry, std::int32_t index) {
  return std::clamp(index, 0, std::max(RowChoiceCount(entry) - 1, 0));
}

// The stored value as a number (bools as 0 or 1); 0 for a type no row shows.
double StoredNumber(const SettingKey& key, const Settings& settings) {
  const void* record = LiveRecord(settings, key.field.record);
  switch (key.field.type) {
    case KeyType::Int: return FieldOf<std::int32_t>(key, record);
    case KeyType::Float: return FieldOf<float>(key, record);
    case KeyType::Bool: return FieldOf<bool>(key, record) ? 1.0 : 0.0;
    default: return 0.0;
  }
}

void StoreNumber(const SettingKey& key, Settings& settings, double value) {
  void* record = LiveRecord(settings, key.field.record);
  switch (key.field.type) {
    // Rounds instead of cutting off, so a computed 2.9999 is stored as 3.
    case KeyType::Int: FieldOf<std::int32_t>(key, record) = static_cast<std::int32_t>(std::lround(value)); break;
    case KeyType::Float: FieldOf<float>(key, record) = static_cast<float>(value); break;
    // True needs exactly 1.0, which is what the OnOff mapping passes.
    case KeyType::Bool: FieldOf<bool>(key, record) = value == 1.0; break;
    default: break;
  }
}

// Folds the letters A to Z alone and does not depend on the locale: "Default" equals "default"
// when anyCase is set. Other bytes have to match exactly.
bool SameWord(std::string_view a, std::string_view b, bool anyCase) {
  if (!anyCase) return a == b;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// shape, colour, length, thickness, gap, dynamic, dot, outline, opacity,
// hit marker, behind sights.
constexpr Settings::Crosshair kCrosshairPresets[7] = {
    {0, 0, 7, 3, 3, true, true, true, 8, true, false},     {5, 0, 4, 4, 0, false, true, true, 9, true, false},
    {1, 1, 6, 2, 0, false, false, true, 9, true, false},   {2, 3, 6, 3, 3, true, true, true, 9, true, false},
    {4, 6, 11, 3, 4, true, true, true, 8, true, false},    {0, 0, 4, 2, 2, true, false, true, 6, true, false},
    {6, 0, 7, 3, 3, false, false, false, 8, false, false},
};

}  // namespace

// The span points at constant data that lives as long as the program, so callers may keep it.
std::span<const Settings::Crosshair, 7> CrosshairPresets() { return kCrosshairPresets; }

std::span<const RowEntry> RowTable() { return kRows; }

// Returns null for an id without a table entry. For 134 the search stops at 135, the first id not
// below it, and the comparison that follows rejects it. The pointer refers to constant data and
// stays valid.
const RowEntry* FindRowEntry(std::int32_t rowId) {
  const auto it = std::lower_bound(std::begin(kRows), std::end(kRows), rowId,
                                   [](const RowEntry& e, std::int32_t id) { return e.id < id; });
  return it != std::end(kRows) && it->id == rowId ? &*it : nullptr;
}

// Null when no setting has this section and name. ShownIndex then shows choice 0 and
// StoreRowChoice stores nothing, so a misspelt name in the table does not crash but leaves a row
// that cannot change.
const SettingKey* RowKey(const RowEntry& entry) { return FindSettingKey(entry.section, entry.name); }

std::int32_t RowChoiceCount(const RowEntry& entry) {
  // Texts take precedence over count, so a row with both has as many choices as texts.
  return entry.choiceKeys.empty() ? entry.count : static_cast<std::int32_t>(entry.choiceKeys.size());
}

// The index must lie within RowChoiceCount; it is not checked here. Rows with texts return the
// entry as it stands, which may be a localization key or plain text.
std::string RowChoiceText(const RowEntry& entry, std::int32_t index) {
  if (!entry.choiceKeys.empty()) return std::string(entry.choiceKeys[static_cast<std::size_t>(index)]);
  // For crosshair opacity, choice 7 gives 10 + 7 * 10 = 80, shown as "80%".
  const double number = entry.numberFirst + index * entry.numberStep;
  switch (entry.numberFormat) {
    case NumberFormat::OneDecimal: return fmt::format("{:.1f}", number);
    case NumberFormat::Percent: return fmt::format("{}%", std::lround(number));
    // The sign is written for positive numbers and zero too: "+10 cm", "+0 cm", "-50 cm".
    case NumberFormat::SignedCentimetres: return fmt::format("{:+d} cm", std::lround(number));
    case NumberFormat::Integer: break;
  }
  return fmt::format("{}", std::lround(number));
}

std::int32_t ShownIndex(const RowEntry& entry, const Settings& settings) {
  const SettingKey* key = RowKey(entry);
  if (key == nullptr) return 0;
  if (entry.map == RowMap::Words) {
    // The type is checked before the field is read as a string; a number setting named in a Words
    // row by mistake shows choice 0.
    if (key->field.type != KeyType::Text) return 0;
    const std::string& text = FieldOf<std::string>(*key, LiveRecord(settings, key->field.record));
    for (std::size_t i = 0; i < entry.words.size(); ++i)
      if (SameWord(text, entry.words[i], entry.wordsAnyCase)) return static_cast<std::int32_t>(i);
    // A word that was misspelt or is not in the list is shown as the row's fallback, and the
    // stored text stays unchanged until a choice is made.
    return ClampIndex(entry, entry.unknownWord);
  }
  const double stored = StoredNumber(*key, settings);
  switch (entry.map) {
    // Bools arrive as 0 or 1, so the halfway point separates them without comparing floating-point
    // numbers for equality.
    case RowMap::OnOff: return stored > 0.5 ? 1 : 0;
    case RowMap::Index:
      // Undoes the formula in StoreRowChoice. A stored crosshair length of 7 with first 1 gives
      // index 6. A reflection strength of 37 with stride 5 gives 37 / 5 = 7, shown as 35%. Values
      // outside the list go to its nearest end.
      return ClampIndex(entry, (static_cast<std::int32_t>(std::lround(stored)) - entry.first) / entry.stride);
    case RowMap::Percent: {
      // The list starts at 0 percent: volume 1.04 on steps of 10 is 10.4.
      // std::round takes halves away from zero; the clamp keeps the cast defined.
      const double steps = stored * (100.0 / entry.numberStep);
      // Infinity and NaN cannot be converted to an integer, so they show the first choice.
      if (!std::isfinite(steps)) return 0;
      // Two limits in turn: the first fits the number into the integer type, the second into the
      // row's list. A volume of 5.0 gives 50 steps and ends at the last index, 20.
      return ClampIndex(entry, static_cast<std::int32_t>(std::clamp(std::round(steps), -1.0, 1e6)));
    }
    case RowMap::Table: {
      // Picks the nearest value, so a hand-edited setting still shows a sensible choice. The
      // comparison is strict, so a tie keeps the earlier entry: a gyro sensitivity of 1.75 shows
      // 1.50, not 2.00.
      std::int32_t best = 0;
      for (std::size_t i = 1; i < entry.values.size(); ++i)
        if (std::abs(entry.values[i] - stored) < std::abs(entry.values[static_cast<std::size_t>(best)] - stored))
          best = static_cast<std::int32_t>(i);
      return best;
    }
    case RowMap::Steps:
      // A VR height of -0.10 is (-0.10 - 0.0) / 0.05 = -2 steps from the origin, plus 10 gives
      // index 8, shown as -50 + 8 * 5 = -10 cm. Rounding absorbs the small error of the stored
      // float.
      return ClampIndex(entry, static_cast<std::int32_t>(std::lround((stored - entry.stepOrigin) / entry.stepSize)) +
                                   entry.first);
    // Dealt with before the switch; the case is here so that the switch names this mapping too.
    case RowMap::Words: break;
  }
  return 0;
}

// Builds a fresh item from the current settings, with the texts in index order so that the shown
// index points at the right one. Labels and notes are copied out of the table as they are.
game::PcSettingsSource::Item RowItem(const RowEntry& entry, const Settings& settings) {
  std::vector<std::string> choices;
  const std::int32_t count = RowChoiceCount(entry);
  choices.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) choices.push_back(RowChoiceText(entry, i));
  game::PcSettingsSource::Item item(entry.id, std::string(entry.label), std::move(choices), ShownIndex(entry, settings),
                                    std::string(entry.note));
  // Wrapping is set on the finished item, since it is not among the constructor arguments used
  // here.
  item.wraps = entry.wraps;
  return item;
}

// Writes the setting in memory and does nothing else: running the row's effect and its end is left
// to the caller. An index outside the list is brought into range, except in an OnOff row, where
// anything but 1 means off.
void StoreRowChoice(const RowEntry& entry, Settings& settings, std::int32_t index) {
  const SettingKey* key = RowKey(entry);
  if (key == nullptr) return;
  switch (entry.map) {
    case RowMap::OnOff: StoreNumber(*key, settings, index == 1 ? 1.0 : 0.0); break;
    // Choice 6 of the crosshair length stores 1 + 6 * 1 = 7; choice 7 of a reflection row stores 0
    // + 7 * 5 = 35.
    case RowMap::Index: StoreNumber(*key, settings, entry.first + ClampIndex(entry, index) * entry.stride); break;
    case RowMap::Percent:
      // Volume choice 5 stores (0 + 5 * 10) / 100 = 0.5, which ShownIndex turns back into 5.
      StoreNumber(*key, settings, (entry.numberFirst + ClampIndex(entry, index) * entry.numberStep) / 100.0);
      break;
    case RowMap::Table:
      // With no values the upper bound below would be -1, which std::clamp does not permit, and
      // there would be nothing to store.
      if (entry.values.empty()) return;
      StoreNumber(*key, settings,
                  entry.values[static_cast<std::size_t>(
                      std::clamp(index, 0, static_cast<std::int32_t>(entry.values.size()) - 1))]);
      break;
    case RowMap::Steps:
      // VR world scale choice 10 stores 0.5 + (10 - 0) * 0.05 = 1.0, shown as 100%.
      StoreNumber(*key, settings, entry.stepOrigin + (ClampIndex(entry, index) - entry.first) * entry.stepSize);
      break;
    case RowMap::Words: {
      if (key->field.type != KeyType::Text || entry.words.empty()) return;
      const std::int32_t count = static_cast<std::int32_t>(entry.words.size());
      std::int32_t choice = std::clamp(index, 0, count - 1);
      // The original index is tested, not the clamped one, which is always in range. The fallback
      // is clamped as well, so a wrong unknownWord cannot read past the list.
      if (entry.outsideIsUnknown && (index < 0 || index >= count)) choice = std::clamp(entry.unknownWord, 0, count - 1);
      // Stores the spelling from the list, so a text that matched in another letter case is
      // replaced by the list's form once a choice is made.
      FieldOf<std::string>(*key, LiveRecord(settings, key->field.record)) =
          std::string(entry.words[static_cast<std::size_t>(choice)]);
      break;
    }
  }
}

}  // namespace hv

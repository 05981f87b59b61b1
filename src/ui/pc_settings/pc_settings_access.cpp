// The accessibility page (14) with its gyro calibration row, the VR page (12)
// and the crosshair page (21) with its preview: the page builders, the live
// effects of their row-table entries, the calibration action and the
// crosshair preview record.
//
// Every stored value of these pages goes through the row table (ApplyChoice
// finds the entry); the builders make the rows from the same entries and
// only add what depends on running state: the gyro rows' availability and
// notes, the calibration row's state, the crosshair preset that the block
// matches, and whether the gap row applies to the shape.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.h"
#include "settings/settings.h"
#include "ui/pc_settings/pc_settings.h"
#include "ui/pc_settings/pc_settings_access.h"

namespace hv {
namespace {

// The page's row made from its entry.
PcSettings::Item EntryRow(std::int32_t rowId, const Settings& settings) {
  const RowEntry* entry = FindRowEntry(rowId);
  return entry != nullptr ? RowItem(*entry, settings) : PcSettings::Item{};
}

// A one-choice row that asks before ActivateRow runs; the question opens
// on its confirming answer.
PcSettings::Item ConfirmedAction(std::int32_t rowId, std::string label, std::string choice, std::string note,
                                 std::string question) {
  PcSettings::Item item(rowId, std::move(label), {std::move(choice)}, 0, std::move(note));
  item.confirms = true;
  item.confirmText = std::move(question);
  item.confirmDefaultYes = true;
  item.wraps = false;
  return item;
}

// ----- crosshair

constexpr std::string_view kPresetKeys[] = {"pc_crosshair_preset_default", "pc_crosshair_preset_dot",
                                            "pc_crosshair_preset_classic", "pc_crosshair_preset_tactical",
                                            "pc_crosshair_preset_circle",  "pc_crosshair_preset_minimal",
                                            "pc_crosshair_preset_off"};
constexpr std::int32_t kCustomPreset = 7;

// The first preset the block equals in every field (all presets keep behind
// sights off), else Custom.
std::int32_t ShownPreset(const Settings::Crosshair& block) {
  const auto presets = CrosshairPresets();
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (presets[i] == block) return static_cast<std::int32_t>(i);
  return kCustomPreset;
}

// The gap means nothing to the cross, the dot and no crosshair.
bool ShapeHasGap(std::int32_t shape) { return shape == 0 || (shape >= 2 && shape <= 4) || shape > 6; }

}  // namespace

// ---------------------------------------------------------------- live effects

namespace access_effects {

void SoundCaptions(PcSettings& model) {
  model.GameServices().SetSoundCaptions(model.AppServices().AppSettings().accessibility.sound_captions);
}

void HouseSprint(PcSettings& model) {
  const bool on = model.AppServices().AppSettings().accessibility.house_sprint;
  PcGameServices& game = model.GameServices();
  game.SetHouseSprint(on);
  // A street walk sprints on its own; only the house's sprint ends here.
  if (!on && !game.OnStreet()) game.ResetViewEffects();
}

void ToggleModes(PcSettings& model) {
  const Settings::Accessibility& a = model.AppServices().AppSettings().accessibility;
  model.PadServices().SetToggleModes(a.sprint_toggle, a.zoom_toggle);
}

void SupportPrompts(PcSettings& model) {
  LogInfo("support: prompts {}", model.AppServices().AppSettings().ui.support_prompts ? "shown" : "hidden");
}

void GyroMode(PcSettings& model) {
  model.PadServices().SetGyroMode(model.AppServices().AppSettings().accessibility.gyro);
}

void GyroSensitivity(PcSettings& model) {
  model.PadServices().SetGyroSensitivity(model.AppServices().AppSettings().accessibility.gyro_sensitivity);
}

void FieldOfView(PcSettings& model) {
  model.GameServices().SetFieldOfViewOffset(
      static_cast<float>(model.AppServices().AppSettings().accessibility.field_of_view));
}

void VrMode(PcSettings& model) {
  LogInfo("vr: {} at the next start (PC settings)", model.AppServices().AppSettings().vr.enabled ? "on" : "off");
}

}  // namespace access_effects

// ---------------------------------------------------------------- accessibility page (14)

void PcSettings::BuildAccessibilityPage(std::vector<Page>& out) {
  const Settings& settings = app_.AppSettings();
  const std::int32_t gyro = settings.accessibility.gyro;
  Page page;
  page.title = "pc_accessibility";
  for (std::int32_t id = 123; id <= 133; ++id) page.items.push_back(EntryRow(id, settings));

  Item& mode = page.items[132 - 123];
  mode.note = gyro == 1 ? "pc_note_gyro_camera" : gyro == 2 ? "pc_note_gyro_flashlight" : "pc_note_gyro";
  page.items[133 - 123].enabled = gyro != 0;

  // The calibration row follows the pads' calibration as the page is rebuilt.
  const int state = pads_.GyroCalibrationState();
  std::string text = "pc_gyro_calibrate_value";
  std::string note = "pc_note_gyro_calibrate";
  if (gyroCalibrationFailed || state == 3) {
    text = "pc_gyro_calibrate_failed";
    note = "pc_note_gyro_calibrate_failed";
  } else if (state == 1) {
    text = "pc_gyro_calibrating";
    const float progress = std::clamp(pads_.GyroCalibrationProgress(), 0.0f, 1.0f);
    note = PackedMessage("pc_note_gyro_calibrating", {std::to_string(std::lround(progress * 100.0f))});
  } else if (state == 2) {
    text = "pc_gyro_calibrated";
    note = "pc_note_gyro_calibrated";
  }
  Item calibrate =
      ConfirmedAction(134, "pc_gyro_calibrate", std::move(text), std::move(note), "pc_dlg_gyro_calibrate");
  calibrate.enabled = gyro != 0 && state != 1;
  page.items.push_back(std::move(calibrate));

  page.items.push_back(EntryRow(135, settings));
  out.push_back(std::move(page));
}

bool PcSettings::ActivateAccessibilityRow(std::int32_t rowId) {
  if (rowId != 134) return false;
  if (app_.AppSettings().accessibility.gyro == 0) return true;
  // Nothing is written here: the input devices store the result per pad.
  const bool sensor = pads_.HasMotionSensor();
  gyroCalibrationFailed = !sensor;
  if (sensor) {
    pads_.StartGyroCalibration();
    LogInfo("input: gyro calibration started");
  } else {
    LogWarn("input: gyro calibration asked for, but no connected gamepad has a motion sensor");
  }
  return true;
}

// ---------------------------------------------------------------- VR page (12)

void PcSettings::BuildVrPage(std::vector<Page>& out) {
  const Settings& settings = app_.AppSettings();
  Page page;
  page.title = "pc_vr";
  for (std::int32_t id = 116; id <= 120; ++id) page.items.push_back(EntryRow(id, settings));
  // A hand-edited flashlight or turn outside the two choices shows as stored
  // until a choice replaces it; the menu decides how it draws it.
  page.items[1].value = settings.vr.flashlight;
  page.items[2].value = settings.vr.turn;
  out.push_back(std::move(page));
}

// ---------------------------------------------------------------- crosshair page (21)

void PcSettings::BuildCrosshairPage(std::vector<Page>& out) {
  const Settings& settings = app_.AppSettings();
  const Settings::Crosshair& block = settings.crosshair;

  Page look;
  look.title = "pc_crosshair_look";
  const std::int32_t preset = ShownPreset(block);
  std::vector<std::string> presets(std::begin(kPresetKeys), std::end(kPresetKeys));
  if (preset == kCustomPreset) presets.emplace_back("pc_crosshair_preset_custom");
  look.items.emplace_back(171, "pc_crosshair_preset", std::move(presets), preset, "pc_note_crosshair_preset");
  for (std::int32_t id : {172, 173, 174, 175, 176, 180}) look.items.push_back(EntryRow(id, settings));
  look.items[5].enabled = ShapeHasGap(block.shape);

  Page behaviour;
  behaviour.title = "pc_crosshair_behaviour";
  for (std::int32_t id : {177, 178, 179, 181, 182}) behaviour.items.push_back(EntryRow(id, settings));
  behaviour.items.push_back(ConfirmedAction(183, "pc_crosshair_reset", "pc_crosshair_reset_value",
                                            "pc_note_crosshair_reset", "pc_dlg_crosshair_reset"));

  out.push_back(std::move(look));
  out.push_back(std::move(behaviour));
}

PcSettings::Row PcSettings::RowPreview(std::int32_t rowId) {
  if (currentPage == 10 || currentPage == 11) return MuseumRowPreview(rowId);
  if (currentPage != 21) return PcSettingsSource::RowPreview(rowId);
  Row row;
  row.crosshairStyle = game_.CrosshairPreviewStyle(app_.AppSettings());
  row.showsCrosshair = true;
  return row;
}

}  // namespace hv

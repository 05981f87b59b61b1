#include "app/panels/settings_window.h"

#include <imgui.h>

#include "core/log.h"

namespace hv {
namespace {

void Microphone(Settings::Voice& voice, SettingsWindowTargets& targets, bool& changed) {
  changed |= ImGui::Checkbox("Microphone input", &voice.microphone_enabled);
  ImGui::BeginDisabled(!voice.microphone_enabled);
  const char* preview = voice.device.empty() ? "System default" : voice.device.c_str();
  if (ImGui::BeginCombo("Microphone", preview)) {
    if (ImGui::Selectable("System default", voice.device.empty()) && !voice.device.empty()) {
      voice.device.clear();
      changed = true;
    }
    // Asked only while the list is open; the names are copies, nothing to free.
    const std::vector<std::string> devices = targets.RecordingDevices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const std::string& name = devices[i];
      if (name.empty()) continue;
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(name.c_str(), name == voice.device) && name != voice.device) {
        voice.device = name;
        changed = true;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
}

// A deletion stops saving, and with it the frame loop's progress write-back:
// the reset goes into the settings here and counts as a change, so that the
// window's caller writes it to hv.ini and the next start does not take the
// fresh run's f120 save for a missed finish.
void ProgressReset(Settings::Progress& progress, SettingsWindowTargets& targets, bool& changed) {
  ImGui::Separator();
  if (!targets.HasSave()) {
    ImGui::TextUnformatted("Progress reset: the next start is a first boot.");
    return;
  }
  if (ImGui::Button("Reset progress")) ImGui::OpenPopup("Reset progress?");
  ImGui::SameLine();
  // Wrapped: the window is 420 wide.
  ImGui::TextWrapped("next start is a first boot: options, then the preface");
  if (ImGui::BeginPopupModal("Reset progress?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextUnformatted("Delete the save? The game stops saving until the next start.");
    if (ImGui::Button("Delete")) {
      const bool deleted = targets.ResetProgress();
      LogInfo("save: progress reset from the settings window ({})", deleted ? "deleted" : "nothing to delete");
      if (deleted) {
        progress.reset_since_finish = true;
        changed = true;
      }
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

// Stores into the settings the fields of the selection the panel changed,
// and only those: the running selection may hold values forced for this run
// (the upscaler and frame generation off in VR, HV_RR's ray reconstruction)
// that hv.ini must not take.
void StoreChangedUpscaling(const UpscaleSelection& before, const UpscaleSelection& after, Settings& settings) {
  Settings written;
  after.SaveTo(written);
  const Settings::Upscaling& w = written.upscaling;
  Settings::Upscaling& u = settings.upscaling;
  if (after.upscaler != before.upscaler) u.upscaler = w.upscaler;
  if (after.quality != before.quality) u.quality = w.quality;
  if (after.scale != before.scale) u.scale = w.scale;
  if (after.sharpness != before.sharpness) u.sharpness = w.sharpness;
  if (after.dlssModel != before.dlssModel) u.dlss_model = w.dlss_model;
  if (after.frameGeneration != before.frameGeneration) u.frame_generation = w.frame_generation;
  if (after.frameMultiplier != before.frameMultiplier) u.dlssg_multiplier = w.dlssg_multiplier;
  if (after.rayReconstruction != before.rayReconstruction) u.ray_reconstruction = w.ray_reconstruction;
}

}  // namespace

bool DrawSettingsWindow(Settings& settings, const std::filesystem::path& settingsPath, UpscaleSelection& selection,
                        SettingsWindowTargets& targets) {
  ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f), ImGuiCond_FirstUseEver);
  if (!ImGui::Begin("Settings (F10)", nullptr)) {
    ImGui::End();
    return false;
  }
  bool changed = false;

  static constexpr const char* kModes = "Window\0Borderless fullscreen\0Exclusive fullscreen\0";
  int mode = settings.display.fullscreen;
  if (ImGui::Combo("Display", &mode, kModes) && mode != settings.display.fullscreen) {
    settings.display.fullscreen = mode;
    targets.ApplyWindowMode(mode);
    changed = true;
  }
  changed |= ImGui::Checkbox("Vsync (next start)", &settings.display.vsync);

  // Every slider clamps: a value typed after Ctrl+click is otherwise taken as
  // it is, past the limits and infinity included ("1e99").
  Settings::Input& input = settings.input;
  if (ImGui::SliderFloat("Mouse sensitivity", &input.mouse_sensitivity, 0.1f, 5.0f, "%.2f",
                         ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp)) {
    targets.SetMouseScale(0.0015f * input.mouse_sensitivity);
    changed = true;
  }
  if (ImGui::SliderFloat("Gamepad dead zone", &input.gamepad_dead_zone, 0.0f, 0.5f, "%.3f",
                         ImGuiSliderFlags_AlwaysClamp)) {
    targets.SetDeadZone(input.gamepad_dead_zone);
    changed = true;
  }
  if (ImGui::Checkbox("Vibration", &input.rumble)) {
    targets.SetVibration(input.rumble, ExtendedRumbleFlags(input.rumble_profile, input.rumble));
    if (!input.rumble) targets.StopRumble();
    changed = true;
  }
  if (ImGui::SliderFloat("Camera tilt (1 = original)", &settings.camera.roll, 0.0f, 1.0f, "%.2f",
                         ImGuiSliderFlags_AlwaysClamp)) {
    targets.SetCameraTilt(settings.camera.roll);
    changed = true;
  }
  ImGui::Text("%zu gamepad(s); View/Share/Create toggles this window", targets.OpenPads());
  if (ImGui::SliderFloat("Volume", &settings.audio.volume, 0.0f, 2.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp)) {
    targets.SetVolume(settings.audio.volume);
    changed = true;
  }
  Microphone(settings.voice, targets, changed);
  ImGui::TextWrapped("Brightness, subtitles and camera inversion are in the game's own options.");

  const UpscaleSelection beforePanel = selection;
  if (DrawUpscalingPanel(selection, targets.Upscaling())) {
    StoreChangedUpscaling(beforePanel, selection, settings);
    changed = true;
  }
  ProgressReset(settings.progress, targets, changed);
  ImGui::End();

  if (changed && !settingsPath.empty()) SaveSettings(settingsPath, settings);
  return changed;
}

}  // namespace hv

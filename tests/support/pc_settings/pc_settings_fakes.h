// Scriptable fakes of the PC settings model's seam: the application state
// (a settings record, a temporary hv.ini written by the real writer, a count
// of saves), the game session and the gamepad manager. Every field is the
// state a test sets or reads; every operation is recorded in `calls`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/output/device_lists.h"
#include "settings/settings.h"
#include "support/common/scratch.h"
#include "ui/pc_settings/pc_settings_services.h"
#include "ui/pc_settings/pc_settings_sound.h"

namespace hv::test {

class FakePcApp final : public PcAppServices {
 public:
  // A temporary hv.ini; `withPath` false gives a run without one.
  explicit FakePcApp(bool withPath = true) {
    if (withPath) path = dir / "hv.ini";
  }
  Settings& AppSettings() override { return settings; }
  const std::filesystem::path& SettingsPath() override { return path; }
  bool SaveSettings() override {
    ++saves;
    return hv::SaveSettings(path, settings);
  }
  // `modList` when it is not empty, else `mods` mods named mod0, mod1, ...
  std::size_t InstalledModCount() override { return modList.empty() ? mods : modList.size(); }
  std::string ModFolderName(std::size_t index) override {
    return modList.empty() ? "mod" + std::to_string(index) : modList[index].folderName;
  }
  void RecomputeHdrGrade() override { calls.push_back("regrade"); }
  void HandOverGraphics() override {
    calls.push_back("graphics");
    liveHdrColor = settings.display.hdr_color;
    liveUiBrightness = settings.display.hdr_ui_brightness;
  }
  void OpenSupportPage(std::string_view from) override { calls.push_back("support " + std::string(from)); }
  void StopMicrophoneTest() override {
    micTestActive = false;
    micMonitor = false;
  }
  bool UpdateQuestionPending() override { return updateQuestion; }
  void ClearUpdateQuestion() override { updateQuestion = false; }

  // ----- the sound page and the microphone test
  bool AudioStartRunning() override { return audioStartRunning; }
  std::vector<std::string> PlaybackDeviceNames() override {
    ++deviceListings;
    return realDevices ? ListPlaybackDevices() : playbackDevices;
  }
  std::vector<std::string> RecordingDeviceNames() override {
    ++deviceListings;
    return realDevices ? ListRecordingDevices() : recordingDevices;
  }
  std::string DefaultPlaybackDeviceName() override {
    return realDevices ? audio::DefaultPlaybackDeviceName() : defaultDevice;
  }
  std::string CurrentPlaybackDeviceName() override { return currentDevice; }
  MicrophoneTest MicrophoneTestState() override {
    return {micTestActive, micMonitor, micLevelDb, micHeard, micMessage, micStatus};
  }
  void StartMicrophoneTest() override {
    micTestActive = true;
    micMonitor = false;
    micLevelDb = -80.0f;
    micHeard.clear();
    micMessage = "pc_mic_waiting";
    micStatus = "pc_mic_st_loading";
  }
  void SetMicrophoneMonitor(bool on) override { micMonitor = on; }

  // ----- the update row, the update question and the mods page
  std::optional<update::Release> NewRelease() override { return release; }
  bool CanUpdateAutomatically(const update::Release& r) override { return r.packaged && canUpdate; }
  bool CannotUpdateHere(const update::Release& r) override { return r.packaged && readOnlyCopy; }
  // The real label's shape without the real installation's detection.
  std::string ReleaseLabel(const update::Release& r) override { return r.version + " (label)"; }
  std::string AvailableMessage(const update::Release& r) override {
    ++availableMessages;
    return "pc_update_available\x1f" + ReleaseLabel(r) + "\x1f" "1.1.3";
  }
  bool UpdateChosen() override { return updateChosen; }
  void ChooseUpdate(int language) override {
    updateChosen = true;
    updaterLanguage = language;
  }
  bool ModSetLoaded() override { return modSetLoaded; }
  InstalledMod ModAt(std::size_t index) override { return modList.at(index); }

  ScratchDir dir;
  std::filesystem::path path;
  Settings settings;
  int saves = 0;
  std::size_t mods = 0;
  bool micTestActive = false;
  bool micMonitor = false;
  float micLevelDb = 0.0f;
  std::string micHeard = "old words";
  std::string micMessage = "pc_mic_say_jack";
  std::string micStatus = "pc_mic_no_word";
  // The devices as the fake lists them, or SDL's real ones.
  bool realDevices = false;
  bool audioStartRunning = false;
  std::vector<std::string> playbackDevices;
  std::vector<std::string> recordingDevices;
  std::string defaultDevice;
  std::string currentDevice;
  int deviceListings = 0;  // calls of either device list
  // The update check's release and what this installation can do with it.
  std::optional<update::Release> release;
  bool canUpdate = true;
  bool readOnlyCopy = false;
  bool updateChosen = false;
  int updaterLanguage = -1;
  int availableMessages = 0;
  bool modSetLoaded = true;
  std::vector<InstalledMod> modList;
  bool updateQuestion = false;
  // The renderer's live copies as the last hand-over left them.
  Settings::HdrColor liveHdrColor{};
  std::int32_t liveUiBrightness = -1;
  std::vector<std::string> calls;
};

class FakePcGame final : public PcGameServices {
 public:
  int StreetOfferState() override { return streetOffer; }
  void AnswerStreetOffer(bool walk) override {
    calls.push_back(walk ? "answer walk" : "answer restart");
    if (streetOffer != 1) return;
    streetOffer = walk ? 2 : 3;
    closeMenuRequest = true;
  }
  bool OnStreet() override { return onStreet; }
  bool SurvivalAvailable() override { return survivalAvailable; }
  bool SurvivalNightRunning() override { return nightRunning; }
  bool SpeedrunRunFinished() override { return speedrunFinished; }
  void StopPlaying(std::uint32_t playingId, float fadeSeconds) override {
    calls.push_back("stop sound " + std::to_string(playingId) + " " + std::to_string(fadeSeconds).substr(0, 3));
  }
  bool IsPlaying(std::uint32_t playingId) override { return playingId != 0 && playingId == playing; }
  void StopMuseumMusic() override {
    calls.push_back("stop music");
    musicPlaying = false;
  }
  bool MuseumMusicPlaying() override { return musicPlaying; }
  bool EnsureSurvivalNight() override {
    calls.push_back("ensure night");
    return canMakeNight;
  }
  bool NightModelsPresent() override { return modelsPresent; }
  bool NightHasWeapon(int weapon) override { return weapon >= 1 && weapon <= 5 && weapons[weapon - 1]; }
  int WornSkin(int weapon) override { return wornSkins[weapon - 1]; }
  int EquippedTorchColour() override { return torchColour; }
  void ApplySkin(int weapon, int skin) override {
    calls.push_back("skin " + std::to_string(weapon) + " " + std::to_string(skin));
  }
  void ApplyTorchColour(int colour) override { calls.push_back("torch " + std::to_string(colour)); }
  bool NightShowsLooks() override { return showsLooks; }
  void ApplyNightLooks() override { calls.push_back("looks"); }
  int Language() override { return language; }
  void RequestQuit() override {
    calls.push_back("quit");
    quitRequest = true;
  }
  void RequestMenuClose() override {
    calls.push_back("close menu");
    closeMenuRequest = true;
  }
  void SetCrosshair(const Settings& settings) override {
    calls.push_back("crosshair");
    crosshair = settings.crosshair;
  }
  void OpenDialog(std::string_view textKey) override { calls.push_back("dialog " + std::string(textKey)); }
  int ArchiveEntryCount() override { return static_cast<int>(archiveOpen.size()); }
  bool ArchiveEntryOpen(int index) override { return archiveOpen[static_cast<std::size_t>(index)]; }
  bool ArchiveEntryIsSound(int index) override { return archiveSound[static_cast<std::size_t>(index)]; }

  int streetOffer = 0;
  bool closeMenuRequest = false;
  bool onStreet = false;
  bool survivalAvailable = false;
  bool nightRunning = false;
  bool speedrunFinished = false;
  std::uint32_t playing = 0;
  bool musicPlaying = false;
  bool canMakeNight = true;
  bool modelsPresent = true;
  bool weapons[5] = {true, true, true, true, true};
  int wornSkins[5] = {0, 0, 0, 0, 0};
  int torchColour = 0;
  bool showsLooks = false;
  int language = 0;
  bool quitRequest = false;
  Settings::Crosshair crosshair{};  // the block the last SetCrosshair took
  // The museum's entry table: open, heard (both as long as each other).
  std::vector<bool> archiveOpen;
  std::vector<bool> archiveSound;
  std::vector<std::string> calls;
};

class FakePcPads final : public PcPadServices {
 public:
  int GyroCalibrationState() override { return gyroState; }
  void SetGyroCalibrationIdle() override {
    if (gyroState != 1) gyroState = 0;
  }
  void CancelKeyCapture() override {
    captureArmed = false;
    captured = false;
    cancelled = false;
  }
  void ArmKeyCapture() override {
    CancelKeyCapture();
    captureArmed = true;
  }
  void ResetBindings() override { ++bindingResets; }
  int PromptFamily() override { return promptFamily; }

  int gyroState = 0;
  int bindingResets = 0;
  int promptFamily = 0;
  bool captureArmed = false;
  bool captured = false;
  bool cancelled = false;
};

}  // namespace hv::test

// The PC settings model's seam over the program's objects: the application
// state, the game session and the gamepad manager. RunGame makes the three
// and hands them to the one PcSettings it keeps for the frame loop; each
// points to its object without owning it and lives as long as the model.
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>

#include "app/app.h"
#include "game/sound/museum_music.h"
#include "ui/pc_settings/pc_settings_services.h"

namespace hv {

class GamepadManager;
namespace game {
class Game;
}

class ProgramPcApp final : public PcAppServices {
 public:
  explicit ProgramPcApp(App& app) : app_(app) {}
  Settings& AppSettings() override;
  const std::filesystem::path& SettingsPath() override;
  bool SaveSettings() override;
  std::size_t InstalledModCount() override;
  std::string ModFolderName(std::size_t index) override;
  void RecomputeHdrGrade() override;
  void HandOverGraphics() override;
  void OpenSupportPage(std::string_view from) override;
  void StopMicrophoneTest() override;
  bool UpdateQuestionPending() override;
  void ClearUpdateQuestion() override;
  // The sound page and the microphone test.
  bool AudioStartRunning() override;
  std::vector<std::string> PlaybackDeviceNames() override;
  std::vector<std::string> RecordingDeviceNames() override;
  std::string DefaultPlaybackDeviceName() override;
  std::string CurrentPlaybackDeviceName() override;
  MicrophoneTest MicrophoneTestState() override;
  void StartMicrophoneTest() override;
  void SetMicrophoneMonitor(bool on) override;
  // The update row, the update question and the mods page.
  std::optional<update::Release> NewRelease() override;
  bool CanUpdateAutomatically(const update::Release& release) override;
  bool CannotUpdateHere(const update::Release& release) override;
  std::string ReleaseLabel(const update::Release& release) override;
  std::string AvailableMessage(const update::Release& release) override;
  bool UpdateChosen() override;
  void ChooseUpdate(int language) override;
  bool ModSetLoaded() override;
  InstalledMod ModAt(std::size_t index) override;

 private:
  App& app_;
};

// Also the holder of the museum's music player, which lives in the game's layer.
class ProgramPcGame final : public PcGameServices {
 public:
  ProgramPcGame(game::Game& game, TextureManager& textures) : game_(game), textures_(textures) {}
  int StreetOfferState() override;
  void AnswerStreetOffer(bool walk) override;
  bool OnStreet() override;
  bool SurvivalAvailable() override;
  bool SurvivalNightRunning() override;
  bool SpeedrunRunFinished() override;
  void StopPlaying(std::uint32_t playingId, float fadeSeconds) override;
  bool IsPlaying(std::uint32_t playingId) override;
  void StopMuseumMusic() override;
  bool MuseumMusicPlaying() override;
  bool EnsureSurvivalNight() override;
  bool NightModelsPresent() override;
  bool NightHasWeapon(int weapon) override;
  int WornSkin(int weapon) override;
  int EquippedTorchColour() override;
  void ApplySkin(int weapon, int skin) override;
  void ApplyTorchColour(int colour) override;
  bool NightShowsLooks() override;
  void ApplyNightLooks() override;
  void SetCrosshair(const Settings& settings) override;
  void OpenDialog(std::string_view textKey) override;
  int ArchiveEntryCount() override;
  bool ArchiveEntryOpen(int index) override;
  bool ArchiveEntryIsSound(int index) override;
  // The sound page.
  int Language() override;
  // The update question.
  void RequestQuit() override;
  void RequestMenuClose() override;

  game::MuseumMusic music;

 private:
  game::Game& game_;
  TextureManager& textures_;
};

// Without pads (no window and no virtual pads) the calls do nothing.
class ProgramPcPads final : public PcPadServices {
 public:
  explicit ProgramPcPads(GamepadManager* pads) : pads_(pads) {}
  int GyroCalibrationState() override;
  void SetGyroCalibrationIdle() override;
  void CancelKeyCapture() override;
  void ArmKeyCapture() override;
  void ResetBindings() override;
  // The sound page; 0 (keyboard and mouse) without pads.
  int PromptFamily() override;

 private:
  GamepadManager* pads_;
};

}  // namespace hv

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
#include "ui/subtitles/subtitle_player.h"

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

  // Display page.
  SDL_Window* GameWindow() override;
  WindowSystem& Windows() override;
  int WindowMode() override;
  void ApplyWindowMode() override;
  void SetWindowModeChosen() override;
  bool WindowsHdrOn() override;
  bool WindowsHdrSwitchable() override;
  int D3d12Hold() override;
  bool CanUseD3d12(std::string& reason) override;
  void SetVsync(bool on) override;
  void SetHdr(bool on) override;
  bool StreamlineLoaded() override;
  bool DlssgNeedsVsyncOff() override;
  int FrameGenerationKind() override;

  // HDR page.
  void SetHdrLevels(int paperWhite, int peak, int uiWhite) override;
  void SetHighlightReach(float factor) override;
  // ----- graphics pages
  bool RayTracingSupported() override;
  bool RayTracingRunning() override;
  bool DenoiserAvailable() override;
  int SelectedUpscaler() override;
  bool RayReconstruction() override;
  void SetRayReconstruction(bool on) override;
  void SetAnisotropy(int level) override;

  // Upscaling page (16): the scene renderer's selection and the upscale host.
  UpscaleSelection& RunningUpscaleSelection() override;
  NeuralOptions& RunningNeuralState() override;
  bool UpscalerSettingIsDlss() override;
  bool UpscalerAvailable(int kind, std::string& reason) override;
  PcUpscalerStatus UpscalerStatus() override;
  PcFrameGenerationCheck FsrFrameGeneration() override;
  PcFrameGenerationCheck XessFrameGeneration() override;
  PcDlssgProbe DlssFrameGenerationProbe() override;
  bool DlssgStoppedAtStart() override;
  int DlssgMenuMaximum() override;
  bool RendersOnD3d12() override;
  std::string FrameGenerationUnavailableReason(int mode) override;
  bool NeuralBackendStatus(std::string_view runtimeRequest, NeuralStatus& out) override;
  // The museum pages.
  bool ReleaseLocks() override;
  void RequestArchivePlay(std::string_view entryId) override;
  // The extras page, with its reset and send-log rows.
  bool Headless() override;
  bool VrRequested() override;
  bool VrHostRunning() override;
  bool FreeCameraOn() override;
  bool PhotoModeOn() override;
  void SetExtrasRequest(int request) override;
  std::string_view SourcePageAddress() override;
  void OpenWebPage(std::string_view address) override;
  void UpdateVisionsCapture() override;
  // The loop browser's and the museum's previews.
  std::filesystem::path DataDir() override;
  std::filesystem::path LoopPreviewsShippedDir() override;
  std::filesystem::path MuseumPreviewsOption() override;
  std::filesystem::path GameFolder() override;
  std::filesystem::path ProgramPath() override;
  bool StartLoopCapture(const std::filesystem::path& folder, int missing, ChildProcess& process,
                        std::string& reason) override;
  std::filesystem::path CrashReportFolder() override;
  int LogReportState() override;
  void SendLogReport(const std::filesystem::path& dumpFolder, std::string_view version) override;

 private:
  App& app_;
};

// Also the holder of the museum's music player, which lives in the game's layer.
class ProgramPcGame final : public PcGameServices {
 public:
  ProgramPcGame(game::Game& game, TextureManager& textures);
  int StreetOfferState() override;
  void AnswerStreetOffer(bool walk) override;
  bool OnStreet() override;
  bool SurvivalAvailable() override;
  bool SurvivalNightRunning() override;
  bool SpeedrunRunFinished() override;
  void SetSpeedrunMode(int mode) override;
  void ApplyLiveSplit(const Settings& settings) override;
  int ControllerStep() override;
  void StartSpeedrunRun() override;
  PcSpeedrunResults SpeedrunResults(int language) override;
  std::string FormatRunTime(double seconds) override;
  void ReturnToMenuAfterRun() override;
  int FinishedRunTier() override;
  int GamePlusTier() override;
  // The extras page.
  bool ThirdPersonOn() override;
  void SetThirdPerson(bool on) override;
  bool GamePlusUnlocked() override;
  void SetGamePlus(bool on, bool now) override;
  int FinishedGames() override;
  std::uint32_t LoopsReached() override;
  bool FinishedOnce() override;
  void ClearLoopUnlocks() override;
  void SetFastWalk(bool on) override;
  void StartSurvivalNight() override;
  void StopSurvivalNight() override;
  void RequestSurvivalNight() override;
  bool SaveInUse() override;
  bool ResetProgress() override;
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
  // ----- the survival pages and the armory: the game's progress record,
  // the armory's catalogue and the next night's choices.
  PcSurvivalProgress SurvivalProgress() override;
  void StoreSurvivalProgress(const PcSurvivalProgress& progress) override;
  void MarkSurvivalProgressChanged() override;
  std::string SurvivalProfileLine() override;
  PcArmorySkin ArmorySkin(int id) override;
  PcArmoryTorch ArmoryTorch(int id) override;
  PcDailyMutator DailyMutator(int day) override;
  int DifficultyTier(int wave) override;
  int TodayYmd() override;
  void SetSurvivalDifficulty(int difficulty) override;
  void SetSurvivalNightMode(int mode) override;
  bool PickSurvivalNight() override;
  // ----- the museum pages (10, 11): the built-in entry table, the game's
  // unlocks, the game sound and the museum's music player held here.
  int ArchiveEntryCount() override;
  PcArchiveEntry ArchiveEntryAt(int index) override;
  bool ArchiveEntryOpen(int index) override;
  std::string ArchiveEntryLabel(int index, int language) override;
  std::string ArchiveLockedNote(int index) override;
  std::string_view ArchiveHallTitle(int hall) override;
  std::string_view ArchiveHallNote(int hall) override;
  bool ArchiveReachedAny() override;
  void ClearArchiveReached() override;
  bool GameSoundUp() override;
  std::uint32_t PostSoundAtCamera(std::string_view eventName) override;
  std::uint32_t PostSoundWithArgumentsAtCamera(std::uint32_t eventId, std::string_view first,
                                               std::string_view second) override;
  std::uint64_t SoundFrameClock() override;
  PcMuseumMusic MuseumMusicState() override;
  void PlayMuseumMusic(int index, double startSeconds) override;
  void PauseMuseumMusic() override;
  void ResumeMuseumMusic() override;
  void SeekMuseumMusic(double seconds) override;
  void SetMuseumMusicLoop(bool on) override;
  void UpdateMuseumMusic() override;
  double MusicTrackLength(int index) override;
  std::string ArchiveSourceText(int index) override;
  std::string_view ArchiveVoicePicture(int index) override;
  std::vector<PcTranscriptSegment> ComposedTranscript(int index) override;
  bool SubtitlesAvailable() override;
  std::vector<PcSubtitleLine> SubtitleLines(std::string_view id, int language) override;
  void PickLoop(int entry) override;
  // ----- accessibility and crosshair pages (14, 21)
  void SetSoundCaptions(bool on) override;
  void SetHouseSprint(bool on) override;
  void ResetViewEffects() override;
  void SetFieldOfViewOffset(float degrees) override;
  ui::CrosshairStyle CrosshairPreviewStyle(const Settings& settings) override;
  // Controls page (17).
  void SetCameraRollShare(float share) override;
  // The sound page.
  int Language() override;
  // The update question.
  void RequestQuit() override;
  void RequestMenuClose() override;

  game::MuseumMusic music;

 private:
  // The game sound while it is up; null otherwise.
  game::GameSound* ReadySound();
  // The eye of the game's current camera, where a voice preview plays.
  const game::Vec3* CameraEye();

  game::Game& game_;
  TextureManager& textures_;
  game::Vec3 eye_{0.0f};
  // The voice transcripts' tables, every language the museum asks for (the
  // game sound holds only the game's language), loaded on first use.
  game::SubtitlePlayer transcripts_;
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
  // ----- accessibility page (14)
  bool HasMotionSensor() override;
  void StartGyroCalibration() override;
  float GyroCalibrationProgress() override;
  void SetGyroMode(int mode) override;
  void SetGyroSensitivity(float sensitivity) override;
  void SetToggleModes(bool sprintToggle, bool zoomToggle) override;
  // Controls page (17) and key bindings page (22); the binding table is the
  // program's, pads or not.
  int PromptFamily() override;
  void SetMouseTurnFactor(float factor) override;
  void SetPadLookSensitivity(float sensitivity) override;
  void SetStickDeadZone(float deadZone) override;
  void SetVibrationEnabled(bool on) override;
  void SetTriggerRumbleEnabled(bool on) override;
  void SetPromptStyle(int style) override;
  void SetRumble(std::uint8_t low, std::uint8_t high) override;
  void SetTriggerRumble(std::uint8_t left, std::uint8_t right) override;
  KeyCaptureResult KeyCapture() override;
  void TakeKeyCapture() override;
  bool Rebind(std::uint8_t action, std::uint16_t scancode, std::uint8_t mouseButton) override;
  std::map<std::string, std::string> CustomBindings() override;
  std::string BindingName(std::uint8_t action) override;

 private:
  GamepadManager* pads_;
};

}  // namespace hv

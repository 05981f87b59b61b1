// The PC settings model's seam over App, the game session and the pads.
#include "app/pc_settings_parts.h"

#include <algorithm>

#include "app/armory/armory_showcase.h"
#include "app/loop/crosshair_style.h"
#include "audio/output/device_lists.h"
#include "devices/device_threads.h"
#include "game/extras/archive_keys.h"
#include "game/sound/game_sound.h"
#include "game/session/game.h"
#include "game/survival/survival_armory.h"
#include "input/bindings/bindings.h"
#include "input/pads/gamepad_manager.h"
#include "mods/modset/mod_set.h"
#include "render/graphics/graphics_settings_apply.h"
#include "ui/pc_settings/pc_settings_sound.h"
#include "update/check/in_game_update.h"

namespace hv {

// ---------------------------------------------------------------- the application

Settings& ProgramPcApp::AppSettings() { return app_.settings; }
const std::filesystem::path& ProgramPcApp::SettingsPath() { return app_.settingsPath; }
bool ProgramPcApp::SaveSettings() { return hv::SaveSettings(app_.settingsPath, app_.settings); }
std::size_t ProgramPcApp::InstalledModCount() { return app_.mods ? app_.mods->mods.size() : 0; }
std::string ProgramPcApp::ModFolderName(std::size_t index) {
  return index < InstalledModCount() ? app_.mods->mods[index].folderName : std::string();
}
void ProgramPcApp::RecomputeHdrGrade() { app_.renderer.hdrGrade = HdrGradeFromSettings(app_.settings); }
void ProgramPcApp::HandOverGraphics() {
  const Settings::Display& d = app_.settings.display;
  const Settings::HdrColor& c = d.hdr_color;
  app_.renderer.colourGrade = {c.exposure,   c.contrast,           c.highlights,
                               c.shadows,    c.saturation,         c.highlight_saturation,
                               c.wide_gamut ? 1.0f : 0.0f, c.blowout};
  app_.renderer.hdrUiBrightness = static_cast<std::uint32_t>(std::max(d.hdr_ui_brightness, 0));
  ApplyGraphicsSettings(app_.settings, app_.scene, app_.renderer.pipelineMode == 1, nullptr);
}
void ProgramPcApp::OpenSupportPage(std::string_view from) { app_.OpenSupportPage(from); }
void ProgramPcApp::StopMicrophoneTest() {
  app_.micTestActive = false;
  app_.micMonitor = false;
}
bool ProgramPcApp::UpdateQuestionPending() { return app_.updateQuestionPending; }
void ProgramPcApp::ClearUpdateQuestion() { app_.updateQuestionPending = false; }

// The sound page and the microphone test.
bool ProgramPcApp::AudioStartRunning() { return IsAudioStartRunning(); }
std::vector<std::string> ProgramPcApp::PlaybackDeviceNames() { return ListPlaybackDevices(); }
std::vector<std::string> ProgramPcApp::RecordingDeviceNames() { return ListRecordingDevices(); }
std::string ProgramPcApp::DefaultPlaybackDeviceName() {
  return IsAudioStartRunning() ? std::string() : audio::DefaultPlaybackDeviceName();
}
std::string ProgramPcApp::CurrentPlaybackDeviceName() { return app_.playbackDeviceName; }
MicrophoneTest ProgramPcApp::MicrophoneTestState() {
  return {app_.micTestActive, app_.micMonitor, app_.micLevelDb, app_.micStatusText, app_.micStatusKey,
          app_.micStateKey};
}
void ProgramPcApp::StartMicrophoneTest() {
  app_.micTestActive = true;
  app_.micMonitor = false;
  app_.micLevelDb = -80.0f;
  app_.micStatusText.clear();
  app_.micStatusKey = "pc_mic_waiting";
  app_.micStateKey = "pc_mic_st_loading";
}
void ProgramPcApp::SetMicrophoneMonitor(bool on) { app_.micMonitor = on; }

// The update row, the update question and the mods page.
std::optional<update::Release> ProgramPcApp::NewRelease() { return app_.updateCheck.NewRelease(); }
bool ProgramPcApp::CanUpdateAutomatically(const update::Release& release) {
  return update::CanUpdateAutomatically(release.packaged);
}
bool ProgramPcApp::CannotUpdateHere(const update::Release& release) {
  return update::CannotUpdateHere(release.packaged);
}
std::string ProgramPcApp::ReleaseLabel(const update::Release& release) { return update::ReleaseLabel(release); }
std::string ProgramPcApp::AvailableMessage(const update::Release& release) {
  return update::AvailableMessage(release);
}
bool ProgramPcApp::UpdateChosen() { return app_.updateAtExit; }
void ProgramPcApp::ChooseUpdate(int language) {
  app_.updateAtExit = true;
  app_.updaterLanguage = language;
}
bool ProgramPcApp::ModSetLoaded() { return app_.mods != nullptr; }
InstalledMod ProgramPcApp::ModAt(std::size_t index) {
  if (index >= InstalledModCount()) return {};
  const mods::Mod& mod = app_.mods->mods[index];
  return {mod.folderName, mod.info.name, mod.info.version, mod.info.author, mod.info.description, mod.info.enabled};
}

// ---------------------------------------------------------------- the game

int ProgramPcGame::StreetOfferState() { return game_.streetOffer; }
void ProgramPcGame::AnswerStreetOffer(bool walk) { game_.AnswerStreetOffer(walk); }
bool ProgramPcGame::OnStreet() { return game_.streetMode; }
bool ProgramPcGame::SurvivalAvailable() { return game_.SurvivalNightUnlocked(); }
bool ProgramPcGame::SurvivalNightRunning() { return game_.night && game_.night->active; }
bool ProgramPcGame::SpeedrunRunFinished() {
  const game::SpeedrunTimer& timer = game_.speedrun;
  return timer.enabled && !timer.running && !timer.finish.empty();
}

void ProgramPcGame::StopPlaying(std::uint32_t playingId, float fadeSeconds) {
  if (playingId != 0 && game_.Audio() != nullptr) game_.Audio()->StopPlaying(playingId, fadeSeconds);
}
bool ProgramPcGame::IsPlaying(std::uint32_t playingId) {
  return playingId != 0 && game_.Audio() != nullptr && game_.Audio()->IsPlaying(playingId);
}

void ProgramPcGame::StopMuseumMusic() {
  auto* sound = dynamic_cast<game::GameSound*>(game_.Audio());
  music.Stop(sound != nullptr && sound->Ready() ? sound : nullptr);
}
bool ProgramPcGame::MuseumMusicPlaying() { return music.Playing(); }

bool ProgramPcGame::EnsureSurvivalNight() { return game_.EnsureSurvivalNight() != nullptr; }
bool ProgramPcGame::NightModelsPresent() { return game_.night && game_.night->modelsPresent; }
bool ProgramPcGame::NightHasWeapon(int weapon) {
  return game_.night && weapon >= 1 && weapon <= 5 &&
         game_.night->armorySlots[static_cast<std::size_t>(weapon - 1)].body != nullptr;
}
int ProgramPcGame::WornSkin(int weapon) {
  if (!game_.night || weapon < 1 || weapon > 5) return 0;
  return OwnedSkin(game_.night->equippedSkins[static_cast<std::size_t>(weapon - 1)], game_.night->skinOwnership);
}
int ProgramPcGame::EquippedTorchColour() {
  // The stored colour clamped to 0..4, and 0 when that colour is not owned.
  const int colour = std::clamp(static_cast<int>(game_.survivalProfile.torch), 0, 4);
  return (game_.survivalProfile.torches >> colour) & 1u ? colour : 0;
}
void ProgramPcGame::ApplySkin(int weapon, int skin) {
  if (!NightHasWeapon(weapon)) return;
  game::survival_armory::ApplySkin(textures_, game_.night->armorySlots[static_cast<std::size_t>(weapon - 1)], skin);
}
void ProgramPcGame::ApplyTorchColour(int colour) {
  if (game_.night) game::survival_armory::ApplyTorchColour(textures_, game_.night->armoryTorch, colour, 1.0f);
}
bool ProgramPcGame::NightShowsLooks() { return game_.night && game_.night->active && game_.night->looksApplied; }
void ProgramPcGame::ApplyNightLooks() {
  if (game_.night) game_.night->ApplyLooks(true);
}

void ProgramPcGame::SetCrosshair(const Settings& settings) {
  game_.SetCrosshair(CrosshairStyleFromSettings(settings));
}
void ProgramPcGame::OpenDialog(std::string_view textKey) { game_.OpenDialog(std::string(textKey)); }
int ProgramPcGame::ArchiveEntryCount() { return static_cast<int>(game::ArchiveEntries().size()); }
bool ProgramPcGame::ArchiveEntryOpen(int index) {
  return index >= 0 && index < ArchiveEntryCount() &&
         game_.IsArchiveUnlocked(game::ArchiveEntries()[static_cast<std::size_t>(index)]);
}
int ProgramPcGame::Language() { return game_.options.language; }
void ProgramPcGame::RequestQuit() { game_.quitRequest = true; }
void ProgramPcGame::RequestMenuClose() { game_.closeMenuRequest = true; }
bool ProgramPcGame::ArchiveEntryIsSound(int index) {
  if (index < 0 || index >= ArchiveEntryCount()) return false;
  const game::ArchiveKind kind = game::ArchiveEntries()[static_cast<std::size_t>(index)].kind;
  return kind == game::ArchiveKind::Voice || kind == game::ArchiveKind::BagVoice || kind == game::ArchiveKind::Music;
}

// ---------------------------------------------------------------- the pads

int ProgramPcPads::GyroCalibrationState() { return pads_ != nullptr ? pads_->Gyro().state() : 0; }
void ProgramPcPads::SetGyroCalibrationIdle() {
  if (pads_ != nullptr) pads_->Gyro().SetIdle();
}
void ProgramPcPads::CancelKeyCapture() {
  if (pads_ != nullptr) pads_->CancelKeyCapture();
}
void ProgramPcPads::ArmKeyCapture() {
  if (pads_ == nullptr) return;
  pads_->CancelKeyCapture();
  pads_->keyCapture.armed = 1;
}
void ProgramPcPads::ResetBindings() { hv::ResetBindings(); }
int ProgramPcPads::PromptFamily() { return pads_ != nullptr ? pads_->PromptFamily().family : 0; }

}  // namespace hv

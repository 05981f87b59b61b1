// The PC settings model's seam over App, the game session and the pads.
#include "app/pc_settings_parts.h"

#include <algorithm>
#include <system_error>

#include "app/armory/armory_showcase.h"
#include "app/frame_services.h"
#include "app/launch/mods_folder.h"
#include "app/paths.h"
#include "core/crash/crash_handler.h"
#include "core/local_date.h"
#include "core/log.h"
#include "app/loop/crosshair_style.h"
#include "app/rendering_api_choice.h"
#include "display/window_modes.h"
#include "audio/output/device_lists.h"
#include "devices/device_threads.h"
#include "game/extras/archive_keys.h"
#include "game/sound/game_sound.h"
#include "game/session/game.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/survival_armory.h"
#include "game/survival/survival_waves.h"
#include "input/bindings/bindings.h"
#include "input/pads/gamepad_manager.h"
#include "mods/modset/mod_set.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/sdl.h"
#include "ui/subtitles/subtitle_table.h"
#include "render/graphics/graphics_features.h"
#include "render/graphics/graphics_settings_apply.h"
#include "ui/pc_settings/pc_settings_graphics.h"
#include "ui/pc_settings/pc_settings_sound.h"
#include "update/check/in_game_update.h"
#include "update/report/log_report.h"
#include "render/scene/upscale_setup.h"
#include "tools/capture/capture_scripts.h"
#include "upscale/host/upscale_host.h"
#include "upscale/streamline/streamline.h"

namespace hv {

// ---------------------------------------------------------------- the application

Settings& ProgramPcApp::AppSettings() { return app_.settings; }
const std::filesystem::path& ProgramPcApp::SettingsPath() { return app_.settingsPath; }
// Every change made on the PC pages is one write of hv.ini; the line lets a
// scripted run count them.
bool ProgramPcApp::SaveSettings() {
  const bool saved = SaveRunSettings(app_);
  if (saved) LogInfo("settings: PC settings written to {}", app_.settingsPath.string());
  return saved;
}
// Gives 0 without a mod set. ModFolderName and ModAt test their index against this count, which
// also keeps them from following a null mod set.
std::size_t ProgramPcApp::InstalledModCount() { return app_.mods ? app_.mods->mods.size() : 0; }
std::string ProgramPcApp::ModFolderName(std::size_t index) {
  return index < InstalledModCount() ? app_.mods->mods[index].folderName : std::string();
}
// HandOverGraphics does not assign hdrGrade itself, so a changed HDR setting that feeds the grade
// needs this call too.
void ProgramPcApp::RecomputeHdrGrade() { app_.renderer.hdrGrade = HdrGradeFromSettings(app_.settings); }
void ProgramPcApp::HandOverGraphics() {
  const Settings::Display& d = app_.settings.display;
  const Settings::HdrColor& c = d.hdr_color;
  // Filled by position, so the order must match the renderer's fields. The wide gamut switch
  // travels as a number, 1 for on and 0 for off.
  app_.renderer.colourGrade = {c.exposure,   c.contrast,           c.highlights,
                               c.shadows,    c.saturation,         c.highlight_saturation,
                               c.wide_gamut ? 1.0f : 0.0f, c.blowout};
  // Negative values become 0 before the cast; without that, -5 would turn into 4294967291.
  app_.renderer.hdrUiBrightness = static_cast<std::uint32_t>(std::max(d.hdr_ui_brightness, 0));
  ApplyGraphicsSettings(app_.settings, app_.scene, app_.renderer.pipelineMode == 1, &BuiltInGraphicsPresets());
}
void ProgramPcApp::OpenSupportPage(std::string_view from) { app_.OpenSupportPage(from); }
// Only the two switches are reset. The last level and status texts stay until StartMicrophoneTest
// sets them anew.
void ProgramPcApp::StopMicrophoneTest() {
  app_.micTestActive = false;
  app_.micMonitor = false;
}
bool ProgramPcApp::UpdateQuestionPending() { return app_.updateQuestionPending; }
void ProgramPcApp::ClearUpdateQuestion() { app_.updateQuestionPending = false; }

// Display page.
SDL_Window* ProgramPcApp::GameWindow() { return app_.window; }
WindowSystem& ProgramPcApp::Windows() { return SdlWindowSystem(); }
// The hv:: prefix is needed here and in the similar calls below: inside the class the plain name
// finds this method and hides the free function.
int ProgramPcApp::WindowMode() { return hv::WindowMode(app_); }
void ProgramPcApp::ApplyWindowMode() { hv::ApplyWindowMode(app_); }
void ProgramPcApp::SetWindowModeChosen() { app_.windowModeChosen = true; }
// The state stays unknown (-1) where the system cannot tell: that is not on.
bool ProgramPcApp::WindowsHdrOn() { return app_.windowsHdrState == 1; }
bool ProgramPcApp::WindowsHdrSwitchable() { return app_.windowsHdrPossible; }
int ProgramPcApp::D3d12Hold() { return app_.d3d12CrashCount; }
bool ProgramPcApp::CanUseD3d12(std::string& reason) { return D3d12CanRun(reason); }
void ProgramPcApp::SetVsync(bool on) { app_.renderer.SetVsync(on); }
void ProgramPcApp::SetHdr(bool on) { app_.renderer.SetHdr(on); }
bool ProgramPcApp::StreamlineLoaded() { return streamline::Loaded(); }
bool ProgramPcApp::DlssgNeedsVsyncOff() { return streamline::FrameGenerationNeedsVsyncOff(); }
// Read from the running scene, not from the settings, so a choice forced off for this run is
// reported as off.
int ProgramPcApp::FrameGenerationKind() { return static_cast<int>(app_.scene.upscaleSelection.frameGeneration); }

// HDR page.
void ProgramPcApp::SetHdrLevels(int paperWhite, int peak, int uiWhite) {
  app_.renderer.SetHdrLuminance(paperWhite, peak, uiWhite);
}
void ProgramPcApp::SetHighlightReach(float factor) { app_.renderer.reach = factor; }
// ----- graphics pages
// The device traces rays exactly when the renderer could make a ray tracer
// for it, so support and a running tracer are one question here.
bool ProgramPcApp::RayTracingSupported() { return app_.scene.RayTracer() != nullptr; }
bool ProgramPcApp::RayTracingRunning() { return app_.scene.RayTracer() != nullptr; }
// The scene renderer answers: its guide pass, the selected upscaler and
// whether that backend's denoiser is supported.
bool ProgramPcApp::DenoiserAvailable() {
  std::string reason;
  // The reason is required by the call but dropped; the page gets only yes or no.
  return app_.scene.RayReconstructionAvailable(reason);
}
int ProgramPcApp::SelectedUpscaler() { return static_cast<int>(app_.scene.upscaleSelection.upscaler); }
bool ProgramPcApp::RayReconstruction() { return app_.scene.upscaleSelection.rayReconstruction; }
void ProgramPcApp::SetRayReconstruction(bool on) {
  // The flag lives in the scene's running selection and in the application's own copy. Both are
  // set so that they agree. Nothing is written to disk until SaveSettings is called.
  app_.scene.upscaleSelection.rayReconstruction = on;
  app_.upscaleSelection.rayReconstruction = on;
  // Only the flag is written: the running selection may have the upscaler
  // and frame generation forced off for VR, which hv.ini must not take.
  app_.settings.upscaling.ray_reconstruction = on;
}
void ProgramPcApp::SetAnisotropy(int level) { app_.textures.SetAnisotropy(AnisotropyOverride(level)); }
// The sound page and the microphone test.
bool ProgramPcApp::AudioStartRunning() { return IsAudioStartRunning(); }
std::vector<std::string> ProgramPcApp::PlaybackDeviceNames() { return ListPlaybackDevices(); }
std::vector<std::string> ProgramPcApp::RecordingDeviceNames() { return ListRecordingDevices(); }
std::string ProgramPcApp::DefaultPlaybackDeviceName() {
  // While the audio start is still running the name is empty and the audio code is not asked, so a
  // caller must treat an empty name as not known yet.
  return IsAudioStartRunning() ? std::string() : audio::DefaultPlaybackDeviceName();
}
std::string ProgramPcApp::CurrentPlaybackDeviceName() { return app_.playbackDeviceName; }
MicrophoneTest ProgramPcApp::MicrophoneTestState() {
  // Filled by position, in the field order of MicrophoneTest: the two switches, the level, then
  // the text and the two text keys.
  return {app_.micTestActive, app_.micMonitor, app_.micLevelDb, app_.micStatusText, app_.micStatusKey,
          app_.micStateKey};
}
// Puts every field that MicrophoneTestState reports into a fresh state, so nothing from an earlier
// test shows through. Monitoring starts off and has to be switched on separately with
// SetMicrophoneMonitor.
void ProgramPcApp::StartMicrophoneTest() {
  app_.micTestActive = true;
  app_.micMonitor = false;
  // A very quiet starting level, so the meter does not begin at the last test's reading.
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
// Only records the wish and the language for the updater; nothing is downloaded or replaced in
// this call. UpdateChosen reads the same flag back.
void ProgramPcApp::ChooseUpdate(int language) {
  app_.updateAtExit = true;
  app_.updaterLanguage = language;
}
bool ProgramPcApp::ModSetLoaded() { return app_.mods != nullptr; }
InstalledMod ProgramPcApp::ModAt(std::size_t index) {
  // An index past the end, or any index without a mod set, gives a default entry instead of
  // reading outside the list.
  if (index >= InstalledModCount()) return {};
  const mods::Mod& mod = app_.mods->mods[index];
  return {mod.folderName, mod.info.name, mod.info.version, mod.info.author, mod.info.description, mod.info.enabled};
}

// Upscaling page (16).
UpscaleSelection& ProgramPcApp::RunningUpscaleSelection() { return app_.scene.upscaleSelection; }
NeuralOptions& ProgramPcApp::RunningNeuralState() { return app_.scene.neuralOptions; }
bool ProgramPcApp::UpscalerSettingIsDlss() { return UpscalerIsDlss(app_.settings); }
bool ProgramPcApp::UpscalerAvailable(int kind, std::string& reason) {
  // A negative number stands for no upscaler. The reason is cleared so that text left from an
  // earlier query is not shown for it.
  if (kind < 0) {
    reason.clear();
    return false;
  }
  return UpscaleHost::Instance().EnsureBackend(static_cast<UpscalerKind>(kind), reason, false);
}
// The scene renderer's upscaling of its last recorded view.
PcUpscalerStatus ProgramPcApp::UpscalerStatus() {
  const UpscaleState& upscale = app_.scene.Upscale();
  PcUpscalerStatus status;
  // Both flags must hold, since the sizes mean something only when valid. The caller gets either
  // sizes or a reason, never both.
  status.active = upscale.active && upscale.sizesValid;
  if (status.active) {
    status.renderWidth = upscale.renderSize.width;
    status.renderHeight = upscale.renderSize.height;
    status.outputWidth = upscale.outputSize.width;
    status.outputHeight = upscale.outputSize.height;
  } else {
    status.reason = upscale.status;
  }
  return status;
}

namespace {

// Keeps two cases apart: a technique that does not exist leaves present false with an empty
// reason, while one that exists but cannot run has present true and the reason from its own check.
PcFrameGenerationCheck Check(FrameGeneration* technique) {
  PcFrameGenerationCheck check;
  if (technique == nullptr) return check;
  check.present = true;
  check.available = technique->CheckAvailable(check.reason);
  return check;
}

}  // namespace

PcFrameGenerationCheck ProgramPcApp::FsrFrameGeneration() {
  return Check(UpscaleHost::Instance().GetFsrFrameGeneration());
}
PcFrameGenerationCheck ProgramPcApp::XessFrameGeneration() {
  return Check(UpscaleHost::Instance().GetXefgFrameGeneration());
}
// The host's last DLSS Frame Generation probe, as the page reads it.
PcDlssgProbe ProgramPcApp::DlssFrameGenerationProbe() {
  // Reads the stored result and starts no new probe, so the answer is as old as the host's last
  // one. The fields are copied, and a later probe does not change what the page already holds.
  const DlssFrameGenerationStatus& status = UpscaleHost::Instance().dlssgStatus;
  PcDlssgProbe probe;
  probe.supported = status.supported;
  probe.filesPresent = status.filesPresent;
  probe.reason = status.reason;
  probe.noteKey = status.noteKey;
  return probe;
}
bool ProgramPcApp::DlssgStoppedAtStart() { return app_.dlssgStoppedAtStart; }
int ProgramPcApp::DlssgMenuMaximum() { return static_cast<int>(streamline::DlssgMultiplier()); }
bool ProgramPcApp::RendersOnD3d12() { return app_.renderer.d3d12 != nullptr; }
// The renderer's answer: empty without a DirectX 12 device or for mode 0.
std::string ProgramPcApp::FrameGenerationUnavailableReason(int mode) {
  // The range is checked before the cast to eight bits, which would otherwise wrap: mode 257 would
  // be asked about as mode 1.
  if (mode < 0 || mode > 255) return {};
  return app_.renderer.FrameGenerationUnavailableReason(static_cast<std::uint8_t>(mode));
}
bool ProgramPcApp::NeuralBackendStatus(std::string_view runtimeRequest, NeuralStatus& out) {
  // Returns false with the output untouched when rendering on DirectX 12 or when there is no
  // neural backend. True only means that a status was delivered; the status itself may still
  // report a problem.
  if (RendersOnD3d12()) return false;
  NeuralBackend* backend = UpscaleHost::Instance().GetNeuralBackend();
  if (backend == nullptr) return false;
  // Each query calls Init with the requested runtime, so this is more than a plain read of stored
  // state.
  out = backend->Init(runtimeRequest);
  return true;
}

// The museum pages.
bool ProgramPcApp::ReleaseLocks() { return app_.options.releaseLocks; }
// Stored as its own string, because the view may point at text that is gone by the time the
// request is read.
void ProgramPcApp::RequestArchivePlay(std::string_view entryId) { app_.archivePlayRequest = std::string(entryId); }

// The extras page.
bool ProgramPcApp::Headless() { return app_.options.headless; }
bool ProgramPcApp::VrRequested() { return app_.options.vr; }
bool ProgramPcApp::VrHostRunning() { return app_.vr != nullptr; }
bool ProgramPcApp::FreeCameraOn() { return app_.freeCameraOn; }
bool ProgramPcApp::PhotoModeOn() { return app_.photoModeOn; }
void ProgramPcApp::SetExtrasRequest(int request) { app_.extrasRequest = request; }
std::string_view ProgramPcApp::SourcePageAddress() { return ProjectSourceUrl(); }
void ProgramPcApp::OpenWebPage(std::string_view address) {
  // One owned copy serves both the call and the log line, since the view may not outlive its
  // source.
  const std::string url(address);
  // A failure is only logged. The method returns nothing, so the page cannot tell whether the
  // browser opened.
  if (sdl::OpenURL(url)) {
    LogInfo("extras: opened {}", url);
  } else {
    LogWarn("extras: the browser could not be opened: {}", sdl::GetError());
  }
}
void ProgramPcApp::UpdateVisionsCapture() { hv::UpdateVisionsCapture(app_); }

// The loop browser's and the museum's previews.
std::filesystem::path ProgramPcApp::DataDir() { return CurrentDataDir(); }
// Worked out once per run, from the folder the program was started in. A
// working folder removed since then has no shipped previews (the error code
// form: the throwing one would end the program at the browser's opening).
std::filesystem::path ProgramPcApp::LoopPreviewsShippedDir() {
  // The lambda runs on the first call only. Later calls return the same path, even if the working
  // folder has changed by then, and an empty result from a failure is kept as well.
  static const std::filesystem::path shipped = [] {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path() : ShippedLoopPreviewsIn(here);
  }();
  return shipped;
}
std::filesystem::path ProgramPcApp::MuseumPreviewsOption() { return app_.options.museumPreviews; }
std::filesystem::path ProgramPcApp::GameFolder() { return app_.options.gameDir; }
std::filesystem::path ProgramPcApp::ProgramPath() { return ExecutablePath(); }
// The child is the running program, shooting every picture still missing.
bool ProgramPcApp::StartLoopCapture(const std::filesystem::path& folder, int, ChildProcess& process,
                                    std::string& reason) {
  // The list of missing pictures is worked out anew for each start, so a job begun after an
  // interrupted one leaves finished pictures alone. The unnamed argument is not used.
  const std::filesystem::path program = ProgramPath();
  if (capture::StartLoopPreviewJob(program, app_.options.gameDir, folder, capture::MissingLoopPreviews(folder),
                                   process)) {
    return true;
  }
  // On failure the reason is the program's path, not a sentence, so the caller has to put the
  // words around it. On success the string is left as it was.
  reason = PathUtf8(program);
  return false;
}
std::filesystem::path ProgramPcApp::CrashReportFolder() { return CrashDumpFolder(); }
int ProgramPcApp::LogReportState() { return static_cast<int>(LogReportStatus()); }
void ProgramPcApp::SendLogReport(const std::filesystem::path& dumpFolder, std::string_view version) {
  // Sends the file named by the process-wide log path, so SetLogPaths must have run before this.
  hv::SendLogReport(LogPath(), dumpFolder, std::string(version));
}

// ---------------------------------------------------------------- the game

ProgramPcGame::ProgramPcGame(game::Game& game, TextureManager& textures) : game_(game), textures_(textures) {
  // The transcripts keep a pointer into the game, and the class holds references to the game and
  // the textures. Both must therefore outlive this object.
  transcripts_.SetFileSystem(&game_.vfs);
}

int ProgramPcGame::StreetOfferState() { return game_.streetOffer; }
void ProgramPcGame::AnswerStreetOffer(bool walk) { game_.AnswerStreetOffer(walk); }
bool ProgramPcGame::OnStreet() { return game_.streetMode; }
bool ProgramPcGame::SurvivalAvailable() { return game_.SurvivalNightUnlocked(); }
// The night is null until one has been made, so the methods here test it before each use. Existing
// is not running: only the active flag says that a night is being played.
bool ProgramPcGame::SurvivalNightRunning() { return game_.night && game_.night->active; }
bool ProgramPcGame::SpeedrunRunFinished() {
  const game::SpeedrunTimer& timer = game_.speedrun;
  // A run state left at Finished does not count once the timer's mode is Off.
  return timer.mode != game::SpeedrunMode::Off && timer.runState == game::SpeedrunRunState::Finished;
}

void ProgramPcGame::SetSpeedrunMode(int mode) { game_.speedrun.SetMode(mode); }
// Gives -1 when the game has no controller steps, which keeps that case apart from step 0.
int ProgramPcGame::ControllerStep() { return game_.steps ? game_.steps->currentStep : -1; }
// The run starts where the player stands (a full run only from the start
// room's first pass).
void ProgramPcGame::StartSpeedrunRun() { game_.StartSpeedrun(); }
// Takes a snapshot for the results page. Later ticks of the timer do not alter it, so the page has
// to ask again for newer figures.
PcSpeedrunResults ProgramPcGame::SpeedrunResults(int language) {
  const game::SpeedrunTimer& timer = game_.speedrun;
  PcSpeedrunResults run;
  run.mode = static_cast<int>(timer.mode);
  run.realTime = timer.CurrentRealTime();
  run.gameTime = timer.gameTime;
  run.fromStart = timer.fromStart;
  run.newBest = timer.NewBest();
  // Over records that could not be read the best is not known: the run's own
  // time, all the timer holds, is not shown as the personal best.
  run.best = timer.recordsWritable ? timer.Best() : 0.0;
  run.previousBest = timer.PreviousBest();
  // Labels are turned into text here, in the language asked for, so a change of language needs a
  // new call. Real time and game time of each split stay side by side.
  for (const game::SpeedrunSplit& split : timer.splits)
    run.splits.push_back({game::SpeedrunSplitLabel(split, language), split.splitReal, split.splitGame});
  return run;
}
std::string ProgramPcGame::FormatRunTime(double seconds) { return game::FormatRunTime(seconds); }
void ProgramPcGame::ReturnToMenuAfterRun() { game_.ReturnToMenuFromOffer(); }
int ProgramPcGame::FinishedRunTier() { return game_.finishedRunTier; }
int ProgramPcGame::GamePlusTier() { return game_.GamePlusTier(); }

// The extras page.
bool ProgramPcGame::ThirdPersonOn() { return game_.third.on; }
void ProgramPcGame::SetThirdPerson(bool on) { game_.SetThirdPerson(on); }
bool ProgramPcGame::GamePlusUnlocked() { return game_.finished; }
void ProgramPcGame::SetGamePlus(bool on, bool now) { game_.SetGamePlus(on, now); }
int ProgramPcGame::FinishedGames() { return static_cast<int>(game_.finishes); }
std::uint32_t ProgramPcGame::LoopsReached() { return game_.loopReachedBits; }
bool ProgramPcGame::FinishedOnce() { return game_.loopBrowserFinished; }
// Clears the reached loops, the finished mark and the survival entry together, because a partial
// reset would leave some unlocks standing. The flag behind GamePlusUnlocked and the count behind
// FinishedGames are not touched.
void ProgramPcGame::ClearLoopUnlocks() {
  game_.loopReachedBits = 0;
  game_.loopBrowserFinished = false;
  game_.survivalEntryUnlocked = false;
}
void ProgramPcGame::SetFastWalk(bool on) { game_.fastWalk = on; }
void ProgramPcGame::StartSurvivalNight() { game_.StartSurvivalNight(); }
void ProgramPcGame::StopSurvivalNight() { game_.StopSurvivalNight(); }
// Only raises a flag for the game to act on later, whereas StartSurvivalNight calls into the game
// at once.
void ProgramPcGame::RequestSurvivalNight() { game_.survivalStreetRequest = true; }
// An empty store folder is taken to mean that this run keeps no saves.
bool ProgramPcGame::SaveInUse() { return !game_.saveStore.folder.empty(); }
bool ProgramPcGame::ResetProgress() { return game_.ResetProgress(); }

// The client the timer was handed at start-up: the program's one connection.
void ProgramPcGame::ApplyLiveSplit(const Settings& settings) {
  if (game_.speedrun.liveSplit != nullptr) ApplyLiveSplitSettings(*game_.speedrun.liveSplit, settings);
}

void ProgramPcGame::StopPlaying(std::uint32_t playingId, float fadeSeconds) {
  // Id 0 is what the posting methods below return when nothing was played, so it is ignored. The
  // audio can be missing as well and is tested before use.
  if (playingId != 0 && game_.Audio() != nullptr) game_.Audio()->StopPlaying(playingId, fadeSeconds);
}
bool ProgramPcGame::IsPlaying(std::uint32_t playingId) {
  return playingId != 0 && game_.Audio() != nullptr && game_.Audio()->IsPlaying(playingId);
}

// Called even when no sound is ready, with a null pointer, unlike pause, resume and seek, which do
// nothing in that case.
void ProgramPcGame::StopMuseumMusic() { music.Stop(ReadySound()); }
bool ProgramPcGame::MuseumMusicPlaying() { return music.Playing(); }

// May create the night as a side effect, so it is more than a query. Callers that only want to
// look should use the methods that test the existing one.
bool ProgramPcGame::EnsureSurvivalNight() { return game_.EnsureSurvivalNight() != nullptr; }
bool ProgramPcGame::NightModelsPresent() { return game_.night && game_.night->modelsPresent; }
bool ProgramPcGame::NightHasWeapon(int weapon) {
  // The number is checked before it indexes the guns. Valid weapons run from 1 to 5, so 0 and 6
  // both give false. A gun without a body mesh counts as absent.
  return game_.night && weapon >= 1 && weapon <= 5 &&
         game_.night->armory.guns[static_cast<std::size_t>(weapon)].body != nullptr;
}
int ProgramPcGame::WornSkin(int weapon) {
  // Returns 0 for a missing night or a number outside 1 to 5, before the profile is asked.
  if (!game_.night || weapon < 1 || weapon > 5) return 0;
  return game_.survivalProfile.SkinInForce(static_cast<std::size_t>(weapon));
}
int ProgramPcGame::EquippedTorchColour() {
  // The stored colour clamped to 0..4, and 0 when that colour is not owned.
  const int colour = std::clamp(static_cast<int>(game_.survivalProfile.torch), 0, 4);
  // Each owned colour is one bit. With torches at 5 (binary 101), a stored colour 2 is owned and
  // returned, while a stored colour 1 is not and gives 0.
  return (game_.survivalProfile.torches >> colour) & 1u ? colour : 0;
}
void ProgramPcGame::ApplySkin(int weapon, int skin) {
  // Must come first: it proves that the night exists and that the weapon number is a valid index
  // for the lines below.
  if (!NightHasWeapon(weapon)) return;
  // A gun drawn as an earlier slot's wears that slot's skin.
  if (game::SkinOwnerSlot(game_.night->armory, weapon) != weapon) return;
  game::survival_armory::ApplySkin(textures_, game_.night->armory.guns[static_cast<std::size_t>(weapon)], skin);
}
void ProgramPcGame::ApplyTorchColour(int colour) {
  // The in-game strength of the lens glow; only a loaded flashlight wears it.
  if (game_.night && game_.night->armory.flashlight.mesh != nullptr)
    game::survival_armory::ApplyTorchColour(textures_, game_.night->armory, colour, 60.0f);
}
// All three must hold: a night can be running before its looks are applied, and a night that is no
// longer active is not shown.
bool ProgramPcGame::NightShowsLooks() { return game_.night && game_.night->active && game_.night->looksApplied; }
void ProgramPcGame::ApplyNightLooks() {
  if (game_.night) game_.night->ApplyLooks(true);
}

// ----- the survival pages and the armory
PcSurvivalProgress ProgramPcGame::SurvivalProgress() {
  // The result is a copy. Changes made to it have no effect on the profile until
  // StoreSurvivalProgress is called with it.
  const game::ProgressRecord& r = game_.survivalProfile;
  PcSurvivalProgress p;
  // The loop follows the record's number of checkpoints, so the two arrays in the page's struct
  // must be at least that long.
  for (std::size_t d = 0; d < r.checkpoints.size(); ++d) {
    p.checkpointWave[d] = r.checkpoints[d].wave;
    p.checkpointScore[d] = r.checkpoints[d].counters[1];  // a kept night's score
  }
  p.score = r.score;
  // The record keeps these as plain arrays, so the index alone gives the meaning: day and best
  // wave here, then days cleared, streak and day of the last win.
  p.dailyDay = r.daily[0];
  p.dailyBestWave = r.daily[1];
  p.daysCleared = r.dwins[0];
  p.streak = r.dwins[1];
  p.lastWinDay = r.dwins[2];
  p.unlocks = r.unlocks;
  p.finish = r.finish;
  p.torch = r.torch;
  p.credits = r.credits;
  p.skins = r.skins;
  p.wskins = r.wskins;
  p.torches = r.torches;
  p.reloads = r.reloads;
  p.wreloads = r.wreloads;
  return p;
}
// Writes back only what the armory can change: equipped looks, credits and owned items.
// Checkpoints, score, daily results and unlocks in the argument are ignored, so an outdated copy
// cannot overwrite them.
void ProgramPcGame::StoreSurvivalProgress(const PcSurvivalProgress& p) {
  game::ProgressRecord& r = game_.survivalProfile;
  r.finish = p.finish;
  r.torch = p.torch;
  r.credits = p.credits;
  // Bit 0, the first item, stays owned whatever the page passes: 4 (binary 100) is stored as 5
  // (binary 101). Torches and reloads get the same treatment, the per-weapon fields do not.
  r.skins = p.skins | 1u;
  r.wskins = p.wskins;
  r.torches = p.torches | 1u;
  r.reloads = p.reloads | 1u;
  r.wreloads = p.wreloads;
}
// Storing does not set this flag, so a caller that changed the profile has to call both methods.
void ProgramPcGame::MarkSurvivalProgressChanged() { game_.survivalProfileChanged = true; }
std::string ProgramPcGame::SurvivalProfileLine() {
  std::string line;
  game_.survivalProfile.ToLine(line);
  return line;
}
PcArmorySkin ProgramPcGame::ArmorySkin(int id) {
  const game::survival_armory::WeaponSkin& s = game::survival_armory::SkinById(id);
  // The id comes from the table entry that was found, not from the argument. The fields are filled
  // by position, as in the two lookups below.
  return {s.id, s.name, s.rarity, s.reload_style, s.price};
}
PcArmoryTorch ProgramPcGame::ArmoryTorch(int id) {
  const game::survival_armory::TorchColour& t = game::survival_armory::TorchById(id);
  return {t.id, t.name_key, t.price};
}
PcDailyMutator ProgramPcGame::DailyMutator(int day) {
  const game::survival_armory::DailyMutator& m = game::survival_armory::DailyMutatorForDay(day);
  return {m.name_key, m.note_key, m.credit_multiplier};
}
int ProgramPcGame::DifficultyTier(int wave) { return game::DifficultyTier(wave); }
int ProgramPcGame::TodayYmd() { return hv::TodayYmd(); }
void ProgramPcGame::SetSurvivalDifficulty(int difficulty) { game_.survivalDifficulty = difficulty; }
// Narrowed to eight bits without a check, so the caller must pass a mode between 0 and 255.
void ProgramPcGame::SetSurvivalNightMode(int mode) { game_.survivalMode = static_cast<std::uint8_t>(mode); }
bool ProgramPcGame::PickSurvivalNight() { return game_.PickSurvivalNight(); }

void ProgramPcGame::SetCrosshair(const Settings& settings) {
  game_.SetCrosshair(CrosshairStyleFromSettings(settings));
}
// Controls page (17).
void ProgramPcGame::SetCameraRollShare(float share) { game_.SetCameraRollShare(share); }

void ProgramPcGame::OpenDialog(std::string_view textKey) { game_.OpenDialog(std::string(textKey)); }
int ProgramPcGame::Language() { return game_.options.language; }
// Raises a flag only; this call returns normally, and so does the next one for closing the menu.
void ProgramPcGame::RequestQuit() { game_.quitRequest = true; }
void ProgramPcGame::RequestMenuClose() { game_.closeMenuRequest = true; }

// ----- the museum pages (10, 11)
namespace {

// Turns a page's index into a pointer to the table entry, or null for a negative or too large
// index. The museum methods below rely on that null instead of checking the range themselves.
const game::ArchiveEntry* EntryAt(int index) {
  const auto entries = game::ArchiveEntries();
  return index >= 0 && static_cast<std::size_t>(index) < entries.size() ? &entries[static_cast<std::size_t>(index)]
                                                                         : nullptr;
}

// The reverse of EntryAt, by position in memory: the pointer to the fourth entry gives 3. It works
// only for pointers into the table itself; a copied entry or null gives -1.
int IndexOf(const game::ArchiveEntry* entry) {
  if (entry == nullptr) return -1;
  const auto entries = game::ArchiveEntries();
  if (entry < entries.data() || entry >= entries.data() + entries.size()) return -1;
  return static_cast<int>(entry - entries.data());
}

}  // namespace

int ProgramPcGame::ArchiveEntryCount() { return static_cast<int>(game::ArchiveEntries().size()); }
PcArchiveEntry ProgramPcGame::ArchiveEntryAt(int index) {
  const game::ArchiveEntry* entry = EntryAt(index);
  if (entry == nullptr) return {};
  // Section and kind are passed as numbers, so the page's values must follow the order of the
  // game's enums.
  PcArchiveEntry out;
  out.id = entry->id;
  out.unlockKey = game::ArchiveEntryKey(*entry);
  out.hall = static_cast<int>(entry->section);
  out.kind = static_cast<int>(entry->kind);
  out.bonus = entry->hidden;
  out.firstSound = entry->asset;
  out.secondSound = entry->variant;
  out.noteKey = entry->noteKey;
  return out;
}
bool ProgramPcGame::ArchiveEntryOpen(int index) {
  const game::ArchiveEntry* entry = EntryAt(index);
  // An unknown index counts as locked, the same answer as for an entry the player has not found.
  return entry != nullptr && game_.IsArchiveUnlocked(*entry);
}
std::string ProgramPcGame::ArchiveEntryLabel(int index, int language) {
  const game::ArchiveEntry* entry = EntryAt(index);
  return entry != nullptr ? game::ArchiveEntryLabel(*entry, language) : std::string();
}
std::string ProgramPcGame::ArchiveLockedNote(int index) {
  const game::ArchiveEntry* entry = EntryAt(index);
  // For an unknown index the general note's key is returned, so the page still has something to
  // show.
  return entry != nullptr ? game::ArchiveEntryHint(*entry) : std::string("pc_note_archive_locked");
}
// Empty outside the ten halls.
std::string_view ProgramPcGame::ArchiveHallTitle(int hall) {
  // Checked before the cast, since a number outside the range is no valid section. The note below
  // does the same.
  if (hall < 0 || hall >= game::kArchiveSectionCount) return {};
  return game::ArchiveSectionTitle(static_cast<game::ArchiveSection>(hall));
}
std::string_view ProgramPcGame::ArchiveHallNote(int hall) {
  if (hall < 0 || hall >= game::kArchiveSectionCount) return {};
  return game::ArchiveSectionNote(static_cast<game::ArchiveSection>(hall));
}
bool ProgramPcGame::ArchiveReachedAny() { return !game_.archiveReached.empty(); }
void ProgramPcGame::ClearArchiveReached() { game_.archiveReached.clear(); }

game::GameSound* ProgramPcGame::ReadySound() {
  // The one gate to the sound: null when there is no audio, when it is another kind than
  // GameSound, or when it is not ready yet. The answer can change while the game runs, so callers
  // ask each time and do not keep the pointer.
  auto* sound = dynamic_cast<game::GameSound*>(game_.Audio());
  return sound != nullptr && sound->Ready() ? sound : nullptr;
}
const game::Vec3* ProgramPcGame::CameraEye() {
  Camera camera;
  // Stored in a member because the caller receives its address; a local would be gone on return.
  // The next call overwrites it, so the pointer is meant for immediate use only.
  eye_ = game_.CurrentCamera(camera).position;
  return &eye_;
}
bool ProgramPcGame::GameSoundUp() { return ReadySound() != nullptr; }
std::uint32_t ProgramPcGame::PostSoundAtCamera(std::string_view eventName) {
  game::GameSound* sound = ReadySound();
  // Returns 0 when the sound is not ready, the value that StopPlaying and IsPlaying treat as
  // nothing.
  return sound != nullptr ? sound->PostEvent(eventName, CameraEye()) : 0;
}
std::uint32_t ProgramPcGame::PostSoundWithArgumentsAtCamera(std::uint32_t eventId, std::string_view first,
                                                            std::string_view second) {
  game::GameSound* sound = ReadySound();
  if (sound == nullptr) return 0;
  // The array and the views in it live only for this call. Their order decides which argument is
  // first.
  const std::string_view arguments[] = {first, second};
  return sound->PostEventWithArguments(eventId, arguments, CameraEye());
}
std::uint64_t ProgramPcGame::SoundFrameClock() {
  game::GameSound* sound = ReadySound();
  // Also 0 while no sound is ready, so a caller measuring a span should expect the clock to fall
  // back to 0.
  return sound != nullptr ? sound->System().FrameClock() : 0;
}
PcMuseumMusic ProgramPcGame::MuseumMusicState() {
  PcMuseumMusic state;
  // Becomes -1 when no entry is set, so the page can tell this from entry 0.
  state.entry = IndexOf(music.entry);
  state.hasPlayingId = music.playingId != 0;
  state.paused = music.paused;
  state.loop = music.loop;
  state.position = music.Position();
  state.duration = music.Duration();
  return state;
}
void ProgramPcGame::PlayMuseumMusic(int index, double startSeconds) {
  game::GameSound* sound = ReadySound();
  const game::ArchiveEntry* entry = EntryAt(index);
  // Does nothing when the sound is not ready or the index is unknown. The page learns of it only
  // by reading the music state afterwards.
  if (sound != nullptr && entry != nullptr) music.Play(game_.vfs, *sound, *entry, startSeconds);
}
void ProgramPcGame::PauseMuseumMusic() {
  if (game::GameSound* sound = ReadySound()) music.Pause(*sound);
}
void ProgramPcGame::ResumeMuseumMusic() {
  if (game::GameSound* sound = ReadySound()) music.Resume(*sound);
}
void ProgramPcGame::SeekMuseumMusic(double seconds) {
  if (game::GameSound* sound = ReadySound()) music.Seek(*sound, seconds);
}
// Needs no sound, so the choice can be made before anything can play.
void ProgramPcGame::SetMuseumMusicLoop(bool on) { music.SetLoop(on); }
void ProgramPcGame::UpdateMuseumMusic() {
  if (game::GameSound* sound = ReadySound()) music.Update(*sound);
}
double ProgramPcGame::MusicTrackLength(int index) {
  const game::ArchiveEntry* entry = EntryAt(index);
  if (entry == nullptr) return 0.0;
  // The entry's own end time is the fallback wherever the media cannot be measured; 0 then means
  // that the length is not known.
  const double own = static_cast<double>(entry->end);
  game::GameSound* sound = ReadySound();
  if (sound == nullptr || !entry->asset.starts_with("media:")) return own;
  const game::SharedMedia media = game::MuseumMusic::ResolveTrackMedia(game_.vfs, *sound, entry->asset);
  // A sample rate of 0 would make the division below meaningless, so it is handled like media that
  // could not be loaded.
  if (!media || media->Wave().sampleRate == 0) return own;
  // Frames over rate gives seconds: 480000 frames at 48000 per second are 10 s. With an own end of
  // 8 the result is 8; an own end of 12 is cut to 10, and 0 leaves the full 10.
  const double length = static_cast<double>(media->FrameCount()) / media->Wave().sampleRate;
  return own > 0.0 ? std::min(length, own) : length;
}

std::string ProgramPcGame::ArchiveSourceText(int index) {
  const game::ArchiveEntry* entry = EntryAt(index);
  return entry != nullptr ? game::ArchiveEntryDetail(*entry) : std::string();
}
std::string_view ProgramPcGame::ArchiveVoicePicture(int index) {
  const game::ArchiveEntry* entry = EntryAt(index);
  return entry != nullptr ? game::ArchivePreviewModel(*entry) : std::string_view();
}
// The composed transcripts' segments are not part of the game's tables yet:
// every voice shows the lines of its own subtitle id.
std::vector<PcTranscriptSegment> ProgramPcGame::ComposedTranscript(int) { return {}; }
// The subtitle tables the game sound loaded for the game's language.
bool ProgramPcGame::SubtitlesAvailable() {
  game::GameSound* sound = ReadySound();
  // A loaded table without entries counts as no subtitles, the same as a sound that is not ready.
  return sound != nullptr && !sound->System().Subtitles().entries.empty();
}
// The lines in the language asked for, else in English, read from the
// game's files.
std::vector<PcSubtitleLine> ProgramPcGame::SubtitleLines(std::string_view id, int language) {
  std::vector<PcSubtitleLine> lines;
  // An entry without a subtitle id gives an empty list, and the files are not searched.
  if (id.empty()) return lines;
  for (SubtitleTable::Line& line : transcripts_.Lines(id, language)) lines.push_back({line.start, std::move(line.text)});
  return lines;
}
void ProgramPcGame::PickLoop(int entry) { game_.PickLoop(entry); }

// ----- accessibility and crosshair pages (14, 21)
void ProgramPcGame::SetSoundCaptions(bool on) { game_.SetSoundCaptions(on); }
void ProgramPcGame::SetHouseSprint(bool on) { game_.houseSprint = on; }
void ProgramPcGame::ResetViewEffects() { game_.ResetViewEffects(); }
void ProgramPcGame::SetFieldOfViewOffset(float degrees) { game_.fieldOfViewSetting = degrees; }
ui::CrosshairStyle ProgramPcGame::CrosshairPreviewStyle(const Settings& settings) {
  // Uses the same conversion as SetCrosshair, so the preview matches what the game draws for these
  // settings.
  return CrosshairStyleFromSettings(settings);
}

// ---------------------------------------------------------------- the pads

int ProgramPcPads::GyroCalibrationState() { return pads_ != nullptr ? pads_->Gyro().state() : 0; }
void ProgramPcPads::SetGyroCalibrationIdle() {
  // The pads may be null, and the methods here then do nothing or return a neutral value such as 0
  // or false. Pages can call them without asking first.
  if (pads_ != nullptr) pads_->Gyro().SetIdle();
}
void ProgramPcPads::CancelKeyCapture() {
  if (pads_ != nullptr) pads_->CancelKeyCapture();
}
void ProgramPcPads::ArmKeyCapture() {
  if (pads_ != nullptr) pads_->ArmKeyCapture();
}
// Works on the program's bindings and not on a pad, so it takes effect even without a pad manager.
// Rebind and the name lookup do the same.
void ProgramPcPads::ResetBindings() { hv::ResetBindings(); }

// ----- accessibility page (14)
bool ProgramPcPads::HasMotionSensor() { return pads_ != nullptr && pads_->AnyPadHasGyro(); }
void ProgramPcPads::StartGyroCalibration() {
  if (pads_ != nullptr) pads_->Gyro().StartCalibration();
}
// Reports 0 without a pad manager, which looks the same as a calibration that has just begun; the
// calibration state has to be read along with it.
float ProgramPcPads::GyroCalibrationProgress() { return pads_ != nullptr ? pads_->Gyro().Progress() : 0.0f; }
void ProgramPcPads::SetGyroMode(int mode) {
  if (pads_ != nullptr) pads_->gyroMode = mode;
}
void ProgramPcPads::SetGyroSensitivity(float sensitivity) {
  if (pads_ != nullptr) pads_->gyroSensitivity = sensitivity;
}
void ProgramPcPads::SetToggleModes(bool sprintToggle, bool zoomToggle) {
  if (pads_ != nullptr) pads_->SetToggleModes(sprintToggle, zoomToggle);
}

// Controls page (17) and key bindings page (22).
int ProgramPcPads::PromptFamily() { return pads_ != nullptr ? pads_->PromptFamily().family : 0; }
void ProgramPcPads::SetMouseTurnFactor(float factor) {
  if (pads_ != nullptr) pads_->mouseFactor = factor;
}
void ProgramPcPads::SetPadLookSensitivity(float sensitivity) {
  if (pads_ != nullptr) pads_->gamepadSensitivity = sensitivity;
}
void ProgramPcPads::SetStickDeadZone(float deadZone) {
  if (pads_ != nullptr) pads_->deadZone = deadZone;
}
void ProgramPcPads::SetVibrationEnabled(bool on) {
  if (pads_ != nullptr) pads_->vibration = on;
}
void ProgramPcPads::SetTriggerRumbleEnabled(bool on) {
  if (pads_ != nullptr) pads_->extendedRumble = on;
}
void ProgramPcPads::SetPromptStyle(int style) {
  if (pads_ != nullptr) pads_->promptStyle = style;
}
// Strengths are raw bytes from 0 to 255. This sets the two body motors, while the triggers have
// their own call below.
void ProgramPcPads::SetRumble(std::uint8_t low, std::uint8_t high) {
  if (pads_ != nullptr) pads_->SetRumble(low, high);
}
void ProgramPcPads::SetTriggerRumble(std::uint8_t left, std::uint8_t right) {
  if (pads_ != nullptr) pads_->SetTriggerRumble(left, right);
}
PcPadServices::KeyCaptureResult ProgramPcPads::KeyCapture() {
  if (pads_ == nullptr) return {};
  const GamepadManager::KeyCapture& c = pads_->keyCapture;
  // Only reads the capture, so asking again gives the same answer until the manager changes it.
  // TakeKeyCapture is the separate step once the result has been used. Without a manager the
  // default result is returned.
  return {c.captured != 0, c.cancelled != 0, c.scancode, c.mouseButton};
}
void ProgramPcPads::TakeKeyCapture() {
  if (pads_ != nullptr) pads_->TakeKeyCapture();
}
bool ProgramPcPads::Rebind(std::uint8_t action, std::uint16_t scancode, std::uint8_t mouseButton) {
  // Passes on whether the binding was accepted, so the page must look at the result before it
  // shows the new key.
  return hv::Rebind(action, scancode, mouseButton);
}
std::map<std::string, std::string> ProgramPcPads::CustomBindings() { return SaveBindings(); }
std::string ProgramPcPads::BindingName(std::uint8_t action) {
  const std::optional<Binding> first = FindBinding(action, false);
  // Names only the one binding that the lookup returns. An action without one gives an empty
  // string, and the page has to show that case itself.
  return first ? KeyDisplayName(*first) : std::string();
}

}  // namespace hv

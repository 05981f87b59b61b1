// The seam of the PC settings model: what PcSettings uses of the application
// state, of the game session and of the gamepad manager, as the operations
// it needs and nothing more. The model lives below the game and the program,
// so it cannot hold them itself; the program implements these over App,
// hv::game::Game and hv::GamepadManager (app/pc_settings_parts.h), the tests
// over scriptable fakes (tests/support/pc_settings/pc_settings_fakes.h).
//
// The model points to the three without owning them. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/release/release.h"

#include "ui/crosshair/crosshair.h"
#include "upscale/backend/upscale_backend.h"
#include "upscale/selection/upscale_selection.h"
struct SDL_Window;

namespace hv {

class ChildProcess;
struct Settings;
class WindowSystem;

// The microphone test as the frame loop keeps it: whether the recogniser runs
// for the test (a heard word stays on the page) and whether the microphone is
// played back, the input level (-80 dBFS when idle), the words heard during
// the test, the explanation (a text key) and the recogniser's short state (a
// text key) shown while nothing is heard.
struct MicrophoneTest {
  bool active = false;
  bool monitor = false;
  float levelDb = -80.0f;
  std::string heard;
  std::string message = "pc_mic_waiting";
  std::string status = "pc_mic_st_loading";
};

// One installed mod as the mods page shows it: its folder (the key of its
// [mods] entry) and what its mod.json says (each text may be empty).
struct InstalledMod {
  std::string folderName;
  std::string name;
  std::string version;
  std::string author;
  std::string description;
  bool defaultOn = true;  // used while [mods] has no entry for the folder
};

// Upscaling page (16): the scene renderer's upscaler status, a
// frame-generation technique as the upscale host has it, and the host's
// DLSS Frame Generation probe (all empty or false until it has run).
struct PcUpscalerStatus {
  bool active = false;  // an upscaler runs: the sizes below are this frame's
  std::uint32_t renderWidth = 0, renderHeight = 0;
  std::uint32_t outputWidth = 0, outputHeight = 0;
  std::string reason;  // why none runs while not active; may be empty
};
struct PcFrameGenerationCheck {
  bool present = false;    // this build has the technique's object
  bool available = false;  // its availability check passed
  std::string reason;      // why not, in English
};
struct PcDlssgProbe {
  bool supported = false;     // the system checks passed
  bool filesPresent = false;  // the runtime files are there
  std::string reason;
  std::string noteKey;  // "pc_note_dlssg_gpu", ..._driver, ..._hags, ..._missing, ..._failed
};

// Museum pages (10, 11): one exhibit as the pages read it. Kinds: 0
// picture, 1 picture of a subtitle text, 2 crash screen, 5 photo piece (all
// viewed); 3 voice played by the event named `firstSound`; 4 voice played by
// one event posted by id with `firstSound` and `secondSound` as its
// arguments; 6 cutscene, 7 model, 8 the date (all handed to the theater);
// 9 music. The views stay valid as long as the seam.
struct PcArchiveEntry {
  std::string_view id;
  int hall = 0;        // 0..9
  int kind = 0;        // 0..9
  bool bonus = false;  // not counted in the totals, and not listed while locked
  std::string_view firstSound;
  std::string_view secondSound;
  std::string_view noteKey;
  std::string unlockKey;  // the name whose reach opens it ("voice:" and a voice id, ...)
};
// One fixed segment of a voice exhibit's composed transcript: a line of a
// subtitle id (its line number, -1 none), or a literal text with an
// optional text key.
struct PcTranscriptSegment {
  float start = 0.0f;  // seconds
  std::string_view subtitleId;
  int line = -1;
  std::string_view textKey;
  std::string_view text;
};
// One timed subtitle line.
struct PcSubtitleLine {
  float start = 0.0f;  // seconds from the start of the voice
  std::string text;
};

// The museum's music player as the pages read it.
struct PcMuseumMusic {
  int entry = -1;  // the entry index it holds; -1 none
  bool hasPlayingId = false;
  bool paused = false;
  bool loop = false;
  double position = 0.0;  // seconds
  double duration = 0.0;  // seconds; 0 without a track
};

// The finished speedrun as the results page reads it: the timer's mode (0
// off, 1 real time, 2 game time), the run's times, whether it began at the
// start of the game and set a new best, the personal best of the mode (0 or
// less: not known, as over records that could not be read), the best before
// this run (0 or less: none), and the splits in the timer's
// order with their labels in the language asked for.
struct PcSpeedrunSplit {
  std::string label;
  double realTime = 0.0;  // seconds
  double gameTime = 0.0;
};
struct PcSpeedrunResults {
  int mode = 0;
  double realTime = 0.0;
  double gameTime = 0.0;
  bool fromStart = false;
  bool newBest = false;
  double best = 0.0;
  double previousBest = 0.0;
  std::vector<PcSpeedrunSplit> splits;
};

// The survival progress record of the game (hv.ini's game.survival_profile)
// as the survival and armory pages read it. Arrays of five are indexed by
// difficulty 0..4 (checkpoints and score entries of difficulties 1..4 are the
// pages'), arrays of six by weapon slot 0..5 (the pages use 1..5). Stored
// values are as the record keeps them: the pages read equipped ids through
// their owned checks, never as indexes.
struct PcSurvivalProgress {
  std::array<std::int32_t, 5> checkpointWave{};   // 0: none kept
  std::array<std::int32_t, 5> checkpointScore{};
  std::array<std::int32_t, 5> score{};
  std::int32_t dailyDay = 0;       // yyyymmdd the day's night was last played
  std::int32_t dailyBestWave = 0;  // the best wave reached on that day
  std::int32_t daysCleared = 0;
  std::int32_t streak = 0;      // as the record counts it; broken once lastWinDay is older than yesterday
  std::int32_t lastWinDay = 0;  // yyyymmdd the day's goal was last met, 0 never
  std::uint32_t unlocks = 0;  // the night's unlock bits
  // What the armory and the night page change.
  std::int32_t finish = 0;  // gun finish of the night page
  std::int32_t torch = 0;   // equipped flashlight colour
  std::int32_t credits = 0;
  std::uint64_t skins = 1;    // owned skins, bit n for skin n
  std::array<std::int32_t, 6> wskins{};  // equipped skin per weapon slot
  std::uint32_t torches = 1;  // owned flashlight colours, bits 0..4
  std::uint32_t reloads = 1;  // owned reload styles, bits 0..3
  std::array<std::int32_t, 6> wreloads{};  // reload choice 0..4 per weapon slot
  bool operator==(const PcSurvivalProgress&) const = default;
};

// The armory catalogue's records as the pages use them: a weapon skin (its
// name is shown as it is, not a text key), a flashlight colour and the day's
// night rules.
struct PcArmorySkin {
  std::int32_t id = 0;
  std::string name;
  std::int32_t rarity = 0;       // 0 factory .. 4 mythic
  std::int32_t reloadStyle = 0;  // 0..3, the style that comes with the skin
  std::int32_t price = 0;        // credits
};
struct PcArmoryTorch {
  std::int32_t id = 0;
  std::string nameKey;
  std::int32_t price = 0;
};
struct PcDailyMutator {
  std::string nameKey;
  std::string noteKey;
  float creditMultiplier = 1.0f;
};

// The application state.
class PcAppServices {
 public:
  virtual ~PcAppServices() = default;
  // The settings record kept in hv.ini.
  virtual Settings& AppSettings() = 0;
  // Empty when this run writes no hv.ini.
  virtual const std::filesystem::path& SettingsPath() = 0;
  // Writes hv.ini whole from the record; the model calls it only with a
  // settings path and does not use the result (the write reports its own
  // failure).
  virtual bool SaveSettings() = 0;
  // The number of installed mods (0 without a mod list).
  virtual std::size_t InstalledModCount() = 0;
  // The folder name of installed mod `index` (below InstalledModCount),
  // the name of its [mods] entry.
  virtual std::string ModFolderName(std::size_t index) = 0;
  // The renderer's live HDR grade, recomputed from the [display] HDR keys.
  virtual void RecomputeHdrGrade() = 0;
  // The [hdr_color] values and hdr_ui_brightness reach the renderer's live
  // copies, and the graphics block is handed to the scene renderer.
  virtual void HandOverGraphics() = 0;
  // Opens the maker's support page; `from` names where it was asked.
  virtual void OpenSupportPage(std::string_view from) = 0;
  // Turns the microphone test's active and monitor flags off.
  virtual void StopMicrophoneTest() = 0;
  // The start-up's update question.
  virtual bool UpdateQuestionPending() = 0;
  virtual void ClearUpdateQuestion() = 0;

  // Display page: the game window and the running display state.
  // The game's window; null when there is none (a headless run).
  virtual SDL_Window* GameWindow() = 0;
  // The SDL calls on displays and the window (display modes, sizes, flags).
  virtual WindowSystem& Windows() = 0;
  // The window mode in force in this run (0 window, 1 borderless, 2
  // exclusive), and the switch of the window into it with the stored size.
  virtual int WindowMode() = 0;
  virtual void ApplyWindowMode() = 0;
  // The player chose the window mode in this run (honoured under gamescope).
  virtual void SetWindowModeChosen() = 0;
  // Windows HDR is on for the game's display; it can be turned on for it.
  virtual bool WindowsHdrOn() = 0;
  virtual bool WindowsHdrSwitchable() = 0;
  // The d3d12_crashed value that made this start keep DirectX 12 off; 0 none.
  virtual int D3d12Hold() = 0;
  // Whether DirectX 12 can run on this PC; else false with a short English reason.
  virtual bool CanUseD3d12(std::string& reason) = 0;
  // The renderer's live v-sync and HDR output choices.
  virtual void SetVsync(bool on) = 0;
  virtual void SetHdr(bool on) = 0;
  // Streamline is loaded; DLSS Frame Generation needs v-sync off; the
  // running frame-generation kind (2 DLSS Frame Generation).
  virtual bool StreamlineLoaded() = 0;
  virtual bool DlssgNeedsVsyncOff() = 0;
  virtual int FrameGenerationKind() = 0;

  // HDR page: the renderer's HDR output levels in nits (paper white, peak
  // with 0 the display's own, menu white with 0 the same as paper white)
  // and its highlight-reach factor (1 natural).
  virtual void SetHdrLevels(int paperWhite, int peak, int uiWhite) = 0;
  virtual void SetHighlightReach(float factor) = 0;
  // ----- graphics pages (lighting, textures, presets)
  // The device can trace rays.
  virtual bool RayTracingSupported() = 0;
  // The scene renderer holds a ray tracer now (traced choices apply live).
  virtual bool RayTracingRunning() = 0;
  // The upscaling selection's upscaler can denoise the traced lighting.
  virtual bool DenoiserAvailable() = 0;
  // The upscaling selection's upscaler number (5 is FSR 4) and its
  // ray-reconstruction flag.
  virtual int SelectedUpscaler() = 0;
  virtual bool RayReconstruction() = 0;
  // Sets the selection's ray-reconstruction flag and writes it into the
  // settings record's [upscaling] ray_reconstruction.
  virtual void SetRayReconstruction(bool on) = 0;
  // The texture manager rebuilds its samplers for this anisotropy level,
  // even when the level did not change.
  virtual void SetAnisotropy(int level) = 0;
  // ----- the sound page and the microphone test
  // True while the boot-time audio start runs on its thread; no SDL audio
  // call may be made from here meanwhile.
  virtual bool AudioStartRunning() = 0;
  // SDL's playback and recording devices by full name, in SDL's order;
  // empty while the audio start runs or SDL's audio is not up.
  virtual std::vector<std::string> PlaybackDeviceNames() = 0;
  virtual std::vector<std::string> RecordingDeviceNames() = 0;
  // SDL's name of the system default playback device; empty when unknown.
  virtual std::string DefaultPlaybackDeviceName() = 0;
  // The device the game's sound plays on now, as the frame loop keeps it;
  // empty until known.
  virtual std::string CurrentPlaybackDeviceName() = 0;
  // The microphone test's state, copied.
  virtual MicrophoneTest MicrophoneTestState() = 0;
  // Starts the test afresh: active, not monitoring, -80 dBFS, nothing heard,
  // waiting for the microphone and the recogniser.
  virtual void StartMicrophoneTest() = 0;
  virtual void SetMicrophoneMonitor(bool on) = 0;

  // ----- the update row, the update question and the mods page
  // The newer release the update check found; empty before it ends and
  // when there is none. A copy, taken under the check's lock.
  virtual std::optional<update::Release> NewRelease() = 0;
  // This installation can install the release itself; a portable copy that
  // would but cannot write its folders; the release's label; the update
  // notice as a packed text.
  virtual bool CanUpdateAutomatically(const update::Release& release) = 0;
  virtual bool CannotUpdateHere(const update::Release& release) = 0;
  virtual std::string ReleaseLabel(const update::Release& release) = 0;
  virtual std::string AvailableMessage(const update::Release& release) = 0;
  // The player chose to update: the updater starts when the game exits,
  // in language `language`.
  virtual bool UpdateChosen() = 0;
  virtual void ChooseUpdate(int language) = 0;
  // Whether a mod set was loaded at start, and installed mod `index`
  // (below InstalledModCount).
  virtual bool ModSetLoaded() = 0;
  virtual InstalledMod ModAt(std::size_t index) = 0;

  // ----- upscaling page (16)
  // The scene renderer's running upscaling selection, and the DLSS 5 state
  // the renderer and the neural backend read beside it.
  virtual UpscaleSelection& RunningUpscaleSelection() = 0;
  virtual NeuralOptions& RunningNeuralState() = 0;
  // The settings record's upscaler is exactly "dlss".
  virtual bool UpscalerSettingIsDlss() = 0;
  // Whether the upscale host can run an upscaler kind, asked without
  // starting a backend that has not started; false with an English reason.
  virtual bool UpscalerAvailable(int kind, std::string& reason) = 0;
  virtual PcUpscalerStatus UpscalerStatus() = 0;
  // FSR 3 and XeSS frame generation.
  virtual PcFrameGenerationCheck FsrFrameGeneration() = 0;
  virtual PcFrameGenerationCheck XessFrameGeneration() = 0;
  virtual PcDlssgProbe DlssFrameGenerationProbe() = 0;
  // The start guard turned DLSS Frame Generation off because it stopped an
  // earlier start.
  virtual bool DlssgStoppedAtStart() = 0;
  // The DLSS multiplier menu's maximum: 2, 3 or 4 by the generated frames
  // the Streamline runtime reports.
  virtual int DlssgMenuMaximum() = 0;
  // The renderer runs on a DirectX 12 device.
  virtual bool RendersOnD3d12() = 0;
  // On DirectX 12 why a frame-generation mode (1 XeSS, 2 FSR) cannot start;
  // empty when it can (and always without a DirectX 12 device).
  virtual std::string FrameGenerationUnavailableReason(int mode) = 0;
  // The DLSS 5 neural backend started with the runtime request (the
  // neural_runtime setting); false when there is no backend (not in this
  // build, or DirectX 12).
  virtual bool NeuralBackendStatus(std::string_view runtimeRequest, NeuralStatus& out) = 0;

  // ----- the museum pages (10, 11)
  // The release locks are on (off with --no-release-locks).
  virtual bool ReleaseLocks() = 0;
  // The archive play request: the id of the entry the frame loop hands to
  // the archive theater (or the date) at its next frame.
  virtual void RequestArchivePlay(std::string_view entryId) = 0;

  // ----- the extras page (8), with its reset and send-log rows
  // The run is headless; `--vr` was given; a VR host runs.
  virtual bool Headless() = 0;
  virtual bool VrRequested() = 0;
  virtual bool VrHostRunning() = 0;
  // The frame loop's free camera and photo mode are on.
  virtual bool FreeCameraOn() = 0;
  virtual bool PhotoModeOn() = 0;
  // The extras request the frame loop takes at its next frame: 1 toggle the
  // free camera, 2 toggle the photo mode, 3 leave the street.
  virtual void SetExtrasRequest(int request) = 0;
  // The project's source page (a build constant), and opening an address in
  // the default web browser; the result is not checked.
  virtual std::string_view SourcePageAddress() = 0;
  virtual void OpenWebPage(std::string_view address) = 0;
  // One step of the survival visions capture.
  virtual void UpdateVisionsCapture() = 0;
  // ----- the loop browser's and the museum's previews
  // The user-data folder; the shipped loop-previews folder (empty when none
  // is in use); the folder given with --museum-previews (empty when none);
  // the game folder in use; the running program itself.
  virtual std::filesystem::path DataDir() = 0;
  virtual std::filesystem::path LoopPreviewsShippedDir() = 0;
  virtual std::filesystem::path MuseumPreviewsOption() = 0;
  virtual std::filesystem::path GameFolder() = 0;
  virtual std::filesystem::path ProgramPath() = 0;
  // Starts the headless copy that shoots the `missing` loop previews into
  // `folder`, held in `process`; false with the reason (the program's path)
  // when it cannot start.
  virtual bool StartLoopCapture(const std::filesystem::path& folder, int missing, ChildProcess& process,
                                std::string& reason) = 0;
  // The crash handler's dump folder (empty when none); the log report's
  // state (0 idle, 1 sending, 2 sent, 3 not sent) and its start with a dump
  // folder and the running version.
  virtual std::filesystem::path CrashReportFolder() = 0;
  virtual int LogReportState() = 0;
  virtual void SendLogReport(const std::filesystem::path& dumpFolder, std::string_view version) = 0;
};

// The game session.
class PcGameServices {
 public:
  virtual ~PcGameServices() = default;
  // 0 none, 1 pending, 2 walk the street chosen, 3 restart chosen.
  virtual int StreetOfferState() = 0;
  // Only while pending: answers, sets the close-menu request and logs.
  virtual void AnswerStreetOffer(bool walk) = 0;
  virtual bool OnStreet() = 0;
  // Whether survival may be offered (the loop browser's survival rule).
  virtual bool SurvivalAvailable() = 0;
  // A survival night runs.
  virtual bool SurvivalNightRunning() = 0;
  // The speedrun timer is on and its timed run has finished.
  virtual bool SpeedrunRunFinished() = 0;
  // The speedrun timer's mode (0 off, 1 real time, 2 game time).
  virtual void SetSpeedrunMode(int mode) = 0;
  // The game controller's step (15: the game is played); a timed run starts
  // at the current floor (only while the timer is on and none is timed).
  virtual int ControllerStep() = 0;
  virtual void StartSpeedrunRun() = 0;
  // The finished run (meaningful while SpeedrunRunFinished), split labels in
  // `language`; a time as the timer writes it ("m:ss.hh", "h:mm:ss.hh").
  virtual PcSpeedrunResults SpeedrunResults(int language) = 0;
  virtual std::string FormatRunTime(double seconds) = 0;
  // Only while the street offer is pending: the next start shows the
  // options screen first, and the offer is answered with restart.
  virtual void ReturnToMenuAfterRun() = 0;
  // The Game+ tier of the run that just ended (-1 none recorded) and the
  // tier in force.
  virtual int FinishedRunTier() = 0;
  virtual int GamePlusTier() = 0;
  // The LiveSplit client's server from the settings' extras.livesplit,
  // livesplit_host and livesplit_zeda; the same values again keep the
  // connection.
  virtual void ApplyLiveSplit(const Settings& settings) = 0;

  // The game audio: stops a sound with a fade; nothing for id 0 or without
  // sound. Whether a sound plays (false without sound).
  virtual void StopPlaying(std::uint32_t playingId, float fadeSeconds) = 0;
  virtual bool IsPlaying(std::uint32_t playingId) = 0;
  // The museum's music and voice player: stops what it holds (with the game
  // sound when there is one); whether a track plays (loaded, a playing id,
  // not paused).
  virtual void StopMuseumMusic() = 0;
  virtual bool MuseumMusicPlaying() = 0;

  // The game's survival crosshair takes the [crosshair] block.
  virtual void SetCrosshair(const Settings& settings) = 0;
  // Shows `textKey` in the game's message dialog (closing it does nothing further).
  virtual void OpenDialog(std::string_view textKey) = 0;
  // ----- the museum pages (10, 11)
  // The museum's entry table: its size, entry `index` (below the size) as the
  // pages read it, and whether it is open (the game's unlock rule, which
  // opens everything while the release locks are off).
  virtual int ArchiveEntryCount() = 0;
  virtual PcArchiveEntry ArchiveEntryAt(int index) = 0;
  virtual bool ArchiveEntryOpen(int index) = 0;
  // The entry's row label in `language`; its locked note as a packed text
  // (its hint key or "pc_note_archive_locked", with its loop numbers above 0).
  virtual std::string ArchiveEntryLabel(int index, int language) = 0;
  virtual std::string ArchiveLockedNote(int index) = 0;
  // Hall 0..9: its title and note keys.
  virtual std::string_view ArchiveHallTitle(int hall) = 0;
  virtual std::string_view ArchiveHallNote(int hall) = 0;
  // The game's set of reached archive names: not empty; emptied.
  virtual bool ArchiveReachedAny() = 0;
  virtual void ClearArchiveReached() = 0;
  // The game's audio front end is the game sound and it is up.
  virtual bool GameSoundUp() = 0;
  // Posts at the eye of the game's current camera, only while the game
  // sound is up (else 0): a sound event by name; a sound event by id with
  // two argument names. The playing id, 0 when nothing plays.
  virtual std::uint32_t PostSoundAtCamera(std::string_view eventName) = 0;
  virtual std::uint32_t PostSoundWithArgumentsAtCamera(std::uint32_t eventId, std::string_view first,
                                                       std::string_view second) = 0;
  // The sound system's render clock (48000 a second), which runs under the
  // option menu's pause of everything, unlike the game's audio clock; 0
  // without the game sound.
  virtual std::uint64_t SoundFrameClock() = 0;
  // The museum's music player, all only while the game sound is up (else
  // nothing happens): plays entry `index` from a second, pauses, resumes,
  // seeks (limited to the track), switches looping (at any time), and
  // notices a track that ended or looped (once per hall page build).
  virtual PcMuseumMusic MuseumMusicState() = 0;
  virtual void PlayMuseumMusic(int index, double startSeconds) = 0;
  virtual void PauseMuseumMusic() = 0;
  virtual void ResumeMuseumMusic() = 0;
  virtual void SeekMuseumMusic(double seconds) = 0;
  virtual void SetMuseumMusicLoop(bool on) = 0;
  virtual void UpdateMuseumMusic() = 0;
  // The seconds of entry `index`'s track: its media's length, limited to
  // the entry's own end; the entry's own end when the media cannot be opened.
  virtual double MusicTrackLength(int index) = 0;
  // Where entry `index` comes from (its asset, event and voice or media
  // names); the id of the exhibit that pictures a voice entry (empty for
  // none); its composed transcript's segments (empty for most entries).
  virtual std::string ArchiveSourceText(int index) = 0;
  virtual std::string_view ArchiveVoicePicture(int index) = 0;
  virtual std::vector<PcTranscriptSegment> ComposedTranscript(int index) = 0;
  // The game UI's subtitle tables are held; the lines of one subtitle id
  // (a label name) in a language, in order (empty when unknown).
  virtual bool SubtitlesAvailable() = 0;
  virtual std::vector<PcSubtitleLine> SubtitleLines(std::string_view id, int language) = 0;
  // The loop browser's jump to entry 0..17 (the game may refuse it).
  virtual void PickLoop(int entry) = 0;

  // The survival night's looks, as the armory preview puts them back.
  // The night, made when absent; false when none can be made.
  virtual bool EnsureSurvivalNight() = 0;
  // The night's weapon and torch models are loaded.
  virtual bool NightModelsPresent() = 0;
  // Weapon 1..5 has a model.
  virtual bool NightHasWeapon(int weapon) = 0;
  // The skin weapon 1..5 really wears; the equipped torch colour 0..4.
  virtual int WornSkin(int weapon) = 0;
  virtual int EquippedTorchColour() = 0;
  // Puts `skin` on weapon 1..5; nothing for a weapon drawn as an earlier
  // one (the lever and double as the shotgun), which wears that one's skin.
  virtual void ApplySkin(int weapon, int skin) = 0;
  virtual void ApplyTorchColour(int colour) = 0;
  // The night runs with its own looks applied; applies the equipped looks again.
  virtual bool NightShowsLooks() = 0;
  virtual void ApplyNightLooks() = 0;

  // ----- accessibility and crosshair pages (14, 21)
  // Starts or stops the running game's sound captions at once.
  virtual void SetSoundCaptions(bool on) = 0;
  // The game's house-sprint switch.
  virtual void SetHouseSprint(bool on) = 0;
  // Ends a sprint's or a scare's view effects in progress.
  virtual void ResetViewEffects() = 0;
  // Degrees added to the vertical angle of the walking view.
  virtual void SetFieldOfViewOffset(float degrees) = 0;
  // The crosshair preview's style from the [crosshair] block, converted as
  // the game converts it.
  virtual ui::CrosshairStyle CrosshairPreviewStyle(const Settings& settings) = 0;
  // Controls page (17).
  // The share of the head's roll that the camera takes: 1 as in the console
  // game, 0 keeps the camera level.
  virtual void SetCameraRollShare(float share) = 0;
  // ----- the sound page
  // The game's language index (not clamped).
  virtual int Language() = 0;

  // ----- the extras page (8)
  // The third-person view in force, switched at once.
  virtual bool ThirdPersonOn() = 0;
  virtual void SetThirdPerson(bool on) = 0;
  // Game+ is unlocked (the saved progress has it); the choice, in force at
  // once or from the next loop.
  virtual bool GamePlusUnlocked() = 0;
  virtual void SetGamePlus(bool on, bool now) = 0;
  // The number of finished games, the loops reached in play (bit n: loop
  // browser entry n) and the finished-once flag.
  virtual int FinishedGames() = 0;
  virtual std::uint32_t LoopsReached() = 0;
  virtual bool FinishedOnce() = 0;
  // The loop bits, the finished-once and the night-unlocked flags cleared.
  virtual void ClearLoopUnlocks() = 0;
  virtual void SetFastWalk(bool on) = 0;
  // The survival night on the street: started (street mode only), stopped;
  // the request that a night follows the street walk.
  virtual void StartSurvivalNight() = 0;
  virtual void StopSurvivalNight() = 0;
  virtual void RequestSurvivalNight() = 0;
  // A save is in use; the progress reset (false when nothing was reset).
  virtual bool SaveInUse() = 0;
  virtual bool ResetProgress() = 0;

  // ----- the survival pages and the armory (20, 23, 24)
  // The game's progress record, copied.
  virtual PcSurvivalProgress SurvivalProgress() = 0;
  // The fields the pages change (finish, torch, credits, the owned and
  // equipped skins, torches and reload styles) go into the game's record; its
  // other fields stay. The progress-changed flag is not touched.
  virtual void StoreSurvivalProgress(const PcSurvivalProgress& progress) = 0;
  // Raises the game's progress-changed flag.
  virtual void MarkSurvivalProgressChanged() = 0;
  // The game's record as its one line of text (the survival_profile value).
  virtual std::string SurvivalProfileLine() = 0;
  // The catalogue: skin and colour ids are clamped into their tables; the
  // mutator is the day's (yyyymmdd).
  virtual PcArmorySkin ArmorySkin(int id) = 0;
  virtual PcArmoryTorch ArmoryTorch(int id) = 0;
  virtual PcDailyMutator DailyMutator(int day) = 0;
  // The night number of a wave: 1 up to wave 100, then one more each 25.
  virtual int DifficultyTier(int wave) = 0;
  // Today's local date as yyyymmdd.
  virtual int TodayYmd() = 0;
  // The next night's difficulty (1 normal .. 4 insanity) and mode (0 new,
  // 1 from the checkpoint, 2 the day's night; the night takes it when it
  // starts), and the loop browser's pick of the night (it takes the player
  // to the street first; false when the game refuses).
  virtual void SetSurvivalDifficulty(int difficulty) = 0;
  virtual void SetSurvivalNightMode(int mode) = 0;
  virtual bool PickSurvivalNight() = 0;

  // ----- the update question
  // The frame loop ends the run (the game's quit request).
  virtual void RequestQuit() = 0;
  // The game UI closes its menu (the game's menu-close request).
  virtual void RequestMenuClose() = 0;
};

// The gamepad manager.
class PcPadServices {
 public:
  virtual ~PcPadServices() = default;
  // 0 idle, 1 calibrating, 2 calibrated, 3 failed.
  virtual int GyroCalibrationState() = 0;
  // Back to idle after a finished or failed calibration; a running one goes on.
  virtual void SetGyroCalibrationIdle() = 0;
  // Clears the key capture's armed, captured and cancelled flags.
  virtual void CancelKeyCapture() = 0;
  // Arms the key capture: the next key or mouse button press is captured.
  virtual void ArmKeyCapture() = 0;
  // The binding table becomes the built-in defaults again.
  virtual void ResetBindings() = 0;

  // ----- accessibility page (14)
  // A connected gamepad reports a motion sensor.
  virtual bool HasMotionSensor() = 0;
  // Begins a gyro calibration (calibrating, elapsed time 0, sums cleared).
  virtual void StartGyroCalibration() = 0;
  // 0..1 while calibrating (elapsed of 3 s), 1 once calibrated, else 0.
  virtual float GyroCalibrationProgress() = 0;
  // 0 off, 1 turns the camera, 2 aims the flashlight.
  virtual void SetGyroMode(int mode) = 0;
  virtual void SetGyroSensitivity(float sensitivity) = 0;
  // The toggle modes of sprint and zoom (true toggles on press); the latch
  // of a mode that now needs holding is released.
  virtual void SetToggleModes(bool sprintToggle, bool zoomToggle) = 0;
  // Controls page (17) and key bindings page (22).
  // The button-prompt family in force: 0 the keyboard or mouse was used last
  // (also with a forced prompt style), else 1 PlayStation, 2 Xbox,
  // 3 Nintendo, 4 Steam.
  virtual int PromptFamily() = 0;
  // The input devices' live copies of the [input] settings.
  virtual void SetMouseTurnFactor(float factor) = 0;
  virtual void SetPadLookSensitivity(float sensitivity) = 0;
  virtual void SetStickDeadZone(float deadZone) = 0;
  virtual void SetVibrationEnabled(bool on) = 0;
  virtual void SetTriggerRumbleEnabled(bool on) = 0;
  virtual void SetPromptStyle(int style) = 0;
  // Motor and trigger requests; (0, 0) stops them at once.
  virtual void SetRumble(std::uint8_t low, std::uint8_t high) = 0;
  virtual void SetTriggerRumble(std::uint8_t left, std::uint8_t right) = 0;
  // What the armed key capture saw: a press was captured (or Escape
  // cancelled), and the captured key or mouse button.
  struct KeyCaptureResult {
    bool captured = false;
    bool cancelled = false;
    std::uint16_t scancode = 0;
    std::uint8_t mouseButton = 0;
  };
  virtual KeyCaptureResult KeyCapture() = 0;
  // Takes a finished capture: its key and button are held back from the game
  // until released, and the capture is disarmed.
  virtual void TakeKeyCapture() = 0;
  // The binding table: rebinds the first binding of `action` (swapping
  // within its group); false when the input cannot be bound or the action
  // has no binding.
  virtual bool Rebind(std::uint8_t action, std::uint16_t scancode, std::uint8_t mouseButton) = 0;
  // The [keys] lines: action name to binding text for every bindable action
  // whose first binding differs from its default.
  virtual std::map<std::string, std::string> CustomBindings() = 0;
  // The display name of the action's first binding; empty without one.
  virtual std::string BindingName(std::uint8_t action) = 0;
};

}  // namespace hv

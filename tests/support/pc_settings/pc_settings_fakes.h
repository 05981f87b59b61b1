// Scriptable fakes of the PC settings model's seam: the application state
// (a settings record, a temporary hv.ini written by the real writer, a count
// of saves), the game session and the gamepad manager. Every field is the
// state a test sets or reads; every operation is recorded in `calls`. The
// pads' binding operations go to the program's binding table, which each
// fake of the pads starts from its defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "display/window_modes.h"
#include "game/extras/speedrun_timer.h"
#include "game/survival/armory/armory_catalogue.h"
#include "input/bindings/bindings.h"
#include "platform/child_process.h"
#include "audio/output/device_lists.h"
#include "settings/settings.h"
#include "support/common/scratch.h"
#include "ui/pc_settings/pc_settings_services.h"
#include "ui/pc_settings/pc_settings_sound.h"

namespace hv::test {

// Display page: a display and a window as SDL would report them. One display
// (0); the window's size changes only through SetSize, which is recorded.
class FakeWindowSystem final : public WindowSystem {
 public:
  // One display, numbered 0, whatever window is asked about. The pointer is never followed in this
  // class, so a test may pass any value for it.
  sdl::DisplayId DisplayForWindow(SDL_Window*) override { return 0; }
  std::vector<sdl::DisplayMode> FullscreenModes(sdl::DisplayId) override { return modes; }
  std::optional<sdl::DisplayMode> DesktopMode(sdl::DisplayId) override { return desktop; }
  // Both full-screen setters report success and leave `flags`, the size and `sizesSet` alone. A
  // test that wants the window to look full screen afterwards sets `flags` itself.
  bool SetFullscreenMode(SDL_Window*, const sdl::DisplayMode*) override { return true; }
  bool SetFullscreen(SDL_Window*, bool) override { return true; }
  // The new size holds at once: the next Size or SizeInPixels returns it. `sizesSet` keeps each
  // request in order, also one that repeats the size the window has already.
  void SetSize(SDL_Window*, int w, int h) override {
    sizesSet.emplace_back(w, h);
    width = w;
    height = h;
  }
  // Nothing is ever pending here, since SetSize takes effect immediately, so there is nothing to
  // wait for.
  void Sync(SDL_Window*) override {}
  void Size(SDL_Window*, int& w, int& h) override {
    w = width;
    h = height;
  }
  // Same numbers as Size, so the fake behaves as a display at scale 1. Code that must tell window
  // units from pixels cannot be tested through it as it stands.
  void SizeInPixels(SDL_Window*, int& w, int& h) override {
    w = width;
    h = height;
  }
  std::uint64_t Flags(SDL_Window*) override { return flags; }
  std::string Error() override { return {}; }

  std::vector<sdl::DisplayMode> modes;  // the exclusive modes, in SDL's order
  // Empty until a test sets it, and DesktopMode then answers with no mode at all.
  std::optional<sdl::DisplayMode> desktop;
  int width = 0;  // the window's size in pixels
  int height = 0;
  std::uint64_t flags = 0;
  std::vector<std::pair<int, int>> sizesSet;
};

// Queries answer from the public fields, so a test sets a field and the model sees it on its next
// call. Operations append a text to `calls`, change a field, or do both; since `calls` is one
// list, it also gives the order among the recorded operations. Plain queries leave no entry there,
// and a few operations are kept in counters or lists of their own.
class FakePcApp final : public PcAppServices {
 public:
  // A temporary hv.ini; `withPath` false gives a run without one.
  explicit FakePcApp(bool withPath = true) {
    // Only the path is made here, not the file: hv.ini comes into being with a save. Without a
    // path the member stays empty, and SettingsPath returns that empty path.
    if (withPath) path = dir / "hv.ini";
  }
  // Hands out the record itself, not a copy: what the model writes is at once in `settings` for
  // the test to read, before any save.
  Settings& AppSettings() override { return settings; }
  const std::filesystem::path& SettingsPath() override { return path; }
  bool SaveSettings() override {
    // Counted before the writer runs, so `saves` is the number of attempts, and a save that fails
    // counts too.
    ++saves;
    // The `hv::` is needed: inside the class the plain name finds this member, which takes no
    // arguments, and the call would not compile.
    return hv::SaveSettings(path, settings);
  }
  // `modList` when it is not empty, else `mods` mods named mod0, mod1, ...
  std::size_t InstalledModCount() override { return modList.empty() ? mods : modList.size(); }
  // With `mods` at 3 and no list, indices 0 to 2 give mod0, mod1 and mod2. With a list the index
  // is not checked, so it must be below InstalledModCount.
  std::string ModFolderName(std::size_t index) override {
    return modList.empty() ? "mod" + std::to_string(index) : modList[index].folderName;
  }
  // Keeps a copy of the display block as it is at this moment. If the model regrades before it
  // stores a new value, `graded` still holds the old one, which lets a test catch the wrong order.
  void RecomputeHdrGrade() override {
    calls.push_back("regrade");
    graded = settings.display;
  }
  // Copies just these two values out of the record. Until the hand-over they keep their former
  // values, so a test can tell a setting that was merely stored from one that reached the
  // renderer.
  void HandOverGraphics() override {
    calls.push_back("graphics");
    liveHdrColor = settings.display.hdr_color;
    liveUiBrightness = settings.display.hdr_ui_brightness;
  }
  void OpenSupportPage(std::string_view from) override { calls.push_back("support " + std::string(from)); }
  // Ends the monitor along with the test, but keeps the level, the heard words and the two texts
  // as they were. Nothing goes into `calls`.
  void StopMicrophoneTest() override {
    micTestActive = false;
    micMonitor = false;
  }
  bool UpdateQuestionPending() override { return updateQuestion; }
  void ClearUpdateQuestion() override { updateQuestion = false; }

  // Display page: the window mode follows the program's rule over the record.
  SDL_Window* GameWindow() override { return window; }
  WindowSystem& Windows() override { return *windows; }
  // Worked out anew on each call from the record and the two flags, so a changed setting shows
  // without an apply step. The `hv::` picks the free function over this member of the same name.
  int WindowMode() override { return hv::WindowMode(settings, gamescope, windowModeChosen); }
  // The text carries the mode in force at the time of the call, so a setting stored after the
  // apply does not appear in it.
  void ApplyWindowMode() override { calls.push_back("apply window mode " + std::to_string(WindowMode())); }
  void SetWindowModeChosen() override { windowModeChosen = true; }
  bool WindowsHdrOn() override { return windowsHdrOn; }
  bool WindowsHdrSwitchable() override { return windowsHdrSwitchable; }
  int D3d12Hold() override { return d3d12Hold; }
  // `reason` is overwritten on every call, also with an empty text, and that emptiness is the
  // answer: the default text makes this false, and a test clears `d3d12Reason` to make it true.
  bool CanUseD3d12(std::string& reason) override {
    reason = d3d12Reason;
    return reason.empty();
  }
  // Records the request only. The settings record is not touched, so a stored vsync value comes
  // from the model and not from here; SetHdr works the same way.
  void SetVsync(bool on) override { calls.push_back(on ? "vsync on" : "vsync off"); }
  void SetHdr(bool on) override { calls.push_back(on ? "hdr on" : "hdr off"); }
  bool StreamlineLoaded() override { return streamlineLoaded; }
  bool DlssgNeedsVsyncOff() override { return dlssgNeedsVsyncOff; }
  int FrameGenerationKind() override { return frameGenerationKind; }

  // HDR page.
  void SetHdrLevels(int paperWhite, int peak, int uiWhite) override {
    // For example, SetHdrLevels(200, 1000, 180) records "levels 200 1000 180".
    calls.push_back(fmt::format("levels {} {} {}", paperWhite, peak, uiWhite));
  }
  // Two decimals are fixed so that a test can compare text without float noise: 1.5 is recorded as
  // "reach 1.50".
  void SetHighlightReach(float factor) override { calls.push_back(fmt::format("reach {:.2f}", factor)); }
  // ----- graphics pages
  bool RayTracingSupported() override { return rayTracingSupported; }
  bool RayTracingRunning() override { return rayTracingRunning; }
  bool DenoiserAvailable() override { return denoiserAvailable; }
  int SelectedUpscaler() override { return upscaler; }
  bool RayReconstruction() override { return rayReconstruction; }
  // Sets the running flag and the stored setting together, so after this call the two agree.
  // Setting either field directly changes just that one.
  void SetRayReconstruction(bool on) override {
    rayReconstruction = on;
    settings.upscaling.ray_reconstruction = on;
  }
  // Kept apart from `calls`, as numbers, so a test can compare the whole sequence of levels,
  // repeats included.
  void SetAnisotropy(int level) override { anisotropyCalls.push_back(level); }
  // ----- the sound page and the microphone test
  bool AudioStartRunning() override { return audioStartRunning; }
  std::vector<std::string> PlaybackDeviceNames() override {
    // Counted before the choice between real and fake devices, so both kinds count. The recording
    // list adds to the same counter, while asking for the default or the current device does not.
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
  // Comes from the field even when `realDevices` is set, unlike the two lists and the default
  // device.
  std::string CurrentPlaybackDeviceName() override { return currentDevice; }
  MicrophoneTest MicrophoneTestState() override {
    // The values fill the result by position, so their order must follow the member order of
    // MicrophoneTest. Two flags or two texts swapped here would still compile.
    return {micTestActive, micMonitor, micLevelDb, micHeard, micMessage, micStatus};
  }
  // Starts from a clean state whatever the last test left: monitor off, no heard words, the level
  // at -80 and the two waiting texts. The test stays in this state until a test changes the fields
  // or the model stops it.
  void StartMicrophoneTest() override {
    micTestActive = true;
    micMonitor = false;
    micLevelDb = -80.0f;
    micHeard.clear();
    micMessage = "pc_mic_waiting";
    micStatus = "pc_mic_st_loading";
  }
  // Does not look at `micTestActive`, so the monitor can be switched on with no test running.
  void SetMicrophoneMonitor(bool on) override { micMonitor = on; }

  // ----- the update row, the update question and the mods page
  std::optional<update::Release> NewRelease() override { return release; }
  // A release that is not packaged gives false here and in CannotUpdateHere alike. With the
  // default flags a packaged one can be updated automatically.
  bool CanUpdateAutomatically(const update::Release& r) override { return r.packaged && canUpdate; }
  bool CannotUpdateHere(const update::Release& r) override { return r.packaged && readOnlyCopy; }
  // The real label's shape without the real installation's detection.
  std::string ReleaseLabel(const update::Release& r) override { return r.version + " (label)"; }
  std::string AvailableMessage(const update::Release& r) override {
    // Lets a test see how often the message is composed, for instance whether it is built again on
    // each frame.
    ++availableMessages;
    // Three parts split by the character 0x1f: the text key, the label and a fixed version.
    // Release 1.2.0 gives "1.2.0 (label)" in the middle. The last literal stands apart because a
    // hex escape takes in every hex digit after it: "\x1f1" would be read as one escape and not as
    // the separator and a 1.
    return "pc_update_available\x1f" + ReleaseLabel(r) + "\x1f" "1.1.3";
  }
  bool UpdateChosen() override { return updateChosen; }
  // No update is started; the choice and its language are just kept. The language is -1 until the
  // first choice, so 0 can be told from "not chosen".
  void ChooseUpdate(int language) override {
    updateChosen = true;
    updaterLanguage = language;
  }
  bool ModSetLoaded() override { return modSetLoaded; }
  // Reads `modList` only and throws std::out_of_range past its end. Mods given merely as a count
  // in `mods` have no entry here, so a test that needs their details fills the list.
  InstalledMod ModAt(std::size_t index) override { return modList.at(index); }

  // ----- upscaling page (16): the running selection and an upscale-host fake.
  UpscaleSelection& RunningUpscaleSelection() override { return selection; }
  // A reference, like the upscale selection before it: the model changes the fake's own state, and
  // the test reads the result from the field.
  NeuralOptions& RunningNeuralState() override { return neural; }
  bool UpscalerSettingIsDlss() override { return settings.upscaling.upscaler == "dlss"; }
  bool UpscalerAvailable(int kind, std::string& reason) override {
    const auto it = upscalerReasons.find(kind);
    reason = it != upscalerReasons.end() ? it->second : std::string();
    // Being in the map is what makes a kind unavailable. A kind listed with an empty reason is
    // still refused, and one not listed is available with `reason` cleared.
    return it == upscalerReasons.end();
  }
  PcUpscalerStatus UpscalerStatus() override { return upscalerStatus; }
  PcFrameGenerationCheck FsrFrameGeneration() override { return fsrFrameGeneration; }
  PcFrameGenerationCheck XessFrameGeneration() override { return xessFrameGeneration; }
  PcDlssgProbe DlssFrameGenerationProbe() override { return dlssgProbe; }
  bool DlssgStoppedAtStart() override { return dlssgStoppedAtStart; }
  int DlssgMenuMaximum() override { return dlssgMenuMaximum; }
  bool RendersOnD3d12() override { return d3d12; }
  std::string FrameGenerationUnavailableReason(int mode) override {
    // Searched with find because operator[] would insert an entry for each mode asked about. A
    // mode that is not listed gives an empty text.
    const auto it = d3d12FrameGenerationReasons.find(mode);
    return it != d3d12FrameGenerationReasons.end() ? it->second : std::string();
  }
  bool NeuralBackendStatus(std::string_view runtimeRequest, NeuralStatus& out) override {
    // Without a backend `out` stays as the caller passed it and the request is not recorded, so
    // `neuralRequests` holds just the requests that got an answer.
    if (!neuralBackend) return false;
    neuralRequests.emplace_back(runtimeRequest);
    out = neuralStatus;
    return true;
  }
  // The museum pages.
  bool ReleaseLocks() override { return releaseLocks; }
  // Keeps the last request only; a second one replaces the first.
  void RequestArchivePlay(std::string_view entryId) override { archivePlayRequest = std::string(entryId); }
  // ----- the extras page (8)
  bool Headless() override { return headless; }
  bool VrRequested() override { return vrRequested; }
  bool VrHostRunning() override { return vrHost; }
  bool FreeCameraOn() override { return freeCamera; }
  bool PhotoModeOn() override { return photoMode; }
  void SetExtrasRequest(int request) override { extrasRequest = request; }
  std::string_view SourcePageAddress() override { return "https://source.invalid/halvane"; }
  void OpenWebPage(std::string_view address) override { calls.push_back("open " + std::string(address)); }
  // ----- the loop browser's and the museum's previews
  std::filesystem::path DataDir() override { return dataDir; }
  std::filesystem::path LoopPreviewsShippedDir() override { return shippedLoopPreviews; }
  std::filesystem::path MuseumPreviewsOption() override { return museumPreviewsOption; }
  std::filesystem::path GameFolder() override { return gameFolder; }
  std::filesystem::path ProgramPath() override { return programPath; }
  // Starts `loopCaptureProgram` with `loopCaptureArguments` when one is
  // set; otherwise fails with `loopCaptureFailure`.
  bool StartLoopCapture(const std::filesystem::path& folder, int missing, ChildProcess& process,
                        std::string& reason) override {
    // Recorded before the outcome is known, so refused starts count as well. The second list holds
    // the details: folder /tmp/a with 3 missing becomes "/tmp/a 3".
    calls.push_back("loop previews");
    loopCaptureStarts.push_back(fmt::format("{} {}", folder.string(), missing));
    if (loopCaptureProgram.empty()) {
      // `reason` is written in this branch only. When a program is set, the caller gets the result
      // of the real child process start.
      reason = loopCaptureFailure;
      return false;
    }
    return process.Start(loopCaptureProgram, loopCaptureArguments, {});
  }
  void UpdateVisionsCapture() override { calls.push_back("visions step"); }
  std::filesystem::path CrashReportFolder() override { return crashFolder; }
  int LogReportState() override { return logReportState; }
  // An upload starts sending; it stays so until a test ends it.
  void SendLogReport(const std::filesystem::path& dumpFolder, std::string_view version) override {
    logReports.push_back(dumpFolder.string() + " " + std::string(version));
    // Nothing in the fake moves the state on from 1, so a test sets `logReportState` itself to
    // play the end of the upload.
    logReportState = 1;
  }

  // Must stay declared above `dataDir`, whose initialiser uses it: members are initialised in the
  // order of declaration. It is also destroyed after all members below it.
  ScratchDir dir;
  // ----- the previews
  std::filesystem::path dataDir = dir / "data";
  std::filesystem::path shippedLoopPreviews;
  std::filesystem::path museumPreviewsOption;
  std::filesystem::path gameFolder = "game/CUSA0";
  std::filesystem::path programPath = "/nonexistent/hv";
  std::filesystem::path loopCaptureProgram;
  std::vector<std::string> loopCaptureArguments;
  std::string loopCaptureFailure = "no capture program";
  std::vector<std::string> loopCaptureStarts;  // "folder missing" of each start asked
  // ----- the extras page (8)
  bool headless = false;
  bool vrRequested = false;
  bool vrHost = false;
  bool freeCamera = false;
  bool photoMode = false;
  int extrasRequest = 0;
  std::filesystem::path crashFolder;
  int logReportState = 0;
  std::vector<std::string> logReports;  // "folder version" of each upload started
  bool releaseLocks = true;
  std::string archivePlayRequest;
  std::filesystem::path path;
  Settings settings;
  int saves = 0;
  std::size_t mods = 0;
  bool micTestActive = false;
  bool micMonitor = false;
  float micLevelDb = 0.0f;
  // This and the next two texts begin with leftovers of an earlier test, so that a test can see
  // StartMicrophoneTest replace them.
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
  // -1 until the first HandOverGraphics, which tells "never handed over" from a brightness of 0.
  std::int32_t liveUiBrightness = -1;
  std::vector<std::string> calls;

  // Display page.
  SDL_Window* window = nullptr;  // any non-null value stands for a window
  FakeWindowSystem displays;
  // Points at the member above by default. A test that puts another object here keeps it alive for
  // as long as the model may ask for it.
  WindowSystem* windows = &displays;  // a test may put the real SDL calls here
  bool gamescope = false;
  bool windowModeChosen = false;
  bool windowsHdrOn = false;
  bool windowsHdrSwitchable = false;
  int d3d12Hold = 0;
  std::string d3d12Reason = "DirectX 12 exists only on Windows";  // empty: it can run
  bool streamlineLoaded = false;
  bool dlssgNeedsVsyncOff = false;
  int frameGenerationKind = 0;

  // HDR page: the [display] block the last regrade was worked out from.
  std::optional<Settings::Display> graded;
  // ----- graphics pages
  bool rayTracingSupported = false;
  bool rayTracingRunning = false;
  bool denoiserAvailable = false;
  int upscaler = 0;
  // Starts true on its own account and is not read from the settings record; SetRayReconstruction
  // is what brings the two together.
  bool rayReconstruction = true;  // the upscaling selection's flag
  std::vector<int> anisotropyCalls;  // every level handed to the texture manager

  // Upscaling page: an upscaler kind listed in upscalerReasons cannot run,
  // with that reason; the frame-generation objects are present and usable
  // unless a test says otherwise; no neural backend.
  UpscaleSelection selection;
  NeuralOptions neural;
  std::map<int, std::string> upscalerReasons;
  PcUpscalerStatus upscalerStatus;
  PcFrameGenerationCheck fsrFrameGeneration{true, true, {}};
  PcFrameGenerationCheck xessFrameGeneration{true, true, {}};
  PcDlssgProbe dlssgProbe{true, true, {}, {}};
  bool dlssgStoppedAtStart = false;
  int dlssgMenuMaximum = 4;
  bool d3d12 = false;
  std::map<int, std::string> d3d12FrameGenerationReasons;  // by mode: 1 XeSS, 2 FSR
  bool neuralBackend = false;
  NeuralStatus neuralStatus{true, {}, {}};
  std::vector<std::string> neuralRequests;
};

// Works like the fake of the application: fields for state, `calls` for operations. Requests such
// as quitting or closing the menu set a flag that nothing here clears, so a test that checks the
// same request twice resets the flag in between.
class FakePcGame final : public PcGameServices {
  // HallKeys("hall") gives ten texts, "hall 0" to "hall 9". The hall getters index these lists
  // with at(), so a hall outside 0 to 9 throws unless a test extends the lists.
  static std::vector<std::string> HallKeys(std::string_view stem) {
    std::vector<std::string> keys;
    for (int hall = 0; hall < 10; ++hall) keys.push_back(fmt::format("{} {}", stem, hall));
    return keys;
  }
  // With the default, the first post returns 21 and the second 22, and only 22 then counts as
  // playing. An id of 0 is returned without being advanced and leaves `playing` alone, so posts go
  // on playing nothing until a test sets `nextPlayingId`.
  std::uint32_t Posted() {
    const std::uint32_t id = nextPlayingId;
    if (id != 0) {
      playing = id;
      ++nextPlayingId;
    }
    return id;
  }

 public:
  int StreetOfferState() override { return streetOffer; }
  // The call is recorded in every case, but only an offer in state 1 takes an answer: 2 for
  // walking, 3 for restarting. The state then is no longer 1, so a second answer changes nothing
  // and does not ask for the menu to close again.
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
  void SetSpeedrunMode(int mode) override { calls.push_back("speedrun mode " + std::to_string(mode)); }
  int ControllerStep() override { return controllerStep; }
  void StartSpeedrunRun() override { calls.push_back("speedrun start"); }
  // The language goes into the recorded text, so a test can check which one was asked for and how
  // often the results were fetched.
  PcSpeedrunResults SpeedrunResults(int lang) override {
    calls.push_back("speedrun results " + std::to_string(lang));
    return speedrunResults;
  }
  // The timer's own format.
  std::string FormatRunTime(double seconds) override { return game::FormatRunTime(seconds); }
  // Counts as the restart answer when an offer is open: the state goes from 1 to 3 and the menu is
  // asked to close. In any other state the call is recorded and nothing else happens.
  void ReturnToMenuAfterRun() override {
    calls.push_back("return to menu");
    if (streetOffer != 1) return;
    streetOffer = 3;
    closeMenuRequest = true;
  }
  int FinishedRunTier() override { return finishedRunTier; }
  int GamePlusTier() override { return gamePlusTier; }
  // ----- the extras page (8)
  bool ThirdPersonOn() override { return thirdPerson; }
  void SetThirdPerson(bool on) override {
    calls.push_back(on ? "third person on" : "third person off");
    thirdPerson = on;
  }
  bool GamePlusUnlocked() override { return gamePlusUnlocked; }
  // fmt writes a bool as a word, so the text reads "game plus true now false". The unlock flag and
  // the tier stay as the test set them.
  void SetGamePlus(bool on, bool now) override { calls.push_back(fmt::format("game plus {} now {}", on, now)); }
  int FinishedGames() override { return finishedGames; }
  std::uint32_t LoopsReached() override { return loopBits; }
  bool FinishedOnce() override { return finishedOnce; }
  // Clears the loop bits, the finished flag and the night's unlock. The number of finished games
  // and the tier of the finished run are left, so a test can check that they survive.
  void ClearLoopUnlocks() override {
    calls.push_back("clear loop unlocks");
    loopBits = 0;
    finishedOnce = false;
    nightUnlocked = false;
  }
  void SetFastWalk(bool on) override { fastWalk = on; }
  // The night counts as running at once, whereas RequestSurvivalNight only leaves a flag and
  // SurvivalNightRunning keeps its answer.
  void StartSurvivalNight() override {
    calls.push_back("start night");
    nightRunning = true;
  }
  void StopSurvivalNight() override {
    calls.push_back("stop night");
    nightRunning = false;
  }
  void RequestSurvivalNight() override {
    calls.push_back("night request");
    survivalNightRequest = true;
  }
  bool SaveInUse() override { return saveInUse; }
  // Records the request and returns the answer the test chose. No progress field changes here, so
  // what a reset clears is not visible through this fake.
  bool ResetProgress() override {
    calls.push_back("reset progress");
    return resetAccepted;
  }
  void ApplyLiveSplit(const Settings& settings) override {
    calls.push_back("livesplit " + std::to_string(settings.extras.livesplit) + " " + settings.extras.livesplit_host +
                    ":" + std::to_string(settings.extras.livesplit_zeda));
  }
  // The fade is cut to three characters, not rounded: 0.5 becomes "0.500000" and then "0.5", while
  // 0.25 gives "0.2". `playing` is not changed, so IsPlaying still answers true for the sound
  // until a test clears the field.
  void StopPlaying(std::uint32_t playingId, float fadeSeconds) override {
    calls.push_back("stop sound " + std::to_string(playingId) + " " + std::to_string(fadeSeconds).substr(0, 3));
  }
  // The check for 0 matters because `playing` is 0 when nothing plays; without it IsPlaying(0)
  // would be true.
  bool IsPlaying(std::uint32_t playingId) override { return playingId != 0 && playingId == playing; }
  // Back to no track: entry -1 and both times 0. The loop choice is kept, so the next track starts
  // with it.
  void StopMuseumMusic() override {
    calls.push_back("stop music");
    musicPlaying = false;
    music.entry = -1;
    music.hasPlayingId = false;
    music.paused = false;
    music.position = music.duration = 0.0;
  }
  bool MuseumMusicPlaying() override { return musicPlaying; }
  // Says whether a night can be made and does not start one: `nightRunning` stays as it was.
  bool EnsureSurvivalNight() override {
    calls.push_back("ensure night");
    return canMakeNight;
  }
  bool NightModelsPresent() override { return modelsPresent; }
  // Weapons count from 1 and the array from 0, so weapon 1 reads weapons[0] and weapon 5
  // weapons[4]. The range is tested first, so 0 or 6 gives false without touching the array.
  bool NightHasWeapon(int weapon) override { return weapon >= 1 && weapon <= 5 && weapons[weapon - 1]; }
  // The same shift by one but with no range test: the caller must pass 1 to 5.
  int WornSkin(int weapon) override { return wornSkins[weapon - 1]; }
  int EquippedTorchColour() override { return torchColour; }
  // Records the pair only. `wornSkins` does not follow, so a test that wants WornSkin to show the
  // new skin sets the array itself.
  void ApplySkin(int weapon, int skin) override {
    calls.push_back("skin " + std::to_string(weapon) + " " + std::to_string(skin));
  }
  void ApplyTorchColour(int colour) override { calls.push_back("torch " + std::to_string(colour)); }
  bool NightShowsLooks() override { return showsLooks; }
  void ApplyNightLooks() override { calls.push_back("looks"); }
  // Controls page (17).
  void SetCameraRollShare(float share) override { rollShare = share; }
  int Language() override { return language; }
  void RequestQuit() override {
    calls.push_back("quit");
    quitRequest = true;
  }
  void RequestMenuClose() override {
    calls.push_back("close menu");
    closeMenuRequest = true;
  }
  // Keeps a copy of the block, so later changes to the settings do not show in `crosshair` until
  // the next call.
  void SetCrosshair(const Settings& settings) override {
    calls.push_back("crosshair");
    crosshair = settings.crosshair;
  }
  void OpenDialog(std::string_view textKey) override { calls.push_back("dialog " + std::string(textKey)); }
  // ----- the museum pages (10, 11)
  int ArchiveEntryCount() override { return static_cast<int>(archiveEntries.size()); }
  // at() throws for an index past the end, and for a negative one too, since the cast turns it
  // into a huge number. The label, note, source and transcript methods go through here and share
  // that rule.
  PcArchiveEntry ArchiveEntryAt(int index) override { return archiveEntries.at(static_cast<std::size_t>(index)); }
  bool ArchiveEntryOpen(int index) override {
    // The size is tested before the read, so a shorter `archiveOpen` means locked entries and a
    // negative index, huge after the cast, gives false.
    return static_cast<std::size_t>(index) < archiveOpen.size() && archiveOpen[static_cast<std::size_t>(index)];
  }
  // "label <id> <language>"; the locked note packs "locked <id>" with 3.
  std::string ArchiveEntryLabel(int index, int lang) override {
    // For entry "m1" in language 2 the text is "label m1 2", so a test sees that both arguments
    // arrived.
    return fmt::format("label {} {}", ArchiveEntryAt(index).id, lang);
  }
  std::string ArchiveLockedNote(int index) override {
    // The 3 is a literal of its own because "\x1f3" would be taken as a single hex escape.
    return fmt::format("locked {}\x1f" "3", ArchiveEntryAt(index).id);
  }
  // A view into the fake's own list; it holds only while that list is not changed. The note below
  // works the same way.
  std::string_view ArchiveHallTitle(int hall) override { return hallTitles.at(static_cast<std::size_t>(hall)); }
  std::string_view ArchiveHallNote(int hall) override { return hallNotes.at(static_cast<std::size_t>(hall)); }
  bool ArchiveReachedAny() override { return !archiveReached.empty(); }
  void ClearArchiveReached() override {
    calls.push_back("clear reached");
    archiveReached.clear();
  }
  bool GameSoundUp() override { return soundUp; }
  // Each post that plays takes the next id and is the one sound playing.
  std::uint32_t PostSoundAtCamera(std::string_view eventName) override {
    // Recorded before the id is taken, so a post that plays nothing is seen as well.
    calls.push_back(fmt::format("post {}", eventName));
    return Posted();
  }
  std::uint32_t PostSoundWithArgumentsAtCamera(std::uint32_t eventId, std::string_view first,
                                               std::string_view second) override {
    // The width of 10 includes the 0x, which leaves eight digits: 0x1234 is recorded as
    // 0x00001234.
    calls.push_back(fmt::format("post {:#010x} {} {}", eventId, first, second));
    return Posted();
  }
  std::uint64_t SoundFrameClock() override { return frameClock; }
  // The music player: a recording that keeps the state a player would.
  PcMuseumMusic MuseumMusicState() override { return music; }
  // Puts the player in the state of a running track: the entry, an id, not paused, and a position
  // at the given start. The id flag is set directly, so `playing` and `nextPlayingId`, which
  // belong to posted sounds, stay untouched.
  void PlayMuseumMusic(int index, double startSeconds) override {
    calls.push_back(fmt::format("music play {} {:.1f}", index, startSeconds));
    music.entry = index;
    music.hasPlayingId = true;
    music.paused = false;
    music.duration = trackLength;
    music.position = startSeconds;
    musicPlaying = true;
  }
  // The entry, position and duration are kept so that resuming goes on from the same place. The
  // player has no playing id while paused, and MuseumMusicPlaying turns false.
  void PauseMuseumMusic() override {
    calls.push_back("music pause");
    music.paused = true;
    music.hasPlayingId = false;
    musicPlaying = false;
  }
  void ResumeMuseumMusic() override {
    calls.push_back("music resume");
    music.paused = false;
    music.hasPlayingId = true;
    musicPlaying = true;
  }
  // Stored as given, without a limit at the track's length, so a test sees exactly what the model
  // asked for.
  void SeekMuseumMusic(double seconds) override {
    calls.push_back(fmt::format("music seek {:.1f}", seconds));
    music.position = seconds;
  }
  void SetMuseumMusicLoop(bool on) override {
    calls.push_back(fmt::format("music loop {}", on));
    music.loop = on;
  }
  // Time does not pass in this fake: the position moves only when a track starts, stops or is
  // sought, or when a test sets it.
  void UpdateMuseumMusic() override { calls.push_back("music update"); }
  // The same length for every index. The query is recorded, so a test can tell whether the model
  // asks again or remembers the answer.
  double MusicTrackLength(int index) override {
    calls.push_back(fmt::format("track length {}", index));
    return trackLength;
  }
  std::string ArchiveSourceText(int index) override { return fmt::format("source {}", ArchiveEntryAt(index).id); }
  std::string_view ArchiveVoicePicture(int index) override {
    const auto found = voicePictures.find(std::string(ArchiveEntryAt(index).id));
    // The view points at the text stored in the map, not at the temporary key built for the
    // search, so it stays good while that entry does. A voice without a picture gives an empty
    // view.
    return found == voicePictures.end() ? std::string_view() : std::string_view(found->second);
  }
  std::vector<PcTranscriptSegment> ComposedTranscript(int index) override {
    const auto found = transcripts.find(std::string(ArchiveEntryAt(index).id));
    return found == transcripts.end() ? std::vector<PcTranscriptSegment>() : found->second;
  }
  bool SubtitlesAvailable() override { return subtitlesAvailable; }
  // The language is not used: the same lines come back for every one. An id without a table gives
  // an empty list, and the query is recorded either way.
  std::vector<PcSubtitleLine> SubtitleLines(std::string_view id, int) override {
    calls.push_back(fmt::format("subtitles {}", id));
    const auto found = subtitles.find(std::string(id));
    return found == subtitles.end() ? std::vector<PcSubtitleLine>() : found->second;
  }
  void PickLoop(int entry) override { calls.push_back(fmt::format("pick loop {}", entry)); }
  // ----- the survival pages and the armory: the record is a field, the
  // catalogue the landed one (a test may give a skin another price), the
  // night number a wave's by its rule, and today a fixed date.
  PcSurvivalProgress SurvivalProgress() override { return progress; }
  // Replaces the whole record but leaves `progressChanged` alone; that flag is set by
  // MarkSurvivalProgressChanged, so a test can check the two steps separately.
  void StoreSurvivalProgress(const PcSurvivalProgress& p) override {
    calls.push_back("store progress");
    progress = p;
  }
  void MarkSurvivalProgressChanged() override {
    calls.push_back("progress changed");
    progressChanged = true;
  }
  // The fields the armory changes, so that a test can read what was written.
  std::string SurvivalProfileLine() override {
    const PcSurvivalProgress& p = progress;
    // The skins are written in hex without a prefix, so bits 1 and 4 set (18) read "skins=12". The
    // per-weapon lists are joined with colons: 0, 3, 0 becomes "0:3:0".
    return fmt::format("credits={};skins={:x};torches={};torch={};reloads={};wskins={};wreloads={};finish={}",
                       p.credits, p.skins, p.torches, p.torch, p.reloads, fmt::join(p.wskins, ":"),
                       fmt::join(p.wreloads, ":"), p.finish);
  }
  PcArmorySkin ArmorySkin(int id) override {
    const game::survival_armory::WeaponSkin& s = game::survival_armory::SkinById(id);
    PcArmorySkin skin{s.id, s.name, s.rarity, s.reload_style, s.price};
    // The price is the only value a test can replace; the rest comes from the catalogue. The
    // search uses the id of the entry found.
    if (const auto it = skinPrices.find(skin.id); it != skinPrices.end()) skin.price = it->second;
    return skin;
  }
  PcArmoryTorch ArmoryTorch(int id) override {
    const game::survival_armory::TorchColour& t = game::survival_armory::TorchById(id);
    PcArmoryTorch torch{t.id, t.name_key, t.price};
    if (const auto it = torchPrices.find(torch.id); it != torchPrices.end()) torch.price = it->second;
    return torch;
  }
  PcDailyMutator DailyMutator(int day) override {
    const game::survival_armory::DailyMutator& m = game::survival_armory::DailyMutatorForDay(day);
    return {m.name_key, m.note_key, m.credit_multiplier};
  }
  // Waves up to 100 are tier 1, then each 25 waves add one. Wave 101 gives 0 / 25 + 2 = 2, as does
  // 125 with 24 / 25 rounded down to 0; 126 gives 25 / 25 + 2 = 3. The first case has to be split
  // off, because the formula would give 2 for wave 100 as well.
  int DifficultyTier(int wave) override { return wave <= 100 ? 1 : (wave - 101) / 25 + 2; }
  // A fixed day keeps the daily mutator the same on every run, whatever the machine's clock says.
  int TodayYmd() override { return today; }
  void SetSurvivalDifficulty(int difficulty) override {
    calls.push_back("difficulty " + std::to_string(difficulty));
    survivalDifficulty = difficulty;
  }
  void SetSurvivalNightMode(int mode) override {
    calls.push_back("night mode " + std::to_string(mode));
    survivalNightMode = mode;
  }
  // Leaves one entry in either case, with a text that tells a taken pick from a refused one.
  bool PickSurvivalNight() override {
    calls.push_back(pickAccepted ? "pick night" : "pick refused");
    return pickAccepted;
  }
  bool pickAccepted = true;  // whether the loop browser takes the night's pick
  // ----- accessibility and crosshair pages (14, 21)
  void SetSoundCaptions(bool on) override {
    calls.push_back(on ? "captions on" : "captions off");
    soundCaptions = on;
  }
  void SetHouseSprint(bool on) override { houseSprint = on; }
  void ResetViewEffects() override { calls.push_back("reset view effects"); }
  void SetFieldOfViewOffset(float degrees) override { fieldOfViewOffset = degrees; }
  // A style that tells the block apart: shape, colour and length as stored.
  ui::CrosshairStyle CrosshairPreviewStyle(const Settings& settings) override {
    calls.push_back("preview style");
    // Only the three values below come from the settings; the others keep the defaults of the
    // style type.
    ui::CrosshairStyle style;
    style.shape = settings.crosshair.shape;
    style.colour = settings.crosshair.color;
    style.length = static_cast<float>(settings.crosshair.length);
    return style;
  }

  // Only state 1 is an open offer that can be answered. A test sets it; the answers leave 2 or 3
  // behind.
  int streetOffer = 0;
  bool closeMenuRequest = false;
  // ----- the extras page (8) and the street page (9)
  int controllerStep = 0;
  PcSpeedrunResults speedrunResults;
  int finishedRunTier = -1;
  int gamePlusTier = 0;
  bool thirdPerson = false;
  bool gamePlusUnlocked = false;
  int finishedGames = 0;
  std::uint32_t loopBits = 0;
  bool finishedOnce = false;
  bool nightUnlocked = false;
  bool fastWalk = false;
  bool survivalNightRequest = false;
  bool saveInUse = true;
  bool resetAccepted = true;
  bool onStreet = false;
  bool survivalAvailable = false;
  bool nightRunning = false;
  bool speedrunFinished = false;
  // The id of the last posted sound that plays; 0 means none. A test clears it to let the sound
  // end.
  std::uint32_t playing = 0;
  bool musicPlaying = false;
  bool canMakeNight = true;
  bool modelsPresent = true;
  // Indexed by weapon number minus one, like `wornSkins` below.
  bool weapons[5] = {true, true, true, true, true};
  int wornSkins[5] = {0, 0, 0, 0, 0};
  int torchColour = 0;
  bool showsLooks = false;
  int language = 0;
  bool quitRequest = false;
  Settings::Crosshair crosshair{};  // the block the last SetCrosshair took
  float rollShare = -1.0f;          // the last SetCameraRollShare
  // The museum: the entry table and which entries are open (missing ones
  // are locked), the hall keys, the reached names, the game sound (up or
  // not, the id the next post returns, 0 plays nothing; its frame clock),
  // and the music player's state with the track length every track has.
  std::vector<PcArchiveEntry> archiveEntries;
  std::vector<bool> archiveOpen;
  std::vector<std::string> hallTitles = HallKeys("hall");
  std::vector<std::string> hallNotes = HallKeys("note hall");
  std::vector<std::string> archiveReached;
  bool soundUp = true;
  // Set to 0 to make every following post play nothing.
  std::uint32_t nextPlayingId = 21;
  std::uint64_t frameClock = 0;
  PcMuseumMusic music;
  double trackLength = 100.0;
  // The preview panel: the exhibit that pictures a voice, by id; composed
  // transcripts by id; the subtitle tables by subtitle id.
  std::map<std::string, std::string> voicePictures;
  std::map<std::string, std::vector<PcTranscriptSegment>> transcripts;
  bool subtitlesAvailable = true;
  std::map<std::string, std::vector<PcSubtitleLine>> subtitles;
  // ----- the survival pages and the armory
  PcSurvivalProgress progress;
  bool progressChanged = false;
  std::map<int, int> skinPrices;   // by skin id: a price other than the catalogue's
  std::map<int, int> torchPrices;  // by colour id
  int today = 20260105;
  int survivalDifficulty = 0;
  int survivalNightMode = 0;
  // ----- accessibility page (14)
  bool soundCaptions = false;
  bool houseSprint = false;
  float fieldOfViewOffset = 0.0f;
  std::vector<std::string> calls;
};

// The key capture runs in steps: ArmKeyCapture, then Press from the test, then KeyCapture to look
// and TakeKeyCapture to use the result. The bindings are not held in this object but in the
// program's one table, so two of these fakes alive together would share it, and the end of one
// would reset the bindings of the other.
class FakePcPads final : public PcPadServices {
 public:
  // Qualified so that it resets the table directly. The plain name would find this class's own
  // ResetBindings, which also adds to `bindingResets`, and the count would not start at 0.
  FakePcPads() { hv::ResetBindings(); }
  // Restores the defaults, so that bindings changed in one test do not reach the next one in the
  // same process.
  ~FakePcPads() override { hv::ResetBindings(); }
  int GyroCalibrationState() override { return gyroState; }
  void SetGyroCalibrationIdle() override {
    // A calibration that runs (state 1) is not broken off; any other state goes back to 0.
    if (gyroState != 1) gyroState = 0;
  }
  // Clears the flags but not the key and button codes; those are reset when a capture is armed.
  void CancelKeyCapture() override {
    captureArmed = false;
    captured = false;
    cancelled = false;
  }
  void ArmKeyCapture() override {
    // Drops the result of an earlier capture first. A `captured` left true would make Press ignore
    // the new key.
    CancelKeyCapture();
    captureArmed = true;
    scancode = 0;
    mouseButton = 0;
  }
  void ResetBindings() override {
    ++bindingResets;
    // Without `hv::` this would call itself without end.
    hv::ResetBindings();
  }

  // Controls page (17) and key bindings page (22).
  int PromptFamily() override { return promptFamily; }
  // This setter and those after it store the last value and leave no entry in `calls`. The three
  // factors start at -1, which shows that the model has not set them yet.
  void SetMouseTurnFactor(float factor) override { mouseFactor = factor; }
  void SetPadLookSensitivity(float sensitivity) override { padSensitivity = sensitivity; }
  void SetStickDeadZone(float zone) override { deadZone = zone; }
  void SetVibrationEnabled(bool on) override { vibration = on; }
  void SetTriggerRumbleEnabled(bool on) override { triggerRumble = on; }
  void SetPromptStyle(int style) override { promptStyle = style; }
  void SetRumble(std::uint8_t low, std::uint8_t high) override {
    // to_string turns the bytes into numbers, so the text reads "rumble 0 255"; appended directly
    // to the string they would go in as characters.
    calls.push_back("rumble " + std::to_string(low) + " " + std::to_string(high));
  }
  void SetTriggerRumble(std::uint8_t left, std::uint8_t right) override {
    calls.push_back("trigger rumble " + std::to_string(left) + " " + std::to_string(right));
  }
  KeyCaptureResult KeyCapture() override { return {captured, cancelled, scancode, mouseButton}; }
  void TakeKeyCapture() override {
    // Does nothing before a press, so the capture stays armed and this can be called on every
    // frame.
    if (!captured) return;
    // A cancelled capture reports key 41 and no button, although Press stored 0 as the scancode.
    // Press(41) thus ends with `lastKey` 41 and `lastMouseButton` 0, and Press(30) with `lastKey`
    // 30.
    lastKey = cancelled ? 41 : scancode;
    lastMouseButton = cancelled ? 0 : mouseButton;
    captureArmed = false;
    captured = false;
  }
  bool Rebind(std::uint8_t action, std::uint16_t key, std::uint8_t button) override {
    calls.push_back("rebind " + std::to_string(action));
    // The attempt is recorded first. With `refuseRebind` set, the && stops before the real call
    // and the table stays as it was.
    return !refuseRebind && hv::Rebind(action, key, button);
  }
  std::map<std::string, std::string> CustomBindings() override { return hv::SaveBindings(); }
  std::string BindingName(std::uint8_t action) override {
    const std::optional<Binding> first = FindBinding(action, false);
    // An action without a binding gives an empty name.
    return first ? KeyDisplayName(*first) : std::string();
  }

  // What the devices saw while armed: a test sets these as a press would.
  void Press(std::uint16_t key, std::uint8_t button = 0) {
    // Only the first press after arming counts: later ones, and those made while not armed, are
    // dropped until the capture is armed again.
    if (!captureArmed || captured) return;
    captured = true;
    // Key 41 is the one that cancels. It still counts as captured, so the model has a result to
    // take, but its scancode is stored as 0.
    cancelled = key == 41;
    scancode = cancelled ? 0 : key;
    mouseButton = button;
  }
  // ----- accessibility page (14)
  bool HasMotionSensor() override { return motionSensor; }
  void StartGyroCalibration() override {
    ++calibrationStarts;
    // State 1 means running. Neither the state nor the progress moves by itself; a test sets both
    // to play the calibration through.
    gyroState = 1;
    gyroProgress = 0.0f;
  }
  float GyroCalibrationProgress() override { return gyroProgress; }
  void SetGyroMode(int mode) override { gyroMode = mode; }
  void SetGyroSensitivity(float sensitivity) override { gyroSensitivity = sensitivity; }
  void SetToggleModes(bool sprint, bool zoom) override {
    sprintToggle = sprint;
    zoomToggle = zoom;
    // Turning a toggle off also releases its latch; otherwise a sprint or zoom latched earlier
    // would stay on with no toggle left to end it. Turning a toggle on leaves the latch alone.
    if (!sprint) sprintLatched = false;
    if (!zoom) zoomLatched = false;
  }

  int gyroState = 0;
  int bindingResets = 0;
  bool captureArmed = false;
  bool captured = false;
  bool cancelled = false;
  // ----- accessibility page (14)
  bool motionSensor = false;
  int calibrationStarts = 0;
  float gyroProgress = 0.0f;
  int gyroMode = 0;
  float gyroSensitivity = 1.0f;
  bool sprintToggle = false;
  bool zoomToggle = false;
  // Nothing in this class sets the two latches. A test sets them to check that SetToggleModes lets
  // go.
  bool sprintLatched = false;
  bool zoomLatched = false;
  std::uint16_t scancode = 0;
  std::uint8_t mouseButton = 0;
  std::uint16_t lastKey = 0;
  std::uint8_t lastMouseButton = 0;
  bool refuseRebind = false;
  int promptFamily = 0;
  float mouseFactor = -1.0f;
  float padSensitivity = -1.0f;
  float deadZone = -1.0f;
  bool vibration = true;
  bool triggerRumble = false;
  int promptStyle = 0;
  // Holds rumble, trigger rumble and rebind calls; the other operations show in their fields or
  // counters.
  std::vector<std::string> calls;
};

}  // namespace hv::test

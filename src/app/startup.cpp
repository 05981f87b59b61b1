// The start-up function of the game program: every phase from the first
// instruction to the hand-over to the frame loop, the viewer or a tool mode,
// then the shutdown with the process's one exit line.
//
// Everything here runs on the main thread. The phases keep their order; each
// early end returns its exit code from SDL_main after releasing what exists
// at that point (the read-ahead, the file system and the application record
// go with the scopes below).
#include "app/startup.h"
#include "app/startup_graphics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/capture/capture_drivers.h"
#include "core/boot_timing.h"
#include "core/log.h"
#include "core/memory_watch.h"
#include "core/process.h"
#include "core/read_ahead.h"
#include "devices/device_threads.h"
#include "display/display_env.h"
#include "display/gpu_adapters.h"
#include "display/platform_report.h"
#include "display/window_modes.h"
#include "game/extras/rich_presence.h"
#include "render/graphics/graphics_settings_apply.h"
#include "app/graphics_start_report.h"
#include "app/launch/run_modes.h"
#include "app/launch/shutdown.h"
#include "app/options.h"
#include "app/paths.h"
#include "settings/rendering_api.h"
#include "app/rendering_api_choice.h"
#include "settings/settings.h"
#include "app/start_parts.h"
#include "app/start_evidence.h"
#include "app/start_guard.h"
#include "app/start_markers.h"
#include "app/startup_prompts.h"
#include "app/startup_texts.h"
#include "text/localize.h"
#include "ui/pc_settings/pc_settings_graphics.h"
#include "tools/animtest/anim_test_driver.h"
#include "tools/capture/vision_stills.h"
#include "tools/modes/script_modes.h"
#include "tools/modes/voice_modes.h"
#include "app/viewer_hand_over.h"
#include "app/user_data.h"
#include "input/pads/gamepad_list.h"
#include "mods/modset/overrides.h"
#include "platform/broken_pipe.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/sdl.h"
#include "platform/sdl_devices.h"
#include "vfs/game_dir/find_game_dir.h"
#include "vfs/game_dir_record.h"
#include "update/check/install_files.h"
#include "update/check/journal_at_start.h"
#include "update/check/updater_start.h"
#include "core/crash/crash_handler.h"
#include "update/report/crash_reports.h"
#include "update/report/log_copies.h"
#include "vfs/vfs.h"
#include "voice/speech_runtime.h"

namespace hv {
namespace {

// The build's source revision, handed to the crash reporter.
#ifndef HV_SOURCE_REVISION
#define HV_SOURCE_REVISION "0000000"
#endif

bool HeadlessOnlyRefuses() {
  const char* v = std::getenv("HV_HEADLESS_ONLY");
  return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

// Whether two paths name the same folder: the same file-system object, or,
// when either cannot be examined (a folder that does not exist), the same
// absolute path.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  const bool same = std::filesystem::equivalent(a, b, ec);
  if (!ec) return same;
  return AbsoluteOrAsGiven(a).lexically_normal() == AbsoluteOrAsGiven(b).lexically_normal();
}

// Crash tests driven by HV_TEST_CRASH.
struct PureBase {
  PureBase() { CallPure(); }
  virtual ~PureBase() = default;
  virtual void Pure() = 0;
  void CallPure() { Pure(); }
};
struct PureDerived : PureBase {
  void Pure() override {}
};

// The null write must reach the crash handler as a fault, also in builds
// with the undefined-behaviour checks.
__attribute__((no_sanitize("undefined"))) void RunCrashTest(const std::string& value) {
  LogInfo("crash test: {}", value);
  if (value == "access") {
    volatile int* p = nullptr;
    *p = 1;
  } else if (value == "throw") {
    throw std::system_error(std::error_code(1113, std::system_category()), "crash test");
  } else if (value == "terminate") {
    std::terminate();
    std::abort();
  } else if (value == "abort") {
    std::abort();
  } else if (value == "purecall") {
    PureDerived d;
  }
}

// A message box about the game files. When no box can be shown (no display,
// a terminal start), the text goes to the error stream so the player still
// reads it.
void ShowGameFileMessage(const std::string& text) {
  if (!sdl::ShowSimpleMessageBox(sdl::kMessageBoxError, "Halvane", text)) {
    std::fprintf(stderr, "\n%s\n\n", text.c_str());
  }
}

// The graphics shutdown's steps over the application record.
class AppShutdown final : public ShutdownSteps {
 public:
  explicit AppShutdown(App& app) : app_(app) {}

  void WaitDeviceIdle() override {
    if (gpu::Device* device = app_.renderer.device()) device->WaitIdle();
  }
  bool HasVr() const override { return app_.vr != nullptr; }
  void EndVr() override { app_.vr->Shutdown(); }
  void ReleaseModelCache() override {
    if (app_.modelCache) app_.modelCache->ReleaseGpu();
    app_.modelCache.reset();
  }
  void ReleaseSceneRenderer() override { app_.scene.Shutdown(); }
  void ReleaseTextureManager() override { app_.textures.Release(); }
  void ReleaseRenderer() override { app_.renderer.Shutdown(); }
  bool D3d12MarkerPending() const override { return app_.d3d12MarkerPending; }
  void RemoveD3d12Marker() override {
    RemoveD3d12StartMarker();
    app_.d3d12MarkerPending = false;
  }
  bool HasStreamlineMarker() const override { return !app_.streamlineMarker.empty(); }
  void RemoveStreamlineMarker() override {
    std::error_code ec;
    std::filesystem::remove(app_.streamlineMarker, ec);
    app_.streamlineMarker.clear();
  }
  void StopRichPresence() override { discord::Stop(); }
  bool HasWindow() const override { return app_.window != nullptr; }
  void DestroyWindow() override {
    sdl::DestroyWindow(app_.window);
    app_.window = nullptr;
  }
  bool JoinDeviceThreads() override { return hv::JoinDeviceThreads(); }
  void QuitSdl() override { sdl::Quit(); }
  bool UpdateAtExit() const override { return app_.updateAtExit; }
  void StartUpdater() override { update::StartUpdater(RestartOptionsOf(app_.options), app_.updaterLanguage); }
  void LogExit(int code, std::string_view reason) override { hv::RecordExit(code, reason); }

 private:
  App& app_;
};

// The part of the graphics start that comes before the device start
// threads: the crash evidence of the last start, the DirectX 12 markers, the
// API choice and, in a run with a window, the report on the last graphics
// start with the implicit-layer environment. That environment is written
// with setenv, which races with any other thread that reads the environment
// (SDL reads its hints from it on the start threads, the update check its
// test settings), so it is written before any of them starts. Returns the
// decision about the implicit layers.
LastStartDecision PrepareGraphicsStart(App& app) {
  Options& options = app.options;
  Settings& settings = app.settings;
  const std::filesystem::path previousLog = LogFolder() / "hv-previous.log";

  CheckFrameGenerationLoss(settings, app.settingsPath, app.settingsLoaded, previousLog, app.startNotices);
  SetD3d12Probe(ProbeD3d12);
  SetD3d12StartMarkerPath(D3d12StartMarkerPathFor(app.settingsPath));
  // Crash dumps go to the log's folder (InstallCrashHandler).
  EvaluateD3d12StartMarker(settings, app.settingsPath, previousLog, LogFolder(), app.startNotices);
  BlockD3d12AfterCrash(settings, options, app.d3d12CrashCount);
  AskRenderingApiAtFirstStart(options, settings, app.settingsPath);
  app.renderingApi = DecideRenderingApi(options, settings);

  LastStartDecision layers;
  if (options.headless) return layers;
  layers = ReportLastGraphicsStart(settings, app.settingsPath, GraphicsStartMarkerPathFor(app.settingsPath),
                                   LogFolder());
  LogGraphicsAdapters();
  if (app.renderingApi != kRenderingApiD3d12) ApplyImplicitLayerEnvironment(layers);
  app.retryWithoutLayers = layers.retry;
  return layers;
}

// The tool modes that need no game files.
ToolsWithoutGameFiles EarlyTools() {
  return {
      [](const std::filesystem::path& path) { return RunVoiceTest(path); },
      [](float seconds, const std::string& device) { return RunVoiceListen(seconds, device); },
      [] {
        return ListPadsMode({[] { return sdl::Init(sdl::kInitGamepad); },
                             [](int milliseconds) { ListPads(milliseconds); }, [] { sdl::Quit(); }});
      },
  };
}

// A tool mode's end: its code, with an exit line that says which mode ended.
int EndToolRun(const ToolRun& run) {
  RecordExit(run.code, fmt::format("{} ended", run.option));
  return run.code;
}

// A folder that game_dir.txt named, or that this start's first run picked,
// but whose files do not mount or are incomplete: the record goes, so the next
// start asks for the game files again as the message tells the player,
// instead of failing on the same folder at every start.
void ForgetGameDirRecord(const std::string& howFound) {
  if (howFound != kFoundByRecord && howFound != kFoundByFirstRun) return;
  const std::filesystem::path record = CurrentDataDir() / kGameDirRecordName;
  std::error_code ec;
  if (std::filesystem::remove(record, ec)) {
    LogInfo("game folder: {} removed; the next start asks for the game files again", record);
  } else if (ec) {
    LogWarn("game folder: {} cannot be removed ({}); the next start tries the same folder", record, ec.message());
  }
}

// The game files: found, mounted and complete, or the start ends here with
// its message. Empty when the start goes on.
std::optional<int> MountGameFiles(App& app, Vfs& vfs) {
  Options& options = app.options;
  std::filesystem::path gameDir;
  std::string howFound;
  bool playerQuit = false;
  FindGameDir(gameDir, {.gameDir = options.gameDir, .gameDirGiven = options.gameDirGiven, .headless = options.headless},
              howFound, playerQuit);
  const bool found = howFound != kFoundNowhere;
  if (found && !SameFolder(gameDir, options.gameDir)) LogInfo("game files found at {}", gameDir);
  if (howFound == kFoundByOption && options.gameDirFromEnvironment) howFound = kFoundByEnvironment;
  LogBootStep("game folder", howFound);
  // The search's "not found" stands: the folder it hands back then (a link it
  // refused, or the default folder) is only where it looked.
  const bool mounted = found && !playerQuit && vfs.MountGame(gameDir);
  LogBootStep("game archives");
  const std::filesystem::path absoluteGame = AbsoluteOrAsGiven(gameDir);
  const int language = PlayerLanguageOfFolder(CurrentDataDir());
  if (!mounted) {
    if (playerQuit) {
      LogInfo("startup: the first-run screen was closed without a game folder");
      RecordExit(1, "the first-run screen was closed without a game folder");
      return 1;
    }
    LogError("startup failed: no game files in {}", absoluteGame);
    ForgetGameDirRecord(howFound);
    if (ShowsMessageBoxes(options)) {
      // The folder a start without --game searches (and two levels below it),
      // where the player's folder of any name is found.
      const std::filesystem::path searched = DefaultGameFolder({.programFolder = ProgramFolder()});
      std::string text;
      LocalizeWithArgs(text, "pc_game_not_found", language,
                       {PathUtf8(absoluteGame), PathUtf8(searched), kProgramFileName});
      ShowGameFileMessage(text);
    }
    RecordExit(1, "the game files were not found");
    return 1;
  }
  const int missing = CountMissingCorePackages(vfs);
  if (missing > 0 && !options.headless) {
    LogError(
        "startup failed: the game files in {} are not a complete Halvane: {} of the 12 core packages are missing "
        "from chunk1.psarc",
        absoluteGame, missing);
    ForgetGameDirRecord(howFound);
    std::string text;
    LocalizeWithArgs(text, "pc_game_incomplete", language,
                     {PathUtf8(absoluteGame), std::to_string(missing), PathUtf8(AbsoluteOrAsGiven(LogPath()))});
    ShowGameFileMessage(text);
    RecordExit(1, "the game files are incomplete");
    return 1;
  }
  options.gameDir = absoluteGame;
  return std::nullopt;
}

// From the game files to the end of the shutdown. The read-ahead and the
// file system end with this function's scope.
int RunWithGameFiles(App& app, int argc, char** argv) {
  Options& options = app.options;
  Vfs vfs;
  // Every read asks the mods first. The answer reads the current mod set at
  // each call (it is set later, in the graphics start) and the run-time
  // registry, so this is the only time the file system is told.
  vfs.SetOverrides(std::make_shared<mods::ModOverrides>());
  if (const auto end = MountGameFiles(app, vfs)) return *end;

  // Tool modes that need the game files.
  const ToolsWithGameFiles tools{
      [&] { return animtest::RunAnimTests(argc, argv, vfs); },
      [&] { return RunScriptTest(vfs); },
      [&](const std::string& package) { return RunZelk2Test(vfs, package); },
  };
  if (const auto run = RunToolWithGameFiles(options, tools)) return EndToolRun(*run);

  // The two large archives are read ahead while the graphics start. A
  // read-ahead whose thread cannot start is logged, and the start goes on
  // without it.
  GameFileReadAhead readAhead;
  if (ReadAheadWanted(std::getenv("HV_PREFETCH"))) readAhead.Start(GameFileReadAheadList(options.gameDir));

  // SDL: video for a windowed run, nothing for a headless one.
  const StartFailureReporter reporter(options, LogPath());
  if (!sdl::Init(SdlInitFlags(options))) {
    const std::string error = sdl::GetError();
    LogError("SDL_Init: {}", error);
    LogError("SDL_Init: {}", PlatformSummary());
    reporter.Report("No window can be opened: " + error + ".", std::string(kGraphicsAdvice));
    RecordExit(1, "no window can be opened: " + error);
    return 1;
  }
  LogBootStep("video");

  // The settings file, and what the graphics start decides before any start
  // thread runs.
  app.settingsPath = SettingsPathFor(options);
  app.settingsLoaded = LoadRunSettings(app.settingsPath, app.settings, app.startNotices);
  const LastStartDecision layers = PrepareGraphicsStart(app);

  // Controllers and audio start on threads of their own in a windowed run.
  DeviceStartFlags devices;
  devices.controllers = options.headless ? options.virtualPads : true;
  devices.audio = !options.headless;
  devices.onThreads = !options.headless && !options.virtualPads;
  devices.backendsOff = options.virtualPads;
  // SDL's gamepad and audio starts add hint entries to SDL's unguarded list
  // while this thread looks hints up (the window, the events): the entries
  // exist before the threads run.
  if (devices.onThreads) sdl::AddEveryHintEntry();
  // The start threads run the start-fault test (HV_TEST_START_FAULT) under
  // their own step names, "audio" and "pads".
  SetDeviceStartHooks({.reserveCrashStack = [] { ReserveCrashStack(); },
                       .checkStartFault = [](std::string_view step) { return CheckStartFault(step); }});
  StartDevices(devices);
  if (!options.headless) {
    LogVideoDriver();
    OfferCrashReports(LogFolder().empty() ? std::filesystem::path(".") : LogFolder(), VersionText(), true);
  }

  // The graphics start.
  const GraphicsStart graphics = StartGraphics(app, vfs, layers, reporter);
  if (graphics.windowFailed) {
    // No graphics shutdown: the window is not there, and SDL and the device
    // threads are left to the process's end.
    RecordExit(1, "the game window could not be created");
    return 1;
  }

  // Hand-over.
  int exitCode = 1;
  std::string_view reason = "the graphics device could not be set up";
  std::string endText;
  if (graphics.rendererCreated) reason = "the texture manager or the scene renderer could not be set up";
  if (graphics.sceneUp) {
    const HandOver handOver = HandOverFor(options);
    LogInfo("startup: {}", HandOverName(handOver));
    exitCode = handOver == HandOver::Viewer ? RunViewerOf(app, vfs) : RunGame(app, vfs);
    // A survival visions capture turns its shots into the stills.
    if (!options.makeSurvivalVisions.empty()) capture::MakeSurvivalVisionStills(options.makeSurvivalVisions);
    if (exitCode == 0) {
      reason = "normal end";
    } else {
      endText = fmt::format("the {} ended with code {}", HandOverName(handOver), exitCode);
      reason = endText;
    }
  }

  // Shutdown.
  AppShutdown steps(app);
  RunGraphicsShutdown(steps, {.sceneUp = graphics.sceneUp, .exitCode = exitCode, .reason = reason});
  readAhead.Stop();
  return exitCode;
}

}  // namespace
}  // namespace hv

int SDL_main(int argc, char** argv) {
  using namespace hv;

  // A standard error whose reader has gone makes log lines fail, not the
  // process end.
  KeepRunningOnBrokenPipe();

  // A probe of the voice library's CPU variant runs in a child of ours with
  // this first argument; it is not a game start.
  if (const int probe = IsVoiceCpuProbe(argc, argv); probe >= 0) return probe;

  // This system always has its standard streams: no console to attach.
  RememberMainThread();

  // The application record and its options (a bad command line ends here).
  auto app = std::make_unique<App>();
  app->options = ParseOptions(argc, argv);
  Options& options = app->options;

  // Capture runs: their drivers rewrite the options before anything reads
  // them and write the capture folders.
  if (std::string error; !PrepareCaptureRuns(options, error)) {
    std::fputs(fmt::format("Halvane: {}\n", error).c_str(), stderr);
    return 1;
  }

  // Kind of run and the log's place.
  const bool toolRun = IsToolRun(options);
  const std::filesystem::path logPath = ChooseLogPath(options, toolRun);
  SetLogPaths(logPath);

  // Previous log, then the log itself. The log's lock is held until the
  // process ends: the start step's record is never destroyed.
  static LogStart* const logStart = new LogStart(StartLog(logPath, !toolRun, &CopyLogToCrashDumps));
  SetLogPaths(logStart->path);

  // The update journal: finish, keep, leave or undo an update.
  if (update::CheckJournalAtStart(RestartOptionsOf(options))) {
    RecordExit(0, "restarted after an interrupted update was undone");
    return 0;
  }

  // Windowed runs refused.
  if (HeadlessOnlyRefuses() && OpensWindow(options)) {
    LogError("refused: HV_HEADLESS_ONLY set, run would open a window");
    std::fputs("refused: HV_HEADLESS_ONLY set and this run would open a window\n", stderr);
    return 3;
  }

  // User data.
  if (!toolRun && !PrepareUserData(options)) return 1;

  LogInfo("hv-port version {} ({}), Vantry Engine", VersionText(), PlatformName());
  LogBootStep("data folder");

  // From here on every end of the process has an exit line.
  InstallCrashHandler(LogFolder(), HV_SOURCE_REVISION);
  if (EnvIsSet("HV_CRASH_UPLOAD_TEST")) {
    OfferCrashReports(LogFolder().empty() ? std::filesystem::path(".") : LogFolder(), VersionText(), false);
  }
  if (const char* crashTest = std::getenv("HV_TEST_CRASH")) RunCrashTest(crashTest);
  InstallAllocationFailureReport();

  // The memory gate of a headless run.
  if (MemoryGateApplies(options)) {
    if (const auto code = ApplyMemoryGate()) {
      RecordExit(*code, kMemoryGateExitReason);
      return *code;
    }
  }

  // Tool modes that need no game files.
  if (const auto run = RunToolWithoutGameFiles(options, EarlyTools())) return EndToolRun(*run);

  if (options.virtualPads) DisableRealJoysticks();
  LogBootStep("crash reporting");

  return RunWithGameFiles(*app, argc, argv);
}

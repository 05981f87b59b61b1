#include "app/startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <system_error>

#include "app/app.h"
#include "app/core/log.h"
#include "app/core/process.h"
#include "app/display/gpu_adapters.h"
#include "app/graphics/graphics_settings_apply.h"
#include "app/graphics_start_report.h"
#include "app/options.h"
#include "app/paths.h"
#include "app/rendering_api.h"
#include "app/rendering_api_choice.h"
#include "app/settings/settings.h"
#include "app/standins.h"
#include "app/start_evidence.h"
#include "app/start_guard.h"
#include "app/start_markers.h"
#include "app/startup_prompts.h"
#include "app/user_data.h"
#include "gpu/vk/start_steps.h"
#include "platform/env.h"
#include "platform/sdl.h"
#include "vfs/game_dir/find_game_dir.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

// The build's source revision, handed to the crash reporter.
#ifndef HV_SOURCE_REVISION
#define HV_SOURCE_REVISION "0000000"
#endif

// A start phase finished: "boot: <label>[ (<detail>)]".
void BootMark(std::string_view label, std::string_view detail = {}) {
  if (detail.empty()) {
    LogInfo("boot: {}", label);
  } else {
    LogInfo("boot: {} ({})", label, detail);
  }
}

bool HeadlessOnlyRefuses() {
  const char* v = std::getenv("HV_HEADLESS_ONLY");
  return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

// The previous run's log is kept as hv-previous.log beside the log before the
// log is truncated.
void KeepPreviousLog(const std::filesystem::path& logPath) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(logPath, ec)) return;
  const std::filesystem::path previous = ParentFolder(logPath) / "hv-previous.log";
  std::filesystem::copy_file(logPath, previous, std::filesystem::copy_options::overwrite_existing, ec);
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

void RunCrashTest(const std::string& value) {
  LogInfo("crash test: {}", value);
  if (value == "access") {
    volatile int* p = nullptr;
    *p = 1;
  } else if (value == "throw") {
    throw std::system_error(std::error_code(1113, std::system_category()), "crash test");
  } else if (value == "terminate") {
    std::terminate();
  } else if (value == "abort") {
    std::abort();
  } else if (value == "purecall") {
    PureDerived d;
  }
}

void ShowGameFileBox(const std::string& text) { sdl::ShowSimpleMessageBox(sdl::kMessageBoxError, "Halvane", text); }

bool EnvEquals(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, value) == 0;
}

// The window size and v-sync of a windowed run: --width/--height become
// hv.ini's size (in memory), --no-vsync turns its v-sync off, and the options
// follow hv.ini.
void ReconcileWindowSettings(Options& options, Settings& settings) {
  if (options.sizeGiven) {
    settings.display.width = options.width;
    settings.display.height = options.height;
  }
  if (options.vsyncGiven && !options.vsync) {
    settings.display.vsync = false;
  } else {
    options.vsync = settings.display.vsync;
  }
  options.width = settings.display.width;
  options.height = settings.display.height;
}

// The pipeline cache file: a headless run has one only with --settings.
std::filesystem::path PipelineCachePath(const Options& options, const std::filesystem::path& settingsPath) {
  if (!options.headless) return CurrentDataDir() / "pipeline-cache";
  if (options.settingsFile.empty()) return {};
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(settingsPath.parent_path(), ec);
  if (ec) folder = settingsPath.parent_path();
  return folder / "pipeline-cache";
}

// The upscaling selection of a configuration.
UpscaleSelection SelectionOf(const UpscaleConfig& config) {
  UpscaleSelection s;
  s.upscaler = config.upscaler;
  s.quality = config.quality;
  s.scale = config.renderScale;
  s.sharpness = config.sharpness;
  s.dlssModel = config.dlssModel;
  s.frameGeneration = config.frameGeneration;
  s.frameMultiplier = config.frameMultiplier;
  s.rayReconstruction = config.rayReconstruction;
  return s;
}

// How the graphics start ended, for the shutdown.
struct GraphicsStart {
  bool windowFailed = false;     // the start ends without the graphics shutdown
  bool rendererReached = false;  // the graphics shutdown runs
  bool sceneUp = false;          // the texture manager and the scene renderer came up
};

// The graphics start: the guard, the API choice, the window and the renderer,
// up to the objects that need the device.
GraphicsStart StartGraphics(App& app, Vfs& vfs, const StartFailureReporter& reporter) {
  GraphicsStart result;
  Options& options = app.options;
  Settings& settings = app.settings;
  const std::filesystem::path previousLog = LogFolder() / "hv-previous.log";

  // Crash evidence of the last start, the DirectX 12 markers and the API.
  CheckFrameGenerationLoss(settings, app.settingsPath, app.settingsLoaded, previousLog, app.startNotices);
  SetD3d12Probe(ProbeD3d12);
  SetD3d12StartMarkerPath(D3d12StartMarkerPathFor(app.settingsPath));
  EvaluateD3d12StartMarker(settings, app.settingsPath, previousLog, app.startNotices);
  BlockD3d12AfterCrash(settings, options, app.d3d12CrashCount);
  AskRenderingApiAtFirstStart(options, settings, app.settingsPath);
  app.renderingApi = DecideRenderingApi(options, settings);
  const bool d3d12 = app.renderingApi == kRenderingApiD3d12;

  // The window, under the start guard.
  if (!options.headless) {
    ReconcileWindowSettings(options, settings);
    BootMark("settings");
    const std::filesystem::path graphicsMarker = GraphicsStartMarkerPathFor(app.settingsPath);
    const LastStartDecision layers =
        ReportLastGraphicsStart(settings, app.settingsPath, graphicsMarker, LogFolder());
    LogGraphicsAdapters();
    if (!d3d12) ApplyImplicitLayerEnvironment(layers);
    app.retryWithoutLayers = layers.retry;

    StartWatchdogConfig watchdog;
    watchdog.markerPath = graphicsMarker;
    watchdog.api = RenderingApiId(app.renderingApi);
    watchdog.layersOff = layers.layersOff;
    if (!NoStartMessages()) watchdog.hangTitle = StartHangTitle;
    watchdog.hangText = MakeStartHangText(LogPath());
    StartWatchdog(std::move(watchdog));

    StartStep("window", d3d12 ? "SDL_CreateWindow"
                              : "SDL_CreateWindow; with Vulkan, SDL loads the Vulkan loader here and asks it for the "
                                "instance extensions: the loader loads every driver and the pre-instance layers");
    std::uint64_t flags = sdl::kWindowHidden | sdl::kWindowResizable | sdl::kWindowHighPixelDensity;
    if (!d3d12) flags |= sdl::kWindowVulkan;
    if (settings.display.fullscreen != 0) flags |= sdl::kWindowFullscreen;
    app.window = sdl::CreateWindow("Halvane", settings.display.width, settings.display.height, flags);
    EndStartStep(app.window ? "created" : "failed");
    if (app.window == nullptr) {
      const std::string error = sdl::GetError();
      EndGraphicsStart();
      LogError("SDL_CreateWindow: {}", error);
      reporter.Report("The game window could not be created: " + error + ".", std::string(kGraphicsAdvice));
      result.windowFailed = true;
      return result;
    }
    sdl::ShowWindow(app.window);
    sdl::RaiseWindow(app.window);
    BootMark("window");
  }

  // The renderer's configuration.
  RendererConfig config;
  config.validation = options.validation;
  config.vsync = options.vsync;
  config.headless = options.headless;
  config.width = options.width;
  config.height = options.height;
  config.pipelineCachePath = PipelineCachePath(options, app.settingsPath);
  if (d3d12) {
    config.d3d12 = true;
    UseD3D12DeviceFactory(config);
    UpscaleHost::Instance().d3d12 = true;
  }
  app.scene.upscaleConfig = UpscaleConfigFromSettings(settings);
  app.upscaleSelection = SelectionOf(app.scene.upscaleConfig);
  app.streamlineMarker = GuardStreamlineStart(app, d3d12);
  const bool deviceLostTest = EnvEquals("HV_TEST_CRASH", "devicelost");
  BootMark("mods and graphics settings");

  // The renderer, with the DirectX 12 markers around it; the Vulkan context
  // runs its own steps under the guard.
  vk::SetStartStepHooks({&StartStep, &EndStartStep});
  if (d3d12) {
    MarkD3d12DeviceStart(app);
    if (const char* end = std::getenv("HV_TEST_START_END")) {
      LogInfo("start test: {} while DirectX 12 starts", end);
      if (std::strcmp(end, "kill") == 0) std::_Exit(1);
      if (std::strcmp(end, "close") == 0) sdl::PushQuitEvent();
    }
  }
  result.rendererReached = true;
  const bool created = app.renderer.Create(app.window, config);
  EndGraphicsStart();
  if (created) {
    RecordLayersOffAfterDevice(settings, app.settingsPath, app.retryWithoutLayers);
    if (d3d12) {
      if (EnvEquals("HV_TEST_CRASH", "d3d12device")) {
        LogInfo("crash test: d3d12device");
        std::raise(SIGSEGV);
      }
      MarkD3d12DeviceStarted(app);
    }
  } else {
    ReportRendererFailure(app, OnRendererFailed(app), reporter, LogPath());
  }
  BootMark("graphics device");
  LogThirdPartyModules();
  if (!created) return result;

  // The objects that need the device.
  if (!d3d12 && deviceLostTest) app.renderer.VulkanContext().ReportDeviceLost(VK_ERROR_DEVICE_LOST, "HV_TEST_CRASH");
  LogInfo("startup: texture manager and scene renderer");
  if (!app.textures.Init(app.renderer) || !InitSceneRenderer(app.scene, app.renderer, app.textures)) return result;
  LogInfo("startup: scene renderer ready");
  app.vfs = &vfs;
  LogInfo("startup: model cache");
  app.modelCache = MakeModelCache(vfs, app.scene, app.textures);
  result.sceneUp = true;
  return result;
}

// Releases the graphics objects, the markers and the window, in this order.
void ShutDownGraphics(App& app, bool sceneUp) {
  if (sceneUp) {
    if (app.vr) app.vr->End();
    if (app.modelCache) app.modelCache->ReleaseGpu();
    app.modelCache.reset();
    ReleaseSceneRenderer(app.scene);
    app.textures.Release();
  }
  app.renderer.Release();
  if (app.d3d12MarkerPending) {
    RemoveD3d12StartMarker();
    app.d3d12MarkerPending = false;
  }
  if (!app.streamlineMarker.empty()) {
    std::error_code ec;
    std::filesystem::remove(app.streamlineMarker, ec);
    app.streamlineMarker.clear();
  }
  StopRichPresence();
  sdl::DestroyWindow(app.window);
  app.window = nullptr;
}

}  // namespace
}  // namespace hv

int SDL_main(int argc, char** argv) {
  using namespace hv;

  // 1. A probe of the voice library's CPU variant runs in a child of ours
  //    with this first argument; it is not a game start.
  if (argc >= 4 && std::strcmp(argv[1], "--voice-cpu-probe") == 0) return 2;

  // 2. Linux always has its standard streams; there is no console to attach.
  // 3.
  RememberMainThread();

  // 4-5. The application record and its options.
  auto app = std::make_unique<App>();
  app->options = ParseOptions(argc, argv);
  Options& options = app->options;

  // 6. Capture preparations belong to the diagnostics tools (not built yet).

  // 7-8. Kind of run and the log's place.
  const bool toolRun = IsToolRun(options);
  const std::filesystem::path logPath = ChooseLogPath(options, toolRun);
  SetLogPaths(logPath);

  // 9-10. Previous log, then the log itself.
  if (!toolRun) KeepPreviousLog(logPath);
  OpenLog(logPath);

  // 11. Interrupted self-update.
  if (update::FinishInterruptedUpdate(options)) {
    LogExit(0, "restarted after an interrupted update was undone");
    return 0;
  }

  // 12. Windowed runs refused.
  if (HeadlessOnlyRefuses() && OpensWindow(options)) {
    LogError("refused: HV_HEADLESS_ONLY set, run would open a window");
    std::fputs("refused: HV_HEADLESS_ONLY set and this run would open a window\n", stderr);
    return 3;
  }

  // 13. User data.
  if (!toolRun && !PrepareUserData(options)) return 1;

  // 14.
  LogInfo("hv-port version {} ({}), Vantry Engine", VersionText(), PlatformName());
  BootMark("data folder");

  // 15. From here on every end of the process has an exit line.
  crash::InstallHandler(LogFolder(), HV_SOURCE_REVISION);

  // 16-17. Crash-report and crash tests.
  if (EnvIsSet("HV_CRASH_UPLOAD_TEST")) {
    crash::SendPendingReports(LogFolder().empty() ? std::filesystem::path(".") : LogFolder(), VersionText(), false);
  }
  if (const char* crashTest = std::getenv("HV_TEST_CRASH")) RunCrashTest(crashTest);

  // 20. Tool modes that need no game files.
  if (!options.voiceTest.empty()) {
    const int code = VoiceTest(options.voiceTest);
    LogExit(code, "voice test ended");
    return code;
  }
  if (options.voiceListenSeconds > 0) {
    const int code = VoiceListen(options.voiceListenSeconds, options.voiceDevice);
    LogExit(code, "voice listen ended");
    return code;
  }
  if (options.listPads) {
    const int code = ListGamepadsMode();
    LogExit(code, "pad list ended");
    return code;
  }

  // 21-22.
  if (options.virtualPads) UseVirtualPadsOnly();
  BootMark("crash reporting");

  // 23. Game files.
  int exitCode = 0;
  {
    Vfs vfs;
    app->vfs = &vfs;
    std::filesystem::path gameDir;
    std::string howFound;
    bool playerQuit = false;
    FindGameDir(gameDir, options, howFound, playerQuit);
    std::error_code ec;
    if (gameDir != options.gameDir) LogInfo("game files found at {}", gameDir);
    BootMark("game folder", howFound);
    const bool mounted = !playerQuit && vfs.MountGame(gameDir);
    BootMark("game archives");
    std::filesystem::path absoluteGame = std::filesystem::absolute(gameDir, ec);
    if (ec) absoluteGame = gameDir;
    if (!mounted) {
      LogError("startup failed: no game files in {}", absoluteGame);
      if (!options.headless && !playerQuit) {
        ShowGameFileBox("The Halvane game files were not found in\n" + absoluteGame.string() +
                        "\n\nStart Halvane again and pick your extracted Halvane game folder (it contains "
                        "chunk1.psarc and texture.qar; its name does not matter), put that folder next to hv, or "
                        "start hv with --game <folder>.");
      }
      LogExit(1, "the game files were not found");
      return 1;
    }
    const int missing = CountMissingCorePackages(vfs);
    if (missing > 0 && !options.headless) {
      LogError(
          "startup failed: the game files in {} are not a complete Halvane: {} of the 12 core packages are missing "
          "from chunk1.psarc",
          absoluteGame, missing);
      ShowGameFileBox("The game files in\n" + absoluteGame.string() + "\nare not a complete Halvane: " +
                      std::to_string(missing) +
                      " of the 12 packages every loop needs are missing from chunk1.psarc.\n\nRun the setup again "
                      "and pick your own Halvane package (the .pkg) or a full dump of your game. Files from "
                      "another game, a partial download or a repacked archive do not work.\n\nDetails are in " +
                      LogPath().string() + "; please attach that file when you report this.");
      LogExit(1, "the game files are incomplete");
      return 1;
    }
    options.gameDir = absoluteGame;

    // 24. Tool modes that need the game files.
    if (const int anim = AnimSelfTest(argc, argv, vfs); anim >= 0) {
      LogExit(anim, "animation test ended");
      return anim;
    }
    if (options.scriptTest) {
      const int code = ScriptTest(vfs);
      LogExit(code, "script test ended");
      return code;
    }
    if (!options.zelk2Test.empty()) {
      const int code = Zelk2Test(vfs, options.zelk2Test);
      LogExit(code, "zelk2 test ended");
      return code;
    }

    // 26. SDL: video for a windowed run, nothing for a headless one.
    const StartFailureReporter reporter(options, LogPath());
    if (!sdl::Init(options.headless ? 0u : sdl::kInitVideo)) {
      const std::string error = sdl::GetError();
      LogError("SDL_Init: {}", error);
      reporter.Report("No window can be opened: " + error + ".", std::string(kGraphicsAdvice));
      LogExit(1, "no window can be opened: " + error);
      return 1;
    }
    BootMark("video");

    // 29. The settings file.
    app->settingsPath = SettingsPathFor(options);
    if (!app->settingsPath.empty()) app->settingsLoaded = LoadSettings(app->settingsPath, app->settings);

    // 30-31. The graphics start.
    const GraphicsStart graphics = StartGraphics(*app, vfs, reporter);
    if (graphics.windowFailed) return 1;  // no graphics shutdown; the exit hook writes the exit line

    // 32. Hand-over.
    exitCode = 1;
    if (graphics.sceneUp) {
      LogInfo("startup: {}", "game");
      exitCode = RunGame(*app, vfs);
    }

    // 33. Shutdown.
    ShutDownGraphics(*app, graphics.sceneUp);
    sdl::Quit();
  }

  LogExit(exitCode, "normal end");
  return exitCode;
}

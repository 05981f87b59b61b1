// The start-up function of the game program: every phase from the first
// instruction to the hand-over to the frame loop, the viewer or a tool mode,
// then the shutdown with the process's one exit line.
//
// Everything here runs on the main thread. The phases keep their order; each
// early end returns its exit code from SDL_main after releasing what exists
// at that point (the read-ahead, the file system and the application record
// go with the scopes below).
#include "app/startup.h"
#include "app/startup_d3d12.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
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
#include "app/launch/mods_folder.h"
#include "app/launch/run_modes.h"
#include "app/launch/shutdown.h"
#include "app/options.h"
#include "app/paths.h"
#include "settings/rendering_api.h"
#include "app/rendering_api_choice.h"
#include "settings/settings.h"
#include "app/standins.h"
#include "app/start_evidence.h"
#include "app/start_guard.h"
#include "app/start_markers.h"
#include "app/startup_prompts.h"
#include "app/startup_texts.h"
#include "text/localize.h"
#include "ui/pc_settings/pc_settings_graphics.h"
#include "tools/animtest/anim_test_driver.h"
#include "tools/capture/vision_stills.h"
#include "tools/diagnostics/lamp_diagnostics.h"
#include "tools/modes/script_modes.h"
#include "tools/modes/voice_modes.h"
#include "app/viewer_hand_over.h"
#include "app/user_data.h"
#include "gpu/d3d12/streamline_link.h"
#include "upscale/d3d12/upscale_factory.h"
#include "upscale/fgfactory/frame_generation_factory.h"
#include "upscale/streamline/d3d12_link.h"
#include "gpu/vk/start_steps.h"
#include "input/pads/gamepad_list.h"
#include "mods/modset/overrides.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/sdl.h"
#include "platform/sdl_devices.h"
#include "platform/sdl_display.h"
#include "vfs/game_dir/find_game_dir.h"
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

// The application name the VR runtime is told.
constexpr const char* kVrApplicationName = "Halvane (hv-port)";

bool HeadlessOnlyRefuses() {
  const char* v = std::getenv("HV_HEADLESS_ONLY");
  return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

bool EnvEquals(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, value) == 0;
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

// The pipeline cache folder: a headless run has one only with --settings.
std::filesystem::path PipelineCachePath(const Options& options, const std::filesystem::path& settingsPath) {
  if (!options.headless) return CurrentDataDir() / "pipeline-cache";
  if (options.settingsFile.empty()) return {};
  return AbsoluteOrAsGiven(settingsPath.parent_path()) / "pipeline-cache";
}

// The renderer's start options that come from the options and hv.ini.
RendererOptions MakeRendererOptions(const Options& options, const Settings& settings) {
  RendererOptions out;
  out.validation = options.validation;
  out.vsync = options.vsync;
  out.headless = options.headless;
  out.targetSize = {static_cast<std::uint32_t>(std::max(options.width, 1)),
                    static_cast<std::uint32_t>(std::max(options.height, 1))};
  const auto& d = settings.display;
  out.hdr = d.hdr;
  out.pipelineMode = d.rendering_pipeline == "enhanced" ? 1 : 0;
  out.hdrUiBrightness = static_cast<std::uint32_t>(std::max(d.hdr_ui_brightness, 0));
  out.hdrSdrEotf = d.hdr_sdr_eotf;
  const auto& c = d.hdr_color;
  out.colourGrade = {c.exposure,   c.contrast,   c.highlights, c.shadows, c.saturation, c.highlight_saturation,
                     c.wide_gamut ? 1.0f : 0.0f, c.blowout};
  out.paperWhite = d.hdr_paper_white;
  out.uiWhite = d.hdr_ui_white;
  out.reach = static_cast<std::uint32_t>(std::max(d.hdr_reach, 0));
  out.peak = static_cast<std::uint32_t>(std::max(d.hdr_peak, 0));
  out.hdrGrade = HdrGradeFromSettings(settings);
  return out;
}

// The first line of a text file; empty when it cannot be read.
std::string FirstLine(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (in) std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Tells the player once per driver version that the Intel driver is too old.
void ShowIntelDriverNotice(const App& app, const std::string& driver) {
  std::filesystem::path record;
  if (!app.settingsPath.empty()) record = ParentFolder(app.settingsPath) / "intel-driver-notice.txt";
  if (!record.empty() && FirstLine(record) == driver) {
    LogInfo("vulkan: the Intel driver notice was shown for {} at an earlier start", driver);
    return;
  }
  const int language = std::clamp(DefaultOptionsForLanguage(SystemLanguageTag()).language, 0, 13);
  std::string text(Localize("pc_intel_driver_prompt", language));
  if (const auto at = text.find("{1}"); at != std::string::npos) text.replace(at, 3, driver);
  const std::string title(Localize("pc_intel_driver_title", language));
  if (sdl::ShowSimpleMessageBox(sdl::kMessageBoxWarning, title, text)) {
    if (!record.empty()) std::ofstream(record, std::ios::binary | std::ios::trunc) << driver << "\n";
    LogInfo("vulkan: Intel driver notice for {} {}", driver, "shown");
  } else {
    LogInfo("vulkan: Intel driver notice for {} {}", driver, "not shown: " + sdl::GetError());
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

// How the graphics start ended.
struct GraphicsStart {
  bool windowFailed = false;     // ends without the graphics shutdown
  bool rendererCreated = false;  // the rendering device exists
  bool sceneUp = false;          // the texture manager and the scene renderer came up
};

// The windowed part of the graphics start up to the window: the settings
// adjustments, the watchdog and the window. `layers` is what the report on
// the last start decided. False when the window could not be created (after
// its report).
bool OpenWindow(App& app, const LastStartDecision& layers, const StartFailureReporter& reporter) {
  Options& options = app.options;
  Settings& settings = app.settings;
  const bool d3d12 = app.renderingApi == kRenderingApiD3d12;

  ReconcileWindowSettings(options, settings);
  LogBootStep("settings");

  StartWatchdogConfig watchdog;
  watchdog.markerPath = GraphicsStartMarkerPathFor(app.settingsPath);
  watchdog.api = RenderingApiId(app.renderingApi);
  watchdog.layersOff = layers.layersOff;
  if (!NoStartMessages()) watchdog.hangTitle = StartHangTitle;
  watchdog.hangText = MakeStartHangText(LogPath());
  StartWatchdog(std::move(watchdog));

  StartStep("window", d3d12 ? "SDL_CreateWindow"
                            : "SDL_CreateWindow; with Vulkan, SDL loads the Vulkan loader here and asks it for the "
                              "instance extensions: the loader loads every driver and the pre-instance layers");
  app.window = sdl::CreateWindow("Halvane", settings.display.width, settings.display.height,
                                 GameWindowFlags(d3d12, WindowMode(app)));
  EndStartStep(app.window != nullptr ? "created" : "failed");
  if (app.window == nullptr) {
    const std::string error = sdl::GetError();
    EndGraphicsStart();
    LogError("SDL_CreateWindow: {}", error);
    reporter.Report("The game window could not be created: " + error + ".", std::string(kGraphicsAdvice));
    return false;
  }
  ShowWindowAtStart(app);
  LogBootStep("window");
  return true;
}

// VR when hv.ini or the command line asks for it: the host is started before
// the renderer, so the renderer's device is made where the headset needs it:
// on DirectX 12 on the runtime's adapter, on Vulkan by the runtime itself.
void StartVr(App& app, RendererOptions& config, bool d3d12) {
  const Options& options = app.options;
  if (!(app.settings.vr.enabled || options.vr) || options.noVr) return;
  app.vr = MakeVrHost();
  if (!app.vr->Init(kVrApplicationName, d3d12)) {
    LogInfo("vr: off for this run: {}", app.vr->ErrorText());
    app.vr.reset();
    return;
  }
  if (d3d12) {
    UseVrD3D12DeviceFactory(config, VrD3D12DeviceDesc(*app.vr));
  } else {
    app.renderer.VulkanContext().contextCreator = app.vr.get();
  }
  config.vsync = false;
}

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
  EvaluateD3d12StartMarker(settings, app.settingsPath, previousLog, app.startNotices);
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

// The rest of the graphics start: the display, the guard, the window, the
// mods, the renderer and the objects that need its device.
GraphicsStart StartGraphics(App& app, Vfs& vfs, const LastStartDecision& layers,
                            const StartFailureReporter& reporter) {
  GraphicsStart result;
  Options& options = app.options;
  Settings& settings = app.settings;
  const bool d3d12 = app.renderingApi == kRenderingApiD3d12;

  // The display, and the first start's hv.ini.
  if (!options.headless) {
    DetectDisplayEnvironment(app);
    if (!app.settingsLoaded) {
      const auto usable = sdl::GetDisplayUsableBounds(sdl::GetPrimaryDisplay());
      const int usableW = usable ? usable->w : 0;
      const int usableH = usable ? usable->h : 0;
      if (!options.sizeGiven && app.gamescope) {
        settings.display.fullscreen = 1;
        LogInfo("display: first start borderless ({}; usable area {}x{})", "gamescope", usableW, usableH);
      }
      if (!app.settingsPath.empty()) SaveSettings(app.settingsPath, settings);
    }
    if (settings.network.check_updates && !options.noUpdateCheck) app.updateCheck.Start(update::InstallFolder());
  }
  // Takes effect only when no check was started above.
  if (!options.fakeUpdate.empty() && !options.noUpdateCheck) {
    app.updateCheck.StartFake(options.fakeUpdate);
    LogInfo("update: fake release {} (--fake-update)", options.fakeUpdate);
  }

  // The window, under the start guard.
  if (!options.headless && !OpenWindow(app, layers, reporter)) {
    result.windowFailed = true;
    return result;
  }

  // The mods folder, in every kind of run.
  SetUpModsFolder({.modsOption = options.modsDir,
                   .noMods = options.noMods,
                   .headless = options.headless,
                   .programFolder = ProgramFolder(),
                   .enabled = &settings.mods},
                  app.mods);

  // The renderer's options, DirectX 12's factories and VR.
  RendererOptions config = MakeRendererOptions(options, settings);
  config.pipelineCachePath = PipelineCachePath(options, app.settingsPath);
  UpscaleHost& upscaler = UpscaleHost::Instance();
  if (d3d12) {
    config.api = 1;
    UseD3D12DeviceFactory(config);
    upscaler.d3d12 = true;
    upscaler.d3d12BackendFactory = gpu::d3d12::CreateUpscaleBackend;
    gpu::d3d12::UseStreamlineLink(streamline::D3d12DeviceLink());
    gpu::d3d12::UseFrameGenerationLink(gpu::d3d12::FrameGenerationPresenterLink());
    RayTracing::SetDirectX12Factory(gpu::d3d12::CreateRayTracing);
  }
  StartVr(app, config, d3d12);

  // Upscaling and the graphics settings.
  vk::Context& context = app.renderer.VulkanContext();
  context.contextHooks = &upscaler;
  app.scene.upscaleSelection = UpscaleSelection::LoadFrom(settings);
  app.scene.neuralOptions = NeuralOptions::LoadFrom(settings);
  if (app.vr) {
    app.scene.upscaleSelection.upscaler = UpscalerKind::Off;
    app.scene.upscaleSelection.frameGeneration = FrameGenerationKind::Off;
  }
  app.upscaleSelection = app.scene.upscaleSelection;
  // The renderer runs the original pipeline whatever hv.ini asks.
  ApplyGraphicsSettings(settings, app.scene, false, &BuiltInGraphicsPresets());
  context.rayQueriesWanted = true;
  upscaler.upscalerKind = app.scene.upscaleSelection.upscaler;
  app.streamlineMarker = GuardStreamlineStart(app, d3d12);
  // Loaded for Vulkan, the interposer sits between the program and the driver.
  context.interposerGetInstanceProcAddr = app.streamlineGetInstanceProcAddr;
  const bool deviceLostTest = EnvEquals("HV_TEST_CRASH", "devicelost");
  LogBootStep("mods and graphics settings");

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
  // The diagnostics recorder goes in before Init, which asks the context
  // for present timing when there is one.
  app.lampDiagnostics = MakeLampDiagnostics(GetEnv("HV_LAMP_DIAGNOSTICS"), GetEnv("HV_FRAME_DIAGNOSTICS"));
  app.renderer.diagnostics = app.lampDiagnostics;
  result.rendererCreated = app.renderer.Init(app.window, config);
  EndGraphicsStart();
  if (result.rendererCreated) {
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
  LogBootStep("graphics device");
  LogThirdPartyModules();
  if (!result.rendererCreated) return result;

  if (!d3d12 && !options.headless && context.intelDriverTooOld) ShowIntelDriverNotice(app, context.driverVersionText);

  // The objects that need the device.
  if (d3d12) {
    ProbeD3d12FrameGeneration(upscaler, app.renderer);
    ConnectD3d12FrameGeneration(app.scene.upscaleHooks, app.renderer);
  }
  // The overlay opens no gamepad while the controllers still start on their
  // own thread; the frame loop lets it once they are ready.
  if (app.window != nullptr && !ControllersReady()) app.renderer.SetImGuiGamepads(false);
  if (!d3d12 && deviceLostTest) context.ReportDeviceLost(VK_ERROR_DEVICE_LOST, "HV_TEST_CRASH");
  LogInfo("startup: texture manager and scene renderer");
  if (!app.textures.Init(app.renderer.device()) || !app.scene.Init(app.renderer, app.textures)) {
    return result;
  }
  LogInfo("startup: scene renderer ready");
  app.textures.SetAnisotropy(AnisotropyOverride(settings.graphics.anisotropy));
  app.vfs = &vfs;
  // The overlay's layout file sits beside the log, so a tool run that logs
  // to the working folder keeps its layout there too.
  if (app.window != nullptr && !LogFolder().empty()) app.renderer.SetImGuiLayoutFile(LogFolder() / "hv_imgui.ini");
  LogInfo("startup: model cache");
  app.modelCache = MakeModelCache(vfs, app.scene, app.textures);
  app.textures.SetOverrides(vfs.Overrides());  // mods' "<name>.png" images
  if (app.vr) {
    const bool session = d3d12 ? BeginVrSessionD3d12(*app.vr, app.renderer, settings.vr.resolution_scale)
                               : app.vr->BeginSessionVulkan(context, settings.vr.resolution_scale);
    if (!session) {
      LogInfo("vr: off for this run: {}", app.vr->ErrorText());
      app.vr->Shutdown();
      // The device the runtime made stays the renderer's; the host goes.
      if (context.contextCreator == app.vr.get()) context.contextCreator = nullptr;
      app.vr.reset();
    }
  }
  result.sceneUp = true;
  return result;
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
    if (ShowsMessageBoxes(options)) {
      std::string text;
      LocalizeWithArgs(text, "pc_game_not_found", language, {PathUtf8(absoluteGame), "hv", "hv"});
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

  // The two large archives are read ahead while the graphics start.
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
  if (!app.settingsPath.empty()) {
    app.settingsLoaded = LoadSettings(app.settingsPath, app.settings, &BuiltInGraphicsPresets());
  }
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

  // Previous log, then the log itself.
  if (!toolRun) KeepPreviousLog(logPath, &CopyLogToCrashDumps);
  OpenLog(logPath);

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

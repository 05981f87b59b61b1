// The graphics start of the game program, from the display to the objects
// that need the rendering device. Everything here runs on the main thread.
#include "app/startup_graphics.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "app/graphics_start_report.h"
#include "app/launch/mods_folder.h"
#include "app/paths.h"
#include "app/start_evidence.h"
#include "app/start_guard.h"
#include "app/start_markers.h"
#include "app/startup_d3d12.h"
#include "app/startup_prompts.h"
#include "app/user_data.h"
#include "core/boot_timing.h"
#include "core/log.h"
#include "devices/device_threads.h"
#include "display/display_env.h"
#include "display/window_modes.h"
#include "game/save/save_language.h"
#include "gpu/d3d12/streamline_link.h"
#include "gpu/vk/start_steps.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/sdl.h"
#include "platform/sdl_display.h"
#include "render/graphics/graphics_settings_apply.h"
#include "settings/rendering_api.h"
#include "text/localize.h"
#include "tools/diagnostics/lamp_diagnostics.h"
#include "ui/pc_settings/pc_settings_graphics.h"
#include "update/check/install_files.h"
#include "upscale/d3d12/upscale_factory.h"
#include "upscale/fgfactory/frame_generation_factory.h"
#include "upscale/streamline/d3d12_link.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

// The application name the VR runtime is told.
constexpr const char* kVrApplicationName = "Halvane (hv-port)";

bool EnvEquals(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, value) == 0;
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

// The windowed part of the graphics start up to the window: the settings
// adjustments, the watchdog and the window. `layers` is what the report on
// the last start decided. False when the window could not be created (after
// its report).
bool OpenWindow(App& app, const LastStartDecision& layers, const StartFailureReporter& reporter) {
  Options& options = app.options;
  Settings& settings = app.settings;
  const bool d3d12 = app.renderingApi == kRenderingApiD3d12;

  ApplyDisplayOptions(options, settings, app.runOnlyDisplay);
  LogBootStep("settings");

  StartWatchdogConfig watchdog;
  // Another copy that is starting now owns graphics-starting.txt: this start
  // is guarded without a marker rather than overwrite and then remove it.
  if (!layers.otherCopyStarting) watchdog.markerPath = GraphicsStartMarkerPathFor(app.settingsPath);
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
  KeepStartModeRunOnly(settings, app.runOnlyDisplay);
  LogBootStep("window");
  return true;
}

// VR when hv.ini or the command line asks for it: the host is started before
// the renderer, so the renderer's device is made where the headset needs it:
// on DirectX 12 on the runtime's adapter, on Vulkan by the runtime itself.
void StartVr(App& app, RendererOptions& config, bool d3d12, const D3d12DeviceCreator& createD3d12Device) {
  const Options& options = app.options;
  if (!(app.settings.vr.enabled || options.vr) || options.noVr) return;
  app.vr = MakeVrHost();
  if (!app.vr->Init(kVrApplicationName, d3d12)) {
    LogInfo("vr: off for this run: {}", app.vr->ErrorText());
    app.vr.reset();
    return;
  }
  if (d3d12) {
    UseVrD3D12DeviceFactory(config, VrD3D12DeviceDesc(*app.vr), createD3d12Device);
  } else {
    app.renderer.VulkanContext().contextCreator = app.vr.get();
  }
  config.vsync = false;
}

}  // namespace

GraphicsStart StartGraphics(App& app, Vfs& vfs, const LastStartDecision& layers, const StartFailureReporter& reporter,
                            const D3d12DeviceCreator& createD3d12Device) {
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
    UseD3D12DeviceFactory(config, createD3d12Device);
    upscaler.d3d12 = true;
    upscaler.d3d12BackendFactory = gpu::d3d12::CreateUpscaleBackend;
    gpu::d3d12::UseStreamlineLink(streamline::D3d12DeviceLink());
    gpu::d3d12::UseFrameGenerationLink(gpu::d3d12::FrameGenerationPresenterLink());
    RayTracing::SetDirectX12Factory(gpu::d3d12::CreateRayTracing);
  }
  StartVr(app, config, d3d12, createD3d12Device);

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
    // Only a Vulkan device shows that Vulkan starts without the implicit
    // layers; a DirectX 12 start after a Vulkan one that died in the loader
    // leaves hv.ini's choice as it was.
    RecordLayersOffAfterDevice(settings, app.settingsPath, app.runOnlyDisplay, app.retryWithoutLayers && !d3d12);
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


}  // namespace hv

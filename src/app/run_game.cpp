// RunGame: builds the game session and the objects that live as long as it,
// runs its frames (app/loop/frame_loop.h) and tears it down
// (app/loop/session_shutdown.h) with the process's result.
//
// What the session has today: the game, the pipeline warm-up, the frame
// loop with its ticks, the input devices with the touch controls (HV_TOUCH),
// the per-frame services, the voice step (HV_VOICE_INPUT; no speech runtime
// or recording stream yet), the VR view once the start-up's VR session runs
// (the headset frame at the frame head, the controllers after the sample,
// the rumble with the services, the presentation) and the effects pass with
// its scene-renderer hooks (handed the effects scene's list for every
// view). The game UI, the input script and the other services join as their
// subsystems land; until then their set-up steps take their failure path
// (the feature is off) and their shutdown steps have nothing to close.
// The game's sound (GameSound) plays through the output device,
// or offline into the audio capture with --audio-offline / --audio-capture.
// The session and its per-frame phases are in app/program_session.h.
#include <cstdlib>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/armory/armory_showcase.h"
#include "core/boot_timing.h"
#include "core/log.h"
#include "core/process.h"
#include "app/dev_panels.h"
#include "devices/device_threads.h"
#include "display/window_modes.h"
#include "app/events/event_pump.h"
#include "app/frame_services.h"
#include "app/frame_upkeep.h"
#include "formats/texture/qar_texture_source.h"
#include "render/effects/vfx_pass.h"
#include "render/jobs/pipeline_warmup.h"
#include "app/loop/audio_capture.h"
#include "app/loop/exposure_reseed.h"
#include "app/loop/loop_hooks.h"
#include "app/loop/frame_head.h"
#include "app/loop/frame_loop.h"
#include "app/loop/frame_present.h"
#include "app/loop/frame_timing.h"
#include "app/loop/lights_trace.h"
#include "app/loop/game_keys.h"
#include "app/loop/mouse_capture.h"
#include "app/loop/parts_recorder.h"
#include "app/loop/scene_resources.h"
#include "app/loop/session_setup.h"
#include "app/loop/shown_game.h"
#include "app/loop/session_shutdown.h"
#include "app/loop/theater_slot.h"
#include "app/theater_parts.h"
#include "game/stages/stage_manager.h"
#include "app/loop/tick_diagnostics.h"
#include "app/loop/tick_schedule.h"
#include "app/loop/update_step.h"
#include "app/loop/view_camera.h"
#include "app/loop/voice_upkeep.h"
#include "app/loop/vr_presentation.h"
#include "app/vr/vr_view.h"
#include "app/loop/windows_hdr.h"
#include "app/paths.h"
#include "app/photo_upkeep.h"
#include "app/pc_settings_parts.h"
#include "app/program_session.h"
#include "app/settings_file.h"
#include "tools/diagnostics/lamp_diagnostics.h"
#include "ui/pc_settings/pc_settings.h"
#include "ui/pc_settings/pc_settings_graphics.h"
#include "app/loop/photo_framing.h"
#include "settings/settings.h"
#include "upscale/host/upscale_host.h"
#include "upscale/streamline/streamline.h"
#include "game/blend/draw_blend.h"
#include "game/blend/render_trace.h"
#include "game/blend/tick_blend.h"
#include "game/effects/vfx_scene.h"
#include "game/date/nerith_date.h"
#include "game/session/game.h"
#include "game/sound/demo_effect_sounds.h"
#include "game/sound/game_sound.h"
#include "app/loop/controller_route.h"
#include "audio/controller_speaker/controller_speaker.h"
#include "audio/output/main_output.h"
#include "audio/sound/sound_system.h"
#include "game/session/demo_camera_state.h"
#include "game/session/game_config.h"
#include "game/session/session_parts.h"
#include "game/session/street_house.h"
#include "game/stages/walk_map.h"
#include "game/survival/survival_agent.h"
#include "game/survival/survival_night.h"
#include "gpu/vk/pipeline_log.h"
#include "input/bindings/bindings.h"
#include "input/pads/capture_hot_key.h"
#include "input/pads/gamepad_manager.h"
#include "input/pads/rumble.h"
#include "input/pads/virtual_pads.h"
#include "game/input_script/input_script.h"
#include "game/prompt_textures/prompt_textures.h"
#include "game/script_devices/script_devices.h"
#include "input/touch/touch_route.h"
#include "input/touch/touch_trace.h"
#include "mods/modset/mod_set.h"
#include "platform/env.h"
#include "platform/sdl.h"
#include "platform/sdl_devices.h"
#include "platform/sdl_display.h"
#include "platform/sdl_gamepad.h"
#include "platform/sdl_keyboard.h"
#include "platform/sdl_touch.h"
#include "platform/window_state.h"
#include "game/scene_build/render_scene_builder.h"
#include "update/check/in_game_update.h"
#include "update/check/journal_at_start.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

// The start screens a started game UI opens with.
struct TitleStart {
  float seconds = 0.0f;       // the title picture's time: 4 once one is loaded
  bool shaderScreen = false;  // the shader-preparation screen comes first
  std::uint32_t waiting = 0;  // the title picture shown when that screen ends
};

// The console package's title picture over a windowed start for 4 s (also
// with an input script when HV_BOOT_SHOTS is set). A start whose pipeline
// cache was empty shows the shader-preparation screen first, and the
// picture waits for its end.
TitleStart ShowTitlePicture(App& app, const Options& options, game::GameUi& ui) {
  TitleStart out;
  if (app.window == nullptr) return out;
  const bool scripted = !options.inputScript.empty() || !options.inputInline.empty();
  if (scripted && std::getenv("HV_BOOT_SHOTS") == nullptr) return out;
  out.shaderScreen = app.renderer.VulkanContext().pipelineCacheCold;
  const std::filesystem::path path = options.gameDir / "sce_sys" / "pic1.png";
  const std::uint32_t image = app.textures.LoadImageFile(path.string(), "boot_splash");
  if (image == 0) {
    LogInfo("boot: no title picture at {} (the setup copies it from the dump or package), the start goes to its "
            "loading screen",
            path.string());
    return out;
  }
  out.seconds = 4.0f;
  if (out.shaderScreen) {
    out.waiting = image;
  } else {
    ui.ShowTitlePicture(image, out.seconds);
  }
  return out;
}

// The update's thank-you notice on a started game UI: on the first start
// after an in-game update (the previous version is hv.ini's, else "an
// update"), or when hv.ini names another version than this one. hv.ini then
// keeps this version.
void ThankForUpdate(App& app, game::GameUi& ui) {
  const std::string current(VersionText());
  std::string& last = app.settings.ui.last_version;
  const bool afterUpdate = update::FirstFramePending();
  if (afterUpdate || (!last.empty() && last != current)) {
    LogInfo("support: first start of {} after {}: the update's thank-you notice", current,
            last.empty() ? std::string("an update") : last);
    ui.QueueNotice("pc_notice_updated_support");
  }
  if (last == current) return;
  last = current;
  // Only an hv.ini that stands takes the version. The write of the settings
  // in memory leaves this run's command-line overrides (--width, --height,
  // --no-vsync) out and keeps what another copy of the game wrote since.
  std::error_code ec;
  if (app.settingsPath.empty() || !std::filesystem::exists(app.settingsPath, ec)) return;
  SaveAppSettings(app);
}

// The script's reach into the game UI (its ui ops and whether its menu is
// open), the loop browser, the renderer (the GPU allocation-failure switch
// and the video-memory report) and the archive viewer. The rest of its
// hooks answer as a game without those parts.
class ProgramScriptHooks final : public game::ScriptGameHooks {
 public:
  ProgramScriptHooks(App& app, game::Game& game, TheaterSlot& theater) : app_(app), game_(game), theater_(theater) {}
  bool RunUiScriptOp(std::string_view op, std::string_view argument, const std::vector<float>& numbers) override {
    return game_.RunUiCommand(op, argument, numbers);
  }
  std::optional<bool> MenuOpen() override {
    const game::GameUi* ui = game::GameUi::Active();
    if (ui == nullptr) return std::nullopt;
    return ui->optionMenu.state != game::OptionMenu::kClosed;
  }
  bool InjectAllocationFailures(const std::string& setting) override {
    return app_.renderer.VulkanContext().SetAllocationFailureInjection(setting);
  }
  void ReportVideoMemory(const std::string& title) override { app_.renderer.VulkanContext().LogVideoMemory(title); }
  // The loop browser's pick, its pending jump, and the arrival where it sent
  // the game: the capture runs' previews are shot after each. The jump is
  // the pick's fade down to the reset that restarts the game before the
  // loop; once the reset has begun the jump is done, and the script's own
  // steps (the reset's steps, the walk through the start room's door) take
  // the game on to the loop, which the arrival then tells.
  bool PickLoop(int entry) override { return game_.PickLoop(entry); }
  bool LoopJumpPending() override { return game_.pickFading; }
  bool LoopBrowserArrived() override { return game_.pickReached && !game_.entryPending; }
  // The archive viewer is the theater: a request waits for the next frame.
  void RequestArchiveEntry(const std::string& id) override { theater_.Request(id); }
  bool ArchiveRequestPending() override { return theater_.RequestPending(); }
  bool ArchiveViewerOpen() override { return theater_.Runs(); }
  bool ArchiveViewerShowing() override { return theater_.pictureShown; }

 private:
  App& app_;
  game::Game& game_;
  TheaterSlot& theater_;
};

// The run's input script: the file first, then the --input text; null when
// neither was given. It drives the gamepad manager's script keys and buttons.
std::unique_ptr<game::InputScript> MakeInputScript(const Options& options, GamepadManager& pads) {
  if (options.inputScript.empty() && options.inputInline.empty()) return nullptr;
  auto script = std::make_unique<game::InputScript>();
  if (!options.inputScript.empty()) script->Load(options.inputScript.string());
  if (!options.inputInline.empty()) script->Parse(options.inputInline);
  script->SetGamepadManager(&pads);
  return script;
}

}  // namespace

int RunGame(App& app, Vfs& vfs) {
  const Options& options = app.options;
  const Settings& settings = app.settings;

  // The game, its start options and its data. Without them nothing else is
  // built: Init has logged why.
  auto game = std::make_unique<game::Game>(vfs, app.modelCache.get());
  if (!game->Init(game::MainSessionConfig(MainSessionOptionsOf(options), CurrentDataDir()))) return 1;
  LogBootStep("game data");
  // The save is loaded at the first tick; a finish hv.ini knows of lets it
  // recover a finish the save missed, unless the progress was reset since;
  // a lock of the loop browser since that finish does not hide it.
  game->knownFinished = FinishKnown(settings);
  game->resetSinceFinish = settings.progress.reset_since_finish;

  game->fastWalk = settings.extras.fast_walk;
  // The speedrun timer: its records beside hv.ini, its mode, and the one
  // LiveSplit connection, whether or not LiveSplit is switched on.
  ApplySpeedrunSettings(*game, settings, app.settingsPath);
  game->speedrun.SetLiveSplit(&app.liveSplit);
  ApplyLiveSplitSettings(app.liveSplit, settings);
  game->outputFolder = LogFolder();
  if (app.mods) game->LoadModScripts(*app.mods);
  game->SetGamePlus(settings.game.game_plus, true);
  // The survival values of hv.ini; the per-frame services write the profile
  // and the best wave back.
  game->survivalBest = settings.game.survival_best_wave;
  game->survivalProfile.Parse(settings.game.survival_profile);
  game->survivalDifficulty = settings.game.survival_difficulty;
  game->houseSprint = settings.accessibility.house_sprint;
  // The view: the field-of-view offset and the third-person switch, which
  // --third-person turns on for this run alone (hv.ini keeps its own value:
  // only the Extras menu writes it).
  game->fieldOfViewSetting = static_cast<float>(settings.accessibility.field_of_view);
  game->SetThirdPerson(settings.camera.third_person || options.thirdPerson);
  game->SetCameraRollShare(settings.camera.roll);
  game->SetSoundCaptions(settings.accessibility.sound_captions);

  // The game's sound: with a window, or offline with --audio-offline (which
  // --audio-capture and --audio-period turn on), then without a device, a
  // window's too: the sound (and a cutscene that follows it) keeps the
  // game's clock instead of the device's. A sound that does not start
  // leaves the game running silent.
  auto sound = std::make_unique<game::GameSound>(*game);
  game::ConnectDemoEffectSounds(*game);
  audio::SpatialSoundWanted() = settings.audio.spatial;
  audio::ChosenOutputDeviceName() = settings.audio.output_device;
  bool soundOpen = false;
  bool devicePending = false;
  if (app.window != nullptr || options.audioOffline) {
    bool deviceNow = false;
    if (app.window != nullptr && !options.audioOffline) {
      deviceNow = WaitForAudioStart(0.25);
      if (!deviceNow) {
        LogWarn("audio: the audio devices are still starting; the sound opens its device when they are ready");
        devicePending = true;
      }
    }
    soundOpen = sound->Init(deviceNow, "Eng", settings.audio.surround || settings.audio.spatial);
    if (soundOpen) {
      sound->System().SetVolume(settings.audio.volume);
      if (options.seed != 0) sound->System().SetRandomSeed(static_cast<std::uint32_t>(options.seed));
      AttachGameSound(*game, sound.get());
    }
  }
  devicePending = devicePending && soundOpen;
  LogBootStep("sound");
  // The game UI: without it (no pipeline, no UI data) the game runs on and
  // draws no 2D layer.
  LogInfo("startup: game UI");
  game::GameUi gameUi;
  TitleStart title;
  if (gameUi.Init(&app.renderer, &app.textures, &vfs)) {
    gameUi.survivalVisionsDir = CurrentDataDir() / fmt::format("survival-visions-v{}", 2);
    // The canvas as the window's size lays it until the first recording.
    gameUi.canvas = game::FitUiCanvas(static_cast<std::uint32_t>(std::max(options.width, 0)),
                                      static_cast<std::uint32_t>(std::max(options.height, 0)));
    gameUi.canvasValid = true;
    gameUi.supportAllowed = settings.ui.support_prompts;
    title = ShowTitlePicture(app, options, gameUi);
    ThankForUpdate(app, gameUi);
    PassNotices(app, gameUi);
    // The menus open on their own (the first-boot menu) with a window or
    // --options-menu.
    game->menusEnabled = app.window != nullptr || options.optionsMenu;
  }
  // The effects pass: its hooks are bound only when it starts; otherwise
  // the game runs without effects.
  LogInfo("startup: effects pass");
  VfxPass vfxPass;
  const bool vfxReady = vfxPass.Init(&app.renderer, &app.textures, &vfs);
  if (vfxReady) {
    InstallEffectHooks(app.scene, &vfxPass);
  } else {
    LogWarn("effects: the effects pass did not start; effects are off");
  }
  // The hooks never outlive the pass, also when the loop ends through an
  // exception (a normal end clears them first).
  struct EffectHooksGuard {
    decltype(app.scene)& scene;
    ~EffectHooksGuard() { ClearEffectHooks(scene); }
  } effectHooksGuard{app.scene};

  // The gamepad manager, configured from the settings; the input devices
  // take part with a window or --virtual-pads.
  const std::unique_ptr<PadLayer> padLayer = MakeSdlPadLayer();
  GamepadManager pads(*padLayer);
  pads.mouseFactor = settings.input.mouse_sensitivity * 0.0015f;
  pads.gamepadSensitivity = settings.input.gamepad_sensitivity;
  pads.deadZone = settings.input.gamepad_dead_zone;
  pads.vibration = settings.input.rumble;
  pads.extendedRumble = ExtendedRumbleFlags(settings.input.rumble_profile, settings.input.rumble).triggerRumble != 0;
  pads.promptStyle = settings.input.prompt_style;
  pads.sprintToggle = settings.accessibility.sprint_toggle;
  pads.zoomToggle = settings.accessibility.zoom_toggle;
  pads.gyroMode = settings.accessibility.gyro;
  pads.gyroSensitivity = settings.accessibility.gyro_sensitivity;
  pads.gyroTightening = settings.accessibility.gyro_tightening;
  pads.gyroBias = GyroBiasOf(settings);
  LoadBindings(settings.keys);
  const bool devices = app.window != nullptr || options.virtualPads;
  if (app.window != nullptr) StartCaptureHotKey();
  FinishControllerStart();
  if (devices) {
    if (ControllersReady()) {
      pads.OpenConnected();
    } else {
      LogInfo("input: the controllers are still starting; the pads join when they are ready");
    }
  }

  // The PC settings model, kept until the loop ends: the option menu's
  // settings source once the game UI is up.
  ProgramPcApp pcApp(app);
  ProgramPcGame pcGame(*game, app.textures);
  ProgramPcPads pcPads(devices ? &pads : nullptr);
  PcSettings pcSettings(pcApp, pcGame, pcPads);
  if (gameUi.ready) gameUi.optionMenu.source = &pcSettings;

  // Pipelines made ahead of need on the warm-up threads while the first
  // frames run; the frame head reports their end.
  vk::PipelineWarmup warmup;
  if (vfxReady) {
    vfxPass.AddPipelineWarmup(warmup, gpu::Format::R16G16B16A16_SFLOAT, gpu::Format::D32_SFLOAT,
                              gpu::Format::R16G16B16A16_SFLOAT);
  }
  app.renderer.AddPipelineWarmup(warmup);
  const unsigned int warmupThreads = vk::PipelineWarmupThreads(std::thread::hardware_concurrency());
  LogInfo("pipelines: {} to make ahead on {} threads", warmup.jobs.size(), warmupThreads);
  vk::StartPipelineWarmup(warmup, warmupThreads);

  const int headlessFpsLimit = options.headless ? HeadlessFpsLimit(std::getenv("HV_HEADLESS_FPS_LIMIT")) : 0;
  ApplyCrosshairSettings(*game, app.settings);

  ProgramFrameHeadServices headServices(app.window);
  if (gameUi.ready) headServices.SetUi(&gameUi);
  FrameHead head(headServices, app.window != nullptr, title.seconds);
  if (title.shaderScreen) head.ShowShaderScreen(title.waiting);
  if (app.window != nullptr) head.SetInitialFocus(headServices.WindowFocused());
  // Windows HDR: an HDR left on by an earlier run is dealt with, the query starts.
  const char* hdrDry = std::getenv("HV_HDR_SWITCH_DRY");
  ProgramHdrServices hdrServices(app, hdrDry != nullptr && std::string_view(hdrDry) == "off");
  WindowsHdrOwner hdr(hdrServices, app.settings, app.window != nullptr, hdrDry, std::getenv("HV_TEST_HDR_TOGGLE"));
  hdr.Start(app.window != nullptr && (sdl::GetWindowFlags(app.window) & sdl::kWindowInputFocus) != 0);
  // The scene renderer's resources from the mounted game files, before the
  // first frame; its colour tables and reflection cube maps load through the
  // same source as the frames name them.
  app.sceneTextureSource = std::make_shared<QarTextureSource>(vfs.TextureArchive());
  const std::shared_ptr<const AssetOverrides> assetOverrides = vfs.Overrides();
  SceneResourceStep sceneResources(app.scene, *app.sceneTextureSource, assetOverrides.get());
  sceneResources.Frame(mods::CurrentModSet());
  ProgramSession session(app, *game, gameUi, warmup, devices ? &pads : nullptr, head, hdr, hdrServices, &sdl::TicksNs,
                         headlessFpsLimit);
  if (vfxReady) session.SetEffects(&vfxPass);
  session.SetSceneResources(&sceneResources);
  if (soundOpen) {
    session.SetSound(sound.get(), devicePending);
    headServices.SetSound(&sound->System());
  }
  // The head reaches the theater's sound only while the session lives.
  headServices.SetTheater(&session.theater());
  struct HeadTheaterGuard {
    ProgramFrameHeadServices& services;
    ~HeadTheaterGuard() { services.SetTheater(nullptr); }
  } headTheaterGuard{headServices};
  // Windows HDR that this run turned on is turned back off also when the
  // loop ends through an exception (after a normal end this finds nothing
  // left to do).
  struct HdrCloseGuard {
    WindowsHdrOwner& owner;
    ProgramHdrServices& services;
    ~HdrCloseGuard() {
      owner.Exit();
      services.JoinQuery();
    }
  } hdrCloseGuard{hdr, hdrServices};
  // The virtual pads exist only with --virtual-pads; the script's devices
  // drive them and the gamepad manager.
  const std::unique_ptr<VirtualPads> virtualPads = options.virtualPads ? std::make_unique<VirtualPads>() : nullptr;
  game::PadScriptDevices scriptDevices(virtualPads.get(), devices ? &pads : nullptr);
  // The touch controls (HV_TOUCH, with a window) drive virtual pad slot 3,
  // of the script's virtual pads when the run has them, else of their own.
  std::unique_ptr<VirtualPads> touchPads;
  std::unique_ptr<TouchControls> touch;
  if (app.window != nullptr && TouchControlsWanted(std::getenv("HV_TOUCH"))) {
    VirtualPads* slots = virtualPads.get();
    if (slots == nullptr) slots = (touchPads = std::make_unique<VirtualPads>()).get();
    touch = std::make_unique<TouchControls>(AttachTouchPad(*slots, kTouchPadSlot), session.TouchDebug());
    session.SetTouch(touch.get());
  }
  ProgramScriptHooks scriptHooks(app, *game, session.theater());
  const std::unique_ptr<game::InputScript> script = MakeInputScript(options, pads);
  if (script) script->SetGameHooks(&scriptHooks);
  session.SetScript(script.get(), app.window == nullptr && !(options.displayRate > 0.0f),
                    1.0 / static_cast<double>(TickRateOf(options.tickRate)));
  session.SetScriptDevices(&scriptDevices);
  // The R3 label follows the player's device; with a window its paints run
  // on a pool thread.
  game::PromptTextures promptTextures;
  promptTextures.Init(vfs, app.textures, app.window != nullptr);
  session.SetPromptTextures(&promptTextures);
  scriptDevices.SetPromptTextures(&promptTextures);
  session.SetPcSettings(&pcSettings);
  head.Start();
  FrameLoopConfig config;
  config.tickRate = options.tickRate;
  config.displayRate = options.displayRate;
  config.window = app.window != nullptr;
  config.headless = options.headless || app.window == nullptr;
  config.frames = options.frames;
  config.renderAll = options.renderAll;
  config.blendMode = TickBlendMode();
  FrameLoop<ProgramSession> loop(session, config);
  const int loopResult = loop.Run();

  const int result = ShutDownSession(session);
  gameUi.optionMenu.source = nullptr;  // the settings model goes before the UI
  session.SetPromptTextures(nullptr);
  scriptDevices.SetPromptTextures(nullptr);
  session.SetPcSettings(nullptr);
  promptTextures.Shutdown();
  // The locals go in reverse order of their making: the game last.
  return loopResult != 0 ? loopResult : result;
}

}  // namespace hv

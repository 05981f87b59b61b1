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
#include <cstdlib>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <memory>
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

// Hands the notices collected in App::startNotices to a started game UI, in
// the order they came, and empties the list; they wait while the UI is not up.
void PassNotices(App& app, game::GameUi& ui) {
  if (!ui.ready || app.startNotices.empty()) return;
  for (std::string& text : app.startNotices) ui.QueueNotice(std::move(text));
  app.startNotices.clear();
}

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
  // Only the version is written: the settings in memory also hold this run's
  // command-line overrides (--width, --height, --no-vsync), which hv.ini
  // does not keep.
  if (app.settingsPath.empty()) return;
  Settings stored;
  if (!LoadSettings(app.settingsPath, stored, &BuiltInGraphicsPresets())) return;
  stored.ui.last_version = current;
  SaveSettings(app.settingsPath, stored);
}

// The settings' per-pad gyro offsets as the gamepad manager keeps them.
std::map<std::string, std::array<float, 3>> GyroBiasOf(const Settings& settings) {
  std::map<std::string, std::array<float, 3>> out;
  for (const auto& [guid, o] : settings.accessibility.gyro_bias) out[guid] = {o.x, o.y, o.z};
  return out;
}

// The frame head's window, clock and sound in this program.
class ProgramFrameHeadServices final : public FrameHeadServices {
 public:
  explicit ProgramFrameHeadServices(SDL_Window* window) : window_(window) {}
  // The game's sound once it is open; null without one.
  void SetSound(audio::SoundSystem* sound) { sound_ = sound; }
  std::uint64_t NowNs() override { return sdl::TicksNs(); }
  bool WindowFocused() override {
    return window_ != nullptr && (IsForegroundWindow(window_) || IsOwnProcessInForeground());
  }
  bool RaiseWindow() override {
    sdl::RaiseWindow(window_);
    return BringWindowToFront(window_);
  }
  std::string ForegroundText() override {
    const ForegroundWindowInfo info = QueryForegroundWindow(true);
    if (info.processId == 0) return "no foreground window of this process";
    return fmt::format("foreground '{}' (process {})", info.title, info.processId);
  }
  std::string WindowStateText() override {
    return window_ != nullptr ? fmt::format("flags {:#x}", sdl::GetWindowFlags(window_)) : std::string("no window");
  }
  std::string LastWindowEvent() override { return "none"; }
  // The mixer stands still while the game is frozen.
  void PauseSound(bool paused) override {
    if (sound_ != nullptr) sound_->SetFrozen(paused);
  }
  std::uint64_t AudioClock() override { return sound_ != nullptr ? sound_->FramesPlayed() : 0; }
  // The started game UI; null without one.
  void SetUi(game::GameUi* ui) { ui_ = ui; }
  void SetBootText(std::string text) override {
    if (ui_ != nullptr) ui_->SetBootText(std::move(text));
  }
  void ShowTitlePicture(std::uint32_t image, float seconds) override {
    if (ui_ != nullptr) ui_->ShowTitlePicture(image, seconds);
  }
  bool PictureShown() override { return ui_ != nullptr && ui_->titleImage != 0 && ui_->titleTime > 0.0f; }

 private:
  SDL_Window* window_;
  audio::SoundSystem* sound_ = nullptr;
  game::GameUi* ui_ = nullptr;
};

// Windows HDR through the platform layer (outside Windows: not available).
class ProgramHdrServices final : public WindowsHdrServices {
 public:
  ProgramHdrServices(App& app, bool dryOff)
      : app_(app), query_([window = app.window, dryOff] {
          if (dryOff) return WindowsHdrQuery::Answer{0, true};
          const std::optional<bool> on = IsOutputInHdr(window);
          return WindowsHdrQuery::Answer{on ? (*on ? 1 : 0) : -1, WindowsHdrSupported(window)};
        }) {}
  bool Switch(bool on) override { return SetWindowsHdr(app_.window, on); }
  void RestartQuery() override { query_.Restart(); }
  int QueryState() override { return query_.state(); }
  bool QueryPossible() override { return query_.possible(); }
  void SaveSettings() override {
    if (!app_.settingsPath.empty()) hv::SaveSettings(app_.settingsPath, app_.settings);
  }
  // The renderer takes its HDR switch at its next start until it can switch
  // while it runs.
  void SetRendererHdr(bool) override {}
  void RequestOutputRebuild() override {}
  std::uint64_t NowNs() override { return sdl::TicksNs(); }
  void JoinQuery() { query_.Join(); }

 private:
  App& app_;
  WindowsHdrQuery query_;
};

// The gameplay mouse capture through SDL.
class ProgramMouse final : public MouseCaptureSystem {
 public:
  ProgramMouse(SDL_Window* window, WindowTrace& trace) : window_(window), trace_(trace) {}
  bool SetRelativeMode(bool on, std::string& error) override {
    if (sdl::SetWindowRelativeMouseMode(window_, on)) return true;
    error = sdl::GetError();
    return false;
  }
  bool SetGrab(bool on, std::string& error) override {
    if (sdl::SetWindowMouseGrab(window_, on)) return true;
    error = sdl::GetError();
    return false;
  }
  std::string VideoDriver() override {
    const std::string driver = sdl::CurrentVideoDriver();
    return driver.empty() ? std::string("none") : driver;
  }
  void Note(const std::string& text) override { LogWindowInput(trace_, window_, text); }

 private:
  SDL_Window* window_;
  WindowTrace& trace_;
};

// The update step's calls into the update check.
class ProgramUpdateServices final : public UpdateStepServices {
 public:
  explicit ProgramUpdateServices(const update::Checker& checker) : checker_(checker) {}
  bool CheckDone() override { return checker_.Done(); }
  std::optional<update::Release> NewRelease() override { return checker_.NewRelease(); }
  void DetectInGameUpdate() override { update::DetectInGameUpdateOnce(); }
  bool CanUpdateAutomatically(bool packaged) override { return update::CanUpdateAutomatically(packaged); }
  std::string AvailableMessage(const update::Release& release) override { return update::AvailableMessage(release); }
  void MarkFirstFrame() override { update::MarkFirstFrame(); }

 private:
  const update::Checker& checker_;
};

void TakeProgress(App& app, game::Game& game);

// The program's phases of a frame and of its end.
class ProgramSession {
 public:
  using Clock = std::function<std::uint64_t()>;  // nanoseconds

  // `pads` is null when the input devices take no part (headless without
  // --virtual-pads). `ui` is the game UI of the run, started or not; the
  // session shuts it down before the renderer goes.
  ProgramSession(App& app, game::Game& game, game::GameUi& ui, vk::PipelineWarmup& warmup, GamepadManager* pads,
                 FrameHead& head, WindowsHdrOwner& hdr, ProgramHdrServices& hdrServices, Clock clock,
                 int headlessFpsLimit)
      : app_(app), game_(game), warmup_(warmup), pads_(pads), head_(head), hdr_(hdr), hdrServices_(hdrServices),
        mouse_(app.window, trace_), capture_(mouse_), clock_(std::move(clock)), previous_(clock_()),
        upkeep_(app, game, clock_, headlessFpsLimit), services_(app, game, pads), devPanels_(app, game, pads),
        photo_(app, game), ui_(ui), audioCapture_(app.options.audioCapture),
        updateServices_(app.updateCheck),
        update_(updateServices_, app.options.updateNow,
                {app.updateResultTaken, app.updateAtExit, app.updaterLanguage, app.updateNotice,
                 &app.updateQuestionPending}),
        voiceKey_(VoiceKeyScancode(app.settings.voice.key)),
        voice_(microphone_, [] { return std::make_unique<RuntimeRecognizer>(); },
               [&game](std::string_view word) {
                 if (game.puzzles) game.puzzles->Heard(word);
               },
               LoadVoiceTestSound(GetEnv("HV_VOICE_INPUT")), VoiceInputLive(std::getenv("HV_VOICE_INPUT_LIVE"))) {
    upkeep_.SetPhoto(&photo_.photo());
    services_.SetDateFreeCameraOff([this] { photo_.photo().FreeCameraOff(); });
    // The VR view, once the start-up's VR session started.
    if (app_.vr != nullptr) vrView_ = std::make_unique<VrView>(*app_.vr, app_.settings);
    // The game UI over the renderer's picture; cleared again at shutdown.
    // In photo mode (the UI's flag, set every frame) the photo screen
    // replaces the layer, drawn from the view the photo upkeep gathers.
    app_.renderer.overlay = MakeOverlayHook(&ui_, &ui_.photoMode, &photo_.panelView(), &app_.settings);
    app_.renderer.uiVisible = MakeUiLayerQuery(&ui_, &ui_.photoMode);
  }

  // The touch controls (HV_TOUCH with a window); null when they are off.
  void SetTouch(TouchControls* touch) {
    touch_ = touch;
    devPanels_.SetTouchControls(touch);
  }
  // The console label textures that show the player's buttons; null: none.
  void SetPromptTextures(game::PromptTextures* prompts) { promptTextures_ = prompts; }
  // The PC settings model that HV_TEST_SET_FG chooses on (row 20) and whose
  // armory selection the weapon view shows; null: none.
  void SetPcSettings(PcSettings* pc) {
    services_.SetPcSettings(pc);
    pcSettings_ = pc;
  }
  TheaterSlot& theater() { return services_.theater(); }
  // The effects pass whose hooks the scene renderer holds (null: effects
  // are off).
  void SetEffects(VfxPass* vfx) { vfx_ = vfx; }
  // The scene renderer's resource loads, looked after before each frame is
  // presented (null: none).
  void SetSceneResources(SceneResourceStep* resources) { sceneResources_ = resources; }
  // The frame's prompt style: --prompts fixes it for the run.
  PromptFamily PromptStyleOf(const InputState& frame) const {
    const std::optional<PromptOverride>& forced = app_.options.prompts;
    if (!forced) return frame.prompts;
    return {forced->style, {forced->letters[0], forced->letters[1], forced->letters[2], forced->letters[3]}};
  }
  // HV_DEBUG_TOUCH, read once for the run.
  bool TouchDebug() const { return touchDebug_; }

  // --- frame head ------------------------------------------------------------
  bool Head(std::uint64_t frame, bool& running) {
    upkeep_.FrameStart();
    frame_ = frame;
    if (vrView_ != nullptr) {
      // The runtime ending the session ends the run normally, through the
      // game's stop request.
      bool keepRunning = true;
      vrView_->BeginVrFrame(keepRunning);
      if (!keepRunning) game_.stopRequested = true;
      if (!app_.vr->IsSessionRunning()) sdl::Delay(10);
    }
    if (app_.window != nullptr) {
      hdr_.Frame(frame, (sdl::GetWindowFlags(app_.window) & sdl::kWindowInputFocus) != 0,
                 static_cast<std::uint32_t>(sdl::GetDisplayForWindow(app_.window) + 1));
    } else {
      hdr_.Frame(frame, false, 0);
    }
    app_.windowsHdrState = hdr_.state();
    app_.windowsHdrPossible = hdr_.possible();
    // The controllers join once their start is over; then the window's
    // events go to the pads and the pump's own watches.
    if (FinishControllerStart() && pads_ != nullptr) pads_->OpenConnected();
    trace_.frame = frame;
    bool active = true;
    if (app_.window != nullptr) {
      std::uint8_t runningFlag = running ? 1 : 0;
      PumpTargets targets;
      targets.window = app_.window;
      targets.running = &runningFlag;
      targets.fallbackKeyPressed = &voiceKeyPressed_;
      targets.fallbackScancode = voiceKey_;
      targets.eachEvent = [this](const SDL_Event& e) {
        devPanels_.Event(e);
        if (touch_ != nullptr) TouchEvent(e);
        if (pads_ != nullptr) pads_->HandleEvent(sdl::TranslateEvent(e));
      };
      targets.windowMode = [this] { return WindowMode(app_); };
      targets.chooseWindowMode = [this](int mode) {
        app_.settings.display.fullscreen = mode;
        app_.windowModeChosen = true;
        ApplyWindowMode(app_);
        if (!app_.settingsPath.empty()) SaveSettings(app_.settingsPath, app_.settings);
      };
      targets.markResize = [this](int w, int h) { app_.renderer.MarkResizeIfChanged(w, h); };
      targets.windowEvent = [this](const char* name) {
        if (app_.lampDiagnostics) app_.lampDiagnostics->WindowEvent(name);
      };
      active = PumpEvents(trace_, targets);
      running = running && runningFlag != 0;
    } else if (pads_ != nullptr) {
      // Headless with devices: the pads still take their events.
      (void)sdl::PumpInputEvents([this](const sdl::InputEvent& e) { pads_->HandleEvent(e); });
    }
    // Pipelines made ahead: reported once, when every job is done.
    if (!warmupReported_ && warmup_.done.load() == warmup_.jobs.size()) {
      warmup_.Join();
      LogInfo("pipelines: {} made ahead in {:.2f} s{}", warmup_.made.load(), warmup_.ElapsedSeconds(),
              app_.renderer.VulkanContext().pipelineCacheCold ? " (first start, cleared cache or new driver)" : "");
      vk::SetPlaying(true);
      warmupReported_ = true;
    }
    head_.ShaderScreen(warmupReported_, static_cast<std::size_t>(warmup_.done.load()), warmup_.jobs.size());
    OpenPendingSoundDevice(frame);
    const std::optional<bool> scriptFocus =
        scriptDevices_ != nullptr ? scriptDevices_->FocusAt(*script_, frame) : std::nullopt;
    // While VR runs the runtime's focus is the game's.
    if (vrView_ != nullptr) active = !app_.vr->IsPausedByRuntime();
    const bool idle = head_.Decide(frame, active, scriptFocus, GameStep(), warmupReported_);
    SoundOutput(active);
    if (!idle) return true;
    // An idle frame: queued input is dropped, the motors stop, and a shown
    // but frozen window waits a little.
    if (pads_ != nullptr) {
      InputState dropped;
      pads_->Sample(dropped, false, 0, false);
      pads_->SetRumble(0, 0);
      pads_->SetTriggerRumble(0, 0);
    }
    if (app_.window != nullptr && active) sdl::Delay(16);
    return false;
  }

  // --- the game's sound -----------------------------------------------------------
  // The open game sound (null: the run has none) and whether its playback
  // device waits for the audio start thread.
  void SetSound(game::GameSound* sound, bool devicePending) {
    sound_ = sound;
    devicePending_ = sound != nullptr && devicePending;
    appliedDevice_ = app_.settings.audio.output_device;
    periodAudio_ = sound != nullptr && app_.options.audioPeriod > 0 && app_.options.displayRate > 0.0f;
  }
  bool SurroundWanted() const { return app_.settings.audio.surround || app_.settings.audio.spatial; }
  // A device that was still starting at set-up opens once the start is over.
  void OpenPendingSoundDevice(std::uint64_t frame) {
    if (!devicePending_ || IsAudioStartRunning()) return;
    const bool open = sound_->System().OpenDevice(SurroundWanted());
    LogInfo("audio: the audio devices are ready at frame {}; playback device {}", frame,
            open ? "open" : "not available");
    devicePending_ = false;
  }
  // Every frame, idle or not: the volume and the output device follow the
  // settings, and the controller speaker's route takes the controller blocks.
  void SoundOutput(bool active) {
    if (sound_ == nullptr) return;
    audio::SoundSystem& system = sound_->System();
    const Settings::Audio& audio = app_.settings.audio;
    // The sound page names the device the sound plays on.
    if (std::string playing = system.DeviceName(); playing != app_.playbackDeviceName)
      app_.playbackDeviceName = std::move(playing);
    if (audio.volume != appliedVolume_) {
      system.SetVolume(audio.volume);
      appliedVolume_ = audio.volume;
    }
    // A run without a window renders offline and never opens a device.
    if (!devicePending_ && app_.window != nullptr) {
      if (audio.output_device == appliedDevice_) {
        system.ReopenIfDeviceChanged(SurroundWanted(), sdl::TicksNs());
      } else {
        appliedDevice_ = audio.output_device;
        LogInfo("audio: output device set to {} in the settings",
                appliedDevice_.empty() ? std::string("the system default") : fmt::format("'{}'", appliedDevice_));
        audio::ChosenOutputDeviceName() = appliedDevice_;
        const bool open = system.Reopen(SurroundWanted());
        LogInfo("audio: playback device opened again: {}", open ? system.DeviceName() : std::string("none"));
      }
    }
    ControllerSpeaker(system, active);
  }
  // The controller speaker: the route to the pad used last and the captured
  // blocks handed to it.
  void ControllerSpeaker(audio::SoundSystem& system, bool active) {
    const Settings::Audio& audio = app_.settings.audio;
    ControllerRouteInputs in;
    const PadHandle pad = pads_ != nullptr ? pads_->MostRecentPad() : 0;
    if (pad != 0) {
      const sdl::PadProperties p = pads_->PropertiesOf(pad);
      controllerPad_ = {p.vendor, p.product, p.name, p.path, p.connection};
      in.pad = static_cast<std::uint32_t>(pad);
      in.gamepad = &controllerPad_;
      in.padKind = SonyPadKind(p.vendor, p.product);
    }
    in.speakerSetting = audio.controller_speaker;
    in.speakerVolume = audio.controller_speaker_volume;
    in.haptics = ExtendedRumbleFlags(app_.settings.input.rumble_profile, app_.settings.input.rumble).haptics != 0;
    in.allowed = app_.options.virtualPads ? speakerDeviceSet_ : app_.window != nullptr;
    in.soundUp = true;
    in.active = active;
    in.volume = audio.volume;
    in.nowNs = sdl::TicksNs();
    in.mainOutputName = system.DeviceName();
    controllerRoute_.Update(in);
    controllerRoute_.Drain(system, in);
  }
  // The game's mix for the audio capture: silence without an open sound.
  void MixSound(float* out, std::uint32_t frames, std::uint32_t channels) {
    if (sound_ != nullptr) {
      sound_->System().RenderOffline(out, frames, channels);
    } else {
      std::fill_n(out, static_cast<std::size_t>(frames) * channels, 0.0f);
    }
  }
  // Offline audio paced by the display rate: whole periods of the offline
  // clock, before the frame's ticks.
  void PeriodAudio(double frameDelta) {
    if (!periodAudio_) return;
    offlineSeconds_ += frameDelta;
    const auto period = static_cast<std::uint64_t>(app_.options.audioPeriod);
    const auto mix = [this](float* out, std::uint32_t frames, std::uint32_t channels) {
      MixSound(out, frames, channels);
    };
    while (offlineSeconds_ * kCaptureRate >= static_cast<double>(offlineFrames_ + period)) {
      audioCapture_.MixBlock(static_cast<std::uint32_t>(period), mix);
      offlineFrames_ += period;
    }
  }

  double ElapsedSeconds() {
    const std::uint64_t now = clock_();
    if (head_.TakeClockReset()) {  // the pause does not count
      upkeep_.Resumed(static_cast<double>(now - previous_) * 1e-9);
      previous_ = now;
    }
    const double seconds = static_cast<double>(now - previous_) * 1e-9;
    previous_ = now;
    ticksThisFrame_ = 0;
    frameDelta_ = seconds;
    return seconds;
  }

  // Keys, mouse and pads; without input devices the empty record. Until the
  // gameplay mouse is captured a windowed run samples without mouse
  // bindings (mode 0); a run without a window samples in gameplay mode.
  void Sample(InputState& frame, double frameDelta) {
    PeriodAudio(frameDelta);
    // The mouse is captured while the window has the focus and the
    // developer windows are closed, except while the ghost date runs: it is
    // played like a menu, with a free cursor for its buttons and options and
    // the cursor mode's keys (auto and skip among them). Nothing else asks
    // for a free cursor yet (no menus or VR).
    devPanels_.BeforeSample();
    const bool date = game_.date != nullptr;
    if (app_.window != nullptr) capture_.Update(devPanels_.MouseCaptureAllowed() && !date, head_.focused());
    const int mode = date ? 2 : app_.window == nullptr || capture_.succeeded() ? 1 : 0;
    framePrompts_ = 0;
    if (pads_ != nullptr) {
      pads_->Sample(frame, devPanels_.GameKeyboardFocus(), mode, devPanels_.PadsForGame());
      framePrompts_ = frame.prompts.family;
      capturePose_ = frame.capture_pose != 0;
      // F5: the player's marker in the diagnostics' event log.
      if (frame.marker_pressed != 0 && app_.lampDiagnostics) {
        app_.lampDiagnostics->Mark("player-F5");
        app_.lampDiagnostics->OnManualMarker(app_.window);
      }
      TakeGyroCalibration();
    } else {
      frame = InputState{};
    }
    devPanels_.AfterSample(frame, photo_.photo().freeCamera());
    // The touch controls' pad reached the sample through its virtual pad;
    // their look drag adds to the mouse motion. Nothing asks for the d-pad
    // mode yet (no game menus).
    if (touch_ != nullptr) {
      touch_->SetDpadMode(false);
      const auto look = TouchLookMotion(touch_->TakeLookDelta(), app_.settings.input.mouse_sensitivity);
      frame.mouse[0] += look[0];
      frame.mouse[1] += look[1];
    }
    triggersPressed_ = frame.triggers_pressed != 0;
    if (promptTextures_ != nullptr) promptTextures_->Update(PromptStyleOf(frame));
    photo_.Sample(frame, frameDelta);
    // The keyboard's pause key (unless the free camera took the press) asks
    // the game UI for the menu, which opens on the PC page; a pad's Start
    // reaches the UI as its close button and opens the pause menu's first page.
    if (frame.pause_pressed != 0 && pads_ != nullptr && pads_->KeyboardPausePressed() && ui_.ready) ui_.RequestMenu();
    // The controllers add to what the devices set, before the ticks.
    if (vrView_ != nullptr) {
      const bool screen = vrView_->ChooseMode(game_);
      vrView_->MapInput(game_, frame, MenuOpen(), screen, static_cast<float>(frameDelta));
    }
    if (touchDebug_ && game_.player) {
      const glm::vec3 feet = game_.player->body.position;
      for (const std::string& line : touchTrace_.Frame(frame_, {feet.x, feet.y, feet.z}, frame.move, frame.look))
        LogInfo("{}", line);
    }
  }

  // An SDL event of the window for the touch controls: the window's pixel
  // size first (the whole window is the safe area: SDL2 reports none), then
  // the event in the controls' shape.
  void TouchEvent(const SDL_Event& e) {
    int w = 0, h = 0;
    if (sdl::GetWindowSizeInPixels(app_.window, w, h))
      touch_->SetWindow(static_cast<float>(w), static_cast<float>(h), SafeArea{});
    if (const auto event = TouchEventFor(sdl::TranslateTouchEvent(e), sdl::IsVirtualJoystick))
      touch_->HandleEvent(*event);
  }
  // The mouse position in render pixels while the gameplay mouse is free
  // (and not in the ending's final cutscene).
  void Pointer(InputState& tick) {
    tickInput_ = &tick;  // the look-ahead reads the motion no tick has taken
    if (app_.window == nullptr || capture_.succeeded() || GameStep() == 28) return;
    int ww = 0, wh = 0, pw = 0, ph = 0;
    if (!sdl::GetWindowSize(app_.window, ww, wh) || !sdl::GetWindowSizeInPixels(app_.window, pw, ph)) return;
    float x = 0.0f, y = 0.0f;
    sdl::MousePosition(x, y);
    const auto pointer =
        PointerInRender(x, y, ww, wh, pw, ph, app_.renderer.outputWidth(), app_.renderer.outputHeight());
    if (!pointer) return;
    tick.pointer = *pointer;
    tick.pointer_set = 1;
  }
  // Photo mode and the free camera (their keys while the window has the
  // focus, the input script's requests), then the F9 capture pose and report,
  // and the keys that act on the game: F (the flashlight) and F8 (the mod
  // inspector).
  void Extras() {
    photo_.Extras(head_.focused() && devPanels_.ExtrasKeys(), script_);
    // F9: the pose is logged at every press, a report starts when none runs.
    if (capturePose_ && game_.player && game_.floors && game_.steps) game_.LogCapturePose(TickCamera());
    upkeep_.CaptureReportFrame(std::exchange(capturePose_, false));
    static const int kF = sdl::GetScancodeFromName("F");
    static const int kF8 = sdl::GetScancodeFromName("F8");
    GameKeysInput keys;
    keys.keyboardOwned = head_.focused() && devPanels_.ExtrasKeys();
    keys.fDown = keys.keyboardOwned && sdl::KeyDown(kF);
    keys.f8Down = keys.keyboardOwned && sdl::KeyDown(kF8);
    keys.modsLoaded = mods::CurrentModSet() != nullptr;
    const GameKeyActions act = gameKeys_.Frame(keys);
    if (act.flashlight) game_.PressFlashlight();
    if (act.inspector) {
      Camera camera;
      game_.ViewCamera(camera, 1);
      game_.LogModInspect(camera);
    }
  }

  // A finished gyro calibration goes into [gyro_bias] and hv.ini.
  void TakeGyroCalibration() {
    std::string guid;
    std::array<float, 3> offset{};
    if (!pads_->TakeGyroCalibration(guid, offset)) return;
    app_.settings.accessibility.gyro_bias[guid] = {offset[0], offset[1], offset[2]};
    pads_->gyroBias = GyroBiasOf(app_.settings);
    if (!app_.settingsPath.empty()) SaveSettings(app_.settingsPath, app_.settings);
  }

  // --- one tick ---------------------------------------------------------------
  // While the date's scene shows its camera is the frame's, else while a
  // theater runs the theater's.
  Camera TickCamera() {
    Camera camera;
    if (const game::NerithDate* date = DateScene()) {
      camera = date->ViewCamera();
    } else if (const game::ArchiveTheater* theater = services_.theater().theater()) {
      theater->ViewCamera(camera);
    } else {
      game_.ViewCamera(camera, true);
    }
    return camera;
  }
  // The frame's draws: the date's while its scene shows, else the theater's
  // while one runs, else the game's.
  void CollectFrameDraws() {
    if (const game::NerithDate* date = DateScene()) {
      date->AddDraws(draws_);
    } else if (game::ArchiveTheater* theater = services_.theater().theater()) {
      // Nothing of the replay is drawn before it shows its picture.
      if (theater->ShowsPicture()) theater->CollectDraws(draws_);
    } else {
      game_.CollectDraws(draws_);
    }
  }

  void CaptureBlend(game::TickBlend& blend) {
    beforeTick_ = TickCamera();
    draws_.clear();
    CollectFrameDraws();
    // The camera-held draws are kept relative to this tick's view camera.
    AttachToView(draws_, TickCamera());
    blend.CaptureDraws(draws_);
    if (game_.player) {
      blend.eyeCamera = game_.player->MakeCamera();
    }
    blend.cutsceneLights.clear();
    if (game_.demos)
      for (const game::DemoLight& light : game_.demos->currentLights)
        blend.cutsceneLights.push_back({light.demoName, light.name, light.world});
  }

  // The input script, when the run has one (--input-script, --input). With
  // `gameTime` its waits are bounded by the game time of the ticks it ran
  // (an unpaced headless run), else by the steady clock.
  void SetScript(game::InputScript* script, bool gameTime, double tickLength) {
    script_ = script;
    if (script_ != nullptr && gameTime)
      script_->SetClock([this, tickLength] { return static_cast<double>(scriptTicks_) * tickLength; });
  }
  // The script's devices (pads, keys, mouse, expectations, focus); with a script only.
  void SetScriptDevices(game::PadScriptDevices* devices) {
    scriptDevices_ = script_ != nullptr ? devices : nullptr;
    if (script_ != nullptr) script_->SetDevices(devices);
  }
  // The input script's tick, then the survival automation agent's while a
  // night runs; while the free camera flies, the player's input is the
  // neutral one.
  void Script(std::uint64_t frame, InputState& copy) {
    motion_.beforeTick = TickCamera();  // before the script can move it
    if (script_ != nullptr) {
      ++scriptTicks_;
      script_->Apply(frame, game_, copy);
    }
    if (game_.night && game_.night->active) game::StepSurvivalAgent(*game_.night, copy);
    photo_.TickInput(copy);
  }
  int GameStep() const { return game_.steps ? game_.steps->currentStep : -1; }
  // Photo mode and the free camera block the hold.
  void EndingSkip(bool press, bool held, float tickLength) {
    const CameraExtras& mode = photo_.photo();
    game_.UpdateEndingSkipHold(press, held, tickLength, mode.photoMode() || mode.freeCamera());
  }
  void UpdateGame(float tickLength, const InputState& input, bool cameraChanged) {
    ++ticksThisFrame_;
    motion_.cameraChanged = cameraChanged;
    motion_.tickAgain = TickCamera();
    ShownEffects().runtime.KeepPreviousTransforms();
    tick_.t0 = clock_();
    // The archive theater's session runs in place of the game's update; of
    // the player's input it sees only the cancel that leaves it.
    if (services_.theater().Runs()) {
      services_.theater().Tick(tickLength, input);
    } else if (game_.date != nullptr) {
      // The date's tick replaces the game's; the option menu over a date
      // the game asked for holds both.
      services_.DateTick(tickLength, input);
    } else {
      game_.Update(tickLength, input);
    }
    gameSeconds_ += tickLength;
    tick_.t1 = clock_();
  }
  // The effects, the UI and the tick's diagnostics.
  void AfterGame(float tickLength, const InputState& input) {
    // The effects and the game UI follow the shown game: a replay's own
    // effects scene with its session, else the game's.
    game::Game& shown = ShownGame();
    ShownEffects().Update(shown, tickLength);
    ui_.Update(shown, input, tickLength);
    tick_.t2 = tick_.t3 = clock_();
    upkeep_.AddPart(kPartTicks, TickIoLine(frame_, tick_));
    // The sound of the tick's game time, kept by a capture run (unless whole
    // periods of the offline clock are rendered instead).
    if (!periodAudio_) {
      audioCapture_.MixFor(tickLength, [this](float* out, std::uint32_t frames, std::uint32_t channels) {
        MixSound(out, frames, channels);
      });
    }
    tick_.t4 = clock_();
    RecordTickTiming(tick_);
  }

  // --- after the ticks -----------------------------------------------------------
  // The game UI's inputs of the frame, and a use of its support button
  // opens the maker's page.
  void MenuTimers(float seconds) {
    // The option menu's animations run every frame; a confirmed quit in it
    // ends the run.
    if (ui_.ready) ui_.optionMenu.Advance(seconds);
    if (game_.quitRequest) game_.stopRequested = true;
    ui_.supportAllowed = app_.settings.ui.support_prompts;
    // The frame-rate counter: hv.ini's switch, the loop's rate and, while
    // frame generation runs, the rate with the generated frames. DLSS Frame
    // Generation counts its presented frames through Streamline; the others
    // double the rendered rate.
    const streamline::PresentedTotals presented = streamline::DlssgPresentedTotals();
    fps_.Frame(clock_(), {presented.samples, presented.framesPresented},
               UpscaleHost::Instance().AnyFrameGenerationActive(),
               static_cast<int>(app_.scene.upscaleSelection.frameGeneration));
    ui_.frameRateShown = app_.settings.accessibility.fps_counter;
    ui_.renderedFps = fps_.rendered();
    ui_.outputFps = fps_.shown();
    ui_.date = game_.date.get();
    ui_.photoMode = photo_.photo().photoMode();
    if (!ui_.supportRequest.empty()) app_.OpenSupportPage(std::exchange(ui_.supportRequest, std::string()));
  }
  bool MenuOpen() const { return ui_.optionMenu.state != game::OptionMenu::kClosed; }
  // The update step; "--update-now" ends the run through the game's stop
  // request, and the shutdown starts the updater.
  void Services(std::uint64_t frame) {
    if (update_.Frame(frame, game_.options.language)) game_.stopRequested = true;
    // The start's update question asks the game UI for the PC pages, which
    // its next tick opens (unless a first-boot menu comes first).
    if (update_.TakeStartQuestion(ui_.ready)) ui_.pcPageRequest = true;
    services_.Frame(frame, frameDelta_);
    // A replay that has gone takes its effect instances with it.
    if (!services_.theater().Runs()) theaterVfx_.reset();
    if (vrView_ != nullptr) VrRumble();
    photo_.Fly(frameDelta_);
    // A theater's free and model-view cameras fly by the frame's input.
    if (game::ArchiveTheater* theater = services_.theater().theater())
      theater->MoveCamera(static_cast<float>(frameDelta_), photo_.FlightInput());
    // The save is loaded at the session's first step: its progress is taken once then.
    if (!progressTaken_ && game_.saveLoaded) {
      progressTaken_ = true;
      TakeProgress(app_, game_);
    }
    GamePlusNotice();
    PassStartNotices();
  }
  // The game sound's pad motors on the headset's controllers.
  void VrRumble() {
    const auto* sound = dynamic_cast<const game::GameSound*>(game_.Audio());
    if (sound == nullptr || !sound->Ready()) return;
    const std::array<std::uint8_t, 2> levels = sound->System().GetRumble();
    vrView_->Rumble(levels[0], levels[1]);
  }
  // Speech recognition and the microphone page's status, after the
  // services and before the view, with the option menu's state.
  void Voice(double seconds) {
    VoiceFrame f;
    f.seconds = seconds;
    f.keyPressed = std::exchange(voiceKeyPressed_, std::uint8_t{0}) != 0;
    f.triggersPressed = std::exchange(triggersPressed_, false);
    f.devices = pads_ != nullptr;
    f.window = app_.window != nullptr;
    f.keyAssigned = voiceKey_ != 0;
    f.gameAsks = game_.puzzles != nullptr && game_.puzzles->voiceOn;
    f.paused = game_.paused;
    f.menuOpen = MenuOpen();
    f.menuShowsPcSettings = f.menuOpen && ui_.optionMenu.page == 1;
    f.overlayShown = devPanels_.debugPanelShown() || devPanels_.settingsShown();
    voice_.Frame(f, app_.settings.voice.microphone_enabled, app_.settings.voice.device,
                 {app_.micStatusKey, app_.micStateKey, app_.micLevelDb, app_.micStatusText, &app_.micTestActive,
                  &app_.micMonitor});
  }

  // The notices the start-up and the services collected go to the game UI
  // once it is up; without it they wait (and are dropped at the end).
  void PassStartNotices() { PassNotices(app_, ui_); }
  // A Game+ tier to announce joins the notices for the game UI (there is no
  // VR view in this build) and is recorded as announced.
  void GamePlusNotice() {
    if (!game_.steps) return;
    const int tier = game_.GamePlusNoticeDue();
    if (tier <= 0) return;
    app_.startNotices.push_back(GamePlusNoticeMessage(tier));
    game_.GamePlusNoticeGiven(static_cast<std::uint32_t>(tier));
  }
  // The frame's view camera: the tick camera, eased from the camera before
  // the last tick when the loop hands a blend (a jump or a sharp turn
  // snaps, and then nothing blends), then turned by the mouse motion that
  // no tick has taken yet.
  void View(const game::TickBlend* blend, float cameraFactor) {
    viewBlend_ = nullptr;
    itemFactor_ = 1.0f;
    lookPose_ = glm::mat4(1.0f);
    viewCamera_ = TickCamera();
    if (blend != nullptr) {
      const SmoothedCamera smoothed = SmoothTickCamera(beforeTick_, viewCamera_, cameraFactor);
      viewCamera_ = smoothed.camera;
      if (!smoothed.snapped) {
        viewBlend_ = blend;
        itemFactor_ = blend->alpha;
      }
    }
    LookAheadState look;
    look.paced = app_.window != nullptr || app_.options.displayRate > 0.0f;
    look.step = GameStep();
    look.promptFamily = framePrompts_;
    look.cameraChanged = motion_.cameraChanged;
    Camera demoCamera;
    look.demoHoldsPlayer = game_.demos != nullptr && game_.demos->DemoHoldingPlayer() != nullptr;
    look.cameraDemo = game_.demos != nullptr && game_.demos->MakeCamera(demoCamera);
    look.paused = game_.paused;
    look.lookLocks = game_.player ? game_.player->padLocks.Mask(66) : 0;
    if (LookAheadAllowed(look) && tickInput_ != nullptr) {
      const Camera copy = viewCamera_;
      const Camera turned = LookAheadCamera(viewCamera_, TickCamera(), tickInput_->mouse,
                                            game_.options.invertHorizontal, game_.options.invertVertical);
      game_.ThirdPersonTurn(lookPose_, copy, turned);
      Camera placed;
      game_.ReanchorCamera(placed, copy, turned);
      game_.ApplyPeepholeLook(viewCamera_, placed);
    }
  }

  // The frame's pictures: the game's queue and the drawn-frame range.
  // A photo asked for this frame is queued first; the walk map waits for the
  // first frame with pictures to save.
  bool GatherCaptures(std::uint64_t frameBefore) {
    photo_.Gather(frameDelta_);
    capturePending_ = upkeep_.GatherShots(frameBefore);
    WalkMapOnce();
    return capturePending_;
  }

  // What photo mode asks of this frame; photo mode fills it in.
  // Photo mode's render-size request: its panel's resolution and aspect.
  PhotoSizeRequest PhotoRequest() const {
    const CameraExtras& mode = photo_.photo();
    const PhotoSettings& s = mode.panel.settings;
    PhotoSizeRequest request;
    request.photoMode = mode.photoMode();
    request.fourK = s.resolution == 1;
    const float outputAspect = static_cast<float>(app_.renderer.outputWidth()) /
                               static_cast<float>(std::max(app_.renderer.outputHeight(), 1));
    request.photoAspect = s.aspect >= 1 && s.aspect <= 5 ? PhotoAspectRatio(s.aspect, outputAspect) : 0.0f;
    return request;
  }

  // The frame's draws and lighting record, recorded by the scene renderer
  // into the open frame once it runs and the game has its stages.
  // The frame's seconds are the game time of the ticks run since the last
  // build, not the wall clock: what the picture shows (eye adaptation, the
  // focus, the light's flicker) then depends on the game alone, never on
  // how fast this machine drew the frames. A warm-up frame before a capture
  // builds with no time passed and traces nothing.
  void GatherFrame(bool warmUp = false) {
    float seconds = 0.0f;
    if (BuildFrame(warmUp, true, seconds)) app_.scene.Render(viewCamera_, draws_, lighting_, seconds);
  }
  // The frame's scene built from viewCamera_ (with the effects of the view
  // when `effects`); false when there is nothing to build. `seconds`: the
  // game time the frame shows.
  bool BuildFrame(bool warmUp, bool effects, float& seconds) {
    if (!app_.scene.Running() || game_.stages == nullptr) return false;
    seconds = lastBuildSeconds_ ? static_cast<float>(gameSeconds_ - *lastBuildSeconds_) : 0.0f;
    if (!warmUp) lastBuildSeconds_ = gameSeconds_;
    // While the armory page shows, the selected item alone before the
    // studio rig takes the scene's place, from a reset camera and lighting.
    if (PcSettings* pc = ArmoryPageShown()) {
      viewCamera_ = Camera{};
      lighting_ = SceneLighting{};
      BuildArmoryShowcase(pc->armory, pc->ArmoryFilteredSkins(), armoryServices_, warmUp ? 0.0f : seconds,
                          viewCamera_, draws_, lighting_);
      return true;
    }
    // The date's scene in place of the game's: its backdrop first, then its
    // draws and camera (TickCamera, CollectFrameDraws) and, after the scene
    // build, its lighting.
    const game::NerithDate* date = DateScene();
    DateBackdrop(date);
    draws_.clear();
    CollectFrameDraws();
    // The draws between the ticks: camera-held ones relative to the tick's
    // camera while blending, then put back under the camera the frame renders.
    AttachToView(draws_, TickCamera());
    if (viewBlend_ != nullptr) BlendDrawList(*viewBlend_, draws_, itemFactor_, blendBones_);
    // The body turned with a look-ahead of the third-person view.
    if (lookPose_ != glm::mat4(1.0f) && !ViewAttachDisabled()) {
      for (DrawItem& d : draws_)
        if (d.bodyAttached == 1) d.world = lookPose_ * d.world;
    }
    DetachFromView(draws_, viewCamera_);
    if (ViewAttachTraceEnabled() && !warmUp) {
      if (const auto line = ViewAttachTraceLine(frame_, itemFactor_, viewCamera_, draws_)) LogInfo("{}", *line);
    }
    if (RenderTraceEnabled() && ShownGame().demos && !warmUp)
      LogRenderTrace(frame_, ticksThisFrame_, itemFactor_, viewCamera_, ShownGame().demos->demos, draws_);
    // The shown game's scene: the replay's own while a theater runs.
    game::Game& shown = ShownGame();
    game::SceneBuildInputs inputs;
    inputs.camera = &viewCamera_;
    inputs.seconds = warmUp ? 0.0f : seconds;
    inputs.blend = viewBlend_;
    ShownSceneState shownState;
    ReadShownScene(shown, shownState, inputs);
    ReadHandyLight(shown, viewCamera_, handy_);
    inputs.handy = &handy_;
    const game::DemoState& demoState = shownState.demo;
    // A theater's world is its session's; the model view lights its model alone.
    game::ArchiveTheater* theater = services_.theater().theater();
    sceneBuilder_.Build(shown.stages ? *shown.stages : *game_.stages, inputs, lighting_);
    if (date != nullptr) {
      date->Lighting(lighting_);
    } else if (theater != nullptr) {
      theater->ApplyModelLighting(lighting_);
    }
    photo_.Lens(viewCamera_, lighting_);
    if (shown.demos) {
      const game::LensState& lens = shownState.lens;
      shown.demos->SetCameraParamDefaults(lens.focusDistance, lens.aperture, lens.shutter);
    }
    parts_.afterBuild = clock_();
    // The effects of this view: their list goes to the pass, their lights
    // join the frame's.
    const std::size_t sceneLights = lighting_.lights.size();
    if (vfx_ != nullptr && effects) ShownEffects().Prepare(shown, viewCamera_, ViewAspect(), lighting_, *vfx_, itemFactor_);
    parts_.afterVfx = clock_();
    if (RenderTraceEnabled() && !warmUp) {
      const std::vector<EffectLightTrace> effectLights = EffectLightTraces(ShownEffects().runtime);
      std::vector<std::string> cutsceneLights;
      for (const game::DemoSceneLight& light : demoState.lights)
        cutsceneLights.push_back(game::DemoSceneLightName(light));
      LogLightsTrace(frame_, viewCamera_, std::span<const SceneLight>(lighting_.lights).first(sceneLights),
                     effectLights, viewBlend_ != nullptr ? viewBlend_->alpha : 1.0f, cutsceneLights);
    }
    shown.beamIntensity = handy_.radiance;  // the lens glows with the beam
    SetMotionReference(warmUp);
    if (!warmUp && capturePending_) CaptureDumps();
    // The flash picture goes into the frame's post chain; the UI records
    // only the noise that goes with it.
    if (ui_.ready) {
      const game::FlashOverlay flash = ui_.FlashOverlay();
      app_.scene.subliminal = {static_cast<std::int32_t>(flash.image), flash.offset.x, flash.offset.y,
                               flash.image != 0 ? flash.opacity : 0.0f, flash.sizeFactor};
    }
    return true;
  }

  // The PC settings model while the option menu shows its armory page,
  // else null.
  PcSettings* ArmoryPageShown() const {
    const game::PcSettingsSource* source = ui_.optionMenu.source;
    if (pcSettings_ == nullptr || !MenuOpen() || ui_.optionMenu.page != 1 || source == nullptr) return nullptr;
    return pcSettings_->IsArmoryPage() ? pcSettings_ : nullptr;
  }

  // The game the frame shows: a replay's own session while a theater runs,
  // else the main game.
  game::Game& ShownGame() { return hv::ShownGame(game_, services_.theater().theater()); }
  // The effects scene of the shown game: a replay has its own, made with it.
  game::VfxScene& ShownEffects() {
    if (&ShownGame() == &game_) return vfxScene_;
    if (theaterVfx_ == nullptr) theaterVfx_ = std::make_unique<game::VfxScene>();
    return *theaterVfx_;
  }

  // The date whose scene shows, else null.
  const game::NerithDate* DateScene() const {
    return game_.date != nullptr && game_.date->sceneShown ? game_.date.get() : nullptr;
  }
  // The renderer's date side for this frame: the backdrop (the empty record
  // while no date scene shows), the date view and, when the scene appears or
  // goes, a cut of the temporal histories.
  void DateBackdrop(const game::NerithDate* date) {
    const game::NerithDateBackdrop record = date != nullptr ? date->Backdrop() : game::NerithDateBackdrop{};
    app_.scene.backdrop.slot = static_cast<std::int32_t>(record.image);
    app_.scene.backdrop.values = game::NerithDateBackdropValues(record);
    const bool shown = date != nullptr;
    if (shown != dateSceneShown_) app_.scene.historyResetRequest = true;
    dateSceneShown_ = shown;
    app_.scene.dateView = shown;
  }

  // The frame's phase as the diagnostics name it.
  const char* DiagnosticsPhase() const {
    if (head_.shaderScreen()) return "shader-preparation";
    if (TitleShown()) return "title";
    if (devPanels_.settingsShown() || (MenuOpen() && ui_.optionMenu.page == 1)) return "settings";
    if (head_.loadingScreen()) return "loading";
    return "gameplay";
  }

  // The recorded frame described to the diagnostics recorder (when one
  // records), before the renderer ends the frame; in lamp mode the scene
  // renderer's stage images follow.
  void FeedDiagnostics() {
    LampDiagnostics* recorder = app_.lampDiagnostics.get();
    if (recorder == nullptr) return;
    SceneRenderer& scene = app_.scene;
    FrameViewRecord view;
    view.jitterX = scene.upscalerJitter.x;
    view.jitterY = scene.upscalerJitter.y;
    view.ev = scene.ev;
    view.exposure = scene.FrameExposure();
    view.meteredLuminance = scene.MeasuredLuminance();
    static const vfx::LensFlareList kNoFlares;
    const vfx::LensFlareList& flares = vfx_ != nullptr ? vfx_->List().flares : kNoFlares;
    const bool lens = scene.renderOptions.toggles.distortion != 0 && lighting_.valid == 1 && lighting_.distortion != 0;
    const std::string floor = game_.floors ? game_.floors->CurrentFloorName() : std::string();
    recorder->UpdateFrame(game_.tickCount, floor, viewCamera_, lighting_, view, flares, ViewAspect(), lens,
                          app_.renderer, app_.window, MenuOpen() || devPanels_.settingsShown(), game_.paused,
                          DiagnosticsPhase());
    if (!recorder->frameMode() && app_.renderer.d3d12 == nullptr) scene.FeedLampDiagnostics(*recorder);
  }

  // The width-to-height ratio of the view the scene renderer draws.
  float ViewAspect() const {
    const gpu::Extent2D extent = app_.scene.OutputExtent();
    if (extent.width != 0 && extent.height != 0)
      return static_cast<float>(extent.width) / static_cast<float>(extent.height);
    return static_cast<float>(app_.renderer.outputWidth()) / static_cast<float>(std::max(app_.renderer.outputHeight(), 1));
  }

  // The motion-blur reference handed to the scene renderer right before it
  // records: a warm-up frame's is the frame camera; an unpaced frame's is
  // chosen from the frame camera and the tick's two cameras; a paced frame
  // hands none (its camera is smoothed between the ticks instead). Demos
  // play at their own speed in this build (rate 1).
  void SetMotionReference(bool warmUp) {
    const bool paced = app_.window != nullptr || app_.options.displayRate > 0.0f;
    if (paced && !warmUp) return;
    Camera demoCamera;
    const bool cameraDemo = game_.demos != nullptr && game_.demos->MakeCamera(demoCamera);
    const float tickSeconds = MotionTickSeconds(TickRateOf(app_.options.tickRate), cameraDemo, 1.0f);
    MotionReferenceInputs in = motion_;
    in.frame = viewCamera_;
    in.warmedUp = warmUp || motion_.warmedUp;
    in.renderAll = app_.options.renderAll;
    app_.scene.SetMotionCamera(MotionReferenceCamera(in), tickSeconds, previousRendered_);
    if (warmUp) previousRendered_ = true;  // the next frame continues this one
  }

  // A windowed run presents every frame unless the bug screen holds still; a
  // headless run renders the frames the loop asks for (`render`) into the
  // output image. A 4K photo's frame renders at the photo's size, and its
  // settings are put back at the end of the frame.
  FramePresent Present(std::uint64_t frame, bool render) {
    // A mod set that changed what the asset overrides answer loads the
    // renderer's resources again, before the frame begins.
    if (sceneResources_ != nullptr) sceneResources_->Frame(mods::CurrentModSet());
    // There is no game UI in this build, so no bug screen either.
    bugScreen_.Update(false, false, frame - 1);
    PhotoSizeRequest photo = PhotoRequest();
    photo.capturePending = capturePending_;
    const int outW = app_.renderer.outputWidth(), outH = app_.renderer.outputHeight();
    frameCrop_ = CaptureCrop(photo.photoMode, static_cast<float>(outW) / static_cast<float>(std::max(outH, 1)),
                             photo.photoAspect);
    photoFrame_.Begin(photo, false, static_cast<std::uint32_t>(std::max(outW, 0)),
                      static_cast<std::uint32_t>(std::max(outH, 0)), renderOverrides_, viewCamera_, frameCrop_);
    const FramePresent shown =
        PresentThroughVrOr(vrView_.get(), game_, viewCamera_.position, vrCalls_, app_.window != nullptr, frameDelta_,
                           MenuOpen(), capturePending_, [&] { return PresentFrame(frame, render); });
    photoFrame_.End(renderOverrides_);
    return shown;
  }

  FramePresent PresentFrame(std::uint64_t frame, bool render) {
    const bool window = app_.window != nullptr;
    if (window && !WindowedFramePresents(bugScreen_.still(), false)) {
      sdl::Delay(kStillFrameWaitMs);  // the last picture stays on screen
      return FramePresent::kSkipped;
    }
    if (!window && !render) return FramePresent::kSkipped;
    frame_ = frame;
    Renderer& renderer = app_.renderer;
    // The photo-size frame's request; 0 x 0 follows the window.
    renderer.renderSize = {renderOverrides_.width, renderOverrides_.height};
    SetCompositeInputs(renderer);
    // Frames rendered unseen before a capture, so that what settles over
    // frames has settled in the picture; a skipped start ends the warm-up.
    motion_.warmedUp = false;
    if (capturePending_) {
      for (int i = 0; i < app_.options.shotWarmup; ++i) {
        if (!renderer.BeginFrame(false)) break;
        GatherFrame(true);
        exposureReseed_(app_.scene, ShownGame());
        motion_.warmedUp = true;
        renderer.EndFrame(false);
      }
    }
    // A headless run that renders only the frames it looks at renders the
    // first of them once unseen when no picture is taken of it or at the
    // end (those stay as the frames before them leave them): a software
    // device compiles its shaders at their first draw, seconds the frame's
    // own timing line then leaves out (it gives that first frame apart).
    if (!window && !capturePending_ && app_.options.screenshot.empty() && !app_.options.renderAll &&
        app_.scene.renderedFrames == 0 && renderer.BeginFrame(false)) {
      GatherFrame(true);
      exposureReseed_(app_.scene, ShownGame());
      motion_.warmedUp = true;
      renderer.EndFrame(false);
    }
    // The developer overlay, laid out before the frame that draws it.
    if (window) devPanels_.Frame(draws_.size());
    parts_ = FramePartStamps{};
    parts_.frame = frame;
    parts_.beforeBegin = clock_();
    if (!renderer.BeginFrame(window)) {
      // A skipped frame (a minimised window, an output being made again)
      // waits a little instead of spinning.
      if (window) sdl::Delay(16);
      return FramePresent::kSkipped;
    }
    const std::uint64_t buildStart = parts_.afterBegin = parts_.afterBuild = parts_.afterVfx = clock_();
    GatherFrame();
    FeedDiagnostics();
    // No effects scene in this build: no effect instance distorts the view.
    // A change restarts the renderer's temporal histories.
    if (viewDistortion_.Update(false)) app_.scene.historyResetRequest = true;
    upkeep_.AddPart(kPartBuild, static_cast<double>(clock_() - buildStart) * 1e-6);
    exposureReseed_(app_.scene, ShownGame());
    parts_.beforeEnd = clock_();
    renderer.EndFrame(window);
    if (!firstFrameLogged_) {
      firstFrameLogged_ = true;
      LogBootStep("first frame", head_.shaderScreen() ? "the shader preparation screen"
                                 : TitleShown()       ? "the title picture"
                                                      : "the loading screen");
    }
    // The renderer's own parts of the frame, in milliseconds.
    constexpr FramePart kRendererParts[] = {kPartFence, kPartReflex, kPartAcquire, kPartEndRecord, kPartSubmit,
                                            kPartPresent};
    for (std::size_t i = 0; i < renderer.timings.size(); ++i) {
      upkeep_.AddPart(kRendererParts[i], static_cast<double>(renderer.timings[i]));
    }
    upkeep_.DrawnFrame(parts_);
    return FramePresent::kShown;
  }

  // The title picture is on screen (with time left).
  bool TitleShown() const { return ui_.ready && ui_.titleImage != 0 && ui_.titleTime > 0.0f; }

  // The composite's inputs of this frame. The game UI is part of every run
  // and draws the game's fade itself, so the renderer's tint carries the
  // fade's colour with no amount. The output is plain (no grade, grain or
  // brightness) while the title picture or the shader-preparation screen is
  // on screen. The settings preview is the HDR calibration's test pattern
  // while its overlay shows over the PC pages, else 0.
  void SetCompositeInputs(Renderer& renderer) {
    renderer.brightness = game_.options.BrightnessFactor();
    renderer.plainOutput = TitleShown() || head_.shaderScreen();
    // The shown game's fade colour; black while a replay has no picture yet.
    const std::array<float, 4> tint = ShownScreenTint(ShownGame(), services_.theater().theater());
    renderer.screenTint = tint;
    renderer.compositeFlag = 0;
    renderer.settingsPreview = 0;
    game::PcSettingsSource* pc = ui_.optionMenu.source;
    if (MenuOpen() && ui_.optionMenu.page == 1 && pc != nullptr && pc->HdrOverlayActive()) {
      renderer.settingsPreview = pc->HdrCalibration().pattern;
    }
  }

  // On a frame with pictures to save: HV_DRAW_DUMP writes the frame's draws
  // to its value + the frame number + ".bin"; HV_TARGET_DUMP has the
  // renderer keep its targets and dumps them beside each picture.
  void CaptureDumps() {
    if (drawDump_) app_.scene.DumpDraws(draws_, *drawDump_ + std::to_string(frame_) + ".bin");
    if (targetDump_) {
      app_.scene.targetDumpPending = true;
      upkeep_.DumpTargetsWithShots();
    }
  }

  // HV_WALK_MAP names a file for the map of where the player can walk from
  // the feet; it is written once, on the first frame with pictures to save
  // (HV_WALK_FINE: finer cells and more directions).
  void WalkMapOnce() {
    if (walkMapDone_ || !upkeep_.CapturesPending()) return;
    walkMapDone_ = true;
    const char* path = std::getenv("HV_WALK_MAP");
    if (path == nullptr || *path == '\0' || !game_.player) return;
    const game::CharacterController& body = game_.player->body;
    const game::WalkMap map =
        game::ProbeWalkMap(game_.walkCollision, body, body.position, std::getenv("HV_WALK_FINE") != nullptr);
    game::WriteWalkMap(path, map, game_.walkCollision);
  }

  // Timing, pacing and the start markers after the presentation.
  void Upkeep(std::uint64_t frame, FramePresent shown) {
    previousRendered_ = shown == FramePresent::kShown;
    upkeep_.SetStartScreens(head_.shaderScreen(), TitleShown());
    upkeep_.AfterPresent(frame, shown == FramePresent::kShown, head_.loadingScreen(), devPanels_.settingsShown(),
                         game_.paused, photo_.photo().photoMode());
  }

  bool StopRequested() const { return game_.stopRequested; }

  // The run ends with this frame. A VR run's --screenshot is one of the
  // frame's captures, so that each view writes its own picture (one per
  // eye, or one of the virtual screen) as it is drawn; the renderer's last
  // picture at the stop would be the right eye's alone.
  void LastFrame(std::uint64_t) {
    if (vrView_ != nullptr && !app_.options.screenshot.empty()) upkeep_.QueueEndShot(app_.options.screenshot.string());
  }

  // The run's stop line; with --screenshot the last frame, whole, is written
  // there in the foreground (a failure is the renderer's error line); a VR
  // run's views have written it already. False when that picture could not
  // be written.
  bool LogStop(std::uint64_t frame) {
    const glm::vec3 feet = game_.player ? game_.player->body.position : glm::vec3(0.0f);
    LogInfo("game: stopped at frame {}: step {}, floor {}, loop {}, feet ({:.2f} {:.2f} {:.2f})", frame, GameStep(),
            game_.floors ? game_.floors->CurrentFloorName() : std::string(), game_.floors ? game_.floors->loop : 0,
            feet.x, feet.y, feet.z);
    if (app_.options.screenshot.empty()) return true;
    if (vrView_ != nullptr) {
      const FrameUpkeep::EndShot end = upkeep_.EndShotResult();
      if (end == FrameUpkeep::EndShot::kNotDrawn) {
        LogError("vr: no picture for --screenshot {}: the run's last frame drew no whole VR view (the VR session "
                 "had ended or was not running)",
                 app_.options.screenshot.string());
      }
      return end == FrameUpkeep::EndShot::kWritten;
    }
    return app_.renderer.SaveScreenshot(app_.options.screenshot, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f), false, true);
  }

  // --- shutdown ----------------------------------------------------------------
  void CloseMicrophone() { voice_.Close(); }
  void CloseControllerSpeaker() {}
  void ClosePads() {
    if (pads_ != nullptr) pads_->Close();
  }
  std::pair<int, int> ScriptExpectations() const {
    const game::ScriptDevices* devices = script_ != nullptr ? script_->Devices() : nullptr;
    if (devices == nullptr) return {0, 0};
    return {devices->ExpectationsCounted(), devices->ExpectationsFailed()};
  }
  void WriteAudioCapture() { (void)audioCapture_.Write(); }
  void ShutDownSound() {
    game_.SetAudio(nullptr);
    if (sound_ != nullptr) sound_->Shutdown();
    sound_ = nullptr;
  }
  void WaitGpuIdle() {
    if (app_.renderer.device() != nullptr) app_.renderer.device()->WaitIdle();
  }
  void ClearEffectsHooks() {
    if (vfx_ != nullptr) ClearEffectHooks(app_.scene);
  }
  // Pipelines not yet made are not made for a program that is ending; the
  // jobs under way finish (they use the device).
  void JoinWarmup() {
    warmup_.CancelRemaining();
    warmup_.Join();
  }
  void ShutDownEffects() {
    if (vfx_ != nullptr) vfx_->Release();
    vfx_ = nullptr;
  }
  void ClearUiHooks() {
    app_.renderer.overlay = nullptr;
    app_.renderer.uiVisible = nullptr;
  }
  void ShutDownUi() { ui_.Shutdown(); }
  void EndWindowsHdr() {
    hdr_.Exit();
    hdrServices_.JoinQuery();
  }

 private:
  App& app_;
  game::Game& game_;
  vk::PipelineWarmup& warmup_;
  GamepadManager* pads_;
  FrameHead& head_;
  WindowsHdrOwner& hdr_;
  ProgramHdrServices& hdrServices_;
  WindowTrace trace_;
  ProgramMouse mouse_;
  MouseCapture capture_;
  Clock clock_;
  std::uint64_t previous_;
  FpsCounter fps_;
  FrameUpkeep upkeep_;
  FrameServices services_;
  ProgramDevPanels devPanels_;
  PhotoUpkeep photo_;
  // The game UI of the run (owned by RunGame, which outlives the session).
  game::GameUi& ui_;
  AudioCapture audioCapture_;
  // The game's sound: the open front end (null: none), its pending device,
  // the volume and output device last applied, and the offline clock of
  // period-paced audio (seconds passed, sample frames rendered).
  game::GameSound* sound_ = nullptr;
  bool devicePending_ = false;
  // The controller speaker's route to the pad used last, kept up every frame.
  ControllerSpeakerOutput controllerSpeaker_;
  ControllerRoute<ControllerSpeakerOutput> controllerRoute_{controllerSpeaker_};
  ControllerPad controllerPad_;
  // With --virtual-pads the route runs only for HV_CONTROLLER_SPEAKER_DEVICE (read once).
  bool speakerDeviceSet_ = EnvIsSet("HV_CONTROLLER_SPEAKER_DEVICE");
  float appliedVolume_ = -1.0f;
  std::string appliedDevice_;
  bool periodAudio_ = false;
  double offlineSeconds_ = 0.0;
  std::uint64_t offlineFrames_ = 0;
  double frameDelta_ = 0.0;
  bool capturePose_ = false;
  GameKeys gameKeys_;
  bool walkMapDone_ = false;
  std::optional<std::string> drawDump_ =
      EnvIsSet("HV_DRAW_DUMP") ? std::optional<std::string>(GetEnv("HV_DRAW_DUMP")) : std::nullopt;
  bool targetDump_ = EnvIsSet("HV_TARGET_DUMP");
  TickStamps tick_;
  FramePartStamps parts_;  // of the frame being drawn
  bool warmupReported_ = false;
  bool firstFrameLogged_ = false;
  bool progressTaken_ = false;
  VfxPass* vfx_ = nullptr;
  PcSettings* pcSettings_ = nullptr;
  GameArmoryServices armoryServices_{game_, app_.textures};
  SceneResourceStep* sceneResources_ = nullptr;
  game::VfxScene vfxScene_;       // the game's effect instances, ticked after each game tick
  // The running replay's effect instances (its session's; made with the
  // replay, dropped once it has gone).
  std::unique_ptr<game::VfxScene> theaterVfx_;
  std::vector<DrawItem> draws_;
  game::RenderSceneBuilder sceneBuilder_;
  SceneLighting lighting_;
  game::HandyLightInputs handy_;
  Camera viewCamera_;
  const game::TickBlend* viewBlend_ = nullptr;
  bool dateSceneShown_ = false;  // in the last frame built
  // The view camera's inputs: the camera before the frame's last tick, the
  // last tick's camera-changed flag, the prompts of the frame's sample, the
  // ticks' input (its mouse motion not yet taken), and what the view decided:
  // the draws' blend factor and the third-person body's look-ahead turn.
  Camera beforeTick_;
  // The motion-blur reference's inputs as the ticks leave them: the camera
  // before the frame's last tick and the one read again before its update,
  // whether that tick changed the camera, and whether warm-up frames were
  // rendered this frame; and whether the previous frame was rendered.
  MotionReferenceInputs motion_;
  bool previousRendered_ = false;
  // The game's exposure after each recorded view (normal, warm-up or VR).
  ExposureReseed exposureReseed_;
  std::uint8_t framePrompts_ = 0;
  const InputState* tickInput_ = nullptr;
  float itemFactor_ = 1.0f;
  glm::mat4 lookPose_{1.0f};
  // The presentation's state: the frame's capture, the bug screen, the photo
  // size and the view distortion.
  bool capturePending_ = false;
  BugScreenWatch bugScreen_;
  PhotoSizeFrame photoFrame_;
  RenderOverrides renderOverrides_;
  CropRect frameCrop_;
  ViewDistortion viewDistortion_;
  // Game time: the seconds of all ticks run, and their value at the last
  // scene build (none before the first).
  double gameSeconds_ = 0.0;
  std::optional<double> lastBuildSeconds_;
  // Draw-list blending: the blended bones the frame's draws point into, the
  // frame number and the ticks of this frame for the render trace.
  std::vector<glm::mat4> blendBones_;
  std::uint64_t frame_ = 0;
  int ticksThisFrame_ = 0;
  ProgramUpdateServices updateServices_;
  UpdateStep update_;
  game::InputScript* script_ = nullptr;
  game::PadScriptDevices* scriptDevices_ = nullptr;
  std::uint64_t scriptTicks_ = 0;
  // Voice: the keyboard fallback key, its press this frame (set by the
  // pump), both triggers of this frame's sample, and the voice step over
  // this build's microphone and recogniser.
  int voiceKey_ = 0;
  std::uint8_t voiceKeyPressed_ = 0;
  bool triggersPressed_ = false;
  ProgramMicrophone microphone_;
  VoiceUpkeep voice_;
  TouchControls* touch_ = nullptr;
  game::PromptTextures* promptTextures_ = nullptr;
  // HV_DEBUG_TOUCH: what the game makes of the input, traced.
  const bool touchDebug_ = std::getenv("HV_DEBUG_TOUCH") != nullptr;
  TouchTrace touchTrace_;
  // The renderer's side of a VR frame: the renderer and the scene renderer
  // of this session.
  class ProgramVrCalls final : public VrRenderCalls {
   public:
    explicit ProgramVrCalls(ProgramSession& s) : s_(s) {}
    void RequestRenderSize(int width, int height) override {
      s_.app_.renderer.renderSize = {static_cast<std::uint32_t>(std::max(width, 0)),
                                     static_cast<std::uint32_t>(std::max(height, 0))};
    }
    bool BeginFrame(bool present) override {
      s_.SetCompositeInputs(s_.app_.renderer);
      return s_.app_.renderer.BeginFrame(present);
    }
    void BuildScene(const Camera* camera) override {
      if (camera != nullptr) s_.viewCamera_ = *camera;
      built_ = s_.BuildFrame(false, false, seconds_);
    }
    void Effects(float aspect) override {
      if (built_ && s_.vfx_ != nullptr)
        s_.ShownEffects().Prepare(s_.ShownGame(), s_.viewCamera_, aspect, s_.lighting_, *s_.vfx_, s_.itemFactor_);
    }
    void SetEyeIndex(int eye) override { s_.app_.scene.vrEye = eye; }
    void Render(const Camera* camera, double) override {
      if (!built_) return;
      // The scene's own time advances once per frame: the right eye's 0 s.
      const float seconds = s_.app_.scene.vrEye == 1 ? 0.0f : seconds_;
      s_.app_.scene.Render(camera != nullptr ? *camera : s_.viewCamera_, s_.draws_, s_.lighting_, seconds);
    }
    void SetOutputInputs(const xr::VrTarget* view, const xr::VrTarget* hud, bool ui) override {
      SetVrOutputInputs(s_.app_.renderer, view, hud, ui);
    }
    void EndFrame(bool present) override { s_.app_.renderer.EndFrame(present); }
    // The main game's exposure, after the view or both eyes.
    void ReseedExposureIfChanged() override { s_.exposureReseed_(s_.app_.scene, s_.game_); }
    // Each view's pictures are written as soon as it is drawn.
    void SaveShots(std::string_view suffix) override { s_.upkeep_.SaveViewShots(s_.frame_, suffix); }
    void TraceStereo(const VrFrame& frame) override {
      LogInfo("vr frame {}: {}x{} head ({:.3f} {:.3f} {:.3f}) yaw {:.1f} left ({:.3f} {:.3f} {:.3f}) right ({:.3f} "
              "{:.3f} {:.3f})",
              s_.frame_, frame.width, frame.height, frame.head.position.x, frame.head.position.y,
              frame.head.position.z, frame.head.yaw * 57.29578f, frame.left.position.x, frame.left.position.y,
              frame.left.position.z, frame.right.position.x, frame.right.position.y, frame.right.position.z);
    }

   private:
    ProgramSession& s_;
    bool built_ = false;
    float seconds_ = 0.0f;
  };
  // The VR view while the start-up's VR session runs; null without one, and
  // every frame takes the normal view.
  std::unique_ptr<VrView> vrView_;
  ProgramVrCalls vrCalls_{*this};
};

// The progress a loaded save brings.
void TakeProgress(App& app, game::Game& game) {
  if (!game.saveLoaded) return;
  if (TakeSaveProgress(app.settings, game.saveLoaded, game.saveFinished) && !app.settingsPath.empty()) {
    SaveSettings(app.settingsPath, app.settings);
  }
  game.loopReachedBits = app.settings.progress.loops_reached;
  game.loopBrowserFinished = app.settings.progress.game_finished;
  game.survivalEntryUnlocked = app.settings.progress.night_unlocked;
  for (const std::string& entry : SplitArchiveList(app.settings.progress.archive)) game.archiveReached.insert(entry);
}

// The script's reach into the game UI (its ui ops and whether its menu is
// open) and the renderer (the GPU allocation-failure switch and the
// video-memory report). The rest of its hooks answer as a game without
// those parts.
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
  // recover a finish the save missed.
  game->knownFinished = settings.progress.game_finished;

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
      game->SetAudio(sound.get());
      game->stages->ForEachStage(MakeStageSoundHook(sound.get()), true);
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
  warmup.Start(warmupThreads);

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

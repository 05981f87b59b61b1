// The program's session: its construction and set-up calls, the frame head,
// the game's sound and the frame's input sample; the notices, gyro offsets
// and save progress it shares with RunGame.
#include "app/program_session.h"

#include <imgui.h>

#include "app/launch/mods_folder.h"

namespace hv {

// Hands the notices collected in App::startNotices to a started game UI, in
// the order they came, and empties the list; they wait while the UI is not up.
void PassNotices(App& app, game::GameUi& ui) {
  if (!ui.ready || app.startNotices.empty()) return;
  for (std::string& text : app.startNotices) ui.QueueNotice(std::move(text));
  app.startNotices.clear();
}

// The settings' per-pad gyro offsets as the gamepad manager keeps them.
std::map<std::string, std::array<float, 3>> GyroBiasOf(const Settings& settings) {
  std::map<std::string, std::array<float, 3>> out;
  for (const auto& [guid, o] : settings.accessibility.gyro_bias) out[guid] = {o.x, o.y, o.z};
  return out;
}

// The progress a loaded save brings.
void TakeProgress(App& app, game::Game& game) {
  if (!game.saveLoaded) return;
  if (TakeSaveProgress(app.settings, game.saveLoaded, game.saveFinished)) SaveAppSettings(app);
  game.loopReachedBits = app.settings.progress.loops_reached;
  game.loopBrowserFinished = app.settings.progress.game_finished;
  game.survivalEntryUnlocked = app.settings.progress.night_unlocked;
  for (const std::string& entry : SplitArchiveList(app.settings.progress.archive)) game.archiveReached.insert(entry);
}

ProgramSession::ProgramSession(App& app, game::Game& game, game::GameUi& ui, vk::PipelineWarmup& warmup,
                               GamepadManager* pads, FrameHead& head, WindowsHdrOwner& hdr,
                               ProgramHdrServices& hdrServices, Clock clock, int headlessFpsLimit,
                               ControllerSpeakerSystem& speakerSystem)
    : app_(app), game_(game), warmup_(warmup), pads_(pads), head_(head), hdr_(hdr), hdrServices_(hdrServices),
      mouse_(app.window, trace_), capture_(mouse_), menuCursor_(mouse_), clock_(std::move(clock)), previous_(clock_()),
      upkeep_(app, game, clock_, headlessFpsLimit), services_(app, game, pads), devPanels_(app, game, pads),
      photo_(app, game, [this] { return services_.theater().Runs(); }), ui_(ui), audioCapture_(app.options.audioCapture),
      controllerSpeaker_(speakerSystem),
      updateServices_(app.updateCheck),
      update_(updateServices_, app.options.updateNow,
              {app.updateResultTaken, app.updateAtExit, app.updaterLanguage, app.updateNotice,
               &app.updateQuestionPending}),
      voiceKeyName_(app.settings.voice.key),
      voiceKey_(VoiceKeyScancode(voiceKeyName_)),
      voice_(microphone_, [] { return std::make_unique<RuntimeRecognizer>(); },
             [&game](std::string_view word) {
               if (game.puzzles) game.puzzles->Heard(word);
             },
             LoadVoiceTestSound(GetEnv("HV_VOICE_INPUT")), VoiceInputLive(std::getenv("HV_VOICE_INPUT_LIVE"))) {
  upkeep_.SetPhoto(&photo_.photo());
  services_.SetLeaveCameraExtras([this] { photo_.photo().LeaveForSession(); });
  // The VR view, once the start-up's VR session started.
  if (app_.vr != nullptr) {
    vrView_ = std::make_unique<VrView>(*app_.vr, app_.settings);
    vrFocus_ = std::make_unique<ProgramVrFocus>(*app_.vr, game_, ui_, photo_.photo());
  }
  // The game UI over the renderer's picture; cleared again at shutdown.
  // In photo mode (the UI's flag, set every frame) the photo screen
  // replaces the layer, drawn from the view the photo upkeep gathers.
  app_.renderer.overlay = MakeOverlayHook(&ui_, &ui_.photoMode, &photo_.panelView(), &app_.settings);
  app_.renderer.uiVisible = MakeUiLayerQuery(&ui_, &ui_.photoMode);
}

void ProgramVrFocus::PauseOnFocusLoss() {
  const int step = game_.steps ? game_.steps->currentStep : -1;
  if (!ui_.ready || step < 0 || MenuOpen() || game_.date != nullptr || game::PauseBlocked(game_)) return;
  photo_.LeaveForSession();
  ui_.OpenMenu(game_, false, false);
}

void ProgramSession::SetTouch(TouchControls* touch) {
  touch_ = touch;
  devPanels_.SetTouchControls(touch);
}

void ProgramSession::SetPcSettings(PcSettings* pc) {
  services_.SetPcSettings(pc);
  pcSettings_ = pc;
}

PromptFamily ProgramSession::PromptStyleOf(const InputState& frame) const {
  const std::optional<PromptOverride>& forced = app_.options.prompts;
  if (!forced) return frame.prompts;
  return {forced->style, {forced->letters[0], forced->letters[1], forced->letters[2], forced->letters[3]}};
}

bool ProgramSession::Head(std::uint64_t frame, bool& running) {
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
    targets.fallbackScancode = VoiceKey();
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
      SaveAppSettings(app_);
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
  // In VR the frame runs while the session runs, and the headset's focus is
  // the game's.
  if (vrView_ != nullptr) active = app_.vr->IsSessionRunning();
  const bool idle = head_.Decide(frame, active, scriptFocus, GameStep(), warmupReported_, vrFocus_.get());
  SoundOutput(active);
  if (!idle) return true;
  // An idle frame: queued input is dropped, the motors stop, and a shown
  // but frozen window waits a little. Nothing said or pressed for the voice
  // during the freeze counts after it: the key's press is dropped, and the
  // microphone is closed (it would record the whole freeze) and the
  // recogniser reset.
  if (pads_ != nullptr) {
    InputState dropped;
    pads_->Sample(dropped, false, 0, false);
    pads_->SetRumble(0, 0);
    pads_->SetTriggerRumble(0, 0);
  }
  voiceKeyPressed_ = 0;
  voice_.Idle();
  if (app_.window != nullptr && active) sdl::Delay(16);
  return false;
}

void ProgramSession::SetSound(game::GameSound* sound, bool devicePending) {
  sound_ = sound;
  devicePending_ = sound != nullptr && devicePending;
  appliedDevice_ = app_.settings.audio.output_device;
  periodAudio_ = sound != nullptr && app_.options.audioPeriod > 0 && app_.options.displayRate > 0.0f;
}

void ProgramSession::OpenPendingSoundDevice(std::uint64_t frame) {
  if (!devicePending_ || IsAudioStartRunning()) return;
  const bool open = sound_->System().OpenDevice(SurroundWanted());
  LogInfo("audio: the audio devices are ready at frame {}; playback device {}", frame,
          open ? "open" : "not available");
  devicePending_ = false;
}

void ProgramSession::SoundOutput(bool active) {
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

void ProgramSession::ControllerSpeaker(audio::SoundSystem& system, bool active) {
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

void ProgramSession::MixSound(float* out, std::uint32_t frames, std::uint32_t channels) {
  if (sound_ != nullptr) {
    sound_->System().RenderOffline(out, frames, channels);
  } else {
    std::fill_n(out, static_cast<std::size_t>(frames) * channels, 0.0f);
  }
}

void ProgramSession::PeriodAudio(double frameDelta) {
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

double ProgramSession::ElapsedSeconds() {
  const std::uint64_t now = clock_();
  if (head_.TakeClockReset()) {  // the pause does not count
    upkeep_.Resumed(static_cast<double>(now - previous_) * 1e-9);
    previous_ = now;
  }
  const double seconds = static_cast<double>(now - previous_) * 1e-9;
  previous_ = now;
  ticksThisFrame_ = 0;
  return seconds;
}

void ProgramSession::Sample(InputState& frame, double frameDelta) {
  // The frame's time as the loop capped it (FrameDelta): the free camera's
  // flight, the photo notice, the rumble and the VR frame move by it, so a
  // hitch of seconds moves nothing further than a tenth of a second would.
  frameDelta_ = frameDelta;
  PeriodAudio(frameDelta);
  // The mouse is captured while the window has the focus and nothing asks
  // for a free cursor: the developer windows, a VR view, and the menu-like
  // screens (the ghost date, a menu over no theater session), which are
  // sampled in cursor mode so the pointer, the clicks and the cursor mode's
  // keys (tabs, auto and skip among them) reach them. Photo mode and a
  // theater's free look take the mouse only while the right button is held.
  devPanels_.BeforeSample();
  const MouseFrameState mouse = MouseFrame();
  if (app_.window != nullptr) capture_.Update(GameplayCaptureAllowed(mouse), head_.focused());
  const int mode = SamplingMode(mouse, capture_.succeeded());
  framePrompts_ = 0;
  const bool keyboard = devPanels_.GameKeyboardFocus();
  if (pads_ != nullptr) {
    pads_->menuOpen = MenuOpen();
    pads_->Sample(frame, keyboard, mode, devPanels_.PadsForGame());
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
  // A pad driving a menu-like screen hides the pointer until the mouse or a
  // key is used again.
  if (app_.window != nullptr) menuCursor_.Update(mouse, capture_.succeeded(), frame);
  triggersPressed_ = frame.triggers_pressed != 0;
  if (promptTextures_ != nullptr) promptTextures_->Update(PromptStyleOf(frame));
  photo_.Sample(frame, frameDelta, keyboard);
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

void ProgramMouse::HoldCursorFromImGui(bool held) {
  if (ImGui::GetCurrentContext() == nullptr) return;
  ImGuiIO& io = ImGui::GetIO();
  if (held) {
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  } else {
    io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
  }
}

MouseFrameState ProgramSession::MouseFrame() {
  MouseFrameState m;
  m.window = app_.window != nullptr;
  m.debugPanel = devPanels_.debugPanelShown();
  m.settingsWindow = devPanels_.settingsShown();
  m.vrView = vrView_ != nullptr;
  m.date = game_.date != nullptr;
  m.menuOpen = MenuOpen();
  TheaterSlot& theater = services_.theater();
  m.theaterRuns = theater.Runs();
  m.photoMode = photo_.photo().photoMode();
  m.theaterFreeLook = theater.theater() != nullptr && theater.theater()->InFreeLook();
  m.rightButton = trace_.rightButton;
  return m;
}

void ProgramSession::TouchEvent(const SDL_Event& e) {
  int w = 0, h = 0;
  if (sdl::GetWindowSizeInPixels(app_.window, w, h))
    touch_->SetWindow(static_cast<float>(w), static_cast<float>(h), SafeArea{});
  if (const auto event = TouchEventFor(sdl::TranslateTouchEvent(e), sdl::IsVirtualJoystick))
    touch_->HandleEvent(*event);
}

void ProgramSession::Pointer(InputState& tick) {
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

void ProgramSession::Extras() {
  ExtrasKeysOwner owner;
  owner.keyboard = head_.focused() && devPanels_.ExtrasKeys();
  owner.uiUp = ui_.ready;
  owner.menuOpen = MenuOpen();
  owner.requestPending = app_.extrasRequest != 0;
  photo_.Extras(ExtrasKeysAllowed(owner), script_, owner.uiUp && owner.menuOpen);
  // F9: the pose is logged at every press, a report starts when none runs.
  if (capturePose_ && game_.player && game_.floors && game_.steps) game_.LogCapturePose(TickCamera());
  upkeep_.CaptureReportFrame(std::exchange(capturePose_, false));
  static const int kF = sdl::GetScancodeFromName("F");
  static const int kF8 = sdl::GetScancodeFromName("F8");
  GameKeysFrame keys;
  keys.focused = head_.focused();
  keys.extrasKeys = devPanels_.ExtrasKeys();
  keys.paused = game_.paused;
  keys.menuOpen = MenuOpen();
  keys.photoMode = photo_.photo().photoMode();
  keys.fDown = keys.focused && sdl::KeyDown(kF);
  keys.f8Down = keys.focused && sdl::KeyDown(kF8);
  keys.modsLoaded = ModsLoaded(app_.mods.get());
  const GameKeyActions act = gameKeys_.Frame(GameKeysInputFor(keys));
  if (act.flashlight) game_.PressFlashlight();
  if (act.inspector) {
    Camera camera;
    game_.ViewCamera(camera, 1);
    game_.LogModInspect(camera);
  }
}

void ProgramSession::TakeGyroCalibration() {
  std::string guid;
  std::array<float, 3> offset{};
  if (!pads_->TakeGyroCalibration(guid, offset)) return;
  app_.settings.accessibility.gyro_bias[guid] = {offset[0], offset[1], offset[2]};
  pads_->gyroBias = GyroBiasOf(app_.settings);
  SaveAppSettings(app_);
}

}  // namespace hv

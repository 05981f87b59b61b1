// The program's session: one game tick (the camera, the draws' blend, the
// input script, the game's update) and the phases after the ticks (menu
// timers, the per-frame services, VR rumble, voice, notices).
#include "app/program_session.h"

namespace hv {

Camera ProgramSession::TickCamera() {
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

void ProgramSession::CollectFrameDraws() {
  if (const game::NerithDate* date = DateScene()) {
    date->AddDraws(draws_);
  } else if (game::ArchiveTheater* theater = services_.theater().theater()) {
    // Nothing of the replay is drawn before it shows its picture.
    if (theater->ShowsPicture()) theater->CollectDraws(draws_);
  } else {
    game_.CollectDraws(draws_);
  }
}

void ProgramSession::CaptureBlend(game::TickBlend& blend) {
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

void ProgramSession::SetScript(game::InputScript* script, bool gameTime, double tickLength) {
  script_ = script;
  if (script_ != nullptr && gameTime)
    script_->SetClock([this, tickLength] { return static_cast<double>(scriptTicks_) * tickLength; });
}

void ProgramSession::SetScriptDevices(game::PadScriptDevices* devices) {
  scriptDevices_ = script_ != nullptr ? devices : nullptr;
  if (script_ != nullptr) script_->SetDevices(devices);
}

void ProgramSession::Script(std::uint64_t frame, InputState& copy) {
  motion_.beforeTick = TickCamera();  // before the script can move it
  if (script_ != nullptr) {
    ++scriptTicks_;
    script_->Apply(frame, game_, copy);
  }
  if (game_.night && game_.night->active) game::StepSurvivalAgent(*game_.night, copy);
  photo_.TickInput(copy);
}

void ProgramSession::EndingSkip(bool press, bool held, float tickLength) {
  const CameraExtras& mode = photo_.photo();
  game_.UpdateEndingSkipHold(press, held, tickLength, mode.photoMode() || mode.freeCamera());
}

void ProgramSession::UpdateGame(float tickLength, InputState& input, bool cameraChanged) {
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
    // the game asked for holds both. The effects and the UI after it see
    // only what the date leaves of the input.
    services_.DateTick(tickLength, input);
  } else {
    game_.Update(tickLength, input);
  }
  gameSeconds_ += tickLength;
  tick_.t1 = clock_();
}

void ProgramSession::AfterGame(float tickLength, const InputState& input) {
  // The effects and the game UI follow the shown game: a replay's own
  // effects scene with its session, else the game's.
  game::Game& shown = ShownGame();
  ShownEffects().Update(shown, tickLength);
  tick_.t2 = clock_();
  ui_.Update(shown, input, tickLength);
  tick_.t3 = clock_();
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

void ProgramSession::MenuTimers(float seconds) {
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
  // On DirectX 12 the renderer's presenter generates the frames.
  const bool generating = app_.renderer.d3d12 != nullptr ? app_.renderer.FrameGenerationActive()
                                                         : UpscaleHost::Instance().AnyFrameGenerationActive();
  fps_.Frame(clock_(), {presented.samples, presented.framesPresented}, generating,
             static_cast<int>(app_.scene.upscaleSelection.frameGeneration));
  ui_.frameRateShown = app_.settings.accessibility.fps_counter;
  ui_.renderedFps = fps_.rendered();
  ui_.outputFps = fps_.shown();
  ui_.date = game_.date.get();
  ui_.photoMode = photo_.photo().photoMode();
  if (!ui_.supportRequest.empty()) app_.OpenSupportPage(std::exchange(ui_.supportRequest, std::string()));
}

void ProgramSession::Services(std::uint64_t frame) {
  if (update_.Frame(frame, game_.options.language)) game_.stopRequested = true;
  // The start's update question asks the game UI for the PC pages, which
  // its next tick opens (unless a first-boot menu comes first); without a
  // question the update notice is shown once.
  if (update_.TakeStartQuestion(ui_.ready)) ui_.pcPageRequest = true;
  update_.ShowNotice(ui_);
  // The save is loaded at the session's first step: its progress is taken once
  // then, before the services' write-back sees the save as read. Otherwise the
  // write-back's first pass would rebuild hv.ini's archive list and night
  // unlock from a game that does not hold them yet, and empty them.
  if (!progressTaken_ && game_.saveLoaded) {
    progressTaken_ = true;
    TakeProgress(app_, game_);
  }
  services_.Frame(frame, frameDelta_);
  // A replay that has gone takes its effect instances with it.
  if (!services_.theater().Runs()) theaterVfx_.reset();
  if (vrView_ != nullptr) VrRumble();
  photo_.Fly(frameDelta_);
  // A theater's free and model-view cameras fly by the frame's input.
  if (game::ArchiveTheater* theater = services_.theater().theater())
    theater->MoveCamera(static_cast<float>(frameDelta_), photo_.FlightInput());
  GamePlusNotice();
  PassStartNotices();
}

void ProgramSession::VrRumble() {
  const auto* sound = dynamic_cast<const game::GameSound*>(game_.Audio());
  if (sound == nullptr || !sound->Ready()) return;
  const std::array<std::uint8_t, 2> levels = sound->System().GetRumble();
  vrView_->Rumble(levels[0], levels[1]);
}

void ProgramSession::Voice(double seconds) {
  VoiceFrame f;
  f.seconds = seconds;
  f.keyPressed = std::exchange(voiceKeyPressed_, std::uint8_t{0}) != 0;
  f.triggersPressed = std::exchange(triggersPressed_, false);
  f.devices = pads_ != nullptr;
  f.window = app_.window != nullptr;
  f.keyAssigned = VoiceKey() != 0;
  f.gameAsks = game_.puzzles != nullptr && game_.puzzles->voiceOn;
  f.paused = game_.paused;
  f.menuOpen = MenuOpen();
  f.menuShowsPcSettings = f.menuOpen && ui_.optionMenu.page == 1;
  f.overlayShown = devPanels_.debugPanelShown() || devPanels_.settingsShown();
  voice_.Frame(f, app_.settings.voice.microphone_enabled, app_.settings.voice.device,
               {app_.micStatusKey, app_.micStateKey, app_.micLevelDb, app_.micStatusText, &app_.micTestActive,
                &app_.micMonitor});
}

int ProgramSession::VoiceKey() {
  if (app_.settings.voice.key == voiceKeyName_) return voiceKey_;
  voiceKeyName_ = app_.settings.voice.key;
  const int key = VoiceKeyScancode(voiceKeyName_);
  if (key != voiceKey_) voiceKeyPressed_ = 0;
  voiceKey_ = key;
  return voiceKey_;
}

void ProgramSession::GamePlusNotice() {
  // The notice is drawn only on a flat screen, by a game UI that is up;
  // until then the tier waits, unannounced, for a frame that can show it.
  if (!game_.steps || vrView_ != nullptr || !ui_.ready) return;
  const int tier = game_.GamePlusNoticeDue();
  if (tier <= 0) return;
  app_.startNotices.push_back(GamePlusNoticeMessage(tier));
  game_.GamePlusNoticeGiven(static_cast<std::uint32_t>(tier));
}

}  // namespace hv

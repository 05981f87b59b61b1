// The program's session: what RunGame (run_game.cpp) builds once the game,
// its sound, UI and input devices stand, and whose phases of a frame and of
// its end the frame loop (app/loop/frame_loop.h) and ShutDownSession
// (app/loop/session_shutdown.h) call, with the small services those phases
// hand to the loop's parts. Its phases are defined by what they do:
//   program_session.cpp           construction, the frame head, the game's
//                                 sound and the input sample
//   program_session_ticks.cpp     one tick and what follows the ticks
//   program_session_frame.cpp     the view, the scene build, the present and
//                                 the frame's upkeep
//   program_session_shutdown.cpp  the steps of the session's end
// Main thread only.
#pragma once

#include <cstdlib>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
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
#include "app/loop/stage_change_guard.h"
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

// Hands the notices collected in App::startNotices to a started game UI, in
// the order they came, and empties the list; they wait while the UI is not up.
void PassNotices(App& app, game::GameUi& ui);

// The settings' per-pad gyro offsets as the gamepad manager keeps them.
std::map<std::string, std::array<float, 3>> GyroBiasOf(const Settings& settings);

// The progress a loaded save brings.
void TakeProgress(App& app, game::Game& game);

// The frame head's window, clock and sound in this program.
class ProgramFrameHeadServices final : public FrameHeadServices {
 public:
  explicit ProgramFrameHeadServices(SDL_Window* window) : window_(window) {}
  // The game's sound once it is open; null without one.
  void SetSound(audio::SoundSystem* sound) { sound_ = sound; }
  // The session's theater slot, whose replay has a sound of its own; null
  // before the session and after it.
  void SetTheater(TheaterSlot* theater) { theater_ = theater; }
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
  // The mixers stand still while the game is frozen: the main game's and a
  // running replay's, whose cutscene follows its own mixer's clock.
  void PauseSound(bool paused) override {
    if (sound_ != nullptr) sound_->SetFrozen(paused);
    if (theater_ != nullptr) theater_->SetSoundFrozen(paused);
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
  TheaterSlot* theater_ = nullptr;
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
  void SaveSettings() override { SaveAppSettings(app_); }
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

// The frame head's view of a VR run: the headset session's focus, the game
// UI's menu and the pause on a lost focus.
class ProgramVrFocus final : public FrameHeadVr {
 public:
  ProgramVrFocus(xr::Host& host, game::Game& game, game::GameUi& ui, CameraExtras& photo)
      : host_(host), game_(game), ui_(ui), photo_(photo) {}
  bool SessionUnfocused() override { return host_.IsVisibleUnfocused(); }
  bool UiLoaded() override { return ui_.ready; }
  bool MenuOpen() override { return ui_.optionMenu.state != game::OptionMenu::kClosed; }
  // As the pause button would: not before the game's first step, over a
  // menu or the date, or while the game holds the pause block. Photo mode and
  // the free camera end first, as before any menu.
  void PauseOnFocusLoss() override;

 private:
  xr::Host& host_;
  game::Game& game_;
  game::GameUi& ui_;
  CameraExtras& photo_;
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
  void MousePosition(float& x, float& y) override { sdl::MousePosition(x, y); }
  void ShowCursor(bool shown) override { sdl::ShowCursor(shown); }
  bool CursorShown() override { return sdl::CursorShown(); }
  void HoldCursorFromImGui(bool held) override;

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

// The program's phases of a frame and of its end.
class ProgramSession {
 public:
  using Clock = std::function<std::uint64_t()>;  // nanoseconds

  // `pads` is null when the input devices take no part (headless without
  // --virtual-pads). `ui` is the game UI of the run, started or not; the
  // session shuts it down before the renderer goes. `speakerSystem` serves
  // the controller speaker's route (SDL's in the program).
  ProgramSession(App& app, game::Game& game, game::GameUi& ui, vk::PipelineWarmup& warmup, GamepadManager* pads,
                 FrameHead& head, WindowsHdrOwner& hdr, ProgramHdrServices& hdrServices, Clock clock,
                 int headlessFpsLimit, ControllerSpeakerSystem& speakerSystem = SdlControllerSpeakerSystem());

  // The touch controls (HV_TOUCH with a window); null when they are off.
  void SetTouch(TouchControls* touch);
  // The console label textures that show the player's buttons; null: none.
  void SetPromptTextures(game::PromptTextures* prompts) { promptTextures_ = prompts; }
  // The PC settings model that HV_TEST_SET_FG chooses on (row 20) and whose
  // armory selection the weapon view shows; null: none.
  void SetPcSettings(PcSettings* pc);
  TheaterSlot& theater() { return services_.theater(); }
  // The effects pass whose hooks the scene renderer holds (null: effects
  // are off).
  void SetEffects(VfxPass* vfx) { vfx_ = vfx; }
  // The scene renderer's resource loads, looked after before each frame is
  // presented (null: none).
  void SetSceneResources(SceneResourceStep* resources) { sceneResources_ = resources; }
  // The frame's prompt style: --prompts fixes it for the run.
  PromptFamily PromptStyleOf(const InputState& frame) const;
  // HV_DEBUG_TOUCH, read once for the run.
  bool TouchDebug() const { return touchDebug_; }

  // --- frame head ------------------------------------------------------------
  bool Head(std::uint64_t frame, bool& running);

  // --- the game's sound -----------------------------------------------------------
  // The open game sound (null: the run has none) and whether its playback
  // device waits for the audio start thread.
  void SetSound(game::GameSound* sound, bool devicePending);
  bool SurroundWanted() const { return app_.settings.audio.surround || app_.settings.audio.spatial; }
  // A device that was still starting at set-up opens once the start is over.
  void OpenPendingSoundDevice(std::uint64_t frame);
  // Every frame, idle or not: the volume and the output device follow the
  // settings, and the controller speaker's route takes the controller blocks.
  void SoundOutput(bool active);
  // The controller speaker: the route to the pad used last and the captured
  // blocks handed to it.
  void ControllerSpeaker(audio::SoundSystem& system, bool active);
  // The game's mix for the audio capture: silence without an open sound.
  void MixSound(float* out, std::uint32_t frames, std::uint32_t channels);
  // Offline audio paced by the display rate: whole periods of the offline
  // clock, before the frame's ticks.
  void PeriodAudio(double frameDelta);

  // The clock's time since the last frame, a pause in the background left
  // out; the loop caps it (FrameDelta) before anything moves by it.
  double ElapsedSeconds();

  // Keys, mouse and pads; without input devices the empty record. A
  // menu-like screen (the date, a menu over no theater session) samples in
  // cursor mode (2) with the mouse released; elsewhere, until the gameplay
  // mouse is captured a windowed run samples without mouse bindings (mode
  // 0), and a run without a window samples in gameplay mode.
  // `frameDelta` is the loop's capped frame time, which the rest of the
  // frame's consumers of the session move by (FrameSeconds).
  void Sample(InputState& frame, double frameDelta);
  // The frame time of the frame's free camera flight, theater cameras,
  // photo notice, rumble and VR frame.
  double FrameSeconds() const { return frameDelta_; }
  // The time the scene renderer's frame advances by (motion blur, the
  // persistence blur, eye adaptation): the time since the previous frame,
  // whether or not a tick ran in it; 0 for a warm-up frame.
  float RenderSeconds(bool warmUp) const;

  // An SDL event of the window for the touch controls: the window's pixel
  // size first (the whole window is the safe area: SDL2 reports none), then
  // the event in the controls' shape.
  void TouchEvent(const SDL_Event& e);
  // What the frame's mouse capture and sampling mode look at.
  MouseFrameState MouseFrame();
  // The mouse position in render pixels while the gameplay mouse is free
  // (and not in the ending's final cutscene).
  void Pointer(InputState& tick);
  // Photo mode and the free camera (their keys while the window has the
  // focus and no option menu or extras request of it takes them, the input
  // script's requests), then the F9 capture pose and report,
  // and the keys that act on the game: F (the flashlight) and F8 (the mod
  // inspector).
  void Extras();

  // A finished gyro calibration goes into [gyro_bias] and hv.ini.
  void TakeGyroCalibration();

  // --- one tick ---------------------------------------------------------------
  // While the date's scene shows its camera is the frame's, else while a
  // theater runs the theater's.
  Camera TickCamera();
  // The frame's draws: the date's while its scene shows, else the theater's
  // while one runs, else the game's.
  void CollectFrameDraws();

  void CaptureBlend(game::TickBlend& blend);

  // The input script, when the run has one (--input-script, --input). With
  // `gameTime` its waits are bounded by the game time of the ticks it ran
  // (an unpaced headless run), else by the steady clock.
  void SetScript(game::InputScript* script, bool gameTime, double tickLength);
  // The script's devices (pads, keys, mouse, expectations, focus); with a script only.
  void SetScriptDevices(game::PadScriptDevices* devices);
  // The input script's tick, then the survival automation agent's while a
  // night runs; while the free camera flies, the player's input is the
  // neutral one.
  void Script(std::uint64_t frame, InputState& copy);
  int GameStep() const { return game_.steps ? game_.steps->currentStep : -1; }
  bool TheaterRuns() { return services_.theater().Runs(); }
  // Photo mode and the free camera block the hold.
  void EndingSkip(bool press, bool held, float tickLength);
  // The theater's, the date's or the game's tick; a date's empties `input`
  // of what it took (DateSessionHost::Tick).
  void UpdateGame(float tickLength, InputState& input, bool cameraChanged);
  // The effects, the UI and the tick's diagnostics.
  void AfterGame(float tickLength, const InputState& input);

  // --- after the ticks -----------------------------------------------------------
  // The game UI's inputs of the frame, and a use of its support button
  // opens the maker's page.
  void MenuTimers(float seconds);
  bool MenuOpen() const { return ui_.optionMenu.state != game::OptionMenu::kClosed; }
  // The update step; "--update-now" ends the run through the game's stop
  // request, and the shutdown starts the updater.
  void Services(std::uint64_t frame);
  // The game sound's pad motors on the headset's controllers.
  void VrRumble();
  // Speech recognition and the microphone page's status, after the
  // services and before the view, with the option menu's state.
  void Voice(double seconds);
  // The keyboard fallback key of [voice] key as it is now: the sound page
  // changes the setting while the session runs. Resolved again only when
  // the text changed; a new key drops a press latched for the old one.
  int VoiceKey();

  // The notices the start-up and the services collected go to the game UI
  // once it is up; without it they wait (and are dropped at the end).
  void PassStartNotices() { PassNotices(app_, ui_); }
  // A Game+ tier to announce joins the notices for the game UI and is
  // recorded as announced, without a VR view and with the game UI up.
  void GamePlusNotice();
  // The frame's view camera: the tick camera, eased from the camera before
  // the last tick when the loop hands a blend (a jump or a sharp turn
  // snaps, and then nothing blends), then turned by the mouse motion that
  // no tick has taken yet.
  void View(const game::TickBlend* blend, float cameraFactor);

  // The frame's pictures: the game's queue and the drawn-frame range.
  // A photo asked for this frame is queued first; the walk map waits for the
  // first frame with pictures to save.
  bool GatherCaptures(std::uint64_t frameBefore);

  // What photo mode asks of this frame; photo mode fills it in.
  // Photo mode's render-size request: its panel's resolution and aspect.
  PhotoSizeRequest PhotoRequest() const;

  // The frame's draws and lighting record, recorded by the scene renderer
  // into the open frame once it runs and the game has its stages.
  // The scene builds with the game time of the ticks run since the last
  // build, not the wall clock: what the game shows (the focus, the light's
  // flicker) then depends on the game alone, never on how fast this machine
  // drew the frames. The renderer moves by the frame's own time
  // (RenderSeconds): a frame without a tick is still a frame later. A
  // warm-up frame before a capture builds with no time passed and traces
  // nothing.
  void GatherFrame(bool warmUp = false);
  // The frame's scene built from viewCamera_ (with the effects of the view
  // when `effects`); false when there is nothing to build. `seconds`: the
  // game time the frame shows.
  bool BuildFrame(bool warmUp, bool effects, float& seconds);

  // The PC settings model while the option menu shows its armory page and
  // is not closing, else null; null too while the free camera (photo mode's
  // too) flies.
  PcSettings* ArmoryPageShown() const;

  // The game the frame shows: a replay's own session while a theater runs,
  // else the main game.
  game::Game& ShownGame() { return hv::ShownGame(game_, services_.theater().theater()); }
  // The effects scene of the shown game: a replay has its own, made with it.
  game::VfxScene& ShownEffects();

  // The date whose scene shows, else null.
  const game::NerithDate* DateScene() const;
  // The renderer's date side for this frame: the backdrop (the empty record
  // while no date scene shows), the date view and, when the scene appears or
  // goes, a cut of the temporal histories.
  void DateBackdrop(const game::NerithDate* date);

  // The frame's phase as the diagnostics name it.
  const char* DiagnosticsPhase() const;

  // The recorded frame described to the diagnostics recorder (when one
  // records), before the renderer ends the frame; in lamp mode the scene
  // renderer's stage images follow.
  void FeedDiagnostics();

  // The width-to-height ratio of the view the scene renderer draws.
  float ViewAspect() const;

  // The motion-blur reference handed to the scene renderer right before it
  // records: a warm-up frame's is the frame camera; an unpaced frame's is
  // chosen from the frame camera and the tick's two cameras; a paced frame
  // hands none (its camera is smoothed between the ticks instead). Demos
  // play at their own speed in this build (rate 1).
  void SetMotionReference(bool warmUp);

  // A windowed run presents every frame unless the bug screen holds still; a
  // headless run renders the frames the loop asks for (`render`) into the
  // output image. A window outside VR asks to render at its size in pixels
  // (ExclusiveModeCheck). A 4K photo's frame renders at the photo's size,
  // and its settings are put back at the end of the frame.
  FramePresent Present(std::uint64_t frame, bool render);

  FramePresent PresentFrame(std::uint64_t frame, bool render);
  // The stage-change guard over the main game's step and current floor.
  void GuardStageChange();
  // What the exclusive-mode check reads of the window: its size in pixels,
  // its flags, the run's window mode and hv.ini's exclusive mode size.
  WindowRenderState WindowRender() const;

  // The title picture is on screen (with time left).
  bool TitleShown() const { return ui_.ready && ui_.titleImage != 0 && ui_.titleTime > 0.0f; }

  // The composite's inputs of this frame. The game UI is part of every run
  // and draws the game's fade itself, so the renderer's tint carries the
  // fade's colour with no amount. The output is plain (no grade, grain or
  // brightness) while the title picture or the shader-preparation screen is
  // on screen. The settings preview is the HDR calibration's test pattern
  // while its overlay shows over the PC pages, else 0.
  void SetCompositeInputs(Renderer& renderer);

  // On a frame with pictures to save: HV_DRAW_DUMP writes the frame's draws
  // to its value + the frame number + ".bin"; HV_TARGET_DUMP has the
  // renderer keep its targets and dumps them beside each picture.
  void CaptureDumps();

  // HV_WALK_MAP names a file for the map of where the player can walk from
  // the feet; it is written once, on the first frame with pictures to save
  // (HV_WALK_FINE: finer cells and more directions).
  void WalkMapOnce();

  // Timing, pacing and the start markers after the presentation.
  void Upkeep(std::uint64_t frame, FramePresent shown);

  bool StopRequested() const { return game_.stopRequested; }

  // The run ends with this frame. A VR run's --screenshot is one of the
  // frame's captures, so that each view writes its own picture (one per
  // eye, or one of the virtual screen) as it is drawn; the renderer's last
  // picture at the stop would be the right eye's alone.
  void LastFrame(std::uint64_t);

  // The run's stop line; with --screenshot the last frame, whole, is written
  // there in the foreground (a failure is the renderer's error line); a VR
  // run's views have written it already. False when that picture could not
  // be written.
  bool LogStop(std::uint64_t frame);

  // --- shutdown ----------------------------------------------------------------
  void EndNight() { services_.EndRunningNight(); }
  void WriteHeldSaves() { game_.SaveAtProgramEnd(); }
  void CloseMicrophone() { voice_.Close(); }
  // The DualSense's audio path goes back to its jack (the DualShock 4's
  // speaker is muted) while its pad is still open.
  void CloseControllerSpeaker() { controllerSpeaker_.Close(); }
  void ClosePads();
  std::pair<int, int> ScriptExpectations() const;
  bool WriteAudioCapture() { return audioCapture_.Write(); }
  void ShutDownSound();
  void WaitGpuIdle();
  void ClearEffectsHooks();
  // Pipelines not yet made are not made for a program that is ending; the
  // jobs under way finish (they use the device).
  void JoinWarmup();
  void ShutDownEffects();
  void ClearUiHooks();
  void ShutDownUi() { ui_.Shutdown(); }
  void EndWindowsHdr();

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
  MenuCursor menuCursor_;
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
  double frameDelta_ = 0.0;  // the loop's frame time, as Sample had it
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
  // The adaptation clock calmed once per floor change in the play step.
  StageChangeGuard stageChange_;
  std::uint8_t framePrompts_ = 0;
  const InputState* tickInput_ = nullptr;
  float itemFactor_ = 1.0f;
  glm::mat4 lookPose_{1.0f};
  // The presentation's state: the frame's capture, the bug screen, the photo
  // size and the view distortion.
  bool capturePending_ = false;
  BugScreenWatch bugScreen_;
  ExclusiveModeCheck exclusiveCheck_;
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
  std::vector<glm::mat4> lookBones_;  // the body's palette turned with the look-ahead (TurnBodyAttached)
  std::uint64_t frame_ = 0;
  int ticksThisFrame_ = 0;
  ProgramUpdateServices updateServices_;
  UpdateStep update_;
  game::InputScript* script_ = nullptr;
  game::PadScriptDevices* scriptDevices_ = nullptr;
  std::uint64_t scriptTicks_ = 0;
  // Voice: the keyboard fallback key as resolved from the setting's text
  // (VoiceKey), its press this frame (set by the pump), both triggers of
  // this frame's sample, and the voice step over this build's microphone and
  // recogniser.
  std::string voiceKeyName_;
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
      float gameSeconds = 0.0f;  // the scene build's; the renderer's time comes with Render
      built_ = s_.BuildFrame(false, false, gameSeconds);
    }
    void Effects(float aspect) override {
      if (built_ && s_.vfx_ != nullptr)
        s_.ShownEffects().Prepare(s_.ShownGame(), s_.viewCamera_, aspect, s_.lighting_, *s_.vfx_, s_.itemFactor_);
    }
    void SetEyeIndex(int eye) override { s_.app_.scene.vrEye = eye; }
    // `seconds`: the frame's time for the screen or the left eye, 0 for the
    // right eye (the renderer's time advances once per frame).
    void Render(const Camera* camera, double seconds) override {
      if (!built_) return;
      s_.app_.scene.vrOutput = true;  // eyes and virtual screen alike go to the headset
      s_.app_.scene.Render(camera != nullptr ? *camera : s_.viewCamera_, s_.draws_, s_.lighting_,
                           static_cast<float>(seconds));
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
  };
  // The VR view while the start-up's VR session runs; null without one, and
  // every frame takes the normal view.
  std::unique_ptr<VrView> vrView_;
  std::unique_ptr<ProgramVrFocus> vrFocus_;  // with the VR view
  ProgramVrCalls vrCalls_{*this};
};

}  // namespace hv

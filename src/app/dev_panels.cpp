/*
 * Connects the developer overlay to the running program. Input passes through Event, BeforeSample
 * and AfterSample into the window switches, and Frame then reads those switches, fills a
 * DevOverlayFrame with values and drawing callbacks, and has it laid out through the renderer's
 * backend. Edits in the settings window reach the app, the game and the gamepads through Targets,
 * while its upscaling section asks ProgramUpscaleSource. The objects are held by reference or
 * plain pointer and must outlive the panels.
 */
#include "app/dev_panels.h"

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>

#include "devices/device_threads.h"
#include "display/window_modes.h"
#include "app/panels/dev_overlay.h"
#include "app/panels/settings_window.h"
#include "game/session/game.h"
#include "input/pads/gamepad_manager.h"
#include "input/touch/touch_controls.h"
#include "input/state/input_state.h"
#include "platform/sdl_devices.h"
#include "platform/sdl_keyboard.h"
#include "upscale/host/upscale_host.h"
#include "upscale/streamline/streamline.h"

namespace hv {
namespace {

// The upscale host and the scene renderer as the upscaling section asks them.
class ProgramUpscaleSource final : public UpscalePanelSource {
 public:
  explicit ProgramUpscaleSource(App& app) : app_(app) {}
  bool CanUseUpscaler(UpscalerKind upscaler, std::string& reason) override {
    return UpscalerAvailable(upscaler, reason);
  }
  FrameGeneration* FsrFrameGeneration() override { return UpscaleHost::Instance().GetFsrFrameGeneration(); }
  FrameGeneration* MetalfxFrameGeneration() override { return UpscaleHost::Instance().GetMetalfxFrameGeneration(); }
  FrameGeneration* XessFrameGeneration() override { return UpscaleHost::Instance().GetXefgFrameGeneration(); }
  // The reason is copied whether or not the probe succeeded, so the return value alone decides.
  bool DlssgProbeUsable(std::string& reason) override {
    const UpscaleHost& host = UpscaleHost::Instance();
    reason = host.dlssgStatus.reason;
    return host.dlssgStatus.Available();
  }
  int DlssgMultiplier() override { return static_cast<int>(streamline::DlssgMultiplier()); }
  Status UpscalerStatus() override {
    Status s;
    const SceneRenderer& scene = app_.scene;
    s.running = scene.upscaling;
    s.renderWidth = scene.RenderExtent().width;
    s.renderHeight = scene.RenderExtent().height;
    s.outputWidth = scene.OutputExtent().width;
    s.outputHeight = scene.OutputExtent().height;
    s.upscaleMs = scene.Timings().upscaler;
    // Called only for the reason text it writes; the returned answer is dropped. While upscaling
    // runs, notActiveReason keeps its default.
    if (!s.running) UpscalerAvailable(scene.upscaleSelection.upscaler, s.notActiveReason);
    return s;
  }

 private:
  App& app_;
};

}  // namespace

std::unique_ptr<UpscalePanelSource> MakeProgramUpscaleSource(App& app) {
  return std::make_unique<ProgramUpscaleSource>(app);
}

namespace {

// The overlay frame's backends: the renderer's graphics backend (Vulkan's, or the
// DirectX 12 device's renderer), then SDL's.
class RendererOverlayBackend final : public DevOverlayBackend {
 public:
  explicit RendererOverlayBackend(Renderer& renderer) : renderer_(renderer) {}
  void NewFrame() override {
    renderer_.ImGuiNewFrame();
    renderer_.ImGuiPlatformNewFrame();
  }

 private:
  Renderer& renderer_;
};

// SDL scancodes follow the USB HID keyboard table, where Tab is 43.
constexpr int kScancodeTab = 43;

}  // namespace

// Carries out what the settings window asks for. pads_ may be null, so the gamepad setters do
// nothing then and the pad count is 0. The upscaling source is a member, so the reference that
// Upscaling returns lives as long as this object.
class ProgramDevPanels::Targets final : public SettingsWindowTargets {
 public:
  Targets(App& app, game::Game& game, GamepadManager* pads) : app_(app), game_(game), pads_(pads), upscale_(app) {}
  void ApplyWindowMode(int mode) override {
    // The mode and the flag are stored first because the call below receives nothing but app_. It
    // needs the hv:: prefix, since this method's own name hides the free function.
    app_.settings.display.fullscreen = mode;
    app_.windowModeChosen = true;
    hv::ApplyWindowMode(app_);
  }
  void SetMouseScale(float scale) override {
    if (pads_ != nullptr) pads_->mouseFactor = scale;
  }
  void SetDeadZone(float deadZone) override {
    if (pads_ != nullptr) pads_->deadZone = deadZone;
  }
  void SetVibration(bool on, ExtendedRumble flags) override {
    if (pads_ == nullptr) return;
    pads_->vibration = on;
    // Of the extended flags, only trigger rumble is passed on, reduced to on or off.
    pads_->extendedRumble = flags.triggerRumble != 0;
  }
  void StopRumble() override {
    if (pads_ == nullptr) return;
    // Body and trigger motors are set by separate calls, so stopping takes both.
    pads_->SetRumble(0, 0);
    pads_->SetTriggerRumble(0, 0);
  }
  std::size_t OpenPads() override { return pads_ != nullptr ? pads_->PadCount() : 0; }
  void SetCameraTilt(float tilt) override { game_.SetCameraRollShare(tilt); }
  // The game's sound is not part of this build: the volume stays stored.
  void SetVolume(float) override {}
  std::vector<std::string> RecordingDevices() override {
    std::vector<std::string> names;
    for (const sdl::AudioDeviceId id : sdl::GetAudioRecordingDevices()) {
      // Devices without a name are left out, so a position in the result is not a position in the
      // device list: three devices with a nameless second one give two entries.
      if (std::optional<std::string> name = sdl::GetAudioDeviceName(id); name && !name->empty())
        names.push_back(std::move(*name));
    }
    return names;
  }
  // Tests only that a save folder is set; the disk is not looked at.
  bool HasSave() override { return !game_.saveStore.folder.empty(); }
  bool ResetProgress() override { return ResetProgressUntilNextStart(game_); }
  UpscalePanelSource& Upscaling() override { return upscale_; }

 private:
  App& app_;
  game::Game& game_;
  GamepadManager* pads_;
  ProgramUpscaleSource upscale_;
};

ProgramDevPanels::ProgramDevPanels(App& app, game::Game& game, GamepadManager* pads)
    : app_(app), game_(game), targets_(std::make_unique<Targets>(app, game, pads)),
      backend_(std::make_unique<RendererOverlayBackend>(app.renderer)),
      switches_(app.options.devUi, app.options.debugPanel, app.window != nullptr) {}

// Defined here, where Targets and the backend are complete types; the header only declares them,
// and unique_ptr needs the full type to delete its object.
ProgramDevPanels::~ProgramDevPanels() = default;

void ProgramDevPanels::Event(const SDL_Event& event) {
  // The result is discarded: what the overlay keeps from the game is asked through
  // GameKeyboardFocus and the other switch queries instead.
  if (app_.window != nullptr) (void)app_.renderer.ImGuiProcessEvent(event);
}

// Hands over whether Tab is held, not a press event, and reports it as released when there is no
// window.
void ProgramDevPanels::BeforeSample() { switches_.TabKey(app_.window != nullptr && sdl::KeyDown(kScancodeTab)); }

void ProgramDevPanels::AfterSample(const InputState& frame, bool freeCamera) {
  switches_.PanelToggle(frame.panel_toggle != 0, freeCamera);
}

bool ProgramDevPanels::GameKeyboardFocus() const {
  // imguiReady must be tested first, because ImGui::GetIO needs an existing context.
  const bool imguiWantsKeyboard = app_.renderer.imguiReady() && ImGui::GetIO().WantCaptureKeyboard;
  return switches_.GameKeyboardFocus(imguiWantsKeyboard);
}

void ProgramDevPanels::Frame(std::size_t drawCount) {
  if (app_.window == nullptr || !app_.renderer.imguiReady()) return;
  // Once the controllers have started, the overlay may read the gamepads.
  if (!app_.renderer.imguiGamepads() && ControllersReady()) app_.renderer.SetImGuiGamepads(true);
  DevOverlayFrame frame;
  frame.settingsShown = switches_.settingsShown();
  frame.debugPanelShown = switches_.debugPanelShown();
  // A pointer rather than a copy, so that the overlay can work on the renderer's own exposure
  // value.
  frame.manualExposure = &app_.renderer.exposure;
  frame.drawCount = drawCount;
  frame.gameWindow = [this] { game_.DrawDebugWindow(); };
  frame.rendererWindow = [this] { app_.scene.DrawDebugPanel(); };
  // Without touch controls the callback stays empty. When hidden, DrawOverlay is still called, but
  // with a null draw list.
  if (touch_ != nullptr) {
    frame.touchControls = [this](bool hidden, float width, float height) {
      touch_->DrawOverlay(hidden ? nullptr : ImGui::GetForegroundDrawList(), width, height);
    };
  }
  frame.settingsWindow = [this] {
    // The window edits the running selection, which the PC upscaling page
    // changes too (app_.upscaleSelection is the start's). hv.ini is written
    // here, with this run's command-line display values put back, not by the
    // window.
    UpscaleSelection& scene = app_.scene.upscaleSelection;
    // The selection is passed by reference, so edits land in the scene renderer at once; the block
    // runs only when the window returns true.
    if (DrawSettingsWindow(app_.settings, {}, scene, *targets_)) {
      SaveAppSettings(app_);
      // The scene renderer runs no spatial test upscaler.
      if (scene.upscaler == UpscalerKind::Spatial) scene.upscaler = UpscalerKind::Off;
      // Keeps the multiplier within 2 to 4 after an edit: 1 becomes 2 and 6 becomes 4.
      scene.frameMultiplier = std::clamp(scene.frameMultiplier, 2, 4);
    }
  };
  // Comes last, since the callbacks and values above must be in place before the overlay is laid
  // out.
  LayOutDevOverlay(frame, *backend_);
}

}  // namespace hv

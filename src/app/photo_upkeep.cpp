#include "app/photo_upkeep.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/log.h"
#include "app/loop/frame_loop.h"
#include "app/loop/frame_shots.h"
#include "app/loop/photo_lens.h"
#include "text/localize.h"
#include "game/session/game.h"
#include "platform/sdl_keyboard.h"

namespace hv {
namespace {

// SDL scancodes of the extras keys.
constexpr int kScancodeH = 11, kScancodeP = 19, kScancodeF6 = 63, kScancodeF7 = 64;
constexpr int kScancodeSpace = 44, kScancodeLeftCtrl = 224, kScancodeLeftShift = 225, kScancodeRightShift = 229;
constexpr int kScancodeE = 8, kScancodeReturn = 40, kScancodeKeypadEnter = 88;

// "{file}" in a text replaced by a name.
std::string WithFile(std::string_view text, std::string_view file) {
  std::string out(text);
  if (const std::size_t at = out.find("{file}"); at != std::string::npos) out.replace(at, 6, file);
  return out;
}

}  // namespace

Camera SessionExtrasGame::ViewCamera() {
  Camera camera;
  game_.ViewCamera(camera, true);
  return camera;
}

void SessionExtrasGame::SetOverrideCamera(const Camera& camera) {
  game_.overrideCamera = camera;
  game_.overrideCameraOn = true;
}

void SessionExtrasGame::ClearOverrideCamera() { game_.overrideCameraOn = false; }

void SessionExtrasGame::SetViewFlags(bool first, bool second) {
  game_.showBody = first;
  game_.bodyView = second;
}

void SessionExtrasGame::SetFreeCamera(bool on) { game_.freeCamera = on; }

bool SessionExtrasGame::Paused() { return game_.paused; }
void SessionExtrasGame::SetPaused(bool paused) { game_.paused = paused; }

void SessionExtrasGame::PostSound(std::string_view event) {
  if (game::GameAudio* audio = game_.Audio()) audio->PostEvent(event, nullptr);
}

bool SessionExtrasGame::DemoHoldsCamera() {
  Camera unused;
  return game_.demos != nullptr && game_.demos->MakeCamera(unused);
}

bool SessionExtrasGame::EndingWithoutNight() {
  const bool night = game_.night != nullptr && game_.night->active;
  return game_.floors != nullptr && game_.floors->IsCurrentFloor("ending") && !night;
}

bool SessionExtrasGame::PlayerFacing(glm::vec3& position, glm::vec3& flatForward) {
  if (game_.player == nullptr) return false;
  position = game_.player->MakeCamera().position + game_.player->cameraOffset;
  flatForward = game_.player->FlatForward();
  return true;
}

std::optional<float> SessionExtrasGame::Raycast(const glm::vec3& origin, const glm::vec3& direction,
                                                float maxDistance) {
  game::RayHit hit;
  if (!game_.walkCollision.Raycast(origin, direction, maxDistance, hit, false)) return std::nullopt;
  return hit.distance;
}

bool SessionExtrasGame::DateRuns() { return game_.dateRunning; }

bool SessionExtrasGame::TheaterRuns() { return theaterRuns_ && theaterRuns_(); }

PhotoUpkeep::PhotoUpkeep(App& app, game::Game& game, std::function<bool()> theaterRuns)
    : app_(app), game_(game), extrasGame_(game, std::move(theaterRuns)), photo_(extrasGame_, outputs_) {}

void PhotoUpkeep::Sample(InputState& frame, double frameSeconds, bool keyboard) {
  keys_.TakePause(frame, photo_);
  frame_ = frame;
  frameSeconds_ = static_cast<float>(frameSeconds);
  keyboard_ = keyboard;
}

void PhotoUpkeep::Extras(bool keysAllowed, game::InputScript* script, bool menuUp) {
  ExtrasKeysDown down;
  if (app_.window != nullptr && sdl::VideoUp()) {
    down.f6 = sdl::KeyDown(kScancodeF6);
    down.f7 = sdl::KeyDown(kScancodeF7);
    down.p = sdl::KeyDown(kScancodeP);
    down.h = sdl::KeyDown(kScancodeH);
    down.enter = sdl::KeyDown(kScancodeReturn) || sdl::KeyDown(kScancodeKeypadEnter);
    down.confirmKeys = down.enter || sdl::KeyDown(kScancodeSpace) || sdl::KeyDown(kScancodeE);
  }
  // Photo mode starts with the aspect of the letterbox setting and the look
  // of the graphics settings.
  outputs_.photoAspect = app_.settings.display.letterbox;
  look_.Frame(photo_.photoMode(), outputs_.look, app_.scene.options, app_.renderer.colourFilter);
  keys_.Frame(down, keysAllowed, frame_, false, photo_);
  TakeExtrasRequest(menuUp);
  if (keysAllowed && photo_.photoMode() && photo_.panelShown) {
    switch (photo_.panel.HandleInput(game_.Audio(), keys_.PanelInput(frame_), frameSeconds_)) {
      case PhotoMode::kTakePhoto:
        photo_.takePhoto = true;
        break;
      case PhotoMode::kResetCamera:
        photo_.ResetCamera();
        break;
      case PhotoMode::kSettingsReset:
        LogInfo("extras: photo settings reset");
        photo_.notice.clear();
        photo_.noticeSeconds = 0.0f;
        break;
      default:
        break;
    }
  }
  if (script == nullptr) return;
  game::InputScript::ViewRequests& r = script->requests;
  glm::vec3 eye(0.0f), facing(0.0f, 0.0f, 1.0f);
  extrasGame_.PlayerFacing(eye, facing);
  ApplyViewRequests(r, photo_, facing, eye);
  if (r.thirdPerson) game_.SetThirdPerson(*r.thirdPerson);
  if (r.viewBody) extrasGame_.SetViewFlags(*r.viewBody, *r.viewBody);
  r.thirdPerson.reset();
  r.viewBody.reset();
}

// The extras page's request: the same toggles as F6 and F7 (the free camera
// only outside photo mode), or leaving the street. It is carried out once
// the option menu has closed: started under the open menu, photo mode would
// leave the menu up (the UI does not update it in photo mode) and its keys
// would stay with the menu. (A menu under photo mode is never closed by
// the UI, so there the request does not wait.)
void PhotoUpkeep::TakeExtrasRequest(bool menuUp) {
  if (app_.extrasRequest != 0 && menuUp && !photo_.photoMode()) {
    game_.closeMenuRequest = true;
    app_.freeCameraOn = photo_.freeCamera();
    app_.photoModeOn = photo_.photoMode();
    return;
  }
  switch (std::exchange(app_.extrasRequest, 0)) {
    case 1:
      if (photo_.photoMode()) break;
      if (photo_.freeCamera()) {
        photo_.FreeCameraOff();
      } else {
        photo_.FreeCameraOn();
      }
      break;
    case 2:
      if (photo_.photoMode()) {
        photo_.LeavePhotoMode();
      } else {
        photo_.EnterPhotoMode();
      }
      break;
    case 3: game_.LeaveStreet(); break;
    default: break;
  }
  app_.freeCameraOn = photo_.freeCamera();
  app_.photoModeOn = photo_.photoMode();
}

void PhotoUpkeep::TickInput(InputState& copy) const {
  if (photo_.freeCamera()) copy = NeutralInput(copy);
}

FreeCameraInput PhotoUpkeep::FlightInput() const {
  FlightKeysDown keys;
  if (app_.window != nullptr && sdl::VideoUp()) {
    keys.shift = sdl::KeyDown(kScancodeLeftShift) || sdl::KeyDown(kScancodeRightShift);
    keys.space = sdl::KeyDown(kScancodeSpace);
    keys.leftCtrl = sdl::KeyDown(kScancodeLeftCtrl);
  }
  return FlightInputFor(frame_, keys, keyboard_);
}

void PhotoUpkeep::Fly(double frameSeconds) {
  if (!photo_.freeCamera()) return;
  photo_.Fly(FlightInput(), static_cast<float>(frameSeconds), game_.options.invertHorizontal,
             game_.options.invertVertical);
}

void PhotoUpkeep::Gather(double frameSeconds) {
  look_.Frame(photo_.photoMode(), outputs_.look, app_.scene.options, app_.renderer.colourFilter);
  if (!photo_.photoMode()) {
    view_ = PhotoPanelView{};
    return;
  }
  photo_.TickNotice(static_cast<float>(frameSeconds));
  const bool taking = photo_.takePhoto;
  if (taking) TakePhoto();
  // The masks frame the photo in the window's picture, also on the frame
  // after a photo-size frame, whose targets are still at the photo's size.
  const gpu::Extent2D out = app_.renderer.FrameOutputSize();
  const float ratio = static_cast<float>(out.width) / static_cast<float>(std::max(out.height, 1u));
  photo_.panel.BuildView(view_, std::clamp(game_.options.language, 0, 13), photo_.notice, ratio);
  // Neither the panel nor the grid's lines are ever in a photo. The masks
  // lie outside the photo's crop of a frame at the window's size; a frame
  // rendered at the photo's own size has none (PhotoSizeFrame).
  view_.visible = photo_.panelShown && !taking;
  if (taking) view_.grid = 0;
}

void PhotoUpkeep::TakePhoto() {
  photo_.takePhoto = false;
  const std::string path = PhotoPath().string();
  const int language = game_.options.language;
  if (path.empty()) {
    LogWarn("extras: no free photo name in {}", PhotoFolder().string());
    photo_.notice = std::string(Localize("pc_photo_save_failed", language));
  } else {
    game_.QueueScreenshot(path);
    photo_.notice = WithFile(Localize("pc_photo_saved", language), ShotFileName(path));
  }
  photo_.noticeSeconds = 4.0f;
}

void PhotoUpkeep::Lens(const Camera& camera, SceneLighting& lighting) {
  if (!photo_.photoMode()) return;
  glm::vec3 player(0.0f), facing(0.0f);
  extrasGame_.PlayerFacing(player, facing);
  const LensRaycast ray = [this](const glm::vec3& o, const glm::vec3& d, float reach) {
    return extrasGame_.Raycast(o, d, reach);
  };
  ApplyPhotoLens(photo_.panel.settings, camera, player, ray, lighting);
}

}  // namespace hv

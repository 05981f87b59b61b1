// The survival part of the game UI's tick: the night's HUD snapshot copied
// into the UI each tick (or the default, hidden one while no night runs or
// HV_SURVIVAL_HUD is 0), the game's crosshair settings, and the flashes that
// the night's requests start: a banner flash per change of its banner
// counter, the dark's count, a short burst of static per change of its
// shake counter, and the omen word's flash per warning and per accusation.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "game/session/game.h"
#include "game/ui/game_ui.h"
#include "text/localize.h"

namespace hv::game {

namespace {

constexpr float kShakeSeconds = 0.2f;
constexpr float kDarkHoldSeconds = 1.05f;
constexpr float kOmenSeconds = 0.55f;

}  // namespace

void GameUi::UpdateSurvivalFeed(Game& game, float dt) {
  crosshairStyle = game.crosshairStyle;
  hitMarkers = crosshairStyle.hitMarker;
  crosshairWhileAiming = crosshairStyle.behindSights;

  SurvivalNight* night = game.night.get();
  const bool running = night != nullptr && night->active;
  if (running && survivalHudOn) {
    survivalHud = night->hud;
  } else {
    survivalHud = SurvivalHud{};
  }
  if (!running) {
    bannerCounter = shakeCounter = 0;
    darkCount = 0;
    omenPrimed = false;
    accusationsPrimed = false;
    omenFlashTime = -1.0f;
    shakeTime = 0.0f;
    return;
  }
  const SurvivalUiRequests& requests = night->hud.requests;
  const bool paused = game.paused;

  // A banner flash of the key's text.
  if (requests.bannerCounter != bannerCounter) {
    bannerCounter = requests.bannerCounter;
    if (bannerCounter != 0 && !requests.bannerKey.empty()) {
      std::string text(Localize(requests.bannerKey, language));
      if (!requests.bannerExtra.empty()) text += "  " + requests.bannerExtra;
      noticeImage = NoticeTexture(text, 1024, 512, 36.0f);
      flash.Start(noticeImage != 0 ? SubliminalFlash::kFixedImageKind : 0, true, noticeImage == 0, {0.0f, 0.0f},
                  requests.bannerHold);
    }
  }

  // The dark's count: a count running on extends the banner it showed.
  if (requests.darkCount != darkCount) {
    const std::int32_t previous = darkCount;
    darkCount = requests.darkCount;
    if (darkCount > 0) {
      const std::string text = fmt::format("{}  {}", Localize("pc_survival_dark", language), darkCount);
      noticeImage = NoticeTexture(text, 1024, 512, 36.0f);
      if (previous != 0 && noticeImage != 0) {
        flash.ShowFixedImage(kDarkHoldSeconds);
      } else {
        flash.Start(noticeImage != 0 ? SubliminalFlash::kFixedImageKind : 0, true, noticeImage == 0, {0.0f, 0.0f},
                    kDarkHoldSeconds);
      }
    }
  }

  // A shake: bars of static for 0.2 s, not for the counter's first value.
  if (requests.shakeCounter != shakeCounter) {
    if (shakeCounter != 0 && !paused) {
      shakeTime = kShakeSeconds;
      shakeSeed = requests.shakeCounter;
    }
    shakeCounter = requests.shakeCounter;
  }
  if (!paused) shakeTime = std::max(0.0f, shakeTime - dt);

  // The omen word: the first running tick only learns the counter, so that
  // a warning from before the UI looked is not flashed.
  if (!omenPrimed) {
    omenPrimed = true;
    omenFlashId = requests.omenCounter;
  } else if (requests.omenCounter != omenFlashId) {
    omenFlashId = requests.omenCounter;
    if (!night->hud.omen.empty()) {
      omenFlashText = std::string(Localize(night->hud.omen, language));
      omenFlashImage = NoticeTexture(omenFlashText, 2048, 320, 72.0f);
      omenFlashTime = 0.0f;
      shakeTime = kShakeSeconds;
      shakeSeed = omenFlashId * 7919u;
    }
  }
  // An accusation: its text in the omen word's place, with a glitch; the
  // first running tick only learns the counter, so that the last night's
  // accusation is not shown again.
  const SurvivalHud& hud = night->hud;
  if (!accusationsPrimed) {
    accusationsPrimed = true;
    accusationsSeen = hud.accusations;
  } else if (hud.accusations != accusationsSeen) {
    accusationsSeen = hud.accusations;
    if (!hud.accusationKey.empty()) {
      omenFlashText = std::string(Localize(hud.accusationKey, language));
      omenFlashImage = NoticeTexture(omenFlashText, 2048, 320, 72.0f);
      omenFlashTime = 0.0f;
      shakeTime = kShakeSeconds;
      shakeSeed = static_cast<std::uint32_t>(hud.accusations) * 7919u;
    }
  }
  if (!paused && omenFlashTime >= 0.0f) {
    omenFlashTime += dt;
    if (omenFlashTime > kOmenSeconds) omenFlashTime = -1.0f;
  }
}

}  // namespace hv::game

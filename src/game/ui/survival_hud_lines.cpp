// The running survival HUD's aim marks and message lines: the crosshair, the
// hit mark and the arc that shows where a hit came from, at the screen's
// centre; the banner line (with the night's title subline), the omen line
// while the handwriting that its flash needs is not ready, the night-kept
// line and the hint line, whose button placeholders show as the device's
// glyphs.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "game/survival/armory/armory_catalogue.h"
#include "game/ui/game_ui.h"
#include "game/ui/survival_hud_draw.h"
#include "ui/crosshair/crosshair.h"
#include "ui/prompt_text/prompt_text.h"

namespace hv::game {

namespace {

constexpr glm::vec2 kCentre{640.0f, 360.0f};

}  // namespace

float CrosshairGap(float spread, float fov, float halfHeight) {
  const float gap = std::tan(spread) / std::tan(std::max(fov, 0.2f) * 0.5f) * halfHeight;
  return std::isfinite(gap) ? std::clamp(gap, 0.0f, 60.0f) : 60.0f;
}

void DrawSurvivalAimAndBanners(const SurvivalHudFrame& frame, const SurvivalAimSettings& settings) {
  const SurvivalHud& hud = *frame.hud;
  const HudDraw& draw = frame.draw;
  const bool offer = hud.offerShown >= 1;

  // 1. The crosshair, hidden behind raised sights unless it stays there.
  const bool sights = hud.sightsBlend > 0.5f;
  const float hide = settings.whileAiming ? 0.0f : sights ? hud.aim : hud.crosshairShown ? 0.0f : 1.0f;
  // The view's vertical field of view spans the window's height, which is
  // more than 720 canvas units on a window narrower than 16:9 (the canvas is
  // then fitted to the width), so the spread is measured against the window.
  if (!settings.hidden && !offer && hide < 0.99f && settings.crosshair != nullptr) {
    const float scale = frame.canvas->scale;
    const float halfHeight = scale > 0.0f ? 0.5f * frame.window.y / scale : 360.0f;
    ui::DrawCrosshair(*frame.list, *frame.canvas, kCentre, *settings.crosshair,
                      CrosshairGap(hud.crosshairSpread, hud.fov, halfHeight),
                      (1.0f - hide) * (1.0f - 0.45f * hud.aim), 1.0f);
  }
  // 2. The hit mark.
  if (!settings.hidden && settings.hitMarkers) {
    ui::DrawHitMarker(*frame.list, *frame.canvas, kCentre, hud.hitMarkTime, hud.hitMarkStyle != 0, hud.hitMarkKill != 0,
                      1.0f);
  }
  // 3. The hit's arc on a circle of 150 around the centre, brightest in its
  // middle; angles clockwise from straight up.
  if (hud.hitIndicator > 0.0f && !settings.hidden) {
    const float a0 = hud.hitDirection - 0.32f;
    const auto at = [](float a) { return kCentre + 150.0f * glm::vec2(std::sin(a), -std::cos(a)); };
    for (int j = 0; j < 12; ++j) {
      const float alpha =
          std::sin((static_cast<float>(j) + 0.5f) * std::numbers::pi_v<float> / 12.0f) * 0.8f * hud.hitIndicator;
      DrawHudLine(draw, at(a0 + 0.64f * static_cast<float>(j) / 12.0f),
                  at(a0 + 0.64f * static_cast<float>(j + 1) / 12.0f),
                  3.0f, {0.9f, 0.08f, 0.06f, alpha});
    }
  }
  // 4. The banner, the night's title with its subline.
  if (hud.bannerTime > 0.0f && !hud.banner.empty() && !offer) {
    const float m = std::min(hud.bannerTime * 1.5f, 1.0f);
    const glm::vec4 colour =
        hud.banner == "pc_survival_nerith" ? glm::vec4(0.95f, 0.3f, 0.5f, m) : glm::vec4(1.0f, 1.0f, 1.0f, 0.95f * m);
    const float height =
        draw.DrawHudText(LocalizeCount(frame.language, hud.banner, hud.bannerValue), {640.0f, 232.0f}, 1.1f, colour, 1);
    if (hud.banner == "pc_survival_title") {
      std::string subline =
          LocalizeCount(frame.language, hud.daily ? "pc_survival_daily" : DifficultyKey(hud.difficulty), 0);
      if (hud.daily && hud.mutator >= 0) {
        subline += " - ";
        subline += LocalizeCount(frame.language, survival_armory::DailyMutatorById(hud.mutator).name_key, 0);
      }
      draw.DrawHudText(subline, {640.0f, 236.0f + height}, 0.62f, {1.0f, 1.0f, 1.0f, 0.68f * m}, 1);
    }
  }
  // 5. The omen as a line only while its handwritten flash cannot be made.
  if (hud.omenTime > 0.0f && !hud.omen.empty() && !offer && !settings.handwritingReady) {
    draw.DrawHudText(LocalizeCount(frame.language, hud.omen, 0), {640.0f, 292.0f}, 0.62f,
                     {0.88f, 0.8f, 0.7f, std::min(hud.omenTime * 1.2f, 1.0f) * 0.85f}, 1);
  }
}

void DrawSurvivalKeptAndHint(const SurvivalHudFrame& frame) {
  const SurvivalHud& hud = *frame.hud;
  const HudDraw& draw = frame.draw;
  if (hud.keptBanner > 0.0f) {
    draw.DrawHudText(LocalizeCount(frame.language, "pc_survival_kept", hud.keptBannerWave), {640.0f, 560.0f}, 0.5f,
                     {0.85f, 0.9f, 1.0f, std::min(hud.keptBanner * 1.5f, 1.0f) * 0.85f}, 1);
  }
  if (hud.pickupLineTime > 0.0f && !hud.pickupLineKey.empty()) {
    const std::string text = LocalizeCount(frame.language, hud.pickupLineKey, hud.pickupLineValue);
    const glm::vec4 colour(1.0f, 0.92f, 0.75f, std::min(hud.pickupLineTime * 1.5f, 1.0f));
    if (ui::HasPromptMarkup(text)) {
      DrawSurvivalPromptText(frame, text, 22.0f, {240.0f, 506.0f}, {1040.0f, 546.0f}, colour);
    } else {
      draw.DrawHudText(text, {640.0f, 520.0f}, 0.8f, colour, 1);
    }
  }
}

}  // namespace hv::game

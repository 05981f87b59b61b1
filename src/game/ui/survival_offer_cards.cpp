// The radio's offer between waves: the screen dims, a title and up to three
// cards side by side where the offer pointer looks for them (300 wide, 26
// apart, centred, rising into y 290..486 as they fade in). Each card shows
// its device glyph (a d-pad arrow or a number key), the boon's level, its
// name in handwriting (or the HUD font) and its note. Once a card is taken
// the others go within 0.3 s and the taken one lingers until 1.2 s.
#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "game/animation/pose_math.h"
#include "game/survival/survival_boons.h"
#include "game/ui/game_ui.h"
#include "game/ui/survival_hud_draw.h"
#include "ui/text/text_layout.h"

namespace hv::game {

namespace {

using anim::Smoothstep;

constexpr float kCardWidth = 300.0f;
constexpr float kCardHeight = 196.0f;
constexpr float kCardPitch = 326.0f;

std::string_view LevelNumeral(std::uint8_t level) {
  switch (level) {
    case 2: return "II";
    case 3: return "III";
    case 4: return "IV";
    default: return {};
  }
}

}  // namespace

float OfferNameQuadWidth(std::string_view name) {
  return std::min(560.0f, 282624.0f / std::max(40.0f * HandTextWidthUnits(name), 1.0f));
}

void GameUi::DrawOfferCards(const SurvivalHudFrame& frame) {
  const SurvivalHud& hud = *frame.hud;
  const int n = std::min(hud.offerShown, 3);
  if (n < 1) return;
  const HudDraw& draw = frame.draw;
  const int taken = hud.offerTaken;

  // 1. The fades; the cards rise 12 units as they come.
  const float a = Smoothstep(hud.offerTime / 0.3f);
  const float p = taken < 0 ? a : a * (1.0f - Smoothstep(2.0f * hud.takenTime));
  const float t = 290.0f + 12.0f * (1.0f - a);

  // 2. The shade and the title.
  draw.DrawFill(frame.screenMin, frame.screenMax, {0.0f, 0.0f, 0.0f, 0.5f * p});
  draw.DrawHudText(LocalizeCount(frame.language, "pc_survival_offer_title", 0), {640.0f, t - 56.0f}, 0.8f,
                   {0.94f, 0.88f, 0.8f, 0.95f * p}, 1);

  // 3. The cards.
  const float x0 = 640.0f - (static_cast<float>(n - 1) * 26.0f + static_cast<float>(n) * kCardWidth) / 2.0f;
  for (int k = 0; k < n; ++k) {
    float q = 1.0f;
    if (taken >= 0) {
      q = k != taken ? 1.0f - Smoothstep(hud.takenTime / 0.3f) : 1.0f - Smoothstep((hud.takenTime - 0.7f) * 2.0f);
    }
    const float o = a * q;
    if (o <= 0.01f) continue;
    const float xk = x0 + kCardPitch * static_cast<float>(k);
    const float sx = xk + kCardWidth / 2.0f;
    const glm::vec2 lo(xk, t), hi(xk + kCardWidth, t + kCardHeight);
    const bool isTaken = k == taken;
    const bool hovered = taken < 0 && k == offerHovered;
    draw.DrawFill(lo, hi, {0.03f, 0.03f, 0.03f, 0.8f * o});
    if (isTaken) draw.DrawFill(lo, hi, {1.0f, 0.8f, 0.45f, 0.14f * o});
    if (hovered) draw.DrawFill(lo, hi, {1.0f, 1.0f, 1.0f, 0.09f * o});
    const glm::vec4 border(isTaken ? glm::vec3(1.0f, 0.82f, 0.45f) : glm::vec3(1.0f),
                           (isTaken || hovered ? 0.95f : 0.5f) * o);
    DrawHudLine(draw, {lo.x, lo.y}, {hi.x, lo.y}, 0.75f, border);
    DrawHudLine(draw, {hi.x, lo.y}, {hi.x, hi.y}, 0.75f, border);
    DrawHudLine(draw, {hi.x, hi.y}, {lo.x, hi.y}, 0.75f, border);
    DrawHudLine(draw, {lo.x, hi.y}, {lo.x, lo.y}, 0.75f, border);

    // The device's glyph: an arrow of the d-pad, or the number key.
    const glm::vec2 glyphAt(sx, t + 28.0f);
    if (frame.pad) {
      static constexpr std::array<glm::vec2, 3> kDirections = {glm::vec2(-1.0f, 0.0f), glm::vec2(0.0f, -1.0f),
                                                               glm::vec2(1.0f, 0.0f)};
      const glm::vec2 d = kDirections[static_cast<std::size_t>(k)];
      const glm::vec2 side(-d.y, d.x);
      const glm::vec2 tip = glyphAt + 14.0f * d;
      const glm::vec2 base = glyphAt - 10.0f * d;
      // A triangle: the quadrilateral's last corner on its first.
      draw.DrawFillQuad(tip, base + 12.0f * side, base - 12.0f * side, tip, {1.0f, 1.0f, 1.0f, 0.92f * o});
    } else {
      draw.DrawFill({sx - 17.0f, t + 11.0f}, {sx + 17.0f, t + 45.0f}, {1.0f, 1.0f, 1.0f, 0.92f * o});
      const std::string digit = fmt::format("{}", k + 1);
      ui::TextStyle style = draw.style;
      style.sizeX *= 0.82f;
      style.sizeY *= 0.82f;
      style.letterSpacing *= 0.82f;
      const float h = ui::LayoutText(digit, style, 0.0f).height;
      draw.DrawHudText(digit, {sx, t + 28.0f - 0.44f * h}, 0.82f, {0.02f, 0.02f, 0.02f, o}, 1);
    }

    // The level, for boons that have more than one.
    const survival_boons::Boon& boon = survival_boons::BoonById(hud.offerBoons[static_cast<std::size_t>(k)]);
    if (boon.highestLevel >= 2) {
      if (const std::string_view numeral = LevelNumeral(hud.offerRanks[static_cast<std::size_t>(k)]);
          !numeral.empty()) {
        draw.DrawHudText(numeral, {sx + 30.0f, t + 16.0f}, 0.55f, {1.0f, 0.82f, 0.5f, 0.85f * o}, 0);
      }
    }

    // The name, handwritten when the hand font can write it.
    const glm::vec4 nameColour = isTaken ? glm::vec4(1.0f, 0.86f, 0.62f, o) : glm::vec4(1.0f, 0.97f, 0.93f, o);
    const std::string name = LocalizeCount(frame.language, boon.key, 0);
    float below = 0.0f;
    if (const std::uint32_t image = NoticeTexture(name, 1024, 128, 40.0f); image != 0) {
      const float wq = OfferNameQuadWidth(name);
      const float hq = wq * 128.0f / 1024.0f;
      const ui::UiCanvas& c = *frame.canvas;
      frame.list->AddQuad(c.offset + c.scale * glm::vec2(sx - wq / 2.0f, t + 50.0f),
                          c.offset + c.scale * glm::vec2(sx + wq / 2.0f, t + 50.0f + hq), {0.0f, 0.0f}, {1.0f, 1.0f},
                          nameColour, ui::UiDrawState(image), ui::kUiEffectImage, 0);
      below = 0.78f * hq;
    } else {
      below = draw.DrawHudText(name, {sx, t + 58.0f}, 0.7f, nameColour, 1) + 14.0f;
    }

    // The note, wrapped in the card under the name.
    ui::TextStyle noteStyle = draw.style;
    noteStyle.sizeX *= 0.62f;
    noteStyle.sizeY *= 0.62f;
    noteStyle.letterSpacing *= 0.62f;
    const std::string note = LocalizeCount(frame.language, std::string(boon.key) + "_note", 0);
    ui::TextLayout layout = ui::LayoutText(note, noteStyle, 272.0f);
    layout.Align({sx - 136.0f, t + 50.0f + below}, {sx + 136.0f, t + 186.0f}, 1, 1, 1, false);
    const glm::vec4 noteColour(0.9f, 0.9f, 0.88f, 0.92f * o);
    if (draw.texts != nullptr) {
      draw.texts->push_back({note, {sx, t + 50.0f + below}, 0.62f, noteColour, 1, layout.height,
                             frame.list->Commands().size()});
    }
    if (draw.style.font != nullptr && !note.empty()) {
      frame.list->AddText(*frame.canvas, *draw.style.font, layout, noteColour, 0, ui::kUiEffectSurroundText);
    }
  }
}

}  // namespace hv::game

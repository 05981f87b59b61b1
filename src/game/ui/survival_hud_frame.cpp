// The survival HUD's entry and frame: its working values (the text context,
// the screen rectangle, the letterbox bar), the two underlays, the frame
// count, the danger, heal and dark vignettes, and the choice between the
// results of a fallen night and the running HUD.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "game/animation/pose_math.h"
#include "game/ui/game_ui.h"
#include "game/ui/survival_hud_draw.h"
#include "game/ui_assets/ui_assets.h"
#include "ui/prompt_text/prompt_text.h"

namespace hv::game {

namespace {

using anim::Smoothstep;

constexpr std::size_t kVignetteSegments = 48;
// DrawVignette fills an array of exactly this size without a bounds check, so the ring count, the
// segments and the six vertices per segment must change together with its loops.
constexpr std::size_t kVignetteVertices = 3 * kVignetteSegments * 6;

// A factor of 1 puts the ellipse just outside the window's corners, so the last ring, out to 1.6,
// lies beyond them. The middle of an edge is at 1 / 1.4143 = 0.707: there the opacity has only
// climbed to about 0.45 x (0.707 - 0.62) / 0.23 = 0.17, while the corners get about 0.85.
constexpr VignetteRings kDangerRings{{0.62f, 0.85f, 1.0f, 1.6f}, {0.0f, 0.45f, 0.85f, 1.0f}, {0.55f, 0.0f, 0.0f},
                                     {0.55f, 0.0f, 0.0f}};
constexpr VignetteRings kHealRings{{0.62f, 0.86f, 1.0f, 1.6f}, {0.0f, 0.42f, 0.82f, 1.0f}, {0.08f, 0.46f, 0.22f},
                                   {0.06f, 0.38f, 0.18f}};
constexpr VignetteRings kDarkRings{{0.5f, 0.8f, 1.0f, 1.6f}, {0.0f, 0.55f, 0.9f, 1.0f}, {0.0f, 0.0f, 0.012f},
                                   {0.0f, 0.0f, 0.012f}};

}  // namespace

// An unset variable means on. Text that does not start with a number, such as "off", reads as 0
// and turns the HUD off.
bool SurvivalHudSwitch(const char* value) { return value == nullptr || std::atoi(value) != 0; }

bool SurvivalHudOn() {
  // The environment is read on the first call only; a later change has no effect in the running
  // process.
  static const bool on = SurvivalHudSwitch(std::getenv("HV_SURVIVAL_HUD"));
  return on;
}

float SeedRandom(std::uint32_t x) {
  const std::uint32_t h = (x ^ (x >> 15)) * 0x2C1B3C6Du;
  // Both operands fit in 24 bits, which a float holds exactly, so the result never rounds up to 1.
  // Callers rely on that: 1 + int(3 r) gives 1 to 3 bars, not 4.
  return static_cast<float>((h & 0xFFFFFFu) ^ (h >> 12)) / 16777216.0f;
}

void ScreenRect(const ui::UiCanvas& canvas, glm::vec2 window, glm::vec2& min, glm::vec2& max) {
  // The inverse of offset + scale x p; callers must rule out a zero scale first. With scale 1.5
  // and offset (0, 60), a 1920 x 1200 window gives (0, -40) to (1280, 760).
  min = -canvas.offset / canvas.scale;
  max = (window - canvas.offset) / canvas.scale;
}

float PromptWidth(const SurvivalHudFrame& frame, std::string_view text, float size) {
  const ui::PromptText prompt = ui::ExpandPromptTokens(text, !frame.pad);
  ui::TextStyle style;
  style.font = frame.promptFont;
  style.sizeX = style.sizeY = size;
  if (frame.glyphs != nullptr) {
    style.iconWidths = ui::PromptIconWidths(*frame.glyphs, prompt, frame.draw.prompts, size);
    if (!style.iconWidths.empty()) style.iconWidth = style.iconWidths.front();
  }
  return ui::LayoutText(prompt.text, style, 120.0f).width;
}

void DrawSurvivalPromptText(const SurvivalHudFrame& frame, std::string_view text, float size, glm::vec2 boxMin,
                            glm::vec2 boxMax, glm::vec4 colour) {
  if (frame.glyphs == nullptr || frame.font == nullptr || text.empty() || colour.a <= 0.0f) return;
  if (frame.draw.texts != nullptr) {
    // Recorded before the text is drawn, so the stored command count is the one from before this
    // text adds its own.
    frame.draw.texts->push_back(
        {std::string(text), (boxMin + boxMax) * 0.5f, size, colour, 1, 0.0f, frame.list->Commands().size()});
  }
  ui::DrawText(*frame.list, *frame.canvas, *frame.glyphs, frame.font, text, frame.draw.prompts, size, boxMin, boxMax,
               1, 1, colour, false, 0.0f);
}

void DrawVignette(ui::UiDrawList& list, glm::vec2 window, const VignetteRings& rings, float level) {
  // Works in window pixels, not canvas units, so it needs neither the canvas scale nor its offset.
  const glm::vec2 c = window * 0.5f;
  const glm::vec2 r = c * 1.4143f;
  std::array<ui::UiVertex, kVignetteVertices> vertices;
  std::size_t n = 0;
  const auto at = [&](std::size_t j, float f) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(j) / static_cast<float>(kVignetteSegments);
    return c + glm::vec2(std::cos(a), std::sin(a)) * r * f;
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const glm::vec4 inner(rings.inner, level * rings.opacities[i]);
    const glm::vec4 outer(rings.outer, level * rings.opacities[i + 1]);
    for (std::size_t j = 0; j < kVignetteSegments; ++j) {
      const glm::vec2 i0 = at(j, rings.factors[i]), i1 = at(j + 1, rings.factors[i]);
      const glm::vec2 o0 = at(j, rings.factors[i + 1]), o1 = at(j + 1, rings.factors[i + 1]);
      vertices[n++] = {i0, glm::vec2(0.0f), inner};
      vertices[n++] = {o0, glm::vec2(0.0f), outer};
      vertices[n++] = {o1, glm::vec2(0.0f), outer};
      vertices[n++] = {i0, glm::vec2(0.0f), inner};
      vertices[n++] = {o1, glm::vec2(0.0f), outer};
      vertices[n++] = {i1, glm::vec2(0.0f), inner};
    }
  }
  list.AddTriangles(vertices, ui::UiDrawState(0), ui::kUiEffectFill, 0);
}

float HeartPulse(const SurvivalHud& hud) {
  // Written as a negated comparison so that a NaN rate also counts as no beat.
  if (!(hud.heartRate > 0.0f)) return 0.0f;
  return std::exp(-6.0f * std::max(0.0f, hud.aliveTime - hud.lastBeat));
}

void DrawSurvivalVignettes(const SurvivalHudFrame& frame) {
  const SurvivalHud& hud = *frame.hud;
  const float pulse = HeartPulse(hud);
  // Fear never fades out fully between beats: at fear 1 it swings from about 0.3 up to 0.85 on the
  // beat. A fallen player gets the fixed 0.6 below instead.
  const float fear = hud.dead ? 0.0f : (pulse * 0.65f + 0.35f) * hud.fear * 0.85f;
  const float danger = std::clamp(hud.hurtPulse * 0.75f + fear + (hud.dead ? 0.6f : 0.0f), 0.0f, 1.0f);
  if (danger > 0.0f) DrawVignette(*frame.list, frame.window, kDangerRings, danger);
  if (hud.dead) return;
  const float heal = Smoothstep(hud.healFlash) * 0.42f;
  if (heal > 0.005f) DrawVignette(*frame.list, frame.window, kHealRings, heal);
  // For example, darkness 0.65 gives a smoothstep of 0.5; long after a beat that is 0.375, drawn
  // at a level of 0.3.
  const float dark = (pulse * 0.25f + 0.75f) * Smoothstep((hud.darkness - 0.3f) / 0.7f);
  if (dark > 0.0f) DrawVignette(*frame.list, frame.window, kDarkRings, dark * 0.8f);
}

void GameUi::DrawSurvivalHud(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize) {
  if (assets == nullptr) return;
  const ui::BitmapFont* font = assets->Font(1, language);
  // The scale check guards the divisions by it below. Leaving here also leaves hudFrame uncounted.
  if (font == nullptr || !(canvas.scale > 0.0f)) return;

  SurvivalHudFrame frame;
  frame.hud = &survivalHud;
  frame.list = &list;
  frame.canvas = &canvas;
  frame.window = windowSize;
  frame.language = language;
  frame.pad = promptStyle.family != PromptFamily::kKeyboardMouse;
  frame.glyphs = assets;
  frame.font = font;
  ScreenRect(canvas, windowSize, frame.screenMin, frame.screenMax);
  frame.bar = LetterboxHeight(windowSize.x, windowSize.y, letterboxAspect);
  // The upper bar's inner edge in canvas units. A 60 pixel bar at scale 1.5 without offset gives
  // 40, so the lines sit at 52 and 668; with no bar the limits 22 and 698 win.
  const float e = (frame.bar - canvas.offset.y) / canvas.scale;
  frame.topLine = std::max(e + 12.0f, 22.0f);
  frame.bottomLine = std::min(720.0f - e - 12.0f, 698.0f);
  frame.promptFont = assets->Font(2, language);
  frame.scratch = &survivalScratch;
  HudDraw& draw = frame.draw;
  draw.list = &list;
  draw.canvas = &canvas;
  draw.style = SysTextStyle(*assets, font, language);
  draw.glyphs = assets;
  draw.prompts = promptStyle;
  draw.x0 = frame.screenMin.x;
  draw.x1 = frame.screenMax.x;
  draw.texts = hudTexts;

  // The flashes are recorded first so that the vignettes and the HUD are drawn over them.
  RecordGlitchBars(list, canvas, windowSize);
  RecordSurvivalVision(list, canvas, windowSize);
  frame.frame = ++hudFrame;
  DrawSurvivalVignettes(frame);
  if (survivalHud.dead) {
    DrawSurvivalResults(frame);
    return;
  }
  DrawRunningHud(frame);
}

void GameUi::DrawRunningHud(const SurvivalHudFrame& frame) {
  DrawSurvivalMarkers(frame);
  DrawSurvivalWaveAndNotice(frame);
  DrawSurvivalUsePrompt(frame);
  DrawSurvivalVitals(frame);
  DrawSurvivalWeapons(frame);
  SurvivalAimSettings aim;
  aim.crosshair = &crosshairStyle;
  aim.hitMarkers = hitMarkers != 0;
  aim.whileAiming = crosshairWhileAiming != 0;
  aim.hidden = aimAidsHidden != 0;
  // The handwriting font is looked up only while an omen is showing; otherwise handwritingReady
  // stays false.
  if (survivalHud.omenTime > 0.0f && !survivalHud.omen.empty()) {
    const std::string& glyphs = SurvivalGlyphs();
    // A handFontSource, when set, takes the place of the assets' own font, and its null result is
    // not retried there.
    const ui::BitmapFont* hand =
        handFontSource ? handFontSource(language, glyphs) : assets->HandFont(language, glyphs);
    aim.handwritingReady = hand != nullptr;
  }
  DrawSurvivalAimAndBanners(frame, aim);
  DrawOfferCards(frame);
  DrawSurvivalKeptAndHint(frame);
}

}  // namespace hv::game

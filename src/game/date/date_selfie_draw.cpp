// The selfie's screens on the game UI's draw list: the viewfinder with its
// surround and the developing sheet, the pose panel with its rows, buttons
// and prompts, and the date's prompt glyphs and hints.
//
// Positions are in the 1280 x 720 layout unless a name says pixels.
#include <algorithm>
#include <array>
#include <string>

#include "game/date/date_draw_parts.h"
#include "game/date/nerith_date.h"
#include "game/ui_assets/ui_assets.h"
#include "ui/text/text_layout.h"

namespace hv::game {

namespace {

// The viewfinder is centred on x 640, the middle of the layout.
constexpr glm::vec2 kViewTopLeft{460.6316f, 104.56653f};
constexpr glm::vec2 kViewBottomRight{819.3684f, 442.6335f};
constexpr glm::vec4 kViewSurround{0.42f, 0.3f, 0.36f, 1.0f};
constexpr glm::vec4 kBackdropTint{0.72f, 0.62f, 0.66f, 1.0f};
constexpr glm::vec4 kWash{1.0f, 0.82f, 0.9f, 0.18f};
constexpr glm::vec4 kPanelSurround{0.08f, 0.04f, 0.08f, 0.42f};
constexpr glm::vec4 kCornerMark{1.0f, 1.0f, 1.0f, 0.95f};
constexpr glm::vec4 kPanelFill{1.0f, 0.96f, 0.98f, 0.94f};
constexpr glm::vec4 kPanelBorder{0.96f, 0.6f, 0.74f, 1.0f};
constexpr glm::vec4 kRowHighlight{1.0f, 0.86f, 0.92f, 1.0f};
constexpr glm::vec4 kPlate{0.93f, 0.45f, 0.62f, 1.0f};
constexpr glm::vec4 kDark{0.3f, 0.16f, 0.22f, 1.0f};
constexpr glm::vec4 kArrow{0.93f, 0.45f, 0.62f, 1.0f};
constexpr glm::vec4 kArrowDim{0.93f, 0.45f, 0.62f, 0.3f};
constexpr glm::vec4 kHintText{0.36f, 0.26f, 0.42f, 1.0f};
// Rows are 46 high. The tops are 54 apart within a pair and 90 between the pairs, which leaves
// room above rows 0 and 2 for the name plates.
constexpr std::array<float, 4> kRowTops{196.0f, 250.0f, 340.0f, 394.0f};
// Spaced by 22.5 around 313, the midpoint between the two arrows at 235 and 391.
constexpr std::array<float, 5> kHeartX{268.0f, 290.5f, 313.0f, 335.5f, 358.0f};
// Indexed by the expression value plus 2, so the order must run from -2 to 2.
constexpr std::array<const char*, 5> kFaceKeys{"ui_face_grumpy", "ui_face_frown", "ui_face_neutral", "ui_face_smile",
                                               "ui_face_grin"};

// One scale for both axes keeps shapes undistorted; the offset is where the layout's origin lies
// in the window.
glm::vec2 Pixels(const ui::UiCanvas& canvas, glm::vec2 p) { return canvas.offset + canvas.scale * p; }

// Takes pixels, so layout positions must go through Pixels first.
void FillPixels(ui::UiDrawList& list, glm::vec2 p0, glm::vec2 p1, glm::vec4 colour) {
  list.AddQuad(p0, p1, {0.0f, 0.0f}, {0.0f, 0.0f}, colour, ui::UiDrawState(0), ui::kUiEffectFill, 0);
}

// The curve 3x² - 2x³, flat at both ends: 0.25 gives 0.156 and 0.5 gives 0.5. The clamp makes it
// usable before and after the fade.
float Smoothstep(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

// The four parts of the window around the viewfinder (pixels), each with
// at least half a pixel of width and height.
std::vector<std::array<glm::vec2, 2>> Surround(const ui::UiCanvas& canvas, glm::vec2 window) {
  const glm::vec2 a = Pixels(canvas, kViewTopLeft), b = Pixels(canvas, kViewBottomRight);
  // Top and bottom span the window's full width and the sides fill only the height between them.
  // The parts must not overlap, because translucent colours are drawn on them and would show twice
  // as strong there.
  const std::array<std::array<glm::vec2, 2>, 4> parts{{{glm::vec2(0.0f, 0.0f), glm::vec2(window.x, a.y)},
                                                       {glm::vec2(0.0f, b.y), window},
                                                       {glm::vec2(0.0f, a.y), glm::vec2(a.x, b.y)},
                                                       {glm::vec2(b.x, a.y), glm::vec2(window.x, b.y)}}};
  std::vector<std::array<glm::vec2, 2>> out;
  for (const auto& p : parts) {
    // Also drops parts with a negative size, which occur when the viewfinder reaches past the
    // window's edge.
    if (p[1].x - p[0].x >= 0.5f && p[1].y - p[0].y >= 0.5f) out.push_back(p);
  }
  return out;
}

}  // namespace

void DrawSelfieArrow(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 centre, float size, bool right,
                     glm::vec4 colour) {
  // The sign mirrors the triangle about its centre. At size 18 the tip lies 9 units ahead of the
  // centre and the base 7.2 behind it, 19.8 high.
  const float r = right ? 1.0f : -1.0f;
  const std::array<ui::UiVertex, 3> v{{
      {Pixels(canvas, {centre.x + 0.5f * r * size, centre.y}), {0.0f, 0.0f}, colour},
      {Pixels(canvas, {centre.x - 0.4f * r * size, centre.y - 0.55f * size}), {0.0f, 0.0f}, colour},
      {Pixels(canvas, {centre.x - 0.4f * r * size, centre.y + 0.55f * size}), {0.0f, 0.0f}, colour},
  }};
  list.AddTriangles(v, ui::UiDrawState(0), ui::kUiEffectFill, 0);
}

// Paints around the viewfinder and leaves its inside untouched, so what was drawn there before
// shows through, until the developing sheet covers it.
void NerithDate::DrawSelfieView(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize) {
  const glm::vec2 area0 = canvas.offset, area1 = Pixels(canvas, {1280.0f, 720.0f});
  const glm::vec2 areaSize = area1 - area0;
  // A picture narrower than 16:9 is shown at full width with part of its height: 4:3 gives 0.75,
  // so its first three quarters. A wider one gives 1 and is squeezed into the area whole.
  const float vScale = std::min(backdropPicture.aspect / 1.7777778f, 1.0f);
  for (const auto& part : Surround(canvas, windowSize)) {
    // Opaque, and still visible where the picture does not reach, such as window bars outside the
    // layout area.
    FillPixels(list, part[0], part[1], kViewSurround);
    if (backdropPicture.image != 0 && areaSize.x > 0.0f && areaSize.y > 0.0f) {
      // Clips the part to the layout area, which is where the picture lies; the test below skips a
      // part wholly outside it.
      const glm::vec2 c0 = glm::max(part[0], area0), c1 = glm::min(part[1], area1);
      if (c1.x > c0.x && c1.y > c0.y) {
        // The coordinates come from the position within the whole area, not within the part, so
        // the four pieces join into one continuous picture.
        const glm::vec2 t0 = (c0 - area0) / areaSize, t1 = (c1 - area0) / areaSize;
        list.AddQuad(c0, c1, {t0.x, t0.y * vScale}, {t1.x, t1.y * vScale}, kBackdropTint,
                     ui::UiDrawState(backdropPicture.image), ui::kUiEffectImage, 0);
      }
    }
    FillPixels(list, part[0], part[1], kWash);
  }
  if (SelfieIs(SelfieStage::Developing)) {
    // The sheet stays opaque for 0.3 s and is gone at 2.4 s. At 1.35 s the curve is at 0.5, so
    // half of it is left; its colour grows warmer as it fades.
    const float s = Smoothstep((developTimer - 0.3f) / 2.1f);
    const float a = 1.0f - s;
    if (a > 0.0f) {
      FillPixels(list, Pixels(canvas, kViewTopLeft), Pixels(canvas, kViewBottomRight),
                 {1.0f, 0.985f - 0.05f * s, 0.96f - 0.12f * s, a});
    }
  }
}

// Besides drawing, this stores the rectangles that SelfieControl tests the pointer against. They
// are in layout units and repeat the numbers of the drawn shapes, so a moved row or button needs
// both changed.
void NerithDate::DrawSelfiePanel(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize) {
  for (const auto& part : Surround(canvas, windowSize)) FillPixels(list, part[0], part[1], kPanelSurround);

  // The viewfinder's corner marks.
  const glm::vec2 a = kViewTopLeft, b = kViewBottomRight;
  // Two bars, 34 by 4 units, running inwards from a corner; the signs give the inward direction.
  // At the right edge sx is -1 and the bar ends left of its corner, so min and max put the two
  // points back in order.
  const auto mark = [&](glm::vec2 corner, float sx, float sy) {
    const glm::vec2 across = corner + glm::vec2(sx * 34.0f, sy * 4.0f);
    const glm::vec2 down = corner + glm::vec2(sx * 4.0f, sy * 34.0f);
    FillPixels(list, Pixels(canvas, glm::min(corner, across)), Pixels(canvas, glm::max(corner, across)), kCornerMark);
    FillPixels(list, Pixels(canvas, glm::min(corner, down)), Pixels(canvas, glm::max(corner, down)), kCornerMark);
  };
  mark(a, 1.0f, 1.0f);
  mark({b.x, a.y}, -1.0f, 1.0f);
  mark({a.x, b.y}, 1.0f, -1.0f);
  mark(b, -1.0f, -1.0f);

  DrawDateFrame(list, canvas, {36.0f, 92.0f}, {428.0f, 594.0f}, kPanelFill, kPanelBorder, 4.0f);
  DrawText(list, canvas, texts.Text("ui_selfie"), {52.0f, 102.0f}, {412.0f, 142.0f}, 30.0f, kDark, 1);

  for (int row = 0; row < 4; ++row) {
    const auto r = static_cast<std::size_t>(row);
    const float y = kRowTops[r];
    const float middle = y + 23.0f;
    // Even rows are expressions and start a person's pair, so they carry the name plate; odd rows
    // are tilts.
    if (row % 2 == 0) {
      DrawDateFrame(list, canvas, {58.0f, y - 40.0f}, {208.0f, y - 8.0f}, kPlate, {}, 0.0f);
      DrawText(list, canvas, texts.Text(row == 0 ? "name_nerith" : "name_you"), {62.0f, y - 38.0f},
               {204.0f, y - 10.0f}, 21.0f, glm::vec4(1.0f), 1);
    }
    if (selfieFocus == row) {
      DrawDateFrame(list, canvas, {50.0f, y}, {414.0f, y + 46.0f}, kRowHighlight, kPanelBorder, 2.0f);
    }
    DrawText(list, canvas, texts.Text(row % 2 == 0 ? "ui_selfie_face" : "ui_selfie_tilt"), {60.0f, y + 4.0f},
             {210.0f, y + 42.0f}, 19.0f, kDark, 0);
    const int value = selfie[r];
    // An arrow dims at the limit where StepSelfieChoice would change nothing.
    DrawSelfieArrow(list, canvas, {235.0f, middle}, 18.0f, false, value <= -2 ? kArrowDim : kArrow);
    DrawSelfieArrow(list, canvas, {391.0f, middle}, 18.0f, true, value >= 2 ? kArrowDim : kArrow);
    if (row % 2 == 0) {
      DrawText(list, canvas, texts.Text(kFaceKeys[static_cast<std::size_t>(std::clamp(value, -2, 2) + 2)]),
               {254.0f, y + 4.0f}, {372.0f, y + 42.0f}, 19.0f, kDark, 1);
    } else {
      for (int h = 0; h < 5; ++h) {
        // Hearts 0 to 4 stand for tilts -2 to 2, so a tilt of 1 lights the fourth, at x 335.5.
        const bool chosen = h - 2 == value;
        // The centre is already in pixels here, so the size has to be multiplied by the canvas
        // scale as well.
        DrawDateHeart(list, Pixels(canvas, {kHeartX[static_cast<std::size_t>(h)], middle}),
                      (chosen ? 22.0f : 12.0f) * canvas.scale, chosen ? kArrow : kArrowDim);
      }
    }
    selfieRowRects[r] = {50.0f, y, 414.0f, y + 46.0f};
    // The click areas are 34 units wide and centred on the arrows at 235 and 391, about twice as
    // wide as the arrows themselves.
    selfieMinusRects[r] = {218.0f, y, 252.0f, y + 46.0f};
    selfiePlusRects[r] = {374.0f, y, 408.0f, y + 46.0f};
  }

  // The take button: its prompts right-aligned from x 388.
  const bool focused = selfieFocus == 4;
  DrawDateFrame(list, canvas, {66.0f, 474.0f}, {398.0f, 534.0f}, focused ? kRowHighlight : kPanelFill,
                focused ? kPlate : kPanelBorder, focused ? 4.0f : 2.0f);
  DrawDateFrame(list, canvas, {94.0f, 494.0f}, {118.0f, 514.0f}, kDark, {}, 0.0f);
  DrawDateFrame(list, canvas, {102.0f, 499.0f}, {110.0f, 509.0f}, glm::vec4(1.0f), {}, 0.0f);
  // Moves left past each prompt and a gap of 6, and ends up as the label's right edge. A prompt
  // that cannot be drawn has width 0 and costs only its gap.
  float x = 388.0f;
  x -= DrawPrompt(list, canvas, 2, {x, 504.0f}, true, 24.0f, 1.0f) + 6.0f;
  // The second prompt shows only while the button is focused, and the label's box is narrower
  // then.
  if (focused) x -= DrawPrompt(list, canvas, 0, {x, 504.0f}, true, 24.0f, 1.0f) + 6.0f;
  DrawText(list, canvas, texts.Text("ui_selfie_take"), {132.0f, 478.0f}, {x, 530.0f}, 24.0f, kDark, 1);
  selfieRowRects[4] = {66.0f, 474.0f, 398.0f, 534.0f};

  // The second prompt's place depends on the first one's drawn width, which varies with the glyph.
  const float first = DrawPrompt(list, canvas, 5, {66.0f, 562.0f}, false, 34.0f, 1.0f);
  DrawPrompt(list, canvas, 6, {first + 78.0f, 562.0f}, false, 34.0f, 1.0f);
  // Set last, once every rectangle is filled; until then SelfieControl ignores the pointer.
  selfieHitsReady = true;
}

// Returns the width taken in layout units, or 0 with nothing drawn when the source, the glyph or
// its image is missing. `at` is the glyph's right or left edge, depending on `right`, and its
// vertical middle.
float NerithDate::DrawPrompt(ui::UiDrawList& list, const ui::UiCanvas& canvas, int button, glm::vec2 at, bool right,
                             float height, float alpha) {
  ui::PromptGlyphSource* source = promptSource_ != nullptr ? promptSource_ : ui_;
  // The range is tested before the cast to 8 bits, which would turn 256 into button 0.
  if (source == nullptr || button < 0 || button > 255) return 0.0f;
  const PromptGlyph glyph = source->PromptGlyphFor(PromptBinding{static_cast<std::uint8_t>(button), 0, 0}, prompts);
  if (glyph.texture.empty()) return 0.0f;
  const std::uint32_t image = source->PromptImage(glyph.texture);
  if (image == 0) return 0.0f;
  // `glyph.height` is the part of the image's height the glyph fills, so k is the height of the
  // whole image quad: 34 units at a fill of 0.85 give 40. The floor of 0.05 avoids a division by
  // zero and limits the enlargement to 20 times.
  const float k = height / std::max(glyph.height, 0.05f);
  const float w = glyph.width * k;
  const float centre = right ? at.x - 0.5f * w : at.x + 0.5f * w;
  // The quad is sized by the image's aspect but centred on the glyph's own width, so an image
  // margin may reach past the returned width.
  const float half = 0.5f * glyph.aspect * k;
  const glm::vec2 p0 = Pixels(canvas, {centre - half, at.y - 0.5f * k});
  const glm::vec2 p1 = Pixels(canvas, {centre + half, at.y + 0.5f * k});
  const glm::vec2 t0(glyph.uv.x, glyph.uv.y), t1(glyph.uv.z, glyph.uv.w);
  // Drawn first so that it lies beneath the glyph, on the same quad; without its image the glyph
  // is still drawn.
  if (!glyph.glowTexture.empty()) {
    if (const std::uint32_t shadow = source->PromptImage(glyph.glowTexture); shadow != 0) {
      list.AddQuad(p0, p1, t0, t1, {1.0f, 1.0f, 1.0f, 0.4f * alpha}, ui::UiDrawState(shadow), ui::kUiEffectImage, 0);
    }
  }
  list.AddQuad(p0, p1, t0, t1, {1.0f, 1.0f, 1.0f, alpha}, ui::UiDrawState(image), ui::kUiEffectImage, 0);
  return w;
}

// Returns the x where the hint ends, so a caller can place something after it.
float NerithDate::DrawPromptHint(ui::UiDrawList& list, const ui::UiCanvas& canvas, int button, std::string_view label,
                                 glm::vec2 at, float alpha) {
  const float glyph = DrawPrompt(list, canvas, button, at, false, 21.0f, alpha);
  const float left = at.x + glyph + 6.0f;
  const int language = std::clamp(request.language, 0, 13);
  const ui::BitmapFont* measure = font;
  if (measure == nullptr && plainFont_) measure = plainFont_(2, language, {});
  // The UI's own font is asked only when no plainFont_ is set; a plainFont_ that returns nothing
  // leads to the estimate below.
  if (measure == nullptr && !plainFont_ && ui_ != nullptr) measure = ui_->Font(2, language);
  // Estimate for when there is no font: 8 units per byte, half the text size. A UTF-8 letter of
  // two bytes counts as 16, so such labels get a wider box.
  float width = 8.0f * static_cast<float>(label.size());
  if (measure != nullptr) {
    ui::TextStyle style;
    style.font = measure;
    style.sizeX = style.sizeY = 16.0f;
    width = ui::LayoutText(label, style, 0.0f).width;
  }
  const float right = left + width + 4.0f;
  // The box is 19.2 units high, 1.2 times the text size, and centred on the glyph's middle.
  DrawText(list, canvas, label, {left, at.y - 9.6f}, {right, at.y + 9.6f}, 16.0f,
           {kHintText.r, kHintText.g, kHintText.b, alpha}, 0);
  return right;
}

}  // namespace hv::game

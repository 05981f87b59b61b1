// The self-drawn PC screens' painter.
#include "game/ui/pc_screen_draw.h"

#include <algorithm>
#include <array>

#include "formats/text/ffnt.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/prompt_text/prompt_text.h"
#include "ui/text/text_layout.h"

namespace hv::game {
namespace {

// Text and Paragraph compare the language with this to choose the direction given to Align.
constexpr int kRightToLeft = 9;
constexpr glm::vec2 kNoUv{0.0f, 0.0f};

// Keeps red, green and blue so that a fade towards the result changes only the opacity. Fading a
// white edge towards transparent black would grey it halfway.
glm::vec4 Transparent(glm::vec4 colour) { return {colour.r, colour.g, colour.b, 0.0f}; }

}  // namespace

// For example, (-64, 36) becomes the top-left (0, 0), (0, 0) becomes the centre (640, 360) and
// (64, -36) becomes (1280, 720).
glm::vec2 PcScreenPointer(float u, float v) { return {(u + 64.0f) * 10.0f, (36.0f - v) * 10.0f}; }

// Two rectangles that share an edge both contain a point on it, so the caller's test order decides
// which one wins.
bool InRect(glm::vec2 p, glm::vec4 rect) { return p.x >= rect.x && p.x <= rect.z && p.y >= rect.y && p.y <= rect.w; }

// The list and canvas are held by reference and the font by pointer, so all three must outlive the
// painter.
PcScreenPainter::PcScreenPainter(ui::UiDrawList& list, const ui::UiCanvas& canvas, const ui::BitmapFont* font,
                                 int language, float minTextSize)
    : list_(list), canvas_(canvas), font_(font), language_(language), minTextSize_(minTextSize) {}

// The scale comes first, so the offset is in target pixels: with scale 1.5 and offset (0, 60),
// (100, 20) lands on (150, 90).
glm::vec2 PcScreenPainter::Pixel(glm::vec2 p) const { return canvas_.offset + p * canvas_.scale; }

void PcScreenPainter::Fill(glm::vec4 rect, glm::vec4 colour) {
  list_.AddQuad(Pixel({rect.x, rect.y}), Pixel({rect.z, rect.w}), kNoUv, kNoUv, colour, ui::UiDrawState(0),
                ui::kUiEffectFill, 0);
}

// A new hold returns 0, so the first press must be acted on elsewhere. With delay 0.4, interval
// 0.1 and steps of 0.1 s, the fourth step after that one repeats, then every following step.
std::uint32_t DirectionRepeat::Step(std::uint32_t heldNow, float dt, float delay, float interval) {
  // The whole mask is compared, so adding a second direction to a held one restarts the delay for
  // both.
  if (heldNow == 0 || heldNow != held) {
    held = heldNow;
    timer = delay;
    return 0;
  }
  timer -= dt;
  // A small tolerance: frame times summed in float land just short of the
  // interval and would lose a repeat to rounding.
  if (timer > 1e-5f) return 0;
  // The timer is set, not added to, so a long frame yields one repeat and its overshoot is
  // dropped.
  timer = interval;
  return heldNow;
}

// Corners run clockwise from the top left. The two triangles share the diagonal from top left to
// bottom right, so those two vertices must carry equal colours in both.
void PcScreenPainter::FillCorners(glm::vec4 rect, glm::vec4 topLeft, glm::vec4 topRight, glm::vec4 bottomRight,
                                  glm::vec4 bottomLeft) {
  const glm::vec2 a = Pixel({rect.x, rect.y}), b = Pixel({rect.z, rect.w});
  const std::array<ui::UiVertex, 6> v = {{{a, kNoUv, topLeft},
                                          {{b.x, a.y}, kNoUv, topRight},
                                          {b, kNoUv, bottomRight},
                                          {a, kNoUv, topLeft},
                                          {b, kNoUv, bottomRight},
                                          {{a.x, b.y}, kNoUv, bottomLeft}}};
  list_.AddTriangles(v, ui::UiDrawState(0), ui::kUiEffectFill, 0);
}

void PcScreenPainter::FillAcross(glm::vec4 rect, glm::vec4 left, glm::vec4 right) {
  FillCorners(rect, left, right, right, left);
}

void PcScreenPainter::FillDown(glm::vec4 rect, glm::vec4 top, glm::vec4 bottom) {
  FillCorners(rect, top, top, bottom, bottom);
}

// With x from 100 to 500 and a share of 0.25, the fades cover 100 to 200 and 400 to 500 around a
// solid middle. The pieces meet without overlapping, which would show as brighter strips; this
// holds for shares from 0 to 0.5.
void PcScreenPainter::Bar(glm::vec4 rect, float opacity, float edgeShare) {
  const float edge = (rect.z - rect.x) * edgeShare;
  const glm::vec4 white(1.0f, 1.0f, 1.0f, opacity);
  FillAcross({rect.x, rect.y, rect.x + edge, rect.w}, Transparent(white), white);
  Fill({rect.x + edge, rect.y, rect.z - edge, rect.w}, white);
  FillAcross({rect.z - edge, rect.y, rect.z, rect.w}, white, Transparent(white));
}

void PcScreenPainter::Rule(float y, float x0, float x1, float opacity) { RuleRect({x0, y, x1, y + 1.0f}, opacity, 0.0f); }

void PcScreenPainter::RuleRect(glm::vec4 rect, float startOpacity, float endOpacity) {
  FillAcross(rect, {1.0f, 1.0f, 1.0f, startOpacity}, {1.0f, 1.0f, 1.0f, endOpacity});
}

// The border lies inside the rectangle. The side strips stop short of the top and bottom ones, so
// a translucent colour is not blended twice in the corners.
void PcScreenPainter::Outline(glm::vec4 rect, float thickness, glm::vec4 colour) {
  const float t = thickness;
  Fill({rect.x, rect.y, rect.z, rect.y + t}, colour);
  Fill({rect.x, rect.w - t, rect.z, rect.w}, colour);
  Fill({rect.x, rect.y + t, rect.x + t, rect.w - t}, colour);
  Fill({rect.z - t, rect.y + t, rect.z, rect.w - t}, colour);
}

void PcScreenPainter::Text(std::string_view text, float size, glm::vec4 rect, int align, glm::vec4 colour) {
  if (font_ == nullptr || text.empty()) return;
  ui::TextStyle style;
  style.font = font_;
  style.sizeX = style.sizeY = size;
  ui::TextLayout layout = ui::LayoutText(text, style, 0.0f);
  const float room = rect.z - rect.x;
  // The second test prevents a division by zero when the box has a negative width and the text
  // none.
  if (layout.width > room && layout.width > 0.0f) {
    // Size 30 and width 400 in a box of 300 gives 22.5; with a minimum of 24 it stays at 24 and
    // the text sticks out of the box.
    style.sizeX = style.sizeY = std::max(minTextSize_, size * room / layout.width);
    layout = ui::LayoutText(text, style, 0.0f);
  }
  layout.Align({rect.x, rect.y}, {rect.z, rect.w}, align, align, 1, language_ == kRightToLeft);
  list_.AddText(canvas_, *font_, layout, colour, 0, ui::kUiEffectText);
}

// The box's bottom is not read, so long text runs past it; callers can stack what follows from the
// returned y.
float PcScreenPainter::Paragraph(std::string_view text, float size, glm::vec4 rect, glm::vec4 colour) {
  if (font_ == nullptr || text.empty()) return rect.y;
  ui::TextStyle style;
  style.font = font_;
  style.sizeX = style.sizeY = size;
  ui::TextLayout layout = ui::LayoutText(text, style, rect.z - rect.x);
  if (layout.lines.empty()) return rect.y;
  // The box is given the laid-out height, so the text starts exactly at the top and ends at the
  // returned y.
  layout.Align({rect.x, rect.y}, {rect.z, rect.y + layout.height}, 0, 0, 0, language_ == kRightToLeft);
  list_.AddText(canvas_, *font_, layout, colour, 0, ui::kUiEffectText);
  return rect.y + layout.height;
}

void PcScreenPainter::Prompt(ui::PromptGlyphSource& glyphs, const PromptFamily& style, std::string_view text,
                             float size, glm::vec4 rect, glm::vec4 colour) {
  if (font_ == nullptr) return;
  ui::DrawText(list_, canvas_, glyphs, font_, text, style, size, {rect.x, rect.y}, {rect.z, rect.w}, 0, 1, colour,
               true, 0.0f);
}

}  // namespace hv::game

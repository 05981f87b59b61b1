/*
 * Turns canvas-space shapes and texts into entries of the draw list. The fills place their corners
 * themselves as offset + scale * point, while the text routines lay out first and hand the canvas
 * to the list with the layout. The list and canvas must be set before a fill or a visible text is
 * drawn; without a font the text routines draw and record nothing.
 */
#include "game/ui/hud_draw.h"

#include <array>

#include "ui/canvas/ui_canvas.h"
#include "ui/prompt_text/prompt_text.h"

namespace hv::game {
namespace {

ui::UiVertex Vertex(const ui::UiCanvas& canvas, glm::vec2 p, glm::vec4 colour) {
  return ui::UiVertex{canvas.offset + canvas.scale * p, glm::vec2(0.0f), colour};
}

}  // namespace

// The span comes from the members x0 and x1, so they must be set first: at their defaults of 0 the
// gradient has no width.
void HudDraw::DrawVerticalGradient(float y0, float y1, glm::vec4 top, glm::vec4 bottom) const {
  const ui::UiCanvas& c = *canvas;
  const std::array<ui::UiVertex, 6> v = {
      Vertex(c, {x0, y0}, top), Vertex(c, {x1, y0}, top),    Vertex(c, {x1, y1}, bottom),
      Vertex(c, {x0, y0}, top), Vertex(c, {x1, y1}, bottom), Vertex(c, {x0, y1}, bottom),
  };
  list->AddTriangles(v, fillState, ui::kUiEffectFill, 0);
}

void HudDraw::DrawFill(glm::vec2 a, glm::vec2 b, glm::vec4 colour) const {
  const ui::UiCanvas& c = *canvas;
  list->AddQuad(c.offset + c.scale * a, c.offset + c.scale * b, glm::vec2(0.0f), glm::vec2(0.0f), colour, fillState,
                ui::kUiEffectFill, 0);
}

// The corners must follow the outline round, as both triangles share the diagonal a-c.
void HudDraw::DrawFillQuad(glm::vec2 a, glm::vec2 b, glm::vec2 cc, glm::vec2 d, glm::vec4 colour) const {
  const ui::UiCanvas& c = *canvas;
  const std::array<ui::UiVertex, 6> v = {
      Vertex(c, a, colour), Vertex(c, b, colour),  Vertex(c, cc, colour),
      Vertex(c, a, colour), Vertex(c, cc, colour), Vertex(c, d, colour),
  };
  list->AddTriangles(v, fillState, ui::kUiEffectFill, 0);
}

float HudDraw::DrawHudText(std::string_view text, glm::vec2 p, float scale, glm::vec4 colour, int alignment) const {
  if (text.empty() || colour.a <= 0.0f || style.font == nullptr) return 0.0f;
  ui::TextStyle s = style;
  s.sizeX *= scale;
  s.sizeY *= scale;
  s.letterSpacing *= scale;
  ui::TextLayout layout = ui::LayoutText(text, s, 0.0f);
  // The box below is exactly as large as the text, so this alone places it: 80 units wide at p.x
  // 640 starts at 640, 600 or 560 for alignment 0, 1 or 2.
  const float left = alignment == 1 ? p.x - layout.width / 2.0f : alignment == 2 ? p.x - layout.width : p.x;
  layout.Align({left, p.y}, {left + layout.width, p.y + layout.height}, 0, 0, 0, false);
  if (texts != nullptr) texts->push_back({std::string(text), p, scale, colour, alignment, layout.height,
                                          list->Commands().size()});
  list->AddText(*canvas, *style.font, layout, colour, 0, ui::kUiEffectSurroundText);
  return layout.height;
}

void HudDraw::DrawIconText(std::string_view text, float size, glm::vec2 boxMin, glm::vec2 boxMax,
                           float alpha) const {
  if (style.font == nullptr) return;
  const ui::PromptText prompt = ui::ExpandPromptTokens(text, prompts.family == PromptFamily::kKeyboardMouse);
  // Only the font is taken from the HUD's style; spacing and the rest keep their defaults.
  ui::TextStyle s;
  s.font = style.font;
  s.sizeX = s.sizeY = size;
  if (glyphs != nullptr) {
    // The icon widths go in before the layout, so that line breaks leave room for the icons.
    s.iconWidths = ui::PromptIconWidths(*glyphs, prompt, prompts, size);
    if (!s.iconWidths.empty()) s.iconWidth = s.iconWidths.front();
  }
  ui::TextLayout layout = ui::LayoutText(prompt.text, s, 140.0f);
  layout.Align(boxMin, boxMax, 1, 1, 1, true);
  if (texts != nullptr) {
    texts->push_back({std::string(text), (boxMin + boxMax) * 0.5f, size, glm::vec4(1.0f, 1.0f, 1.0f, alpha), 1,
                      layout.height, list->Commands().size()});
  }
  list->AddText(*canvas, *style.font, layout, glm::vec4(1.0f, 1.0f, 1.0f, alpha), 0, ui::kUiEffectText);
  if (glyphs != nullptr) {
    // The icons take their places from the aligned layout, so they come after Align.
    ui::DrawPromptIcons(*list, *canvas, *glyphs, *style.font, layout, prompt, prompts, alpha);
  }
}

}  // namespace hv::game

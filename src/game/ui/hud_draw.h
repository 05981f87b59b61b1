// The drawing routines the survival HUD shares: fills, gradients and
// quadrilaterals in canvas units, and texts with or without button icons.
// One HudDraw holds what every routine draws with (the list, the canvas, the
// fills' draw state, the HUD's text style, the glyph source and the prompt
// style) and keeps nothing between calls. Fills are untextured (effect 4),
// never additive. Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "input/state/input_state.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/text/text_layout.h"

namespace hv::ui {
class PromptGlyphSource;
struct UiCanvas;
}  // namespace hv::ui

namespace hv::game {

// One text a HudDraw drew, as a test reads it back.
struct HudTextRecord {
  std::string text;
  glm::vec2 point{0.0f};  // the anchor the caller gave
  float scale = 0.0f;     // of the HUD style
  glm::vec4 colour{0.0f};
  int alignment = 0;
  float height = 0.0f;    // what DrawHudText returned
  std::size_t draw = 0;   // the list's draw count before the text's draw
};

struct HudDraw {
  ui::UiDrawList* list = nullptr;
  const ui::UiCanvas* canvas = nullptr;
  ui::UiDrawState fillState{0};
  ui::TextStyle style;                      // the HUD's font and size at scale 1
  ui::PromptGlyphSource* glyphs = nullptr;  // icons of DrawIconText; none without
  PromptFamily prompts;
  float x0 = 0.0f, x1 = 0.0f;  // the horizontal span of DrawVerticalGradient
  // Tests: every text DrawHudText draws while set, and every prompt line of
  // DrawIconText (at its box's centre, its size as the scale).
  std::vector<HudTextRecord>* texts = nullptr;

  // The canvas rectangle (x0, y0)-(x1, y1) as the triangles (x0,y0)(x1,y0)
  // (x1,y1) and (x0,y0)(x1,y1)(x0,y1), top corners in `top`, bottom ones in
  // `bottom`.
  void DrawVerticalGradient(float y0, float y1, glm::vec4 top, glm::vec4 bottom) const;
  // The canvas rectangle a-b in one colour.
  void DrawFill(glm::vec2 a, glm::vec2 b, glm::vec4 colour) const;
  // The canvas quadrilateral a b c d as the triangles (a, b, c) and (a, c, d).
  void DrawFillQuad(glm::vec2 a, glm::vec2 b, glm::vec2 c, glm::vec2 d, glm::vec4 colour) const;
  // A line of text at `scale` times the HUD's style with its top at p.y and
  // p.x its left edge, centre or right edge (alignment 0, 1, 2). Returns its
  // height; nothing (0) for an empty text or an alpha of 0 or less.
  float DrawHudText(std::string_view text, glm::vec2 p, float scale, glm::vec4 colour, int alignment) const;
  // A text with prompt markup at `size`, wrapped at 140 units and centred in
  // the box, with its button icons.
  void DrawIconText(std::string_view text, float size, glm::vec2 boxMin, glm::vec2 boxMax, float alpha) const;
};

}  // namespace hv::game

// What the self-drawn PC screens (the armory and survival pages) share: the
// context the option menu records them with, and a painter of their pieces
// in canvas pixels of the 1280 x 720 UI canvas, y downward: filled and
// gradient rectangles, the highlight bar, the fading rule, outlines, text
// boxes fitted to their width, wrapped paragraphs and the prompt line with
// its button glyphs.
//
// Rectangles are (left, top, right, bottom). Colours are (red, green, blue,
// opacity). Every text is laid out right to left in language 9. The painter
// keeps nothing between frames. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "ui/pc_settings_source/pc_settings_source.h"
#include "ui/prompt_text/prompt_glyph.h"

namespace hv::ui {
class BitmapFont;
class PromptGlyphSource;
class UiDrawList;
struct UiCanvas;
}  // namespace hv::ui

namespace hv::game {

class UiAssets;

// What the armory and survival pages record: their whole screen.
struct PcScreenContext {
  UiAssets* resources = nullptr;
  PcSettingsSource* source = nullptr;
  const PromptFamily* promptStyle = nullptr;
  int language = 0;
};

// The pages' pointer from the option menu's units (from the canvas centre,
// y up, 10 pixels each) in canvas pixels.
glm::vec2 PcScreenPointer(float u, float v);
// Whether canvas point p lies in the rectangle, edges included.
bool InRect(glm::vec2 p, glm::vec4 rect);

// The key repeat of a page's held directions: the directions held the same
// since the last step act again first after `delay` seconds, then every
// `interval`; a change of what is held starts over.
struct DirectionRepeat {
  float timer = 0.0f;
  std::uint32_t held = 0;  // the held directions the repeat counts for

  // The directions repeating in this step of `dt` seconds, for `heldNow`.
  std::uint32_t Step(std::uint32_t heldNow, float dt, float delay, float interval);
  void Reset() { *this = {}; }
};

class PcScreenPainter {
 public:
  // `font` may be null: texts then draw nothing. `minTextSize` is the size a
  // fitted text box shrinks to at most.
  PcScreenPainter(ui::UiDrawList& list, const ui::UiCanvas& canvas, const ui::BitmapFont* font, int language,
                  float minTextSize);

  const ui::BitmapFont* Font() const { return font_; }
  int Language() const { return language_; }

  void Fill(glm::vec4 rect, glm::vec4 colour);
  // Colour `left` at the left edge fading to `right` at the right edge, and
  // `top` at the top fading to `bottom` at the bottom.
  void FillAcross(glm::vec4 rect, glm::vec4 left, glm::vec4 right);
  void FillDown(glm::vec4 rect, glm::vec4 top, glm::vec4 bottom);
  // A white bar whose outer `edgeShare` of its width on each side fades in
  // from transparent to `opacity`.
  void Bar(glm::vec4 rect, float opacity, float edgeShare);
  // A one-pixel line at y from x0 to x1, white at `opacity` at x0 fading to
  // transparent at x1.
  void Rule(float y, float x0, float x1, float opacity);
  // The same fade over a rectangle of any height.
  void RuleRect(glm::vec4 rect, float startOpacity, float endOpacity);
  void Outline(glm::vec4 rect, float thickness, glm::vec4 colour);

  // A one-line text at `size`, shrunk (not below the minimum) when wider
  // than the box, aligned 0 left, 1 centre, 2 right and centred vertically.
  void Text(std::string_view text, float size, glm::vec4 rect, int align, glm::vec4 colour);
  // A text wrapped to the box's width from its top-left; the bottom of the
  // laid-out text (the box's top when nothing was laid out).
  float Paragraph(std::string_view text, float size, glm::vec4 rect, glm::vec4 colour);
  // A prompt line: "{token}" names become the device's button glyphs.
  void Prompt(ui::PromptGlyphSource& glyphs, const PromptFamily& style, std::string_view text, float size,
              glm::vec4 rect, glm::vec4 colour);

 private:
  glm::vec2 Pixel(glm::vec2 p) const;
  void FillCorners(glm::vec4 rect, glm::vec4 topLeft, glm::vec4 topRight, glm::vec4 bottomRight,
                   glm::vec4 bottomLeft);

  ui::UiDrawList& list_;
  const ui::UiCanvas& canvas_;
  const ui::BitmapFont* font_;
  int language_;
  float minTextSize_;
};

}  // namespace hv::game

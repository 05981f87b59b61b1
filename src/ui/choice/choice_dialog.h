// The confirmation dialog: a dark panel on the 1280 x 720 canvas with a
// question, a row of choices and a back hint. The geometry of the choice
// buttons is shared with the menu cursor, which hit-tests the pointer against
// exactly the rectangles drawn here. In language 9 (right to left) the first
// choice is the rightmost button.
//
// Main thread only (the glyph source is the game UI's assets).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "input/state/input_state.h"

namespace hv::ui {

class BitmapFont;
class PromptGlyphSource;
class UiDrawList;
struct UiCanvas;

// The language index written right to left; its choices run right to left.
inline constexpr int kChoiceRightToLeftLanguage = 9;

// A canvas rectangle, edges included.
struct ChoiceRect {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  bool Contains(glm::vec2 p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
  bool operator==(const ChoiceRect&) const = default;
};

// The record of one dialog, owned by its caller, who sets pulse and fade
// every frame for its animation.
struct TextChoices {
  std::string text;                  // the question
  std::vector<std::string> choices;  // labels, first to last
  std::int32_t selected = 0;
  std::int32_t language = 0;
  std::string backText;  // the back action's label; empty: no back line
  float pulse = 0.0f;    // brightness of the selected choice's highlight, 0..1
  float dim = 0.0f;      // backdrop over the whole target; 0 or less: none
  float fade = 1.0f;     // the dialog's opacity, 0..1; multiplies every alpha
};

// The dialog's panel in canvas units.
inline constexpr ChoiceRect kChoicePanel{190.0f, 200.0f, 1090.0f, 520.0f};

// Button k of n (n counted as at least 1): 300 wide alone, else
// min((820 - 40 (n - 1)) / n, 380), 40 apart, the row centred on x 640 and
// spanning y 392..456; in language 9 button k takes slot n - 1 - k.
ChoiceRect ChoiceButtonRect(int k, int n, int language);
// A pointer position of the menu input (10 canvas units per unit, origin at
// the canvas centre, y up) as a canvas point: (640 + 10 x, 360 - 10 y).
glm::vec2 PointerToCanvas(glm::vec2 position);

// Four untextured fills inside the canvas rectangle: the top and bottom
// bands of `width`, then the left and right bands between them.
void DrawFrame(UiDrawList& list, const UiCanvas& canvas, const ChoiceRect& r, float width, glm::vec4 colour);
// One untextured quad from (x0, y0) to (x1, y1) in canvas units whose left
// corners carry `left` and right corners `right`.
void DrawHorizontalGradient(UiDrawList& list, const UiCanvas& canvas, glm::vec2 p0, float x1, glm::vec4 left,
                            glm::vec4 right, float y1);

// The text a font must cover to draw the dialog: the question, the back text
// and every choice joined. Callers hand it to the covering-font lookup of
// font id 2 for the record's language.
std::string ChoiceDialogText(const TextChoices& record);

// Draws the dialog: the dim backdrop over the whole target, the panel and its
// frame, and (with a font) the question, the buttons with their labels and
// the back line. Fade 0 draws everything at alpha 0.
void DrawChoiceDialog(UiDrawList& list, const UiCanvas& canvas, PromptGlyphSource& glyphs, const BitmapFont* font,
                      const PromptFamily& style, const TextChoices& record);

}  // namespace hv::ui

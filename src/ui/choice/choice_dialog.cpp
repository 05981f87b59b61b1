/*
 * Draws a panel with a text, a row of buttons and an optional back line by adding quads and text
 * to a draw list. Positions are in 1280 x 720 canvas units and become target pixels through the
 * canvas offset and scale; only the dimming is sized by the target itself. Layers are added from
 * back to front: dimming, panel, text, then per button its fill, highlight, frame and label. One
 * fade factor multiplies each alpha, so the dialog appears and goes as a whole.
 */
#include "ui/choice/choice_dialog.h"

#include <algorithm>
#include <array>

#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/prompt_text/prompt_text.h"

namespace hv::ui {
namespace {

constexpr float kButtonGap = 40.0f;
constexpr float kRowWidth = 820.0f;
constexpr float kWidestButton = 380.0f;
constexpr float kSingleButton = 300.0f;
constexpr float kButtonTop = 392.0f;
constexpr float kButtonBottom = 456.0f;

glm::vec2 ToPixels(const UiCanvas& canvas, glm::vec2 p) { return canvas.offset + canvas.scale * p; }

void FillCanvas(UiDrawList& list, const UiCanvas& canvas, glm::vec2 p0, glm::vec2 p1, glm::vec4 colour) {
  list.AddQuad(ToPixels(canvas, p0), ToPixels(canvas, p1), glm::vec2(0.0f), glm::vec2(0.0f), colour, UiDrawState(0),
               kUiEffectFill, 0);
}

glm::vec4 White(float alpha) { return {1.0f, 1.0f, 1.0f, alpha}; }

}  // namespace

// The buttons share 820 units less the gaps, up to 380 each, in a row centred on x 640. Two would
// get 390, are held to 380 and span 240 to 620 and 660 to 1040; three get about 246.7 and fill the
// row from 230. A count below 1 is treated as 1, which avoids dividing by zero.
ChoiceRect ChoiceButtonRect(int k, int n, int language) {
  n = std::max(n, 1);
  const float count = static_cast<float>(n);
  const float w = n == 1 ? kSingleButton : std::min((kRowWidth - kButtonGap * (count - 1.0f)) / count, kWidestButton);
  const float first = 640.0f - (count * w + kButtonGap * (count - 1.0f)) / 2.0f;
  // Only the place is mirrored; k stays the index into the record's choices. Of two buttons,
  // number 0 then stands on the right.
  const int slot = language == kChoiceRightToLeftLanguage ? n - 1 - k : k;
  const float x0 = first + static_cast<float>(slot) * (w + kButtonGap);
  return {x0, kButtonTop, x0 + w, kButtonBottom};
}

// The input has its origin at the centre and y upwards: (0, 0) gives (640, 360) and (-64, 36)
// gives the top left corner (0, 0).
glm::vec2 PointerToCanvas(glm::vec2 position) { return {640.0f + 10.0f * position.x, 360.0f - 10.0f * position.y}; }

// The side strips run between the top and bottom ones, so no corner is covered twice, which would
// show with a translucent colour.
void DrawFrame(UiDrawList& list, const UiCanvas& canvas, const ChoiceRect& r, float width, glm::vec4 colour) {
  FillCanvas(list, canvas, {r.x0, r.y0}, {r.x1, r.y0 + width}, colour);
  FillCanvas(list, canvas, {r.x0, r.y1 - width}, {r.x1, r.y1}, colour);
  FillCanvas(list, canvas, {r.x0, r.y0 + width}, {r.x0 + width, r.y1 - width}, colour);
  FillCanvas(list, canvas, {r.x1 - width, r.y0 + width}, {r.x1, r.y1 - width}, colour);
}

// Built from two triangles because AddQuad takes a single colour, while here each corner needs its
// own.
void DrawHorizontalGradient(UiDrawList& list, const UiCanvas& canvas, glm::vec2 p0, float x1, glm::vec4 left,
                            glm::vec4 right, float y1) {
  const glm::vec2 tl = ToPixels(canvas, p0);
  const glm::vec2 br = ToPixels(canvas, {x1, y1});
  const glm::vec2 tr{br.x, tl.y};
  const glm::vec2 bl{tl.x, br.y};
  const std::array<UiVertex, 6> v = {
      UiVertex{tl, glm::vec2(0.0f), left},  UiVertex{tr, glm::vec2(0.0f), right}, UiVertex{br, glm::vec2(0.0f), right},
      UiVertex{tl, glm::vec2(0.0f), left},  UiVertex{br, glm::vec2(0.0f), right}, UiVertex{bl, glm::vec2(0.0f), left},
  };
  list.AddTriangles(v, UiDrawState(0), kUiEffectFill, 0);
}

std::string ChoiceDialogText(const TextChoices& record) {
  std::string text = record.text + record.backText;
  for (const std::string& choice : record.choices) text += choice;
  return text;
}

void DrawChoiceDialog(UiDrawList& list, const UiCanvas& canvas, PromptGlyphSource& glyphs, const BitmapFont* font,
                      const PromptFamily& style, const TextChoices& record) {
  const float fade = std::clamp(record.fade, 0.0f, 1.0f);
  if (record.dim > 0.0f) {
    // In target pixels, not canvas units, so the margins beside the canvas darken too.
    const gpu::Extent2D extent = list.Extent();
    list.AddQuad(glm::vec2(0.0f), glm::vec2(static_cast<float>(extent.width), static_cast<float>(extent.height)),
                 glm::vec2(0.0f), glm::vec2(0.0f), glm::vec4(0.0f, 0.0f, 0.0f, record.dim * fade), UiDrawState(0),
                 kUiEffectFill, 0);
  }
  const ChoiceRect& panel = kChoicePanel;
  FillCanvas(list, canvas, {panel.x0, panel.y0}, {panel.x1, panel.y1}, glm::vec4(0.0f, 0.0f, 0.0f, 0.97f * fade));
  DrawFrame(list, canvas, panel, 2.0f, White(0.28f * fade));
  // Without a font the buttons are left out as well, not just the text.
  if (font == nullptr) return;

  DrawText(list, canvas, glyphs, font, record.text, style, 26.0f, {230.0f, 226.0f}, {1050.0f, 372.0f}, 1, 1,
           White(fade), true, 6.0f);

  const int n = static_cast<int>(record.choices.size());
  for (int k = 0; k < n; ++k) {
    const ChoiceRect r = ChoiceButtonRect(k, n, record.language);
    const bool selected = k == record.selected;
    FillCanvas(list, canvas, {r.x0, r.y0}, {r.x1, r.y1}, White((selected ? 0.12f : 0.04f) * fade));
    if (selected) {
      // The highlight: rising over the first 22 %, flat, falling over the last 22 %.
      const float p = std::clamp(record.pulse, 0.0f, 1.0f);
      // The inset equals the width of the selected button's frame, so highlight and frame do not
      // overlap. A button 380 wide leaves 374, with slopes of 82.28 at both ends.
      const ChoiceRect in{r.x0 + 3.0f, r.y0 + 3.0f, r.x1 - 3.0f, r.y1 - 3.0f};
      const float edge = (in.x1 - in.x0) * 0.22f;
      const glm::vec4 low = White(0.08f * p * fade);
      const glm::vec4 high = White(0.34f * p * fade);
      DrawHorizontalGradient(list, canvas, {in.x0, in.y0}, in.x0 + edge, low, high, in.y1);
      DrawHorizontalGradient(list, canvas, {in.x0 + edge, in.y0}, in.x1 - edge, high, high, in.y1);
      DrawHorizontalGradient(list, canvas, {in.x1 - edge, in.y0}, in.x1, high, low, in.y1);
      DrawFrame(list, canvas, r, 3.0f, White(0.95f * fade));
    } else {
      DrawFrame(list, canvas, r, 2.0f, White(0.35f * fade));
    }
    const std::string label = selected ? "{accept} " + record.choices[k] : record.choices[k];
    DrawText(list, canvas, glyphs, font, label, style, 28.0f, {r.x0 + 16.0f, r.y0}, {r.x1 - 16.0f, r.y1}, 1, 1,
             White((selected ? 1.0f : 0.65f) * fade), true, 0.0f);
  }

  if (!record.backText.empty()) {
    DrawText(list, canvas, glyphs, font, "{back}: " + record.backText, style, 20.0f, {230.0f, 472.0f},
             {1050.0f, 502.0f}, 1, 1, White(0.6f * fade), true, 0.0f);
  }
}

}  // namespace hv::ui

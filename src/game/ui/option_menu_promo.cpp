// The Vudodede Devev promotion box of the option menu, drawn in canvas
// units straight into the UI draw list: backdrop, outline, accents, title,
// close mark, separator, and the button with its prompt.
#include <algorithm>
#include <cmath>
#include <string>

#include "game/ui/option_menu.h"
#include "game/ui_assets/ui_assets.h"
#include "text/localize.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/prompt_text/prompt_text.h"
#include "ui/text/text_layout.h"

namespace hv::game {

namespace {

// Draws the promotion box in layers, from the dark backdrop up to the button text, so later pieces
// blend over earlier ones. RecordPromo works out one overall opacity from the menu's opening
// progress and the box's own fade, and multiplies it into each colour. The hovered item brightens
// parts of the box: 6 is the button and 7 the close mark. PromoPainter converts canvas units to
// pixels, so the layout numbers here don't depend on the window's size.
constexpr std::uint32_t kFill = 4;

// Fills in canvas units with one colour per corner.
struct PromoPainter {
  // Both references are borrowed, so a painter must not outlive the list and canvas it was built
  // from.
  ui::UiDrawList& list;
  const ui::UiCanvas& canvas;
  ui::UiDrawState state{0};

  // With an offset of (240, 0) and a scale of 1.5, the canvas point (884, 22) lands on pixel
  // (1566, 33).
  glm::vec2 Pixel(glm::vec2 p) const { return canvas.offset + canvas.scale * p; }
  // (x0, y0)-(x1, y1) with the left corners in `left` and the right ones in `right`.
  void Horizontal(glm::vec2 a, glm::vec2 b, glm::vec4 left, glm::vec4 right) {
    // Two triangles share the diagonal from a to b. Corners on the same side have the same colour,
    // so the blend runs purely left to right.
    const ui::UiVertex v[6] = {
        {Pixel(a), {0, 0}, left},           {Pixel({b.x, a.y}), {1, 0}, right}, {Pixel(b), {1, 1}, right},
        {Pixel(a), {0, 0}, left},           {Pixel(b), {1, 1}, right},          {Pixel({a.x, b.y}), {0, 1}, left},
    };
    list.AddTriangles(v, state, kFill, 0);
  }
  void Fill(glm::vec2 a, glm::vec2 b, glm::vec4 colour) { Horizontal(a, b, colour, colour); }
  void Outline(glm::vec2 a, glm::vec2 b, float t, glm::vec4 colour) {
    Fill(a, {b.x, a.y + t}, colour);
    Fill({a.x, b.y - t}, b, colour);
    // The side strips stop short of the top and bottom ones; overlapping translucent corners would
    // blend twice and look brighter.
    Fill({a.x, a.y + t}, {a.x + t, b.y - t}, colour);
    Fill({b.x - t, a.y + t}, {b.x, b.y - t}, colour);
  }
};

glm::vec4 White(float alpha) { return {1.0f, 1.0f, 1.0f, alpha}; }

}  // namespace

// Swings between 0 and 1, with one full cycle for about every 2.62 units of accentTime.
float OptionMenu::AccentPulse() const { return 0.5f + 0.5f * std::sin(2.4f * accentTime); }

void OptionMenu::RecordPromo(ui::UiDrawList& list, const ui::UiCanvas& canvas) {
  if (page != 0 || !promoShown || pageTimer >= 0.0f || quitConfirmOpen || streetConfirmOpen || ng4NoticeOpen) return;
  if (resources == nullptr || canvas.scale <= 0.0f) return;
  const float f = std::clamp(promoFade, 0.0f, 1.0f);
  // Cubic ease-out: a fade of 0.5 gives 0.875, so the box is nearly in place halfway through, only
  // 3.25 units to the right of its resting position.
  const float e = 1.0f - (1.0f - f) * (1.0f - f) * (1.0f - f);
  const float a = OpenProgress().x * e;
  if (a <= 0.01f) return;
  const float slide = 26.0f * (1.0f - e);
  const float left = 884.0f + slide, right = 1246.0f + slide, top = 22.0f, bottom = 106.0f;
  const int h = hoveredItem;
  const float p = AccentPulse();
  PromoPainter paint{list, canvas};

  paint.Fill({left, top}, {right, bottom}, {0.02f, 0.024f, 0.03f, 0.9f * a});
  paint.Outline({left, top}, {right, bottom}, 1.5f, White((h == 6 ? 0.56f : 0.26f) * a));
  const float middle = (left + right) * 0.5f;
  const float accent = (0.36f + 0.14f * p) * a;
  // Two gradients meet at the middle, so the line is brightest there and fades to nothing at both
  // ends.
  paint.Horizontal({left + 12.0f, 22.0f}, {middle, 24.0f}, White(0.0f), White(accent));
  paint.Horizontal({middle, 22.0f}, {right - 12.0f, 24.0f}, White(accent), White(0.0f));
  paint.Fill({left + 15.0f, 37.0f}, {left + 20.0f, 42.0f}, White((0.55f + 0.45f * p) * a));

  const bool mirror = menuLanguage == 9;
  if (const ui::BitmapFont* font = resources->Font(2, menuLanguage)) {
    std::string title(Localize("pc_survival_promo_tag", menuLanguage));
    title += ": ";
    title += Localize("pc_survival", menuLanguage);
    ui::TextStyle style;
    style.font = font;
    style.sizeX = style.sizeY = 14.5f;
    ui::TextLayout layout = ui::LayoutText(title, style, 0.0f);
    const float room = (right - 40.0f) - (left + 28.0f);
    if (layout.width > room && layout.width > 0.0f) {
      // The title shrinks in proportion to its excess width, but not below 10. The room is 294
      // units, so a title measuring 350 is laid out again at about 12.2.
      style.sizeX = style.sizeY = std::max(room / layout.width * 14.5f, 10.0f);
      layout = ui::LayoutText(title, style, 0.0f);
    }
    layout.Align({left + 28.0f, 28.0f}, {right - 38.0f, 52.0f}, 0, 0, 1, mirror);
    list.AddText(canvas, *font, layout, White(0.72f * a), 0, 1);

    // Setting the size again keeps the close mark at 13.5 even when the title had to shrink.
    style.sizeX = style.sizeY = 13.5f;
    ui::TextLayout mark = ui::LayoutText("x", style, 0.0f);
    mark.Align({right - 30.0f, 27.0f}, {right - 8.0f, 51.0f}, 1, 1, 1, false);
    list.AddText(canvas, *font, mark, White((h == 7 ? 0.95f : 0.42f) * a), 0, 1);
  }

  paint.Horizontal({left + 14.0f, 56.0f}, {right - 14.0f, 57.0f}, White(0.24f * a), White(0.0f));

  const glm::vec2 b0(left + 12.0f, 63.0f), b1(right - 12.0f, 96.0f);
  paint.Fill(b0, b1, White((h == 6 ? 0.12f : 0.04f) * a));
  // A hovered button follows the selection pulse but stays at 0.92 or above; otherwise it breathes
  // between 0.34 and 0.48 with the accents.
  const float q = h == 6 ? std::max(0.92f, SelectionPulse(hoverTimer)) : 0.34f + 0.14f * p;
  // The glow is three strips: the outer two ramp between 0.05 and 0.26 opacity and the middle one
  // is flat. Their edges must match, or a seam would show.
  const float quarter = b0.x + 0.24f * (b1.x - b0.x);
  const float lastQuarter = b1.x - 0.24f * (b1.x - b0.x);
  paint.Horizontal({left + 14.0f, 65.0f}, {quarter, 94.0f}, White(0.05f * q * a), White(0.26f * q * a));
  paint.Horizontal({quarter, 65.0f}, {lastQuarter, 94.0f}, White(0.26f * q * a), White(0.26f * q * a));
  paint.Horizontal({lastQuarter, 65.0f}, {right - 14.0f, 94.0f}, White(0.26f * q * a), White(0.05f * q * a));
  paint.Outline(b0, b1, h == 6 ? 1.5f : 1.0f, White((h == 6 ? 0.88f : 0.28f) * a));

  const std::string action = "{survival}  " + std::string(Localize("pc_survival_promo_yes", menuLanguage));
  ui::DrawText(list, canvas, *resources, resources->Font(2, menuLanguage), action, promptStyle, 16.5f,
               {left + 22.0f, 63.0f}, {right - 22.0f, 96.0f}, 1, 1, White((h == 6 ? 1.0f : 0.92f) * a), false, 0.0f);
}

}  // namespace hv::game

// The option menu's frame in the UI draw list: which screen shows (a
// full-screen PC page or the menu's own model), and the overlays the menu
// draws itself in canvas pixels: the side bars beside the 16:9 canvas, the
// HDR calibration, the crosshair preview, the PC menu's drop-down list, the
// dialog and the hint line.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/common.hpp>

#include "game/ui/option_menu.h"
#include "game/ui_assets/ui_assets.h"
#include "text/localize.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/choice/choice_dialog.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/prompt_text/prompt_text.h"
#include "ui/text/text_layout.h"
#include "ui/uif/uif_node_fields.h"

namespace hv::game {

namespace {

using Node = OptionMenu::ConsoleNode;
// Keeps the top two bits of a texture's flags, which DrawPanel packs into the same word as the
// texture number.
constexpr std::uint32_t kFlagBits = 0xC0000000u;
// Language number whose text layouts are mirrored when they are aligned.
constexpr int kRightToLeft = 9;

glm::vec4 White(float alpha) { return {1.0f, 1.0f, 1.0f, alpha}; }

// Quads in canvas pixels with the plain white image.
struct Painter {
  // The painter borrows the list and canvas, so it is only good for the duration of the call that
  // builds it.
  ui::UiDrawList& list;
  const ui::UiCanvas& canvas;

  glm::vec2 Pixel(glm::vec2 p) const { return canvas.offset + canvas.scale * p; }
  // One quad whose left edge has `left` and right edge `right`.
  void Gradient(glm::vec2 a, glm::vec2 b, glm::vec4 left, glm::vec4 right) const {
    const ui::UiVertex v[6] = {
        {Pixel(a), {0, 0}, left}, {Pixel({b.x, a.y}), {1, 0}, right}, {Pixel(b), {1, 1}, right},
        {Pixel(a), {0, 0}, left}, {Pixel(b), {1, 1}, right},          {Pixel({a.x, b.y}), {0, 1}, left},
    };
    list.AddTriangles(v, ui::UiDrawState(0), ui::kUiEffectFill, 0);
  }
  void Fill(glm::vec2 a, glm::vec2 b, glm::vec4 colour) const { Gradient(a, b, colour, colour); }
  // Four quads forming an outline inside the rectangle.
  void Frame(glm::vec2 a, glm::vec2 b, float t, glm::vec4 colour) const {
    Fill(a, {b.x, a.y + t}, colour);
    Fill({a.x, b.y - t}, b, colour);
    // The sides fit between the top and bottom strips, so no corner is blended twice with a
    // translucent colour.
    Fill({a.x, a.y + t}, {a.x + t, b.y - t}, colour);
    Fill({b.x - t, a.y + t}, {b.x, b.y - t}, colour);
  }
};

// One line of text at `size` in a canvas box with the given alignments.
void PlaceText(ui::UiDrawList& list, const ui::UiCanvas& canvas, const ui::BitmapFont* font, std::string_view text,
               float size, float lineSpacing, glm::vec2 boxMin, glm::vec2 boxMax, int h, int v, glm::vec4 colour,
               bool mirror) {
  // A missing font or empty text draws nothing, so callers can pass both without checking.
  if (font == nullptr || text.empty()) return;
  ui::TextStyle style;
  style.font = font;
  style.sizeX = style.sizeY = size;
  style.lineSpacing = lineSpacing;
  ui::TextLayout layout = ui::LayoutText(text, style, 0.0f);
  layout.Align(boxMin, boxMax, h, h, v, mirror);
  list.AddText(canvas, *font, layout, colour, 0, ui::kUiEffectText);
}

}  // namespace

std::string OptionMenu::ChoiceListPrompt(int language) {
  // The names in braces are left as they are here; RecordChoiceList hands the line to DrawText
  // together with the prompt style.
  return "{accept} " + std::string(Localize("pc_ok", language)) + "   {back} " +
         std::string(Localize("pc_back", language));
}

std::string OptionMenu::LocalizeLine(std::string_view text) const {
  // A 0x1F byte marks a packed line, which needs the formatting lookup; other text is looked up as
  // one plain key.
  if (text.find('\x1F') != std::string_view::npos) return LocalizeFormatted(text, menuLanguage);
  return std::string(Localize(text, menuLanguage));
}

void OptionMenu::RecordLine(ui::UiDrawList& list, const ui::UiCanvas& canvas, std::string_view text, float size,
                            float top, float bottom, glm::vec4 colour) {
  if (resources == nullptr || text.empty()) return;
  const ui::BitmapFont* font = resources->Font(2, menuLanguage);
  if (font == nullptr) return;
  ui::TextStyle style;
  style.font = font;
  style.sizeX = style.sizeY = size;
  style.lineSpacing = size * 0.25f;
  // The 1040 passed to the layout equals the width of the box below, 1160 - 120. PlaceText passes
  // 0 there instead.
  ui::TextLayout layout = ui::LayoutText(text, style, 1040.0f);
  layout.Align({120.0f, top}, {1160.0f, bottom}, 1, 1, 1, menuLanguage == kRightToLeft);
  list.AddText(canvas, *font, layout, colour, 0, ui::kUiEffectText);
}

// Builds the frame from back to front: side bars, the menu's model, promotion box or PC page
// overlays, drop-down list, dialog, and finally the credit line. Full-screen PC pages return early
// and replace all of that. Most overlays are held back while a page switch runs, which a pageTimer
// of zero or more signals.
void OptionMenu::Record(ui::UiDrawList& list, const ui::UiCanvas& canvas) {
  if (state == kClosed || model == nullptr) return;
  const bool switching = pageTimer >= 0.0f;
  const float k = canvas.scale;

  // The page drawer's context is set before any path below can ask it to draw.
  pageDrawer->SetContext(resources, &promptStyle, menuLanguage);
  if (page == 1 && !switching && source != nullptr) {
    // Calibration and the archive viewer need the fully open state, while the armory and survival
    // pages also draw during the opening and closing states.
    if (state == kOpen) {
      if (source->HdrOverlayActive()) {
        RecordCalibration(list, canvas);
        return;
      }
      if (source->IsViewingArchiveEntry()) {
        const PcMenu::Item* row = pcMenu.FocusedRow();
        // With no focused row the viewer gets an empty record rather than reading through a null
        // pointer.
        const PcSettingsSource::Row details = row != nullptr ? source->RowPreview(row->id) : PcSettingsSource::Row{};
        pageDrawer->RecordArchiveViewer(list, canvas, details, LocalizeLine(source->ArchiveViewHint()));
        return;
      }
    }
    const PcScreenContext context{resources, source, &promptStyle, menuLanguage};
    if (source->IsArmoryPage()) {
      armory->Record(list, canvas, context);
      return;
    }
    if (source->IsSurvivalPage()) {
      survival->Record(list, canvas, context);
      return;
    }
  }

  // The margins outside the 16:9 canvas darken with the menu.
  if (visibility > 0.0f && !PcPageHasFocus() && !legendHidden) {
    const glm::vec4 shade(0.0f, 0.0f, 0.0f, visibility);
    const float height = canvas.size.y;
    // The bars are placed in window pixels, outside the canvas transform. The half-pixel threshold
    // ignores slivers left by rounding when the window is practically 16:9.
    if (canvas.offset.x > 0.5f) {
      list.AddQuad({0.0f, 0.0f}, {canvas.offset.x, height}, {0, 0}, {0, 0}, shade, ui::UiDrawState(0),
                   ui::kUiEffectFill, 0);
    }
    const float right = canvas.offset.x + ui::kUiCanvasWidth * k;
    if (canvas.size.x - right > 0.5f) {
      list.AddQuad({right, 0.0f}, {canvas.size.x, height}, {0, 0}, {0, 0}, shade, ui::UiDrawState(0),
                   ui::kUiEffectFill, 0);
    }
  }

  // The model goes in after the side bars and before the overlays, which rely on being drawn on
  // top of it.
  instance.Draw(list, canvas, menuLanguage, 1.0f, glm::vec2(0.0f));

  if (page == 0 && !switching) RecordPromo(list, canvas);  // it checks the dialogs itself

  const bool opening = state == kOpening || state == kOpen;
  if (page == 1 && state == kOpen && !switching) pcMenu.LogLayout(instance);

  if (page == 1) {
    const PcMenu::Item* focused = pcMenu.FocusedRow();
    if (state == kOpen && !switching && pageDrawer->ShowsDescription(pcMenu)) {
      // The width is handed over in canvas units: a window 2400 pixels wide at scale 1.5 gives
      // 1600. The lower bound on the scale avoids dividing by zero.
      pcMenu.SetCanvasWidth(canvas.size.x / std::max(k, 0.001f));
      if (source != nullptr && resources != nullptr) {
        // With no focused row an empty list is queued instead of the call being skipped.
        resources->QueuePreviews(focused != nullptr ? source->PreviewPictures(focused->id)
                                                    : std::vector<std::string>{});
      }
      pageDrawer->RecordDescription(list, canvas, pcMenu, menuLanguage);
    }
    if (state == kOpen && !switching && source != nullptr && pcMenu.ListKind() != 0) {
      // The shelf's cards per row follow the window's width.
      pcMenu.SetCanvasWidth(canvas.size.x / std::max(k, 0.001f));
      pageDrawer->RecordMuseumList(list, canvas, pcMenu);
    }
    if (source != nullptr && focused != nullptr) {
      const bool previews = source->HasPreviewPanel();
      PcSettingsSource::Row details = source->RowPreview(focused->id);
      // A row that shows a crosshair gets its preview even when the page has no preview panel.
      if (previews || details.showsCrosshair) {
        if (previews && resources != nullptr) resources->QueuePreviews(source->PreviewPictures(focused->id));
        // The crosshair preview wins over the picture panel, since both use the same area on the
        // right.
        if (details.showsCrosshair) {
          RecordCrosshairPreview(list, canvas, details.crosshairStyle);
        } else {
          // A row with choices gets a panel 400 units tall instead of 304, starting 10 units
          // higher.
          const glm::vec4 rect = focused->choices.empty() ? glm::vec4(650.0f, 170.0f, 1190.0f, 474.0f)
                                                          : glm::vec4(650.0f, 160.0f, 1190.0f, 560.0f);
          pageDrawer->RecordPreview(list, canvas, details, rect);
        }
      }
    }
    // The list is drawn after the preview, so it covers the panel where they overlap.
    if (opening && !switching && pcMenu.ListOpen()) {
      if (const std::optional<PcMenu::DropdownList> dropdown = pcMenu.DropdownGeometry()) {
        RecordChoiceList(list, canvas, *dropdown);
      }
    }
  }

  if (opening && !switching && resources != nullptr) {
    ui::TextChoices record;
    bool shown = false;
    if (page == 1) {
      shown = pcMenu.DialogChoices(record, menuLanguage);
      if (shown) {
        // The PC menu's clock restarts whenever its dialog's choice moves.
        record.pulse = SelectionPulse(pcMenu.AnimationClock());
        record.dim = 0.75f;
      }
    } else {
      shown = FillDialogRecord(record);
    }
    if (shown) {
      // The font is picked from the dialog's whole text as well as its language, so the question
      // and its choices are considered together.
      const ui::BitmapFont* font = resources->CoveringFont(2, record.language, ui::ChoiceDialogText(record));
      ui::DrawChoiceDialog(list, canvas, *resources, font, promptStyle, record);
    }
  }

  // The hint line of the PC page.
  if (page == 1 && state == kOpen && !switching && source != nullptr && resources != nullptr) {
    // The source's credit line: a "pc_" key (packed or not) or a literal line.
    std::string text(source->CreditLine());
    if (text.size() > 2 && text.starts_with("pc_")) text = LocalizeFormatted(text, menuLanguage);
    const ui::UifNode* back = NodeOf(static_cast<std::int32_t>(Node::kBack));
    // The back node only supplies the text size, yet without it the credit line isn't drawn at
    // all.
    if (back != nullptr && !text.empty()) {
      float size = 14.0f;
      if (const ui::UiFontStyle* style = resources->FindFontStyleByHash(ui::UifNodeStyleCode(*back), menuLanguage)) {
        // The credit line is set at 70% of the back label's font height, so a height of 20 gives
        // 14, the same as the fallback.
        size = style->fontHeight * 0.7f;
      }
      PlaceText(list, canvas, resources->Font(2, menuLanguage), text, size, 0.0f, {860.0f, 686.0f},
                {1250.0f, 706.0f}, 2, 1, White(0.32f), menuLanguage == kRightToLeft);
    }
  }
}

void OptionMenu::RecordCalibration(ui::UiDrawList& list, const ui::UiCanvas& canvas) {
  // Without a source a default step is used, so the black backdrop is still drawn.
  const PcSettingsSource::HdrStep step = source != nullptr ? source->HdrCalibration() : PcSettingsSource::HdrStep{};
  const glm::vec4 black(0.0f, 0.0f, 0.0f, 1.0f);
  // The look preview keeps the game visible above its text block.
  const float top = step.preview ? canvas.offset.y + 547.2f * canvas.scale : 0.0f;
  list.AddQuad({0.0f, top}, canvas.size, {0, 0}, {0, 0}, black, ui::UiDrawState(0), ui::kUiEffectFill, 0);

  // The pattern decides how many panels appear and how large they are; an unlisted number leaves
  // the area plain black.
  switch (step.pattern) {
    case 2:
      DrawPanel(list, canvas, {640.0f, 245.0f}, 300.0f);
      break;
    case 4:
      // The two panels span 315 to 565 and 715 to 965, leaving a gap of 150 units centred on 640.
      DrawPanel(list, canvas, {440.0f, 270.0f}, 250.0f);
      DrawPanel(list, canvas, {840.0f, 270.0f}, 250.0f);
      break;
    case 1:
      // The centre of 273.6 is half of 547.2, so the panel sits midway down the area above the
      // text block.
      DrawPanel(list, canvas, {640.0f, 273.6f}, 270.0f);
      break;
    case 3:
      DrawPanel(list, canvas, {640.0f, 273.6f}, 320.0f);
      break;
    default:
      break;
  }
  if (resources == nullptr) return;
  const ui::BitmapFont* font = resources->Font(2, menuLanguage);
  const bool mirror = menuLanguage == kRightToLeft;
  RecordLine(list, canvas, LocalizeLine(step.title), 16.0f, 553.2f, 575.2f, White(0.55f));
  PlaceText(list, canvas, font, LocalizeLine(step.label), 24.0f, 6.0f, {120.0f, 577.2f}, {610.0f, 609.2f}, 2, 1,
            White(1.0f), mirror);
  PlaceText(list, canvas, font, LocalizeLine(step.valueText), 24.0f, 6.0f, {700.0f, 577.2f}, {940.0f, 609.2f}, 1,
            1, White(1.0f), false);
  // The arrows are centred 150 units to either side of the value's centre at 820. They stay
  // visible but dim when the value can't go further that way.
  PlaceText(list, canvas, font, "<", 24.0f, 6.0f, {660.0f, 577.2f}, {680.0f, 609.2f}, 1, 1,
            White(step.leftPossible ? 0.9f : 0.25f), false);
  PlaceText(list, canvas, font, ">", 24.0f, 6.0f, {960.0f, 577.2f}, {980.0f, 609.2f}, 1, 1,
            White(step.rightPossible ? 0.9f : 0.25f), false);
  RecordLine(list, canvas, LocalizeLine(step.stepText), 17.0f, 613.2f, 675.2f, White(0.8f));
  if (!step.hint.empty()) {
    // The hint goes through DrawText with the prompt style, unlike the plain lines above.
    ui::DrawText(list, canvas, *resources, font, LocalizeLine(step.hint), promptStyle, 16.0f, {120.0f, 684.0f},
                 {1160.0f, 710.0f}, 1, 1, White(0.6f), false, 0.0f);
  }
}

// Draws one panel with the shape of one model node and the textures of another. The shape is
// scaled evenly to the requested width, so its height follows from its proportions.
void OptionMenu::DrawPanel(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 centre, float width) {
  const ui::UifNode* mesh = NodeOf(static_cast<std::int32_t>(Node::kPanel));
  const ui::UifNode* art = NodeOf(static_cast<std::int32_t>(Node::kPanelAlternative));
  if (mesh == nullptr || mesh->positions.empty()) return;
  // The bounds start inverted, so the first vertex replaces both of them.
  glm::vec2 lo(1e30f), hi(-1e30f);
  for (const glm::vec2& p : mesh->positions) {
    const glm::vec2 q = p * mesh->size;
    lo = glm::min(lo, q);
    hi = glm::max(hi, q);
  }
  // The floor keeps the scale below finite for a mesh with no width.
  const float w = std::max(hi.x - lo.x, 0.000001f);
  const glm::vec2 middle = (lo + hi) * 0.5f;
  // A mesh 200 units wide drawn at width 300 gets a factor of 1.5, so a height of 100 becomes 150.
  const float f = width / w;

  ui::UiDrawState state(0);
  if (art != nullptr && resources != nullptr && model != nullptr) {
    for (std::size_t slot = 0; slot < art->textures.size(); ++slot) {
      const std::int32_t path = art->textures[slot];
      // A slot with a negative or out-of-range path is skipped and keeps the default image of the
      // draw state.
      if (path < 0 || static_cast<std::size_t>(path) >= model->texturePaths.size()) continue;
      const auto texture = static_cast<std::uint32_t>(resources->Texture(model->texturePaths[path]));
      state.images[slot] = texture | (resources->TextureFlags(texture) & kFlagBits);
    }
  }
  std::vector<ui::UiVertex> vertices;
  vertices.reserve(mesh->indices.size());
  for (const std::uint16_t n : mesh->indices) {
    if (n >= mesh->positions.size() || n >= mesh->uvs.size()) continue;
    const glm::vec2 q = mesh->positions[n] * mesh->size;
    // The y difference is taken the other way round from x because the mesh's y axis points up and
    // the canvas's points down.
    const glm::vec2 point = centre + glm::vec2(q.x - middle.x, middle.y - q.y) * f;
    vertices.push_back({canvas.offset + canvas.scale * point, mesh->uvs[n], glm::vec4(1.0f)});
  }
  // Cuts the list to whole triangles: 8 vertices become 6.
  vertices.resize(vertices.size() / 3 * 3);
  if (!vertices.empty()) list.AddTriangles(vertices, state, ui::kUiEffectImage, 0);
}

void OptionMenu::RecordCrosshairPreview(ui::UiDrawList& list, const ui::UiCanvas& canvas,
                                        const ui::CrosshairStyle& style) {
  // The preview's clock moves one sixtieth of a second per call, so it advances only while the
  // preview is being drawn.
  previewTime += 1.0 / 60.0;
  const Painter paint{list, canvas};
  // The left half is dark and the right half bright, so the chosen crosshair can be judged against
  // both.
  paint.Gradient({650.0f, 170.0f}, {920.0f, 474.0f}, {0.02f, 0.025f, 0.03f, 0.96f}, {0.05f, 0.055f, 0.06f, 0.96f});
  paint.Gradient({920.0f, 170.0f}, {1190.0f, 474.0f}, {0.28f, 0.26f, 0.22f, 0.96f}, {0.62f, 0.55f, 0.42f, 0.96f});
  const glm::vec4 outline = White(0.25f);
  paint.Fill({650.0f, 170.0f}, {1190.0f, 171.0f}, outline);
  paint.Fill({1189.0f, 170.0f}, {1190.0f, 474.0f}, outline);
  paint.Fill({650.0f, 170.0f}, {651.0f, 474.0f}, outline);
  paint.Fill({650.0f, 473.0f}, {1190.0f, 474.0f}, outline);

  const double t = previewTime;
  // The spread swings between 0 and 10, with a cycle of about 2.86 seconds on the preview clock.
  const float spread = 5.0f + 5.0f * static_cast<float>(std::sin(2.2f * t));
  const auto phase = static_cast<float>(std::fmod(t, 2.4f));
  // The hit marker flashes at the start of each 2.4-second cycle and fades out over 0.45 seconds.
  // At t = 2.55 the phase is 0.15 and the strength about 0.67. A style without a hit marker stays
  // at 0.
  const float strength = style.hitMarker != 0 && phase < 0.45f ? 1.0f - phase / 0.45f : 0.0f;
  // Steps through 0, 1 and 2, one per cycle, so the marker's three variants repeat every 7.2
  // seconds.
  const auto step = static_cast<int>(static_cast<std::int64_t>(std::floor(t / 2.4f)) % 3);
  // Each half shows the crosshair at triple size above and at normal size below; 785 and 1055 are
  // the centres of the two halves.
  const struct {
    glm::vec2 centre;
    float size;
  } places[] = {{{785.0f, 290.0f}, 3.0f}, {{785.0f, 422.0f}, 1.0f}, {{1055.0f, 290.0f}, 3.0f}, {{1055.0f, 422.0f}, 1.0f}};
  for (const auto& place : places) {
    ui::DrawCrosshair(list, canvas, place.centre, style, spread, 1.0f, place.size);
    ui::DrawHitMarker(list, canvas, place.centre, strength, step == 1, step == 2, place.size);
  }
}

void OptionMenu::RecordChoiceList(ui::UiDrawList& list, const ui::UiCanvas& canvas, const PcMenu::DropdownList& r) {
  const Painter paint{list, canvas};
  const float x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
  const auto count = static_cast<std::int32_t>(r.choices.size());
  // Counts and heights that aren't positive fall back to 8 entries of 34 units, so the layout
  // below never works with a zero row height.
  const std::int32_t shown = r.shownCount > 0 ? r.shownCount : 8;
  const float h = r.entryHeight > 0.0f ? r.entryHeight : 34.0f;
  paint.Fill({x0 - 6.0f, y0 - 6.0f}, {x1 + 6.0f, y1 + 6.0f}, {0.0f, 0.0f, 0.0f, 0.55f});
  paint.Fill({x0, y0}, {x1, y1}, {0.02f, 0.024f, 0.03f, 0.96f});
  paint.Frame({x0, y0}, {x1, y1}, 1.5f, White(0.36f));

  const bool scrolls = shown < count;
  // A scrolling list keeps a wider right margin, so that the bar and text stay clear of the scroll
  // track.
  const float m = scrolls ? 16.0f : 8.0f;
  const float q = std::max(0.85f, SelectionPulse(r.clock));
  const float strong = 0.28f * q, weak = 0.05f * q;
  const float y = y0 + 8.0f;
  const ui::BitmapFont* font = resources != nullptr ? resources->Font(2, menuLanguage) : nullptr;
  // The bright bar is the cursor: it sits on the hovered entry and pulses
  // from each move; the choice in force keeps a small square beside its text.
  for (std::int32_t i = 0; i < shown && r.firstShown + i < count; ++i) {
    const std::int32_t s = r.firstShown + i;
    const float top = y + static_cast<float>(i) * h, bottom = top + h;
    if (s == r.hovered) {
      const float left = x0 + 6.0f, right = x1 - m;
      // The bar fades over the outer 22% on each side and is solid in between.
      const float edge = 0.22f * (right - left);
      paint.Gradient({left, top + 2.0f}, {left + edge, bottom - 2.0f}, White(weak), White(strong));
      paint.Fill({left + edge, top + 2.0f}, {right - edge, bottom - 2.0f}, White(strong));
      paint.Gradient({right - edge, top + 2.0f}, {right, bottom - 2.0f}, White(strong), White(weak));
    }
    if (s == r.current) {
      const float middle = (top + bottom) * 0.5f;
      paint.Fill({x0 + 16.0f, middle - 2.5f}, {x0 + 21.0f, middle + 2.5f}, White(s == r.hovered ? 1.0f : 0.78f));
    }
    // Hovered wins over current, so an entry that is both gets full brightness.
    const float alpha = s == r.hovered ? 1.0f : s == r.current ? 0.92f : 0.65f;
    PlaceText(list, canvas, font, r.choices[static_cast<std::size_t>(s)], 16.5f, 0.0f, {x0 + 26.0f, top},
              {x1 - m - 6.0f, bottom}, 1, 1, White(alpha), false);
  }
  if (scrolls) {
    const float trackTop = y + 2.0f, trackBottom = y + static_cast<float>(shown) * h - 2.0f;
    paint.Fill({x1 - 10.0f, trackTop}, {x1 - 6.0f, trackBottom}, White(0.12f));
    const float length = trackBottom - trackTop;
    // The thumb's length is the visible share of the list, but at least 20 units. With 8 of 20
    // entries at 34 units, the track is 268 long and the thumb 107.2.
    const float thumb = std::max(static_cast<float>(shown) / static_cast<float>(count) * length, 20.0f);
    // The thumb travels only the part of the track it doesn't cover, so the last scroll position
    // ends flush with the bottom. In the same example a first entry of 6 out of 12 puts it 80.4
    // below the top.
    const float at = trackTop + (length - thumb) * static_cast<float>(r.firstShown) /
                                    static_cast<float>(std::max(count - shown, 1));
    paint.Fill({x1 - 10.0f, at}, {x1 - 6.0f, at + thumb}, White(0.68f));
  }
  // The separator and prompt use the bottom 30 units of the box, so the list's height has to leave
  // room for them below the entries.
  paint.Fill({x0 + 10.0f, y1 - 30.0f}, {x1 - 10.0f, y1 - 29.0f}, White(0.16f));
  if (resources != nullptr) {
    ui::DrawText(list, canvas, *resources, font, ChoiceListPrompt(menuLanguage), promptStyle, 13.5f, {x0 + 10.0f, y1 - 28.0f},
                 {x1 - 10.0f, y1 - 2.0f}, 1, 1, White(0.72f), false, 0.0f);
  }
}

}  // namespace hv::game

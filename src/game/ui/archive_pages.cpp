// The Museum pages: cards, the hall grid, the exhibit shelf, the music
// player, transcripts, the side preview and the full-screen view.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "game/ui/archive_previews.h"
#include "text/localize.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/pc_menu/pc_menu.h"
#include "ui/prompt_text/prompt_text.h"
#include "formats/text/ffnt.h"
#include "ui/text/text_layout.h"

namespace hv::game {

namespace {

// The language number for which text is laid out mirrored; it is compared with the `language`
// arguments below.
constexpr int kRightToLeft = 9;
constexpr glm::vec2 kNoUv{0.0f, 0.0f};

// Layout numbers on these pages are canvas units on a 1280 by 720 page with y pointing down. With
// scale 1.5 and no offset, (640, 360) becomes pixel (960, 540).
glm::vec2 ToPixels(const ui::UiCanvas& canvas, glm::vec2 p) { return canvas.offset + p * canvas.scale; }
glm::vec2 ToCanvas(const ui::UiCanvas& canvas, glm::vec2 p) {
  // A canvas without a positive scale gives the origin instead of a division by zero.
  return canvas.scale > 0.0f ? (p - canvas.offset) / canvas.scale : glm::vec2(0.0f);
}
glm::vec4 White(float alpha) { return {1.0f, 1.0f, 1.0f, alpha}; }
glm::vec4 Black(float alpha) { return {0.0f, 0.0f, 0.0f, alpha}; }

// Takes pixels. Callers with canvas units go through FillRect or convert first.
void FillPixels(ui::UiDrawList& list, glm::vec2 a, glm::vec2 b, glm::vec4 colour) {
  list.AddQuad(a, b, kNoUv, kNoUv, colour, ui::UiDrawState(0), ui::kUiEffectFill, 0);
}

// Four bars of `width` pixels inside the pixel box.
void BorderPixels(ui::UiDrawList& list, glm::vec2 a, glm::vec2 b, float width, glm::vec4 colour) {
  // The top and bottom bars span the full width and the side bars fit between them. No corner is
  // covered twice, which would show with a translucent colour.
  FillPixels(list, a, {b.x, a.y + width}, colour);
  FillPixels(list, {a.x, b.y - width}, b, colour);
  FillPixels(list, {a.x, a.y + width}, {a.x + width, b.y - width}, colour);
  FillPixels(list, {b.x - width, a.y + width}, {b.x, b.y - width}, colour);
}

float BorderWidth(const ui::UiCanvas& canvas, bool focused) {
  // Rounded to whole pixels and at least 1. At scale 1.5 a plain border is 2 pixels and a focused
  // one 3; at scale 0.4 both are 1.
  return std::max(1.0f, std::round((focused ? 2.0f : 1.0f) * canvas.scale));
}

// A card's frame without content: background and border.
void DrawCardFrame(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 boxMin, glm::vec2 boxMax,
                   bool focused) {
  const glm::vec2 a = ToPixels(canvas, boxMin), b = ToPixels(canvas, boxMax);
  FillPixels(list, a, b, Black(0.55f));
  BorderPixels(list, a, b, BorderWidth(canvas, focused), White(focused ? 0.95f : 0.38f));
}

// A localised label: a packed message, a text key or a plain text.
std::string LocalizedLabel(std::string_view text, int language) {
  // The separator marks a packed message, which has to be taken apart before it is translated;
  // anything else is looked up whole.
  if (text.find(kMessageSeparator) != std::string_view::npos) return LocalizeFormatted(text, language);
  return std::string(Localize(text, language));
}

// A small square dash of `length` along the direction `a` (radians).
void Dash(std::vector<glm::vec2>& points, glm::vec2 centre, float angle, float length, float width) {
  // The length runs along t, at right angles to the given angle, and the width along n. At angle 0
  // the dash is long in y, so dashes placed around a centre at their own angles line up as an arc.
  const glm::vec2 t(-std::sin(angle), std::cos(angle));
  const glm::vec2 n(std::cos(angle), std::sin(angle));
  const glm::vec2 h = t * (length * 0.5f), w = n * (width * 0.5f);
  const glm::vec2 p0 = centre - h - w, p1 = centre + h - w, p2 = centre + h + w, p3 = centre - h + w;
  points.insert(points.end(), {p0, p1, p2, p0, p2, p3});
}

// Two triangles that share the diagonal from a to b, as FillTriangles expects three points per
// triangle.
void Rect(std::vector<glm::vec2>& points, glm::vec2 a, glm::vec2 b) {
  points.insert(points.end(), {a, {b.x, a.y}, b, a, b, {a.x, b.y}});
}

void DrawSpeakerIcon(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 c, glm::vec4 colour) {
  std::vector<glm::vec2> points;
  Rect(points, {c.x - 8.0f, c.y - 5.0f}, {c.x, c.y + 5.0f});
  // The cone widens to the right of the body.
  points.insert(points.end(), {{c.x, c.y - 5.0f}, {c.x + 7.0f, c.y - 10.0f}, {c.x + 7.0f, c.y + 10.0f},
                               {c.x, c.y - 5.0f}, {c.x + 7.0f, c.y + 10.0f}, {c.x, c.y + 5.0f}});
  for (const float radius : {10.0f, 17.0f}) {
    for (int k = 0; k < 9; ++k) {
      // Nine dashes from -0.8 to 0.8 radians in steps of 0.2, opening to the right as two sound
      // waves.
      const float angle = -0.8f + 1.6f * static_cast<float>(k) / 8.0f;
      Dash(points, c + radius * glm::vec2(std::cos(angle), std::sin(angle)), angle, 2.0f, 1.6f);
    }
  }
  FillTriangles(list, canvas, points, colour);
}

}  // namespace

std::string FormatMinutesSeconds(float seconds) {
  // A huge value is capped before the cast so it stays within long long; NaN and infinity read as 0.
  const double whole = std::isfinite(seconds) ? std::floor(static_cast<double>(seconds)) : 0.0;
  // Negative times read as 0:00. There is no hour field: 75.9 gives 1:15 and 3600 gives 60:00.
  const auto s = static_cast<long long>(std::clamp(whole, 0.0, 1e15));
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

void FillRect(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 boxMin, glm::vec2 boxMax, glm::vec4 colour) {
  FillPixels(list, ToPixels(canvas, boxMin), ToPixels(canvas, boxMax), colour);
}

void FillTriangles(ui::UiDrawList& list, const ui::UiCanvas& canvas, const std::vector<glm::vec2>& points,
                   glm::vec4 colour) {
  std::vector<ui::UiVertex> vertices;
  vertices.reserve(points.size() / 3 * 3);
  // One or two points left over at the end are ignored, and the reserve above rounds down in the
  // same way: 8 points make 6 vertices.
  for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
    for (std::size_t j = 0; j < 3; ++j) vertices.push_back({ToPixels(canvas, points[i + j]), kNoUv, colour});
  }
  list.AddTriangles(vertices, ui::UiDrawState(0), ui::kUiEffectFill, 0);
}

// All proportions are multiples of s. The note reaches from 1.5 s above the centre, at the top of
// the stem, to a little over 1.3 s below it, at the bottom of the head.
void DrawNoteIcon(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 centre, float s, glm::vec4 colour) {
  std::vector<glm::vec2> points;
  const glm::vec2 head(centre.x - 0.3f * s, centre.y + 0.9f * s);
  const float tilt = -20.0f * std::numbers::pi_v<float> / 180.0f;  // rising to the right
  const float ct = std::cos(tilt), st = std::sin(tilt);
  // Point k of 18 on the head's ellipse, rotated by the tilt and moved to the head's centre.
  const auto at = [&](int k) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / 18.0f;
    const glm::vec2 e(0.62f * s * std::cos(a), 0.42f * s * std::sin(a));
    return head + glm::vec2(e.x * ct - e.y * st, e.x * st + e.y * ct);
  };
  // A fan of triangles around the centre. The last one uses at(18), a full turn, which closes the
  // outline.
  for (int k = 0; k < 18; ++k) points.insert(points.end(), {head, at(k), at(k + 1)});
  // Slightly inside the ellipse's half width of 0.62 s, so that stem and head overlap without a
  // gap.
  const float stemX = head.x + 0.52f * s;
  const float top = head.y - 2.4f * s;
  Rect(points, {stemX - 0.08f * s, top}, {stemX + 0.08f * s, centre.y + 0.8f * s});
  const float flagX = stemX + 0.08f * s;
  points.insert(points.end(), {{flagX, top}, {flagX + 0.75f * s, top + 0.95f * s}, {flagX, top + 0.55f * s}});
  FillTriangles(list, canvas, points, colour);
}

void DrawArcArrow(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 centre, float start, float end,
                  glm::vec4 colour) {
  constexpr float kRadius = 9.0f;
  std::vector<glm::vec2> points;
  for (int k = 0; k < 15; ++k) {
    // The dash centres sit in the middle of 15 equal slices, so none lies on the start or end
    // angle itself.
    const float a = start + (end - start) * (static_cast<float>(k) + 0.5f) / 15.0f;
    Dash(points, centre + kRadius * glm::vec2(std::cos(a), std::sin(a)), a, 2.6f, 1.6f);
  }
  const glm::vec2 n(std::cos(end), std::sin(end));
  // The direction of movement at the end of the arc. It flips when end is smaller than start, so
  // the head points the way the arc was drawn. As y points down, growing angles run clockwise on
  // screen.
  const glm::vec2 travel = (end >= start ? 1.0f : -1.0f) * glm::vec2(-std::sin(end), std::cos(end));
  const glm::vec2 p = centre + kRadius * n;
  constexpr float kHead = 5.0f;
  // The tip lies 3 units ahead of the arc's end, and the base 2 units behind it and 5 wide.
  points.insert(points.end(),
                {p + travel * (kHead * 0.6f), p - travel * (kHead * 0.4f) + n * (kHead * 0.5f),
                 p - travel * (kHead * 0.4f) - n * (kHead * 0.5f)});
  FillTriangles(list, canvas, points, colour);
}

void DrawBoxText(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources, std::string_view text,
                 float size, glm::vec2 boxMin, glm::vec2 boxMax, int align, float alpha, int language) {
  const ui::BitmapFont* font = resources.Font(language);
  if (font == nullptr || text.empty()) return;
  ui::TextStyle style;
  style.font = font;
  style.sizeX = style.sizeY = size;
  style.iconWidth = size * 0.25f;
  ui::TextLayout layout = ui::LayoutText(text, style, boxMax.x - boxMin.x);
  // How many whole lines fit, but at least one, so a box lower than a line still shows text. A box
  // 40 high with a line height of 15 has room for 2.
  const auto room = static_cast<std::size_t>(
      std::max(1.0f, std::floor((boxMax.y - boxMin.y) / std::max(1.0f, layout.lineHeight))));
  if (layout.lines.size() > room) {
    layout.lines.resize(room);
    const auto n = static_cast<float>(room);
    // The sizes are worked out again for the kept lines before Align runs; otherwise the layout
    // would still describe the dropped ones. n lines have n - 1 gaps between them.
    layout.height = n * layout.lineHeight + (n - 1.0f) * (layout.linePitch - layout.lineHeight);
    layout.width = 0.0f;
    for (const ui::TextLine& line : layout.lines) layout.width = std::max(layout.width, line.width);
  }
  layout.Align(boxMin, boxMax, align, align, 1, language == kRightToLeft);
  list.AddText(canvas, *font, layout, White(alpha), 0, ui::kUiEffectText);
}

// Chooses the line a transcript starts with so that the current one stays in view with some of
// what came before. It walks back from the current line while the heights add up to at most 60 %
// of the box.
int FirstTranscriptLine(const std::vector<float>& heights, int current, float boxHeight) {
  if (heights.empty()) return 0;
  current = std::clamp(current, 0, static_cast<int>(heights.size()) - 1);
  float sum = 0.0f;
  for (int j = current; j >= 0; --j) {
    sum += heights[static_cast<std::size_t>(j)];
    if (sum > 0.6f * boxHeight) return std::min(j + 1, current);
  }
  return 0;
}

void DrawTranscript(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                    const PcSettingsSource::Row& row, glm::vec2 boxMin, glm::vec2 boxMax, int language, bool joined) {
  const ui::BitmapFont* font = resources.Font(language);
  if (row.lines.empty() || font == nullptr) return;
  ui::TextStyle style;
  style.font = font;
  style.sizeX = style.sizeY = 19.0f;
  const bool mirror = language == kRightToLeft;
  // The short form: all lines become one text laid out for the whole box, without scrolling or
  // highlighting.
  if (joined) {
    std::string text;
    for (std::size_t i = 0; i < row.lines.size(); ++i) {
      if (i > 0) text += '\n';
      text += row.lines[i];
    }
    const ui::TextLayout layout = ui::LayoutTextToFit(text, style, boxMin, boxMax, mirror);
    list.AddText(canvas, *font, layout, White(1.0f), 0, ui::kUiEffectText);
    return;
  }
  const float width = boxMax.x - boxMin.x;
  std::vector<ui::TextLayout> layouts;
  std::vector<float> heights;
  for (const std::string& line : row.lines) {
    layouts.push_back(ui::LayoutText(line, style, width));
    const ui::TextLayout& l = layouts.back();
    // An empty line still takes the height of one row. The 8 units are the gap to the next line
    // and are taken off again wherever the text's own box is meant.
    heights.push_back(static_cast<float>(std::max<std::size_t>(1, l.lines.size())) * l.lineHeight + 8.0f);
  }
  const int count = static_cast<int>(row.lines.size());
  // A negative currentLine means that no line is current. It clamps to 0, so the transcript starts
  // at the top.
  const int current = std::clamp(row.currentLine, 0, count - 1);
  float y = boxMin.y;
  for (int j = FirstTranscriptLine(heights, current, boxMax.y - boxMin.y); j < count; ++j) {
    const float h = heights[static_cast<std::size_t>(j)];
    // Stops at the first line that would stick out at the bottom instead of cutting it. The gap
    // after the line may lie outside the box.
    if (y + h - 8.0f > boxMax.y) break;
    ui::TextLayout& layout = layouts[static_cast<std::size_t>(j)];
    layout.Align({boxMin.x, y}, {boxMax.x, y + h - 8.0f}, 0, 0, 0, mirror);
    // Without a current line everything is fully bright; otherwise the other lines step back to
    // 0.45.
    const float alpha = row.currentLine < 0 || j == current ? 1.0f : 0.45f;
    list.AddText(canvas, *font, layout, White(alpha), 0, ui::kUiEffectText);
    y += h;
  }
}

void DrawExhibitCard(ArchivePreviews& previews, ui::UiDrawList& list, const ui::UiCanvas& canvas,
                     PreviewResources& resources, const PcSettingsSource::Row& row, std::string_view label,
                     glm::vec2 boxMin, glm::vec2 boxMax, float inset, bool focused, bool dim, int language) {
  const float d = inset;
  glm::vec2 card0 = ToPixels(canvas, boxMin), card1 = ToPixels(canvas, boxMax);
  glm::vec2 preview0{0.0f}, preview1{0.0f};
  bool hasPreview = false;
  // Dim and voice cards do not ask for a picture, so they keep the full box.
  if (!dim && !row.isVoice) {
    hasPreview = previews.PreviewRect(resources, row, ToPixels(canvas, boxMin + d), ToPixels(canvas, boxMax - d),
                                      preview0, preview1);
    if (hasPreview) {
      // The card hugs its picture.
      card0 = preview0 - d * canvas.scale;
      card1 = preview1 + d * canvas.scale;
    }
  }
  const float border = BorderWidth(canvas, focused);
  const float borderAlpha = focused ? 0.95f : dim ? 0.16f : 0.38f;
  // Darker behind a picture, where the margin around it acts as a mount.
  FillPixels(list, card0, card1, Black(hasPreview ? 0.9f : 0.55f));
  BorderPixels(list, card0, card1, border, White(borderAlpha));

  // The card may have shrunk around its picture. Its corners go back to canvas units because the
  // icon and text helpers below convert to pixels themselves.
  const glm::vec2 m = ToCanvas(canvas, card0), M = ToCanvas(canvas, card1);
  const float height = M.y - m.y;
  const float cx = (m.x + M.x) * 0.5f;
  if (dim) {
    // A dim card shows text only for the placeholder label; with another label it stays an empty
    // frame.
    if (label == "???") {
      DrawBoxText(list, canvas, resources, label, 15.0f, m + (d + 8.0f), M - (d + 8.0f), 1, focused ? 0.7f : 0.3f,
                  language);
    }
    return;
  }
  const float iconAlpha = focused ? 0.95f : 0.6f;
  // Tested before hasPreview, so a music row shows the note and its label even when a picture
  // rectangle was found.
  if (row.isMusic) {
    DrawNoteIcon(list, canvas, {cx, m.y + 0.2f * height}, 10.0f, White(iconAlpha));
    DrawBoxText(list, canvas, resources, label, 13.0f, {m.x + 5.0f, m.y + 0.46f * height}, {M.x - 5.0f, M.y - 3.0f}, 1,
                iconAlpha, language);
    return;
  }
  if (row.isVoice) {
    DrawSpeakerIcon(list, canvas, {cx, m.y + 0.38f * height}, White(iconAlpha));
    DrawBoxText(list, canvas, resources, label, 13.0f, {m.x + 5.0f, m.y + 0.66f * height}, {M.x - 5.0f, M.y - 4.0f}, 1,
                iconAlpha, language);
    return;
  }
  if (hasPreview) {
    // An unfocused picture is darkened, but only when DrawPreview reports true. When it reports
    // false, the bare frame stays and no label replaces the picture.
    if (previews.DrawPreview(list, resources, row, preview0, preview1, row.scale) && !focused) {
      FillPixels(list, preview0, preview1, Black(0.22f));
    }
    return;
  }
  // Reached by rows that have no picture rectangle and are neither music nor voice: the label
  // fills the card.
  DrawBoxText(list, canvas, resources, label, 15.0f, m + (d + 8.0f), M - (d + 8.0f), 1, focused ? 0.8f : 0.45f,
              language);
}

void ArchivePreviews::DrawMuseumList(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                                     const PcMenu& menu, int language) {
  const std::int32_t kind = menu.ListKind();
  // Other list kinds draw nothing here.
  if (kind == 1) DrawHallGrid(list, canvas, resources, menu, language);
  if (kind == 2) DrawShelf(list, canvas, resources, menu, language);
}

void ArchivePreviews::DrawHallGrid(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                                   const PcMenu& menu, int language) {
  const std::int32_t rows = menu.RowCount();
  // The first c rows are drawn as cards; the rest follow below as plain text lines.
  const std::int32_t c = std::min(menu.CardCount(), rows);
  // From nine cards on, smaller ones in five columns are used. A full row is then 5 * 216 + 4 * 20
  // = 1160 wide, against 4 * 280 + 3 * 26 = 1198 with four columns.
  const bool five = c >= 9;
  const int columns = five ? 5 : 4;
  const float width = five ? 216.0f : 280.0f;
  const float gap = five ? 20.0f : 26.0f;
  const float height = five ? 120.0f : 140.0f;
  // Must stay equal to width + gap, because the centring below uses those two while the cards
  // advance by step.
  const float step = five ? 236.0f : 306.0f;
  const float titleSize = five ? 15.0f : 17.0f;
  // The extra 62 units hold the title, up to 26 below the card, and the small line under it, up to
  // 42.
  const float rowStep = height + 62.0f;
  for (std::int32_t i = 0; i < c; ++i) {
    const PcMenu::Item* item = menu.RowItem(i);
    if (item == nullptr) continue;
    const int r = i / columns, k = i % columns;
    // The number of cards in this row, so that a short last row is centred on its own. With 6
    // cards in four columns, row 1 has 2: they take 586 units and start at x = 347 and 653.
    const auto cards = static_cast<float>(std::min(columns, std::max(1, c - r * columns)));
    const float x = (1280.0f - (cards * width + (cards - 1.0f) * gap)) * 0.5f + static_cast<float>(k) * step;
    const float y = 158.0f + static_cast<float>(r) * rowStep;
    const bool focused = menu.Focus() == i;
    const PcSettingsSource::Row row = menu.RowDetails(i);
    const bool dim = !item->enabled || row.locked;
    const std::string label = LocalizedLabel(item->label, language);
    DrawExhibitCard(*this, list, canvas, resources, row, label, {x, y}, {x + width, y + height}, 4.0f, focused, dim,
                    language);
    const float bottom = y + height;
    // Only a disabled item fades its title. A locked but enabled one has a dim card with a title
    // of normal strength.
    const float alpha = !item->enabled ? 0.35f : focused ? 1.0f : 0.55f;
    DrawBoxText(list, canvas, resources, label, titleSize, {x + 2.0f, bottom + 4.0f}, {x + width - 2.0f, bottom + 26.0f},
                1, alpha, language);
    // The first choice serves as a caption under the title, at 0.55 of the title's alpha.
    if (!item->choices.empty()) {
      DrawBoxText(list, canvas, resources, LocalizedLabel(item->choices.front(), language), 13.0f,
                  {x + 4.0f, bottom + 26.0f}, {x + width - 4.0f, bottom + 42.0f}, 1, 0.55f * alpha, language);
    }
  }
  for (std::int32_t i = c; i < rows; ++i) {
    const PcMenu::Item* item = menu.RowItem(i);
    if (item == nullptr) continue;
    // Text rows are 22 units apart and 22 high, so they touch without overlapping. The first one
    // covers 553 to 575.
    const float centre = 564.0f + 22.0f * static_cast<float>(i - c);
    const float alpha = !item->enabled ? 0.3f : menu.Focus() == i ? 1.0f : 0.7f;
    DrawBoxText(list, canvas, resources, LocalizedLabel(item->label, language), 17.0f, {340.0f, centre - 11.0f},
                {940.0f, centre + 11.0f}, 1, alpha, language);
  }
}

void ArchivePreviews::DrawShelf(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                                const PcMenu& menu, int language) {
  const std::int32_t count = menu.RowCount();
  if (count <= 0) return;
  const std::int32_t n = std::min(menu.CardsPerRow(), count);
  const std::int32_t first = menu.FirstShownRow();
  // The last page can hold fewer rows than there are slots.
  const std::int32_t shown = std::min(n, count - first);
  const std::int32_t focus = std::min(menu.Focus(), count - 1);
  const auto nf = static_cast<float>(n);
  // Centred for n slots, not for the number shown, so cards keep their places on a page that is
  // not full. With n = 5 the strip is 688 wide and starts at 296.
  const float left = 640.0f - (nf * 128.0f + (nf - 1.0f) * 12.0f) * 0.5f;
  for (std::int32_t j = 0; j < shown; ++j) {
    const std::int32_t i = first + j;
    const PcMenu::Item* item = menu.RowItem(i);
    if (item == nullptr) continue;
    const PcSettingsSource::Row row = menu.RowDetails(i);
    const bool focused = i == focus;
    // The focused card grows by 3 units on each side, which still leaves 9 of the 12 units between
    // cards.
    const float grow = focused ? 3.0f : 0.0f;
    // 140 is the card width of 128 plus the gap of 12 used for `left`.
    const float x = left + 140.0f * static_cast<float>(j);
    DrawExhibitCard(*this, list, canvas, resources, row, item->label, {x - grow, 503.0f - grow},
                    {x + 128.0f + grow, 575.0f + grow}, 3.0f, focused, !item->enabled || row.locked, language);
  }
  // The arrows show whether the focus can move on within the whole list, not whether another page
  // exists. They fade at the first and the last exhibit.
  DrawBoxText(list, canvas, resources, "<", 30.0f, {left - 60.0f, 503.0f}, {left - 16.0f, 575.0f}, 1,
              focus > 0 ? 0.95f : 0.22f, language);
  // The last slot's left edge plus its width of 128 and a gap of 16, the same gap as on the left
  // side.
  const float right = left + 140.0f * (nf - 1.0f) + 144.0f;
  DrawBoxText(list, canvas, resources, ">", 30.0f, {right, 503.0f}, {right + 44.0f, 575.0f}, 1,
              focus < count - 1 ? 0.95f : 0.22f, language);

  // Without a focused row the strip is drawn but the large view above it is left out.
  if (focus < 0) return;
  const PcMenu::Item* item = menu.RowItem(focus);
  if (item == nullptr) return;
  const PcSettingsSource::Row row = menu.RowDetails(focus);
  const bool dim = !item->enabled || row.locked;
  // The large view has three forms: the player for unlocked music, a big card for dim rows or rows
  // without lines, and the transcript for the rest.
  if (row.isMusic && !dim) {
    DrawMusicPlayer(list, canvas, resources, row, language);
  } else if (dim || row.lines.empty()) {
    DrawExhibitCard(*this, list, canvas, resources, row, item->label, {391.0f, 156.0f}, {889.0f, 436.0f}, 8.0f, true,
                    dim, language);
  } else {
    DrawCardFrame(list, canvas, {210.0f, 156.0f}, {1070.0f, 436.0f}, true);
    FillRect(list, canvas, {210.0f, 156.0f}, {1070.0f, 436.0f}, Black(0.5f));
    // Up to 8 lines with none current are joined into one text. Longer or running transcripts
    // scroll line by line.
    DrawTranscript(list, canvas, resources, row, {232.0f, 174.0f}, {1048.0f, 422.0f}, language,
                   row.lines.size() <= 8 && row.currentLine < 0);
  }
  DrawBoxText(list, canvas, resources, item->label, 21.0f, {200.0f, 446.0f}, {1080.0f, 472.0f}, 1,
              dim ? 0.5f : 0.95f, language);
  if (!dim && !row.source.empty()) {
    DrawBoxText(list, canvas, resources, row.source, 14.0f, {200.0f, 472.0f}, {1080.0f, 492.0f}, 1, 0.42f, language);
  }
}

void ArchivePreviews::DrawMusicPlayer(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                                      const Row& row, int language) {
  DrawCardFrame(list, canvas, {300.0f, 156.0f}, {980.0f, 436.0f}, true);
  FillRect(list, canvas, {300.0f, 156.0f}, {980.0f, 436.0f}, Black(0.5f));
  DrawNoteIcon(list, canvas, {640.0f, 222.0f}, 22.0f, White(row.playing ? 0.92f : 0.6f));

  // A length of 0 means that it is unknown: the total is left out, and the bar stays at its start
  // without dividing by zero.
  const bool timed = row.length > 0.0f;
  const std::string time = timed ? FormatMinutesSeconds(row.position) + " / " + FormatMinutesSeconds(row.length)
                                 : FormatMinutesSeconds(row.position);
  DrawBoxText(list, canvas, resources, time, 17.0f, {360.0f, 288.0f}, {920.0f, 312.0f}, 1, 0.85f, language);

  const float f = timed ? std::clamp(row.position / row.length, 0.0f, 1.0f) : 0.0f;
  FillRect(list, canvas, {360.0f, 334.0f}, {920.0f, 338.0f}, White(0.22f));
  // The track is 560 units long, so a quarter played ends at 360 + 140 = 500. The knob below is
  // centred on this point and overhangs the track by 4 at either end.
  const float end = 360.0f + 560.0f * f;
  FillRect(list, canvas, {360.0f, 334.0f}, {end, 338.0f}, White(0.92f));
  FillRect(list, canvas, {end - 4.0f, 329.0f}, {end + 4.0f, 343.0f}, White(0.92f));

  for (int i = 0; i < 7; ++i) {
    // Seven buttons 52 wide and 16 apart reach from 410 to 870, which centres them on 640.
    const float x0 = 410.0f + 68.0f * static_cast<float>(i);
    // The play button keeps a bright outline; the loop button, the last one, gets it while looping
    // is on.
    const float outline = i == 2 || (i == 6 && row.looping) ? 0.7f : 0.25f;
    FillRect(list, canvas, {x0, 364.0f}, {x0 + 52.0f, 365.0f}, White(outline));
    FillRect(list, canvas, {x0, 403.0f}, {x0 + 52.0f, 404.0f}, White(outline));
    FillRect(list, canvas, {x0, 365.0f}, {x0 + 1.0f, 403.0f}, White(outline));
    FillRect(list, canvas, {x0 + 51.0f, 365.0f}, {x0 + 52.0f, 403.0f}, White(outline));
    const float bx = x0 + 26.0f, by = 384.0f;
    const glm::vec4 colour = White(i == 6 && !row.looping ? 0.35f : 0.92f);
    std::vector<glm::vec2> p;
    // Despite its name it points whichever way the tip lies from the base, so the forward icons
    // use it too with a tip to the right.
    const auto leftTri = [&](float tip, float base) { p.insert(p.end(), {{base, by - 6.0f}, {base, by + 6.0f}, {tip, by}}); };
    switch (i) {
      case 0:
        Rect(p, {bx - 7.0f, by - 6.0f}, {bx - 5.0f, by + 6.0f});
        leftTri(bx - 5.0f, bx + 6.0f);
        break;
      case 1:
        leftTri(bx - 8.0f, bx);
        leftTri(bx, bx + 8.0f);
        break;
      case 2:
        // Two bars while playing, a triangle otherwise: the icon shows what the button would do
        // next.
        if (row.playing) {
          Rect(p, {bx - 6.0f, by - 7.0f}, {bx - 2.0f, by + 7.0f});
          Rect(p, {bx + 2.0f, by - 7.0f}, {bx + 6.0f, by + 7.0f});
        } else {
          p.insert(p.end(), {{bx - 5.0f, by - 7.0f}, {bx + 7.0f, by}, {bx - 5.0f, by + 7.0f}});
        }
        break;
      case 3:
        leftTri(bx + 8.0f, bx);  // pointing right: the tip right of the base
        leftTri(bx, bx - 8.0f);
        break;
      case 4:
        leftTri(bx + 5.0f, bx - 6.0f);
        Rect(p, {bx + 5.0f, by - 6.0f}, {bx + 7.0f, by + 6.0f});
        break;
      case 5:
        // The arc icons are drawn at once, leaving p empty, which is why the fill after the switch
        // is conditional. This one sweeps 4.8 radians, about three quarters of a turn, clockwise.
        DrawArcArrow(list, canvas, {bx, by}, 0.6f, 5.4f, colour);
        break;
      default:
        // Two arcs of 2.5 radians chase each other around the same circle, with gaps between them
        // for the heads.
        DrawArcArrow(list, canvas, {bx, by}, 3.5f, 6.0f, colour);
        DrawArcArrow(list, canvas, {bx, by}, 0.35f, 2.85f, colour);
        break;
    }
    if (!p.empty()) FillTriangles(list, canvas, p, colour);
  }
}

void ArchivePreviews::DrawSidePreview(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                                      const Row& row, glm::vec2 boxMin, glm::vec2 boxMax, int language) {
  const bool visual = !row.model.empty() || !row.texture.empty();
  const bool file = !row.picture.empty() || !row.exhibitPicture.empty();
  // Nothing to show, so not even a background is drawn.
  if (!visual && !file && row.lines.empty()) return;
  // A model or texture goes before a picture file and gets a backdrop and a 3 % margin. A picture
  // file fills the whole box without either.
  if (visual) {
    FillRect(list, canvas, boxMin, boxMax, row.alphaText ? Black(0.85f) : glm::vec4(0.16f, 0.16f, 0.16f, 0.9f));
    const glm::vec2 margin = (boxMax - boxMin) * 0.03f;
    DrawPreview(list, resources, row, ToPixels(canvas, boxMin + margin), ToPixels(canvas, boxMax - margin), 1.0f);
  } else if (file) {
    DrawPreview(list, resources, row, ToPixels(canvas, boxMin), ToPixels(canvas, boxMax), 1.0f);
  }
  // Drawn last and into the same box, so the lines lie over a picture when the row has both.
  if (!row.lines.empty()) DrawTranscript(list, canvas, resources, row, boxMin, boxMax, language, false);
}

void ArchivePreviews::DrawFullScreen(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                                     const Row& row, std::string_view hint, int language) {
  // Filled in pixels over the whole canvas size, so any strips outside the scaled 1280 by 720 page
  // are covered as well.
  FillPixels(list, {0.0f, 0.0f}, canvas.size, row.alphaText ? Black(1.0f) : glm::vec4(0.08f, 0.08f, 0.08f, 1.0f));
  // Rows with alphaText use the full page on black. The others leave a band at the top for the
  // title and one at the bottom for the hint.
  const glm::vec2 boxMin = row.alphaText ? glm::vec2(0.0f) : glm::vec2(40.0f, 60.0f);
  const glm::vec2 boxMax = row.alphaText ? glm::vec2(1280.0f, 720.0f) : glm::vec2(1240.0f, 650.0f);
  DrawPreview(list, resources, row, ToPixels(canvas, boxMin), ToPixels(canvas, boxMax), 1.0f);
  if (!row.title.empty()) {
    DrawBoxText(list, canvas, resources, row.title, 24.0f, {40.0f, 18.0f}, {1240.0f, 50.0f}, 0, 0.85f, language);
  }
  if (!hint.empty()) {
    ui::PromptGlyphSource* glyphs = resources.Glyphs();
    const PromptFamily* style = resources.GlyphStyle();
    const ui::BitmapFont* font = resources.Font(language);
    // Button symbols need the glyph source, its style and a font. If one is missing, the hint is
    // still drawn as plain text in the same place.
    if (glyphs != nullptr && style != nullptr && font != nullptr) {
      ui::DrawText(list, canvas, *glyphs, font, hint, *style, 18.0f, {40.0f, 670.0f}, {1240.0f, 704.0f}, 0, 1,
                   White(0.6f), false, 0.0f);
    } else {
      DrawBoxText(list, canvas, resources, hint, 18.0f, {40.0f, 670.0f}, {1240.0f, 704.0f}, 0, 0.6f, language);
    }
  }
}

}  // namespace hv::game

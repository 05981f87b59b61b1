// The layers at the bottom of the picture: the subtitle line in the console
// game's subtitle look (the subtitle model's box, colour and text style, the
// generator's colour, offset and alignment) with the PC size, background and
// text scale, and the sound captions stacked above it. Both keep clear of a
// letterbox bar. The letterbox bars themselves are drawn by game_ui.cpp.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.h"
#include "game/ui/game_ui.h"
#include "text/localize.h"
#include "ui/text/text_layout.h"

namespace hv::game {

namespace {

constexpr glm::vec2 kNoUv{0.0f};
constexpr float kCaptionGap = 8.0f;
constexpr std::string_view kSubtitleStyle = "sbt-sys-M";

// The size factor of the PC subtitle size option (size and line spacing).
float SubtitleSizeFactor(int size) {
  if (size == 1) return 1.22f;
  if (size == 2) return 1.45f;
  return 1.0f;
}

float Luma(glm::vec4 c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// The glyph bounds of a placed layout: (min x, min y, max x, max y); an
// empty layout gives min above max.
glm::vec4 GlyphBounds(const ui::TextLayout& layout) {
  glm::vec4 b{1e30f, 1e30f, -1e30f, -1e30f};
  for (const ui::TextLine& line : layout.lines) {
    for (const ui::PlacedGlyph& g : line.glyphs) {
      b.x = std::min(b.x, g.x);
      b.y = std::min(b.y, g.y);
      b.z = std::max(b.z, g.x + g.w);
      b.w = std::max(b.w, g.y + g.h);
    }
  }
  return b;
}

void MoveGlyphs(ui::TextLayout& layout, float dy) {
  for (ui::TextLine& line : layout.lines) {
    for (ui::PlacedGlyph& g : line.glyphs) g.y += dy;
  }
}

// The lowest canvas y a text may reach above the lower letterbox bar, keeping
// its distance from the window's bottom edge measured from the bar; none
// (1e30) without a bar.
float LetterboxLimit(const ui::UiCanvas& canvas, float ratio, float boxBottom) {
  const float bar = LetterboxHeight(canvas.size.x, canvas.size.y, ratio);
  if (bar <= 0.0f || canvas.scale <= 0.0f) return 1e30f;
  const float margin = (canvas.size.y - canvas.offset.y) / canvas.scale - boxBottom;
  return (canvas.size.y - bar - canvas.offset.y) / canvas.scale - std::max(margin, 0.0f);
}

}  // namespace

int SubtitleAlign(int value) { return value == 0 || value == 2 ? value : 1; }

SubtitleBox SubtitleBoxOf(const ui::UifNode* node, glm::vec2 offset) {
  glm::vec2 size{1024.0f, 100.0f};
  glm::vec2 anchor{0.0f};
  glm::vec2 first{-0.05f, 0.0f};
  glm::vec2 second{0.05f, -0.1f};
  SubtitleBox box;
  if (node != nullptr) {
    size = node->size;
    anchor = {node->translation.x, node->translation.y};
    first = {node->textBoxFirst.x, node->textBoxFirst.y};
    second = {node->textBoxSecond.x, node->textBoxSecond.y};
    box.colour = node->colour;
    box.styleCode = node->textName;
  }
  const float x0 = anchor.x + offset.x + first.x * size.x;
  const float x1 = anchor.x + offset.x + second.x * size.x;
  const float y0 = anchor.y + offset.y + first.y * size.y;
  const float y1 = anchor.y + offset.y + second.y * size.y;
  box.left = 640.0f + 10.0f * std::min(x0, x1);
  box.right = 640.0f + 10.0f * std::max(x0, x1);
  box.top = 360.0f - 10.0f * std::max(y0, y1);
  box.bottom = 360.0f - 10.0f * std::min(y0, y1);
  return box;
}

namespace {

// The subtitle text style: the model node's style in the language, else
// "sbt-sys-M", else 20 x 20 without spacing; plus the generator's spacing.
ui::TextStyle SubtitleStyle(UiAssets& assets, const ui::BitmapFont* font, std::uint64_t styleCode, int language) {
  ui::TextStyle style;
  style.font = font;
  style.sizeX = style.sizeY = 20.0f;
  const UiAssets::FontStyle* named = styleCode != 0 ? assets.FindFontStyleByHash(styleCode, language) : nullptr;
  if (named == nullptr) named = assets.FindFontStyle(kSubtitleStyle, language);
  if (named != nullptr) {
    style.sizeX = named->fontWidth;
    style.sizeY = named->fontHeight;
    style.letterSpacing = named->textSpace;
    style.lineSpacing = named->lineSpace;
  }
  const UiAssets::SubtitleGeneratorStyle& generator = assets.SubtitleGenerator();
  style.letterSpacing += generator.fontSpace;
  style.lineSpacing += generator.lineSpace;
  return style;
}

const ui::UifNode* SubtitleNode(UiAssets& assets) {
  const ui::UifModel* model = assets.Model(GameUi::kSubtitleModelPath);
  return model != nullptr ? model->FindNode(2) : nullptr;
}

}  // namespace

void GameUi::RecordSubtitle(ui::UiDrawList& list, const ui::UiCanvas& c) {
  subtitleTop = 1e30f;
  SubtitlePlayer::Shown line;
  const bool shown = subtitlesOn && subtitles.Current(subtitleAreaControl, line);
  const std::string logText = shown ? line.name + " " + line.text : std::string();
  if (logText != lastSubtitleText) {
    lastSubtitleText = logText;
    LogInfo("ui: subtitle on screen: {}", logText.empty() ? std::string("none") : logText);
  }
  if (!shown || assets == nullptr) return;
  const ui::BitmapFont* font = assets->Font(1, subtitles.Language());
  if (font == nullptr) return;

  const UiAssets::SubtitleGeneratorStyle& generator = assets->SubtitleGenerator();
  const SubtitleBox box = SubtitleBoxOf(SubtitleNode(*assets), generator.offset);
  ui::TextStyle style = SubtitleStyle(*assets, font, box.styleCode, subtitles.Language());
  // The text size first: a Unicode face resets the style to its own size,
  // which would throw away a size factor applied before it.
  const float scale = std::isfinite(subtitleScale) ? std::clamp(subtitleScale, 1.0f, 2.0f) : 1.0f;
  style.ApplyTextSize(scale);
  const float factor = SubtitleSizeFactor(subtitleSize);
  style.sizeX *= factor;
  style.sizeY *= factor;
  style.lineSpacing *= factor;

  // A line enlarged by the size option or the text scale is wrapped at the
  // box even without the generator's line feeds: it would run past the box.
  const float wrap = generator.autoLineFeed || scale > 1.0f || factor > 1.0f ? box.right - box.left : 0.0f;
  ui::TextLayout layout = ui::LayoutText(line.text, style, wrap);
  const int block = SubtitleAlign(generator.bAlign == 3 ? generator.hAlign : generator.bAlign);
  layout.Align({box.left, box.top}, {box.right, box.bottom}, block, SubtitleAlign(generator.hAlign),
               SubtitleAlign(generator.vAlign), true);
  glm::vec4 bounds = GlyphBounds(layout);
  if (bounds.x > bounds.z) return;

  const float limit = LetterboxLimit(c, letterboxAspect, box.bottom);
  if (bounds.w > limit) {
    MoveGlyphs(layout, limit - bounds.w);
    bounds.y += limit - bounds.w;
    bounds.w = limit;
  }
  subtitleTop = bounds.y;

  if (subtitleBackground == 1 || subtitleBackground == 2) {
    const float opacity = (subtitleBackground == 1 ? 0.48f : 0.78f) * generator.color.a;
    const glm::vec2 p0 = c.offset + c.scale * glm::vec2(bounds.x - 12.0f, bounds.y - 6.0f);
    const glm::vec2 p1 = c.offset + c.scale * glm::vec2(bounds.z + 12.0f, bounds.w + 6.0f);
    list.AddQuad(p0, p1, kNoUv, kNoUv, {0.0f, 0.0f, 0.0f, opacity}, ui::UiDrawState(0), ui::kUiEffectFill, 0);
  }

  glm::vec4 colour = box.colour * generator.color;
  std::uint32_t effect = ui::kUiEffectSurroundText;
  if (subtitlesOnTop && fadeColor.a > 0.95f && Luma(fadeColor) > 0.65f) {
    colour = {0.08f, 0.08f, 0.08f, colour.a};
    effect = ui::kUiEffectText;
  }
  list.AddText(c, *font, layout, colour, 0, effect);
}

void GameUi::RecordCaptions(ui::UiDrawList& list, const ui::UiCanvas& c, glm::vec2) {
  if (captions.empty() || assets == nullptr) return;
  const ui::BitmapFont* font = assets->Font(1, language);
  if (font == nullptr) return;
  const UiAssets::SubtitleGeneratorStyle& generator = assets->SubtitleGenerator();
  const SubtitleBox box = SubtitleBoxOf(SubtitleNode(*assets), generator.offset);
  ui::TextStyle style = SubtitleStyle(*assets, font, box.styleCode, language);
  style.ApplyTextSize(1.0f);  // before the size factor, as for the subtitle
  const float factor = SubtitleSizeFactor(subtitleSize);
  style.sizeX *= factor;
  style.sizeY *= factor;
  style.lineSpacing *= factor;
  style.sizeX *= 0.85f;
  style.sizeY *= 0.85f;
  style.letterSpacing *= 0.85f;
  style.lineSpacing *= 0.85f;

  float anchor = std::min(subtitleTop, box.top) - kCaptionGap;
  anchor = std::min(anchor, LetterboxLimit(c, letterboxAspect, box.bottom) - kCaptionGap);
  const float wrap = generator.autoLineFeed || factor > 1.0f ? box.right - box.left : 0.0f;
  for (auto it = captions.rbegin(); it != captions.rend(); ++it) {
    std::string text(Localize(it->text, language));
    if (it->direction != 0) {
      const std::string_view word = it->direction == 2   ? "pc_cap_left"
                                    : it->direction == 3 ? "pc_cap_right"
                                    : it->direction == 4 ? "pc_cap_behind"
                                                         : "pc_cap_ahead";
      text += ' ';
      text += Localize(word, language);
    }
    ui::TextLayout layout = ui::LayoutText(text, style, wrap);
    layout.Align({box.left, anchor - layout.height}, {box.right, anchor}, 1, 1, 2, true);
    list.AddText(c, *font, layout, {1.0f, 1.0f, 1.0f, std::clamp(it->opacity, 0.0f, 1.0f)}, 0,
                 ui::kUiEffectSurroundText);
    anchor -= layout.height + kCaptionGap;
  }
}

}  // namespace hv::game

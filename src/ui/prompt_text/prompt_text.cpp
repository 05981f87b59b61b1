// Texts with prompt markup: the token table, the expansion and the drawing.
#include "ui/prompt_text/prompt_text.h"

#include <algorithm>
#include <array>

#include "formats/text/ffnt.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/text/text_layout.h"

namespace hv::ui {
namespace {

// All parameters share one type, so swapped arguments compile silently; the order is button,
// action, second action.
constexpr PromptBinding B(std::uint8_t button, std::uint8_t action, std::uint8_t action2) {
  return {button, action, action2};
}
// Repeats the action as the second one, so B(0, 11) becomes {0, 11, 11}, as PromptBinding asks of
// single-key bindings.
constexpr PromptBinding B(std::uint8_t button, std::uint8_t action) { return {button, action, action}; }

// clang-format off
constexpr std::array<PromptToken, 36> kTokens = {{
    {"accept",      1, {B(0, 11)},                                 1, {B(0, 11)}},
    {"back",        1, {B(1, 10)},                                 1, {B(1, 10)}},
    {"pause",       1, {B(4, 10)},                                 1, {B(4, 10)}},
    {"columns",     1, {B(8, 14)},                                 2, {B(7, 16), B(8, 14)}},
    {"updown",      1, {B(5, 4, 5)},                               1, {B(5, 4, 5)}},
    {"leftright",   1, {B(6, 6, 7)},                               1, {B(6, 6, 7)}},
    {"dpad",        2, {B(5, 4, 5), B(6, 6, 7)},                   2, {B(5, 4, 5), B(6, 6, 7)}},
    {"photo",       1, {B(2, 20)},                                 1, {B(2, 20)}},
    {"hide",        1, {B(3, 21)},                                 1, {B(3, 21)}},
    {"walk",        4, {B(0, 0), B(0, 2), B(0, 1), B(0, 3)},       0, {}},
    {"look",        1, {B(0, 8)},                                  0, {}},
    {"rise",        1, {B(0, 22)},                                 0, {}},
    {"sink",        1, {B(0, 23)},                                 0, {}},
    {"fast",        1, {B(0, 24)},                                 0, {}},
    {"seek",        2, {B(0, 25), B(0, 26)},                       2, {B(7, 25), B(8, 26)}},
    {"restart",     1, {B(0, 27)},                                 1, {B(2, 27)}},
    {"loop",        1, {B(0, 28)},                                 1, {B(3, 28)}},
    {"tabprev",     1, {B(0, 29)},                                 1, {B(7, 29)}},
    {"tabnext",     1, {B(0, 30)},                                 1, {B(8, 30)}},
    {"donate",      1, {B(0, 31)},                                 1, {B(9, 31)}},
    {"update",      1, {B(0, 32)},                                 1, {B(3, 32)}},
    {"support",     1, {B(0, 31)},                                 1, {B(10, 31)}},
    {"swap",        1, {B(0, 38)},                                 1, {B(3, 38)}},
    {"melee",       1, {B(8, 39)},                                 1, {B(8, 39)}},
    {"flare",       1, {B(7, 40)},                                 1, {B(7, 40)}},
    {"fire",        1, {B(13, 35)},                                1, {B(13, 35)}},
    {"aim",         1, {B(12, 8)},                                 1, {B(12, 8)}},
    {"reload",      1, {B(2, 36)},                                 1, {B(2, 36)}},
    {"sprint",      1, {B(10, 37)},                                1, {B(10, 37)}},
    {"use",         1, {B(0, 41)},                                 1, {B(0, 41)}},
    {"picks",       3, {B(0, 42), B(0, 43), B(0, 44)},             2, {B(6, 6, 7), B(5, 4, 5)}},
    {"task",        1, {B(9, 45)},                                 1, {B(9, 45)}},
    {"survival",    1, {B(0, 34)},                                 1, {B(13, 34)}},
    {"armorytab",   1, {B(0, 14)},                                 2, {B(12, 14), B(13, 14)}},
    {"armoryall",   1, {B(0, 39)},                                 1, {B(3, 39)}},
    {"armoryorbit", 1, {B(11, 35)},                                1, {B(11, 35)}},
}};
// clang-format on

constexpr std::string_view kInlineIconUtf8 = "\xEE\x80\x80";  // U+E000

// A single value, not a stack: sections do not nest, and an opening tag replaces whatever section
// was in force.
enum class Section { kNone, kKeyboard, kPad };

// The section a tag sets; false for a name that is no tag.
bool SectionTag(std::string_view name, Section& section) {
  // Either closing tag ends either section, so in "{kb}a{/pad}b" the b is shown on both kinds of
  // device.
  if (name == "/kb" || name == "/pad") {
    section = Section::kNone;
  } else if (name == "kb") {
    section = Section::kKeyboard;
  } else if (name == "pad") {
    section = Section::kPad;
  } else {
    return false;
  }
  return true;
}

// The first '}' after `open`, found once per run of braces: the answer of
// the last search still holds while it lies past `open`, so a text full of
// unclosed braces is scanned once, not once per brace.
class CloseFinder {
 public:
  explicit CloseFinder(std::string_view text) : text_(text) {}
  // Calls must come with `open` never decreasing. With a cached answer of 20, a later After(3)
  // would return 20 even if a brace closed at 5. A result of npos is kept too, since nothing after
  // an earlier position means nothing after a later one.
  std::size_t After(std::size_t open) {
    if (!searched_ || (close_ != std::string_view::npos && close_ <= open)) {
      close_ = text_.find('}', open + 1);
      searched_ = true;
    }
    return close_;
  }

 private:
  // A view, not a copy: the text must outlive the finder.
  std::string_view text_;
  std::size_t close_ = std::string_view::npos;
  // Tells "not searched yet" from "searched and found none", which both leave close_ at npos.
  bool searched_ = false;
};

}  // namespace

std::span<const PromptToken> PromptTokens() { return kTokens; }

// A linear scan. The pointer leads into the constant table, so it stays valid and is not the
// caller's to free.
const PromptToken* FindPromptToken(std::string_view name) {
  for (const PromptToken& token : kTokens) {
    if (token.name == name) return &token;
  }
  return nullptr;
}

// One pass over the bytes, carrying the current section along. "{kb}{walk}{/kb}{pad}L{/pad} go"
// becomes four icons and " go" for the keyboard, but "L go" with no bindings for a pad.
PromptText ExpandPromptTokens(std::string_view text, bool keyboard) {
  PromptText out;
  // Only a first estimate: "{walk}" is 6 bytes of markup but 12 bytes of icons on the keyboard, so
  // the text can outgrow it.
  out.text.reserve(text.size());
  Section section = Section::kNone;
  const auto shown = [&] {
    // With `keyboard` false, a keyboard section compares true with false and is hidden, while a
    // pad section compares false with false and is shown.
    return section == Section::kNone || (section == Section::kKeyboard) == keyboard;
  };
  CloseFinder closes(text);
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const std::size_t close = c == '{' ? closes.After(i) : std::string_view::npos;
    // Covers ordinary bytes and unclosed braces alike. Copying bytewise keeps UTF-8 intact, as no
    // byte of a multi-byte character equals a brace.
    if (close == std::string_view::npos) {
      if (shown()) out.text.push_back(c);
      ++i;
      continue;
    }
    const std::string_view name = text.substr(i + 1, close - i - 1);
    // Tags are obeyed even while text is hidden; otherwise a hidden section could never end.
    if (SectionTag(name, section)) {
      i = close + 1;
    } else if (const PromptToken* token = FindPromptToken(name)) {
      if (shown()) {
        // The icon character and its binding are added together, because drawing finds a binding
        // by the icon's index. A token with a count of 0 for this device, such as "look" on pads,
        // adds neither.
        for (const PromptBinding& binding : token->Bindings(keyboard)) {
          out.text.append(kInlineIconUtf8);
          out.bindings.push_back(binding);
        }
      }
      // Outside the check above, so a hidden token is skipped whole.
      i = close + 1;
    } else {
      // Not markup: the brace is text, and so is the name after it.
      if (shown()) out.text.push_back(c);
      // Steps past the brace alone, since a real token may begin before `close`: in "{x{back}" the
      // name "x{back" matches nothing, yet "{back}" is still found two bytes on.
      ++i;
    }
  }
  return out;
}

// Follows the same brace rules as ExpandPromptTokens, so the two must change together. A section
// tag alone counts, even though it yields no icon.
bool HasPromptMarkup(std::string_view text) {
  CloseFinder closes(text);
  std::size_t open = text.find('{');
  while (open != std::string_view::npos) {
    const std::size_t close = closes.After(open);
    if (close == std::string_view::npos) return false;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    Section ignored = Section::kNone;
    if (SectionTag(name, ignored) || FindPromptToken(name) != nullptr) return true;
    // Resumes just after this brace, not after the closing one, so that a token nested behind a
    // stray brace is found.
    open = text.find('{', open + 1);
  }
  return false;
}

std::vector<float> PromptIconWidths(PromptGlyphSource& source, const PromptText& text, const PromptFamily& style,
                                    float size) {
  std::vector<float> widths;
  widths.reserve(text.bindings.size());
  for (const PromptBinding& binding : text.bindings) {
    const game::PromptGlyph glyph = source.PromptGlyphFor(binding, style);
    // Scales the button to a visible height of `size`: at size 20 with width and height 0.4, the
    // advance is 20 + 10 = 30. The floor of 0.05 prevents division by zero and matches the one in
    // DrawPromptIcons.
    widths.push_back(size * glyph.width / std::max(glyph.height, 0.05f) + size / 2.0f);
  }
  return widths;
}

// The layout must come from this same text, since each placed icon number indexes text.bindings.
void DrawPromptIcons(UiDrawList& list, const UiCanvas& canvas, PromptGlyphSource& source, const BitmapFont& font,
                     const TextLayout& layout, const PromptText& text, const PromptFamily& style, float alpha) {
  // One em in canvas units, and the distance from a line's top to the middle
  // of its capital letters.
  const float unit = layout.lineHeight / std::max(font.LineScale(), 0.01f);
  // Fallback for a font without an H: once multiplied by `unit`, it is half the line height,
  // provided LineScale is at least 0.01.
  float centreLine = font.LineScale() / 2.0f;
  // The H's measures are font pixels, so dividing by em gives a fraction of an em: (28 / 2 + 6 +
  // 2) / 40 = 0.55, or 11 canvas units when `unit` is 20.
  if (const BitmapGlyph* h = font.FindGlyph('H')) {
    centreLine = (static_cast<float>(h->height) / 2.0f + static_cast<float>(h->bearingY) +
                  static_cast<float>(font.padding)) /
                 static_cast<float>(std::max(1, font.em));
  }
  centreLine *= unit;

  for (const TextLine& line : layout.lines) {
    for (const PlacedGlyph& placed : line.glyphs) {
      // Skips ordinary characters, and icon numbers outside the bindings before they are used as
      // an index.
      if (placed.glyph != nullptr || placed.icon < 0 ||
          static_cast<std::size_t>(placed.icon) >= text.bindings.size()) {
        continue;
      }
      const game::PromptGlyph glyph =
          source.PromptGlyphFor(text.bindings[static_cast<std::size_t>(placed.icon)], style);
      if (glyph.texture.empty()) continue;
      const std::uint32_t face = source.PromptImage(glyph.texture);
      // A texture that is missing draws nothing rather than a white cell.
      if (face == 0) continue;
      // Enlarges the cell so that its visible part is one em high: with `unit` 20 and height 0.4
      // the cell is 50, of which 20 shows.
      const float cellHeight = unit / std::max(glyph.height, 0.05f);
      const glm::vec2 half(cellHeight * glyph.aspect / 2.0f, cellHeight / 2.0f);
      const glm::vec2 centre(placed.x + placed.w / 2.0f, placed.y + centreLine);
      // Layout positions are canvas units; scale and offset are applied to both corners here,
      // after centring.
      const glm::vec2 p0 = canvas.offset + canvas.scale * (centre - half);
      const glm::vec2 p1 = canvas.offset + canvas.scale * (centre + half);
      const glm::vec2 t0(glyph.uv.x, glyph.uv.y);
      const glm::vec2 t1(glyph.uv.z, glyph.uv.w);
      if (!glyph.glowTexture.empty()) {
        // A missing glow image drops only the glow; the face is still drawn.
        if (const std::uint32_t glow = source.PromptImage(glyph.glowTexture); glow != 0) {
          list.AddQuad(p0, p1, t0, t1, {1.0f, 1.0f, 1.0f, 0.4f * alpha}, UiDrawState(glow), kUiEffectImage, 1);
        }
      }
      // White keeps the image's own colours, so of the text colour only the alpha reaches an icon.
      list.AddQuad(p0, p1, t0, t1, {1.0f, 1.0f, 1.0f, alpha}, UiDrawState(face), kUiEffectImage, 0);
    }
  }
}

void DrawText(UiDrawList& list, const UiCanvas& canvas, PromptGlyphSource& source, const BitmapFont* font,
              std::string_view text, const PromptFamily& style, float size, glm::vec2 boxMin, glm::vec2 boxMax,
              int hAlign, int vAlign, glm::vec4 colour, bool fit, float lineSpacing) {
  if (font == nullptr) return;
  const PromptText expanded = ExpandPromptTokens(text, style.family == PromptFamily::kKeyboardMouse);
  // Also reached when all the text sits in sections for the other device, such as "{pad}x{/pad}"
  // on the keyboard.
  if (expanded.text.empty()) return;

  TextStyle textStyle;
  textStyle.font = font;
  textStyle.sizeX = textStyle.sizeY = size;
  textStyle.letterSpacing = 0.0f;
  textStyle.lineSpacing = lineSpacing;
  // The widths must be set before the layout runs, which reserves each icon's place from them.
  textStyle.iconWidths = PromptIconWidths(source, expanded, style, size);
  // front() on an empty vector is undefined, hence the test for texts without icons.
  textStyle.iconWidth = textStyle.iconWidths.empty() ? 0.0f : textStyle.iconWidths.front();

  // Without `fit` only the box's width is passed on, so its height does not limit the text.
  TextLayout layout = fit ? LayoutTextToFit(expanded.text, textStyle, {0.0f, 0.0f}, boxMax - boxMin, false)
                          : LayoutText(expanded.text, textStyle, boxMax.x - boxMin.x);
  // Must precede both drawing calls: they read the same layout, which keeps letters and icons
  // together.
  layout.Align(boxMin, boxMax, hAlign, hAlign, vAlign, true);
  list.AddText(canvas, *font, layout, colour, 0, kUiEffectText);
  DrawPromptIcons(list, canvas, source, *font, layout, expanded, style, colour.a);
}

}  // namespace hv::ui

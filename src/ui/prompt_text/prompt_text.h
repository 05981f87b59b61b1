// Texts with prompt markup. A token name in braces ("{accept}") stands for
// the button or keys of an action on the player's device; "{kb}" and "{pad}"
// open a section meant only for keyboard and mouse or only for pads, and
// "{/kb}" or "{/pad}" end it. ExpandPromptTokens turns the markup into a
// visible text with one U+E000 per icon and the list of the icons' bindings;
// DrawText lays such a text out in a box of the 1280 x 720 canvas, emits its
// glyphs and draws every icon (its glow additively, then its face) over the
// place the layout left for it.
//
// Names in braces that are neither tokens nor tags, and braces without a
// closing one, stay in the text as they are. The expansion is linear in the
// text's length whatever its braces.
//
// Main thread only (the glyph source is the game UI's assets).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "input/state/input_state.h"
#include "ui/prompt_text/prompt_glyph.h"

namespace hv::ui {

class BitmapFont;
class UiDrawList;
struct TextLayout;
struct UiCanvas;

// One row of the prompt token table: the icons a token shows on keyboard
// and mouse and on pads, up to four each.
struct PromptToken {
  std::string_view name;
  std::uint8_t keyboardCount = 0;
  PromptBinding keyboard[4] = {};
  std::uint8_t padCount = 0;
  PromptBinding pad[4] = {};

  std::span<const PromptBinding> Bindings(bool onKeyboard) const {
    return onKeyboard ? std::span<const PromptBinding>(keyboard, keyboardCount)
                      : std::span<const PromptBinding>(pad, padCount);
  }
};

// The 36 tokens, in table order.
std::span<const PromptToken> PromptTokens();
// The token of that exact (case-sensitive) name; null for any other.
const PromptToken* FindPromptToken(std::string_view name);

// An expanded text: the visible UTF-8 text with one U+E000 (EE 80 80) per
// icon, and the icons' bindings in order.
struct PromptText {
  std::string text;
  std::vector<PromptBinding> bindings;
};

// Expands tokens and sections for keyboard and mouse (`keyboard`) or pads.
PromptText ExpandPromptTokens(std::string_view text, bool keyboard);
// Whether a pair of braces holds a token or one of the four section tags.
bool HasPromptMarkup(std::string_view text);
// The advance of each icon at a text size: size x glyph width / max(glyph
// height, 0.05) + size / 2 (the icon and half a size of space).
std::vector<float> PromptIconWidths(PromptGlyphSource& source, const PromptText& text, const PromptFamily& style,
                                    float size);
// Draws the icons of a laid-out prompt text: each in a cell one em high
// (divided by the glyph's height) centred on its place and on the middle of
// the line's capital letters; glow (0.4 x alpha, additive) before face. A
// glyph without a texture leaves its place empty.
void DrawPromptIcons(UiDrawList& list, const UiCanvas& canvas, PromptGlyphSource& source, const BitmapFont& font,
                     const TextLayout& layout, const PromptText& text, const PromptFamily& style, float alpha);

// Puts a text with prompt markup into the canvas box `boxMin`..`boxMax`:
// expanded for the style's device, laid out at `size` canvas units per em
// (wrapped to the box, or with `fit` shrunk in 5 % steps until it fits),
// aligned (0 left/top, 1 centre, 2 right/bottom; right-to-left texts mirror
// the horizontal alignment) and drawn in `colour` with its icons. Nothing
// without a font or when the expanded text is empty.
void DrawText(UiDrawList& list, const UiCanvas& canvas, PromptGlyphSource& source, const BitmapFont* font,
              std::string_view text, const PromptFamily& style, float size, glm::vec2 boxMin, glm::vec2 boxMax,
              int hAlign, int vAlign, glm::vec4 colour, bool fit, float lineSpacing);

}  // namespace hv::ui

// The layers around the game's ending: the "hold to skip" prompt with its
// hold bar, the port's credits page on its light background, and the
// support line that the credits page and the option menu show. The game owns
// the ending, the hold and the credits schedule; these only draw the values
// the UI's tick copied in.
#include <algorithm>
#include <cmath>
#include <string>

#include "game/session/screen_fade.h"
#include "game/ui/game_ui.h"
#include "text/localize.h"
#include "ui/prompt_text/prompt_text.h"
#include "ui/text/text_layout.h"

namespace hv::game {

namespace {

constexpr glm::vec2 kNoUv{0.0f};
// Near-black grey level, used for all three channels of the text and bars drawn on a light
// background.
constexpr float kDark = 0.08f;

void FillCanvas(ui::UiDrawList& list, const ui::UiCanvas& c, glm::vec2 p0, glm::vec2 p1, glm::vec4 colour) {
  list.AddQuad(c.offset + c.scale * p0, c.offset + c.scale * p1, kNoUv, kNoUv, colour, ui::UiDrawState(0),
               ui::kUiEffectFill, 0);
}

// Rec. 709 luma weights, which sum to 1, so white gives 1 and black 0. Alpha is ignored, so the
// caller tests it separately.
float Luma(glm::vec4 c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

}  // namespace

void GameUi::RecordEndingSkip(ui::UiDrawList& list, const ui::UiCanvas& c) {
  if (assets == nullptr) return;
  const ui::BitmapFont* font = assets->Font(2, language);
  if (font == nullptr) return;
  // Only the upper end is capped here, so a visibility above 1 cannot push the alphas below past
  // their intended strength.
  const float v = std::min(endingSkipVisibility, 1.0f);
  // Dark text on a bright fade.
  const float s = fadeColor.a > 0.5f && Luma(fadeColor) > 0.5f ? kDark : 1.0f;
  ui::DrawText(list, c, *assets, font, Localize("pc_ending_skip_hold", language), promptStyle, 18.0f,
               {810.0f, 646.0f}, {1240.0f, 676.0f}, 2, 1, {s, s, s, 0.75f * v}, false, 0.0f);
  // The faint track has the hold bar's full length, 200 units, so the remaining hold stays visible
  // behind the fill.
  FillCanvas(list, c, {1040.0f, 684.0f}, {1240.0f, 687.0f}, {s, s, s, 0.2f * v});
  if (endingSkipProgress > 0.0f) {
    const float progress = std::min(endingSkipProgress, 1.0f);
    // The fill grows from the track's left end: progress 0.25 reaches from 1040 to 1090. Capping
    // progress at 1 keeps it inside the track.
    FillCanvas(list, c, {1040.0f, 684.0f}, {1040.0f + 200.0f * progress, 687.0f}, {s, s, s, 0.8f * v});
  }
}

void GameUi::RecordCredits(ui::UiDrawList& list, const ui::UiCanvas& c, glm::vec2 windowSize) {
  // Drawn in window pixels, not canvas units, so it covers the whole window whatever the canvas
  // offset. It comes before the assets check, so the light background appears even when no text
  // can be drawn.
  list.AddQuad({0.0f, 0.0f}, windowSize, kNoUv, kNoUv, {0.93f, 0.94f, 0.93f, 1.0f}, ui::UiDrawState(0),
               ui::kUiEffectFill, 0);
  if (assets == nullptr) return;

  if (supportPlace == 3) {
    // The thanks and support lines fade in together over the first second of the credits,
    // independently of the pages' own alpha.
    const float fadeIn = std::clamp(creditsTime, 0.0f, 1.0f);
    if (const ui::BitmapFont* font = assets->Font(2, language)) {
      ui::TextStyle style;
      style.font = font;
      style.sizeX = style.sizeY = 18.0f;
      const glm::vec2 p0{256.0f, 592.0f};
      const glm::vec2 p1{1024.0f, 618.0f};
      ui::TextLayout layout = ui::LayoutTextToFit(Localize("pc_credits_thanks", language), style, {0.0f, 0.0f},
                                                  p1 - p0, false);
      layout.Align(p0, p1, 1, 1, 1, true);
      list.AddText(c, *font, layout, {kDark, kDark, kDark, 0.8f * fadeIn}, 0, ui::kUiEffectText);
    }
    if (RecordSupportLine(list, c, std::string(Localize("pc_support_zeda", language)), {640.0f, 644.0f}, 1,
                          glm::vec3(kDark), {0.82f, 0.83f, 0.82f}, fadeIn, true)) {
      // Set only when the line was really drawn, as the return value tells.
      supportShownAt = 3;
    }
  }

  const ZedaCreditsFrame frame = ZedaCreditsPageAt(creditsTime);
  const std::span<const ZedaCreditsPage> pages = ZedaCreditsPages();
  // The negative test must come before the cast, which would turn -1 into a huge index. Between
  // pages nothing more is drawn.
  if (frame.page < 0 || static_cast<std::size_t>(frame.page) >= pages.size() || frame.alpha <= 0.0f) return;
  const ui::BitmapFont* font = assets->Font(1, language);
  if (font == nullptr) return;
  const ZedaCreditsPage& page = pages[static_cast<std::size_t>(frame.page)];
  std::string text;
  for (std::size_t i = 0; i < page.lines.size(); ++i) {
    if (i > 0) text += '\n';
    const std::string& line = page.lines[i];
    // Lines starting with "pc_" are text keys and get localized; others, such as an empty line, go
    // in as written.
    if (line.size() >= 3 && line.starts_with("pc_")) {
      text += Localize(line, language);
    } else {
      text += line;
    }
  }
  ui::TextStyle style;
  style.font = font;
  style.sizeX = style.sizeY = 20.0f;
  if (const UiAssets::FontStyle* named = assets->FindFontStyle("sbt-sys-M", language)) {
    style.sizeX = named->fontWidth;
    style.sizeY = named->fontHeight;
    style.letterSpacing = named->textSpace;
    style.lineSpacing = named->lineSpace;
  }
  // These spacings are added before the scaling below, so they shrink and grow with the glyphs.
  style.letterSpacing += assets->SubtitleGenerator().fontSpace;
  style.lineSpacing += assets->SubtitleGenerator().lineSpace;
  style.ApplyTextSize(1.0f);
  const float growth = frame.scale;
  // With page.scale 1 and growth 1.05, k is 0.84, so a size of 20 becomes 16.8.
  const float k = page.scale * 0.8f * growth;
  style.sizeX *= k;
  style.sizeY *= k;
  style.letterSpacing *= k;
  style.lineSpacing *= k;
  // The wrap width grows by the same factor as the glyphs and spacings, so lines keep their breaks
  // while the page grows.
  ui::TextLayout layout = ui::LayoutText(text, style, growth * 1075.2f);
  layout.Align({0.0f, 0.0f}, {ui::kUiCanvasWidth, ui::kUiCanvasHeight}, 1, 1, 1, true);
  list.AddText(c, *font, layout, {kDark, kDark, kDark, frame.alpha}, 0, ui::kUiEffectText);
}

// Draws the line with its prompt icon and returns true only if it did. The trace is filled before
// the early returns, so it also records a line that was not drawn.
bool GameUi::RecordSupportLine(ui::UiDrawList& list, const ui::UiCanvas& c, const std::string& text,
                               glm::vec2 anchor, int anchorMode, glm::vec3 textColour, glm::vec3 boxColour,
                               float opacity, bool boxed) {
  if (trace != nullptr) {
    trace->supportText = text;
    trace->supportAnchor = anchor;
    trace->supportMode = anchorMode;
    trace->supportOpacity = opacity;
  }
  if (opacity <= 0.0f || c.scale <= 0.0f || assets == nullptr) return false;
  const ui::BitmapFont* font = assets->Font(2, language);
  if (font == nullptr) return false;

  const ui::PromptText expanded =
      ui::ExpandPromptTokens("{support} " + text, promptStyle.family == PromptFamily::kKeyboardMouse);
  const float size = boxed ? 17.0f : 20.0f;
  ui::TextStyle style;
  style.font = font;
  style.sizeX = style.sizeY = size;
  style.iconWidths = ui::PromptIconWidths(*assets, expanded, promptStyle, size);
  style.iconWidth = style.iconWidths.empty() ? 0.0f : style.iconWidths.front();
  ui::TextLayout layout = ui::LayoutText(expanded.text, style, 768.0f);

  // Whole canvas pixels, rounded half away from zero (std::round).
  const float width = std::round(layout.width + 24.0f);
  const float height = std::round(layout.height + 12.0f);
  // Mode 2 puts the right edge at anchor.x; other modes centre on it. A 300.4 by 20.2 layout
  // centred on (640, 644) gives a 324 by 32 box at left 478, top 628.
  const float left = std::round(anchorMode == 2 ? anchor.x - width : anchor.x - width / 2.0f);
  const float top = std::round(anchor.y - height / 2.0f);
  const float right = left + width;
  const float bottom = top + height;
  const float hover = supportHover ? 1.0f : 0.0f;

  if (boxed) {
    FillCanvas(list, c, {left, top}, {right, bottom}, glm::vec4(boxColour, (0.42f + 0.18f * hover) * opacity));
    const glm::vec4 border(textColour, (0.32f + 0.4f * hover) * opacity);
    FillCanvas(list, c, {left, top}, {right, top + 1.0f}, border);
    FillCanvas(list, c, {left, bottom - 1.0f}, {right, bottom}, border);
    // The side edges leave out the top and bottom rows: the border is translucent, and overlapping
    // corners would look stronger.
    FillCanvas(list, c, {left, top + 1.0f}, {left + 1.0f, bottom - 1.0f}, border);
    FillCanvas(list, c, {right - 1.0f, top + 1.0f}, {right, bottom - 1.0f}, border);
  }
  const float textAlpha = (0.8f + 0.2f * hover) * opacity;
  layout.Align({left + 12.0f, top + 6.0f}, {right - 12.0f, bottom - 6.0f}, 1, 1, 1, true);
  list.AddText(c, *font, layout, glm::vec4(textColour, textAlpha), 0, ui::kUiEffectText);
  // Boxed icons keep the plain opacity, while unboxed ones brighten on hover along with the text.
  ui::DrawPromptIcons(list, c, *assets, *font, layout, expanded, promptStyle, boxed ? opacity : textAlpha);
  // Stored in canvas units, and only after drawing: the early returns leave the previous rectangle
  // in place.
  supportRect = {left, top, right, bottom};
  return true;
}

}  // namespace hv::game

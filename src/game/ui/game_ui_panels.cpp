// Two of the game UI's own panels and the archive theater's state swap: the
// speedrun timer's rows at the top left (digits that do not jitter while
// they count), the theater's title and hint lines, and the exchange of the
// per-game UI state between the interrupted game and the theater's own.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "game/session/game.h"
#include "game/ui/game_ui.h"
#include "game/ui_assets/ui_assets.h"
#include "ui/prompt_text/prompt_text.h"
#include "ui/text/text_layout.h"

namespace hv::game {

namespace {

constexpr float kPanelLeft = 34.0f;
constexpr float kPanelBoxWidth = 600.0f;
constexpr float kLabelGap = 12.0f;
constexpr float kRowGap = 2.0f;
constexpr float kTotalScale = 0.9f;
constexpr float kRowScale = 0.62f;
constexpr glm::vec4 kAheadColour{0.45f, 0.9f, 0.5f, 1.0f};
constexpr glm::vec4 kBehindColour{1.0f, 0.5f, 0.42f, 1.0f};
constexpr glm::vec4 kSegmentColour{1.0f, 1.0f, 1.0f, 0.8f};

constexpr float kTheaterGlyphSize = 18.0f;
constexpr glm::vec4 kTheaterColour{1.0f, 1.0f, 1.0f, 0.55f};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ui::TextLayout LayoutTabularDigits(std::string_view text, const ui::TextStyle& style) {
  ui::TextLayout layout = ui::LayoutText(text, style, 0.0f);
  // Only one-byte characters on one line: a byte of a longer UTF-8
  // sequence is no glyph of its own.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x80 && c != '\n';
  });
  if (!plain || layout.lines.size() != 1) return layout;
  const float zero = ui::LayoutText("0", style, 0.0f).width;
  ui::TextLine line;
  float pen = 0.0f;
  for (const char c : text) {
    const ui::TextLayout one = ui::LayoutText(std::string_view(&c, 1), style, 0.0f);
    float advance = one.width;
    float shift = 0.0f;
    if (IsDigit(c)) {
      shift = (zero - advance) / 2.0f;
      advance = zero;
    }
    if (!one.lines.empty()) {
      for (ui::PlacedGlyph glyph : one.lines.front().glyphs) {
        glyph.x += pen + shift;
        line.glyphs.push_back(glyph);
      }
    }
    pen += advance;
  }
  line.width = pen;
  layout.lines.front() = std::move(line);
  layout.width = pen;
  return layout;
}

std::vector<SpeedrunRow> SpeedrunRowsOf(const SpeedrunPanelTexts& texts) {
  std::vector<SpeedrunRow> rows = {
      {{}, texts.total, kTotalScale, {1.0f, 1.0f, 1.0f, texts.alpha}},
      {texts.segmentName, texts.segmentTime, kRowScale, kSegmentColour},
      {{}, texts.comparison, kRowScale, texts.ahead ? kAheadColour : kBehindColour},
  };
  std::erase_if(rows, [](const SpeedrunRow& row) { return row.label.empty() && row.value.empty(); });
  return rows;
}

float DrawSpeedrunRows(ui::UiDrawList& list, const ui::UiCanvas& canvas, const ui::BitmapFont& font,
                       const ui::TextStyle& style, float top, const SpeedrunPanelTexts& texts) {
  float y = top;
  for (const SpeedrunRow& row : SpeedrunRowsOf(texts)) {
    ui::TextStyle rowStyle = style;
    rowStyle.sizeX *= row.scale;
    rowStyle.sizeY *= row.scale;
    float labelWidth = 0.0f, labelHeight = 0.0f, valueHeight = 0.0f;
    if (!row.label.empty()) {
      ui::TextLayout layout = ui::LayoutText(row.label, rowStyle, 0.0f);
      labelWidth = layout.width;
      labelHeight = layout.height;
      layout.Align({kPanelLeft, y}, {kPanelLeft + kPanelBoxWidth, y + labelHeight}, 0, 0, 0, false);
      list.AddText(canvas, font, layout, row.colour, 0, ui::kUiEffectSurroundText);
    }
    if (!row.value.empty()) {
      const float x = row.label.empty() ? kPanelLeft : kPanelLeft + labelWidth + kLabelGap * row.scale;
      ui::TextLayout layout = LayoutTabularDigits(row.value, rowStyle);
      valueHeight = layout.height;
      layout.Align({x, y}, {x + kPanelBoxWidth, y + valueHeight}, 0, 0, 0, false);
      list.AddText(canvas, font, layout, row.colour, 0, ui::kUiEffectSurroundText);
    }
    y += std::max(labelHeight, valueHeight) + kRowGap;
  }
  return y;
}

void GameUi::RecordSpeedrunPanel(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize) {
  if (assets == nullptr || canvas.scale <= 0.0f) return;
  const ui::BitmapFont* font = assets->Font(1, language);
  if (font == nullptr) return;
  const ui::TextStyle style = SysTextStyle(*assets, font, language);
  const float top = TopBelowLetterbox(canvas, windowSize, letterboxAspect, 22.0f);
  const SpeedrunPanelTexts texts{speedrunAlpha,       speedrunTotal,      speedrunSegmentName,
                                 speedrunSegmentTime, speedrunComparison, speedrunAhead};
  speedrunPanelBottom = DrawSpeedrunRows(list, canvas, *font, style, top, texts);
}

void GameUi::RecordTheaterLines(ui::UiDrawList& list, const ui::UiCanvas& canvas) {
  if (assets == nullptr) return;
  const ui::BitmapFont* font = assets->Font(2, language);
  if (font == nullptr) return;
  if (!theaterTitle.empty()) {
    ui::DrawText(list, canvas, *assets, font, theaterTitle, promptStyle, kTheaterGlyphSize, {30.0f, 14.0f},
                 {1250.0f, 40.0f}, 0, 1, kTheaterColour, false, 0.0f);
  }
  if (!theaterHint.empty()) {
    ui::DrawText(list, canvas, *assets, font, theaterHint, promptStyle, kTheaterGlyphSize, {30.0f, 656.0f},
                 {1250.0f, 706.0f}, 1, 1, kTheaterColour, false, 0.0f);
  }
}

void GameUi::SwapTheaterState() {
  subtitles.Swap(storedSubtitles);
  std::swap(demoUi, storedDemoUi);
  scriptSubtitles.swap(storedScriptSubtitles);
  std::swap(saveIconState, storedSaveIconState);
  std::swap(lastCaptionId, storedLastCaptionId);
  std::swap(lastCaptionTime, storedLastCaptionTime);
  std::swap(lastFrameOption, storedLastFrameOption);
  std::swap(lastFrameOptionTime, storedLastFrameOptionTime);
}

void GameUi::EnterTheater(const Game& theaterGame) {
  SwapTheaterState();
  subtitles.Clear();
  if (demoUi != nullptr) demoUi->Clear();
  scriptSubtitles.clear();
  // What the theater's game shows now is taken as already seen: a caption
  // or frame option it holds does not start again, nor does its save state
  // show the save icon.
  const ScreenFade& fade = theaterGame.fade;
  saveIconState = theaterGame.saveCount;
  lastCaptionId = fade.captionId;
  lastCaptionTime = fade.captionTime;
  lastFrameOption = fade.frameOption;
  lastFrameOptionTime = fade.frameTime;
  saveIconDelay = 0.0f;
  inTheater = true;
}

void GameUi::LeaveTheater(Game& game) {
  subtitles.Clear();
  if (demoUi != nullptr) demoUi->Clear();
  SwapTheaterState();
  saveIconState = game.saveCount;
  inTheater = false;
  // The replay's game is destroyed before this call: only its address is
  // compared. A menu still open on it carries on over the game, showing the
  // game's own options (its close stores the rows into the game: the
  // replay's options hold only what the theater copied into them).
  if (menuGame != nullptr && menuGame != &game) {
    menuGame = &game;
    pausedGame = false;
    const bool closing = optionMenu.state == OptionMenu::kClosing || optionMenu.state == OptionMenu::kClosed;
    if (!closing) optionMenu.ReadGame(game);
    if (!closing && !game.paused) {
      game.paused = true;
      pausedGame = true;
    }
  }
}

}  // namespace hv::game

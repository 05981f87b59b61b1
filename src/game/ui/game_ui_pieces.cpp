// The small pieces the game UI records itself (the frame-rate counter, the
// support notice, the hint vignette) and the game UI's notice services.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "game/ui/game_ui.h"
#include "game/ui_assets/ui_assets.h"
#include "text/localize.h"
#include "ui/text/text_layout.h"

namespace hv::game {

namespace {

// Nothing of the counter starts left of this canvas x; wider items overlap.
constexpr float kFrameRateLeftmost = 1100.8f;
// The counter is built leftwards from this canvas x, so its right end stays put as the numbers
// change.
constexpr float kFrameRateRight = 1246.0f;

}  // namespace

// The bar height comes in window pixels and is converted to canvas units before the gap of 12 is
// added. A bar of 150 pixels at scale 1.5 with no offset gives 112. The scale must be above zero;
// the callers check it first.
float TopBelowLetterbox(const ui::UiCanvas& canvas, glm::vec2 window, float ratio, float least) {
  const float bar = LetterboxHeight(window.x, window.y, ratio);
  return std::max(least, (bar - canvas.offset.y) / canvas.scale + 12.0f);
}

// Items come rightmost first, and each one's left edge becomes the next one's right edge.
void DrawFrameRateItems(ui::UiDrawList& list, const ui::UiCanvas& canvas, const ui::BitmapFont& font,
                        const ui::TextStyle& style, float top, std::int32_t rendered, std::int32_t output) {
  const float digit = ui::LayoutText("0", style, 0.0f).width;
  float right = kFrameRateRight;
  for (const FrameRateItem& item : FrameRateItems(rendered, output)) {
    ui::TextLayout layout = ui::LayoutText(item.text, style, 0.0f);
    // Numbers reserve at least two digit widths, so going from 9 to 10 does not shift the items to
    // their left.
    const float width =
        item.fixedWidth ? static_cast<float>(std::max<std::size_t>(2, item.text.size())) * digit : layout.width;
    const float left = std::max(right - width, kFrameRateLeftmost);
    right = left;
    layout.Align({left, top}, {left + width, top + layout.height}, 2, 0, 2, false);
    list.AddText(canvas, font, layout, item.colour, 0, ui::kUiEffectSurroundText);
  }
}

// Only the first placeholder is replaced, by plain text substitution: "{} left" with 3 becomes "3
// left". Other braces in a translation are therefore harmless, and a text without a placeholder
// comes back unchanged.
std::string LocalizeCount(int language, std::string_view key, std::int64_t number) {
  std::string text(Localize(key, language));
  if (text.size() < 2) return text;
  const std::size_t at = text.find("{}");
  if (at != std::string::npos) text.replace(at, 2, fmt::format("{}", number));
  return text;
}

ui::TextStyle SysTextStyle(const UiAssets& assets, const ui::BitmapFont* font, int language) {
  ui::TextStyle style;
  style.font = font;
  style.sizeX = style.sizeY = 20.0f;
  if (const UiAssets::FontStyle* found = assets.FindFontStyle("sbt-sys-M", language); found != nullptr) {
    style.sizeX = found->fontWidth;
    style.sizeY = found->fontHeight;
    style.letterSpacing = found->textSpace;
  }
  // Applied after the font sizes are set, because it may replace them with a Unicode face's own
  // size. Callers that want another size must scale the returned style.
  style.ApplyTextSize(1.0f);
  return style;
}

// The list runs from right to left to suit DrawFrameRateItems. Rendered 60 and output 120 read as
// "60/120 FPS" on screen; when output is not above rendered, only the rendered number is shown.
std::vector<FrameRateItem> FrameRateItems(std::int32_t rendered, std::int32_t output) {
  std::vector<FrameRateItem> items;
  items.push_back({" FPS", {1.0f, 1.0f, 1.0f, 0.55f}, false});
  items.push_back({std::to_string(std::max(rendered, output)), {1.0f, 1.0f, 1.0f, 0.9f}, true});
  if (output > rendered) {
    items.push_back({"/", {1.0f, 1.0f, 1.0f, 0.45f}, false});
    items.push_back({std::to_string(rendered), {1.0f, 1.0f, 1.0f, 0.6f}, true});
  }
  return items;
}

// Rings of triangles in window pixels, with opacity interpolated between their edges. At full
// strength the corners, at factor 1, reach 0.85, while the middle of each window edge, at about
// 0.71, gets roughly 0.21.
void DrawHintVignette(ui::UiDrawList& list, glm::vec2 window, float strength) {
  constexpr int kRings = 4;
  constexpr int kSegments = 64;
  constexpr std::array<float, kRings + 1> kRadius = {0.52f, 0.72f, 0.88f, 1.0f, 1.6f};
  constexpr std::array<float, kRings + 1> kOpacity = {0.0f, 0.22f, 0.58f, 0.85f, 1.0f};
  constexpr float kTwoPi = 6.28318530718f;
  const glm::vec2 centre = window / 2.0f;
  // The half-diagonal of a window is sqrt(2) times its half-width and
  // half-height on an ellipse through the corners.
  const glm::vec2 radii = 1.4143f * window / 2.0f;
  std::vector<ui::UiVertex> v;
  v.reserve(kRings * kSegments * 6);
  for (int k = 0; k < kRings; ++k) {
    // Clamping follows the multiplication, so a strength above 1 saturates the outer rings first:
    // at 2, 0.58 becomes 1 but 0.22 only 0.44.
    const float innerAlpha = std::clamp(kOpacity[k] * strength, 0.0f, 1.0f);
    const float outerAlpha = std::clamp(kOpacity[k + 1] * strength, 0.0f, 1.0f);
    const auto at = [&](float angle, float factor, float alpha) {
      const glm::vec2 p(std::cos(angle) * radii.x * factor + centre.x, std::sin(angle) * radii.y * factor + centre.y);
      return ui::UiVertex{p, glm::vec2(0.0f), glm::vec4(1.0f, 0.42f, 0.66f, alpha)};
    };
    for (int j = 0; j < kSegments; ++j) {
      const float a0 = static_cast<float>(j) * kTwoPi / kSegments;
      // Computed just as the next segment computes its a0, so neighbouring segments share exact
      // edge points and leave no seam.
      const float a1 = static_cast<float>(j + 1) * kTwoPi / kSegments;
      const ui::UiVertex in0 = at(a0, kRadius[k], innerAlpha), in1 = at(a1, kRadius[k], innerAlpha);
      const ui::UiVertex out0 = at(a0, kRadius[k + 1], outerAlpha), out1 = at(a1, kRadius[k + 1], outerAlpha);
      v.insert(v.end(), {in0, out0, out1, in0, out1, in1});
    }
  }
  list.AddTriangles(v, ui::UiDrawState(0), ui::kUiEffectFill, 0);
}

void GameUi::DrawFrameRate(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 window) {
  if (assets == nullptr || canvas.scale <= 0.0f || renderedFps <= 0) return;
  const ui::BitmapFont* font = assets->Font(1, language);
  if (font == nullptr) return;
  ui::TextStyle style = SysTextStyle(*assets, font, language);
  // The reduction comes after SysTextStyle, whose text size step could otherwise discard it.
  style.sizeX *= 0.75f;
  style.sizeY *= 0.75f;
  style.letterSpacing *= 0.75f;
  const float top = TopBelowLetterbox(canvas, window, letterboxAspect, 22.0f);
  DrawFrameRateItems(list, canvas, *font, style, top, renderedFps, outputFps);
}

void GameUi::DrawSupportNotice(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 window) {
  if (!notices.shown() || canvas.scale <= 0.0f || assets == nullptr) return;
  const ui::BitmapFont* font = assets->Font(2, language);
  if (font == nullptr) return;
  const std::string& message = notices.current();
  const std::string text = LocalizeFormatted(message, language);
  if (text.empty()) return;
  const float a = notices.Opacity();

  float y = TopBelowLetterbox(canvas, window, letterboxAspect, 14.0f);
  // With the speedrun panel showing and the option menu's state at 0, the notice moves to at least
  // 8 units below the panel.
  if (speedrunShown && optionMenu.state == 0) y = std::max(y, speedrunPanelBottom + 8.0f);

  ui::TextStyle style;
  style.font = font;
  style.sizeX = style.sizeY = 18.0f;
  // The text is fitted at the origin to the size of the final box, 1088 - 192 = 896 wide and 26
  // high, and only then moved into place.
  ui::TextLayout layout = ui::LayoutTextToFit(text, style, {0.0f, 0.0f}, {896.0f, 26.0f}, false);
  layout.Align({192.0f, y}, {1088.0f, y + 26.0f}, 1, 1, 0, true);
  list.AddText(canvas, *font, layout, glm::vec4(1.0f, 1.0f, 1.0f, 0.55f * a), 0, ui::kUiEffectText);

  // The raw message key is compared, not the translated text, so the test works in every language.
  // The place is noted as shown only when the line was really recorded.
  if (message == kSupportNoticeKey && supportPlace == 2) {
    const std::string label(Localize("pc_support_zeda", language));
    if (RecordSupportLine(list, canvas, label, {640.0f, y + 50.0f}, 1, glm::vec3(1.0f), glm::vec3(0.0f), a, true)) {
      supportShownAt = 2;
    }
  }
}

void GameUi::QueueNotice(std::string text) {
  if (text.empty()) return;
  // Logged only when the queue accepts the text.
  if (notices.Push(text)) LogInfo("notice: queued {}", text);
}

// An empty text does not use up the single post, so a later one can still go out. The caller's
// string is emptied in every case, which also gives it a definite value after the move.
void GameUi::PostNoticeOnce(std::string& text) {
  if (!noticePostedOnce && !text.empty()) {
    noticePostedOnce = true;
    QueueNotice(std::move(text));
  }
  text.clear();
}

// The views point at string literals, so they stay valid. The value 2 is the place
// DrawSupportNotice tests for.
std::string_view GameUi::SupportPlaceName() const {
  switch (supportPlace) {
    case 1: return "menu";
    case 2: return "notice";
    case 3: return "credits";
    default: return "none";
  }
}

}  // namespace hv::game

// Texts written into textures in the handwriting font, so that a survival
// banner or title can flash like a subliminal text picture: the glyph text
// the hand fonts are built over, the pixels, and the run-long cache.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "core/log.h"
#include "game/survival/survival_boons.h"
#include "game/ui/game_ui.h"
#include "text/localize.h"

namespace hv::game {

namespace {

// The survival texts whose characters the hand font must hold, in order:
// tasks, states, omens, bosses, night themes, tolls, the accusations (added
// below) and the boons' names.
constexpr std::array<std::string_view, 36> kSurvivalTextKeys = {
    "pc_survival_task_fuse",        "pc_survival_task_radio",      "pc_survival_task_fragments",
    "pc_survival_task_lamps",       "pc_survival_task_door",       "pc_survival_dark",
    "pc_survival_supply",           "pc_survival_task_done",       "pc_survival_task_lost",
    "pc_survival_omen_blackout",    "pc_survival_omen_fog",        "pc_survival_omen_siren",
    "pc_survival_omen_hell",        "pc_survival_omen_flank",      "pc_survival_omen_horde",
    "pc_survival_omen_drought",     "pc_survival_omen_hunt",       "pc_survival_boss_rage",
    "pc_survival_boss_last",        "pc_survival_theme_armored",   "pc_survival_theme_boss_dark",
    "pc_survival_theme_boss_final", "pc_survival_theme_breather",  "pc_survival_theme_crawl",
    "pc_survival_theme_giants",     "pc_survival_theme_mothers",   "pc_survival_theme_perched",
    "pc_survival_theme_procession", "pc_survival_theme_quiet",     "pc_survival_theme_screamer",
    "pc_survival_theme_shy",        "pc_survival_theme_splitter",  "pc_survival_toll_lamps",
    "pc_survival_toll_fog",         "pc_survival_toll_door",       "pc_survival_toll_nerith",
};
constexpr int kAccusations = 20;

// The four samples of a pixel, as fractions of it.
constexpr std::array<float, 4> kSampleX = {0.25f, 0.75f, 0.25f, 0.75f};
constexpr std::array<float, 4> kSampleY = {0.25f, 0.25f, 0.75f, 0.75f};

// The glyph's coverage at a point of its bitmap (in bitmap pixels, centres
// at whole numbers), bilinear between the four neighbouring pixels; 0
// outside the bitmap.
float BilinearCoverage(const ui::BitmapFont& font, const ui::BitmapGlyph& glyph, float bx, float by) {
  const float fx0 = std::floor(bx);
  const float fy0 = std::floor(by);
  const float tx = bx - fx0;
  const float ty = by - fy0;
  const int x0 = static_cast<int>(fx0);
  const int y0 = static_cast<int>(fy0);
  const auto at = [&](int x, int y) { return static_cast<float>(font.Coverage(glyph, x, y)); };
  const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
  const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
  return top + (bottom - top) * ty;
}

}  // namespace

std::vector<std::uint8_t> DrawNoticePixels(const ui::BitmapFont& font, std::string_view text, std::uint32_t width,
                                           std::uint32_t height, float fontSize) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 0);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
  if (width == 0 || height == 0) return rgba;

  ui::TextStyle style;
  style.font = &font;
  style.sizeX = fontSize;
  style.sizeY = fontSize;
  style.iconWidth = fontSize / 6.0f;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  ui::TextLayout layout = ui::LayoutText(text, style, 0.86f * w);
  layout.Align({0.0f, 0.0f}, {w, h}, 1, 1, 1, true);

  for (const ui::TextLine& line : layout.lines) {
    for (const ui::PlacedGlyph& placed : line.glyphs) {
      if (placed.glyph == nullptr || placed.w <= 0.0f || placed.h <= 0.0f) continue;
      const ui::BitmapGlyph& glyph = *placed.glyph;
      if (glyph.width == 0 || glyph.height == 0) continue;
      // Every pixel whose square meets the drawn rectangle, clipped.
      const float left = std::max(std::floor(placed.x), 0.0f);
      const float top = std::max(std::floor(placed.y), 0.0f);
      const float right = std::min(std::ceil(placed.x + placed.w), w);
      const float bottom = std::min(std::ceil(placed.y + placed.h), h);
      if (left >= right || top >= bottom) continue;
      const float rateX = static_cast<float>(glyph.width) / placed.w;
      const float rateY = static_cast<float>(glyph.height) / placed.h;
      for (int py = static_cast<int>(top); py < static_cast<int>(bottom); ++py) {
        for (int px = static_cast<int>(left); px < static_cast<int>(right); ++px) {
          float sum = 0.0f;
          for (std::size_t s = 0; s < kSampleX.size(); ++s) {
            const float bx = (static_cast<float>(px) + kSampleX[s] - placed.x) * rateX - 0.5f;
            const float by = (static_cast<float>(py) + kSampleY[s] - placed.y) * rateY - 0.5f;
            sum += BilinearCoverage(font, glyph, bx, by);
          }
          const auto alpha = static_cast<std::uint8_t>(std::lround(std::clamp(sum * 0.25f, 0.0f, 255.0f)));
          std::uint8_t& out = rgba[(static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px)) * 4 + 3];
          out = std::max(out, alpha);
        }
      }
    }
  }
  return rgba;
}

const std::string& GameUi::SurvivalGlyphs() {
  if (survivalGlyphLanguage == language) return survivalGlyphText;
  survivalGlyphLanguage = language;
  survivalGlyphText = "0123456789 /";
  for (const std::string_view key : kSurvivalTextKeys) survivalGlyphText += Localize(key, language);
  for (int n = 1; n <= kAccusations; ++n) {
    survivalGlyphText += Localize(fmt::format("pc_survival_accuse_{:02}", n), language);
  }
  for (std::size_t id = 0; id < survival_boons::kBoonCount; ++id)
    survivalGlyphText += Localize(survival_boons::BoonById(static_cast<std::uint8_t>(id)).key, language);
  return survivalGlyphText;
}

std::uint32_t GameUi::NoticeTexture(const std::string& text, std::uint32_t width, std::uint32_t height,
                                    float fontSize) {
  if (text.empty() || assets == nullptr) return 0;
  const ui::BitmapFont* font =
      handFontSource ? handFontSource(language, SurvivalGlyphs()) : assets->HandFont(language, SurvivalGlyphs());
  if (font == nullptr) return 0;
  const std::string key = width == 1024 && height == 512
                              ? fmt::format("ui:notice:{}:{}", language, text)
                              : fmt::format("ui:notice:{}x{}:{}:{}", width, height, language, text);
  if (const auto it = noticeTextures.find(key); it != noticeTextures.end()) return it->second;

  const std::vector<std::uint8_t> rgba = DrawNoticePixels(*font, text, width, height, fontSize);
  const std::uint32_t image = assets->CreateImage(key, width, height, rgba);
  // Cached even when it failed: the text is not drawn again every frame.
  noticeTextures.emplace(key, image);
  if (image != 0) LogInfo("ui: the notice '{}' written as a subliminal string", text);
  return image;
}

}  // namespace hv::game

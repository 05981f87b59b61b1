// Texts written into textures in the handwriting font: the pixels against a
// reference computation with a one-glyph font of our own, the cache keys,
// the cases that make nothing, and the survival glyph text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/survival/survival_boons.h"
#include "game/ui/game_ui.h"
#include "game/ui_assets/ui_assets.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"
#include "text/localize.h"
#include "ui/text/text_layout.h"

namespace hv::game {
namespace {

int Count(const test::LogCapture& log, std::string_view part) {
  int n = 0;
  for (const std::string& line : log.Texts()) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// 'A' is a 4 x 4 bitmap with a hollow centre: a ring of ink, so the
// bilinear samples see edges both ways.
ui::BitmapFont RingFont() {
  ui::BitmapFont font;
  font.em = 4;
  font.glyphs.resize(1);
  ui::BitmapGlyph& a = font.glyphs[0];
  a.code = 'A';
  a.width = 4;
  a.height = 4;
  a.advance = 5;
  font.generated['A'] = {1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1};
  font.ready = true;
  return font;
}

// The reference: the glyph's rectangle as the layout places it, and each
// pixel's four samples computed the long way.
std::vector<std::uint8_t> ReferenceAlpha(const ui::BitmapFont& font, const std::string& text, std::uint32_t w,
                                         std::uint32_t h, float size) {
  ui::TextStyle style;
  style.font = &font;
  style.sizeX = style.sizeY = size;
  style.iconWidth = size / 6.0f;
  ui::TextLayout layout = ui::LayoutText(text, style, 0.86f * static_cast<float>(w));
  layout.Align({0.0f, 0.0f}, {static_cast<float>(w), static_cast<float>(h)}, 1, 1, 1, true);
  std::vector<std::uint8_t> alpha(std::size_t{w} * h, 0);
  const auto coverage = [&](const ui::BitmapGlyph& g, int x, int y) -> double {
    if (x < 0 || y < 0 || x >= g.width || y >= g.height) return 0.0;
    return font.generated.at(g.code)[static_cast<std::size_t>(y * g.width + x)] != 0 ? 255.0 : 0.0;
  };
  for (const ui::TextLine& line : layout.lines) {
    for (const ui::PlacedGlyph& p : line.glyphs) {
      for (std::uint32_t py = 0; py < h; ++py) {
        for (std::uint32_t px = 0; px < w; ++px) {
          // The pixel's square meets the rectangle.
          if (px + 1.0 <= p.x || px >= p.x + p.w || py + 1.0 <= p.y || py >= p.y + p.h) continue;
          double sum = 0.0;
          constexpr double kSamples[4][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
          for (const auto& sample : kSamples) {
            const double sx = sample[0];
            const double sy = sample[1];
            const double bx = (px + sx - p.x) * (p.glyph->width / p.w) - 0.5;
            const double by = (py + sy - p.y) * (p.glyph->height / p.h) - 0.5;
            const int x0 = static_cast<int>(std::floor(bx));
            const int y0 = static_cast<int>(std::floor(by));
            const double tx = bx - x0;
            const double ty = by - y0;
            sum += (1 - tx) * (1 - ty) * coverage(*p.glyph, x0, y0) + tx * (1 - ty) * coverage(*p.glyph, x0 + 1, y0) +
                   (1 - tx) * ty * coverage(*p.glyph, x0, y0 + 1) + tx * ty * coverage(*p.glyph, x0 + 1, y0 + 1);
          }
          const auto a = static_cast<std::uint8_t>(std::lround(std::clamp(sum / 4.0, 0.0, 255.0)));
          std::uint8_t& out = alpha[py * w + px];
          out = std::max(out, a);
        }
      }
    }
  }
  return alpha;
}

TEST(NoticePixels, AlphaIsTheFourSampleBilinearAverageAndColourWhite) {
  const ui::BitmapFont font = RingFont();
  struct Case {
    std::string text;
    std::uint32_t w, h;
    float size;
  };
  // Glyphs larger and smaller than their bitmap, a second glyph, one cut by
  // the texture's edge (a box narrower than the text).
  for (const Case& c : {Case{"A", 40, 30, 13.0f}, Case{"AA", 64, 24, 6.5f}, Case{"A", 9, 9, 17.0f}}) {
    const std::vector<std::uint8_t> rgba = DrawNoticePixels(font, c.text, c.w, c.h, c.size);
    ASSERT_EQ(rgba.size(), std::size_t{c.w} * c.h * 4);
    const std::vector<std::uint8_t> alpha = ReferenceAlpha(font, c.text, c.w, c.h, c.size);
    int inked = 0;
    for (std::size_t i = 0; i < alpha.size(); ++i) {
      ASSERT_EQ(rgba[i * 4], 255);
      ASSERT_EQ(rgba[i * 4 + 1], 255);
      ASSERT_EQ(rgba[i * 4 + 2], 255);
      // A rounding step apart at most (float against double).
      ASSERT_NEAR(rgba[i * 4 + 3], alpha[i], 1) << c.text << " " << c.w << " pixel " << i;
      inked += alpha[i] > 0 ? 1 : 0;
    }
    EXPECT_GT(inked, 0) << c.text;
  }
}

class NoticeTextures : public ::testing::Test {
 protected:
  void SetUp() override {
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    (void)assets.Init(nullptr, &textures);  // no files: only the texture maker is wanted
    ui.assets = &assets;
    ui.handFontSource = [this](int language, std::string_view glyphs) -> const ui::BitmapFont* {
      askedLanguage = language;
      askedGlyphs = std::string(glyphs);
      return fontReady ? &font : nullptr;
    };
  }

  test::FakeDevice device;
  TextureManager textures;
  UiAssets assets;
  GameUi ui;
  ui::BitmapFont font = RingFont();
  bool fontReady = true;
  int askedLanguage = -1;
  std::string askedGlyphs;
};

TEST_F(NoticeTextures, KeysBySizeCachedOnceAndLogged) {
  ui.language = 2;
  test::LogCapture log;
  const std::uint32_t banner = ui.NoticeTexture("A", 1024, 512, 96.0f);
  ASSERT_NE(banner, 0u);
  EXPECT_EQ(textures.Find("ui:notice:2:A"), banner);
  const std::uint32_t wide = ui.NoticeTexture("A", 2048, 320, 72.0f);
  ASSERT_NE(wide, 0u);
  EXPECT_NE(wide, banner);
  EXPECT_EQ(textures.Find("ui:notice:2048x320:2:A"), wide);
  EXPECT_EQ(Count(log, "ui: the notice 'A' written as a subliminal string"), 2);
  EXPECT_EQ(askedLanguage, 2);

  // A cached key writes nothing again.
  const std::size_t made = ui.noticeTextures.size();
  EXPECT_EQ(ui.NoticeTexture("A", 1024, 512, 96.0f), banner);
  EXPECT_EQ(ui.NoticeTexture("A", 2048, 320, 72.0f), wide);
  EXPECT_EQ(ui.noticeTextures.size(), made);
  EXPECT_EQ(Count(log, "ui: the notice 'A' written as a subliminal string"), 2);
}

TEST_F(NoticeTextures, NothingForAnEmptyTextOrWithoutTheFont) {
  EXPECT_EQ(ui.NoticeTexture("", 1024, 512, 96.0f), 0u);
  fontReady = false;
  EXPECT_EQ(ui.NoticeTexture("A", 1024, 512, 96.0f), 0u);
  // Not cached: the text is written once the font is ready.
  EXPECT_TRUE(ui.noticeTextures.empty());
  fontReady = true;
  EXPECT_NE(ui.NoticeTexture("A", 1024, 512, 96.0f), 0u);
}

TEST_F(NoticeTextures, TheHandFontIsBuiltOverTheSurvivalGlyphsOfTheLanguage) {
  ui.language = 0;
  (void)ui.NoticeTexture("A", 64, 32, 10.0f);
  const std::string english = askedGlyphs;
  EXPECT_EQ(english.rfind("0123456789 /", 0), 0u);
  EXPECT_NE(english.find(Localize("pc_survival_task_fuse", 0)), std::string::npos);
  EXPECT_NE(english.find(Localize("pc_survival_accuse_20", 0)), std::string::npos);
  EXPECT_NE(english.find(Localize("pc_boon_iron_grip", 0)), std::string::npos);
  // The boons' names close the text, in the boon table's order.
  std::string boonNames;
  for (std::uint8_t id = 0; id < survival_boons::kBoonCount; ++id)
    boonNames += Localize(survival_boons::BoonById(id).key, 0);
  ASSERT_GE(english.size(), boonNames.size());
  EXPECT_EQ(english.substr(english.size() - boonNames.size()), boonNames);
  // Rebuilt for another language only.
  EXPECT_EQ(&ui.SurvivalGlyphs(), &ui.survivalGlyphText);
  EXPECT_EQ(ui.survivalGlyphLanguage, 0);
  ui.language = 8;
  EXPECT_EQ(ui.SurvivalGlyphs().rfind("0123456789 /", 0), 0u);
  EXPECT_EQ(ui.survivalGlyphLanguage, 8);
  EXPECT_NE(ui.SurvivalGlyphs().find(Localize("pc_survival_task_fuse", 8)), std::string::npos);
}

}  // namespace
}  // namespace hv::game

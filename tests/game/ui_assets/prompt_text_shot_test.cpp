// Texts with button prompts on lavapipe: "Press {accept} to continue" and a
// "{walk}" line drawn through DrawText for keyboard and mouse, Xbox and
// PlayStation over the synthetic game fonts and the button sheets of
// tests/support, written as PNG files. The text is orange, the icons' faces
// white: probes find each icon by its blue channel and check that it is
// centred on the middle of the line's capital letters and one em high.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/ui_assets/prompt_art.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/button_sheets.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui_shot/ui_shot.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/prompt_text/prompt_text.h"
#include "ui/unicode/unicode_font.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

class PromptTextOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    ui::RegisterFontFiles();
    overrides = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) overrides->Put(path, std::move(bytes));
    overrides->PutTexture(UiAssets::kButtonIconSheet, test::ui::ButtonIconSheet());
    overrides->PutTexture(UiAssets::kButtonGlowSheet, test::ui::ButtonGlowSheet());
    vfs.SetOverrides(overrides);
  }

  std::shared_ptr<test::MemoryOverrides> overrides;
  Vfs vfs;
};

// The columns and rows of the pixels whose blue channel is above 0.8 (the
// icons' white faces; the orange text has blue 0.1) inside a band of rows.
struct Ink {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  bool Empty() const { return x1 < 0; }
};

// Splits the white pixels of rows y0..y1 into runs of columns with a gap of
// at least `gap` columns between them: one box per icon.
std::vector<Ink> WhiteBoxes(const test::UiShotImage& shot, int y0, int y1, int gap) {
  std::vector<Ink> boxes;
  int lastColumn = -(1 << 20);
  for (int x = 0; x < static_cast<int>(shot.width); ++x) {
    for (int y = y0; y < y1; ++y) {
      if (shot.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)).b <= 0.8f) continue;
      if (x - lastColumn > gap) boxes.emplace_back();
      Ink& box = boxes.back();
      box.x0 = std::min(box.x0, x);
      box.x1 = std::max(box.x1, x);
      box.y0 = std::min(box.y0, y);
      box.y1 = std::max(box.y1, y);
      lastColumn = x;
    }
  }
  return boxes;
}

TEST_F(PromptTextOnScreen, IconsSitOnTheCapitalLineAtOneEm) {
  struct Family {
    const char* name;
    PromptFamily style;
    std::size_t walkIcons;
  };
  const Family families[] = {
      {"keyboard", {PromptFamily::kKeyboardMouse, {}}, 4},
      {"xbox", {PromptFamily::kXbox, {'A', 'B', 'X', 'Y'}}, 0},
      {"playstation", {PromptFamily::kPlayStation, {}}, 0},
  };
  constexpr std::uint32_t kWidth = 1280;
  constexpr std::uint32_t kHeight = 360;
  constexpr float kSize = 48.0f;
  const glm::vec4 orange(1.0f, 0.55f, 0.1f, 1.0f);
  const glm::vec2 lineBoxes[2] = {{60.0f, 60.0f}, {60.0f, 200.0f}};
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    // Lavapipe's texture table is small: each family's textures are
    // released before the next.
    textures.releasableCreations = 1;
    auto assets = std::make_unique<UiAssets>();
    assets->Init(&vfs, &textures);  // false: no OPTIONS table here, which nothing below needs
    ASSERT_TRUE(assets->LoadPcButtonIcons());
    const ui::BitmapFont* font = assets->Font(0, 0);
    ASSERT_NE(font, nullptr);
    // The upper half of a 1280 x 720 canvas: canvas units are pixels.
    const ui::UiCanvas canvas = FitUiCanvas(kWidth, 720);
    ASSERT_FLOAT_EQ(canvas.scale, 1.0f);
    Begin(kWidth, kHeight);
    const auto box = [&](int line) { return lineBoxes[line]; };
    ui::DrawText(list, canvas, *assets, font, "Press {accept} to continue", family.style, kSize, box(0),
                 box(0) + glm::vec2(1160, 120), 0, 0, orange, false, 0.0f);
    ui::DrawText(list, canvas, *assets, font, "Walk {walk}", family.style, kSize, box(1),
                 box(1) + glm::vec2(1160, 120), 0, 0, orange, false, 0.0f);
    const test::UiShotImage shot = Shoot({0.05f, 0.05f, 0.1f, 1.0f}, std::string("prompt-text-") + family.name);

    // The middle of a capital H below a line's top, in pixels.
    const ui::BitmapGlyph* h = font->FindGlyph('H');
    ASSERT_NE(h, nullptr);
    const float capitalMiddle = (static_cast<float>(h->height) / 2.0f + static_cast<float>(h->bearingY) +
                                 static_cast<float>(font->padding)) /
                                static_cast<float>(font->em) * kSize;
    for (int line = 0; line < 2; ++line) {
      SCOPED_TRACE(line);
      const int top = static_cast<int>(lineBoxes[line].y);
      const std::vector<Ink> icons = WhiteBoxes(shot, top - 20, top + 100, 6);
      const std::size_t expected = line == 0 ? 1 : family.walkIcons;
      ASSERT_EQ(icons.size(), expected);
      for (const Ink& icon : icons) {
        const float middle = (static_cast<float>(icon.y0) + static_cast<float>(icon.y1) + 1.0f) / 2.0f;
        EXPECT_NEAR(middle, static_cast<float>(top) + capitalMiddle, 1.5f) << icon.x0;
        // The visible button is one em high in its cell.
        EXPECT_NEAR(static_cast<float>(icon.y1 - icon.y0 + 1), kSize, 3.0f) << icon.x0;
      }
    }
    // The orange text is there too: "Press" starts at the box's left edge.
    glm::vec4 brightest(0.0f);
    for (int y = 60; y < 60 + 60; ++y) {
      for (int x = 60; x < 100; ++x) {
        const glm::vec4 p = shot.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        if (p.r > brightest.r) brightest = p;
      }
    }
    // Font 0's smoothed letters at this size reach about 0.64 of their colour.
    EXPECT_GT(brightest.r, 0.5f);
    EXPECT_LT(brightest.b, 0.2f);

    // Release what this family made.
    std::vector<std::uint32_t> made = {font->atlasTexture,
                                       static_cast<std::uint32_t>(assets->Texture(UiAssets::kButtonIconsTexture)),
                                       static_cast<std::uint32_t>(assets->Texture(UiAssets::kButtonGlowTexture))};
    for (const auto& [token, glyph] : assets->Art()->glyphs) {
      if (glyph.texture.empty()) continue;
      made.push_back(static_cast<std::uint32_t>(assets->Texture(glyph.texture)));
      made.push_back(static_cast<std::uint32_t>(assets->Texture(glyph.glowTexture)));
    }
    assets.reset();
    for (std::uint32_t index : made) {
      if (index == 0) continue;
      textures.AddRef(index);
      textures.Release(index);
    }
    textures.DestroyRetired();
    textures.releasableCreations = 0;
  }
}

}  // namespace
}  // namespace hv::game

// Generated prompt glyphs on lavapipe: a contact sheet of keycaps, mouse
// buttons, arrow keys, bumpers and pad buttons drawn from their uploaded
// face and glow textures (the glow additively behind the face), written as
// a PNG. Probes: a point of each face is white, a point of each symbol dark.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "game/ui_assets/prompt_art.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/button_sheets.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui_shot/ui_shot.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/unicode/unicode_font.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

class PromptGlyphsOnScreen : public test::UiShotTest {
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

// A canvas point where the painter is solid: every sample within a unit
// passes `test`; the first found scanning rows from the top.
std::optional<glm::vec2> SolidPoint(const GlyphPlan& plan, const std::function<bool(const Paint&)>& test) {
  for (float y = 20.0f; y < 108.0f; y += 0.5f) {
    for (float x = 2.0f; x < plan.canvasWidth - 2.0f; x += 0.5f) {
      bool solid = true;
      for (float dy = -1.0f; dy <= 1.0f && solid; dy += 0.5f) {
        for (float dx = -1.0f; dx <= 1.0f && solid; dx += 0.5f) solid = test(plan.painter({x + dx, y + dy}));
      }
      if (solid) return glm::vec2(x, y);
    }
  }
  return std::nullopt;
}

TEST_F(PromptGlyphsOnScreen, ContactSheetShowsWhiteFacesAndDarkSymbols) {
  // Lavapipe's texture table is small: a few glyphs per sheet, their
  // textures released after each.
  const std::vector<std::vector<std::string>> sheets = {
      {"key:Q", "key:Enter", "key:F1", "key:\xD0\x96", "letter:A"},
      {"mouse:1", "mouse:2", "mouse:3", "steam:menu", "menu"},
      {"arrows:0", "arrows:5", "arrows:15", "view", "plus"},
      {"bumper:LB", "bumper:TOUCHPAD", "minus"},
  };
  constexpr std::uint32_t kWidth = 1280;
  constexpr std::uint32_t kHeight = 160;
  constexpr float kCell = 128.0f;  // one canvas unit per target pixel
  for (std::size_t sheet = 0; sheet < sheets.size(); ++sheet) {
    SCOPED_TRACE(sheet);
    textures.releasableCreations = 1;
    auto assets = std::make_unique<UiAssets>();
    assets->Init(&vfs, &textures);
    ASSERT_TRUE(assets->LoadPcButtonIcons());
    std::vector<std::uint32_t> made = {static_cast<std::uint32_t>(assets->Texture(UiAssets::kButtonIconsTexture)),
                                       static_cast<std::uint32_t>(assets->Texture(UiAssets::kButtonGlowTexture))};
    const auto drawable = [&](const std::string& name) {
      const int index = assets->Texture(name);
      EXPECT_GT(index, 0) << name;
      made.push_back(static_cast<std::uint32_t>(index));
      return static_cast<std::uint32_t>(index) | assets->TextureFlags(static_cast<std::uint32_t>(index));
    };
    Begin(kWidth, kHeight);

    struct Probe {
      std::string token;
      glm::vec2 face;
      std::optional<glm::vec2> symbol;
    };
    std::vector<Probe> probes;
    glm::vec2 pen{16.0f, 16.0f};
    for (const std::string& token : sheets[sheet]) {
      const PromptGlyph& g = assets->GeneratedGlyph(token);
      ASSERT_FALSE(g.texture.empty()) << token;
      const float w = g.aspect * kCell;
      const glm::vec2 p0 = pen;
      const glm::vec2 p1 = pen + glm::vec2(w, kCell);
      list.AddQuad(p0, p1, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.3f, 0.3f, 0.35f, 1.0f}, ui::UiDrawState(drawable(g.glowTexture)),
                   ui::kUiEffectImage, 1);
      list.AddQuad(p0, p1, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, ui::UiDrawState(drawable(g.texture)),
                   ui::kUiEffectImage, 0);

      GlyphPlan plan;
      ASSERT_TRUE(assets->PlanGlyph(token, plan));
      // Four unlit arrow keys have only grey faces.
      const bool grey = token == "arrows:0";
      const std::optional<glm::vec2> face = SolidPoint(plan, [grey](const Paint& p) {
        return p.edge < -4.0f && p.ink == 0.0f && (grey || (p.tone == 1.0f && p.fill == 1.0f));
      });
      ASSERT_TRUE(face.has_value()) << token;
      const std::optional<glm::vec2> symbol =
          SolidPoint(plan, [](const Paint& p) { return p.edge < -2.0f && p.ink >= 0.99f; });
      if (!grey) {
        EXPECT_TRUE(symbol.has_value()) << token;
      }
      probes.push_back({token, p0 + *face, symbol ? std::optional<glm::vec2>(p0 + *symbol) : std::nullopt});
      pen.x += w + 16.0f;
    }
    ASSERT_LE(pen.x, static_cast<float>(kWidth));

    const test::UiShotImage shot = Shoot({0.08f, 0.08f, 0.12f, 1.0f}, "prompt-glyphs-" + std::to_string(sheet));
    for (const Probe& p : probes) {
      SCOPED_TRACE(p.token);
      const glm::vec4 face = shot.At(static_cast<std::uint32_t>(p.face.x), static_cast<std::uint32_t>(p.face.y));
      if (p.token == "arrows:0") {
        // Grey 75 at opacity 188 over the glow: darker than a face, lighter than ink.
        EXPECT_GT(face.r, 0.1f);
        EXPECT_LT(face.r, 0.6f);
      } else {
        EXPECT_GT(face.r, 0.9f) << p.face.x << ", " << p.face.y;
        EXPECT_GT(face.b, 0.9f);
      }
      if (p.symbol) {
        const glm::vec4 ink = shot.At(static_cast<std::uint32_t>(p.symbol->x), static_cast<std::uint32_t>(p.symbol->y));
        EXPECT_LT(ink.r, 0.25f) << p.symbol->x << ", " << p.symbol->y;
      }
    }
    assets.reset();
    for (std::uint32_t index : made) {
      // Created without a reference: one is added so the last release frees it.
      textures.AddRef(index);
      textures.Release(index);
    }
    textures.DestroyRetired();
    textures.releasableCreations = 0;
  }
}

}  // namespace
}  // namespace hv::game

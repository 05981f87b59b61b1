// The PC menu drawn by the option menu's UI instance on lavapipe through
// ui-shot: a two-column page with ten tabs (more than the strip holds) and a
// focused list row, in English and in the right-to-left language, written
// to test-output/ui-shot for people to look at. Probes: the focused row's
// value readable on the focus bar (both the bar's colour and the value's
// white letters inside the value's box), and no ink left of the
// previous-tab label on the tab row, where a clipped tab would show.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "pc_menu_fixture.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui/text_writers.h"
#include "support/ui_shot/ui_shot.h"
#include "ui/canvas/ui_canvas.h"

namespace hv::game {
namespace {

using namespace test_pc_menu;

class ShotResources : public ui::UifResources {
 public:
  const ui::BitmapFont* Font(int, int) override { return font; }
  const ui::UiFontStyle* FindFontStyleByHash(std::uint64_t, int) const override { return nullptr; }
  int Texture(std::string_view) override { return 0; }
  std::uint32_t TextureFlags(std::uint32_t) const override { return 0; }
  const ui::BitmapFont* font = nullptr;
};

// The bar template orange, the rule grey.
constexpr glm::vec4 kBarColour{1.0f, 0.5f, 0.0f, 1.0f};

class PcMenuShot : public test::UiShotTest {
 protected:
  void Shot(int language, const std::string& name) {
    ui::BitmapFont font;
    ASSERT_TRUE(font.Load(ByteSpan(test::ui::WriteFfnt(test::ui::SyntheticFontSpec(2)).bytes)));
    std::vector<ui::AtlasImage> levels;
    ASSERT_TRUE(font.BuildAtlas(levels, 1, false));
    font.atlasTexture =
        MakeTexture("test:pc-menu-font", levels[0].width, levels[0].height, levels[0].pixels, gpu::Format::R8_UNORM);
    font.ready = true;
    ShotResources resources;
    resources.font = &font;

    ui::UifModel model = OptionMenuModel();
    model.Node(81)->colour = kBarColour;
    model.Node(74)->colour = {0.5f, 0.5f, 0.5f, 1.0f};
    PcMenu menu;
    menu.BuildElements(model, -1, -1);
    ui::UifInstance instance(model, &resources);

    TableSource source;
    Page left = MakePage(5, 0, 0, "Display");
    Page right = MakePage(4, 10, 1, "Sound");
    left.items[1].listPicker = true;
    left.items[1].label = "Window mode";
    left.items[1].choices = {"Fullscreen", "Windowed", "Borderless"};
    left.items[3].enabled = false;
    right.items[0].wraps = false;
    source.pages = {left, right};
    for (int i = 0; i < 10; ++i) source.tabs.push_back("Tab number " + std::to_string(i));
    source.tab = 9;
    menu.Attach(&source);
    menu.SetTextContext(&instance, language);
    menu.SetFocus(1);
    menu.UpdateNodes(instance, language);

    Begin(1280, 720);
    instance.Draw(list, FitUiCanvas(1280, 720), language, 1.0f, {});
    const glm::vec4 black(0, 0, 0, 1);
    const test::UiShotImage shot = Shoot(black, name);

    // The focused value on the bar: inside the value's box the bar shows
    // and so do the value's white letters over it.
    const std::optional<glm::vec4> value = instance.NodeBounds(menu.Nodes().rows[1].value);
    ASSERT_TRUE(value.has_value());
    const float rowPixelY = 360.0f - 10.0f * menu.RowOrigin(1).y;
    EXPECT_GT(rowPixelY, value->y);
    EXPECT_LT(rowPixelY, value->w);
    int bar = 0, letters = 0;
    for (auto y = static_cast<std::uint32_t>(value->y); y < static_cast<std::uint32_t>(value->w); ++y) {
      for (auto x = static_cast<std::uint32_t>(value->x); x < static_cast<std::uint32_t>(value->z); ++x) {
        bar += test::PixelNear(shot, x, y, kBarColour, 0.05f) ? 1 : 0;
        letters += shot.At(x, y).b > 0.8f && shot.At(x, y).g > 0.8f ? 1 : 0;
      }
    }
    EXPECT_GT(bar, 20) << "the bar under the value";
    EXPECT_GT(letters, 8) << "the value's letters on the bar";

    // The tab row: nothing left of the previous-tab label (pixel 65), where
    // a tab only partly inside the strip would show; the current tab shows.
    for (std::uint32_t y : {70u, 76u, 80u, 84u, 90u}) {
      for (std::uint32_t x = 0; x < 62; x += 2) EXPECT_TRUE(test::PixelNear(shot, x, y, black)) << x << "," << y;
    }
    const auto k = static_cast<std::size_t>(
        std::find(menu.TabOrder().begin(), menu.TabOrder().end(), 9) - menu.TabOrder().begin());
    ASSERT_LT(k, menu.TabSpans().size());
    EXPECT_TRUE(instance.NodeBounds(menu.Nodes().tabs[k]).has_value());
    for (std::size_t t = 0; t < menu.TabSpans().size(); ++t) {
      if (menu.TabSpans()[t].first < menu.TabStripStart() - 0.01f) {
        EXPECT_FALSE(instance.NodeBounds(menu.Nodes().tabs[t]).has_value()) << t;
      }
    }
  }
};

TEST_F(PcMenuShot, TwoColumnTabPageWithAFocusedListRow) { Shot(0, "english"); }

TEST_F(PcMenuShot, TwoColumnTabPageRightToLeft) { Shot(9, "language-9"); }

}  // namespace
}  // namespace hv::game

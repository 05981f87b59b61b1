// The built option model drawn with its node states on lavapipe at
// 1280 x 720, on the console page in English and in Arabic, written as PNG
// files. Probes: the dark panel, the selected language row's bar and the PC
// entry row's label and icon where the synthetic layout puts them. Then the
// promotion box and the quit confirmation, whose buttons a click takes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/session/game.h"
#include "game/ui/option_menu.h"
#include "game/ui/ui_input.h"
#include "game/ui_assets/ui_assets.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/option_menu_files.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui/text_writers.h"
#include "support/ui_shot/ui_shot.h"
#include "ui/canvas/ui_canvas.h"
#include "text/localize.h"
#include "ui/choice/choice_dialog.h"
#include "ui/pc_settings_source/pc_settings_source.h"
#include "ui/unicode/unicode_font.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

class PlainSource : public PcSettingsSource {
 public:
  void BuildSettingsUi(std::vector<Page>&) override {}
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t) override {}
};

// A 4 x 4 opaque grey picture of level `v` (stored blue, green, red, alpha).
test::FtexFiles Solid(std::uint8_t v) {
  test::FtexDesc d;
  std::vector<std::uint8_t> texels;
  for (int i = 0; i < 16; ++i) texels.insert(texels.end(), {v, v, v, 255});
  d.mips.push_back({texels});
  return test::WriteFtex(d);
}

class OptionMenuOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    ui::RegisterFontFiles();
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    for (auto& [path, bytes] : test::ui::OptionMenuFiles()) files->Put(path, std::move(bytes));
    // No prompt art: lavapipe's texture table (22 slots) would not hold its
    // generated glyphs beside the fonts of two languages. Every prompt then
    // shows the layout's own (grey) button picture.
    files->PutTexture(test::ui::kOptionPanelTexture, Solid(255));
    files->PutTexture(test::ui::kOptionButtonTexture, Solid(128));
    files->Put("/Assets/qorv/lang/ui/OPTIONS.lng#eng",
               test::ui::WriteLang({{"op_options", "Options"}, {"op_back", "Back"}, {"op_sub_english", "English"}})
                   .bytes);
    vfs.SetOverrides(files);
    textures.SetOverrides(files);
    (void)assets.Init(&vfs, &textures);
    ASSERT_TRUE(menu.Build(assets, &vfs));
  }

  // The console page with English subtitles chosen, in `language`.
  test::UiShotImage ShootPage(int language, const std::string& name) {
    menu.source = &source;
    menu.state = 2;
    menu.selector = 5;  // English: row 1
    menu.menuLanguage = language;
    menu.RefreshTexts();
    menu.ApplyPageState();
    menu.ApplyRowHighlights(true);  // nothing hovered: no row bar
    menu.ApplyLanguageRows();
    Begin(1280, 720);
    menu.Instance().Draw(list, FitUiCanvas(1280, 720), language, 1.0f, glm::vec2(0.0f));
    return Shoot({0.0f, 0.0f, 0.0f, 1.0f}, name);
  }

  // Pixels of a canvas rectangle brighter than the panel by far.
  static int Bright(const test::UiShotImage& shot, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                    std::uint32_t y1) {
    int n = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x) n += shot.At(x, y).r > 0.4f ? 1 : 0;
    }
    return n;
  }

  void ProbePage(const test::UiShotImage& shot) {
    // The panel: white at 0.09.
    EXPECT_TRUE(test::PixelNear(shot, 600, 560, {0.09f, 0.09f, 0.09f, 1.0f}, 3.0f / 255.0f));
    // Row 1 sits at (-21, 7.5): its bar (8 x 2 units) spans canvas 390..470, 275..295.
    int bar = 0;  // along the bar's top and bottom edges, beside any letters
    for (std::uint32_t x = 391; x < 470; ++x) {
      for (std::uint32_t y : {276u, 294u}) bar += test::PixelNear(shot, x, y, test::ui::kOptionBarColour) ? 1 : 0;
    }
    EXPECT_GT(bar, 100);
    EXPECT_TRUE(test::PixelNear(shot, 398, 300, {0.09f, 0.09f, 0.09f, 1.0f}, 3.0f / 255.0f));
    // Row 0 ("off", one row up) is not lit: no bar left of it.
    EXPECT_TRUE(test::PixelNear(shot, 398, 260, {0.09f, 0.09f, 0.09f, 1.0f}, 3.0f / 255.0f));
    // The PC entry row at (32, -26): its label ends at canvas x 920 (right
    // aligned, 200 wide), its icon at 930..950 and its glow at 925..955,
    // 605..635; the row is drawn nowhere else along its line.
    EXPECT_GT(Bright(shot, 720, 608, 921, 633), 20);
    EXPECT_TRUE(test::PixelNear(shot, 940, 620, {0.502f, 0.502f, 0.502f, 1.0f}, 3.0f / 255.0f));  // the icon over its glow
    EXPECT_TRUE(test::PixelNear(shot, 927, 620, {0.592f, 0.592f, 0.592f, 1.0f}, 3.0f / 255.0f));  // the glow alone, added
    EXPECT_EQ(Bright(shot, 957, 600, 1280, 640), 0);
    EXPECT_EQ(Bright(shot, 921, 608, 924, 633), 0);
  }

  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  UiAssets assets;
  OptionMenu menu;
  PlainSource source;
};

TEST_F(OptionMenuOnScreen, TheConsolePageInEnglish) { ProbePage(ShootPage(0, "english")); }

TEST_F(OptionMenuOnScreen, TheConsolePageInArabic) { ProbePage(ShootPage(9, "arabic")); }

// The promotion box fully faded in, its button hovered: backdrop, outline
// and the close mark's corner where the box lies; nothing left of it.
TEST_F(OptionMenuOnScreen, ThePromotionBox) {
  menu.state = 2;
  menu.promoShown = true;
  menu.promoFade = 1.0f;
  menu.hoveredItem = 6;
  Begin(1280, 720);
  menu.RecordPromo(list, FitUiCanvas(1280, 720));
  const test::UiShotImage shot = Shoot({0.0f, 0.0f, 0.0f, 1.0f}, "promo");
  // The backdrop (0.02, 0.024, 0.03) at 0.9 over black, with the button's
  // 0.12 white fill inside the button.
  EXPECT_TRUE(test::PixelNear(shot, 900, 50, {0.018f, 0.0216f, 0.027f, 1.0f}, 3.0f / 255.0f));
  EXPECT_TRUE(test::PixelNear(shot, 870, 60, {0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_TRUE(test::PixelNear(shot, 1250, 60, {0.0f, 0.0f, 0.0f, 1.0f}));
  // The hovered outline: white at 0.56 on its left edge.
  EXPECT_TRUE(test::PixelNear(shot, 884, 80, {0.5707f, 0.5717f, 0.5732f, 1.0f}, 4.0f / 255.0f));
  const float inside = shot.At(899, 90).r;
  EXPECT_GT(inside, 0.1f);  // the button's fill and shine

  // A pointer over the close mark and over the button hits them.
  const auto model = [](float cx, float cy) { return glm::vec2((cx - 640.0f) / 10.0f, (360.0f - cy) / 10.0f); };
  EXPECT_EQ(menu.HitTest(model(1230, 40)), 7);
  EXPECT_EQ(menu.HitTest(model(1000, 80)), 6);
  // Faded out: nothing drawn.
  menu.promoFade = 0.0f;
  Begin(1280, 720);
  menu.RecordPromo(list, FitUiCanvas(1280, 720));
  EXPECT_EQ(list.Commands().size(), 0u);
}

// The quit confirmation as the menu fills its record: a click on each
// probed button takes that button's action through the menu's own dialog.
TEST_F(OptionMenuOnScreen, TheQuitConfirmationAndItsButtons) {
  Game game(vfs, nullptr);
  menu.Open(game, false, false);
  for (int i = 0; i < 12; ++i) {
    menu.Advance(1.0f / 60.0f);
    menu.Update(game, {}, 1.0f / 60.0f);
  }
  ASSERT_EQ(menu.state, 2);
  menu.OpenConfirm(game, true, 0);
  ui::TextChoices record;
  ASSERT_TRUE(menu.FillDialogRecord(record));
  EXPECT_EQ(record.text, Localize("pc_quit_confirm", 0));
  ASSERT_EQ(record.choices.size(), 2u);
  Begin(1280, 720);
  const ui::UiCanvas canvas = FitUiCanvas(1280, 720);
  ui::DrawChoiceDialog(list, canvas, assets, assets.CoveringFont(2, 0, ui::ChoiceDialogText(record)), PromptFamily{},
                       record);
  const test::UiShotImage shot = Shoot({0.0f, 0.0f, 0.0f, 1.0f}, "quit");
  for (int k = 1; k >= 0; --k) {
    const ui::ChoiceRect r = ui::ChoiceButtonRect(k, 2, 0);
    const std::uint32_t x = static_cast<std::uint32_t>(r.x0) + 1, y = static_cast<std::uint32_t>(r.y0) + 20;
    EXPECT_GT(shot.At(x, y).r, 0.3f) << k;  // the button's frame
    UiInput click;
    click.hasPointer = 1;
    click.pointerX = (static_cast<float>(x) + 0.5f - 640.0f) / 10.0f;
    click.pointerY = (360.0f - (static_cast<float>(y) + 0.5f)) / 10.0f;
    click.clicks[ui_click::kClick] = 1;
    menu.Update(game, click, 1.0f / 60.0f);
    if (k == 1) {
      EXPECT_FALSE(menu.quitConfirmOpen);  // "no" only closes
      EXPECT_FALSE(game.quitRequest);
      menu.OpenConfirm(game, true, 0);
    } else {
      EXPECT_TRUE(game.quitRequest);
    }
  }
}

}  // namespace
}  // namespace hv::game

// The built option model drawn with its node states on lavapipe at
// 1280 x 720, on the console page in English and in Arabic, written as PNG
// files. Probes: the dark panel, the selected language row's bar and the PC
// entry row's label and icon where the synthetic layout puts them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/ui/option_menu.h"
#include "game/ui_assets/ui_assets.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/option_menu_files.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui/text_writers.h"
#include "support/ui_shot/ui_shot.h"
#include "ui/canvas/ui_canvas.h"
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
    EXPECT_TRUE(test::PixelNear(shot, 398, 285, {1.0f, 1.0f, 1.0f, 1.0f}));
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

}  // namespace
}  // namespace hv::game

// The option menu's frame and the photo mode's screen on lavapipe, written
// as PNG files for people to look at: the console page, the quit
// confirmation and the promotion as Record draws them, a nine-choice list
// with its scroll bar, the crosshair preview, a calibration page, the side
// bars of a 21:9 screen, and the photo panel over a test colour at 1280 x
// 720 and 1920 x 1080 with a thirds grid in a 2.39 frame. Probes check the
// pieces where the geometry puts them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/ui/game_ui.h"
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

class Source : public PcSettingsSource {
 public:
  void BuildSettingsUi(std::vector<Page>&) override {}
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t) override {}
  bool HdrOverlayActive() override { return hdr; }
  HdrStep HdrCalibration() override { return step; }
  bool SurvivalPromoDue() override { return true; }
  bool hdr = false;
  HdrStep step;
};

test::FtexFiles Solid(std::uint8_t v) {
  test::FtexDesc d;
  std::vector<std::uint8_t> texels;
  for (int i = 0; i < 16; ++i) texels.insert(texels.end(), {v, v, v, 255});
  d.mips.push_back({texels});
  return test::WriteFtex(d);
}

constexpr glm::vec4 kGrey{0.5f, 0.5f, 0.5f, 1.0f};

class OptionMenuFrameOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    ui::RegisterFontFiles();
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    for (auto& [path, bytes] : test::ui::OptionMenuFiles()) files->Put(path, std::move(bytes));
    files->PutTexture(test::ui::kOptionPanelTexture, Solid(255));
    files->PutTexture(test::ui::kOptionButtonTexture, Solid(128));
    files->Put("/Assets/qorv/lang/ui/OPTIONS.lng#eng",
               test::ui::WriteLang({{"op_options", "Options"}, {"op_back", "Back"}, {"op_sub_english", "English"}})
                   .bytes);
    vfs.SetOverrides(files);
    textures.SetOverrides(files);
    (void)assets.Init(&vfs, &textures);
    ASSERT_TRUE(menu.Build(assets, &vfs));
    menu.source = &source;
    menu.state = OptionMenu::kOpen;
    menu.visibility = 1.0f;
    menu.selector = 5;
    menu.RefreshTexts();
    menu.ApplyPageState();
    menu.ApplyRowHighlights(true);
    menu.ApplyLanguageRows();
  }

  test::UiShotImage Frame(std::uint32_t w, std::uint32_t h, const std::string& name) {
    Begin(w, h);
    menu.Record(list, FitUiCanvas(w, h));
    return Shoot(kGrey, name);
  }

  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  UiAssets assets;
  OptionMenu menu;
  Source source;
};

TEST_F(OptionMenuFrameOnScreen, TheConsolePage) {
  const test::UiShotImage shot = Frame(1280, 720, "console");
  // Node 61's panel (white at 0.09 over nothing: the menu draws its own dark).
  EXPECT_GT(shot.At(600, 560).r, 0.0f);
  // Row 1's bar, as the model alone draws it (its own colour).
  EXPECT_TRUE(test::PixelNear(shot, 398, 285, test::ui::kOptionBarColour));
}

TEST_F(OptionMenuFrameOnScreen, TheSideBarsOfAWideScreen) {
  // 2520 x 1080: the canvas from x 300 to 2220 at scale 1.5.
  const test::UiShotImage shot = Frame(2520, 1080, "wide");
  EXPECT_TRUE(test::PixelNear(shot, 150, 540, {0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_TRUE(test::PixelNear(shot, 2400, 100, {0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_FALSE(test::PixelNear(shot, 301, 540, {0.0f, 0.0f, 0.0f, 1.0f}, 0.01f));
}

TEST_F(OptionMenuFrameOnScreen, TheQuitConfirmation) {
  menu.quitConfirmOpen = menu.quitConfirmMirror = true;
  const test::UiShotImage shot = Frame(1280, 720, "quit");
  // The two buttons' frames where the dialog puts them.
  for (int k = 0; k < 2; ++k) {
    const ui::ChoiceRect r = ui::ChoiceButtonRect(k, 2, 0);
    EXPECT_GT(shot.At(static_cast<std::uint32_t>(r.x0) + 1, static_cast<std::uint32_t>(r.y0) + 20).r, 0.3f) << k;
  }
}

TEST_F(OptionMenuFrameOnScreen, ThePromotion) {
  menu.promoShown = true;
  menu.promoFade = 1.0f;
  const test::UiShotImage shot = Frame(1280, 720, "promo");
  // The box's dark backdrop (0.02, 0.024, 0.03) at 0.9 over the menu.
  EXPECT_LT(shot.At(900, 50).r, 0.1f);
  EXPECT_LT(shot.At(1240, 100).r, 0.1f);
}

TEST_F(OptionMenuFrameOnScreen, ANineChoiceListWithItsScrollBar) {
  PcMenu::DropdownList r;
  r.left = 420;
  r.top = 120;
  r.right = 860;
  r.bottom = 120 + 8 * 34 + 16 + 34;
  r.shownCount = 8;
  r.firstShown = 1;
  r.current = 4;
  r.hovered = 6;
  for (int i = 0; i < 9; ++i) r.choices.push_back("Choice " + std::to_string(i + 1));
  Begin(1280, 720);
  menu.RecordChoiceList(list, FitUiCanvas(1280, 720), r);
  const test::UiShotImage shot = Shoot(kGrey, "list");
  // The body's dark, the thumb at the track's bottom (first shown 1 of 1), the track above it.
  EXPECT_LT(shot.At(500, 130).r, 0.1f);
  const float trackTop = r.top + 10, trackBottom = r.top + 8 + 8 * 34 - 2;
  const float thumb = 8.0f / 9.0f * (trackBottom - trackTop);
  EXPECT_GT(shot.At(852, static_cast<std::uint32_t>(trackBottom - 5)).r, 0.6f);
  const float above = trackBottom - thumb - 3;
  EXPECT_LT(shot.At(852, static_cast<std::uint32_t>(above)).r, 0.25f);
  // The bar is the cursor: on the hovered entry (row 5 of the window), not
  // on the current one (row 3), which has the small square beside its text.
  const float body = shot.At(640, static_cast<std::uint32_t>(r.top + 4)).r;
  const auto middle = [&](int row) { return static_cast<std::uint32_t>(r.top + 8 + row * 34 + 17); };
  EXPECT_GT(shot.At(640, middle(5) + 12).r, body + 0.1f) << "the bar on the hovered entry";
  EXPECT_LT(shot.At(640, middle(3) + 12).r, body + 0.05f) << "no bar on the current entry";
  EXPECT_GT(shot.At(438, middle(3)).r, 0.5f) << "the current entry's square";
  EXPECT_LT(shot.At(438, middle(5)).r, shot.At(438, middle(3)).r - 0.2f) << "no square on the hovered entry";
}

TEST_F(OptionMenuFrameOnScreen, TheCrosshairPreview) {
  ui::CrosshairStyle style;
  style.hitMarker = 1;
  menu.previewTime = 2.4f;  // the large hit marker's turn, at its start
  Begin(1280, 720);
  menu.RecordCrosshairPreview(list, FitUiCanvas(1280, 720), style);
  const test::UiShotImage shot = Shoot(kGrey, "crosshair");
  EXPECT_LT(shot.At(700, 200).r, 0.1f);          // the dark backdrop
  EXPECT_GT(shot.At(1180, 460).r, 0.5f);         // the light one, near its right edge
  EXPECT_GT(shot.At(650, 300).r, shot.At(660, 300).r + 0.15f);  // the outline over the dark
}

TEST_F(OptionMenuFrameOnScreen, ACalibrationPage) {
  source.hdr = true;
  source.step.pattern = 2;
  source.step.title = "Peak brightness";
  source.step.label = "Peak";
  source.step.valueText = "1000 nits";
  source.step.stepText = "Step 1 of 4";
  menu.page = menu.targetPage = 1;
  const test::UiShotImage shot = Frame(1280, 720, "calibration");
  EXPECT_TRUE(test::PixelNear(shot, 100, 100, {0.0f, 0.0f, 0.0f, 1.0f}));  // the backdrop
  EXPECT_TRUE(test::PixelNear(shot, 640, 245, {1.0f, 1.0f, 1.0f, 1.0f}));  // the panel, node 69's white
  EXPECT_TRUE(test::PixelNear(shot, 480, 245, {0.0f, 0.0f, 0.0f, 1.0f}));  // left of its 300 px
}

TEST_F(OptionMenuFrameOnScreen, ThePhotoPanelOverATestColour) {
  GameUi screen;
  screen.ready = true;
  screen.drawList = &list;
  screen.assets = &assets;
  ASSERT_TRUE(screen.optionMenu.Build(assets, &vfs));
  PhotoPanelView view;
  view.visible = true;
  view.grid = 1;
  view.crop = {0.0f, 0.128f, 1.0f, 0.744f};  // 2.39 in 16:9
  PhotoPanelRow heading;
  heading.label = "Camera";
  heading.heading = true;
  view.rows.push_back(heading);
  for (const char* label : {"Field of view", "Roll", "Focus"}) {
    PhotoPanelRow row;
    row.label = label;
    row.value = "50";
    row.adjustable = true;
    row.canDecrease = true;
    row.canIncrease = true;
    view.rows.push_back(row);
  }
  view.rows[1].selected = true;
  view.message = "Photo saved";
  view.hint = "{accept} Take photo";
  for (const std::uint32_t height : {720u, 1080u}) {
    const std::uint32_t width = height * 16 / 9;
    Begin(width, height);
    const test::UiShotImage shot =
        Shoot(kGrey, std::to_string(height), [&](gpu::CommandList& cmd, gpu::Extent2D extent) {
          screen.RecordPhotoMode(cmd, extent, view);
        });
    // The mask above the frame, the picture inside it (right of the panel),
    // a thirds line, and the panel's backdrop darker than the picture.
    EXPECT_TRUE(test::PixelNear(shot, width - 10, 10, {0.0f, 0.0f, 0.0f, 1.0f})) << height;
    const std::uint32_t third = static_cast<std::uint32_t>(std::lround(width * 2.0f / 3.0f - 0.5f));
    EXPECT_GT(shot.At(third, height / 2 + 5).r, 0.7f) << height;
    EXPECT_TRUE(test::PixelNear(shot, width - 10, height / 2 + 5, kGrey)) << height;
    EXPECT_LT(shot.At(width / 20, height / 2 + 5).r, 0.2f) << height;
  }
}

}  // namespace
}  // namespace hv::game

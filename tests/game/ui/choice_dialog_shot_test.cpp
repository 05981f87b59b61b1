// The confirmation dialog on lavapipe with the synthetic fonts: two choices
// in English and in Arabic (mirrored) and four choices, written as PNG
// files. Probes on every button's frame and fill check the drawn rectangles,
// and a pointer click on each probed point activates that very button.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/ui/menu_cursor.h"
#include "game/ui_assets/ui_assets.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui_shot/ui_shot.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/choice/choice_dialog.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

class ChoiceDialogOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    vfs.SetOverrides(files);
    (void)assets.Init(&vfs, &textures);
  }

  test::UiShotImage ShootDialog(const ui::TextChoices& record, const std::string& name) {
    Begin(1280, 720);
    const ui::UiCanvas canvas = FitUiCanvas(1280, 720);
    const ui::BitmapFont* font = assets.CoveringFont(2, record.language, ui::ChoiceDialogText(record));
    EXPECT_NE(font, nullptr);
    ui::DrawChoiceDialog(list, canvas, assets, font, PromptFamily{}, record);
    return Shoot({0.0f, 0.0f, 0.0f, 1.0f}, name);
  }

  // Each button's left frame band and its fill show; the click on the
  // probed point activates the button drawn there.
  void ProbeButtons(const test::UiShotImage& shot, const ui::TextChoices& record) {
    const int n = static_cast<int>(record.choices.size());
    for (int k = 0; k < n; ++k) {
      const ui::ChoiceRect r = ui::ChoiceButtonRect(k, n, record.language);
      const bool selected = k == record.selected;
      const std::uint32_t frameX = static_cast<std::uint32_t>(r.x0) + 1;
      const std::uint32_t y = static_cast<std::uint32_t>(r.y0) + 20;
      const float frame = selected ? 0.95f + 0.12f * 0.05f : 0.35f + 0.04f * 0.65f;
      EXPECT_TRUE(test::PixelNear(shot, frameX, y, {frame, frame, frame, 1.0f}, 3.0f / 255.0f)) << k;
      if (!selected) {
        const std::uint32_t fillX = static_cast<std::uint32_t>(r.x0) + 6;
        EXPECT_TRUE(test::PixelNear(shot, fillX, y, {0.04f, 0.04f, 0.04f, 1.0f}, 3.0f / 255.0f)) << k;
      }
      // Just outside the button, in the gap or beside the row: the panel.
      EXPECT_TRUE(test::PixelNear(shot, static_cast<std::uint32_t>(r.x0) - 3, y, {0.0f, 0.0f, 0.0f, 1.0f})) << k;

      ui::MenuCursor cursor(record.selected);
      UiInput click;
      click.hasPointer = 1;
      click.pointerX = (static_cast<float>(frameX) + 0.5f - 640.0f) / 10.0f;
      click.pointerY = (360.0f - (static_cast<float>(y) + 0.5f)) / 10.0f;
      click.clicks[ui_click::kClick] = 1;
      EXPECT_EQ(cursor.Update(click, n, record.language, true), ui::MenuCursor::kActivated) << k;
      EXPECT_EQ(cursor.activated, k);
    }
  }

  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  UiAssets assets;
};

ui::TextChoices TwoChoices(int language) {
  ui::TextChoices record;
  record.text = "Quit the game?";
  record.choices = {"Yes", "No"};
  record.selected = 0;
  record.language = language;
  record.backText = "Back";
  record.pulse = 0.0f;  // no highlight gradient: the fill shows as it is
  return record;
}

TEST_F(ChoiceDialogOnScreen, TwoChoicesInEnglish) {
  const ui::TextChoices record = TwoChoices(0);
  const test::UiShotImage shot = ShootDialog(record, "two_eng");
  ProbeButtons(shot, record);
  // The panel's frame and the black beyond it.
  EXPECT_TRUE(test::PixelNear(shot, 640, 200, {0.28f, 0.28f, 0.28f, 1.0f}, 3.0f / 255.0f));
  EXPECT_TRUE(test::PixelNear(shot, 640, 150, {0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST_F(ChoiceDialogOnScreen, TwoChoicesInArabicRunRightToLeft) {
  ui::TextChoices record = TwoChoices(9);
  record.text = "\xD8\xAE\xD8\xB1\xD9\x88\xD8\xAC\xD8\x9F";  // Arabic for "exit?"
  const test::UiShotImage shot = ShootDialog(record, "two_ara");
  ProbeButtons(shot, record);
  // The selected first choice is the right button.
  EXPECT_TRUE(test::PixelNear(shot, 661, 412, {0.956f, 0.956f, 0.956f, 1.0f}, 3.0f / 255.0f));
}

TEST_F(ChoiceDialogOnScreen, FourChoices) {
  ui::TextChoices record = TwoChoices(0);
  record.choices = {"One", "Two", "Three", "Four"};
  record.selected = 2;
  const test::UiShotImage shot = ShootDialog(record, "four");
  ProbeButtons(shot, record);
}

}  // namespace
}  // namespace hv::game

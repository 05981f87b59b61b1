// The photo mode's screen on the CPU side over the synthetic option model:
// the masks outside the frame, the grid's lines and thickness, the panel's
// backdrop, row step, arrows and language, and what it needs to draw.
#include <gtest/gtest.h>

#include <glm/common.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/ui/game_ui.h"
#include "game/ui_assets/ui_assets.h"
#include "game/ui_assets/ui_assets_world.h"
#include "support/gpu/fake_device.h"
#include "support/ui/option_menu_files.h"
#include "ui/draw/ui_draw_list.h"

namespace hv::game {
namespace {

// One draw command reduced to its bounds in pixels, first vertex colour, effect and vertex count.
// The bounds start inverted so the first vertex replaces both ends; a command without vertices
// keeps them inverted.
struct Fill {
  glm::vec2 min{1e30f}, max{-1e30f};
  glm::vec4 colour{0.0f};
  int effect = -1;
  std::uint32_t vertices = 0;
};

// Copies the commands in draw order, so an index into the result tells what lies over what. The
// effect is a float in the state the command points to, hence the rounding before it is compared
// with the effect constants.
std::vector<Fill> Draws(const ui::UiDrawList& list) {
  std::vector<Fill> out;
  for (std::size_t i = 0; i < list.Commands().size(); ++i) {
    const ui::UiDrawCommand& c = list.Commands()[i];
    Fill f;
    f.effect = static_cast<int>(std::lround(list.States()[c.drawIndex].effect));
    f.vertices = c.vertexCount;
    for (std::uint32_t v = 0; v < c.vertexCount; ++v) {
      f.min = glm::min(f.min, list.Vertices()[c.firstVertex + v].position);
      f.max = glm::max(f.max, list.Vertices()[c.firstVertex + v].position);
    }
    if (c.vertexCount > 0) f.colour = list.Vertices()[c.firstVertex].colour;
    out.push_back(f);
  }
  return out;
}

// Six vertices are the two triangles of one rectangle. The panel's backdrop is a fill too but has
// 12, so it drops out here.
std::vector<Fill> FillsOf(const std::vector<Fill>& draws) {
  std::vector<Fill> out;
  for (const Fill& d : draws) {
    if (d.effect == ui::kUiEffectFill && d.vertices == 6) out.push_back(d);
  }
  return out;
}

bool Is(const Fill& f, glm::vec2 a, glm::vec2 b, float alpha) {
  return std::fabs(f.min.x - a.x) < 0.01f && std::fabs(f.min.y - a.y) < 0.01f && std::fabs(f.max.x - b.x) < 0.01f &&
         std::fabs(f.max.y - b.y) < 0.01f && std::fabs(f.colour.a - alpha) < 1e-5f;
}

class PhotoScreen : public UiAssetsWorld {
 protected:
  // The option menu's files are put in place but its model is not built, so a test that wants the
  // panel has to call BuildMenu first.
  void SetUp() override {
    UiAssetsWorld::SetUp();
    PutUiFonts();
    for (auto& [path, bytes] : test::ui::OptionMenuFiles()) overrides->Put(path, std::move(bytes));
    (void)assets.Init(&vfs, &textures);
    ui.ready = true;
    ui.drawList = &list;
    ui.assets = &assets;
  }
  void BuildMenu() { ASSERT_TRUE(ui.optionMenu.Build(assets, &vfs)); }
  // Records into the shared list and returns a copy, which stays usable after the next shot
  // replaces the list's content. The default size is the one at which pixels equal canvas units.
  std::vector<Fill> Shoot(const PhotoPanelView& view, std::uint32_t w = 1280, std::uint32_t h = 720) {
    ui.RecordPhotoMode(commands, {w, h}, view);
    return Draws(list);
  }

  UiAssets assets;
  GameUi ui;
  ui::UiDrawList list;
  test::FakeCommandList commands;
};

TEST_F(PhotoScreen, NotReadyNothing) {
  PhotoPanelView view;
  view.crop = {0.1f, 0.1f, 0.5f, 0.5f};
  ui.ready = false;
  EXPECT_TRUE(Shoot(view).empty());
  EXPECT_FALSE(ui.canvasValid);
  ui.ready = true;
  ui.drawList = nullptr;
  ui.RecordPhotoMode(commands, {1280, 720}, view);
  EXPECT_FALSE(ui.canvasValid);
}

TEST_F(PhotoScreen, MasksCoverWhatLiesOutsideTheFrame) {
  PhotoPanelView view;
  EXPECT_TRUE(Shoot(view).empty());  // the full frame: no mask
  // Left, top, width and height as shares of the window: at 1920 x 1080 the frame spans 0.25 *
  // 1920 = 480 to 0.75 * 1920 = 1440 and 108 to 972. The side masks stop at those heights, so no
  // two masks overlap.
  view.crop = {0.25f, 0.1f, 0.5f, 0.8f};
  const std::vector<Fill> fills = FillsOf(Shoot(view, 1920, 1080));
  ASSERT_EQ(fills.size(), 4u);
  EXPECT_TRUE(Is(fills[0], {0, 0}, {1920, 108}, 1.0f));
  EXPECT_TRUE(Is(fills[1], {0, 972}, {1920, 1080}, 1.0f));
  EXPECT_TRUE(Is(fills[2], {0, 108}, {480, 972}, 1.0f));
  EXPECT_TRUE(Is(fills[3], {1440, 108}, {1920, 972}, 1.0f));
  // The canvas transform as Record writes it.
  EXPECT_TRUE(ui.canvasValid);
  EXPECT_FLOAT_EQ(ui.canvas.scale, 1.5f);
}

TEST_F(PhotoScreen, GridLinesByKindAndHeight) {
  PhotoPanelView view;
  view.grid = 0;
  EXPECT_TRUE(Shoot(view).empty());
  // The centre cross at 720: one pixel, crossing the frame's middle.
  view.grid = 3;
  // Both shadows come before both lines, so the shadow of one line does not darken the other where
  // they cross.
  std::vector<Fill> fills = FillsOf(Shoot(view));
  ASSERT_EQ(fills.size(), 4u);
  EXPECT_TRUE(Is(fills[0], {641, 0}, {642, 720}, 0.35f));   // shadow, offset by the thickness
  EXPECT_TRUE(Is(fills[1], {0, 361}, {1280, 362}, 0.35f));
  EXPECT_TRUE(Is(fills[2], {640, 0}, {641, 720}, 0.55f));   // line
  EXPECT_TRUE(Is(fills[3], {0, 360}, {1280, 361}, 0.55f));
  struct Case {
    std::uint32_t height;
    float thickness;
  };
  for (const Case c : {Case{720, 1}, Case{1080, 2}, Case{2160, 3}}) {
    fills = FillsOf(Shoot(view, c.height * 16 / 9, c.height));
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_FLOAT_EQ(fills[2].max.x - fills[2].min.x, c.thickness) << c.height;
    EXPECT_FLOAT_EQ(fills[0].min.x - fills[2].min.x, c.thickness) << c.height;
  }
  // Thirds and the golden section: two fractions, four fills each, inside a 2.39 frame.
  view.crop = {0.0f, 0.128f, 1.0f, 0.744f};
  for (const int kind : {1, 2}) {
    view.grid = kind;
    fills = FillsOf(Shoot(view));
    // The frame keeps the full width, so the side masks are missing: fills 0 and 1 are masks, 2
    // and 3 the first fraction's shadows, and 4 its upright line.
    ASSERT_EQ(fills.size(), 2u + 8u) << kind;  // the two masks, then the lines
    const float k = kind == 1 ? 1.0f / 3.0f : 0.381966f;
    // Half a pixel is taken off before rounding to centre a one-pixel line on the fraction: 426.67
    // becomes 426 for thirds, 488.92 becomes 488 for the golden section.
    EXPECT_FLOAT_EQ(fills[4].min.x, std::round(1280.0f * k - 0.5f)) << kind;
    EXPECT_FLOAT_EQ(fills[4].min.y, 0.128f * 720.0f) << kind;  // the frame's top
  }
}

TEST_F(PhotoScreen, RowStepTable) {
  struct Case {
    int headings, rows;
    float step;
  };
  // The step is capped at 2.4, which also answers for no rows at all. Thirty rows share 50.9,
  // giving about 1.697; 25 rows alone would get 2.036, and three headings lower that to 2.004.
  for (const Case c : {Case{1, 11, 2.4f}, Case{3, 25, 2.004f}, Case{0, 30, 50.9f / 30.0f}, Case{0, 0, 2.4f}}) {
    EXPECT_NEAR(PhotoPanelRowStep(c.headings, c.rows), c.step, 1e-5f) << c.headings << " " << c.rows;
  }
}

PhotoPanelView Panel() {
  PhotoPanelView view;
  view.visible = true;
  view.grid = 1;
  PhotoPanelRow heading;
  heading.label = "Camera";
  heading.heading = true;
  PhotoPanelRow row;
  row.label = "Zoom";
  row.value = "35 mm";
  row.adjustable = true;
  row.canIncrease = true;
  row.selected = true;
  view.rows = {heading, row};
  view.message = "Saved";
  view.hint = "{accept} Take";
  return view;
}

TEST_F(PhotoScreen, WithoutTheMenuModelTheGridStillDrawsAndThePanelDoesNot) {
  const std::vector<Fill> draws = Shoot(Panel());
  EXPECT_EQ(FillsOf(draws).size(), 8u);
  for (const Fill& d : draws) EXPECT_NE(d.vertices, 12u);
}

TEST_F(PhotoScreen, ThePanelsBackdropAndArrows) {
  BuildMenu();
  PhotoPanelView view = Panel();
  std::vector<Fill> draws = Shoot(view, 1920, 1080);
  // One draw of 12 vertices: black to 420 canvas units, fading out by 500.
  int backdrops = 0;
  for (const Fill& d : draws) {
    if (d.vertices != 12 || d.effect != ui::kUiEffectFill) continue;
    ++backdrops;
    EXPECT_FLOAT_EQ(d.max.x, 500.0f * 1.5f);
    EXPECT_FLOAT_EQ(d.max.y, 1080.0f);
    EXPECT_NEAR(d.colour.a, 0.72f, 1e-6f);
  }
  EXPECT_EQ(backdrops, 1);

  // The arrows in their boxes (model -43.5..-40.5 and -24.3..-21.3): "<"
  // can not decrease (0.25), ">" of the selected row at 1; unselected 0.65.
  const auto arrows = [&](const std::vector<Fill>& all) {
    std::vector<Fill> out;
    for (const Fill& d : all) {
      if (d.effect != ui::kUiEffectText) continue;
      const float cx = (d.min.x + d.max.x) * 0.5f;  // 1280 x 720: pixels are canvas units
      // The canvas centre is 640 and a model unit is 10 canvas units: -43.5 * 10 + 640 = 205, and
      // -21.3 * 10 + 640 = 427.
      if ((cx > 205.0f && cx < 235.0f) || (cx > 397.0f && cx < 427.0f)) out.push_back(d);
    }
    return out;
  };
  std::vector<Fill> found = arrows(Shoot(view));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NEAR(found[0].colour.a, 0.25f, 1e-5f);
  EXPECT_NEAR(found[1].colour.a, 1.0f, 1e-5f);
  view.rows[1].selected = false;
  found = arrows(Shoot(view));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NEAR(found[1].colour.a, 0.65f, 1e-5f);
}

TEST_F(PhotoScreen, ALanguageOutsideTheTableIsClamped) {
  BuildMenu();
  PhotoPanelView view = Panel();
  const auto texts = [&](int language) {
    view.language = language;
    std::size_t n = 0;
    for (const Fill& d : Shoot(view)) n += d.effect == ui::kUiEffectText ? 1 : 0;
    return n;
  };
  // The number of text draws stands for the language shown: 0 and 13 are the table's ends, and
  // values beyond them must give the same count as the nearer end.
  const std::size_t last = texts(13), first = texts(0);
  EXPECT_GT(first, 0u);
  EXPECT_EQ(texts(20), last);
  EXPECT_EQ(texts(-1), first);
}

}  // namespace
}  // namespace hv::game

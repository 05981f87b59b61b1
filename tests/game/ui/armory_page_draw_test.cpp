// The armory page as a recording draw list sees it, over the synthetic UI
// fonts: nothing without the font, the skin rows' status, the scroll bar and
// the first shown row, the mythic swatch, the pulsing preview text, the
// panels and the torch tab; and the shared painter's right-to-left layout.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "formats/text/ffnt.h"
#include "game/survival/armory/skin_glow.h"
#include "game/ui/armory_page_rig.h"
#include "game/ui_assets/ui_assets.h"
#include "game/ui_assets/ui_assets_world.h"
#include "text/localize.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "page_draws.h"

namespace hv::game {
namespace {

using View = PcSettingsSource::ArmoryView;
using test_pages::Draw;
using test_pages::Draws;
using test_pages::FillsAt;
using test_pages::TextsIn;


// The check is per channel and inclusive, so one channel that is off by more than e fails the
// whole colour. The default of 1e-4 leaves room for float rounding in computed colours such as the
// glow.
bool Near(glm::vec4 a, glm::vec4 b, float e = 1e-4f) {
  return std::fabs(a.r - b.r) <= e && std::fabs(a.g - b.g) <= e && std::fabs(a.b - b.b) <= e &&
         std::fabs(a.a - b.a) <= e;
}


// Gives count consecutive ids beginning at from. With from 0 a skin's id equals its list position,
// which lets the scrolling tests use one number for both.
std::vector<std::int32_t> Ids(int from, int count) {
  std::vector<std::int32_t> ids(static_cast<std::size_t>(count));
  std::iota(ids.begin(), ids.end(), from);
  return ids;
}

class ArmoryPageDraw : public UiAssetsWorld {
 protected:
  // The fonts have to be in the file system before Init looks for them, because a page without its
  // font draws nothing and the tests below would find no commands. The 64 skins are a default that
  // many tests replace.
  void SetUp() override {
    UiAssetsWorld::SetUp();
    PutUiFonts();
    (void)assets.Init(&vfs, &textures);
    source.view.skins = Ids(0, 64);
  }
  // Starts a new frame, so the result holds this draw alone, while page and source keep their
  // state from call to call. At 1280 by 720 the boxes in the tests can be written in the page's
  // own layout coordinates.
  std::vector<Draw> Record(int language = 0) {
    list.BeginFrame({1280, 720});
    page.Record(list, FitUiCanvas(1280, 720), {&assets, &source, &style, language});
    return Draws(list);
  }

  UiAssets assets;
  ArmorySource source;
  ArmoryPage page;
  PromptFamily style;
  ui::UiDrawList list;
};

// Covers both ways to lack a font: assets whose file system held none, and a null assets pointer.
// The rig then shows that input does not depend on drawing: on the flashlight tab, down moves from
// entry 0 to entry 1.
TEST_F(ArmoryPageDraw, WithoutTheUiFontNothingIsDrawnButTheInputWorks) {
  Vfs noFiles;
  UiAssets bare;  // no font files
  (void)bare.Init(&noFiles, &textures);
  list.BeginFrame({1280, 720});
  page.Record(list, FitUiCanvas(1280, 720), {&bare, &source, &style, 0});
  EXPECT_TRUE(list.Commands().empty());
  page.Record(list, FitUiCanvas(1280, 720), {nullptr, &source, &style, 0});
  EXPECT_TRUE(list.Commands().empty());
  ArmoryPageRig rig;
  rig.source.view.weapon = 6;
  UiInput down;
  down.directionTap = ui_direction::kDown;
  rig.Tick(down);
  EXPECT_EQ(rig.source.calls, std::vector<std::string>{"item 1"});
}

TEST_F(ArmoryPageDraw, TheSkinStatusTable) {
  // Starts from a real skin and overrides its price and unlock terms, so the table does not depend
  // on the catalogue's own values.
  const auto skin = [](int id, int price, int wave, int days) {
    survival_armory::WeaponSkin s = survival_armory::SkinById(id);
    s.price = price;
    s.unlock_wave = wave;
    s.unlock_daily_wins = days;
    return s;
  };
  const glm::vec4 needs{0.72f, 0.74f, 0.78f, 0.68f};
  // The rows fix the order in which a status is chosen: equipped, owned, price, missing days,
  // missing wave, then empty text. A price hides the other terms, so 300 with wave 40 and 3 days
  // reads "$300". A price counts as covered at equality: 1800 credits cover $1800, while 1799 give
  // the reddish colour.
  const struct {
    const char* name;
    survival_armory::WeaponSkin skin;
    int credits, bestWave, days;
    bool equipped, owned;
    std::string text;
    glm::vec4 colour;
  } cases[] = {
      {"equipped", skin(9, 300, 0, 0), 0, 0, 0, true, true, "pc_armory_equipped", {1.0f, 1.0f, 1.0f, 0.98f}},
      {"owned", skin(9, 300, 0, 0), 0, 0, 0, false, true, "pc_armory_status_owned", {0.8f, 0.82f, 0.86f, 0.72f}},
      {"priced, short", skin(9, 1800, 0, 0), 1799, 0, 0, false, false, "$1800", {0.76f, 0.44f, 0.44f, 0.76f}},
      {"priced, covered", skin(9, 1800, 0, 0), 1800, 0, 0, false, false, "$1800", {0.96f, 0.96f, 0.98f, 0.92f}},
      {"priced with a wave and days", skin(9, 300, 40, 3), 0, 0, 0, false, false, "$300", {0.76f, 0.44f, 0.44f, 0.76f}},
      {"days before the wave", skin(9, 0, 40, 3), 0, 0, 2, false, false, "3d", needs},
      {"the wave once the days are there", skin(9, 0, 40, 3), 0, 39, 3, false, false, "W40", needs},
      {"nothing once both are there", skin(9, 0, 40, 3), 0, 40, 3, false, false, "", needs},
      {"skin 0 is owned", skin(0, 0, 0, 0), 0, 0, 0, false, false, "pc_armory_status_owned", {0.8f, 0.82f, 0.86f, 0.72f}},
  };
  for (const auto& c : cases) {
    View view;
    view.credits = c.credits;
    view.bestWave = c.bestWave;
    view.daysCleared = c.days;
    // 63 stands for some other equipped skin; no case uses that id, so a row can't become equipped
    // by accident.
    view.equippedSkin = c.equipped ? c.skin.id : 63;
    // Bit n of the mask means skin n is owned, and bit 0 is set in each case. For an owned skin 9
    // the mask is 1 | 512 = 513. The shifted one must be 64 bits wide, as skin ids go past 31.
    view.ownedSkins = 1u | (c.owned ? std::uint64_t{1} << c.skin.id : 0u);
    const ArmoryStatus status = ArmorySkinStatus(c.skin, view, 0);
    // Table texts that begin with "pc_" are localisation keys and are looked up in language 0; the
    // others, such as "$1800" and "W40", are compared as they stand.
    const std::string text = c.text.starts_with("pc_") ? std::string(Localize(c.text, 0)) : c.text;
    EXPECT_EQ(status.text, text) << c.name;
    EXPECT_EQ(status.equipped, c.equipped) << c.name;
    // With an empty text there is nothing to colour, so the table makes no promise about the
    // colour then.
    if (!text.empty()) {
      EXPECT_TRUE(Near(status.colour, c.colour)) << c.name;
    }
  }
}

// The rows are 62 apart, with tops at 204, 266 and 328. The equipped row's text box ends at 468
// instead of 478, which leaves room for the dot at 474 to 478.
TEST_F(ArmoryPageDraw, TheRowsShowTheirStatusWithTheEquippedDot) {
  source.view.weapon = 1;
  source.view.skins = {1, 27, 28};
  source.view.selectedSkin = 1;
  source.view.equippedSkin = 1;
  source.view.ownedSkins = 0b11;
  // 2000 lies between the two prices, so one draw shows a covered row and a short one.
  source.view.credits = 2000;
  const std::vector<Draw> draws = Record();
  // Row 0: the equipped skin, its text in white and its dot.
  const std::vector<Draw> equipped = TextsIn(draws, {380.0f, 204.0f, 468.0f, 262.0f});
  ASSERT_EQ(equipped.size(), 1u);
  EXPECT_TRUE(Near(equipped[0].colour, {1.0f, 1.0f, 1.0f, 0.98f}));
  // A glyph is drawn as two triangles, six vertices. The size is in bytes, so this count holds for
  // a text where each byte is one drawn glyph.
  EXPECT_EQ(equipped[0].vertices, 6u * std::string(Localize("pc_armory_equipped", 0)).size());
  EXPECT_EQ(FillsAt(draws, {474.0f, 231.0f, 478.0f, 235.0f}).size(), 1u);
  // Row 1: $1800 covered; row 2: $2200 short.
  const std::vector<Draw> covered = TextsIn(draws, {380.0f, 266.0f, 478.0f, 324.0f});
  ASSERT_EQ(covered.size(), 1u);
  EXPECT_EQ(covered[0].vertices, 6u * 5u);
  EXPECT_TRUE(Near(covered[0].colour, {0.96f, 0.96f, 0.98f, 0.92f}));
  const std::vector<Draw> shortOf = TextsIn(draws, {380.0f, 328.0f, 478.0f, 386.0f});
  ASSERT_EQ(shortOf.size(), 1u);
  EXPECT_TRUE(Near(shortOf[0].colour, {0.76f, 0.44f, 0.44f, 0.76f}));
}

// The thumb's height is 364 * 6 / count with a floor of 24: 40 skins give 54.6, and 200 would give
// 10.92 and so get 24. Its top moves by the free track times firstRow / (count - 6): for 40 skins
// at row 10 that is 309.4 * 10 / 34 = 91, so it starts at 297.
TEST_F(ArmoryPageDraw, TheScrollBarShowsOnlyForMoreThanSixSkins) {
  const glm::vec4 track{490.0f, 206.0f, 494.0f, 570.0f};
  const struct {
    int count;
    int firstRow;
    int selectedPosition;
    bool bar;
    float thumbTop, thumbHeight;
  } cases[] = {
      {6, 0, 0, false, 0, 0},
      {7, 1, 3, true, 206.0f + (364.0f - 312.0f), 312.0f},
      {7, 0, 0, true, 206.0f, 312.0f},
      {40, 10, 12, true, 206.0f + (364.0f - 54.6f) * 10.0f / 34.0f, 54.6f},
      {200, 0, 0, true, 206.0f, 24.0f},
  };
  for (const auto& c : cases) {
    source.view.skins = Ids(0, c.count);
    // Each selected position lies within the six rows shown from firstRow, so a pending reveal
    // leaves firstRow as the case set it.
    source.view.selectedSkin = c.selectedPosition;
    page.firstRow = c.firstRow;
    const std::vector<Draw> draws = Record();
    EXPECT_EQ(FillsAt(draws, track).size(), c.bar ? 1u : 0u) << c.count;
    if (!c.bar) continue;
    const std::vector<Draw> thumb =
        FillsAt(draws, {490.0f, c.thumbTop, 494.0f, c.thumbTop + c.thumbHeight});
    ASSERT_EQ(thumb.size(), 1u) << c.count;
    EXPECT_TRUE(Near(thumb[0].colour, {1.0f, 1.0f, 1.0f, 0.58f}));
  }
}

// With 20 skins and six shown rows, firstRow may be 0 to 14. A new list moves just far enough to
// show the selection: position 10 from row 0 gives 10 - 5 = 5, position 2 from row 8 gives 2. An
// unlisted skin 99 counts as position 0. Without a new list the value is merely clamped, so 8
// stays 8 though skin 2 is out of view.
TEST_F(ArmoryPageDraw, TheFirstShownRowShowsTheSelectionOfANewListAndOtherwiseOnlyStaysInRange) {
  const struct {
    bool newList;
    int firstRow;
    std::int32_t selected;  // the list is skins 0..19
    int after;
  } cases[] = {{true, 0, 10, 5}, {true, 8, 2, 2},   {true, 30, 15, 14}, {true, 3, 5, 3}, {true, 3, 99, 0},
               {false, 0, 10, 0}, {false, 8, 2, 8}, {false, 30, 15, 14}, {false, 3, 99, 3}, {false, -2, 5, 0}};
  for (const auto& c : cases) {
    source.view.skins = Ids(0, 20);
    source.view.selectedSkin = c.selected;
    page.firstRow = c.firstRow;
    page.revealSelection = c.newList;
    // Drawing is what settles firstRow and clears the reveal flag, so it is called for that effect
    // and its result is dropped.
    Record();
    EXPECT_EQ(page.firstRow, c.after) << c.newList << " " << c.firstRow << " " << c.selected;
    EXPECT_FALSE(page.revealSelection);
  }
}

TEST_F(ArmoryPageDraw, TheWheelScrollsAwayFromTheSelectionBetweenDraws) {
  Game game{vfs, nullptr};
  source.view.skins = Ids(0, 20);
  source.view.selectedSkin = 0;
  // This draw uses up any pending reveal. If the flag were still set, the draw after the first
  // wheel step would pull the list back to skin 0.
  Record();
  UiInput wheel;
  wheel.wheel = -1.0f;  // no pointer over the rows
  for (int expected : {1, 2}) {
    // One wheel step moves one row, and the draw after it must keep that row although the selected
    // skin 0 has left the view.
    page.Update(game, &source, wheel, 1.0f / 60.0f);
    Record();
    EXPECT_EQ(page.firstRow, expected);
  }
  // A new filter starts the list again with the selection in view.
  source.view.selectedSkin = 12;
  UiInput right;
  right.directionTap = ui_direction::kRight;
  page.Update(game, &source, right, 1.0f / 60.0f);
  Record();
  // The filter change puts the list at the top and asks for a reveal; the draw then moves it to 12
  // - 5 = 7, which makes position 12 the last of the six rows.
  EXPECT_EQ(page.firstRow, 7);
}

TEST_F(ArmoryPageDraw, AMythicSwatchGlowsWithThePageClock) {
  source.view.skins = {12, 55};
  source.view.selectedSkin = 12;
  page.clock = 1.5f;
  const std::vector<Draw> draws = Record();
  // Row 1 (skin 55): one swatch fill in its glow colour at the page clock.
  const glm::vec3 glow = survival_armory::SkinGlowAt(55, 1.5f);
  const std::vector<Draw> swatch = FillsAt(draws, {50.0f, 266.0f + 12.0f, 80.0f, 324.0f - 12.0f});
  ASSERT_EQ(swatch.size(), 1u);
  EXPECT_TRUE(Near(swatch[0].colour, {glow.r, glow.g, glow.b, 1.0f}));
  // Row 0 (skin 12): two halves in its two colours.
  const survival_armory::WeaponSkin& carbon = survival_armory::SkinById(12);
  // Row 0 runs from 204 to 262. Inset by 12 the swatch covers 216 to 250, so its upper half ends
  // at 233.
  const std::vector<Draw> top = FillsAt(draws, {50.0f, 216.0f, 80.0f, 233.0f});
  ASSERT_EQ(top.size(), 1u);
  EXPECT_TRUE(Near(top[0].colour, {carbon.metal_a.r, carbon.metal_a.g, carbon.metal_a.b, 1.0f}));
}

// The text needs both a running preview and a weapon tab: the flashlight case has the preview flag
// set and still shows none.
TEST_F(ArmoryPageDraw, ThePreviewTextPulsesWhilePreviewing) {
  const glm::vec4 box{526.0f, 582.0f, 1238.0f, 606.0f};
  const struct {
    int weapon;
    bool previewing;
    bool shown;
  } cases[] = {{2, true, true}, {2, false, false}, {6, true, false}};
  for (const auto& c : cases) {
    source.view.weapon = c.weapon;
    source.view.previewPlaying = c.previewing;
    source.view.styleShown = 2;
    page.clock = 0.3f;
    const std::vector<Draw> texts = TextsIn(Record(), box);
    ASSERT_EQ(texts.size(), c.shown ? 1u : 0u) << c.weapon << " " << c.previewing;
    if (!c.shown) continue;
    // The pulse swings between 0.1 and 1.0 before the factor 0.86. At clock 0.3 it is sin(1.8) *
    // 0.45 + 0.55, about 0.988, which gives an alpha of about 0.85.
    EXPECT_NEAR(texts[0].colour.a, (std::sin(0.3f * 6.0f) * 0.45f + 0.55f) * 0.86f, 1e-5f);
    EXPECT_GT(texts[0].max.x, 1200.0f) << "right-aligned";
  }
}

TEST_F(ArmoryPageDraw, ThePanelsAndTheFlashlightTab) {
  source.view.weapon = 6;
  source.view.selectedTorch = 2;
  source.view.equippedTorch = 1;
  // The low two bits make torches 0 and 1 owned; the selected torch 2 is not, so selected,
  // equipped and owned differ in this draw.
  source.view.ownedTorches = 0b11;
  const std::vector<Draw> draws = Record();
  const std::vector<Draw> panel = FillsAt(draws, {0.0f, 0.0f, 508.0f, 720.0f});
  ASSERT_EQ(panel.size(), 1u);
  EXPECT_TRUE(Near(panel[0].colour, {0.01f, 0.012f, 0.016f, 0.78f}));
  EXPECT_EQ(FillsAt(draws, {0.0f, 0.0f, 1280.0f, 74.0f}).size(), 1u);
  EXPECT_EQ(FillsAt(draws, {0.0f, 654.0f, 1280.0f, 720.0f}).size(), 1u);
  // No view tabs, chips or skin rows on the flashlight tab: its five rows
  // with their swatches, and one button.
  EXPECT_TRUE(TextsIn(draws, {42.0f, 92.0f, 496.0f, 128.0f}).empty());
  for (int i = 0; i < 5; ++i) {
    // The rows are 88 apart, and each swatch is a 36 by 36 square that begins 22 below its row's
    // top.
    const float y0 = 108.0f + 88.0f * static_cast<float>(i);
    EXPECT_EQ(FillsAt(draws, {54.0f, y0 + 22.0f, 90.0f, y0 + 58.0f}).size(), 1u) << i;
  }
  // Torch 1's row carries the equipped dot.
  EXPECT_EQ(FillsAt(draws, {486.0f, 196.0f + 40.0f - 2.5f, 491.0f, 196.0f + 40.0f + 2.5f}).size(), 1u);
  EXPECT_EQ(FillsAt(draws, {42.0f, 594.0f, 496.0f, 634.0f}).size(), 1u);
  // The one button spans the full width from 42 to 496; an extra fill here would mean the weapon
  // tabs' middle button was drawn as well.
  EXPECT_TRUE(FillsAt(draws, {202.0f, 594.0f, 350.0f, 634.0f}).empty());
}

// Every text of the pages goes through the painter, which lays it out right
// to left in language 9: a left-aligned Arabic text ends at its box's right.
TEST(PcScreenPainterText, LanguageNineLaysTextsOutRightToLeft) {
  // Three Arabic letters in UTF-8, two bytes each, written as escapes so the test does not depend
  // on the source file's encoding.
  const std::string arabic = "\xD8\xA8\xD8\xA7\xD8\xA8";  // "bab"
  ui::BitmapFont font;
  std::string error;
  ASSERT_TRUE(font.LoadUnicode("Noto Naskh Arabic", arabic, true, &error)) << error;
  std::vector<ui::AtlasImage> levels;
  ASSERT_TRUE(font.BuildAtlas(levels, 1, false));
  // No texture is uploaded in this test, so the handle and the ready flag are set by hand. The
  // draw list just records, so any number serves as the handle.
  font.atlasTexture = 5;
  font.ready = true;
  const glm::vec4 box{100.0f, 100.0f, 600.0f, 140.0f};
  // Text, box and alignment 0 are the same in both passes, so a change of side can come from the
  // language alone.
  for (const int language : {0, 9}) {
    ui::UiDrawList list;
    list.BeginFrame({1280, 720});
    const ui::UiCanvas canvas = FitUiCanvas(1280, 720);
    PcScreenPainter paint(list, canvas, &font, language, 8.0f);
    paint.Text(arabic, 20.0f, box, 0, {1.0f, 1.0f, 1.0f, 1.0f});
    const std::vector<Draw> draws = Draws(list);
    ASSERT_EQ(draws.size(), 1u);
    if (language == 9) {
      // The 3 units allow for the space a glyph keeps at its edge. The next check makes sure the
      // text is short of the box's left side, since a text as wide as the box would touch both
      // edges in either direction.
      EXPECT_NEAR(draws[0].max.x, box.z, 3.0f);
      EXPECT_GT(draws[0].min.x, box.x + 100.0f);
    } else {
      EXPECT_NEAR(draws[0].min.x, box.x, 3.0f);
    }
  }
}

}  // namespace
}  // namespace hv::game

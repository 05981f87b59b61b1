// The option menu's recording on the CPU side, over the synthetic option
// model and fonts, a PC settings source whose answers a test sets, and
// recording fakes of the hosted PC screens (page drawer, armory, survival):
// which screen a frame shows, the side bars, the HDR calibration, the
// crosshair preview, the drop-down list, the dialog and the hint line.
#include <gtest/gtest.h>

#include <glm/common.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/session/game.h"
#include "game/ui/option_menu.h"
#include "game/ui_assets/ui_assets.h"
#include "game/ui_assets/ui_assets_world.h"
#include "support/ui/option_menu_files.h"
#include "text/localize.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/crosshair/crosshair.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/pc_settings_source/pc_settings_source.h"

namespace hv::game {
namespace {

class Source : public PcSettingsSource {
 public:
  void BuildSettingsUi(std::vector<Page>& out) override { out = pages; }
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t) override {}
  bool HdrOverlayActive() override { return hdr; }
  HdrStep HdrCalibration() override { return step; }
  bool IsViewingArchiveEntry() override { return viewing; }
  std::string_view ArchiveViewHint() override { return "pc_back"; }
  bool IsArmoryPage() override { return armory; }
  bool IsSurvivalPage() override { return survival; }
  std::string_view CreditLine() override { return credit; }
  bool HasPreviewPanel() override { return previews; }
  Row RowPreview(std::int32_t rowId) override {
    Row r;
    r.title = "row " + std::to_string(rowId);
    r.showsCrosshair = crosshair;
    r.crosshairStyle.hitMarker = 1;
    return r;
  }
  std::vector<std::string> PreviewPictures(std::int32_t) override { return {}; }
  std::int32_t ArchiveMode() override { return archiveMode; }

  std::int32_t archiveMode = 0;
  std::vector<Page> pages;
  bool hdr = false, viewing = false, armory = false, survival = false, previews = false, crosshair = false;
  HdrStep step;
  std::string credit;
};

struct DrawerCalls : PcPageDrawer {
  void RecordPreview(ui::UiDrawList&, const ui::UiCanvas&, const PcSettingsSource::Row& row, glm::vec4 r) override {
    previews.push_back(row.title);
    rect = r;
  }
  void RecordArchiveViewer(ui::UiDrawList&, const ui::UiCanvas&, const PcSettingsSource::Row& row,
                           std::string_view hint) override {
    viewers.push_back(row.title + " / " + std::string(hint));
  }
  void RecordMuseumList(ui::UiDrawList&, const ui::UiCanvas&, const PcMenu& menu) override {
    museumKinds.push_back(menu.ListKind());
  }
  std::vector<std::string> previews, viewers;
  std::vector<std::int32_t> museumKinds;
  glm::vec4 rect{0.0f};
};

struct ArmoryCalls : ArmoryPage {
  void Record(ui::UiDrawList&, const ui::UiCanvas&, const PcScreenContext& c) override {
    ++records;
    language = c.language;
  }
  int records = 0;
  int language = -1;
};

struct SurvivalCalls : SurvivalPage {
  void Record(ui::UiDrawList&, const ui::UiCanvas&, const PcScreenContext&) override { ++records; }
  int records = 0;
};

// One draw of the list: its pixel bounds, effect and first vertex colour.
struct Draw {
  glm::vec2 min{1e30f}, max{-1e30f};
  int effect = -1;
  glm::vec4 colour{0.0f};
  std::uint32_t vertices = 0;
};

std::vector<Draw> Draws(const ui::UiDrawList& list) {
  std::vector<Draw> out;
  for (std::size_t i = 0; i < list.Commands().size(); ++i) {
    const ui::UiDrawCommand& c = list.Commands()[i];
    Draw d;
    d.effect = static_cast<int>(std::lround(list.States()[c.drawIndex].effect));
    d.vertices = c.vertexCount;
    for (std::uint32_t v = 0; v < c.vertexCount; ++v) {
      const ui::UiVertex& x = list.Vertices()[c.firstVertex + v];
      d.min = glm::min(d.min, x.position);
      d.max = glm::max(d.max, x.position);
    }
    if (c.vertexCount > 0) d.colour = list.Vertices()[c.firstVertex].colour;
    out.push_back(d);
  }
  return out;
}

bool Near(glm::vec2 a, glm::vec2 b, float e = 0.01f) { return std::fabs(a.x - b.x) <= e && std::fabs(a.y - b.y) <= e; }

// The fills whose bounds are exactly that pixel rectangle.
int FillsAt(const std::vector<Draw>& draws, glm::vec2 a, glm::vec2 b, float alpha = -1.0f) {
  int n = 0;
  for (const Draw& d : draws) {
    if (d.effect != ui::kUiEffectFill || !Near(d.min, a) || !Near(d.max, b)) continue;
    if (alpha >= 0.0f && std::fabs(d.colour.a - alpha) > 1e-4f) continue;
    ++n;
  }
  return n;
}

// The text draws lying inside a pixel box.
std::vector<Draw> TextsIn(const std::vector<Draw>& draws, glm::vec2 a, glm::vec2 b) {
  std::vector<Draw> out;
  for (const Draw& d : draws) {
    if (d.effect == ui::kUiEffectText && d.min.x >= a.x - 0.5f && d.max.x <= b.x + 0.5f && d.min.y >= a.y - 6.0f &&
        d.max.y <= b.y + 6.0f) {
      out.push_back(d);
    }
  }
  return out;
}

class OptionMenuRecord : public UiAssetsWorld {
 protected:
  void SetUp() override {
    UiAssetsWorld::SetUp();
    PutUiFonts();
    for (auto& [path, bytes] : test::ui::OptionMenuFiles()) overrides->Put(path, std::move(bytes));
    (void)assets.Init(&vfs, &textures);
    ASSERT_TRUE(menu.Build(assets, &vfs));
    menu.source = &source;
    menu.pageDrawer = &drawer;
    menu.armory = &armory;
    menu.survival = &survival;
    menu.state = OptionMenu::kOpen;
    menu.visibility = 1.0f;
  }

  std::vector<Draw> Record(std::uint32_t w = 1280, std::uint32_t h = 720) {
    list.BeginFrame({w, h});
    menu.Record(list, FitUiCanvas(w, h));
    return Draws(list);
  }
  void OnPcPage() {
    menu.page = menu.targetPage = 1;
    menu.pcMenu.Attach(&source);
  }

  UiAssets assets;
  OptionMenu menu;
  Source source;
  DrawerCalls drawer;
  ArmoryCalls armory;
  SurvivalCalls survival;
  ui::UiDrawList list;
};

TEST_F(OptionMenuRecord, ClosedOrWithoutAModelNothing) {
  menu.state = OptionMenu::kClosed;
  EXPECT_TRUE(Record().empty());
  OptionMenu unbuilt;
  unbuilt.state = OptionMenu::kOpen;
  list.BeginFrame({1280, 720});
  unbuilt.Record(list, FitUiCanvas(1280, 720));
  EXPECT_EQ(list.Commands().size(), 0u);
  menu.state = OptionMenu::kOpen;
  EXPECT_FALSE(Record().empty());  // the model itself
}

// Which full-screen page replaces the menu, by state and source answer.
TEST_F(OptionMenuRecord, APageOfThePcSideReplacesTheMenu) {
  struct Case {
    int state;
    bool hdr, viewing, armoryShown, survivalShown, switching;
    const char* shows;  // "calibration", "viewer", "armory", "survival" or "menu"
  };
  const Case cases[] = {
      {OptionMenu::kOpen, true, false, false, false, false, "calibration"},
      {OptionMenu::kOpen, false, true, false, false, false, "viewer"},
      {OptionMenu::kOpen, false, false, true, false, false, "armory"},
      {OptionMenu::kClosing, false, false, true, false, false, "armory"},
      {OptionMenu::kOpening, false, false, false, true, false, "survival"},
      {OptionMenu::kOpening, true, false, false, false, false, "menu"},  // calibration only while open
      {OptionMenu::kOpen, false, true, false, false, true, "menu"},      // a page switch runs
      {OptionMenu::kOpen, false, false, true, false, true, "menu"},
  };
  OnPcPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    menu.state = c.state;
    source.hdr = c.hdr;
    source.viewing = c.viewing;
    source.armory = c.armoryShown;
    source.survival = c.survivalShown;
    menu.pageTimer = c.switching ? 4.0f : -1.0f;
    drawer.viewers.clear();
    armory.records = survival.records = 0;
    const std::vector<Draw> draws = Record();
    const std::string shows = c.shows;
    EXPECT_EQ(armory.records, shows == "armory" ? 1 : 0);
    EXPECT_EQ(survival.records, shows == "survival" ? 1 : 0);
    EXPECT_EQ(drawer.viewers.size(), shows == "viewer" ? 1u : 0u);
    if (shows == "armory" || shows == "survival" || shows == "viewer") {
      EXPECT_TRUE(draws.empty());
    }
    if (shows == "calibration") {
      ASSERT_FALSE(draws.empty());
      EXPECT_EQ(FillsAt(draws, {0, 0}, {1280, 720}, 1.0f), 1);  // the black backdrop first
      EXPECT_NEAR(draws.front().colour.r, 0.0f, 1e-6f);
    }
    if (shows == "menu") {
      EXPECT_FALSE(draws.empty());
    }
  }
  // No row has the focus: the viewer shows an empty row, with the hint localised.
  EXPECT_EQ(armory.language, 0);
}

TEST_F(OptionMenuRecord, TheArchiveViewerGetsTheFocusedRowAndTheLocalisedHint) {
  source.pages = {{"pc_title", 0, {PcSettingsSource::Item(3000, "pc_exhibit", {}, 0, "")}}};
  OnPcPage();
  source.viewing = true;
  (void)Record();
  ASSERT_EQ(drawer.viewers.size(), 1u);
  EXPECT_EQ(drawer.viewers[0], "row 3000 / " + std::string(Localize("pc_back", 0)));
}

TEST_F(OptionMenuRecord, MuseumPagesAreDrawnByThePageDrawer) {
  source.pages = {{"pc_title", 0, {}}};
  for (int i = 0; i < 8; ++i) {
    PcSettingsSource::Item item(4000 + i, "pc_exhibit", {}, 0, "");
    item.isAction = true;
    source.pages[0].items.push_back(item);
  }
  OnPcPage();
  (void)Record();
  EXPECT_TRUE(drawer.museumKinds.empty());  // not a Museum page
  for (const std::int32_t kind : {1, 2}) {
    source.archiveMode = kind;
    drawer.museumKinds.clear();
    (void)Record(2560, 1440);
    EXPECT_EQ(drawer.museumKinds, (std::vector<std::int32_t>{kind}));
  }
  // The program's own drawer draws the hall grid: 8 cards, 4 columns of
  // 280 x 140 from (83, 158), at scale 2.
  source.archiveMode = 1;
  menu.pageDrawer = &menu.pcPageDrawer;
  const std::vector<Draw> draws = Record(2560, 1440);
  const float left = (1280.0f - (4 * 280.0f + 3 * 26.0f)) * 0.5f;
  for (int k = 0; k < 4; ++k) {
    const float x = left + 306.0f * static_cast<float>(k);
    EXPECT_EQ(FillsAt(draws, glm::vec2(x, 158.0f) * 2.0f, glm::vec2(x + 280.0f, 298.0f) * 2.0f, 0.55f), 1) << k;
    EXPECT_EQ(FillsAt(draws, glm::vec2(x, 158.0f + 202.0f) * 2.0f, glm::vec2(x + 280.0f, 298.0f + 202.0f) * 2.0f, 0.55f),
              1)
        << k;
  }
}

TEST_F(OptionMenuRecord, SideBarsDarkenTheMarginsOfAWideScreen) {
  menu.visibility = 0.6f;
  // 2520 x 1080: the canvas at scale 1.5 from x 300 to 2220.
  std::vector<Draw> draws = Record(2520, 1080);
  EXPECT_EQ(FillsAt(draws, {0, 0}, {300, 1080}, 0.6f), 1);
  EXPECT_EQ(FillsAt(draws, {2220, 0}, {2520, 1080}, 0.6f), 1);
  // 16:9: none.
  draws = Record(1920, 1080);
  for (const Draw& d : draws) EXPECT_FALSE(d.effect == ui::kUiEffectFill && d.max.y >= 1080.0f && d.min.x <= 0.0f);
  // Hidden menu, or the legend hidden (the HDR preview, the armory): none either.
  menu.visibility = 0.0f;
  EXPECT_EQ(FillsAt(Record(2520, 1080), {0, 0}, {300, 1080}), 0);
  menu.visibility = 1.0f;
  menu.legendHidden = true;
  EXPECT_EQ(FillsAt(Record(2520, 1080), {0, 0}, {300, 1080}), 0);
  menu.legendHidden = false;
  // The PC page with the focus (a row that shows the game behind it): none.
  source.pages = {{"pc_title", 0, {PcSettingsSource::Item(5, "pc_a", {"x", "y"}, 0, "")}}};
  source.pages[0].items[0].showsGameBehind = true;
  OnPcPage();
  EXPECT_TRUE(menu.PcPageHasFocus());
  EXPECT_EQ(FillsAt(Record(2520, 1080), {0, 0}, {300, 1080}), 0);
}

TEST_F(OptionMenuRecord, LocalizeLineTakesPackedMessagesThroughTheFormatter) {
  menu.menuLanguage = 2;
  EXPECT_EQ(menu.LocalizeLine("pc_back"), std::string(Localize("pc_back", 2)));
  const std::string packed = "pc_credit_version\x1F" "7.1";
  EXPECT_EQ(menu.LocalizeLine(packed), LocalizeFormatted(packed, 2));
  EXPECT_EQ(menu.LocalizeLine("plain words"), "plain words");
}

TEST_F(OptionMenuRecord, TheHintLineLocalisesOnlyPcKeys) {
  OnPcPage();
  const glm::vec2 a(860, 686), b(1250, 706);
  const auto hint = [&](const std::string& text) {
    source.credit = text;
    return TextsIn(Record(), a - glm::vec2(0, 20), b + glm::vec2(0, 20));
  };
  // Two characters are too short to be a key: shown as they are.
  std::vector<Draw> texts = hint("pc");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].vertices, 12u);
  EXPECT_NEAR(texts[0].colour.a, 0.32f, 1e-5f);
  // Right-aligned: the last glyph ends within its side bearing of 1250.
  EXPECT_GT(texts[0].max.x, 1240.0f);
  EXPECT_LE(texts[0].max.x, 1250.5f);
  const std::string english(Localize("pc_back", 0));
  texts = hint("pc_back");
  ASSERT_EQ(texts.size(), 1u);
  const std::uint32_t localised = texts[0].vertices;
  texts = hint(english);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].vertices, localised);
  EXPECT_NE(english, "pc_back");
  // Empty, or the console page: no hint line.
  EXPECT_TRUE(hint("").empty());
  menu.page = 0;
  EXPECT_TRUE(hint("words").empty());
}

TEST_F(OptionMenuRecord, TheCalibrationBackdropPanelsAndArrows) {
  struct Case {
    int pattern;
    int panels;
    glm::vec2 centre;
    float width;
  };
  const Case cases[] = {{0, 0, {}, 0}, {1, 1, {640, 273.6f}, 270}, {2, 1, {640, 245}, 300},
                        {3, 1, {640, 273.6f}, 320}, {4, 2, {440, 270}, 250}};
  OnPcPage();
  source.hdr = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    source.step = {};
    source.step.pattern = c.pattern;
    const std::vector<Draw> draws = Record();
    std::vector<Draw> panels;
    for (const Draw& d : draws) {
      if (d.effect == ui::kUiEffectImage) panels.push_back(d);
    }
    ASSERT_EQ(static_cast<int>(panels.size()), c.panels);
    if (c.panels == 0) continue;
    // Node 61's mesh is 128 x 72 units: scaled to the width, centred.
    const float h = 72.0f * c.width / 128.0f;
    EXPECT_TRUE(Near(panels[0].min, c.centre - glm::vec2(c.width, h) * 0.5f, 0.02f));
    EXPECT_TRUE(Near(panels[0].max, c.centre + glm::vec2(c.width, h) * 0.5f, 0.02f));
  }
  // The look preview leaves the picture above canvas y 547.2 uncovered.
  source.step = {};
  source.step.preview = true;
  EXPECT_EQ(FillsAt(Record(), {0, 547.2f}, {1280, 720}, 1.0f), 1);
  EXPECT_EQ(FillsAt(Record(), {0, 0}, {1280, 720}), 0);
  // The arrows by the flags.
  source.step.leftPossible = false;
  const std::vector<Draw> draws = Record();
  const std::vector<Draw> left = TextsIn(draws, {660, 577.2f}, {680, 609.2f});
  const std::vector<Draw> right = TextsIn(draws, {960, 577.2f}, {980, 609.2f});
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_NEAR(left[0].colour.a, 0.25f, 1e-5f);
  EXPECT_NEAR(right[0].colour.a, 0.9f, 1e-5f);
}

TEST_F(OptionMenuRecord, TheCrosshairPreviewDrawsFourCrosshairsAndTheHitMarkerInTurn) {
  ui::CrosshairStyle style;
  style.hitMarker = 1;
  const ui::UiCanvas canvas = FitUiCanvas(1280, 720);
  // 2.4 s into the preview the marker starts again at full strength, large (step 1).
  menu.previewTime = 2.4f - 1.0f / 60.0f;
  list.BeginFrame({1280, 720});
  menu.RecordCrosshairPreview(list, canvas, style);
  const float t = menu.previewTime;
  ui::UiDrawList expected;
  expected.BeginFrame({1280, 720});
  const float spread = 5.0f + 5.0f * std::sin(2.2f * t);
  const float phase = std::fmod(t, 2.4f);
  ASSERT_LT(phase, 0.45f);
  const float strength = 1.0f - phase / 0.45f;
  for (const auto& [centre, size] : std::vector<std::pair<glm::vec2, float>>{
           {{785, 290}, 3.0f}, {{785, 422}, 1.0f}, {{1055, 290}, 3.0f}, {{1055, 422}, 1.0f}}) {
    ui::DrawCrosshair(expected, canvas, centre, style, spread, 1.0f, size);
    ui::DrawHitMarker(expected, canvas, centre, strength, true, false, size);
  }
  const std::vector<Draw> got = Draws(list);
  const std::vector<Draw> want = Draws(expected);
  // Backdrops (2) and outline (4) first, then exactly the crosshairs.
  ASSERT_EQ(got.size(), want.size() + 6);
  EXPECT_TRUE(Near(got[0].min, {650, 170}) && Near(got[0].max, {920, 474}));
  EXPECT_NEAR(got[1].colour.r, 0.28f, 1e-6f);
  EXPECT_EQ(FillsAt(got, {650, 170}, {1190, 171}, 0.25f), 1);
  EXPECT_EQ(FillsAt(got, {650, 473}, {1190, 474}, 0.25f), 1);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(Near(got[i + 6].min, want[i].min) && Near(got[i + 6].max, want[i].max)) << i;
    EXPECT_EQ(got[i + 6].vertices, want[i].vertices) << i;
  }
  // With the style's hit marker off no marker draws.
  style.hitMarker = 0;
  menu.previewTime = 2.4f - 1.0f / 60.0f;
  list.BeginFrame({1280, 720});
  menu.RecordCrosshairPreview(list, canvas, style);
  EXPECT_LT(Draws(list).size(), got.size());
}

// A preview left open for days keeps moving: a third of a second of
// records still breathes the crosshairs' spread.
TEST_F(OptionMenuRecord, TheCrosshairPreviewKeepsMovingAfterDaysOpen) {
  ui::CrosshairStyle style;
  style.length = 8.0f;
  style.thickness = 2.0f;
  style.dynamic = 1;  // the spread opens the gap
  const ui::UiCanvas canvas = FitUiCanvas(1280, 720);
  for (const double start : {524288.0, 8388608.0}) {
    SCOPED_TRACE(start);
    menu.previewTime = start;
    list.BeginFrame({1280, 720});
    menu.RecordCrosshairPreview(list, canvas, style);
    const std::vector<Draw> first = Draws(list);
    for (int i = 0; i < 19; ++i) {
      list.BeginFrame({1280, 720});
      menu.RecordCrosshairPreview(list, canvas, style);
    }
    const std::vector<Draw> last = Draws(list);
    EXPECT_NEAR(menu.previewTime - start, 20.0 / 60.0, 1e-6);
    ASSERT_EQ(first.size(), last.size());
    ASSERT_GT(first.size(), 6u);
    bool moved = false;
    for (std::size_t i = 6; i < first.size(); ++i) moved = moved || first[i].min != last[i].min || first[i].max != last[i].max;
    EXPECT_TRUE(moved) << "the crosshairs stand still";
  }
}

TEST_F(OptionMenuRecord, TheCrosshairRowsPreviewReplacesThePanel) {
  source.pages = {{"pc_title", 0, {PcSettingsSource::Item(172, "pc_crosshair_shape", {"a", "b"}, 0, "")}}};
  OnPcPage();
  source.previews = true;
  (void)Record();
  ASSERT_EQ(drawer.previews.size(), 1u);
  EXPECT_EQ(drawer.rect, glm::vec4(650, 160, 1190, 560));  // a row with choices
  source.crosshair = true;
  drawer.previews.clear();
  const std::vector<Draw> draws = Record();
  EXPECT_TRUE(drawer.previews.empty());
  EXPECT_EQ(FillsAt(draws, {650, 170}, {1190, 171}, 0.25f), 1);
}

PcMenu::DropdownList Dropdown(int count, int first, int current, int hovered) {
  PcMenu::DropdownList r;
  r.left = 400;
  r.top = 150;
  r.right = 700;
  r.bottom = 150 + 8 * 34 + 16 + 34;
  r.firstShown = first;
  r.shownCount = 8;
  r.current = current;
  r.hovered = hovered;
  for (int i = 0; i < count; ++i) r.choices.push_back("choice " + std::to_string(i));
  return r;
}

TEST_F(OptionMenuRecord, AListOfEightHasNoScrollBarAndNineScroll) {
  const ui::UiCanvas canvas = FitUiCanvas(1280, 720);
  PcMenu::DropdownList r = Dropdown(8, 0, 2, 3);
  list.BeginFrame({1280, 720});
  menu.RecordChoiceList(list, canvas, r);
  std::vector<Draw> draws = Draws(list);
  const float y = r.top + 8.0f;
  // No track, and the bar, the list's cursor, is on the hovered row (3),
  // ending 8 short of the right edge; none on the current row (2).
  EXPECT_EQ(FillsAt(draws, {r.right - 10, y + 2}, {r.right - 6, y + 8 * 34 - 2}), 0);
  const auto barEnds = [&](int row) {
    int n = 0;
    for (const Draw& d : draws) n += Near(d.max, {r.right - 8, y + static_cast<float>(row) * 34.0f + 34 - 2}) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(barEnds(3), 1);
  EXPECT_EQ(barEnds(2), 0);
  // The current choice's square (the hover is elsewhere) at 0.78; none on the hovered row.
  EXPECT_EQ(FillsAt(draws, {r.left + 16, y + 2 * 34 + 14.5f}, {r.left + 21, y + 2 * 34 + 19.5f}, 0.78f), 1);
  EXPECT_EQ(FillsAt(draws, {r.left + 16, y + 3 * 34 + 14.5f}, {r.left + 21, y + 3 * 34 + 19.5f}), 0);
  // Eight choice texts; the hovered at 1, the current at 0.92, others 0.65.
  const std::vector<Draw> texts = TextsIn(draws, {r.left, r.top}, {r.right, y + 8 * 34});
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_NEAR(texts[3].colour.a, 1.0f, 1e-5f);
  EXPECT_NEAR(texts[2].colour.a, 0.92f, 1e-5f);
  EXPECT_NEAR(texts[0].colour.a, 0.65f, 1e-5f);

  // Nine, the window one down: a track and a thumb at the bottom of it.
  r = Dropdown(9, 1, 5, 0);
  list.BeginFrame({1280, 720});
  menu.RecordChoiceList(list, canvas, r);
  draws = Draws(list);
  const float trackTop = y + 2, trackBottom = y + 8 * 34 - 2, length = trackBottom - trackTop;
  EXPECT_EQ(FillsAt(draws, {r.right - 10, trackTop}, {r.right - 6, trackBottom}, 0.12f), 1);
  const float thumb = std::max(8.0f / 9.0f * length, 20.0f);
  EXPECT_EQ(FillsAt(draws, {r.right - 10, trackTop + (length - thumb)}, {r.right - 6, trackBottom}, 0.68f), 1);
  // The hovered choice (0) is above the window: no bar drawn.
  int highlightEnd = 0;
  for (const Draw& d : draws) highlightEnd += std::fabs(d.max.x - (r.right - 16)) < 0.01f ? 1 : 0;
  EXPECT_EQ(highlightEnd, 0);

  // A long list's thumb keeps 20 pixels.
  r = Dropdown(400, 0, 0, 0);
  list.BeginFrame({1280, 720});
  menu.RecordChoiceList(list, canvas, r);
  EXPECT_EQ(FillsAt(Draws(list), {r.right - 10, trackTop}, {r.right - 6, trackTop + 20}, 0.68f), 1);
}

TEST_F(OptionMenuRecord, TheListsPromptLineNamesItsTwoButtons) {
  EXPECT_EQ(OptionMenu::ChoiceListPrompt(0), "{accept} OK   {back} Back");
}

TEST_F(OptionMenuRecord, TheConsolePagesDialogDrawsOverTheMenu) {
  const std::size_t plain = Record().size();
  menu.quitConfirmOpen = true;
  std::vector<Draw> draws = Record();
  EXPECT_GT(draws.size(), plain);
  EXPECT_EQ(FillsAt(draws, {0, 0}, {1280, 720}, 0.75f), 1);  // the dialog's dim backdrop
  // Closing: no dialog.
  menu.state = OptionMenu::kClosing;
  EXPECT_EQ(FillsAt(Record(), {0, 0}, {1280, 720}, 0.75f), 0);
}

TEST_F(OptionMenuRecord, ThePcMenusConfirmationDrawsOnItsPage) {
  PcSettingsSource::Item reset(7, "pc_reset", {}, 0, "");
  reset.confirms = true;
  source.pages = {{"pc_title", 0, {reset}}};
  OnPcPage();
  EXPECT_EQ(FillsAt(Record(), {0, 0}, {1280, 720}, 0.75f), 0);
  menu.pcMenu.OpenConfirmation(false);
  ASSERT_TRUE(menu.pcMenu.ConfirmationOpen());
  EXPECT_EQ(FillsAt(Record(), {0, 0}, {1280, 720}, 0.75f), 1);
  menu.pageTimer = 2.0f;  // not while the pages switch
  EXPECT_EQ(FillsAt(Record(), {0, 0}, {1280, 720}, 0.75f), 0);
}

}  // namespace
}  // namespace hv::game

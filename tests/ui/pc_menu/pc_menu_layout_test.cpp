// The PC menu's layout on fixed text metrics: line height 2.4 units and a
// glyph range of 1.8 units give a base section gap of 4.0, a row step of 3.0
// and a view bottom of -16.2; a section's first row sits a gap below its
// header at y = 23.
#include <cstdlib>

#include <gtest/gtest.h>

#include "pc_menu_fixture.h"
#include "support/common/log_capture.h"

namespace hv::game {
namespace {

using namespace test_pc_menu;

std::vector<Page> Pages(std::initializer_list<int> counts) {
  std::vector<Page> pages;
  int id = 0;
  for (int count : counts) {
    pages.push_back(MakePage(count, id));
    id += count;
  }
  return pages;
}

struct PageSetCase {
  const char* name;
  std::vector<Page> pages;
  int rows;
  int headers;
  float sectionGap;
  float firstRowY;
  bool scrollBar;
};

void PrintTo(const PageSetCase& c, std::ostream* os) { *os << c.name; }

class PcMenuPageSets : public ::testing::TestWithParam<PageSetCase> {};

TEST_P(PcMenuPageSets, PlaceRowsAndHeaders) {
  const PageSetCase& c = GetParam();
  MenuRig rig;
  rig.source.pages = c.pages;
  rig.Start();
  const PcMenu& menu = rig.menu;
  EXPECT_FLOAT_EQ(menu.LineHeight(), 2.4f);
  EXPECT_FLOAT_EQ(menu.RowStep(), 3.0f);
  EXPECT_EQ(menu.RowCount(), c.rows);
  EXPECT_EQ(static_cast<int>(menu.Headers().size()), c.headers);
  EXPECT_FLOAT_EQ(menu.SectionGap(), c.sectionGap);
  ASSERT_FALSE(menu.Rows().empty());
  EXPECT_FLOAT_EQ(menu.Rows()[0].y, c.firstRowY);
  EXPECT_EQ(menu.ScrollBarGeometry().shown, c.scrollBar);
  EXPECT_EQ(menu.Scroll(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Layout, PcMenuPageSets,
    ::testing::Values(
        // Twelve rows from 18 down to -15 stay above -16.2.
        PageSetCase{"fits", Pages({12}), 12, 1, 5.0f, 18.0f, false},
        // Thirteen would end at -18: the tighter gap of 3 ends them at -16.
        PageSetCase{"overflows_by_a_little", Pages({13}), 13, 1, 3.0f, 20.0f, false},
        PageSetCase{"still_overflows", Pages({20}), 20, 1, 3.0f, 20.0f, true},
        PageSetCase{"forty_rows_at_most", Pages({45}), 40, 1, 3.0f, 20.0f, true},
        PageSetCase{"four_pages_gap_5", Pages({1, 1, 1, 1}), 4, 4, 5.0f, 18.0f, false},
        PageSetCase{"five_pages_gap_4", Pages({1, 1, 1, 1, 1}), 5, 5, 4.0f, 19.0f, false},
        PageSetCase{"seventh_page_no_header", Pages({1, 1, 1, 1, 1, 1, 1}), 6, 6, 3.0f, 20.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PcMenuLayout, SectionsShareTheColumnCursor) {
  MenuRig rig;
  rig.source.pages = Pages({2, 1, 0});
  rig.Start();
  // Header 23, rows 18 and 15; the next header at 15 - 5 (the gap after a
  // section is max(step + 1.6, gap) = 5); an empty page records -1.
  const std::vector<glm::vec2> headers{{-50, 23}, {-50, 10}, {-50, 0}};
  EXPECT_EQ(rig.menu.Headers(), headers);
  EXPECT_EQ(rig.menu.HeaderFirstRows(), (std::vector<std::int32_t>{0, 2, -1}));
  EXPECT_FLOAT_EQ(rig.menu.Rows()[2].y, 5.0f);
  EXPECT_TRUE(rig.menu.Rows()[0].firstOfSection);
  EXPECT_FALSE(rig.menu.Rows()[1].firstOfSection);
}

TEST(PcMenuLayout, ScrollBarRectanglesAndThumb) {
  MenuRig rig;
  rig.source.pages = Pages({20});
  rig.Start();
  // Rows from 20 to -37; the overflowing view ends at -14.6.
  EXPECT_FLOAT_EQ(rig.menu.BottomEdge(), -14.6f);
  EXPECT_NEAR(rig.menu.MaxScroll(), 22.4f, 1e-4f);
  PcMenu::ScrollBar bar = rig.menu.ScrollBarGeometry();
  ASSERT_TRUE(bar.shown);
  EXPECT_FALSE(bar.canScrollUp);
  EXPECT_TRUE(bar.canScrollDown);
  auto expectBox = [](const PcMenu::Box& b, float l, float bo, float r, float t) {
    EXPECT_NEAR(b.left, l, 1e-4f);
    EXPECT_NEAR(b.bottom, bo, 1e-4f);
    EXPECT_NEAR(b.right, r, 1e-4f);
    EXPECT_NEAR(b.top, t, 1e-4f);
  };
  expectBox(bar.up, 2.9f, 24.3f, 10.1f, 26.5f);
  expectBox(bar.down, 2.9f, -14.4f, 10.1f, -12.0f);
  expectBox(bar.track, 65.0f, -14.4f, 65.9f, 23.5f);
  const float h = 37.9f * 37.6f / (22.4f + 37.6f);
  expectBox(bar.thumb, 64.85f, 23.5f - h, 66.05f, 23.5f);

  // Focusing the last row scrolls to the end; the thumb reaches the track's bottom.
  rig.menu.SetFocus(19);
  EXPECT_NEAR(rig.menu.Scroll(), 22.4f, 1e-4f);
  bar = rig.menu.ScrollBarGeometry();
  EXPECT_TRUE(bar.canScrollUp);
  EXPECT_FALSE(bar.canScrollDown);
  EXPECT_NEAR(bar.thumb.bottom, -14.4f, 1e-4f);
  // The tab strip focus scrolls back to the top.
  rig.source.tabs = {"t_a"};
  rig.menu.Reload(true);
  rig.menu.SetFocus(-1);
  EXPECT_EQ(rig.menu.Scroll(), 0.0f);
}

TEST(PcMenuLayout, TheThumbIsAtLeastThreeHigh) {
  MenuRig rig;
  rig.source.pages = Pages({40});
  for (Item& item : rig.source.pages[0].items) item.reserved = 10;
  rig.Start();
  const PcMenu::ScrollBar bar = rig.menu.ScrollBarGeometry();
  ASSERT_TRUE(bar.shown);
  EXPECT_FLOAT_EQ(bar.thumb.top - bar.thumb.bottom, 3.0f);
}

TEST(PcMenuLayout, ScrollingMovesAFocusThatLeavesTheView) {
  MenuRig rig;
  rig.source.pages = Pages({20});
  rig.Start();
  EXPECT_TRUE(rig.menu.ScrollBy(9.0f));
  EXPECT_FLOAT_EQ(rig.menu.Scroll(), 9.0f);
  // Rows at 20 - 3k; shown fully when y + 1.5 + 9 <= 23.01: row 3 at 11.
  EXPECT_EQ(rig.menu.Focus(), 3);
  EXPECT_EQ(rig.source.calls.back(), "stop preview");
  EXPECT_FALSE(rig.menu.ScrollBy(0.5f));  // row 3 is still shown
  EXPECT_FLOAT_EQ(rig.menu.Scroll(), 9.5f);
  EXPECT_TRUE(rig.menu.ScrollBy(100.0f));
  EXPECT_NEAR(rig.menu.Scroll(), 22.4f, 1e-4f);
  EXPECT_EQ(rig.menu.Focus(), 7);
  EXPECT_FALSE(rig.menu.ScrollBy(-100.0f));  // row 7 stays in view
  EXPECT_EQ(rig.menu.Scroll(), 0.0f);
  EXPECT_EQ(rig.menu.Focus(), 7);
}

struct ColumnCase {
  const char* name;
  bool picture;
  bool rightColumn;
  float left[2];   // label x of the left and right column
  float value[2];  // value x
};

TEST(PcMenuLayout, ColumnPositions) {
  const ColumnCase cases[] = {
      {"two_columns", false, true, {-50, 10}, {-9, 51}},
      {"wide", false, false, {-50, 10}, {47, 47}},
      {"picture", true, true, {-50, 15}, {-13, 51}},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    MenuRig rig;
    rig.source.pages = {MakePage(2, 0, 0), MakePage(2, 10, c.rightColumn ? 1 : 0)};
    rig.source.picturePage = c.picture;
    rig.Start();
    EXPECT_EQ(rig.menu.Wide(), !c.picture && !c.rightColumn);
    for (int column = 0; column < 2; ++column) {
      EXPECT_EQ(rig.menu.LabelX(column), c.left[column]);
      EXPECT_EQ(rig.menu.ValueX(column), c.value[column]);
    }
    const PcMenu::VisibleRow& last = rig.menu.Rows().back();
    EXPECT_EQ(last.column, c.rightColumn ? 1 : 0);
    EXPECT_EQ(last.labelX, c.left[last.column]);
    EXPECT_EQ(last.valueX, c.value[last.column]);
  }
}

TEST(PcMenuLayout, ALabelWiderThanItsRoomTakesTwoLines) {
  // Left column of two: the room ends at -9 - 12 - 2 = -23, 27 units after
  // the label; at 0.82 x 1 unit a character, 33 characters do not fit.
  struct Case {
    int characters;
    std::int32_t reserved;
    bool noValue;
    int lines;
  };
  const Case cases[] = {
      {32, 1, false, 1}, {33, 1, false, 2}, {33, 3, false, 3}, {33, 2, false, 2}, {0, 4, false, 4},
      // Without value text the room reaches -9 + 12 = 3: 53 units, 65 characters.
      {64, 1, true, 1}, {65, 1, true, 2},
  };
  for (const Case& c : cases) {
    MenuRig rig;
    Page left = MakePage(1, 0, 0);
    Item& item = left.items[0];
    item.label = std::string(static_cast<std::size_t>(c.characters), 'x');
    item.reserved = c.reserved;
    if (c.noValue) item.choices.clear();
    rig.source.pages = {left, MakePage(1, 10, 1)};
    rig.Start();
    EXPECT_EQ(rig.menu.Rows()[0].lines, c.lines) << c.characters << " " << c.reserved;
    // The row under a two-line row starts one line lower.
  }
  MenuRig rig;
  Page page = MakePage(2);
  page.items[0].reserved = 2;
  rig.source.pages = {page};
  rig.Start();
  EXPECT_FLOAT_EQ(rig.menu.Rows()[1].y, 18.0f - 2.4f - 3.0f);
}

TEST(PcMenuLayout, PicturePagesWindowEighteenOneLineRowsThatFollowTheFocus) {
  MenuRig rig;
  rig.source.pages = Pages({30});
  rig.source.pages[0].items[3].reserved = 3;
  rig.source.picturePage = true;
  rig.Start();
  ASSERT_EQ(rig.menu.RowCount(), 30);
  EXPECT_EQ(rig.menu.Rows()[3].lines, 1);
  EXPECT_FLOAT_EQ(rig.menu.Rows()[1].y - rig.menu.Rows()[2].y, 2.0f);
  EXPECT_EQ(rig.menu.WindowCapacity(), 18);
  EXPECT_EQ(rig.menu.WindowCount(), 18);
  EXPECT_FALSE(rig.menu.ScrollBarGeometry().shown);
  rig.menu.SetFocus(25);
  EXPECT_EQ(rig.menu.FirstShownRow(), 8);
  EXPECT_EQ(rig.menu.WindowCount(), 18);
  EXPECT_FLOAT_EQ(rig.menu.RowOrigin(25).y, rig.menu.Rows()[25].y + 16.0f);
  rig.menu.SetFocus(29);
  EXPECT_EQ(rig.menu.FirstShownRow(), 12);
  rig.menu.SetFocus(2);
  EXPECT_EQ(rig.menu.FirstShownRow(), 2);
  // Picture pages are not limited to 40 rows.
  rig.source.pages = Pages({50});
  rig.menu.Reload(true);
  EXPECT_EQ(rig.menu.RowCount(), 50);
}

TEST(PcMenuLayout, CardsPerRow) {
  PcMenu menu;
  for (auto [width, cards] : {std::pair{1280.0f, 7}, std::pair{2560.0f, 16}, std::pair{800.0f, 7},
                              std::pair{1700.0f, 10}}) {
    menu.SetCanvasWidth(width);
    EXPECT_EQ(menu.CardsPerRow(), cards) << width;
  }
}

// ---- Tabs ----------------------------------------------------------------

TEST(PcMenuTabs, AStripThatFits) {
  // The strip starts at title x + 6 = -44 and may use 101 units.
  MenuRig rig;
  rig.source.pages = Pages({2});
  rig.source.tabs = {"t_display", "t_audio", "t_controls"};
  rig.Start();
  EXPECT_EQ(rig.menu.TabScroll(), 0.0f);
  const std::vector<std::pair<float, float>> spans{{-44, -35}, {-31.5f, -24.5f}, {-21, -11}};
  EXPECT_EQ(rig.menu.TabSpans(), spans);
  EXPECT_EQ(rig.menu.TabOrder(), (std::vector<std::int32_t>{0, 1, 2}));
}

TEST(PcMenuTabs, RightToLeftReversesAndRightAligns) {
  MenuRig rig;
  rig.source.pages = Pages({2});
  rig.source.tabs = {"t_display", "t_audio", "t_controls"};
  rig.Start(9);
  EXPECT_EQ(rig.menu.TabOrder(), (std::vector<std::int32_t>{2, 1, 0}));
  EXPECT_FLOAT_EQ(rig.menu.TabScroll(), -(101.0f - 33.0f));
  EXPECT_FLOAT_EQ(rig.menu.TabSpans().back().second, 57.0f);
  EXPECT_FLOAT_EQ(rig.menu.TabSpans().front().first, 57.0f - 33.0f);
}

TEST(PcMenuTabs, AnOverflowingStripKeepsTheCurrentTabInside) {
  MenuRig rig;
  rig.source.pages = Pages({2});
  for (int i = 0; i < 10; ++i) rig.source.tabs.push_back("t_longlabel" + std::to_string(i));
  // Ten tabs of 12 units with gaps of 3.5: 151.5 units.
  for (std::int32_t current : {9, 0, 5, 42}) {
    rig.source.tab = current;
    rig.Start();
    const std::int32_t shown = std::min(current, 9);
    const auto k = static_cast<std::size_t>(shown);
    EXPECT_GE(rig.menu.TabSpans()[k].first, -44.0f - 0.01f) << current;
    EXPECT_LE(rig.menu.TabSpans()[k].second, 57.0f + 0.01f) << current;
    EXPECT_GE(rig.menu.TabScroll(), 0.0f);
    EXPECT_LE(rig.menu.TabScroll(), 50.5f);
  }
  rig.source.tab = 9;
  rig.Start();
  EXPECT_FLOAT_EQ(rig.menu.TabScroll(), 50.5f);
  // Tab 3 spans -48 .. -36, only partly inside the strip: no hit on it.
  EXPECT_FLOAT_EQ(rig.menu.TabSpans()[3].first, -48.0f);
  const float title = kTitlePosition.y;
  EXPECT_EQ(rig.menu.HitTabStrip({-40.0f - 7.5f, title}), -1);
  EXPECT_EQ(rig.menu.HitTabStrip({-30.0f - 7.5f, title}), 4);
}

TEST(PcMenuTabs, AnUnmeasurableLabelIsEightWide) {
  MenuRig rig;
  rig.source.pages = Pages({2});
  rig.source.tabs = {"t_a", "t_unknown", "t_b"};
  rig.instance->unmeasurable["t_unknown"] = 1;
  rig.Start();
  EXPECT_FLOAT_EQ(rig.menu.TabSpans()[1].second - rig.menu.TabSpans()[1].first, 8.0f);
  EXPECT_FLOAT_EQ(rig.menu.TabSpans()[0].second - rig.menu.TabSpans()[0].first, 3.0f);
  // Without a text context every tab is unmeasured.
  PcMenu plain;
  ui::UifModel model = OptionMenuModel();
  plain.BuildElements(model, -1, -1);
  plain.Attach(&rig.source);
  EXPECT_FLOAT_EQ(plain.TabSpans()[0].second - plain.TabSpans()[0].first, 8.0f);
}

// ---- Hit areas -------------------------------------------------------------

struct HitCase {
  const char* what;
  glm::vec2 at;  // px (root units, before the -7.5) and py; or pixels for the pixel cases
  std::int32_t expected;
};

glm::vec2 FromRoot(glm::vec2 p) { return {p.x - 7.5f, p.y}; }
glm::vec2 FromPixel(glm::vec2 p) { return {(p.x - 640.0f) / 10.0f, (360.0f - p.y) / 10.0f}; }

TEST(PcMenuHits, RowsTabsBackUpdateAndSupport) {
  MenuRig rig;
  rig.source.pages = Pages({5});
  rig.source.tabs = {"t_display", "t_audio", "t_controls"};
  rig.source.update = MakeItem(90, 1, "pc_update");
  rig.Start();
  // Wide rows at 18 - 3k; boxes from label x - 1 to 47 + 14 + 1, half a step above and below.
  const HitCase rows[] = {
      {"row 0", {-50, 18}, 0},          {"left of row 0", {-51.5f, 18}, -1}, {"right end", {62, 18}, 0},
      {"past the right end", {62.5f, 18}, -1}, {"low edge of row 0", {0, 16.6f}, 0}, {"top of row 1", {0, 16.4f}, 1},
      {"above row 0", {0, 19.6f}, -1},  {"row 4", {10, 5.2f}, 4},           {"below the rows", {10, 4.4f}, -1},
  };
  for (const HitCase& c : rows) EXPECT_EQ(rig.menu.HitRow(FromRoot(c.at)), c.expected) << c.what;

  const float ty = kTitlePosition.y;
  const HitCase tabs[] = {
      {"previous arrow", {-50, ty}, -2}, {"previous arrow edge", {-44.5f, ty}, -2}, {"next arrow", {60, ty}, -3},
      {"tab 0", {-40, ty}, 0},           {"tab 1 margin", {-33, ty}, 1},            {"tab 2", {-15, ty}, 2},
      {"past the tabs", {-8, ty}, -1},   {"too high", {-40, ty + 1.7f}, -1},        {"low edge", {-40, ty - 1.5f}, 0},
  };
  for (const HitCase& c : tabs) EXPECT_EQ(rig.menu.HitTabStrip(FromRoot(c.at)), c.expected) << c.what;

  const HitCase back[] = {
      {"back icon left", {-55, -31}, 1}, {"back icon low right", {-40, -33}, 1},
      {"right of it", {-39.9f, -31}, 0}, {"below it", {-50, -33.1f}, 0},
  };
  for (const HitCase& c : back) EXPECT_EQ(rig.menu.HitBackIcon(FromRoot(c.at)), c.expected == 1) << c.what;

  // The update button before and after its rectangle is known (pixels).
  EXPECT_FALSE(rig.menu.HitUpdateButton(FromPixel({1050, 110})));
  rig.menu.SetUpdateButtonRect(glm::vec4(1000, 100, 1100, 120));
  const HitCase update[] = {
      {"inside", {1050, 110}, 1},   {"top-left margin", {996.5f, 94.5f}, 1}, {"left of it", {995, 100}, 0},
      {"bottom-right margin", {1103.5f, 125.5f}, 1}, {"below it", {1104, 127}, 0},
  };
  for (const HitCase& c : update) EXPECT_EQ(rig.menu.HitUpdateButton(FromPixel(c.at)), c.expected == 1) << c.what;

  // The support entry before its rectangle is known: from 1185 - 10 x its
  // width - 4 to 1189, 16 pixels about y 670.
  const float w = rig.menu.SupportWidth();
  ASSERT_GT(w, 0.0f);
  const float x0 = 1185.0f - 10.0f * w - 4.0f;
  const HitCase support[] = {
      {"right end", {1188.5f, 685.5f}, 1}, {"past the right end", {1189.5f, 670}, 0}, {"left end", {x0 + 0.5f, 654.5f}, 1},
      {"left of it", {x0 - 0.5f, 670}, 0}, {"below it", {1100, 686.5f}, 0},
  };
  for (const HitCase& c : support) EXPECT_EQ(rig.menu.HitSupportEntry(FromPixel(c.at)), c.expected == 1) << c.what;
  rig.menu.SetSupportRect(glm::vec4(900, 660, 1000, 680));
  EXPECT_TRUE(rig.menu.HitSupportEntry(FromPixel({897, 685})));
  EXPECT_FALSE(rig.menu.HitSupportEntry(FromPixel({1100, 670})));

  // Without tabs the update button has no hit area, and on a settings page
  // the support entry is hidden.
  rig.source.tabs.clear();
  rig.menu.Reload(true);
  EXPECT_FALSE(rig.menu.HitUpdateButton(FromPixel({1050, 110})));
  EXPECT_FALSE(rig.menu.HitSupportEntry(FromPixel({950, 670})));

  // A picture page without tabs shows the entry, its width estimated all the same.
  MenuRig picture;
  picture.source.pages = Pages({3});
  picture.source.picturePage = true;
  picture.Start();
  EXPECT_FLOAT_EQ(picture.menu.SupportWidth(), w);
  EXPECT_TRUE(picture.menu.HitSupportEntry(FromPixel({x0 + 0.5f, 670})));
}

Page Cards(int cards, int lines) {
  Page page = MakePage(cards + lines);
  for (int i = 0; i < cards; ++i) page.items[static_cast<std::size_t>(i)].isAction = true;
  return page;
}

TEST(PcMenuHits, MuseumGridShelfAndPreview) {
  struct GridCase {
    const char* what;
    int cards;
    glm::vec2 pixel;
    std::int32_t expected;
  };
  // Eight cards: 4 columns of 280 x 140 from x 41 (stride 306), rows at 158
  // and 360, each 184 high; nine: 5 columns of 216 x 120 from 60, the second
  // row of four from 178, rows at 158 and 340.
  const GridCase grid[] = {
      {"8: first card", 8, {41.5f, 158.5f}, 0}, {"8: its corner", 8, {320.5f, 341.5f}, 0},
      {"8: between cards", 8, {334, 200}, -1}, {"8: second card", 8, {347.5f, 200}, 1},
      {"8: last card", 8, {1238.5f, 543.5f}, 7}, {"8: first list row", 8, {640, 554}, 8},
      {"8: second list row", 8, {939, 596}, 9}, {"8: left of the list", 8, {339, 564}, -1},
      {"9: first card", 9, {60.5f, 158.5f}, 0},     {"9: second row starts later", 9, {100, 400}, -1},
      {"9: card 5", 9, {178.5f, 340.5f}, 5}, {"9: last card", 9, {1101.5f, 503.5f}, 8},
      {"9: first list row", 9, {400, 564}, 9},
  };
  for (const GridCase& c : grid) {
    MenuRig rig;
    rig.source.pages = {Cards(c.cards, 2)};
    rig.source.archiveMode = 1;
    rig.Start();
    EXPECT_EQ(rig.menu.CardCount(), c.cards);
    EXPECT_EQ(rig.menu.HitRow(FromPixel(c.pixel)), c.expected) << c.what;
  }

  // The shelf: 7 cards a row on a 1280 canvas, 128 wide every 140 from 156.
  MenuRig rig;
  rig.source.pages = {Cards(10, 0)};
  rig.source.archiveMode = 2;
  rig.Start();
  EXPECT_EQ(rig.menu.WindowCount(), 7);
  const GridCase shelf[] = {
      {"first card", 0, {156.5f, 503.5f}, 0}, {"its corner", 0, {283.5f, 574.5f}, 0}, {"between", 0, {290, 540}, -1},
      {"second card", 0, {296.5f, 540}, 1},  {"below the cards", 0, {296.5f, 576}, -1},
      {"preview area", 0, {640, 300}, 0},    {"left of the preview", 0, {390, 300}, -1},
  };
  for (const GridCase& c : shelf) EXPECT_EQ(rig.menu.HitMuseum(FromPixel(c.pixel)), c.expected) << c.what;
  rig.menu.SetFocus(9);
  EXPECT_EQ(rig.menu.FirstShownRow(), 3);
  EXPECT_EQ(rig.menu.HitMuseum(FromPixel({156.5f, 540})), 3);
  EXPECT_EQ(rig.menu.HitMuseum(FromPixel({888.5f, 435.5f})), 9);
}

// ---- Drop-down list --------------------------------------------------------

TEST(PcMenuDropdown, GeometryOfTheOpenList) {
  MenuRig rig;
  Page left = MakePage(12, 0, 0);
  Page right = MakePage(2, 20, 1);
  for (Page* page : {&left, &right}) {
    for (Item& item : page->items) {
      item = MakeItem(item.id, 12);
      item.listPicker = true;
    }
  }
  left.items[2].value = 11;
  rig.source.pages = {left, right};
  rig.Start();
  EXPECT_FALSE(rig.menu.DropdownGeometry().has_value());

  rig.menu.SetFocus(2);
  ASSERT_TRUE(rig.menu.OpenList());
  std::optional<PcMenu::DropdownList> list = rig.menu.DropdownGeometry();
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->shownCount, 8);
  EXPECT_FLOAT_EQ(list->left, (-9.0f - 7.5f) * 10.0f + 640.0f - 156.0f);
  EXPECT_FLOAT_EQ(list->right - list->left, 312.0f);
  EXPECT_FLOAT_EQ(list->bottom - list->top, 34.0f * 8 + 46.0f);
  EXPECT_FLOAT_EQ(list->top, 378.0f - 10.0f * rig.menu.Rows()[2].y);
  EXPECT_EQ(list->current, 11);
  EXPECT_EQ(list->hovered, 11);
  EXPECT_EQ(list->firstShown, 4);
  EXPECT_EQ(list->choices.size(), 12u);

  // Every row's box lies within 84..642 and 40..928; a low row's box ends at 642.
  for (std::int32_t row = 0; row < rig.menu.RowCount(); ++row) {
    rig.menu.SetFocus(row);
    ASSERT_TRUE(rig.menu.OpenList());
    list = rig.menu.DropdownGeometry();
    ASSERT_TRUE(list.has_value());
    EXPECT_GE(list->top, 84.0f) << row;
    EXPECT_LE(list->bottom, 642.0f) << row;
    EXPECT_GE(list->left, 40.0f) << row;
    EXPECT_LE(list->left, 928.0f) << row;
  }
  rig.menu.SetFocus(11);
  rig.menu.OpenList();
  EXPECT_FLOAT_EQ(rig.menu.DropdownGeometry()->bottom, 642.0f);

  // Not a list item, or a list of one choice: nothing to open.
  rig.source.pages[0].items[0].listPicker = false;
  rig.source.pages[0].items[1] = MakeItem(1, 1);
  rig.source.pages[0].items[1].listPicker = true;
  rig.menu.Reload(true);
  for (std::int32_t row : {0, 1}) {
    rig.menu.SetFocus(row);
    EXPECT_FALSE(rig.menu.OpenList());
    EXPECT_FALSE(rig.menu.DropdownGeometry().has_value());
  }
}

// ---- Layout report ---------------------------------------------------------

class PcMenuReport : public ::testing::Test {
 protected:
  // The variable is read once per run: set before any report is asked.
  static void SetUpTestSuite() { setenv("HV_PC_LAYOUT_LOG", "1", 1); }
};

TEST_F(PcMenuReport, OneBlockPerChangedLayout) {
  MenuRig rig;
  Page page = MakePage(3);
  page.items[1].label = "Custom Name";
  rig.source.pages = {page};
  rig.source.tabs = {"t_display", "t_audio"};
  rig.Start();
  const PcMenu::Elements& n = rig.menu.Nodes();
  rig.instance->rects[n.rows[0].label] = {140, 170, 200, 190};
  rig.instance->rects[n.help] = {90, 540, 1190, 626};

  test::LogCapture log;
  rig.menu.LogLayout(*rig.instance);
  // One info line: the report (its line breaks escaped by the log), then "pc-layout end".
  const std::vector<std::string> lines = log.Lines("info");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("pc-layout page pc_title")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("back none\\npc-layout end")) << lines[0];
  const std::string text = rig.menu.LayoutReport(*rig.instance);
  EXPECT_NE(text.find("pc-layout page pc_title lang 0 wide 1 step 3.00 line 2.40 scroll 0.00 cursor 0 rows 3\n"),
            std::string::npos)
      << text;
  // Label 140..200; its room from (-50 - 7.5) x 10 + 640 = 65 to the pixel
  // of 47 - 14 - 2 = 31 (875); the value room 1035 +- 125.
  EXPECT_NE(text.find("pc-layout row 0 k0 col 0 lines 1 label 140.0 170.0 200.0 190.0 labelroom 65.0 875.0 value none "
                      "valueroom 910.0 1160.0 dec none inc none\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("pc-layout row 1 custom col 0"), std::string::npos);
  EXPECT_NE(text.find("pc-layout header 0 none\n"), std::string::npos);
  EXPECT_NE(text.find("pc-layout tab 1 t_audio none\n"), std::string::npos);
  EXPECT_NE(text.find("pc-layout strip prev none next none room 125.0 1205.0\n"), std::string::npos);
  EXPECT_NE(text.find("pc-layout donate none\n"), std::string::npos);
  EXPECT_NE(text.find("pc-layout help 90.0 540.0 1190.0 626.0 box 90 540 1190 626\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("pc-layout nav none back none\n"));
  EXPECT_EQ(text.find("pc-layout scroll"), std::string::npos);

  // The same layout next frame writes nothing; a change writes a new block.
  rig.menu.LogLayout(*rig.instance);
  EXPECT_EQ(log.Lines("info").size(), 1u);
  rig.menu.SetFocus(2);
  rig.menu.LogLayout(*rig.instance);
  ASSERT_EQ(log.Lines("info").size(), 2u);
  EXPECT_NE(log.Lines("info")[1].find("cursor 2 rows 3"), std::string::npos);
}

TEST_F(PcMenuReport, TheScrollLineOfAnOverflowingPage) {
  MenuRig rig;
  rig.source.pages = Pages({20});
  rig.Start();
  const std::string report = rig.menu.LayoutReport(*rig.instance);
  // flags: shown + can scroll down; the boxes in pixels.
  EXPECT_NE(report.find("pc-layout scroll flags 5 up 594.0 95.0 666.0 117.0 down 594.0 480.0 666.0 504.0 bar 1215.0 "
                        "125.0 1224.0 504.0\n"),
            std::string::npos)
      << report;
}

TEST_F(PcMenuReport, PicturePagesReportTheirWindowsRows) {
  MenuRig rig;
  rig.source.pages = Pages({30});
  rig.source.picturePage = true;
  rig.Start();
  rig.menu.SetFocus(25);  // rows 8..25 in slots 0..17
  rig.instance->rects[rig.menu.Nodes().rows[0].label] = {1, 2, 3, 4};
  const std::string report = rig.menu.LayoutReport(*rig.instance);
  EXPECT_NE(report.find("pc-layout row 8 k8 col 0 lines 1 label 1.0 2.0 3.0 4.0"), std::string::npos) << report;
  EXPECT_NE(report.find("pc-layout row 25 k25"), std::string::npos);
  EXPECT_EQ(report.find("pc-layout row 7 "), std::string::npos);
  EXPECT_EQ(report.find("pc-layout row 26 "), std::string::npos);
  EXPECT_NE(report.find("valueroom 285.0 585.0"), std::string::npos);  // 435 +- 150
}

TEST_F(PcMenuReport, NothingOnMuseumPagesWithAQuestionOrWithoutASource) {
  struct Case {
    const char* what;
    std::int32_t archive;
    std::string question;
    bool source;
  };
  const Case cases[] = {{"hall grid", 1, "", true},
                        {"shelf", 2, "", true},
                        {"question list", 0, "pc_update_question", true},
                        {"no source", 0, "", false}};
  for (const Case& c : cases) {
    MenuRig rig;
    rig.source.pages = Pages({3});
    rig.source.archiveMode = c.archive;
    rig.source.question = c.question;
    rig.menu.Attach(c.source ? &rig.source : nullptr);
    rig.menu.SetTextContext(&*rig.instance, 0);
    test::LogCapture log;
    rig.menu.LogLayout(*rig.instance);
    EXPECT_FALSE(log.Contains("pc-layout")) << c.what;
  }
}

}  // namespace
}  // namespace hv::game

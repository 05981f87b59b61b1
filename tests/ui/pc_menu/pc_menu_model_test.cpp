// The PC menu's element tree, reloading from the source with the focus kept
// by item id, the tick and the lookups by label key.
#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pc_menu_fixture.h"

namespace hv::game {
namespace {

using namespace test_pc_menu;

// The returned pointer goes straight into model.nodes, so it is good only while no nodes are
// added. A name that was never built gives null, which is why the element table below asserts on
// the result before reading through it.
const ui::UifNode* Named(const ui::UifModel& model, const std::string& name) {
  const std::uint64_t code = HashName48("pc_settings_" + name);
  for (const ui::UifNode& node : model.nodes)
    if (model.NodeName(node) == code) return &node;
  return nullptr;
}

// One expected row of the element tree. Only x and y of the offset are compared with the node's
// translation; the depth is checked separately, for the root alone.
struct ElementCase {
  std::string name;
  std::string parent;  // element name, or "" for node 1
  glm::vec2 offset;
  std::uint16_t kind;
};

TEST(PcMenuElements, EveryElementUnderItsNameParentAndOffset) {
  ui::UifModel model = OptionMenuModel();
  // The model already holds the template nodes, so the count of built elements is measured from
  // here.
  const std::size_t before = model.nodes.size();
  PcMenu menu;
  menu.BuildElements(model, 0, 1);

  std::vector<ElementCase> cases = {
      {"root", "", {-7.5f, 0}, ui::kUifKindPlain},
      {"title", "root", kTitlePosition, ui::kUifKindText},
      {"bar_group", "root", {0, 0}, ui::kUifKindPlain},
      {"bar", "bar_group", {0, 0}, ui::kUifKindMesh},
      {"arrow_up", "root", {0, 0}, ui::kUifKindMesh},
      {"arrow_down", "root", {0, 0}, ui::kUifKindMesh},
      {"bar_track", "root", {0, 0}, ui::kUifKindMesh},
      {"bar_thumb", "root", {0, 0}, ui::kUifKindMesh},
      {"help", "root", {5, -21.5f}, ui::kUifKindText},
      {"back_icon", "root", {-52, -31}, ui::kUifKindMesh},
      {"back_glow", "root", {-52, -31}, ui::kUifKindMesh},
      {"back_text", "root", {-50, -31}, ui::kUifKindText},
      {"quit_text", "root", {-25, -31}, ui::kUifKindText},
      {"navigation_text", "root", {2, -31}, ui::kUifKindText},
      {"tab_rule", "root", {0, 0}, ui::kUifKindMesh},
      {"tab_bar_group", "root", {0, 0}, ui::kUifKindPlain},
      {"tab_bar", "tab_bar_group", {0, 0}, ui::kUifKindMesh},
      {"tab_prev", "root", {0, 0}, ui::kUifKindText},
      {"tab_next", "root", {0, 0}, ui::kUifKindText},
      {"donate", "root", {0, 0}, ui::kUifKindText},
      {"update_button", "root", {0, 0}, ui::kUifKindText},
  };
  for (int i = 0; i < 6; ++i) {
    cases.push_back({fmt::format("section_{}", i), "root", {0, 0}, ui::kUifKindText});
    cases.push_back({fmt::format("line_{}", i), "root", {0, 0}, ui::kUifKindMesh});
  }
  // The group is pushed ahead of the value that hangs under it, as the parent lookup below needs
  // each parent to have been checked before its children.
  for (int i = 0; i < 40; ++i) {
    cases.push_back({fmt::format("label_{}", i), "root", {0, 0}, ui::kUifKindText});
    cases.push_back({fmt::format("group_{}", i), "root", {0, 0}, ui::kUifKindPlain});
    cases.push_back({fmt::format("value_{}", i), fmt::format("group_{}", i), {0, 0}, ui::kUifKindText});
    cases.push_back({fmt::format("decrease_{}", i), "root", {0, 0}, ui::kUifKindText});
    cases.push_back({fmt::format("increase_{}", i), "root", {0, 0}, ui::kUifKindText});
  }
  for (int i = 0; i < 10; ++i) cases.push_back({fmt::format("tab_{}", i), "root", {0, 0}, ui::kUifKindText});
  // Catches elements that are built but not listed: 21 fixed ones, 12 for the sections, 200 for
  // the rows and 10 tabs make 243 new nodes. The loop below catches the opposite, a listed element
  // that was not built.
  EXPECT_EQ(model.nodes.size(), before + cases.size());

  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ui::UifNode* node = Named(model, c.name);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind, c.kind);
    // A node stores its parent as an index into model.nodes, not as an id. NodeIndex turns id 1
    // into that index, and for a named parent the distance from the start of the vector gives it.
    // Parents stand ahead of their children in the table, so a missing one has already stopped the
    // test at the assertion and the subtraction never sees null.
    const std::int32_t parent = c.parent.empty() ? model.NodeIndex(1)
                                                 : static_cast<std::int32_t>(Named(model, c.parent) - model.nodes.data());
    EXPECT_EQ(node->parent, parent);
    EXPECT_EQ(node->translation.x, c.offset.x);
    EXPECT_EQ(node->translation.y, c.offset.y);
  }
  EXPECT_EQ(Named(model, "root")->translation.z, 0.5f);  // the template's depth

  const PcMenu::Elements& n = menu.Nodes();
  // The last slot of each array stands for the rest: row 39 of 40, section 5 of 6 and tab 9 of 10
  // must hold ids that lead back to the nodes of those names.
  EXPECT_EQ(model.NodeName(*model.Node(n.rows[39].increase)), HashName48("pc_settings_increase_39"));
  EXPECT_EQ(model.NodeName(*model.Node(n.sections[5].rule)), HashName48("pc_settings_line_5"));
  EXPECT_EQ(model.NodeName(*model.Node(n.tabs[9])), HashName48("pc_settings_tab_9"));

  // Arrows 35 pixels wide, the help box 1100 x 60, both keeping their anchors.
  const ui::UifNode& arrow = *Named(model, "decrease_7");
  // Ten pixels make one unit, so 35 pixels are 3.5 units, split evenly around the anchor into
  // -1.75 and 1.75.
  EXPECT_FLOAT_EQ(arrow.textBoxFirst.x, -1.75f);
  EXPECT_FLOAT_EQ(arrow.textBoxSecond.x, 1.75f);
  const ui::UifNode& help = *Named(model, "help");
  EXPECT_FLOAT_EQ(help.textBoxSecond.x - help.textBoxFirst.x, 110.0f);
  // The first corner is the upper one, hence the reversed subtraction compared with the width.
  EXPECT_FLOAT_EQ(help.textBoxFirst.y - help.textBoxSecond.y, 6.0f);
  // The two x edges cancel out only if the box is centred on its anchor.
  EXPECT_FLOAT_EQ(help.textBoxFirst.x + help.textBoxSecond.x, 0.0f);

  // The scroll nodes are unit quads of their own without sub-meshes.
  for (const char* name : {"arrow_up", "arrow_down", "bar_track", "bar_thumb"}) {
    SCOPED_TRACE(name);
    const ui::UifNode& q = *Named(model, name);
    EXPECT_EQ(q.positions, (std::vector<glm::vec2>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
    // Two triangles that share the diagonal from corner 0 to corner 2.
    EXPECT_EQ(q.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_TRUE(q.vertexGroups.empty());
  }
  EXPECT_EQ(Named(model, "arrow_up")->colour, glm::vec4(1.0f));
  EXPECT_FALSE(Named(model, "bar")->vertexGroups.empty());  // the focus bar keeps the template's mesh

  // Back icon and glow on the right half of their images.
  const std::vector<glm::vec2> rightHalf{{0.5f, 0}, {0.5f, 1}, {1, 1}, {1, 0}};
  // The two image arguments of BuildElements, 0 and 1, arrive as the first texture of the icon and
  // of the glow.
  EXPECT_EQ(Named(model, "back_icon")->textures[0], 0);
  EXPECT_EQ(Named(model, "back_icon")->uvs, rightHalf);
  EXPECT_EQ(Named(model, "back_glow")->textures[0], 1);
  EXPECT_EQ(Named(model, "back_glow")->uvs, rightHalf);
  EXPECT_EQ(menu.TitlePosition(), kTitlePosition);
}

TEST(PcMenuElements, BackImagesOnlyWhenBothAreGiven) {
  // Each image is left out once while the other is present. One valid index is not enough: the
  // icon then keeps the textures and the uvs of template node 113.
  for (auto [icon, glow] : {std::pair{-1, 1}, std::pair{0, -1}}) {
    ui::UifModel model = OptionMenuModel();
    PcMenu menu;
    menu.BuildElements(model, icon, glow);
    const ui::UifNode& back = *Named(model, "back_icon");
    EXPECT_EQ(back.textures, model.Node(113)->textures);
    EXPECT_EQ(back.uvs, model.Node(113)->uvs);
  }
}

// The option menu expands prompt tokens in these six text nodes.
TEST(PcMenuElements, ThePromptTextNodesAreTheTokenCarryingTexts) {
  ui::UifModel model = OptionMenuModel();
  PcMenu menu;
  menu.BuildElements(model, 0, 1);
  const std::array<std::int32_t, 6> ids = menu.PromptTextNodes();
  // The order matters, since ids[i] is compared with the node of names[i].
  const char* names[6] = {"tab_prev", "tab_next", "donate", "update_button", "navigation_text", "help"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const ui::UifNode* node = Named(model, names[i]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(ids[i], static_cast<std::int32_t>(node->id));
  }
  // Without the templates every id is -1.
  ui::UifModel empty;
  PcMenu bare;
  bare.BuildElements(empty, 0, 1);
  for (const std::int32_t id : bare.PromptTextNodes()) EXPECT_EQ(id, -1);
}

TEST(PcMenuElements, AModelWithoutTemplatesBuildsNothingAndStillLaysOut) {
  ui::UifModel model;
  PcMenu menu;
  menu.BuildElements(model, 0, 1);
  EXPECT_TRUE(model.nodes.empty());
  // Rows without nodes carry kNoNode, yet the menu still takes its rows from the source, so its
  // logic does not depend on the elements having been built.
  EXPECT_EQ(menu.Nodes().rows[0].label, PcMenu::kNoNode);
  TableSource source;
  source.pages = {MakePage(3)};
  menu.Attach(&source);
  EXPECT_EQ(menu.RowCount(), 3);
}

// ---- Reload --------------------------------------------------------------

TEST(PcMenuReload, WithoutASourceThereIsNothing) {
  MenuRig rig;
  rig.menu.Attach(nullptr);
  EXPECT_EQ(rig.menu.RowCount(), 0);
  EXPECT_TRUE(rig.menu.TabSpans().empty());
  EXPECT_EQ(rig.menu.FocusedRow(), nullptr);
  EXPECT_FALSE(rig.menu.HasQuestionList());
  EXPECT_FALSE(rig.menu.SupportEntryShown());
  // Thirty active ticks span two of the 15-tick intervals expected further down for a menu without
  // a source, so the periodic reload is covered too.
  for (int i = 0; i < 30; ++i) rig.menu.Tick(true);
  EXPECT_EQ(rig.menu.RowCount(), 0);
}

TEST(PcMenuReload, AttachTellsTheSourceAndStartsAtTheTop) {
  MenuRig rig;
  rig.source.pages = {MakePage(4)};
  rig.Start();
  EXPECT_EQ(rig.source.calls, std::vector<std::string>{"opened"});
  EXPECT_EQ(rig.menu.Focus(), 0);
  EXPECT_EQ(rig.menu.FocusedRow()->id, 0);
}

TEST(PcMenuReload, AMovedRowKeepsTheFocusByItemId) {
  MenuRig rig;
  rig.source.pages = {MakePage(5)};
  rig.Start();
  rig.menu.SetFocus(3);
  // Two rows are inserted in front of the focused one.
  rig.source.pages[0].items.insert(rig.source.pages[0].items.begin(), {MakeItem(100), MakeItem(101)});
  rig.menu.Reload(true);
  // The item with id 3 moves from row 3 to row 5 behind the two inserted rows. A focus kept by
  // index would now be on item 1.
  EXPECT_EQ(rig.menu.Focus(), 5);
  EXPECT_EQ(rig.menu.FocusedRow()->id, 3);
}

TEST(PcMenuReload, AVanishedItemClampsTheFocusAndClosesWhatWasOpenOnIt) {
  MenuRig rig;
  Page page = MakePage(5);
  page.items[4].confirms = true;
  rig.source.pages = {page};
  rig.Start();
  rig.menu.SetFocus(4);
  // The confirmation and the preview both belong to item 4, which is removed next. The page is
  // edited in the source only; the menu notices at the following Reload.
  rig.menu.OpenConfirmation(false);
  rig.menu.SetPreview(4, 1);
  rig.source.pages[0].items.pop_back();
  rig.menu.Reload(true);
  EXPECT_EQ(rig.menu.Focus(), 4);  // the back row of four rows
  EXPECT_FALSE(rig.menu.ConfirmationOpen());
  EXPECT_EQ(rig.menu.PreviewItem(), -1);

  // A list open on an item that stops being a list item closes; the
  // preview of a still present item stays.
  rig.source.pages[0].items[1].listPicker = true;
  rig.menu.Reload(true);
  rig.menu.SetFocus(1);
  // Asserted because the later check that the list has closed would pass without meaning if it had
  // never opened.
  ASSERT_TRUE(rig.menu.OpenList());
  rig.menu.SetPreview(1, 1);
  rig.source.pages[0].items[1].listPicker = false;
  rig.menu.Reload(true);
  EXPECT_FALSE(rig.menu.ListOpen());
  EXPECT_EQ(rig.menu.PreviewItem(), 1);
}

TEST(PcMenuReload, AConfirmationClosesWhenItsItemIsDisabled) {
  MenuRig rig;
  Page page = MakePage(2);
  page.items[1].confirms = true;
  rig.source.pages = {page};
  rig.Start();
  rig.menu.SetFocus(1);
  rig.menu.OpenConfirmation(false);
  // A reload with the item unchanged must leave the confirmation open. This pins the closing below
  // on the disabled item and not on reloading as such.
  rig.menu.Reload(true);
  EXPECT_TRUE(rig.menu.ConfirmationOpen());
  rig.source.pages[0].items[1].enabled = false;
  rig.menu.Reload(true);
  EXPECT_FALSE(rig.menu.ConfirmationOpen());
}

TEST(PcMenuReload, AConfirmationFromTheUpdateButtonLivesAsLongAsTheUpdateItem) {
  MenuRig rig;
  rig.source.pages = {MakePage(2)};
  Item update = MakeItem(50, 1, "pc_update_row");
  update.confirms = true;
  rig.source.update = update;
  rig.Start();
  rig.menu.OpenConfirmation(true);
  // While the confirmation from the button is open, FocusedRow answers with the update item, which
  // is on no page. Once it closes, the answer is page row 0 again.
  EXPECT_EQ(rig.menu.FocusedRow()->id, 50);
  rig.menu.Reload(true);
  EXPECT_TRUE(rig.menu.ConfirmationOpen());
  rig.source.update.reset();
  rig.menu.Reload(true);
  EXPECT_FALSE(rig.menu.ConfirmationOpen());
  EXPECT_FALSE(rig.menu.ConfirmationFromButton());
  EXPECT_EQ(rig.menu.FocusedRow()->id, 0);
}

TEST(PcMenuReload, TheFocusClampsToTheTabStripOnlyWithTabs) {
  MenuRig rig;
  rig.source.pages = {MakePage(3)};
  rig.Start();
  // Index -1 is the tab strip and the index equal to the row count is the back row. Without tabs
  // the lowest focus is 0, so with three rows the range is 0 to 3; with tabs it starts at -1.
  rig.menu.SetFocus(-1);
  EXPECT_EQ(rig.menu.Focus(), 0);
  rig.menu.SetFocus(7);
  EXPECT_EQ(rig.menu.Focus(), 3);  // the back row
  rig.source.tabs = {"t_a", "t_b"};
  rig.menu.Reload(true);
  rig.menu.SetFocus(-4);
  EXPECT_EQ(rig.menu.Focus(), -1);
  EXPECT_EQ(rig.menu.FocusedRow(), nullptr);
}

// The back row has no item id to be found by, so it has to be followed as the position behind the
// last row. Here that moves from 3 to 4; a kept index 3 would land on the new item.
TEST(PcMenuReload, TheBackRowStaysFocused) {
  MenuRig rig;
  rig.source.pages = {MakePage(3)};
  rig.Start();
  rig.menu.SetFocus(3);
  rig.source.pages[0].items.push_back(MakeItem(9));
  rig.menu.Reload(true);
  EXPECT_EQ(rig.menu.Focus(), 4);
  EXPECT_EQ(rig.menu.FocusedRow(), nullptr);
}

TEST(PcMenuReload, APageChangeTakesTheSourcesFocusRequest) {
  struct Case {
    std::int32_t request;
    std::int32_t focus;
  };
  // A request of -1 starts at the top, 2 is taken as it is, and 9 clamps to 5, the back row of
  // five rows. The earlier focus on row 3 is kept in none of them.
  for (const Case c : {Case{-1, 0}, Case{2, 2}, Case{9, 5}}) {
    MenuRig rig;
    rig.source.pages = {MakePage(5)};
    rig.Start();
    rig.menu.SetFocus(3);
    rig.source.focusRequest = c.request;
    rig.menu.ReloadAfterPageChange();
    EXPECT_EQ(rig.menu.Focus(), c.focus) << c.request;
    EXPECT_EQ(rig.menu.AnimationClock(), 0.0f);
  }
}

// A blocked choice that was only stepped onto belongs to the visit that
// showed it: entering the pages again or changing the page shows the row's
// value in force.
TEST(PcMenuReload, EnteringThePagesOrChangingThePageDropsAPreview) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing and get the rig as an
    // argument.
    void (*again)(MenuRig&);
  };
  const Case cases[] = {
      {"entered again", [](MenuRig& rig) { rig.menu.Attach(&rig.source); }},
      {"page change", [](MenuRig& rig) { rig.menu.ReloadAfterPageChange(); }},
      {"page change onto the row", [](MenuRig& rig) {
         // The focus returns to the very row that had the preview, and the preview must still be
         // gone.
         rig.source.focusRequest = 1;
         rig.menu.ReloadAfterPageChange();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuRig rig;
    Page page = MakePage(2);
    page.items[1].blockedNotes = {"", "blocked_1"};
    rig.source.pages = {page};
    rig.Start();
    rig.menu.SetFocus(1);
    rig.menu.SetPreview(1, 1);
    // The preview has to be showing first, or its absence afterwards would prove nothing.
    ASSERT_EQ(rig.menu.ShownChoice(*rig.menu.RowItem(1)), 1);
    c.again(rig);
    EXPECT_EQ(rig.menu.PreviewItem(), -1);
    EXPECT_EQ(rig.menu.ShownChoice(*rig.menu.RowItem(1)), 0);
    EXPECT_EQ(rig.menu.HelpTextKey(*rig.menu.RowItem(1)), "note_1");
  }
}

// ---- Tick ----------------------------------------------------------------

TEST(PcMenuTick, ReloadsEveryIntervalOfActiveTicks) {
  struct Case {
    std::int32_t interval;  // 0: no source
    int expectedEvery;
  };
  // An interval below 1 counts as 1, as -4 shows. The 45 ticks are a multiple of 1, 3 and 15, so
  // the expected number of reloads divides evenly.
  for (const Case c : {Case{1, 1}, Case{3, 3}, Case{15, 15}, Case{0, 15}, Case{-4, 1}}) {
    MenuRig rig;
    rig.source.pages = {MakePage(2)};
    rig.source.interval = c.interval;
    rig.menu.Attach(c.interval == 0 ? nullptr : &rig.source);
    rig.menu.SetTextContext(&*rig.instance, 0);
    int reloads = 0;
    for (int tick = 1; tick <= 45; ++tick) {
      // Read ahead of both ticks, so a reload from the inactive one is noticed as well. If
      // inactive ticks counted, interval 3 would reload in round 2, and 2 % 3 is not 0.
      const int before = rig.source.builds;
      rig.menu.Tick(false);  // inactive ticks do not count
      rig.menu.Tick(true);
      if (rig.source.builds != before) {
        ++reloads;
        EXPECT_EQ(tick % c.expectedEvery, 0) << c.interval << " at " << tick;
      }
    }
    // A menu without a source asks nobody: its reloads change nothing.
    if (c.interval != 0) {
      EXPECT_EQ(reloads, 45 / c.expectedEvery) << c.interval;
    } else {
      EXPECT_EQ(rig.menu.RowCount(), 0);
    }
    // 45 rounds of two ticks, each adding 2, make 180.
    EXPECT_EQ(rig.menu.AnimationClock(), 180.0f);  // 2 a tick, active or not
  }
}

TEST(PcMenuTick, TextsAreMeasuredOncePerLanguage) {
  MenuRig rig;
  rig.source.pages = {MakePage(3)};
  // With interval 1 each active tick reloads, so the five ticks below give five chances to measure
  // again.
  rig.source.interval = 1;
  rig.instance->unmeasurable["c1"] = 1;  // failures are asked again: a font may still be loading
  rig.Start();
  auto asks = [&rig](const std::string& text) {
    return std::count_if(rig.instance->asks.begin(), rig.instance->asks.end(),
                         [&text](const FixedMetricsInstance::Ask& a) { return a.text == text; });
  };
  const auto hg = asks("Hg");
  const auto failed = asks("c1");
  EXPECT_EQ(hg, 1);
  for (int i = 0; i < 5; ++i) rig.menu.Tick(true);
  EXPECT_EQ(asks("Hg"), hg);
  EXPECT_EQ(asks("k1"), 1);  // the row height and the two-line check share one measure
  EXPECT_GT(asks("c1"), failed);
  rig.menu.SetTextContext(&*rig.instance, 3);
  // A changed language makes the old measures useless, so the same text is asked for once more,
  // now with language 3.
  EXPECT_EQ(asks("Hg"), hg + 1);
  EXPECT_EQ(rig.instance->asks.back().language, 3);
  EXPECT_EQ(rig.instance->asks.back().font, 2);
}

// ---- Lookups ---------------------------------------------------------------

TEST(PcMenuLookups, FindItemPrefersTheUpdateRowThenThePagesThenTheSource) {
  MenuRig rig;
  Page page = MakePage(3);
  // "shared" is the label of a page item and of a hidden item at once, so the id returned shows
  // which place was searched first. Later the update row takes the same label and wins over both.
  page.items[1].label = "shared";
  rig.source.pages = {page};
  Item update = MakeItem(70, 1, "update_only");
  rig.source.update = update;
  rig.source.hidden["shared"] = MakeItem(80);
  rig.source.hidden["elsewhere"] = MakeItem(81);
  rig.Start();
  EXPECT_EQ(rig.menu.FindItem("update_only")->id, 70);
  EXPECT_EQ(rig.menu.FindItem("shared")->id, 1);
  EXPECT_EQ(rig.menu.FindItem("elsewhere")->id, 81);
  EXPECT_EQ(rig.menu.FindItem("nowhere"), nullptr);
  rig.source.update->label = "shared";
  rig.menu.Reload(true);
  EXPECT_EQ(rig.menu.FindItem("shared")->id, 70);
}

TEST(PcMenuLookups, FocusByKey) {
  MenuRig rig;
  rig.source.pages = {MakePage(4)};
  rig.source.update = MakeItem(70, 1, "update_only");
  rig.source.otherPages["k42"] = {MakePage(5, 40)};
  rig.Start();
  rig.menu.SetFocus(1);
  EXPECT_TRUE(rig.menu.FocusByKey("update_only"));
  // The update row is found, hence true, but it is not a row of the page and the focus stays where
  // it was.
  EXPECT_EQ(rig.menu.Focus(), 1);
  EXPECT_TRUE(rig.menu.FocusByKey("k3"));
  EXPECT_EQ(rig.menu.Focus(), 3);
  EXPECT_FALSE(rig.menu.FocusByKey("nowhere"));
  // A key on another page opens it, then focuses the row.
  EXPECT_TRUE(rig.menu.FocusByKey("k42"));
  // The opened page holds the ids 40 to 44.
  EXPECT_EQ(rig.menu.FocusedRow()->id, 42);
  EXPECT_EQ(rig.source.calls.back(), "open page of k42");
}

TEST(PcMenuLookups, ApplyByKeyOpensThePageAppliesAndReloads) {
  MenuRig rig;
  rig.source.pages = {MakePage(2)};
  rig.source.otherPages["k12"] = {MakePage(3, 10)};
  rig.Start();
  EXPECT_TRUE(rig.menu.ApplyByKey("k12", 1));
  // The order counts: the page with the item is opened before the change is applied, and apply
  // receives the item id 12 followed by the choice 1.
  EXPECT_EQ(rig.source.calls, (std::vector<std::string>{"opened", "open page of k12", "apply 12 1"}));
  EXPECT_EQ(rig.menu.FindItem("k12")->value, 1);  // reloaded after the change
  EXPECT_FALSE(rig.menu.ApplyByKey("nowhere", 1));

  rig.menu.Attach(nullptr);
  EXPECT_FALSE(rig.menu.ApplyByKey("k12", 0));
}

TEST(PcMenuLookups, HelpTextKeyOfTheShownChoice) {
  PcMenu menu;
  Item item = MakeItem(5, 3);
  item.blockedNotes = {"", "blocked_1"};
  item.choiceNotes = {"choice_0", "choice_1", ""};
  struct Case {
    std::int32_t value;
    std::optional<std::int32_t> preview;
    const char* key;
  };
  // The shown choice is looked up first in the blocked notes, then in the choice notes, and the
  // item's own note is the fallback. Choice 1 has both and gives blocked_1; choice 2 lies past the
  // two blocked notes and its choice note is empty, so note_5 remains. The values 7 and -1 fit
  // neither list and must not be used as an index.
  for (const Case c : {Case{0, {}, "choice_0"}, Case{1, {}, "blocked_1"}, Case{2, {}, "note_5"},
                       Case{0, 1, "blocked_1"}, Case{7, {}, "note_5"}, Case{-1, {}, "note_5"}}) {
    item.value = c.value;
    // A preview counts only for the item whose id it names, here 5. Passing -1 clears the one left
    // by the previous case, as the menu is shared by all of them.
    menu.SetPreview(c.preview ? 5 : -1, c.preview.value_or(0));
    EXPECT_EQ(menu.HelpTextKey(item), c.key) << c.value;
  }
}

TEST(PcMenuLookups, RowDetailsComeFromTheSource) {
  MenuRig rig;
  rig.source.pages = {MakePage(2, 7)};
  rig.Start();
  // The argument is a row index, not an id: with ids starting at 7, row 1 is item 8.
  EXPECT_EQ(rig.menu.RowDetails(1).title, "row 8");
  // Row 5 does not exist on a page of two, and the result is still a usable row with scale 1 and
  // no current line.
  const PcSettingsSource::Row none = rig.menu.RowDetails(5);
  EXPECT_EQ(none.scale, 1.0f);
  EXPECT_EQ(none.currentLine, -1);
}

}  // namespace
}  // namespace hv::game

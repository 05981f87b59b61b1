// The survival page over a source whose card menu a test sets: the layout,
// the text rule, the input with a recording sound, and the drawing as a
// recording draw list sees it over the synthetic UI fonts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "formats/text/ffnt.h"
#include "game/session/game.h"
#include "game/ui/survival_page.h"
#include "game/ui/ui_input.h"
#include "game/ui_assets/ui_assets.h"
#include "game/ui_assets/ui_assets_world.h"
#include "support/game/recording_audio.h"
#include "text/localize.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/text/text_layout.h"
#include "page_draws.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

namespace dir = ui_direction;
using Strings = std::vector<std::string>;
using Menu = PcSettingsSource::SurvivalMenuModel;
using Card = PcSettingsSource::SurvivalCard;

constexpr const char* kCursor = "Play_sys_cursor_01";
constexpr const char* kChange = "Play_sys_change_01";

class SurvivalSource : public PcSettingsSource {
 public:
  void BuildSettingsUi(std::vector<Page>& out) override { out.clear(); }
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t rowId) override { activated.push_back(rowId); }
  bool IsSurvivalPage() override { return true; }
  SurvivalMenuModel SurvivalMenu() override { return menu; }
  Menu menu;
  std::vector<std::int32_t> activated;
};

Card Entry(int id, std::string title, std::string value = {}) {
  Card card;
  card.id = id;
  card.title = std::move(title);
  card.value = std::move(value);
  return card;
}
// A menu of sections with these numbers of entries; entry ids count from 100.
Menu MenuOf(const std::vector<int>& sizes) {
  Menu menu;
  int id = 100;
  for (std::size_t s = 0; s < sizes.size(); ++s) {
    PcSettingsSource::SurvivalSection section{"section " + std::to_string(s), {}};
    for (int i = 0; i < sizes[s]; ++i, ++id) section.cards.push_back(Entry(id, "entry " + std::to_string(id)));
    menu.sections.push_back(std::move(section));
  }
  return menu;
}

// ---------------------------------------------------------------- layout and texts

TEST(SurvivalPageLayout, RoomyUpToNineEntriesCompactFromTen) {
  const struct {
    std::vector<int> sizes;
    std::vector<float> headerTops;
    float headerHeight;
    std::vector<float> rowTops;
    float rowHeight;
  } cases[] = {
      {{4, 3, 2}, {112, 348, 540}, 28, {150, 194, 238, 282, 386, 430, 474, 578, 622}, 40},
      {{4, 3, 3}, {112, 300, 452}, 24, {142, 178, 214, 250, 330, 366, 402, 482, 518, 554}, 34},
      // Sections without entries take no room, not even a gap.
      {{0, 2, 0, 1}, {112, 260}, 28, {150, 194, 298}, 40},
      {{0, 0}, {}, 0, {}, 0},
  };
  for (const auto& c : cases) {
    const Menu menu = MenuOf(c.sizes);
    const SurvivalLayout layout = SurvivalPage::BuildLayout(menu);
    ASSERT_EQ(layout.headers.size(), c.headerTops.size());
    for (std::size_t i = 0; i < c.headerTops.size(); ++i) {
      EXPECT_FLOAT_EQ(layout.headers[i].top, c.headerTops[i]) << i;
      EXPECT_FLOAT_EQ(layout.headers[i].bottom - layout.headers[i].top, c.headerHeight);
    }
    ASSERT_EQ(layout.rows.size(), c.rowTops.size());
    for (std::size_t i = 0; i < c.rowTops.size(); ++i) {
      EXPECT_EQ(layout.rows[i].index, static_cast<int>(i));
      EXPECT_FLOAT_EQ(layout.rows[i].top, c.rowTops[i]) << i;
      EXPECT_FLOAT_EQ(layout.rows[i].bottom - layout.rows[i].top, c.rowHeight);
    }
  }
  // The rows point at the menu's entries in order.
  const Menu menu = MenuOf({0, 2, 1});
  const SurvivalLayout layout = SurvivalPage::BuildLayout(menu);
  EXPECT_EQ(layout.rows[2].card, &menu.sections[2].cards[0]);
  EXPECT_EQ(layout.headers[0].title, "section 1");
}

TEST(SurvivalPageText, KeysAreLocalisedAndEverythingElseShownAsItIs) {
  const std::string packed = PackedMessage("pc_note_survival_continue", {"100", "4321"});
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"pc", "pc"},
      {"ab", "ab"},
      {"", ""},
      {"pc_survival_best", std::string(Localize("pc_survival_best", 0))},
      {packed, LocalizeFormatted(packed, 0)},
      {"PC_x", "PC_x"},
      {"xpc_", "xpc_"},
      {"Wave 7", "Wave 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(SurvivalPage::ResolveText(c.text, 0), c.shown) << c.text;
  EXPECT_NE(LocalizeFormatted(packed, 0).find("100"), std::string::npos) << "the arguments are filled";
}

TEST(SurvivalPageText, TheRecordLine) {
  const std::string credits = std::string(Localize("pc_armory_credits", 0)) + "  $1250";
  EXPECT_EQ(SurvivalPage::RecordLine("Best wave: {}", 0, 1250, 0), credits);
  EXPECT_EQ(SurvivalPage::RecordLine("Best wave: {}", 7, 1250, 0), "Best wave: 7    /    " + credits);
  EXPECT_EQ(SurvivalPage::RecordLine("{} {}", 7, 1250, 0), "7 {}    /    " + credits) << "the first \"{}\" only";
  // A best text without the wave's place falls back to the record text with
  // the wave in it, never a bare "{}".
  for (const char* best : {"Best", "B", ""})
    EXPECT_EQ(SurvivalPage::RecordLine(best, 7, 1250, 0), "Best wave: 7    /    " + credits) << best;
}

// ---------------------------------------------------------------- input

class SurvivalPageInput : public ::testing::Test {
 protected:
  SurvivalPageInput() {
    game.SetAudio(&audio);
    source.menu = MenuOf({4, 3, 2});
  }
  int Tick(const UiInput& input, float dt = 1.0f / 60.0f) { return page.Update(game, &source, input, dt); }
  Strings Sounds() const {
    Strings out;
    for (const std::string& call : audio.Starting("PostEvent ")) out.push_back(call.substr(10));
    return out;
  }
  static UiInput Press(int flag) {
    UiInput input;
    input.flags[static_cast<std::size_t>(flag)] = 1;
    return input;
  }
  static UiInput Tap(std::uint32_t d) {
    UiInput input;
    input.directionTap = d;
    return input;
  }
  static UiInput PointerAt(float x, float y, bool press = false) {
    UiInput input;
    input.hasPointer = 1;
    input.pointerX = x / 10.0f - 64.0f;
    input.pointerY = 36.0f - y / 10.0f;
    input.clicks[ui_click::kClick] = press ? 1 : 0;
    return input;
  }

  Vfs vfs;
  Game game{vfs, nullptr};
  test::RecordingAudio audio;
  SurvivalSource source;
  SurvivalPage page;
};

TEST_F(SurvivalPageInput, BackOrCancelLeavesAlsoWithoutRows) {
  for (const bool rows : {true, false}) {
    for (int flag : {ui_flag::kBack, ui_flag::kClose}) {
      audio.calls.clear();
      source.menu = rows ? MenuOf({2}) : Menu{};
      EXPECT_EQ(Tick(Press(flag)), 1);
      EXPECT_EQ(Sounds(), Strings{kCursor});
    }
  }
  EXPECT_TRUE(source.activated.empty());
}

TEST_F(SurvivalPageInput, WithoutRowsAcceptAndThePointerDoNothing) {
  source.menu = MenuOf({0, 0});
  EXPECT_EQ(Tick(Press(ui_flag::kAccept)), 0);
  EXPECT_EQ(Tick(PointerAt(200.0f, 130.0f, true)), 0);
  EXPECT_EQ(Tick(Tap(dir::kDown)), 0);
  EXPECT_TRUE(source.activated.empty());
  EXPECT_TRUE(Sounds().empty());
}

TEST_F(SurvivalPageInput, TheCursorWrapsAndFollowsVanishingEntries) {
  const struct {
    int cursor;
    std::uint32_t direction;
    int after;
  } cases[] = {{0, dir::kUp, 8}, {8, dir::kDown, 0}, {3, dir::kDown, 4}, {3, dir::kUp | dir::kDown, 2}};
  for (const auto& c : cases) {
    audio.calls.clear();
    page.cursor = c.cursor;
    page.pulseClock = 4.0f;
    Tick(Tap(c.direction));
    EXPECT_EQ(page.cursor, c.after) << c.cursor;
    EXPECT_EQ(page.pulseClock, 0.0f);
    EXPECT_EQ(Sounds(), Strings{kCursor});
  }
  // Entries vanish: the cursor is clamped into the new count.
  page.cursor = 7;
  source.menu = MenuOf({2, 1});
  audio.calls.clear();
  Tick({});
  EXPECT_EQ(page.cursor, 2);
  EXPECT_TRUE(Sounds().empty());
  // The pulse clock runs 60 a second.
  page.pulseClock = 0.0f;
  Tick({}, 0.05f);
  EXPECT_FLOAT_EQ(page.pulseClock, 3.0f);
}

TEST_F(SurvivalPageInput, AHeldDirectionRepeatsAfterADelay) {
  UiInput held;
  held.directionHold = dir::kDown;
  std::vector<int> moves;
  for (int tick = 0; tick < 60; ++tick) {
    const int before = page.cursor;
    Tick(held, 0.01f);
    if (page.cursor != before) moves.push_back(tick);
  }
  EXPECT_EQ(moves, (std::vector<int>{0, 30, 42, 54}));
}

TEST_F(SurvivalPageInput, ThePointerMovesTheCursorAndAClickActivates) {
  // Row 2 spans y 238..278.
  Tick(PointerAt(300.0f, 250.0f));
  EXPECT_EQ(page.cursor, 2);
  EXPECT_EQ(page.hoveredRow, 2);
  EXPECT_EQ(Sounds(), Strings{kCursor});
  audio.calls.clear();
  Tick(PointerAt(300.0f, 260.0f));  // still row 2: no sound
  EXPECT_TRUE(Sounds().empty());
  // Outside the rows' x range, and between the rows: nothing.
  for (const auto& [x, y] : {std::pair{59.0f, 200.0f}, {545.0f, 200.0f}, {300.0f, 280.0f}}) {
    Tick(PointerAt(x, y, true));
    EXPECT_EQ(page.hoveredRow, -1) << x << " " << y;
  }
  EXPECT_TRUE(source.activated.empty());
  // A click on another row: the cursor sound, then the change sound, that
  // entry activated, and 2, in one tick.
  audio.calls.clear();
  EXPECT_EQ(Tick(PointerAt(100.0f, 390.0f, true)), 2);  // row 4 (386..426)
  EXPECT_EQ(Sounds(), (Strings{kCursor, kChange}));
  EXPECT_EQ(source.activated, std::vector<std::int32_t>{104});
  EXPECT_EQ(page.cursor, 4);
  // Accept activates the cursor's entry.
  audio.calls.clear();
  page.cursor = 7;
  EXPECT_EQ(Tick(Press(ui_flag::kAccept)), 2);
  EXPECT_EQ(Sounds(), Strings{kChange});
  EXPECT_EQ(source.activated, (std::vector<std::int32_t>{104, 107}));
}

TEST_F(SurvivalPageInput, ARestingPointerLeavesTheCursorToTheKeys) {
  source.menu = MenuOf({2, 1});
  // Row 0 spans y 150..190, row 1 194..234, row 2 (next section) 298..338.
  const UiInput onRow0 = PointerAt(300.0f, 170.0f);
  Tick(onRow0);
  ASSERT_EQ(page.cursor, 0);
  audio.calls.clear();
  // The pointer stays on row 0 while down is tapped: the cursor moves once.
  UiInput down = onRow0;
  down.directionTap = dir::kDown;
  Tick(down);
  EXPECT_EQ(page.cursor, 1);
  EXPECT_EQ(page.hoveredRow, 0);
  EXPECT_EQ(Sounds(), Strings{kCursor});
  // The same still pointer next tick keeps it there, and Accept starts the
  // cursor's entry, not the hovered one.
  Tick(onRow0);
  EXPECT_EQ(page.cursor, 1);
  EXPECT_EQ(page.hoveredRow, 0);
  UiInput accept = onRow0;
  accept.flags[static_cast<std::size_t>(ui_flag::kAccept)] = 1;
  EXPECT_EQ(Tick(accept), 2);
  EXPECT_EQ(source.activated, std::vector<std::int32_t>{101});
  // A pointer that moves, even within row 0, takes the cursor again.
  audio.calls.clear();
  Tick(PointerAt(300.0f, 175.0f));
  EXPECT_EQ(page.cursor, 0);
  EXPECT_EQ(Sounds(), Strings{kCursor});
  // A click with a still pointer on a row the keys left activates that row.
  UiInput stillDown = PointerAt(300.0f, 175.0f);
  stillDown.directionTap = dir::kDown;
  Tick(stillDown);
  ASSERT_EQ(page.cursor, 1);
  audio.calls.clear();
  EXPECT_EQ(Tick(PointerAt(300.0f, 175.0f, true)), 2);
  EXPECT_EQ(page.cursor, 0);
  EXPECT_EQ(Sounds(), (Strings{kCursor, kChange}));
  EXPECT_EQ(source.activated, (std::vector<std::int32_t>{101, 100}));
  // After Reset the first pointer seen counts as a move.
  page.Reset();
  page.cursor = 2;
  Tick(PointerAt(300.0f, 175.0f));
  EXPECT_EQ(page.cursor, 0);
}

// ---------------------------------------------------------------- drawing

using test_pages::Draw;
using test_pages::Draws;
using test_pages::TextsIn;
using test_pages::FillsAt;
// The page's fills are matched to within a twentieth of a pixel.
constexpr float kFillTolerance = 0.05f;

class SurvivalPageDraw : public UiAssetsWorld {
 protected:
  void SetUp() override {
    UiAssetsWorld::SetUp();
    PutUiFonts();
    (void)assets.Init(&vfs, &textures);
    source.menu = MenuOf({4, 3, 2});
  }
  std::vector<Draw> Record(int language = 0) {
    list.BeginFrame({1280, 720});
    page.Record(list, FitUiCanvas(1280, 720), {&assets, &source, &style, language});
    return Draws(list);
  }
  // The middle of a row's highlight bar (its full-strength part).
  static glm::vec4 BarMiddle(float top, float bottom) {
    return {58.0f + 0.2f * 488.0f, top + 2.0f, 546.0f - 0.2f * 488.0f, bottom - 2.0f};
  }

  UiAssets assets;
  SurvivalSource source;
  SurvivalPage page;
  PromptFamily style;
  ui::UiDrawList list;
};

TEST_F(SurvivalPageDraw, WithoutTheUiFontNothingIsDrawn) {
  Vfs noFiles;
  UiAssets bare;
  (void)bare.Init(&noFiles, &textures);
  list.BeginFrame({1280, 720});
  page.Record(list, FitUiCanvas(1280, 720), {&bare, &source, &style, 0});
  EXPECT_TRUE(list.Commands().empty());
}

TEST_F(SurvivalPageDraw, TheHeaderWithTheBackdropAndTheRecordLine) {
  source.menu.credits = 1250;
  for (const int best : {0, 7}) {
    source.menu.bestWave = best;
    const std::vector<Draw> draws = Record();
    const std::vector<Draw> backdrop = FillsAt(draws, {0.0f, 0.0f, 1280.0f, 720.0f}, kFillTolerance);
    ASSERT_EQ(backdrop.size(), 1u);
    EXPECT_NEAR(backdrop[0].colour.a, 0.96f, 1e-5f);
    const std::vector<Draw> record = TextsIn(draws, {680.0f, 38.0f, 1204.0f, 78.0f});
    ASSERT_EQ(record.size(), 1u) << best;
    // Right-aligned: the last glyph's ink ends within its side bearing of
    // the box's right edge.
    EXPECT_LE(record[0].max.x, 1204.5f);
    EXPECT_GT(record[0].max.x, 1198.0f) << "right-aligned";
    // The best text makes the line longer.
    EXPECT_EQ(record[0].min.x < 1000.0f, best > 0) << best;
  }
}

TEST_F(SurvivalPageDraw, TheCursorsPulseTheHoveredRowAndTheTexts) {
  source.menu.sections[0].cards[1].value = "x1.4";
  const struct {
    float pulse;
    float opacity;
  } pulses[] = {{0.0f, 0.26f}, {3.0f, 0.22f}, {6.0f, 0.18f}, {60.0f, 0.18f}};
  for (const auto& p : pulses) {
    page.cursor = 1;
    page.hoveredRow = 3;
    page.pulseClock = p.pulse;
    const std::vector<Draw> draws = Record();
    const std::vector<Draw> cursor = FillsAt(draws, BarMiddle(194.0f, 234.0f), kFillTolerance);
    ASSERT_EQ(cursor.size(), 1u) << p.pulse;
    EXPECT_NEAR(cursor[0].colour.a, p.opacity, 1e-5f) << p.pulse;
    const std::vector<Draw> hovered = FillsAt(draws, BarMiddle(282.0f, 322.0f), kFillTolerance);
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_NEAR(hovered[0].colour.a, 0.1f, 1e-5f);
    // Labels 1 and 0.72, values 0.94 and 0.48.
    const std::vector<Draw> label = TextsIn(draws, {84.0f, 194.0f, 398.0f, 234.0f});
    ASSERT_EQ(label.size(), 1u);
    EXPECT_FLOAT_EQ(label[0].colour.a, 1.0f);
    const std::vector<Draw> value = TextsIn(draws, {404.0f, 194.0f, 524.0f, 234.0f});
    ASSERT_EQ(value.size(), 1u);
    EXPECT_FLOAT_EQ(value[0].colour.a, 0.94f);
    const std::vector<Draw> other = TextsIn(draws, {84.0f, 150.0f, 524.0f, 190.0f});
    ASSERT_EQ(other.size(), 1u);
    EXPECT_FLOAT_EQ(other[0].colour.a, 0.72f);
  }
  page.cursor = 0;
  source.menu.sections[0].cards[1].valueIsKey = false;
  const std::vector<Draw> draws = Record();
  const std::vector<Draw> value = TextsIn(draws, {404.0f, 194.0f, 524.0f, 234.0f});
  ASSERT_EQ(value.size(), 1u);
  EXPECT_FLOAT_EQ(value[0].colour.a, 0.48f);
}

TEST_F(SurvivalPageDraw, TheDetailsDescriptionsAndFactsBelowThem) {
  Card& card = source.menu.sections[0].cards[0];
  card.note = "pc_note_survival_pick_hard";
  card.detail = "A short second line.";
  for (int i = 0; i < 10; ++i) card.lines.push_back({"fact " + std::to_string(i), std::to_string(i), false});
  page.cursor = 0;
  const std::vector<Draw> draws = Record();
  const std::vector<Draw> first = TextsIn(draws, {626.0f, 216.0f, 1192.0f, 400.0f});
  ASSERT_FALSE(first.empty());
  EXPECT_NEAR(first[0].min.x, 626.0f, 2.0f);
  // Short descriptions: the facts from y 340, 44 apart; the seventh would
  // start at 604, below 592: six facts and a closing rule.
  std::vector<float> rules;
  for (const Draw& d : draws)
    if (d.effect == ui::kUiEffectFill && std::fabs(d.min.x - 626.0f) < 0.05f && std::fabs(d.max.x - 1204.0f) < 0.05f &&
        d.min.y > 200.0f)
      rules.push_back(d.min.y);
  EXPECT_EQ(rules, (std::vector<float>{340, 384, 428, 472, 516, 560, 604}));
  EXPECT_EQ(TextsIn(draws, {912.0f, 340.0f + 6.0f, 1204.0f, 380.0f}).size(), 1u) << "the first fact's value";
  EXPECT_TRUE(TextsIn(draws, {626.0f, 606.0f, 1204.0f, 648.0f}).empty()) << "no seventh fact";

  // A description that runs long: the second one 18 below it, and the facts
  // 8 below that (each laid out at its size, wrapped to 566).
  card.note = std::string(200, 'x');
  for (std::size_t i = 20; i < 200; i += 21) card.note[i] = ' ';
  card.lines.resize(1);
  const auto height = [&](const std::string& text, float size) {
    ui::TextStyle style;
    style.font = assets.Font(2, 0);
    style.sizeX = style.sizeY = size;
    return ui::LayoutText(text, style, 566.0f).height;
  };
  const float second = 220.0f + height(card.note, 17.5f) + 18.0f;
  const float facts = second + height(card.detail, 15.5f) + 18.0f + 8.0f;
  ASSERT_GT(facts, 340.0f);
  ASSERT_LT(facts, 592.0f);
  const std::vector<Draw> longer = Record();
  EXPECT_FALSE(TextsIn(longer, {626.0f, second - 0.5f, 1192.0f, second + 40.0f}).empty()) << "the second description";
  rules.clear();
  for (const Draw& d : longer)
    if (d.effect == ui::kUiEffectFill && std::fabs(d.min.x - 626.0f) < 0.05f && std::fabs(d.max.x - 1204.0f) < 0.05f &&
        d.min.y > 200.0f)
      rules.push_back(d.min.y);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_NEAR(rules[0], facts, 0.01f);
  EXPECT_NEAR(rules[1], facts + 44.0f, 0.01f) << "one closing rule";
}

TEST_F(SurvivalPageDraw, AValueIsLocalisedOnlyWhenItIsMarkedAsAKey) {
  Card& card = source.menu.sections[0].cards[0];
  card.note.clear();
  card.detail.clear();
  page.cursor = 0;
  // The glyph vertices drawn in the entry's value box and its first fact's
  // value box (the facts start at y 340 under short descriptions).
  const auto drawn = [&](const std::string& value, bool isKey) {
    card.value = value;
    card.valueIsKey = isKey;
    card.lines = {{"fact", value, isKey}};
    const std::vector<Draw> draws = Record();
    std::array<std::uint32_t, 2> n{};
    for (const Draw& d : TextsIn(draws, {1050.0f, 152.0f, 1204.0f, 186.0f})) n[0] += d.vertices;
    for (const Draw& d : TextsIn(draws, {912.0f, 346.0f, 1204.0f, 380.0f})) n[1] += d.vertices;
    return n;
  };
  const std::string key = "pc_back";
  const std::string shown(Localize(key, 0));
  ASSERT_NE(shown.size(), key.size());
  const std::array<std::uint32_t, 2> asShown = drawn(shown, false);
  ASSERT_GT(asShown[0], 0u);
  ASSERT_GT(asShown[1], 0u);
  EXPECT_EQ(drawn(key, true), asShown) << "a key is shown localised";
  EXPECT_NE(drawn(key, false), asShown) << "the same text not marked as a key is shown as it is";
}

TEST_F(SurvivalPageDraw, ALongMenuDrawsItsLastRowsOverTheFooter) {
  source.menu = MenuOf({10, 10, 5});
  const std::vector<Draw> draws = Record();
  const SurvivalLayout layout = SurvivalPage::BuildLayout(source.menu);
  ASSERT_GT(layout.rows.back().top, 720.0f);
  bool below = false;
  for (const Draw& d : draws)
    below = below || (d.effect == ui::kUiEffectText && d.min.x >= 84.0f && d.min.y > 660.0f && d.max.x < 540.0f);
  EXPECT_TRUE(below) << "no scrolling: rows past the footer are drawn";
}

TEST_F(SurvivalPageDraw, LanguageNineLaysTheTextsOutRightToLeft) {
  const ui::BitmapFont* arabicFont = assets.Font(2, 9);
  if (arabicFont == nullptr || !arabicFont->unicode) GTEST_SKIP() << "no Arabic face in this build";
  source.menu = MenuOf({1});
  source.menu.sections[0].cards[0].title = "\xD8\xA8\xD8\xA7\xD8\xA8";  // a plain Arabic label
  const std::vector<Draw> draws = Record(9);
  const std::vector<Draw> label = TextsIn(draws, {84.0f, 150.0f, 524.0f, 190.0f});
  ASSERT_EQ(label.size(), 1u);
  EXPECT_NEAR(label[0].max.x, 524.0f, 3.0f) << "a left-aligned label ends at its box's right";
}

}  // namespace
}  // namespace hv::game

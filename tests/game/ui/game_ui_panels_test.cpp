// The speedrun panel and the archive theater on the CPU side: the panel's
// rows, colours, gaps, tabular digits and place under a letterbox bar; the
// theater's lines; and the swap of the per-game UI state in and out of the
// theater, with the synthetic fonts, a synthetic subtitle and a demo graph;
// and the archive entry a demo graph's bug screen marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/text/ffnt.h"
#include "game/session/game.h"
#include "game/ui/game_ui.h"
#include "game/ui_assets/ui_assets.h"
#include "render/textures/texture_manager.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui/ui_writers.h"
#include "support/ui_graphs/fake_services.h"
#include "support/vfs/synthetic_subtitles.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/graphs/ui_graph_store.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// The id of the one line in the synthetic subtitle package; the theater test starts its subtitles
// by it.
constexpr std::uint32_t kLine = 0x4343;

// Digits and a few signs; "1" is narrower than the other digits, as in many
// proportional fonts, and ":" narrower still.
ui::BitmapFont PanelFont() {
  ui::BitmapFont font;
  font.em = 10;
  font.padding = 1;
  for (std::uint32_t code : std::string(" +-.:0123456789Lopx")) {
    ui::BitmapGlyph g;
    g.code = code;
    g.width = code == ' ' ? 0 : 4;
    g.height = code == ' ' ? 0 : 7;
    // The uneven advances are the point of this font: with 3 for "1" and 6 for the other digits, a
    // plain layout would shift as a time counts.
    g.advance = code == '1' ? 3 : code == ':' || code == '.' ? 2 : 6;
    g.bearingY = 1;
    font.glyphs.push_back(g);
  }
  // Puts the glyphs in ascending code order, which the literal above is not: ":" stands before the
  // digits there but has the higher code.
  std::sort(font.glyphs.begin(), font.glyphs.end(),
            [](const ui::BitmapGlyph& a, const ui::BitmapGlyph& b) { return a.code < b.code; });
  font.atlasWidth = font.atlasHeight = 64;
  font.atlasTexture = 3;
  // Set by hand, as no atlas is loaded; the tests only look at geometry and states.
  font.ready = true;
  return font;
}

// The box around one draw command's vertices as left, top, right, bottom. It starts inside out so
// that the first vertex sets all four sides; a command without vertices would return it that way.
glm::vec4 Bounds(const ui::UiDrawList& list, std::size_t i) {
  const ui::UiDrawCommand& command = list.Commands()[i];
  glm::vec4 r(1e9f, 1e9f, -1e9f, -1e9f);
  for (std::uint32_t k = 0; k < command.vertexCount; ++k) {
    const glm::vec2 p = list.Vertices()[command.firstVertex + k].position;
    r = {std::min(r.x, p.x), std::min(r.y, p.y), std::max(r.z, p.x), std::max(r.w, p.y)};
  }
  return r;
}

// Lays out and draws rows with no GameUi at all. The canvas has scale 1 and the window's size, so
// canvas units and pixels are the same and expected positions can be written directly.
class SpeedrunRows : public ::testing::Test {
 protected:
  void SetUp() override {
    list.BeginFrame({1280, 720});
    canvas.size = {1280.0f, 720.0f};
    canvas.scale = 1.0f;
    // The style holds a pointer to the fixture's font, which has to stay alive and in place as
    // long as the style is used.
    style.font = &font;
    style.sizeX = style.sizeY = 20.0f;
  }
  // The glyph x positions of a laid-out text.
  static std::vector<float> Xs(const ui::TextLayout& layout) {
    // at() throws on a layout without lines, so an empty result fails the test instead of reading
    // past the end.
    std::vector<float> xs;
    for (const ui::PlacedGlyph& g : layout.lines.at(0).glyphs) xs.push_back(g.x);
    return xs;
  }
  ui::BitmapFont font = PanelFont();
  ui::UiDrawList list;
  ui::UiCanvas canvas;
  ui::TextStyle style;
};

// Every digit gets a slot as wide as "0" and is centred in it; other characters keep their natural
// width. A running timer therefore neither jitters nor changes its total width.
TEST_F(SpeedrunRows, DigitsTakeTheAdvanceOfZeroSoCountingMovesNothingElse) {
  const float zero = ui::LayoutText("0", style, 0.0f).width;
  // 9 s to 10 s: the colon and the digits after it stay where they were.
  const std::vector<float> nine = Xs(LayoutTabularDigits("0:09.00", style));
  const std::vector<float> ten = Xs(LayoutTabularDigits("0:10.00", style));
  ASSERT_EQ(nine.size(), ten.size());
  for (std::size_t i = 0; i < nine.size(); ++i) {
    // Index 3 changes as well, from "9" to "0", but both are equally wide and so keep the same x.
    if (i == 2) continue;  // the digit that changed ("0" to "1") sits centred in its slot
    EXPECT_FLOAT_EQ(nine[i], ten[i]) << i;
  }
  const float narrow = ui::LayoutText("1", style, 0.0f).width;
  // In font units the shift is (6 - 3) / 2 = 1.5, before scaling to the text size.
  EXPECT_FLOAT_EQ(ten[2] - nine[2], (zero - narrow) / 2.0f) << "a narrow digit is centred in its slot";
  // "1:05.30" keeps its width while it counts through narrow and wide digits.
  const float width = LayoutTabularDigits("1:05.30", style).width;
  // "1:11.11" is the hardest case: with natural advances it would be the narrowest of them.
  for (const char* t : {"1:05.31", "1:11.11", "1:59.99", "1:00.00"}) {
    EXPECT_FLOAT_EQ(LayoutTabularDigits(t, style).width, width) << t;
  }
  const float colon = ui::LayoutText(":", style, 0.0f).width;
  const float dot = ui::LayoutText(".", style, 0.0f).width;
  // Five digit slots for 1, 0, 5, 3 and 0, plus one colon and one dot.
  EXPECT_FLOAT_EQ(width, 5.0f * zero + colon + dot) << "other characters keep their own advance";
}

TEST(SpeedrunRowTable, ScalesAndColoursWhateverTheTextsSayAndNoEmptyRow) {
  SpeedrunPanelTexts texts;
  texts.alpha = 0.45f;
  texts.total = "0:10.00";
  texts.segmentName = "f010";
  texts.segmentTime = "0:05.00";
  texts.comparison = "-0:01.00";
  // Deliberately contradicts the minus sign in the comparison, to show that the colour follows
  // this flag and not the text.
  texts.ahead = false;
  std::vector<SpeedrunRow> rows = SpeedrunRowsOf(texts);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].value, "0:10.00");
  EXPECT_TRUE(rows[0].label.empty());
  EXPECT_FLOAT_EQ(rows[0].scale, 0.9f);
  // The alpha given in the texts reaches only the total; the segment keeps 0.8 and the comparison
  // 1.0.
  EXPECT_EQ(rows[0].colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.45f));
  EXPECT_EQ(rows[1].label, "f010");
  EXPECT_FLOAT_EQ(rows[1].scale, 0.62f);
  EXPECT_EQ(rows[1].colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.8f));
  EXPECT_FLOAT_EQ(rows[2].scale, 0.62f);
  EXPECT_EQ(rows[2].colour, glm::vec4(1.0f, 0.5f, 0.42f, 1.0f)) << "red though the sign says ahead";
  texts.ahead = true;
  texts.comparison = "+0:01.00";
  texts.segmentName.clear();
  texts.segmentTime.clear();
  rows = SpeedrunRowsOf(texts);
  ASSERT_EQ(rows.size(), 2u) << "the empty segment row is left out";
  // The comparison has moved up from index 2 to 1, so callers cannot rely on a fixed index for a
  // row.
  EXPECT_EQ(rows[1].value, "+0:01.00");
  EXPECT_EQ(rows[1].colour, glm::vec4(0.45f, 0.9f, 0.5f, 1.0f));
}

TEST_F(SpeedrunRows, RowsScaleGapAndStackWithoutEmptyRows) {
  SpeedrunPanelTexts texts;
  texts.alpha = 0.45f;
  texts.total = "0:10.00";
  texts.comparison = "-0:01.00";
  texts.ahead = false;  // red, whatever the sign says
  // 22 is the top of the first row; the return value is where a further row would start.
  const float bottom = DrawSpeedrunRows(list, canvas, font, style, 22.0f, texts);
  ASSERT_EQ(list.Commands().size(), 2u) << "no segment row";
  ui::TextStyle total = style, row = style;
  total.sizeX = total.sizeY = 20.0f * 0.9f;
  row.sizeX = row.sizeY = 20.0f * 0.62f;
  // Heights are measured separately at the scaled sizes, so the expected bottom does not come from
  // the function under test.
  const float totalHeight = ui::LayoutText("0", total, 0.0f).height;
  const float rowHeight = ui::LayoutText("0", row, 0.0f).height;
  // The gap of 2 follows every row, the last one included, hence two gaps for two rows.
  EXPECT_FLOAT_EQ(bottom, 22.0f + totalHeight + 2.0f + rowHeight + 2.0f) << "the comparison follows the total";
  const auto effect = [&](std::size_t i) { return list.States()[list.Commands()[i].drawIndex].effect; };
  EXPECT_EQ(effect(0), static_cast<float>(ui::kUiEffectSurroundText));
  EXPECT_EQ(effect(1), static_cast<float>(ui::kUiEffectSurroundText));

  // Starts the list afresh, so that the command count and indices below belong to the second
  // drawing alone.
  list.BeginFrame({1280, 720});
  texts.ahead = true;
  texts.comparison = "+0:01.00";
  texts.segmentName = "Lop";
  texts.segmentTime = "0:05.00";
  const float withSegment = DrawSpeedrunRows(list, canvas, font, style, 22.0f, texts);
  // The total, the segment's label and its value as separate texts, then the comparison.
  ASSERT_EQ(list.Commands().size(), 4u);
  EXPECT_FLOAT_EQ(withSegment, bottom + rowHeight + 2.0f);
  // The value starts 12 x 0.62 right of the label's end: the first glyph of
  // each sits at the same bearing from its start.
  const float labelWidth = ui::LayoutText("Lop", row, 0.0f).width;
  const float labelLeft = Bounds(list, 1).x;
  const float valueLeft = Bounds(list, 2).x;
  // 12 x 0.62 = 7.44: the gap between label and value shrinks with the row's scale.
  EXPECT_NEAR(valueLeft - labelLeft, labelWidth + 12.0f * 0.62f, 1e-3f);
}

// A GameUi brought up through Init on a fake device, with subtitles from a small game on disk and
// fonts and a demo graph from memory. Members are destroyed in reverse order, so the UI goes
// before the textures and the file system it was given.
class PanelsWithFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SyntheticGame content;
    test::AddSubtitlePackage(content, "Eng", {{kLine, 1, 0, 2, {{0, 60000}}, "the line"}});
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(content, dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    test::ui::UigbSpec graph;
    graph.names = test::ui::UigbClassNames();
    // A start event is the only node: enough for a graph that can be created and started.
    graph.nodes = {test::ui::StartEvent(0)};
    files->Put("/ui/demo.uigb", test::ui::WriteUigb(graph).bytes);
    // The overrides must be in place before ui.Init, whose resource load reads the fonts through
    // this file system.
    vfs.SetOverrides(files);
    ui.pipelineSetup = [](ui::UiDrawList&, Renderer*, TextureManager*) { return true; };
    // The fonts are all these panels need; the rest of the UI data only warns.
    ui.resourceLoad = [](UiAssets& assets, Vfs* vfs, TextureManager* textures) {
      (void)assets.Init(vfs, textures);
      // Reports success whatever assets.Init returned, since the other UI data is absent here and
      // a failure would stop Init.
      return true;
    };
    ASSERT_TRUE(ui.Init(nullptr, &textures, &vfs));
    // Checked up front: without fonts the panels draw nothing, and the tests would fail far from
    // the cause.
    ASSERT_NE(ui.assets->Font(1, 0), nullptr);
    ASSERT_NE(ui.assets->Font(2, 0), nullptr);
    // Two games over the same files: the one being played and the one the theater runs.
    game = std::make_unique<Game>(vfs, nullptr);
    theater = std::make_unique<Game>(vfs, nullptr);
  }
  void TearDown() override { ui.Shutdown(); }
  void Begin(glm::vec2 size) {
    list.BeginFrame({static_cast<std::uint32_t>(size.x), static_cast<std::uint32_t>(size.y)});
    // List and canvas are set from the same size, so positions in the one can be compared with the
    // other.
    canvas = FitUiCanvas(static_cast<std::uint32_t>(size.x), static_cast<std::uint32_t>(size.y));
  }
  // The union of all command boxes. With no commands it stays inside out, which is why its callers
  // first assert that something was drawn.
  glm::vec4 AllBounds() const {
    glm::vec4 r(1e9f, 1e9f, -1e9f, -1e9f);
    for (std::size_t i = 0; i < list.Commands().size(); ++i) {
      const glm::vec4 b = Bounds(list, i);
      r = {std::min(r.x, b.x), std::min(r.y, b.y), std::max(r.z, b.z), std::max(r.w, b.w)};
    }
    return r;
  }

  test::ScratchDir dir;
  Vfs vfs;
  test::FakeDevice device;
  TextureManager textures;
  std::shared_ptr<test::MemoryOverrides> files;
  GameUi ui;
  ui::UiDrawList list;
  ui::UiCanvas canvas;
  std::unique_ptr<Game> game, theater;
};

TEST_F(PanelsWithFonts, ThePanelStartsTwelveBelowALetterboxBarAndNotWithoutFontOrCanvas) {
  ui.speedrunShown = true;
  ui.speedrunTotal = "0:00.00";
  Begin({1280, 720});
  ui.RecordSpeedrunPanel(list, canvas, {1280.0f, 720.0f});
  // Only the total has text, so the panel is one command and its box is the first row.
  ASSERT_EQ(list.Commands().size(), 1u);
  const float plainTop = Bounds(list, 0).y;
  const float plainBottom = ui.speedrunPanelBottom;
  // A bar of 100 pixels at scale 1 without offset: 1280 / (720 - 200).
  ui.letterboxAspect = 1280.0f / 520.0f;
  // The picture is 1280 / (1280 / 520) = 520 pixels high, which leaves (720 - 520) / 2 = 100 for
  // each bar.
  ASSERT_FLOAT_EQ(LetterboxHeight(1280.0f, 720.0f, ui.letterboxAspect), 100.0f);
  Begin({1280, 720});
  ui.RecordSpeedrunPanel(list, canvas, {1280.0f, 720.0f});
  ASSERT_EQ(list.Commands().size(), 1u);
  EXPECT_NEAR(Bounds(list, 0).y - plainTop, 112.0f - 22.0f, 1e-3f) << "the first row at y 112 instead of 22";
  // The bottom moves by the same 112 - 22 = 90 as the top: the bar shifts the panel without
  // changing its height.
  EXPECT_NEAR(ui.speedrunPanelBottom - plainBottom, 90.0f, 1e-3f);
  EXPECT_GT(ui.speedrunPanelBottom, Bounds(list, 0).y);

  // No canvas, or no fonts: nothing.
  ui::UiCanvas none;
  Begin({1280, 720});
  ui.RecordSpeedrunPanel(list, none, {1280.0f, 720.0f});
  EXPECT_TRUE(list.Commands().empty());
  UiAssets* fonts = ui.assets;
  ui.assets = nullptr;
  // The list is still empty from the call above, so it needs no new frame before this one.
  ui.RecordSpeedrunPanel(list, canvas, {1280.0f, 720.0f});
  EXPECT_TRUE(list.Commands().empty());
  // Put back so that the Shutdown in TearDown finds the object as Init left it.
  ui.assets = fonts;
}

TEST_F(PanelsWithFonts, AHintWithoutATitleDrawsOnlyTheBottomLine) {
  ui.SetTheaterTexts("", "Back to leave");
  Begin({1280, 720});
  ui.RecordTheaterLines(list, canvas);
  ASSERT_FALSE(list.Commands().empty());
  glm::vec4 b = AllBounds();
  // The hint's box runs from 656 to 706; the 6 units of slack allow for glyph quads reaching past
  // the text itself.
  EXPECT_GE(b.y, 656.0f - 6.0f);
  EXPECT_LE(b.w, 706.0f + 6.0f);
  // Centred: about as far from either side of the box 30..1250.
  EXPECT_NEAR((b.x + b.z) / 2.0f, 640.0f, 4.0f);
  // Effect 1 text carries its colour in the vertices.
  for (std::size_t i = 0; i < list.Commands().size(); ++i) {
    // Commands with another effect are passed over, as their vertices need not hold the text
    // colour.
    if (list.States()[list.Commands()[i].drawIndex].effect != static_cast<float>(ui::kUiEffectText)) continue;
    EXPECT_EQ(list.Vertices()[list.Commands()[i].firstVertex].colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.55f));
  }

  ui.SetTheaterTexts("Loop 3", "");
  Begin({1280, 720});
  ui.RecordTheaterLines(list, canvas);
  ASSERT_FALSE(list.Commands().empty());
  b = AllBounds();
  EXPECT_GE(b.y, 14.0f - 6.0f);
  EXPECT_LE(b.w, 40.0f + 6.0f);
  EXPECT_NEAR(b.x, 30.0f, 4.0f) << "the title is left-aligned";
  // Glyph size 18: the line is no taller than the size and its margins.
  EXPECT_LE(b.w - b.y, 18.0f + 6.0f);
}

// Entering sets the game's subtitles aside and leaving brings them back, while lines started in
// between belong to the theater. Both sides use the same line id, so only the time tells them
// apart.
TEST_F(PanelsWithFonts, ASubtitleOnScreenComesBackWithItsTimeAfterTheTheater) {
  // Started 1.5 s in, a time that a line restarted on return would not have.
  ASSERT_TRUE(ui.subtitles.Start(kLine, 1.5f, SoundPlace{}, 0));
  ui.scriptSubtitles.push_back({"waiting", 0.5f});
  ui.EnterTheater(*theater);
  EXPECT_TRUE(ui.subtitles.ActiveSubtitles().empty()) << "the theater starts with an empty screen";
  EXPECT_TRUE(ui.scriptSubtitles.empty());
  // The theater's own lines come and go.
  ASSERT_TRUE(ui.subtitles.Start(kLine, 0.0f, SoundPlace{}, 0));
  // Must move only the theater's line; if the stored one advanced too, it would come back at 4.5
  // s.
  ui.subtitles.Advance(3.0f);
  ui.LeaveTheater(*game);
  ASSERT_EQ(ui.subtitles.ActiveSubtitles().size(), 1u);
  EXPECT_EQ(ui.subtitles.ActiveSubtitles()[0].id, kLine);
  EXPECT_FLOAT_EQ(ui.subtitles.ActiveSubtitles()[0].time, 1.5f);
  ASSERT_EQ(ui.scriptSubtitles.size(), 1u);
  EXPECT_EQ(ui.scriptSubtitles[0].name, "waiting");
  EXPECT_TRUE(ui.storedSubtitles.ActiveSubtitles().empty()) << "the theater's lines were cleared";
}

TEST_F(PanelsWithFonts, OpeningAndClosingAtOnceLeavesTheGamesDemoGraphsRunning) {
  ASSERT_NE(ui.demoUi, nullptr);
  ASSERT_TRUE(ui.demoUi->CreateDemoGraph("", 1, "/ui/demo.uigb"));
  ASSERT_TRUE(ui.demoUi->StartDemoGraph(1));
  // Kept to show that leaving brings back the very same store, with its running graph, rather than
  // a rebuilt one.
  ui::UiGraphStore* live = ui.demoUi;
  ui.EnterTheater(*theater);
  // demoUi now points at the other, empty store, so the game's graph 1 is out of the theater's
  // reach.
  EXPECT_TRUE(ui.demoUi->DemoGraphs().empty());
  ui.LeaveTheater(*game);
  EXPECT_EQ(ui.demoUi, live);
  ASSERT_NE(ui.demoUi->FindDemoGraph(1), nullptr);
  EXPECT_TRUE(ui.demoUi->FindDemoGraph(1)->started);
}

// Follows one bug screen from the graph's event to the archive: the update turns the queued event
// into a mark, and that mark has to equal the key of entry "crash_3". If the picture name and the
// table drift apart, the entry could no longer be matched.
TEST_F(PanelsWithFonts, ABugScreenMarksItsPicturesArchiveEntry) {
  ASSERT_NE(ui.demoUi, nullptr);
  ASSERT_TRUE(ui.demoUi->CreateDemoGraph("", 1, "/ui/demo.uigb"));
  test::ui::FakeGame session;
  session.forcedBugScreen = 2;  // the white letter: picture qorv_bug_4
  session.queue.push_back({"", ui::kFireEventFunctor, 1, "", ui::kBugScreenEvent});
  ui.demoUi->Update(session, 0.0f, false);
  ASSERT_EQ(session.marked, (std::vector<std::string>{"bug:qorv_bug_4"}));
  const ArchiveEntry* entry = FindArchiveEntry("crash_3");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(ArchiveEntryKey(*entry), session.marked[0]);
}

// Entering replaces the remembered save, caption and frame option values with those of the
// theater's game. Leaving restores the caption and frame option markers as stored, but reads the
// save state afresh from the game. Every value differs between the two sides, so a mix-up shows.
TEST_F(PanelsWithFonts, TheMarkersComeFromTheTheatersGameAndTheSaveStateAgainOnLeaving) {
  ui.saveIconState = 2;
  ui.lastCaptionId = 0x11;
  ui.lastCaptionTime = 0.25f;
  ui.lastFrameOption = 4;
  ui.lastFrameOptionTime = 1.0f;
  ui.saveIconDelay = 0.05f;
  theater->saveCount = 7;
  theater->fade.captionId = 0x22;
  theater->fade.captionTime = 3.0f;
  theater->fade.frameOption = 6;
  theater->fade.frameTime = 0.5f;
  ui.EnterTheater(*theater);
  EXPECT_EQ(ui.saveIconState, 7);
  EXPECT_EQ(ui.lastCaptionId, 0x22u);
  EXPECT_FLOAT_EQ(ui.lastCaptionTime, 3.0f);
  EXPECT_EQ(ui.lastFrameOption, 6);
  EXPECT_FLOAT_EQ(ui.lastFrameOptionTime, 0.5f);
  // The pending 0.05 s delay of the game is not carried into the theater.
  EXPECT_FLOAT_EQ(ui.saveIconDelay, 0.0f);
  // The game saved meanwhile: leaving takes its save state, the other
  // markers come back as they were.
  game->saveCount = 9;
  ui.LeaveTheater(*game);
  // 9 comes from the game's current count: neither the 2 remembered before entering nor the
  // theater's 7.
  EXPECT_EQ(ui.saveIconState, 9);
  EXPECT_EQ(ui.lastCaptionId, 0x11u);
  EXPECT_FLOAT_EQ(ui.lastCaptionTime, 0.25f);
  EXPECT_EQ(ui.lastFrameOption, 4);
  EXPECT_FLOAT_EQ(ui.lastFrameOptionTime, 1.0f);
}

}  // namespace
}  // namespace hv::game

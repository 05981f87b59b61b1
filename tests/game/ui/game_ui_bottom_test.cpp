// The layers at the bottom of the picture and around the ending, on the CPU
// side with the synthetic fonts, a subtitle model and generator settings of
// our own: the subtitle box, style, wrapping, alignment, background and
// logging; the captions' stacking and direction words; the letterbox; the
// ending skip prompt; the credits page; the support line; the flash
// hand-over and noise; the save dialog and the menu page it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "game/session/screen_fade.h"
#include "game/ui/game_ui.h"
#include "game/ui_assets/ui_assets.h"
#include "render/output/renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/formats/zelk2_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/option_menu_files.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui/ui_writers.h"
#include "support/vfs/synthetic_subtitles.h"
#include "text/localize.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr std::uint32_t kLine = 0x4343;
constexpr std::uint32_t kLongLine = 0x4344;  // about 800 units wide at size 0 without the model
constexpr std::uint8_t kF32 = 8;
constexpr std::uint8_t kI32 = 4;
constexpr std::uint8_t kBool = 10;
constexpr std::uint8_t kVector2 = 19;
constexpr std::uint8_t kColor = 24;

struct Generator {
  glm::vec4 colour{1.0f, 1.0f, 1.0f, 0.5f};
  glm::vec2 offset{0.0f, 0.0f};
  int hAlign = 1, vAlign = 2, bAlign = 1;
  bool autoLineFeed = true;
};

std::vector<std::uint8_t> GeneratorFile(const Generator& g) {
  test::Zelk2Writer w;
  test::Zelk2Entity& e = w.AddEntity("SubtitlesGenerator", 1);
  e.staticProperties = {w.Vectors("color", {{g.colour.r, g.colour.g, g.colour.b, g.colour.a}}, kColor),
                        w.Vectors("offset", {{g.offset.x, g.offset.y, 0.0f, 0.0f}}, kVector2),
                        w.Vectors("size", {{27.0f, 38.0f, 0.0f, 0.0f}}, kVector2),
                        w.Values<float>("fontSpace", kF32, {0.0f}),
                        w.Values<float>("lineSpace", kF32, {0.0f}),
                        w.Values<std::int32_t>("hAlign", kI32, {g.hAlign}),
                        w.Values<std::int32_t>("vAlign", kI32, {g.vAlign}),
                        w.Values<std::int32_t>("bAlign", kI32, {g.bAlign}),
                        w.Values<std::uint8_t>("autoLineFeed", kBool, {static_cast<std::uint8_t>(g.autoLineFeed)})};
  return w.Write().bytes;
}

// A subtitle model whose node 2 spans x -40..20 and y -5..5 model units
// (edges on both sides of the anchor (-10, -20), given in reverse order).
std::vector<std::uint8_t> SubtitleModel() {
  test::ui::UifContent content;
  content.names = {0x10, 0x11, 0x12, HashName48("node_style")};
  test::ui::UifNodeSpec root;
  root.id = 0;
  test::ui::UifNodeSpec other;
  other.id = 1;
  other.parentId = 0;
  test::ui::UifNodeSpec text;
  text.id = 2;
  text.kind = 3;
  text.parentId = 0;
  text.size = {100.0f, 20.0f};
  text.translation = {-10.0f, -20.0f, 0.0f, 0.0f};
  text.colour = {0.5f, 1.0f, 1.0f, 1.0f};
  text.textBoxFirst = {0.3f, -0.25f, 0.0f, 0.0f};
  text.textBoxSecond = {-0.3f, 0.25f, 0.0f, 0.0f};
  text.textNameIndex = 3;
  content.nodes = {root, other, text};
  return test::ui::WriteUif(content).bytes;
}

// A font palette with the node's style (40 high) and "sbt-sys-M" (30 high).
std::vector<std::uint8_t> Palette() {
  test::Zelk2Writer w;
  test::Zelk2Entity& node = w.AddEntity("UiFontDataElement", 1);
  node.staticProperties = {w.Strings("fontName", {"node_style"}), w.Values<float>("fontWidth", kF32, {40.0f}),
                           w.Values<float>("fontHeight", kF32, {40.0f})};
  test::Zelk2Entity& plain = w.AddEntity("UiFontDataElement", 2);
  plain.staticProperties = {w.Strings("fontName", {"sbt-sys-M"}), w.Values<float>("fontWidth", kF32, {30.0f}),
                            w.Values<float>("fontHeight", kF32, {30.0f})};
  return w.Write().bytes;
}

glm::vec4 Bounds(const ui::UiDrawList& list, const ui::UiDrawCommand& command) {
  glm::vec4 r(1e9f, 1e9f, -1e9f, -1e9f);
  for (std::uint32_t i = 0; i < command.vertexCount; ++i) {
    const glm::vec2 p = list.Vertices()[command.firstVertex + i].position;
    r = {std::min(r.x, p.x), std::min(r.y, p.y), std::max(r.z, p.x), std::max(r.w, p.y)};
  }
  return r;
}

float Effect(const ui::UiDrawList& list, std::size_t i) {
  return list.States()[list.Commands()[i].drawIndex].effect;
}

glm::vec4 Colour(const ui::UiDrawList& list, std::size_t i) {
  return list.Vertices()[list.Commands()[i].firstVertex].colour;
}

// The text colour of an effect 5 draw, which its state carries.
glm::vec4 SurroundColour(const ui::UiDrawList& list, std::size_t i) {
  const float* p = list.States()[list.Commands()[i].drawIndex].effectParameters;
  return {p[4], p[5], p[6], p[7]};
}

TEST(SubtitleBox, DefaultsWithoutTheModelAndEdgesSortedWithIt) {
  const SubtitleBox none = SubtitleBoxOf(nullptr, {0.0f, 0.0f});
  EXPECT_FLOAT_EQ(none.left, 128.0f);
  EXPECT_FLOAT_EQ(none.right, 1152.0f);
  EXPECT_FLOAT_EQ(none.top, 360.0f);
  EXPECT_FLOAT_EQ(none.bottom, 460.0f);
  EXPECT_EQ(none.colour, glm::vec4(1.0f));

  ui::UifNode node;
  node.size = {100.0f, 20.0f};
  node.translation = {-10.0f, -20.0f, 0.0f, 0.0f};
  node.textBoxFirst = {0.3f, -0.25f, 0.0f, 0.0f};
  node.textBoxSecond = {-0.3f, 0.25f, 0.0f, 0.0f};
  node.textName = 0x1234;
  // With the generator's offset (2, -4): x -38..22, y -29..-19.
  const SubtitleBox box = SubtitleBoxOf(&node, {2.0f, -4.0f});
  EXPECT_NEAR(box.left, 640.0f - 380.0f, 1e-3f);
  EXPECT_NEAR(box.right, 640.0f + 220.0f, 1e-3f);
  EXPECT_NEAR(box.top, 360.0f + 190.0f, 1e-3f);
  EXPECT_NEAR(box.bottom, 360.0f + 290.0f, 1e-3f);
  EXPECT_EQ(box.styleCode, 0x1234u);
}

TEST(SubtitleAlign, ZeroAndTwoStayEveryOtherValueCentres) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {-1, 1}, {7, 1}};
  for (const auto& [in, out] : cases) EXPECT_EQ(SubtitleAlign(in), out) << in;
}

TEST(LetterboxHeight, BarsOnlyForPicturesWiderThanTheWindow) {
  struct Case {
    float w, h, aspect, bar;
  };
  for (const Case c : {Case{1920, 1080, 2.39f, 138}, Case{1920, 1080, 1.85f, 21}, Case{1920, 1080, 16.0f / 9.0f, 0},
                       Case{1920, 1080, 1.5f, 0}, Case{1920, 1080, 0.0f, 0}, Case{1920, 0, 2.39f, 0}}) {
    EXPECT_FLOAT_EQ(LetterboxHeight(c.w, c.h, c.aspect), c.bar) << c.aspect;
  }
}

class BottomLayers : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SyntheticGame content;
    test::AddSubtitlePackage(content, "Eng",
                             {{kLine, 1, 0, 2, {{0, 60000}}, "one two three four five six seven eight"},
                              {kLongLine, 1, 0, 2, {{0, 60000}}, "one two three four five six seven eight nine ten"}});
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(content, dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    vfs.SetOverrides(files);
  }

  // The assets over the files put so far, and the UI drawing with them.
  void Load(const Generator& generator, bool model, bool palette = false) {
    files->Put(std::string(UiAssets::kSubtitleBootPath), GeneratorFile(generator));
    if (palette) files->Put(std::string(UiAssets::kFontPalettePaths[1]), Palette());
    if (model) files->Put(std::string(GameUi::kSubtitleModelPath), SubtitleModel());
    assets = std::make_unique<UiAssets>();
    (void)assets->Init(&vfs, &textures);
    ASSERT_NE(assets->Font(1, 0), nullptr);
    ASSERT_NE(assets->Font(2, 0), nullptr);
    ui.assets = assets.get();
    ui.subtitles.SetFileSystem(&vfs);
    ui.subtitles.SetLanguage(0);
  }

  void Show(std::uint32_t id = kLine) {
    ui.subtitlesOn = true;
    ASSERT_TRUE(ui.subtitles.Start(id, 0.5f, SoundPlace{}, 0));
  }

  void Begin(glm::vec2 size) {
    list.BeginFrame({static_cast<std::uint32_t>(size.x), static_cast<std::uint32_t>(size.y)});
    canvas = FitUiCanvas(static_cast<std::uint32_t>(size.x), static_cast<std::uint32_t>(size.y));
    window = size;
  }

  // Bounds of draw i in canvas units.
  glm::vec4 CanvasBounds(std::size_t i) const {
    const glm::vec4 b = Bounds(list, list.Commands()[i]);
    return {(b.x - canvas.offset.x) / canvas.scale, (b.y - canvas.offset.y) / canvas.scale,
            (b.z - canvas.offset.x) / canvas.scale, (b.w - canvas.offset.y) / canvas.scale};
  }

  test::ScratchDir dir;
  Vfs vfs;
  test::FakeDevice device;
  TextureManager textures;
  std::shared_ptr<test::MemoryOverrides> files;
  std::unique_ptr<UiAssets> assets;
  GameUi ui;
  ui::UiDrawList list;
  ui::UiCanvas canvas;
  glm::vec2 window{0.0f};
};

TEST_F(BottomLayers, TheSubtitleFillsTheModelBoxWithItsBackgroundFirst) {
  Load({}, true);
  Show();
  ui.subtitleBackground = 2;
  Begin({1280, 720});
  ui.RecordSubtitle(list, canvas);
  ASSERT_EQ(list.Commands().size(), 2u);
  EXPECT_EQ(Effect(list, 0), static_cast<float>(ui::kUiEffectFill));
  EXPECT_EQ(Effect(list, 1), static_cast<float>(ui::kUiEffectSurroundText));
  // The box's opacity: 0.78 x the generator's alpha.
  EXPECT_FLOAT_EQ(Colour(list, 0).a, 0.78f * 0.5f);
  // Node 2's box: x 240..840, y 510..610; the text is wrapped into it,
  // bottom-aligned, and the background reaches 12 and 6 past the glyphs.
  const SubtitleBox box = SubtitleBoxOf(assets->Model(GameUi::kSubtitleModelPath)->FindNode(2), {0.0f, 0.0f});
  EXPECT_NEAR(box.left, 240.0f, 1e-3f);
  EXPECT_NEAR(box.bottom, 610.0f, 1e-3f);
  const glm::vec4 back = CanvasBounds(0);
  EXPECT_GE(back.x + 12.0f, box.left - 1.0f);
  EXPECT_LE(back.z - 12.0f, box.right + 1.0f);
  EXPECT_NEAR(ui.subtitleTop, back.y + 6.0f, 1e-3f);
  EXPECT_LE(back.w - 6.0f, box.bottom + 1e-3f);
  EXPECT_LT(ui.subtitleTop, box.bottom);
}

TEST_F(BottomLayers, TheStyleIsTheNodesThenSbtSysMThen20) {
  const auto lineHeight = [this](bool model, bool palette) {
    Load({}, model, palette);
    Show();
    Begin({1280, 720});
    ui.RecordSubtitle(list, canvas);
    EXPECT_EQ(list.Commands().size(), 1u);
    // The first glyph's quad (lines may wrap differently in the boxes).
    const std::uint32_t first = list.Commands()[0].firstVertex;
    return list.Vertices()[first + 2].position.y - list.Vertices()[first].position.y;
  };
  const float plain = lineHeight(false, false);
  const float named = lineHeight(false, true);
  const float node = lineHeight(true, true);
  // One line each; the surround's margin is the same few units for all.
  EXPECT_NEAR((named - plain) / (30.0f - 20.0f), (node - plain) / (40.0f - 20.0f), 0.05f);
  EXPECT_GT(named, plain);
  EXPECT_GT(node, named);
}

TEST_F(BottomLayers, SizeLevelsScaleTheTextAndTextScaleWrapsEvenWithoutLineFeeds) {
  Generator g;
  g.autoLineFeed = false;
  Load(g, false);
  Show();
  const auto height = [this](int size, float scale) {
    ui.subtitleSize = size;
    ui.subtitleScale = scale;
    Begin({1280, 720});
    ui.RecordSubtitle(list, canvas);
    EXPECT_EQ(list.Commands().size(), 1u);
    const glm::vec4 b = CanvasBounds(0);
    return std::pair<float, float>(b.w - b.y, b.z - b.x);
  };
  const auto [h0, w0] = height(0, 1.0f);
  const auto [h1, w1] = height(1, 1.0f);
  const auto [h2, w2] = height(2, 1.0f);
  // One unwrapped line, scaled 1.22 and 1.45 (the surround's margin aside).
  EXPECT_NEAR(w1 / w0, 1.22f, 0.03f);
  EXPECT_NEAR(w2 / w0, 1.45f, 0.03f);
  EXPECT_NEAR(h1 / h0, 1.22f, 0.1f);
  // At text scale 1.5 the text still keeps to the default box's 1024.
  ui.subtitleSize = 2;
  ui.subtitleScale = 2.0f;
  Begin({1280, 720});
  ui.RecordSubtitle(list, canvas);
  const glm::vec4 wrapped = CanvasBounds(0);
  EXPECT_LE(wrapped.z - wrapped.x, 1024.0f + 8.0f);
  EXPECT_GT(wrapped.w - wrapped.y, 1.5f * h2);
}

// The larger subtitle sizes wrap at the box even when the generator does not
// feed lines: a line that fits at size 0 stays one line while it still fits,
// and is broken where it would run past the 1024 wide box (and, wider still,
// off the screen). The same for the sound captions.
TEST_F(BottomLayers, LargerSizesWrapAtTheBoxEvenWithoutLineFeeds) {
  Generator g;
  g.autoLineFeed = false;
  Load(g, false);
  // The captions' text: 0.85 of the subtitle's size, so a longer line.
  const std::string longCaption = "one two three four five six seven eight nine ten eleven";
  struct Case {
    const char* name;
    bool caption;
  };
  for (const Case c : {Case{"subtitle", false}, Case{"caption", true}}) {
    SCOPED_TRACE(c.name);
    if (!c.caption) Show(kLongLine);
    ui.subtitlesOn = !c.caption;
    ui.captions.clear();
    if (c.caption) ui.captions = {{longCaption, 0, 1.0f}};
    const auto bounds = [&](int size) {
      ui.subtitleSize = size;
      ui.subtitleScale = 1.0f;
      Begin({1280, 720});
      if (c.caption) {
        ui.RecordCaptions(list, canvas, window);
      } else {
        ui.RecordSubtitle(list, canvas);
      }
      EXPECT_EQ(list.Commands().size(), 1u);
      return list.Commands().empty() ? glm::vec4(0.0f) : CanvasBounds(0);
    };
    const glm::vec4 b0 = bounds(0);
    const float w0 = b0.z - b0.x, h0 = b0.w - b0.y;
    // One line of about 800 at size 0, too wide for the box at 1.45 times.
    ASSERT_GT(w0 * 1.45f, 1024.0f + 8.0f);
    ASSERT_LT(w0, 1024.0f * 1.22f - 8.0f);
    // Size 1 still fits: one line, 1.22 times as wide.
    const glm::vec4 b1 = bounds(1);
    EXPECT_NEAR((b1.z - b1.x) / w0, 1.22f, 0.03f);
    EXPECT_LT(b1.w - b1.y, 1.5f * 1.22f * h0);
    // Size 2 is broken into lines inside the box and the screen.
    const glm::vec4 b2 = bounds(2);
    EXPECT_LE(b2.z - b2.x, 1024.0f + 8.0f);
    EXPECT_GE(b2.x, 0.0f);
    EXPECT_LE(b2.z, 1280.0f);
    EXPECT_GT(b2.w - b2.y, 1.5f * 1.45f * h0);
  }
}

// The added languages draw with Unicode faces, whose text size resets the
// style to their own 22 units: the subtitle size still enlarges both the
// subtitle and the captions.
TEST_F(BottomLayers, SizeLevelsScaleTheUnicodeFacesToo) {
  constexpr int kTurkish = 7;
  Load({}, false);
  const ui::BitmapFont* font = assets->Font(1, kTurkish);
  if (font == nullptr || !font->unicode) GTEST_SKIP() << "no Unicode face for language 7 in this build";
  ui.subtitles.SetLanguage(kTurkish);
  ui.language = kTurkish;
  Show();
  ui.captions = {{"pc_cap_chime", 0, 1.0f}};
  const auto widths = [this](int size) {
    ui.subtitleSize = size;
    ui.subtitleScale = 1.0f;
    Begin({1280, 720});
    ui.RecordSubtitle(list, canvas);
    ui.RecordCaptions(list, canvas, window);
    EXPECT_EQ(list.Commands().size(), 2u);
    if (list.Commands().size() < 2) return std::pair<float, float>(0.0f, 0.0f);
    const glm::vec4 subtitle = CanvasBounds(0), caption = CanvasBounds(1);
    return std::pair<float, float>(subtitle.z - subtitle.x, caption.z - caption.x);
  };
  const auto [subtitle0, caption0] = widths(0);
  const auto [subtitle2, caption2] = widths(2);
  ASSERT_GT(subtitle0, 0.0f);
  ASSERT_GT(caption0, 0.0f);
  EXPECT_NEAR(subtitle2 / subtitle0, 1.45f, 0.04f);
  EXPECT_NEAR(caption2 / caption0, 1.45f, 0.04f);
}

// The surround look keeps the line's colour: the node's colour times the
// generator's (the model's (0.5, 1, 1, 1) and the generator's (1, 0.6, 1,
// 0.5)). Captions are white at their opacity.
TEST_F(BottomLayers, SubtitleAndCaptionColoursReachTheSurroundText) {
  Load({{1.0f, 0.6f, 1.0f, 0.5f}}, true);
  Show();
  ui.captions = {{"pc_cap_chime", 0, 0.4f}};
  Begin({1280, 720});
  ui.RecordSubtitle(list, canvas);
  ui.RecordCaptions(list, canvas, window);
  ASSERT_EQ(list.Commands().size(), 2u);
  EXPECT_EQ(Effect(list, 0), static_cast<float>(ui::kUiEffectSurroundText));
  EXPECT_EQ(SurroundColour(list, 0), glm::vec4(0.5f, 0.6f, 1.0f, 0.5f));
  EXPECT_EQ(SurroundColour(list, 1), glm::vec4(1.0f, 1.0f, 1.0f, 0.4f));
}

TEST_F(BottomLayers, ABrightFadeDarkensTheSubtitleOnlyWhenOnTop) {
  Load({}, false);
  Show();
  ui.fadeColor = {1.0f, 1.0f, 1.0f, 0.96f};
  for (const bool onTop : {false, true}) {
    ui.subtitlesOnTop = onTop;
    Begin({1280, 720});
    ui.RecordSubtitle(list, canvas);
    ASSERT_EQ(list.Commands().size(), 1u);
    if (onTop) {
      EXPECT_EQ(Effect(list, 0), static_cast<float>(ui::kUiEffectText));
      EXPECT_EQ(glm::vec3(Colour(list, 0)), glm::vec3(0.08f));
    } else {
      EXPECT_EQ(Effect(list, 0), static_cast<float>(ui::kUiEffectSurroundText));
    }
  }
  // A fade at 0.95 or a dim one leaves the look.
  for (const glm::vec4 fade : {glm::vec4(1.0f, 1.0f, 1.0f, 0.95f), glm::vec4(0.5f, 0.5f, 0.5f, 1.0f)}) {
    ui.fadeColor = fade;
    Begin({1280, 720});
    ui.RecordSubtitle(list, canvas);
    EXPECT_EQ(Effect(list, 0), static_cast<float>(ui::kUiEffectSurroundText));
  }
}

TEST_F(BottomLayers, TheLineIsLoggedOncePerChange) {
  Load({}, false);
  test::LogCapture log;
  Begin({1280, 720});
  ui.RecordSubtitle(list, canvas);  // subtitles off from the start: nothing
  EXPECT_FALSE(log.Contains("ui: subtitle on screen"));
  Show();
  for (int i = 0; i < 3; ++i) ui.RecordSubtitle(list, canvas);
  ui.subtitles.Clear();
  for (int i = 0; i < 3; ++i) ui.RecordSubtitle(list, canvas);
  const std::vector<std::string> lines = log.LinesStartingWith("ui: subtitle on screen: ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "ui: subtitle on screen: none");
  EXPECT_TRUE(log.Contains("one two three"));
  EXPECT_FLOAT_EQ(ui.subtitleTop, 1e30f);
}

TEST_F(BottomLayers, LetterboxBarsLiftSubtitlesAndCaptions) {
  Load({}, false);
  Show();
  ui.captions = {{"pc_cap_chime", 0, 1.0f}};
  const auto bottoms = [this](float aspect) {
    ui.letterboxAspect = aspect;
    Begin({1920, 1080});
    ui.RecordSubtitle(list, canvas);
    ui.RecordCaptions(list, canvas, window);
    EXPECT_EQ(list.Commands().size(), 2u);
    return std::pair<float, float>(Bounds(list, list.Commands()[0]).w, Bounds(list, list.Commands()[1]).w);
  };
  const auto [subtitle, caption] = bottoms(0.0f);
  const auto [flatSubtitle, flatCaption] = bottoms(1.5f);
  EXPECT_FLOAT_EQ(flatSubtitle, subtitle);
  EXPECT_FLOAT_EQ(flatCaption, caption);
  const auto [wideSubtitle, wideCaption] = bottoms(2.39f);
  // The default box ends at canvas 460 (pixel 690): the text keeps its
  // distance from the bottom edge, measured from the 138-pixel bar.
  EXPECT_LT(wideSubtitle, subtitle);
  EXPECT_LE(wideSubtitle, 1080.0f - 138.0f);
  EXPECT_LT(wideCaption, caption);
  EXPECT_LT(wideCaption, Bounds(list, list.Commands()[0]).y);
}

TEST_F(BottomLayers, CaptionsStackWithTheLastLowestAndTheirDirectionWords) {
  Load({}, false);
  Show();
  Begin({1280, 720});
  ui.RecordSubtitle(list, canvas);
  const float subtitleTop = ui.subtitleTop;
  ui.captions = {{"pc_cap_chime", 2, 1.0f}, {"pc_cap_chime", 0, 0.25f}};
  ui.RecordCaptions(list, canvas, window);
  ASSERT_EQ(list.Commands().size(), 3u);
  // Drawn last entry first: command 1 is the lower one.
  const glm::vec4 lower = CanvasBounds(1);
  const glm::vec4 upper = CanvasBounds(2);
  EXPECT_LT(upper.w, lower.y);
  EXPECT_LT(lower.w, subtitleTop - 8.0f + 4.0f);  // the surround's margin aside
  // The upper one carries its direction word and is longer.
  EXPECT_GT(upper.z - upper.x, lower.z - lower.x + 20.0f);

  // Layout of the two texts as the layer builds them, for the exact gap.
  ui::TextStyle style;
  style.font = assets->Font(1, 0);
  style.sizeX = style.sizeY = 20.0f * 0.85f;
  const std::string plain(Localize("pc_cap_chime", 0));
  const float h = ui::LayoutText(plain, style, 1024.0f).height;
  EXPECT_NEAR((lower.y + lower.w) / 2.0f - (upper.y + upper.w) / 2.0f, h + 8.0f, 1.0f);

  // Direction words by code; none for code 0.
  struct Case {
    std::uint8_t code;
    const char* word;
  };
  for (const Case c : {Case{1, "pc_cap_ahead"}, Case{2, "pc_cap_left"}, Case{3, "pc_cap_right"},
                       Case{4, "pc_cap_behind"}, Case{9, "pc_cap_ahead"}}) {
    ui.captions = {{"pc_cap_chime", c.code, 1.0f}};
    Begin({1280, 720});
    ui.RecordCaptions(list, canvas, window);
    const glm::vec4 b = CanvasBounds(0);
    const std::string full = plain + " " + std::string(Localize(c.word, 0));
    EXPECT_NEAR(b.z - b.x, ui::LayoutText(full, style, 1024.0f).width, 6.0f) << c.word;
  }
}

TEST_F(BottomLayers, EndingSkipStrengthShadeAndBar) {
  Load({}, false);
  struct Case {
    float visibility, progress;
    glm::vec4 fade;
    float shade, strength;
    std::size_t bars;
  };
  for (const Case c : {Case{0.5f, 0.0f, glm::vec4(0.0f), 1.0f, 0.5f, 1},
                       Case{3.0f, 1.0f, glm::vec4(0.0f), 1.0f, 1.0f, 2},
                       Case{1.0f, 0.5f, glm::vec4(1.0f, 1.0f, 1.0f, 0.6f), 0.08f, 1.0f, 2},
                       Case{1.0f, 0.5f, glm::vec4(0.1f, 0.1f, 0.1f, 1.0f), 1.0f, 1.0f, 2}}) {
    ui.endingSkipVisibility = c.visibility;
    ui.endingSkipProgress = c.progress;
    ui.fadeColor = c.fade;
    Begin({1280, 720});
    ui.RecordEndingSkip(list, canvas);
    const std::size_t n = list.Commands().size();
    ASSERT_GE(n, 1 + c.bars);
    // The text's draw first; the icon's between; the track and fill last.
    EXPECT_FLOAT_EQ(Colour(list, 0).a, 0.75f * c.strength);
    EXPECT_FLOAT_EQ(Colour(list, 0).r, c.shade);
    const std::size_t track = n - c.bars;
    EXPECT_EQ(Bounds(list, list.Commands()[track]), glm::vec4(1040.0f, 684.0f, 1240.0f, 687.0f));
    EXPECT_FLOAT_EQ(Colour(list, track).a, 0.2f * c.strength);
    EXPECT_FLOAT_EQ(Colour(list, track).r, c.shade);
    if (c.bars == 2) {
      EXPECT_EQ(Bounds(list, list.Commands()[n - 1]), glm::vec4(1040.0f, 684.0f, 1040.0f + 200.0f * c.progress, 687.0f));
      EXPECT_FLOAT_EQ(Colour(list, n - 1).a, 0.8f * c.strength);
    }
  }
}

TEST_F(BottomLayers, CreditsBackgroundThanksSupportAndPages) {
  Load({}, false);
  ui.supportPlace = 3;
  ui.creditsTime = 0.25f;  // the first page fades in; the thanks line at a quarter
  Begin({1920, 1080});
  ui.RecordCredits(list, canvas, window);
  EXPECT_EQ(Bounds(list, list.Commands()[0]), glm::vec4(0.0f, 0.0f, 1920.0f, 1080.0f));
  EXPECT_EQ(Colour(list, 0), glm::vec4(0.93f, 0.94f, 0.93f, 1.0f));
  EXPECT_FLOAT_EQ(Colour(list, 1).a, 0.8f * 0.25f);
  EXPECT_EQ(ui.supportShownAt, 3);
  // The support line's box is centred on (640, 644) in whole canvas pixels.
  const glm::vec4 r = ui.supportRect;
  EXPECT_EQ(r.x, std::round(r.x));
  EXPECT_EQ(r.y, std::round(r.y));
  EXPECT_NEAR((r.x + r.z) / 2.0f, 640.0f, 0.5f);
  EXPECT_NEAR((r.y + r.w) / 2.0f, 644.0f, 0.5f);
  const ZedaCreditsFrame first = ZedaCreditsPageAt(0.25f);
  ASSERT_EQ(first.page, 0);
  // Last: the page's lines at its opacity.
  EXPECT_FLOAT_EQ(Colour(list, list.Commands().size() - 1).a, first.alpha);

  // Between pages only the background and the place-3 lines.
  float gap = -1.0f;
  for (float t = 0.0f; t < ZedaCreditsSeconds(); t += 1.0f / 60.0f) {
    if (ZedaCreditsPageAt(t).page < 0) {
      gap = t;
      break;
    }
  }
  ASSERT_GT(gap, 0.0f);
  ui.creditsTime = gap;
  Begin({1920, 1080});
  ui.RecordCredits(list, canvas, window);
  const std::size_t withSupport = list.Commands().size();
  ui.supportPlace = 0;
  Begin({1920, 1080});
  ui.RecordCredits(list, canvas, window);
  EXPECT_EQ(list.Commands().size(), 1u);
  EXPECT_GT(withSupport, 2u);
}

TEST_F(BottomLayers, ACreditsPageIsScaledAndWrappedByItsGrowth) {
  Load({}, false);
  float t = 0.0f;
  // A page that is not the title page, in its hold.
  const std::span<const ZedaCreditsPage> pages = ZedaCreditsPages();
  for (; t < ZedaCreditsSeconds(); t += 0.5f) {
    const ZedaCreditsFrame f = ZedaCreditsPageAt(t);
    if (f.page > 0 && f.alpha >= 1.0f) break;
  }
  const ZedaCreditsFrame frame = ZedaCreditsPageAt(t);
  ASSERT_GT(frame.page, 0);
  const ZedaCreditsPage& page = pages[static_cast<std::size_t>(frame.page)];
  ui.creditsTime = t;
  Begin({1280, 720});
  ui.RecordCredits(list, canvas, window);
  ASSERT_EQ(list.Commands().size(), 2u);
  EXPECT_FLOAT_EQ(Colour(list, 1).a, frame.alpha);
  EXPECT_EQ(glm::vec3(Colour(list, 1)), glm::vec3(0.08f));
  std::string text;
  for (std::size_t i = 0; i < page.lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += page.lines[i].starts_with("pc_") ? std::string(Localize(page.lines[i], 0)) : page.lines[i];
  }
  ui::TextStyle style;
  style.font = assets->Font(1, 0);
  const float k = page.scale * 0.8f * frame.scale;
  style.sizeX = style.sizeY = 20.0f * k;
  ui::TextLayout expected = ui::LayoutText(text, style, frame.scale * 1075.2f);
  expected.Align({0.0f, 0.0f}, {1280.0f, 720.0f}, 1, 1, 1, true);
  glm::vec4 glyphs(1e9f, 1e9f, -1e9f, -1e9f);
  for (const ui::TextLine& line : expected.lines) {
    for (const ui::PlacedGlyph& g : line.glyphs) {
      glyphs = {std::min(glyphs.x, g.x), std::min(glyphs.y, g.y), std::max(glyphs.z, g.x + g.w),
                std::max(glyphs.w, g.y + g.h)};
    }
  }
  const glm::vec4 b = CanvasBounds(1);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(b[k], glyphs[k], 1.0f) << k;
}

TEST_F(BottomLayers, TheSupportLineSnapsAnchorsAndHovers) {
  Load({}, false);
  struct Case {
    int mode;
    bool boxed, hover;
  };
  for (const Case c : {Case{1, true, false}, Case{2, true, true}, Case{2, false, false}}) {
    ui.supportHover = c.hover;
    ui.supportRect = glm::vec4(0.0f);
    Begin({1920, 1080});
    ui.RecordSupportLine(list, canvas, "Support", {640.3f, 600.5f}, c.mode, glm::vec3(0.08f),
                         {0.82f, 0.83f, 0.82f}, 0.5f, c.boxed);
    const glm::vec4 r = ui.supportRect;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r[k], std::round(r[k])) << k;
    if (c.mode == 2) {
      EXPECT_EQ(r.z, std::round(640.3f));
    } else {
      EXPECT_NEAR((r.x + r.z) / 2.0f, 640.3f, 1.0f);
    }
    const float h = c.hover ? 1.0f : 0.0f;
    if (c.boxed) {
      ASSERT_GE(list.Commands().size(), 6u);
      EXPECT_FLOAT_EQ(Colour(list, 0).a, (0.42f + 0.18f * h) * 0.5f);
      for (std::size_t i = 1; i <= 4; ++i) EXPECT_FLOAT_EQ(Colour(list, i).a, (0.32f + 0.4f * h) * 0.5f);
      EXPECT_FLOAT_EQ(Colour(list, 5).a, (0.8f + 0.2f * h) * 0.5f);
    } else {
      EXPECT_FLOAT_EQ(Colour(list, 0).a, 0.8f * 0.5f);
    }
  }
  // Stored every frame it is drawn, moved or not; nothing at opacity 0.
  ui.supportRect = glm::vec4(0.0f);
  Begin({1920, 1080});
  ui.RecordSupportLine(list, canvas, "Support", {640.0f, 600.0f}, 1, glm::vec3(1.0f), glm::vec3(0.0f), 1.0f, false);
  EXPECT_NE(ui.supportRect, glm::vec4(0.0f));
  ui.supportRect = glm::vec4(0.0f);
  Begin({1920, 1080});
  ui.RecordSupportLine(list, canvas, "Support", {640.0f, 600.0f}, 1, glm::vec3(1.0f), glm::vec3(0.0f), 0.0f, false);
  EXPECT_EQ(ui.supportRect, glm::vec4(0.0f));
  EXPECT_TRUE(list.Commands().empty());
}

// The button takes clicks only where the last recording drew it: the menu
// opening over the credits draws no button on its first frames, so the
// credits' old box must not open the support page.
TEST_F(BottomLayers, TheSupportButtonTakesClicksOnlyWhereTheLastFrameDrewIt) {
  for (auto& [path, bytes] : test::ui::OptionMenuFiles()) files->Put(path, std::move(bytes));
  Load({}, false);
  ASSERT_TRUE(ui.optionMenu.Build(*assets, &vfs));
  test::FakeCommandList commands;
  ui.ready = true;
  ui.drawList = &list;
  ui.creditsTime = 0.25f;
  ui.supportPlace = 3;
  ui.Record(commands, {}, {1280, 720}, GameUi::Part::Whole);
  ASSERT_EQ(ui.supportShownAt, 3);
  const glm::vec4 box = ui.supportRect;
  UiInput click;
  click.hasPointer = 1;
  click.pointerX = ((box.x + box.z) / 2.0f - 640.0f) / 10.0f;
  click.pointerY = (360.0f - (box.y + box.w) / 2.0f) / 10.0f;
  click.clicks[ui_click::kClick] = 1;
  UiInput tick = click;
  ui.UpdateSupportButton(tick);
  EXPECT_EQ(ui.supportRequest, "credits");  // drawn there: the click is taken

  ui.supportRequest.clear();
  ui.optionMenu.state = OptionMenu::kOpening;
  ui.optionMenu.PlayAnimation("UI_sys_opt_setin", false);
  ASSERT_EQ(ui.optionMenu.OpenProgress().x, 0.0f);
  UiInput still;
  ui.UpdateSupportButton(still);  // the first tick puts the button in the menu
  ASSERT_EQ(ui.supportPlace, 1);
  ui.Record(commands, {}, {1280, 720}, GameUi::Part::Whole);
  EXPECT_EQ(ui.supportShownAt, 0);
  tick = click;
  ui.UpdateSupportButton(tick);
  EXPECT_TRUE(ui.supportRequest.empty());
  EXPECT_EQ(tick.clicks[ui_click::kClick], 1);  // left for the menu
  ui.drawList = nullptr;
}

TEST_F(BottomLayers, TheSaveDialogHasOneOkChoiceAndNamesThePage) {
  Load({}, false);
  std::string name;
  int value = -1;
  ui.MenuPageName(name, value);
  EXPECT_EQ(name, "none");
  ui.optionMenu.state = OptionMenu::kOpen;
  ui.optionMenu.page = 1;
  ui.saveDialogText = "Saved.";
  ui.MenuPageName(name, value);
  EXPECT_EQ(name, "save");
  EXPECT_EQ(value, 0);
  Begin({1280, 720});
  ui.RecordSaveDialog(list, canvas);
  // The dim backdrop over the whole target first, at 0.75.
  ASSERT_GT(list.Commands().size(), 3u);
  EXPECT_EQ(Bounds(list, list.Commands()[0]), glm::vec4(0.0f, 0.0f, 1280.0f, 720.0f));
  EXPECT_FLOAT_EQ(Colour(list, 0).a, 0.75f);
  ui.saveDialogText.clear();
  ui.MenuPageName(name, value);
  EXPECT_EQ(name, "pc");
}

// The dialog fades in with the option menu's set-in track at its own frame
// count: every alpha (the 0.75 backdrop first) times the track's colour x,
// which our fixture raises from 0 to 1 over 10 frames.
TEST_F(BottomLayers, TheSaveDialogFadesInWithTheMenusSetInTrackAtItsFrames) {
  for (auto& [path, bytes] : test::ui::OptionMenuFiles()) files->Put(path, std::move(bytes));
  Load({}, false);
  ASSERT_TRUE(ui.optionMenu.Build(*assets, &vfs));
  ui.saveDialogText = "Saved.";
  struct Case {
    float frames, fade;
  };
  for (const Case c : {Case{1.0f, 0.1f}, Case{5.0f, 0.5f}, Case{test::ui::kOptionSetInFrames + 20.0f, 1.0f}}) {
    ui.saveDialogFrames = c.frames;
    Begin({1280, 720});
    ui.RecordSaveDialog(list, canvas);
    ASSERT_GT(list.Commands().size(), 3u) << c.frames;
    EXPECT_NEAR(Colour(list, 0).a, 0.75f * c.fade, 1e-4f) << c.frames;
  }
}

TEST(FlashOverlay, PicturesTheirSizeFactorsAndNone) {
  GameUi ui;
  for (std::size_t i = 0; i < ui.textSubImages.size(); ++i) ui.textSubImages[i] = 100 + static_cast<std::uint32_t>(i);
  ui.noticeImage = 77;
  // No flash: nothing but the size factor.
  FlashOverlay none = ui.FlashOverlay();
  EXPECT_EQ(none.image, 0u);
  EXPECT_FLOAT_EQ(none.opacity, 0.0f);
  EXPECT_FLOAT_EQ(none.sizeFactor, 0.1f);
  struct Case {
    std::int32_t index;
    std::uint32_t image;
    float size;
  };
  for (const Case c : {Case{3, 103, 0.1f}, Case{10, 77, 0.16f}, Case{11, 0, 0.1f}}) {
    GameUi one;
    one.textSubImages = ui.textSubImages;
    one.noticeImage = ui.noticeImage;
    one.flash.Start(c.index, false, false, {0.25f, 0.75f}, 3.0f);
    for (int i = 0; i < 30; ++i) one.flash.Update(SubliminalFlash::kStepSeconds);
    const FlashOverlay f = one.FlashOverlay();
    EXPECT_EQ(f.image, c.image) << c.index;
    EXPECT_FLOAT_EQ(f.sizeFactor, c.size) << c.index;
    if (c.image != 0) {
      EXPECT_GT(f.opacity, 0.0f);
      EXPECT_EQ(f.offset, glm::vec2(0.25f, 0.75f));
    } else {
      EXPECT_FLOAT_EQ(f.opacity, 0.0f);
    }
  }
}

// A survival task-done notice holds the rendered text picture back during
// its seconds 3 to 5, and only that picture.
TEST(FlashOverlay, ATaskDoneNoticeHoldsTheTextPictureBack) {
  struct Case {
    std::int32_t index;
    bool taskDone;
    float noticeTime;
    std::uint32_t image;
  };
  const Case cases[] = {
      {10, true, 2.99f, 77}, {10, true, 3.0f, 0},   {10, true, 4.99f, 0}, {10, true, 5.0f, 77},
      {10, false, 4.0f, 77}, {10, true, -1.0f, 77}, {3, true, 4.0f, 103},
  };
  for (const Case& c : cases) {
    GameUi ui;
    for (std::size_t i = 0; i < ui.textSubImages.size(); ++i) ui.textSubImages[i] = 100 + static_cast<std::uint32_t>(i);
    ui.noticeImage = 77;
    ui.survivalHud.shown = true;
    ui.survivalHud.taskDone = c.taskDone;
    ui.survivalHud.noticeTime = c.noticeTime;
    ui.flash.Start(c.index, false, false, {0.5f, 0.5f}, 3.0f);
    for (int i = 0; i < 30; ++i) ui.flash.Update(SubliminalFlash::kStepSeconds);
    EXPECT_EQ(ui.FlashOverlay().image, c.image) << c.index << " " << c.taskDone << " " << c.noticeTime;
  }
}

TEST(FlashNoise, OneQuadWithTheEnvelopesAspectAndOutputValues) {
  GameUi ui;
  ui.noiseImage = 5;
  ui.noiseNormalImage = 6;
  ui::UiDrawList list;
  list.BeginFrame({1920, 1080});
  ui.RecordFlashNoise(list, {1920.0f, 1080.0f});
  EXPECT_TRUE(list.Commands().empty());  // no flash
  ui.flash.Start(2, true, false, {0.5f, 0.5f}, 3.0f);
  for (int i = 0; i < 60 && ui.flash.noise().value <= 0.0f; ++i) ui.flash.Update(SubliminalFlash::kStepSeconds);
  ASSERT_GT(ui.flash.noise().value + ui.flash.blip().value, 0.0f);
  for (const glm::vec2 size : {glm::vec2(1920.0f, 1080.0f), glm::vec2(2560.0f, 1080.0f), glm::vec2(640.0f, 0.0f)}) {
    list.BeginFrame({static_cast<std::uint32_t>(size.x), static_cast<std::uint32_t>(size.y)});
    ui.RecordFlashNoise(list, size);
    ASSERT_EQ(list.Commands().size(), 1u);
    const ui::UiDrawState& s = list.States()[0];
    EXPECT_EQ(s.effect, static_cast<float>(ui::kUiEffectFlashNoise));
    EXPECT_EQ(s.images[0], 5u);
    EXPECT_EQ(s.images[1], 6u);
    EXPECT_FLOAT_EQ(s.effectParameters[1], ui.flash.blip().value);
    EXPECT_FLOAT_EQ(s.effectParameters[2], ui.flash.noise().value);
    const float e = size.y > 0.0f ? (size.x / size.y) / (16.0f / 9.0f) : 1.0f;
    EXPECT_FLOAT_EQ(s.effectParameters[3], e);
    // Without a renderer: the original pipeline's (0, 1, 1).
    EXPECT_FLOAT_EQ(s.effectParameters[4], 0.0f);
    EXPECT_FLOAT_EQ(s.effectParameters[5], 1.0f);
    EXPECT_FLOAT_EQ(s.effectParameters[6], 1.0f);
    EXPECT_EQ(Bounds(list, list.Commands()[0]), glm::vec4(0.0f, 0.0f, size.x, size.y));
  }
}

TEST(FlashNoise, TheEnhancedRendererGivesItsOutputValues) {
  Renderer renderer;
  renderer.pipelineMode = 1;
  renderer.sdrEotf = 2;
  struct Sdr {
    float brightness, override_, level;
  };
  for (const Sdr c : {Sdr{1.5f, 0.0f, 1.5f}, Sdr{7.0f, 0.0f, 4.0f}, Sdr{0.01f, 0.0f, 0.1f}, Sdr{1.0f, 2.5f, 2.5f}}) {
    renderer.brightness = c.brightness;
    renderer.brightnessOverride = c.override_;
    const FlashOutputValues v = FlashOutputOf(&renderer);
    EXPECT_FLOAT_EQ(v.hdr, 0.0f);
    EXPECT_FLOAT_EQ(v.setting, 2.0f);
    EXPECT_FLOAT_EQ(v.level, c.level) << c.brightness;
  }
  struct Hdr {
    int mode;
    float displayNits, paperWhite, level;
  };
  for (const Hdr c : {Hdr{2, 1000.0f, 200.0f, 5.0f}, Hdr{1, 600.0f, 500.0f, 1.2f}, Hdr{2, 100.0f, 500.0f, 1.0f}}) {
    renderer.hdrMode = c.mode;
    renderer.VulkanContext().displayMaxNits = c.displayNits;
    renderer.paperWhiteNits = c.paperWhite;
    const FlashOutputValues v = FlashOutputOf(&renderer);
    EXPECT_FLOAT_EQ(v.hdr, 1.0f);
    EXPECT_FLOAT_EQ(v.level, c.level) << c.displayNits;
  }
  renderer.pipelineMode = 0;
  const FlashOutputValues original = FlashOutputOf(&renderer);
  EXPECT_EQ(glm::vec3(original.hdr, original.setting, original.level), glm::vec3(0.0f, 1.0f, 1.0f));
}

}  // namespace
}  // namespace hv::game

// UifInstance::Draw into a draw list (CPU side): depth order, hidden and
// faded nodes, mesh images, parameters, positions, sub-mesh offsets and
// damaged index lists, text fonts, wrapping, shrinking, fitting, alignment,
// the text extent and bounds caches, and inline icons.
#include <algorithm>

#include <gtest/gtest.h>

#include "ui/draw/ui_draw_list.h"
#include "ui/uif/uif_instance.h"
#include "ui/uif/uif_node_fields.h"
#include "uif_world.h"

namespace hv::ui {
namespace {

using test_uif::ModelBuilder;
using test_uif::TestResources;

constexpr std::uint32_t kAtlas = 900;

class UifDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    font = test_uif::MakeFont(0, kAtlas);
    resources.ServeEverywhere(font.get());
    list.BeginFrame({1280, 720});
  }
  void Bind(const UifModel& m) {
    model = m;
    instance.Init(&model, &resources);
  }
  void Draw(float alpha = 1.0f, glm::vec2 offset = glm::vec2(0.0f)) {
    instance.Draw(list, canvas, 0, alpha, offset);
  }
  // The vertices of command k.
  std::vector<UiVertex> VerticesOf(std::size_t k) const {
    const UiDrawCommand& c = list.Commands()[k];
    return {list.Vertices().begin() + c.firstVertex, list.Vertices().begin() + c.firstVertex + c.vertexCount};
  }
  const UiDrawState& StateOf(std::size_t k) const { return list.States()[list.Commands()[k].drawIndex]; }
  float Effect(std::size_t k) const { return StateOf(k).effect; }

  std::unique_ptr<BitmapFont> font;
  TestResources resources;
  UiDrawList list;
  UiCanvas canvas = game::FitUiCanvas(1280, 720);
  UifModel model;
  UifInstance instance;
};

// ---- meshes -------------------------------------------------------------------

TEST_F(UifDraw, EqualDepthsKeepModelOrderAndSmallerDepthsDrawFirst) {
  ModelBuilder b;
  for (const float depth : {1.0f, 0.0f, 1.0f, -1.0f}) {
    const std::uint16_t id = b.AddQuadMesh(-1, {0, 0}, depth);
    b.Bind(id, "Base_Texture", "/t" + std::to_string(id) + ".ftex");
  }
  for (int k = 0; k < 4; ++k) resources.textures["/t" + std::to_string(k) + ".ftex"] = 10 + k;
  Bind(b.Build());
  Draw();
  ASSERT_EQ(list.Commands().size(), 4u);
  const std::uint32_t expected[] = {13, 11, 10, 12};
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(StateOf(k).images[0], expected[k]) << "draw " << k;
}

TEST_F(UifDraw, MeshVerticesFollowTheWorldSizeAndCanvas) {
  ModelBuilder b;
  b.Add(kUifKindPlain, -1, {10, 5});
  b.AddQuadMesh(0, {2, 0}, 0.0f);
  b.nodes.back().size = {2, 1};
  b.nodes.back().colour = {1, 0.5f, 0.25f, 0.5f};
  Bind(b.Build());
  canvas = game::FitUiCanvas(2560, 1440);  // 2 pixels per canvas unit
  instance.Draw(list, canvas, 0, 0.5f, {1, -1});
  ASSERT_EQ(list.Commands().size(), 1u);
  const std::vector<UiVertex> v = VerticesOf(0);
  ASSERT_EQ(v.size(), 6u);
  // Corner (-1, 1) x size (2, 1) = (-2, 1); + (2, 0) + (10, 5) + (1, -1) =
  // (11, 5): canvas (750, 310), pixels (1500, 620).
  EXPECT_FLOAT_EQ(v[0].position.x, 1500.0f);
  EXPECT_FLOAT_EQ(v[0].position.y, 620.0f);
  EXPECT_EQ(v[0].texcoord, glm::vec2(0, 0));
  EXPECT_EQ(v[2].texcoord, glm::vec2(1, 1));
  EXPECT_EQ(v[0].colour, glm::vec4(1, 0.5f, 0.25f, 0.25f));
  EXPECT_EQ(list.Commands()[0].additive, 0);
  EXPECT_EQ(Effect(0), static_cast<float>(kUiEffectImage));
}

TEST_F(UifDraw, ImagesComeFromTheModelsNamesWithTheirFlagBits) {
  ModelBuilder b;
  const std::uint16_t id = b.AddQuadMesh(-1, {0, 0}, 0.0f);
  b.Bind(id, "Base_Texture", "/base.ftex");
  b.Bind(id, "Mask_Texture", "/mask.ftex");
  b.Bind(id, "Screen_Texture", "/missing.ftex");
  b.TexturePath("/other.ftex");
  b.nodes.back().flags2 = kUifBlendAdditive;
  resources.textures = {{"/base.ftex", 5}, {"/mask.ftex", 6}, {"/other.ftex", 7}};
  resources.flags = {{5, 0x40000000u | 0x1234u}, {6, 0x80000000u}};
  Bind(b.Build());
  Draw();
  ASSERT_EQ(list.Commands().size(), 1u);
  EXPECT_EQ(StateOf(0).images[0], 5u | 0x40000000u);  // only bits 30-31 travel
  EXPECT_EQ(StateOf(0).images[1], 0u);                 // no binding
  EXPECT_EQ(StateOf(0).images[2], 6u | 0x80000000u);
  EXPECT_EQ(StateOf(0).images[3], 0u);                 // missing texture
  EXPECT_EQ(list.Commands()[0].additive, 1);

  // The state's base image; a name index outside the list gives image 0.
  list.BeginFrame({1280, 720});
  instance.NodeState(0).baseImage = 3;
  instance.NodeState(0).baseImageSet = true;
  Draw();
  EXPECT_EQ(StateOf(0).images[0], 7u);
  list.BeginFrame({1280, 720});
  instance.NodeState(0).baseImage = 4;
  Draw();
  EXPECT_EQ(StateOf(0).images[0], 0u);
  // Each path was asked once, however often it was drawn.
  EXPECT_EQ(std::count(resources.texturesAsked.begin(), resources.texturesAsked.end(), "/base.ftex"), 1);
}

TEST_F(UifDraw, ParametersAreTheNodesOrTheStatesWhenSet) {
  ModelBuilder b;
  b.AddQuadMesh(-1, {0, 0}, 0.0f);
  Bind(b.Build());
  model.nodes[0].params[16] = 3.0f;  // URepeat_MaskTex
  model.nodes[0].params[25] = 0.75f;  // Blend_LayerTex
  Draw();
  EXPECT_EQ(StateOf(0).parameters[16], 3.0f);
  EXPECT_EQ(StateOf(0).blends[1], 0.75f);
  EXPECT_EQ(StateOf(0).parameters[0], 0.5f);  // the file's defaults

  UifNodeState& s = instance.NodeState(0);
  s.params = model.nodes[0].params;
  s.params[23] = 9.0f;
  s.paramsSet = true;
  list.BeginFrame({1280, 720});
  Draw();
  EXPECT_EQ(StateOf(0).parameters[23], 9.0f);
  instance.ResetNodeStates();
  list.BeginFrame({1280, 720});
  Draw();
  EXPECT_EQ(StateOf(0).parameters[23], 1.0f);
}

TEST_F(UifDraw, TrianglesWithACornerOutsideEitherListAreLeftOut) {
  ModelBuilder b;
  b.AddQuadMesh(-1, {0, 0}, 0.0f);
  b.nodes.back().indices = {0, 1, 2, 0, 2, 9, 2, 3, 0};
  Bind(b.Build());
  Draw();
  ASSERT_EQ(list.Commands().size(), 1u);
  const std::vector<UiVertex> v = VerticesOf(0);
  ASSERT_EQ(v.size(), 6u);  // the first and the third triangle
  EXPECT_EQ(v[3].texcoord, glm::vec2(1, 1));
  EXPECT_EQ(v[4].texcoord, glm::vec2(0, 1));

  // State positions of another length, and uvs of another length (ignored).
  UifNodeState& s = instance.NodeState(0);
  s.positions = {{0, 0}, {1, 0}, {1, 1}};
  s.positionsSet = true;
  s.uvs = {{0.5f, 0.5f}};
  s.uvsSet = true;
  list.BeginFrame({1280, 720});
  Draw();
  ASSERT_EQ(list.Commands().size(), 1u);
  EXPECT_EQ(list.Commands()[0].vertexCount, 3u);
  EXPECT_EQ(VerticesOf(0)[1].position, glm::vec2(650, 360));
  EXPECT_EQ(VerticesOf(0)[1].texcoord, glm::vec2(1, 0));
}

TEST_F(UifDraw, SubMeshOffsetsMoveTheirVerticesAndOutsideOnesAreSkipped) {
  ModelBuilder b;
  b.AddQuadMesh(-1, {0, 0}, 0.0f);
  test::ui::UifGroupSpec group;
  group.list = {1, 2};
  group.reference = {5, 5};
  b.nodes.back().groups = {group};
  Bind(b.Build());
  ASSERT_EQ(model.nodes[0].vertexGroups.size(), 1u);
  UifNodeState& s = instance.NodeState(0);
  s.vertexGroupTargets = {{0, {6, 3}}, {7, {100, 100}}};  // moved by (1, -2); group 7 does not exist
  Draw();
  const std::vector<UiVertex> v = VerticesOf(0);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].position, glm::vec2(630, 350));  // vertex 0 (-1, 1) stays
  EXPECT_EQ(v[1].position, glm::vec2(660, 370));  // vertex 1 (1, 1) -> (2, -1)
  EXPECT_EQ(v[2].position, glm::vec2(660, 390));  // vertex 2 (1, -1) -> (2, -3)
  // The model's own positions are untouched.
  EXPECT_EQ(model.nodes[0].positions[1], glm::vec2(1, 1));
}

TEST_F(UifDraw, HiddenOrFadedNodesDrawNothing) {
  ModelBuilder b;
  b.AddQuadMesh(-1, {0, 0}, 0.0f);
  b.AddQuadMesh(-1, {0, 0}, 0.0f);
  b.nodes.back().colour = {1, 1, 1, 0.001f};
  b.AddQuadMesh(-1, {0, 0}, 0.0f);
  Bind(b.Build());
  instance.NodeState(0).SetVisible(false);
  Draw();
  EXPECT_EQ(list.Commands().size(), 1u);  // node 2
  list.BeginFrame({1280, 720});
  Draw(0.001f);
  EXPECT_TRUE(list.Commands().empty());
}

TEST_F(UifDraw, NothingWithoutResourcesOrModel) {
  ModelBuilder b;
  b.AddQuadMesh(-1, {0, 0}, 0.0f);
  const UifModel m = b.Build();
  UifInstance noResources(m, nullptr);
  noResources.Draw(list, canvas, 0, 1.0f, {});
  UifInstance unbound;
  unbound.Draw(list, canvas, 0, 1.0f, {});
  EXPECT_TRUE(list.Commands().empty());
}

// ---- texts ----------------------------------------------------------------------

// One text node whose box runs from (-20, 2) to (20, -2): canvas 440..840
// by 340..380.
class UifDrawText : public UifDraw {
 protected:
  void SetUp() override {
    UifDraw::SetUp();
    resources.styles.push_back({"tstyle", "", 20.0f, 20.0f, 0.0f, 0.0f, {}});
    resources.styles.push_back({"sbtx", "", 20.0f, 20.0f, 0.0f, 0.0f, {}});
    resources.styles.push_back({"sb", "", 20.0f, 20.0f, 0.0f, 0.0f, {}});
  }
  void Text(const std::string& text, const std::string& style = "tstyle", std::uint16_t flags = 0) {
    ModelBuilder b;
    b.AddText(-1, {0, 0}, {-20, 2}, {20, -2}, style);
    b.nodes.back().flags = flags;
    Bind(b.Build());
    UifNodeState& s = instance.NodeState(0);
    s.text = text;
    s.textSet = true;
  }
  // Glyph quads of the text draw k: their smallest x and largest x.
  glm::vec2 XRange(std::size_t k) const {
    float lo = 1e9f, hi = -1e9f;
    for (const UiVertex& v : VerticesOf(k)) {
      lo = std::min(lo, v.position.x);
      hi = std::max(hi, v.position.x);
    }
    return {lo, hi};
  }
};

TEST_F(UifDrawText, ASetButEmptyTextDrawsNothing) {
  Text("");
  Draw();
  EXPECT_TRUE(list.Commands().empty());
  instance.NodeState(0).text = "AB";
  instance.NodeState(0).textSet = false;
  Draw();
  EXPECT_TRUE(list.Commands().empty());
  EXPECT_TRUE(resources.fontAsks.empty());
}

TEST_F(UifDrawText, StyleNamesStartingSbtPickFontOne) {
  struct Case {
    const char* style;
    int font;
  } cases[] = {{"sbtx", 1}, {"sb", 0}, {"tstyle", 0}, {"", 0}};
  for (const Case& c : cases) {
    Text("AB", c.style);
    resources.fontAsks.clear();
    Draw();
    ASSERT_FALSE(resources.fontAsks.empty());
    EXPECT_EQ(resources.fontAsks.back(), std::make_pair(c.font, 0)) << c.style;
  }
  // The state's font and language win.
  Text("AB", "sbtx");
  instance.NodeState(0).font = 2;
  instance.NodeState(0).fontSet = true;
  instance.NodeState(0).language = 9;
  instance.NodeState(0).languageSet = true;
  resources.fontAsks.clear();
  Draw();
  EXPECT_EQ(resources.fontAsks.back(), std::make_pair(2, 9));
}

// A node naming a covering language draws a text its font lacks a
// character of with that language's covering font in the same font id; a
// text the font holds, a node naming none, or no covering font to be had
// keep the font.
TEST_F(UifDrawText, ACoveringLanguageDrawsOnlyWhatTheFontLacks) {
  const std::unique_ptr<BitmapFont> kana = test_uif::MakeFont(1, 901);  // ASCII and five hiragana
  resources.coveringFonts[{2, 4}] = kana.get();
  struct Case {
    const char* text;
    bool named;
    int coveringLanguage;
    std::uint32_t atlas;
    bool asked;
  } cases[] = {
      {"AB \xE3\x80\x80" "C", true, 4, kAtlas, false},  // spaces and the ideographic space need no glyph
      {"\xE3\x81\x82" "B", true, 4, 901, true},
      {"\xE3\x81\x82" "B", false, 4, kAtlas, false},
      {"\xE3\x81\x82" "B", true, 5, kAtlas, true},  // no covering font for language 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Text(c.text);
    UifNodeState& s = instance.NodeState(0);
    s.font = 2;
    s.fontSet = true;
    s.coveringLanguage = c.coveringLanguage;
    s.coveringLanguageSet = c.named;
    resources.coveringAsks.clear();
    list.BeginFrame({1280, 720});
    Draw();
    ASSERT_EQ(list.Commands().size(), 1u);
    EXPECT_EQ(StateOf(0).images[0], c.atlas);
    EXPECT_EQ(instance.TextFont(0, 0)->atlasTexture, c.atlas);
    if (c.asked) {
      ASSERT_FALSE(resources.coveringAsks.empty());
      EXPECT_EQ(resources.coveringAsks.front(), std::make_tuple(2, c.coveringLanguage, std::string(c.text)));
    } else {
      EXPECT_TRUE(resources.coveringAsks.empty());
    }
  }
  EXPECT_EQ(instance.TextFont(1, 0), nullptr);  // outside the node list
}

TEST_F(UifDrawText, WithoutAFontTheNodeIsSkipped) {
  Text("AB");
  resources.fonts.clear();
  Draw();
  EXPECT_TRUE(list.Commands().empty());
}

TEST_F(UifDrawText, TheTextIsAlignedInItsBoxAndItsExtentRecorded) {
  Text("AB", "tstyle", 2 << 4);  // centred
  Draw();
  ASSERT_EQ(list.Commands().size(), 1u);
  EXPECT_EQ(Effect(0), static_cast<float>(kUiEffectText));
  EXPECT_EQ(StateOf(0).images[0], kAtlas);
  TextStyle style;
  style.font = font.get();
  style.sizeX = style.sizeY = 20.0f;
  const TextLayout plain = LayoutText("AB", style, 400.0f);
  const glm::vec2 x = XRange(0);
  // Glyph ink is inside the advance box centred on 640.
  EXPECT_GE(x.x, 640.0f - plain.width / 2.0f - 1e-3f);
  EXPECT_LE(x.y, 640.0f + plain.width / 2.0f + 1e-3f);
  const auto bounds = instance.NodeBounds(0);
  ASSERT_TRUE(bounds.has_value());
  EXPECT_FLOAT_EQ(bounds->x, x.x);
  EXPECT_FLOAT_EQ(bounds->z, x.y);
  const auto extent = instance.TextExtent(0);
  ASSERT_TRUE(extent.has_value());
  EXPECT_NEAR(extent->x, (x.x - 640.0f) / 10.0f, 1e-4f);
  EXPECT_NEAR(extent->y, (x.y - 640.0f) / 10.0f, 1e-4f);

  // Right-aligned: the ink ends at the box's right edge at most.
  Text("AB", "tstyle", 3 << 4);
  list.BeginFrame({1280, 720});
  Draw();
  EXPECT_LE(XRange(0).y, 840.0f + 1e-3f);
  EXPECT_GT(XRange(0).x, 840.0f - plain.width - 1e-3f);
}

// The alignment pair of the state wins over the node's flags: here flags
// that say left and top on a box centred on the origin (440..840 by
// 340..380). 2 takes the box's own anchor (centred), 1 and 3 left and
// right; vertically 1 is the middle, 2 the top; 0, or no pair, keeps the flags.
TEST_F(UifDrawText, TheStatesAlignmentPairWinsOverTheNodesFlags) {
  struct Case {
    bool set;
    std::int32_t x, y;
    float centreX;  // of the ink, within 3 pixels
    bool middle;    // the ink's centre near 360, else near the top
  };
  const Case cases[] = {{false, 2, 1, 0.0f, false}, {true, 2, 1, 640.0f, true}, {true, 1, 2, 0.0f, false},
                        {true, 3, 1, 0.0f, true},   {true, 0, 0, 0.0f, false}};
  TextStyle style;
  style.font = font.get();
  style.sizeX = style.sizeY = 20.0f;
  const float width = LayoutText("AB", style, 400.0f).width;
  for (const Case& c : cases) {
    Text("AB", "tstyle", (1 << 4) | (1 << 7));
    UifNodeState& s = instance.NodeState(0);
    s.alignmentSet = c.set;
    s.alignX = c.x;
    s.alignY = c.y;
    // A box width keeps the anchor the alignment gives.
    s.boxWidth = 200.0f;
    s.boxWidthSet = true;
    list.BeginFrame({1280, 720});
    Draw();
    const auto b = instance.NodeBounds(0);
    ASSERT_TRUE(b.has_value());
    const float expected = c.centreX > 0.0f ? c.centreX : c.set && c.x == 3 ? 840.0f - width / 2.0f : 440.0f + width / 2.0f;
    EXPECT_NEAR((b->x + b->z) * 0.5f, expected, 3.0f) << c.set << " " << c.x << " " << c.y;
    if (c.middle) {
      EXPECT_NEAR((b->y + b->w) * 0.5f, 360.0f, 4.0f) << c.set << " " << c.x << " " << c.y;
    } else {
      EXPECT_LT(b->y, 352.0f) << c.set << " " << c.x << " " << c.y;
    }
  }
}

TEST_F(UifDrawText, LongTextsWrapToTheBox) {
  Text("AAAA AAAA AAAA AAAA AAAA AAAA AAAA AAAA", "tstyle", (1 << 4) | (1 << 7));
  Draw();
  const auto bounds = instance.NodeBounds(0);
  ASSERT_TRUE(bounds.has_value());
  EXPECT_GE(bounds->x, 440.0f - 1e-3f);
  EXPECT_LE(bounds->z, 840.0f + 1e-3f);
  EXPECT_GT(bounds->w - bounds->y, 20.0f);  // more than one line
}

TEST_F(UifDrawText, AStateBoxWidthReplacesTheModelsBoxAndWrapsOnlyWhenAsked) {
  const std::string text = "AAAA AAAA AAAA AAAA AAAA AAAA AAAA AAAA";
  // Left-aligned: the box keeps its left edge (440) and ends 100 later.
  Text(text, "tstyle", (1 << 4) | (1 << 7));
  instance.NodeState(0).boxWidth = 100.0f;
  instance.NodeState(0).boxWidthSet = true;
  instance.NodeState(0).wrap = true;
  Draw();
  auto bounds = instance.NodeBounds(0);
  ASSERT_TRUE(bounds.has_value());
  EXPECT_GE(bounds->x, 440.0f - 1e-3f);
  EXPECT_LE(bounds->z, 540.0f + 1e-3f);
  EXPECT_GT(bounds->w - bounds->y, 60.0f);  // several lines
  // Without wrapping the text runs on in one line.
  instance.NodeState(0).wrap = false;
  list.BeginFrame({1280, 720});
  Draw();
  bounds = instance.NodeBounds(0);
  ASSERT_TRUE(bounds.has_value());
  EXPECT_GT(bounds->z, 840.0f);
  EXPECT_LT(bounds->w - bounds->y, 30.0f);
  // Centred: a narrow box stays centred on 640.
  Text("AB", "tstyle", 2 << 4);
  instance.NodeState(0).boxWidth = 60.0f;
  instance.NodeState(0).boxWidthSet = true;
  list.BeginFrame({1280, 720});
  Draw();
  bounds = instance.NodeBounds(0);
  ASSERT_TRUE(bounds.has_value());
  EXPECT_NEAR((bounds->x + bounds->z) * 0.5f, 640.0f, 3.0f);
}

TEST_F(UifDrawText, ARightLimitShrinksOnlyWhenItCutsTheText) {
  Text("ABABABAB", "tstyle", 1 << 4);
  Draw();
  const glm::vec2 full = XRange(0);
  // A limit left of the box's left edge (model x -30 = canvas 340): no change.
  instance.NodeState(0).rightLimit = -30.0f;
  instance.NodeState(0).rightLimitSet = true;
  list.BeginFrame({1280, 720});
  Draw();
  EXPECT_EQ(XRange(0), full);
  // A limit inside the text (model x -15 = canvas 490): shrunk to end there.
  instance.NodeState(0).rightLimit = -15.0f;
  list.BeginFrame({1280, 720});
  Draw();
  EXPECT_LT(XRange(0).y, full.y);
  EXPECT_LE(XRange(0).y, 490.0f + 1e-3f);
}

TEST_F(UifDrawText, AMaximumWidthShrinksTheText) {
  Text("ABABABAB", "tstyle", 1 << 4);
  Draw();
  const glm::vec2 full = XRange(0);
  instance.NodeState(0).maximumWidth = 40.0f;
  instance.NodeState(0).maximumWidthSet = true;
  list.BeginFrame({1280, 720});
  Draw();
  EXPECT_LT(XRange(0).y - XRange(0).x, full.y - full.x);
  EXPECT_LE(XRange(0).y, 480.0f + 1e-3f);
}

TEST_F(UifDrawText, AFitBoxIsNeitherAlignedNorInTheExtentCacheButHasBounds) {
  Text("ABABABAB ABABABAB ABABABAB", "tstyle", 3 << 4);
  UifNodeState& s = instance.NodeState(0);
  s.fitBoxMin = {100, 600};
  s.fitBoxMax = {200, 640};
  s.fitBoxSet = true;
  Draw();
  ASSERT_EQ(list.Commands().size(), 1u);
  EXPECT_FALSE(instance.TextExtent(0).has_value());
  const auto bounds = instance.NodeBounds(0);
  ASSERT_TRUE(bounds.has_value());
  // From the box's corner (the glyphs' own bearing inside), not right-aligned.
  EXPECT_GE(bounds->x, 100.0f - 1e-3f);
  EXPECT_LT(bounds->x, 110.0f);
  EXPECT_GE(bounds->y, 600.0f - 1e-3f);
  EXPECT_LT(bounds->y, 610.0f);
  EXPECT_LE(bounds->z, 200.0f + 1e-3f);
  EXPECT_LE(bounds->w, 640.0f + 1e-3f);
  EXPECT_FALSE(instance.Audited());  // no audit keys (and no switch)
}

TEST_F(UifDrawText, AFitBoxDropsTheExtentOfAnEarlierText) {
  Text("A", "tstyle", 1 << 4);
  Draw();
  ASSERT_TRUE(instance.TextExtent(0).has_value());
  // The same node, now wrapped into a fit box with a longer text: the short
  // text's edges must not be reported for it, this frame or the next.
  UifNodeState& s = instance.NodeState(0);
  s.text = "ABABABAB ABABABAB";
  s.fitBoxMin = {100, 600};
  s.fitBoxMax = {200, 640};
  s.fitBoxSet = true;
  for (int frame = 0; frame < 2; ++frame) {
    list.BeginFrame({1280, 720});
    Draw();
    ASSERT_EQ(list.Commands().size(), 1u) << frame;
    EXPECT_FALSE(instance.TextExtent(0).has_value()) << frame;
    EXPECT_TRUE(instance.NodeBounds(0).has_value()) << frame;
  }
  // Unfitted again, the node records its own extent anew.
  s.fitBoxSet = false;
  list.BeginFrame({1280, 720});
  Draw();
  EXPECT_TRUE(instance.TextExtent(0).has_value());
}

TEST_F(UifDrawText, AFadedTextKeepsItsEarlierExtentAndBoundsAreCleared) {
  Text("AB", "tstyle", 1 << 4);
  Draw();
  const auto extent = instance.TextExtent(0);
  ASSERT_TRUE(extent.has_value());
  instance.NodeState(0).text = "ABABABAB";
  instance.NodeState(0).colourMultiplier.w = 0.001f;
  list.BeginFrame({1280, 720});
  Draw();
  EXPECT_TRUE(list.Commands().empty());
  EXPECT_EQ(instance.TextExtent(0), extent);
  EXPECT_FALSE(instance.NodeBounds(0).has_value());
}

TEST_F(UifDrawText, LinePitchSetsTheDistanceOfLines) {
  Text("A\nA", "tstyle", (1 << 4) | (1 << 7));
  instance.NodeState(0).linePitch = 50.0f;
  instance.NodeState(0).linePitchSet = true;
  Draw();
  const std::vector<UiVertex> v = VerticesOf(0);
  ASSERT_EQ(v.size(), 12u);
  EXPECT_NEAR(v[6].position.y - v[0].position.y, 50.0f, 1e-3f);
}

TEST_F(UifDrawText, InlineIconsDrawTheirGlowFirstThenTheFace) {
  ModelBuilder b;
  b.AddText(-1, {0, 0}, {-20, 2}, {20, -2}, "tstyle");
  b.nodes.back().flags = (1 << 4) | (1 << 7);
  b.TexturePath("/icon.ftex");
  b.TexturePath("/glow.ftex");
  resources.textures = {{"/icon.ftex", 21}, {"/glow.ftex", 22}};
  Bind(b.Build());
  UifNodeState& s = instance.NodeState(0);
  s.text = "A\xEE\x80\x80" "A\xEE\x80\x80";  // A, icon, A, icon
  s.textSet = true;
  UifInlineIcon icon;
  icon.image = 0;
  icon.glow = 1;
  icon.uv0 = {0.25f, 0.5f};
  icon.uv1 = {0.75f, 1.0f};
  icon.width = 2.0f;
  icon.advance = 2.0f;
  icon.referenceHeight = 1.0f;
  UifInlineIcon noGlow = icon;
  noGlow.glow = -1;
  s.inlineIcons = {icon, noGlow};
  s.colourMultiplier.w = 0.5f;
  Draw();
  // Text, then the first icon's glow and face, then the second's face.
  ASSERT_EQ(list.Commands().size(), 4u);
  EXPECT_EQ(Effect(0), static_cast<float>(kUiEffectText));
  EXPECT_EQ(StateOf(1).images[0], 22u);
  EXPECT_EQ(list.Commands()[1].additive, 1);
  EXPECT_EQ(VerticesOf(1)[0].colour, glm::vec4(1, 1, 1, 0.2f));
  EXPECT_EQ(StateOf(2).images[0], 21u);
  EXPECT_EQ(list.Commands()[2].additive, 0);
  EXPECT_EQ(VerticesOf(2)[0].colour, glm::vec4(1, 1, 1, 0.5f));
  EXPECT_EQ(VerticesOf(2)[0].texcoord, glm::vec2(0.25f, 0.5f));
  EXPECT_EQ(VerticesOf(2)[2].texcoord, glm::vec2(0.75f, 1.0f));
  EXPECT_EQ(StateOf(3).images[0], 21u);
  // The icon quad is h = size y / reference height = 20 high and 40 wide
  // (width 2 icon units), centred on its place: advance 20 / 1 x 2 + 10 = 50.
  const std::vector<UiVertex> face = VerticesOf(2);
  EXPECT_NEAR(face[1].position.x - face[0].position.x, 40.0f, 1e-3f);
  EXPECT_NEAR(face[2].position.y - face[0].position.y, 20.0f, 1e-3f);
  const float a = 20.0f * font->Advance(*font->FindGlyph('A'));
  EXPECT_NEAR((face[0].position.x + face[1].position.x) / 2.0f, 440.0f + a + 25.0f, 1e-3f);
}

}  // namespace
}  // namespace hv::ui

// The UIF instance's node states and worlds: the world of a node (as one
// table), states of unknown ids, node origins, text measuring, alignment
// from flags and box corners, and damaged hierarchies (loops, parents
// outside the list, deep chains).
#include <cmath>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

#include "formats/ui/uia.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/uif/uif_instance.h"
#include "ui/uif/uif_node_fields.h"
#include "uif_world.h"

namespace hv::ui {
namespace {

using test_uif::ModelBuilder;
using test_uif::TestResources;

// Nodes: 0 root (kind 1) at (10, 5) with colour (0.5, 1, 1, 1); 1 under 0
// at (1, 0); 2 under 1 at (0, 2); 3 a root at (3, 4).
UifModel WorldModel() {
  // Worlds add up along the parents: node 1 lands at (11, 5) and node 2 at (11, 7), while node 3
  // stays at (3, 4). The expected values in the case table are built on these numbers.
  ModelBuilder b;
  b.Add(kUifKindPlain, -1, {10, 5});
  // Edits the node added last, so it has to stand before the next Add. The halved red lets a test
  // see whether a child took its parent's colour.
  b.nodes.back().colour = {0.5f, 1.0f, 1.0f, 1.0f};
  b.Add(kUifKindPlain, 0, {1, 0});
  b.Add(kUifKindPlain, 1, {0, 2});
  b.Add(kUifKindPlain, -1, {3, 4});
  return b.Build();
}

// The quaternion is in x, y, z, w order and turns about z. Its atan2(z, w) is pi / 4, and twice
// that is the quarter turn, which takes (1, 0) to (0, 1).
glm::vec4 QuarterTurn() {
  const float h = std::numbers::pi_v<float> / 4.0f;  // half of a quarter turn
  return {0.0f, 0.0f, std::sin(h), std::cos(h)};
}

// One row of the world table. editModel runs before the instance is made over the model and
// editStates after it, so a row can set model data against runtime state.
struct WorldCase {
  // Also becomes the test's name, so it must be unique in the table and hold just letters, digits
  // or underscores, as GoogleTest demands.
  const char* name;
  std::function<void(UifModel&)> editModel;
  std::function<void(UifInstance&)> editStates;
  int node;
  glm::vec2 translation;
  glm::vec4 linear;  // m00, m01, m10, m11
  glm::vec4 colour;
  bool visible;
  float rootAlpha = 1.0f;
  glm::vec2 rootTranslation{0.0f};
};

// GoogleTest finds this by argument-dependent lookup and prints the name on a failure instead of
// the struct's raw bytes.
void PrintTo(const WorldCase& c, std::ostream* os) { *os << c.name; }

void NoEdit(UifModel&) {}
void NoStates(UifInstance&) {}

class UifWorldTable : public ::testing::TestWithParam<WorldCase> {};

TEST_P(UifWorldTable, EvaluatesTheNode) {
  const WorldCase& c = GetParam();
  UifModel model = WorldModel();
  c.editModel(model);
  TestResources resources;
  UifInstance instance(model, &resources);
  c.editStates(instance);
  // Starts empty; NodeWorld sizes it and fills in the nodes it passes on the way up, indexed by
  // node.
  std::vector<UifNodeWorld> cache;
  const UifNodeWorld& w = instance.NodeWorld(c.node, cache, c.rootAlpha, c.rootTranslation);
  EXPECT_TRUE(w.computed);
  EXPECT_NEAR(w.transform.t.x, c.translation.x, 1e-4f);
  EXPECT_NEAR(w.transform.t.y, c.translation.y, 1e-4f);
  EXPECT_NEAR(w.transform.m00, c.linear.x, 1e-4f);
  EXPECT_NEAR(w.transform.m01, c.linear.y, 1e-4f);
  EXPECT_NEAR(w.transform.m10, c.linear.z, 1e-4f);
  EXPECT_NEAR(w.transform.m11, c.linear.w, 1e-4f);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(w.colour[k], c.colour[k], 1e-5f) << "channel " << k;
  EXPECT_EQ(w.visible, c.visible);
}

// In the order of WorldCase::linear, m00, m01, m10, m11, so the ones stand first and last.
const glm::vec4 kIdentity{1, 0, 0, 1};
const glm::vec4 kParentColour{0.5f, 1, 1, 1};

// How the first rows get their numbers: node 2 is (10, 5) + (1, 0) + (0, 2) = (11, 7). With a root
// translation of (2, 3), node 1 is (12, 8) + (1, 0) = (13, 8), and the root alpha 0.25 reaches it
// through its parent. A node that is its own parent keeps its bare (1, 0) and does not inherit the
// halved red. When node 0 makes a quarter turn, the child's (1, 0) becomes (0, 1), which gives
// (10, 6).
INSTANTIATE_TEST_SUITE_P(
    Cases, UifWorldTable,
    ::testing::Values(
        WorldCase{"ChildAddsItsPositionToItsParents", NoEdit, NoStates, 2, {11, 7}, kIdentity, kParentColour, true},
        WorldCase{"RootTakesTheRootTranslationAndAlpha", NoEdit, NoStates, 1, {13, 8}, kIdentity,
                  {0.5f, 1, 1, 0.25f}, true, 0.25f, {2, 3}},
        WorldCase{"ANodeThatIsItsOwnParentIsARoot", [](UifModel& m) { m.nodes[1].parent = 1; }, NoStates, 1, {1, 0},
                  kIdentity, {1, 1, 1, 1}, true},
        WorldCase{"AngleIsTwiceTheQuaternionsAtan2",
                  [](UifModel& m) { m.nodes[0].rotation = QuarterTurn(); }, NoStates, 1, {10, 6}, {0, -1, 1, 0},
                  kParentColour, true},
        WorldCase{"KindZeroIgnoresItsStateButKeepsItsRotation",
                  [](UifModel& m) {
                    // The zero colour would blacken the node if it were used; the row expects the
                    // parent's colour unchanged. The model position (1, 0) is dropped as well, so
                    // the node sits at (10, 5).
                    m.nodes[1].kind = kUifKindEmpty;
                    m.nodes[1].rotation = QuarterTurn();
                    m.nodes[1].colour = {0, 0, 0, 0};
                  },
                  [](UifInstance& inst) {
                    // Each value would show in the result if it leaked through: an offset of 5, a
                    // scale of 3, a zero colour, a position of 7. What remains is the model's
                    // quarter turn.
                    UifNodeState& s = inst.NodeState(1);
                    s.positionOffset = {5, 5};
                    s.scaleMultiplier = {3, 3};
                    s.colourReplacement = {0, 0, 0, 0};
                    s.colourReplacementSet = true;
                    s.colourMultiplier = {0, 0, 0, 0};
                    s.translation = {7, 7, 0};
                    s.translationSet = true;
                  },
                  1, {10, 5}, {0, -1, 1, 0}, kParentColour, true},
        WorldCase{"KindZerosChildrenTurnWithIt",
                  [](UifModel& m) {
                    // The child's (0, 2) is turned to (-2, 0) and added to (10, 5), which gives
                    // (8, 5). The node's own (1, 0) takes no part.
                    m.nodes[1].kind = kUifKindEmpty;
                    m.nodes[1].rotation = QuarterTurn();
                  },
                  NoStates, 2, {8, 5}, {0, -1, 1, 0}, kParentColour, true},
        WorldCase{"AnimatedScaleReplacesTheModelsWithTheMultiplierOnTop",
                  [](UifModel& m) { m.nodes[3].scale = {2, 2}; },
                  [](UifInstance& inst) {
                    // The animated (3, 5) times the multiplier (2, 1) gives (6, 5). If the model's
                    // 2 x 2 still counted, the result would be (12, 10). The third component has
                    // no effect on the 2D world.
                    UifNodeState& s = inst.NodeState(3);
                    s.scale = {3, 5, 9};
                    s.scaleSet = true;
                    s.scaleMultiplier = {2, 1};
                  },
                  3, {3, 4}, {6, 0, 0, 5}, {1, 1, 1, 1}, true},
        WorldCase{"OffsetAddsToTheAnimatedPosition", NoEdit,
                  [](UifInstance& inst) {
                    // (1, 1) + (0.5, -0.5) = (1.5, 0.5): the animated position takes the place of
                    // the model's (3, 4), and the offset comes on top. The z of 99 must not reach
                    // the result.
                    UifNodeState& s = inst.NodeState(3);
                    s.translation = {1, 1, 99};
                    s.translationSet = true;
                    s.positionOffset = {0.5f, -0.5f};
                  },
                  3, {1.5f, 0.5f}, kIdentity, {1, 1, 1, 1}, true},
        WorldCase{"AnimatedColourMultipliesRgbAndReplacesAlpha",
                  [](UifModel& m) { m.nodes[3].colour = {0.5f, 0.5f, 1, 0.8f}; },
                  [](UifInstance& inst) {
                    // Red is 0.5 x 0.5 x 1 = 0.25 and blue 1 x 1 x 0.5 = 0.5. Alpha is 0.25 x 2 =
                    // 0.5; the model's 0.8 drops out, where multiplying it in would give 0.4.
                    UifNodeState& s = inst.NodeState(3);
                    s.colour = {0.5f, 1, 1, 0.25f};
                    s.colourSet = true;
                    s.colourMultiplier = {1, 1, 0.5f, 2};
                  },
                  3, {3, 4}, kIdentity, {0.25f, 0.5f, 0.5f, 0.5f}, true},
        WorldCase{"StateColourReplacesTheModelsAndMultipliesTheParents", NoEdit,
                  [](UifInstance& inst) {
                    // The replacement's red 0.5 times the parent's 0.5 gives 0.25; the other
                    // channels meet a parent value of 1 and stay at 0.5.
                    UifNodeState& s = inst.NodeState(1);
                    s.colourReplacement = {0.5f, 0.5f, 0.5f, 0.5f};
                    s.colourReplacementSet = true;
                  },
                  1, {11, 5}, kIdentity, {0.25f, 0.5f, 0.5f, 0.5f}, true},
        WorldCase{"AHiddenParentHidesItsSubtree", NoEdit,
                  [](UifInstance& inst) {
                    // Node 2 is shown explicitly and node 1 between them is left alone, so the
                    // result can be hidden only because of the grandparent.
                    inst.NodeState(0).SetVisible(false);
                    inst.NodeState(2).SetVisible(true);
                  },
                  2, {11, 7}, kIdentity, kParentColour, false},
        WorldCase{"AShownNodeUnderAVisibleParentIsShown", NoEdit,
                  [](UifInstance& inst) { inst.NodeState(0).SetVisible(true); }, 2, {11, 7}, kIdentity,
                  kParentColour, true},
        WorldCase{"AHiddenNodeIsHidden", NoEdit, [](UifInstance& inst) { inst.NodeState(3).SetVisible(false); }, 3,
                  {3, 4}, kIdentity, {1, 1, 1, 1}, false}),
    [](const ::testing::TestParamInfo<WorldCase>& info) { return std::string(info.param.name); });

TEST(UifInstance, StatesOfUnknownIdsBelongToNoNode) {
  const UifModel model = WorldModel();
  TestResources resources;
  UifInstance instance(model, &resources);
  // An unknown id still yields a state that can be written to, so callers need no check, but the
  // writes must not reach a real node.
  UifNodeState& unknown = instance.NodeState(999);
  unknown.text = "lost";
  unknown.textSet = true;
  unknown.SetVisible(false);
  EXPECT_FALSE(instance.NodeState(999).textSet);  // fresh again
  for (const UifNodeState& s : instance.NodeStates()) {
    EXPECT_FALSE(s.textSet);
    EXPECT_EQ(s.visibility, 0);
  }
  EXPECT_EQ(instance.NodeOrigin(999), glm::vec2(0.0f));
  // The ids run from 0 to 3, so 4 is the first one past the end and -1 lies just before the start.
  EXPECT_EQ(instance.StateAt(4), nullptr);
  EXPECT_EQ(instance.Overrides(-1), nullptr);

  // A default-built instance has no model, so even id 0 is unknown and behaves like 999 above.
  UifInstance empty;
  empty.NodeState(0).textSet = true;
  EXPECT_FALSE(empty.NodeState(0).textSet);
  EXPECT_EQ(empty.NodeOrigin(0), glm::vec2(0.0f));
  EXPECT_EQ(empty.Model(), nullptr);
}

TEST(UifInstance, NodeOriginIgnoresNothingButTheRoot) {
  const UifModel model = WorldModel();
  TestResources resources;
  UifInstance instance(model, &resources);
  // The offset sits on the parent, so it must carry down: (10, 5) + (1, 0) + (1, 1) + (0, 2) =
  // (12, 8).
  instance.NodeState(1).positionOffset = {1, 1};
  EXPECT_EQ(instance.NodeOrigin(2), glm::vec2(12, 8));
}

TEST(UifInstance, InitResetsStatesAndBuildsTheKeyLookups) {
  const UifModel model = WorldModel();
  TestResources resources;
  UifInstance instance(model, &resources);
  instance.NodeState(2).text = "x";
  instance.NodeState(2).translationSet = true;
  // Clears what an animation sets, such as translationSet, but keeps the text. Init below drops
  // both.
  instance.ResetNodeStates();
  EXPECT_FALSE(instance.NodeState(2).translationSet);
  EXPECT_EQ(instance.NodeState(2).text, "x");  // persists over frames
  instance.Init(&model, &resources);
  EXPECT_TRUE(instance.NodeState(2).text.empty());
  // The instance has been set up over this model twice by now; a lookup that was appended to
  // instead of rebuilt would list node 2 twice.
  ASSERT_EQ(instance.NodesByKey(HashName32("n2")).size(), 1u);
  EXPECT_EQ(instance.NodesByKey(HashName32("n2"))[0], 2);
  EXPECT_EQ(instance.NodeStates().size(), 4u);
}

// ---- MeasureNodeText -------------------------------------------------------

class UifMeasure : public ::testing::Test {
 protected:
  void SetUp() override {
    font = test_uif::MakeFont();
    resources.fonts[{0, 0}] = font.get();
    // The numbers are the sizes in x and y, then the letter and line spacing; the test below
    // multiplies the first three and leaves the last alone.
    resources.styles.push_back({"mstyle", "", 10.0f, 12.0f, 1.0f, 3.0f, {}});
    ModelBuilder b;
    b.Add(kUifKindPlain, -1, {0, 0});
    // Gives the text node an inherited scale, so that measuring has to take in the world scale and
    // not just the node's own.
    b.nodes.back().scale = {2, 2};
    b.AddText(0, {1, 1}, {0, 0}, {10, -2}, "mstyle");
    model = b.Build();
    instance.Init(&model, &resources);
  }
  // Owns the font, while resources keeps a raw pointer to it. Members are destroyed in reverse
  // order, so the instance goes first, then the model and resources it was bound to, and the font
  // last.
  std::unique_ptr<BitmapFont> font;
  TestResources resources;
  UifModel model;
  UifInstance instance;
};

TEST_F(UifMeasure, LaysTheTextOutUnwrappedInTheNodesStyle) {
  // World scale 2 x 2 (parent) x 2 (the node's multiplier), divided by the
  // multiplier: 4 / 2 = 2; times the caller's 1.5: sizes 3 x the style's.
  instance.NodeState(1).scaleMultiplier = {2, 2};
  const auto m = instance.MeasureNodeText(1, "Hello world", 0, 0, 1.5f);
  ASSERT_TRUE(m.has_value());
  TextStyle style;
  style.font = font.get();
  style.sizeX = 30.0f;
  style.sizeY = 36.0f;
  style.letterSpacing = 3.0f;
  style.lineSpacing = 3.0f;  // not scaled
  // The 0 leaves the text unwrapped, which the check for a single line below confirms.
  const TextLayout expected = LayoutText("Hello world", style, 0.0f);
  EXPECT_NEAR(m->width, expected.width, 1e-3f);
  EXPECT_NEAR(m->lineHeight, 36.0f * font->LineScale(), 1e-3f);
  ASSERT_EQ(expected.lines.size(), 1u);
  // Finds the ink's extent from the placed glyphs. y grows downwards here, so the top is the
  // smallest y and the bottom the largest y + h.
  float top = 1e9f, bottom = -1e9f;
  for (const PlacedGlyph& g : expected.lines[0].glyphs) {
    top = std::min(top, g.y);
    bottom = std::max(bottom, g.y + g.h);
  }
  EXPECT_NEAR(m->top, top, 1e-3f);
  EXPECT_NEAR(m->bottom, bottom, 1e-3f);
  EXPECT_LT(m->top, m->bottom);
}

// Spaces advance the width but place no glyphs, so the result has a value whose top lies above its
// bottom limit: bottom - top would be about -2e9. A caller has to check for that before using the
// height.
TEST_F(UifMeasure, WithoutGlyphsTopAndBottomStayAtTheirLimits) {
  const auto m = instance.MeasureNodeText(1, "   ", 0, 0, 1.0f);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->top, 1e9f);
  EXPECT_EQ(m->bottom, -1e9f);
  EXPECT_GT(m->width, 0.0f);
}

TEST_F(UifMeasure, NothingWithoutModelNodeOrFont) {
  EXPECT_FALSE(instance.MeasureNodeText(77, "a", 0, 0, 1.0f).has_value());
  EXPECT_FALSE(instance.MeasureNodeText(1, "a", 0, 2, 1.0f).has_value());  // no font 2
  EXPECT_FALSE(instance.MeasureNodeText(1, "a", 3, 0, 1.0f).has_value());  // no font for language 3
  UifInstance unbound;
  EXPECT_FALSE(unbound.MeasureNodeText(1, "a", 0, 0, 1.0f).has_value());
  // Null resources are accepted when the instance is made; measuring then returns no value.
  UifInstance noResources(model, nullptr);
  EXPECT_FALSE(noResources.MeasureNodeText(1, "a", 0, 0, 1.0f).has_value());
}

// ---- alignment ---------------------------------------------------------------

struct AlignCase {
  // Bits 4-5 choose the horizontal and bits 7-8 the vertical alignment. A field of 1, 2 or 3 gives
  // 0, 1 or 2, and a field of 0 leaves that axis to the box.
  std::uint16_t flags;
  glm::vec2 first;
  glm::vec2 second;
  int horizontal;
  int vertical;
};

TEST(UifNodeAlign, FromFlagsElseFromTheBox) {
  // The box rows fit one order of tests per axis: symmetric about 0 is centred, else starting at
  // about 0 is left or top, else right or bottom. So y from 2 to -9 is bottom, being neither
  // symmetric nor starting at 0. The point at the origin meets both of the first two tests, and
  // centred wins.
  const AlignCase cases[] = {
      {1 << 4, {-3, 2}, {7, -9}, 0, 2},        // flags left; box: bottom
      {2 << 4, {0, 0}, {5, -5}, 1, 0},         // flags centre; box: top
      {3 << 4, {-5, 5}, {5, -5}, 2, 1},        // flags right; box: middle
      {1 << 7, {-5, 3}, {5, 1}, 1, 0},         // flags top; box: centre
      {2 << 7, {0, 0}, {9, 0}, 0, 1},          // flags middle; box: left
      {3 << 7, {-9, 0}, {1, 0}, 2, 2},         // flags bottom; box: right
      {(3 << 4) | (1 << 7), {-5, 5}, {5, -5}, 2, 0},
      {0, {-5, 5}, {5, -5}, 1, 1},              // centred both ways
      {0, {0.00005f, 0}, {8, -8}, 0, 0},        // starts at the origin
      {0, {-8, 8}, {0, 0}, 2, 2},               // ends at it
      {0, {0, 0}, {0, 0}, 1, 1},                // a point: centred
      {0x100, {0, 0}, {8, -8}, 0, 1},           // bit 8 alone: bits 7-8 = 2, middle
  };
  for (const AlignCase& c : cases) {
    UifNode node;
    node.flags = c.flags;
    node.textBoxFirst = glm::vec4(c.first, 0, 0);
    node.textBoxSecond = glm::vec4(c.second, 0, 0);
    EXPECT_EQ(UifNodeHorizontalAlign(node), c.horizontal) << "flags " << c.flags;
    EXPECT_EQ(UifNodeVerticalAlign(node), c.vertical) << "flags " << c.flags;
  }
}

// Nodes 1 and 5 share depth 0 and nodes 0 and 3 share depth 1; each pair keeps its model order.
// NaN needs its own rule, since a plain < on it is no valid ordering for a standard sort.
TEST(UifNodeFields, SortByDepthIsStableAndPutsNaNLast) {
  UifModel model;
  for (const float d : {1.0f, 0.0f, std::nanf(""), 1.0f, -2.0f, 0.0f}) {
    UifNode n;
    n.translation.z = d;
    model.nodes.push_back(n);
  }
  std::vector<std::int32_t> order = {0, 1, 2, 3, 4, 5};
  SortNodesByDepth(order, model);
  EXPECT_EQ(order, (std::vector<std::int32_t>{4, 1, 5, 0, 3, 2}));
}

// ---- damaged hierarchies -----------------------------------------------------

// Mesh nodes 0..n-1, each a small triangle.
UifModel MeshChain(std::size_t n) {
  UifModel model;
  model.nodes.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    UifNode& node = model.nodes[i];
    // Ids have 16 bits, so they stay unique up to 65536 nodes.
    node.id = static_cast<std::uint16_t>(i);
    node.kind = kUifKindMesh;
    // A step of 1 in x makes a node's world x count the nodes from its root down to itself.
    node.translation = {1.0f, 0.0f, 0.0f, 0.0f};
    node.positions = {{0, 0}, {0.1f, 0}, {0, 0.1f}};
    node.uvs = {{0, 0}, {1, 0}, {0, 1}};
    node.indices = {0, 1, 2};
  }
  return model;
}

TEST(UifInstanceDamage, AParentLoopEndsWithTheLoopsNodeAsARoot) {
  UifModel model = MeshChain(3);
  model.nodes[0].parent = 1;  // 0 under 1 under 2 under 0
  model.nodes[1].parent = 2;
  model.nodes[2].parent = 0;
  TestResources resources;
  UifInstance instance(model, &resources);
  std::vector<UifNodeWorld> cache;
  // From node 0: 0 -> 1 -> 2 -> 0 again, so node 2 counts as a root.
  EXPECT_EQ(instance.NodeWorld(0, cache, 1.0f, {}).transform.t, glm::vec2(3, 0));
  EXPECT_EQ(cache[2].transform.t, glm::vec2(1, 0));
  EXPECT_EQ(cache[1].transform.t, glm::vec2(2, 0));
  // The walk marks nodes as in progress to notice a loop; once it returns, each of them must be
  // finished and unmarked.
  for (const UifNodeWorld& w : cache) {
    EXPECT_TRUE(w.computed);
    EXPECT_FALSE(w.inProgress);
  }

  UiDrawList list;
  list.BeginFrame({1280, 720});
  instance.Draw(list, game::FitUiCanvas(1280, 720), 0, 1.0f, {});
  // One command for each mesh: the loop costs no node its drawing.
  EXPECT_EQ(list.Commands().size(), 3u);
}

TEST(UifInstanceDamage, AParentOutsideTheListMakesARoot) {
  UifModel model = MeshChain(2);
  // Far past the two nodes of the list, so using it as an index would read out of bounds.
  model.nodes[1].parent = 40000;
  TestResources resources;
  UifInstance instance(model, &resources);
  std::vector<UifNodeWorld> cache;
  EXPECT_EQ(instance.NodeWorld(1, cache, 1.0f, {}).transform.t, glm::vec2(1, 0));
}

TEST(UifInstanceDamage, ADeepChainNeedsNoDeepStack) {
  // Asking for the last node with an empty cache resolves the whole chain in one call; a recursive
  // walk would need 60000 nested calls. The count still fits the 16-bit ids.
  constexpr std::size_t kDepth = 60000;
  UifModel model = MeshChain(kDepth);
  for (std::size_t i = 1; i < kDepth; ++i) {
    model.nodes[i].parent = static_cast<std::int32_t>(i - 1);
    // Halves add up exactly in float at this size, so the expected 1 + 0.5 x 59999 = 30000.5
    // builds up no rounding error along the chain.
    model.nodes[i].translation = {0.5f, 0.0f, 0.0f, 0.0f};
  }
  TestResources resources;
  UifInstance instance(model, &resources);
  std::vector<UifNodeWorld> cache;
  EXPECT_NEAR(instance.NodeWorld(kDepth - 1, cache, 1.0f, {}).transform.t.x, 1.0f + 0.5f * (kDepth - 1), 1e-3f);
}

TEST(UifInstanceDamage, AModelWithoutNodesDrawsNothing) {
  const UifModel model;
  TestResources resources;
  UifInstance instance(model, &resources);
  UiDrawList list;
  list.BeginFrame({1280, 720});
  instance.Draw(list, game::FitUiCanvas(1280, 720), 0, 1.0f, {});
  EXPECT_TRUE(list.Commands().empty());
  // With no nodes, Draw must not even ask the resources for a font.
  EXPECT_TRUE(resources.fontAsks.empty());
}

TEST(UifInstanceQuad, SetNodeQuadWritesTrianglesOrARectangleWithVisibilityAndOpacity) {
  ModelBuilder b;
  b.AddQuadMesh(-1, {0, 0}, 0.0f);
  const UifModel model = b.Build();
  TestResources resources;
  UifInstance instance(model, &resources);
  const glm::vec4 box{2.0f, 4.0f, 10.0f, 8.0f};  // left, bottom, right, top
  // Corners run bottom left, top left, top right, bottom right. A triangle keeps four corners by
  // folding two into the middle, x = (2 + 10) / 2 = 6: the top pair when pointing up, the bottom
  // pair when pointing down.
  struct Case {
    bool up, down;
    std::vector<glm::vec2> corners;
  } cases[] = {
      {true, false, {{2, 4}, {6, 8}, {6, 8}, {10, 4}}},
      {false, true, {{6, 4}, {2, 8}, {10, 8}, {6, 4}}},
      {false, false, {{2, 4}, {2, 8}, {10, 8}, {10, 4}}},
  };
  for (const Case& c : cases) {
    // The same instance serves all rows, so each call must overwrite the corners of the one
    // before. Visibility is tied to !up so that both hidden and shown are covered.
    instance.SetNodeQuad(0, !c.up, box, c.up, c.down, 0.3f);
    const UifNodeState& s = instance.NodeState(0);
    EXPECT_TRUE(s.positionsSet);
    EXPECT_EQ(s.positions, c.corners) << c.up << c.down;
    EXPECT_TRUE(s.VisibilitySet());
    EXPECT_EQ((s.visibility & 1u) != 0, !c.up);
    EXPECT_TRUE(s.colourSet);
    // Opacity goes into the alpha of the animated colour, which replaces the model's alpha; the
    // white leaves its rgb as it is.
    EXPECT_EQ(s.colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.3f));
  }
  // An unknown node changes nothing.
  instance.SetNodeQuad(77, true, box, false, false, 1.0f);
  EXPECT_FALSE(instance.NodeState(77).positionsSet);
}

}  // namespace
}  // namespace hv::ui

// The CPU side of the UI draw list: the state defaults, the caps, the quad's
// vertices and the stamping of the frame values.
#include "ui/draw/ui_draw_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace hv::ui {
namespace {

std::vector<UiVertex> Triangles(std::size_t count) { return std::vector<UiVertex>(count); }

// Copying the bytes out avoids reading the struct through an unrelated pointer type, and it pins
// the memory layout rather than the member names. `byte` counts from the start of the state, and
// byte + 4 must stay within the object.
float FloatAt(const UiDrawState& s, std::size_t byte) {
  float f = 0.0f;
  std::memcpy(&f, reinterpret_cast<const std::uint8_t*>(&s) + byte, 4);
  return f;
}

std::uint32_t WordAt(const UiDrawState& s, std::size_t byte) {
  std::uint32_t w = 0;
  std::memcpy(&w, reinterpret_cast<const std::uint8_t*>(&s) + byte, 4);
  return w;
}

TEST(UiDrawState, DefaultsByByteOffset) {
  // The value has its top bits set as well as low ones, so a constructor that masked or narrowed
  // it would fail the next check.
  const UiDrawState s(0xC0000007u);
  EXPECT_EQ(WordAt(s, 0), 0xC0000007u);
  // Bytes 4, 8 and 12 are the other three image words; the constructor argument fills only the
  // first.
  for (std::size_t b = 4; b < 16; b += 4) EXPECT_EQ(WordAt(s, b), 0u) << "byte " << b;
  const float perImage[6] = {0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f};
  for (std::size_t image = 0; image < 4; ++image) {
    for (std::size_t k = 0; k < 6; ++k) {
      // Six floats per image start at byte 16. Image 2, parameter 4 is at 16 + (2 * 6 + 4) * 4 =
      // 80, and the block ends at 112.
      EXPECT_EQ(FloatAt(s, 16 + (image * 6 + k) * 4), perImage[k]) << "image " << image << " parameter " << k;
    }
  }
  EXPECT_EQ(FloatAt(s, 112), 1.0f);
  // This range includes the frame values at 128 to 140, which stay zero until an append stamps
  // them.
  for (std::size_t b = 116; b < 176; b += 4) EXPECT_EQ(FloatAt(s, b), 0.0f) << "byte " << b;
}

TEST(UiDrawList, AFreshFrameIsEmptyWithoutSplitAndKeepsItsStorage) {
  UiDrawList list;
  list.BeginFrame({64, 32});
  const auto six = Triangles(6);
  for (int i = 0; i < 100; ++i) list.AddTriangles(six, UiDrawState(1), kUiEffectImage, 0);
  // Any value other than kNoSplit will do; it shows that BeginFrame resets the index.
  list.splitIndex = 40;
  const std::size_t vertexCapacity = list.Vertices().capacity();
  list.BeginFrame({128, 16});
  EXPECT_EQ(list.splitIndex, UiDrawList::kNoSplit);
  EXPECT_TRUE(list.Vertices().empty());
  EXPECT_TRUE(list.States().empty());
  EXPECT_TRUE(list.Commands().empty());
  EXPECT_FALSE(list.Uploaded());
  EXPECT_EQ(list.Extent(), (gpu::Extent2D{128, 16}));
  // An equal capacity after the second BeginFrame means the vectors are emptied without giving up
  // their memory, so later frames need not allocate again.
  EXPECT_EQ(list.Vertices().capacity(), vertexCapacity);
  EXPECT_GE(list.States().capacity(), 100u);
  EXPECT_GE(list.Commands().capacity(), 100u);
}

// Appends `counts` in order to a fresh frame; which of them were kept.
std::vector<bool> KeptDraws(const std::vector<std::size_t>& counts) {
  UiDrawList list;
  list.BeginFrame({16, 16});
  std::vector<bool> kept;
  for (std::size_t n : counts) {
    const std::size_t before = list.Commands().size();
    list.AddTriangles(Triangles(n), UiDrawState(0), kUiEffectFill, 0);
    // A dropped draw leaves the command count as it was, so growth by exactly one marks a kept
    // one.
    kept.push_back(list.Commands().size() == before + 1);
  }
  // The invariants hold whatever was dropped.
  EXPECT_EQ(list.Commands().size(), list.States().size());
  std::uint32_t vertices = 0;
  for (std::size_t k = 0; k < list.Commands().size(); ++k) {
    EXPECT_EQ(list.Commands()[k].drawIndex, k);
    // Each command must start where the previous kept one ended, so a dropped draw may leave no
    // vertices behind. For {65533, 6, 3} the starts are 0 and 65533, and the total is 65536.
    EXPECT_EQ(list.Commands()[k].firstVertex, vertices);
    vertices += list.Commands()[k].vertexCount;
  }
  EXPECT_EQ(vertices, list.Vertices().size());
  return kept;
}

TEST(UiDrawList, TheDrawCapKeepsThe2048thAndDropsThe2049th) {
  // 2049 draws of 3 vertices make only 6147, far below the vertex cap, so only the draw cap can
  // reject one. Index 2047 is the 2048th draw.
  const std::vector<bool> kept = KeptDraws(std::vector<std::size_t>(2049, 3));
  EXPECT_TRUE(kept[2047]);
  EXPECT_FALSE(kept[2048]);
}

TEST(UiDrawList, TheVertexCap) {
  struct Case {
    const char* what;
    std::vector<std::size_t> counts;
    std::vector<bool> kept;
  };
  // The cap is inclusive and applies to the running total: 65532 + 4 = 65536 fits, 65532 + 5 does
  // not. A rejected draw doesn't close the list: 65533 + 6 is too many, yet 65533 + 3 still fits
  // afterwards.
  const Case cases[] = {
      {"exactly 65536 in one draw", {65536}, {true}},
      {"65537 in one draw", {65537}, {false}},
      {"a draw reaching exactly 65536", {65532, 4}, {true, true}},
      {"a draw reaching 65537", {65532, 5}, {true, false}},
      {"a draw past the cap dropped, a smaller later one kept", {65533, 6, 3}, {true, false, true}},
      {"an empty span adds no command", {0, 3}, {false, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeptDraws(c.counts), c.kept) << c.what;
}

TEST(UiDrawList, AnEmptySpanAddsNothing) {
  UiDrawList list;
  list.BeginFrame({16, 16});
  list.AddTriangles({}, UiDrawState(0), kUiEffectImage, 1);
  EXPECT_TRUE(list.Commands().empty());
  EXPECT_TRUE(list.States().empty());
  EXPECT_TRUE(list.Vertices().empty());
}

TEST(UiDrawList, AddQuadEmitsTheSixCornersInOrder) {
  struct Case {
    const char* what;
    glm::vec2 p0, p1;
  };
  // The second case swaps only x, giving x0 = 30 and x1 = 10. The corners must not be sorted: t0
  // stays with p0, which is what mirrors the image.
  const Case cases[] = {{"top-left to bottom-right", {10, 20}, {30, 50}}, {"p1 left of p0 mirrors", {30, 20}, {10, 50}}};
  for (const Case& c : cases) {
    UiDrawList list;
    list.BeginFrame({64, 64});
    const glm::vec2 t0{0.25f, 0.125f};
    const glm::vec2 t1{0.75f, 0.625f};
    const glm::vec4 colour{0.1f, 0.2f, 0.3f, 0.0f};
    list.AddQuad(c.p0, c.p1, t0, t1, colour, UiDrawState(3), kUiEffectImage, 1);
    // Fatal, because the loop below indexes six vertices.
    ASSERT_EQ(list.Vertices().size(), 6u) << c.what;
    const float x0 = c.p0.x, y0 = c.p0.y, x1 = c.p1.x, y1 = c.p1.y;
    // Two triangles share the diagonal from (x0, y0) to (x1, y1), so those two corners appear
    // twice.
    const float expected[6][4] = {{x0, y0, t0.x, t0.y}, {x1, y0, t1.x, t0.y}, {x1, y1, t1.x, t1.y},
                                  {x0, y0, t0.x, t0.y}, {x1, y1, t1.x, t1.y}, {x0, y1, t0.x, t1.y}};
    for (std::size_t i = 0; i < 6; ++i) {
      const UiVertex& v = list.Vertices()[i];
      EXPECT_EQ(v.position, glm::vec2(expected[i][0], expected[i][1])) << c.what << " vertex " << i;
      EXPECT_EQ(v.texcoord, glm::vec2(expected[i][2], expected[i][3])) << c.what << " vertex " << i;
      EXPECT_EQ(v.colour, colour) << c.what << " vertex " << i;
    }
    // Alpha 0 still makes a draw.
    ASSERT_EQ(list.Commands().size(), 1u);
    EXPECT_EQ(list.Commands()[0].vertexCount, 6u);
    EXPECT_EQ(list.Commands()[0].additive, 1u);
    EXPECT_EQ(list.States()[0].images[0], 3u);
  }
}

TEST(UiDrawList, StoredStatesCarryTheFrameValuesOfTheirAppendAndTheEffect) {
  UiDrawList list;
  list.BeginFrame({1920, 1080});
  UiDrawState state(5);
  state.canvasOffset[0] = 111.0f;  // whatever the caller wrote here is replaced
  state.canvasOffset[1] = 222.0f;
  state.inverseCanvasHeight = 333.0f;
  state.effect = 444.0f;
  state.effectParameters[0] = 7.0f;
  list.canvasOffset = {240.0f, 0.0f};
  list.inverseCanvasHeight = 1.0f / 1080.0f;
  list.AddQuad({0, 0}, {1, 1}, {0, 0}, {1, 1}, glm::vec4(1), state, kUiEffectSurroundText, 0);
  // Changing the list's values between appends must leave the first stored state alone. This fails
  // if stamping is put off until the end of the frame, since both states would then hold 60 and
  // 1/720.
  list.canvasOffset = {0.0f, 60.0f};
  list.inverseCanvasHeight = 1.0f / 720.0f;
  list.AddQuad({0, 0}, {1, 1}, {0, 0}, {1, 1}, glm::vec4(1), state, kUiEffectFill, 0);

  ASSERT_EQ(list.States().size(), 2u);
  const UiDrawState& a = list.States()[0];
  EXPECT_EQ(FloatAt(a, 128), 240.0f);
  EXPECT_EQ(FloatAt(a, 132), 0.0f);
  EXPECT_EQ(FloatAt(a, 136), 1.0f / 1080.0f);
  // The effect argument, stored as a float, replaces the caller's 444.
  EXPECT_EQ(FloatAt(a, 140), 5.0f);
  EXPECT_EQ(FloatAt(a, 144), 7.0f);  // the rest is copied as given
  EXPECT_EQ(WordAt(a, 0), 5u);
  // The same `state` was passed again, so the differences from `a` come only from the list's
  // current values and the effect argument.
  const UiDrawState& b = list.States()[1];
  EXPECT_EQ(FloatAt(b, 128), 0.0f);
  EXPECT_EQ(FloatAt(b, 132), 60.0f);
  EXPECT_EQ(FloatAt(b, 136), 1.0f / 720.0f);
  EXPECT_EQ(FloatAt(b, 140), 4.0f);
}

}  // namespace
}  // namespace hv::ui

/*
 * Paints whole frames of animated skins texel by texel and compares them as lists of colours.
 * Skins 54 to 63 are expected to have looks chosen by id, while the others tested fade between
 * their two metal colours. Changing one field of a copied skin shows which inputs a look depends
 * on.
 */
#include "game/survival/armory/mythic_frame.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <vector>

#include "game/survival/armory/armory_catalogue.h"

namespace hv::game::survival_armory {
namespace {

using glm::vec3;

// Samples at texel centres, row by row: with n = 8 the first coordinate is 0.5 / 8 = 0.0625. The
// fixed order lets two frames be compared with a plain vector comparison.
std::vector<vec3> Frame(const WeaponSkin& s, int frame, int n = 48) {
  std::vector<vec3> out;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      out.push_back(PaintMythicFrame(s, (static_cast<float>(c) + 0.5f) / static_cast<float>(n),
                                     (static_cast<float>(r) + 0.5f) / static_cast<float>(n), frame, c, r));
    }
  }
  return out;
}

TEST(MythicFrame, OtherSkinsPulseBetweenTheirMetalColours) {
  for (const int id : {3, 21, 53}) {
    const WeaponSkin& s = SkinById(id);
    struct Case {
      int frame;
      vec3 want;
    };
    const vec3 mid = 0.5f * (s.metal_a + s.metal_b);
    // The expected values fit a sine over 12 frames: first metal at 3, second at 9, halfway at 0
    // and 6.
    for (const Case c : {Case{3, s.metal_a}, Case{9, s.metal_b}, Case{0, mid}, Case{6, mid}}) {
      for (const vec3& got : Frame(s, c.frame, 8)) {
        for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(got[ch], c.want[ch], 1e-5f) << id << " frame " << c.frame;
      }
    }
  }
}

TEST(MythicFrame, StaticTakesTheFrameNumberItself) {
  const WeaponSkin& s = SkinById(54);
  // A look driven only by a 12-frame phase would repeat here, so the difference shows the raw
  // frame number matters.
  EXPECT_NE(Frame(s, 12), Frame(s, 0));
  EXPECT_NE(Frame(s, 1), Frame(s, 0));
}

TEST(MythicFrame, PrismIgnoresTheSkinsColours) {
  WeaponSkin one = SkinById(59);
  WeaponSkin two = one;
  two.metal_a = {0.0f, 0.0f, 0.0f};
  two.metal_b = {1.0f, 0.0f, 1.0f};
  two.accent = {0.3f, 1.0f, 0.0f};
  for (const int frame : {0, 5, 11}) EXPECT_EQ(Frame(one, frame), Frame(two, frame)) << frame;
}

TEST(MythicFrame, TheIdChoosesTheLook) {
  for (int id = 54; id < kSkinCount; ++id) {
    const WeaponSkin& real = SkinById(id);
    WeaponSkin solid = real;
    solid.pattern = SkinPattern::Solid;
    WeaponSkin other = real;
    // Both halves are needed: changing the pattern must leave the frame alone, and changing the id
    // must alter it.
    other.id = 20;  // same colours, no look of its own
    for (const int frame : {0, 4}) {
      EXPECT_EQ(Frame(solid, frame), Frame(real, frame)) << id;
      EXPECT_NE(Frame(other, frame), Frame(real, frame)) << id;
    }
  }
  // A record of id 62 with the solid pattern still paints the banded look:
  // some texels reach the accent's side, which a plain pulse never does.
  WeaponSkin moon = SkinById(62);
  moon.pattern = SkinPattern::Solid;
  bool banded = false;
  for (const vec3& t : Frame(moon, 3)) {
    if (glm::distance(t, moon.metal_a) > 0.05f && glm::distance(t, moon.metal_b) > 0.05f &&
        glm::distance(t, moon.accent) < glm::distance(t, moon.metal_b)) {
      banded = true;
    }
  }
  EXPECT_TRUE(banded);
}

TEST(MythicFrame, EveryLookMoves) {
  // Id 54 is left out because the static test already compares its frames.
  for (const int id : {55, 56, 57, 58, 59, 60, 61, 62, 63}) {
    EXPECT_NE(Frame(SkinById(id), 0), Frame(SkinById(id), 6)) << id;
  }
}

}  // namespace
}  // namespace hv::game::survival_armory

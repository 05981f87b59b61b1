/*
 * Checks the colour SkinGlowAt gives for a skin id and a time. Skins below Mythic must return
 * their catalogue glow exactly, while mythic ones are compared with worked colours at chosen
 * moments, then sampled over a long run for range and movement. The edge tests pin ids outside the
 * table and times before zero.
 */
#include "game/survival/armory/skin_glow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/survival/armory/armory_catalogue.h"

namespace hv::game::survival_armory {
namespace {

void ExpectColour(const glm::vec3& got, const glm::vec3& want, const std::string& what) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-4f) << what << " channel " << c;
}

TEST(SkinGlow, BelowMythicIsTheFixedGlowAtEveryTime) {
  for (int id = 0; id < kSkinCount; ++id) {
    if (SkinById(id).rarity == SkinRarity::Mythic) continue;
    for (const float t : {-50.0f, -0.3f, 0.0f, 0.14f, 1.0f, 7.5f, 1000.0f}) {
      const glm::vec3 g = SkinGlowAt(id, t);
      EXPECT_EQ(g, SkinById(id).glow) << "skin " << id << " at " << t;
    }
  }
}

struct GlowCase {
  int id;
  float t;
  glm::vec3 colour;
};

TEST(SkinGlow, MythicMoments) {
  // The row for 62 is a blend with weight 0.36 written out: red 0.95 + 0.05 * 0.36 = 0.968, green
  // 0.3792, blue 0.4192.
  const std::vector<GlowCase> cases = {
      {55, 0.0f, {0.96f, 0.65f, 0.22f}},
      {59, 0.0f, {1.0f, 0.22f, 0.22f}},
      {59, 1.0f / 1.26f, {0.22f, 1.0f, 0.22f}},   // H = 2: green
      {59, 2.0f / 1.26f, {0.22f, 0.22f, 1.0f}},   // H = 4: blue
      {54, 0.0f, {1.0f, 0.10f, 0.08f}},           // the flicker's red end
      {56, 0.14f / 1.15f, {1.0f, 0.22f, 0.28f}},  // the first beat
      {56, 0.6f / 1.15f, {0.58f, 0.04f, 0.10f}},  // between beats: the dark end
      {57, 0.0f, {0.43f, 0.56f, 1.0f}},
      {60, 0.0f, {0.44f, 0.925f, 0.24f}},
      {62, 0.0f, {0.95f + 0.05f * 0.36f, 0.12f + 0.72f * 0.36f, 0.16f + 0.72f * 0.36f}},
      {63, 0.0f, {1.0f, 0.85f, 0.53f}},
      {70, 0.0f, {1.0f, 0.85f, 0.53f}},  // clamped to skin 63
      {-1, 0.0f, {0.95f, 0.18f, 0.14f}},
  };
  for (const GlowCase& c : cases) {
    ExpectColour(SkinGlowAt(c.id, c.t), c.colour, "skin " + std::to_string(c.id) + " at " + std::to_string(c.t));
  }
}

TEST(SkinGlow, IdsOutsideTheTableClamp) {
  for (const float t : {0.0f, 0.37f, 2.9f}) {
    EXPECT_EQ(SkinGlowAt(70, t), SkinGlowAt(63, t));
    // A negative id lands on skin 0, whose glow is fixed, so the same value is expected at all
    // three times.
    EXPECT_EQ(SkinGlowAt(-1, t), SkinById(0).glow);
  }
}

TEST(SkinGlow, PhasedSkinsHoldTheirStartBeforeTheClockStarts) {
  for (const int id : {56, 59}) {
    for (const float t : {-0.01f, -3.0f, -1000.0f})
      EXPECT_EQ(SkinGlowAt(id, t), SkinGlowAt(id, 0.0f)) << id << " " << t;
  }
}

TEST(SkinGlow, MythicColoursStayInRangeAndMove) {
  for (int id = 54; id < kSkinCount; ++id) {
    // The bounds start inverted, so the first sample sets both.
    glm::vec3 low{1.0f};
    glm::vec3 high{0.0f};
    for (int i = -400; i <= 4000; ++i) {
      // The steps run from -6.92 to 69.2, so times below zero are covered too.
      const float t = static_cast<float>(i) * 0.0173f;
      const glm::vec3 g = SkinGlowAt(id, t);
      for (int c = 0; c < 3; ++c) {
        ASSERT_GE(g[c], 0.0f) << "skin " << id << " at " << t;
        ASSERT_LE(g[c], 1.0f) << "skin " << id << " at " << t;
        low[c] = std::min(low[c], g[c]);
        high[c] = std::max(high[c], g[c]);
      }
    }
    const glm::vec3 spread = high - low;
    // The three channel ranges are added, so movement in a single channel is enough if it exceeds
    // 0.1.
    EXPECT_GT(spread.x + spread.y + spread.z, 0.1f) << "skin " << id << " does not animate";
  }
}

}  // namespace
}  // namespace hv::game::survival_armory

/*
 * Tests the skin painters at two levels. The first tests call PaintMetal and PaintGrip on single
 * coordinates or small images and check colours, roughness and repeatability; the next run
 * PaintSkinTextures against a recording table and check names, formats, reuse and texel bytes. The
 * last two hold paint::Frac to std::fmod and PaintMetalMany to PaintMetal, bit for bit. Most
 * pattern tests start from one made-up skin, while the texture tests use catalogue entries.
 */
#include "game/survival/armory/skin_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <functional>
#include <thread>
#include <glm/common.hpp>
#include <vector>

#include "../models/texture_table_fake.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/paint_math.h"
#include "gpu/types.h"

namespace hv::game::survival_armory {
namespace {

using glm::vec3;
using test::RecordedTexture;
using test::RecordingTable;

// Converts a painted value to the byte expected in a texture. Clamping comes first, so a value
// such as 1.05 becomes 255 instead of overflowing the byte.
std::uint8_t Byte(float value) {
  return static_cast<std::uint8_t>(static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f));
}

// A record whose colour slots are far apart, so that a formula reading the
// wrong slot leaves its box.
WeaponSkin Distinct(std::uint8_t pattern, std::int32_t id = 21) {
  WeaponSkin s;
  s.id = id;
  s.pattern = pattern;
  s.rarity = SkinRarity::Artisan;
  // Example of the separation: metal_a and metal_b span red 0.30 to 0.80, and the accent's 0.20
  // lies outside, so an accent slipping into a two-colour pattern shows up in red.
  s.metal_a = {0.80f, 0.20f, 0.30f};
  s.metal_b = {0.30f, 0.75f, 0.25f};
  s.accent = {0.20f, 0.30f, 0.85f};
  s.grip_a = {0.70f, 0.60f, 0.10f};
  s.grip_b = {0.10f, 0.20f, 0.60f};
  s.metal_srm = {0.60f, 0.40f, 0.20f};
  s.grip_srm = {0.50f, 0.45f, 0.10f};
  s.accent_srm = {0.90f, 0.15f, 0.50f};
  return s;
}

using Painter = SkinTexel (*)(const WeaponSkin&, float, float);

// Samples a painter at the centres of an n by n grid, row by row, so two images of the same size
// can be compared index by index.
std::vector<SkinTexel> Image(const WeaponSkin& skin, Painter paint, int n = 64) {
  std::vector<SkinTexel> texels;
  texels.reserve(static_cast<std::size_t>(n) * n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      texels.push_back(paint(skin, (static_cast<float>(c) + 0.5f) / static_cast<float>(n),
                             (static_cast<float>(r) + 0.5f) / static_cast<float>(n)));
    }
  }
  return texels;
}

// Compares exactly, without a tolerance; images of different sizes count as different.
bool Same(const std::vector<SkinTexel>& a, const std::vector<SkinTexel>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].albedo != b[i].albedo || a[i].srm != b[i].srm) return false;
  }
  return true;
}

TEST(SkinPainter, FactoryAndSolidPaintAlike) {
  for (const int id : {0, 1, 5, 40}) {
    WeaponSkin factory = SkinById(id);
    WeaponSkin solid = factory;
    // Both copies come from the same catalogue skin, so the pattern is the only field in which
    // they can differ.
    factory.pattern = SkinPattern::Factory;
    solid.pattern = SkinPattern::Solid;
    EXPECT_TRUE(Same(Image(factory, PaintMetal), Image(solid, PaintMetal))) << "skin " << id;
  }
}

TEST(SkinPainter, CaseHardenedIgnoresTheMetalColours) {
  WeaponSkin one = Distinct(SkinPattern::CaseHardened);
  WeaponSkin two = one;
  // Black and white are far from the colours in the first copy, so any use of metal_a or metal_b
  // would change texels.
  two.metal_a = {0.0f, 0.0f, 0.0f};
  two.metal_b = {1.0f, 1.0f, 1.0f};
  EXPECT_TRUE(Same(Image(one, PaintMetal), Image(two, PaintMetal)));
}

TEST(SkinPainter, UnknownPatternIsFlat) {
  // Pattern numbers without a painter must fall back to metal_a and metal_srm unchanged, up to the
  // largest value the byte can hold.
  for (const int pattern : {20, 77, 255}) {
    const WeaponSkin s = Distinct(static_cast<std::uint8_t>(pattern));
    for (const SkinTexel& t : Image(s, PaintMetal, 16)) {
      ASSERT_EQ(t.albedo, s.metal_a) << pattern;
      ASSERT_EQ(t.srm, s.metal_srm) << pattern;
    }
  }
}

TEST(SkinPainter, KnurlingOnlyForTacticalAndMythic) {
  const std::vector<std::uint8_t> knurled = {SkinRarity::Tactical, SkinRarity::Mythic};
  const std::vector<std::uint8_t> wood = {SkinRarity::Factory, SkinRarity::Artisan, SkinRarity::Horror};
  WeaponSkin base = Distinct(SkinPattern::Solid);
  // Only the rarity changes between the images, so any difference in the grip comes from it.
  auto with = [&](std::uint8_t rarity) {
    WeaponSkin s = base;
    s.rarity = rarity;
    return Image(s, PaintGrip);
  };
  const std::vector<SkinTexel> knurl = with(knurled[0]);
  const std::vector<SkinTexel> grain = with(wood[0]);
  // The two references must differ first; otherwise the comparisons below would pass even if
  // rarity had no effect.
  EXPECT_FALSE(Same(knurl, grain));
  for (const std::uint8_t r : knurled) EXPECT_TRUE(Same(with(r), knurl)) << int(r);
  for (const std::uint8_t r : wood) EXPECT_TRUE(Same(with(r), grain)) << int(r);

  // The top of a knurl diamond (X = 0.5, Y = 0) is the full grip colour A.
  base.rarity = SkinRarity::Tactical;
  // The pattern coordinate X is 28 * u, so u = 0.5 / 28 gives X = 0.5.
  const SkinTexel top = PaintGrip(base, 0.5f / 28.0f, 0.0f);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(top.albedo[c], base.grip_a[c], 1e-5f);
  EXPECT_NEAR(top.srm.y, base.grip_srm.y, 1e-5f);
  // The wood grain never falls below a quarter of the way from B to A.
  for (const SkinTexel& t : grain) {
    // Solves albedo = B + along * (A - B) for the weight, using red, where the two grip colours
    // are 0.60 apart: a red of 0.25 gives (0.25 - 0.10) / 0.60 = 0.25.
    const float along = (t.albedo.x - base.grip_b.x) / (base.grip_a.x - base.grip_b.x);
    ASSERT_GE(along, 0.25f - 1e-5f);
    ASSERT_LE(along, 1.0f + 1e-5f);
  }
}

// Pairs a pattern with the colours it may mix. A weighted mix cannot leave the smallest box around
// its inputs, so the box can be checked without repeating the formula.
struct BoxCase {
  std::uint8_t pattern;
  std::vector<vec3> colours;  // what the formula blends
};

TEST(SkinPainter, EveryAlbedoLiesInTheBoxOfItsColours) {
  const WeaponSkin k = Distinct(0);
  const vec3 a = k.metal_a, b = k.metal_b, c = k.accent;
  // Leaving a colour out tightens the box: Filigree omits metal_b, whose green of 0.75 would lie
  // far above the 0.30 limit. CaseHardened lists fixed colours because it ignores the skin's metal
  // colours, and Blood adds a darkened accent that lowers the red limit to 0.09.
  const std::vector<BoxCase> cases = {
      {SkinPattern::Factory, {a, b}},
      {SkinPattern::Solid, {a, b}},
      {SkinPattern::Weave, {a, b}},
      {SkinPattern::Digital, {a, b, c}},
      {SkinPattern::Blotch, {a, b, c}},
      {SkinPattern::Tiger, {a, b, c}},
      {SkinPattern::Hex, {a, b, c}},
      {SkinPattern::Splinter, {a, b, c}},
      {SkinPattern::Hazard, {a, b, c}},
      {SkinPattern::Damascus, {a, b}},
      {SkinPattern::CaseHardened,
       {{0.10f, 0.26f, 0.72f}, {0.46f, 0.14f, 0.54f}, {0.76f, 0.56f, 0.20f}, {0.58f, 0.60f, 0.62f}}},
      {SkinPattern::Filigree, {a, c}},
      {SkinPattern::Marble, {a, b, c}},
      {SkinPattern::Blood, {a, b, c, 0.45f * c}},
      {SkinPattern::Corrosion, {a, b, c}},
      {SkinPattern::Tile, {a, b, c}},
      {SkinPattern::Static, {a, b, c}},
      {SkinPattern::GlowCracks, {a, b, c, {1.0f, 0.92f, 0.72f}}},
      {SkinPattern::Fade, {a, b, c}},
      {SkinPattern::Crackle, {a, b, c}},
  };
  for (const BoxCase& bc : cases) {
    // Starts inverted, low at one and high at zero, so the first colour sets both corners; this
    // works because the listed colours lie between 0 and 1.
    vec3 lo(1.0f), hi(0.0f);
    for (const vec3& col : bc.colours) {
      lo = glm::min(lo, col);
      hi = glm::max(hi, col);
    }
    const WeaponSkin s = Distinct(bc.pattern);
    vec3 seenLo(1.0f), seenHi(0.0f);
    for (const SkinTexel& t : Image(s, PaintMetal, 128)) {
      for (int ch = 0; ch < 3; ++ch) {
        ASSERT_GE(t.albedo[ch], lo[ch] - 1e-5f) << "pattern " << int(bc.pattern) << " channel " << ch;
        ASSERT_LE(t.albedo[ch], hi[ch] + 1e-5f) << "pattern " << int(bc.pattern) << " channel " << ch;
      }
      // Tracks the range really painted, since a painter returning one constant colour could sit
      // inside the box and pass the checks above.
      seenLo = glm::min(seenLo, t.albedo);
      seenHi = glm::max(seenHi, t.albedo);
    }
    // Every pattern paints more than one colour.
    EXPECT_GT(seenHi.x - seenLo.x + seenHi.y - seenLo.y + seenHi.z - seenLo.z, 0.05f) << int(bc.pattern);
  }
}

TEST(SkinPainter, DigitalDarkestColourRaisesTheRoughness) {
  WeaponSkin s = Distinct(SkinPattern::Digital);
  // High enough for the added 0.08 to pass 1, which shows that the painter itself does not clamp.
  s.metal_srm.y = 0.97f;
  bool dark = false;
  for (const SkinTexel& t : Image(s, PaintMetal)) {
    // An exact match finds the cells painted in metal_b; texels of any other colour must keep the
    // skin's srm unchanged.
    if (t.albedo == s.metal_b) {
      dark = true;
      ASSERT_NEAR(t.srm.y, 1.05f, 1e-5f);  // left for the consumer to clamp
    } else {
      ASSERT_EQ(t.srm, s.metal_srm);
    }
  }
  // Without a single dark texel the roughness check above would never have run.
  EXPECT_TRUE(dark);
}

// Paints every skin once on one thread and once on eight, then compares the results. Hidden shared
// state in a painter could make the two runs differ.
TEST(SkinPainter, PaintersArePureAcrossThreads) {
  auto paintAll = [](int first, int step, std::vector<std::vector<SkinTexel>>& out) {
    for (int id = first; id < kSkinCount; id += step) {
      std::vector<SkinTexel> metal = Image(SkinById(id), PaintMetal, 32);
      const std::vector<SkinTexel> grip = Image(SkinById(id), PaintGrip, 32);
      // The grip texels follow the metal ones in a single vector, so one comparison covers both
      // painters.
      metal.insert(metal.end(), grip.begin(), grip.end());
      out[static_cast<std::size_t>(id)] = std::move(metal);
    }
  };
  // Sized in advance, so the threads assign to separate elements and the outer vector does not
  // reallocate under them.
  std::vector<std::vector<SkinTexel>> serial(kSkinCount), parallel(kSkinCount);
  paintAll(0, 1, serial);
  std::vector<std::thread> threads;
  // Thread t takes ids t, t + 8, t + 16 and so on, so no id is painted twice. std::ref is needed
  // because std::thread otherwise copies its arguments.
  for (int t = 0; t < 8; ++t) threads.emplace_back(paintAll, t, 8, std::ref(parallel));
  // All threads must be joined before their results are read.
  for (std::thread& t : threads) t.join();
  for (int id = 0; id < kSkinCount; ++id) EXPECT_TRUE(Same(serial[id], parallel[id])) << "skin " << id;
}

// ------------------------------------------------------- the six textures

const char* const kSuffixes[] = {"ma", "ms", "ga", "gs", "aa", "as"};

// Lists the set in the order of kSuffixes, so position i means the same texture in both.
std::vector<std::uint32_t> Indices(const SkinTextureSet& s) {
  return {s.metal_albedo_texture, s.metal_srm_texture,     s.grip_albedo_texture,
          s.grip_srm_texture,     s.accent_albedo_texture, s.accent_srm_texture};
}

TEST(SkinTextures, NoSkinCreatesNothing) {
  // Zero and negative ids mean no skin: the set holds only zeros and the table is left untouched.
  for (const int id : {0, -1, -500}) {
    RecordingTable table;
    const SkinTextureSet set = PaintSkinTextures(table, id);
    EXPECT_EQ(Indices(set), std::vector<std::uint32_t>(6, 0)) << id;
    EXPECT_TRUE(table.created.empty()) << id;
  }
}

TEST(SkinTextures, SixNamedTexturesInOrder) {
  struct Case {
    int id;
    int named;
  };
  // Id 70 is past the table, so its textures must carry the clamped number 63 in their names.
  for (const Case c : {Case{7, 7}, Case{63, 63}, Case{70, 63}}) {
    RecordingTable table;
    const SkinTextureSet set = PaintSkinTextures(table, c.id);
    ASSERT_EQ(table.created.size(), 6u) << c.id;
    const std::string prefix = "survival_skin_" + std::to_string(c.named) + "_";
    for (std::size_t i = 0; i < 6; ++i) {
      const RecordedTexture& t = table.created[i];
      EXPECT_EQ(t.name, prefix + kSuffixes[i]);
      // Even positions are albedo and use the sRGB format; odd ones are srm data, which must stay
      // linear and so use UNORM.
      EXPECT_EQ(t.format, i % 2 == 0 ? gpu::Format::R8G8B8A8_SRGB : gpu::Format::R8G8B8A8_UNORM) << t.name;
      ASSERT_EQ(t.levels.size(), 1u) << t.name;
      // The two accent images are 4 by 4, or 64 bytes; the other four are 128 by 128, or 65536
      // bytes.
      const std::uint32_t side = i < 4 ? 128u : 4u;
      EXPECT_EQ(t.levels[0].width, side) << t.name;
      EXPECT_EQ(t.levels[0].height, side) << t.name;
      EXPECT_EQ(t.levels[0].bytes.size(), side * side * 4u) << t.name;
      EXPECT_EQ(Indices(set)[i], t.index) << t.name;
    }
  }
}

// The second call must find the textures by name and return the same indices without creating
// more.
TEST(SkinTextures, SecondCallPaintsNothing) {
  RecordingTable table;
  const SkinTextureSet first = PaintSkinTextures(table, 30);
  const SkinTextureSet second = PaintSkinTextures(table, 30);
  EXPECT_EQ(Indices(first), Indices(second));
  EXPECT_EQ(table.created.size(), 6u);
  // Rules out that the two sets matched only because both were all zero.
  for (const std::uint32_t i : Indices(first)) EXPECT_NE(i, 0u);
}

// A held "ma" texture counts as proof that the skin was painted. The other five are then just
// looked up, and a missing one gives 0 instead of being painted.
TEST(SkinTextures, OnlyTheMetalAlbedoDecides) {
  RecordingTable table;
  table.held["survival_skin_12_ma"] = 40;
  table.held["survival_skin_12_gs"] = 41;
  const SkinTextureSet set = PaintSkinTextures(table, 12);
  EXPECT_EQ(Indices(set), (std::vector<std::uint32_t>{40, 0, 0, 41, 0, 0}));
  EXPECT_TRUE(table.created.empty());

  // Without "ma" everything is painted, even names already held.
  RecordingTable other;
  other.held["survival_skin_12_ms"] = 50;
  PaintSkinTextures(other, 12);
  EXPECT_EQ(other.created.size(), 6u);
}

TEST(SkinTextures, FailedCreateLeavesZero) {
  RecordingTable table;
  table.failCreate = true;
  EXPECT_EQ(Indices(PaintSkinTextures(table, 9)), std::vector<std::uint32_t>(6, 0));
  // All six creations are still attempted after the first one fails.
  EXPECT_EQ(table.created.size(), 6u);
}

// Checks one texel, with rows stored one after another and four bytes per texel: row 37, column 90
// at width 128 starts at byte (37 * 128 + 90) * 4 = 19304. Alpha must be 255.
void ExpectTexel(const RecordedTexture& t, int row, int column, const vec3& want) {
  const std::size_t at = (static_cast<std::size_t>(row) * t.levels[0].width + column) * 4;
  const std::vector<std::uint8_t>& b = t.levels[0].bytes;
  EXPECT_EQ(b[at + 0], Byte(want.x)) << t.name << " " << row << "," << column;
  EXPECT_EQ(b[at + 1], Byte(want.y)) << t.name << " " << row << "," << column;
  EXPECT_EQ(b[at + 2], Byte(want.z)) << t.name << " " << row << "," << column;
  EXPECT_EQ(b[at + 3], 255) << t.name << " " << row << "," << column;
}

TEST(SkinTextures, TexelCentresAndRowOrder) {
  for (const int id : {13, 45, 57}) {
    RecordingTable table;
    PaintSkinTextures(table, id);
    const WeaponSkin& s = SkinById(id);
    const std::string p = "survival_skin_" + std::to_string(id) + "_";
    struct At {
      int row, column;
    };
    // The corners reveal a flipped axis, and the off-diagonal point (37, 90) also catches rows and
    // columns being swapped.
    for (const At at : {At{0, 0}, At{127, 127}, At{0, 127}, At{127, 0}, At{37, 90}}) {
      // The column drives u and the row drives v, both at the texel centre, so column 0 is sampled
      // at 0.5 / 128 and not at the edge.
      const float u = (static_cast<float>(at.column) + 0.5f) / 128.0f;
      const float v = (static_cast<float>(at.row) + 0.5f) / 128.0f;
      const SkinTexel metal = PaintMetal(s, u, v);
      const SkinTexel grip = PaintGrip(s, u, v);
      ExpectTexel(*table.Created(p + "ma"), at.row, at.column, metal.albedo);
      ExpectTexel(*table.Created(p + "ms"), at.row, at.column, metal.srm);
      ExpectTexel(*table.Created(p + "ga"), at.row, at.column, grip.albedo);
      ExpectTexel(*table.Created(p + "gs"), at.row, at.column, grip.srm);
    }
  }
}

TEST(SkinTextures, AccentImages) {
  // Brightness shifts indexed by row, then column; one value is added to all three channels of the
  // accent albedo, while the accent srm is left flat.
  const float offsets[4][4] = {{-0.03f, 0.0f, 0.03f, -0.015f},
                               {0.015f, -0.03f, 0.0f, 0.03f},
                               {-0.015f, 0.015f, -0.03f, 0.0f},
                               {0.03f, -0.015f, 0.015f, -0.03f}};
  bool sawFull = false;
  for (int id = 1; id < kSkinCount; ++id) {
    RecordingTable table;
    PaintSkinTextures(table, id);
    const WeaponSkin& s = SkinById(id);
    // Relies on the creation order, in which the accent albedo is fifth and the accent srm sixth.
    const RecordedTexture& aa = table.created[4];
    const RecordedTexture& as = table.created[5];
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        ExpectTexel(aa, r, c, s.accent + vec3(offsets[r][c]));
        ExpectTexel(as, r, c, s.accent_srm);
      }
    }
    // An accent of 1.0 plus 0.03 clamps to 255.
    for (int ch = 0; ch < 3; ++ch) {
      if (s.accent[ch] == 1.0f) {
        sawFull = true;
        EXPECT_EQ(aa.levels[0].bytes[2 * 4 + ch], 255) << id;  // row 0, column 2: +0.03
      }
    }
  }
  // Makes sure that at least one skin has a full accent channel, so the clamping check really ran.
  EXPECT_TRUE(sawFull);
}

TEST(SkinPainter, FracIsTheRemainderOfFmodToTheBit) {
  const float inf = std::numeric_limits<float>::infinity();
  // Includes the largest float below 1, and both sides of 2^23 = 8388608, from where floats have
  // no fractional part. Negative input keeps its sign, as in fmod: -10.7 gives about -0.7 and -1.0
  // gives -0.0.
  const float cases[] = {0.0f,       -0.0f,      0.25f,       -0.25f,      1.0f,       -1.0f,    3.0f,
                         -3.0f,      10.7f,      -10.7f,      0.99999994f, -0.99999994f, 8388607.5f, -8388607.5f,
                         8388608.0f, -8388608.0f, 16777217.0f, 1e30f,      -1e30f,     inf,      -inf,
                         std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
  for (const float a : cases) {
    const float got = paint::Frac(a), want = std::fmod(a, 1.0f);
    // fmod yields NaN for infinite and NaN input. NaN bit patterns may vary, so only being NaN is
    // required.
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << a;
      continue;
    }
    // Compares the bits, because == treats 0.0 and -0.0 as equal.
    std::uint32_t g = 0, w = 0;
    std::memcpy(&g, &got, 4);
    std::memcpy(&w, &want, 4);
    EXPECT_EQ(g, w) << a;  // the sign of a zero included
  }
}

TEST(SkinPainter, PaintMetalManyIsPaintMetalAtEachCoordinate) {
  std::vector<float> u, v;
  for (int r = 0; r < 37; ++r) {
    for (int c = 0; c < 37; ++c) {
      // The offsets 0.37 and 0.61 avoid texel centres and differ between u and v, so swapped
      // coordinates would show.
      u.push_back((static_cast<float>(c) + 0.37f) / 37.0f);
      v.push_back((static_cast<float>(r) + 0.61f) / 37.0f);
    }
  }
  // Off the unit square too: the mythic frames shift their coordinates.
  u.insert(u.end(), {-0.3f, 1.7f, 0.0f, 0.999f});
  // Paired by position with the values added to u, giving (-0.3, 0.4), (1.7, -2.2), (0, 0) and
  // (0.999, 0.999). The total is 1373 points, an odd count, so work done in groups of 8 would
  // leave a tail of 5.
  v.insert(v.end(), {0.4f, -2.2f, 0.0f, 0.999f});
  // Running up to 20 includes a number with no pattern, so the flat fallback must agree in the
  // batch call too.
  for (int pattern = 0; pattern <= 20; ++pattern) {
    const WeaponSkin skin = Distinct(static_cast<std::uint8_t>(pattern), 30 + pattern);
    std::vector<SkinTexel> many(u.size());
    PaintMetalMany(skin, u.data(), v.data(), many.data(), u.size());
    for (std::size_t i = 0; i < u.size(); ++i) {
      const SkinTexel one = PaintMetal(skin, u[i], v[i]);
      // A byte comparison is stricter than ==: even a zero of the other sign fails.
      ASSERT_EQ(std::memcmp(&one, &many[i], sizeof one), 0) << "pattern " << pattern << " at " << u[i] << "," << v[i];
    }
  }
}

}  // namespace
}  // namespace hv::game::survival_armory

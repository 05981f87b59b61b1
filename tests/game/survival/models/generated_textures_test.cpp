// The generated textures on a recording texture table: names, formats and
// level chains, the pixels the textures must show (tables of texels and
// statistics), the find-before-paint rule, and the byte hash of every
// texture, pinned after one review of their pictures.
//
// HV_SURVIVAL_TEXTURE_PNGS=<folder> makes SurvivalTextureLooks write level 0
// of every generated texture there as "<name>.png" for that review.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/image/png_fixture.h"
#include "game/survival/models/generated_textures.h"
#include "game/survival/models/survival_materials.h"
#include "game/survival/models/texture_noise.h"
#include "texture_table_fake.h"

namespace hv::game::survival_materials {
namespace {

using test::RecordedLevel;
using test::RecordedTexture;
using test::RecordingTable;

// Rows come first and the texels are packed four bytes each, so row 2, column 3 of a 128 wide
// level starts at byte (2 x 128 + 3) x 4 = 1036. Nothing checks the range, and the pointer is good
// only while the level keeps its bytes.
const std::uint8_t* Texel(const RecordedLevel& level, int row, int col) {
  return &level.bytes[(static_cast<std::size_t>(row) * level.width + col) * 4];
}

// ((i + 0.5) / n) x 2 - 1.
float Centre(int i, int n) { return (static_cast<float>(i) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f; }

// Compares addresses, not contents: a level passes only if the table was handed the very buffer of
// a stored vector. A copy with equal bytes fails, and so does a pointer into the middle of one.
bool InStore(const void* data) {
  for (const std::vector<std::uint8_t>& bytes : GeneratedPixels()) {
    if (bytes.data() == data) return true;
  }
  return false;
}

// ------------------------------------------------------------ srm and solid

TEST(GeneratedTextures, SrmBytesAreTheTruncatedValues) {
  RecordingTable table;
  const std::uint32_t index = MakeSrmTexture(table, "polymer", 0.22f, 0.7f, 0.0f);
  ASSERT_EQ(table.created.size(), 1u);
  const RecordedTexture& t = table.created[0];
  EXPECT_EQ(index, t.index);
  EXPECT_EQ(t.name, "survival_srm_polymer");
  EXPECT_EQ(t.format, gpu::Format::R8G8B8A8_UNORM);
  ASSERT_EQ(t.levels.size(), 1u);
  EXPECT_EQ(t.levels[0].width, 1u);
  EXPECT_EQ(t.levels[0].height, 1u);
  // 0.22 x 255 = 56.1, 0.7 x 255 = 178.5: truncated, not rounded.
  EXPECT_EQ(t.levels[0].bytes, (std::vector<std::uint8_t>{56, 178, 0, 255}));
  EXPECT_TRUE(InStore(t.levels[0].data));
  // The whole list is compared, so this also demands exactly one lookup, made under the prefixed
  // name.
  EXPECT_EQ(table.finds, (std::vector<std::string>{"survival_srm_polymer"}));
}

TEST(GeneratedTextures, SolidTextureIsItsBytesUnderItsOwnName) {
  RecordingTable table;
  // Unlike MakeSrmTexture, which puts "survival_srm_" before its name, this uses the name as
  // given. The fourth byte, 255, is filled in by the maker.
  MakeSolidTexture(table, "survival_plain", 12, 200, 255);
  ASSERT_EQ(table.created.size(), 1u);
  EXPECT_EQ(table.created[0].name, "survival_plain");
  EXPECT_EQ(table.created[0].levels[0].bytes, (std::vector<std::uint8_t>{12, 200, 255, 255}));
}

TEST(GeneratedTextures, AnExistingSrmNameIsReturnedWhateverTheValues) {
  RecordingTable table;
  const std::uint32_t first = MakeSrmTexture(table, "steel", 0.75f, 0.32f, 0.08f);
  // The store belongs to no table and keeps growing over the tests of one process, so it is
  // compared with its own earlier size, never with zero.
  const std::size_t stored = GeneratedPixels().size();
  // The name alone is the key: other values under a known name neither repaint the texture nor add
  // pixels to the store.
  EXPECT_EQ(MakeSrmTexture(table, "steel", 0.1f, 0.2f, 0.3f), first);
  EXPECT_EQ(table.created.size(), 1u);
  EXPECT_EQ(GeneratedPixels().size(), stored);
}

// Values run from 0 to 1 in steps of 1/96 and start again after 97 floats. As 97 is no multiple of
// four, each restart falls on another channel. The length is exactly the width x height x 4 floats
// that UploadMipChain asks for.
std::vector<float> Ramp(int width, int height) {
  std::vector<float> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i % 97) / 96.0f;
  return pixels;
}

// Every maker, by the name it finds first.
struct Maker {
  // Must equal the name the maker looks up: the test below plants a texture under it and expects
  // it as the only lookup.
  const char* name;
  std::function<std::uint32_t(TextureTable&)> make;
};

// A new generated texture needs a row here to come under the find-before-paint test. Makers that
// take values or a variant are bound to fixed ones, so that all share one signature.
std::vector<Maker> Makers() {
  return {
      {"survival_srm_rust", [](TextureTable& t) { return MakeSrmTexture(t, "rust", 0.22f, 0.86f, 0.0f); }},
      {"survival_solid", [](TextureTable& t) { return MakeSolidTexture(t, "survival_solid", 1, 2, 3); }},
      {"survival_chain", [](TextureTable& t) { return UploadMipChain(t, "survival_chain", 2, 2, Ramp(2, 2)); }},
      {"survival_stipple", [](TextureTable& t) { return MakeStippleTexture(t); }},
      {"survival_blood_pool_0", [](TextureTable& t) { return MakeBloodPoolTexture(t, 0); }},
      {"survival_blood_pool_1", [](TextureTable& t) { return MakeBloodPoolTexture(t, 1); }},
      {"survival_blood_pool_2", [](TextureTable& t) { return MakeBloodPoolTexture(t, 2); }},
      {"survival_facade", [](TextureTable& t) { return MakeFacadeTexture(t); }},
      {"survival_flash_front", [](TextureTable& t) { return MakeFlashTexture(t, 0); }},
      {"survival_flash_side", [](TextureTable& t) { return MakeFlashTexture(t, 1); }},
      {"survival_blood_mist", [](TextureTable& t) { return MakeBloodMistTexture(t); }},
      {"survival_flare_glow", [](TextureTable& t) { return MakeFlareGlowTexture(t); }},
      {"survival_contact", [](TextureTable& t) { return MakeContactTexture(t); }},
      {"survival_car_contact", [](TextureTable& t) { return MakeCarContactTexture(t); }},
  };
}

TEST(GeneratedTextures, EveryMakerReturnsWhatFindGivesAndPaintsNothing) {
  for (const Maker& maker : Makers()) {
    SCOPED_TRACE(maker.name);
    // A fresh table for each maker keeps the list of lookups down to that maker's own.
    RecordingTable table;
    // With the name already held, 4321 can come back only by way of the lookup; the checks below
    // make sure nothing was painted on the side.
    table.held[maker.name] = 4321;
    const std::size_t stored = GeneratedPixels().size();
    EXPECT_EQ(maker.make(table), 4321u);
    EXPECT_TRUE(table.created.empty());
    EXPECT_EQ(GeneratedPixels().size(), stored);
    EXPECT_EQ(table.finds, (std::vector<std::string>{maker.name}));
  }
}

TEST(GeneratedTextures, FindAnsweringAllOnesCountsAsNoTexture) {
  RecordingTable table;
  // Makes the table answer kNoTexture for a name it does not hold. A maker that took this for a
  // real index would return it and create nothing.
  table.missing = kNoTexture;
  const std::uint32_t srm = MakeSrmTexture(table, "dark", 0.2f, 0.7f, 0.0f);
  const std::uint32_t contact = MakeContactTexture(table);
  ASSERT_EQ(table.created.size(), 2u);
  EXPECT_EQ(srm, table.created[0].index);
  EXPECT_EQ(contact, table.created[1].index);
}

// ---------------------------------------------------------------- mip chain

TEST(UploadMipChain, HalvesDownToOneByOne) {
  struct Case {
    int width, height;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> levels;
  };
  // Each side is halved rounding down and stops at 1, and the chain ends when both sides are 1. So
  // 5 x 2 goes to 2 x 1 and then 1 x 1, while 128 x 64 keeps height 1 for its last two levels.
  const Case kCases[] = {
      {128, 64, {{128, 64}, {64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}}},
      {1, 1, {{1, 1}}},
      {3, 3, {{3, 3}, {1, 1}}},
      {4, 1, {{4, 1}, {2, 1}, {1, 1}}},
      {5, 2, {{5, 2}, {2, 1}, {1, 1}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    RecordingTable table;
    const std::uint32_t index = UploadMipChain(table, "survival_chain", c.width, c.height, Ramp(c.width, c.height));
    ASSERT_EQ(table.created.size(), 1u);
    const RecordedTexture& t = table.created[0];
    EXPECT_EQ(index, t.index);
    EXPECT_EQ(t.format, gpu::Format::R8G8B8A8_UNORM);
    ASSERT_EQ(t.levels.size(), c.levels.size());
    for (std::size_t m = 0; m < t.levels.size(); ++m) {
      EXPECT_EQ(t.levels[m].width, c.levels[m].first) << m;
      EXPECT_EQ(t.levels[m].height, c.levels[m].second) << m;
      EXPECT_EQ(t.levels[m].bytes.size(), std::size_t{t.levels[m].width} * t.levels[m].height * 4);
      EXPECT_TRUE(InStore(t.levels[m].data)) << m;
    }
    // One lookup serves the whole chain, not one for each level.
    EXPECT_EQ(table.finds, (std::vector<std::string>{"survival_chain"}));
  }
}

TEST(UploadMipChain, PixelsThatDoNotFitTheSizeCreateNothing) {
  struct Case {
    int width, height;
    std::size_t floats;
  };
  // A zero side with a matching empty buffer, a negative side whose 16 floats would fit if the
  // sign were dropped, and a 2 x 2 image one float short and one float over its 16.
  constexpr Case kCases[] = {{0, 4, 0}, {4, -1, 16}, {2, 2, 15}, {2, 2, 17}};
  for (const Case& c : kCases) {
    RecordingTable table;
    const std::size_t stored = GeneratedPixels().size();
    EXPECT_EQ(UploadMipChain(table, "survival_odd", c.width, c.height, std::vector<float>(c.floats, 0.5f)), 0u);
    EXPECT_TRUE(table.created.empty());
    EXPECT_EQ(GeneratedPixels().size(), stored);
  }
}

TEST(UploadMipChain, BytesRoundTheClampedValue) {
  struct Case {
    float value;
    std::uint8_t byte;
  };
  // The byte is the clamped value x 255 + 0.5, cut to an integer. The close pairs sit on either
  // side of a step: 0.00195 gives 0.997 and so 0, 0.00197 gives 1.002 and so 1. The srm bytes
  // differ in that they are cut without the half.
  constexpr Case kCases[] = {{-3.0f, 0}, {0.0f, 0}, {0.00195f, 0}, {0.00197f, 1},
                             {0.5f, 128}, {0.998f, 254}, {1.0f, 255}, {7.5f, 255}};
  std::vector<float> pixels;
  // Each value fills all four channels of one texel, so case i is texel i. The upload below is 8
  // wide for the eight cases; adding a case means widening it too.
  for (const Case& c : kCases) pixels.insert(pixels.end(), 4, c.value);
  RecordingTable table;
  UploadMipChain(table, "survival_bytes", 8, 1, pixels);
  ASSERT_FALSE(table.created.empty());
  const RecordedLevel& level = table.created[0].levels[0];
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(level.bytes[i * 4], kCases[i].byte) << kCases[i].value;
  }
}

TEST(UploadMipChain, LevelsAverageTwoByTwoAndASideOfOneRepeatsItsRow) {
  // 3 x 3: the one texel below averages the top-left 2 x 2; the third row
  // and column fall outside it.
  std::vector<float> square(3 * 3 * 4, 0.0f);
  // The top-left block holds 0.1, 0.3, 0.5 and 0.7, with mean 0.4. The 0.9s lie in the third row
  // and column, so letting them in would raise the mean; all nine texels together would give 0.68,
  // or byte 173 instead of 102.
  const float red[9] = {0.1f, 0.3f, 0.9f, 0.5f, 0.7f, 0.9f, 0.9f, 0.9f, 0.9f};
  for (int i = 0; i < 9; ++i) square[i * 4] = red[i];
  RecordingTable table;
  UploadMipChain(table, "survival_square", 3, 3, square);
  ASSERT_EQ(table.created.size(), 1u);
  EXPECT_EQ(table.created[0].levels[1].bytes[0], static_cast<std::uint8_t>(0.4f * 255.0f + 0.5f));  // 102

  // 4 x 1: each texel of the 2 x 1 level repeats the single row, so it is
  // the mean of two texels, not of two and two zeros.
  const std::vector<float> row = {0.2f, 0.2f, 0.2f, 1.0f, 0.6f, 0.6f, 0.6f, 1.0f,
                                  1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  UploadMipChain(table, "survival_row", 4, 1, row);
  ASSERT_EQ(table.created.size(), 2u);
  const std::vector<RecordedLevel>& levels = table.created[1].levels;
  ASSERT_EQ(levels.size(), 3u);
  // 0.2 and 0.6 give 0.4, byte 102; 1.0 and 0.0 give 0.5, byte 128. Had a missing second row
  // counted as zeros, the first texel would be 0.2, byte 51, and its alpha would drop to 128.
  EXPECT_EQ(levels[1].bytes, (std::vector<std::uint8_t>{102, 102, 102, 255, 128, 128, 128, 255}));
  EXPECT_EQ(levels[2].bytes, (std::vector<std::uint8_t>{115, 115, 115, 255}));  // 0.45
}

// ------------------------------------------------------------------ stipple

// The stipple's height field and normal bytes worked out here from their
// description: 140 bumps whose distances wrap round the 64 texels.
std::vector<std::uint8_t> ReferenceStipple(bool wrap) {
  constexpr int n = 64;
  std::vector<float> h(n * n, 0.0f);
  // The seed and the order of the draws fix every bump. The centre is drawn before StepC replaces
  // the state and the radius after it, so moving any of these lines gives another pattern and
  // breaks the byte comparison.
  std::uint32_t s = 356761u;
  for (int bump = 0; bump < 140; ++bump) {
    const float cx = Unit(StepA(s)) * 64.0f;
    const float cy = Unit(StepB(s)) * 64.0f;
    s = StepC(s);
    // In texels: a draw of 0.5 gives a radius of 2.0.
    const float radius = Unit(s) * 1.2f + 1.4f;
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) {
        float dy = std::fabs(static_cast<float>(r) + 0.5f - cy);
        float dx = std::fabs(static_cast<float>(c) + 0.5f - cx);
        if (wrap) {
          // Takes the shorter way round the tile. A bump centred at 0.5 is 63 texels from the
          // centre of texel 63 when measured straight, but 1 texel across the border.
          dy = std::min(dy, 64.0f - dy);
          dx = std::min(dx, 64.0f - dx);
        }
        const float d = std::sqrt(dx * dx + dy * dy) / radius;
        // Each bump is a half sphere of height 1: at 0.6 of its radius it is 0.8 high. Taking the
        // maximum instead of a sum keeps overlapping bumps from rising above 1, and the test on d
        // keeps the root's argument positive.
        if (d < 1.0f) h[r * n + c] = std::max(h[r * n + c], std::sqrt(1.0f - d * d));
      }
    }
  }
  // Neighbour lookup that may step one texel outside. The wrapped form adds n first because -1 %
  // 64 is -1 in C++, while (-1 + 64) % 64 is 63; the clamped form repeats the edge texel.
  const auto at = [&](int r, int c) {
    if (!wrap) return h[std::clamp(r, 0, n - 1) * n + std::clamp(c, 0, n - 1)];
    return h[((r + n) % n) * n + (c + n) % n];
  };
  std::vector<std::uint8_t> bytes(n * n * 4);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      // Slope from the two neighbours, negated so that the normal leans away from rising ground.
      // If the texel below is 0.5 higher than the one above and the columns are level, gy is -0.8,
      // k is 0.781 and byte 1 becomes 48.
      const float gy = -1.6f * (at(r + 1, c) - at(r - 1, c));
      const float gx = -1.6f * (at(r, c + 1) - at(r, c - 1));
      const float k = 1.0f / std::sqrt(gx * gx + gy * gy + 1.0f);
      std::uint8_t* t = &bytes[(r * n + c) * 4];
      // Only bytes 1 and 3 carry the normal, the row slope in 1 and the column slope in 3. Level
      // ground gives 127.5, which lroundf takes up to 128, so 128 in both means flat.
      t[0] = 128;
      t[1] = static_cast<std::uint8_t>(std::lroundf((gy * k * 0.5f + 0.5f) * 255.0f));
      t[2] = 128;
      t[3] = static_cast<std::uint8_t>(std::lroundf((gx * k * 0.5f + 0.5f) * 255.0f));
    }
  }
  return bytes;
}

TEST(StippleTexture, IsOneLevelOfNormalsThatTile) {
  RecordingTable table;
  const std::uint32_t index = MakeStippleTexture(table);
  ASSERT_EQ(table.created.size(), 1u);
  const RecordedTexture& t = table.created[0];
  EXPECT_EQ(index, t.index);
  EXPECT_EQ(t.name, "survival_stipple");
  EXPECT_EQ(t.format, gpu::Format::R8G8B8A8_UNORM);
  ASSERT_EQ(t.levels.size(), 1u);
  ASSERT_EQ(t.levels[0].width, 64u);
  ASSERT_EQ(t.levels[0].height, 64u);
  const RecordedLevel& level = t.levels[0];
  EXPECT_EQ(level.bytes, ReferenceStipple(true));
  // Without the wrap the edges would differ: the bumps cross the borders.
  const std::vector<std::uint8_t> clamped = ReferenceStipple(false);
  // Counts texels along the four edges, with each corner visited twice, whose normal differs from
  // the unwrapped version. This shows that the match with the wrapped reference really depends on
  // the wrap.
  int edgeDifferences = 0;
  for (int i = 0; i < 64; ++i) {
    for (const std::pair<int, int>& rc : {std::pair{i, 0}, std::pair{i, 63}, std::pair{0, i}, std::pair{63, i}}) {
      const std::size_t at = (static_cast<std::size_t>(rc.first) * 64 + rc.second) * 4;
      edgeDifferences += level.bytes[at + 1] != clamped[at + 1] || level.bytes[at + 3] != clamped[at + 3];
    }
  }
  EXPECT_GT(edgeDifferences, 10);

  // A bump cut by the left edge goes on at the right: the rows where column
  // 0 leans one way show column 63 leaning too.
  int bumpsAcross = 0;
  for (int r = 0; r < 64; ++r) {
    // Off 128 in either byte means the texel lies on a slope, so a counted row has a slope at both
    // ends.
    const bool left = Texel(level, r, 0)[1] != 128 || Texel(level, r, 0)[3] != 128;
    const bool right = Texel(level, r, 63)[1] != 128 || Texel(level, r, 63)[3] != 128;
    if (left && right) ++bumpsAcross;
  }
  EXPECT_GT(bumpsAcross, 0);
  // Bytes 0 and 2 are 128 everywhere; the lean spreads both ways.
  int up = 0;
  int down = 0;
  for (std::size_t i = 0; i < level.bytes.size(); i += 4) {
    ASSERT_EQ(level.bytes[i], 128);
    ASSERT_EQ(level.bytes[i + 2], 128);
    // Counts only clear leans, more than 32 steps from the flat value of 128, in the row
    // direction.
    up += level.bytes[i + 1] > 160;
    down += level.bytes[i + 1] < 96;
  }
  EXPECT_GT(up, 100);
  EXPECT_GT(down, 100);
}

// --------------------------------------------------------------- blood pool

TEST(BloodPoolTexture, ThreeVariantsOfTenLevelsClearAtTheBorder) {
  RecordingTable table;
  std::vector<std::vector<std::uint8_t>> tops;
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    const std::uint32_t index = MakeBloodPoolTexture(table, variant);
    // The newest entry is this variant's, since each variant has its own name and is created anew.
    // The reference is used only within this pass; the next creation may move the table's entries,
    // which is why the top level is copied into tops.
    const RecordedTexture& t = table.created.back();
    EXPECT_EQ(index, t.index);
    EXPECT_EQ(t.name, "survival_blood_pool_" + std::to_string(variant));
    EXPECT_EQ(t.format, gpu::Format::R8G8B8A8_UNORM);
    ASSERT_EQ(t.levels.size(), 10u);
    EXPECT_EQ(t.levels[0].width, 512u);
    EXPECT_EQ(t.levels[9].width, 1u);
    const RecordedLevel& level = t.levels[0];
    int borderAlpha = 0;
    int covered = 0;
    for (int r = 0; r < 512; ++r) {
      for (int c = 0; c < 512; ++c) {
        const std::uint8_t* texel = Texel(level, r, c);
        // The smallest distance to any of the four sides, so the band is six texels wide all
        // round.
        const bool border = std::min({r, c, 511 - r, 511 - c}) < 6;
        if (border) borderAlpha += texel[3] != 0;
        covered += texel[3] == 255;
        // Dark red: green and blue are small parts of the red.
        ASSERT_LE(texel[1], texel[0] / 10 + 1);
        // The extra 1 leaves room for rounding in dark texels: a red of 5 allows 1, a red of 255
        // allows 26.
        ASSERT_LE(texel[2], texel[0] / 10 + 1);
      }
    }
    EXPECT_EQ(borderAlpha, 0);
    // The pool covers the middle and roughly a quarter of the square.
    EXPECT_EQ(Texel(level, 256, 256)[3], 255);
    EXPECT_GT(Texel(level, 256, 256)[0], 5);
    // Wide limits, from 32768 to 196608 of the 262144 texels, catch an empty or flooded square
    // without fixing the outline.
    EXPECT_GT(covered, 512 * 512 / 8);
    EXPECT_LT(covered, 512 * 512 * 3 / 4);
    tops.push_back(level.bytes);
  }
  EXPECT_NE(tops[0], tops[1]);
  EXPECT_NE(tops[1], tops[2]);
}

// ------------------------------------------------------------------- facade

float SrgbToLinear(std::uint8_t byte) {
  // The standard sRGB decoding, with its straight part near black. Byte 128 comes out as about
  // 0.216, not 0.5, which is why averaging the bytes and averaging the light give different
  // results.
  const float e = static_cast<float>(byte) / 255.0f;
  return e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
}
int LinearToSrgb(float v) {
  // The clamp keeps pow away from negative values and the result within 0 to 255.
  v = std::clamp(v, 0.0f, 1.0f);
  const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return static_cast<int>(std::lround(255.0f * e));
}

TEST(FacadeTexture, IsSrgbWithItsChainAveragedInLinearValues) {
  RecordingTable table;
  const std::uint32_t index = MakeFacadeTexture(table);
  ASSERT_EQ(table.created.size(), 1u);
  const RecordedTexture& t = table.created[0];
  EXPECT_EQ(index, t.index);
  EXPECT_EQ(t.name, "survival_facade");
  EXPECT_EQ(static_cast<std::uint32_t>(t.format), 43u);
  ASSERT_EQ(t.levels.size(), 10u);
  for (const RecordedLevel& level : t.levels) {
    for (std::size_t i = 3; i < level.bytes.size(); i += 4) ASSERT_EQ(level.bytes[i], 255);
  }
  // Level 1 from level 0: decoded, averaged, encoded again. The bytes of
  // level 0 carry half a step of rounding, so one step either way is allowed;
  // an average of the encoded bytes would miss by more at many texels.
  const RecordedLevel& top = t.levels[0];
  const RecordedLevel& next = t.levels[1];
  int offIfAveragedEncoded = 0;
  for (int r = 0; r < 256; ++r) {
    for (int c = 0; c < 256; ++c) {
      for (int k = 0; k < 3; ++k) {
        // The 2 x 2 block of level 0 that lies under texel (r, c) of level 1, one channel at a
        // time.
        const std::uint8_t q[4] = {Texel(top, 2 * r, 2 * c)[k], Texel(top, 2 * r, 2 * c + 1)[k],
                                   Texel(top, 2 * r + 1, 2 * c)[k], Texel(top, 2 * r + 1, 2 * c + 1)[k]};
        const float mean = (SrgbToLinear(q[0]) + SrgbToLinear(q[1]) + SrgbToLinear(q[2]) + SrgbToLinear(q[3])) / 4;
        const int got = Texel(next, r, c)[k];
        ASSERT_LE(std::abs(got - LinearToSrgb(mean)), 1) << r << "," << c << "," << k;
        // Counts how often a plain rounded mean of the bytes would miss by more than the allowed
        // step. For two black and two white texels it gives 128, while the linear mean of 0.5
        // encodes to 188. The minimum asked for after the loops proves the picture has enough
        // contrast to tell the two methods apart.
        offIfAveragedEncoded += std::abs(got - (q[0] + q[1] + q[2] + q[3] + 2) / 4) > 1;
      }
    }
  }
  EXPECT_GT(offIfAveragedEncoded, 500);

  // Where the rectangles put them, per 3 x 3 m: glass for 0.9 < x < 2.1 and
  // 1 < y < 2.6, sills just under it, boards around.
  const auto at = [&](float x, float y) {
    // The picture covers 6 x 6 m in 512 x 512 texels, so (1.5, 1.8) is column 128, row 153. The
    // arguments are x then y, while Texel wants the row first.
    return Texel(top, static_cast<int>(y / 6.0f * 512.0f), static_cast<int>(x / 6.0f * 512.0f));
  };
  // The 3 m pattern fits twice each way, and all four copies must show the same parts.
  for (const float ox : {0.0f, 3.0f}) {
    for (const float oy : {0.0f, 3.0f}) {
      SCOPED_TRACE(testing::Message() << ox << "," << oy);
      // The middle of the pane and two opposite corners 5 cm inside it, about four texels, so a
      // pane that is shifted or too small is caught.
      for (const auto& [x, y] : {std::pair{1.5f, 1.8f}, std::pair{0.95f, 1.05f}, std::pair{2.05f, 2.55f}}) {
        const std::uint8_t* glass = at(ox + x, oy + y);
        EXPECT_LT(glass[0], 24);
        EXPECT_GE(glass[2], glass[0]);
      }
      const std::uint8_t* sill = at(ox + 1.5f, oy + 0.94f);
      EXPECT_GT(sill[0], 60);
      // The bytes are widened to int before the subtraction, so a sill that is bluer than it is
      // red gives a negative number and passes.
      EXPECT_LE(sill[0] - sill[2], 12);  // grey
      const std::uint8_t* wall = at(ox + 0.4f, oy + 0.5f);
      EXPECT_GT(wall[0], 50);
      EXPECT_GT(wall[0] - wall[2], 15);  // brown boards (or their joints)
    }
  }
}

// -------------------------------------------------------------- flash views

TEST(FlashTexture, FrontIsAStarAndSideAFlameFromTheLeft) {
  RecordingTable table;
  MakeFlashTexture(table, 0);
  MakeFlashTexture(table, 1);
  ASSERT_EQ(table.created.size(), 2u);
  const RecordedTexture& front = table.created[0];
  const RecordedTexture& side = table.created[1];
  EXPECT_EQ(front.name, "survival_flash_front");
  EXPECT_EQ(side.name, "survival_flash_side");
  ASSERT_EQ(front.levels.size(), 8u);
  ASSERT_EQ(side.levels.size(), 8u);
  EXPECT_EQ(front.levels[0].width, 128u);
  EXPECT_EQ(front.levels[0].height, 128u);
  EXPECT_EQ(side.levels[0].width, 128u);
  EXPECT_EQ(side.levels[0].height, 64u);
  // The height reaches 1 a level before the width, and the chain goes on until both are 1.
  EXPECT_EQ(side.levels[6].width, 2u);
  EXPECT_EQ(side.levels[6].height, 1u);

  const RecordedLevel& f = front.levels[0];
  const std::uint8_t* centre = Texel(f, 64, 64);
  EXPECT_EQ(centre[3], 255);
  EXPECT_EQ(centre[0], 255);
  EXPECT_GT(centre[2], 180);  // white hot in the middle
  for (const auto& [r, c] : {std::pair{0, 0}, std::pair{0, 127}, std::pair{127, 0}, std::pair{127, 127}}) {
    EXPECT_EQ(Texel(f, r, c)[3], 0) << r << "," << c;
    // The colour stays at its outer stop even where alpha is 0: 0.75 x 255 + 0.5 = 191.75, cut to
    // 191.
    EXPECT_EQ(Texel(f, r, c)[0], 191);  // the outer colour stop, 0.75
  }
  // Rays: on a ring a third of the way out, alpha comes and goes with the
  // angle.
  int lit = 0;
  int dark = 0;
  // One sample for each degree on a circle of 20 texels, which is only about 126 texels round.
  // Neighbouring samples often hit the same texel, so lit and dark count degrees, and alphas from
  // 10 to 60 count as neither.
  for (int k = 0; k < 360; ++k) {
    const float a = static_cast<float>(k) * 3.14159265f / 180.0f;
    const int c = static_cast<int>(64.0f + 20.0f * std::cos(a));
    const int r = static_cast<int>(64.0f + 20.0f * std::sin(a));
    lit += Texel(f, r, c)[3] > 60;
    dark += Texel(f, r, c)[3] < 10;
  }
  EXPECT_GT(lit, 50);
  EXPECT_GT(dark, 100);

  const RecordedLevel& s = side.levels[0];
  EXPECT_GT(Texel(s, 32, 1)[3], 200);  // the muzzle
  EXPECT_EQ(Texel(s, 32, 127)[3], 0);  // the flame's tip has faded
  EXPECT_EQ(Texel(s, 0, 64)[3], 0);    // above and below the flame
  EXPECT_EQ(Texel(s, 63, 64)[3], 0);
  EXPECT_GT(Texel(s, 32, 40)[3], 100);
  // Symmetric about the middle row.
  for (int c = 0; c < 128; c += 9) EXPECT_EQ(Texel(s, 20, c)[3], Texel(s, 43, c)[3]) << c;
}

// ---------------------------------------------------- mist, glow, shadows

TEST(SoftTextures, MistGlowAndContactShadowsShowTheirShapes) {
  RecordingTable table;
  MakeBloodMistTexture(table);
  MakeFlareGlowTexture(table);
  MakeContactTexture(table);
  MakeCarContactTexture(table);
  ASSERT_EQ(table.created.size(), 4u);
  // In the order of the four calls above, since the loop pairs the entries by index.
  const std::pair<const char*, std::pair<std::uint32_t, std::uint32_t>> kSizes[] = {
      {"survival_blood_mist", {128, 64}},
      {"survival_flare_glow", {128, 128}},
      {"survival_contact", {64, 64}},
      {"survival_car_contact", {64, 64}},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(table.created[i].name, kSizes[i].first);
    EXPECT_EQ(table.created[i].levels[0].width, kSizes[i].second.first);
    EXPECT_EQ(table.created[i].levels[0].height, kSizes[i].second.second);
    EXPECT_EQ(table.created[i].format, gpu::Format::R8G8B8A8_UNORM);
    EXPECT_EQ(table.created[i].levels.back().width, 1u);
  }

  const RecordedLevel& mist = table.created[0].levels[0];
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 128; ++c) {
      const std::uint8_t* t = Texel(mist, r, c);
      // The colour is checked at every texel, also where the mist is clear: equal channels, and no
      // darker than 0.75, which is byte 191.
      ASSERT_GE(t[0], 191);  // 0.75 to 1 grey
      ASSERT_EQ(t[0], t[1]);
      ASSERT_EQ(t[0], t[2]);
    }
  }
  EXPECT_GT(Texel(mist, 32, 64)[3], 100);
  for (int r = 0; r < 64; ++r) {
    EXPECT_LT(Texel(mist, r, 0)[3], 20) << r;  // faded at the ends
    EXPECT_LT(Texel(mist, r, 127)[3], 20) << r;
  }

  const RecordedLevel& glow = table.created[1].levels[0];
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Texel(glow, 64, 64)[k], 255);
  EXPECT_EQ(Texel(glow, 0, 0)[3], 0);
  // Column 0 has its centre at 0.5 / 128 x 2 - 1 = -0.992, just past the point where the glow
  // ends.
  EXPECT_EQ(Texel(glow, 64, 0)[3], 0);  // rho > 0.99: faded out
  EXPECT_GT(Texel(glow, 64, 96)[3], Texel(glow, 64, 112)[3]);

  const RecordedLevel& contact = table.created[2].levels[0];
  const RecordedLevel& car = table.created[3].levels[0];
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) {
      // Texel centres on a scale from -1 to 1: column 0 is at -0.984 and column 63 at 0.984. Both
      // shadows keep one colour throughout, black for the first and white for the car's, so only
      // alpha draws the shape.
      const float x = Centre(c, 64);
      const float y = Centre(r, 64);
      const std::uint8_t* t = Texel(contact, r, c);
      ASSERT_EQ(t[0], 0);
      ASSERT_EQ(t[1], 0);
      ASSERT_EQ(t[2], 0);
      if (std::sqrt(x * x + y * y) >= 1.0f) {
        ASSERT_EQ(t[3], 0) << r << "," << c;
      }
      const std::uint8_t* u = Texel(car, r, c);
      ASSERT_EQ(u[0], 255);
      ASSERT_EQ(u[1], 255);
      ASSERT_EQ(u[2], 255);
      // The larger of the two distances makes this a square, not a circle: rows and columns 5 to
      // 58 must be fully opaque.
      if (std::max(std::fabs(x), std::fabs(y)) <= 0.85f) {
        ASSERT_EQ(u[3], 255) << r << "," << c;
      }
    }
  }
  EXPECT_GT(Texel(contact, 32, 32)[3], 250);
  EXPECT_LT(Texel(car, 0, 32)[3], 20);  // the fade of the outer 15 %
  // Row 3 lies at 0.89 and row 1 at 0.95, both in the fading rim, so alpha must rise inwards.
  EXPECT_GT(Texel(car, 3, 32)[3], Texel(car, 1, 32)[3]);
}

// ---------------------------------------------------------------- the looks

std::uint64_t Fnv1a(const std::vector<RecordedLevel>& levels) {
  // 64-bit FNV-1a over the bytes of all levels, largest first. Sizes and level borders are not
  // mixed in, so the hash covers the pixels alone.
  std::uint64_t h = 14695981039346656037ull;
  for (const RecordedLevel& level : levels) {
    for (const std::uint8_t b : level.bytes) {
      // FNV-1a mixes the byte in before multiplying; swapping the two steps would change every
      // pinned hash.
      h ^= b;
      h *= 1099511628211ull;
    }
  }
  return h;
}

TEST(SurvivalTextureLooks, EveryGeneratedTextureKeepsItsReviewedBytes) {
  RecordingTable table;
  SurvivalMaterials materials;
  BuildMaterials(materials, table);
  // Unset and empty both mean no pictures; the null test has to come first. The pictures are
  // written before any hash is compared, so they are there to look at even when the hashes no
  // longer match.
  if (const char* folder = std::getenv("HV_SURVIVAL_TEXTURE_PNGS"); folder != nullptr && folder[0] != '\0') {
    std::filesystem::create_directories(folder);
    for (const RecordedTexture& t : table.created) {
      const RecordedLevel& top = t.levels[0];
      const std::vector<std::uint8_t> png = hv::test::WriteRgbaPng(top.width, top.height, top.bytes);
      // Binary mode matters: text mode on Windows would expand newline bytes and spoil the PNG.
      std::ofstream out(std::filesystem::path(folder) / (t.name + ".png"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
      ASSERT_TRUE(out.good()) << t.name;
    }
  }
  const std::pair<const char*, std::uint64_t> kHashes[] = {
      {"survival_stipple", 0x39bf151b1aa5f5ebull},
      {"survival_blood_pool_0", 0x9bca7463b5f8b08aull},
      {"survival_blood_pool_1", 0xee09d80ac5acf363ull},
      {"survival_blood_pool_2", 0x5159da6b7b93e2e4ull},
      {"survival_facade", 0xcdd81fbf7e04b77dull},
      {"survival_flash_front", 0x7df9bcaee9601964ull},
      {"survival_flash_side", 0xce7e5c676eebebe9ull},
      {"survival_blood_mist", 0xf0a300d6902b02b5ull},
      {"survival_flare_glow", 0x464a1bccefa8b499ull},
      {"survival_contact", 0xe9b781bf33e49707ull},
      {"survival_car_contact", 0xa16e4390635423fdull},
  };
  for (const auto& [name, hash] : kHashes) {
    // Looked up by name, so the order in which BuildMaterials creates its textures is free, and
    // textures without a row here are not checked.
    const RecordedTexture* t = table.Created(name);
    ASSERT_NE(t, nullptr) << name;
    // A mismatch prints the new hash in hex, in the form the table above uses.
    EXPECT_EQ(Fnv1a(t->levels), hash) << name << " 0x" << std::hex << Fnv1a(t->levels);
  }
}

}  // namespace
}  // namespace hv::game::survival_materials

/*
 * Checks how a prompt gets into a block-compressed label texture, following the path the data
 * takes. CompositePrompt turns level-0 pixels and a prompt word into painted pixels,
 * ReencodeRegions carries the difference between the two pixel arrays into the compressed blocks
 * of each mip level, and PaintPrompt runs the job for a set of textures, with an optional dump to
 * PNG files. The tests share two label textures built once and copy them before changing anything.
 * Expected results come from three sides: glyphs painted directly into a chalk layer, a plain
 * second implementation of the re-encode, and Pillow's decoding of the same blocks.
 */
#include "ui/prompts/prompt_paint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "display/scoped_env.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/label_texture.h"
#include "formats/texture/bc.h"
#include "ui/prompts/chalk_paint.h"

namespace hv::game {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Half-open in pixels of level 0: x0 and y0 are inside, x1 and y1 are the first column and row
// outside.
constexpr PromptRegion kRegion = kPromptLabelRegion;

// The shared label textures: made once, copied per test.
const FtexTexture& Label(std::uint16_t format) {
  // Both textures are built on the first call, whichever format is asked for. The result is a
  // reference to a shared constant, so a test that changes a texture must take a copy by value. A
  // format other than kFtexBc3 yields the BC1 label.
  static const FtexTexture bc3 = test::LabelTexture(kFtexBc3);
  static const FtexTexture bc1 = test::LabelTexture(kFtexBc1);
  return format == kFtexBc3 ? bc3 : bc1;
}

// A failed decode is recorded but does not stop the test, so the caller goes on with whatever the
// decoder left in the array.
Bytes Level0(const FtexTexture& t) {
  Bytes out;
  EXPECT_TRUE(t.DecodeMipRgba8(0, out));
  return out;
}

// Four bytes per pixel with alpha last: (81, 321) in a 1024-wide image is byte (321 * 1024 + 81) *
// 4 + 3 = 1315143. Pixels of another width need the last argument, or the row offset is wrong.
std::uint8_t AlphaAt(const Bytes& px, int x, int y, std::uint32_t width = 1024) {
  return px[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4 + 3];
}

// A label texture of `format` with its level-0 pixels before and after the
// prompt's composite.
struct PaintedPixels {
  // Tests unpack this with structured bindings as [texture, before, after], so the order of the
  // members matters. The texture still holds the unpainted blocks until a test passes it to
  // ReencodeRegions.
  FtexTexture texture;
  Bytes before, after;
};
// The pixels come from decoding the texture itself, not from the uncompressed label, so that after
// minus before is the painting alone and holds no compression error.
PaintedPixels Paint(std::uint16_t format, std::string_view prompt) {
  PaintedPixels p{Label(format), Level0(Label(format)), {}};
  EXPECT_TRUE(CompositePrompt(prompt, p.before, p.after, 1024, 1024));
  return p;
}

// The layer is placed at the region's offset, so painters and Layer::At both take texture
// coordinates; no test has to subtract x0 or y0.
chalk::Layer PaintedLayer(const std::function<void(chalk::Layer&)>& paint) {
  chalk::Layer layer(kRegion.x0, kRegion.y0, kRegion.x1, kRegion.y1);
  paint(layer);
  return layer;
}

// ---- The composite ----

TEST(PromptCompositeTest, MouseReplacesTheRegion) {
  // These are the label's pixels before any compression; the composite is tested on its own here,
  // without block rounding.
  const Bytes before = test::LabelPixels();
  struct Case {
    const char* prompt;
    int button;
  };
  // The button is the run of digits after "mouse": none gives 0, and "mouse12x" stops at the x and
  // gives 12.
  for (const Case& c : {Case{"mouse3", 3}, Case{"mouse1", 1}, Case{"mouse", 0}, Case{"mouse12x", 12}}) {
    Bytes after;
    ASSERT_TRUE(CompositePrompt(c.prompt, before, after, 1024, 1024));
    const chalk::Layer layer = PaintedLayer([&](chalk::Layer& l) { chalk::DrawMouse(l, {301, 428}, c.button); });
    // The scan covers the whole image, not just the region, to catch writes outside it. The three
    // colour bytes must survive everywhere, since a prompt changes alpha only.
    for (int y = 0; y < 1024; y += 1) {
      for (int x = 0; x < 1024; x += 1) {
        const bool inside = x >= kRegion.x0 && x < kRegion.x1 && y >= kRegion.y0 && y < kRegion.y1;
        const std::size_t at = (static_cast<std::size_t>(y) * 1024 + static_cast<std::size_t>(x)) * 4;
        ASSERT_EQ(std::memcmp(&after[at], &before[at], 3), 0) << "colour changed at " << x << "," << y;
        // Inside the region the old alpha is dropped, not blended: a coverage of 0.5 gives
        // lroundf(127.5) = 128 whatever was there before.
        const int expected = inside ? static_cast<int>(std::lroundf(255.0f * layer.At(x, y))) : before[at + 3];
        ASSERT_EQ(after[at + 3], expected) << c.prompt << " at " << x << "," << y;
      }
    }
    // The filled button's side, sampled inside each button.
    const bool left = c.button == 1;
    // The points lie 40 pixels to either side of the centre (301, 428) and 80 above it. Of the
    // buttons tried, only 1 fills the left side; 0, 3 and 12 fill the right.
    EXPECT_EQ(AlphaAt(after, 261, 348) > 230, left) << c.prompt;
    EXPECT_EQ(AlphaAt(after, 341, 348) > 230, !left) << c.prompt;
    // The console ring ran through here; the layer is 0, so is the alpha.
    EXPECT_GT(AlphaAt(before, 110, 420), 200);
    EXPECT_EQ(layer.At(110, 420), 0.0f);
    EXPECT_EQ(AlphaAt(after, 110, 420), 0);
  }
}

TEST(PromptCompositeTest, PadPromptsKeepTheLeftPart) {
  const Bytes before = test::LabelPixels();
  struct Case {
    const char* prompt;
    std::function<void(chalk::Layer&)> paint;
  };
  // Only the exact word "stick" selects the stick glyph; "sticks" gets the letter S, as "rs" does.
  // The two glyphs also have different centres, y 406 and 398.
  const Case cases[] = {
      {"stick", [](chalk::Layer& l) { chalk::ChalkStick(l, {446, 406}); }},
      {"rs", [](chalk::Layer& l) { chalk::ChalkLetterS(l, {446, 398}); }},
      {"sticks", [](chalk::Layer& l) { chalk::ChalkLetterS(l, {446, 398}); }},
  };
  for (const Case& c : cases) {
    Bytes after;
    ASSERT_TRUE(CompositePrompt(c.prompt, before, after, 1024, 1024));
    const chalk::Layer layer = PaintedLayer(c.paint);
    for (int y = kRegion.y0; y < kRegion.y1; ++y) {
      for (int x = kRegion.x0; x < kRegion.x1; ++x) {
        const int a = AlphaAt(after, x, y), was = AlphaAt(before, x, y);
        const float l = layer.At(x, y);
        // The split column itself belongs to the part that is kept.
        if (x <= kPromptLabelSplitColumn) {
          ASSERT_GE(a, was) << c.prompt << " at " << x << "," << y;
          // Left of the split the painting is united with the old alpha and can only raise it: an
          // old value of 51 (b = 0.2) under a coverage of 0.5 becomes 0.8 * 0.5 + 0.2 = 0.6, which
          // is 153.
          const float b = static_cast<float>(was) / 255.0f;
          ASSERT_EQ(a, std::lroundf(255.0f * ((1.0f - b) * l + b)));
        } else {
          // Right of the split the layer replaces the old alpha, as it does for the mouse over the
          // whole region.
          ASSERT_EQ(a, std::lroundf(255.0f * l)) << c.prompt << " at " << x << "," << y;
        }
      }
    }
    // The console bar crosses the split: kept left of it, gone right of it
    // where the painting leaves the layer empty.
    EXPECT_EQ(AlphaAt(after, 300, 550), AlphaAt(before, 300, 550));
    EXPECT_EQ(layer.At(470, 550), 0.0f);
    EXPECT_EQ(AlphaAt(after, 470, 550), 0);
  }
}

// ---- PaintPrompt ----

TEST(PaintPromptTest, PaintsAndReencodes) {
  for (std::uint16_t format : {kFtexBc3, kFtexBc1}) {
    const FtexTexture& label = Label(format);
    // One label is handed over for three texture slots. Slot 0 is painted, while the other two are
    // reported as unpainted and slot 1 has no levels at all, so callers must look at the painted
    // flag before using a slot.
    const PaintedPrompt result = PaintPrompt(label, "/Assets/qorv/synthetic/label.ftex", 3, "mouse3");
    EXPECT_EQ(result.prompt, "mouse3");
    ASSERT_EQ(result.textures.size(), 3u);
    EXPECT_THAT(result.painted, ::testing::ElementsAre(true, false, false));
    EXPECT_TRUE(result.textures[1].mips.empty());
    EXPECT_GT(result.milliseconds, 0.0);
    // The level-0 bytes must differ while the number of levels stays the same: painting rewrites
    // blocks in place and does not rebuild the mip chain.
    EXPECT_NE(result.textures[0].mips[0], label.mips[0]);
    EXPECT_EQ(result.textures[0].mips.size(), label.mips.size());
  }
}

TEST(PaintPromptTest, LeavesOtherTexturesUnpainted) {
  struct Case {
    const char* name;
    FtexTexture texture;
  };
  FtexTexture bc2 = Label(kFtexBc3);
  // Only the format tag changes. The data still has the right size, as BC2 and BC3 both use 16
  // bytes per block, so the refusal must come from the format.
  bc2.format = kFtexBc2;
  FtexTexture empty = Label(kFtexBc3);
  empty.mips[0].clear();
  FtexTexture shortLevel = Label(kFtexBc3);
  // One missing byte leaves the last block incomplete, which is enough to refuse the texture even
  // though that block lies far from the region.
  shortLevel.mips[0].resize(shortLevel.mips[0].size() - 1);
  const Case cases[] = {
      {"bc2", bc2},
      {"empty level 0", empty},
      {"short level 0", shortLevel},
      {"smaller than the region", test::LabelTexture(kFtexBc3, 552, 1024, 1)},
      {"shorter than the region", test::LabelTexture(kFtexBc3, 1024, 596, 1)},
  };
  // Refusing is not an error for the caller: the texture comes back with its levels byte for byte
  // and a false flag. The two small sizes, 552 wide and 596 high, each fall short of the region on
  // one side only.
  for (const Case& c : cases) {
    const PaintedPrompt result = PaintPrompt(c.texture, "label", 1, "stick");
    EXPECT_THAT(result.painted, ::testing::ElementsAre(false)) << c.name;
    EXPECT_EQ(result.textures[0].mips, c.texture.mips) << c.name;
    EXPECT_GE(result.milliseconds, 0.0);
  }
}

// ---- ReencodeRegions ----

TEST(ReencodeRegionsTest, KeepsColourHalvesAndFarBlocks) {
  const FtexTexture& label = Label(kFtexBc3);
  auto [texture, before, after] = Paint(kFtexBc3, "mouse3");
  const PromptRegion regions[] = {kRegion};
  ASSERT_TRUE(ReencodeRegions(texture, before, after, regions));
  int changedBlocks = 0;
  for (std::uint32_t i = 0; i < label.mipCount; ++i) {
    const std::int64_t s = std::int64_t{1} << i;
    // Blocks per row, rounded up: level 8 is 4 texels wide and gives 1 + 0, level 9 is 2 wide and
    // gives 0 + 1. Without the second term the narrowest levels would have 0 blocks and the modulo
    // below would divide by zero.
    const std::int64_t bw = std::max<std::int64_t>(1, 1024 >> i) / 4 + ((1024 >> i) < 4 ? 1 : 0);
    const Bytes& was = label.mips[i];
    const Bytes& now = texture.mips[i];
    ASSERT_EQ(was.size(), now.size());
    for (std::size_t b = 0; b < was.size() / 16; ++b) {
      const std::int64_t bx = static_cast<std::int64_t>(b) % bw, by = static_cast<std::int64_t>(b) / bw;
      // A BC3 block holds alpha in bytes 0 to 7 and colour in bytes 8 to 15. The prompt touches
      // alpha only, so re-encoding the colour half would lose quality for nothing.
      ASSERT_EQ(std::memcmp(&was[b * 16 + 8], &now[b * 16 + 8], 8), 0) << "colour half, level " << i;
      // A block more than one block away from the region's footprint.
      const bool away = (bx + 1) * 4 * s < kRegion.x0 - 4 * s || bx * 4 * s > kRegion.x1 + 4 * s ||
                        (by + 1) * 4 * s < kRegion.y0 - 4 * s || by * 4 * s > kRegion.y1 + 4 * s;
      // Distances are in level-0 pixels, where a block spans 4 * s. At level 2 (s = 4) with a left
      // edge at 51, the limit is 51 - 16 = 35, so block column 1, ending at 32, counts as away and
      // column 2, ending at 48, does not.
      if (away) {
        ASSERT_EQ(std::memcmp(&was[b * 16], &now[b * 16], 16), 0) << "level " << i << " block " << b;
      }
      if (std::memcmp(&was[b * 16], &now[b * 16], 8) != 0) ++changedBlocks;
    }
  }
  // Guards against an empty success: a ReencodeRegions that wrote nothing would pass all the
  // comparisons above.
  EXPECT_GT(changedBlocks, 1000);
}

TEST(ReencodeRegionsTest, EncodesOnlyBlocksThatChange) {
  FtexTexture texture = Label(kFtexBc3);
  const Bytes before = Level0(texture);
  // Level 0 blocks (20, 80) and (21, 80): one texel's alpha +1, and one -2.
  Bytes after = before;
  // Flipping the lowest bit moves the value by exactly one and cannot wrap. Texel (81, 321) lies
  // in block (81 / 4, 321 / 4) = (20, 80).
  after[(static_cast<std::size_t>(321) * 1024 + 81) * 4 + 3] ^= 1;
  // Texel (86, 322) lies in the next block, (21, 80). The lower limit of 0 keeps a small alpha
  // from wrapping round to a large one.
  after[(static_cast<std::size_t>(322) * 1024 + 86) * 4 + 3] =
      static_cast<std::uint8_t>(std::max(0, after[(static_cast<std::size_t>(322) * 1024 + 86) * 4 + 3] - 2));
  const PromptRegion regions[] = {kRegion};
  const FtexTexture original = texture;
  ASSERT_TRUE(ReencodeRegions(texture, before, after, regions));
  const std::size_t bw = 256;
  for (std::size_t b = 0; b < original.mips[0].size() / 16; ++b) {
    // The level is 256 blocks wide, so the two changed blocks have the indices 80 * 256 + 20 =
    // 20500 and 20501. The rest must keep their bytes, though many of them lie inside the region
    // that was passed in.
    if (b == 80 * bw + 20 || b == 80 * bw + 21) continue;
    ASSERT_EQ(std::memcmp(&original.mips[0][b * 16], &texture.mips[0][b * 16], 16), 0) << b;
  }
  // Below level 0 the change is a quarter texel or less: nothing encoded.
  for (std::uint32_t i = 1; i < original.mipCount; ++i) EXPECT_EQ(texture.mips[i], original.mips[i]) << i;
  // The changed block now holds the painted texel exactly where BC4 can.
  Bytes decoded;
  ASSERT_TRUE(texture.DecodeMipRgba8(0, decoded));
  EXPECT_NEAR(AlphaAt(decoded, 81, 321), AlphaAt(after, 81, 321), 1);
}

TEST(ReencodeRegionsTest, FormatsAndShortLevels) {
  const PromptRegion regions[] = {kRegion};
  const Bytes before = test::LabelPixels();
  Bytes after;
  ASSERT_TRUE(CompositePrompt("rs", before, after, 1024, 1024));
  // The tag is changed on BC3 data, and a refused format must leave the levels untouched.
  for (std::uint16_t format : {kFtexBc2, kFtexBgra8, kFtexR8}) {
    FtexTexture t = Label(kFtexBc3);
    t.format = format;
    const auto mips = t.mips;
    EXPECT_FALSE(ReencodeRegions(t, before, after, regions)) << format;
    EXPECT_EQ(t.mips, mips);
  }
  FtexTexture none = Label(kFtexBc3);
  // Zero levels is success with nothing to do. The level arrays are still full here, so it is
  // mipCount that decides and not the length of the vector.
  none.mipCount = 0;
  EXPECT_TRUE(ReencodeRegions(none, before, after, regions));
  EXPECT_EQ(none.mips, Label(kFtexBc3).mips);

  // Level 0 too short for its blocks: refused before any write.
  FtexTexture cut = Label(kFtexBc1);
  // Eight bytes are one whole BC1 block, so the level is one block short.
  cut.mips[0].resize(cut.mips[0].size() - 8);
  const Bytes cutLevel = cut.mips[0];
  EXPECT_FALSE(ReencodeRegions(cut, before, after, regions));
  EXPECT_EQ(cut.mips[0], cutLevel);
  // Level 3 too short: level 3 and below stay as they were.
  FtexTexture cut3 = Label(kFtexBc3);
  // Level 3 is 128 x 128 texels, or 1024 blocks of 16 bytes; a single block is left. The failure
  // shows up only on reaching this level, so a false result does not promise that levels 0 to 2
  // are unchanged.
  cut3.mips[3].resize(16);
  EXPECT_FALSE(ReencodeRegions(cut3, before, after, regions));
  EXPECT_EQ(cut3.mips[3].size(), 16u);
  EXPECT_EQ(cut3.mips[4], Label(kFtexBc3).mips[4]);
  // Pixels of the wrong size.
  FtexTexture t = Label(kFtexBc3);
  // Both arrays must hold width * height * 4 bytes, here 4194304.
  EXPECT_FALSE(ReencodeRegions(t, Bytes(16), Bytes(16), regions));
}

TEST(ReencodeRegionsTest, FootprintsClipToLevelZero) {
  // 64 x 8 with 7 levels: the height reaches 1 at level 3 while the width
  // does not; from there a texel's s x s footprint reaches past level 0's
  // last row and is clipped to it. Alpha +40 everywhere raises every level
  // by 40 (within BC4's rounding).
  FtexTexture t = test::LabelTexture(kFtexBc3, 64, 8, 7);
  Bytes before;
  ASSERT_TRUE(t.DecodeMipRgba8(0, before));
  Bytes after = before;
  for (std::size_t i = 3; i < after.size(); i += 4) after[i] = static_cast<std::uint8_t>(std::min(255, after[i] + 40));
  // All texels' alpha is 0 in this corner of the label, so +40 exactly.
  for (std::size_t i = 3; i < before.size(); i += 4) ASSERT_EQ(before[i], 0);
  const PromptRegion whole[] = {{0, 0, 64, 8}};
  ASSERT_TRUE(ReencodeRegions(t, before, after, whole));
  // Level 4 shows why the clipped count matters: a footprint is nominally 16 x 16, but level 0 has
  // 8 rows, so 128 texels are summed. Dividing by 128 gives 40; dividing by 256 would give 20.
  for (std::uint32_t level = 0; level < 7; ++level) {
    Bytes px;
    ASSERT_TRUE(t.DecodeMipRgba8(level, px));
    for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_NEAR(px[i], 40, 1) << "level " << level;
  }
}

// A lower-level texel whose footprint's mean change is exactly half a unit is
// re-encoded (the change rounds half away from zero to +1); one just below
// half is left alone. Level 1 of a 6-wide texture ends inside its block (the
// edge path), of an 8-wide one it fills its block (the whole-block path).
TEST(ReencodeRegionsTest, AMeanChangeOfExactlyHalfReencodesTheLowerLevel) {
  struct Case {
    std::uint32_t width;
    int raised;       // level-0 texels of level-1 texel (0, 0)'s 2 x 2 footprint raised by 1
    int level1Alpha;  // level-1 texel (0, 0) afterwards
  };
  for (const Case& c : {Case{6, 2, 1}, Case{6, 1, 0}, Case{8, 2, 1}, Case{8, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.width << " wide, " << c.raised << " raised");
    FtexTexture t = test::LabelTexture(kFtexBc3, c.width, 8, 2);
    Bytes before;
    ASSERT_TRUE(t.DecodeMipRgba8(0, before));
    for (std::size_t i = 3; i < before.size(); i += 4) ASSERT_EQ(before[i], 0);
    Bytes level1;
    ASSERT_TRUE(t.DecodeMipRgba8(1, level1));
    // Both levels must start at alpha 0, so that the value read afterwards is the rounded change
    // and nothing else.
    for (std::size_t i = 3; i < level1.size(); i += 4) ASSERT_EQ(level1[i], 0);
    Bytes after = before;
    // Two raised texels of four make a mean of 2 / 4 = 0.5, which rounds to 1; one makes 0.25 and
    // leaves the block alone.
    for (int k = 0; k < c.raised; ++k) after[static_cast<std::size_t>(k) * 4 + 3] = 1;  // (0, 0), (1, 0)
    const PromptRegion whole[] = {{0, 0, static_cast<int>(c.width), 8}};
    ASSERT_TRUE(ReencodeRegions(t, before, after, whole));
    ASSERT_TRUE(t.DecodeMipRgba8(1, level1));
    EXPECT_EQ(level1[3], c.level1Alpha);
  }
}

// The re-encode written out the slow, plain way: every lower level decoded
// whole, and for each texel of every block that touches a region the painted
// change summed over the texel's footprint on level 0.
bool ReferenceReencode(FtexTexture& texture, std::span<const std::uint8_t> unpainted,
                     std::span<const std::uint8_t> painted, std::span<const PromptRegion> regions) {
  // The format is checked before the level count, so an unsupported format fails even with no
  // levels, while a supported one with no levels succeeds whatever the size of the pixel arrays.
  const bool bc3 = texture.format == kFtexBc3;
  if (!bc3 && texture.format != kFtexBc1) return false;
  if (texture.mipCount == 0) return true;
  const std::uint32_t width = texture.width, height = texture.height;
  const std::size_t level0Bytes = std::size_t{width} * height * 4;
  if (unpainted.size() != level0Bytes || painted.size() != level0Bytes) return false;
  const std::size_t blockBytes = bc3 ? 16 : 8;

  std::vector<std::uint8_t> decoded;
  // The limit of 32 keeps the shifts of the 32-bit width and height below defined, whatever
  // mipCount says.
  for (std::uint32_t i = 0; i < texture.mipCount && i < texture.mips.size() && i < 32; ++i) {
    std::vector<std::uint8_t>& level = texture.mips[i];
    // An empty level is skipped and does not count as a failure, unlike one that is too short.
    if (level.empty()) continue;
    const std::int64_t s = std::int64_t{1} << i;
    const std::int64_t lw = std::max<std::int64_t>(1, width >> i), lh = std::max<std::int64_t>(1, height >> i);
    // Rounded up, so that a partly filled block at the edge counts: 601 texels need 151 blocks,
    // the last with one real column.
    const std::int64_t bw = (lw + 3) / 4, bh = (lh + 3) / 4;
    // The pixels that the change is added to. Each lower level uses its own decoded texels instead
    // of a reduced level 0, so details that differ between levels survive. They are read before
    // the level is written, so a block shared by two overlapping regions gets the same result both
    // times.
    std::span<const std::uint8_t> own = unpainted;
    if (i > 0) {
      // Decoding checks that the level holds all its blocks, so no write
      // below can leave the array.
      if (!texture.DecodeMipRgba8(i, decoded)) return false;
      own = decoded;
    } else if (level.size() < static_cast<std::size_t>(bw * bh) * blockBytes) {
      return false;
    }
    for (const PromptRegion& r : regions) {
      // The start rounds down and the end rounds up, so no touched block is missed. For x1 = 553
      // at level 0 the end is 553 / 4 + 1 = 139. An x1 that is a multiple of 4, such as 420, takes
      // in one block beyond the region; it is skipped below if nothing in it changed.
      const std::int64_t by0 = std::max<std::int64_t>(0, (r.y0 / s) / 4);
      const std::int64_t by1 = std::min<std::int64_t>(bh, ((r.y1 + s - 1) / s) / 4 + 1);
      const std::int64_t bx0 = std::max<std::int64_t>(0, (r.x0 / s) / 4);
      const std::int64_t bx1 = std::min<std::int64_t>(bw, ((r.x1 + s - 1) / s) / 4 + 1);
      for (std::int64_t by = by0; by < by1; ++by) {
        for (std::int64_t bx = bx0; bx < bx1; ++bx) {
          std::array<Rgba8, 16> block;
          bool changed = false;
          for (int k = 0; k < 16; ++k) {
            // Positions past the edge repeat the last real column or row. With a width of 601 the
            // last block starts at 600, and its other three columns read column 600 again.
            const std::int64_t tx = std::min(lw - 1, 4 * bx + k % 4);
            const std::int64_t ty = std::min(lh - 1, 4 * by + k / 4);
            // The mean change over the texel's footprint on level 0, clipped
            // to level 0 where one side of the level has reached 1.
            const std::int64_t fx0 = tx * s, fy0 = ty * s;
            const std::int64_t fx1 = std::min<std::int64_t>(fx0 + s, width);
            const std::int64_t fy1 = std::min<std::int64_t>(fy0 + s, height);
            std::array<std::int64_t, 4> sum = {0, 0, 0, 0};
            for (std::int64_t y = fy0; y < fy1; ++y) {
              std::size_t at = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(fx0)) * 4;
              for (std::int64_t x = fx0; x < fx1; ++x, at += 4) {
                for (int c = 0; c < 4; ++c) sum[c] += int{painted[at + c]} - int{unpainted[at + c]};
              }
            }
            // The count is that of the clipped footprint, not s * s; the lower limit of 1 rules
            // out a division by zero.
            const std::int64_t count = std::max<std::int64_t>(1, (fx1 - fx0) * (fy1 - fy0));
            const std::size_t texel = (static_cast<std::size_t>(ty) * static_cast<std::size_t>(lw) +
                                       static_cast<std::size_t>(tx)) * 4;
            std::array<std::uint8_t, 4> out;
            for (int c = 0; c < 4; ++c) {
              const float change = static_cast<float>(sum[c]) / static_cast<float>(count);
              // Tests the change before clamping, on all four channels. A change in colour alone
              // therefore marks a BC3 block too, although only its alpha half is encoded again.
              if (std::abs(change) >= 0.5f) changed = true;
              // The sum can leave the byte range, for instance 250 + 10, and is clamped to 255
              // before narrowing; otherwise it would wrap to 4.
              out[c] = static_cast<std::uint8_t>(
                  std::clamp<long>(std::lroundf(static_cast<float>(own[texel + c]) + change), 0, 255));
            }
            block[k] = {out[0], out[1], out[2], out[3]};
          }
          // Encoding is lossy, so a block without a noticeable change keeps its original bytes.
          if (!changed) continue;
          std::uint8_t* dst = level.data() + static_cast<std::size_t>(by * bw + bx) * blockBytes;
          if (bc3) {
            // Writes bytes 0 to 7 only; the colour half behind them stays as it was. BC1 has no
            // separate alpha half, so there the whole block is replaced.
            EncodeBc3AlphaBlock(block, std::span<std::uint8_t, 8>(dst, 8));
          } else {
            EncodeBc1Block(block, std::span<std::uint8_t, 8>(dst, 8));
          }
        }
      }
    }
  }
  return true;
}

TEST(ReencodeRegionsTest, MatchesTheDirectAlgorithm) {
  struct Case {
    const char* name;
    FtexTexture texture;
    std::vector<PromptRegion> regions;
    const char* prompt;
    // Must lie between x0 and x1 of the second region, as a change outside the regions would not
    // be looked for. Column 650 is also outside the first region, so only the second can carry
    // that change down the levels.
    int changeColumn = 0;  // with a second region: a column of it that changes too
  };
  std::vector<Case> cases;
  cases.push_back({"bc3 mouse", Label(kFtexBc3), {kRegion}, "mouse3"});
  cases.push_back({"bc1 stick", Label(kFtexBc1), {kRegion}, "stick"});
  cases.push_back({"bc3 odd size", test::LabelTexture(kFtexBc3, 601, 777, 10), {kRegion}, "rs"});
  // The two regions share blocks, which shows whether a block visited twice still comes out right.
  cases.push_back({"bc1 overlapping regions", Label(kFtexBc1), {kRegion, {300, 300, 700, 420}}, "mouse1", 650});
  // Level-0 blocks cut by the right and bottom edges change.
  cases.push_back(
      {"bc3 region at the edges", test::LabelTexture(kFtexBc3, 601, 777, 10), {kRegion, {560, 700, 601, 777}}, "mouse", 600});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes before = Level0(c.texture), after;
    ASSERT_TRUE(CompositePrompt(c.prompt, before, after, c.texture.width, c.texture.height));
    // A second region gets a change of its own, so that overlaps matter.
    if (c.regions.size() > 1) {
      for (int y = c.regions[1].y0; y < c.regions[1].y1; ++y) {
        // Flips a bit of the first colour channel, a change of exactly 64 either way. At level 1
        // column 650 gives a mean of 32. Column 600 of the 601-wide texture reaches level 0 only:
        // level 1 is 300 texels wide and covers columns 0 to 599.
        after[(static_cast<std::size_t>(y) * c.texture.width + static_cast<std::size_t>(c.changeColumn)) * 4] ^= 0x40;
      }
    }
    // Both start from the same blocks, so any difference in bytes comes from the two algorithms.
    FtexTexture fast = c.texture, direct = c.texture;
    ASSERT_TRUE(ReencodeRegions(fast, before, after, c.regions));
    ASSERT_TRUE(ReferenceReencode(direct, before, after, c.regions));
    for (std::size_t i = 0; i < fast.mips.size(); ++i) {
      // Equal sizes must be settled first, as this form of std::mismatch does not check the end of
      // the second range.
      ASSERT_EQ(fast.mips[i].size(), direct.mips[i].size());
      const auto diff = std::mismatch(fast.mips[i].begin(), fast.mips[i].end(), direct.mips[i].begin());
      EXPECT_TRUE(diff.first == fast.mips[i].end())
          << "level " << i << " first differs at byte " << (diff.first - fast.mips[i].begin());
    }
  }
}

// ---- Independent decode (Pillow) ----

Bytes DdsFile(const FtexTexture& t, std::uint32_t level) {
  // Wraps one mip level as the only image of a DDS file, with that level's own size in the header:
  // level 2 of the label becomes a 256 x 256 picture.
  const std::uint32_t w = std::max(1u, t.width >> level), h = std::max(1u, t.height >> level);
  const Bytes& blocks = t.mips[level];
  // The blocks follow 128 bytes: the 4-byte signature and a 124-byte header. Fields that are not
  // set below stay 0.
  Bytes out(128 + blocks.size(), 0);
  // Copies the value in the machine's byte order, which matches the file's little-endian fields
  // only on a little-endian machine.
  auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(&out[at], &v, 4); };
  std::memcpy(&out[0], "DDS ", 4);
  put(4, 124);
  put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
  put(12, h);
  put(16, w);
  put(20, static_cast<std::uint32_t>(blocks.size()));
  put(76, 32);
  put(80, 0x4);
  std::memcpy(&out[84], t.format == kFtexBc3 ? "DXT5" : "DXT1", 4);
  put(108, 0x1000);
  std::copy(blocks.begin(), blocks.end(), out.begin() + 128);
  return out;
}

// Goes through files: the script reads name.dds and leaves the pixels in name.raw. A second call
// with the same name replaces the input, so the result is returned by value before the next round.
Bytes PillowDecode(const test::ScratchDir& dir, const Bytes& dds, const std::string& name) {
  test::WriteFileBytes(dir / (name + ".dds"), dds);
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = "/usr/bin/python3";
  const test::RunResult r = test::RunProgram(
      {(fs::path(HV_SOURCE_DIR) / "tests/ui/prompts/decode_dds.py").string(), (dir / (name + ".dds")).string(),
       (dir / (name + ".raw")).string()},
      options);
  // Does not stop the test, but puts the script's error output in the message; a missing result
  // then shows up in the caller's size check.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return test::ReadFileBytes(dir / (name + ".raw"));
}

// Mean over s x s level-0 texels of painted minus unpainted, channel c.
float MeanChange(const Bytes& before, const Bytes& after, std::uint32_t s, std::uint32_t tx, std::uint32_t ty, int c) {
  // Expects a level 0 that is 1024 wide and footprints that fit inside it, so it does no clipping.
  // For s = 4, texel (65, 87) averages columns 260 to 263 and rows 348 to 351.
  int sum = 0;
  for (std::uint32_t v = 0; v < s; ++v) {
    for (std::uint32_t u = 0; u < s; ++u) {
      const std::size_t at = ((std::size_t{ty} * s + v) * 1024 + std::size_t{tx} * s + u) * 4 + static_cast<std::size_t>(c);
      sum += after[at] - before[at];
    }
  }
  return static_cast<float>(sum) / static_cast<float>(s * s);
}

TEST(ReencodeRegionsTest, PillowDecodesThePaintedLevels) {
  test::ScratchDir dir;
  for (std::uint16_t format : {kFtexBc3, kFtexBc1}) {
    const FtexTexture& label = Label(format);
    auto [t, before, after] = Paint(format, "mouse1");
    const PromptRegion regions[] = {kRegion};
    ASSERT_TRUE(ReencodeRegions(t, before, after, regions));
    const bool bc3 = format == kFtexBc3;
    for (std::uint32_t level : {0u, 2u}) {
      SCOPED_TRACE(testing::Message() << (bc3 ? "BC3" : "BC1") << " level " << level);
      // The label is square, so lw serves as the height as well.
      const std::uint32_t s = 1u << level, lw = 1024 >> level;
      const Bytes was = PillowDecode(dir, DdsFile(label, level), "was");
      const Bytes now = PillowDecode(dir, DdsFile(t, level), "now");
      ASSERT_EQ(now.size(), std::size_t{lw} * lw * 4);
      // Expected texels: Pillow's own reading of the console level plus the
      // painted change box-filtered down to this level.
      Bytes expected = was;
      // At level 0 the footprint is one texel, and the expected value is simply Pillow's reading
      // plus that texel's change.
      for (std::uint32_t y = 0; y < lw; ++y) {
        for (std::uint32_t x = 0; x < lw; ++x) {
          for (int c = 0; c < 4; ++c) {
            const std::size_t at = (std::size_t{y} * lw + x) * 4 + static_cast<std::size_t>(c);
            expected[at] = static_cast<std::uint8_t>(
                std::clamp<long>(std::lroundf(static_cast<float>(was[at]) + MeanChange(before, after, s, x, y, c)), 0, 255));
          }
        }
      }
      // Per block: BC4 alpha is within 1/14 of the block's alpha range (+1
      // for rounding); BC1 colour within a third of the channel's range plus
      // the 5- or 6-bit end point step. The decoder of ours is not involved.
      for (std::uint32_t by = 0; by < lw / 4; ++by) {
        for (std::uint32_t bx = 0; bx < lw / 4; ++bx) {
          // Starts inverted, so the first texel sets both limits.
          int lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
          for (int k = 0; k < 16; ++k) {
            const std::size_t at = ((std::size_t{by} * 4 + static_cast<std::size_t>(k / 4)) * lw + bx * 4 +
                                    static_cast<std::size_t>(k % 4)) * 4;
            for (int c = 0; c < 4; ++c) {
              lo[c] = std::min<int>(lo[c], expected[at + static_cast<std::size_t>(c)]);
              hi[c] = std::max<int>(hi[c], expected[at + static_cast<std::size_t>(c)]);
            }
          }
          for (int k = 0; k < 16; ++k) {
            const std::size_t at = ((std::size_t{by} * 4 + static_cast<std::size_t>(k / 4)) * lw + bx * 4 +
                                    static_cast<std::size_t>(k % 4)) * 4;
            // Each format is checked only on what its encoder rewrote: alpha for BC3, the three
            // colours for BC1.
            if (bc3) {
              // A block spanning the full range may be off by 255 / 14 + 2 = 20, a flat one by 2.
              ASSERT_LE(std::abs(now[at + 3] - expected[at + 3]), (hi[3] - lo[3]) / 14 + 2)
                  << "block " << bx << "," << by;
            } else {
              for (int c = 0; c < 3; ++c) {
                // A range of 30 allows 30 / 3 + 9 = 19.
                ASSERT_LE(std::abs(now[at + static_cast<std::size_t>(c)] - expected[at + static_cast<std::size_t>(c)]),
                          (hi[c] - lo[c]) / 3 + 9)
                    << "block " << bx << "," << by << " channel " << c;
              }
            }
          }
        }
      }
    }
  }
}

// ---- The dump ----

TEST(PromptDumpTest, WritesLevelZeroOnceAndTheRegion) {
  test::ScratchDir dir;
  test::ScopedEnv env;
  env.Set("HV_PROMPT_TEXTURE_DUMP", dir.path().string());
  // A level-0 file that already exists must not be overwritten; the text stands in for a picture
  // and shows whether it was.
  test::WriteFileText(dir / "label.ftex_level0.png", "kept");
  test::LogCapture log;
  const PaintedPrompt stick = PaintPrompt(Label(kFtexBc3), "/Assets/qorv/synthetic/label.ftex", 1, "stick");
  EXPECT_TRUE(stick.painted[0]);
  EXPECT_EQ(test::ReadFileText(dir / "label.ftex_level0.png"), "kept");
  const Bytes png = test::ReadFileBytes(dir / "label.ftex_stick_0.png");
  // The width starts at byte 16, after the 8-byte signature and the chunk's length and type, and
  // the height ends at byte 23, so 24 bytes are needed.
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(std::memcmp(png.data(), "\x89PNG", 4), 0);
  // IHDR width and height, big-endian: 502 x 341.
  EXPECT_EQ((png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19]), 502);
  EXPECT_EQ((png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23]), 341);

  // With the file gone, the next painting writes it again, at the full 1024 width and not the
  // region's 502. The label's name comes without folders this time and leads to the same file
  // name.
  fs::remove(dir / "label.ftex_level0.png");
  PaintPrompt(Label(kFtexBc3), "label.ftex", 1, "rs");
  const Bytes level0 = test::ReadFileBytes(dir / "label.ftex_level0.png");
  ASSERT_GE(level0.size(), 24u);
  EXPECT_EQ((level0[16] << 24 | level0[17] << 16 | level0[18] << 8 | level0[19]), 1024);
  EXPECT_TRUE(fs::exists(dir / "label.ftex_rs_0.png"));
  EXPECT_THAT(log.Lines(), ::testing::IsEmpty());
}

TEST(PromptDumpTest, UnwritableFolderWritesNothing) {
  test::ScratchDir dir;
  test::ScopedEnv env;
  env.Set("HV_PROMPT_TEXTURE_DUMP", (dir / "missing").string());
  test::LogCapture log;
  // The dump is a side task: a folder that does not exist is neither created nor reported in the
  // log, and the painting still succeeds.
  EXPECT_TRUE(PaintPrompt(Label(kFtexBc1), "label", 1, "mouse2").painted[0]);
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_THAT(log.Lines(), ::testing::IsEmpty());
  env.Set("HV_PROMPT_TEXTURE_DUMP", "");
  EXPECT_TRUE(PaintPrompt(Label(kFtexBc1), "label", 1, "mouse2").painted[0]);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace hv::game

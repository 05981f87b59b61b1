/*
 * Checks the 64-bit code made from a path: a stem hash in the low 50 bits, a flag in bit 50 and an
 * extension code in the 13 bits above. PathHash is first compared with CityHash64WithSeeds; the
 * path tests then use PathHash and ExtensionCode to build their expected fields. Field cuts a code
 * apart so that each part can be checked alone. The last tests swap the extension in a finished
 * code and compare the result with the code of the renamed path.
 */
#include "formats/pathcode/path_code.h"

#include <gtest/gtest.h>

#include <string>

#include "core/name_hash.h"

namespace hv {
namespace {

// The first seed is the same for every string; the second is taken from the string's own last
// bytes.
constexpr std::uint64_t kSeed0 = 0x9AE16A3B2F90404FULL;

// `bits` must stay below 64, since a shift by the full width is undefined. The fields used here,
// 50 + 1 + 13 bits, fill the code without a gap.
std::uint64_t Field(std::uint64_t code, int shift, int bits) {
  return (code >> shift) & ((std::uint64_t{1} << bits) - 1);
}

TEST(PathHash, SeedsWithLastEightBytesBigEndian) {
  const std::string s = "Assets/qorv/chara/abcdefgh";
  // 0x61 to 0x68 are the letters "abcdefgh", the first of them in the top byte.
  EXPECT_EQ(PathHash(s), CityHash64WithSeeds(s.data(), s.size(), kSeed0, 0x6162636465666768ULL));
  // Shorter than 8 bytes: all bytes, last one least significant.
  EXPECT_EQ(PathHash("ftex"), CityHash64WithSeeds("ftex", 4, kSeed0, 0x66746578ULL));
  EXPECT_EQ(PathHash(""), CityHash64WithSeeds("", 0, kSeed0, 0));
  // Bytes above 0x7F are unsigned in the seed.
  const std::string high = "\xff\x80";
  // If the bytes were taken as signed char, sign extension would fill the upper part of the seed
  // with ones instead of giving 0xFF80.
  EXPECT_EQ(PathHash(high), CityHash64WithSeeds(high.data(), 2, kSeed0, 0xFF80));
}

TEST(ExtensionCode, SkipsDotAndKeepsThirteenBits) {
  // 0x1FFF is 13 ones, the width of the extension field.
  EXPECT_EQ(ExtensionCode("ftex"), PathHash("ftex") & 0x1FFF);
  EXPECT_EQ(ExtensionCode(".ftex"), ExtensionCode("ftex"));
  EXPECT_EQ(ExtensionCode(""), 0u);
  EXPECT_EQ(ExtensionCode("."), 0u);
  EXPECT_NE(ExtensionCode("ftex"), ExtensionCode("ftexs"));
}

TEST(PathCode64, FieldsOfAKnownRootPath) {
  const std::uint64_t code = PathCode64("/Assets/qorv/chara/sm/tex_body.ftex");
  // Neither the "/Assets/" prefix nor the extension takes part in the stem hash.
  EXPECT_EQ(Field(code, 0, 50), PathHash("qorv/chara/sm/tex_body") & kPathCodeStemMask);
  EXPECT_EQ(Field(code, 50, 1), 0u);
  EXPECT_EQ(Field(code, 51, 13), ExtensionCode("ftex"));
}

// `outside` is the expected bit 50: 0 when the path lies in a known directory below "/Assets/",
// otherwise 1.
struct RootCase {
  const char* path;
  std::uint64_t outside;
};

TEST(PathCode64, RootFlagTable) {
  const RootCase cases[] = {
      {"/Assets/qorv/a.ftex", 0},
      {"/Assets/vesk/a.ftex", 0},
      {"/Assets/quon/sub/a.ftex", 0},
      {"/Assets/zelk/a", 0},
      {"/Assets/other/a.ftex", 1},
      {"/Assets/qorvx/a.ftex", 1},
      {"/Assets/qorv", 1},           // no '/' after the directory
      {"/Assets/", 1},
      {"/assets/qorv/a.ftex", 1},    // the prefix is case-sensitive
      {"motion/x.gani", 1},
      {"./motion/x.gani", 1},
      {"", 1},
  };
  for (const RootCase& c : cases) {
    EXPECT_EQ(Field(PathCode64(c.path), 50, 1), c.outside) << c.path;
  }
}

TEST(PathCode64, BackslashesEqualSlashes) {
  EXPECT_EQ(PathCode64("\\Assets\\qorv\\chara\\a.fmdl"), PathCode64("/Assets/qorv/chara/a.fmdl"));
  EXPECT_EQ(PathCode64("motion\\x.gani"), PathCode64("motion/x.gani"));
  // The "./" is recognised in its backslash form too, so separators have to be unified before the
  // prefix is looked for.
  EXPECT_EQ(PathCode64(".\\motion\\x.gani"), PathCode64("motion/x.gani"));
}

TEST(PathCode64, LeadingDotSlashIsDroppedForRelativePaths) {
  EXPECT_EQ(PathCode64("./motion/x.gani"), PathCode64("motion/x.gani"));
  const std::uint64_t code = PathCode64("motion/x.gani");
  EXPECT_EQ(Field(code, 0, 50), PathHash("motion/x") & kPathCodeStemMask);
  EXPECT_EQ(Field(code, 51, 13), ExtensionCode("gani"));
}

TEST(PathCode64, AssetsPrefixLeavesTheStemEvenOutsideKnownRoots) {
  const std::uint64_t code = PathCode64("/Assets/other/a.ftex");
  EXPECT_EQ(Field(code, 0, 50), PathHash("other/a") & kPathCodeStemMask);
  // Removing the prefix and setting the flag are separate decisions: this path loses "/Assets/"
  // and is still marked as outside.
  EXPECT_EQ(Field(code, 50, 1), 1u);
}

TEST(PathCode64, ExtensionStartsAtTheFirstDotOfTheFileName) {
  // The dot in "dir.v2" belongs to a directory and doesn't count. The file name "a.b.c" splits
  // into the stem "a" and the extension "b.c".
  const std::uint64_t code = PathCode64("dir.v2/a.b.c");
  EXPECT_EQ(Field(code, 51, 13), ExtensionCode("b.c"));
  EXPECT_EQ(Field(code, 0, 50), PathHash("dir.v2/a") & kPathCodeStemMask);
}

TEST(PathCode64, ExtensionCodeTable) {
  struct Case {
    const char* path;
    std::uint64_t extensionCode;
    const char* stem;
  };
  // Codes worked out from the definition: the extension runs from the first
  // dot of the file name and only that one dot is dropped before hashing.
  const Case cases[] = {
      {"/Assets/qorv/chara/a.ftex", 685, "qorv/chara/a"},  // hashes "ftex"
      {"tex..ftex", 1579, "tex"},                          // hashes ".ftex"
      {"motion/a..b", 4955, "motion/a"},                   // hashes ".b"
      {"motion/a.", 0, "motion/a"},                        // a lone dot: no extension code
      {"motion/a", 0, "motion/a"},
  };
  // The fixed numbers matter because comparisons built with PathHash on both sides would still
  // agree if the hash itself changed.
  for (const Case& c : cases) {
    const std::uint64_t code = PathCode64(c.path);
    EXPECT_EQ(Field(code, 51, 13), c.extensionCode) << c.path;
    EXPECT_EQ(Field(code, 0, 50), PathHash(c.stem) & kPathCodeStemMask) << c.path;
  }
  EXPECT_EQ(ExtensionCode("..ftex"), 1579u);
  EXPECT_EQ(ExtensionCode(".ftex"), 685u);
}

TEST(PathCode64, NoDotMeansNoExtension) {
  const std::uint64_t code = PathCode64("/Assets/qorv/level/stage01");
  EXPECT_EQ(Field(code, 51, 13), 0u);
  EXPECT_EQ(Field(code, 0, 50), PathHash("qorv/level/stage01") & kPathCodeStemMask);
}

TEST(PathCode64, EmptyPathHasOnlyTheOutsideFlag) {
  // Comparing the whole code also shows that the stem and extension fields are both 0.
  EXPECT_EQ(PathCode64(""), kPathCodeOutsideRootBit);
  // A stem that is exactly "/Assets/" loses the prefix and hashes to 0.
  EXPECT_EQ(Field(PathCode64("/Assets/.ftex"), 0, 50), 0u);
}

TEST(PathCode64WithExtension, SwapsOnlyTheExtensionField) {
  const std::uint64_t ftex = PathCode64("/Assets/qorv/chara/tex_body.ftex");
  // The swap needs no path, because the extension has its own bits: the 51 bits below stay as they
  // are, including the flag for outside paths.
  EXPECT_EQ(PathCode64WithExtension(ftex, "ftexs"), PathCode64("/Assets/qorv/chara/tex_body.ftexs"));
  EXPECT_EQ(PathCode64WithExtension(ftex, ".ftexs"), PathCode64("/Assets/qorv/chara/tex_body.ftexs"));
  const std::uint64_t outside = PathCode64("other/a.ftex");
  EXPECT_EQ(PathCode64WithExtension(outside, "ftexs"), PathCode64("other/a.ftexs"));
  // An empty extension clears the field, which equals the code of a path without a dot.
  EXPECT_EQ(PathCode64WithExtension(outside, ""), PathCode64("other/a"));
}

TEST(PathCode64, ModelTexturePathsMapToTheirTextureFiles) {
  // A model names its texture by directory and file name ("body_bsm.tga");
  // the archive holds it as the ".ftex" of the same stem.
  const std::uint64_t source = PathCode64("/Assets/qorv/chara/tex/body_bsm.tga");
  const std::uint64_t texture = PathCode64("/Assets/qorv/chara/tex/body_bsm.ftex");
  EXPECT_EQ(PathCode64WithExtension(source, "ftex"), texture);
  EXPECT_EQ(texture & kPathCodeStemMask, PathCode64("/Assets/qorv/chara/tex/body_bsm") & kPathCodeStemMask);
  EXPECT_EQ(PathCode64WithExtension(texture, "ftexs"), PathCode64("/Assets/qorv/chara/tex/body_bsm.ftexs"));
}

}  // namespace
}  // namespace hv

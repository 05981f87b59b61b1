/*
 * Checks the HDR PNG encoder from pixel values in nits to finished file bytes. Images are encoded
 * or written to a scratch directory, then read back by a separate Python script, by pngcheck, or
 * by picking chunks out at fixed offsets. Those offsets rely on the chunk order signature, IHDR,
 * cICP, cLLi, which the first test pins.
 */
#include "formats/image/hdr_png.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/common/scratch.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The independent reader's report of a written file.
std::vector<std::string> Inspect(const fs::path& file) {
  // A failing script is reported with its error output but does not stop the test; the caller then
  // compares whatever lines were printed.
  test::RunOptions options;
  options.workDir = file.parent_path();
  options.program = "/usr/bin/python3";
  const test::RunResult r =
      test::RunProgram({(fs::path(HV_SOURCE_DIR) / "tests/formats/image/check_png.py").string(), file.string()}, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return test::SplitLines(r.out);
}

TEST(HdrPng, HundredNitsGreyThroughAnIndependentReader) {
  test::ScratchDir dir;
  const std::vector<float> grey = {100.0f, 100.0f, 100.0f};
  ASSERT_TRUE(WriteHdrPng(dir / "shot_HDR.png", 1, 1, grey));
  // The light levels are stored in steps of 0.0001 nit, so 100 nits become 1000000. Grey stays
  // grey through the colour conversion, hence three equal samples.
  const std::vector<std::string> expected = {
      "chunk IHDR 13", "chunk cICP 4",         "chunk cLLi 8",
      "chunk IDAT 17", "chunk IEND 0",         "ihdr 1 1 16 2 0 0 0",
      "cicp 9 16 0 1", "clli 1000000 1000000", "sample 33297 33297 33297",
  };
  std::vector<std::string> lines = Inspect(dir / "shot_HDR.png");
  // The IDAT length is zlib's business; compare it by type only.
  for (auto& l : lines) {
    if (l.starts_with("chunk IDAT ")) l = "chunk IDAT 17";
  }
  EXPECT_EQ(lines, expected);
}

TEST(HdrPng, SamplesOfAWholeImage) {
  test::ScratchDir dir;
  // 3 x 2: bright, negative, NaN; pure red, 1 nit, nothing.
  const std::vector<float> rgb = {20000, 20000, 20000, -5, -5, -5, kNan, 50, 50, 100, 0, 0, 1, 1, 1, 0, 0, 0};
  ASSERT_TRUE(WriteHdrPng(dir / "a.png", 3, 2, rgb));
  const std::vector<std::string> lines = Inspect(dir / "a.png");
  std::vector<std::string> samples;
  for (const auto& l : lines) {
    if (l.starts_with("sample ")) samples.push_back(l);
  }
  // Expected samples go through PqSample itself, so these lines check the colour matrix and the
  // handling of bad values. The curve is pinned by the fixed numbers 9827 below and 33297 in the
  // test above.
  const auto s = [](double r, double g, double b) {
    return "sample " + std::to_string(PqSample(r)) + " " + std::to_string(PqSample(g)) + " " +
           std::to_string(PqSample(b));
  };
  // 20000 nits saturate at the largest sample and negative light becomes 0. In the third pixel the
  // NaN red counts as 0, leaving just the green and blue terms of each matrix row. Pure red at 100
  // nits shows the matrix's first column times 100.
  const std::vector<std::string> expected = {
      "sample 65535 65535 65535",
      "sample 0 0 0",
      s(0.329283 * 50 + 0.0433136 * 50, 0.91954 * 50 + 0.0113612 * 50, 0.0880132 * 50 + 0.895595 * 50),
      s(62.7404, 6.9097, 1.63916),
      s(0.9999996, 0.9999992, 0.9999998),
      "sample 0 0 0",
  };
  EXPECT_EQ(samples, expected);
  EXPECT_EQ(PqSample(1.0), 9827u);  // ST 2084 with its exact rational constants gives 9827 too
}

TEST(HdrPng, ContentLightLevels) {
  // A pixel's level is its largest component; the peak is the highest level and the mean their
  // average. A pixel with a NaN or infinite component counts as 0 but stays in the average: (0 +
  // 300) / 2 = 150, and (0 + 40 + 0 + 80) / 4 = 30. The statistics keep 20000 as it is, while the
  // chunk caps it at 10000 nits, stored as 100000000.
  const struct {
    std::vector<float> rgb;
    float peak, mean;
    std::uint32_t maxCll, maxFall;
  } cases[] = {
      {{100, 100, 100}, 100, 100, 1000000, 1000000},
      {{20000, 1, 1}, 20000, 20000, 100000000, 100000000},
      {{kNan, 1, 1, 300, 0, 0}, 300, 150, 3000000, 1500000},
      {{kInf, 0, 0, 40, 40, 40, -1, -2, -3, 80, 0, 0}, 80, 30, 800000, 300000},
  };
  for (const auto& c : cases) {
    const HdrStats stats = HdrImageStats(c.rgb);
    EXPECT_EQ(stats.peak, c.peak);
    EXPECT_EQ(stats.mean, c.mean);
    const std::uint32_t w = static_cast<std::uint32_t>(c.rgb.size() / 3);
    const std::vector<std::uint8_t> png = EncodeHdrPng(w, 1, c.rgb);
    // Makes sure the cLLi chunk lies inside the buffer before the raw pointer reads below.
    ASSERT_GE(png.size(), 8u + 25 + 16 + 20);
    // cLLi data follows the signature, IHDR (25 bytes) and cICP (16 bytes) and its own length and type.
    const std::uint8_t* clli = png.data() + 8 + 25 + 16 + 8;
    // PNG integers are big-endian. Widening each byte first keeps the shift by 24 unsigned, where
    // a promoted int could run into its sign bit.
    const auto be32 = [](const std::uint8_t* p) {
      return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    };
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(clli - 4), 4), "cLLi");
    EXPECT_EQ(be32(clli), c.maxCll);
    EXPECT_EQ(be32(clli + 4), c.maxFall);
  }
  // Two floats do not make a whole pixel, so there is nothing to measure.
  EXPECT_EQ(HdrImageStats(std::vector<float>{5, 5}).peak, 0.0f);
}

TEST(HdrPng, InvalidInputGivesNoFile) {
  test::ScratchDir dir;
  // Four pixels of three floats: right for 2 x 2, one float short after first(11), and half of
  // what 4 x 2 needs.
  const std::vector<float> four(4 * 3, 1.0f);
  EXPECT_TRUE(EncodeHdrPng(2, 2, std::span(four).first(11)).empty());
  EXPECT_TRUE(EncodeHdrPng(0, 4, four).empty());
  EXPECT_TRUE(EncodeHdrPng(4, 0, four).empty());
  EXPECT_TRUE(EncodeHdrPng(4, 2, four).empty());
  EXPECT_FALSE(WriteHdrPng(dir / "x.png", 2, 2, std::span(four).first(11)));
  // The size is refused without leaving an empty file behind.
  EXPECT_FALSE(fs::exists(dir / "x.png"));
  EXPECT_FALSE(WriteHdrPng(dir / "missing" / "x.png", 2, 2, four));
}

TEST(HdrPng, ChunkLayout) {
  const std::vector<float> rgb(6 * 3, 10.0f);
  const std::vector<std::uint8_t> png = EncodeHdrPng(3, 2, rgb);
  ASSERT_FALSE(png.empty());
  // The IHDR chunk takes exactly 25 bytes: length, type, 13 data bytes, CRC.
  const std::vector<std::uint8_t> ihdr(png.begin() + 8, png.begin() + 8 + 25);
  std::vector<std::uint8_t> expected;
  // This side is built with AppendPngChunk, so it checks the header's place and data, not the
  // checksum routine. The literal IEND bytes below, with their fixed CRC, do that.
  AppendPngChunk(expected, "IHDR", std::vector<std::uint8_t>{0, 0, 0, 3, 0, 0, 0, 2, 16, 2, 0, 0, 0});
  EXPECT_EQ(ihdr, expected);
  EXPECT_EQ(std::vector<std::uint8_t>(png.end() - 12, png.end()),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(HdrPng, PassesPngcheck) {
  if (!fs::exists("/usr/bin/pngcheck")) GTEST_SKIP() << "pngcheck is not installed";
  test::ScratchDir dir;
  std::vector<float> rgb(64 * 32 * 3);
  // Gives values from 0 to about 3685 nits that differ from row to row.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<float>(i % 997) * 3.7f;
  std::vector<std::uint8_t> png = EncodeHdrPng(64, 32, rgb);
  ASSERT_FALSE(png.empty());
  // Debian's pngcheck predates the cICP and cLLi chunks and refuses any
  // unknown public chunk, so it checks the file without them (12 + 4 and
  // 12 + 8 bytes after the signature and IHDR); the reader above checks them.
  const auto at = png.begin() + 8 + 25;
  // Both types are confirmed before the erase, since cutting 16 + 20 bytes at the wrong place
  // would damage the file under test.
  ASSERT_EQ(std::string(at + 4, at + 8), "cICP");
  ASSERT_EQ(std::string(at + 16 + 4, at + 16 + 8), "cLLi");
  png.erase(at, at + 16 + 20);
  test::WriteFileBytes(dir / "g.png", png);
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = "/usr/bin/pngcheck";
  const test::RunResult r = test::RunProgram({"-vv", (dir / "g.png").string()}, options);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("No errors detected"), std::string::npos) << r.out;
  // 48 bits are three samples of 16 bits each.
  EXPECT_NE(r.out.find("64 x 32 image, 48-bit RGB, non-interlaced"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace hv

#include "formats/image/image_decode.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <random>
#include <span>

#include <fmt/format.h>

#include "formats/image/hdr_png.h"
#include "png_fixture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

struct Decoded {
  bool ok = false;
  MipLevels levels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string error;
};

Decoded DecodeBytes(const std::vector<std::uint8_t>& bytes, bool srgb = true, std::uint32_t maxSize = 8192) {
  Decoded d;
  const EncodedImage image{bytes.data(), bytes.size()};
  d.ok = image.Decode(srgb, maxSize, d.levels, d.width, d.height, d.error);
  return d;
}

std::vector<std::uint8_t> Pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return {r, g, b, a}; }

// A file the decoder must refuse with its message, or (error null) decode.
struct DecodeCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* error;  // null: decodes
};

// Each case refused with its own message, or decoded with the side the
// cases' files share (`side` of the result: its width or height).
void ExpectDecodeCases(std::span<const DecodeCase> cases, std::uint32_t Decoded::*side = nullptr,
                       std::uint32_t sideValue = 0) {
  for (const DecodeCase& c : cases) {
    const Decoded d = DecodeBytes(c.bytes);
    if (c.error) {
      EXPECT_FALSE(d.ok) << c.name;
      EXPECT_EQ(d.error, c.error) << c.name;
    } else {
      EXPECT_TRUE(d.ok) << c.name << ": " << d.error;
      if (side != nullptr) {
        EXPECT_EQ(d.*side, sideValue) << c.name;
      }
    }
  }
}

TEST(ImageDecode, OnePixelGivesOneLevel) {
  const Decoded d = DecodeBytes(test::WriteRgbaPng(1, 1, {10, 20, 30, 40}));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, 1u);
  EXPECT_EQ(d.height, 1u);
  ASSERT_EQ(d.levels.size(), 1u);
  EXPECT_EQ(d.levels[0], Pixel(10, 20, 30, 40));
}

TEST(ImageDecode, OddWidthSamplesTheFirstTwoPixels) {
  // 3 x 1: the 1 x 1 level is the mean of pixels 0 and 1; pixel 2 does not count.
  const Decoded d = DecodeBytes(test::WriteRgbaPng(3, 1, {0, 0, 0, 0, 255, 255, 255, 255, 77, 77, 77, 77}), false);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.levels.size(), 2u);
  EXPECT_EQ(d.levels[0].size(), 12u);
  EXPECT_EQ(d.levels[1], Pixel(128, 128, 128, 128));
}

TEST(ImageDecode, WithoutMipChainOnlyLevelZeroIsMade) {
  const std::vector<std::uint8_t> png = test::WriteRgbaPng(3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 99));
  const Decoded full = DecodeBytes(png, false);
  Decoded d;
  const EncodedImage image{png.data(), png.size()};
  d.ok = image.Decode(false, 8192, d.levels, d.width, d.height, d.error, false);
  ASSERT_TRUE(full.ok && d.ok) << d.error;
  EXPECT_EQ(d.width, 3u);
  EXPECT_EQ(d.height, 2u);
  ASSERT_EQ(d.levels.size(), 1u);
  EXPECT_EQ(d.levels[0], full.levels[0]);
}

TEST(ImageDecode, SrgbBoxFilterAveragesInLinearLight) {
  // Black, black on top; white, white below.
  const std::vector<std::uint8_t> block = {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  const Decoded srgb = DecodeBytes(test::WriteRgbaPng(2, 2, block), true);
  const Decoded linear = DecodeBytes(test::WriteRgbaPng(2, 2, block), false);
  ASSERT_TRUE(srgb.ok && linear.ok);
  ASSERT_EQ(srgb.levels.size(), 2u);
  EXPECT_EQ(srgb.levels[1], Pixel(188, 188, 188, 255));
  EXPECT_EQ(linear.levels[1], Pixel(128, 128, 128, 255));
}

TEST(ImageDecode, ChainEndsAtOnePixelForEveryShape) {
  const struct {
    std::uint32_t w, h;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  } cases[] = {
      {8, 2, {{8, 2}, {4, 1}, {2, 1}, {1, 1}}},
      {1, 5, {{1, 5}, {1, 2}, {1, 1}}},
      {7, 7, {{7, 7}, {3, 3}, {1, 1}}},
  };
  for (const auto& c : cases) {
    const Decoded d = DecodeBytes(test::WriteRgbaPng(c.w, c.h, std::vector<std::uint8_t>(c.w * c.h * 4, 9)));
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.levels.size(), c.sizes.size()) << c.w << "x" << c.h;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      EXPECT_EQ(d.levels[i].size(), std::size_t{c.sizes[i].first} * c.sizes[i].second * 4) << i;
    }
  }
}

TEST(ImageDecode, LevelZeroIsHalvedDownToTheLimit) {
  std::vector<std::uint8_t> rgba(8 * 4 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
  const Decoded full = DecodeBytes(test::WriteRgbaPng(8, 4, rgba));
  const Decoded limited = DecodeBytes(test::WriteRgbaPng(8, 4, rgba), true, 2);
  ASSERT_TRUE(full.ok && limited.ok);
  EXPECT_EQ(limited.width, 2u);
  EXPECT_EQ(limited.height, 1u);
  ASSERT_EQ(limited.levels.size(), 2u);
  // The in-place reductions give the same pixels as the chain built from the full image.
  EXPECT_EQ(limited.levels[0], full.levels[2]);
  EXPECT_EQ(limited.levels[1], full.levels[3]);
}

TEST(ImageDecode, GreyAndPalettedFilesBecomeRgba) {
  test::PngFixture grey;
  grey.width = 2;
  grey.colourType = 0;
  grey.pixels = {0, 200};
  const Decoded g = DecodeBytes(test::WritePng(grey));
  ASSERT_TRUE(g.ok) << g.error;
  EXPECT_EQ(g.levels[0], (std::vector<std::uint8_t>{0, 0, 0, 255, 200, 200, 200, 255}));

  test::PngFixture paletted;
  paletted.width = 2;
  paletted.colourType = 3;
  paletted.palette = {10, 20, 30, 40, 50, 60};
  paletted.pixels = {1, 0};
  const Decoded p = DecodeBytes(test::WritePng(paletted));
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.levels[0], (std::vector<std::uint8_t>{40, 50, 60, 255, 10, 20, 30, 255}));

  test::PngFixture greyAlpha;
  greyAlpha.colourType = 4;
  greyAlpha.pixels = {90, 17};
  const Decoded ga = DecodeBytes(test::WritePng(greyAlpha));
  ASSERT_TRUE(ga.ok) << ga.error;
  EXPECT_EQ(ga.levels[0], Pixel(90, 90, 90, 17));
}

TEST(ImageDecode, SixteenBitFileIsReducedToEightBits) {
  // The HDR writer's 16-bit RGB file: 10000 nits is the largest PQ sample.
  const std::vector<float> white = {10000.0f, 10000.0f, 10000.0f};
  const Decoded d = DecodeBytes(EncodeHdrPng(1, 1, white));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.levels[0], Pixel(255, 255, 255, 255));
}

TEST(ImageDecode, SizeLimitsAreCheckedFromTheHeader) {
  for (const auto& [w, h] : {std::pair{8192u, 1u}, std::pair{1u, 8192u}}) {
    const Decoded d = DecodeBytes(test::WriteRgbaPng(w, h, {}), false);
    EXPECT_TRUE(d.ok) << w << "x" << h << ": " << d.error;
  }
  const Decoded wide = DecodeBytes(test::WriteRgbaPng(8193, 1, {}));
  EXPECT_FALSE(wide.ok);
  EXPECT_EQ(wide.error, "8193 x 1 is outside 1 to 8192 px");
  const Decoded tall = DecodeBytes(test::WriteRgbaPng(1, 70000, {}));
  EXPECT_EQ(tall.error, "1 x 70000 is outside 1 to 8192 px");
}

TEST(ImageDecode, LargestImageIsAccepted) {
  const Decoded d = DecodeBytes(test::WriteRgbaPng(8192, 8192, {}), false);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.levels.size(), 14u);
  EXPECT_EQ(d.levels[0].size(), std::size_t{8192} * 8192 * 4);
}

TEST(ImageDecode, FailuresLeaveTheLevelsAsTheyWere) {
  const std::vector<std::uint8_t> good = test::WriteRgbaPng(4, 4, std::vector<std::uint8_t>(64, 3));
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 30);
  const std::vector<std::uint8_t> jpegHeader = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
  test::PngFixture bomb;  // a 1 x 1 image whose data inflates to 64 MiB
  bomb.surplusBytes = 64ull << 20;

  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t maxSize;
    const char* error;  // exact text, or empty for any
  } cases[] = {
      {"empty", {}, 8192, "invalid image size or mip limit"},
      {"no mip limit", good, 0, "invalid image size or mip limit"},
      {"jpeg", jpegHeader, 8192, ""},
      {"text", {'h', 'e', 'l', 'l', 'o'}, 8192, ""},
      {"truncated", truncated, 8192, ""},
      {"inflation bomb", test::WritePng(bomb), 8192, ""},
  };
  for (const auto& c : cases) {
    Decoded d;
    d.levels = {{1, 2, 3}};
    d.width = 77;
    const EncodedImage image{c.bytes.data(), c.bytes.size()};
    EXPECT_FALSE(image.Decode(true, c.maxSize, d.levels, d.width, d.height, d.error)) << c.name;
    EXPECT_EQ(d.levels, (MipLevels{{1, 2, 3}})) << c.name;
    EXPECT_EQ(d.width, 77u) << c.name;
    EXPECT_FALSE(d.error.empty()) << c.name;
    if (c.error[0] != '\0') {
      EXPECT_EQ(d.error, c.error) << c.name;
    }
  }
}

TEST(ImageDecode, SplitImageDataIsJoined) {
  test::PngFixture f;
  f.width = 16;
  f.height = 16;
  f.pixels.resize(16 * 16 * 4);
  for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<std::uint8_t>(i);
  f.idatPieces = 5;
  const Decoded d = DecodeBytes(test::WritePng(f));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.levels[0], f.pixels);
  // An empty chunk of image data ahead of the data is legal and changes nothing.
  f.leadingEmptyIdat = true;
  const Decoded e = DecodeBytes(test::WritePng(f));
  ASSERT_TRUE(e.ok) << e.error;
  EXPECT_EQ(e.levels[0], f.pixels);
}

TEST(DownsampleRgba8, InPlaceEqualsSeparateBuffers) {
  std::mt19937 rng(1234);
  float table[256];
  for (const bool srgb : {false, true}) {
    BuildConversionTable(srgb, table);
    for (const auto& [w, h] : {std::pair{5u, 3u}, std::pair{16u, 9u}, std::pair{1u, 7u}, std::pair{9u, 1u}}) {
      std::vector<std::uint8_t> src(std::size_t{w} * h * 4);
      for (auto& b : src) b = static_cast<std::uint8_t>(rng());
      const std::uint32_t dw = std::max(1u, w / 2), dh = std::max(1u, h / 2);
      std::vector<std::uint8_t> separate(std::size_t{dw} * dh * 4);
      DownsampleRgba8(src.data(), separate.data(), w, h, table, srgb);
      std::vector<std::uint8_t> inPlace = src;
      DownsampleRgba8(inPlace.data(), inPlace.data(), w, h, table, srgb);
      inPlace.resize(separate.size());
      EXPECT_EQ(inPlace, separate) << w << "x" << h << " srgb " << srgb;
    }
  }
}

TEST(DownsampleRgba8, ConversionTableMatchesTheSrgbCurve) {
  float srgb[256], linear[256];
  BuildConversionTable(true, srgb);
  BuildConversionTable(false, linear);
  EXPECT_EQ(srgb[0], 0.0f);
  EXPECT_FLOAT_EQ(srgb[255], 1.0f);
  EXPECT_NEAR(srgb[10], 10.0 / 255.0 / 12.92, 1e-7);  // below 0.04045: the linear part
  EXPECT_NEAR(srgb[128], 0.21586050011389926, 1e-6);  // published value of sRGB 128
  EXPECT_FLOAT_EQ(linear[51], 0.2f);
}

namespace fs = std::filesystem;

// Pillow (tests/formats/image/pil_image.py) as the independent reader and
// JPEG writer.
test::RunResult Pil(const std::vector<std::string>& args, const fs::path& dir) {
  test::RunOptions options;
  options.workDir = dir;
  options.program = "/usr/bin/python3";
  std::vector<std::string> argv{(fs::path(HV_SOURCE_DIR) / "tests/formats/image/pil_image.py").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunProgram(argv, options);
}

std::vector<std::uint8_t> PilRgba(const fs::path& file) {
  const test::RunResult r = Pil({"rgba", file.string()}, file.parent_path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::uint8_t> out;
  const std::string hex = r.out.substr(0, r.out.find_first_of("\r\n"));
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return out;
}

std::vector<std::uint8_t> FileBytes(const fs::path& file) {
  const std::vector<unsigned char> b = test::ReadFileBytes(file);
  return {b.begin(), b.end()};
}

TEST(ImageDecode, PngLevelZeroEqualsPillow) {
  test::ScratchDir dir;
  std::vector<std::uint8_t> rgba(5 * 3 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::vector<std::uint8_t> png = test::WriteRgbaPng(5, 3, rgba);
  test::WriteFileBytes(dir / "a.png", {png.begin(), png.end()});
  const Decoded d = DecodeBytes(png, false);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, 5u);
  EXPECT_EQ(d.height, 3u);
  EXPECT_EQ(d.levels[0], PilRgba(dir / "a.png"));
}

// A JPEG without chroma subsampling: both decoders' inverse transforms and
// colour conversions round differently, by a few steps at most.
TEST(ImageDecode, JpegLevelZeroIsWithinThreeStepsOfPillow) {
  test::ScratchDir dir;
  constexpr int kW = 11, kH = 9;
  std::string hex;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) hex += fmt::format("{:02x}{:02x}{:02x}", x * 23, y * 28, (x + y) * 12);
  }
  const fs::path file = dir / "a.jpg";
  const test::RunResult w = Pil({"jpeg", file.string(), std::to_string(kW), std::to_string(kH), hex}, dir.path());
  ASSERT_EQ(w.exitCode, 0) << w.err;
  const Decoded d = DecodeBytes(FileBytes(file), false);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, std::uint32_t{kW});
  EXPECT_EQ(d.height, std::uint32_t{kH});
  const std::vector<std::uint8_t> reference = PilRgba(file);
  ASSERT_EQ(d.levels[0].size(), reference.size());
  int worst = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    worst = std::max(worst, std::abs(int{d.levels[0][i]} - int{reference[i]}));
    if (i % 4 == 3) {
      EXPECT_EQ(d.levels[0][i], 255);
    }
  }
  EXPECT_LE(worst, 3);
}

// The seeds of the decoder's fuzz target: progressive 4:2:0 colour and grey
// JPEG files (a leading byte picks the fuzzer's options).
TEST(ImageDecode, ProgressiveAndGreyJpegSeedsDecode) {
  const fs::path corpus = fs::path(HV_SOURCE_DIR) / "fuzz/corpus/image_decode_fuzz";
  for (const char* name : {"jpeg_444_3x2.jpg", "jpeg_progressive_420_3x2.jpg", "jpeg_grey_2x2.jpg"}) {
    SCOPED_TRACE(name);
    std::vector<std::uint8_t> bytes = FileBytes(corpus / name);
    ASSERT_GT(bytes.size(), 1u);
    bytes.erase(bytes.begin());
    const Decoded d = DecodeBytes(bytes, false);
    ASSERT_TRUE(d.ok) << d.error;
    const bool grey = std::string(name).find("grey") != std::string::npos;
    EXPECT_EQ(d.width, grey ? 2u : 3u);
    EXPECT_EQ(d.height, 2u);
    if (grey) {
      // Grey comes out as equal channels with full alpha.
      for (std::size_t i = 0; i < d.levels[0].size(); i += 4) {
        EXPECT_EQ(d.levels[0][i], d.levels[0][i + 1]);
        EXPECT_EQ(d.levels[0][i], d.levels[0][i + 2]);
        EXPECT_EQ(d.levels[0][i + 3], 255);
      }
    }
  }
}

TEST(ImageDecode, TruncatedJpegGivesTheDecodersReason) {
  test::ScratchDir dir;
  const fs::path file = dir / "a.jpg";
  ASSERT_EQ(Pil({"jpeg", file.string(), "2", "2", "ff000000ff000000ffffffff"}, dir.path()).exitCode, 0);
  std::vector<std::uint8_t> bytes = FileBytes(file);
  bytes.resize(bytes.size() / 2);
  const Decoded d = DecodeBytes(bytes);
  EXPECT_FALSE(d.ok);
  EXPECT_FALSE(d.error.empty());
  EXPECT_NE(d.error, "image decode failed");
}

// Headers alone (no pixel data follows) claiming sides far beyond the limit:
// refused from the header, so no pixel memory is ever asked for.
std::vector<std::uint8_t> PngHeader(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (const std::uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  }
  b.insert(b.end(), {8, 6, 0, 0, 0});
  const uLong crc = crc32(0, b.data() + 12, 17);
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(crc >> s));
  return b;
}

std::vector<std::uint8_t> JpegHeader(std::uint16_t w, std::uint16_t h) {
  return {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
          static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0};
}

TEST(ImageDecode, HugeHeadersAreRefusedBeforeDecoding) {
  // A JPEG frame stores its sides in 16 bits: 65535 is the most it can claim.
  const DecodeCase cases[] = {
      {"png", PngHeader(100000, 100000), "100000 x 100000 is outside 1 to 8192 px"},
      {"png wide", PngHeader(8193, 1), "8193 x 1 is outside 1 to 8192 px"},
      {"jpeg", JpegHeader(65535, 65535), "65535 x 65535 is outside 1 to 8192 px"},
      {"jpeg tall", JpegHeader(1, 8193), "1 x 8193 is outside 1 to 8192 px"},
  };
  ExpectDecodeCases(cases);
}

// A DHT segment whose one table declares 3 + 255 = 258 codes, more than the
// 256 a table may hold (stb_image would build it past its arrays).
std::vector<std::uint8_t> OversizedHuffmanTable() {
  std::vector<std::uint8_t> b{0xFF, 0xC4, 0x01, 0x15, 0x00, 3, 255};
  b.resize(b.size() + 14, 0);
  b.resize(b.size() + 258, 0);
  return b;
}

// The file without its DHT segments (markers walked by their lengths up to
// the first scan).
std::vector<std::uint8_t> WithoutHuffmanTables(std::vector<std::uint8_t> bytes) {
  std::size_t pos = 2;
  while (pos + 4 <= bytes.size() && bytes[pos] == 0xFF && bytes[pos + 1] != 0xDA) {
    const std::size_t length = std::size_t{bytes[pos + 2]} << 8 | bytes[pos + 3];
    if (bytes[pos + 1] == 0xC4) {
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                  bytes.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length));
    } else {
      pos += 2 + length;
    }
  }
  return bytes;
}

// Huffman tables that would take stb_image out of its arrays are refused by
// the own check wherever the decoder would read them: a table of more than
// 256 codes before the frame, after the scans of a progressive file, in the
// files the fuzzer found (seeds: cut off, and with fill bytes before the
// start of the image); a scan decoding with a table the file never defines
// (a fuzz seed, and a file stripped of its tables). The same bytes inside a
// comment are not a table.
TEST(ImageDecode, HuffmanTablesTheDecoderCannotHoldAreRefused) {
  const fs::path corpus = fs::path(HV_SOURCE_DIR) / "fuzz/corpus/image_decode_fuzz";
  const auto seed = [&](const char* name) {
    std::vector<std::uint8_t> bytes = FileBytes(corpus / name);
    bytes.erase(bytes.begin());
    return bytes;
  };
  const std::vector<std::uint8_t> table = OversizedHuffmanTable();
  std::vector<std::uint8_t> beforeFrame = seed("jpeg_444_3x2.jpg");
  beforeFrame.insert(beforeFrame.begin() + 2, table.begin(), table.end());
  std::vector<std::uint8_t> afterScans = seed("jpeg_progressive_420_3x2.jpg");
  ASSERT_EQ(afterScans[afterScans.size() - 2], 0xFF);
  ASSERT_EQ(afterScans.back(), 0xD9);
  afterScans.insert(afterScans.end() - 2, table.begin(), table.end());
  std::vector<std::uint8_t> inComment = seed("jpeg_444_3x2.jpg");
  std::vector<std::uint8_t> comment{0xFF, 0xFE, 0x01, 0x17};
  comment.insert(comment.end(), table.begin(), table.end());
  inComment.insert(inComment.begin() + 2, comment.begin(), comment.end());
  const std::vector<std::uint8_t> stripped = WithoutHuffmanTables(seed("jpeg_444_3x2.jpg"));
  ASSERT_LT(stripped.size(), seed("jpeg_444_3x2.jpg").size());

  constexpr const char* kTooMany = "a JPEG Huffman table declares more than 256 codes";
  constexpr const char* kUndefined = "a JPEG scan decodes with a Huffman table the file does not define";
  const DecodeCase cases[] = {
      {"before the frame", beforeFrame, kTooMany},
      {"after the scans", afterScans, kTooMany},
      {"cut off (fuzz seed)", seed("dht_258_codes.jpg"), kTooMany},
      {"after fill bytes before the start (fuzz seed)", seed("dht_after_fill_bytes.jpg"), kTooMany},
      {"a scan with an undefined table (fuzz seed)", seed("scan_with_undefined_table.jpg"), kUndefined},
      {"without its tables", stripped, kUndefined},
      {"inside a comment", inComment, nullptr},
  };
  ExpectDecodeCases(cases, &Decoded::width, 3);
}

// One Huffman table of a DHT segment from its (code length, value) pairs in
// order of length.
std::vector<std::uint8_t> HuffmanTable(std::uint8_t classAndSlot,
                                       const std::vector<std::pair<int, std::uint8_t>>& codes) {
  std::vector<std::uint8_t> b(17, 0);
  b[0] = classAndSlot;
  for (const auto& code : codes) ++b[static_cast<std::size_t>(code.first)];
  for (const auto& code : codes) b.push_back(code.second);
  return b;
}

struct JpegScan {
  std::uint8_t start, end;  // the band of coefficients (0 to 63 in a baseline file)
  std::vector<std::uint8_t> data;
  std::uint8_t approximation = 0;  // successive approximation: high bit << 4 | low bit
};

// Quantisation table 0 of a DQT segment: the given DC step, then steps of 1;
// 16-bit steps where the DC step needs them.
std::vector<std::uint8_t> QuantTable(std::uint16_t dcStep) {
  if (dcStep <= 255) {
    std::vector<std::uint8_t> b{0x00, static_cast<std::uint8_t>(dcStep)};
    b.resize(b.size() + 63, 1);
    return b;
  }
  std::vector<std::uint8_t> b{0x10, static_cast<std::uint8_t>(dcStep >> 8), static_cast<std::uint8_t>(dcStep)};
  for (int i = 0; i < 63; ++i) b.insert(b.end(), {0, 1});
  return b;
}

// A grey JPEG of width x height px: the quantisation table (empty: none; by
// default steps of 1), the given Huffman tables, a restart interval (0: none)
// and the scans, each coding the one component with DC and AC table 0.
std::vector<std::uint8_t> GreyJpeg(bool progressive, std::uint16_t width, const std::vector<std::uint8_t>& tables,
                                   std::uint16_t restart, const std::vector<JpegScan>& scans,
                                   const std::vector<std::uint8_t>& quant = QuantTable(1), std::uint16_t height = 8) {
  const auto hi = [](std::size_t v) { return static_cast<std::uint8_t>(v >> 8); };
  const auto lo = [](std::size_t v) { return static_cast<std::uint8_t>(v); };
  std::vector<std::uint8_t> b{0xFF, 0xD8};
  if (!quant.empty()) {
    b.insert(b.end(), {0xFF, 0xDB, hi(quant.size() + 2), lo(quant.size() + 2)});
    b.insert(b.end(), quant.begin(), quant.end());
  }
  if (restart != 0) b.insert(b.end(), {0xFF, 0xDD, 0, 4, hi(restart), lo(restart)});
  const std::uint8_t frame = progressive ? 0xC2 : 0xC0;
  b.insert(b.end(), {0xFF, frame, 0, 11, 8, hi(height), lo(height), hi(width), lo(width), 1, 1, 0x11, 0});
  b.insert(b.end(), {0xFF, 0xC4, hi(tables.size() + 2), lo(tables.size() + 2)});
  b.insert(b.end(), tables.begin(), tables.end());
  for (const JpegScan& scan : scans) {
    b.insert(b.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, scan.start, scan.end, scan.approximation});
    b.insert(b.end(), scan.data.begin(), scan.data.end());
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// stb_image refills its bit buffer only below 16 bits, and a refill stops at
// the marker ending a scan or a restart interval; a code of 16 bits and its
// 10 magnitude bits cut off there would leave the buffer 10 bits short and
// its next refill shifting by 34. Such files are refused by the own walk of
// the coded data: a baseline block (a DC code and magnitude of 16 bits, then
// the 16-bit AC code), the second interval of two, a progressive AC band (a
// 6-bit code and magnitude, then the 16-bit code), the file the fuzzer
// found. The same files with the magnitude bits present decode.
TEST(ImageDecode, JpegScanDataEndingInsideACodeIsRefused) {
  const std::vector<std::uint8_t> dc = HuffmanTable(0x00, {{5, 0x0B}});
  std::vector<std::uint8_t> tables = dc;
  const std::vector<std::uint8_t> ac = HuffmanTable(0x10, {{16, 0x0A}});
  tables.insert(tables.end(), ac.begin(), ac.end());
  std::vector<std::uint8_t> bandTables = dc;
  const std::vector<std::uint8_t> bandAc = HuffmanTable(0x10, {{6, 0x0A}, {16, 0x0A}});
  bandTables.insert(bandTables.end(), bandAc.begin(), bandAc.end());
  std::vector<std::uint8_t> found = FileBytes(fs::path(HV_SOURCE_DIR) / "fuzz/corpus/image_decode_fuzz" /
                                              "scan_data_ends_inside_a_code.jpg");
  ASSERT_GT(found.size(), 1u);
  found.erase(found.begin());

  constexpr const char* kShort = "a JPEG scan's coded data ends in the middle of a code";
  const DecodeCase cases[] = {
      {"baseline block", GreyJpeg(false, 8, tables, 0, {{0, 63, {0, 0, 0, 0}}}), kShort},
      {"baseline block, whole", GreyJpeg(false, 8, tables, 0, {{0, 63, {0, 0, 0, 0, 0, 0}}}), nullptr},
      {"second restart interval",
       GreyJpeg(false, 16, tables, 1, {{0, 63, {0, 0, 0, 0, 0, 0, 0xFF, 0xD0, 0, 0, 0, 0}}}), kShort},
      {"both restart intervals whole",
       GreyJpeg(false, 16, tables, 1, {{0, 63, {0, 0, 0, 0, 0, 0, 0xFF, 0xD0, 0, 0, 0, 0, 0, 0}}}), nullptr},
      {"progressive band", GreyJpeg(true, 8, bandTables, 0, {{0, 0, {0}}, {1, 63, {0, 0, 4, 0}}}), kShort},
      {"progressive band, whole", GreyJpeg(true, 8, bandTables, 0, {{0, 0, {0}}, {1, 63, {0, 0, 4, 0, 0, 0}}}),
       nullptr},
      {"found by the fuzzer", found, kShort},
  };
  ExpectDecodeCases(cases, &Decoded::height, 8);
}

// stb_image adds each block's DC difference to a running value and scales
// the sum (by the quantisation table's DC step in a baseline scan, by 2^low
// in a progressive first DC pass) in int, without a check. Blocks of the
// largest negative difference (-32767: a 1-bit code of magnitude 15 and 15
// zero bits, then a 1-bit end of block; all of it zero bytes) take it past
// int's range: two with a step of 65535, 258 with 255, 9 with 2^13, and with
// a step of 0 the sum itself after 65539. One fewer stays inside and decodes,
// as do two in separate restart intervals (the value starts again at 0). A
// baseline scan scaled by a table the file has not defined is refused too:
// built, and the file the fuzzer found.
TEST(ImageDecode, JpegDcValuesTheDecoderCannotHoldAreRefused) {
  std::vector<std::uint8_t> tables = HuffmanTable(0x00, {{1, 0x0F}});
  const std::vector<std::uint8_t> ac = HuffmanTable(0x10, {{1, 0x00}});
  tables.insert(tables.end(), ac.begin(), ac.end());
  // Zero bytes for `blocks` blocks of 17 bits (16 in a progressive DC pass).
  const auto zeros = [](std::size_t blocks, std::size_t bits = 17) {
    return std::vector<std::uint8_t>((blocks * bits + 7) / 8, 0);
  };
  const auto baseline = [&](std::uint16_t blocks, std::uint16_t step) {
    return GreyJpeg(false, blocks * 8, tables, 0, {{0, 63, zeros(blocks)}}, QuantTable(step));
  };
  const auto progressive = [&](std::uint16_t blocks) {
    return GreyJpeg(true, blocks * 8, tables, 0, {{0, 0, zeros(blocks, 16), 0x0D}});
  };
  std::vector<std::uint8_t> intervals = zeros(1);
  intervals.insert(intervals.end(), {0xFF, 0xD0});
  intervals.insert(intervals.end(), 3, 0);
  std::vector<std::uint8_t> found =
      FileBytes(fs::path(HV_SOURCE_DIR) / "fuzz/corpus/image_decode_fuzz/scan_with_undefined_quantisation_table.jpg");
  ASSERT_GT(found.size(), 1u);
  found.erase(found.begin());

  constexpr const char* kRange = "a JPEG block's DC value is too large for the decoder";
  constexpr const char* kUndefined = "a JPEG scan uses a quantisation table the file has not defined";
  const DecodeCase cases[] = {
      {"step 65535, one block", baseline(1, 65535), nullptr},
      {"step 65535, two blocks", baseline(2, 65535), kRange},
      {"step 65535, two restart intervals", GreyJpeg(false, 16, tables, 1, {{0, 63, intervals}}, QuantTable(65535)),
       nullptr},
      {"step 255, 257 blocks", baseline(257, 255), nullptr},
      {"step 255, 258 blocks", baseline(258, 255), kRange},
      {"progressive, low bit 13, 8 blocks", progressive(8), nullptr},
      {"progressive, low bit 13, 9 blocks", progressive(9), kRange},
      {"step 0, 66560 blocks", GreyJpeg(false, 8192, tables, 0, {{0, 63, zeros(66560)}}, QuantTable(0), 520),
       kRange},
      {"no quantisation table", GreyJpeg(false, 8, tables, 0, {{0, 63, zeros(1)}}, {}), kUndefined},
      {"found by the fuzzer", found, kUndefined},
  };
  ExpectDecodeCases(cases, &Decoded::height, 8);
}

}  // namespace
}  // namespace hv

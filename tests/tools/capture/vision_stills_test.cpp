/*
 * Checks the making of stills from the bottom up: random draws, torn edges and cropping first,
 * then finished PNG files, then the pass over a whole folder. Shots are drawn by TestShotRgb,
 * written with WriteShot and turned into stills, which Decode reads back for pixel checks. Each
 * test that touches files works in its own scratch folder, and a shot must be on disk before the
 * still is asked for. Two checks run Python as an outside judge of the written file.
 */
#include "tools/capture/vision_stills.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "formats/image/image_decode.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace hv::capture {
namespace {
namespace fs = std::filesystem;

// Comparing bits instead of values makes a difference in the last place, or between 0.0 and -0.0,
// fail. memcpy reads them without breaking the aliasing rules.
std::uint32_t FloatBits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A shot of our own: a diagonal colour ramp with a bright box, so crops,
// tones and edges all have something to move.
std::vector<std::uint8_t> TestShotRgb(int width, int height) {
  // Widened before multiplying so that the size is not computed in int.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // Strict on both sides: at 960 by 720 the box covers x 321 to 479 and y 241 to 359.
      const bool box = x > width / 3 && x < width / 2 && y > height / 3 && y < height / 2;
      // Red runs from 0 at the left to 255 at the right. The max keeps a one-pixel-wide shot from
      // dividing by zero.
      p[0] = static_cast<std::uint8_t>(box ? 250 : (x * 255) / std::max(1, width - 1));
      p[1] = static_cast<std::uint8_t>(box ? 240 : (y * 255) / std::max(1, height - 1));
      // The sum reaches width + height - 2 in the far corner, so blue ends at 127.
      p[2] = static_cast<std::uint8_t>(box ? 200 : ((x + y) * 127) / std::max(1, width + height - 2));
    }
  }
  return rgb;
}

// A failed ASSERT leaves only this helper; the calling test is marked failed but runs on. The rows
// are tightly packed, hence the stride of width * 3.
void WriteShot(const fs::path& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
  ASSERT_NE(stbi_write_png(path.string().c_str(), width, height, 3, rgb.data(), width * 3), 0) << path;
}

void WriteShot(const fs::path& path, int width = 960, int height = 720) {
  WriteShot(path, width, height, TestShotRgb(width, height));
}

// The still decoded back into RGBA rows.
struct Still {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// A failed decode is recorded as a test failure and leaves rgba empty, so callers that index
// pixels depend on a successful decode. levels[0] is the full-size picture, four bytes a pixel.
Still Decode(const fs::path& path) {
  const std::vector<unsigned char> bytes = test::ReadFileBytes(path);
  Still still;
  MipLevels levels;
  std::string error;
  const EncodedImage image{bytes.data(), bytes.size()};
  EXPECT_TRUE(image.Decode(false, kMaxImageDimension, levels, still.width, still.height, error, false)) << error;
  if (!levels.empty()) still.rgba = levels[0];
  return still;
}

// The path travels as a program argument, not inside the Python source, so quotes or backslashes
// in it need no escaping.
std::string Sha256Of(const fs::path& path) {
  test::RunOptions options;
  options.workDir = path.parent_path();
  options.program = "/usr/bin/python3";
  const test::RunResult result = test::RunProgram(
      {"-c", "import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())",
       path.string()},
      options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // print ends the digest with a newline, which would spoil the comparison with a bare hex string.
  std::string out = result.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(VisionNoise, DrawsMatchTheTableWorkedOutIndependently) {
  // tests/fixtures/capture/vision_noise_table.py computes these from the
  // formulas, in single precision where the stills use float.
  std::istringstream table(test::ReadFileText(fs::path(HV_SOURCE_DIR) / "tests/fixtures/capture/vision_noise_table.txt"));
  // A row holds the kind of draw, the state before, the state after and the result's float bits in
  // hex.
  std::string kind;
  std::uint64_t before = 0, after = 0;
  std::string bits;
  int rows = 0;
  while (table >> kind >> before >> after >> bits) {
    std::uint32_t state = static_cast<std::uint32_t>(before);
    const float value = kind == "noise" ? VisionNoise(state) : VisionUniform(state);
    // Checking the state as well as the value catches a draw that steps the generator too often or
    // too seldom, which would shift the later draws of a still.
    EXPECT_EQ(state, after) << kind << " from " << before;
    EXPECT_EQ(FloatBits(value), std::stoul(bits, nullptr, 16)) << kind << " from " << before << ": " << value;
    ++rows;
  }
  // The loop ends quietly at the first row it cannot read, so without this count an empty or
  // damaged table would pass.
  EXPECT_EQ(rows, 60);
}

TEST(VisionNoise, HasZeroMeanAndUnitVarianceAndUniformStaysInItsRange) {
  // The seed is fixed, so this statistical test gives the same answer on repeated runs. With unit
  // variance the mean of a million independent draws has a standard error of 0.001, a tenth of the
  // tolerance.
  std::uint32_t state = VisionSeedState(6);
  double sum = 0.0, squares = 0.0;
  constexpr int kDraws = 1000000;
  for (int i = 0; i < kDraws; ++i) {
    const double v = VisionNoise(state);
    sum += v;
    squares += v * v;
  }
  const double mean = sum / kDraws;
  EXPECT_NEAR(mean, 0.0, 0.01);
  // Variance as the mean of the squares minus the square of the mean.
  EXPECT_NEAR(squares / kDraws - mean * mean, 1.0, 0.02);
  // Both start at the opposite end of the range so that the draws can move them inward. The range
  // is half open: 0 may occur, 1 may not.
  float low = 1.0f, high = 0.0f;
  for (int i = 0; i < 100000; ++i) {
    const float u = VisionUniform(state);
    low = std::min(low, u);
    high = std::max(high, u);
  }
  EXPECT_GE(low, 0.0f);
  EXPECT_LT(high, 1.0f);
}

TEST(VisionSeedState, IsSeventeenPlusTheIndexTimesTheGoldenRatioStep) {
  EXPECT_EQ(VisionSeedState(0), 17u);
  // The sum is formed in 64 bits and then cut to 32: 17 + 6 * 2654435761 is 15926614583, which
  // leaves 3041712695.
  EXPECT_EQ(VisionSeedState(6), static_cast<std::uint32_t>(17ull + 6ull * 2654435761ull));
  EXPECT_EQ(VisionSeedState(10), static_cast<std::uint32_t>(17ull + 10ull * 2654435761ull));
}

TEST(TornEdgeProfile, StaysBetweenAQuarterAndTheAmplitudeAndRepeatsFromTheSameState) {
  for (const float amplitude : {46.08f, 9.216f}) {
    // Two equal states, advanced separately, show that the profile depends on nothing but the
    // amplitude and the state.
    std::uint32_t a = VisionSeedState(7), b = VisionSeedState(7);
    const std::vector<float> first = TornEdgeProfile(amplitude, a);
    const std::vector<float> again = TornEdgeProfile(amplitude, b);
    ASSERT_EQ(first.size(), 160u);
    EXPECT_EQ(first, again);
    EXPECT_EQ(a, b);
    // The state is passed by reference and must have moved, or the next profile drawn from it
    // would be the same one.
    EXPECT_NE(a, VisionSeedState(7));
    float low = first[0], high = first[0];
    for (const float v : first) {
      // For 46.08 the samples lie between 11.52 and 46.08, for 9.216 between 2.304 and 9.216.
      EXPECT_GE(v, 0.25f * amplitude);
      EXPECT_LE(v, 1.0f * amplitude);
      low = std::min(low, v);
      high = std::max(high, v);
    }
    EXPECT_GT(high - low, 0.2f * amplitude) << "a torn edge that does not wander";
    // The state goes on: the next profile differs.
    EXPECT_NE(TornEdgeProfile(amplitude, a), first);
  }
}

TEST(SampleProfile, ClampsAndBlendsBetweenSamples) {
  std::vector<float> profile(160);
  // Sample i holds 2 * i, so inside the range the expected result is simply 318 * t.
  for (int i = 0; i < 160; ++i) profile[i] = static_cast<float>(i * 2);
  struct Case {
    float t, expected;
  };
  // The first two cases hit the ends, the next two lie outside and clamp to them. 10.25 / 159
  // falls a quarter of the way from sample 10 (20) to sample 11 (22), which gives 20.5.
  const Case cases[] = {
      {0.0f, 0.0f}, {1.0f, 318.0f}, {-0.5f, 0.0f}, {2.0f, 318.0f}, {0.5f / 159.0f, 1.0f}, {10.25f / 159.0f, 20.5f}};
  for (const Case& c : cases) EXPECT_NEAR(SampleProfile(profile, c.t), c.expected, 1e-3f) << "t " << c.t;
}

TEST(CropToPhoto, TakesTheCentredPartScaledToFill) {
  {
    // A shot that already has the photo's size needs neither crop nor scaling, so exact equality
    // is demanded: any resampling offset would show here.
    const std::vector<std::uint8_t> rgb = TestShotRgb(640, 880);
    const std::vector<float> photo = CropToPhoto(rgb.data(), 640, 880);
    ASSERT_EQ(photo.size(), 640u * 880u * 3u);
    for (std::size_t i = 0; i < photo.size(); ++i) {
      // ASSERT stops at the first wrong value; EXPECT could print over a million failures.
      ASSERT_EQ(photo[i], static_cast<float>(rgb[i]) / 255.0f) << "value " << i << " is not its own pixel";
    }
  }
  {
    // Twice as wide: the middle 640 columns, untouched.
    std::vector<std::uint8_t> rgb(1280u * 880u * 3u, 0);
    for (int y = 0; y < 880; ++y) {
      // Only red in columns 320 to 959 is set. Photo column 0 must read source column 320 and
      // column 639 source column 959, so a crop that is off to one side picks up black at an edge.
      for (int x = 320; x < 960; ++x) rgb[(static_cast<std::size_t>(y) * 1280 + x) * 3] = 200;
    }
    const std::vector<float> photo = CropToPhoto(rgb.data(), 1280, 880);
    for (int y : {0, 440, 879}) {
      for (int x : {0, 320, 639}) {
        EXPECT_FLOAT_EQ(photo[(static_cast<std::size_t>(y) * 640 + x) * 3], 200.0f / 255.0f) << x << "," << y;
      }
    }
  }
  {
    // Twice as tall: the middle 880 rows at the same scale.
    std::vector<std::uint8_t> rgb(640u * 1760u * 3u, 0);
    for (int y = 440; y < 1320; ++y) {
      // Green this time, in rows 440 to 1319, which should become photo rows 0 to 879.
      for (int x = 0; x < 640; ++x) rgb[(static_cast<std::size_t>(y) * 640 + x) * 3 + 1] = 100;
    }
    const std::vector<float> photo = CropToPhoto(rgb.data(), 640, 1760);
    for (int y : {0, 440, 879}) {
      for (int x : {0, 639}) {
        EXPECT_FLOAT_EQ(photo[(static_cast<std::size_t>(y) * 640 + x) * 3 + 1], 100.0f / 255.0f) << x << "," << y;
      }
    }
  }
  {
    // One pixel fills the photo.
    const std::uint8_t rgb[3] = {10, 20, 30};
    // The smallest input: sampling has no neighbour to blend with and must stay on the one pixel.
    // The first value is its red, the last its blue.
    const std::vector<float> photo = CropToPhoto(rgb, 1, 1);
    EXPECT_FLOAT_EQ(photo[0], 10.0f / 255.0f);
    EXPECT_FLOAT_EQ(photo.back(), 30.0f / 255.0f);
  }
}

TEST(MakeVisionStill, IsATornPhotographThatRepeatsByteForByte) {
  test::ScratchDir dir;
  WriteShot(dir / "fuse-shot.png");
  // The shot stays on disk after this call, which is why the still can be made a second time
  // below; removing shots is left to MakeSurvivalVisionStills.
  ASSERT_TRUE(MakeVisionStill(dir / "fuse-shot.png", dir / "fuse.png", 6));
  const std::vector<unsigned char> first = test::ReadFileBytes(dir / "fuse.png");
  // The still is written under a temporary name, the output's own with .part for its extension,
  // and that name must be gone after success.
  EXPECT_FALSE(fs::exists(dir / "fuse.part"));
  // Made again over the old still: the same bytes.
  ASSERT_TRUE(MakeVisionStill(dir / "fuse-shot.png", dir / "fuse.png", 6));
  EXPECT_EQ(test::ReadFileBytes(dir / "fuse.png"), first);
  // Looked at once (build/test/vision_still_fuse.png is kept for people to see); pinned since.
  std::error_code ignored;
  // A failed copy goes into the ignored error code, since the kept picture is not part of what is
  // tested.
  fs::copy_file(dir / "fuse.png", fs::path(HV_BINARY_DIR) / "vision_still_fuse.png",
                fs::copy_options::overwrite_existing, ignored);
  // The digest covers the PNG's bytes, so it changes with the pixels and with the encoding alike.
  // It also rests on TestShotRgb and on WriteShot's default size: editing either one changes this
  // value.
  EXPECT_EQ(Sha256Of(dir / "fuse.png"), "6cdb72961a587d4e7e5367ac8859f5b5f0672813283bc2a0717e5dac9502edb7");

  const Still still = Decode(dir / "fuse.png");
  // These are ASSERTs because the lambdas below index rgba with a fixed width of 768.
  ASSERT_EQ(still.width, 768u);
  ASSERT_EQ(still.height, 1024u);
  const auto alpha = [&](int x, int y) { return still.rgba[(static_cast<std::size_t>(y) * 768 + x) * 4 + 3]; };
  // The outermost pixel on all four sides must be fully transparent, corners included.
  for (int x = 0; x < 768; ++x) {
    EXPECT_EQ(alpha(x, 0), 0) << "top border at " << x;
    EXPECT_EQ(alpha(x, 1023), 0) << "bottom border at " << x;
  }
  for (int y = 0; y < 1024; ++y) {
    EXPECT_EQ(alpha(0, y), 0) << "left border at " << y;
    EXPECT_EQ(alpha(767, y), 0) << "right border at " << y;
  }
  EXPECT_EQ(alpha(384, 512), 255) << "the photo's middle";
  // The paper's edge is darker than its middle, the photo differs from the paper.
  const auto red = [&](int x, int y) { return still.rgba[(static_cast<std::size_t>(y) * 768 + x) * 4]; };
  EXPECT_GT(red(30, 512), 100);
  EXPECT_NE(red(384, 500), red(30, 512));
}

TEST(MakeVisionStill, TwoSeedsGiveDifferentGrainScratchesAndEdges) {
  test::ScratchDir dir;
  WriteShot(dir / "shot.png");
  ASSERT_TRUE(MakeVisionStill(dir / "shot.png", dir / "a.png", 6));
  ASSERT_TRUE(MakeVisionStill(dir / "shot.png", dir / "b.png", 7));
  const Still a = Decode(dir / "a.png"), b = Decode(dir / "b.png");
  ASSERT_EQ(a.rgba.size(), b.rgba.size());
  std::size_t differentColour = 0, differentAlpha = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
    // Red alone stands for the colour here. An eighth of the byte count is half the pixels: 393216
    // of 786432.
    if (a.rgba[i] != b.rgba[i]) ++differentColour;
    if (a.rgba[i + 3] != b.rgba[i + 3]) ++differentAlpha;
  }
  EXPECT_GT(differentColour, a.rgba.size() / 8) << "grain";
  EXPECT_GT(differentAlpha, 1000u) << "edges";
  // The two deep sides cut further in than the nibbled ones: count the
  // transparent pixels along each side's middle line.
  for (const Still* still : {&a, &b}) {
    const auto alpha = [&](int x, int y) { return still->rgba[(static_cast<std::size_t>(y) * 768 + x) * 4 + 3]; };
    // In the order top, right, bottom, left. Each walk goes inward until a pixel is at least half
    // opaque; the limit of 200 ends it even if the whole line is transparent.
    int depth[4] = {0, 0, 0, 0};
    while (depth[0] < 200 && alpha(384, depth[0]) < 128) ++depth[0];
    while (depth[1] < 200 && alpha(767 - depth[1], 512) < 128) ++depth[1];
    while (depth[2] < 200 && alpha(384, 1023 - depth[2]) < 128) ++depth[2];
    while (depth[3] < 200 && alpha(depth[3], 512) < 128) ++depth[3];
    int deep = 0;
    // With the two amplitudes of the TornEdgeProfile test, a shallow edge reaches at most 9.216
    // and a deep one starts at 11.52, so 11 lies between them.
    for (int d : depth) deep += d > 11 ? 1 : 0;
    EXPECT_LE(deep, 2) << depth[0] << " " << depth[1] << " " << depth[2] << " " << depth[3];
  }
}

TEST(MakeVisionStill, ABlackShotAndAOnePixelShotGiveWholeStills) {
  test::ScratchDir dir;
  // An all-black shot has no tonal range at all, so a step that divides by the range would show up
  // here.
  WriteShot(dir / "black.png", 320, 240, std::vector<std::uint8_t>(320u * 240u * 3u, 0));
  WriteShot(dir / "one.png", 1, 1, std::vector<std::uint8_t>{90, 120, 150});
  for (const char* name : {"black", "one"}) {
    const fs::path still = dir / (std::string(name) + "-still.png");
    ASSERT_TRUE(MakeVisionStill(dir / (std::string(name) + ".png"), still, 9)) << name;
    const Still decoded = Decode(still);
    EXPECT_EQ(decoded.width, 768u);
    EXPECT_EQ(decoded.height, 1024u);
    // The photo's middle is dark for the black shot but defined: the paper and
    // the grain's tones, never a NaN turned into garbage.
    const std::uint8_t* middle = &decoded.rgba[(512u * 768u + 384u) * 4u];
    EXPECT_EQ(middle[3], 255);
    // The brightness limit is for the black shot only; the one-pixel shot has a red of 90 to begin
    // with.
    if (std::string(name) == "black") {
      EXPECT_LT(middle[0], 60);
    }
  }
}

TEST(MakeVisionStill, PillowReadsItAsA768By1024RgbaPng) {
  test::ScratchDir dir;
  WriteShot(dir / "shot.png");
  // A second decoder reads the file, so an error shared by this program's own writer and reader
  // would not go unnoticed.
  ASSERT_TRUE(MakeVisionStill(dir / "shot.png", dir / "still.png", 10));
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = "/usr/bin/python3";  // Debian's, with python3-pil
  const test::RunResult result = test::RunProgram(
      {"-c", "from PIL import Image; im = Image.open('still.png'); print(im.format, im.size, im.mode)"},
      options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "PNG (768, 1024) RGBA\n");
}

TEST(MakeVisionStill, AShotThatDoesNotDecodeOrAStillThatCannotBeWrittenGivesFalse) {
  test::ScratchDir dir;
  EXPECT_FALSE(MakeVisionStill(dir / "missing.png", dir / "missing-still.png", 6));
  test::WriteFileText(dir / "text.png", "not a picture");
  EXPECT_FALSE(MakeVisionStill(dir / "text.png", dir / "text-still.png", 6));
  WriteShot(dir / "whole.png");
  std::vector<unsigned char> cut = test::ReadFileBytes(dir / "whole.png");
  // Half of the file keeps a valid PNG start and loses the end of the pixel data, so a decoder
  // that accepts partial pictures would fail this test.
  cut.resize(cut.size() / 2);
  test::WriteFileBytes(dir / "cut.png", cut);
  EXPECT_FALSE(MakeVisionStill(dir / "cut.png", dir / "cut-still.png", 6));
  // A refused shot must not leave an output file, because SurvivalVisionsComplete would count it
  // as a finished still.
  for (const char* still : {"missing-still.png", "text-still.png", "cut-still.png"}) {
    EXPECT_FALSE(fs::exists(dir / still)) << still;
  }
  // The temporary name is taken by a folder: nothing is written.
  fs::create_directory(dir / "blocked.part");
  // The shot itself is whole, so false can only come from the writing side.
  EXPECT_FALSE(MakeVisionStill(dir / "whole.png", dir / "blocked.png", 6));
  EXPECT_FALSE(fs::exists(dir / "blocked.png"));
}

TEST(MakeSurvivalVisionStills, MakesWhatWasShotRemovesThoseShotsAndSaysWhatWasNot) {
  test::ScratchDir dir;
  for (const char* name : {"fuse", "radio", "door"}) WriteShot(dir / (std::string(name) + "-shot.png"));
  {
    test::LogCapture log;
    // Three stills are made, yet the result is false because the lantern is still lacking: true is
    // for a complete set.
    EXPECT_FALSE(MakeSurvivalVisionStills(dir.path()));
    EXPECT_NE(log.Text().find("survival visions: fuse made"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("survival visions: lantern not shot"), std::string::npos) << log.Text();
  }
  for (const char* name : {"fuse", "radio", "door"}) {
    EXPECT_TRUE(fs::exists(dir / (std::string(name) + ".png"))) << name;
    // A shot goes away once its still exists.
    EXPECT_FALSE(fs::exists(dir / (std::string(name) + "-shot.png"))) << name;
  }
  EXPECT_FALSE(SurvivalVisionsComplete(dir.path()));
  // Kept to compare after the second pass, which finds no door shot and so must not rewrite this
  // still.
  const std::vector<unsigned char> door = test::ReadFileBytes(dir / "door.png");
  WriteShot(dir / "lantern-shot.png");
  EXPECT_TRUE(MakeSurvivalVisionStills(dir.path()));
  EXPECT_TRUE(SurvivalVisionsComplete(dir.path()));
  EXPECT_FALSE(fs::exists(dir / "lantern-shot.png"));
  EXPECT_EQ(test::ReadFileBytes(dir / "door.png"), door) << "a still without its shot is left as it is";
}

TEST(MakeSurvivalVisionStills, ABadShotIsKeptAndTheOthersAreStillMade) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "fuse-shot.png", "a text file, not a picture");
  for (const char* name : {"radio", "lantern"}) WriteShot(dir / (std::string(name) + "-shot.png"));
  WriteShot(dir / "door-shot.png");
  // A folder in the place of the temporary file makes the door fail while writing, where the fuse
  // fails while decoding.
  fs::create_directory(dir / "door.part");
  test::LogCapture log;
  EXPECT_FALSE(MakeSurvivalVisionStills(dir.path()));
  // Both kinds of failure are logged with the same words as a shot that is absent.
  EXPECT_NE(log.Text().find("survival visions: fuse not shot"), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("survival visions: door not shot"), std::string::npos) << log.Text();
  // The failed shots stay, so a later pass can try them again.
  EXPECT_TRUE(fs::exists(dir / "fuse-shot.png"));
  EXPECT_TRUE(fs::exists(dir / "door-shot.png"));
  EXPECT_FALSE(fs::exists(dir / "fuse.png"));
  EXPECT_FALSE(fs::exists(dir / "door.png"));
  EXPECT_TRUE(fs::exists(dir / "radio.png"));
  EXPECT_TRUE(fs::exists(dir / "lantern.png"));
}

TEST(SurvivalVisionsComplete, NeedsEveryStillAndIgnoresTheShots) {
  test::ScratchDir dir;
  const char* stills[] = {"fuse", "radio", "lantern", "door"};
  // Each round leaves out a different still and writes the other three, so no single name can be
  // forgotten by the check.
  for (const char* missing : stills) {
    for (const char* name : stills) {
      std::error_code ignored;
      // Clears what earlier rounds wrote; otherwise the still left out now would remain from the
      // round before.
      fs::remove(dir / (std::string(name) + ".png"), ignored);
      // One letter is enough, since the check does not decode the stills.
      if (std::string(name) != missing) test::WriteFileText(dir / (std::string(name) + ".png"), "x");
      test::WriteFileText(dir / (std::string(name) + "-shot.png"), "x");
    }
    EXPECT_FALSE(SurvivalVisionsComplete(dir.path())) << missing;
  }
  // The last round left out the door, so this one file completes the set.
  test::WriteFileText(dir / "door.png", "x");
  EXPECT_TRUE(SurvivalVisionsComplete(dir.path()));
  // A folder that does not exist counts as incomplete and raises no error.
  EXPECT_FALSE(SurvivalVisionsComplete(dir / "nowhere"));
}

}  // namespace
}  // namespace hv::capture

// The screenshot's pure steps: the crop in pixels, the pixels cut and turned
// into 8-bit RGB from both output formats, the PNG and its file.
#include "render/output/screenshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "formats/image/image_decode.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

TEST(Screenshot, CropInPixels) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    glm::vec4 crop;
    std::optional<gpu::Rect2D> rect;
  };
  const Case cases[] = {
      {"the full frame", {0, 0, 1, 1}, gpu::Rect2D{0, 0, 320, 180}},
      {"a centred square of 16:9", {0.21875f, 0, 0.5625f, 1}, gpu::Rect2D{70, 0, 180, 180}},
      {"cut to the image", {0.5f, 0.5f, 1, 1}, gpu::Rect2D{160, 90, 160, 90}},
      {"no width", {0, 0, 0, 1}, std::nullopt},
      {"a negative height", {0, 0.5f, 1, -0.5f}, std::nullopt},
      {"outside the image", {1.2f, 0, 0.5f, 1}, std::nullopt},
      {"less than half a pixel", {0, 0, 0.001f, 1}, std::nullopt},
      {"not a number", {0, 0, nan, 1}, std::nullopt},
      {"infinite", {0, 0, 1, std::numeric_limits<float>::infinity()}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CropPixels(c.crop, 320, 180), c.rect);
  }
}

TEST(Screenshot, EightBitPixelsAreCutAndLoseTheirAlpha) {
  // 3 x 2 pixels, each (x, y, 10 * x + y, 7).
  std::vector<std::uint8_t> pixels;
  for (std::uint8_t y = 0; y < 2; ++y)
    for (std::uint8_t x = 0; x < 3; ++x) pixels.insert(pixels.end(), {x, y, static_cast<std::uint8_t>(10 * x + y), 7});
  EXPECT_EQ(ScreenshotRgb(pixels, gpu::Format::R8G8B8A8_UNORM, 3, 2, {1, 1, 2, 1}),
            (std::vector<std::uint8_t>{1, 1, 11, 2, 1, 21}));
  EXPECT_EQ(ScreenshotRgb(pixels, gpu::Format::R8G8B8A8_UNORM, 3, 2, {0, 0, 3, 2}).size(), 18u);
  // A rectangle past the image, too few bytes, another format: nothing.
  EXPECT_TRUE(ScreenshotRgb(pixels, gpu::Format::R8G8B8A8_UNORM, 3, 2, {2, 0, 2, 1}).empty());
  EXPECT_TRUE(ScreenshotRgb(pixels, gpu::Format::R8G8B8A8_UNORM, 3, 2, {-1, 0, 1, 1}).empty());
  EXPECT_TRUE(ScreenshotRgb(std::span(pixels).first(20), gpu::Format::R8G8B8A8_UNORM, 3, 2, {0, 0, 1, 1}).empty());
  EXPECT_TRUE(ScreenshotRgb(pixels, gpu::Format::UNDEFINED, 3, 2, {0, 0, 1, 1}).empty());
}

TEST(Screenshot, HalfFloatPixelsAreClampedAndRounded) {
  const float values[] = {0.5f, 1.5f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f / 255.0f, 0.0f};
  const std::uint8_t expected[] = {128, 255, 0, 0, 1, 0};
  std::vector<std::uint8_t> pixels;
  for (int p = 0; p < 2; ++p) {
    for (int c = 0; c < 4; ++c) {
      const std::uint16_t h = glm::packHalf1x16(c < 3 ? values[p * 3 + c] : 1.0f);
      pixels.push_back(static_cast<std::uint8_t>(h & 0xFF));
      pixels.push_back(static_cast<std::uint8_t>(h >> 8));
    }
  }
  EXPECT_EQ(ScreenshotRgb(pixels, gpu::Format::R16G16B16A16_SFLOAT, 2, 1, {0, 0, 2, 1}),
            std::vector<std::uint8_t>(std::begin(expected), std::end(expected)));
}

TEST(Screenshot, PngDecodesToTheSamePixelsAndReplacesTheFileWhole) {
  const std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7};
  const std::vector<std::uint8_t> png = EncodeRgbPng(2, 2, rgb);
  ASSERT_FALSE(png.empty());
  EXPECT_TRUE(EncodeRgbPng(2, 2, std::span(rgb).first(9)).empty());
  EXPECT_TRUE(EncodeRgbPng(0, 2, {}).empty());

  test::ScratchDir dir;
  test::WriteFileText(dir / "shot.png", "an older picture");
  std::string error;
  ASSERT_TRUE(WritePngFile(dir / "shot.png", png, error)) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "shot.png.part"));
  const std::string bytes = test::ReadFileText(dir / "shot.png");
  MipLevels levels;
  std::uint32_t w = 0, h = 0;
  const EncodedImage image{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  ASSERT_TRUE(image.Decode(false, kMaxImageDimension, levels, w, h, error)) << error;
  ASSERT_EQ(w, 2u);
  ASSERT_EQ(h, 2u);
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 8, 7, 255};
  EXPECT_EQ(std::vector<std::uint8_t>(levels[0].begin(), levels[0].begin() + 16), rgba);

  // A folder that does not exist: the reason, and nothing left behind.
  error.clear();
  EXPECT_FALSE(WritePngFile(dir / "missing" / "shot.png", png, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace hv

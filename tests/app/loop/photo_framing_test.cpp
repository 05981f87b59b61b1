/*
 * Checks the arithmetic that turns photo-mode choices into a picture: focal lengths and fields of
 * view, aspect ratios, crop rectangles and pixel sizes. Tables pair inputs with expected results,
 * including inputs out of range. The same preset numbers serve the aspect and the size tests, so a
 * changed ratio affects both.
 */
#include "app/loop/photo_framing.h"

#include <gtest/gtest.h>

#include <limits>

namespace hv {
namespace {

TEST(PhotoFraming, FocalLengthList) {
  const struct {
    std::int32_t index;
    // Indices outside 0 to 11 clamp to the ends, 8 and 70.
    float mm;
  } cases[] = {{-3, 8}, {0, 8}, {6, 21}, {11, 70}, {40, 70}};
  for (const auto& c : cases) EXPECT_EQ(StandardFocalLength(c.index), c.mm) << c.index;
}

TEST(PhotoFraming, NearestFocalLength) {
  const struct {
    float mm;
    // A tie goes to the shorter lens: 60 is 10 away from both 50 and 70 and gives 50.
    float nearest;
  } cases[] = {{11, 10}, {9, 8}, {42.5f, 35}, {60, 50}, {1000, 70}, {-5, 8}, {24, 24}, {22.6f, 24}};
  for (const auto& c : cases) EXPECT_EQ(StandardFocalLength(NearestStandardFocalIndex(c.mm)), c.nearest) << c.mm;
  EXPECT_EQ(NearestStandardFocalIndex(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(PhotoFraming, FieldOfViewConversions) {
  // 13.5 is the full sensor height: 2 x atan(6.75 / 24) is about 31.4 degrees.
  EXPECT_NEAR(FieldOfViewFromFocal(24, 13.5f), 31.4, 0.05);
  EXPECT_NEAR(FocalFromFieldOfView(90, 13.5f), 6.75, 1e-5);
  EXPECT_NEAR(FocalFromFieldOfView(FieldOfViewFromFocal(35, 13.5f), 13.5f), 35, 1e-3);
  for (float fov : {0.0f, 180.0f, -10.0f, 200.0f}) EXPECT_EQ(FocalFromFieldOfView(fov, 13.5f), 0.0f) << fov;
  EXPECT_EQ(FocalFromFieldOfView(60, 0), 0.0f);
  EXPECT_EQ(FieldOfViewFromFocal(0, 13.5f), 0.0f);
  EXPECT_EQ(FieldOfViewFromFocal(24, -1), 0.0f);
}

TEST(PhotoFraming, AspectPresets) {
  const struct {
    std::int32_t preset;
    // Only the low eight bits choose: 258 acts as preset 2, while -1 becomes 255 and falls back to
    // the given ratio.
    float aspect;
  } cases[] = {{0, 1.7f}, {1, 2.39f}, {2, 1.85f}, {3, 4.0f / 3.0f}, {4, 1.5f},
               {5, 1.0f}, {6, 1.7f},  {-1, 1.7f}, {256 + 2, 1.85f}};
  for (const auto& c : cases) EXPECT_EQ(PhotoAspectRatio(c.preset, 1.7f), c.aspect) << c.preset;
}

TEST(PhotoFraming, LetterboxRects) {
  // The kept width is 1 / (16/9) = 0.5625, centred by (1 - 0.5625) / 2 = 0.21875.
  EXPECT_EQ(LetterboxRect(16.0f / 9.0f, 1.0f), (CropRect{0.21875f, 0, 0.5625f, 1}));
  EXPECT_EQ(LetterboxRect(1.0f, 2.0f), (CropRect{0, 0.25f, 1, 0.5f}));
  EXPECT_EQ(LetterboxRect(1.5f, 1.5f), (CropRect{0, 0, 1, 1}));
  EXPECT_EQ(LetterboxRect(0, 1), CropRect{});
  EXPECT_EQ(LetterboxRect(1, -2), CropRect{});
}

TEST(PhotoFraming, OutputSizes) {
  const struct {
    std::uint32_t w, h;
    std::int32_t preset;
    bool fourK;
    // 4K fixes the width at 3840, and heights round to nearest: 3840 / 2.39 = 1606.7 gives 1607.
    PhotoSize size;
  } cases[] = {
      {1920, 1080, 5, false, {1080, 1080}}, {1920, 1080, 5, true, {3840, 3840}},  {1920, 1080, 1, false, {1920, 803}},
      {1920, 1080, 1, true, {3840, 1607}},  {1920, 1080, 0, false, {1920, 1080}}, {1920, 1080, 0, true, {3840, 2160}},
      {0, 1080, 0, true, {0, 0}},           {1080, 1920, 3, false, {1080, 810}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PhotoOutputSize(c.w, c.h, c.preset, c.fourK), c.size) << c.w << "x" << c.h << " " << c.preset;
  }
}

}  // namespace
}  // namespace hv

// The seven crosshair shapes with and without outline at size factors 1 and
// 3, and the hit marker, drawn on lavapipe through ui-shot.
#include <gtest/gtest.h>

#include <string>

#include "support/ui_shot/ui_shot.h"
#include "ui/crosshair/crosshair.h"

namespace hv::ui {
namespace {

using test::PixelNear;

class CrosshairShot : public test::UiShotTest, public ::testing::WithParamInterface<float> {};

// One row per outline setting, one cell of 40 k per shape; canvas = target.
TEST_P(CrosshairShot, SevenShapesWithAndWithoutOutline) {
  const float k = GetParam();
  const auto cell = static_cast<std::uint32_t>(40.0f * k);
  const std::uint32_t width = 7 * cell;
  const std::uint32_t height = 2 * cell;
  UiCanvas canvas;
  canvas.size = glm::vec2(width, height);
  canvas.scale = 1.0f;
  Begin(width, height);
  CrosshairStyle style;
  style.colour = 2;  // yellow
  style.length = 6.0f;
  style.thickness = 2.0f;
  style.gap = 4.0f;
  style.opacity = 1.0f;
  const auto centre = [&](int shape, int row) {
    return glm::vec2((static_cast<float>(shape) + 0.5f) * static_cast<float>(cell),
                     (static_cast<float>(row) + 0.5f) * static_cast<float>(cell));
  };
  for (int row = 0; row < 2; ++row) {
    style.outline = static_cast<std::uint8_t>(row);
    for (int shape = 0; shape <= 6; ++shape) {
      style.shape = shape;
      DrawCrosshair(list, canvas, centre(shape, row), style, 0.0f, 1.0f, k);
    }
  }
  const glm::vec4 background(0.2f, 0.3f, 0.6f, 1.0f);
  const test::UiShotImage shot = Shoot(background, "k" + std::to_string(static_cast<int>(k)));
  const glm::vec4 yellow(CrosshairColour(2), 1.0f);
  for (int row = 0; row < 2; ++row) {
    // Ticks: ink near the end of the right and lower arms (gap 4 + length 6),
    // nothing at the centre inside the gap.
    const glm::vec2 c = centre(0, row);
    const auto px = [](float v) { return static_cast<std::uint32_t>(v); };
    EXPECT_TRUE(PixelNear(shot, px(c.x + 9.0f * k), px(c.y), yellow)) << "right arm end, row " << row;
    EXPECT_TRUE(PixelNear(shot, px(c.x), px(c.y + 9.0f * k), yellow)) << "lower arm end, row " << row;
    EXPECT_TRUE(PixelNear(shot, px(c.x), px(c.y), background)) << "empty centre, row " << row;
    // Beyond the arm's end: the background, or the dark outline just past it.
    const glm::vec4 past = shot.At(px(c.x + 10.0f * k + 0.5f * k), px(c.y));
    if (row == 0) {
      EXPECT_TRUE(PixelNear(shot, px(c.x + 10.0f * k + 0.5f * k), px(c.y), background));
    } else {
      EXPECT_LT(past.r, background.r) << "outline past the arm";
    }
    // The tee has no upper arm; the dot fills its centre; shape 6 draws nothing.
    const glm::vec2 tee = centre(2, row);
    EXPECT_TRUE(PixelNear(shot, px(tee.x), px(tee.y - 9.0f * k), background));
    const glm::vec2 dot = centre(5, row);
    EXPECT_TRUE(PixelNear(shot, px(dot.x), px(dot.y), yellow));
    const glm::vec2 none = centre(6, row);
    EXPECT_TRUE(PixelNear(shot, px(none.x), px(none.y), background));
  }
}

INSTANTIATE_TEST_SUITE_P(SizeFactors, CrosshairShot, ::testing::Values(1.0f, 3.0f),
                         [](const ::testing::TestParamInfo<float>& info) {
                           return "k" + std::to_string(static_cast<int>(info.param));
                         });

class HitMarkerShot : public test::UiShotTest {};

TEST_F(HitMarkerShot, FourRedBarsAroundAnEmptyCentre) {
  Begin(64, 64);
  UiCanvas canvas;
  canvas.size = {64, 64};
  canvas.scale = 1.0f;
  DrawHitMarker(list, canvas, {32, 32}, 1.0f, false, true, 2.0f);
  const glm::vec4 background(0, 0, 0, 1);
  const test::UiShotImage shot = Shoot(background);
  // Along the lower-right diagonal, 7 + 4.5 units of k = 2 out.
  const float r = (7.0f + 4.5f) * 2.0f * 0.70710677f;
  const glm::vec4 at = shot.At(static_cast<std::uint32_t>(32 + r), static_cast<std::uint32_t>(32 + r));
  EXPECT_GT(at.r, 0.8f);
  EXPECT_LT(at.g, 0.3f);
  EXPECT_TRUE(PixelNear(shot, 32, 32, background));
}

}  // namespace
}  // namespace hv::ui

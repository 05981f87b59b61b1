/*
 * Runs FitUiCanvas over a table of target sizes and checks that a 1280 x 720 canvas gets the
 * smaller of the two side ratios as its scale and sits in the middle of the target.
 */
#include "ui/canvas/ui_canvas.h"

#include <gtest/gtest.h>

namespace hv::game {
namespace {

struct FitCase {
  std::uint32_t width, height;
  float scale;
  glm::vec2 offset;
};

class FitUiCanvasTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitUiCanvasTable, FitsTheCanvasAndCentresIt) {
  const FitCase& c = GetParam();
  const ui::UiCanvas canvas = FitUiCanvas(c.width, c.height);
  EXPECT_EQ(canvas.size, glm::vec2(static_cast<float>(c.width), static_cast<float>(c.height)));
  EXPECT_FLOAT_EQ(canvas.scale, c.scale);
  EXPECT_FLOAT_EQ(canvas.offset.x, c.offset.x);
  EXPECT_FLOAT_EQ(canvas.offset.y, c.offset.y);
}

// 2560 x 1080 has the ratios 2 and 1.5: at 1.5 the canvas is 1920 wide, which leaves (2560 - 1920)
// / 2 = 320 on the left.
INSTANTIATE_TEST_SUITE_P(Targets, FitUiCanvasTable,
                         ::testing::Values(FitCase{1280, 720, 1.0f, {0, 0}}, FitCase{1920, 1080, 1.5f, {0, 0}},
                                           FitCase{2560, 1080, 1.5f, {320, 0}},
                                           FitCase{1280, 1024, 1.0f, {0, 152}}, FitCase{0, 0, 0.0f, {0, 0}}),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace hv::game

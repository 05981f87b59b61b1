// The camera projection, the view record layout and the view jitter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <glm/matrix.hpp>

#include "render/scene/camera.h"
#include "render/scene/frame_constants.h"
#include "render/scene/view_record.h"

namespace hv {
namespace {

// Checks the camera projection, the bytes of a view record and the jitter vector against values
// worked out by hand. The projection is tested element by element first, because the record test
// then uses such a matrix as input. Records are written with WriteViewRecord into a block of bytes
// and read back through the offset constants, so writer, readers and offsets have to agree. Most
// comparisons are exact, so a change in the order of the arithmetic can fail them.
TEST(ViewRecord, ProjectionElements) {
  const glm::mat4 p = CameraProjection(1.5707964f, 2.0f, 0.1f);
  // Half the field of view goes into the tangent: 1.5707964 / 2 = 0.7853982, so f is about 1. At
  // aspect 2 the X scale is then about 0.5 and the Y scale about -1.
  const float f = 1.0f / std::tan(0.7853982f);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float expected = 0.0f;
      if (c == 0 && r == 0) expected = f / 2.0f;
      if (c == 1 && r == 1) expected = -f;
      if (c == 2 && r == 3) expected = -1.0f;
      // With -1 in the W row and the near distance here, depth comes out as near / distance: 0.1 /
      // 0.1 = 1 at the near plane and 0.1 / 1000 = 0.0001 far away.
      if (c == 3 && r == 2) expected = 0.1f;
      EXPECT_EQ(p[c][r], expected) << c << "," << r;
    }
  }
  // Depth 1 at the near plane, towards 0 far away.
  const glm::vec4 atNear = p * glm::vec4(0, 0, -0.1f, 1);
  EXPECT_FLOAT_EQ(atNear.z / atNear.w, 1.0f);
  const glm::vec4 far = p * glm::vec4(0, 0, -1000.0f, 1);
  EXPECT_LT(far.z / far.w, 0.001f);
}

TEST(ViewRecord, LayoutOfOneRecord) {
  // A non-zero fill shows both errors: a lane expected to be zero but never written, and a write
  // that strays into a neighbouring record.
  std::vector<std::uint8_t> block(kFrameConstantsBytes, 0xAB);
  Camera camera;
  camera.position = {1, 2, 3};
  camera.yaw = 0.3f;
  const glm::mat4 view = camera.ViewMatrix();
  const glm::mat4 proj = CameraProjection(1.0f, 16.0f / 9.0f, 0.05f);
  ViewFrameValues frame;
  frame.nearPlane = 0.05f;
  frame.exposure = 4.0f;
  frame.ev = -2.0f;
  frame.time = 1.5f;
  frame.renderWidth = 1280;
  frame.renderHeight = 720;
  frame.jitter = {0.1f, 0.2f, 0.0f, 1.0f};
  ASSERT_TRUE(WriteViewRecord(block, 2, proj, view, camera.position, {9, 8, 7, 6}, frame));

  glm::mat4 flip(1.0f);
  // Multiplying by this from the left negates only the view-space Z row, so points in front of the
  // camera get positive Z.
  flip[2][2] = -1.0f;
  EXPECT_EQ(ReadViewMatrix(block, 2, kViewRecordViewProjection), proj * view);
  EXPECT_EQ(ReadViewMatrix(block, 2, kViewRecordForwardView), flip * view);
  EXPECT_EQ(ReadViewMatrix(block, 2, kViewRecordInverseForward), glm::inverse(flip * view));
  // The Y entry is negative, since the projection's own Y scale is.
  EXPECT_EQ(ReadViewVec4(block, 2, kViewRecordProjectionScale),
            glm::vec4(1.0f / proj[0][0], 1.0f / proj[1][1], 0.05f, 0.0f));
  EXPECT_EQ(ReadViewVec4(block, 2, kViewRecordExposure), glm::vec4(4.0f, 0.25f, -2.0f, 1.5f));
  EXPECT_EQ(ReadViewVec4(block, 2, kViewRecordExtent), glm::vec4(1280, 720, 1.0f / 1280, 1.0f / 720));
  EXPECT_EQ(ReadViewVec4(block, 2, kViewRecordEye), glm::vec4(1, 2, 3, 0));
  EXPECT_EQ(ReadViewVec4(block, 2, kViewRecordExtra), glm::vec4(9, 8, 7, 6));
  // These 16 bytes have to be cleared by the writer; left alone they would still hold the fill.
  EXPECT_EQ(ReadViewVec4(block, 2, 272), glm::vec4(0.0f));
  EXPECT_EQ(ReadViewVec4(block, 2, kViewRecordJitter), frame.jitter);
  EXPECT_EQ(ReadViewVec4(block, 2, kViewRecordDither), glm::vec4(0.0f));
  const glm::vec4 up = ReadViewVec4(block, 2, kViewRecordUp);
  EXPECT_EQ(up.w, 1.0f);
  // GLM indexes columns, so this is the world Y axis expressed in the flipped view space.
  EXPECT_EQ(glm::vec3(up), glm::vec3((flip * view)[1]));
  // Neighbouring records are untouched.
  EXPECT_EQ(block[2 * kViewRecordBytes - 1], 0xAB);
  EXPECT_EQ(block[3 * kViewRecordBytes], 0xAB);
}

TEST(ViewRecord, ExposureZeroAndLimits) {
  std::vector<std::uint8_t> block(kFrameConstantsBytes, 0);
  ViewFrameValues frame;
  frame.exposure = 0.0f;
  ASSERT_TRUE(WriteViewRecord(block, 0, glm::mat4(1.0f), glm::mat4(1.0f), glm::vec3(0), glm::vec4(0), frame));
  // The reciprocal of a zero exposure is stored as a large finite number, not infinity.
  EXPECT_EQ(ReadViewVec4(block, 0, kViewRecordExposure).y, 1e12f);
  // Valid indices end at kMaxViews - 1, and a block too short for the record is refused as well.
  EXPECT_FALSE(WriteViewRecord(block, kMaxViews, glm::mat4(1.0f), glm::mat4(1.0f), glm::vec3(0), glm::vec4(0), frame));
  std::vector<std::uint8_t> small(100, 0);
  EXPECT_FALSE(WriteViewRecord(small, 0, glm::mat4(1.0f), glm::mat4(1.0f), glm::vec3(0), glm::vec4(0), frame));
}

TEST(ViewRecord, Jitter) {
  struct Case {
    const char* what;
    ViewJitterInputs in;
    glm::vec4 expected;
  };
  ViewJitterInputs upscaled;
  upscaled.upscaling = true;
  upscaled.upscalerJitter = {0.25f, -0.5f};
  // Copied before the changes below, so this case differs from the plain upscaled one only in
  // rotation and scale.
  ViewJitterInputs rotated = upscaled;
  rotated.shadowRotate = true;
  // The scale applies per axis: 0.25 * 2 = 0.5 and -0.5 * 0.5 = -0.25.
  rotated.shaderScale = {2.0f, 0.5f};
  ViewJitterInputs date;
  date.dateResolveActive = true;
  date.dateJitter = {0.01f, 0.02f};
  date.textureDetail = 0;
  ViewJitterInputs dateUnderUpscaling = upscaled;
  dateUnderUpscaling.dateResolveActive = true;
  // The upscaler's jitter wins over the date one, yet the date resolve still sets Z from the
  // detail: 1 at detail 0, -0.5 at detail 2.
  dateUnderUpscaling.textureDetail = 2;
  ViewJitterInputs biased = upscaled;
  biased.upscalerMipBias = -1.0f;
  ViewJitterInputs biasNotUpscaling;
  biasNotUpscaling.upscalerMipBias = -1.0f;
  // In the expected vectors X and Y are the jitter, Z the mip bias and W the shadow rotation flag.
  const Case cases[] = {
      {"none", {}, glm::vec4(0.0f)},
      {"upscaled", upscaled, {0.25f, -0.5f, 0, 0}},
      {"upscaled, rotated, scaled", rotated, {0.5f, -0.25f, 0, 1}},
      {"date resolve, detail 0", date, {0.01f, 0.02f, 1, 0}},
      {"date resolve while upscaling, detail 2", dateUnderUpscaling, {0.25f, -0.5f, -0.5f, 0}},
      {"upscaler's mip bias", biased, {0.25f, -0.5f, -1.0f, 0}},
      {"a mip bias without upscaling", biasNotUpscaling, glm::vec4(0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ViewJitter(c.in), c.expected);
  }
}

}  // namespace
}  // namespace hv

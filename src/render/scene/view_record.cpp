/*
 * Derives a camera's projection and jitter and packs a view's values into one fixed-size record of
 * a byte block that the caller owns. WriteViewRecord clears and fills a whole record; the small
 * read and write helpers then fetch or patch single fields. Each access passes RecordFits first,
 * so a request outside the block or the record touches no memory. No state is kept between calls.
 */
#include "render/scene/view_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "render/scene/frame_constants.h"

namespace hv {
namespace {

// The first limit keeps a field from running into the next record, the second keeps it inside the
// block. Record 63 starts at 63 x 336 = 21168, so writing it whole needs a block of 21504 bytes.
bool RecordFits(std::size_t blockSize, std::uint32_t index, std::uint32_t offset, std::size_t bytes) {
  if (index >= kMaxViews) return false;
  const std::size_t at = static_cast<std::size_t>(index) * kViewRecordBytes + offset;
  return offset + bytes <= kViewRecordBytes && at + bytes <= blockSize;
}

// Checks no bounds itself, so RecordFits must have passed; memcpy because the bytes need not be
// aligned for T.
template <class T>
void Put(std::span<std::uint8_t> block, std::size_t at, const T& value) {
  std::memcpy(block.data() + at, &value, sizeof(T));
}

}  // namespace

glm::mat4 CameraProjection(float fieldOfView, float aspect, float nearPlane) {
  const float f = 1.0f / std::tan(fieldOfView * 0.5f);
  glm::mat4 p(0.0f);
  p[0][0] = f / aspect;
  p[1][1] = -f;
  // Clip w becomes -z and clip z the near distance, so depth is nearPlane / distance: with 0.05, a
  // point 0.05 ahead gets 1 and one 5 ahead gets 0.01.
  p[2][3] = -1.0f;
  p[3][2] = nearPlane;
  return p;
}

glm::vec4 ViewJitter(const ViewJitterInputs& in) {
  glm::vec4 j(0.0f);
  if (in.upscaling) j = glm::vec4(in.upscalerJitter, 0.0f, in.shadowRotate ? 1.0f : 0.0f);
  j.x *= in.shaderScale.x;
  j.y *= in.shaderScale.y;
  // Replaces the whole vector, so it has to come before the bias terms are added to z. It also
  // means shaderScale does not affect dateJitter.
  if (in.dateResolveActive && !in.upscaling) j = glm::vec4(in.dateJitter, 0.0f, 0.0f);
  if (in.textureDetail == 0) j.z += 1.0f;
  if (in.textureDetail == 2) j.z += -0.5f;
  if (in.upscaling) j.z += in.upscalerMipBias;
  return j;
}

bool WriteViewRecord(std::span<std::uint8_t> block, std::uint32_t index, const glm::mat4& projection,
                     const glm::mat4& view, const glm::vec3& eye, const glm::vec4& extra, const ViewFrameValues& frame) {
  if (!RecordFits(block.size(), index, 0, kViewRecordBytes)) return false;
  const std::size_t base = static_cast<std::size_t>(index) * kViewRecordBytes;
  // The gap at 272 and the dither field get their zeros here, as no Put below writes them.
  std::memset(block.data() + base, 0, kViewRecordBytes);

  glm::mat4 flip(1.0f);
  flip[2][2] = -1.0f;
  const glm::mat4 forward = flip * view;
  Put(block, base + kViewRecordViewProjection, projection * view);
  Put(block, base + kViewRecordForwardView, forward);
  Put(block, base + kViewRecordInverseForward, glm::inverse(forward));
  Put(block, base + kViewRecordProjectionScale, glm::vec2(1.0f / projection[0][0], 1.0f / projection[1][1]));
  Put(block, base + kViewRecordNear, glm::vec2(frame.nearPlane, 0.0f));
  Put(block, base + kViewRecordExposure,
      glm::vec4(frame.exposure, 1.0f / std::max(1e-12f, frame.exposure), frame.ev, frame.time));
  Put(block, base + kViewRecordExtent,
      glm::vec4(frame.renderWidth, frame.renderHeight, 1.0f / frame.renderWidth, 1.0f / frame.renderHeight));
  Put(block, base + kViewRecordEye, glm::vec4(eye, 0.0f));
  Put(block, base + kViewRecordExtra, extra);
  Put(block, base + kViewRecordJitter, frame.jitter);
  // The mat3 drops the translation, leaving a pure direction.
  Put(block, base + kViewRecordUp, glm::vec4(glm::mat3(forward) * glm::vec3(0.0f, 1.0f, 0.0f), 1.0f));
  return true;
}

// A field that does not fit reads as zeros, which the caller cannot tell from stored zeros.
glm::vec4 ReadViewVec4(std::span<const std::uint8_t> block, std::uint32_t index, std::uint32_t offset) {
  glm::vec4 v(0.0f);
  if (RecordFits(block.size(), index, offset, sizeof v))
    std::memcpy(&v, block.data() + static_cast<std::size_t>(index) * kViewRecordBytes + offset, sizeof v);
  return v;
}

glm::mat4 ReadViewMatrix(std::span<const std::uint8_t> block, std::uint32_t index, std::uint32_t offset) {
  glm::mat4 m(0.0f);
  if (RecordFits(block.size(), index, offset, sizeof m))
    std::memcpy(&m, block.data() + static_cast<std::size_t>(index) * kViewRecordBytes + offset, sizeof m);
  return m;
}

void WriteViewVec4(std::span<std::uint8_t> block, std::uint32_t index, std::uint32_t offset, const glm::vec4& value) {
  if (RecordFits(block.size(), index, offset, sizeof value))
    Put(block, static_cast<std::size_t>(index) * kViewRecordBytes + offset, value);
}

void WriteViewMatrix(std::span<std::uint8_t> block, std::uint32_t index, std::uint32_t offset, const glm::mat4& value) {
  if (RecordFits(block.size(), index, offset, sizeof value))
    Put(block, static_cast<std::size_t>(index) * kViewRecordBytes + offset, value);
}

}  // namespace hv

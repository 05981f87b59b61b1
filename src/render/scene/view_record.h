// The camera projection and the 336-byte view records of the frame
// constants (up to 64 per frame, from offset 0).
//
//   0    view-projection (projection x view)
//   64   forward view: diag(1, 1, -1, 1) x view
//   128  inverse forward view
//   192  1 / projection[0][0], 1 / projection[1][1]
//   200  near distance, 0
//   208  exposure, 1 / max(1e-12, exposure), current EV, time in seconds
//   224  render width, height, 1 / width, 1 / height
//   240  eye, 0
//   256  the caller's extra vec4
//   272  16 zero bytes
//   288  jitter (x, y, texture detail bias, shadow rotation)
//   304  dither (zero when written)
//   320  up: forward view x (0, 1, 0), w = 1 (the camera views put the
//        dominant light here)
#pragma once

#include <cstdint>
#include <span>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace hv {

inline constexpr std::uint32_t kViewRecordViewProjection = 0;
inline constexpr std::uint32_t kViewRecordForwardView = 64;
inline constexpr std::uint32_t kViewRecordInverseForward = 128;
inline constexpr std::uint32_t kViewRecordProjectionScale = 192;
inline constexpr std::uint32_t kViewRecordNear = 200;
inline constexpr std::uint32_t kViewRecordExposure = 208;
inline constexpr std::uint32_t kViewRecordExtent = 224;
inline constexpr std::uint32_t kViewRecordEye = 240;
inline constexpr std::uint32_t kViewRecordExtra = 256;
inline constexpr std::uint32_t kViewRecordJitter = 288;
inline constexpr std::uint32_t kViewRecordDither = 304;
inline constexpr std::uint32_t kViewRecordUp = 320;

// Infinite projection with reversed depth (1 at the near plane, towards 0
// at infinity) and Y pointing down.
glm::mat4 CameraProjection(float fieldOfView, float aspect, float nearPlane);

// The frame-wide values every view record carries.
struct ViewFrameValues {
  float nearPlane = 0.05f;
  float exposure = 1.0f;
  float ev = 0.0f;
  float time = 0.0f;  // seconds: frame counter / 60
  float renderWidth = 1.0f;
  float renderHeight = 1.0f;
  glm::vec4 jitter{0.0f};
};

// What decides a view's jitter.
struct ViewJitterInputs {
  bool upscaling = false;
  glm::vec2 upscalerJitter{0.0f};
  bool shadowRotate = false;        // HV_SHADOW_ROTATE set
  glm::vec2 shaderScale{1.0f};      // HV_JITTER_SHADER_SCALE
  bool dateResolveActive = false;
  glm::vec2 dateJitter{0.0f};
  int textureDetail = 1;            // the graphics texture detail setting
  float upscalerMipBias = 0.0f;     // the upscaler's texture mip bias, while upscaling
};
glm::vec4 ViewJitter(const ViewJitterInputs& in);

// Writes view record `index` of the frame constants block. False (nothing
// written) when the record does not fit in the block or index is 64 or more.
bool WriteViewRecord(std::span<std::uint8_t> frameConstants, std::uint32_t index, const glm::mat4& projection,
                     const glm::mat4& view, const glm::vec3& eye, const glm::vec4& extra,
                     const ViewFrameValues& frame);

// Reads or replaces one vec4 or matrix field of a record (tests and the
// later gathering steps that patch a record).
glm::vec4 ReadViewVec4(std::span<const std::uint8_t> frameConstants, std::uint32_t index, std::uint32_t offset);
glm::mat4 ReadViewMatrix(std::span<const std::uint8_t> frameConstants, std::uint32_t index, std::uint32_t offset);
void WriteViewVec4(std::span<std::uint8_t> frameConstants, std::uint32_t index, std::uint32_t offset,
                   const glm::vec4& value);
void WriteViewMatrix(std::span<std::uint8_t> frameConstants, std::uint32_t index, std::uint32_t offset,
                     const glm::mat4& value);

}  // namespace hv

/*
 * Clears a frame-constants block and then writes the defaults that are not zero into each view,
 * light and probe record, at fixed byte offsets within the record.
 */
#include "render/scene/frame_constants.h"

#include <cstring>

namespace hv {
namespace {

void PutFloats(std::uint8_t* at, std::initializer_list<float> values) {
  for (float v : values) {
    std::memcpy(at, &v, 4);
    at += 4;
  }
}

// Elements 0, 5, 10 and 15 are the diagonal; an identity reads the same in row and column order.
void PutIdentity(std::uint8_t* at) {
  for (int i = 0; i < 16; ++i) PutFloats(at + i * 4, {i % 5 == 0 ? 1.0f : 0.0f});
}

}  // namespace

std::span<std::uint8_t> ResetFrameConstants(std::span<std::uint8_t> block) {
  // This check bounds the writes below, which stay inside kFrameConstantsBytes; bytes beyond that
  // in a longer block are left alone.
  if (block.size() < kFrameConstantsBytes) return block;
  std::memset(block.data(), 0, kFrameConstantsBytes);
  for (std::uint32_t v = 0; v < kMaxViews; ++v) {
    std::uint8_t* r = block.data() + v * kViewRecordBytes;
    PutIdentity(r + 0);    // view-projection
    PutIdentity(r + 64);   // forward view
    PutIdentity(r + 128);  // inverse forward view
    PutFloats(r + 192, {1.0f, 1.0f});              // inverse projection scale
    PutFloats(r + 200, {0.05f, 0.0f});             // near
    PutFloats(r + 208, {1.0f, 1.0f, 0.0f, 0.0f});  // exposure, inverse, EV, time
    PutFloats(r + 224, {1.0f, 1.0f, 1.0f, 1.0f});  // extent
    PutFloats(r + 320, {0.0f, 1.0f, 0.0f, 1.0f});  // up
  }
  for (std::uint32_t l = 0; l < kMaxLightRecords; ++l) {
    std::uint8_t* r = block.data() + kLightRecordsOffset + l * kLightRecordBytes;
    PutFloats(r + 96, {1.0f, 1.0f, 1.0f, 0.0f});  // scales
    // The memset left 0 here, which could not be told from a real index 0, so -1 is written as an
    // integer.
    const std::int32_t none[2] = {-1, -1};        // shadow index, mask index
    std::memcpy(r + 112, none, sizeof(none));
    PutIdentity(r + 208);  // shadow matrix
    // The matrix takes bytes 272 to 335 and so ends exactly at the end of the 336-byte record.
    PutIdentity(r + 272);  // mask matrix
  }
  for (std::uint32_t p = 0; p < kMaxProbes; ++p) {
    PutIdentity(block.data() + kProbeRecordsOffset + p * kProbeRecordBytes);
  }
  return block;
}

}  // namespace hv

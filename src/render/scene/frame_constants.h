// The frame constants: one block of 230,592 bytes that the shaders read
// from the frame slot's "frame data" buffer and the renderer fills on the
// CPU each frame.
//
//   offset 0        64 view records of 336 bytes
//   offset 21504   256 light records of 336 bytes
//   offset 107520  512 probe records of 240 bytes
//   offset 230400  the atmosphere constants (128 bytes), then the mirror
//                  globals and padding (64 bytes)
#pragma once

#include <cstdint>
#include <span>

namespace hv {

inline constexpr std::uint32_t kFrameConstantsBytes = 230592;
inline constexpr std::uint32_t kViewRecordBytes = 336;
inline constexpr std::uint32_t kLightRecordsOffset = 21504;
inline constexpr std::uint32_t kLightRecordBytes = 336;
inline constexpr std::uint32_t kProbeRecordsOffset = 107520;
inline constexpr std::uint32_t kProbeRecordBytes = 240;
inline constexpr std::uint32_t kMaxViews = 64;
inline constexpr std::uint32_t kMaxLightRecords = 256;
inline constexpr std::uint32_t kMaxProbes = 512;

// Writes the defaults into a whole block (at least kFrameConstantsBytes;
// nothing when shorter): identity matrices, unit exposure and extent, the
// up vector in every view; lights with unit scales, no shadow or mask index
// and identity shadow and mask matrices; probes with an identity box
// matrix; zero everywhere else. Returns the block.
std::span<std::uint8_t> ResetFrameConstants(std::span<std::uint8_t> block);

}  // namespace hv

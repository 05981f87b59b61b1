// Readers over the "data" chunk of a stored Media: 16-bit PCM and the sound
// banks' IMA ADPCM. Media::OpenReader is their only user; the classes live in
// stored_readers.cpp.
//
// IMA ADPCM block layout of the banks (codec tag 2), all little-endian:
//   block b starts at byte 36 x channels x b and gives frames 64 b to 64 b + 63;
//   per channel in turn, 36 bytes:
//     0  s16  the first sample (frame 0 of the block)
//     2  u8   step index (above 88 is taken as 88)
//     3  u8   reserved
//     4  32 bytes of 4-bit codes, code k in byte 4 + k / 2, low nibble first;
//        codes 0 to 62 give frames 1 to 63, code 63 is not used.
//   A last, short block with r bytes gives each channel g = r / channels bytes
//   in the same layout: no frames when g < 4, the first sample alone when g is
//   4, else 2 g - 8 frames.
// Unlike the common IMA decoder, a code's difference is computed by multiply,
// ((2 (code & 7) + 1) x step) >> 3, rather than by shifts and adds: the two
// differ by a little for some codes and steps, and the banks were made for
// the multiply form.
//
// The readers never fail: a read at the end returns 0, a seek past the end
// stands at the end, and bytes missing from a truncated IMA block decode as
// silence. They allocate only when opened.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/media/media.h"

namespace hv::audio {

// The "data" chunk of a stored Media as its readers see it.
struct StoredFrames {
  const std::uint8_t* data = nullptr;
  std::uint64_t dataSize = 0;
  std::uint32_t channels = 0;
  std::uint64_t frameCount = 0;
};

// Frames of `dataSize` bytes of the banks' IMA ADPCM (channels > 0).
std::uint64_t ImaFrameCount(std::uint64_t dataSize, std::uint32_t channels);

std::unique_ptr<MediaReader> OpenPcm16Reader(const StoredFrames& frames);
std::unique_ptr<MediaReader> OpenImaReader(const StoredFrames& frames);

}  // namespace hv::audio

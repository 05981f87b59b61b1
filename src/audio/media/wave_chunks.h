// The RIFF/WAVE chunk walk and "fmt " fields that every WAVE reader of the
// engine goes through: ParseWave for sound media, the date's 16-bit reader
// and the survival sound files. Each of them chooses which chunks it takes
// and which formats it accepts; the byte layout is read only here.
//
// Layout (little-endian):
//    0  "RIFF"   4 u32 length (not read)   8 "WAVE"
//   12  chunks: 4-byte id, u32 size, payload, one pad byte after an odd size
//       "fmt "  0 u16 format tag   2 u16 channels   4 u32 sample rate
//               8 u32 bytes/s     12 u16 block align 14 u16 bits per sample
//              20 u32 channel mask (24 bytes or more)
//              24 u16 start of the sub-format id (26 bytes or more; the
//                 format tag of an extensible 0xFFFE "fmt ")
//
// The walk goes on while 8 header bytes remain. Every position is a 64-bit
// offset checked against the image before it is read, so no stated size can
// make the walk read outside the bytes, wrap back or stand still; a chunk
// whose size runs past the end gives the bytes that are there and ends it.
#pragma once

#include <cstdint>
#include <span>

namespace hv::audio {

// One chunk as the walk finds it. Offsets are from the image's start.
struct WaveChunk {
  std::uint32_t id = 0;       // the four letters as a little-endian u32
  std::uint64_t body = 0;     // first byte of the payload
  std::uint64_t stated = 0;   // the size its header gives
  std::uint64_t present = 0;  // the part of `stated` inside the image
  bool Whole() const { return present == stated; }
};

// True when the image opens with "RIFF", a length and "WAVE" (12 bytes).
bool IsRiffWave(std::span<const std::uint8_t> bytes);

// The chunks after the 12-byte header, in file order. The image must outlive
// the walk; it is not checked for "RIFF"/"WAVE" (IsRiffWave does that).
class WaveChunkWalk {
 public:
  explicit WaveChunkWalk(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // The next chunk into `chunk`; false when no chunk header is left.
  bool Next(WaveChunk& chunk);

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 12;
};

// The fields of a "fmt " payload. Fields beyond the 16 bytes every "fmt "
// has are 0 when the payload is shorter.
struct WaveFormat {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t averageBytesPerSecond = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint32_t channelMask = 0;   // 24 bytes or more
  std::uint16_t subFormatTag = 0;  // 26 bytes or more
};

// The fields of `chunk`, a "fmt " chunk of `bytes` with at least 16 bytes
// present (only those are read).
WaveFormat ReadWaveFormat(std::span<const std::uint8_t> bytes, const WaveChunk& chunk);

}  // namespace hv::audio

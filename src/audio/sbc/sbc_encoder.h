// SBC encoder: one call encodes one frame of the Bluetooth low-complexity
// subband codec from 16-bit PCM into a caller's buffer.
//
// Frame layout (bits, most significant first):
//   byte 0       sync word 0x9C (0xAD for mSBC)
//   byte 1       frequency (2) | blocks / 4 - 1 (2) | channel mode (2) |
//                allocation (1) | subbands / 4 - 1 (1)     (0 for mSBC)
//   byte 2       bitpool                                      (0 for mSBC)
//   byte 3       CRC-8 over bytes 1-2, the join flags and the scale factors
//   byte 4...    joint stereo: one join flag per subband (the last always 0);
//                scale factors, 4 bits each, channel 0's subbands then
//                channel 1's; then per block, channel and subband the
//                quantised sample in its allocated bits; zero padding to a
//                whole byte.
//
// Every configuration of the A2DP standard is accepted (16/32/44.1/48 kHz,
// mono, dual channel, stereo and joint stereo, loudness and SNR allocation,
// 4/8/12/16 blocks, 4 or 8 subbands) and the fixed mSBC frame of the
// Hands-Free Profile. The analysis filter runs in 16-bit fixed point.
//
// Integer arithmetic only, no allocation. An encoder state belongs to one
// stream and one thread; separate states are independent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv {

// Frame parameters. The numeric fields hold the header's field values.
struct SbcFrame {
  bool msbc = false;          // fixed mSBC frame; every other field ignored
  std::uint8_t frequency = 0;  // 0 = 16 kHz, 1 = 32 kHz, 2 = 44.1 kHz, 3 = 48 kHz
  std::uint8_t mode = 0;       // 0 mono, 1 dual channel, 2 stereo, 3 joint stereo
  std::uint8_t allocation = 0;  // 0 loudness, 1 SNR
  int blocks = 16;             // 4, 8, 12 or 16
  int subbands = 8;            // 4 or 8
  int bitpool = 0;
};

inline constexpr std::uint8_t kSbcMono = 0;
inline constexpr std::uint8_t kSbcDualChannel = 1;
inline constexpr std::uint8_t kSbcStereo = 2;
inline constexpr std::uint8_t kSbcJointStereo = 3;

// The fixed mSBC frame: 16 kHz, mono, loudness, 15 blocks, 8 subbands,
// bitpool 26 (57 bytes).
SbcFrame SbcMsbcFrame();

// Analysis history of both channels: the last 10 blocks of input per
// channel, each stored newest sample first, and the slot of the newest block
// (cycling 9 down to 0). Every block is kept twice, at its slot and 10 slots
// on, so that the 10 blocks from the newest to the oldest always lie in one
// piece: history[channel][newest .. newest + 9].
struct SbcEncoder {
  std::int16_t history[2][20][8] = {};
  int newest = 0;
};

// Clears the history; a new stream of sound starts with a reset.
void SbcReset(SbcEncoder& encoder);

// Whether the parameters form a valid frame (the mSBC flag makes them valid).
// Blocks 4 to 16 in steps of 4, subbands 4 or 8, a known frequency, mode and
// allocation, and a bitpool from 0 to the smaller of 16 x subbands (mono,
// dual channel) or 32 x subbands (stereo, joint stereo) and the largest
// bitpool whose frame stays within the size of its raw samples.
bool SbcCheckFrame(const SbcFrame& frame);

// The frame's size in bytes; 0 when the parameters are not valid.
std::size_t SbcFrameSize(const SbcFrame& frame);

// Encodes blocks x subbands samples per channel. `left` and `right` point at
// the channels' first samples and each pitch is the distance in samples
// between consecutive samples of its channel (interleaved stereo: right =
// left + 1, both pitches 2); `right` is read only when the mode is not mono.
// Returns 0, or -1 with nothing written when the parameters are not valid,
// a needed pointer is null or `outputSize` is smaller than the frame.
int SbcEncode(SbcEncoder& encoder, const std::int16_t* left, std::ptrdiff_t leftPitch, const std::int16_t* right,
              std::ptrdiff_t rightPitch, const SbcFrame& frame, std::uint8_t* output, std::size_t outputSize);

// Building blocks, exposed for tests.

// Bits allocated per channel and subband as the A2DP standard defines
// them, from the scale factors (`scaleFactors[channel][subband]`).
void SbcBitAllocation(const SbcFrame& frame, const int scaleFactors[2][8], int bits[2][8]);

// CRC-8 (polynomial 0x1D, initial 0x0F) over `bitCount` bits of `data`, most
// significant bit first; a final partial byte enters by its high bits.
std::uint8_t SbcCrc8(const std::uint8_t* data, std::size_t bitCount);

// Bit writer over a byte range, most significant bit first; bits beyond the
// end of the range are dropped.
class SbcBits {
 public:
  SbcBits(std::uint8_t* begin, std::uint8_t* end) : out_(begin), end_(end) {}
  // Appends the low `count` bits (0 to 16) of `value`.
  void Put(std::uint32_t value, int count) {
    acc_ = (acc_ << count) | (value & ((1u << count) - 1u));
    count_ += count;
    while (count_ >= 8) {
      count_ -= 8;
      Emit(static_cast<std::uint8_t>(acc_ >> count_));
    }
  }
  // Writes the pending bits, the last byte padded with zero bits.
  void Flush();

 private:
  void Emit(std::uint8_t byte) {
    if (out_ < end_) *out_++ = byte;
  }
  std::uint8_t* out_;
  std::uint8_t* end_;
  std::uint32_t acc_ = 0;
  int count_ = 0;
};

}  // namespace hv

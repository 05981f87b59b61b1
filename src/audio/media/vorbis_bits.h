// Bit packing of Vorbis headers and packets: a value of n bits is stored
// least significant bit first, bits fill each byte from bit 0 upward, and a
// new byte starts when the previous one is full. Writing 5 in 3 bits and then
// 1 in 1 bit gives the byte 0x0D.
//
// The reader never fails by itself: bits wanted past the end read as 0 and
// set its overrun flag, which the caller examines once a codebook or a header
// is done. Pure functions and plain values; no shared state.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hv::audio {

// Appends bits to a byte vector that it does not own.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out), bits_(out.size() * 8) {}

  // The low n bits of `value` (n of 0 or less writes nothing; bits above the
  // 32 of the value are 0).
  void Write(std::uint32_t value, int n);
  // The packet type in 8 bits, then the six bytes "vorbis".
  void WriteHeaderStart(std::uint8_t packetType);
  // Every byte in turn, 8 bits each, continuing at the current bit.
  void WriteBytes(std::span<const std::uint8_t> bytes);

  std::uint64_t Bits() const { return bits_; }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t bits_;
};

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes), size_(bytes.size() * 8) {}

  // Up to 32 bits from the position, least significant first. Bits past the
  // end read as 0, set the overrun flag and leave the position at the end.
  std::uint32_t Read(int n);

  std::uint64_t Position() const { return position_; }
  bool Overrun() const { return overrun_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
  bool overrun_ = false;
};

// Bits that v needs: 0 for 0, 1 for 1, 2 for 2 and 3, 3 for 4 to 7.
std::uint32_t ILog(std::uint32_t v);

// Values per dimension of a lookup-type-1 codebook: the largest r with
// r^dimensions not above entries (64-bit powers), found by stepping from a
// guess at most 100000 times; 0 without an answer, and 0 for 0 dimensions.
std::uint32_t Lookup1Values(std::uint32_t entries, std::uint32_t dimensions);

}  // namespace hv::audio

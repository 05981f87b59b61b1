// Vorbis bit packing (see vorbis_bits.h).
#include "audio/media/vorbis_bits.h"

#include <algorithm>
#include <bit>

namespace hv::audio {

namespace {

// Bounds the search in Lookup1Values.
constexpr std::uint32_t kLookupSteps = 100000;

// base^exponent in wrapping 64-bit arithmetic, by squaring.
std::uint64_t Power(std::uint64_t base, std::uint32_t exponent) {
  std::uint64_t result = 1;
  while (exponent != 0) {
    if (exponent & 1) result *= base;
    base *= base;
    exponent >>= 1;
  }
  return result;
}

}  // namespace

// Assumes bits_ matches the vector's length, so nothing else may append to the vector while a
// writer is in use.
void BitWriter::Write(std::uint32_t value, int n) {
  if (n <= 0) return;
  // Skipped from 32 bits up, where the shift would be undefined.
  if (n < 32) value &= (std::uint32_t{1} << n) - 1;
  while (n > 0) {
    const auto used = static_cast<int>(bits_ % 8);
    if (used == 0) out_.push_back(0);
    const int take = std::min(n, 8 - used);
    // With 6 bits used, writing binary 10110 in 5 bits puts 10 in the top of the open byte and 101
    // at the bottom of the next.
    out_.back() |= static_cast<std::uint8_t>((value & ((1u << take) - 1)) << used);
    value >>= take;  // take is at most 8
    n -= take;
    bits_ += static_cast<std::uint64_t>(take);
  }
}

void BitWriter::WriteHeaderStart(std::uint8_t packetType) {
  Write(packetType, 8);
  for (const char c : {'v', 'o', 'r', 'b', 'i', 's'}) Write(static_cast<std::uint8_t>(c), 8);
}

void BitWriter::WriteBytes(std::span<const std::uint8_t> bytes) {
  const auto shift = static_cast<unsigned>(bits_ % 8);
  // The aligned case must stay separate: the loop below would merge into a byte that is already
  // full.
  if (shift == 0) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  } else {
    // Each byte's low bits complete the open byte, its high bits open the next.
    for (const std::uint8_t b : bytes) {
      out_.back() |= static_cast<std::uint8_t>(b << shift);
      out_.push_back(static_cast<std::uint8_t>(b >> (8 - shift)));
    }
  }
  bits_ += 8 * static_cast<std::uint64_t>(bytes.size());
}

std::uint32_t BitReader::Read(int n) {
  std::uint32_t value = 0;
  int got = 0;
  while (got < n) {
    if (position_ >= size_) {
      // Bits gathered so far are kept and the missing upper ones stay 0.
      overrun_ = true;
      break;
    }
    const auto at = static_cast<int>(position_ % 8);
    const int take = std::min(n - got, 8 - at);
    const std::uint32_t bits = (bytes_[position_ / 8] >> at) & ((1u << take) - 1);
    // Bits beyond the 32nd are consumed but dropped, since shifting them in would be undefined.
    if (got < 32) value |= bits << got;
    got += take;
    position_ += static_cast<std::uint64_t>(take);
  }
  return value;
}

std::uint32_t ILog(std::uint32_t v) { return static_cast<std::uint32_t>(std::bit_width(v)); }

std::uint32_t Lookup1Values(std::uint32_t entries, std::uint32_t dimensions) {
  // No dimensions, no values: the guess below divides by the dimensions.
  if (dimensions == 0) return 0;
  // A guess near the root: 81 entries in 4 dimensions give a shift of 4 and a guess of 5, and the
  // loop steps down to 3. The modulo keeps the shift valid for 0 entries, where ILog - 1 wraps.
  const std::uint32_t shift = ((ILog(entries) - 1u) * (dimensions - 1u) / dimensions) % 32u;
  std::uint32_t r = entries >> shift;
  for (std::uint32_t step = 0; step < kLookupSteps; ++step) {
    const std::uint64_t low = Power(r, dimensions);
    // Powers wrap, so 2^64 counts as 0. With many dimensions the test may never settle, and the
    // step limit then ends the loop.
    const std::uint64_t high = Power(std::uint64_t{r} + 1, dimensions);
    if (low <= entries && high > entries) return r;
    if (low > entries) {
      --r;
    } else {
      ++r;
    }
  }
  return 0;
}

}  // namespace hv::audio

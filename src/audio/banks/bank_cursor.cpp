/*
 * Checks each block against the bytes left before the position moves, and caps list reservations
 * by what those bytes could hold.
 */
#include "audio/banks/bank_cursor.h"

#include <fmt/format.h>

#include <algorithm>

namespace hv::audio {

void BankCursor::ThrowPastEnd() const { throw BankError(fmt::format("read past end at 0x{:X}", pos_)); }

std::vector<std::uint8_t> BankCursor::ReadBytes(std::uint64_t count) {
  if (count == 0) return {};
  Need(count);
  std::vector<std::uint8_t> bytes(data_ + pos_, data_ + pos_ + count);
  pos_ += count;
  return bytes;
}

void BankCursor::Skip(std::uint64_t count) {
  Need(count);
  pos_ += count;
}

std::size_t BankCursor::FittingCount(std::uint64_t count, std::uint64_t leastBytes) const {
  // With 100 bytes left and records of at least 12, a count of 5000 gives 8.
  const std::uint64_t fit = leastBytes == 0 ? count : Remaining() / leastBytes;
  return static_cast<std::size_t>(std::min(count, fit));
}

}  // namespace hv::audio

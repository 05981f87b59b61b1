#include "audio/banks/bank_cursor.h"

#include <algorithm>

#include <fmt/format.h>

#include "formats/pathcode/span_read.h"

namespace hv::audio {

void BankCursor::Need(std::uint64_t width) const {
  if (width > end_ - pos_) throw BankError(fmt::format("read past end at 0x{:X}", pos_));
}

std::uint8_t BankCursor::ReadU8() {
  Need(1);
  return data_[pos_++];
}

std::uint16_t BankCursor::ReadU16() {
  Need(2);
  const std::uint16_t v = ReadU16LE(data_ + pos_);
  pos_ += 2;
  return v;
}

std::uint32_t BankCursor::ReadU32() {
  Need(4);
  const std::uint32_t v = ReadU32LE(data_ + pos_);
  pos_ += 4;
  return v;
}

std::int32_t BankCursor::ReadS32() { return static_cast<std::int32_t>(ReadU32()); }

float BankCursor::ReadF32() {
  Need(4);
  const float v = ReadF32LE(data_ + pos_);
  pos_ += 4;
  return v;
}

double BankCursor::ReadF64() {
  Need(8);
  const double v = ReadF64LE(data_ + pos_);
  pos_ += 8;
  return v;
}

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
  const std::uint64_t fit = leastBytes == 0 ? count : Remaining() / leastBytes;
  return static_cast<std::size_t>(std::min(count, fit));
}

}  // namespace hv::audio

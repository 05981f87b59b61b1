// A position over a byte span for the effect readers, reading through the
// shared bounded span reads: a value that would run past the end reads as 0
// and leaves the position at the end. Callers check Has(n) before they rely
// on a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "formats/pathcode/span_read.h"

namespace hv::vfx::detail {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t Position() const { return pos_; }
  std::uint64_t Remaining() const { return bytes_.size() - pos_; }
  bool Has(std::uint64_t n) const { return SpanHas(bytes_.size(), pos_, n); }
  void Seek(std::uint64_t pos) { pos_ = pos <= bytes_.size() ? pos : bytes_.size(); }
  void Skip(std::uint64_t n) { Seek(Has(n) ? pos_ + n : bytes_.size()); }

  std::uint8_t U8() { return Advance(ReadU8(bytes_, pos_), 1); }
  std::uint16_t U16() { return Advance(ReadU16(bytes_, pos_), 2); }
  std::uint32_t U32() { return Advance(ReadU32(bytes_, pos_), 4); }
  std::uint64_t U64() { return Advance(ReadU64(bytes_, pos_), 8); }
  float F32() { return Advance(ReadF32(bytes_, pos_), 4); }

  // `n` bytes as text; empty, with the position at the end, when fewer remain.
  std::string Text(std::uint64_t n) {
    if (!Has(n)) {
      pos_ = bytes_.size();
      return {};
    }
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), static_cast<std::size_t>(n));
    pos_ += n;
    return s;
  }

 private:
  template <class T>
  T Advance(T value, std::uint64_t n) {
    Skip(n);
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

}  // namespace hv::vfx::detail

// A bounded little-endian cursor over a byte span, for the effect readers.
// Every read first asks Has(n); reading past the end is impossible because
// the Take* calls return 0 when the bytes are not there, and callers check
// Has before they rely on the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace hv::vfx::detail {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t Position() const { return pos_; }
  std::uint64_t Size() const { return bytes_.size(); }
  std::uint64_t Remaining() const { return bytes_.size() - pos_; }
  bool Has(std::uint64_t n) const { return n <= Remaining(); }
  void Seek(std::uint64_t pos) { pos_ = pos <= bytes_.size() ? pos : bytes_.size(); }
  void Skip(std::uint64_t n) { Seek(Has(n) ? pos_ + n : bytes_.size()); }

  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Take(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4)); }
  std::uint64_t U64() { return Take(8); }
  float F32() {
    const std::uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // `n` bytes as text; empty when fewer remain.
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
  // Little-endian value of `n` (at most 8) bytes; 0 and the cursor at the end
  // when fewer remain.
  std::uint64_t Take(std::uint64_t n) {
    if (!Has(n)) {
      pos_ = bytes_.size();
      return 0;
    }
    std::uint64_t v = 0;
    for (std::uint64_t i = 0; i < n; ++i) v |= std::uint64_t{bytes_[pos_ + i]} << (8 * i);
    pos_ += n;
    return v;
  }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

}  // namespace hv::vfx::detail

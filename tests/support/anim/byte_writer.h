// Little-endian byte and bit writers for the animation and cutscene fixtures.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace hv::test::anim {

class ByteWriter {
 public:
  std::vector<std::uint8_t> bytes;

  std::size_t Tell() const { return bytes.size(); }

  void U8(std::uint8_t v) { bytes.push_back(v); }
  void U16(std::uint16_t v) { Raw(&v, 2); }
  void U32(std::uint32_t v) { Raw(&v, 4); }
  void I32(std::int32_t v) { Raw(&v, 4); }
  void U64(std::uint64_t v) { Raw(&v, 8); }
  void F32(float v) { Raw(&v, 4); }
  void F64(double v) { Raw(&v, 8); }
  void Tag(std::string_view four) { Raw(four.data(), 4); }
  void Bytes(std::span<const std::uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  // The text and a terminating zero byte.
  void CString(std::string_view s) {
    Raw(s.data(), s.size());
    U8(0);
  }
  void Zeros(std::size_t n) { bytes.resize(bytes.size() + n, 0); }
  void Align(std::size_t n) {
    while (bytes.size() % n) U8(0);
  }

  void PatchU16(std::size_t at, std::uint16_t v) { std::memcpy(bytes.data() + at, &v, 2); }
  void PatchU32(std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
  void PatchI32(std::size_t at, std::int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

 private:
  // Host order is little-endian on every machine these tests run on.
  static_assert(std::endian::native == std::endian::little);
  void Raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
};

// Writes fields least significant bit first, the order the key decoder reads.
class BitWriter {
 public:
  void Put(std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i, ++bit_) {
      if ((bit_ >> 3) >= bytes_.size()) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_[bit_ >> 3] |= static_cast<std::uint8_t>(1u << (bit_ & 7));
    }
  }
  std::uint64_t BitPosition() const { return bit_; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t bit_ = 0;
};

}  // namespace hv::test::anim

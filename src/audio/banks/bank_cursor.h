// The bounded little-endian reader of every sound-bank parser, and the error
// that the parsers throw.
//
// A cursor reads between a position and an end inside one bank; both are
// counted from the bank's first byte, so a message names the byte in the bank
// whatever storage holds it. Every read checks that it fits before it copies
// anything; one that does not fit throws BankError "read past end at 0x{:X}"
// with the position where the read began and leaves the cursor where it was.
// BankError is thrown only inside the bank parsers and caught by Bank::Parse,
// which turns it into a returned reason; nothing outside the bank reader sees
// it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace hv::audio {

static_assert(std::endian::native == std::endian::little, "the cursor copies little-endian fields as they are");

class BankError : public std::runtime_error {
 public:
  explicit BankError(const std::string& message) : std::runtime_error(message) {}
};

class BankCursor {
 public:
  // `data` is the bank's first byte; position and end count from it. The
  // caller guarantees that [position, end) lies inside the bank.
  BankCursor(const std::uint8_t* data, std::uint64_t position, std::uint64_t end)
      : data_(data), pos_(position), end_(end) {}

  std::uint64_t Position() const { return pos_; }
  std::uint64_t End() const { return end_; }
  std::uint64_t Remaining() const { return end_ - pos_; }

  // The fixed-width reads are inline: every object parser makes many of them.
  std::uint8_t ReadU8() {
    Need(1);
    return data_[pos_++];
  }
  std::uint16_t ReadU16() { return static_cast<std::uint16_t>(ReadLE(2)); }
  std::uint32_t ReadU32() { return static_cast<std::uint32_t>(ReadLE(4)); }
  std::int32_t ReadS32() { return static_cast<std::int32_t>(ReadU32()); }
  float ReadF32() { return std::bit_cast<float>(ReadU32()); }
  double ReadF64() { return std::bit_cast<double>(ReadLE(8)); }
  // A flag byte: true when not zero.
  bool ReadBool() { return ReadU8() != 0; }
  // `count` bytes as a new vector, checked as one block before anything is
  // allocated; a count of 0 gives an empty vector and does not advance.
  std::vector<std::uint8_t> ReadBytes(std::uint64_t count);
  // Steps over `count` bytes, checked like a read.
  void Skip(std::uint64_t count);

  // How many records of at least `leastBytes` bytes each the bytes left can
  // still hold, at most `count`. Lists read from a count in the file reserve
  // this many, never the count itself: a damaged count then fails with the
  // read error of the first record that is not there instead of asking for
  // memory the bank could never fill.
  std::size_t FittingCount(std::uint64_t count, std::uint64_t leastBytes) const;

  // `count` records, each read by `readOne(*this)`, with room reserved for no
  // more than FittingCount(count, leastBytes) of them.
  template <class ReadOne>
  auto ReadList(std::uint64_t count, std::uint64_t leastBytes, ReadOne&& readOne) {
    std::vector<std::invoke_result_t<ReadOne&, BankCursor&>> list;
    list.reserve(FittingCount(count, leastBytes));
    for (std::uint64_t i = 0; i < count; ++i) list.push_back(readOne(*this));
    return list;
  }

 private:
  // Throws the read error for `width` bytes at the position unless they fit.
  void Need(std::uint64_t width) const {
    if (width > end_ - pos_) ThrowPastEnd();
  }
  [[noreturn]] void ThrowPastEnd() const;
  // `width` (2, 4 or 8) bytes little-endian, checked and consumed.
  std::uint64_t ReadLE(unsigned width) {
    Need(width);
    std::uint64_t v = 0;
    std::memcpy(&v, data_ + pos_, width);  // the host is little-endian (static_assert above)
    pos_ += width;
    return v;
  }

  const std::uint8_t* data_;
  std::uint64_t pos_;
  std::uint64_t end_;
};

}  // namespace hv::audio

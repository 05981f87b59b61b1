// Helpers of the bank tests: read one block from a byte vector with a
// cursor over all of it, and share the bank bytes as a parser wants them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/banks/bank.h"
#include "audio/banks/bank_cursor.h"

namespace hv::test::audio {

// Runs `read` on a cursor over all of `bytes`; `consumed` gets the bytes read.
template <class Read>
auto ReadBlock(const std::vector<std::uint8_t>& bytes, Read read, std::uint64_t* consumed = nullptr) {
  hv::audio::BankCursor cursor(bytes.data(), 0, bytes.size());
  auto result = read(cursor);
  if (consumed) *consumed = cursor.Position();
  return result;
}

// The message of the BankError that `read` throws over `bytes`; empty when
// it throws none.
template <class Read>
std::string BlockError(const std::vector<std::uint8_t>& bytes, Read read) {
  hv::audio::BankCursor cursor(bytes.data(), 0, bytes.size());
  try {
    read(cursor);
  } catch (const hv::audio::BankError& e) {
    return e.what();
  }
  return {};
}

inline std::shared_ptr<const std::vector<std::uint8_t>> Share(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

}  // namespace hv::test::audio

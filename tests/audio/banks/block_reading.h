// Helpers of the bank tests: read one block from a byte vector with a
// cursor over all of it, share the bank bytes as a parser wants them, and
// parse a bank made of a header and hierarchy objects.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/banks/bank.h"
#include "audio/banks/bank_cursor.h"
#include "support/audio/bank_writer.h"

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

struct ParsedBank {
  hv::audio::Bank bank;
  bool ok = false;
  std::string error;
  std::size_t hircPayload = 0;  // where the HIRC payload begins in the bank
};

// A bank "snd" of a header (with the feedback bit as given) and one HIRC
// chunk of `objects`, parsed.
inline std::unique_ptr<ParsedBank> ParseObjects(const std::vector<HircEntry>& objects, bool feedback) {
  BankHeader h;
  h.flags = feedback ? 1 : 0;
  BankWriter w;
  w.Header(h).Hirc(objects);
  auto p = std::make_unique<ParsedBank>();
  p->hircPayload = w.LastPayloadOffset();
  p->ok = p->bank.Parse("snd", Share(w.Bytes()), 0, w.Bytes().size(), &p->error);
  return p;
}

// The one object of a parsed bank as the record T; throws when the bank holds
// none or another record.
template <class T>
const T& Only(const ParsedBank& p) {
  if (p.bank.objects.size() != 1) throw std::runtime_error("the bank holds no single object");
  const T* t = dynamic_cast<const T*>(p.bank.objects[0].get());
  if (!t) throw std::runtime_error("the object is not of the expected record");
  return *t;
}

// Where the fields after the id of the first object of ParseObjects begin:
// after the object count, the type byte, the body size and the id.
inline std::size_t FirstObjectFields(const ParsedBank& p) { return p.hircPayload + 4 + 1 + 4 + 4; }

}  // namespace hv::test::audio

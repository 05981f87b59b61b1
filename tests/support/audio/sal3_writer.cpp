/*
 * Serialises label records into one image: the header and index are sized up front, then each
 * record is appended and its key and start offset go into its index slot. Records keep the order
 * given.
 */
#include "support/audio/sal3_writer.h"

namespace hv::test {

namespace {

void PutLE(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> WriteSal3(const std::vector<Sal3Record>& records) {
  std::vector<std::uint8_t> out(8 + 16 * records.size(), 0);
  out[0] = 'S';
  out[1] = 'A';
  out[2] = 'L';
  out[3] = '3';
  PutLE(out, 4, records.size(), 4);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Sal3Record& r = records[i];
    const std::size_t at = out.size();
    PutLE(out, 8 + 16 * i, r.key, 8);
    PutLE(out, 16 + 16 * i, at, 8);
    // Zero fill supplies the gaps and the NUL: 3 payload bytes and the text "ab" take 18 + 3 + 2 +
    // 1 = 24 bytes.
    out.resize(at + 18 + r.payload.size() + r.text.size() + 1, 0);
    for (std::size_t k = 0; k < r.tag.size() && k < 4; ++k) out[at + 4 + k] = static_cast<std::uint8_t>(r.tag[k]);
    PutLE(out, at + 8, r.payload.size(), 4);
    std::copy(r.payload.begin(), r.payload.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 12));
    std::copy(r.text.begin(), r.text.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 18 + r.payload.size()));
  }
  return out;
}

}  // namespace hv::test

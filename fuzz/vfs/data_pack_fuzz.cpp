// Opens arbitrary bytes as a data pack and reads its entries: once as they
// are, and once with the checks stamped in (each entry's CRC-32 where its
// bytes lie in the input, then the index's CRC-32 at header bytes 12..15), so
// that mutated indexes reach the record parser and mutated entries reach the
// success path of Read instead of stopping at the first check.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vfs/data_pack.h"

namespace {

std::uint32_t Crc(const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data, size));
}

std::uint64_t Get(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void CheckEntries(const hv::DataPack& pack) {
  for (const auto& entry : pack.Entries()) {
    if (!hv::IsValidDataPackName(entry.name)) __builtin_trap();  // the reader lets no such name through
    if (!pack.Contains(entry.name)) __builtin_trap();
    const auto read = pack.Read(entry.name);
    if (read && read->size() != entry.size) __builtin_trap();
  }
}

// Stamps each record's CRC-32 over its bytes (where the record and its bytes
// lie inside the input) and then the index's CRC-32. False when the header's
// index does not fit in the input.
bool StampChecks(std::vector<std::uint8_t>& b) {
  constexpr std::size_t kHeader = hv::DataPack::kHeaderSize;
  constexpr std::size_t kRecord = hv::DataPack::kRecordFixedSize;
  if (b.size() < kHeader) return false;
  const std::uint64_t count = Get(b, 8, 4);
  const std::uint64_t indexSize = Get(b, 16, 8);
  if (indexSize > b.size() - kHeader) return false;
  const std::size_t indexEnd = kHeader + static_cast<std::size_t>(indexSize);
  std::size_t at = kHeader;
  for (std::uint64_t i = 0; i < count && indexEnd - at >= kRecord; ++i) {
    const std::uint64_t offset = Get(b, at, 8);
    const std::uint64_t size = Get(b, at + 8, 8);
    const std::uint64_t nameSize = Get(b, at + 20, 2);
    if (offset <= b.size() && size <= b.size() - offset) {
      Put32(b, at + 16, Crc(b.data() + offset, static_cast<std::size_t>(size)));
    }
    at += kRecord;
    if (nameSize > indexEnd - at) break;
    at += static_cast<std::size_t>(nameSize);
  }
  Put32(b, 12, Crc(b.data() + kHeader, static_cast<std::size_t>(indexSize)));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::vector<std::uint8_t> bytes(data, data + size);
    CheckEntries(hv::DataPack::Open(hv::ArchiveSource::FromMemory(std::move(bytes), "fuzz.hvdp"), nullptr));
  }
  std::vector<std::uint8_t> stamped(data, data + size);
  if (!StampChecks(stamped)) return 0;
  std::string why;
  const hv::DataPack pack = hv::DataPack::Open(hv::ArchiveSource::FromMemory(std::move(stamped), "fuzz.hvdp"), &why);
  // The index's check was stamped in, so a failure must be another reason
  // (the whole text: an entry's name in another reason may hold any words).
  if (!pack.IsOpen() && why == "the index at 32 of fuzz.hvdp failed its check (damaged file)") __builtin_trap();
  CheckEntries(pack);
  return 0;
}

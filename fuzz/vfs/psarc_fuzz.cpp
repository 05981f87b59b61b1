// Opens arbitrary bytes as a psarc archive and reads its entries.
#include <cstdint>
#include <vector>

#include "vfs/psarc_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  std::string error;
  auto archive = hv::PsarcArchive::Open(hv::ArchiveSource::FromMemory(std::move(bytes), "fuzz.psarc"), &error);
  if (!archive) return 0;
  // Only the first 64 entries are read; the lookup of names below is not capped.
  const std::size_t count = std::min<std::size_t>(archive->Entries().size(), 64);
  for (std::size_t i = 0; i < count; ++i) {
    auto entry = archive->ReadIndex(i);
    // An entry that cannot be read is fine, but one that can must have the length its index record
    // states.
    if (entry && entry->size() != archive->Entries()[i].length) __builtin_trap();
  }
  for (const auto& name : archive->Names()) archive->Contains(name);
  return 0;
}

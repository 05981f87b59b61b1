// Opens arbitrary bytes as a data pack and reads its entries.
#include <cstdint>
#include <vector>

#include "vfs/data_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  const hv::DataPack pack = hv::DataPack::Open(hv::ArchiveSource::FromMemory(std::move(bytes), "fuzz.hvdp"), nullptr);
  for (const auto& entry : pack.Entries()) {
    if (!hv::IsValidDataPackName(entry.name)) __builtin_trap();  // the reader lets no such name through
    if (!pack.Contains(entry.name)) __builtin_trap();
    const auto read = pack.Read(entry.name);
    if (read && read->size() != entry.size) __builtin_trap();
  }
  return 0;
}

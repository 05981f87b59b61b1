// Opens arbitrary bytes as a QAR archive and reads its entries.
#include <cstdint>
#include <vector>

#include "vfs/qar_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  auto archive = hv::QarArchive::Open(hv::ArchiveSource::FromMemory(std::move(bytes), "fuzz.qar"), nullptr);
  if (!archive) return 0;
  for (const auto& entry : archive->Entries()) {
    auto read = archive->Read(entry.code);
    if (!read) __builtin_trap();  // every indexed entry lies inside the file
  }
  return 0;
}

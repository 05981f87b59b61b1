// Parses arbitrary bytes as an fpk package and reads its entries.
#include <cstdint>
#include <vector>

#include "vfs/zelk_package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  auto package = hv::ZelkPackage::Parse("fuzz.fpk", std::move(bytes), nullptr);
  if (!package) return 0;
  // Caps the reads at 64 entries, so a package listing a great many cannot make one input slow.
  std::size_t budget = 64;
  for (const auto& entry : package->Entries()) {
    if (budget-- == 0) break;
    auto read = package->ReadStored(entry);
    // A failed read is allowed; a successful one must give exactly the size the entry lists.
    if (read && read->size() != entry.size) __builtin_trap();
    package->Find(entry.name);
  }
  return 0;
}

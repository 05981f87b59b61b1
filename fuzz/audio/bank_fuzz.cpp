// Parses arbitrary bytes as a sound bank and checks what a parsed bank
// promises: its media lie inside it, and a failure always says why.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/banks/bank.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto storage = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  hv::audio::Bank bank;
  std::string error;
  const bool ok = bank.Parse("fuzz", storage, 0, size, &error);
  if (!ok) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (bank.version != 88 || bank.Bytes().size() != size) __builtin_trap();
  for (const auto& entry : bank.media) {
    const auto bytes = bank.MediaBytes(entry);
    if (bytes.size() != entry.size) __builtin_trap();
    if (entry.size > 0 && bytes.data() != storage->data() + entry.offset) __builtin_trap();
  }
  return 0;
}

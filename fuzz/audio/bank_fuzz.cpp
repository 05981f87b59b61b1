// Parses arbitrary bytes as a sound bank and checks what a parsed bank
// promises: its media lie inside it, every object is a record of a known
// type that answers for its node parameters, and a failure always says why.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/banks/bank.h"
#include "audio/banks/hirc_objects.h"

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
  for (const auto& object : bank.objects) {
    const std::uint8_t t = object->type;
    if (t < 1 || t > 20) __builtin_trap();
    // Exactly the node types answer with node parameters.
    const bool node =
        t == 2 || t == 5 || t == 6 || t == 7 || t == 9 || t == 10 || t == 11 || t == 12 || t == 13 || t == 17;
    if ((hv::audio::NodeParamsOf(object.get()) != nullptr) != node) __builtin_trap();
  }
  return 0;
}

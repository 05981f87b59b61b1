// Fuzz target: scrambled whole files.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vfs/scrambled_files.h"

// Only input that IsScrambledFile accepts reaches DescrambleFile, whose result is dropped: the run
// itself is the test.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (hv::IsScrambledFile(bytes)) (void)hv::DescrambleFile(bytes);
  return 0;
}

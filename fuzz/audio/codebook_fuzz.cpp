// Fuzz target: the input as a packed-Vorbis codebook library; every codebook
// it names (up to 64) is unpacked, and a success begins with the standard
// sync pattern.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/media/vorbis_codebooks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> library(data, size);
  std::vector<std::uint8_t> out;
  std::string error;
  for (int id = -1; id < 64; ++id) {
    out.clear();
    hv::audio::BitWriter writer(out);
    if (hv::audio::UnpackCodebook(library, id, writer, &error)) {
      if (out.size() < 3 || out[0] != 0x42 || out[1] != 0x43 || out[2] != 0x56) __builtin_trap();
    } else if (error.empty()) {
      __builtin_trap();
    }
    error.clear();
  }
  return 0;
}

// The bytes of a game source's path list, which tell whether the folder
// holds the game's levels. Besides not crashing: the answer matches a plain
// search for the level marker, and bytes that gain the marker name a level.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/source/release.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(hv::setup::PathListTextNamesALevel(bytes) == (bytes.find("hv14_") != std::string_view::npos));
  Check(hv::setup::PathListTextNamesALevel(std::string(bytes) + "/hv14_a00.fpk"));
  return 0;
}

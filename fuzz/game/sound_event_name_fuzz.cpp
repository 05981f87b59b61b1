// Fuzz target: the sound-name scan of sound-folder effect files that the
// effect reader refuses. A name it finds lies inside the bytes, after its
// stored length, and begins with one of the three prefixes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "game/cutscenes/demo_effects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name = hv::game::FindSoundEventName(std::span<const std::uint8_t>(data, size));
  if (name.empty()) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool prefixed = name.starts_with("Play_") || name.starts_with("Stop_") || name.starts_with("Set_");
  if (!prefixed || name.size() < 5 || name.size() > 127 || text.find(name) == std::string_view::npos) std::abort();
  return 0;
}

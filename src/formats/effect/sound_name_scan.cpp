/*
 * Tests every offset for a prefix match, then checks the two bytes before it as a length, so a
 * chance match with an implausible length is passed over.
 */
#include "formats/effect/sound_name_scan.h"

#include <cstring>

namespace hv::vfx {

std::string_view FindLengthPrefixedName(std::span<const std::uint8_t> bytes,
                                        std::initializer_list<std::string_view> prefixes) {
  constexpr std::uint64_t kLongest = 127;
  const std::uint64_t size = bytes.size();
  // The name starts at i, its length field in the two bytes before it.
  for (std::uint64_t i = 2; i < size; ++i) {
    for (const std::string_view prefix : prefixes) {
      // The size test comes first because the unsigned subtraction would wrap for a short file.
      if (prefix.empty() || size <= prefix.size() || i >= size - prefix.size()) continue;
      if (std::memcmp(bytes.data() + i, prefix.data(), prefix.size()) != 0) continue;
      const std::uint64_t n = bytes[i - 2] | (std::uint64_t{bytes[i - 1]} << 8);
      if (n <= prefix.size() || n > kLongest || i + n > size) continue;
      return {reinterpret_cast<const char*>(bytes.data() + i), static_cast<std::size_t>(n)};
    }
  }
  return {};
}

}  // namespace hv::vfx

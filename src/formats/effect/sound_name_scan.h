// The sound event names of effect files that the effect reader cannot read:
// such files store their event names as length-prefixed strings,
//   +0 u16 length n (little-endian), +2 n bytes of the name (no terminator),
// somewhere among their other bytes. The scan finds them without knowing the
// rest of the layout.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace hv::vfx {

// The first (lowest offset) name in `bytes` that begins with one of
// `prefixes` and whose length field n lies above that prefix's length and at
// most 127, with all n bytes inside the file. Empty when none qualifies, and
// for a file no longer than the prefix. The view points into `bytes`.
std::string_view FindLengthPrefixedName(std::span<const std::uint8_t> bytes,
                                        std::initializer_list<std::string_view> prefixes);
inline std::string_view FindLengthPrefixedName(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return FindLengthPrefixedName(bytes, {prefix});
}

}  // namespace hv::vfx

// 64-bit asset path codes: how the console game's archives and motion archives
// address a file without storing its name.
//
// A code packs three fields:
//   bits  0..49  stem hash: low 50 bits of PathHash(stem), 0 for an empty stem
//   bit  50      1 when the path lies outside the known asset roots
//                ("/Assets/qorv/", "/Assets/vesk/", "/Assets/quon/", "/Assets/zelk/")
//   bits 51..63  extension code: low 13 bits of PathHash(extension without its
//                leading dot)
// The extension runs from the first '.' of the file name to its end; the stem
// is the whole path before that '.', with a leading "/Assets/" dropped. Only
// one dot goes: "a..b" has the extension "..b", hashed as ".b". Backslashes
// count as slashes; a relative path may start with "./". Pure functions,
// callable from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace hv {

// CityHash64WithSeeds(s, 0x9AE16A3B2F90404F, last min(8, n) bytes of s read
// big-endian).
std::uint64_t PathHash(std::string_view bytes);

// Low 13 bits of PathHash of the extension; a leading '.' is skipped and an
// empty extension gives 0.
std::uint64_t ExtensionCode(std::string_view extension);

// The path code of an asset path.
std::uint64_t PathCode64(std::string_view path);

// `code` with its extension field replaced by the code of `extension`
// (bits 0..50 kept): e.g. the ".ftexs" part file of a ".ftex" texture.
std::uint64_t PathCode64WithExtension(std::uint64_t code, std::string_view extension);

inline constexpr std::uint64_t kPathCodeStemMask = (std::uint64_t{1} << 50) - 1;
inline constexpr std::uint64_t kPathCodeOutsideRootBit = std::uint64_t{1} << 50;
inline constexpr int kPathCodeExtensionShift = 51;

}  // namespace hv

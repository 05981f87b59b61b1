// A few things read straight out of the player's game source without
// unpacking it: the title picture pic1.png and the icon icon0.png from a
// console package's entry table or from a dump's sce_sys folder. Full
// extraction is the extraction program's work.
//
// PS4 package, big-endian; only these fields are read:
//   0x00  4   magic 7F 43 4E 54 (0x7F, then "CNT")
//   0x10  4   entry count, 1 to 256
//   0x18  4   entry table offset
//   0x40  36  content id (ASCII); characters 7 to 15 are the title id
// Entry table: count records of 32 bytes:
//   0   4   entry id: 0x200 is the name table (the last such entry counts),
//           0x1000 and above are named files
//   4   4   name offset in the name table (NUL-terminated name)
//   8   4   flags; bit 31 set: the data is encrypted
//   12  4   (not read)
//   16  4   data offset, from the start of the file
//   20  4   data size
//   24  8   (not read)
//
// Bounds: 32 bytes of header, at most 8 KiB of entry table, a name table of
// 1 byte to 1 MiB, a picture of 8 bytes to 8 MiB; the file is opened once
// per range read, never mapped or read whole. Nothing throws: a bad file,
// an encrypted entry or data that is no PNG gives no value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hv::setup {

inline constexpr std::uint64_t kMaxRangeRead = 0x800000;
inline constexpr std::uint32_t kPkgMaxEntries = 256;
inline constexpr std::uint64_t kPkgMaxNameTable = 0x100000;
inline constexpr std::uint32_t kPkgNameTableId = 0x200;
inline constexpr std::uint32_t kPkgFirstFileId = 0x1000;

// Exactly `size` bytes at `offset` of a file; "" when size is 0 or above
// 8 MiB, the file cannot be opened or the range is not inside it.
std::string ReadFileRange(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t size);

// At least 8 bytes beginning with the PNG signature 89 50 4E 47 0D 0A 1A 0A.
bool IsPng(std::string_view bytes);

// The data of the package's unencrypted entry called `name` (case matters)
// when it is a PNG; the first such entry in table order that passes wins.
std::optional<std::string> ReadPkgPng(const std::filesystem::path& package, std::string_view name);

// folder/sce_sys/`name` when it is a real file of 8 bytes to 8 MiB holding a
// PNG.
std::optional<std::string> ReadSysPng(const std::filesystem::path& folder, const std::filesystem::path& name);

}  // namespace hv::setup

// The console's title information file sce_sys/param.sfo, of which the
// updater reads two text values ("TITLE_ID", "CONTENT_ID"). Little-endian:
//
//   0   4   magic 00 50 53 46 ("\0PSF")
//   4   4   version (not read)
//   8   4   key table offset, from the start of the file
//   12  4   data table offset, from the start of the file
//   16  4   entry count
//   20  16 x count  index entries:
//         0  2  key offset, from the key table
//         2  2  data format (not read)
//         4  4  data length in bytes
//         8  4  maximum data length (not read)
//         12 4  data offset, from the data table
//
// Keys are NUL-terminated; a key that runs to the end of the file ends there.
// A value is its data bytes cut at the first NUL. Bounds: files of at most
// 1 MiB, at most 512 entries examined; offsets are summed in 64 bits and an
// entry whose key or data lies outside the file is skipped. Nothing throws; a
// missing or bad file gives the empty string.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace hv::setup {

inline constexpr std::uint64_t kSfoMaxSize = 0x100000;
inline constexpr std::uint32_t kSfoMaxEntries = 512;

// The whole file when the path itself is a regular file (not a folder, link
// or junction) of at most `maxSize` bytes; otherwise "".
std::string ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxSize);

// The value of `key` (compared byte for byte) in the bytes of a param.sfo;
// "" when the bytes are no param.sfo or hold no such entry. The first entry
// with the key that passes the bounds checks answers.
std::string ParseSfoValue(std::string_view sfo, std::string_view key);

// ParseSfoValue of folder/sce_sys/param.sfo, read with ReadWholeFile up to
// 1 MiB.
std::string ReadSfoValue(const std::filesystem::path& folder, std::string_view key);

}  // namespace hv::setup

// The codebook library of the sound banks' packed Vorbis, and the unpacking of
// one of its codebooks into the standard Vorbis I form.
//
// A packed setup header names its codebooks by a 10-bit id into a library of
// packed codebooks. The project does not ship that library: the program reads
// it once, at the first packed-Vorbis set-up, from vorbis_codebooks.bin in
// the program folder (layout in docs/formats.md):
//
//   0     the packed codebooks, one after the other (T bytes)
//   T     u32 offsets, little-endian; codebook i is bytes entry[i] to
//         entry[i + 1] - 1; the last entry, in the file's last 4 bytes, is T
//
// A packed codebook (widths in bits) and the standard field each becomes:
//   dimensions 4 -> 16; entries 14 -> 24; ordered flag 1 -> 1
//   ordered:   first length - 1: 5 -> 5; runs of ILog(entries - current)
//   unordered: codeword length width w: 3 (1 to 5, not written); sparse flag
//              1 -> 1; per entry: used flag 1 -> 1 (sparse only), and for a
//              used entry length - 1: w -> 5
//   lookup type 1 -> 4 (0 or 1); lookup 1: minimum 32, delta 32, value bits
//              - 1 (v) 4, sequence flag 1, Lookup1Values values of v + 1 bits
// The standard codebook begins with the sync pattern 0x564342. A codebook
// ends with at least one unread bit: its size is floor(bits read / 8) + 1.
//
// Once loaded or installed a library never changes: set-ups on any thread
// read it without a lock. Installing another one keeps the earlier ones alive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "audio/media/vorbis_bits.h"

namespace hv::audio {

// The file the program reads its library from, in the program folder.
inline constexpr const char* kCodebookLibraryFile = "vorbis_codebooks.bin";

// The library that set-ups read: the installed one, or at the first call the
// library file of the program folder (empty when the file is missing).
std::span<const std::uint8_t> CodebookLibrary();

// Reads the library file at `path` and installs it. When it cannot be read,
// installs an empty library, logs one warning naming the path and returns
// false.
bool LoadCodebookLibrary(const std::filesystem::path& path);

// Installs `bytes` as the library of every later set-up.
void InstallCodebookLibrary(std::vector<std::uint8_t> bytes);

// Appends the standard form of codebook `id` of `library` to the writer. On
// failure part of it may be written already, and the reason goes to `error`
// when given: "codebook library missing", "bad codebook library", "invalid
// codebook id {}", "bad codebook {} range", "codebook entry count out of
// range", "nonsense codeword length" or "codebook {} size mismatch".
bool UnpackCodebook(std::span<const std::uint8_t> library, int id, BitWriter& out, std::string* error);

// The same over the installed library.
bool UnpackCodebook(int id, BitWriter& out, std::string* error);

}  // namespace hv::audio

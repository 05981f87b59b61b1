// The setup payload: the block of a setup program that carries the port's
// program files (setup_package.h finds it in the program). This file reads
// its index, sums its file sizes and unpacks it into a folder; the range
// writer (payload_range_writer.h) unpacks entries from byte ranges of a
// downloaded setup program.
//
// Layout, numbers little-endian, no alignment, no trailer:
//
//   0   8   magic "HVSETUP1"
//   8   4   entry count, 0 to 10000
//   12      the entries back to back, each:
//             0       2   N, the name's length in bytes
//             2       N   name: UTF-8, relative to the installation, "/" (or
//                         "\") between components, no terminator
//             2+N     8   size: the file's length
//             10+N    8   C: the length of the file's zlib stream
//             18+N    64  SHA-256 of the file as lower-case hexadecimal text
//             82+N    C   the file as one zlib stream (RFC 1950)
//
// The payload ends right after its last entry. Names are unique (ignoring
// ASCII case, as the system the payloads are made for does) and none lies
// in the data folder. Entries of more than 512 MiB are listed by the index
// reader and refused by the extractor.
//
// Failures throw std::runtime_error with the sentence the player is shown:
//   "Truncated installer payload."        the bytes end inside a header
//   "Invalid installer payload."          no "HVSETUP1"
//   "Invalid payload count."              more than 10000 entries
//   "Invalid payload size."               a stream past the end, or (when
//                                         extracting) a file above 512 MiB
//   "Unexpected payload data."            bytes after the last entry
//   "Unsafe payload path." / "The installer payload cannot contain files
//    under data/."                        (payload_names.h)
//   "Duplicate payload path."
//   "Installer payload decompression failed."
//   "Could not write installation files."
//   "Installer payload integrity check failed."
//   "Installation cancelled."
// and std::filesystem::filesystem_error of "create_directories" and "exists".
//
// Threads: the extractor reports through the setup hooks and counters
// (updater/entry/setup_hooks.h) and so runs on the thread that runs the
// step; the index reader and the total keep no state and touch nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "updater/setup/installed_file.h"

namespace hv::setup {

inline constexpr std::uint32_t kMaxPayloadEntries = 10000;
inline constexpr std::uint64_t kMaxPayloadFileSize = 536870912;  // 512 MiB
inline constexpr std::size_t kPayloadEntryFixedBytes = 80;      // size, C and the digest

// One entry of the payload's index.
struct PayloadEntry {
  std::string path;        // the name as stored
  std::uint64_t size = 0;  // the file's length
  std::string sha256;      // the 64 characters as stored
};

// Every entry's header in stored order, nothing inflated. Throws on any
// defect of the layout, trailing bytes included; the names are not judged.
std::vector<PayloadEntry> ReadPayloadIndex(const std::uint8_t* payload, std::size_t size);

// The sum of the entries' size fields (2^64 - 1 when it would pass that),
// for the progress total of a full extraction. The same walk and messages
// as ReadPayloadIndex, except that bytes after the last entry are not
// looked at.
std::uint64_t PayloadTotalSize(const std::uint8_t* payload, std::size_t size);

// A file's SHA-256 as 64 lower-case hexadecimal digits (the installer passes
// HashWholeFile, updater/update/file_hash.h). Its exceptions pass to the
// extractor's caller.
using PayloadHasher = std::function<std::string(const std::filesystem::path& file)>;
// Whether to unpack the entry of this name (as stored).
using PayloadFilter = std::function<bool(const std::string& name)>;

// Unpacks the payload into `destination`, entry by entry in stored order,
// and returns what it wrote: each name with "/" for "\" and its digest.
// `destination` should be a fresh folder; it is made when missing. `hasher`
// must be set; `filter` may be empty (every entry is taken).
//
// Every entry's layout and size are checked before the filter is asked, so
// a payload is checked whole even when the filter takes none of it; the
// names of the entries the filter takes must be safe, outside the data
// folder and new in the destination, their streams must inflate to exactly
// their size and the written file must hash (with `hasher`) to the stored
// digest, compared byte for byte. Names are looked up ignoring ASCII case
// (as ResolveExistingCaseInsensitive does), so "A" after "a" is a duplicate and
// "SHADERS/b" after "shaders/a" lands in the folder "shaders".
//
// Reports through the setup hooks: "Extracting program files..." when a
// run of top-level files begins, "Extracting <first component>..." when a
// run in another folder begins; the bytes written go to AdvanceProgress
// (the caller begins the step with PayloadTotalSize as the total); the
// cancel hook is asked before every entry and after every inflated block.
// A failure throws at the entry it found; files written until then stay
// (the caller discards the folder).
std::vector<InstalledFile> ExtractPayload(const std::uint8_t* payload, std::size_t size,
                                          const std::filesystem::path& destination, const PayloadHasher& hasher,
                                          const PayloadFilter& filter = {});

}  // namespace hv::setup

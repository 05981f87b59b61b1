// Reader of the sound packages (".sbp"): one file bundling several sound
// banks ("bnk" entries) and SAL3 caption tables ("sab" entries).
//
//   0 "SBPL" | 4 u8 entry count n | 5 u16 header size (12 n + 8) | 7 unread
//   8 + 12 i: name (4 bytes, NUL padded) | u32 offset | u32 size
//
// Little-endian; offsets count from the start of the file. Entry bytes may
// lie anywhere in the file, overlapping the header or each other: only that
// each entry ends inside the package is checked. What an entry holds is the
// caller's business (bank_set.h loads "bnk" and copies "sab").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hv::audio {

struct PackageEntry {
  std::string name;  // at most 4 characters, cut at the first NUL
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// Replaces `entries` with the package's entries in table order. False with
// "not a Zelk sound bank package", "unexpected header size {} for {} entries"
// or "entry {} runs past the end of the package" in `error` (when given); the
// entries read before a bad one stay. Pure; safe from any thread.
bool ReadSoundPackage(std::span<const std::uint8_t> bytes, std::vector<PackageEntry>& entries, std::string* error);

// The four resident packages in load order, as game paths. Built once on
// first use (safe from any thread) and kept for the life of the process.
const std::vector<std::string>& ResidentPackages();

}  // namespace hv::audio

// The signed update manifest at the end of a release package, read without
// downloading the package: two byte-range requests over HTTP, or two reads of
// a package file on disk.
//
// Layout of a package of T bytes:
//   [0, manifestOffset)            the package as built (the manifest's Package
//                                  size and sha256 describe exactly these bytes)
//   manifestLength bytes           the manifest document, as signed
//   64 bytes                       the Ed25519 signature of the manifest, raw
//   48 bytes                       the trailer, numbers little-endian:
//     0  8  magic            "HVSIGND1"
//     8  4  formatVersion    1
//    12  4  reserved         0
//    16  8  manifestOffset   not above T
//    24  8  manifestLength   1 to 16 MiB, not above T - manifestOffset
//    32  8  signatureOffset  manifestOffset + manifestLength
//    40  8  signatureLength  64
// and T = signatureOffset + 112: nothing may follow the trailer.
//
// The manifest must be signed with ReleaseKey(), be for the release's version
// (one leading "v" or "V" aside on either side), list this system's package
// under its asset name, and state a package size equal to manifestOffset, so
// that it describes the very bytes in front of it.
//
// At most 48 + 16 MiB + 64 bytes are read, whatever the package's size; each
// range read is limited to the exact length of its range. Calls keep no state
// between them and may run on any thread. Failures are an empty result plus,
// when asked for, one of these texts:
//   "the release has no package for this system"
//   "could not read the end of <file name>: <download error>"
//   "the package carries no signed update manifest"
//   "the update manifest is for version <manifest's>, not <release's>"
//   "the update manifest has no package for this system"
//   "the update manifest names another package than the one it is in"
//   and the texts of VerifyManifest.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "update/release/manifest.h"
#include "update/release/release.h"

namespace hv::update {

inline constexpr std::size_t kManifestTrailerSize = 48;
inline constexpr std::uint64_t kMaxManifestLength = 16777216;

struct ManifestTrailer {
  std::array<char, 8> magic{};
  std::uint32_t formatVersion = 0;
  std::uint32_t reserved = 0;
  std::uint64_t manifestOffset = 0;
  std::uint64_t manifestLength = 0;
  std::uint64_t signatureOffset = 0;
  std::uint64_t signatureLength = 0;
};

// The trailer in `last48` (the last 48 bytes of a package of `packageSize`
// bytes) when it keeps every rule above; none otherwise, also when `last48`
// is not 48 bytes long.
std::optional<ManifestTrailer> ReadManifestTrailer(std::string_view last48, std::uint64_t packageSize);

// The trailer of the package file at `package`, its size taken from the file
// system; none when the file cannot be read or is shorter than 48 bytes.
std::optional<ManifestTrailer> ReadManifestTrailer(const std::filesystem::path& package);

// The manifest and signature blocks that a valid `trailer` names, read from
// the package file; false on a failed seek or a short read.
bool ReadManifestBlocks(const std::filesystem::path& package, const ManifestTrailer& trailer, std::string& manifest,
                        std::string& signature);

// The state that the range reads of one FetchSignedManifest share: the
// package's current address (which a read moves to where its redirects led),
// the caller's range-ignored flag and error text (either may be null), and
// the caller's cancel check, which each read polls as a download does (empty:
// never cancelled).
struct PackageRangeReader {
  std::string address;
  bool* rangeIgnored = nullptr;
  std::string* error = nullptr;
  std::function<bool()> cancelled;
};

// Reads bytes `first` to `last` (inclusive, first <= last) of the package at
// `reader.address` into `out` with one request that accepts only the package
// hosts (IsAllowedDownloadUrl, every redirect included) and no more than the
// range's length. Sets the flag when the host sent the whole file instead;
// on a failed download sets the error to "could not read the end of <the
// address after its last "/">: <download error>". True exactly when the
// download succeeded with the range's length; a short answer leaves the
// error text as it was.
bool ReadRange(PackageRangeReader& reader, std::uint64_t first, std::uint64_t last, std::string& out);

// The last step of both readers below: verifies `manifest` with the 64 raw
// `signature` bytes under ReleaseKey() and checks it against the release and
// the package it was found in (`manifestOffset`, the package's own size).
std::optional<UpdateManifest> CheckManifestForRelease(const Release& release, std::string_view manifest,
                                                      std::string_view signature, std::uint64_t manifestOffset,
                                                      std::string* error = nullptr);

// The manifest of the release's package, read over HTTP from
// `release.packageUrl` with `release.packageSize` as the package's length:
// the trailer, then the manifest and signature from the address the first
// read ended at. `rangeIgnored` is cleared first and set when the host
// answered a range with the whole file. A range answered with fewer bytes
// than asked (the release states a size beyond the package's end) counts as
// "the package carries no signed update manifest", as a short file read does.
// `cancelled` ends a read at once, also one that waits on a silent host, with
// the download error "cancelled"; the read after it is not made.
std::optional<UpdateManifest> FetchSignedManifest(const Release& release, std::string* error = nullptr,
                                                  bool* rangeIgnored = nullptr,
                                                  std::function<bool()> cancelled = {});

// The manifest of a package file already on disk, checked against `release`.
std::optional<UpdateManifest> ReadSignedManifestFile(const Release& release, const std::filesystem::path& package,
                                                     std::string* error = nullptr);

}  // namespace hv::update

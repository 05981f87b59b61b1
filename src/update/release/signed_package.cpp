/*
 * Works from the package's end backwards: the last 48 bytes give the trailer, the trailer gives
 * the place of the manifest and signature, and those are read next. FetchSignedManifest does this
 * with two range requests, ReadSignedManifestFile with reads of a local file. Both go through the
 * same trailer rules and end in CheckManifestForRelease, which verifies the signature before it
 * compares a manifest field with the release. During a fetch one PackageRangeReader carries the
 * address, flag, error text and cancel check from the first request to the second.
 */
#include "update/release/signed_package.h"

#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

#include "update/crypto/ed25519.h"
#include "update/crypto/hex.h"
#include "update/net/download.h"
#include "update/release/download_hosts.h"

namespace hv::update {
namespace {

// Eight characters without a terminating zero: compare by size, not as a C string.
constexpr char kMagic[8] = {'H', 'V', 'S', 'I', 'G', 'N', 'D', '1'};
constexpr std::uint64_t kSignatureLength = crypto::kEd25519SignatureSize;
constexpr std::int32_t kRangeTimeoutMs = 10000;

// Returns nullopt so that a caller can set the text and leave in one statement, whatever its
// optional's type.
std::nullopt_t Fail(std::string* error, const char* message) {
  if (error) *error = message;
  return std::nullopt;
}

// Goes from the last byte to the first, so the byte at `at` ends up lowest: 00 01 00 00 reads as
// 256. The cast to unsigned char keeps bytes from 0x80 up from sign-extending over the higher
// bits. The caller must make sure that `at + size` lies within `bytes`.
std::uint64_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The version text without one leading "v" or "V".
std::string_view BareVersion(std::string_view version) {
  if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.remove_prefix(1);
  return version;
}

// The address's text after its last "/", or the whole address without one.
std::string_view FileName(std::string_view address) {
  const std::size_t slash = address.rfind('/');
  return slash == std::string_view::npos ? address : address.substr(slash + 1);
}

// `size` bytes at `offset` of an open file.
bool ReadAt(std::ifstream& file, std::uint64_t offset, std::uint64_t size, std::string& out) {
  // A larger offset would not fit the signed stream offset of the cast below.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) return false;
  // A seek fails while an earlier read's fail flag is still set.
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file) return false;
  // Allocates the full size before reading, so callers must bound `size` first.
  out.assign(static_cast<std::size_t>(size), '\0');
  file.read(out.data(), static_cast<std::streamsize>(size));
  // A file that ends early gives a smaller count; `out` then still has its full size, zeros at the
  // end, and must not be used.
  return file.gcount() == static_cast<std::streamsize>(size);
}

}  // namespace

std::optional<ManifestTrailer> ReadManifestTrailer(std::string_view last48, std::uint64_t packageSize) {
  // With exactly 48 bytes the fixed field positions below are all in range.
  if (last48.size() != kManifestTrailerSize || packageSize < kManifestTrailerSize) return std::nullopt;
  ManifestTrailer t;
  std::memcpy(t.magic.data(), last48.data(), t.magic.size());
  t.formatVersion = static_cast<std::uint32_t>(LittleEndian(last48, 8, 4));
  t.reserved = static_cast<std::uint32_t>(LittleEndian(last48, 12, 4));
  t.manifestOffset = LittleEndian(last48, 16, 8);
  t.manifestLength = LittleEndian(last48, 24, 8);
  t.signatureOffset = LittleEndian(last48, 32, 8);
  t.signatureLength = LittleEndian(last48, 40, 8);

  const std::uint64_t total = packageSize;
  if (std::memcmp(t.magic.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  if (t.formatVersion != 1 || t.reserved != 0) return std::nullopt;
  // Must come before the subtraction from `total` below, which would wrap for an offset beyond the
  // end.
  if (t.manifestOffset > total) return std::nullopt;
  if (t.manifestLength < 1 || t.manifestLength > kMaxManifestLength) return std::nullopt;
  if (t.manifestLength > total - t.manifestOffset) return std::nullopt;
  // Both terms lie within the package, so neither the sum nor the difference
  // below can wrap.
  if (t.signatureOffset != t.manifestOffset + t.manifestLength) return std::nullopt;
  if (t.signatureLength != kSignatureLength) return std::nullopt;
  // For example, a manifest of 200 bytes at 1000 puts the signature at 1200, and the package must
  // be 1312 bytes long: 1312 - 1200 = 64 + 48.
  if (total - t.signatureOffset != kSignatureLength + kManifestTrailerSize) return std::nullopt;
  return t;
}

std::optional<ManifestTrailer> ReadManifestTrailer(const std::filesystem::path& package) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(package, ec);
  // The size test also keeps the subtraction below from wrapping.
  if (ec || size < kManifestTrailerSize) return std::nullopt;
  std::ifstream file(package, std::ios::binary);
  std::string last48;
  if (!file || !ReadAt(file, size - kManifestTrailerSize, kManifestTrailerSize, last48)) return std::nullopt;
  return ReadManifestTrailer(last48, size);
}

bool ReadManifestBlocks(const std::filesystem::path& package, const ManifestTrailer& trailer, std::string& manifest,
                        std::string& signature) {
  // Only a trailer that passed the rules comes here; the limits are checked
  // again so that no other caller can make this allocate beyond them.
  if (trailer.manifestLength > kMaxManifestLength || trailer.signatureLength != kSignatureLength) return false;
  std::ifstream file(package, std::ios::binary);
  // The second read runs only when the first succeeded; on false either string may hold partial
  // data.
  return file && ReadAt(file, trailer.manifestOffset, trailer.manifestLength, manifest) &&
         ReadAt(file, trailer.signatureOffset, trailer.signatureLength, signature);
}

namespace {

// kFailed and kShort are kept apart because a failed download has already set its error text,
// while a short answer leaves the text to the caller.
enum class RangeRead { kOk, kFailed, kShort };

RangeRead ReadPackageRange(PackageRangeReader& reader, std::uint64_t first, std::uint64_t last, std::string& out) {
  out.clear();
  // Excluding the largest value keeps the length below from wrapping to 0 for a range that starts
  // at 0.
  if (first > last || last == std::numeric_limits<std::uint64_t>::max()) return RangeRead::kFailed;
  const std::uint64_t length = last - first + 1;

  net::DownloadRequest request;
  request.url = reader.address;
  request.timeout_ms = kRangeTimeoutMs;
  request.max_bytes = length;
  request.allow_url = [](const std::string& url) { return IsAllowedDownloadUrl(url); };
  request.on_data = [&out](const char* data, std::uint64_t size) {
    out.append(data, static_cast<std::size_t>(size));
    return true;
  };
  request.range = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
  request.cancelled = reader.cancelled;

  const net::DownloadResult result = net::Download(request);
  // Set before the result is tested, so the caller learns of it even when the download failed.
  if (result.range_ignored && reader.rangeIgnored) *reader.rangeIgnored = true;
  if (!result.ok) {
    if (reader.error) {
      *reader.error = "could not read the end of " + std::string(FileName(reader.address)) + ": " + result.error;
    }
    return RangeRead::kFailed;
  }
  // The second read goes straight to where the redirects of this one led.
  if (!result.final_url.empty()) reader.address = result.final_url;
  return out.size() == length ? RangeRead::kOk : RangeRead::kShort;
}

}  // namespace

// Folds a failed and a short read into false; FetchSignedManifest calls ReadPackageRange itself
// because it needs the difference.
bool ReadRange(PackageRangeReader& reader, std::uint64_t first, std::uint64_t last, std::string& out) {
  return ReadPackageRange(reader, first, last, out) == RangeRead::kOk;
}

std::optional<UpdateManifest> CheckManifestForRelease(const Release& release, std::string_view manifest,
                                                      std::string_view signature, std::uint64_t manifestOffset,
                                                      std::string* error) {
  const std::string key = ReleaseKey();
  // VerifyManifest gets the signature as hex text, so 64 raw bytes become 128 digits.
  const std::string signatureHex = crypto::HexEncode(signature.data(), signature.size());
  std::optional<UpdateManifest> result = VerifyManifest(manifest, signatureHex, key, error);
  if (!result) return std::nullopt;

  // Compared as text, not by number: "v1.2.0" matches "1.2.0", but "1.2" does not.
  const std::string_view manifestVersion = BareVersion(result->version);
  const std::string_view releaseVersion = BareVersion(release.version);
  if (manifestVersion != releaseVersion) {
    if (error) {
      *error = "the update manifest is for version " + std::string(manifestVersion) + ", not " +
               std::string(releaseVersion);
    }
    return std::nullopt;
  }
  const auto package = result->packages.find(std::string(PlatformName()));
  if (package == result->packages.end() || package->second.name != PackageAssetName(PlatformName())) {
    return Fail(error, "the update manifest has no package for this system");
  }
  // The manifest starts where the package as built ends, so one found at 1000 must state a size of
  // 1000. The sha256 is not compared here, since the package's bytes have not been read.
  if (package->second.size != manifestOffset) {
    return Fail(error, "the update manifest names another package than the one it is in");
  }
  return result;
}

std::optional<UpdateManifest> FetchSignedManifest(const Release& release, std::string* error, bool* rangeIgnored,
                                                  std::function<bool()> cancelled) {
  if (rangeIgnored) *rangeIgnored = false;
  // The size test keeps the start of the trailer's range from wrapping below zero.
  if (release.packageUrl.empty() || release.packageSize < kManifestTrailerSize) {
    return Fail(error, "the release has no package for this system");
  }
  PackageRangeReader reader{release.packageUrl, rangeIgnored, error, std::move(cancelled)};
  const std::uint64_t total = release.packageSize;

  // A range that the host answers short lies past the package's real end
  // (the release states a wrong size): there is no trailer, or no blocks,
  // where the release says, as when a file on disk is read short.
  std::string last48;
  // Range ends are inclusive: for a 1312-byte package this asks for bytes 1264 to 1311.
  switch (ReadPackageRange(reader, total - kManifestTrailerSize, total - 1, last48)) {
    case RangeRead::kOk: break;
    case RangeRead::kFailed: return std::nullopt;
    case RangeRead::kShort: return Fail(error, "the package carries no signed update manifest");
  }
  const std::optional<ManifestTrailer> trailer = ReadManifestTrailer(last48, total);
  if (!trailer) return Fail(error, "the package carries no signed update manifest");

  std::string blocks;
  // Manifest and signature are adjacent, so one request covers both: with the manifest at 1000 and
  // the signature at 1200, bytes 1000 to 1263. The trailer rules keep this sum within the package.
  switch (ReadPackageRange(reader, trailer->manifestOffset, trailer->signatureOffset + kSignatureLength - 1, blocks)) {
    case RangeRead::kOk: break;
    case RangeRead::kFailed: return std::nullopt;
    case RangeRead::kShort: return Fail(error, "the package carries no signed update manifest");
  }
  const std::string_view view(blocks);
  // kOk means the exact length arrived, so what follows the manifest is exactly the 64 signature
  // bytes. Both views point into `blocks`.
  return CheckManifestForRelease(release, view.substr(0, trailer->manifestLength),
                                 view.substr(trailer->manifestLength), trailer->manifestOffset, error);
}

std::optional<UpdateManifest> ReadSignedManifestFile(const Release& release, const std::filesystem::path& package,
                                                     std::string* error) {
  // Positions come from the file's own size; the release's stated packageSize plays no part.
  const std::optional<ManifestTrailer> trailer = ReadManifestTrailer(package);
  std::string manifest;
  std::string signature;
  if (!trailer || !ReadManifestBlocks(package, *trailer, manifest, signature)) {
    return Fail(error, "the package carries no signed update manifest");
  }
  return CheckManifestForRelease(release, manifest, signature, trailer->manifestOffset, error);
}

}  // namespace hv::update

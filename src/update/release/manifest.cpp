/*
 * Turns a signed manifest into an UpdateManifest. VerifyManifest checks the signature over the raw
 * bytes and only then calls ReadManifestDocument, which does no signature check of its own. The
 * reader takes packages before files, because a file's range is checked against its package's
 * size. The first broken rule ends the read with an error text and no partial result.
 */
#include "update/release/manifest.h"

#include <cstdlib>

#include "core/json_reader.h"
#include "update/crypto/ed25519.h"
#include "update/crypto/hex.h"
#include "update/journal/update_paths.h"
#include "update/release/build_settings.h"
#include "update/release/download_hosts.h"
#include "update/release/manifest_document.h"
#include "update/release/version.h"

namespace hv::update {
namespace {

constexpr std::size_t kKeySize = crypto::kEd25519PublicKeySize;
constexpr std::size_t kMaxNumberLength = 19;
constexpr std::size_t kDigestLength = 64;

// Gives nullopt, so a caller can set the text and leave in one statement; `error` may be null.
std::nullopt_t Fail(std::string* error, const char* message) {
  if (error) *error = message;
  return std::nullopt;
}

// A scalar of 1 to 19 characters beginning with a digit; the value is the run
// of digits at its start. Nineteen digits always fit 64 bits.
std::optional<std::uint64_t> Number(const JsonNode* node) {
  // Null is accepted, so the result of Find can be passed straight in and a missing member reads
  // as no number.
  if (node == nullptr || node->is_string || node->is_object) return std::nullopt;
  const std::string& text = node->text;
  if (text.empty() || text.size() > kMaxNumberLength || text[0] < '0' || text[0] > '9') return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  return value;
}

// A non-empty string member.
const std::string* Text(const JsonNode& object, std::string_view key) {
  // The pointer leads into the parsed tree and is valid only as long as that tree; the reader
  // copies the text into its result.
  const JsonNode* member = object.Find(key);
  if (member == nullptr || !member->is_string || member->text.empty()) return nullptr;
  return &member->text;
}

// 64 lower-case hexadecimal digits.
const std::string* Digest(const JsonNode& object, std::string_view key) {
  const JsonNode* member = object.Find(key);
  if (member == nullptr || !member->is_string || member->text.size() != kDigestLength) return nullptr;
  for (const char c : member->text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return nullptr;
  }
  return &member->text;
}

}  // namespace

std::string ReleaseKey() {
  if (TestMode()) {
    const char* test = std::getenv("HV_UPDATE_TEST_PUBLIC_KEY");
    if (test != nullptr && test[0] != '\0') {
      // A test key that does not decode is passed over, and the build's key below is used.
      if (std::optional<std::string> key = crypto::HexDecode(test, kKeySize)) return *key;
    }
  }
  // An empty result is not reported here; VerifyManifest turns it into "no release key" by its
  // length check.
  return crypto::HexDecode(BuiltInReleaseKeyText(), kKeySize).value_or(std::string());
}

std::optional<UpdateManifest> ReadManifestDocument(std::string_view manifest, std::string* error) {
  JsonNode root;
  if (!ParseSignedJsonDocument(manifest, root) || !root.is_object) {
    return Fail(error, "the update manifest is not valid");
  }
  // A missing format gives an empty optional, which differs from 1 and so fails like a wrong
  // number. As only the leading digits count, "1.0" passes.
  if (Number(root.Find("format")) != std::optional<std::uint64_t>(1)) {
    return Fail(error, "the update manifest has an unknown format");
  }
  const std::string* version = Text(root, "version");
  if (version == nullptr || !IsPlainVersion(*version)) return Fail(error, "the update manifest has no version");

  UpdateManifest result;
  result.version = *version;

  // A missing or malformed "packages" member is not refused here, but by the check for an empty
  // map at the end.
  if (const JsonNode* packages = root.Find("packages"); packages != nullptr && packages->is_object) {
    for (const auto& [system, entry] : packages->members) {
      const std::string* name = Text(entry, "name");
      const std::optional<std::uint64_t> size = Number(entry.Find("size"));
      const std::string* sha256 = Digest(entry, "sha256");
      if (name == nullptr || !size || sha256 == nullptr) {
        return Fail(error, "the update manifest lists a package without its size or SHA-256");
      }
      result.packages[system] = Package{*name, *size, *sha256};
    }
  }

  if (const JsonNode* files = root.Find("files"); files != nullptr && files->is_object) {
    for (const auto& [system, list] : files->members) {
      // Creates the system's entry even when its list is not an array, so such a system ends up
      // with an empty file list.
      std::vector<FileEntry>& entries = result.files[system];
      // May be end(): files can be listed for a system without a package. Their ranges then need
      // only two numbers and a "packed" other than 0.
      const auto package = result.packages.find(system);
      if (!list.IsArray()) continue;
      for (const JsonNode& item : list.items) {
        const std::string* path = Text(item, "path");
        const std::optional<std::uint64_t> size = Number(item.Find("size"));
        const std::string* sha256 = Digest(item, "sha256");
        // The updater writes each file below the installation folder: a path
        // that could leave it is refused with the entry.
        if (path == nullptr || !size || sha256 == nullptr) {
          return Fail(error, "the update manifest lists a file without its size or SHA-256");
        }
        if (!IsSafeRelativePath(*path)) return Fail(error, "the update manifest lists a file with an unsafe path");
        FileEntry entry{*path, *size, *sha256, 0, 0};
        const JsonNode* offsetNode = item.Find("offset");
        const JsonNode* packedNode = item.Find("packed");
        // Either member alone leads in here, where the missing one reads as no number and the file
        // is refused.
        if (offsetNode != nullptr || packedNode != nullptr) {
          const std::optional<std::uint64_t> offset = Number(offsetNode);
          const std::optional<std::uint64_t> packed = Number(packedNode);
          bool inside = offset && packed && *packed != 0;
          if (inside && package != result.packages.end()) {
            const std::uint64_t packageSize = package->second.size;
            // Subtracts rather than adding offset and packed, whose sum could wrap. The first test
            // keeps the subtraction from going below 0. With a package of 1000 bytes and offset
            // 900, packed 100 fits and 101 does not.
            inside = *offset <= packageSize && *packed <= packageSize - *offset;
          }
          if (!inside) return Fail(error, "the update manifest lists a file outside its package");
          entry.offset = *offset;
          entry.packed = *packed;
        }
        entries.push_back(std::move(entry));
      }
    }
  }

  if (result.packages.empty()) return Fail(error, "the update manifest lists no package");
  return result;
}

std::optional<UpdateManifest> VerifyManifest(std::string_view manifest, std::string_view signatureHex,
                                             std::string_view publicKey, std::string* error) {
  const std::optional<std::string> signature = crypto::HexDecode(signatureHex, crypto::kEd25519SignatureSize);
  if (!signature) return Fail(error, "the signature file is not a signature");
  // Ed25519Verify gets the key as a bare pointer, so its length has to be settled before the call.
  if (publicKey.size() != kKeySize) return Fail(error, "no release key");
  if (!crypto::Ed25519Verify(signature->data(), manifest.data(), manifest.size(), publicKey.data())) {
    return Fail(error, "the update manifest's signature is not valid");
  }
  return ReadManifestDocument(manifest, error);
}

}  // namespace hv::update

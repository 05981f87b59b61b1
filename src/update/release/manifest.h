// The signed update manifest: a JSON document, signed with the project's
// release key (Ed25519), that names a release's version, each system's update
// package (file name, size, SHA-256) and the files inside each package with
// where their bytes lie in it.
//
// The document, one JSON object (other members are ignored):
//   {"format": 1, "version": "1.2.0",
//    "packages": {"linux": {"name": ..., "size": N, "sha256": "<64 hex>"}},
//    "files": {"linux": [{"path": "bin/hv", "size": N, "sha256": "<64 hex>",
//                         "offset": N, "packed": N}]}}
// A number is a scalar of 1 to 19 characters that begins with a digit; its
// value is the run of digits at its start ("12.5" reads 12). A digest is 64
// lower-case hexadecimal digits. "offset" and "packed" come together or not
// at all; "packed" is never 0 and the range lies inside the package of the
// same system, when the manifest lists one. A file's path must stay inside
// the installation folder (IsSafeRelativePath): the updater writes there.
// A key repeated inside one object makes the document invalid, so the signed
// bytes cannot mean two things to two readers.
//
// The signature covers exactly the document's bytes as stored. Nothing of the
// document is read before the signature has been verified.
// Pure functions, callable from any thread; they neither log nor throw.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::update {

struct Package {
  std::string name;        // the package's asset file name
  std::uint64_t size = 0;  // bytes of the package in front of its manifest block
  std::string sha256;      // SHA-256 of those bytes, 64 lower-case hex digits
};

struct FileEntry {
  std::string path;          // UTF-8, relative to the installation folder, "/" separated
  std::uint64_t size = 0;    // the installed file's size
  std::string sha256;        // the installed file's SHA-256, 64 lower-case hex digits
  std::uint64_t offset = 0;  // where the file's data begins in the package
  std::uint64_t packed = 0;  // bytes of the package holding it; 0 when no place is given
};

struct UpdateManifest {
  std::string version;                                     // a plain version
  std::map<std::string, Package> packages;                 // by system name
  std::map<std::string, std::vector<FileEntry>> files;     // by system name, document order
};

// The key that manifests must be signed with, 32 bytes: in test mode
// (TestMode) the key in HV_UPDATE_TEST_PUBLIC_KEY when that is 64
// hexadecimal digits; otherwise the build's release key; empty when that does
// not decode either.
std::string ReleaseKey();

// The manifest `manifest` when `signatureHex` (128 hexadecimal digits of
// either case, white space around them allowed) is a valid signature of
// exactly those bytes under the 32-byte `publicKey`, and the document keeps
// every rule above. Otherwise none, and `error` (when given) is set to one of:
//   "the signature file is not a signature"
//   "no release key"
//   "the update manifest's signature is not valid"
//   "the update manifest is not valid"                 (not one JSON object)
//   "the update manifest has an unknown format"
//   "the update manifest has no version"
//   "the update manifest lists a package without its size or SHA-256"
//   "the update manifest lists a file without its size or SHA-256"
//   "the update manifest lists a file with an unsafe path"  (absolute, "..", ...)
//   "the update manifest lists a file outside its package"
//   "the update manifest lists no package"
std::optional<UpdateManifest> VerifyManifest(std::string_view manifest, std::string_view signatureHex,
                                             std::string_view publicKey, std::string* error = nullptr);

}  // namespace hv::update

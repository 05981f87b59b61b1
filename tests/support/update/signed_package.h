// Signed update manifests and whole release packages for the update tests,
// written by signed_package.py beside this file (python3-cryptography) under
// a test key that the script makes in the writer's folder on first use. The
// script is an independent writer of the package layout: it shares no table
// or code with the reader under test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hv::test {

struct PackageLayout {
  std::string name;      // file name inside the writer's folder
  // The content in front of the manifest: the bytes of this file when it is
  // set (a setup program, say), else contentSize bytes of the pattern
  // i % 251.
  std::filesystem::path contentFile;
  // The manifest as signed, after "@SIZE@" and "@SHA256@" are replaced by
  // the content's size and lower-case SHA-256.
  std::string manifest;
  std::uint64_t contentSize = 1000;  // content bytes in front of the manifest
  std::uint64_t append = 0;          // bytes after the trailer
  // Trailer fields set after the real ones, "formatVersion=2 reserved=1";
  // magic takes 8 ASCII bytes, the others decimal numbers. Empty for none.
  std::string trailerChanges;
};

class SignedPackageWriter {
 public:
  // `folder` must exist; the key and every file go there.
  explicit SignedPackageWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The test key's public half, 64 lower-case hexadecimal digits (made on
  // first use); empty on failure.
  std::string PublicKeyHex();
  // The same as 32 bytes.
  std::string PublicKey();

  // The signature of each manifest, 128 lower-case hexadecimal digits, in
  // order; empty when the script failed.
  std::vector<std::string> Sign(const std::vector<std::string>& manifests);

  // Writes each package to folder / name; false when the script failed.
  bool WritePackages(const std::vector<PackageLayout>& packages);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  bool Run(const std::string& plan);

  std::filesystem::path folder_;
  int files_ = 0;  // numbering of the manifest files handed to the script
};

}  // namespace hv::test

// Signed releases for the in-game update's tests: a setup program (a
// program prefix that starts with the ELF magic, the payload of the payload
// writer, the payload locator) with the signed manifest of the signed-package
// writer at its end, whose file rows give each file's zlib stream as its
// place in that very file, and the release query's answer that offers it.
// The writers are the independent ones of tests/support (setup_payload.py,
// signed_package.py); nothing here shares code with the updater.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "update/release/manifest.h"

namespace hv::test {

inline constexpr char kLinuxPackageName[] = "HalvanePC.Zeda.Setup-linux";

// How the manifest of a release departs from the package it describes.
struct ReleaseManifestPlan {
  std::string version;                 // the manifest's version; empty: the release's
  std::vector<std::string> unplaced;   // files listed without offset and packed
  std::map<std::string, std::string> wrongDigest;  // file -> the digest the manifest states
  bool noFiles = false;                // "files" holds no row for linux
};

struct GameRelease {
  std::filesystem::path package;            // the signed setup program
  std::string payload;                      // its payload's bytes
  std::map<std::string, std::string> files;  // path -> bytes
  std::vector<update::FileEntry> rows;      // the manifest's rows for linux, in payload order
  std::uint64_t contentSize = 0;            // bytes in front of the manifest block
};

class GameReleaseBuilder {
 public:
  // `folder` must exist; packages are written to folder / <name>.
  explicit GameReleaseBuilder(std::filesystem::path folder);

  // The signing key's public half as 64 hex digits (HV_UPDATE_TEST_PUBLIC_KEY).
  std::string PublicKeyHex();

  // The release `version` of `files` as the package `name`; none when a
  // writer failed (it says why on standard error).
  std::optional<GameRelease> Build(const std::string& name, const std::string& version,
                                   const std::map<std::string, std::string>& files,
                                   const ReleaseManifestPlan& plan = {});

 private:
  std::filesystem::path folder_;
  std::filesystem::path signerFolder_;
  int builds_ = 0;
};

// `count` program files "hv", "bin/f001.dat", ... of 300 to 1500 bytes each,
// different for every `seed`.
std::map<std::string, std::string> ProgramFiles(std::size_t count, std::uint32_t seed);

// The release query's answer in the release-hosting service's form: tag,
// an https page and, when `packageUrl` is not empty, the linux package asset.
std::string ReleaseAnswer(const std::string& tag, const std::string& packageUrl, std::uint64_t packageSize);

}  // namespace hv::test

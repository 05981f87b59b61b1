#include "update/release/known_releases.h"

namespace hv::update {

std::span<const KnownRelease> KnownReleases() {
  // One row {"<digest of the release's game program>", "<version>"} per
  // published release, added when the next release is made.
  return {};
}

std::string KnownReleaseVersion(std::string_view sha256Hex, std::span<const KnownRelease> table) {
  if (sha256Hex.size() != 64) return {};
  for (const KnownRelease& release : table) {
    if (release.sha256 == sha256Hex) return std::string(release.version);
  }
  return {};
}

std::string KnownReleaseVersion(std::string_view sha256Hex) { return KnownReleaseVersion(sha256Hex, KnownReleases()); }

}  // namespace hv::update

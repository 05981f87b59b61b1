// The published releases that a portable copy may hold, known by the SHA-256
// of their game program: a copy without an install record says nothing of
// its version, so the updater recognises it by that program's digest.
//
// The built-in table lists one digest per published game program. It is
// empty: no release of this port has been published before this one.
// Pure functions; any thread may call them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace hv::update {

struct KnownRelease {
  std::string_view sha256;   // 64 lower-case hexadecimal digits
  std::string_view version;  // the release's version text
};

// The built-in table.
std::span<const KnownRelease> KnownReleases();

// The version of the release whose game program has this digest; empty when
// the text is not 64 characters long or no release of `table` has it. Digests
// compare exactly: an upper-case text matches nothing.
std::string KnownReleaseVersion(std::string_view sha256Hex, std::span<const KnownRelease> table);
std::string KnownReleaseVersion(std::string_view sha256Hex);  // with KnownReleases()

}  // namespace hv::update

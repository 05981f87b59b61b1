/*
 * Packs a file path into one 64-bit code made of a masked hash of the stem, a flag at bit 50 and a
 * 13-bit extension hash in the top field. PathCode64 normalises and splits the path, and PathHash
 * hashes both parts. PathCode64WithExtension swaps the extension field of a finished code without
 * needing the path.
 */
#include "formats/pathcode/path_code.h"

#include <string>

#include "core/name_hash.h"

namespace hv {

namespace {

constexpr std::uint64_t kPathSeed0 = 0x9AE16A3B2F90404FULL;
constexpr std::string_view kAssetsPrefix = "/Assets/";

bool IsKnownRoot(std::string_view dir) {
  return dir == "qorv" || dir == "vesk" || dir == "quon" || dir == "zelk";
}

}  // namespace

std::uint64_t PathHash(std::string_view bytes) {
  const std::size_t n = bytes.size();
  const std::size_t tail = n < 8 ? n : 8;
  std::uint64_t seed1 = 0;
  // Packs the last eight bytes at most, final byte lowest: "lua" gives 0x6C7561. The unsigned cast
  // keeps bytes above 0x7F from sign-extending over earlier ones.
  for (std::size_t i = n - tail; i < n; ++i) {
    seed1 = (seed1 << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return CityHash64WithSeeds(bytes.data(), n, kPathSeed0, seed1);
}

std::uint64_t ExtensionCode(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty()) return 0;
  return PathHash(extension) & 0x1FFF;
}

std::uint64_t PathCode64(std::string_view input) {
  std::string path(input);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  std::string_view p = path;

  std::uint64_t outside = 1;
  const bool underAssets = p.starts_with(kAssetsPrefix);
  // The flag clears only when a slash follows a known root: "/Assets/qorv/a" clears it,
  // "/Assets/qorv" does not.
  if (p.size() > kAssetsPrefix.size() && underAssets) {
    const std::string_view rest = p.substr(kAssetsPrefix.size());
    const std::size_t slash = rest.find('/');
    if (slash != std::string_view::npos && IsKnownRoot(rest.substr(0, slash))) outside = 0;
  }
  if (outside && !underAssets && p.starts_with("./")) p.remove_prefix(2);

  const std::size_t lastSlash = p.rfind('/');
  const std::size_t nameStart = lastSlash == std::string_view::npos ? 0 : lastSlash + 1;
  // Searching from the name skips dots in directories; the first dot splits, so "a.b.c" has
  // extension "b.c".
  const std::size_t dot = p.find('.', nameStart);
  std::string_view stem = p;
  std::string_view extension;  // with its dot: ExtensionCode skips exactly one
  if (dot != std::string_view::npos) {
    stem = p.substr(0, dot);
    extension = p.substr(dot);
  }
  // Dropped for unknown roots too, so "/Assets/foo/x" and "foo/x" share one code.
  if (stem.size() > 7 && stem.starts_with(kAssetsPrefix)) stem.remove_prefix(kAssetsPrefix.size());

  const std::uint64_t stemHash = stem.empty() ? 0 : (PathHash(stem) & kPathCodeStemMask);
  return stemHash | (outside << 50) | (ExtensionCode(extension) << kPathCodeExtensionShift);
}

std::uint64_t PathCode64WithExtension(std::uint64_t code, std::string_view extension) {
  const std::uint64_t keep = (std::uint64_t{1} << kPathCodeExtensionShift) - 1;
  return (code & keep) | (ExtensionCode(extension) << kPathCodeExtensionShift);
}

}  // namespace hv

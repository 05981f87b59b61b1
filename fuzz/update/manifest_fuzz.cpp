// The update manifest's document rules, reached behind the signature step
// (which no fuzzer input could pass). Besides not crashing, every manifest
// read keeps the rules it was read by: a plain version, at least one package,
// digests of 64 lower-case hexadecimal digits, paths that stay inside the
// installation and file ranges inside their system's package.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/journal/update_paths.h"
#include "update/release/manifest_document.h"
#include "update/release/version.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

namespace {

bool IsDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto manifest = hv::update::ReadManifestDocument(text, &error);
  if (!manifest) {
    Check(!error.empty());
    return 0;
  }
  Check(error.empty());
  Check(hv::update::IsPlainVersion(manifest->version));
  Check(!manifest->packages.empty());
  for (const auto& [system, package] : manifest->packages) {
    Check(!package.name.empty());
    Check(IsDigest(package.sha256));
  }
  for (const auto& [system, files] : manifest->files) {
    const auto package = manifest->packages.find(system);
    for (const auto& file : files) {
      Check(hv::update::IsSafeRelativePath(file.path));
      Check(IsDigest(file.sha256));
      Check((file.offset == 0 && file.packed == 0) || file.packed != 0);
      if (package != manifest->packages.end() && file.packed != 0) {
        Check(file.offset <= package->second.size && file.packed <= package->second.size - file.offset);
      }
    }
  }
  return 0;
}

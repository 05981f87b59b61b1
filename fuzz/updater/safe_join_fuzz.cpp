// A payload or file-list name. Besides not crashing, every name that
// SafeJoin accepts stays lexically inside the base, holds no NUL byte, and
// the case-insensitive lookup (over a base that does not exist) accepts and
// refuses exactly the same names and gives the same path.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "updater/setup/payload_names.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

namespace {

// Lexically normal, without a trailing separator ("a/b/" and "a/b" alike).
std::filesystem::path Normal(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path base = "/nonexistent-hv-fuzz-base/install";
  std::filesystem::path joined;
  bool accepted = true;
  try {
    joined = hv::setup::SafeJoin(base, name);
  } catch (const std::runtime_error&) {
    accepted = false;
  }
  std::filesystem::path resolved;
  bool resolvedAccepted = true;
  try {
    resolved = hv::setup::ResolveExistingCaseInsensitive(base, name);
  } catch (const std::runtime_error&) {
    resolvedAccepted = false;
  }
  Check(accepted == resolvedAccepted);
  hv::setup::IsUnderDataFolder(name);
  if (!accepted) return 0;
  Check(name.find('\0') == std::string::npos);
  const std::filesystem::path relative = joined.lexically_normal().lexically_relative(base);
  Check(!relative.empty() && *relative.begin() != "..");
  Check(Normal(resolved) == Normal(joined));
  return 0;
}

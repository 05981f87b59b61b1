#include "platform/env.h"

#include <cstdlib>
#include <system_error>

namespace hv {

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool EnvIsSet(const char* name) { return std::getenv(name) != nullptr; }

const std::filesystem::path& ProgramFolder() {
  static const std::filesystem::path folder = [] {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) return exe.parent_path();
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : cwd;
  }();
  return folder;
}

std::filesystem::path CurrentDataDir() { return ProgramFolder() / "data"; }

}  // namespace hv

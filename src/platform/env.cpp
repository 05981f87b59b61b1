/*
 * Reads environment variables and settles which folders the program uses. The program folder comes
 * from the running executable's path, unless an override is set, and the data folder hangs off it.
 * A local folder is taken from the working directory only when it is a real directory on the same
 * mount; otherwise the caller's fallback is returned.
 */
#include "platform/env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <system_error>

namespace hv {

// Unset and empty variables both give an empty string; EnvIsSet tells them apart.
std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool EnvIsSet(const char* name) { return std::getenv(name) != nullptr; }

namespace {
// Built on first use, so it does not depend on the order of static initialisation. No lock guards
// it.
std::filesystem::path& ProgramFolderOverride() {
  static std::filesystem::path folder;
  return folder;
}
}  // namespace

// An empty path lifts the override again.
void OverrideProgramFolderForTests(const std::filesystem::path& folder) { ProgramFolderOverride() = folder; }

const std::filesystem::path& ProgramFolder() {
  // Checked on every call, ahead of the cached folder, so an override works even after the real
  // one was computed.
  if (const std::filesystem::path& forced = ProgramFolderOverride(); !forced.empty()) return forced;
  // Computed once: a later change of working directory does not move the result, even when it came
  // from the fallback below.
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

namespace {

// Whether `dir` (a directory, not a link) is the root of a mount: the kernel
// says so where it can; otherwise its device differs from its parent's.
// Any failure counts as a mount point, so that the caller falls back.
bool IsMountPoint(const std::filesystem::path& dir, const std::filesystem::path& parent) {
  struct statx sx {};
  if (statx(AT_FDCWD, dir.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0) return true;
  // The mask tells whether the kernel reports this attribute at all; without it a clear bit would
  // prove nothing.
  if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  struct stat up {};
  if (stat(parent.c_str(), &up) != 0) return true;
  return sx.stx_dev_major != major(up.st_dev) || sx.stx_dev_minor != minor(up.st_dev);
}

}  // namespace

std::filesystem::path ResolveLocalDirIn(const std::filesystem::path& workDir, std::string_view name,
                                        const std::filesystem::path& fallback) {
  std::error_code ec;
  const std::filesystem::path candidate = workDir / name;
  // The link itself is examined, so a symlink to a directory is not of type directory and gives
  // the fallback.
  const std::filesystem::file_status st = std::filesystem::symlink_status(candidate, ec);
  if (ec || st.type() != std::filesystem::file_type::directory) return fallback;
  if (IsMountPoint(candidate, workDir)) return fallback;
  return candidate;
}

std::filesystem::path ResolveLocalDir(std::string_view name, const std::filesystem::path& fallback) {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? fallback : ResolveLocalDirIn(cwd, name, fallback);
}

}  // namespace hv

/*
 * Checks destination folders, finds the user's own folders and hashes the signed part of a file.
 * The two destination checks return quietly when the folder will do; otherwise they log the path
 * and throw, mostly with a text that leaves the path out. The lookups of user folders do not
 * report a missing folder but leave it out or return an empty path.
 */
#include "updater/setup/folder_checks.h"

#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/log.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/user_folders.h"
#include "update/check/install_files.h"
#include "update/release/signed_package.h"
#include "updater/entry/setup_hooks.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

bool IsFolder(const fs::path& path) {
  // With an error code, a path that is missing or cannot be examined counts as no folder instead
  // of throwing.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Whether two spellings name the home folder itself ("/home/p" and "/home/p/").
bool IsHome(const fs::path& folder, const std::string& home) {
  // Appending an empty part adds a closing slash only where there is none, so both spellings
  // become /home/p/ before they are compared.
  return !home.empty() && folder.lexically_normal() / "" == fs::path(home).lexically_normal() / "";
}

}  // namespace

void RequireWritableFolder(const fs::path& folder, const std::string& probeName, const std::string& label) {
  const update::WriteProbeResult probe = update::ProbeFolderWrite(folder, probeName);
  // The outcomes that break out of the switch share the general message at the end; a probe that
  // cannot be removed throws the system's error with its path instead.
  switch (probe.outcome) {
    case update::WriteProbeOutcome::Writable:
      return;
    case update::WriteProbeOutcome::NotAFolder:
      LogWarn("setup: {} {} is no real folder", label, PathUtf8(folder));
      throw std::runtime_error("The " + label + " must be a writable folder.");
    case update::WriteProbeOutcome::RemoveFailed:
      LogWarn("setup: write probe {} stays: {}", PathUtf8(probe.probe), probe.error.message());
      throw fs::filesystem_error("remove_all", probe.probe, probe.error);
    case update::WriteProbeOutcome::CreateFailed:
      LogWarn("setup: cannot create write probe {}: {}", PathUtf8(probe.probe), probe.error.message());
      break;
    case update::WriteProbeOutcome::ProbeExisted:
      LogWarn("setup: write probe {} was there before the test", PathUtf8(probe.probe));
      break;
    case update::WriteProbeOutcome::WriteFailed:
      LogWarn("setup: cannot write in write probe {}", PathUtf8(probe.probe));
      break;
  }
  throw std::runtime_error("The " + label + " is not writable.");
}

void RejectLinkedDestination(const fs::path& destination) {
  // absolute resolves no links, which keeps them visible to the check. A relative a/b is tested as
  // itself, then a, then the current folder and each folder above it.
  fs::path current = fs::absolute(destination);
  while (!current.empty()) {
    if (IsLinkOrJunction(current)) {
      LogWarn("setup: destination {} lies below the symbolic link {}", PathUtf8(destination), PathUtf8(current));
      throw std::runtime_error("Choose a destination without junctions or symbolic links.");
    }
    fs::path parent = current.parent_path();
    // The root is its own parent, so without this test the loop would not end.
    if (parent == current) break;
    current = std::move(parent);
  }
}

std::vector<fs::path> UserDocumentFolders() {
  const std::string home = GetEnv("HOME");
  struct Known {
    const char* key;
    const char* fallback;
  };
  static constexpr Known kKnown[] = {
      {"XDG_DOWNLOAD_DIR", "Downloads"}, {"XDG_DESKTOP_DIR", "Desktop"}, {"XDG_DOCUMENTS_DIR", "Documents"}};
  std::vector<fs::path> folders;
  for (const Known& known : kKnown) {
    fs::path folder = UserDirectory(known.key, known.fallback);
    // An entry that points at the home folder itself is left out, as it would make all of home
    // count as a download, desktop or document folder.
    if (folder.empty() || IsHome(folder, home) || !IsFolder(folder)) continue;
    folders.push_back(std::move(folder));
  }
  return folders;
}

fs::path UserDesktopFolder() {
  fs::path folder = UserDirectory("XDG_DESKTOP_DIR", "Desktop");
  if (folder.empty() || IsHome(folder, GetEnv("HOME")) || !IsFolder(folder)) return {};
  return folder;
}

std::string HashSignedPart(const fs::path& file) {
  FileHashHooks hooks;
  hooks.cancelled = [] { return ShouldCancel(); };
  // With a trailer, only the bytes before the manifest are hashed: a manifest at offset 1000 of a
  // 1300-byte file leaves the first 1000. Both ways of hashing get the same cancel hook.
  if (const std::optional<update::ManifestTrailer> trailer = update::ReadManifestTrailer(file)) {
    return Sha256FileHex(file, trailer->manifestOffset, hooks);
  }
  return HashFileAtCurrentSize(file, hooks);
}

}  // namespace hv::setup

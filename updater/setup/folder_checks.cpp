#include "updater/setup/folder_checks.h"

#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/log.h"
#include "platform/env.h"
#include "platform/files.h"
#include "update/check/install_files.h"
#include "update/release/signed_package.h"
#include "updater/entry/setup_hooks.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The folders user-dirs.dirs names, by key ("XDG_DOWNLOAD_DIR"): each line
// KEY="value" where the value is "$HOME" followed by a path, or an absolute
// path; a backslash takes the next character as it is. Other lines and
// values are left out.
std::map<std::string, fs::path> ReadUserDirs(const fs::path& file, const std::string& home) {
  std::map<std::string, fs::path> folders;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    std::string raw = line.substr(equals + 1);
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') continue;
    raw = raw.substr(1, raw.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      value.push_back(raw[i]);
    }
    constexpr std::string_view kHome = "$HOME";
    if (value.starts_with(kHome)) {
      if (home.empty()) continue;
      value = home + value.substr(kHome.size());
    }
    if (value.empty() || value[0] != '/') continue;
    folders[key] = fs::path(value);
  }
  return folders;
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Whether two spellings name the home folder itself ("/home/p" and "/home/p/").
bool IsHome(const fs::path& folder, const std::string& home) {
  return !home.empty() && folder.lexically_normal() / "" == fs::path(home).lexically_normal() / "";
}

}  // namespace

void RequireWritableFolder(const fs::path& folder, const std::string& probeName, const std::string& label) {
  const update::WriteProbeResult probe = update::ProbeFolderWrite(folder, probeName);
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
  fs::path current = fs::absolute(destination);
  while (!current.empty()) {
    if (IsLinkOrJunction(current)) {
      LogWarn("setup: destination {} lies below the symbolic link {}", PathUtf8(destination), PathUtf8(current));
      throw std::runtime_error("Choose a destination without junctions or symbolic links.");
    }
    fs::path parent = current.parent_path();
    if (parent == current) break;
    current = std::move(parent);
  }
}

std::vector<fs::path> UserDocumentFolders() {
  const std::string home = GetEnv("HOME");
  std::string configHome = GetEnv("XDG_CONFIG_HOME");
  if (configHome.empty() && !home.empty()) configHome = home + "/.config";
  std::map<std::string, fs::path> named;
  if (!configHome.empty()) named = ReadUserDirs(fs::path(configHome) / "user-dirs.dirs", home);

  struct Known {
    const char* key;
    const char* fallback;
  };
  static constexpr Known kKnown[] = {
      {"XDG_DOWNLOAD_DIR", "Downloads"}, {"XDG_DESKTOP_DIR", "Desktop"}, {"XDG_DOCUMENTS_DIR", "Documents"}};
  std::vector<fs::path> folders;
  for (const Known& known : kKnown) {
    fs::path folder;
    if (const auto it = named.find(known.key); it != named.end()) {
      folder = it->second;
    } else if (!home.empty()) {
      folder = fs::path(home) / known.fallback;
    }
    if (folder.empty() || IsHome(folder, home) || !IsFolder(folder)) continue;
    folders.push_back(std::move(folder));
  }
  return folders;
}

std::string HashSignedPart(const fs::path& file) {
  FileHashHooks hooks;
  hooks.cancelled = [] { return ShouldCancel(); };
  if (const std::optional<update::ManifestTrailer> trailer = update::ReadManifestTrailer(file)) {
    return Sha256FileHex(file, trailer->manifestOffset, hooks);
  }
  return HashFileAtCurrentSize(file, hooks);
}

}  // namespace hv::setup

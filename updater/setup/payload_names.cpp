#include "updater/setup/payload_names.h"

#include <dirent.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void ThrowUnsafe() { throw std::runtime_error("Unsafe payload path."); }

std::string ForwardSlashes(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// The name with "/" separators, checked: throws when it is unsafe. The
// checks are those of SafeJoin over the name's components split at "/"
// (this system's paths have no root name, so a name is absolute exactly
// when it begins with "/").
std::string CheckedName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) ThrowUnsafe();
  std::string relative = ForwardSlashes(name);
  if (relative.front() == '/') ThrowUnsafe();
  std::string_view rest = relative;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view part = rest.substr(0, end);
    if (part == "." || part == ".." || part.find(':') != std::string_view::npos) ThrowUnsafe();
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return relative;
}

fs::path CheckedRelative(const std::string& name) { return fs::path(CheckedName(name)); }

// Calls `visit` with each non-empty component of a checked name, in order.
template <class Visit>
void ForEachPart(std::string_view name, Visit&& visit) {
  while (!name.empty()) {
    const std::size_t end = std::min(name.find('/'), name.size());
    if (end > 0) visit(name.substr(0, end));
    name.remove_prefix(std::min(end + 1, name.size()));
  }
}

// path /= part as std::filesystem does it for a relative part on this
// system: a separator unless the path is empty or already ends with one.
void AppendPart(std::string& path, std::string_view part) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += part;
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The entry of `folder` whose name equals `part` ignoring ASCII case, the
// first in name order; empty when there is none or the folder cannot be read.
// Read with readdir: an install looks up every new file here, and a path
// object per folder entry would cost more than the reading.
std::string CaseFoldedEntry(const fs::path& folder, const std::string& part) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (EqualsIgnoreAsciiCase(name, part) && (found.empty() || name < found)) found = name;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

fs::path SafeJoin(const fs::path& base, const std::string& name) { return base / CheckedRelative(name); }

bool IsUnderDataFolder(std::string name) {
  name = ForwardSlashes(std::move(name));
  std::string first = name.substr(0, name.find('/'));
  while (!first.empty() && (first.back() == '.' || first.back() == ' ')) first.pop_back();
  return ToLowerAscii(first) == "data";
}

void RejectDataFolderFiles(const std::vector<InstalledFile>& files) {
  for (const InstalledFile& file : files) {
    if (IsUnderDataFolder(file.path)) {
      throw std::runtime_error("The installer payload cannot contain files under data/.");
    }
  }
}

void CheckRequiredRuntimeFiles(const std::vector<InstalledFile>& files, const std::vector<std::string>& required) {
  RejectDataFolderFiles(files);
  for (const std::string& name : required) {
    const bool present = std::any_of(files.begin(), files.end(),
                                     [&](const InstalledFile& file) { return EqualsIgnoreAsciiCase(file.path, name); });
    if (!present) throw std::runtime_error("The installer payload is missing required runtime file " + name + ".");
  }
}

std::vector<std::string> RequiredRuntimeFiles() { return {}; }

fs::path ResolveExistingCaseInsensitive(const fs::path& base, const std::string& name) {
  const fs::path relative = CheckedRelative(name);
  fs::path resolved = base;
  bool matching = true;
  for (const fs::path& part : relative) {
    const std::string& text = part.native();
    if (text.empty()) continue;
    if (matching && !Exists(resolved / text)) {
      const std::string entry = CaseFoldedEntry(resolved, text);
      if (!entry.empty()) {
        resolved /= entry;
        continue;
      }
      matching = false;
    }
    resolved /= text;
  }
  return resolved;
}

void CaseInsensitiveLookup::Listing::Insert(const std::string& name) {
  names.insert(name);
  if (folded) Fold(name);
}

void CaseInsensitiveLookup::Listing::Fold(const std::string& name) {
  std::string& first = byLowerCase[ToLowerAscii(name)];
  if (first.empty() || name < first) first = name;
}

const std::string* CaseInsensitiveLookup::Listing::FindFolded(std::string_view part) {
  if (!folded) {
    for (const std::string& name : names) Fold(name);
    folded = true;
  }
  const auto found = byLowerCase.find(ToLowerAscii(part));
  return found != byLowerCase.end() ? &found->second : nullptr;
}

CaseInsensitiveLookup::Listing* CaseInsensitiveLookup::ListingOf(const std::string& folder) {
  const auto kept = listings_.find(folder);
  if (kept != listings_.end()) return &kept->second;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return nullptr;  // not kept: the folder may appear later
  Listing listing;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") listing.names.emplace(name);
  }
  ::closedir(dir);
  return &listings_.emplace(folder, std::move(listing)).first->second;
}

// Works on strings rather than path objects: an install or a comparison
// resolves every file of the payload here, and the path objects' splitting
// and joining cost more than the lookups.
fs::path CaseInsensitiveLookup::Resolve(const std::string& name, bool* exists) {
  const std::string relative = CheckedName(name);
  std::string resolved = base_.native();
  bool matching = true;
  ForEachPart(relative, [&](std::string_view part) {
    if (matching) {
      if (Listing* listing = ListingOf(resolved)) {
        if (!listing->names.contains(part)) {
          if (const std::string* folded = listing->FindFolded(part)) {
            AppendPart(resolved, *folded);
            return;
          }
          matching = false;
        }
      } else {
        std::string candidate = resolved;
        AppendPart(candidate, part);
        // An unreadable folder: only the exact spelling can be found.
        if (!Exists(candidate)) matching = false;
      }
    }
    AppendPart(resolved, part);
  });
  if (exists != nullptr) *exists = matching;
  return fs::path(std::move(resolved));
}

void CaseInsensitiveLookup::Added(const fs::path& resolved) {
  fs::path folder = base_;
  for (const fs::path& part : resolved.lexically_relative(base_)) {
    const auto kept = listings_.find(folder.native());
    if (kept != listings_.end()) kept->second.Insert(part.native());
    folder /= part;
  }
}

}  // namespace hv::setup

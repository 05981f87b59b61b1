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

// The checked relative name with "/" separators; throws when it is unsafe.
fs::path CheckedRelative(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) ThrowUnsafe();
  const fs::path relative(ForwardSlashes(name));
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) ThrowUnsafe();
  for (const fs::path& part : relative) {
    const std::string& text = part.native();
    if (text.empty()) continue;
    if (text == "." || text == ".." || text.find(':') != std::string::npos) ThrowUnsafe();
  }
  return relative;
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
  std::string& first = byLowerCase[ToLowerAscii(name)];
  if (first.empty() || name < first) first = name;
}

const CaseInsensitiveLookup::Listing* CaseInsensitiveLookup::ListingOf(const fs::path& folder) {
  const auto kept = listings_.find(folder.native());
  if (kept != listings_.end()) return &kept->second;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return nullptr;  // not kept: the folder may appear later
  Listing listing;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name(entry->d_name);
    if (name != "." && name != "..") listing.Insert(name);
  }
  ::closedir(dir);
  return &listings_.emplace(folder.native(), std::move(listing)).first->second;
}

fs::path CaseInsensitiveLookup::Resolve(const std::string& name, bool* exists) {
  const fs::path relative = CheckedRelative(name);
  fs::path resolved = base_;
  bool matching = true;
  for (const fs::path& part : relative) {
    const std::string& text = part.native();
    if (text.empty()) continue;
    if (matching) {
      if (const Listing* listing = ListingOf(resolved)) {
        if (listing->names.count(text) == 0) {
          const auto folded = listing->byLowerCase.find(ToLowerAscii(text));
          if (folded != listing->byLowerCase.end()) {
            resolved /= folded->second;
            continue;
          }
          matching = false;
        }
      } else if (!Exists(resolved / text)) {
        matching = false;  // an unreadable folder: only the exact spelling can be found
      }
    }
    resolved /= text;
  }
  if (exists != nullptr) *exists = matching;
  return resolved;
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

#include "platform/user_folders.h"

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/files.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// The value the user-dirs.dirs file gives `key`; empty when it cannot be
// read or names none.
fs::path ReadUserDir(const fs::path& file, const std::string& key, const std::string& home) {
  const std::optional<std::string> text = ReadWholeFileText(file);
  return text ? UserDirFromText(*text, key, home) : fs::path();
}

// The folder user-dirs.dirs names for `key`; empty when it names none.
fs::path NamedUserDirectory(const char* key, const std::string& home) {
  const fs::path configHome = ConfigHomeFrom(GetEnv("XDG_CONFIG_HOME"), home);
  if (configHome.empty()) return {};
  return ReadUserDir(configHome / "user-dirs.dirs", key, home);
}

}  // namespace

fs::path ConfigHomeFrom(const std::string& xdgConfigHome, const std::string& home) {
  // A relative value counts as unset, as for XDG_DATA_HOME: it would name a
  // folder below whatever the working folder happens to be.
  if (!xdgConfigHome.empty() && xdgConfigHome[0] == '/') return fs::path(xdgConfigHome);
  if (home.empty()) return {};
  return fs::path(home) / ".config";
}

fs::path UserDirFromText(std::string_view text, const std::string& key, const std::string& home) {
  std::istringstream in{std::string(text)};
  std::string line;
  fs::path found;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos || line.substr(0, equals) != key) continue;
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
    found = fs::path(value);  // a later line replaces an earlier one
  }
  return found;
}

fs::path UserDataHome() {
  const std::string data = GetEnv("XDG_DATA_HOME");
  if (!data.empty() && data[0] == '/') return fs::path(data);
  const std::string home = GetEnv("HOME");
  if (home.empty()) return {};
  return fs::path(home) / ".local" / "share";
}

fs::path UserDirectory(const char* key, const char* fallback) {
  const std::string home = GetEnv("HOME");
  fs::path named = NamedUserDirectory(key, home);
  if (!named.empty()) return named;
  if (home.empty()) return {};
  return fs::path(home) / fallback;
}

fs::path PicturesFolder() {
  const std::string home = GetEnv("HOME");
  fs::path named = NamedUserDirectory("XDG_PICTURES_DIR", home);
  if (!named.empty()) return named;
  const std::string profile = GetEnv("USERPROFILE");
  if (!profile.empty()) return fs::path(profile) / "Pictures";
  if (home.empty()) return {};
  return fs::path(home) / "Pictures";
}

}  // namespace hv

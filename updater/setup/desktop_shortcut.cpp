/*
 * Writes the desktop entry of an installation and reads it back to learn which folder it belongs
 * to. Writing quotes the program path for Exec and then escapes the whole value; reading undoes
 * the two layers in the opposite order, so a change to one side needs its counterpart on the
 * other. Removal relies on that reading: it compares the folder found in the entry with the given
 * one and deletes the file only when they are the same folder.
 */
#include "updater/setup/desktop_shortcut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <span>
#include <system_error>

#include "platform/durable_write.h"
#include "platform/files.h"
#include "update/check/install_files.h"
#include "updater/setup/folder_checks.h"
#include "updater/setup/uninstall.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// A string value of a desktop entry.
std::string EscapeValue(std::string_view text) {
  // A raw line feed in a path would end the entry's line early and turn the rest of the path into
  // a line of its own.
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Undoes the string escapes of a desktop entry value. An escape the format
// does not define keeps its backslash, for the Exec quoting below it.
std::string UnescapeValue(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as text. Elsewhere the index
    // moves past both characters, so two backslashes and an n become one backslash and an n, not a
    // line feed.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    switch (next) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        out += '\\';
        out += next;
    }
  }
  return out;
}

// The Exec value of the entry's [Desktop Entry] group; nothing when the
// file cannot be read, is larger than an entry ever is, or has none.
std::optional<std::string> ReadExecValue(const fs::path& file) {
  constexpr std::uintmax_t kMaxEntryBytes = 64 * 1024;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kMaxEntryBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  bool inMainGroup = false;
  while (std::getline(in, line)) {
    // Lines ending in CR LF are accepted too; a CR left in place would make the group name below
    // fail to match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Other groups of an entry can have an Exec line of their own, so only lines after this
      // exact header count, until the next group starts.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (inMainGroup && line.starts_with("Exec=")) return line.substr(5);
  }
  return std::nullopt;
}

}  // namespace

std::string ExecProgram(std::string_view execValue) {
  const std::string value = UnescapeValue(execValue);
  std::size_t i = value.find_first_not_of(' ');
  if (i == std::string::npos) return {};
  std::string program;
  bool quoted = false;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    // A backslash escapes only inside quotes; outside them it is an ordinary character of the
    // program's name.
    if (quoted && c == '\\' && i + 1 < value.size()) {
      program += value[++i];
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      // Only a doubled percent sign is reduced: 100%% becomes 100%, while a single sign, as in %f,
      // stays as written.
      program += '%';
      ++i;
    } else if (c == ' ' && !quoted) {
      break;
    } else {
      program += c;
    }
  }
  if (quoted) return {};
  return program;
}

fs::path FindShortcutInstall() {
  const fs::path desktop = UserDesktopFolder();
  if (desktop.empty()) return {};
  const std::optional<std::string> exec = ReadExecValue(desktop / kShortcutFileName);
  if (!exec) return {};
  // An empty result of ExecProgram ends here as well, since an empty path is not absolute. A path
  // ending in a slash names no program file.
  const fs::path program(ExecProgram(*exec));
  if (!program.is_absolute() || !program.has_filename()) return {};
  return program.parent_path();
}

void RemoveDesktopShortcut(const fs::path& installation) {
  const fs::path target = FindShortcutInstall();
  if (target.empty()) return;
  struct stat shortcutFolder {};
  struct stat installFolder {};
  // stat follows links, so different spellings of one folder still match. Both folders must exist
  // at this point: once the installation is gone, the shortcut stays.
  if (::stat(target.c_str(), &shortcutFolder) != 0 || ::stat(installation.c_str(), &installFolder) != 0) return;
  if (shortcutFolder.st_dev != installFolder.st_dev || shortcutFolder.st_ino != installFolder.st_ino) return;
  (void)::unlink((UserDesktopFolder() / kShortcutFileName).c_str());
}

std::string QuoteExecArgument(std::string_view argument) {
  std::string out = "\"";
  for (const char c : argument) {
    // For /opt/50% $x/hv this gives "/opt/50%% \$x/hv"; EscapeValue then doubles the backslash,
    // and ExecProgram turns the result back into the first path.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

std::string DesktopEntryText(const fs::path& installation) {
  const std::string folder = PathUtf8(installation);
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += std::string("Name=") + kProductName + "\n";
  text += std::string("Comment=") + kProductName + "\n";
  text += "Exec=" + EscapeValue(QuoteExecArgument(PathUtf8(installation / update::kGameProgramName))) + "\n";
  // Path and Icon hold one plain string, not a command line, so they are escaped but not quoted.
  text += "Path=" + EscapeValue(folder) + "\n";
  text += "Icon=" + EscapeValue(PathUtf8(installation / "icon0.png")) + "\n";
  return text;
}

void CreateDesktopShortcut(const fs::path& installation) {
  const fs::path desktop = UserDesktopFolder();
  if (desktop.empty()) return;
  const std::string text = DesktopEntryText(installation);
  const fs::path target = desktop / kShortcutFileName;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  (void)WriteFileDurably(target, desktop / (std::string(".") + kShortcutFileName + ".new"),
                         std::span(bytes, text.size()));
}

}  // namespace hv::setup

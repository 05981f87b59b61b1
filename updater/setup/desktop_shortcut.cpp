#include "updater/setup/desktop_shortcut.h"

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

}  // namespace

std::string QuoteExecArgument(std::string_view argument) {
  std::string out = "\"";
  for (const char c : argument) {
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

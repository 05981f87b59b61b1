// The desktop shortcut to an installation's game: a desktop entry
// "Halvane PC Zeda.desktop" in the player's desktop folder (UserDesktopFolder,
// folder_checks.h):
//
//   [Desktop Entry]
//   Type=Application
//   Name=Halvane PC Zeda
//   Comment=Halvane PC Zeda
//   Exec=<the quoted path of <folder>/hv>
//   Path=<folder>
//   Icon=<folder>/icon0.png
//
// Exec holds the path as one argument in double quotes, with '"', '`', '$'
// and '\' escaped by a backslash and '%' doubled, and the whole value then
// escaped as every string value is ('\' as "\\"; a line feed, tab or
// carriage return as "\n", "\t", "\r"). A program file carries no icon here,
// so the icon is the game's own icon0.png that the install imports.
//
// The entry is written under a temporary name beside it and renamed over an
// older one, so a second install replaces it whole.
//
// The uninstall reads the entry back: the installation it belongs to is the
// folder that holds its Exec line's program (the first argument, unquoted and
// unescaped by the same rules), and it goes only with that installation.
//
// Threads: the caller's. Never throws; every failure (no desktop folder, a
// write refused) means no shortcut and is not reported.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hv::setup {

inline constexpr char kShortcutFileName[] = "Halvane PC Zeda.desktop";

// The text of the entry for `installation`.
std::string DesktopEntryText(const std::filesystem::path& installation);

// A path as one quoted argument of an Exec line, before the string escaping.
std::string QuoteExecArgument(std::string_view argument);

void CreateDesktopShortcut(const std::filesystem::path& installation);

// The program an Exec value starts: its first argument after the string
// escapes are undone, the double quotes and backslash escapes removed and
// "%%" made "%". Empty when the value holds no argument or an unclosed quote.
std::string ExecProgram(std::string_view execValue);

// The folder the desktop shortcut's program lies in; empty when there is no
// shortcut, it has no Exec line, or its program is no absolute path.
std::filesystem::path FindShortcutInstall();

// Deletes the desktop shortcut when FindShortcutInstall names the same
// folder (the same device and inode) as `installation`; a shortcut to any
// other folder stays. Failures are ignored.
void RemoveDesktopShortcut(const std::filesystem::path& installation);

}  // namespace hv::setup

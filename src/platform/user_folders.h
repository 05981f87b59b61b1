// Where the signed-in user's own folders are: the folder for per-user
// program data and the named user folders (downloads, desktop, documents).
// On this system these are the XDG base and user directories:
//   UserDataHome   $XDG_DATA_HOME when it is an absolute path, else
//                  $HOME/.local/share
//   UserDirectory  the key's entry in user-dirs.dirs ($XDG_CONFIG_HOME when it is
//                  an absolute path, else ~/.config): a line KEY="value", the value "$HOME" followed
//                  by a path or an absolute path, a backslash taking the next
//                  character as it is; else $HOME/<fallback>
//   PicturesFolder the desktop's pictures folder: XDG_PICTURES_DIR as
//                  UserDirectory reads it, else $USERPROFILE/Pictures, else
//                  $HOME/Pictures
// All are empty when nothing names the folder (no home). None checks
// that the folder exists. Threads: any; the environment is read each call.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hv {

std::filesystem::path UserDataHome();

// `key` as user-dirs.dirs names it ("XDG_DESKTOP_DIR"), `fallback` the
// folder's name below the home folder ("Desktop").
std::filesystem::path UserDirectory(const char* key, const char* fallback);

std::filesystem::path PicturesFolder();

// The per-user configuration folder for these values of XDG_CONFIG_HOME and
// HOME: the first when it is an absolute path (a relative one counts as
// unset), else <home>/.config; empty when neither names one.
std::filesystem::path ConfigHomeFrom(const std::string& xdgConfigHome, const std::string& home);

// The folder the text of a user-dirs.dirs file gives `key`, read as
// UserDirectory reads it (a later line replacing an earlier one), with
// "$HOME" replaced by `home`; empty when the text names none, or one that
// is neither below a known home nor absolute.
std::filesystem::path UserDirFromText(std::string_view text, const std::string& key, const std::string& home);

}  // namespace hv

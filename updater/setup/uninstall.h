// The uninstall side of an installation: the per-user uninstall entry that
// lists it among the user's installed programs, the removal of its files, and
// the size of a folder.
//
// The uninstall entry is a key file, one per user (a second registration
// describes the installation registered last):
//   $XDG_DATA_HOME/hv-updater/uninstall/HV_PC_Zeda.ini   (UserDataHome)
// one "Name=value" line per value, in this order, numbers in decimal:
//   DisplayName           "Halvane PC Zeda"
//   DisplayVersion        hv::VersionText()
//   Publisher             "Halvane PC Zeda"
//   InstallLocation       the folder as given, not quoted
//   DisplayIcon           <folder>/hv followed by ",0", not quoted
//   UninstallString       Q(<folder>/hv-updater) --uninstall Q(<folder>)
//   QuietUninstallString  Q(<folder>/hv-updater) --uninstall --silent Q(<folder>)
//   NoModify              1
//   NoRepair              1
//   EstimatedSize         FolderSize in KiB, only from 1024 bytes to 2^42 - 1
// where Q is hv::QuoteArgument. Values an earlier registration wrote that
// this one does not (EstimatedSize of a folder now under 1 KiB) stay, as
// the values of a registry key do. The file is replaced in one rename.
//
// Threads: the caller's. Nothing here shows a window; the uninstall command
// words the result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::setup {

inline constexpr char kUninstallEntryName[] = "HV_PC_Zeda";
inline constexpr char kProductName[] = "Halvane PC Zeda";
inline constexpr std::uint64_t kMaxEstimatedSizeBytes = 4398046511103;  // 2^32 KiB - 1 byte

// The entry's file: UserDataHome()/hv-updater/uninstall/HV_PC_Zeda.ini;
// empty when there is no user data folder.
std::filesystem::path UninstallEntryPath();

// The values of an entry's text: its "Name=value" lines in order, a CR
// ending a line dropped; other lines (no "=", or "=" first) are left out.
std::vector<std::pair<std::string, std::string>> UninstallEntryFromText(std::string_view text);

// The values the entry gets for `installation` (the EstimatedSize from
// FolderSize when it is in range), in the order above.
std::vector<std::pair<std::string, std::string>> UninstallEntryValues(const std::filesystem::path& installation);

// Writes the entry for `installation`. A file that cannot be written, and
// a folder whose name holds a line break (which the key file cannot hold),
// mean no entry; nothing is reported and nothing thrown.
void RegisterUninstallEntry(const std::filesystem::path& installation);

// Deletes the entry: 0, ENOENT when there was none, else the errno of the
// failed removal.
int DeleteUninstallEntry();

struct RemovalResult {
  std::int32_t removed = 0;   // names of the removal set that existed and were removed
  std::int32_t failed = 0;    // names that existed and could not be removed
  bool folderRemoved = false;  // the installation folder itself went at the end
};

// Removes an installation's files: the names of its install record (none
// under data/), of its hv-files.json and the fixed "hv-install-manifest.txt",
// "hv", "hv-updater", "install-notes.txt", "install-extraction.log", each
// once, in byte order, each found whatever its letter case. A name that
// leaves the folder, lies below a link, or does not exist (a link whose
// target is gone included) is skipped uncounted; a name under data/ or mods/
// too unless `removeUserData` is set, so the player's saves and mods stay.
// Each entry is removed by itself: a link and not its target, a folder only
// when empty. With `removeUserData` data/ and mods/ then go with everything
// in them, and so does what the setup copied in: the title folder (the
// game's archives, their source record and pictures; a link in its place is
// the player's and stays) and "icon0.png". Then every real folder below the installation that is empty goes,
// the longest path first, and the installation itself when it is empty.
// Throws "This folder does not contain an installation of Halvane PC Zeda."
// for a folder without an installation, and what InspectInstallFolder
// throws for a path that is no usable folder.
RemovalResult RemoveInstallation(const std::filesystem::path& installation, bool removeUserData);

// The bytes of every entry below `folder`: files at their size, a link at
// its target's size (a link to a folder is not entered, and adds 0), folders
// 0, entries whose size cannot be read 0; subfolders that cannot be opened
// are skipped. 0 when the folder itself cannot be opened. Never throws.
std::uint64_t FolderSize(const std::filesystem::path& folder);

}  // namespace hv::setup

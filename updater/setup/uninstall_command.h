// The uninstall command: `hv-updater --uninstall [folder] [--silent]
// [--remove-data] [--self-delete]` (options in any order, the last plain
// argument the folder; without one, the folder that holds the running
// program). It removes an installation of the port: the desktop shortcut when
// it points into it, the installation's files (the player's data/ and mods/
// stay unless --remove-data) and the uninstall entry.
//
// The updater usually runs from the very folder it removes, so a run from
// inside it hands the work to a copy of itself outside the folder and ends.
// The copy lives in a folder made for it alone (mkdtemp, mode 0700) below
// $XDG_RUNTIME_DIR when that is an absolute path, else below the temporary
// folder:
//   <base>/hv-uninstall-XXXXXX/hv-uninstall-<pid of the first run>
// created with O_CREAT | O_EXCL | O_NOFOLLOW, so nothing another user placed
// under a known name is followed, overwritten or run. The copy is started
// detached with the arguments
//   --uninstall --silent --self-delete [--remove-data] <folder>
// removes the installation (first waiting for the installation's own
// hv-updater to go), and just before it ends, however its run ended, unlinks
// its own file and its private folder; a running program's file may be
// deleted here, so no helper outlives it. When the copy cannot be made or started, the first run does
// the removal itself.
//
// Boxes go through the updater's message boxes (updater/entry/message_box.h)
// titled "Halvane PC Zeda Setup"; a silent run and the copy show none.
//
// Threads: the caller's (the main thread of the uninstall mode).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace hv::setup {

inline constexpr char kUninstallOption[] = "--uninstall";
inline constexpr char kUninstallCopyPrefix[] = "hv-uninstall-";

// The uninstall mode's arguments.
struct UninstallArguments {
  std::filesystem::path folder;
  bool silent = false;
  bool removeData = false;
  bool selfDelete = false;
};

// The arguments after "--uninstall": "--silent", "--remove-data" and
// "--self-delete" set their flag; any other argument is the folder, the last
// one winning. Without one, the folder of `ownProgram` (the running program).
UninstallArguments ParseUninstallArguments(std::span<const std::string> arguments,
                                           const std::filesystem::path& ownProgram);

// Removes the installation in `folder` as described above; returns the exit
// code: 1 when the folder holds no installation (an empty or missing folder),
// else 0 (removed, declined, or handed to the copy). What the inspection or
// the removal throws passes on.
int Uninstall(const std::filesystem::path& folder, bool silent, bool removeData, bool selfDelete);

// The texts of the uninstall's boxes.
std::string NoInstallationText(const std::filesystem::path& folder);
std::string UninstallQuestionText(const std::filesystem::path& folder, bool removeData);
std::string UninstalledText(std::int32_t removedFiles);

// The arguments the copy is started with, and the command line that stands
// for them in the status log (each part through hv::QuoteArgument).
std::vector<std::string> CopyArguments(const std::filesystem::path& folder, bool removeData);
std::string CopyCommandLine(const std::filesystem::path& copy, const std::filesystem::path& folder,
                            bool removeData);

// Whether `path` lies inside `folder`: both made absolute with their links
// resolved (the running program's own path comes resolved), and the path
// relative to the folder neither empty nor beginning with "..". False when
// either cannot be resolved.
bool IsInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

// Copies `program` into a new private folder below `base`, named for `pid`,
// executable by its owner only; the copy's path, or empty when it could not
// be made (nothing is then left behind).
std::filesystem::path MakePrivateCopy(const std::filesystem::path& program, const std::filesystem::path& base,
                                      std::uint32_t pid);

// What tests replace: the running program's path (hv::ExecutablePath), the
// start of the copy (hv::StartDetachedProcess in the current folder), and the
// pause of 100 ms between the copy's tries to delete the installation's
// updater. An empty member keeps the real one.
struct UninstallSeams {
  std::function<std::filesystem::path()> ownProgram;
  std::function<bool(const std::filesystem::path& program, const std::vector<std::string>& arguments)> start;
  std::function<void()> pause;
};
void SetUninstallSeams(UninstallSeams seams);

}  // namespace hv::setup

// What an install or update may touch inside an installation, told from the
// relative path alone: the player's own paths (which stay), the port's own
// program files (which go with the program even where no file list names
// them), the program bundles that are replaced as a whole, and the leftover
// temporary entries beside an installation.
//
// Relative paths are UTF-8 texts relative to the installation folder with "/"
// as separator; a caller asking about a folder appends a "/" ("mods/").
//
// An installation's layout, as far as these rules go:
//   data/                 the player's data folder (saves, settings copy, logs)
//   CUSA58203/            the title folder with the imported game archives;
//                         an older installation's may carry another name
//                         beginning with a title id ("CUSA58214-app/")
//   mods/ saves/ screenshots/ photos/ enhanced-textures/
//                         the player's folders, in any letter case
//   hv.ini, *.log, install-notes.txt, icon0.png
//                         the player's settings, logs, the install notes and
//                         the game's icon imported from the player's copy
// Temporary entries of an install or update lie in the installation's parent
// folder and begin ".hv-install-" or ".hv-update-".
//
// Threads: any; nothing here keeps state.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hv::setup {

inline constexpr char kInstallTempPrefix[] = ".hv-install-";
inline constexpr char kUpdateTempPrefix[] = ".hv-update-";

// Whether the path belongs to the player or to the installer's own records,
// so that no install or update removes or replaces it and the cleanup of
// emptied folders stops there. Backslashes count as "/". True for:
//   a path under the data folder (IsUnderDataFolder);
//   a path beginning, ignoring ASCII case, with mods/, cusa58203/,
//   enhanced-textures/, saves/, screenshots/ or photos/;
//   a path with a "/" whose first component begins with a title id
//   (TitleIdPrefix: CUSA12345/, cusa12345_backup/; not CUSA123456/);
//   hv.ini, any name ending in .log (at least 4 characters),
//   install-notes.txt and icon0.png, ignoring ASCII case.
// No other tool's settings or record files are known, so none is added.
bool IsPlayerPath(std::string relative);

// Whether a file found inside an installation is one of the port's own
// program files although no file list names it. Exact bytes, case matters:
//   equal to     hv, hv.exe, libxess.dll, manifest.json, nvngx_dlss.dll,
//                README-UPDATE.txt, amd_fidelityfx_vk.dll,
//                voice/cmudict-en-us.dict
//   beginning    voice/en-us/, voice/vosk/, nerith_date/, extractor/
//   shaders/ ... ending in .spv
bool IsReleaseProgramFile(const std::string& relative);

// Whether folder/chunk1.psarc and folder/texture.qar both exist and are
// neither folders nor links. Presence only; the contents are not read. A
// status that cannot be read, or an empty folder path, gives false.
bool GameArchivesPresent(const std::filesystem::path& folder);

// Removes one leftover temporary entry of an install or update, a file or a
// folder with everything in it, when it lies directly in `folder`, is no
// symbolic link and its name begins ".hv-install-" or ".hv-update-" (case
// matters). Anything else, and every failure, leaves it where it is.
void RemoveLeftoverTempEntry(const std::filesystem::path& folder, const std::filesystem::path& entry);

// The first bundle b of the list for which the path is b or begins with b
// followed by "/" (exact bytes); "" when the path lies in no bundle.
std::string BundleOf(const std::vector<std::string>& bundles, const std::string& relative);

// The paths with every path inside a bundle replaced by the bundle's name,
// each resulting text once, in the order of first occurrence. With
// `dropReplaced`, paths inside a bundle listed in `replacedBundles` are left
// out: nothing inside a bundle that is replaced as a whole is removed on its
// own.
std::vector<std::string> MapToBundles(const std::vector<std::string>& bundles,
                                      const std::vector<std::string>& replacedBundles,
                                      const std::vector<std::string>& paths, bool dropReplaced);

}  // namespace hv::setup

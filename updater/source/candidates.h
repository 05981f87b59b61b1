// The game's icon (icon0.png) and title picture (pic1.png) taken from the
// player's game source, the search for the player's copies of the game near
// an installation, and the test that keeps a source inside the installation
// from counting as one. Used when an install or repair finds a picture
// missing.
//
// Where a picture is looked for:
//   a package file (first bytes 7F 43 4E 54)  its own entry of that name
//                                              (ReadPkgPng), else
//   any regular file                           sce_sys/<name> in the folder
//                                              that holds it
//   a folder (or a link to one)                its sce_sys/<name>, else that of
//                                              its first subfolder (listing
//                                              order) holding one; one level
// A picture is a PNG of 8 bytes to 8 MiB (ReadSysPng, ReadPkgPng).
//
// Nothing here writes, throws for a bad or missing file, or enters a link
// below the paths it is given. Threads: any.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hv::setup {

inline constexpr std::size_t kCandidateEntryLimit = 4000;
inline constexpr std::size_t kPictureFolderLimit = 256;

// The picture's bytes from a package file or dump folder (see above); no
// value for an empty or missing path or when no source place holds it. At
// most 256 subfolders of a folder are looked into.
std::optional<std::string> FindGamePicture(const std::filesystem::path& source, const std::string& name);

// The package files and dump folders of a known release (AddKnownReleaseCandidate)
// among the entries of the roots and of their subfolders, in the order
// found. Roots that are empty, missing or links are passed over. A subfolder
// whose sce_sys/param.sfo names a known release is offered but not entered;
// any other real subfolder is entered one level. One count of examined
// entries runs over all roots and both levels: from the 4000th on, nothing
// more is looked at.
std::vector<std::filesystem::path> FindSourceCandidates(const std::vector<std::filesystem::path>& roots);

// Whether the existing `path` lies outside `base` (a canonical folder): true
// when the weakly canonical absolute form of the path does not begin with all
// of base's elements. The base itself and what lies in it, an empty path, a
// path that does not exist (a dangling link exists) and one whose canonical
// form cannot be found give false. Throws the std::filesystem::filesystem_error
// of "absolute" when the path cannot be made absolute.
bool IsOutsideFolder(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace hv::setup

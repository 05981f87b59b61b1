// The console game's title picture and icon, copied from the player's copy
// into an installation's staging folder so they reach the installation with
// the other staged files. Both belong to the player's game, not to the
// port, so they are looked for wherever the player's copy can be found; a
// picture that cannot be found or written is reported or left out, and
// neither ends the installation.
//
//   title picture  <title folder>/sce_sys/pic1.png   (not for a portable copy)
//   icon           icon0.png at the top              (only with the desktop shortcut)
//
// Title picture: nothing is done when the installation already has it as a
// regular file. Otherwise the candidate sources are asked in order, then
// the player's copies that FindSourceCandidates finds below the
// installation's parent folder and the search folders (those inside the
// installation or inside the staging folder pass). Icon: only the first
// candidate is asked.
//
// Threads: the install's own. Never throws for a missing or unreadable
// source or a refused write.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hv::setup {

inline constexpr char kTitlePictureName[] = "pic1.png";
inline constexpr char kIconName[] = "icon0.png";

struct GamePictureRequest {
  std::filesystem::path installation;  // absolute
  std::filesystem::path staging;       // absolute
  std::string titleFolder;             // e.g. "CUSA58203"
  std::vector<std::filesystem::path> candidates;  // existing, outside the installation, in order
  bool portable = false;               // a portable copy: no title picture
  bool wantIcon = false;               // the desktop shortcut was asked for
  std::function<std::vector<std::filesystem::path>()> searchFolders;  // may be empty
};

struct GamePictureResult {
  std::vector<std::string> extraNames;  // staged names written: "<title>/sce_sys/pic1.png", "icon0.png"
  bool pictureMissing = false;          // needed, and found nowhere
  std::optional<std::filesystem::path> foundBySearch;  // the absolute copy the search took the picture from
};

GamePictureResult CopyGamePictures(const GamePictureRequest& request);

}  // namespace hv::setup

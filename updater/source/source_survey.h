// What the path the player chose as the game source holds: an unencrypted
// console package, handed whole to the extraction program, or a dumped game
// folder, found within three levels below a chosen folder and identified by
// its release. The search is the game's own (vfs/game_source.h) with the
// updater's test at each folder. Nothing here writes.
#pragma once

#include <filesystem>
#include <optional>

#include "updater/source/game_source_info.h"

namespace hv::setup {

// The texts a refused choice shows to the player.
inline constexpr char kSelectGameText[] =
    "Select your Halvane game: a fake PKG, or the game folder from your console dump.";
inline constexpr char kNotPackageText[] =
    "This file is not a PS4 package or a Halvane archive. Select a Halvane fake PKG, or the game folder from your "
    "dump.";
inline constexpr char kNoGameDataText[] =
    "No Halvane game data was found here. Select the folder that holds chunk1.psarc and texture.qar (decrypted, "
    "from your own console's dump), or your Halvane fake PKG.";
inline constexpr char kSeveralPackagesText[] = "This folder has several PKG files. Select the Halvane package itself.";

// The folder as a game folder: no value when it lacks the psarc or the QAR
// archive under every name. With both, reads the title and content id from
// its sce_sys/param.sfo (or its parent's, when its own gives neither), takes
// the title id from the content id when only that is there, and identifies
// the release. Throws std::runtime_error "This folder holds another game
// (<title id or "no Halvane levels in its path list">), not Halvane" when the
// release is refused.
std::optional<GameSourceCheck> CheckGameFolder(const std::filesystem::path& folder);

// The game source in the chosen path: a file with the package magic is a
// package whatever its name; any other file selects the game folder that
// holds it; a folder is searched breadth-first three levels deep with
// CheckGameFolder at each folder (its refusal ends the search), and when no
// game folder turns up, a single package file directly inside it is taken.
// Throws std::runtime_error with one of the texts above, or the refusal of
// CheckGameFolder, when the choice cannot be used.
GameSourceCheck InspectGameSource(const std::filesystem::path& chosen);

}  // namespace hv::setup

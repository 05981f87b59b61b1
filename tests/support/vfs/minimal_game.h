// The smallest files that pass the game-folder and package checks
// (vfs/game_source.h): for tests of finding and choosing game files, where
// the archives' contents do not matter. A test that mounts the archives
// writes a synthetic game (synthetic_game.h) instead.
#pragma once

#include <filesystem>
#include <vector>

namespace hv::test {

// "PSAR" and 60 zero bytes.
std::vector<unsigned char> MinimalChunkBytes();
// 64 zero bytes with "aq" at 50 and 51 (22 and 23 of the last 36 bytes).
std::vector<unsigned char> MinimalTextureBytes();
// The package magic 7F "CNT" and 124 zero bytes.
std::vector<unsigned char> MinimalPackageBytes();

// Writes chunk1.psarc and texture.qar of the minimal kind into `folder`,
// creating it.
void WriteMinimalGameFolder(const std::filesystem::path& folder);

}  // namespace hv::test

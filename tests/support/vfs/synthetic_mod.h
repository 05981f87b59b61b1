// The synthetic game's mod, our own content: a mods folder with one mod,
// "blue-swatch", as a player would install it. Its mod.json names it, its
// assets folder holds a swatch texture in the game's own format that turns
// the first tile of the first hallway's swatch wall from red to blue, and
// its init.lua logs one line. A run with --mods on the folder lists it on
// the PC settings' mods page.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace hv::test {

// The mod's folder name, and its name and version (its row on the mods
// page shows both).
inline constexpr char kSyntheticModFolder[] = "blue-swatch";
inline constexpr char kSyntheticModName[] = "Blue Swatch";
inline constexpr char kSyntheticModVersion[] = "1.0.0";
// The tile the mod recolours, and its colour there.
inline constexpr int kSyntheticModSwatch = 0;
inline constexpr std::array<std::uint8_t, 3> kSyntheticModSwatchColour = {30, 30, 230};
// The line its init.lua logs.
inline constexpr char kSyntheticModLogLine[] = "the first swatch is blue";

// Writes the mod into `modsFolder` (the folder and the mod's folder are
// created when missing). False, with the reason in `error`, when a file
// cannot be written.
bool WriteSyntheticModsFolder(const std::filesystem::path& modsFolder, std::string* error);

}  // namespace hv::test

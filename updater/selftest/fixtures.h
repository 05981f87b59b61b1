// The fixtures of the update self-test and the game picture cases: an older
// installation (version 0.0.9, with or without its install record), the
// files of a newer version (0.2.0) staged for the swap, and a minimal
// package file that carries the game's icon, plain or marked encrypted.
// They only write, through WriteTestFile and the installer's own record
// writer; nothing else in a folder is touched and nothing is removed.
//
// The older installation, in the order written (contents without line ends):
//   hv "old exe", shaders/a.spv "old a", shaders/gone.spv "old gone",
//   nvngx_dlss.dll "old dll", voice/cmudict-en-us.dict "old dictionary",
//   voice/en-us/mdef "old acoustic model", CUSA58203/chunk1.psarc
//   "PSAR old archive", CUSA58203/texture.qar (the archive handed in),
//   the player's hv.ini "player settings", data/hv.ini "user folder
//   settings", data/hv.log "user folder log", data/saves/progress.dat
//   "user save", mods/mine/init.lua "player mod", and reshade.dll "player
//   dll" (another tool's library the player added).
// Its record names the six program files and four names of the data folder
// spelled as "data/", "data./", "data /" and "DATA\", each with a digest of
// 64 "0", and no source.
//
// Threads: the caller's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "updater/setup/installed_file.h"

namespace hv::setup {

inline constexpr char kOldVersion[] = "0.0.9";
inline constexpr char kNewVersion[] = "0.2.0";
inline constexpr char kZeroDigest[] = "0000000000000000000000000000000000000000000000000000000000000000";

// The smallest texture archive the game-folder check takes: 64 bytes, all
// zero but "aq" at offset 50 (the footer's mark at its offset 22).
std::string MinimalTextureArchive();

// Writes the older installation into `folder` and, with `withRecord`, its
// install record through WriteInstallRecord. The errors of WriteTestFile
// and of the record writer pass to the caller.
void WriteOldInstallation(const std::filesystem::path& folder, bool withRecord, const std::string& textureArchive);

// Writes hv "new exe", shaders/a.spv "new a", shaders/b.spv "new b" and the
// record hv-install-manifest.txt ("hv-port-install 1\nversion=0.2.0\n",
// 32 bytes) into `folder`; returns the three program files in that order,
// each with an empty digest (the record is staged but not listed).
std::vector<InstalledFile> WriteNewVersion(const std::filesystem::path& folder);

// One 32-byte entry of a package's table, numbers big-endian: id, name
// offset 0, flags, second flags 0, data offset, data size, 8 zero bytes.
std::string PackageEntryBytes(std::uint32_t id, std::uint32_t flags, std::uint32_t offset, std::uint32_t size);

// A package of 202 + icon.size() bytes: the 128-byte header (magic 7F 43 4E
// 54, 2 entries at 0x10, the table at 0x80 from 0x18), the names table
// entry (0x200, flags 0x40000000, at 0xC0, 10 bytes), the icon entry
// (0x1200, flags 0x80000000 when `encrypted`, else 0, at 0xCA), the names
// "icon0.png\0" and the icon's bytes.
std::string BuildIconPackage(const std::string& icon, bool encrypted);

}  // namespace hv::setup

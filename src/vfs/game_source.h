// Checks of the player's game files that every part of the program makes the
// same way: the game program's search for its game folder and first-run
// import, and the updater's choice of a game source and its installations.
//
// A game folder holds the two archives the game reads:
//   chunk1.psarc  a regular file (not a link, folder or device) whose first 4
//                 bytes are "PSAR";
//   texture.qar   a regular file whose last 36 bytes (the QAR footer) carry
//                 'a' 'q' at their positions 22 and 23.
// A package file is the player's console package: a regular file whose first
// 4 bytes are 7F 43 4E 54 (0x7F, then "CNT"). Only these marks are tested
// here; whether the archives hold the whole game is the file system's count
// of core packages after mounting.
//
// Nothing here logs or throws; a file or folder that cannot be read counts as
// not matching.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace hv {

inline constexpr std::array<std::uint8_t, 4> kPsarcMagic = {'P', 'S', 'A', 'R'};
inline constexpr std::array<std::uint8_t, 4> kPackageMagic = {0x7F, 'C', 'N', 'T'};
inline constexpr std::uint64_t kQarFooterSize = 36;
inline constexpr std::size_t kQarFooterMarkAt = 22;  // 'a', 'q' within the footer

// Exactly `count` bytes of a regular file, `offset` bytes from its start, or
// from its end when `fromEnd`. Nothing when the path is no regular file,
// cannot be opened, or holds fewer bytes there. Never blocks on a FIFO.
std::optional<std::vector<std::uint8_t>> ReadBytesAt(const std::filesystem::path& path, std::size_t count,
                                                     std::uint64_t offset, bool fromEnd);

// The path itself (not following a link) is a regular file.
bool IsRealFile(const std::filesystem::path& path);
// The path itself (not following a link) is a folder.
bool IsRealFolder(const std::filesystem::path& path);

// The marks of the two archives and of a package file (see above).
bool HasPsarcMagic(const std::filesystem::path& chunkFile);
bool HasQarFooterMark(const std::filesystem::path& textureFile);
bool HasPackageMagic(const std::filesystem::path& file);

// `folder`/chunk1.psarc and `folder`/texture.qar both pass their checks.
bool IsGameFolder(const std::filesystem::path& folder);
// A real folder (not a link) that passes IsGameFolder: what a recorded game
// folder must be for the game to use it.
bool IsUsableGameFolder(const std::filesystem::path& folder);

// The test a search makes at each folder: true when the folder is the game
// folder looked for. The game takes IsGameFolder; the updater's test also
// takes archives under other names and may refuse a folder by throwing, which
// ends the search (the exception passes through the functions below).
using GameFolderTest = std::function<bool(const std::filesystem::path& folder)>;

// Breadth-first search for a game folder: `start` itself, then its
// subfolders, then theirs, `levels` levels in all (1 = `start` alone). Links,
// and folders named exactly "sce_sys" or "sce_module", are not entered. Each
// level after the first holds at most `levelLimit` folders; within a level
// folders keep the order the system lists them in. The first folder that
// passes `isGameFolder` is the answer.
std::optional<std::filesystem::path> FindGameFolder(const std::filesystem::path& start,
                                                    const GameFolderTest& isGameFolder, int levels = 3,
                                                    std::size_t levelLimit = 256);
// The same with IsGameFolder as the test.
std::optional<std::filesystem::path> FindGameFolder(const std::filesystem::path& start, int levels = 3,
                                                    std::size_t levelLimit = 256);

// The regular files directly in `folder` that begin with the package magic,
// in listing order.
std::vector<std::filesystem::path> ListPackageFiles(const std::filesystem::path& folder);

// What a path that the player chose holds.
enum class GameSourceKind {
  GameFolder,       // `path` is a game folder
  Package,          // `path` is a package file
  Missing,          // the path is empty or names nothing
  NotPackage,       // a file that is neither a package nor inside a game folder
  NotFound,         // a folder with no game folder within three levels and no package
  SeveralPackages,  // ... and with two or more package files of its own
};

struct GameSource {
  GameSourceKind kind = GameSourceKind::Missing;
  std::filesystem::path path;
};

// Looks at a chosen file or folder: a package file is taken by its magic; any
// other file selects the game folder that holds it; a folder is searched
// three levels deep (FindGameFolder), and when that finds nothing, a single
// package file directly inside it is taken. `isGameFolder` decides what a
// game folder is, both for the folder of a chosen file and in the search.
GameSource InspectChosenSource(const std::filesystem::path& chosen, const GameFolderTest& isGameFolder);
// The same with IsGameFolder as the test.
GameSource InspectChosenSource(const std::filesystem::path& chosen);

}  // namespace hv

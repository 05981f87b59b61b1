// The files of one dumped game folder that the port installs, also when a
// release names them differently, and the test of the installer's search for
// nearby game sources.
//
//   standard name         other names taken          content check
//   chunk1.psarc          extension .psarc (any case) first 4 bytes "PSAR"
//   texture.qar           extension .qar (any case)   QAR footer mark "aq"
//   pathid_list_ps4.bin   name holds "pathid_list"    32 bytes to just under 64 MiB
//                         (ASCII letters lowered)
//
// The standard name wins when it passes its check. Otherwise the largest
// file of the folder that passes the name test and the check is taken (of
// equal sizes the one listed later), with a note naming it. An encrypted
// archive has no "PSAR" head and is never taken. Only regular files count,
// never links. Nothing here throws for file-system trouble: a folder that
// cannot be listed, or stops listing, yields what was found so far.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/source/game_source_info.h"

namespace hv::setup {

inline constexpr std::uint64_t kPathListMinSize = 32;
inline constexpr std::uint64_t kPathListMaxSize = 0x3FFFFFF;

// The check a candidate file must pass; it reads only what it needs.
using ContentCheck = std::function<bool(const std::filesystem::path& file)>;

// "PSAR" head; QAR footer mark; path-list size.
bool IsPsarcContent(const std::filesystem::path& file);
bool IsQarContent(const std::filesystem::path& file);
bool IsPathListContent(const std::filesystem::path& file);

// The file installed as `standardName`, found by the extension `extension`
// (e.g. ".psarc") when the standard name does not pass; empty when none
// qualifies. A file under another name adds its note to `notes`.
std::filesystem::path FindArchive(const std::filesystem::path& folder, std::string_view standardName,
                                  std::string_view extension, const ContentCheck& check,
                                  std::vector<std::string>& notes);
// The same for the path list, whose other names hold "pathid_list".
std::filesystem::path FindPathList(const std::filesystem::path& folder, std::string_view standardName,
                                   const ContentCheck& check, std::vector<std::string>& notes);

// The three files of a folder (psarc, QAR, path list, in that order, with
// their notes); title and content id are left empty.
GameSourceInfo FindGameFiles(const std::filesystem::path& folder);

// Appends `entry` to `candidates` when it is a package file (extension .pkg
// in any case, a real file) whose content id names a known release, or a real
// folder (not a link) whose sce_sys/param.sfo names a known release and that
// holds a real sce_sys/pic1.png.
void AddKnownReleaseCandidate(std::vector<std::filesystem::path>& candidates, const std::filesystem::path& entry);

}  // namespace hv::setup

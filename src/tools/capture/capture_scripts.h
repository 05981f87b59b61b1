// The input scripts of the loop-browser previews and the museum thumbnails.
// A capture run replays one of them headless: it walks the game to each
// scene, poses the picture and takes a screenshot into the capture folder
// ("loop-{n}.png" for loop-browser entry n, "{id}.png" for a museum entry).
//
// Every line is stamped with frame 20: the commands whose name begins with
// "s" then queue as one sequence and run strictly one after another, each
// holding the rest until its condition is met.
//
// Pure functions over constant tables, apart from the two that look at a
// folder's pictures; any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::game {
struct ArchiveEntry;
}

namespace hv::capture {

inline constexpr int kLoopPreviewEntries = 18;

// The route of loop-browser entry n (0..17): its input-script commands
// separated by "|"; empty outside the range.
std::string_view LoopPreviewRoute(int entry);

// `file` as a script argument: UTF-8; on Windows every backslash a forward
// slash (the script's reader takes "/" on every system; elsewhere a backslash
// is a character of the name and stays).
std::string ScriptPath(const std::filesystem::path& file);

// False when `folder`'s path holds a ';' or a line break: the script's reader
// ends a command at either, so a shot path into that folder would be cut and
// the pictures written elsewhere. A capture into such a folder is refused.
bool ScriptFolderFits(const std::filesystem::path& folder);

// "loop-{n}.png".
std::string LoopPreviewName(int entry);

// The script that shoots the loop-browser entries `entries` (numbers 0..17,
// in the given order; others are skipped) into `folder`, and quits.
std::string BuildLoopPreviewScript(std::span<const int> entries, const std::filesystem::path& folder);

// The entries 0..17, ascending, whose "loop-{n}.png" is not in `folder` (an
// entry whose picture cannot be looked up counts as missing).
std::vector<int> MissingLoopPreviews(const std::filesystem::path& folder);

// The museum's entries: the built-in archive entries of kind cutscene (6) or
// model (7), in table order.
std::vector<const game::ArchiveEntry*> MuseumPreviewEntries();

// The script that shoots the thumbnails of `entries` into `folder` as
// "{id}.png": each opened in the archive viewer, let settle, shot, closed.
std::string BuildMuseumPreviewScript(const std::filesystem::path& folder,
                                     std::span<const game::ArchiveEntry* const> entries);

// The museum entries whose "{id}.png" is not in `folder` (a picture that
// cannot be looked up counts as missing), in table order.
std::vector<const game::ArchiveEntry*> MissingMuseumPreviews(const std::filesystem::path& folder);

}  // namespace hv::capture

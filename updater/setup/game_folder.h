// The console game's files in an installation, and the player's data folder:
// finding an installation's title folder, copying the archives of a dumped
// game folder into a new title folder with the record source.txt, making and
// proving the data folder, and gathering the notes about the player's copy
// into install-notes.txt.
//
// Layout, below the installation folder I:
//   I/data/                  the player's data folder, never replaced
//   I/CUSA58203/             the title folder: chunk1.psarc, texture.qar,
//                            pathid_list_ps4.bin (when the dump has one) and
//                            source.txt; an older installation's title folder
//                            may carry another name beginning with a title id
//   I/install-notes.txt      one note a line, each ended by "\n"
//   I/install-extraction.log the extraction program's log after a package
//                            import; its lines "warning: <text>" are notes
//
// source.txt, UTF-8, each line ended by "\n", in this order:
//   content_id=<content id>
//   title_id=<title id>
//   region=<RegionName of both>
//   source=folder
//   warning=<note>           one line per note of the game source, in order
//
// A title id at the start of a name: 4 ASCII letters, then 5 ASCII digits,
// then the end of the name or a byte that is neither an ASCII letter nor a
// digit ("CUSA58203", "cusa58203-old"; not "CUSA5820", "CUSA582031").
//
// Failures are std::runtime_error with the text the player is shown;
// creating folders throws std::filesystem::filesystem_error. Threads: the
// install's worker; the copy reads the cancel hook and writes the progress
// counters (updater/entry/setup_hooks.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "updater/source/game_source_info.h"

namespace hv::setup {

inline constexpr char kTestedTitleFolder[] = "CUSA58203";
inline constexpr char kSourceRecordName[] = "source.txt";
inline constexpr char kInstallNotesName[] = "install-notes.txt";
inline constexpr char kExtractionLogName[] = "install-extraction.log";
inline constexpr std::size_t kCopyBlockSize = 4 * 1024 * 1024;
inline constexpr std::size_t kTitleFolderListLimit = 64;

// The title id a name begins with, letters in upper case; "" when it begins
// with none (see above).
std::string TitleIdPrefix(std::string_view name);

// The known releases' title ids in the order of the release table:
// CUSA58203, CUSA58214, CUSA58298.
std::vector<std::string> KnownTitleIds();

// Makes I/data when nothing is there (an existing entry is left as it is),
// hands its path to `onFolder` when set (the install passes its destination
// check), then proves it a writable folder with the probe named
// ".hv-write-probe-<probeTag>", which leaves nothing behind. Throws
//   "Could not create the game's data folder."
//   "The game data folder must be a writable folder."  (a file, a link, ...)
//   "The game data folder is not writable."
void EnsureGameDataFolder(const std::filesystem::path& installation, const std::string& probeTag,
                          const std::function<void(const std::filesystem::path&)>& onFolder);

// Points the game's own search at an installation's game folder: the game
// looks for its archives in "game/CUSA58203" beside the program and then in
// the folder that data/game_dir.txt names, while an installation keeps them
// in its title folder, so the setup writes that record.
// `dataFolder` is the data folder the game will read (a fresh install's
// staging copy of it); `gameFolder` the title folder where the installation
// will have it. A record that already names a game folder the game takes (a
// real folder with chunk1.psarc and texture.qar) is the player's choice and
// stays; any other record is replaced. False, with the reason in the log,
// when the record could not be written: the game then asks for its folder at
// start.
bool RecordInstalledGameFolder(const std::filesystem::path& dataFolder, const std::filesystem::path& gameFolder);

// The folders directly in `folder` that may be title folders, best first: at
// most `limit` real folders (links are not taken; sce_sys and sce_module are
// skipped) in listing order, then ranked: a known title id exactly as the
// name first (in table order), each followed by the names that carry that id
// with more after it or in other case; then other title ids; then names
// without one. Equal ranks go by name (bytes). Unreadable entries are left
// out; a folder that cannot be listed gives what was read.
std::vector<std::filesystem::path> ListTitleFolders(const std::filesystem::path& folder,
                                                    std::size_t limit = kTitleFolderListLimit);

// The name of the installation's title folder holding valid game archives
// (hv::IsGameFolder): CUSA58203 when it qualifies, else the first of
// ListTitleFolders whose name begins with a title id and that qualifies (its
// whole name, suffix included); "" when none does.
std::string FindTitleFolder(const std::filesystem::path& installation);

// The folders at most two levels below `folder` (the folder itself included)
// that hold chunk1.psarc and texture.qar as regular files, as texts relative
// to it with "/" separators and a final "/"; the folder itself is "" and
// comes first, then depth first in name order. Links are neither taken nor
// entered; at most 256 subfolders of each folder are looked at.
std::vector<std::string> FindGameDataFolders(const std::filesystem::path& folder);

// Copies the dump's chunk1.psarc, texture.qar and pathid_list_ps4.bin (those
// whose path in `source` is not empty) into `target` under those names, in
// 4 MiB blocks, then writes target/source.txt (its write errors are not
// reported). Makes `target` with its parents first. Each file reports
// "Copying <name> from your game folder..." and its bytes to the progress
// counters; the cancel hook is asked before every block. Throws
//   "Installation cancelled."
//   "Could not copy <name>."                      a file cannot be opened
//   "Could not copy <name> (check free space)."   a read or write failed
//   "Copy of <name> is incomplete."               the sizes differ after it
// Files copied before a failure stay; the caller discards its staging.
void CopyGameFilesFromFolder(const GameSourceInfo& source, const std::filesystem::path& target);

// The text of a source.txt for the dump `source` (see above).
std::string SourceRecordText(const GameSourceInfo& source);

// The notes of an extraction log: the rest of each line that begins
// "warning: ", one trailing carriage return removed.
std::vector<std::string> ExtractionLogWarnings(std::string_view log);

// The notes about the player's copy: the game source's own, then for a
// package the warnings of staging/install-extraction.log (a missing log adds
// none). When there are any, writes staging/install-notes.txt (a failure to
// write it is logged; the notes are returned all the same).
std::vector<std::string> CollectInstallNotes(const GameSourceCheck& check, const std::filesystem::path& staging);

// A relative path as a key of the keep set: backslashes become "/" and ASCII
// A-Z are lowered; nothing else changes.
std::string NormalizeKey(std::string_view relative);

// The keys (NormalizeKey) of files that other tools installed into the
// installation and listed in records of their own, which an install never
// overwrites. No such tool is known, so the set is empty.
std::set<std::string> KeepSetOfOtherTools(const std::filesystem::path& installation);

}  // namespace hv::setup

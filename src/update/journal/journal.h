// The update journal: one small text file in the installation's data folder
// ("data/update-journal.txt") that says which update is under way, where its
// temporary folders are, how far the swap of files has come and which files
// it touches. The updater writes it, with every step listed, before it moves
// the first file; every start of the game reads it to finish or undo an
// interrupted update. Both programs build this same code.
//
// File "hv-update-journal 1" (UTF-8, no byte-order mark, lines ended by a
// line feed, the last one included):
//
//   hv-update-journal 1
//   state=swapping | swapped | started
//   install=/games/hv                       the installation folder
//   staging=/games/.hv-update-<name>        new files before they move in
//   backup=/games/.hv-update-old-<name>     old files the swap took out
//   download=/games/.hv-update-dl-<name>    or empty: no download folder
//   old_version=<text>
//   new_version=<text>
//   pid=<decimal>                           the updater's process id; 0: none
//   pid_start=<decimal>                     when that process started (clock
//                                           ticks since boot); 0: unknown
//   step=<kind> <path>                      one line per step, in swap order
//
// A step's kind is 'a' (added: the new file came from staging), 'r'
// (replaced: the old file went to backup, the new one came from staging) or
// 'd' (deleted: the old file went to backup); its path is relative to the
// installation folder and kept exactly as written.
//
// The reader is lenient about layout (keys in any order, a key seen again
// replaces its value, blank lines, lines without "=" and unknown keys
// skipped, a carriage return at the end of any line but the first) and strict
// about meaning: an exact first line, a known state, well-formed steps with
// safe paths, the install folder being the very installation whose data
// folder holds the file, and the three temporary folders lying next to it
// under their own prefixes. A journal copied into another installation is
// therefore refused.
//
// The writer never damages the journal in place: the text goes to
// "update-journal.txt.new", is flushed to disk, and is renamed over the
// journal, after which the folder is flushed too. A power cut leaves either
// the old journal or the new one, never a partial file.
//
// Neither function logs or throws; the caller logs the journal's path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hv::update {

enum class JournalState : std::uint32_t {
  Swapping = 0,  // files are being moved; an interruption must be undone
  Swapped = 1,   // every move done; the new version has not yet shown a frame
  Started = 2,   // the new version reached its first frame; temporaries may go
};

struct JournalStep {
  char kind = 'a';   // 'a', 'r' or 'd'
  std::string path;  // relative to the installation folder, UTF-8, as written

  bool operator==(const JournalStep&) const = default;
};

struct Journal {
  JournalState state = JournalState::Swapping;
  std::filesystem::path install;
  std::filesystem::path staging;
  std::filesystem::path backup;
  std::filesystem::path download;  // may be empty
  std::string old_version;
  std::string new_version;
  std::uint64_t pid = 0;
  std::uint64_t pid_start = 0;     // ProcessStartTime of `pid`; 0: unknown (journals written before it was kept)
  std::vector<JournalStep> steps;  // in the order the swap touches the files

  bool operator==(const Journal&) const = default;
};

// Most bytes a journal file may hold: 16 MiB, some fifty thousand steps of
// paths 300 bytes long, far more than the program's installation has files.
// A larger file is refused as invalid before it is read.
inline constexpr std::uint64_t kMaxJournalBytes = std::uint64_t{16} << 20;

// Reads and checks the journal at `file`. Empty when the file cannot be read,
// is larger than kMaxJournalBytes, or breaks any rule. On success `install` is the weakly canonical folder that
// holds the journal's data folder, and the other folders their weakly
// canonical forms.
std::optional<Journal> ReadJournal(const std::filesystem::path& file);

// Writes `journal` to `file` through "<file>.new" (see above); the journal's
// folder is created when missing. False when anything fails, in which case the
// old journal is untouched (a ".new" file may stay behind). Also false,
// without writing, for a record whose file would not read back as itself: a
// text holding a line feed, or ending in a carriage return.
bool WriteJournal(const std::filesystem::path& file, const Journal& journal);

// Whether the updater that wrote the journal still runs: its id names a
// running process (`isRunning`) that started when the journal says. A dead
// updater's id taken by another process is no updater; a journal without the
// start time, or a process whose start time cannot be read, goes by the id.
bool JournalWriterRunning(const Journal& journal, const std::function<bool(std::uint64_t processId)>& isRunning);

}  // namespace hv::update

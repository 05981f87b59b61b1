/*
 * Writes the input scripts for loop previews and museum thumbnails, and finds which of those
 * pictures a folder still lacks. A script is plain text with one command per line. The loop script
 * is put together from tables: a lead to reach the entry, the entry's route split at its '|'
 * marks, the shot, and a fixed tail before the next entry. The museum script takes its lines for
 * each entry from ArchiveCaptureScript. The lists of missing pictures can be passed straight to
 * the matching builder, which works only while both sides form the same file names.
 */
#include "tools/capture/capture_scripts.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "game/extras/archive_keys.h"
#include "game/extras/loop_floors.h"

namespace hv::capture {
namespace fs = std::filesystem;

namespace {

// Per entry, the walk to its view and the photo-mode pose of its picture.
// Entries 14 and 16 are shot at a cutscene frame, as the cutscene shows it.
constexpr std::array<std::string_view, kLoopPreviewEntries> kRoutes = {
    "sstep 15|sfree|sfade|sat f000 1|swait 30|sphoto 2|swait 2|sphotoset 50 0 0 0 0 3 1|swait 2|"
    "sphotocam -0.5 0.1 -1.6 -0.3 0 3|swait 3",
    "gfile 0 -1.4 6.5 600|gfile -1.0 -1.4 7.5 600|gfile -6.8 -1.4 7.5 600|fent qorvsb_radi001_0000|swait 30|"
    "sphoto 2|swait 2|sphotoset 40 0 0 0 0 2 0|swait 2|sphotofile -7.9 0.05 7.35 -8.79 -0.35 6.40|swait 3",
    "gfile 0 -1.4 6.5 600|gfile -1.0 -1.4 7.5 600|gfile -3.5 -1.4 7.5 600|ffile -11 -0.2 7.5|swait 60|sphoto 2|"
    "swait 2|sphotoset 45 0 0 0 0 2 1|swait 2|sphotocam 0.45 0.1 -1.3 -0.25 0 4|swait 3",
    "gfile 0 -1.4 6.5 600|gfile -1.0 -1.4 7.5 600|gfile -3.6 -1.4 7.0 600|ffile -3.6 -0.3 6.0|swait 30|sphoto 2|"
    "swait 2|sphotoset 55 0 0 0 0 2 1|swait 2|sphotofile -1.5 0.1 7.9 -3.6 -0.4 6.2|swait 3",
    "gfile 0 -1.4 6.5 600|gfile -1.0 -1.4 7.5 600|gfile -4.4 -1.4 7.5 600|swait 10|sfree|"
    "gfile -10.2 -1.4 7.9 600|swait 10|sfree|gfile -2.35 -1.4 7.15 600|fdir 6_Locator_trap_check_dir|swait 60|"
    "srate 1|szoom 1|sdframe gc_p01_021 57 900|sphoto 2|swait 2|sphotoset 40 0 0 0 0 2 0|swait 2|"
    "sphotocam 0.15 -0.05 -0.5 -0.1 0.75 1.0|swait 3",
    "gfile 0 -1.4 5.4 600|swait 20|sphoto 2|swait 2|sphotoset 30 0 0 0 0 2 0|swait 2|"
    "sphotofile -1.0 0.15 7.4 -8.49 -0.3 7.75|swait 3",
    "gfile 0 -1.4 6.3 600|swait 10|sfree|sdemo gc_p01_110|gfile -1.0 -1.4 7.4 600|gfile -3.2 -1.4 7.4 600|"
    "gfile -3.3 -1.4 5.7 600|srate 1|fent qorvsb_lght005_0000|sdframe gc_p00_030 260 900|sphoto 2|swait 2|"
    "sphotoset 50 0 0 0 0 4 1|swait 2|sphotocam 0.7 0.0 0.6 -0.1 0 0.3|swait 3",
    "gfile 0 -1.4 6.5 600|gfile -1.0 -1.4 7.5 600|gfile -8.0 -1.4 7.5 600|gfile -4.5 -1.4 7.5 600|swait 90|"
    "snerith 60|sphoto 2|swait 2|sphotoset 40 0 0 0 0 2 1|swait 2|sphotocam 0.3 0.05 1.5 -0.25 -0.3 -3|swait 3",
    "gfile 0 -1.4 6.5 600|gfile -1.0 -1.4 7.5 600|gfile -7.9 -1.4 7.5 600|fent qorvsb_hous001_pc1a_0000|"
    "swait 10|sphoto 2|swait 2|sphotoset 35 0 0 0 0 1 0|swait 2|sphotofile -7.55 0.0 7.05 -7.95 -0.25 6.05|"
    "swait 3",
    "gfile 0 -1.4 6.5 600|gfile -1.0 -1.4 7.5 600|srate 1|gfile -4.6 -1.4 7.5 600|sdframe gc_p04_120 133 900|"
    "sphoto 2|swait 2|sphotoset 50 0 0 0 0 3 0|swait 2|sphotofile -6.6 -0.6 7.5 -7.9 -0.6 8.8|swait 3",
    "gfile 0 -1.4 6.5 600|gfile -1.0 -1.4 7.5 600|gfile -6.3 -1.4 7.5 600|ffile -8.1 1.6 7.9|swait 60|sphoto 2|"
    "swait 2|sphotoset 40 0 0 0 0 2 0|swait 2|sphotofile -6.6 -0.6 7.4 -8.1 1.6 7.9|swait 3",
    "gfile 0 -1.4 6.5 600|gfile 0 -1.4 7.3 600|fent qorvsb_labl001_hhhh001_0000|swait 60|sphoto 2|swait 2|"
    "sphotoset 30 0 0 0 0 2 0|swait 2|sphotofile 0.45 -0.05 7.5 0.97 -0.1 6.3|swait 3",
    "gfile 0 -1.4 6.5 600|gfile -1.0 -1.4 7.5 600|ffile -8 0.5 7.5|swait 30|sphoto 2|swait 2|"
    "sphotoset 50 0 0 0 0 2 0|swait 2|sphotofile -1.2 -0.6 7.5 -6 1.0 7.5|swait 3",
    "sanchor next|gfile 0 0 1.5 600|gfile 0 0 13.6 600|gfile -9.8 0 13.6 900|gfile -9.8 0 1.3 900|"
    "gfile -29.2 0 1.3 900|gfile -29.2 0 -1.0 600|sanchor nextB|gfile -13.5 0 -30.2 900|gfile -7.1 0 -30.2 900|"
    "gfile -7.1 0 -34.5 900|fent qorvsb_labl001_holl001_0000|swait 20|sphoto 2|swait 2|sphotoset 50 0 0 0 0 3 1|"
    "swait 2|sphotocam -0.9 0.05 0.45 -0.05 0 0.35|swait 3",
    "sdframe gc_p02_080 1700 3600|srate 1|sdframe gc_p02_060 5 900",
    "gfile 0 -1.4 6.6 600|ffile -0.2 -0.5 8.3|swait 60|sphoto 2|swait 2|sphotoset 50 0 0 0 0 4 1|swait 2|"
    "sphotocam -0.45 0.2 -1.3 -0.2 0 1.5|swait 3",
    "srate 1|sstep 28|sdframe gc_p06_010_final 5760|sfade 600|srate 20",
    "sstep 31|swait 150|sfade 600|sphoto 2|swait 2|sphotoset 50 0 0 0 0 0 1|swait 2|"
    "sphotocam 0.0 0.05 -2.2 -0.1 0 4|swait 3",
};

// The hallway's loops (entries 1 to 15) are reached through the loop
// browser's pick and a walk back to the hallway's start: the picked loop
// is then set up as the game sets it up, and checked before the picture.
constexpr std::array<std::string_view, 12> kHallwayLead = {
    "sstep 20", "sstep 15", "swait 5",        "sfree",   "goto 0 0 12.5 900", "swait 10",
    "sfree",    "sbrowsed 900", "sstep 15", "swait 5", "sfree",             "sanchor",
};

// Sent after every shot because the entries share one run and a route's settings would carry over.
// Entry 4, for example, leaves "srate 1", "szoom 1" and "sphoto 2" behind; these lines give each
// of them a fixed value again before the next entry.
constexpr std::array<std::string_view, 6> kAfterShot = {
    "swait 2", "sphoto 0", "szoom 0", "srate 20", "swait 2", "scamera off",
};

// Entries 0, 16 and 17 fall outside. The test is used twice in BuildLoopPreviewScript, for the
// long lead and for the floor check before the shot, and both must agree on it.
bool IsHallwayLoop(int entry) { return entry >= 1 && entry <= 15; }

// The pass on which the entry's floor is met: the entry's place among the
// rows of the same floor ("f050" has two).
int PassOf(int entry) {
  const std::string_view floor = game::kLoopFloors[static_cast<std::size_t>(entry)];
  // The counted range ends before the entry itself, hence the 1 added: the first "f050" row finds
  // no earlier one and gives 1, the second finds one and gives 2.
  return 1 + static_cast<int>(std::count(game::kLoopFloors.begin(), game::kLoopFloors.begin() + entry, floor));
}

// Appends one complete script line: "swait 5" becomes "20 swait 5" and a line break. The command
// itself must not contain a line break.
void Line(std::string& script, std::string_view command) {
  script += "20 ";
  script += command;
  script += '\n';
}

// Only existence counts: an empty file or a directory of that name is taken as a picture.
// symlink_status does not follow links, so a link to nothing also counts as present. An error,
// such as a folder that may not be searched, counts as missing.
bool PictureMissing(const fs::path& file) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(file, error);
  return error || status.type() == fs::file_type::not_found;
}

}  // namespace

std::string_view LoopPreviewRoute(int entry) {
  // An entry out of range gives an empty route, which adds no commands. The view points into the
  // constant table and stays valid for the whole program.
  if (entry < 0 || entry >= kLoopPreviewEntries) return {};
  return kRoutes[static_cast<std::size_t>(entry)];
}

// u8string gives UTF-8 on every platform whatever the locale; its char8_t units are copied byte by
// byte into an ordinary string.
std::string ScriptPath(const fs::path& file) {
  const std::u8string text = file.u8string();
  std::string out(text.begin(), text.end());
#ifdef _WIN32
  // Done on Windows only, where C:\caps\loop-3.png becomes C:/caps/loop-3.png. Elsewhere a
  // backslash is an ordinary character of a file name, and replacing it would name another file.
  std::replace(out.begin(), out.end(), '\\', '/');
#endif
  return out;
}

// Looks at the text exactly as the script would hold it, so it has to go through ScriptPath too.
// The names from LoopPreviewName add none of these characters, so for loop previews checking the
// folder is enough.
bool ScriptFolderFits(const fs::path& folder) {
  return ScriptPath(folder).find_first_of(";\n\r") == std::string::npos;
}

// Used both for the shot and for the search for missing pictures. If the two used different names,
// a picture would be reported missing after every capture.
std::string LoopPreviewName(int entry) { return fmt::format("loop-{}.png", entry); }

// Entries are shot in the order given; one listed twice is shot twice into the same file. With no
// valid entry the script is just "sstep 15" and "squit".
std::string BuildLoopPreviewScript(std::span<const int> entries, const fs::path& folder) {
  std::string script;
  Line(script, "sstep 15");
  for (const int n : entries) {
    // Skipped before anything is written for it, which also keeps the floor table lookups below
    // within range.
    if (n < 0 || n >= kLoopPreviewEntries) continue;
    Line(script, fmt::format("sloop {}", n));
    if (IsHallwayLoop(n)) {
      for (const std::string_view command : kHallwayLead) Line(script, command);
    } else {
      Line(script, "sbrowsed");
    }
    std::string_view route = LoopPreviewRoute(n);
    // Cuts the route at each '|'. From "srate 1|sstep 28" the first turn finds the bar at 7,
    // writes "srate 1" and keeps "sstep 28"; the second finds no bar, writes the rest and ends the
    // loop. Empty parts are passed over.
    while (!route.empty()) {
      const std::size_t bar = route.find('|');
      const std::string_view command = route.substr(0, bar);
      if (!command.empty()) Line(script, command);
      // The test for npos is needed: npos + 1 wraps to 0, so substr would return the whole route
      // again and the loop would never end.
      route = bar == std::string_view::npos ? std::string_view() : route.substr(bar + 1);
    }
    // Placed after the route and before the shot, so the check sees the state the picture will
    // show. Floor and pass come from the same row, so the second "f050" entry gets "sat f050 2".
    if (IsHallwayLoop(n)) {
      Line(script, "sfade 120");
      Line(script, fmt::format("sat {} {}", game::kLoopFloors[static_cast<std::size_t>(n)], PassOf(n)));
    }
    Line(script, fmt::format("sshot {}", ScriptPath(folder / LoopPreviewName(n))));
    for (const std::string_view command : kAfterShot) Line(script, command);
  }
  Line(script, "squit");
  return script;
}

// The result is in ascending order, and a folder that does not exist yields all 18 entries.
std::vector<int> MissingLoopPreviews(const fs::path& folder) {
  std::vector<int> missing;
  for (int n = 0; n < kLoopPreviewEntries; ++n) {
    if (PictureMissing(folder / LoopPreviewName(n))) missing.push_back(n);
  }
  return missing;
}

// The result holds pointers to the entries of ArchiveEntries(), not copies, and is usable only
// while those stay in place. Entries of other kinds get no thumbnail and so are never reported
// missing.
std::vector<const game::ArchiveEntry*> MuseumPreviewEntries() {
  std::vector<const game::ArchiveEntry*> out;
  for (const game::ArchiveEntry& entry : game::ArchiveEntries()) {
    if (entry.kind == game::ArchiveKind::Demo || entry.kind == game::ArchiveKind::Model) out.push_back(&entry);
  }
  return out;
}

std::string BuildMuseumPreviewScript(const fs::path& folder, std::span<const game::ArchiveEntry* const> entries) {
  std::string script = "20 sstep 15\n20 swait 30\n";
  for (const game::ArchiveEntry* entry : entries) {
    // The text is appended as it is, not through Line, so it has to bring its own "20 " prefixes
    // and line breaks. The file name, the id with ".png", must stay the one MissingMuseumPreviews
    // looks for.
    script += game::ArchiveCaptureScript(*entry, ScriptPath(folder / fmt::format("{}.png", entry->id)));
  }
  script += "20 squit\n";
  return script;
}

// Keeps the order of the archive's entries. When every thumbnail exists the list is empty, and the
// script built from it holds only the opening lines and "squit".
std::vector<const game::ArchiveEntry*> MissingMuseumPreviews(const fs::path& folder) {
  std::vector<const game::ArchiveEntry*> missing;
  for (const game::ArchiveEntry* entry : MuseumPreviewEntries()) {
    if (PictureMissing(folder / fmt::format("{}.png", entry->id))) missing.push_back(entry);
  }
  return missing;
}

}  // namespace hv::capture

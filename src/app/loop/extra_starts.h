// Whether the date with the ghost or an Archive entry's theater may start
// now, with the log line of a refusal. A date and the theater exclude each
// other; both need the game UI. Starting them (and leaving photo mode and
// the free camera first) is the caller's.
//
// Main thread only.
#pragma once

#include <string>

namespace hv {

struct ExtraStartState {
  bool dateRuns = false;
  bool theaterRuns = false;
  bool uiStarted = false;
};

// True when the date may start; otherwise logs "nerith date: cannot start
// (<label>)" with ", already running", ", the theater runs" or nothing (no
// game UI).
bool DateMayStart(const std::string& label, const ExtraStartState& state);

enum class TheaterRequest {
  kEnd,      // "-": the running theater ends
  kOpen,     // the entry opens in the theater
  kRefused,  // logged
};
// What an Archive request asks: "-" ends the running theater; an entry of
// a scene (kind 6) or a model (kind 7) opens while neither a theater nor a
// date runs and the game UI is up. Otherwise logs "archive: <id> cannot
// open" with " (no such entry)", " in the theater" (another kind), ", the
// date runs" or nothing.
TheaterRequest ArchiveEntryRequest(const std::string& id, const ExtraStartState& state);

}  // namespace hv

/*
 * Checks the same three flags for both extras and logs only refusals.
 */
#include "app/loop/extra_starts.h"

#include "core/log.h"
#include "game/extras/archive_keys.h"

namespace hv {

bool DateMayStart(const std::string& label, const ExtraStartState& state) {
  if (!state.dateRuns && !state.theaterRuns && state.uiStarted) return true;
  // The date is tested first, so with both flags set the log says it is already running.
  const char* why = state.dateRuns ? ", already running" : state.theaterRuns ? ", the theater runs" : "";
  LogInfo("nerith date: cannot start ({}){}", label, why);
  return false;
}

TheaterRequest ArchiveEntryRequest(const std::string& id, const ExtraStartState& state) {
  if (id == "-") return TheaterRequest::kEnd;
  const game::ArchiveEntry* entry = game::FindArchiveEntry(id);
  // A missing entry makes this false too, so the reason below must test for null before the kind.
  const bool theaterKind =
      entry != nullptr && (entry->kind == game::ArchiveKind::Demo || entry->kind == game::ArchiveKind::Model);
  if (theaterKind && !state.theaterRuns && !state.dateRuns && state.uiStarted) return TheaterRequest::kOpen;
  // The empty reason covers both a running theater and a UI that has not started.
  const char* why = entry == nullptr ? " (no such entry)"
                    : !theaterKind   ? " in the theater"
                    : state.dateRuns ? ", the date runs"
                                     : "";
  LogInfo("archive: {} cannot open{}", id, why);
  return TheaterRequest::kRefused;
}

}  // namespace hv

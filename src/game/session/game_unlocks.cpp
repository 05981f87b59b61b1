// What play has reached for the Archive and the loop browser, and which
// Archive entries are open.
#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.h"
#include "game/session/game.h"
#include "game/session/loop_browser.h"

namespace hv::game {

namespace {

// Progress is kept as a set of Archive keys, a bit mask of loops and a few flags, and a repeated
// report leaves the sets and counters as they were. A first report raises archiveUnlockCount or
// loopUnlockCount and writes a log line. Reaching a floor feeds both sides: its key goes to the
// Archive set and its loop to the mask. The unlock queries read this state and change nothing.
constexpr std::array<std::string_view, 6> kPhotoPieces{"photo:PhotoNerith", "photo:PhotoTree",  "photo:PhotoGap",
                                                       "photo:PhotoBath",   "photo:PhotoStair", "photo:PhotoOption"};

}  // namespace

void Game::MarkArchiveReached(std::string_view key) {
  if (theaterSession || !IsArchiveKey(key)) return;
  if (!archiveReached.emplace(key).second) return;
  ++archiveUnlockCount;
  LogInfo("archive: {} reached in play", key);
}

void Game::MarkFloorReached(std::string_view floor, int pass) {
  MarkArchiveReached(fmt::format("floor:{}", floor));
  // Passes 0 and 1 look up one variant and later passes the other. The result is stored even while
  // saves are suspended, so the loop in play stays known when its recording is held back.
  loopEntryInPlay = FindLoopBrowserEntry(floor, pass < 2);
  // A loop browser pick records its loop once normal saving resumes.
  if (!savesSuspended && !entryPending) MarkLoopReached(loopEntryInPlay);
}

void Game::MarkLoopReached(int entry) {
  // This range check must come before the shift and the table lookup, since a floor without an
  // entry may give an index outside the table. Entry 3 maps to bit 8.
  if (entry < 0 || entry >= kLoopBrowserEntries) return;
  const std::uint32_t bit = 1u << entry;
  if ((loopReachedBits & bit) != 0) return;
  loopReachedBits |= bit;
  ++loopUnlockCount;
  LogInfo("loop browser: {} reached in play, its entry unlocks",
          LoopBrowserEntries()[static_cast<std::size_t>(entry)].name);
}

void Game::MarkLoopBrowserFinished() {
  MarkLoopReached(kLoopBrowserStreet);
  // A real finish again: a later f120 save without the finished tag is one
  // whose Game+ finish save was missed.
  resetSinceFinish = false;
  // The reset flag above is cleared before this return, so a repeated finish clears it too without
  // raising the counter.
  if (loopBrowserFinished) return;
  loopBrowserFinished = true;
  ++loopUnlockCount;
  LogInfo("loop browser: finished flag set");
}

void Game::UnlockSurvivalEntry(std::string_view reason) {
  if (survivalEntryUnlocked) return;
  survivalEntryUnlocked = true;
  ++loopUnlockCount;
  LogInfo("loop browser: the vudodede devev's entry unlocks ({})", reason);
}

bool Game::SurvivalNightUnlocked() const {
  return survivalEntryUnlocked || survivalBest > 0 || (night && night->active) || finishes >= 5;
}

bool Game::IsArchiveUnlocked(const ArchiveEntry& entry) const {
  if (!config.releaseLocks) return true;
  // This key is settled before the finished check: it can open earlier than the rest, and
  // finishing alone does not open it.
  if (entry.key == "nerith_date") return archiveReached.count("nerith_date") > 0;
  if (!loopBrowserFinished) return false;
  const std::string key = ArchiveEntryKey(entry);
  // All six photo pieces together open the complete photo. With one missing, the entry can still
  // open below through its own key or its open flag.
  if (key == "photo:complete" &&
      std::all_of(kPhotoPieces.begin(), kPhotoPieces.end(),
                  [&](std::string_view piece) { return archiveReached.count(std::string(piece)) > 0; }))
    return true;
  if (archiveReached.count(key) > 0 || key == "finished") return true;
  return entry.open;
}

std::vector<std::string> Game::RetroactiveArchiveUnlock(std::uint32_t finishCount) {
  std::vector<std::string> granted;
  if (finishCount == 0) return granted;
  // Keys already held are skipped, so the returned list names just the new ones and a second call
  // grants nothing.
  for (std::string_view key : FinishedGameKeys())
    if (archiveReached.emplace(key).second) granted.emplace_back(key);
  std::sort(granted.begin(), granted.end());
  const std::string list = fmt::format("{}", fmt::join(granted, ", "));
  LogInfo("archive: retroactive unlock for a profile finished {} time(s) (Game+ tier {}): {} of {} keys every "
          "finished game reaches granted{}{}",
          finishCount, std::min<std::uint32_t>(finishCount, 4), granted.size(), FinishedGameKeys().size(),
          granted.empty() ? "" : ": ", list);
  // The counter rises once for the whole batch, not once per key.
  if (!granted.empty()) ++archiveUnlockCount;
  return granted;
}

}  // namespace hv::game

// Game+ bookkeeping of the session: the setting taking effect per loop,
// counting finishes, the save right after a finish and the tier notices.
#include "core/log.h"
#include "game/session/game.h"

namespace hv::game {

// Keeps the session's Game+ progress. A changed setting waits in gamePlusChoice until
// ApplyGamePlusSetting copies it to gamePlusInForce, which decides how finishes count.
// CountGamePlusFinish has to run before SaveGamePlusFinish, which records the flag and count as it
// finds them. GamePlusNoticeDue compares against tier, which GamePlusNoticeGiven raises so that a
// notice is not repeated.
void Game::ApplyGamePlusSetting() {
  if (gamePlusChoice == gamePlusInForce) return;
  gamePlusInForce = gamePlusChoice;
  LogInfo("game+: setting {} from this loop (tier {})", gamePlusInForce ? "on" : "off", GamePlusTier());
}

int Game::GamePlusNoticeDue() {
  if (steps->currentStep != 15 || streetMode) {
    gamePlusNoticePending = false;
    return 0;
  }
  if (demos->IsPlaying("gc_p00_010") || demos->IsPlaying("gc_p00_160")) gamePlusNoticePending = true;
  int shown = GamePlusTier();
  if (shown <= 0) return 0;
  // Tiers above 4 share its notice: with tier at 3, a Game+ tier of 6 shows 4, and once that is
  // given no more follow.
  shown = std::min(shown, 4);
  if (shown <= static_cast<int>(tier) || !gamePlusNoticePending) return 0;
  const std::string& floor = floors->CurrentFloorName();
  return floor.size() == 4 && floor[0] == 'f' ? shown : 0;
}

void Game::GamePlusNoticeGiven(std::uint32_t shownTier) {
  tier = std::max(tier, shownTier);
  if (lastSaved) lastSaved->tier = tier;
  LogInfo("game+: notice for tier {} given", shownTier);
}

void Game::CountGamePlusFinish() {
  if (!finished) LogInfo("game+: finished flag set (save tag)");
  finished = true;
  // With Game+ off only a first finish counts: 0 becomes 1, while 2 stays 2.
  if (gamePlusInForce) {
    ++finishes;
    LogInfo("game+: finish {} counted", finishes);
  } else if (finishes != 0) {
    LogInfo("game+: finish not counted toward the tier (Game+ off), finishes stay {}", finishes);
  } else {
    finishes = 1;
    LogInfo("game+: finish {} counted", 1);
  }
}

void Game::SaveGamePlusFinish() {
  if (savesSuspended || dateRunning) return;
  floors->SetSaveFloor("f000");
  SaveData record;
  record.options = options;
  record.floor = "f000";
  record.finished = finished;
  record.finishes = finishes;
  record.tier = tier;
  lastSaved = record;
  lastSaveWasFinish = true;
  lastSaveTime = totalTime;
  ++saveCount;
  justLoaded = false;
  // Without a folder the finish still stands in lastSaved; only the write is left out.
  if (saveStore.folder.empty()) {
    LogInfo("save: game+ finish skipped (no save store, finishes {})", finishes);
    return;
  }
  OnSaveWritten(saveStore.Write(record));
}

}  // namespace hv::game

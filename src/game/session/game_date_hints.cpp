// The ghost date's rush count as the input script sets it, the portrait
// glint's rise and fade, and the Game+ intercom's script switch.
#include <algorithm>

#include "core/log.h"
#include "game/session/game.h"

namespace hv::game {

namespace {
constexpr int kRushesToOpen = 3;
}

void Game::SetNerithRushes(int count) {
  const int n = std::clamp(count, 0, kRushesToOpen);
  if (GamePlusTier() < 4) {
    LogWarn("nerith date: snerithrushes {} ignored below tier 4", n);
    return;
  }
  const int old = nerithRushCount;
  nerithRushCount = n;
  LogInfo("nerith date: rush count set to {}/{} (input script)", n, kRushesToOpen);
  if (n > old || (count >= kRushesToOpen && !nerithGlintLit)) RaiseNerithRushHint(n);
}

void Game::RaiseNerithRushHint(int rush) {
  if (GamePlusTier() < 4 || rush <= 0) return;
  if (rush >= kRushesToOpen && !nerithGlintLit) {
    LogInfo("nerith date: hint glint lit on the portrait (rush {}/{})", rush, kRushesToOpen);
    nerithGlintLit = true;
  }
  nerithPendingSound = std::min(rush, kRushesToOpen);
  nerithPendingWait = 0.0f;
}

void Game::FadeNerithGlint(std::string_view reason, bool sad) {
  if (nerithGlintLit) {
    LogInfo("nerith date: hint glint and tint fade ({}){}", reason, sad ? ", a sad note follows" : "");
    nerithGlintLit = false;
    if (sad) {
      nerithPendingSound = -1;
      nerithPendingWait = 0.0f;
      return;
    }
  }
  if (!sad) nerithPendingSound = 0;
}

void Game::ScriptIntercom(std::string_view word) {
  constexpr int kIntercomTier = 2;
  if (GamePlusTier() < kIntercomTier) {
    LogInfo("game+: sintercom {} ignored below tier {}", word, kIntercomTier);
    return;
  }
  if (word == "crackle" || word == "now") {
    LogInfo("game+: sintercom {}: no intercom loaded", word);
    return;
  }
  if (word == "never" || word == "ring" || word == "auto") {
    intercomRings = std::string(word);
    LogInfo("game+: intercom rings {} (input script)", word);
    return;
  }
  LogInfo("game+: sintercom {} not understood", word);
}

}  // namespace hv::game

// The ghost date's rush count as the input script sets it, the portrait
// glint's rise and fade.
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

}  // namespace hv::game

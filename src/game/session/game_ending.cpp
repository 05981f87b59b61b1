// Between the ending steps: the skip hold of the ending cutscene (step 28),
// the port's own credits page (step 33) and the offer of the street walk
// instead of the restart (step 32).
#include <algorithm>

#include "core/log.h"
#include "game/session/game.h"

namespace hv::game {

namespace {

constexpr const char* kEndingDemo = "gc_p06_010_final";
constexpr float kSkipHoldSeconds = 1.5f;
constexpr float kFillSeconds = 0.15f;
constexpr float kDrainSeconds = 0.3f;

}  // namespace

void Game::UpdateEndingSkipHold(bool pressed, bool held, float dt, bool blocked) {
  const auto drain = [&] { skipHoldFill = std::max(0.0f, skipHoldFill - dt / kDrainSeconds); };
  if (steps->currentStep != 28 || streetMode || paused) {
    skipHoldActive = false;
    skipHoldTime = skipHoldFill = 0.0f;
    return;
  }
  const bool playing = demos->IsPlaying(kEndingDemo);
  if (blocked || !playing) {
    skipHoldActive = false;
    skipHoldTime = 0.0f;
    if (playing)
      drain();
    else
      skipHoldFill = 0.0f;
    return;
  }
  // A button already down when the ending began starts nothing: a press is needed.
  if (pressed) skipHoldActive = true;
  if (!(held && skipHoldActive)) {
    if (skipHoldTime > 0.0f) LogInfo("ending: skip hold released after {:.2f} s", skipHoldTime);
    skipHoldActive = false;
    skipHoldTime = 0.0f;
    drain();
    return;
  }
  if (skipHoldTime == 0.0f)
    LogInfo("ending: skip hold started at demo frame {:.1f}", demos->DemoDuration(kEndingDemo) * kDemoFrameRate);
  skipHoldTime += dt;
  skipHoldFill = std::min(1.0f, skipHoldFill + dt / kFillSeconds);
  if (skipHoldTime >= kSkipHoldSeconds) {
    LogInfo("ending: skipped by the player after a {:.2f} s hold", skipHoldTime);
    demos->SkipToEnd(kEndingDemo, 0.5f);
    skipHoldActive = false;
    skipHoldTime = skipHoldFill = 0.0f;
  }
}

void Game::StartZedaCredits() {
  zedaCreditsTime = 0.0f;
  zedaCreditsSkipped = false;
  LogInfo("credits: port credits page started ({:.1f} s)", ZedaCreditsSeconds());
}

bool Game::UpdateZedaCredits(float dt) {
  if (zedaCreditsTime < 0.0f) return true;
  zedaCreditsTime += dt;
  if (!zedaCreditsSkipped && zedaCreditsTime < ZedaCreditsSeconds()) return false;
  LogInfo("credits: port credits page {} at {:.2f} s", zedaCreditsSkipped ? "skipped" : "finished", zedaCreditsTime);
  zedaCreditsTime = -1.0f;
  zedaCreditsSkipped = false;
  return true;
}

void Game::SkipZedaCredits() {
  if (zedaCreditsTime >= 0.0f) zedaCreditsSkipped = true;
}

bool Game::OfferStreetWalk() {
  if (streetMode || config.streetOffer < 0) return false;
  if (config.streetOffer == 1 || config.streetOffer == 2) {
    const bool walk = config.streetOffer == 1;
    streetOffer = walk ? 2 : 3;
    LogInfo("street: offer answered by --street-offer ({})", walk ? "walk" : "restart");
    return true;
  }
  // The offer is answered on the PC pages, which open on it by themselves:
  // the ending's pause block still refuses the pause button and key here.
  streetOffer = 1;
  pcPageRequest = 1;
  LogInfo("street: credits finished, walk offered");
  return true;
}

void Game::AnswerStreetOffer(bool walk) {
  if (streetOffer != 1) return;
  streetOffer = walk ? 2 : 3;
  pcPageRequest = 0;
  closeMenuRequest = true;
  LogInfo("street: offer answered: {}", walk ? "walk the street" : "restart");
}

void Game::UpdateStreetOffer() {
  if (streetOffer == 2 || streetOffer == 3) endingTierSnapshot = -1;
  if (streetOffer == 3) {
    streetOffer = 0;
    pcPageRequest = 0;
    steps->SetStep(29);
  } else if (streetOffer == 2) {
    streetOffer = 0;
    pcPageRequest = 0;
    if (!StartStreetWalk()) steps->SetStep(29);
  }
}

void Game::ReturnToMenuFromOffer() {
  if (streetOffer != 1) return;
  returnToMenu = true;
  AnswerStreetOffer(false);
  LogInfo("speedrun: return to menu (option screen first)");
}

}  // namespace hv::game

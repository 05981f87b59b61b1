// The whole-session operations: the player's progress reset, the reset that
// puts a session back to its boot state, and the session state text the
// input script compares.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"

namespace hv::game {

bool Game::ResetProgress() {
  if (saveStore.folder.empty()) return false;
  // The folder the session's start gave the store (its save path's folder).
  const std::filesystem::path folder = saveStore.folder;
  // The store logs why a slot could not go; saving stays as it was.
  if (!saveStore.Reset()) return false;
  // Set up again as at the session's start: saving goes on into fresh slots.
  saveStore.folder = folder;
  saveStore.prefix = "HV_Save_Data";
  finished = false;
  finishes = 0;
  tier = 0;
  floors->SetSaveFloor("f000");
  // The loop browser's finished flag stays: the next start must not take the
  // fresh run's f120 save for a finish that missed its save.
  resetSinceFinish = true;
  // The photo pieces belong to the deleted progress; the restart's first
  // save would write them into the fresh slot otherwise.
  puzzles->words[Nazo::kPhoto] &= ~Nazo::kPhotoPieceBits;
  // Any loop-browser pick ends with it.
  doorPlaced = false;
  savesSuspended = entryPending = false;
  pickReached = true;
  pickedEntry = -1;
  pickFadeTime = 0.0f;
  pickFading = false;
  // A survival-night pick too: kept, the fresh run's first next-floor door
  // would open onto the street and start a night instead of the story.
  nightPick = false;
  survivalStreetRequest = false;
  browserNightDoorTime = -1.0f;
  endingNightDoorTime = -1.0f;
  confirmedReset = true;
  speedrun.Abandon("progress reset");
  // An options save before the restart (the pause menu's Quit) keeps a fresh
  // game's progress, not the deleted one. Not emptied: with no last save it
  // would write the running session's puzzles, which the restart resets later.
  SaveData fresh;
  fresh.options = options;
  lastSaved = fresh;
  lastSaveWasFinish = false;
  resetUnsaved = true;
  return true;
}

void Game::ResetSession() {
  thresholdOverlap = false;
  puzzles->Init();
  demos->hiddenMeshes = bootInvisibleMeshes;
  floors->pending = 0;
  // The exposure override is the player's and survives the reset.
  const bool exposureOn = fade.endingSwitches[0];
  const float exposure = fade.endingLook[0];
  fade = secondFade;
  fade.endingSwitches[0] = exposureOn;
  fade.endingLook[0] = exposure;
  player->handyLightEnabled = 0;
  player->handyLightLumen = 0.1f;
  reflection = HandyReflection{};
  lightingRow = 0;
  mirrorViewportBits = 0;
  blurSway = BlurSway{};
  blurSway.lastDirection = glm::vec3(0.0f, 0.0f, 1.0f);
  bgmNames.clear();
  ForgetSubstituteMusic();
  speechQueue.clear();
  speechClearPending = true;
  EndStreetMode();
  if (nerithRushCount > 0) LogInfo("nerith date: rush count cleared (new session)");
  nerithRushCount = 0;
  FadeNerithGlint("new session", false);
  nerithGlintLevel = 0.0f;
  nerithPinkEdge = 0.0f;
  nerithRushCounted = false;
  nerithPortraitZoomTime = 0.0f;
  LogInfo("game: session state reset as at boot");
}

std::string Game::SessionStateText() const {
  std::string text;
  const auto line = [&text](std::string_view name, const std::string& content) {
    text += fmt::format("{}: {}\n", name, content);
  };
  line("floor", fmt::format("{} loop {} save {} pending {} nerith killed {}", floors->CurrentFloorName(), floors->loop,
                            floors->saveFloor, floors->pending, floors->ghostKilledPlayer));
  line("nazo", puzzles->DebugLine());
  for (const GimmickRecord& r : objects->records) {
    std::string hidden;
    for (const std::uint64_t id : r.hiddenMeshes) hidden += fmt::format(" {:#x}", id);
    line("gimmick " + r.name,
         fmt::format("enabled {} shown {} placed {} active {} mesh {} motion {} requested {} rate {:.2f} logic {} "
                     "lights {}{}{} stage light {}{} strong {} views {} sound {} hidden{}",
                     r.enabled, r.shown, r.placed, r.active, r.hasModel, r.motionKey, r.registeredMotionStarted,
                     r.motionSpeed, r.logicStateName, r.effectFlags[0] != 0, r.effectFlags[1] != 0, r.effectFlags[2] != 0, r.lightOn,
                     r.lightRed, r.strong, r.views, !r.playingSounds.empty(), hidden));
  }
  line("ocho", fmt::format("state {} visible {} killed {}", objects->ochoMode, objects->IsVisibleByName("Ocho"),
                           floors->ghostKilledPlayer));
  const ScreenLook& f = fade;
  line("effects",
       fmt::format("lut {} {} blur {} {:.2f} {:.2f} grain {} {:.2f} banding {} distortion {} handy colour ({:.2f} "
                   "{:.2f} {:.2f}) {} mirror {} maze {} subtitles {} {} {} subliminal {} {} {} overlay '{}' caption {}",
                   f.colorCorrectionControl, f.colorCorrectionTable, f.blurOn, f.blurAmount, f.noise[0],
                   f.fullScreenBlur, f.grainAmount, f.bandingOn, f.distortionOn, f.handyColour[0], f.handyColour[1],
                   f.handyColour[2], f.handyColourSet, f.mirror, f.mazeOn, !f.subtitleName.empty(), f.subtitleVisible,
                   f.subtitleName, f.endingSwitches[1], f.endingLook[0], f.endingLook[1], f.frameOption,
                   f.captionId));
  line("player", fmt::format("handy light {} {:.2f} locks {}", player->handyLightEnabled != 0,
                             player->handyLightLumen, player->padLocks.Describe()));
  std::string body;
  for (const std::uint64_t mesh : demos->hiddenMeshes) body += fmt::format(" {:#x}", mesh);
  line("player body hidden", body);
  std::string running;
  for (const auto& d : demos->demos)
    if (d->started && !d->finished) running += " " + d->name;
  line("demos", running);
  std::string bgm;
  for (const std::string& name : bgmNames) bgm += " " + name;
  line("bgm", bgm);
  line("view", fmt::format("mirror bits {:#x} lighting row {} show body {} camera override {} paused {}",
                           mirrorViewportBits, lightingRow, showBody, overrideCameraOn, paused));
  line("speech", fmt::format("queued {} clear pending {}", speechQueue.size(), speechClearPending));
  std::string status;
  for (const auto& [option, holders] : disabledOptions)
    for (const std::string& holder : holders) status += fmt::format("{}:{} ", option, holder);
  line("status", status);
  return text;
}

}  // namespace hv::game

// The survival night's services: the countdown, notices and warnings,
// pickups, the north limit, the wake-up on the street, the armory builds.
// The street's floor and the free place to stand are the stage queries'
// (street/night_stage_queries.h), the weapon switch the fight's
// (player/night_combat.h).
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/models/gun_models.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"

namespace hv::game {

namespace {

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

void SurvivalNight::StartCountdown(float seconds) {
  countdown = seconds;
  countdownShown = static_cast<std::int32_t>(std::ceil(seconds));
  if (waveState != WaveState::Break) waveState = WaveState::Countdown;
}

void SurvivalNight::ShowNotice(std::string_view key, std::int32_t argument, float seconds) {
  hud.banner = std::string(key);
  hud.bannerValue = argument;
  hud.bannerTime = seconds;
  SayVoice(key, 0.3f);
}

void SurvivalNight::Warn(std::string_view key, float seconds) {
  hud.omen = std::string(key);
  hud.omenTime = seconds;
  ++hud.requests.omenCounter;
  std::uint8_t code = SurvivalNotices::TaskCode(key);
  // A fuse or lamps notice speaks of the wave's own task only.
  if ((code == 1 || code == 4) && taskKind != code) code = 0;
  notices.Push(std::string(key), {}, code != 0 ? 6.0f : 5.0f, code);
  notices.queue.back().warning = true;
  SayVoice(key, 0.3f);
  LogInfo("survival: warning {}", key);
}

void SurvivalNight::AddPickup(const glm::vec3& position, std::uint8_t kind, std::uint8_t weaponSlot) {
  if (kind == 0 && std::count_if(pickups.begin(), pickups.end(), [](const Pickup& p) { return p.kind == 0; }) >= 8)
    return;
  Pickup p;
  p.id = static_cast<std::uint32_t>(nextId++);
  p.kind = kind;
  p.weapon = weaponSlot;
  const float a = NextRandom() * 6.28f;
  p.position = {position.x + 0.35f * std::cos(a), position.y + 0.6f, position.z + 0.35f * std::sin(a)};
  p.groundY = GroundHeight(p.position, position.y);
  p.velocity = {1.1f * std::cos(a), 1.8f, 1.1f * std::sin(a)};
  p.lifetime = kind == 2 ? 1e9f : kind == 3 ? 90.0f : DifficultyRowOf(difficulty).pickupLife;
  pickups.push_back(p);
}

void SurvivalNight::WakeOnStreet(std::string_view noticeKey, std::int32_t noticeArgument) {
  PlayerController& player = *game.player;
  wakePos = FindStandingPlace(player.body.position, 0.95f, 0.055f);
  wakeYaw = 0.0f;
  player.Warp(wakePos, 0.0f);
  player.handyLightEnabled = 0;
  wakeLightOn = false;
  game.fade.SetColor(0, 0, 0, 255);
  game.fade.FadeOut(0.01f);

  const glm::quat turn(std::cos(wakeYaw * 0.5f), 0.0f, std::sin(wakeYaw * 0.5f), 0.0f);
  game.demos->SetTransform(kWakeDemo, turn, wakePos);
  if (!game.demos->Play(kWakeDemo)) {
    player.handyLightEnabled = 1;
    game.fade.FadeIn(0.6f);
    ShowNotice(noticeKey, noticeArgument, 3.0f);
    return;
  }
  waking = true;
  wakeThirdPerson = false;
  // The demo draws the player in the demo's own body, not the night's.
  game.demos->KeepPlayerMeshes(kWakeDemo, false);
  inDemo = true;
  hud.bannerTime = 0.0f;
  wakeNotice = std::string(noticeKey);
  wakeNoticeArg = noticeArgument;
  swapTimer = 1.0f;
  if (!wakeLock) {
    player.padLocks.Set('B', "SurvivalWake", 3);
    wakeLock = true;
  }
  LogInfo("survival: waking on the street via {} at ({:.2f} {:.2f} {:.2f}), third person {}", kWakeDemo, wakePos.x,
          wakePos.y, wakePos.z, wakeThirdPerson);
}

void SurvivalNight::PrepareArmoryModels(int shownItem) {
  if (models == nullptr) return;  // built once a cache is there
  const bool oneSlot = shownItem >= 1 && shownItem <= kFlashlightSlot;
  if (oneSlot ? (armorySlotsReady & (1u << shownItem)) != 0 : armoryAllReady) return;
  const auto began = std::chrono::steady_clock::now();
  // The range begins at the first build (0 is also a place in the cache, so
  // it cannot mean "not yet").
  if (!ownModelsMarked_) ownModelsBegin = static_cast<std::int32_t>(models->size());
  ownModelsMarked_ = true;
  if (oneSlot) {
    armorySlotsReady |= 1u << shownItem;
    BuildArmorySlot(shownItem);
  } else {
    armoryAllReady = true;
    BuildArmoryModels();
  }
  ownModelsEnd = std::max(ownModelsEnd, static_cast<std::int32_t>(models->size()));
  if (oneSlot) {
    LogInfo("survival: armory slot {} ready in {:.1f} ms", shownItem, Milliseconds(began));
  } else {
    LogInfo("survival: armory models ready in {:.1f} ms", Milliseconds(began));
  }
}

void SurvivalNight::BuildArmorySlot(int slot) {
  armoryBuilds.push_back(slot);
  hv::game::BuildArmorySlot(armory, *models, ArmorySourcesOf(*models, survivalFolder()), slot);
}

void SurvivalNight::BuildArmoryModels() {
  armoryBuilds.push_back(0);
  hv::game::BuildArmoryModels(armory, *models, ArmorySourcesOf(*models, survivalFolder()));
}

}  // namespace hv::game

// The later steps of the night's tick in their least form, until the
// player, weapons, enemies, tasks, street lamps, director, radio, offers and
// payout land. Each notes its call in tickSteps; the few whose answer the
// tick needs give the plainest one.
#include <algorithm>

#include "game/session/game.h"
#include "game/survival/survival_night.h"

namespace hv::game {

void SurvivalNight::ChestLight(float /*dt*/) { tickSteps.push_back("ChestLight"); }
void SurvivalNight::StageStudio(std::int32_t /*view*/) { tickSteps.push_back("StageStudio"); }
void SurvivalNight::Accuse(std::int32_t /*choice*/) { tickSteps.push_back("Accuse"); }
void SurvivalNight::UpdatePlayer(float /*dt*/, const InputState& /*input*/, const Camera& /*camera*/) {
  tickSteps.push_back("UpdatePlayer");
  std::uint32_t pressed = 0;
  if (!script.empty() || pendingPresses != 0) RunScript(pressed);
}
void SurvivalNight::UpdateWeaponAnimation(float /*dt*/) { tickSteps.push_back("UpdateWeaponAnimation"); }
void SurvivalNight::UpdateMelee(float /*dt*/, const Camera& /*camera*/) { tickSteps.push_back("UpdateMelee"); }
void SurvivalNight::UpdateFlareThrow(float /*dt*/, const Camera& /*camera*/) { tickSteps.push_back("UpdateFlareThrow"); }
void SurvivalNight::UpdateFlashlightReach(float /*dt*/) { tickSteps.push_back("UpdateFlashlightReach"); }
void SurvivalNight::UpdateLitFlares(float /*dt*/) { tickSteps.push_back("UpdateLitFlares"); }
void SurvivalNight::UseTask(float /*dt*/, std::uint32_t /*heldActions*/) { tickSteps.push_back("UseTask"); }
void SurvivalNight::UpdateLampSupply() { tickSteps.push_back("UpdateLampSupply"); }
void SurvivalNight::UpdateDarkCount(float /*dt*/) { tickSteps.push_back("UpdateDarkCount"); }
void SurvivalNight::UpdateTaskNotices(float /*dt*/) { tickSteps.push_back("UpdateTaskNotices"); }
void SurvivalNight::UpdatePhantoms(float /*dt*/, const Camera& /*camera*/) { tickSteps.push_back("UpdatePhantoms"); }
void SurvivalNight::UpdateLampFailure(float /*dt*/) { tickSteps.push_back("UpdateLampFailure"); }
void SurvivalNight::UpdateHouseRadio(float /*dt*/) { tickSteps.push_back("UpdateHouseRadio"); }
void SurvivalNight::UpdateRadioVoice(float /*dt*/) { tickSteps.push_back("UpdateRadioVoice"); }
void SurvivalNight::UpdateStreetLimits(float /*dt*/) { tickSteps.push_back("UpdateStreetLimits"); }
void SurvivalNight::UpdateTolls(float /*dt*/) { tickSteps.push_back("UpdateTolls"); }
void SurvivalNight::UpdateDirector(float /*dt*/) { tickSteps.push_back("UpdateDirector"); }
void SurvivalNight::UpdateBoss(float /*dt*/) { tickSteps.push_back("UpdateBoss"); }
void SurvivalNight::UpdatePickups(float /*dt*/) { tickSteps.push_back("UpdatePickups"); }
void SurvivalNight::UpdateBits(float /*dt*/) { tickSteps.push_back("UpdateBits"); }

// Every lamp on; the street dark while a blackout runs; white light.
float SurvivalNight::LampsOnFraction() const { return 1.0f; }
float SurvivalNight::OutageLevel() const { return blackoutClock >= 0.0f ? 0.0f : 1.0f; }
glm::vec3 SurvivalNight::StreetLampTint() const { return glm::vec3(1.0f); }
void SurvivalNight::DimStreetMaterials(float level, const glm::vec3& tint) {
  streetLight = level;
  streetTint = tint;
}

float SurvivalNight::TaskProgress() const { return 0.0f; }
// No lanterns burn, the street's light is the blackout's alone, no flare burns.
float SurvivalNight::LanternsBurningFraction() const { return 0.0f; }
float SurvivalNight::StreetLightLevel() const { return OutageLevel(); }
bool SurvivalNight::BurningFlareNear(const glm::vec3& /*position*/) const { return false; }
void SurvivalNight::TaskDone() {
  tickSteps.push_back("TaskDone");
  taskMarked = true;
  ++tasksDone;
}
void SurvivalNight::EndTask() {
  tickSteps.push_back("EndTask");
  taskOffer = radioTuned = taskMarked = false;
}
void SurvivalNight::AddFear(float amount) {
  tickSteps.push_back("AddFear");
  fear = std::clamp(fear + amount, 0.0f, 1.0f);
}

void SurvivalNight::VanishAndReturn(Enemy& /*boss*/) { tickSteps.push_back("VanishAndReturn"); }

void SurvivalNight::PlayerFell(std::int32_t fallCause, bool /*fromCatch*/) {
  tickSteps.push_back("PlayerFell");
  dead = true;
  cause = fallCause;
  waveState = WaveState::Fallen;
  hud.dead = true;
  hud.cause = fallCause;
}

// The blow recorded; health falls and the player falls at 0.
void SurvivalNight::HitPlayer(float amount, const glm::vec3& from, std::int32_t hitCause) {
  tickSteps.push_back("HitPlayer");
  playerHits.push_back({amount, from, hitCause});
  if (dead || unhurt) return;
  hp -= amount;
  if (hp <= 0.0f) {
    hp = 0.0f;
    PlayerFell(hitCause, false);
  }
}

// Midnight as a plain break.
void SurvivalNight::Midnight() {
  tickSteps.push_back("Midnight");
  waveState = WaveState::Break;
  StartCountdown(12.0f);
}

void SurvivalNight::GrantUnlocks(std::uint32_t bits) {
  tickSteps.push_back("GrantUnlocks");
  game.survivalProfile.unlocks |= bits;
  game.survivalProfileChanged = true;
}

void SurvivalNight::KeepNight(bool /*again*/) {
  tickSteps.push_back("KeepNight");
  keptWave = wave;
}
void SurvivalNight::OfferCards() { tickSteps.push_back("OfferCards"); }

// The held gun, else the handgun.
std::uint8_t SurvivalNight::AmmoSlotNeeded() const { return weapon != 0 ? weapon : std::uint8_t{1}; }
float SurvivalNight::AimSpread() const { return 0.0f; }
bool SurvivalNight::NearLitLamp(const glm::vec3& /*position*/, float /*radius*/) const { return false; }

void SurvivalNight::PlayRandomVariant(std::uint8_t soundSet, const glm::vec3* position, float gain, float scale) {
  tickSoundSets.push_back(soundSet);
  enemySounds.push_back({soundSet, position != nullptr ? *position : glm::vec3(0.0f), gain, scale});
}
// The event without a place to sound from.
PlayingId SurvivalNight::PlayEvent(std::string_view eventName, const glm::vec3* /*position*/) {
  return game.Audio() != nullptr ? game.Audio()->PostEvent(eventName, nullptr) : 0;
}
void SurvivalNight::PlaySound2D(std::int32_t /*sound*/) { tickSteps.push_back("PlaySound2D"); }

}  // namespace hv::game

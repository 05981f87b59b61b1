// The street walk after the ending: the ending stage held still as scenery,
// invisible walls around a rectangle of the street, the house behind the
// player, rain, the flashlight, and the way into a survival night.
#include <algorithm>
#include <array>

#include "core/log.h"
#include "game/session/game.h"

namespace hv::game {

namespace {

constexpr const char* kEndingDemo = "gc_p06_010_final";
constexpr double kSceneryFrame = 2900.0;
constexpr float kStreetMinX = -19.5f, kStreetMaxX = 14.6f;
constexpr float kStreetMinZ = -12.5f, kStreetMaxZ = 190.0f;
constexpr glm::vec3 kStreetCentre{-2.45f, 0.0f, 88.75f};
constexpr glm::vec3 kDefaultStart{-1.15f, 0.05f, 27.0f};
constexpr float kSafeSeconds = 0.5f;

// The four walls of the street's rectangle, y -3 to 6, facing its centre.
std::vector<GeomTriangle> StreetBoundary() {
  const std::array<glm::vec2, 5> corners{{{kStreetMinX, kStreetMinZ},
                                          {kStreetMaxX, kStreetMinZ},
                                          {kStreetMaxX, kStreetMaxZ},
                                          {kStreetMinX, kStreetMaxZ},
                                          {kStreetMinX, kStreetMinZ}}};
  std::vector<GeomTriangle> out;
  for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
    const glm::vec2 a = corners[i], b = corners[i + 1];
    AppendStreetWall(out, a.x, a.y, b.x, b.y, kStreetCentre - glm::vec3(a.x, 0.0f, a.y), 6.0f);
  }
  return out;
}

}  // namespace

bool Game::InStreetArea(const glm::vec3& p) {
  return p.x > kStreetMinX && p.x < kStreetMaxX && p.z > kStreetMinZ && p.z < kStreetMaxZ;
}

bool Game::StartStreetWalk() {
  if (!(floors && floors->IsCurrentFloor("ending") && stages && stages->IsStageActive("current"))) {
    LogWarn("street: no ending stage to walk");
    return false;
  }
  // The street is the ending's stage, its cutscene held as the scenery the
  // walk fades in on. On the ending's floor with another stage current (a
  // start on that floor loads the hallway) the cutscene is unknown and the
  // walk, never faded in, would stay black. The ending's steps load its stage
  // first and start the walk, as for the loop browser's street entry.
  if (!demos->Knows(kEndingDemo) && (steps->currentStep < 21 || steps->currentStep > 31)) {
    streetFromBrowser = true;
    steps->ChangeGameStep("GotoEnding");
    LogInfo("street: the ending's stage is not loaded; the ending's steps load it before the walk");
    return true;
  }
  demos->Interrupt();
  demos->HoldAsScenery(kEndingDemo, kSceneryFrame);

  std::vector<GeomTriangle> walls = StreetBoundary();
  if (!streetHouse) streetHouse = std::make_unique<StreetHouse>(*this);
  if (streetHouse->Build()) {
    std::vector<GeomTriangle> house = streetHouse->BuildCollision();
    walls.insert(walls.end(), house.begin(), house.end());
  }
  stages->AddWalkSurfaces(*stages->FindStage("current"), std::move(walls));

  const bool closing = survivalStreetRequest || pendingSurvivalNight;
  if (streetHouse) streetHouse->SetDoorClosing(closing);
  streetMode = true;
  streetFromBrowser = false;
  streetOffer = 0;
  pcPageRequest = 0;
  if (survivalStreetRequest) pendingSurvivalNight = true;
  survivalStreetRequest = false;

  player->spawned = 1;
  player->handyLightEnabled = 0;
  const glm::vec3 start = streetHouse && streetHouse->built && closing ? streetHouse->StartPoint() : kDefaultStart;
  player->Warp(start, StreetHeading());
  player->viewPitch = player->targetPitch = 0.0f;
  streetSafePosition = start;

  if (audio_ != nullptr) PlaySound("Set_state_in_game");
  streetSafeTimer = 0.0f;
  fade.SetColor(0, 0, 0, 255);
  fade.StrongFadeOut(0.0f);
  steps->SetStep(31);
  const glm::vec3& p = player->body.position;
  LogInfo("street: walk started at ({:.2f} {:.2f} {:.2f})", p.x, p.y, p.z);
  return true;
}

void Game::UpdateStreet(float dt) {
  if (!streetMode) return;
  const bool ready = (demos->HeldSceneryDemo() != nullptr);
  const bool nightFades = night && night->active && (night->waking || night->dead);
  if (!nightFades && ready && fade.shown[3] > 0.5f && fade.mode != 1 && fade.mode != 2) {
    fade.FadeIn(1.5f);
    LogInfo("street: scenery ready, fade in");
  }
  if (audio_ != nullptr && ready && (rainSoundId == 0 || !audio_->IsPlaying(rainSoundId)))
    rainSoundId = PlaySound("Play_sfx_rainfall_01");
  if (streetHouse && ready) streetHouse->Update(dt);
  if (pendingSurvivalNight && ready) {
    pendingSurvivalNight = false;
    StartSurvivalNight();
  }

  glm::vec3& feet = player->body.position;
  if (feet.y < -0.1f && feet.y > -5.0f) {
    feet.y = -0.02f;
    player->body.verticalSpeed = 0.0f;
  }
  const glm::vec3 p = feet;
  if (InStreetArea(p) && !(p.y < -5.0f)) {
    streetSafeTimer += dt;
    if (std::abs(p.y) < 1.0f && streetSafeTimer >= kSafeSeconds) {
      streetSafeTimer = 0.0f;
      streetSafePosition = p;
    }
  } else {
    const glm::vec3& s = streetSafePosition;
    LogWarn("street: left the street at ({:.2f} {:.2f} {:.2f}); back to ({:.2f} {:.2f} {:.2f})", p.x, p.y, p.z, s.x,
            s.y, s.z);
    player->Warp(s + glm::vec3(0.0f, 0.05f, 0.0f), player->bodyYaw);
  }
}

void Game::ToggleFlashlight() {
  if (!streetMode || !(demos->HeldSceneryDemo() != nullptr)) return;
  const bool wasOn = player->handyLightEnabled != 0;
  player->handyLightEnabled = wasOn ? 0 : 1;
  if (audio_ != nullptr) PlaySound(wasOn ? "Play_sfx_light_off_01" : "Play_sfx_light_on_01");
  LogInfo("street: flashlight {}", wasOn ? "off" : "on");
}

void Game::PressFlashlight() {
  if (!streetMode || !(demos->HeldSceneryDemo() != nullptr)) return;
  if (night && night->active && !night->dead && !night->waking)
    night->PressFlashlight();
  else
    ToggleFlashlight();
}

void Game::StartSurvivalNight() {
  if (!streetMode) return;
  UnlockSurvivalEntry("vudodede devev started");
  SurvivalNight* n = EnsureSurvivalNight();
  const std::uint8_t mode = std::exchange(survivalMode, std::uint8_t{0});
  survivalDifficulty = std::clamp(survivalDifficulty, 0, 4);
  n->Start(survivalBest, survivalDifficulty, mode <= 2 ? static_cast<NightStart>(mode) : NightStart::FirstWave);
}

SurvivalNight* Game::EnsureSurvivalNight() {
  if (!night) {
    auto made = std::make_unique<SurvivalNight>(*this);
    if (!night) night = std::move(made);  // one installed meanwhile stays; `made` goes
  }
  return night.get();
}

Game::GhostModelInfo Game::GhostModel() const {
  GhostModelInfo info;
  if (!objects) return info;
  for (const GimmickRecord& record : objects->records) {
    if (record.name != "Ocho") continue;
    info.name = record.name;
    info.path = record.modelPath;
    info.model = record.model;
    break;
  }
  return info;
}

void Game::LeaveStreet() {
  if (!streetMode) return;
  LogInfo("street: left by the player, ending restart follows");
  EndStreetMode();
  survivalStreetRequest = false;
  pickedEntry = -1;
  browserNightDoorTime = -1.0f;
  entryPending = false;
  // A pick's saves stay suspended through the restart's save, which would
  // write the pick's reset puzzles under the player's save floor; the restart
  // resumes saving right after it (the pick has left the player's save as it was).
  steps->SetStep(29);
}

void Game::EndStreetMode() {
  StopSurvivalNight();
  ResetViewEffects();
  const bool was = streetMode;
  pendingSurvivalNight = false;
  pcSettingsRequest = false;
  streetMode = false;
  streetFromBrowser = false;
  streetOffer = 0;
  pcPageRequest = 0;
  if (audio_ != nullptr && rainSoundId != 0) audio_->StopPlaying(rainSoundId, 1.0f);
  rainSoundId = 0;
  if (was) demos->Interrupt();  // releases the held scenery
}

void Game::StopSurvivalNight() {
  viewFovScale = 1.0f;
  if (night && night->active) {
    survivalBestPending = std::max(survivalBestPending, night->TakePendingBestWave());
    night->Stop();
  }
  player->speedScale = player->moveScale = 1.0f;
  player->bodyYawOffset = 0.0f;
  player->bodyOverrideActive = 0;
  player->bodyOverrideWeight = 0.0f;
  player->bodyOverrideExtra = 0.0f;
  // The drawn body is captured again without the night's pose.
  mirrorBodyRebuild = true;
}

std::int32_t Game::TakeSurvivalBest() {
  std::int32_t best = std::exchange(survivalBestPending, 0);
  if (night) best = std::max(best, night->TakePendingBestWave());
  survivalBest = std::max(survivalBest, best);
  return best;
}

void Game::ResetViewEffects() {
  viewFovScale = 1.0f;
  sprint.sprinting = false;
  sprintFactor = 1.0f;
  player->speedScale = player->moveScale = 1.0f;
  player->bodyYawOffset = 0.0f;
}

}  // namespace hv::game

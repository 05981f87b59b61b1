// The music the console game's scripts start and stop by name, with the two
// pieces that play other music from Game+ tier 3; the partner cutscenes of
// Game+ tier 4; and the queries about the ghost in the bathtub.
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "game/scripts/game_objects.h"
#include "game/session/game.h"
#include "render/models/model_cache.h"

namespace hv::game {

namespace {

// Routes music requests by event name, swaps two pieces at high Game+ tiers, and handles the
// partner demos and the view of the tub ghost. CallBgm either posts the piece or starts its
// substitute and keeps the playing id; StopBgm and IsBgmPlaying go through that same id, so
// scripts can go on using the original name. bgmNames records the requested names, whatever is
// really heard. The tub queries look for the instance without entity that TubPass adds to a
// stage's models.
constexpr std::string_view kHerald = "Play_bgm_herald01";
constexpr std::string_view kCorridor = "Play_bgm_corridor_f110";
constexpr float kSubstituteFade = 2.0f;

struct PartnerDemo {
  std::string_view demo, partner;
};
constexpr PartnerDemo kPartnerDemos[] = {
    {"gc_p03_011", "gc_p03_012"}, {"gc_p04_320", "gc_p04_330"}, {"gc_p04_120", "gc_p04_200"}};

constexpr glm::vec3 kTubGhostPoint{-2.07f, 0.66f, -20.43f};

// The first tub ghost instance of an active stage: the model added without
// entity. Null when there is none.
const Stage::ModelInstance* TubGhostIn(const Stage& stage, const ModelEntry* tubModel) {
  if (!stage.active || tubModel == nullptr) return nullptr;
  for (const Stage::ModelInstance& instance : stage.models) {
    if (instance.entity == nullptr && instance.model == tubModel) return &instance;
  }
  return nullptr;
}

}  // namespace

void Game::CallBgm(std::string_view name) {
  bgmNames.emplace(name);
  const int tier = GamePlusTier();
  const auto stillPlaying = [this](PlayingId id) { return id != 0 && audio_ != nullptr && audio_->IsPlaying(id); };
  if (tier >= 3 && name == kHerald && floors->IsCurrentFloor("f060")) {
    // Calling the piece again while its substitute plays does not restart it; only a missing or
    // ended one is posted anew.
    if (!stillPlaying(unrestSubstituteId)) unrestSubstituteId = PlaySound("Play_bgm_unrest01");
    unrestSubstituteActive = true;
    LogInfo("game+: unrest01 in place of herald01 (f060, frame {})", tickCount);
    return;
  }
  if (tier >= 3 && name == kCorridor) {
    if (!stillPlaying(mysterySubstituteId)) mysterySubstituteId = PlaySound("Play_bgm_mystery01");
    LogInfo("game+: mystery01 in place of corridor_f110 (red maze, frame {})", tickCount);
    return;
  }
  // The real piece plays: a substitute that has ended no longer answers for
  // it. One still playing is kept, so that the piece's stop still stops it.
  if (name == kHerald && !stillPlaying(unrestSubstituteId)) {
    unrestSubstituteId = 0;
    unrestSubstituteActive = false;
  } else if (name == kCorridor && !stillPlaying(mysterySubstituteId)) {
    mysterySubstituteId = 0;
  }
  PlaySound(name);
}

void Game::StopBgm(std::string_view name) {
  constexpr std::string_view kStop = "Stop_";
  // Stops are matched to starts under the "Play_" name: "Stop_bgm_herald01" becomes
  // "Play_bgm_herald01", the key CallBgm put in bgmNames. A name without the prefix is used as it
  // is.
  const std::string key =
      name.size() > 4 && name.starts_with(kStop) ? "Play_" + std::string(name.substr(kStop.size())) : std::string(name);
  bgmNames.erase(key);
  if (key == kHerald && unrestSubstituteId != 0) {
    StopSubstituteMusic(unrestSubstituteId, kSubstituteFade);
    unrestSubstituteActive = false;
  } else if (key == kCorridor && mysterySubstituteId != 0) {
    StopSubstituteMusic(mysterySubstituteId, kSubstituteFade);
  }
  // The piece's own stop goes out even after a substitute was stopped, which covers a real piece
  // started before the substitute.
  PlaySound(name);
}

void Game::StopSubstituteMusic(PlayingId& playing, float fadeSeconds) {
  if (playing != 0 && audio_ != nullptr) audio_->StopPlaying(playing, fadeSeconds);
  playing = 0;
}

// Only drops the ids: a substitute still sounding is not stopped here, and a later StopBgm can no
// longer reach it. StopSubstituteMusic is the one that ends the sound.
void Game::ForgetSubstituteMusic() {
  unrestSubstituteId = 0;
  unrestSubstituteActive = false;
  mysterySubstituteId = 0;
}

// A piece with a substitute plays while its substitute does.
bool Game::IsBgmPlaying(std::string_view name) const {
  // With no audio there is nothing to ask, so a piece counts as playing from its CallBgm to its
  // StopBgm.
  if (audio_ == nullptr) return bgmNames.contains(name);
  if (unrestSubstituteActive && name == kHerald) return audio_->IsPlaying(unrestSubstituteId);
  if (mysterySubstituteId != 0 && name == kCorridor) return audio_->IsPlaying(mysterySubstituteId);
  return audio_->IsEventPlaying(name);
}

void Game::PlayGamePlusPartnerDemo(std::string_view demo, const glm::mat4& trapWorld, bool loop) {
  if (GamePlusTier() < 4) return;
  for (const PartnerDemo& row : kPartnerDemos) {
    if (row.demo != demo) continue;
    if (!demos->Knows(row.partner) || demos->IsPlaying(row.partner)) return;
    const glm::vec3 position(trapWorld[3]);
    // The partner takes the trap's rotation and position before it starts; looping is set only
    // once Play has succeeded.
    demos->SetTransform(row.partner, glm::normalize(glm::quat_cast(glm::mat3(trapWorld))), position);
    if (!demos->Play(row.partner)) return;
    if (loop) demos->SetLoop(row.partner);
    LogInfo("game+: demo {} with {} at ({:.2f} {:.2f} {:.2f}) (frame {})", row.partner, demo, position.x,
            position.y, position.z, tickCount);
    return;
  }
}

bool Game::GamePlusTubShown() const {
  bool found = false;
  stages->ForEachStage([&](Stage& stage) { found = found || TubGhostIn(stage, tubGhostModel) != nullptr; }, true);
  return found && models != nullptr && models->Holds(tubGhostModel);
}

bool Game::GamePlusTubView(glm::vec3& eye, glm::vec3& target) const {
  std::optional<glm::vec3> found;
  stages->ForEachStage(
      [&](Stage& stage) {
        if (found) return;
        if (const Stage::ModelInstance* ghost = TubGhostIn(stage, tubGhostModel)) {
          found = glm::vec3(stage.placement * ghost->transform * glm::vec4(kTubGhostPoint, 1.0f));
        }
      },
      true);
  if (!found) return false;
  target = *found;
  eye = target + glm::vec3(0.0f, 1.45f, 0.0f);
  glm::vec3 baby(0.0f);
  if (const GimmickRecord* record = objects->FindRecord("Baby")) baby = record->position;
  // The eye sits 1.45 above the ghost and moves 0.25 toward the baby on the floor plane, so the
  // view is not exactly vertical. With the baby 3 away in x and 4 in z, d is 5 and the shift is
  // (0.15, 0, 0.20). A baby almost on the spot gives no direction, and the check below avoids
  // dividing by zero. Without a record the origin serves as the baby's position.
  const glm::vec2 toBaby(baby.x - target.x, baby.z - target.z);
  const float d = glm::length(toBaby);
  if (d > 0.01f) eye += 0.25f * glm::vec3(toBaby.x / d, 0.0f, toBaby.y / d);
  return true;
}

}  // namespace hv::game

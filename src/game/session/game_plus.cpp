// The Game+ hooks of the tick: the ghost in the bathtub, the Game+ sounds and
// the footsteps demo on f100.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "render/models/model_cache.h"

namespace hv::game {

namespace {

// Runs the Game+ extras in three separate updates. UpdateGamePlus finds the ghost's model once,
// then lets TubPass add, keep or remove an instance without entity in each stage.
// UpdateGamePlusSounds starts and ends sounds by floor, step, tier and distance, and keeps its ids
// and latches in gamePlus so that they last between ticks. UpdateGamePlusDemos waits on each floor
// pass and then tries one demo. The search helpers look at one stage at a time and carry their
// result on through reference arguments.
constexpr std::string_view kTubEntitySuffix = "qorvsb_bath001_ocho001_0000";
constexpr std::string_view kTubModelPath =
    "/Assets/qorv/environ/object/qorvsb/bath/qorvsb_bath001/scenes/qorvsb_bath001_ocho001.fmdl";
constexpr std::string_view kBathSuffix = "/qorvsb_bath001.fmdl";
// The same values as kTubGhostPoint in game_music.cpp, in the bath's own space. Change both
// together, or the view aims at a different spot from the one tested here.
constexpr glm::vec3 kSinkPoint{-2.07f, 0.66f, -20.43f};
constexpr float kSinkReach = 3.5f;

constexpr std::uint32_t kStreetAmbienceId = 0x1a95368d;
constexpr std::string_view kRadioLocator = "FxLocator_fxsd_qorv_radio_f050";
constexpr std::string_view kRadioLines[] = {"Play_radio_voice_06", "Play_radio_voice_07", "Play_radio_voice_08"};
constexpr std::uint64_t kLaughFirst = 0x3f7e4a962c95f0bdull;
constexpr std::uint64_t kLaughSecond = 0x31133b68045cb0f4ull;

constexpr std::string_view kFootstepsDemo = "gc_p04_290";
constexpr std::string_view kDemoCentreId = "gc_p04_280";
constexpr std::uint64_t kFootstepsDemoDelayTicks = 360;

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Stage passes of the Game+ steps: each is called once per loaded stage,
// resident stage first.

// The tub ghost's model: the first stage model instance whose entity's name
// ends with the ghost's suffix.
void FindTubGhostModel(Stage& stage, const ModelEntry*& tubModel) {
  if (tubModel != nullptr) return;
  for (const Stage::ModelInstance& instance : stage.models) {
    if (instance.content == nullptr || instance.entity == nullptr || instance.model == nullptr) continue;
    if (!instance.content->dataSet) continue;
    if (EndsWith(instance.content->dataSet->EntityName(*instance.entity), kTubEntitySuffix)) {
      tubModel = instance.model;
      return;
    }
  }
}

bool IsTubGhost(const Stage::ModelInstance& instance, const ModelEntry* tubModel) {
  // The missing entity is what tells the added ghost from a stage's own instance of the same
  // model. Any other instance of this model added without entity would be taken for the ghost too.
  return instance.entity == nullptr && tubModel != nullptr && instance.model == tubModel;
}

// The nearest radio locator of the stage's contents; ties keep the earlier.
void NearestRadio(const Stage& stage, const glm::vec3& feet, float& best, glm::vec3& at) {
  if (!stage.active) return;
  for (const auto& content : stage.contents) {
    if (!content->dataSet) continue;
    const zelk2::Entity* locator = content->dataSet->FindEntity(kRadioLocator);
    if (locator == nullptr) continue;
    const glm::vec3 p(stage.placement * content->dataSet->WorldTransform(*locator)[3]);
    const float d = glm::length(p - feet);
    // best comes in from the caller and carries over from stage to stage, so the result is the
    // nearest of them all. If it is still at its starting 1e30, no radio was found.
    if (d < best) {
      best = d;
      at = p;
    }
  }
}

// The nearest centre of the footsteps demo: entities whose "demoId" is the
// place-holder demo's exactly, through their "demoCenterLink".
void NearestDemoCentre(const Stage& stage, const glm::vec3& feet, float& best, glm::mat4& at) {
  if (!stage.active) return;
  for (const auto& content : stage.contents) {
    const zelk2::DataSetFile* set = content->dataSet.get();
    if (set == nullptr) continue;
    for (const zelk2::Entity& entity : set->entities) {
      if (entity.FindStaticProperty("demoId") == nullptr || set->GetString(entity, "demoId", 0) != kDemoCentreId) {
        continue;
      }
      const zelk2::Entity* centre = set->GetEntityRef(entity, "demoCenterLink", 0);
      if (centre == nullptr) continue;
      const glm::mat4 world = stage.placement * set->WorldTransform(*centre);
      const float d = glm::length(glm::vec3(world[3]) - feet);
      if (d < best) {
        best = d;
        at = world;
      }
    }
  }
}

}  // namespace

void Game::UpdateGamePlus() {
  const bool babyShown = GamePlusTier() > 0 && objects->IsVisibleByName("Baby");
  if (babyShown && tubGhostModel == nullptr) {
    stages->ForEachStage([&](Stage& stage) { FindTubGhostModel(stage, tubGhostModel); }, true);
    if (tubGhostModel == nullptr && models != nullptr) tubGhostModel = models->Get(kTubModelPath);
  }
  glm::vec3 babyPosition(0.0f);
  if (const GimmickRecord* baby = objects->FindRecord("Baby")) babyPosition = baby->position;
  // This runs even while the baby is hidden, because the same pass also takes away a ghost left
  // from before.
  stages->ForEachStage([&](Stage& stage) { TubPass(stage, babyShown, babyPosition); }, true);
}

// The tub ghost stands in the bath whose sink the baby is in, drawn with the
// bath's own transform (its model is authored in the bath's space); it leaves
// a bath the baby is not in.
void Game::TubPass(Stage& stage, bool babyShown, const glm::vec3& babyPosition) {
  const StageContent* bathContent = nullptr;
  const StageContent::Model* bath = nullptr;
  glm::vec3 sinkWorld(0.0f);
  if (babyShown && tubGhostModel != nullptr && stage.active) {
    for (const auto& content : stage.contents) {
      for (const StageContent::Model& record : content->models) {
        if (!EndsWith(record.modelFile, kBathSuffix)) continue;
        const glm::vec3 sink(stage.placement * record.transform * glm::vec4(kSinkPoint, 1.0f));
        // A bath qualifies when its sink is less than 3.5 units from the baby. The loops go on
        // after a match, so with several the last one found is used.
        if (glm::length(sink - babyPosition) < kSinkReach) {
          bathContent = content.get();
          bath = &record;
          sinkWorld = sink;
        }
      }
    }
  }
  const auto ghostOf = [&] {
    return std::find_if(stage.models.begin(), stage.models.end(),
                        [&](const Stage::ModelInstance& m) { return IsTubGhost(m, tubGhostModel); });
  };
  if (auto ghost = ghostOf(); ghost != stage.models.end()) {
    // The ghost's transform was copied from its bath, so an exact comparison works: equal means it
    // already stands in the right one, and the revision stays as it is. Otherwise it is erased,
    // and a new one can be added below in the same call.
    if (bath != nullptr && ghost->transform == bath->transform) return;
    stage.models.erase(ghost);
    ++stages->switchRevision;
    LogInfo("game+: tub Nerith leaves {}, baby not in its sink", stage.label);
  }
  if (ghostOf() != stage.models.end() || bath == nullptr) return;
  Stage::ModelInstance instance;
  instance.content = bathContent;
  instance.model = tubGhostModel;
  instance.transform = bath->transform;
  instance.color = glm::vec4(1.0f);
  stage.models.push_back(instance);
  ++stages->switchRevision;
  LogInfo("game+: tub Nerith in {} ({}), baby in its sink, world ({:.2f} {:.2f} {:.2f})", stage.label,
          floors->CurrentFloorName(), sinkWorld.x, sinkWorld.y, sinkWorld.z);
}

void Game::UpdateGamePlusSounds() {
  if (!audio_) return;
  GamePlusState& gp = gamePlus;
  const std::string floor = floors->CurrentFloorName();
  const int step = steps->currentStep;
  const int tier = GamePlusTier();
  const auto playing = [&](PlayingId id) { return id != 0 && audio_->IsPlaying(id); };

  // 1. Street-walk ambience.
  if (tier >= 3 && streetMode && demos->AnyPlaying()) {
    // The id is checked for a sound still playing, not just for being set, so the ambience starts
    // again if it ends while a demo goes on.
    if (!playing(gp.streetAmbience)) {
      gp.streetAmbience = audio_->PostEventId(kStreetAmbienceId, nullptr);
      LogInfo("game+: street walk ambience (frame {})", tickCount);
    }
  } else if (gp.streetAmbience != 0) {
    StopSound(gp.streetAmbience, 1.5f);
  }
  // 2-3. Floor sounds of other floors end.
  if (gp.f110Sound != 0 && (floor != "f110" || step != 15)) StopSound(gp.f110Sound, 2.0f);
  // Steps 16 to 20 arm the heartbeat on either path. With an f060 sound running, such a step is
  // not 15, so the sound is stopped and the arming follows; without one, the else branch does it.
  const bool gameOver = step >= 16 && step <= 20;
  if (gp.f060Sound != 0) {
    if (floor != "f060" || step != 15) {
      StopSound(gp.f060Sound, 2.0f);
      gp.f060Companion = false;
      if (gameOver) gp.heartbeatArmed = true;
    }
  } else if (gameOver) {
    gp.heartbeatArmed = true;
  }
  // 4. Heartbeat under the stand-up.
  const bool standUp = demos->IsPlaying("gc_p00_020");
  // Asking for id 0 keeps a heartbeat that ended early from starting again in the same stand-up.
  // The end of the stand-up also disarms it, so another game over is needed before the next one.
  if (tier >= 3 && standUp && gp.heartbeatArmed && gp.heartbeat == 0) {
    gp.heartbeat = PlaySound("Play_sfx_heartbeat");
    LogInfo("game+: heartbeat under the stand-up (frame {})", tickCount);
  } else if (!standUp && gp.heartbeat != 0) {
    StopSound(gp.heartbeat, 0.8f);
    gp.heartbeatArmed = false;
  }
  // 5. A new pass restarts the radio lines.
  if (floor != gp.radioFloor || floors->loop != gp.radioLoop) {
    StopSound(gp.radioLine, 0.5f);
    gp.radioFloor = floor;
    gp.radioLoop = floors->loop;
    gp.radioLines = 0;
    gp.broadcastHeard = false;
  }
  // 6. Radio lines after the broadcast.
  if (tier >= 3 && floor == "f050" && step == 15) {
    const bool broadcast = audio_->IsEventPlaying("Play_radio_f050");
    if (broadcast) gp.broadcastHeard = true;
    float nearest = 1e30f;
    glm::vec3 radio(0.0f);
    const glm::vec3 feet = player->body.position;
    stages->ForEachStage([&](Stage& stage) { NearestRadio(stage, feet, nearest, radio); }, true);
    // A line needs the broadcast to have been heard in this pass and to be over, the previous line
    // to have ended, and a radio within 12 units. radioLines is 0 to 2 here, which keeps the index
    // inside kRadioLines; at 3 the pass has had all its lines.
    if (!broadcast && gp.broadcastHeard && gp.radioLines <= 2 && !playing(gp.radioLine) && nearest < 12.0f) {
      const std::string_view line = kRadioLines[gp.radioLines];
      gp.radioLine = PlaySound(line, radio);
      LogInfo("game+: radio line {} after the broadcast ({} pass {}, frame {})", line, floor, floors->loop,
              tickCount);
      ++gp.radioLines;
    }
  }
  // 7. The laugh at the HELL writing.
  if (tier >= 3 && step == 15 && (floor == "f070" || floor == "f080" || floor == "f090" || floor == "f100")) {
    glm::vec3 writing;
    if (puzzles->AssetPosition("HELL_Ican", writing)) {
      const float dx = writing.x - player->body.position.x;
      const float dz = writing.z - player->body.position.z;
      const float distance = std::sqrt(dx * dx + dz * dz);
      // The gap between 2.5 and 4.0 stops a player at the edge from setting it off over and over:
      // 2.4 laughs and latches, 3.0 changes nothing, 4.1 unlatches for the next approach. Height
      // is left out of the distance.
      if (distance < 2.5f && !gp.laughLatch) {
        if (!playing(gp.laugh)) {
          // Latched only when a new laugh is posted; while an earlier one still sounds, a near
          // player gets another try on a later tick.
          gp.laughLatch = true;
          // The count before this laugh picks the pair: 0 gives the first, 1 the second, 2 the
          // first again.
          const int taken = gp.laughCount++;
          const bool first = taken % 2 == 0;
          const std::uint64_t value = first ? kLaughFirst : kLaughSecond;
          // The sound interface carries 32-bit values: the 64-bit value goes low half first.
          gp.laugh = audio_->PostEventWithMedia(
              "Play_voice_ene_laugh_01",
              {static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)}, &writing);
          LogInfo("game+: Nerith laughs at the HELL writing ({} pair, visit {}, frame {})", first ? "first" : "second",
                  gp.laughCount, tickCount);
        }
      } else if (distance > 4.0f && gp.laughLatch) {
        gp.laughLatch = false;
      }
    }
  }
}

void Game::UpdateGamePlusDemos() {
  GamePlusState& gp = gamePlus;
  const std::string& floor = floors->CurrentFloorName();
  if (floor != gp.demoFloor || floors->loop != gp.demoLoop) {
    gp.demoFloor = floor;
    gp.demoLoop = floors->loop;
    // The wait counts from the change of floor or loop, not from step 15: entry at tick 1000
    // allows the demo from tick 1360.
    gp.demoEntryTick = tickCount;
    gp.demoTried = false;
  }
  if (steps->currentStep != 15 || GamePlusTier() < 4 || floor != "f100" || gp.demoTried ||
      tickCount - gp.demoEntryTick < kFootstepsDemoDelayTicks || !demos->Knows(kFootstepsDemo))
    return;
  // Set before the search, so a pass with no centre, or with a failed Play, is not tried again
  // until the floor or loop changes.
  gp.demoTried = true;
  float nearest = 1e30f;
  glm::mat4 link(1.0f);
  const glm::vec3 feet = player->body.position;
  stages->ForEachStage([&](Stage& stage) { NearestDemoCentre(stage, feet, nearest, link); }, true);
  if (nearest > 1e29f) return;
  const glm::vec3 position(link[3]);
  demos->SetTransform(kFootstepsDemo, glm::quat_cast(glm::mat3(link)), position);
  if (demos->Play(kFootstepsDemo)) {
    LogInfo("game+: demo gc_p04_290, the man's footsteps, at ({:.2f} {:.2f} {:.2f}) (f100 pass {}, frame {})",
            position.x, position.y, position.z, floors->loop, tickCount);
  }
}

}  // namespace hv::game

// Sounds that follow moving things: the player's footsteps with the floor's
// material switch, motion-event sounds on emitters of their own, and the
// dialogue of a gimmick that follows the gimmick (see game_sound.h).
#include <glm/geometric.hpp>

#include "core/log.h"
#include "core/name_hash.h"
#include "game/session/game.h"
#include "game/sound/game_sound.h"
#include "game/stages/player_controller.h"

namespace hv::game {
namespace {

audio::Vec3 ToSound(const Vec3& v) { return {v.x, v.y, v.z}; }

// Creaks sound only on wooden floors.
std::uint64_t FootCreakKey() {
  // Hashed once, on the first call; AnimEvent compares motion keys against it for each event.
  static const std::uint64_t key = HashName48("FOOT_CREAK");
  return key;
}

// A gimmick's facing as an emitter front; (0, 0, 1) when it has none.
Vec3 FrontOf(const Vec3& direction) {
  const float length = glm::length(direction);
  // Lengths below 1e-6 take the fallback, so a zero direction is not divided by zero; (0, 0, 2)
  // becomes (0, 0, 1).
  return length >= 1e-6f ? direction / length : Vec3(0.0f, 0.0f, 1.0f);
}

std::vector<std::string> ArgumentNames(std::span<const std::string_view> arguments) {
  return {arguments.begin(), arguments.end()};
}

}  // namespace

void GameSound::PlaceAlongPlayer(std::uint64_t object, const Vec3& position) {
  // Without a player the emitter faces (0, 0, 1), since callers may pass a position of their own.
  const Vec3 facing = game_.player != nullptr ? game_.player->FlatForward() : Vec3(0.0f, 0.0f, 1.0f);
  sound_.SetPosition(object, ToSound(position), ToSound(facing));
  ApplyAreaAuxSends(object, position);
}

void GameSound::Footstep(int foot, GameObject object) {
  if (!ready_) return;
  // A null object means "at the player", so with neither there is no position to use, and the next
  // line relies on this check.
  if (object == nullptr && game_.player == nullptr) return;
  const Vec3 position = object != nullptr ? *object : game_.player->body.position;
  PlaceAlongPlayer(kPlayerSoundObject, position);
  const std::uint32_t surface = game_.SurfaceAt(position);
  const FloorMaterial material = MaterialForSurface(surface);
  // This guards just the log line. The switch below is set on every step, whether or not the floor
  // changed.
  if (material.name != footstepMaterial_ || static_cast<std::int64_t>(surface) != footstepSurface_) {
    footstepMaterial_ = std::string(material.name);
    footstepSurface_ = surface;
    LogDebug("sound: footstep material {} (surface {:#x} at {:.2f} {:.2f} {:.2f})", material.name, surface,
             position.x, position.y, position.z);
  }
  // The switch goes in before the event is posted, so that the step sounds with the floor under
  // this foot and not the previous one. Foot 0 posts the "_l" event and other values the "_r" one.
  sound_.SetSwitch(kMaterialSwitchGroup, material.switchValue, kPlayerSoundObject);
  sound_.PostEvent(foot == 0 ? "Play_plr_footstep_wk_l" : "Play_plr_footstep_wk_r", kPlayerSoundObject);
}

void GameSound::AnimEvent(std::string_view eventName, std::uint64_t motionKey, GameObject object) {
  if (!ready_) return;
  if (object == nullptr && game_.player == nullptr) return;
  const Vec3 position = object != nullptr ? *object : game_.player->body.position;
  // Emitters are kept per motion key, so repeats of one motion share an object. The lookup creates
  // an empty entry on first use, and object 0 marks an entry with nothing registered, both when
  // new and after PruneAnimEvents has released it.
  AnimEventEmitter& emitter = animEmitters_[motionKey];
  if (emitter.object == 0) {
    emitter.object = nextMotionObject_++;
    sound_.RegisterGameObject(emitter.object, "AnimEvent");
  }
  PlaceAlongPlayer(emitter.object, position);
  const std::uint32_t surface = game_.SurfaceAt(position);
  const FloorMaterial material = MaterialForSurface(surface);
  const bool heldBack = motionKey == FootCreakKey() && material.switchValue != kWoodMaterialSwitch;
  // The last surface outlives the registered object, so a motion that repeats on one floor logs
  // once and not at each event.
  if (static_cast<std::int64_t>(surface) != emitter.lastSurface) {
    emitter.lastSurface = surface;
    LogDebug("sound: motion event {} on material {} (surface {:#x} at {:.2f} {:.2f} {:.2f}){}", eventName,
             material.name, surface, position.x, position.y, position.z, heldBack ? ", not posted" : "");
  }
  // An event held back leaves the emitter registered with nothing playing; PruneAnimEvents then
  // releases it.
  if (heldBack) return;
  sound_.SetSwitch(kMaterialSwitchGroup, material.switchValue, emitter.object);
  // The id is stored even when it is 0; PruneAnimEvents drops such ids together with the finished
  // ones.
  emitter.playing.push_back(sound_.PostEvent(eventName, emitter.object));
}

void GameSound::PruneAnimEvents() {
  for (auto& [key, emitter] : animEmitters_) {
    std::erase_if(emitter.playing, [this](PlayingId id) { return id == 0 || !sound_.IsPlaying(id); });
    // The object is released once its last sound has ended, because overlapping events of one
    // motion share it. The map entry stays, and the next AnimEvent registers a new object for it.
    if (emitter.object != 0 && emitter.playing.empty()) {
      sound_.UnregisterGameObject(emitter.object);
      emitter.object = 0;
    }
  }
}

void GameSound::StopGimmickDialogues() {
  for (const GimmickDialogue& dialogue : dialogues_) {
    sound_.StopPlayingId(dialogue.playing, 0.0f, 4);
    sound_.UnregisterGameObject(dialogue.object);
  }
  dialogues_.clear();
}

PlayingId GameSound::PlayGimmickDialogue(std::uint32_t dialogueEventId, std::span<const std::string_view> arguments,
                                         std::uint8_t gimmick) {
  if (!ready_) return 0;
  // The old dialogue stops before the new one is posted, so a post that fails leaves silence and
  // not the old voice.
  StopGimmickDialogues();  // one gimmick speaks at a time
  const Game::GimmickTransform at = game_.GimmickTransformAt(gimmick);
  const Vec3 front = FrontOf(at.direction);
  const std::uint64_t object = nextDialogueObject_++;
  sound_.RegisterGameObject(object, "Gimmick");
  sound_.SetPosition(object, ToSound(at.position), ToSound(front));
  ApplyAreaAuxSends(object, at.position);
  const PlayingId playing = sound_.PostDialogueEvent(dialogueEventId, ArgumentNames(arguments), object);
  // A refused dialogue gets no record, so UpdateGimmickDialogues would not release its object; it
  // has to be unregistered here.
  if (playing != 0) {
    dialogues_.push_back({object, playing, gimmick});
  } else {
    sound_.UnregisterGameObject(object);
  }
  const StageSoundArea* area = FindArea(areas_, at.position);
  LogDebug("sound: gimmick dialogue at ({:.2f} {:.2f} {:.2f}), area {}", at.position.x, at.position.y, at.position.z,
           area != nullptr ? std::string_view(area->name) : std::string_view("none"));
  return playing;
}

void GameSound::UpdateGimmickDialogues() {
  // The predicate also unregisters the object of a finished dialogue. Doing this first means the
  // loop below places objects that are still registered.
  std::erase_if(dialogues_, [this](const GimmickDialogue& dialogue) {
    if (sound_.IsPlaying(dialogue.playing)) return false;
    sound_.UnregisterGameObject(dialogue.object);
    return true;
  });
  for (const GimmickDialogue& dialogue : dialogues_) {
    // The transform is read again on each update, which is what makes the voice follow the gimmick
    // after PlayGimmickDialogue placed it.
    const Game::GimmickTransform at = game_.GimmickTransformAt(dialogue.gimmick);
    sound_.SetPosition(dialogue.object, ToSound(at.position), ToSound(FrontOf(at.direction)));
    ApplyAreaAuxSends(dialogue.object, at.position);
  }
}

PlayingId GameSound::PostDialogueEvent(std::uint32_t dialogueEventId, std::span<const std::string_view> arguments,
                                       const Vec3& position) {
  if (!ready_) return 0;
  // Unlike a gimmick's dialogue, this one stays at the given position: it uses a one-shot object,
  // which UpdateGimmickDialogues does not move.
  const std::uint64_t object = AcquireOneShot(position);
  const PlayingId playing = sound_.PostDialogueEvent(dialogueEventId, ArgumentNames(arguments), object);
  RecordOneShot(object, playing);
  return playing;
}

}  // namespace hv::game

// Reading a stage's sound entities into the front end's records, and
// dropping them when the stage goes (see stage_sounds.h).
#include <algorithm>

#include "core/log.h"
#include "formats/entity/zelk2.h"
#include "game/session/game.h"
#include "game/sound/game_sound.h"
#include "game/stages/stage.h"

namespace hv::game {
namespace {

audio::Vec3 ToSound(const Vec3& v) { return {v.x, v.y, v.z}; }

// The world matrices of the entities that `entity` lists in its "shapes".
void AppendShapes(const Stage& stage, const zelk2::DataSetFile& set, const zelk2::Entity& entity,
                  std::vector<glm::mat4>& out) {
  // Sources and areas may have no shapes; the list then stays as it is. References that do not
  // resolve are skipped, so the list can be shorter than the property.
  const zelk2::Property* shapes = set.FindProperty(entity, "shapes");
  if (shapes == nullptr) return;
  for (std::size_t i = 0; i < shapes->Count(); ++i) {
    if (const zelk2::Entity* shape = set.ResolveEntityRef(*shapes, i))
      out.push_back(stage.placement * set.WorldTransform(*shape));
  }
}

StageSoundArea ReadArea(const Stage& stage, const zelk2::DataSetFile& set, const zelk2::Entity& e) {
  StageSoundArea area;
  // Stored signed, as in the other records, so that UnloadStageSounds can match it against the
  // stage's id.
  area.stageId = static_cast<std::int32_t>(stage.id);
  area.name = set.EntityName(e);
  area.priority = set.GetInt(e, "priority", 0, 0);
  // An area has no shapes of its own here; those of its members are gathered into one flat list,
  // without keeping which member they came from.
  if (const zelk2::Property* members = set.FindProperty(e, "members")) {
    for (std::size_t i = 0; i < members->Count(); ++i) {
      if (const zelk2::Entity* member = set.ResolveEntityRef(*members, i)) AppendShapes(stage, set, *member, area.shapes);
    }
  }
  // Without a parameter entity the ambient event stays empty, and UpdateAmbience then starts no
  // layer for the area.
  if (const zelk2::Entity* parameter = set.GetEntityRef(e, "parameter", 0)) {
    area.ambientEvent = set.GetString(*parameter, "ambientEvent", 0);
    area.ambientRtpcName = set.GetString(*parameter, "ambientRtpcName", 0);
    area.ambientRtpcValue = set.GetFloat(*parameter, "ambientRtpcValue", 0, 0.0f);
    if (const zelk2::Property* sends = set.FindProperty(*parameter, "auxSends")) {
      // The sends are a map: the key at index i names the send and the value at the same index is
      // its level.
      for (std::size_t i = 0; i < sends->Count(); ++i)
        area.auxSends.push_back({set.MapKey(*sends, i), set.GetFloat(*parameter, "auxSends", i, 0.0f)});
    }
  }
  return area;
}

StageAreaEdge ReadEdge(const Stage& stage, const zelk2::DataSetFile& set, const zelk2::Entity& e) {
  StageAreaEdge edge;
  edge.stageId = static_cast<std::int32_t>(stage.id);
  // Areas are kept by name, not by pointer, and UpdateAmbience compares the names. A side that is
  // missing stays empty, which is also the name used for "no area", so such an edge describes
  // stepping out of an area or into one.
  if (const zelk2::Entity* previous = set.GetEntityRef(e, "prevArea", 0)) edge.previousArea = set.EntityName(*previous);
  if (const zelk2::Entity* next = set.GetEntityRef(e, "nextArea", 0)) edge.nextArea = set.EntityName(*next);
  if (const zelk2::Entity* parameter = set.GetEntityRef(e, "parameter", 0))
    // A time below 0 is no fade (it would run the fade backwards).
    edge.fadeMilliseconds = static_cast<float>(std::max(0, set.GetInt(*parameter, "fadeTime", 0, 0)));
  return edge;
}

}  // namespace

const std::optional<VfxSoundInfo>& GameSound::VfxInfoFor(const std::string& path) {
  // Files without sound information are cached as well, as an empty optional, so many locators
  // sharing one effect file cause one read.
  if (const auto found = vfxInfo_.find(path); found != vfxInfo_.end()) return found->second;
  return vfxInfo_.emplace(path, ReadVfxSoundInfo(game_.vfs, path)).first->second;
}

// Turns the entities of the stage's data sets into records that the per-tick updates work on.
// Nothing is posted here; playback begins in those updates. Records are made even when the sound
// system is not ready, just without registering their objects, and UnloadStageSounds makes the
// same distinction.
void GameSound::LoadStageSounds(const Stage& stage) {
  const auto stageId = static_cast<std::int32_t>(stage.id);
  for (const auto& content : stage.contents) {
    if (content == nullptr || content->dataSet == nullptr) continue;
    const zelk2::DataSetFile& set = *content->dataSet;
    for (const zelk2::Entity& e : set.entities) {
      const std::string_view cls = e.className;
      if (cls == "SoundSource") {
        const glm::mat4 world = stage.placement * set.WorldTransform(e);
        StageSoundSource source;
        source.stageId = stageId;
        // Effect locators draw from the same counter further down, so a source and a locator do
        // not get the same object id.
        source.object = nextSourceObject_++;
        source.eventName = set.GetString(e, "eventName", 0);
        // The fourth column of the world matrix is its translation.
        source.position = Vec3(world[3]);
        source.front = FrontFromMatrix(world);
        AppendShapes(stage, set, e, source.shapes);
        source.playRange = set.GetFloat(e, "playRange", 0, 20.0f);
        if (ready_) {
          sound_.RegisterGameObject(source.object, set.EntityName(e));
          sound_.SetPosition(source.object, ToSound(source.position), ToSound(source.front));
        }
        // Moving the record comes last, because registration above still uses its fields.
        sources_.push_back(std::move(source));
      } else if (cls == "SoundAreaGroup") {
        areas_.push_back(ReadArea(stage, set, e));
      } else if (cls == "SoundAreaEdge") {
        edges_.push_back(ReadEdge(stage, set, e));
      } else if (cls == "SoundAreaGlobal") {
        // Stays after the stage goes: no stage restores the previous name.
        std::string name = set.GetString(e, "volumeRtpc", 0);
        if (!name.empty()) areaVolumeRtpc_ = std::move(name);
      } else if (cls == "FxLocatorData") {
        const std::optional<VfxSoundInfo>& info = VfxInfoFor(set.GetString(e, "vfxFile", 0));
        // Skips to the next entity, as an effect file without sound information needs no record.
        if (!info) continue;
        const glm::mat4 world = stage.placement * set.WorldTransform(e);
        StageVfxSound record;
        record.stageId = stageId;
        // Points into the stage's data set, and the tick hands it to EntitySwitches and
        // IsEmitting. The data set must therefore stay in place until UnloadStageSounds has
        // removed the record.
        record.entity = &e;
        record.playEvent = info->playEvent;
        record.stopEvent = info->stopEvent;
        record.stopByFade = info->stopByFade;
        record.fadeSeconds = info->fadeSeconds;
        // Curves outside 0 to 9 become 9: -1 and 12 both give 9, while 4 stays 4.
        record.fadeCurve = info->fadeCurve < 0 || info->fadeCurve > 9 ? 9 : info->fadeCurve;
        record.emissionDriven = info->emissionDriven;
        record.position = Vec3(world[3]);
        record.front = FrontFromMatrix(world);
        record.object = nextSourceObject_++;
        // Dropped before registration, so there is no object to release; the id taken above is
        // simply not used.
        if (record.playEvent.empty()) continue;
        if (ready_) {
          sound_.RegisterGameObject(record.object, set.EntityName(e));
          sound_.SetPosition(record.object, ToSound(record.position), ToSound(record.front));
        }
        vfxSounds_.push_back(std::move(record));
      }
    }
  }
}

// Works in two passes per list: sounds are stopped and objects unregistered while the records
// still hold their ids, then the records are erased.
void GameSound::UnloadStageSounds(const Stage& stage) {
  const auto stageId = static_cast<std::int32_t>(stage.id);
  for (const StageSoundSource& source : sources_) {
    if (source.stageId != stageId || !ready_) continue;
    if (source.playing != 0) sound_.StopPlayingId(source.playing, 0.0f, 4);
    sound_.UnregisterGameObject(source.object);
  }
  std::erase_if(sources_, [stageId](const StageSoundSource& s) { return s.stageId == stageId; });
  for (StageVfxSound& record : vfxSounds_) {
    if (record.stageId != stageId || !ready_) continue;
    // Must come before the object is unregistered, since stopping may post a stop event on that
    // object.
    StopVfxSound(record);
    sound_.UnregisterGameObject(record.object);
  }
  std::erase_if(vfxSounds_, [stageId](const StageVfxSound& s) { return s.stageId == stageId; });
  // Areas and edges own no sound objects. An ambience of this stage that is still playing belongs
  // to a layer with its own copy of the event name, and UpdateAmbience fades it out once its event
  // is no longer the current one.
  std::erase_if(areas_, [stageId](const StageSoundArea& a) { return a.stageId == stageId; });
  std::erase_if(edges_, [stageId](const StageAreaEdge& e) { return e.stageId == stageId; });
}

}  // namespace hv::game

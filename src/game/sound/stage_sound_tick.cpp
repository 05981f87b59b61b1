// The stage sounds per tick: the ambience of the listener's area against the
// previous one, the sources by distance, the effect locators by their
// entities' switches (see game_sound.h).
#include <algorithm>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/sound/game_sound.h"
#include "game/stages/stage.h"

namespace hv::game {
namespace {

audio::Vec3 ToSound(const Vec3& v) { return {v.x, v.y, v.z}; }

// Beyond this many times its range a playing source stops; between 1 and it
// nothing changes, so a listener on the boundary does not flap it.
constexpr float kSourceHysteresis = 1.05f;
constexpr float kSourceFadeOut = 0.5f;

}  // namespace

// Cross-fades ambience through layers, one per event name. The layer of the current area's event
// rises towards gain 1 while the others fall to 0 and are removed.
void GameSound::UpdateAmbience(float dt) {
  const StageSoundArea* area = FindArea(areas_, listener_);
  const std::int32_t stageId = area != nullptr ? area->stageId : 0;
  // Views of the area's own strings, not copies: the tick changes no area.
  static const std::string kNoName;
  const std::string& name = area != nullptr ? area->name : kNoName;
  const std::string& ambient = area != nullptr ? area->ambientEvent : kNoName;

  // Looking layers up by event lets neighbouring areas with the same ambience share one without a
  // restart, and coming back during a fade continues from the gain reached. A new layer is added
  // before the area change is handled, so that it receives the fade rate set there.
  if (!ambient.empty() &&
      std::none_of(layers_.begin(), layers_.end(), [&](const AmbienceLayer& l) { return l.eventName == ambient; })) {
    AmbienceLayer layer;
    layer.eventName = ambient;
    layer.object = nextAmbientObject_++;
    sound_.RegisterGameObject(layer.object, "Ambient");
    layers_.push_back(std::move(layer));
  }

  // The stage id is compared too, because areas of different stages may share a name.
  if (stageId != areaStage_ || name != areaName_) {
    // A full fade takes the edge's time plus a millisecond; without an edge
    // one millisecond, in effect a tick.
    float rate = 1000.0f;
    for (const StageAreaEdge& edge : edges_) {
      // An edge works in both directions, so walking back uses the same fade time.
      const bool joins = (edge.previousArea == areaName_ && edge.nextArea == name) ||
                         (edge.previousArea == name && edge.nextArea == areaName_);
      if (joins && (edge.stageId == stageId || edge.stageId == areaStage_)) {
        // The rate is gain per second: a fade time of 499 ms gives 1000 / 500 = 2, a full fade in
        // half a second. The added millisecond also avoids dividing by 0.
        rate = 1000.0f / (edge.fadeMilliseconds + 1.0f);
        break;
      }
    }
    // Layers still fading from an earlier change switch to the new rate as well.
    for (AmbienceLayer& layer : layers_) layer.rate = rate;
    areaStage_ = stageId;
    areaName_ = name;
    if (area != nullptr && !area->ambientRtpcName.empty())
      sound_.SetRtpc(area->ambientRtpcName, area->ambientRtpcValue, kGlobalSoundObject);
    LogDebug("sound: area {} (ambient {}) at sample {}", name.empty() ? std::string_view("none") : std::string_view(name),
             ambient, sound_.FramesPlayed());
  }

  for (AmbienceLayer& layer : layers_) {
    const float step = layer.rate * dt;
    layer.gain = std::clamp(layer.gain + (layer.eventName == ambient ? step : -step), 0.0f, 1.0f);
    if (!(layer.gain > 0.0f)) continue;
    // Also restarts an ambience whose event has ended, as long as its layer is audible.
    if (layer.playing == 0 || !sound_.IsPlaying(layer.playing)) {
      MarkPlayEvent(layer.eventName);
      layer.playing = sound_.PostEvent(layer.eventName, layer.object);
    }
    // Set on the layer's own object, so layers that are fading in opposite directions keep
    // separate volumes.
    sound_.SetRtpc(areaVolumeRtpc_, layer.gain, layer.object);
  }
  std::erase_if(layers_, [&](const AmbienceLayer& layer) {
    // The current ambience stays even at gain 0, as happens when a tick adds no time; removing it
    // would just have it created again.
    if (layer.gain > 0.0f || layer.eventName == ambient) return false;
    sound_.UnregisterGameObject(layer.object);  // ends its sound
    return true;
  });
}

void GameSound::UpdateSources() {
  for (StageSoundSource& source : sources_) {
    const Stage* stage = game_.stages != nullptr ? game_.stages->FindStageById(static_cast<std::uint32_t>(source.stageId))
                                                 : nullptr;
    // A source of an inactive or absent stage is cut at once, without the distance fade. Its
    // record stays, so it can start again when the stage becomes active.
    if (stage == nullptr || !stage->active) {
      if (source.playing != 0) sound_.StopPlayingId(source.playing, 0.0f, 4);
      source.playing = 0;
      if (source.on) {
        source.on = false;
        LogInfo("sound: source {} off (stage {} inactive)", source.eventName, source.stageId);
      }
      continue;
    }
    Vec3 emitter = source.position;
    // A source with shapes sounds from their nearest point to the listener, so it is moved each
    // tick and its range is measured from that point.
    if (!source.shapes.empty()) {
      // Boxes that give no point leave the source where it stands.
      emitter = NearestPointOnShapes(source.shapes, listener_).value_or(source.position);
      sound_.SetPosition(source.object, ToSound(emitter), ToSound(source.front));
    }
    const float distance = glm::distance(emitter, listener_);
    if (distance <= source.playRange) {
      if (!source.on) {
        source.on = true;
        LogInfo("sound: source {} on at {:.1f} m (stage {})", source.eventName, distance, source.stageId);
      }
      // Within range a finished event is posted again, so a source with a short sound repeats
      // while the listener stays near.
      if (source.playing == 0 || !sound_.IsPlaying(source.playing)) {
        ApplyAreaAuxSends(source.object, emitter);
        source.playing = sound_.PostEvent(source.eventName, source.object);
      }
    } else if (distance > kSourceHysteresis * source.playRange && source.playing != 0) {
      sound_.StopPlayingId(source.playing, kSourceFadeOut, 4);
      source.playing = 0;
      source.on = false;
      LogInfo("sound: source {} off at {:.1f} m (stage {})", source.eventName, distance, source.stageId);
    }
  }
}

void GameSound::UpdateVfxSounds(const VfxEmission& scene) {
  if (ready_) UpdateVfxLocators(&scene);
}

void GameSound::UpdateVfxLocators(const VfxEmission* scene) {
  for (StageVfxSound& record : vfxSounds_) {
    // One call handles one kind of record: those driven by emission when a scene is given, the
    // others when it is null. This is also why the scene can be used below without a null check.
    if (record.emissionDriven != (scene != nullptr)) continue;
    Stage* stage = game_.stages != nullptr ? game_.stages->FindStageById(static_cast<std::uint32_t>(record.stageId))
                                           : nullptr;
    if (stage == nullptr) continue;
    const EntitySwitchRecord& switches = stage->EntitySwitches(record.entity);
    const bool switchedOn = stage->active && switches.enable && switches.visible;
    if (!switchedOn) {
      // The flag makes the stop happen once per switch-off, not on every tick the entity stays
      // off.
      if (record.on) {
        record.on = false;
        StopVfxSound(record);
      }
      continue;
    }
    bool post = false;
    if (!record.on) {
      record.on = true;
      post = !record.emissionDriven;  // posted once per switch-on, never restarted
    }
    // A record driven by emission waits for its effect to emit, and is posted again if its sound
    // has ended while emission goes on. The end of emission does not stop the sound; switching the
    // entity off does.
    if (record.emissionDriven && scene->IsEmitting(static_cast<std::uint64_t>(record.stageId), record.entity) &&
        (record.playing == 0 || !sound_.IsPlaying(record.playing)))
      post = true;
    if (!post) continue;
    ApplyAreaAuxSends(record.object, record.position);
    record.playing = PostUnlessMuted(record.playEvent, record.object);
    LogDebug("sound: vfx {} at ({:.2f} {:.2f} {:.2f}), frame {}, sample {}, emission {}", record.playEvent,
             record.position.x, record.position.y, record.position.z, game_.tickCount, sound_.FramesPlayed(),
             record.emissionDriven);
  }
}

// A fade takes precedence over the stop event. With neither, the sound is not told to stop, but
// its id is still cleared, so the record can post afresh at the next switch-on.
void GameSound::StopVfxSound(StageVfxSound& record) {
  if (record.playing != 0 && sound_.IsPlaying(record.playing)) {
    if (record.stopByFade) {
      sound_.StopPlayingId(record.playing, record.fadeSeconds, record.fadeCurve);
    } else if (!record.stopEvent.empty()) {
      sound_.PostEvent(record.stopEvent, record.object);
    }
  }
  record.playing = 0;
}

}  // namespace hv::game

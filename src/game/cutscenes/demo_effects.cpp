// The demo lights and effects that event functors create and drive: the
// light commands and the light constraint, effect creation with the sound
// its file carries, kill, move, attach and parameter overrides, and the
// effect sounds on their own 32 sound objects.
#include "game/cutscenes/demo_effects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "audio/sound/sound_system.h"
#include "core/log.h"
#include "core/name_hash.h"
#include "formats/demo/demo_stream.h"
#include "formats/effect/sound_name_scan.h"
#include "formats/effect/vfx_file.h"
#include "game/cutscenes/demo_light_commands.h"
#include "game/cutscenes/demo_player.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {

// Ids read from parameters are cut to their low 48 bits before they are looked up in demoNames or
// compared with a HashName48 result, so their top 16 bits play no part in a match.
constexpr std::uint64_t kMask48 = 0xffffffffffffull;

// Functor kinds.
constexpr std::uint64_t kEffectKill = 0x62b47a5b81ecull;
constexpr std::uint64_t kEffectMove = 0x0f4338f4bc1bull;
constexpr std::uint64_t kTimedEffect = 0x203658b3a68bull;  // "Time" gives its end
constexpr std::uint64_t kEffectCreateKinds[] = {0xba70c25c5ca2ull,  // "FxEffectCreateEventFunctor"
                                                kTimedEffect, 0x02f0e5f78c3cull, 0xe3ed34f2d068ull,
                                                0x8cd77e7f0e7eull, 0x458172c4fcb2ull};

// Parameter keys.
constexpr std::uint32_t kLightIdKey = 0x0c8d2f3d;
constexpr std::uint32_t kLightAttachKey = 0xec624270;
constexpr std::uint32_t kTintKey = 0xf16480c5;
constexpr std::uint32_t kConeExponentKey = 0x706196b3;
constexpr std::uint32_t kInnerAngleKey = 0x0264ea9f;
constexpr std::uint32_t kOuterAngleKey = 0x712b61bd;
constexpr std::uint32_t kRangeStartKey = 0x24edc727;
constexpr std::uint32_t kRangeKey = 0xb866793c;
constexpr std::uint32_t kExtraScaleKey = 0x41a07680;
constexpr std::uint32_t kExtraValueKey = 0xf6e2f706;
constexpr std::uint32_t kExtraSwitchKey = 0x098894af;
constexpr std::uint32_t kConstraintTargetKey = 0x37171c7e;
constexpr std::uint32_t kConstraintOffsetKey = 0x7ebb25e1;
constexpr std::uint32_t kEffectIdKey = 0xef98a387;
constexpr std::uint32_t kEffectFileKey = 0xc5d7e215;
constexpr std::uint32_t kMoveAnglesKey = 0x3aa64cf2;
constexpr std::uint32_t kMoveOffsetKey = 0x0cc3a0cd;
constexpr std::uint32_t kAttachKey = 0x94a7af05;
constexpr float kDegrees = 0.017453292f;

// Parameter keys known by name, hashed once.
struct NamedKeys {
  std::uint32_t color = HashName32("color");
  std::uint32_t temperature = HashName32("temperature");
  std::uint32_t lumen = HashName32("lumen");
  std::uint32_t powerScale = HashName32("powerScale");
  std::uint32_t rotation = HashName32("rotation");
  std::uint32_t translation = HashName32("translation");
  std::uint32_t enable = HashName32("enable");
  std::uint32_t shadow = HashName32("shadow");
  std::uint32_t penumbra = HashName32("shadowPenumbraAngle");
  std::uint32_t umbra = HashName32("shadowUmbraAngle");
  std::uint32_t viewBias = HashName32("viewBias");
  std::uint32_t bias = HashName32("bias");
  std::uint32_t pos = HashName32("pos");
  std::uint32_t rot = HashName32("rot");
  std::uint32_t time = HashName32("Time");
  std::uint64_t attach = HashName48("EffectConnectToNullFunctor");
  std::uint64_t emptyName = HashName48("");
};
// The table is built on the first call and shared afterwards, so the names are not hashed again
// for each functor that runs.
const NamedKeys& Keys() {
  static const NamedKeys keys;
  return keys;
}

// The end frame of a node's first range, -1 when it has none that lasts.
std::int32_t NodeEndFrame(const DemoEvent& node) {
  // A section from 30 to 90 gives 90. A section from 30 to 30 covers no time and gives -1, the
  // same as a node without sections.
  if (node.sections.empty()) return -1;
  const DemoEventSection& s = node.sections[0];
  return s.end > s.start ? s.end : -1;
}

// The name of the last stream track whose name hashes to `id`, else empty.
std::string TrackNamed(const RunningDemo& demo, std::uint64_t id) {
  std::string name;
  if (demo.stream == nullptr) return name;
  // The loop does not stop at a match, so a later track replaces an earlier one. The caller must
  // pass an id already cut to 48 bits.
  for (const DemoTrack& track : demo.stream->file.tracks)
    if (HashName48(track.name) == id) name = track.name;
  return name;
}

// glm's quaternion constructor takes w first while the vectors here keep it last, so both
// conversions name the components one by one. Passing them in storage order would scramble the
// rotation.
glm::vec4 VectorOf(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
glm::quat QuatOf(const glm::vec4& v) { return {v.w, v.x, v.y, v.z}; }

// Applies a slot command of the light's own table.
void ApplyLightCommand(DemoLight& l, DemoLightCommand command, const DemoEvent& node, float t,
                       const std::unordered_map<std::uint64_t, std::string>& names) {
  const NamedKeys& k = Keys();
  // Each case hands in the light's present value as the default for its key, so a command that
  // carries only some of its parameters does not reset the others.
  switch (command) {
    case DemoLightCommand::kCreateLight: {
      // An id that demoNames does not know clears the attachment, so creating a light again under
      // the same name also drops the name it followed before.
      const auto it = names.find(node.GetU64(kLightAttachKey, 0) & kMask48);
      l.attachName = it != names.end() ? it->second : std::string();
      l.endFrame = NodeEndFrame(node);
      return;
    }
    case DemoLightCommand::kSetColor:
      l.color = FunctorVector(node, k.color, l.color, t);
      l.temperature = FunctorFloat(node, k.temperature, l.temperature, t);
      l.lumen = FunctorFloat(node, k.lumen, l.lumen, t);
      l.tint = FunctorFloat(node, kTintKey, l.tint, t);
      l.powerScale = FunctorFloat(node, k.powerScale, l.powerScale, t);
      l.coneExponent = FunctorFloat(node, kConeExponentKey, l.coneExponent, t);
      l.innerAngle = FunctorFloat(node, kInnerAngleKey, l.innerAngle, t);
      l.outerAngle = FunctorFloat(node, kOuterAngleKey, l.outerAngle, t);
      return;
    case DemoLightCommand::kSetWorldMatrix:
      l.rotation = QuatOf(FunctorVector(node, k.rotation, VectorOf(l.rotation), t));
      // The 1 only fills the fourth component for the vector call and is dropped again by the
      // conversion to vec3.
      l.translation = glm::vec3(FunctorVector(node, k.translation, glm::vec4(l.translation, 1.0f), t));
      return;
    // Switches are read without t: they take their value at once and are not blended over a range.
    case DemoLightCommand::kSetEnable: l.enabled = node.GetBool(k.enable, l.enabled); return;
    case DemoLightCommand::kSetShadow: l.castsShadow = node.GetBool(k.shadow, l.castsShadow); return;
    case DemoLightCommand::kSetRange:
      l.rangeStart = FunctorFloat(node, kRangeStartKey, l.rangeStart, t);
      l.range = FunctorFloat(node, kRangeKey, l.range, t);
      return;
    case DemoLightCommand::kSetShadowAngularAttenuation:
      l.shadowPenumbraAngle = FunctorFloat(node, k.penumbra, l.shadowPenumbraAngle, t);
      l.shadowUmbraAngle = FunctorFloat(node, k.umbra, l.shadowUmbraAngle, t);
      return;
    case DemoLightCommand::kSetViewBias: l.viewBias = FunctorFloat(node, k.viewBias, l.viewBias, t); return;
    case DemoLightCommand::kSetBias: l.bias = FunctorFloat(node, k.bias, l.bias, t); return;
    // These are the same two fields that kSetColor writes, so whichever command runs last decides
    // the cone angles.
    case DemoLightCommand::kSetAngle:
      l.innerAngle = FunctorFloat(node, kInnerAngleKey, l.innerAngle, t);
      l.outerAngle = FunctorFloat(node, kOuterAngleKey, l.outerAngle, t);
      return;
  }
}

// The three keys that belong to no table.
void ApplyExtraLightKey(DemoLight& l, std::uint64_t key, const DemoEvent& node, float t) {
  // Keys A and B write the same field, so the later of the two wins. A key that matches none of
  // these leaves the light as it was.
  if (key == kDemoLightExtraKeyA || key == kDemoLightExtraKeyB)
    l.extraScale = FunctorFloat(node, kExtraScaleKey, l.extraScale, t);
  else if (key == kDemoLightExtraKeyC)
    l.extraValue = FunctorFloat(node, kExtraValueKey, l.extraValue, t);
  else if (key == kDemoLightExtraKeyD)
    l.extraSwitch = node.GetBool(kExtraSwitchKey, l.extraSwitch);
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// ---- Lookups ------------------------------------------------------------------------

DemoLight* FindDemoLight(RunningDemo& demo, std::string_view name) {
  for (DemoLight& light : demo.lights)
    if (light.name == name) return &light;
  return nullptr;
}

DemoEffect* FindDemoEffect(RunningDemo& demo, std::uint64_t id) {
  // Callers read the id with a default of 0, so a node without the parameter ends here and finds
  // no effect, even if one was created with id 0.
  if (id == 0 || id == Keys().emptyName) return nullptr;
  // Creation does not check for an id already in use, so several effects can share one. Attach and
  // move reach the first of them, while kill removes them all. The pointer aims into demo.effects
  // and must not be kept across a kill.
  for (DemoEffect& effect : demo.effects)
    if (effect.id == id) return &effect;
  return nullptr;
}

bool IsEffectKind(std::uint64_t kind) {
  return std::find(std::begin(kEffectCreateKinds), std::end(kEffectCreateKinds), kind) != std::end(kEffectCreateKinds);
}

std::string FindSoundEventName(std::span<const std::uint8_t> bytes) {
  return std::string(vfx::FindLengthPrefixedName(bytes, {"Play_", "Stop_", "Set_"}));
}

int DemoEffectFadeCurve(std::int32_t stored) { return std::clamp(stored, 0, 9); }

std::int32_t DemoEffectEndFrame(std::int32_t startFrame, float seconds) {
  const float frames = seconds * 60.0f;
  // This has to come before the clamp: std::clamp would pass a NaN through, and converting NaN to
  // an integer is undefined. Infinite seconds need no such test, as the clamp brings them into
  // range.
  if (std::isnan(frames)) return -1;
  // The limits are doubles because a double holds every int32 exactly, while a float would round
  // 2147483647 up to 2147483648.
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  // From start frame 100, 0.51 seconds make 30.6 frames, which round to 31 and give end frame 131.
  const double rounded = std::round(std::clamp(static_cast<double>(frames), kLow, kHigh));
  // The sum needs its own clamp, since two values in range can add up to one outside it:
  // 2147483600 plus 120 frames is held at 2147483647.
  const double end = std::clamp(static_cast<double>(startFrame) + rounded, kLow, kHigh);
  return static_cast<std::int32_t>(end);
}

// ---- Lights ------------------------------------------------------------------------

namespace {

// The light a light command or constraint names: found, or created with the
// defaults and its kind from the demo's "setupLights".
DemoLight& LightNamed(RunningDemo& demo, const std::string& name) {
  if (DemoLight* light = FindDemoLight(demo, name)) return *light;
  // The light is added before its kind is known. The kind is set only here, at creation, and it
  // later picks the command table in RunLightCommand.
  DemoLight& light = demo.lights.emplace_back();
  light.demoName = demo.name;
  light.name = name;
  if (demo.info != nullptr) {
    const auto it = demo.info->setupLights.find(name);
    // A name that setupLights does not list is not a point light. Without demo info the field
    // keeps its default.
    light.isPoint = it != demo.info->setupLights.end() && it->second == "Point";
  }
  return light;
}

}  // namespace

void DemoPlayer::RunLightCommand(RunningDemo& demo, const DemoEvent& node, float t) {
  const std::uint64_t id = node.GetU64(kLightIdKey, 0);
  const auto named = demoNames.find(id & kMask48);
  // An id without a known name still gets a light, named by its hex text: id 31 becomes "0x1f".
  // Later commands with the same id build the same text and so reach the same light.
  const std::string name = named != demoNames.end() ? named->second : fmt::format("{:#x}", id);
  DemoLight& light = LightNamed(demo, name);
  // The match needs the light's kind, so the light must be found or created first. It stays in the
  // list even when the functor matches no command and no extra key.
  const DemoLightCommandMatch match = MatchDemoLightCommand(node.functorCode, light.isPoint);
  if (match.command)
    ApplyLightCommand(light, *match.command, node, t, demoNames);
  else if (match.extra != 0)
    ApplyExtraLightKey(light, match.extra, node, t);
}

void DemoPlayer::RunLightConstraint(RunningDemo& demo, const DemoEvent& node, float) {
  const std::uint64_t id = node.GetU64(kLightIdKey, 0) & kMask48;
  // The target is looked up among the demo's stream tracks, not in demoNames. If no track matches,
  // the name is empty and replaces any earlier target.
  const std::string target = TrackNamed(demo, node.GetU64(kConstraintTargetKey, 0) & kMask48);
  const auto named = demoNames.find(id);
  // Unlike a light command, a constraint on an id without a known name creates no light.
  if (named == demoNames.end()) return;
  DemoLight& light = LightNamed(demo, named->second);
  light.constraintTarget = target;
  light.constraintOffset = glm::vec3(node.GetVector(kConstraintOffsetKey, glm::vec4(0.0f), false));
}

// ---- Effects -----------------------------------------------------------------------

void DemoPlayer::RunEffectFunctor(RunningDemo& demo, const DemoEvent& node, float, bool start) {
  const std::uint64_t kind = node.functorCode;
  const NamedKeys& k = Keys();
  const std::int32_t frame = EventStartFrame(node);
  // Attach is handled ahead of the start test, so it takes effect on each call of a ranged
  // functor, not just the first.
  if (kind == k.attach) {
    DemoEffect* effect = FindDemoEffect(demo, node.GetU64(kEffectIdKey, 0));
    if (effect == nullptr) return;
    const std::uint64_t id = node.GetU64(kAttachKey, 0) & kMask48;
    const auto named = demoNames.find(id);
    // A non-empty entry in demoNames comes first, then the stream's tracks. If both fail,
    // followName becomes empty and the effect loses the name it followed.
    effect->followName = named != demoNames.end() && !named->second.empty() ? named->second : TrackNamed(demo, id);
    return;
  }
  // The kinds below act once. Without this test a repeated create call would push a further effect
  // with the same id.
  if (!start) return;
  if (kind == kEffectKill) {
    const std::uint64_t id = node.GetU64(kEffectIdKey, 0);
    std::size_t count = 0;
    for (DemoEffect& effect : demo.effects) {
      if (effect.id != id) continue;
      // The sound must be finished while the effect still exists, because the playing id and the
      // stop settings are stored in it and are gone after the erase below.
      FinishEffectSound(effect);
      ++count;
    }
    std::erase_if(demo.effects, [id](const DemoEffect& e) { return e.id == id; });
    LogInfo("demo: {} kills effect instance {:#x} at frame {} ({} live)", demo.name, id, frame, count);
    return;
  }
  if (kind == kEffectMove) {
    DemoEffect* effect = FindDemoEffect(demo, node.GetU64(kEffectIdKey, 0));
    if (effect == nullptr) return;
    // The angles are stored in degrees, and angleAxis expects radians.
    const glm::vec3 a = glm::vec3(node.GetVector(kMoveAnglesKey, glm::vec4(0.0f), false)) * kDegrees;
    // The rightmost factor acts first, so the effect turns about Z, then X, then Y. Changing the
    // order changes the result as soon as two of the angles are not zero.
    effect->followRotation = glm::angleAxis(a.y, glm::vec3(0.0f, 1.0f, 0.0f)) *
                             glm::angleAxis(a.x, glm::vec3(1.0f, 0.0f, 0.0f)) *
                             glm::angleAxis(a.z, glm::vec3(0.0f, 0.0f, 1.0f));
    // The offset and the rotation replace those of an earlier move and do not add to them.
    effect->followOffset = glm::vec3(node.GetVector(kMoveOffsetKey, glm::vec4(0.0f), false));
    return;
  }
  if (!IsEffectKind(kind)) return;

  DemoEffect created;
  created.demoName = demo.name;
  created.id = node.GetU64(kEffectIdKey, 0);
  created.startFrame = frame;
  created.endFrame = NodeEndFrame(node);
  if (kind == kTimedEffect) {
    // The time is taken at t = 1, the end of the parameter's range. With start frame 120 and 2.5
    // seconds the effect ends at frame 270. Zero, a negative value or NaN keeps the end from the
    // node's section.
    const float seconds = FunctorFloat(node, k.time, 0.0f, 1.0f);
    if (seconds > 0.0f) created.endFrame = DemoEffectEndFrame(created.startFrame, seconds);
  }
  demo.effects.push_back(std::move(created));
  // This reference stays good because nothing else is added to demo.effects before the function
  // returns.
  DemoEffect& effect = demo.effects.back();
  effect.fileId = node.GetU64(kEffectFileKey, 0);
  effect.effectPath = FileParamPath(demo, effect.fileId);
  // Scenery holds no screen filters and no hand-held light effects.
  if (demo.holdFrame >= 0.0 && (Contains(effect.effectPath, "/filter/") || Contains(effect.effectPath, "fx_qorv_lgthnd"))) {
    // The effect is already in the list and must be taken out again. The reference is dead after
    // this, so nothing below may run.
    demo.effects.pop_back();
    return;
  }
  effect.position = glm::vec3(node.GetVector(k.pos, glm::vec4(effect.position, 0.0f), false));
  effect.rotation = glm::vec3(node.GetVector(k.rot, glm::vec4(effect.rotation, 0.0f), false));

  std::string sound;
  std::optional<std::vector<std::uint8_t>> bytes;
  // An effect whose path is unknown or whose file cannot be read stays in the list; it just has no
  // sound.
  if (!effect.effectPath.empty() && vfs_ != nullptr) bytes = vfs_->Read(effect.effectPath);
  if (bytes) {
    vfx::SoundCall call;
    if (vfx::ReadSoundEvents(*bytes, call)) {
      sound = call.soundEvent;
      effect.soundStopEvent = call.soundStop;
      effect.stopWithFade = call.flag1;
      effect.stopFadeTime = call.value;
      // The curve is stored as read and brought into the range 0 to 9 only when the sound is
      // stopped.
      effect.stopFadeCurve = static_cast<std::int32_t>(call.count);
    } else if (Contains(effect.effectPath, "/sound/")) {
      // A file in a sound folder without readable sound events yields just a start event. No stop
      // event is set, so the sound is ended by a fixed fade.
      sound = FindSoundEventName(*bytes);
      effect.stopWithFade = true;
      effect.stopFadeTime = kDemoSoundFileFadeSeconds;
    }
  }
  LogInfo("demo: {} effect {} at frame {}{}", demo.name,
          effect.effectPath.empty() ? fmt::format("{:#x}", effect.fileId) : effect.effectPath, effect.startFrame,
          sound.empty() ? std::string() : " sound " + sound);
  // The sound is only marked as pending here, because StartEffectSound takes its position from
  // effect.world, which this function does not set.
  if (!sound.empty()) {
    effect.soundEvent = std::move(sound);
    effect.soundPending = true;
  }
}

void DemoPlayer::ApplyEffectOverrides(RunningDemo&, DemoEffect& effect, const DemoEvent& node, float t) {
  for (const DemoEventParam& p : node.params) {
    if (p.paramType != kParamVec3 && p.paramType != kParamVec4 && p.paramType != kParamVec4c) continue;
    // The functor code fills the upper 48 bits and the parameter code is mixed into the lower
    // ones, so one parameter under two functors gets separate entries. Functor 0x12 with code 0x5
    // gives 0x120005. A reader has to build the key the same way.
    effect.paramOverrides[(node.functorCode << 16) ^ p.code] = FunctorVector(node, p.code, glm::vec4(0.0f), t);
  }
}

// ---- Effect sounds -----------------------------------------------------------------

void DemoPlayer::StartEffectSound(RunningDemo&, DemoEffect& effect) {
  // glm stores matrices by column: column 3 is the translation and column 2 the Z axis, used here
  // as the front. The world matrix must be current before this call.
  const glm::vec3 position(effect.world[3]);
  const glm::vec3 front(effect.world[2]);
  audio::SoundSystem* sound = hooks.effectSoundSystem ? hooks.effectSoundSystem() : nullptr;
  if (sound == nullptr) {
    // Without a sound system the event goes to the plain hook. The effect then receives no object
    // and no playing id, so FinishEffectSound has nothing to stop.
    if (hooks.playSound) hooks.playSound(effect.soundEvent, position);
    return;
  }
  // Masking with 31 wraps the counter because the object count is a power of two, and the low five
  // bits of the base are free for the slot. Counter 33 gives slot 1, object 0x7d000001.
  const std::uint64_t object = kDemoEffectSoundObjectBase | (effectSoundCounter & (kDemoEffectSoundObjects - 1));
  ++effectSoundCounter;
  // The object is taken over: the effect that held it forgets its sound.
  for (const auto& d : demos) {
    // The counter is shared by all demos, so the previous holder may belong to another one. If it
    // kept the object, its end could post a stop event on the new owner's sound.
    for (DemoEffect& other : d->effects) {
      if (other.soundObject != object) continue;
      other.soundObject = 0;
      other.playingId = 0;
    }
  }
  // The object is registered, placed and given its zone sends before the event is posted, so the
  // sound starts with all of them in effect.
  sound->RegisterGameObject(object, kDemoEffectSoundName);
  sound->SetPosition(object, {position.x, position.y, position.z}, {front.x, front.y, front.z});
  if (hooks.applyZoneSends) hooks.applyZoneSends(object, position);
  effect.playingId = sound->PostEvent(effect.soundEvent, object);
  // A playing id of 0 means the event did not start. The effect then holds no object, and
  // FinishEffectSound returns early for it.
  effect.soundObject = effect.playingId != 0 ? object : 0;
  LogInfo("sound: {} at ({:.2f} {:.2f} {:.2f}){}", effect.soundEvent, position.x, position.y, position.z,
          effect.followName.empty() ? std::string() : " following " + effect.followName);
}

void DemoPlayer::FinishEffectSound(DemoEffect& effect) {
  // The flag is cleared before the object test, so that an effect that ends before its sound was
  // started no longer waits for it.
  effect.soundPending = false;
  if (effect.soundObject == 0) return;
  audio::SoundSystem* sound = hooks.effectSoundSystem ? hooks.effectSoundSystem() : nullptr;
  if (sound != nullptr && effect.playingId != 0 && sound->IsPlaying(effect.playingId)) {
    // The fade takes precedence over the stop event. With neither, the sound plays to its own end.
    if (effect.stopWithFade)
      sound->StopPlayingId(effect.playingId, effect.stopFadeTime, DemoEffectFadeCurve(effect.stopFadeCurve));
    else if (!effect.soundStopEvent.empty())
      sound->PostEvent(effect.soundStopEvent, effect.soundObject);
  }
  const std::string how = effect.stopWithFade ? fmt::format("stopped over {:.2f} s (curve {})", effect.stopFadeTime,
                                                            effect.stopFadeCurve)
                          : !effect.soundStopEvent.empty() ? "stopped by " + effect.soundStopEvent
                                                           : std::string("left to finish");
  const glm::vec3 at(effect.world[3]);
  LogInfo("sound: {} {} at ({:.2f} {:.2f} {:.2f})", effect.soundEvent, how, at.x, at.y, at.z);
  // Giving up the object makes a second call for the same effect return early, so nothing is
  // stopped or logged twice.
  effect.soundObject = 0;
  effect.playingId = 0;
}

}  // namespace hv::game

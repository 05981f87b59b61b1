// Applying the queued commands on the render thread, in queue order and all at
// the clock of the callback's first block, so a command sees every effect of
// the ones before it. No command answers its sender: what names nothing is
// ignored, and a game object named for the first time comes into being.
#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/engine/sound_engine.h"

namespace hv::audio {
namespace {

using Vec3d = std::array<double, 3>;

// Vectors are worked in double so that large finite inputs cannot overflow
// their squared lengths.
Vec3d Widen(const Vec3& v) { return {v[0], v[1], v[2]}; }
Vec3 Narrow(const Vec3d& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}
double Dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3d Scale(const Vec3d& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }
Vec3d Minus(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3d Cross(const Vec3d& f, const Vec3d& t) {
  return {f[1] * t[2] - t[1] * f[2], f[2] * t[0] - t[2] * f[0], f[0] * t[1] - t[0] * f[1]};
}

constexpr std::int32_t kLinearCurve = 4;
// The fade of a game object's voices when the object is stopped.
constexpr float kGameObjectStopMs = 10.0f;

// Squared lengths below these count as no direction.
constexpr double kMinFrontSquared = 1e-12;
constexpr double kMinTopSquared = 1e-8;

// The part of `top` orthogonal to the unit vector `front`.
Vec3d Orthogonal(const Vec3d& top, const Vec3d& front) { return Minus(top, Scale(front, Dot(top, front))); }

bool IsPlayAction(const ActionObject* action) {
  const int type = action ? action->actionType >> 8 : 0;
  return type == 4 || type == 5;
}

}  // namespace

void SoundEngine::ApplyCommand(EngineCommand& command) {
  switch (command.kind) {
    case CommandKind::PostEvent:
      if (!command.idList.empty()) mediaIdLists_[command.playingId] = std::move(command.idList);
      if (command.secondId == 1) donorPlayingIds_.insert(command.playingId);
      StartEvent(command.playingId, command.id, command.gameObject, command.media);
      break;
    case CommandKind::PostDialogueEvent:
      StartDialogueEvent(command.playingId, command.id, command.gameObject, command.idList);
      break;
    case CommandKind::StopPlayingId:
      StopPlayingId(command.playingId, command.value, command.id);
      break;
    case CommandKind::StopAll:
      StopAll(command.value);
      break;
    case CommandKind::RegisterGameObject:
      GetGameObject(command.gameObject).name = std::move(command.name);
      pendingRemovals_.erase(command.gameObject);
      break;
    case CommandKind::UnregisterGameObject:
      UnregisterGameObject(command.gameObject);
      break;
    case CommandKind::SetPosition:
      SetPosition(GetGameObject(command.gameObject), command.position, command.front);
      break;
    case CommandKind::SetAuxSends: {
      GameObject& object = GetGameObject(command.gameObject);
      object.hasAuxSends = true;
      object.auxSends = std::move(command.sends);
      break;
    }
    case CommandKind::SetObstructionOcclusion: {
      GameObject& object = GetGameObject(command.gameObject);
      object.obstruction = std::clamp(command.value, 0.0f, 1.0f);
      object.occlusion = std::clamp(command.secondValue, 0.0f, 1.0f);
      break;
    }
    case CommandKind::SetListener:
      SetListener(command.position, command.front, command.top);
      break;
    case CommandKind::SetState:
      SetState(command.id, command.secondId, now_);
      break;
    case CommandKind::SetSwitch:
      GetGameObject(command.gameObject).switches[command.id] = command.secondId;
      break;
    case CommandKind::SetGameParameter: {
      auto& values = command.gameObject != 0 ? GetGameObject(command.gameObject).gameParameters : globalGameParameters_;
      SetRampAtRest(values[command.id], command.value);
      break;
    }
    case CommandKind::ResetGameParameter:
      if (command.gameObject != 0) {
        GetGameObject(command.gameObject).gameParameters.erase(command.id);
      } else {
        const float* fallback = GameParameterDefault(command.id);
        SetRampAtRest(globalGameParameters_[command.id], fallback ? *fallback : 0.0f);
      }
      break;
    case CommandKind::SeedRandom:
      random_.seed(command.id);
      break;
    case CommandKind::SetMasterVolume:
      masterVolume_ = command.value;
      break;
    case CommandKind::SeekPlayingId:
      SeekPlayingId(command.playingId, command.value);
      break;
    case CommandKind::ResetSession:
      ResetSession();
      break;
    default:
      break;  // a kind this engine does not know
  }
}

// The voices, players and delayed actions of every type of the playing id.
void SoundEngine::StopPlayingId(std::uint32_t playingId, float fadeMs, std::uint32_t curve) {
  for (const auto& voice : voices_)
    if (voice->playingId == playingId) StopVoice(*voice, now_, fadeMs, static_cast<std::int32_t>(curve));
  for (DelayedAction& delayed : delayedActions_)
    if (delayed.playingId == playingId) delayed.cancelled = true;
  StopPlayers([playingId](std::uint32_t id, std::uint64_t, const NodeInfo*) { return id == playingId; });
}

// Only delayed Play actions: a pending Stop or Set still acts.
void SoundEngine::StopAll(float fadeMs) {
  for (const auto& voice : voices_) StopVoice(*voice, now_, fadeMs, kLinearCurve);
  for (DelayedAction& delayed : delayedActions_)
    if (IsPlayAction(delayed.action)) delayed.cancelled = true;
  StopPlayers([](std::uint32_t, std::uint64_t, const NodeInfo*) { return true; });
}

void SoundEngine::StopGameObject(std::uint64_t gameObject) {
  for (const auto& voice : voices_)
    if (voice->gameObject == gameObject) StopVoice(*voice, now_, kGameObjectStopMs, kLinearCurve);
  for (DelayedAction& delayed : delayedActions_)
    if (delayed.gameObject == gameObject) delayed.cancelled = true;
  StopPlayers([gameObject](std::uint32_t, std::uint64_t g, const NodeInfo*) { return g == gameObject; });
}

// Moves the voices of the playing id inside their play region, in frames of
// the media's own rate; loop regions are not applied.
void SoundEngine::SeekPlayingId(std::uint32_t playingId, float seconds) {
  for (const auto& voice : voices_) {
    Voice& v = *voice;
    if (v.playingId != playingId || v.ending || !v.reader || !v.media) continue;
    const double frames = std::round(static_cast<double>(v.media->Wave().sampleRate) * std::max(0.0f, seconds));
    const std::uint64_t into =
        frames >= static_cast<double>(kMaxFrameSpan) ? kMaxFrameSpan : static_cast<std::uint64_t>(frames);
    v.SeekTo(std::min(v.regionStart + into, v.regionEnd), now_);
  }
}

void SoundEngine::UnregisterGameObject(std::uint64_t gameObject) {
  StopGameObject(gameObject);
  GetGameObject(gameObject).ClearValues();
  for (auto& [target, records] : actionModifiers_)
    std::erase_if(records, [gameObject](const ActionModifier& r) { return !r.global && r.gameObject == gameObject; });
  // The record goes once nothing plays on it (MixBlock); the global object
  // stays for good.
  if (gameObject != 0) pendingRemovals_.insert(gameObject);
}

void SoundEngine::SetPosition(GameObject& object, const Vec3& position, const Vec3& front) {
  object.hasPosition = true;
  object.position = position;
  const Vec3d f = Widen(front);
  const double squared = Dot(f, f);
  if (squared > kMinFrontSquared) object.front = Narrow(Scale(f, 1.0 / std::sqrt(squared)));
}

void SoundEngine::SetListener(const Vec3& position, const Vec3& front, const Vec3& top) {
  listener_.position = position;
  Vec3d f = Widen(listener_.front);
  const Vec3d given = Widen(front);
  const double squared = Dot(given, given);
  if (squared > kMinFrontSquared) f = Scale(given, 1.0 / std::sqrt(squared));
  listener_.front = Narrow(f);

  Vec3d u = Orthogonal(Widen(top), f);
  if (Dot(u, u) < kMinTopSquared) u = Orthogonal(Widen(listener_.top), f);
  const double uSquared = Dot(u, u);
  if (!(uSquared > kMinTopSquared)) return;  // top and side keep their values
  const Vec3d t = Scale(u, 1.0 / std::sqrt(uSquared));
  const Vec3d side = Cross(f, t);
  const double sideSquared = Dot(side, side);
  listener_.top = Narrow(t);
  listener_.side = Narrow(sideSquared > 0.0 ? Scale(side, 1.0 / std::sqrt(sideSquared)) : side);
}

}  // namespace hv::audio

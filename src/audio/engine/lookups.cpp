// Look-ups that actions, the voice parameters and the block loop share: the
// targets an action covers, game-parameter values and the sums of curves,
// action modifiers and state ramps, where a voice sounds from, and the
// per-block update of the buses with their ducking.
#include <algorithm>
#include <cmath>

#include "audio/banks/prop_list.h"
#include "audio/engine/sound_engine.h"
#include "audio/media/level_math.h"

namespace hv::audio {
namespace {

// Answers whether an action applies to a sound, adds up the offsets that act on a sound or bus at
// the current frame, and turns those sums into bus levels. The const look-ups read their ramps and
// game parameters at now_, so results within one block agree. UpdateBuses calls them for each bus,
// with game object 0. It then hands parent values down the tree and finally moves the ducking that
// the next call will read.
enum : std::uint8_t { kPropVolume = 0, kPropPitch = 2, kPropLowPass = 3, kPropBusVolume = 4 };
// The own-object bit combines with the other scopes: a low byte of 9 means everything except the
// listed ids, on the action's own game object.
enum : std::uint8_t { kScopeOwnObject = 1, kScopeAll = 4, kScopeAllExcept = 8 };
// Milliseconds in one 256-frame block at 48 kHz.
constexpr float kBlockMs = 5.3333335f;

}  // namespace

// The bus itself counts as part of its chain. The step limit ends the walk even if parent links
// form a loop.
bool SoundEngine::BusInChain(std::uint32_t busId, std::uint32_t id) const {
  const BusState* bus = FindBus(busId);
  for (std::uint32_t walked = 0; bus && walked <= kMaxBusDepth; ++walked, bus = bus->parent)
    if (bus->id == id) return true;
  return false;
}

bool SoundEngine::ActionMatches(const ActionObject& action, std::uint64_t gameObject, const NodeInfo* node,
                                std::uint32_t busId, std::uint64_t actionGameObject) const {
  const auto scope = static_cast<std::uint8_t>(action.actionType & 0xFF);
  if ((scope & kScopeOwnObject) && gameObject != actionGameObject) return false;
  const auto covers = [&](std::uint32_t id, bool isBus) {
    return isBus ? BusInChain(busId, id) : IsInNodeChain(node, id);
  };
  // With the own-object bit masked off, any scope other than 4 or 8 falls to the default and tests
  // the single target.
  switch (scope & ~kScopeOwnObject) {
    case kScopeAll:
      return true;
    case kScopeAllExcept:
      // An empty exception list excludes nothing, so the action then matches.
      return std::none_of(action.exceptions.begin(), action.exceptions.end(),
                          [&](const ExceptionEntry& e) { return covers(e.objectId, e.isBus); });
    default:
      return covers(action.targetId, action.targetIsBus);
  }
}

// The most specific value wins: the object's own, then the global one, then the parameter's
// default, then 0. An object without its own value still gets the global one.
float SoundEngine::GameParameterValue(std::uint32_t parameterId, std::uint64_t gameObject) const {
  if (gameObject != 0) {
    if (const auto object = gameObjects_.find(gameObject); object != gameObjects_.end()) {
      const auto own = object->second.gameParameters.find(parameterId);
      if (own != object->second.gameParameters.end()) return own->second.ValueAt(now_);
    }
  }
  if (const auto global = globalGameParameters_.find(parameterId); global != globalGameParameters_.end())
    return global->second.ValueAt(now_);
  if (const float* fallback = GameParameterDefault(parameterId)) return *fallback;
  return 0.0f;
}

float SoundEngine::SumParameterCurves(std::span<const RtpcBinding> bindings, std::uint32_t kind,
                                      std::uint64_t gameObject) const {
  float sum = 0.0f;
  for (const RtpcBinding& binding : bindings) {
    if (binding.parameterId != kind) continue;
    const Curve curve{binding.scaling, binding.points};
    sum += curve.EvaluateScaled(GameParameterValue(binding.gameParameterId, gameObject));
  }
  return sum;
}

// Adds to the caller's four values without clearing them, so they must be initialised first.
void SoundEngine::AddActionModifiers(std::uint32_t targetId, std::uint64_t gameObject, float& volume, float& pitch,
                                     float& lowPass, float& busVolume) const {
  const auto list = actionModifiers_.find(targetId);
  if (list == actionModifiers_.end()) return;
  for (const ActionModifier& modifier : list->second) {
    if (!modifier.global && modifier.gameObject != gameObject) continue;
    volume += modifier.ramps[0].ValueAt(now_);
    pitch += modifier.ramps[1].ValueAt(now_);
    lowPass += modifier.ramps[2].ValueAt(now_);
    busVolume += modifier.ramps[3].ValueAt(now_);
  }
}

// The bindings are indices into stateBindings_; an index or slot out of range contributes nothing.
float SoundEngine::SumStateRamps(std::span<const std::uint32_t> bindings, std::size_t slot) const {
  float sum = 0.0f;
  for (const std::uint32_t index : bindings)
    if (index < stateBindings_.size() && slot < 6) sum += stateBindings_[index].ramps[slot].ValueAt(now_);
  return sum;
}

Vec3 SoundEngine::EmitterPosition(const Voice& voice, const GameObject& object) const {
  const PositioningParams* p = voice.node ? voice.node->positioning : nullptr;
  if (p && p->has3D && (p->positioningType & 3) == 0 && !p->paths.empty() && !p->vertices.empty()) {
    const PathListItem& path = p->paths[std::min<std::size_t>(voice.pathIndex, p->paths.size() - 1)];
    // Clamping the first vertex, then the count to what remains, keeps i + 1 inside the vertex
    // array below. Both lists were checked as non-empty, so size() - 1 cannot wrap.
    const std::size_t first = std::min<std::size_t>(path.firstVertex, p->vertices.size() - 1);
    const std::size_t count = std::min<std::size_t>(path.vertexCount, p->vertices.size() - first);
    Vec3 local{p->vertices[first].x, p->vertices[first].y, p->vertices[first].z};
    if (count >= 2) {
      const auto duration = [&](std::size_t i) { return std::max(0.0, static_cast<double>(p->vertices[i].duration)); };
      double total = 0.0;
      for (std::size_t i = first; i + 1 < first + count; ++i) total += duration(i);
      // 48 frames make a millisecond. The comparison comes first because the unsigned subtraction
      // would wrap for a voice that starts later.
      double t = now_ > voice.startFrame ? static_cast<double>(now_ - voice.startFrame) / 48.0 : 0.0;
      if (p->looping && total > 0.0) t = std::fmod(t, total);
      // The last vertex is the fallback, kept when a path that does not loop has run out.
      const PathVertex& last = p->vertices[first + count - 1];
      local = {last.x, last.y, last.z};
      for (std::size_t i = first; i + 1 < first + count; ++i) {
        const double d = duration(i);
        // Each vertex's duration is the time to reach the next one. With durations 1000 and 500, a
        // looping path at 1700 ms wraps to 200 and lies 0.2 along the first leg. Legs of zero
        // length are skipped, which also avoids dividing by zero.
        if (d > 0.0 && t <= d) {
          const PathVertex& a = p->vertices[i];
          const PathVertex& b = p->vertices[i + 1];
          const double f = t / d;
          local = {static_cast<float>(a.x + (b.x - a.x) * f), static_cast<float>(a.y + (b.y - a.y) * f),
                   static_cast<float>(a.z + (b.z - a.z) * f)};
          break;
        }
        t -= d;
      }
    }
    local[0] += voice.pathOffset[0];
    local[2] += voice.pathOffset[1];
    // Path points are relative to the listener's axes, so the object's own position plays no part
    // here.
    Vec3 position = listener_.position;
    for (int k = 0; k < 3; ++k)
      position[k] += local[0] * listener_.side[k] + local[1] * listener_.top[k] + local[2] * listener_.front[k];
    return position;
  }
  return object.hasPosition ? object.position : listener_.position;
}

void SoundEngine::UpdateBuses() {
  for (BusState* bus : busOrder_) bus->voiceCount = 0;
  for (const auto& voice : voices_) {
    // Voices that are paused, ending or not yet started do not count, so they cannot hold ducking
    // down.
    if (voice->ending || !voice->started || voice->paused) continue;
    BusState* bus = FindBus(voice->outputBus);
    for (std::uint32_t walked = 0; bus && walked <= kMaxBusDepth; ++walked, bus = bus->parent) ++bus->voiceCount;
  }

  for (BusState* bus : busOrder_) {
    float modVolume = 0.0f, modPitch = 0.0f, modLowPass = 0.0f, modBusVolume = 0.0f;
    AddActionModifiers(bus->id, 0, modVolume, modPitch, modLowPass, modBusVolume);
    const PropList props{bus->object ? std::span<const PropValue>(bus->object->props) : std::span<const PropValue>()};
    const std::span<const RtpcBinding> curves =
        bus->object ? std::span<const RtpcBinding>(bus->object->rtpcs) : std::span<const RtpcBinding>();
    const std::span<const std::uint32_t> states = bus->stateBindings;
    // State ramps and curves number the same property differently: bus volume is slot 3 but curve
    // kind 4, pitch 1 but 2, low-pass 2 but 3.
    const float busDb = props.Get(kPropBusVolume, 0.0f) + SumStateRamps(states, 3) +
                        SumParameterCurves(curves, 4, 0) + modBusVolume + modVolume + bus->ducking;
    // Saved before the new gain is set, because MixOutput ramps from one to the other across the
    // block.
    bus->previousGain = bus->gain;
    bus->gain = FastPow10(busDb * 0.05f);
    bus->volume = props.Get(kPropVolume, 0.0f) + SumStateRamps(states, 0) + SumParameterCurves(curves, 0, 0);
    bus->pitch = props.Get(kPropPitch, 0.0f) + modPitch + SumStateRamps(states, 1) + SumParameterCurves(curves, 2, 0);
    bus->lowPass =
        props.Get(kPropLowPass, 0.0f) + modLowPass + SumStateRamps(states, 2) + SumParameterCurves(curves, 3, 0);
  }

  // Reverse order reaches parents before children, so each parent's sums are already complete when
  // added.
  for (auto it = busOrder_.rbegin(); it != busOrder_.rend(); ++it) {
    BusState* bus = *it;
    if (const BusState* parent = bus->parent) {
      bus->volume += parent->volume;
      bus->pitch += parent->pitch;
      bus->lowPass += parent->lowPass;
      bus->pathGain = bus->gain * parent->pathGain;
      bus->previousPathGain = bus->previousGain * parent->previousPathGain;
    } else {
      bus->pathGain = bus->gain;
      bus->previousPathGain = bus->previousGain;
    }
    if (bus == masterBus_) {
      bus->direct = true;
    } else {
      // True when no bus from here up to, but not including, the master has effects.
      bus->direct = bus->parent && bus->effects.empty() && bus->parent->direct;
    }
  }

  for (BusState* bus : busOrder_) {
    if (!bus->object) continue;
    // The bus record's setting before its duck entries is the recovery time.
    const auto recoveryMs = static_cast<std::int32_t>(bus->object->u32Setting);
    for (const DuckEntry& duck : bus->object->ducking) {
      BusState* target = FindBus(duck.targetBusId);
      if (!target) continue;
      const float c = std::min(0.0f, duck.duckVolume);
      // Decibels times milliseconds: a -12 dB duck over 1000 ms moves 64 / 1000 = 0.064 dB per
      // block.
      const float step = -c * kBlockMs;
      if (bus->voiceCount > 0) {
        const float fall = duck.fadeOutTime > 0 ? step / static_cast<float>(duck.fadeOutTime) : -c;
        target->ducking = std::max(c, target->ducking - fall);
        // Pushed forward on each block with voices, so recovery is timed from the last one; until
        // then the level holds.
        bus->duckReleaseFrame = now_ + MsToFrames(std::max(0, recoveryMs));
      } else if (now_ >= bus->duckReleaseFrame) {
        const float rise = duck.fadeInTime > 0 ? step / static_cast<float>(duck.fadeInTime) : -c;
        target->ducking = std::min(0.0f, target->ducking + rise);
      }
    }
  }
}

}  // namespace hv::audio

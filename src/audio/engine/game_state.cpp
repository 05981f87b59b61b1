// The game-side values that steer the banks: game parameters (global and per
// game object, ramped by actions), state groups whose changes ramp the
// properties bound to them, and the session reset that puts all of them
// back. Switches are plain map entries (commands.cpp, actions.cpp). Render
// thread only.
#include <utility>
#include <vector>

#include "core/log.h"
#include "audio/engine/sound_engine.h"
#include "platform/env.h"

namespace hv::audio {
namespace {

constexpr std::uint8_t kStateObjectType = 1;
constexpr std::uint8_t kResetGameParameter = 20;
constexpr std::uint8_t kValueAdds = 2;
constexpr std::uint8_t kPropFadeMs = 15;

// The state object properties a binding's six ramps follow, and whether each
// ramp moves in decibels.
constexpr std::array<std::uint32_t, 6> kStateProps = {0, 2, 3, 4, 22, 19};
constexpr std::array<bool, 6> kStateDecibels = {true, false, false, true, true, true};

}  // namespace

void SoundEngine::SetState(std::uint32_t stateGroup, std::uint32_t state, std::uint64_t time) {
  const auto current = states_.find(stateGroup);
  const std::uint32_t previous = current == states_.end() ? 0 : current->second;
  if (previous == state) return;
  states_[stateGroup] = state;
  const StateGroupSettings* group = FindStateGroup(stateGroup);
  const auto transition = static_cast<float>(group ? group->TransitionTime(previous, state) : 0);
  const std::vector<std::uint32_t>* bindings = StateGroupBindings(stateGroup);
  if (!bindings) return;
  for (const std::uint32_t index : *bindings) {
    StateBinding& binding = stateBindings_[index];
    const StateObject* values = nullptr;
    for (const StateRef& ref : binding.entry->states) {
      if (ref.stateId != state) continue;
      const HircObject* object = banks_->FindObject(ref.stateObjectId);
      if (object && object->type == kStateObjectType)
        if (const auto* found = dynamic_cast<const StateObject*>(object)) values = found;
    }
    for (std::size_t slot = 0; slot < kStateProps.size(); ++slot) {
      const float* value = values ? values->FindProp(kStateProps[slot]) : nullptr;
      binding.ramps[slot].Start(value ? *value : 0.0f, time, transition, static_cast<std::int32_t>(CurveShape::Linear),
                                kStateDecibels[slot], true);
    }
  }
}

void SoundEngine::ActionSetGameParameter(const ActionObject& action, std::uint64_t gameObject, std::uint64_t time) {
  const float fade = ActionProp(action, kPropFadeMs);
  const std::uint32_t parameter = action.targetId;
  const float* fallback = GameParameterDefault(parameter);
  const float d = fallback ? *fallback : 0.0f;
  const bool own = (action.actionType & 1) != 0 && gameObject != 0;
  auto& values = own ? GetGameObject(gameObject).gameParameters : globalGameParameters_;
  auto entry = values.find(parameter);
  if (entry == values.end()) {
    // A new per-object value starts where the object stood: at the global value.
    const float start = own ? GameParameterValue(parameter, 0) : d;
    entry = values.emplace(parameter, Ramp{}).first;
    SetRampAtRest(entry->second, start);
  }
  Ramp& ramp = entry->second;
  float v = action.value + RandomBetween(action.valueMin, action.valueMax);
  const auto type = static_cast<std::uint8_t>(action.actionType >> 8);
  if (type == kResetGameParameter) {
    v = d;
  } else if (action.valueMeaning == kValueAdds) {
    v += ramp.to;
  }
  ramp.Start(v, time, fade, static_cast<std::int32_t>(action.fadeCurve), false, false);
  if (traceRtpc_ < 0) traceRtpc_ = EnvIsSet("HV_TRACE_RTPC") ? 1 : 0;
  if (traceRtpc_ == 1) {
    LogInfo("rtpc trace: action type {:#x} parameter {} {} object {} target {:.3f} fade {:.3f}", action.actionType,
            parameter, own ? "object" : "global", gameObject, v, fade);
  }
}

void SoundEngine::ResetSession() {
  std::vector<std::uint32_t> groups;
  for (const auto& [group, state] : states_)
    if (state != 0) groups.push_back(group);
  for (const std::uint32_t group : groups) SetState(group, 0, now_);
  states_.clear();

  globalGameParameters_.clear();
  for (const auto& [id, value] : gameParameterDefaults_) SetRampAtRest(globalGameParameters_[id], value);

  for (auto& [id, object] : gameObjects_) object.ClearValues();
  actionModifiers_.clear();
  allPaused_ = false;
  allPausedFadeEnd_ = 0;
  LogInfo("sound: session reset ({} state groups back to none)", groups.size());
}

}  // namespace hv::audio

// The small look-ups of the bank records that the audio engine asks.
#include "audio/banks/bank.h"
#include "audio/banks/prop_list.h"
#include "audio/banks/structure_objects.h"

namespace hv::audio {

// Scans in stored order, so the first of duplicate ids wins. The pointer refers into entries and
// must not outlive them.
const float* PropList::Find(std::uint8_t id) const {
  for (const PropValue& entry : entries)
    if (entry.id == id) return &entry.value;
  return nullptr;
}

float PropList::Get(std::uint8_t id, float fallback) const {
  // A stored 0 comes back as 0; the fallback applies when the id is absent.
  const float* value = Find(id);
  return value ? *value : fallback;
}

const PropRange* RangedPropList::Find(std::uint8_t id) const {
  for (const PropRange& entry : entries)
    if (entry.id == id) return &entry;
  return nullptr;
}

const float* StateObject::FindProp(std::uint32_t id) const {
  for (const StateProp& prop : props)
    if (prop.id == id) return &prop.value;
  return nullptr;
}

const AttenuationCurve* AttenuationObject::CurveAt(std::uint32_t slot) const {
  if (slot >= curveIndices.size()) return nullptr;
  // The signed cast turns a stored 255 into -1, which yields null, as does an index past the last
  // curve.
  const auto index = static_cast<std::int8_t>(curveIndices[slot]);
  if (index < 0 || static_cast<std::size_t>(index) >= curves.size()) return nullptr;
  return &curves[static_cast<std::size_t>(index)];
}

std::uint32_t StateGroupSettings::TransitionTime(std::uint32_t fromState, std::uint32_t toState) const {
  // Both ids must match exactly and the first match wins; no id is treated as a wildcard here.
  for (const StateTransition& t : transitions)
    if (t.fromStateId == fromState && t.toStateId == toState) return t.transitionTime;
  return defaultTransitionTime;
}

}  // namespace hv::audio

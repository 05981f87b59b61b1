// The run-time record of a bus (BusState) and how a bus takes on its effects.
// The buses of the banks form a tree towards the master bus; the engine
// processes them deepest first (SoundEngine::BuildBuses).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/banks/structure_objects.h"
#include "audio/effects/effect.h"

namespace hv::audio {

// The well-known id of the master audio bus: the master wherever it stands.
inline constexpr std::uint32_t kMasterBusId = 0xE2B7BC37u;
// Ancestors counted for a bus's depth, at most; a longer chain or a cycle
// stops here.
inline constexpr std::uint32_t kMaxBusDepth = 64;
// Samples in a bus buffer: no render block is longer.
inline constexpr std::size_t kBusBufferFrames = 256;

struct BusState {
  std::uint32_t id = 0;
  const BusObject* object = nullptr;
  BusState* parent = nullptr;
  std::uint32_t depth = 0;
  std::vector<float> left = std::vector<float>(kBusBufferFrames, 0.0f);
  std::vector<float> right = std::vector<float>(kBusBufferFrames, 0.0f);
  bool receivedInput = false;
  std::uint64_t tailEnd = 0;
  std::vector<std::unique_ptr<Effect>> effects;  // slot order
  float tailSeconds = 0.0f;
  float gain = 1.0f;
  float previousGain = 1.0f;
  float volume = 0.0f;
  float pitch = 0.0f;
  float lowPass = 0.0f;
  std::vector<std::uint32_t> stateBindings;
  std::uint32_t voiceCount = 0;
  float ducking = 0.0f;
  std::uint64_t duckReleaseFrame = 0;
  bool processing = false;
  bool hasRoomReverb = false;
  bool wantsStereoSend = false;
  bool hasMatrixReverb = false;
  float pathGain = 1.0f;
  float previousPathGain = 1.0f;
  bool direct = true;
};

// Appends `effect` to the bus's chain: on an aux bus it first loses its dry
// signal; the bus's effect flags and tail time take it into account.
void AttachEffect(BusState& bus, std::unique_ptr<Effect> effect, bool auxBus);

// Depth of every bus (ancestors counted up to kMaxBusDepth) and the
// processing order: depth descending, then id ascending, so every bus comes
// after all of its descendants. Parents must be linked.
void OrderBuses(std::vector<BusState*>& buses);

// The bus of kMasterBusId, else the last parentless bus of the processing
// order (the parentless bus of the greatest id); null when there is none.
BusState* ChooseMasterBus(const std::vector<BusState*>& order);

}  // namespace hv::audio

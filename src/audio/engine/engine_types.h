// The sound engine's records of the banks' hierarchy nodes, state bindings,
// game objects and the listener.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/banks/hirc_objects.h"
#include "audio/engine/commands.h"
#include "audio/media/ramp.h"

namespace hv::audio {

// One hierarchy node with what it inherits from its ancestors, resolved once
// at set-up so that starting a voice never walks the hierarchy. Points into
// the engine's bank set and node table.
struct NodeInfo {
  std::uint32_t id = 0;
  const HircObject* object = nullptr;
  const NodeBaseParams* base = nullptr;
  const NodeInfo* parent = nullptr;
  // The nearest override bus of the chain; the master bus's id when there is
  // none or it names no bus (0 without a master bus).
  std::uint32_t outputBus = 0;
  const PositioningParams* positioning = nullptr;  // the block that applies
  const NodeBaseParams* positioningBase = nullptr;
  std::uint32_t positioningNodeId = 0;
  const AttenuationObject* attenuation = nullptr;  // only for a 3D positioning
  bool useGameAuxSends = false;
  std::array<std::uint32_t, 4> userAuxBuses{};
  const NodeInfo* limitNode = nullptr;  // whose instance limit applies
  std::uint8_t belowThresholdBehavior = 0;
  std::uint8_t virtualQueueBehavior = 0;
  float priority = 0.0f;
  float centre = 0.0f;                       // 0 to 1
  std::vector<std::uint32_t> stateBindings;  // indices into the engine's binding array
  std::uint32_t depth = 0;                   // nodes walked while resolving, 1 to 64
};

// One state-group entry of a node or bus, with the six values its states
// drive (each a ramp, at rest and linear at set-up).
struct StateBinding {
  std::uint32_t ownerId = 0;
  bool ownerIsBus = false;
  const StateGroupRef* entry = nullptr;
  std::array<Ramp, 6> ramps{};
};

// A game object of the game, made on first use.
struct GameObject {
  std::string name;
  bool hasPosition = false;
  Vec3 position{};
  Vec3 front{};
  std::unordered_map<std::uint32_t, std::uint32_t> switches;  // switch group -> switch
  std::unordered_map<std::uint32_t, Ramp> gameParameters;     // own values
  bool hasAuxSends = false;
  std::vector<AuxSend> auxSends;
  float obstruction = 0.0f;
  float occlusion = 0.0f;
};

struct Listener {
  Vec3 position{0.0f, 0.0f, 0.0f};
  Vec3 front{0.0f, 0.0f, 1.0f};
  Vec3 top{0.0f, 1.0f, 0.0f};
  Vec3 side{-1.0f, 0.0f, 0.0f};  // front x top
};

}  // namespace hv::audio

// The sound engine's records of the banks' hierarchy nodes, state bindings,
// game objects and the listener, and of what plays: play requests, delayed
// actions, scheduled player steps and playing ids.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/banks/hirc_objects.h"
#include "audio/engine/commands.h"
#include "audio/media/ramp.h"

namespace hv::audio {

class Media;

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

  // Drops what the game set on the object besides its name and position:
  // switches, own game-parameter values, aux sends, obstruction, occlusion.
  void ClearValues() {
    switches.clear();
    gameParameters.clear();
    hasAuxSends = false;
    auxSends.clear();
    obstruction = 0.0f;
    occlusion = 0.0f;
  }
};

// Front, top and side are unit vectors; top is orthogonal to front and side
// is front x top.
struct Listener {
  Vec3 position{0.0f, 0.0f, 0.0f};
  Vec3 front{0.0f, 0.0f, 1.0f};
  Vec3 top{0.0f, 1.0f, 0.0f};
  Vec3 side{-1.0f, 0.0f, 0.0f};  // front x top
};

// What a Set action holds on a node or bus: for every game object (global)
// or one, four ramps that add to its volume, pitch, low-pass and bus volume.
struct ActionModifier {
  bool global = true;
  std::uint64_t gameObject = 0;
  std::array<Ramp, 4> ramps{};  // volume, pitch, low-pass, bus volume
};

// A layer of a layer container that a voice below it plays under, with the
// layer's crossfade association for that child (null: no crossfade).
struct LayerBinding {
  const LayerEntry* layer = nullptr;
  const LayerAssociation* crossfade = nullptr;
};

// What a play request carries down the node hierarchy. Copies share the
// external media and copy the layer list.
struct PlayContext {
  std::uint32_t playingId = 0;
  std::uint64_t gameObject = 0;
  std::uint64_t startFrame = 0;                   // the frame the node starts at
  float fadeInMs = 0.0f;
  std::uint32_t fadeInCurve = 4;                  // a CurveShape; 4 is linear
  std::uint32_t parentPlayerId = 0;               // the enclosing container player, 0: none
  std::uint32_t itemSerial = 0;                   // its item that plays the node
  std::vector<LayerBinding> layers;
  std::shared_ptr<const Media> media;             // external or donor media, may be empty
  float volumeOffset = 0.0f;                      // dB
  float pitchOffset = 0.0f;                       // cents
  float lowPassOffset = 0.0f;
  std::int32_t depth = 0;                         // container levels passed
};

// An action of a posted event waiting for its frame. It holds its playing id
// until the block loop takes it, run or cancelled.
struct DelayedAction {
  std::uint64_t due = 0;
  std::uint64_t serial = 0;  // orders actions of the same due frame
  std::uint32_t playingId = 0;
  std::uint64_t gameObject = 0;
  const ActionObject* action = nullptr;
  std::shared_ptr<const Media> media;
  bool cancelled = false;
  bool paused = false;
  std::uint64_t pauseFrame = 0;
};

// A container or music player's next item or segment, due at `time`.
struct ScheduledStep {
  static constexpr std::uint8_t kContainer = 0;
  static constexpr std::uint8_t kMusic = 1;
  std::uint64_t time = 0;
  std::uint64_t serial = 0;  // shares the counter of the delayed actions
  std::uint8_t kind = kContainer;
  std::uint32_t playerId = 0;
};

// A playing id on the render side: it lives while something holds it (the
// dispatch that starts it, delayed actions, voices and players).
struct PlayingRecord {
  std::uint32_t eventId = 0;  // the dialogue event's id for a dialogue event
  std::uint64_t gameObject = 0;
  std::int32_t holds = 0;
};

// Puts a ramp at rest on `value`: present value, target and final value.
inline void SetRampAtRest(Ramp& ramp, float value) {
  ramp.from = ramp.to = ramp.final = value;
  ramp.length = 0;
  ramp.steps = 0;
}

// Milliseconds as output frames at 48 per millisecond, rounded to the nearest
// (ties to even). 0 for NaN and for 0 or less; at most kMaxFrameSpan, so a
// time from bank data added to the clock cannot wrap.
inline constexpr std::uint64_t kMaxFrameSpan = std::uint64_t{1} << 62;
std::uint64_t MsToFrames(double ms);

}  // namespace hv::audio

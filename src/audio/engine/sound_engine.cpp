/*
 * Turns the loaded banks into the engine's look-up tables, then answers look-ups and random draws
 * from them. The constructor runs the stages in a fixed order: bank tables, buses, nodes, state
 * bindings, each using what the earlier ones filled. Nodes are linked to their parents before
 * their inherited settings are resolved. The tables hold plain pointers into the bank objects, so
 * the bank set must stay in place and unchanged for the engine's life.
 */
#include "audio/engine/sound_engine.h"

#include <algorithm>
#include <string_view>

#include "core/log.h"
#include "audio/banks/prop_list.h"
#include "platform/env.h"

namespace hv::audio {
namespace {

// Hierarchy kinds the set-up reads.
enum : std::uint8_t {
  // These must equal the values found in HircObject::type, so they cannot be renumbered.
  kSound = 2,
  kEvent = 4,
  kRanSeq = 5,
  kSwitch = 6,
  kActorMixer = 7,
  kLayer = 9,
  kMusicSegment = 10,
  kMusicTrack = 11,
  kMusicSwitch = 12,
  kMusicRanSeq = 13,
  kAttenuation = 14,
  kDialogueEvent = 15,
  kFeedbackNode = 17,
};

// Node properties the set-up reads.
enum : std::uint8_t {
  kPropPriority = 5,
  kPropCentre = 13,
};

// A kind left out here gets no NodeInfo, and FindNode then returns null for its ids.
bool IsNodeKind(std::uint8_t type) {
  switch (type) {
    case kSound:
    case kRanSeq:
    case kSwitch:
    case kActorMixer:
    case kLayer:
    case kMusicSegment:
    case kMusicTrack:
    case kMusicSwitch:
    case kMusicRanSeq:
    case kFeedbackNode:
      return true;
    default:
      return false;
  }
}

}  // namespace

SoundEngine::SoundEngine(std::unique_ptr<BankSet> banks)
    : banks_(banks ? std::move(banks) : std::make_unique<BankSet>()), random_(std::random_device{}()) {
  ReadBankTables();
  for (const auto& [id, value] : gameParameterDefaults_) SetRampAtRest(globalGameParameters_[id], value);
  // Must come before BuildNodes: ResolveNode replaces an output bus that FindBus does not know, so
  // without buses every node would end with bus 0.
  BuildBuses();
  BuildNodes();
  BindStates();
  gameObjects_[0].name = "global";
  trace_ = GetEnv("HV_AUDIO_TRACE").starts_with('1');
  // Sized once for a full block; MixBlock writes up to 256 frames from the start without looking
  // at the size.
  for (std::vector<float>& buffer : renderBuffers_) buffer.assign(kBlockFrames, 0.0f);
  LogInfo("audio: {} events, {} nodes, {} buses, threshold {} dB, {} voices", events_.size(), nodes_.size(),
          buses_.size(), volumeThreshold_, voiceLimit_);
}

// The members go in reverse order of declaration: render state, queued
// commands with their media, the tables and buses with their effects, and
// the bank set last, which everything else points into.
SoundEngine::~SoundEngine() = default;

// Banks are read in order and a later one wins: for an id present in two banks, and for the
// threshold, voice limit and environment curves as a whole.
void SoundEngine::ReadBankTables() {
  for (const Bank& bank : banks_->banks) {
    for (const auto& object : bank.objects) {
      if (!object) continue;
      if (object->type == kEvent) {
        // The cast guards against an object whose type and class disagree, so the table never
        // holds a null pointer.
        if (const auto* event = dynamic_cast<const EventObject*>(object.get())) events_[object->id] = event;
      } else if (object->type == kDialogueEvent) {
        if (const auto* dialogue = dynamic_cast<const DialogueEventObject*>(object.get()))
          dialogueEvents_[object->id] = dialogue;
      }
    }
    if (bank.globalSettings) {
      const GlobalSettings& init = *bank.globalSettings;
      volumeThreshold_ = init.volumeThreshold;
      voiceLimit_ = init.maxVoices == 0 ? 256 : init.maxVoices;
      // The loop variable has to be a reference: the address kept is that of the bank's own
      // element.
      for (const StateGroupSettings& group : init.stateGroups) stateGroups_[group.groupId] = &group;
      for (const RtpcRamping& entry : init.rtpcRamping) gameParameterDefaults_[entry.gameParameterId] = entry.value;
    }
    if (bank.environmentCurves) environment_ = &*bank.environmentCurves;
  }
}

// Three passes, because a parent may come after its child or in another bank: make all nodes, link
// them, then resolve. Nodes can be resolved in any order, as ResolveNode reads only raw bank
// settings and parent links.
void SoundEngine::BuildNodes() {
  for (const Bank& bank : banks_->banks) {
    for (const auto& object : bank.objects) {
      if (!object || !IsNodeKind(object->type)) continue;
      const NodeBaseParams* base = NodeParamsOf(object.get());
      if (!base) continue;
      auto node = std::make_unique<NodeInfo>();
      node->id = object->id;
      node->object = object.get();
      node->base = base;
      nodes_[object->id] = std::move(node);
    }
  }
  for (auto& [id, node] : nodes_) {
    const std::uint32_t parentId = node->base->parentId;
    // A node with parent 0, or one not loaded, keeps a null parent and counts as the top of its
    // chain.
    if (parentId == 0) continue;
    const auto it = nodes_.find(parentId);
    if (it != nodes_.end()) node->parent = it->second.get();
  }
  for (auto& [id, node] : nodes_) ResolveNode(*node);
}

// Walks from the node towards the top and takes each setting from the first node that overrides
// it, or from the top if none does. If only the middle one of three overrides positioning, the
// lowest takes the middle's and the top's is ignored.
void SoundEngine::ResolveNode(NodeInfo& node) {
  bool haveBus = false;
  bool haveCentre = false;
  bool havePositioning = false;
  bool haveGameAux = false;
  bool haveUserAux = false;
  bool haveLimit = false;
  bool haveVirtual = false;
  bool havePriority = false;
  std::uint32_t depth = 0;
  // The depth limit also ends the walk when parent links form a loop; settings not found by then
  // keep their defaults.
  for (const NodeInfo* at = &node; at && depth < kMaxNodeDepth; at = at->parent) {
    ++depth;
    const NodeBaseParams& base = *at->base;
    const bool top = at->parent == nullptr;
    if (!haveBus && base.outputBusId != 0) {
      node.outputBus = base.outputBusId;
      haveBus = true;
    }
    if (!haveCentre) {
      if (const float* centre = PropList{base.props}.Find(kPropCentre)) {
        // Stored in percent: 50 becomes 0.5, and 150 is clamped to 1.
        node.centre = std::clamp(*centre / 100.0f, 0.0f, 1.0f);
        haveCentre = true;
      }
    }
    if (!havePositioning && (base.positioning.overrideParent || top)) {
      node.positioning = &base.positioning;
      node.positioningBase = &base;
      node.positioningNodeId = at->id;
      havePositioning = true;
    }
    if (!haveGameAux && (base.aux.overrideGameSends || top)) {
      node.useGameAuxSends = base.aux.useGameSends;
      haveGameAux = true;
    }
    if (!haveUserAux && (base.aux.overrideUserSends || top)) {
      if (base.aux.hasUserSends) node.userAuxBuses = base.aux.userAuxBusIds;
      // Set even without sends: a node that overrides with none ends the search, so its ancestors'
      // sends are not inherited.
      haveUserAux = true;
    }
    if (!haveLimit && (base.advanced.maxInstancesOverrideParent || top)) {
      node.limitNode = at;
      haveLimit = true;
    }
    if (!haveVirtual && (base.advanced.virtualVoiceOptionsOverrideParent || top)) {
      node.belowThresholdBehavior = base.advanced.belowThresholdBehavior;
      node.virtualQueueBehavior = base.advanced.virtualQueueBehavior;
      haveVirtual = true;
    }
    if (!havePriority && (base.priorityOverridesParent || top)) {
      // The deciding node settles it: if it lacks the property the priority is 50, and no ancestor
      // is asked.
      node.priority = PropList{base.props}.Get(kPropPriority, 50.0f);
      havePriority = true;
    }
  }
  node.depth = depth;
  // An unset or unknown bus falls back to the master bus, or to 0 when there is none.
  if (node.outputBus == 0 || !FindBus(node.outputBus)) node.outputBus = masterBus_ ? masterBus_->id : 0;
  if (node.positioning && node.positioning->has3D) {
    const HircObject* found = banks_->FindObject(node.positioning->attenuationId);
    if (found && found->type == kAttenuation) node.attenuation = dynamic_cast<const AttenuationObject*>(found);
  }
}

void SoundEngine::BindStates() {
  // Buses in processing order, then nodes by ascending id, so that the
  // binding indices do not depend on the tables' hashing.
  for (BusState* bus : busOrder_) AddStateBindings(bus->id, true, bus->object->stateGroups, bus->stateBindings);
  std::vector<NodeInfo*> nodes;
  nodes.reserve(nodes_.size());
  for (auto& [id, node] : nodes_) nodes.push_back(node.get());
  // Ids are map keys and therefore distinct, so the sort leaves no ties.
  std::sort(nodes.begin(), nodes.end(), [](const NodeInfo* a, const NodeInfo* b) { return a->id < b->id; });
  for (NodeInfo* node : nodes) AddStateBindings(node->id, false, node->base->stateGroups, node->stateBindings);
}

// Indices are kept instead of pointers because stateBindings_ may move as it grows. With five
// bindings present, an owner with two groups gets 5 and 6, each also listed under its group.
void SoundEngine::AddStateBindings(std::uint32_t ownerId, bool ownerIsBus, const std::vector<StateGroupRef>& groups,
                                   std::vector<std::uint32_t>& ownerList) {
  for (const StateGroupRef& group : groups) {
    const auto index = static_cast<std::uint32_t>(stateBindings_.size());
    StateBinding& binding = stateBindings_.emplace_back();
    binding.ownerId = ownerId;
    binding.ownerIsBus = ownerIsBus;
    binding.entry = &group;
    ownerList.push_back(index);
    stateGroupIndex_[group.groupId].push_back(index);
  }
}

// The finders use find, never operator[], which would insert on a miss and break lock-free reading
// from several threads.
const EventObject* SoundEngine::FindEvent(std::uint32_t id) const {
  const auto it = events_.find(id);
  return it == events_.end() ? nullptr : it->second;
}

const DialogueEventObject* SoundEngine::FindDialogueEvent(std::uint32_t id) const {
  const auto it = dialogueEvents_.find(id);
  return it == dialogueEvents_.end() ? nullptr : it->second;
}

const NodeInfo* SoundEngine::FindNode(std::uint32_t id) const {
  const auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second.get();
}

const BusState* SoundEngine::FindBus(std::uint32_t id) const {
  const auto it = buses_.find(id);
  return it == buses_.end() ? nullptr : it->second.get();
}

BusState* SoundEngine::FindBus(std::uint32_t id) {
  const auto it = buses_.find(id);
  return it == buses_.end() ? nullptr : it->second.get();
}

const std::vector<std::uint32_t>* SoundEngine::StateGroupBindings(std::uint32_t groupId) const {
  const auto it = stateGroupIndex_.find(groupId);
  return it == stateGroupIndex_.end() ? nullptr : &it->second;
}

const StateGroupSettings* SoundEngine::FindStateGroup(std::uint32_t groupId) const {
  const auto it = stateGroups_.find(groupId);
  return it == stateGroups_.end() ? nullptr : it->second;
}

// Null tells "no default" apart from a default of 0.
const float* SoundEngine::GameParameterDefault(std::uint32_t id) const {
  const auto it = gameParameterDefaults_.find(id);
  return it == gameParameterDefaults_.end() ? nullptr : &it->second;
}

// The reference survives later insertions, but not the erasing of the object at the end of a
// block.
GameObject& SoundEngine::GetGameObject(std::uint64_t id) { return gameObjects_[id]; }

// A float holds 24 bits exactly, so the largest result is 16777215/16777216; converting all 32
// bits could round up to 1.
float SoundEngine::Random01() { return static_cast<float>(random_() >> 8) * (1.0f / 16777216.0f); }

// Between 2 and 6 a draw of 0.25 gives 3; with the bounds reversed it gives 5.
float SoundEngine::RandomBetween(float min, float max) {
  if (min == max) return min;
  return min + Random01() * (max - min);
}

}  // namespace hv::audio

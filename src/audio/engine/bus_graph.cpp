/*
 * Turns the bus objects of the loaded banks into run-time buses and fixes the order they are
 * processed in. Each bus is created with its effects attached; once the map is complete, parents
 * are linked by id, depths counted and the list sorted. The master is picked from that sorted
 * list, so these steps must keep their sequence.
 */
#include "audio/engine/bus_graph.h"

#include <algorithm>

#include "audio/engine/sound_engine.h"

namespace hv::audio {
namespace {

enum : std::uint8_t {
  kBus = 8,
  kFxShareSet = 18,
  kFxCustom = 19,
  kAuxBus = 20,
};

}  // namespace

void AttachEffect(BusState& bus, std::unique_ptr<Effect> effect, bool auxBus) {
  if (!effect) return;
  if (auxBus) effect->MuteDry();
  if (!bus.hasRoomReverb) bus.hasRoomReverb = effect->IsRoomVerb();
  if (!bus.wantsStereoSend) bus.wantsStereoSend = effect->WantsStereoSend();
  if (!bus.hasMatrixReverb) bus.hasMatrixReverb = effect->IsMatrixReverb();
  // Tails are not added up: effects of 2 s and 3 s give the bus 3 s.
  bus.tailSeconds = std::max(bus.tailSeconds, effect->TailSeconds());
  bus.effects.push_back(std::move(effect));
}

void OrderBuses(std::vector<BusState*>& buses) {
  for (BusState* bus : buses) {
    std::uint32_t depth = 0;
    for (const BusState* at = bus->parent; at && depth < kMaxBusDepth; at = at->parent) ++depth;
    bus->depth = depth;
  }
  std::sort(buses.begin(), buses.end(), [](const BusState* a, const BusState* b) {
    if (a->depth != b->depth) return a->depth > b->depth;
    return a->id < b->id;
  });
}

BusState* ChooseMasterBus(const std::vector<BusState*>& order) {
  BusState* lastRoot = nullptr;
  for (BusState* bus : order) {
    if (bus->id == kMasterBusId) return bus;
    if (!bus->parent) lastRoot = bus;
  }
  return lastRoot;
}

void SoundEngine::BuildBuses() {
  for (const Bank& bank : banks_->banks) {
    for (const auto& object : bank.objects) {
      if (!object || (object->type != kBus && object->type != kAuxBus)) continue;
      const auto* busObject = dynamic_cast<const BusObject*>(object.get());
      if (!busObject) continue;
      auto bus = std::make_unique<BusState>();
      bus->id = object->id;
      bus->object = busObject;
      for (const FxSlot& slot : busObject->fxChain.slots) {
        const HircObject* found = banks_->FindObject(slot.fxId);
        // A slot whose id names no effect object is skipped; the others keep their order.
        if (!found || (found->type != kFxShareSet && found->type != kFxCustom)) continue;
        const auto* fx = dynamic_cast<const FxObject*>(found);
        if (!fx) continue;
        AttachEffect(*bus, CreateEffect(*fx), object->type == kAuxBus);
      }
      // A later bank's bus of the same id replaces the earlier one.
      buses_[object->id] = std::move(bus);
    }
  }
  busOrder_.clear();
  busOrder_.reserve(buses_.size());
  for (auto& [id, bus] : buses_) {
    // Linked in a second pass: a parent may sit in a later bank, or be replaced by one, and an
    // earlier link could point at a destroyed bus.
    bus->parent = FindBus(bus->object->parentBusId);
    busOrder_.push_back(bus.get());
  }
  OrderBuses(busOrder_);
  masterBus_ = ChooseMasterBus(busOrder_);
}

}  // namespace hv::audio

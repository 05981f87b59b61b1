/*
 * Collects banks in a vector and hands them over as one heap-allocated set. The typed helpers go
 * through Add, which appends to the last bank in the vector, so the order of calls decides where
 * an object lands. Current() takes that last bank without a check, so the vector must not be empty
 * between calls; Parsed and Build both end in NewBank to keep this true.
 */
#include "support/audio/bank_set_builder.h"

namespace hv::test::audio {

using namespace hv::audio;

BankSetBuilder& BankSetBuilder::NewBank() {
  banks_.emplace_back();
  banks_.back().name = "bank" + std::to_string(banks_.size());
  banks_.back().version = 88;
  return *this;
}

BankSetBuilder& BankSetBuilder::Parsed(Bank bank) {
  // An untouched current bank gives up its place to the parsed one. On a fresh builder the result
  // is the parsed bank followed by an empty "bank2".
  if (Current().objects.empty() && !Current().globalSettings && !Current().environmentCurves) banks_.pop_back();
  banks_.push_back(std::move(bank));
  return NewBank();
}

EventObject& BankSetBuilder::Event(std::uint32_t id, std::vector<std::uint32_t> actions) {
  EventObject& event = Add<EventObject>(4, id);
  event.actions = std::move(actions);
  return event;
}

ActionObject& BankSetBuilder::Action(std::uint32_t id, std::uint16_t actionType, std::uint32_t targetId) {
  ActionObject& action = Add<ActionObject>(3, id);
  action.actionType = actionType;
  action.targetId = targetId;
  return action;
}

DialogueEventObject& BankSetBuilder::DialogueEvent(std::uint32_t id) { return Add<DialogueEventObject>(15, id); }

BusObject& BankSetBuilder::Bus(std::uint32_t id, std::uint32_t parent, bool aux) {
  BusObject& bus = Add<BusObject>(aux ? 20 : 8, id);
  bus.parentBusId = parent;
  return bus;
}

ActorMixerObject& BankSetBuilder::ActorMixer(std::uint32_t id, std::uint32_t parent) {
  ActorMixerObject& mixer = Add<ActorMixerObject>(7, id);
  mixer.node.parentId = parent;
  return mixer;
}

SoundObject& BankSetBuilder::Sound(std::uint32_t id, std::uint32_t parent, std::uint32_t mediaId) {
  SoundObject& sound = Add<SoundObject>(2, id);
  sound.node.parentId = parent;
  sound.source.pluginId = 0x00010001;  // PCM media of the banks
  sound.source.sourceId = mediaId;
  return sound;
}

AttenuationObject& BankSetBuilder::Attenuation(std::uint32_t id) { return Add<AttenuationObject>(14, id); }

FxObject& BankSetBuilder::Fx(std::uint32_t id, std::uint32_t pluginId) {
  FxObject& fx = Add<FxObject>(18, id);
  fx.pluginId = pluginId;
  return fx;
}

GlobalSettings& BankSetBuilder::Settings() {
  // Later calls return the same settings. They live inside the bank, so don't keep the reference
  // past NewBank or Parsed, which may move the banks.
  if (!Current().globalSettings) Current().globalSettings.emplace();
  return *Current().globalSettings;
}

EnvironmentCurves& BankSetBuilder::Environment() {
  if (!Current().environmentCurves) Current().environmentCurves.emplace();
  return *Current().environmentCurves;
}

std::unique_ptr<BankSet> BankSetBuilder::Build() {
  auto set = std::make_unique<BankSet>();
  set->banks = std::move(banks_);
  // A moved-from vector has no promised content; clearing it makes the next bank "bank1" again.
  banks_.clear();
  NewBank();
  // The index holds raw pointers to objects that set->banks owns.
  for (const Bank& bank : set->banks)
    for (const auto& object : bank.objects) set->objects[object->id] = object.get();
  return set;
}

}  // namespace hv::test::audio

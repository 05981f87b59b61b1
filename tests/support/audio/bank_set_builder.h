// Builds a loaded bank set in memory for the sound engine's tests: banks in
// load order with hierarchy objects, init settings and environment curves,
// and the set's object index filled as the loader fills it (a later bank's
// object of the same id wins).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/banks/bank_set.h"
#include "audio/banks/hirc_objects.h"

namespace hv::test::audio {

class BankSetBuilder {
 public:
  BankSetBuilder() { NewBank(); }

  // Starts the next bank; what is added from now on goes into it.
  BankSetBuilder& NewBank();
  // Takes a bank that the reader parsed as the next bank, then starts
  // another empty one.
  BankSetBuilder& Parsed(hv::audio::Bank bank);

  // Adds a record of type id `type` and id `id` to the current bank and
  // returns it for the test to fill.
  template <class T>
  T& Add(std::uint8_t type, std::uint32_t id) {
    auto object = std::make_unique<T>();
    object->type = type;
    object->id = id;
    T& ref = *object;
    Current().objects.push_back(std::move(object));
    return ref;
  }

  hv::audio::EventObject& Event(std::uint32_t id, std::vector<std::uint32_t> actions = {});
  // An action of `actionType` (high byte the type, low byte the scope) on
  // `targetId`.
  hv::audio::ActionObject& Action(std::uint32_t id, std::uint16_t actionType, std::uint32_t targetId);
  hv::audio::DialogueEventObject& DialogueEvent(std::uint32_t id);
  // A bus (type 8) or aux bus (type 20) under `parent` (0: none).
  hv::audio::BusObject& Bus(std::uint32_t id, std::uint32_t parent = 0, bool aux = false);
  // An actor-mixer under `parent` (0: none).
  hv::audio::ActorMixerObject& ActorMixer(std::uint32_t id, std::uint32_t parent = 0);
  // A sound of the PCM media `mediaId` of the banks under `parent` (0: none).
  hv::audio::SoundObject& Sound(std::uint32_t id, std::uint32_t parent = 0, std::uint32_t mediaId = 0);
  hv::audio::AttenuationObject& Attenuation(std::uint32_t id);
  // An effect share set (type 18) of `pluginId`.
  hv::audio::FxObject& Fx(std::uint32_t id, std::uint32_t pluginId);

  hv::audio::GlobalSettings& Settings();
  hv::audio::EnvironmentCurves& Environment();

  // The set with its object index; the builder starts over with one empty bank.
  std::unique_ptr<hv::audio::BankSet> Build();

 private:
  hv::audio::Bank& Current() { return banks_.back(); }

  std::vector<hv::audio::Bank> banks_;
};

}  // namespace hv::test::audio

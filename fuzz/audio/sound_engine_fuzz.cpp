// Fuzz target: the sound engine over a bank parsed from arbitrary bytes. The
// set-up tables (events, buses, nodes with what they inherit, state
// bindings) are built, every event and dialogue event of the bank is posted,
// and a few blocks are rendered offline, so the actions, containers, music
// and the voices' parameter reads run over whatever the bank holds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/banks/action_objects.h"
#include "audio/banks/bank_set.h"
#include "audio/engine/sound_engine.h"

namespace {

// Hierarchy record types of the events that can be posted.
constexpr std::uint8_t kEvent = 4;
constexpr std::uint8_t kDialogueEvent = 15;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto storage = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  auto set = std::make_unique<hv::audio::BankSet>();
  std::string error;
  if (!set->LoadBank("fuzz", storage, 0, size, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  std::vector<std::uint32_t> events;
  std::vector<std::uint32_t> dialogueEvents;
  for (const auto& [id, object] : set->objects) {
    if (object == nullptr) continue;
    if (object->type == kEvent && dynamic_cast<const hv::audio::EventObject*>(object) != nullptr) events.push_back(id);
    if (object->type == kDialogueEvent) dialogueEvents.push_back(id);
  }
  hv::audio::SoundEngine engine(std::move(set));
  engine.QueueSeedRandom(1);  // the same input always takes the same random picks
  engine.QueueRegisterGameObject(7, "fuzz");
  for (const std::uint32_t id : events) {
    // Every loaded event is found and gets a playing id.
    if (engine.PostEvent(id, 7, nullptr) == 0) __builtin_trap();
  }
  for (const std::uint32_t id : dialogueEvents) engine.PostDialogueEvent(id, {}, 7);
  std::vector<float> out(256 * 8);
  for (int block = 0; block < 4; ++block) engine.Render(out.data(), 256, 2);
  engine.Render(out.data(), 256, 8);
  (void)engine.TakeNotifications();
  engine.QueueStopAll(0.0f);
  engine.Render(out.data(), 256, 2);
  return 0;
}

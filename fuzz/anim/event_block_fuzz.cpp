// Fuzz target: event packets and blocks with their functor descriptors and
// typed accessors.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/demo/event_block.h"

// Gathers events from the packet reader and the single-event reader, both started at offset 0,
// into one list, then asks for each parameter by its code as integer, boolean, float and vector,
// whatever type it was stored as.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::uint32_t id = 0;
  std::vector<hv::DemoEvent> events;
  hv::ReadDemoEventPacket(bytes, 0, id, events);
  hv::DemoEvent single;
  // The same bytes taken as a bare event, which joins the list only when its read succeeds.
  if (hv::DemoEvent::Read(bytes, 0, single)) events.push_back(single);
  float sink = 0;
  for (const hv::DemoEvent& e : events) {
    for (const hv::DemoEventParam& p : e.params) {
      sink += static_cast<float>(e.GetInt(p.code, 1)) + (e.GetBool(p.code, true) ? 1.0f : 0.0f);
      sink += static_cast<float>(e.GetU64(p.code, 2)) + e.GetFloat(p.code, 3.0f, true) + e.GetFloat(p.code, 3.0f);
      sink += e.GetVector(p.code, glm::vec4(1.0f), true).w + e.GetVector(p.code, glm::vec4(1.0f)).x;
    }
    sink += static_cast<float>(hv::DemoEventName(e.type).size());
  }
  volatile float keep = sink;
  (void)keep;
  return 0;
}

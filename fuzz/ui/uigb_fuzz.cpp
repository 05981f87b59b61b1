// Fuzz target: UI graph loading and event lookups.
#include <cstddef>
#include <cstdint>

#include "formats/ui/uigb.h"

// Loads a graph and looks up each of its events by key.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::ui::UigbGraph graph;
  std::string error;
  if (!graph.Load(hv::ByteSpan(data, size), &error)) return 0;
  std::size_t sink = graph.layoutPaths.size() + graph.startActions.size();
  for (const hv::ui::UigbEvent& event : graph.events) {
    const hv::ui::UigbEvent* found = graph.FindEvent(event.key);
    // Keys are compared, not addresses, so when two events share a key, finding either one passes.
    if (!found || found->key != event.key) __builtin_trap();
    sink += event.actions.size();
  }
  volatile std::size_t keep = sink;
  (void)keep;
  return 0;
}

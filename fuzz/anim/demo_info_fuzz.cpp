// Fuzz target: cutscene declarations read from every entity of an entity
// data set.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/demo/demo_info.h"

// Whatever entities Load leaves in the file are tried, as its result is not looked at; a
// declaration that reads adds its list sizes to a sum.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::zelk2::DataSetFile file;
  file.Load("fuzz.zelk2", std::span<const std::uint8_t>(data, size));
  std::size_t sink = 0;
  for (const hv::zelk2::Entity& e : file.entities) {
    hv::game::DemoInfo info;
    if (hv::ReadDemoInfo(file, e, info)) {
      sink += info.controlCharacters.size() + info.clips.size() + info.partNames.size() + info.locatorTypes.size();
      sink += info.ControlsPlayer() ? 1 : 0;
    }
  }
  // The volatile store keeps the compiler from dropping the sum.
  volatile std::size_t keep = sink;
  (void)keep;
  return 0;
}

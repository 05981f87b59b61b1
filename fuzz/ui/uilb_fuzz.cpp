// Fuzz target: UI layout loading and animation lookups.
#include <cstddef>
#include <cstdint>

#include "formats/ui/uilb.h"

// Loads a layout and looks up animations by the names its elements use and by their own names.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::ui::UilbLayout layout;
  std::string error;
  if (!layout.Load(hv::ByteSpan(data, size), &error)) return 0;
  std::size_t sink = 0;
  for (const hv::ui::UilbElement& element : layout.elements) {
    sink += element.modelPath.size();
    for (const std::uint64_t name : element.animationNames) sink += layout.FindAnimation(name) != nullptr;
  }
  for (const hv::ui::UilbAnimation& animation : layout.animations) {
    // Compares addresses but only counts matches, so a duplicate name that finds another animation
    // adds 0 and does not trap.
    sink += layout.FindAnimation(animation.name) == &animation;
  }
  volatile std::size_t keep = sink;
  (void)keep;
  return 0;
}

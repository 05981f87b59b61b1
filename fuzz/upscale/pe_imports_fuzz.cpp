// A loaded library's image as it lies in memory, searched for its by-name
// import of vkQueuePresentKHR from vulkan-1.dll and patched. Besides never
// reading or writing outside the image, a patch changes at most the eight
// bytes of one slot, and only to the wrapper's address.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "upscale/fsr_guards/fsr_guards.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> image(data, data + size);  // exactly `size` bytes
  int target = 0;
  void* wrapper = &target;
  void* previous = nullptr;
  int protections = 0;
  const hv::PageProtector protect = [&](void*, std::size_t bytes, std::uint32_t, std::uint32_t* old) {
    Check(bytes == 8);
    ++protections;
    *old = 2;
    return true;
  };
  const bool patched = hv::PatchImageImport(image, "vkQueuePresentKHR", wrapper, &previous, protect);
  std::size_t changed = 0, first = size, last = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (image[i] == data[i]) continue;
    ++changed;
    if (first == size) first = i;
    last = i;
  }
  if (changed > 0) Check(patched && protections == 2 && last - first < 8);
  if (patched && protections == 2) {
    // The slot holds the wrapper now; the saved pointer is what it held.
    bool found = false;
    for (std::size_t at = 0; at + 8 <= size && !found; ++at) {
      void* slot = nullptr;
      std::memcpy(&slot, image.data() + at, 8);
      found = slot == wrapper && std::memcmp(data + at, &previous, 8) == 0;
    }
    Check(found);
  }
  return 0;
}

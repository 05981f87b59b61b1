// The bus type read from a hidraw device's uevent text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/sdl_hid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bus = hv::sdl::HidBusTypeFromUevent(std::string_view(reinterpret_cast<const char*>(data), size));
  if (static_cast<int>(bus) < 0 || static_cast<int>(bus) > 2) __builtin_trap();
  return 0;
}

// What the fatal-error box and the out-of-memory box ask of the system:
// showing a simple message box, the memory headroom and the name of the
// video driver. Tests put their own in place, since under the dummy video
// driver no box can show and the headroom is whatever the machine has.
#pragma once

#include <cstdint>
#include <string>

#include "core/memory_watch.h"

namespace hv::crash {

struct ErrorBoxServices {
  // Shows a box with one OK button and no parent window and waits for it;
  // false when none could be shown.
  bool (*showBox)(std::uint32_t flags, const std::string& title, const std::string& message) = nullptr;
  MemoryHeadroom (*headroom)() = nullptr;
  // The current video driver's name; empty when there is none.
  std::string (*videoDriver)() = nullptr;
};

// Replaces the services; a null member stands for the system's own
// (sdl::ShowSimpleMessageBox, QueryMemoryHeadroom, sdl::CurrentVideoDriver).
// Not synchronised: call it before any thread may show one of these boxes.
void SetErrorBoxServicesForTesting(const ErrorBoxServices& services);

// The services in force, every member set.
ErrorBoxServices CurrentErrorBoxServices();

}  // namespace hv::crash

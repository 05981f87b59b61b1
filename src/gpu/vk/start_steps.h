// The graphics start steps as the Vulkan back end sees them.
//
// The context marks three steps of the graphics start ("instance",
// "devices", "device") so that a start that hangs or dies inside the driver
// can be told apart afterwards. The start-up owns the real steps (marker
// file, watchdog, fault test); the GPU libraries must not depend on it, so it
// installs its functions here. Until it does, a step is only logged.
//
// Threads: steps run on the main thread during the start. The hooks are read
// atomically, so installing them from the main thread before the start is
// enough.
#pragma once

#include <string_view>

namespace hv::vk {

struct StartStepHooks {
  // Begins a step; false asks the caller to fail the step on purpose (the
  // start-up's fault test). Null: log "start: {} ({})" and go on.
  bool (*begin)(std::string_view name, std::string_view detail) = nullptr;
  // Ends the running step with a result text. Null: log the end.
  void (*end)(std::string_view detail) = nullptr;
};

// Installs the hooks (either may be null); returns the previous ones.
StartStepHooks SetStartStepHooks(const StartStepHooks& hooks);

// Begins the step through the installed hook, or logs it.
bool BeginStartStep(std::string_view name, std::string_view detail);
// Ends the running step through the installed hook, or logs it.
void EndStartStep(std::string_view detail);

}  // namespace hv::vk

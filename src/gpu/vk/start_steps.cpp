/*
 * Sends start steps to the installed hooks or, where a hook is null, times the step here and logs
 * its begin and end.
 */
#include "gpu/vk/start_steps.h"

#include <atomic>
#include <string>

#include "core/log.h"

namespace hv::vk {
namespace {

std::atomic<bool (*)(std::string_view, std::string_view)> gBegin{nullptr};
std::atomic<void (*)(std::string_view)> gEnd{nullptr};

// The plain logging form's running step (main thread only).
std::string gStep;
double gStepStart = 0.0;

}  // namespace

StartStepHooks SetStartStepHooks(const StartStepHooks& hooks) {
  StartStepHooks previous;
  previous.begin = gBegin.exchange(hooks.begin);
  previous.end = gEnd.exchange(hooks.end);
  return previous;
}

bool BeginStartStep(std::string_view name, std::string_view detail) {
  if (auto* begin = gBegin.load()) return begin(name, detail);
  // Copied, because the end line prints the name again after the caller's view may be gone.
  gStep.assign(name);
  gStepStart = LogSeconds();
  if (detail.empty()) {
    LogInfo("start: {}", name);
  } else {
    LogInfo("start: {} ({})", name, detail);
  }
  return true;
}

void EndStartStep(std::string_view detail) {
  if (auto* end = gEnd.load()) {
    end(detail);
    return;
  }
  // Empty means no logged step is running, so a second end logs nothing.
  if (gStep.empty()) return;
  LogInfo("start: {} done in {:.3f} s ({})", gStep, LogSeconds() - gStepStart, detail);
  gStep.clear();
}

}  // namespace hv::vk

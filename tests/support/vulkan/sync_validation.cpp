/*
 * Makes a Vulkan context while the layer's environment switch is set, then restores the variable.
 * The holder class pairs such a context with its device and tears them down in order.
 */
#include "support/vulkan/sync_validation.h"

#include <cstdlib>
#include <optional>

namespace hv::test {
namespace {

// The layer's list of extra checks (colon-separated): synchronization
// validation, and its check between the command buffers of different
// submissions.
constexpr const char* kEnablesVariable = "VK_LAYER_ENABLES";
constexpr const char* kSyncEnables =
    "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT:"
    "VALIDATION_CHECK_ENABLE_SYNCHRONIZATION_VALIDATION_QUEUE_SUBMIT";

}  // namespace

SyncValidationContext::~SyncValidationContext() {
  // Submitted work must finish before anything is destroyed, and the device goes before the
  // context it was built on.
  if (context_.context.device != VK_NULL_HANDLE) vkDeviceWaitIdle(context_.context.device);
  device_.reset();
  context_.Destroy();
}

bool CreateWithSyncValidation(TestContext& context) {
  // Copied, since setenv can invalidate getenv's pointer; nullopt means the variable was unset,
  // not empty.
  std::optional<std::string> before;
  if (const char* value = std::getenv(kEnablesVariable)) before = value;
  setenv(kEnablesVariable, kSyncEnables, 1);
  const bool made = context.Create();
  if (before) {
    setenv(kEnablesVariable, before->c_str(), 1);
  } else {
    unsetenv(kEnablesVariable);
  }
  return made;
}

bool SyncValidationContext::Create() {
  if (!CreateWithSyncValidation(context_)) return false;
  device_ = std::make_unique<gpu::vk::Device>(context_.context);
  return true;
}

}  // namespace hv::test

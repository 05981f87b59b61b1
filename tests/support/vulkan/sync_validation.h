// A Vulkan context of a test's own on lavapipe with the validation layer's
// synchronization validation switched on, across queue submissions as well
// as inside command buffers, so that a copy racing a frame still in flight
// is reported as a hazard (the recorder takes it like any validation error).
//
// The layer reads its switches from the environment when an instance is
// made: Create sets them for that one creation and puts the environment
// back, so no other context of the process runs under them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gpu/vulkan/device.h"
#include "support/vulkan/vulkan_context.h"

namespace hv::test {

// Creates `context` (as TestContext::Create, with what its fields ask for,
// ray queries among them) with synchronization validation switched on for
// that creation only.
bool CreateWithSyncValidation(TestContext& context);

class SyncValidationContext {
 public:
  SyncValidationContext() = default;
  ~SyncValidationContext();
  SyncValidationContext(const SyncValidationContext&) = delete;
  SyncValidationContext& operator=(const SyncValidationContext&) = delete;

  // The context with synchronization validation, and its device. False when
  // either cannot be made.
  bool Create();
  // The validation errors recorded since the last call, hazards
  // ("SYNC-HAZARD-...") among them.
  std::vector<std::string> Take() { return context_.recorder.Take(); }

  gpu::vk::Device* device() const { return device_.get(); }
  vk::Context& context() { return context_.context; }

 private:
  TestContext context_;
  std::unique_ptr<gpu::vk::Device> device_;
};

}  // namespace hv::test

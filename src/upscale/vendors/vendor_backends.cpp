#include "upscale/vendors/vendor_backends.h"

#include <utility>

namespace hv {
namespace {

// This build loads no frame-generation runtime and looks for none of their
// files, so the reason names no file either.
constexpr const char* kNotBuiltIn = "not built into this executable";

// A frame generation whose runtime this build does not load.
class AbsentFrameGeneration final : public FrameGeneration {
 public:
  bool CheckAvailable(std::string& reason) override {
    reason = kNotBuiltIn;
    return false;
  }
  bool Start(bool) override { return false; }
  bool IsActive() override { return false; }
  void SetInputs(const FrameGenerationInputs&) override {}
  const UpscaleImage* HudlessImage(std::uint32_t) override { return nullptr; }
  void Stop() override {}
};

}  // namespace

std::unique_ptr<UpscaleBackend> MakeMetalfxBackend(vk::Context&) { return nullptr; }

std::unique_ptr<FrameGeneration> XefgFrameGeneration(vk::Context&) {
  return std::make_unique<AbsentFrameGeneration>();
}

std::unique_ptr<FrameGeneration> MakeMetalfxFrameGeneration(vk::Context&) { return nullptr; }

std::vector<std::string> XefgDeviceExtensions() {
  return {"VK_KHR_external_memory_win32", "VK_KHR_external_semaphore_win32"};
}

}  // namespace hv

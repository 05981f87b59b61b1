#include "upscale/vendors/vendor_backends.h"

#include <utility>

namespace hv {
namespace {

// This build loads no vendor runtime and looks for none of their files, so
// the reason names no file either.
constexpr const char* kNotBuiltIn = "not built into this executable";

// An upscaler whose runtime this build does not load: its check and its
// start-up both fail with that reason; it never runs.
class AbsentUpscaler final : public UpscaleBackend {
 public:
  explicit AbsentUpscaler(UpscalerKind kind) : kind_(kind) {}
  UpscalerKind Kind() const override { return kind_; }
  bool CheckSupported(std::string& reason) override {
    reason = kNotBuiltIn;
    return false;
  }
  bool Init(std::string& reason) override { return CheckSupported(reason); }
  bool Configure(const UpscaleConfig&) override { return false; }
  bool Evaluate(const UpscaleFrame&) override { return false; }
  void Release() override {}

 private:
  UpscalerKind kind_;
};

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

std::unique_ptr<UpscaleBackend> XessBackend(vk::Context&) {
  return std::make_unique<AbsentUpscaler>(UpscalerKind::Xess);
}

std::unique_ptr<UpscaleBackend> FsrBackend(vk::Context&, int fsrVersion) {
  return std::make_unique<AbsentUpscaler>(fsrVersion == 4 ? UpscalerKind::Fsr4 : UpscalerKind::Fsr3);
}

std::unique_ptr<UpscaleBackend> MakeMetalfxBackend(vk::Context&) { return nullptr; }

std::unique_ptr<FrameGeneration> XefgFrameGeneration(vk::Context&) {
  return std::make_unique<AbsentFrameGeneration>();
}

std::unique_ptr<FrameGeneration> FsrFrameGeneration(vk::Context&, const FrameGenerationQueue&,
                                                    const FrameGenerationQueue&, const FrameGenerationQueue&) {
  return std::make_unique<AbsentFrameGeneration>();
}

std::unique_ptr<FrameGeneration> MakeMetalfxFrameGeneration(vk::Context&) { return nullptr; }

// NGX is absent: there is no neural backend.
std::unique_ptr<NeuralBackend> NeuralBackendVk(vk::Context&) { return nullptr; }

// XeSS is not built in: the record stays empty.
void XessDeviceRequirements(bool, VkInstance, VkPhysicalDevice, vk::DeviceRequirements& out) {
  out = vk::DeviceRequirements{};
}

std::vector<std::string> XefgDeviceExtensions() {
  return {"VK_KHR_external_memory_win32", "VK_KHR_external_semaphore_win32"};
}

}  // namespace hv

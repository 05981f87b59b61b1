#include "upscale/vendors/vendor_backends.h"

#include <utility>

namespace hv {
namespace {

std::string MissingFile(const char* file) { return std::string(file) + " is missing next to hv.exe"; }

// An upscaler whose runtime file is not next to the program: its check and
// its start-up both fail with that file's name; it never runs.
class AbsentUpscaler final : public UpscaleBackend {
 public:
  AbsentUpscaler(UpscalerKind kind, const char* file) : kind_(kind), file_(file) {}
  UpscalerKind Kind() const override { return kind_; }
  bool CheckSupported(std::string& reason) override {
    reason = MissingFile(file_);
    return false;
  }
  bool Init(std::string& reason) override { return CheckSupported(reason); }
  bool Configure(const UpscaleConfig&) override { return false; }
  bool Evaluate(const UpscaleFrame&) override { return false; }
  void Release() override {}

 private:
  UpscalerKind kind_;
  const char* file_;
};

// A frame generation whose runtime file is not next to the program.
class AbsentFrameGeneration final : public FrameGeneration {
 public:
  explicit AbsentFrameGeneration(const char* file) : file_(file) {}
  bool CheckAvailable(std::string& reason) override {
    reason = MissingFile(file_);
    return false;
  }
  bool Start(bool) override { return false; }
  bool IsActive() override { return false; }
  void SetInputs(const FrameGenerationInputs&) override {}
  const UpscaleImage* HudlessImage(std::uint32_t) override { return nullptr; }
  void Stop() override {}

 private:
  const char* file_;
};

}  // namespace

std::unique_ptr<UpscaleBackend> XessBackend(vk::Context&) {
  return std::make_unique<AbsentUpscaler>(UpscalerKind::Xess, "libxess.dll");
}

std::unique_ptr<UpscaleBackend> FsrBackend(vk::Context&, int fsrVersion) {
  return std::make_unique<AbsentUpscaler>(fsrVersion == 4 ? UpscalerKind::Fsr4 : UpscalerKind::Fsr3,
                                          "amd_fidelityfx_vk.dll");
}

std::unique_ptr<UpscaleBackend> MakeMetalfxBackend(vk::Context&) { return nullptr; }

std::unique_ptr<FrameGeneration> XefgFrameGeneration(vk::Context&) {
  return std::make_unique<AbsentFrameGeneration>("libxess_fg.dll");
}

std::unique_ptr<FrameGeneration> FsrFrameGeneration(vk::Context&, const FrameGenerationQueue&,
                                                    const FrameGenerationQueue&, const FrameGenerationQueue&) {
  return std::make_unique<AbsentFrameGeneration>("amd_fidelityfx_vk.dll");
}

std::unique_ptr<FrameGeneration> MakeMetalfxFrameGeneration(vk::Context&) { return nullptr; }

// NGX is absent: there is no neural backend.
std::unique_ptr<NeuralBackend> NeuralBackendVk(vk::Context&) { return nullptr; }

// libxess.dll is never next to this program: the record stays empty.
void XessDeviceRequirements(bool, VkInstance, VkPhysicalDevice, vk::DeviceRequirements& out) {
  out = vk::DeviceRequirements{};
}

std::vector<std::string> XefgDeviceExtensions() {
  return {"VK_KHR_external_memory_win32", "VK_KHR_external_semaphore_win32"};
}

}  // namespace hv

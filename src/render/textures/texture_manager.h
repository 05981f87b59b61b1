// The texture manager as the start-up creates, starts and releases it.
//
// Its texture tables are not built yet: Init keeps the device and makes no
// GPU object, so the manager stays empty; nothing asks it for a texture
// before the frame loop exists. Replaced whole when the texture tables land.
#pragma once

namespace hv {

namespace gpu {
class Device;
}

class TextureManager {
 public:
  // Starts the manager on the rendering device; false, after its log line,
  // when there is no device to make the texture set on.
  bool Init(gpu::Device* device);
  // The anisotropic filtering level of the texture samplers.
  void SetAnisotropy(int level) { anisotropy_ = level; }
  int Anisotropy() const { return anisotropy_; }
  // Releases the GPU objects; the manager can be started again.
  void Release() { device_ = nullptr; }
  gpu::Device* device() const { return device_; }

 private:
  gpu::Device* device_ = nullptr;
  int anisotropy_ = 0;
};

}  // namespace hv

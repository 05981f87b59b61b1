#include "render/textures/texture_manager.h"

#include "app/core/log.h"

namespace hv {

bool TextureManager::Init(gpu::Device* device) {
  if (device == nullptr) {
    LogError("textures: texture set layout failed");
    return false;
  }
  device_ = device;
  return true;
}

}  // namespace hv

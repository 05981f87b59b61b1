#include "app/app.h"

#include "app/startup_prompts.h"

namespace hv {

std::unique_ptr<ModelCache> MakeModelCache(Vfs& vfs, SceneRenderer& scene, TextureManager& textures) {
  return std::make_unique<ModelCache>(vfs, scene, textures);
}

std::unique_ptr<xr::Host> MakeVrHost() { return std::make_unique<xr::Host>(); }

void UseD3D12DeviceFactory(RendererConfig& config) { config.deviceFactory = MakeD3D12Device; }

void UseVrD3D12DeviceFactory(RendererConfig& config, const gpu::d3d12::DeviceOptions& options) {
  config.deviceFactory = MakeD3D12DeviceForVr(options);
}

}  // namespace hv
